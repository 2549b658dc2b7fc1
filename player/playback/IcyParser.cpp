/*
 * Splits a byte stream into audio and metadata blocks, then extracts a cleaned title from a block.
 * IcyReset sets the starting state, and IcySplit carries phase, countdown and partial block in
 * that state from call to call, so input may be cut at any byte. A completed block halts splitting
 * until IcyTakeBlock releases it. IcyStreamTitle works on such a block and passes the value it
 * finds through IcyPlainText.
 */
#include "player/playback/IcyParser.h"

#include <algorithm>
#include <cstring>

void IcyReset(IcyParserState &state, int32_t interval) noexcept
{
    state.phase = IcyPhase::Audio;
    // A negative interval becomes 0, which IcySplit treats as audio without end.
    state.interval = std::max<int32_t>(interval, 0);
    state.countdown = state.interval;
    state.blockLength = 0;
    state.blockFill = 0;
    state.blockReady = false;
}

std::size_t IcySplit(IcyParserState &state, std::span<const uint8_t> in, std::span<uint8_t> out,
                     std::size_t &consumed) noexcept
{
    std::size_t i = 0;
    std::size_t written = 0;
    while (i < in.size() && !state.blockReady) {
        switch (state.phase) {
        case IcyPhase::Audio: {
            // Only audio needs room in out, so length bytes and blocks are still consumed when out
            // is full.
            if (written == out.size()) {
                consumed = i;
                return written;
            }
            // Copy a run of audio at once: up to the next length byte.
            std::size_t run = std::min(in.size() - i, out.size() - written);
            // With interval 0 the countdown is 0 too; limiting run by it would copy nothing and
            // loop forever.
            if (state.interval > 0)
                run = std::min<std::size_t>(run, static_cast<std::size_t>(state.countdown));
            std::memcpy(out.data() + written, in.data() + i, run);
            i += run;
            written += run;
            if (state.interval > 0) {
                state.countdown -= static_cast<int32_t>(run);
                if (state.countdown == 0)
                    state.phase = IcyPhase::Length;
            }
            break;
        }
        case IcyPhase::Length: {
            // A length byte of 3 announces 48 bytes; 0 means no block, and audio resumes at once.
            const std::size_t length = std::size_t{in[i++]} * 16;
            if (length == 0) {
                state.countdown = state.interval;
                state.phase = IcyPhase::Audio;
            } else {
                state.blockLength = length;
                state.blockFill = 0;
                state.phase = IcyPhase::Block;
            }
            break;
        }
        case IcyPhase::Block: {
            const std::size_t run = std::min(in.size() - i, state.blockLength - state.blockFill);
            std::memcpy(state.block + state.blockFill, in.data() + i, run);
            i += run;
            state.blockFill += run;
            if (state.blockFill == state.blockLength) {
                // The longest block, 4080 bytes, puts this NUL at index 4080, the array's extra
                // last byte.
                state.block[state.blockLength] = 0;
                state.blockReady = true;
                state.countdown = state.interval;
                state.phase = IcyPhase::Audio;
            }
            break;
        }
        }
    }
    consumed = i;
    return written;
}

std::span<const uint8_t> IcyTakeBlock(IcyParserState &state) noexcept
{
    if (!state.blockReady)
        return {};
    state.blockReady = false;
    // The span points into state.block, so it must be used before IcySplit collects the next block
    // over it.
    return {state.block, state.blockLength};
}

bool IcyStreamTitle(std::span<const uint8_t> block, std::string &title) noexcept
{
    constexpr std::string_view kKey = "StreamTitle";
    constexpr std::size_t kSearch = 1010;
    const auto *text = reinterpret_cast<const char *>(block.data());
    const std::size_t size = block.size();
    const std::size_t searchEnd = std::min(size, kSearch);
    std::size_t at = std::string_view::npos;
    for (std::size_t p = 0; p < searchEnd && p + kKey.size() <= size; ++p) {
        if (std::memcmp(text + p, kKey.data(), kKey.size()) == 0) {
            at = p;
            break;
        }
    }
    if (at == std::string_view::npos)
        return false;
    std::size_t p = at + kKey.size();
    // Each character is skipped at most once and in this order, so both "='" and " = '" are
    // passed.
    for (char skip : {' ', '=', ' ', '\''}) {
        if (p < size && text[p] == skip)
            ++p;
    }
    std::size_t end = p;
    while (end < size && end - p < kSearch && text[end] != 0) {
        // An apostrophe inside the title stays: in "Don't Stop';" the first quote precedes t, the
        // second ends the value.
        if (text[end] == '\'' && (end + 1 >= size || text[end + 1] == ';' || text[end + 1] == 0))
            break;
        ++end;
    }
    if (end == p)
        return false;
    // Building the string can throw; title is assigned last, so it keeps its old value on every
    // false return.
    try {
        std::string value(text + p, end - p);
        IcyPlainText(value);
        if (value.empty())
            return false;
        title = std::move(value);
    } catch (...) {
        return false;
    }
    return true;
}

void IcyPlainText(std::string &text) noexcept
{
    std::size_t out = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\t' || c == '\n' || c == '\r') {
            text[out++] = ' ';
            continue;
        }
        if (c < 0x20 || c == 0x7F)
            continue;
        // U+0080..U+009F: a terminal may take U+009B as the start of a command.
        if (c == 0xC2 && i + 1 < text.size()) {
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9F) {
                // Skips the second byte as well, dropping the whole pair; C2 A0 lies outside the
                // range and is kept.
                ++i;
                continue;
            }
        }
        text[out++] = static_cast<char>(c);
    }
    // out never passes i, so the text is rewritten in place and this only shrinks it.
    text.resize(out);
}
