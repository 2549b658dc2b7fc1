// A small Standard MIDI File writer for tests: one track of notes in
// sequence, at a tempo of our choice.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct MidiNote {
    std::uint8_t channel = 0; // 9 is the drum channel
    std::uint8_t program = 0; // sent when it changes on the channel
    std::uint8_t key = 60;
    std::uint8_t velocity = 100;
    std::uint32_t ticks = 480; // held for; the next note starts when it ends
};

// Format 0, 480 ticks per quarter note, tempo in microseconds per quarter
// (500000 = 120 bpm, so 480 ticks last half a second). trailingTicks of
// silence before the end of the track.
std::string MakeMidiFile(const std::vector<MidiNote> &notes, std::uint32_t tempo = 500000,
                         std::uint32_t trailingTicks = 0);

// count notes of `ticks` each, cycling over a few keys, on one program.
std::vector<MidiNote> MidiScale(int count, std::uint32_t ticks = 480, std::uint8_t program = 0);

// Songs that push the renderer: every program on every channel (and every
// drum kit), extreme pitch bends with the widest bend range, the same in a
// RIFF "RMID" wrapper, and copies with bytes changed at random (fixed seeds).
// Each comes with a short name for messages and file names.
struct NamedSong {
    std::string name;
    std::string bytes;
};
std::string MakeMidiEveryProgram();
std::string MakeMidiPitchBends();
std::string WrapRmid(const std::string &song);
std::string MutateMidi(const std::string &song, unsigned seed);
std::vector<NamedSong> DamagedMidiSongs(int mutationsEach);

} // namespace testsupport
