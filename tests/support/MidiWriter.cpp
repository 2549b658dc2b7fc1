/*
 * Builds Standard MIDI Files as byte strings in memory. Events are appended to a track string,
 * each after its delta time, and the header and track length go in front once the track is
 * complete, since the length is only known then. The stress songs and a plain note sequence feed
 * DamagedMidiSongs, which adds randomly changed copies of them, the same ones on every run.
 */
#include "support/MidiWriter.h"

#include <initializer_list>
#include <random>

namespace testsupport {
namespace {

// Seven bits go in each byte, lowest group first, and are then written out backwards with the high
// bit on all but the last: 480 becomes 83 60 in hex. Five bytes hold any 32-bit value.
void PutVarLength(std::string &out, std::uint32_t value)
{
    char bytes[5];
    int n = 0;
    bytes[n++] = char(value & 0x7F);
    while ((value >>= 7) != 0)
        bytes[n++] = char((value & 0x7F) | 0x80);
    while (n > 0)
        out += bytes[--n];
}

void PutBe(std::string &out, std::uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out += char((value >> (8 * i)) & 0xFF);
}

// A format 0 file of one track of raw events (end of track added).
std::string TrackFile(std::string track)
{
    PutVarLength(track, 0);
    // The final zero is added apart, because a literal appended as a C string ends at its first
    // zero.
    track += "\xFF\x2F";
    track += '\0';
    std::string file = "MThd";
    PutBe(file, 6, 4);
    PutBe(file, 0, 2);
    PutBe(file, 1, 2);
    // Without a tempo event the standard's 120 beats a minute apply, so 12 ticks of 96 last 62.5
    // ms.
    PutBe(file, 96, 2);
    file += "MTrk";
    PutBe(file, std::uint32_t(track.size()), 4);
    return file + track;
}

void PutEvent(std::string &track, std::uint32_t delta, std::initializer_list<int> bytes)
{
    PutVarLength(track, delta);
    for (int b : bytes)
        track += char(b);
}

void PutLe(std::string &out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += char((value >> (8 * i)) & 0xFF);
}

} // namespace

std::string MakeMidiEveryProgram()
{
    std::string track;
    for (int program = 0; program < 128; ++program) {
        for (int ch = 0; ch < 16; ++ch) {
            // Bank select too: drum kits on channel 10, variations elsewhere.
            PutEvent(track, 0, {0xB0 | ch, 0x00, program});
            PutEvent(track, 0, {0xC0 | ch, (program + ch) & 0x7F});
            // Keys run from 24 to 119; the release loop below must use the same formula, or notes
            // keep sounding.
            PutEvent(track, 0, {0x90 | ch, 24 + (program + ch * 7) % 96, 127});
        }
        // This note-off carries the 12 ticks the notes are held; the sixteen that follow have no
        // delay.
        PutEvent(track, 12, {0x80, 60, 0});
        for (int ch = 0; ch < 16; ++ch)
            PutEvent(track, 0, {0x80 | ch, 24 + (program + ch * 7) % 96, 0});
    }
    return TrackFile(track);
}

std::string MakeMidiPitchBends()
{
    std::string track;
    for (int ch = 0; ch < 16; ++ch) {
        // Bend range (RPN 0) at its widest, 127 semitones and 127 cents.
        PutEvent(track, 0, {0xB0 | ch, 101, 0});
        PutEvent(track, 0, {0xB0 | ch, 100, 0});
        PutEvent(track, 0, {0xB0 | ch, 6, 127});
        PutEvent(track, 0, {0xB0 | ch, 38, 127});
        PutEvent(track, 0, {0xC0 | ch, ch * 8});
        PutEvent(track, 0, {0x90 | ch, ch % 2 == 0 ? 0 : 127, 127});
    }
    for (int step = 0; step < 400; ++step) {
        const int ch = step % 16;
        // All sixteen channels go to the top value, 16383, then all to 0, and so on for 25 rounds.
        const bool high = (step / 16) % 2 == 0;
        PutEvent(track, step % 3, {0xE0 | ch, high ? 0x7F : 0x00, high ? 0x7F : 0x00});
    }
    for (int ch = 0; ch < 16; ++ch)
        PutEvent(track, 0, {0x80 | ch, ch % 2 == 0 ? 0 : 127, 0});
    return TrackFile(track);
}

std::string WrapRmid(const std::string &song)
{
    std::string data = "data";
    // The data size leaves out the pad byte while the outer size counts it: a 101-byte song gives
    // 101 here and 114 in the RIFF header.
    PutLe(data, std::uint32_t(song.size()));
    data += song;
    if (song.size() % 2 != 0)
        data += '\0';
    std::string file = "RIFF";
    PutLe(file, std::uint32_t(4 + data.size()));
    return file + "RMID" + data;
}

std::string MutateMidi(const std::string &song, unsigned seed)
{
    // The same seed gives the same copy; two changes may hit the same byte.
    std::mt19937 random(seed);
    std::string bytes = song;
    if (bytes.empty())
        return bytes;
    const int changes = 1 + int(random() % 12);
    for (int c = 0; c < changes; ++c) {
        const std::size_t at = random() % bytes.size();
        switch (random() % 4) {
        case 0: bytes[at] = char(random()); break;
        case 1: bytes[at] = char(0xFF); break;                  // lengths and meta events
        case 2: bytes[at] = char(0x80 | (random() & 0x7F)); break; // a status byte
        default: bytes[at] = char(random() & 0x7F); break;       // a data byte
        }
    }
    // About one copy in four is cut to a length from 1 to its full size, so never to nothing.
    if (random() % 4 == 0)
        bytes.resize(random() % bytes.size() + 1);
    return bytes;
}

std::vector<NamedSong> DamagedMidiSongs(int mutationsEach)
{
    std::vector<NamedSong> songs;
    std::vector<MidiNote> scale = MidiScale(8, 120);
    scale.push_back({9, 0, 38, 127, 120});
    const NamedSong bases[] = {
        {"every-program", MakeMidiEveryProgram()},
        {"pitch-bends", MakeMidiPitchBends()},
        {"scale", MakeMidiFile(scale)},
        {"rmid-every-program", WrapRmid(MakeMidiEveryProgram())},
        {"rmid-pitch-bends", WrapRmid(MakeMidiPitchBends())},
    };
    for (const NamedSong &base : bases) {
        songs.push_back(base);
        // songs.size() grows with each copy, so the seeds differ: the first two are 7919 and
        // 15839.
        for (int m = 0; m < mutationsEach; ++m)
            songs.push_back({base.name + "-mutated-" + std::to_string(m),
                             MutateMidi(base.bytes, unsigned(songs.size() * 7919 + m))});
    }
    return songs;
}

std::string MakeMidiFile(const std::vector<MidiNote> &notes, std::uint32_t tempo, std::uint32_t trailingTicks)
{
    std::string track;
    PutVarLength(track, 0);
    track += "\xFF\x51\x03";
    // Three bytes hold tempos up to 16777215; higher bits are lost.
    PutBe(track, tempo, 3);
    // -1 matches no program, so the first note on a channel other than 9 sends its program change
    // even for program 0.
    int program[16];
    for (int &p : program)
        p = -1;
    for (const MidiNote &n : notes) {
        const std::uint8_t ch = n.channel & 0x0F;
        if (ch != 9 && program[ch] != n.program) {
            PutVarLength(track, 0);
            track += char(0xC0 | ch);
            track += char(n.program & 0x7F);
            program[ch] = n.program;
        }
        PutVarLength(track, 0);
        track += char(0x90 | ch);
        track += char(n.key & 0x7F);
        track += char(n.velocity & 0x7F);
        PutVarLength(track, n.ticks);
        track += char(0x80 | ch);
        track += char(n.key & 0x7F);
        track += '\0';
    }
    PutVarLength(track, trailingTicks);
    track += "\xFF\x2F";
    track += '\0';

    std::string file = "MThd";
    PutBe(file, 6, 4);
    PutBe(file, 0, 2);   // format 0
    PutBe(file, 1, 2);   // one track
    PutBe(file, 480, 2); // ticks per quarter note
    file += "MTrk";
    PutBe(file, std::uint32_t(track.size()), 4);
    return file + track;
}

// Ten notes play the eight keys from 60 to 72 and then 60 and 62 again, all on channel 0.
std::vector<MidiNote> MidiScale(int count, std::uint32_t ticks, std::uint8_t program)
{
    static constexpr std::uint8_t kKeys[] = {60, 62, 64, 65, 67, 69, 71, 72};
    std::vector<MidiNote> notes;
    for (int i = 0; i < count; ++i)
        notes.push_back(MidiNote{0, program, kKeys[i % 8], 100, ticks});
    return notes;
}

} // namespace testsupport
