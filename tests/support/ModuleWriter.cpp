/*
 * Builds small tracker modules and an XPKF stream as byte vectors in memory. The three module
 * writers share CellAt for the notes and Square for the sound, so one song gives the same tune in
 * each format. Each appends its parts in file order, keeps positions as indexes because a growing
 * vector can move its storage, and goes back to fill in lengths and pointers once they are known.
 * Le16, Le32 and PutText write in place, so the room must already be there, zeroed, when they are
 * called.
 */
#include "support/ModuleWriter.h"

#include <algorithm>
#include <cstring>

namespace testsupport {

namespace {

using Bytes = std::vector<std::uint8_t>;

// 64 rows of 3 ticks are 192 ticks; a tick lasts 2.5 / 125 = 0.02 s, which gives the 3.84 s.
constexpr int kRows = 64;
constexpr int kSpeed = 3;
constexpr int kTempo = 125;
// One period of the wave and also the length of the loop, so the end joins the start without a
// break.
constexpr std::size_t kSampleBytes = 64;

// Bits above the sixteenth are dropped; 0x1234 is stored as 34 12.
void Le16(Bytes &b, std::size_t at, std::uint32_t v)
{
    b[at] = std::uint8_t(v);
    b[at + 1] = std::uint8_t(v >> 8);
}

void Le32(Bytes &b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
}

// Cuts text at width and writes no terminator; after a shorter text the rest of the field keeps
// the zeros it had.
void PutText(Bytes &b, std::size_t at, const std::string &text, std::size_t width)
{
    std::memcpy(b.data() + at, text.data(), std::min(text.size(), width));
}

// Adds nothing when the size is already a multiple of to; 102 bytes grow to 112 with to = 16.
void Align(Bytes &b, std::size_t to)
{
    while (b.size() % to)
        b.push_back(0);
}

// Half a period high, half low, signed 8-bit.
std::int8_t Square(std::size_t i)
{
    return i < kSampleBytes / 2 ? 64 : -64;
}

// Which channel plays on which row, and the note: channel 0 on rows 0, 16,
// 32, 48, channel 1 eight rows later; the pitch rises by a few semitones
// per quarter of the pattern.
struct Cell {
    bool on = false;
    int semitones = 0;
};

Cell CellAt(int row, int channel)
{
    Cell c;
    // Row 24 leaves 8 when divided by 16, so channel 1 plays there, and 24 / 16 = 1 picks the
    // second step, four semitones up.
    c.on = (channel == 0 && row % 16 == 0) || (channel == 1 && row % 16 == 8);
    const int steps[] = {0, 4, 7, 12};
    c.semitones = steps[(row / 16) % 4];
    return c;
}

} // namespace

std::vector<std::uint8_t> MakeS3mModule(const ModuleSong &song)
{
    // One sample is written even when no names are given, because the notes play sample 1.
    const std::size_t samples = std::max<std::size_t>(song.sampleNames.size(), 1);
    Bytes m(96, 0);
    // The title field has 28 bytes; stopping at 27 keeps a zero at its end.
    PutText(m, 0, song.title, 27);
    m[28] = 0x1A;
    m[29] = 16;
    Le16(m, 32, 2); // orders
    Le16(m, 34, std::uint32_t(samples));
    Le16(m, 36, 1); // patterns
    Le16(m, 40, 0x1320);
    Le16(m, 42, 2); // unsigned samples
    std::memcpy(m.data() + 44, "SCRM", 4);
    m[48] = 64;
    m[49] = kSpeed;
    m[50] = kTempo;
    m[51] = 0xB0; // stereo
    for (int ch = 0; ch < 32; ++ch)
        m[std::size_t(64 + ch)] = ch == 0 ? 0 : ch == 1 ? 8 : 255; // left 1, right 1, unused
    m.insert(m.end(), {0, 255});
    const std::size_t pointers = m.size();
    // These pointers count in units of 16 bytes, so whatever they name must start on such a
    // boundary. With one sample the table ends at 102, and padding puts the instrument at 112,
    // which is pointer 7.
    m.resize(m.size() + 2 * (samples + 1), 0);
    Align(m, 16);

    std::vector<std::size_t> instrumentAt;
    for (std::size_t i = 0; i < samples; ++i) {
        instrumentAt.push_back(m.size());
        Le16(m, pointers + 2 * i, std::uint32_t(m.size() / 16));
        // 80 is a multiple of 16, so the next part needs no padding.
        m.resize(m.size() + 80, 0);
    }
    // The pattern: a 16-bit length, then rows of (what, note, instrument).
    const std::size_t patternAt = m.size();
    Le16(m, pointers + 2 * samples, std::uint32_t(patternAt / 16));
    m.resize(m.size() + 2, 0);
    for (int row = 0; row < kRows; ++row) {
        for (int ch = 0; ch < 2; ++ch) {
            const Cell c = CellAt(row, ch);
            if (!c.on)
                continue;
            const int note = 4 * 12 + c.semitones; // from C-4
            // The low bits hold the channel; 0x20 says that a note and an instrument byte follow.
            m.push_back(std::uint8_t(0x20 | ch));
            // Octave in the high half, semitone in the low: 48 + 7 = 55 gives 0x47, and 48 + 12 =
            // 60 moves up to 0x50.
            m.push_back(std::uint8_t(((note / 12) << 4) | (note % 12)));
            m.push_back(1);
        }
        m.push_back(0);
    }
    // The length counts its own two bytes: 2 + 64 row ends + 8 notes of 3 bytes = 90.
    Le16(m, patternAt, std::uint32_t(m.size() - patternAt));
    Align(m, 16);
    const std::size_t dataAt = m.size();
    // The header promises unsigned samples, so 64 becomes 192 and -64 becomes 64.
    for (std::size_t i = 0; i < kSampleBytes; ++i)
        m.push_back(std::uint8_t(Square(i) + 128));
    Align(m, 16);

    // The headers are filled in last because they need dataAt. All of them point to the same copy
    // of the wave.
    for (std::size_t i = 0; i < samples; ++i) {
        const std::size_t at = instrumentAt[i];
        m[at] = 1; // a sample
        const std::uint32_t para = std::uint32_t(dataAt / 16);
        m[at + 13] = std::uint8_t(para >> 16);
        Le16(m, at + 14, para & 0xFFFF);
        Le32(m, at + 16, kSampleBytes);
        Le32(m, at + 20, 0);
        Le32(m, at + 24, kSampleBytes);
        m[at + 28] = 64;
        m[at + 31] = 1; // looped
        Le32(m, at + 32, 8363);
        if (i < song.sampleNames.size())
            PutText(m, at + 48, song.sampleNames[i], 27);
        std::memcpy(m.data() + at + 76, "SCRS", 4);
    }
    return m;
}

std::vector<std::uint8_t> MakeXmModule(const ModuleSong &song)
{
    const std::size_t samples = std::max<std::size_t>(song.sampleNames.size(), 1);
    Bytes m(336, 0);
    std::memcpy(m.data(), "Extended Module: ", 17);
    PutText(m, 17, song.title, 20);
    m[37] = 0x1A;
    PutText(m, 38, "Tarnvale tests", 20);
    Le16(m, 58, 0x0104);
    // The header size counts from this field's own offset: 60 + 276 = 336, where the pattern
    // begins.
    Le32(m, 60, 276);
    Le16(m, 64, 1); // song length
    Le16(m, 66, 0);
    Le16(m, 68, 2); // channels
    Le16(m, 70, 1); // patterns
    Le16(m, 72, std::uint32_t(samples));
    Le16(m, 74, 1); // linear frequencies
    Le16(m, 76, kSpeed);
    Le16(m, 78, kTempo);
    // Order table at 80: pattern 0.

    Bytes data;
    // The cells are built aside because their size belongs in the pattern header before them.
    for (int row = 0; row < kRows; ++row) {
        for (int ch = 0; ch < 2; ++ch) {
            const Cell c = CellAt(row, ch);
            if (!c.on) {
                // Rows have no end mark here, so a silent channel still needs its byte. 8 notes of
                // 3 bytes and 120 empty cells make 144 bytes.
                data.push_back(0x80);
                continue;
            }
            data.push_back(0x80 | 0x01 | 0x02);
            // Notes count from 1, so C-4 is 4 * 12 + 1 = 49.
            data.push_back(std::uint8_t(49 + c.semitones)); // from C-4
            data.push_back(1);
        }
    }
    const std::size_t patternAt = m.size();
    m.resize(m.size() + 9, 0);
    Le32(m, patternAt, 9);
    Le16(m, patternAt + 5, kRows);
    Le16(m, patternAt + 7, std::uint32_t(data.size()));
    m.insert(m.end(), data.begin(), data.end());

    // Nothing points to the samples in this format: each instrument is followed directly by its
    // sample header and its own copy of the wave.
    for (std::size_t i = 0; i < samples; ++i) {
        const std::string name = i < song.sampleNames.size() ? song.sampleNames[i] : "";
        const std::size_t at = m.size();
        m.resize(m.size() + 263 + 40, 0);
        Le32(m, at, 263);
        PutText(m, at + 4, name, 22);
        Le16(m, at + 27, 1); // one sample
        Le32(m, at + 29, 40);
        const std::size_t sample = at + 263;
        Le32(m, sample, kSampleBytes);
        Le32(m, sample + 4, 0);
        Le32(m, sample + 8, kSampleBytes);
        m[sample + 12] = 64;
        m[sample + 14] = 1; // forward loop, 8 bits
        m[sample + 15] = 128;
        PutText(m, sample + 18, name, 22);
        // Delta-coded data.
        std::int8_t last = 0;
        for (std::size_t s = 0; s < kSampleBytes; ++s) {
            // Stores the step from the value before: 64 first, then zeros, -128 at the middle,
            // zeros again. A reader adds them up from 0, so last starts anew for each sample.
            m.push_back(std::uint8_t(std::int8_t(Square(s) - last)));
            last = Square(s);
        }
    }
    return m;
}

std::vector<std::uint8_t> MakeItModule(const ModuleSong &song)
{
    const std::size_t samples = std::max<std::size_t>(song.sampleNames.size(), 1);
    Bytes m(192, 0);
    std::memcpy(m.data(), "IMPM", 4);
    PutText(m, 4, song.title, 25);
    Le16(m, 32, 2); // orders
    Le16(m, 34, 0); // no instruments: notes play samples
    Le16(m, 36, std::uint32_t(samples));
    Le16(m, 38, 1); // patterns
    Le16(m, 40, 0x0214);
    Le16(m, 42, 0x0214);
    Le16(m, 44, 1 | 8); // stereo, linear slides
    m[48] = 128;
    m[49] = 48;
    m[50] = kSpeed;
    m[51] = kTempo;
    m[52] = 128;
    for (int ch = 0; ch < 64; ++ch) {
        m[std::size_t(64 + ch)] = ch == 0 ? 0 : ch == 1 ? 64 : 32 | 128; // left, right, off
        m[std::size_t(128 + ch)] = 64;
    }
    m.insert(m.end(), {0, 255});
    const std::size_t pointers = m.size();
    // Pointers are plain file offsets of four bytes, so no part needs padding.
    m.resize(m.size() + 4 * (samples + 1), 0);

    // Without a message its flag, length and offset stay zero.
    if (!song.message.empty()) {
        std::string text = song.message;
        std::replace(text.begin(), text.end(), '\n', '\r');
        Le16(m, 46, 1);
        // The length includes the closing zero, so "a\nb" counts 4. The offset below must be taken
        // before the text is appended.
        Le16(m, 54, std::uint32_t(text.size() + 1));
        Le32(m, 56, std::uint32_t(m.size()));
        m.insert(m.end(), text.begin(), text.end());
        m.push_back(0);
    }

    std::vector<std::size_t> headerAt;
    for (std::size_t i = 0; i < samples; ++i) {
        headerAt.push_back(m.size());
        Le32(m, pointers + 4 * i, std::uint32_t(m.size()));
        m.resize(m.size() + 80, 0);
    }
    const std::size_t patternAt = m.size();
    Le32(m, pointers + 4 * samples, std::uint32_t(patternAt));
    m.resize(m.size() + 8, 0);
    for (int row = 0; row < kRows; ++row) {
        for (int ch = 0; ch < 2; ++ch) {
            const Cell c = CellAt(row, ch);
            if (!c.on)
                continue;
            // Channels count from 1 because a zero byte ends the row; the high bit says a mask
            // byte follows.
            m.push_back(std::uint8_t(0x80 | (ch + 1)));
            m.push_back(0x01 | 0x02); // note, sample
            m.push_back(std::uint8_t(60 + c.semitones)); // from C-5
            m.push_back(1);
        }
        m.push_back(0);
    }
    // Unlike the S3M length, this one leaves out its 8-byte header: 64 row ends + 8 notes of 4
    // bytes = 96.
    Le16(m, patternAt, std::uint32_t(m.size() - patternAt - 8));
    Le16(m, patternAt + 2, kRows);
    const std::size_t dataAt = m.size();
    for (std::size_t s = 0; s < kSampleBytes; ++s)
        m.push_back(std::uint8_t(Square(s)));

    for (std::size_t i = 0; i < samples; ++i) {
        const std::size_t at = headerAt[i];
        std::memcpy(m.data() + at, "IMPS", 4);
        m[at + 17] = 64;
        m[at + 18] = 1 | 0x10; // present, looped
        m[at + 19] = 64;
        if (i < song.sampleNames.size())
            PutText(m, at + 20, song.sampleNames[i], 25);
        m[at + 46] = 1; // signed
        Le32(m, at + 48, kSampleBytes);
        Le32(m, at + 52, 0);
        Le32(m, at + 56, kSampleBytes);
        Le32(m, at + 60, 8363);
        Le32(m, at + 72, std::uint32_t(dataAt));
    }
    return m;
}

// packedChunks changes only the type byte: the data is copied raw and both chunk lengths are the
// same either way. packer must point to at least four characters.
std::vector<std::uint8_t> MakeXpkStream(const std::vector<std::uint8_t> &data, const char *packer,
                                        bool packedChunks)
{
    auto putBE = [](Bytes &b, std::uint32_t v, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            b.push_back(std::uint8_t(v >> (8 * i)));
    };
    Bytes body;
    // 1500 bytes give chunks of 1000 and 500, with their 8-byte headers 1008 + 508 = 1516 bytes.
    // Empty data gives no chunk but the end one.
    for (std::size_t at = 0; at < data.size(); at += 1000) {
        const std::size_t n = std::min<std::size_t>(1000, data.size() - at);
        body.push_back(packedChunks ? 1 : 0);
        body.push_back(0);
        putBE(body, 0, 2);
        putBE(body, std::uint32_t(n), 2);
        putBE(body, std::uint32_t(n), 2);
        body.insert(body.end(), data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(at + n));
        // The body starts at offset 36, a multiple of 4, so chunks aligned here are aligned in the
        // stream too.
        Align(body, 4);
    }
    body.insert(body.end(), {15, 0, 0, 0, 0, 0, 0, 0});
    Bytes s = {'X', 'P', 'K', 'F'};
    // The length leaves out the first 8 bytes, the mark and the length itself.
    putBE(s, std::uint32_t(36 - 8 + body.size()), 4);
    s.insert(s.end(), packer, packer + 4);
    putBE(s, std::uint32_t(data.size()), 4);
    s.resize(32, 0);
    s.insert(s.end(), {0, 0, 0, 0});
    s.insert(s.end(), body.begin(), body.end());
    return s;
}

} // namespace testsupport
