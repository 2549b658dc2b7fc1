// The ICY metadata that a server interleaves with the audio: after every
// interval audio bytes comes a length byte L and L x 16 bytes of text such
// as "StreamTitle='Artist - Song';StreamUrl='...';". Pure functions over
// bytes; the stream layer feeds them from its ring.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Blocks of every length byte (up to 255 x 16) are collected and removed.
inline constexpr std::size_t kIcyMaxBlock = 255 * 16;

enum class IcyPhase : uint8_t {
    Audio = 0,  // the next byte is audio
    Length = 1, // the next byte is a metadata length
    Block = 2,  // inside a metadata block
};

// The parser's state; the stream layer keeps one per network stream and
// resets it at every connection.
struct IcyParserState {
    IcyPhase phase = IcyPhase::Audio;
    int32_t interval = 0;  // 0: the stream has no metadata
    int32_t countdown = 0; // audio bytes before the next length byte
    std::size_t blockLength = 0;
    std::size_t blockFill = 0;
    bool blockReady = false; // a whole block waits in block[0..blockLength)
    uint8_t block[kIcyMaxBlock + 1] = {};
};

// Starts a stream: audio first, the countdown at interval.
void IcyReset(IcyParserState &state, int32_t interval) noexcept;

// Moves bytes from in to out, taking the metadata out. Stops when in is
// used up, out is full, or a block has been completed (blockReady; the
// caller takes it and clears the flag with IcyTakeBlock). consumed tells
// how much of in was used; the result is the bytes written to out.
[[nodiscard]] std::size_t IcySplit(IcyParserState &state, std::span<const uint8_t> in,
                                   std::span<uint8_t> out, std::size_t &consumed) noexcept;

// The completed block (empty when none) and clears blockReady.
[[nodiscard]] std::span<const uint8_t> IcyTakeBlock(IcyParserState &state) noexcept;

// The value of StreamTitle in a block: searched for (case-sensitive) in the
// first 1010 bytes; then one blank, one '=', one blank and one quote are
// skipped where present; the value ends before a quote followed by ';' or
// by a NUL, or at a NUL, after at most 1010 characters. False when there is
// no StreamTitle or its value is empty. The value is plain text as
// IcyPlainText leaves it.
[[nodiscard]] bool IcyStreamTitle(std::span<const uint8_t> block, std::string &title) noexcept;

// Makes a station's text safe to show anywhere (title line, ENV:, the
// ARexx answers a terminal prints): tabs and line ends become blanks, other
// control characters (C0, DEL, and C1 as UTF-8) are dropped.
void IcyPlainText(std::string &text) noexcept;
