// MIDI files (FormatIndex::Midi) rendered with instrument patches through
// platform/timidity. The renderer is made ready once for the run
// (InitMidi); while it is not, every open, tag read and info fails and the
// play task goes on with the other decoders. One song plays at a time; its
// state is this unit's MidiState. The tag reader and the scanner load songs
// of their own, only to learn the play time.
#pragma once

#include "player/decoders/DecoderContract.h"

#include <cstdint>
#include <span>

// Reads the renderer's configuration and checks its patches. True when
// MIDI is ready; otherwise it stays unavailable until the next InitMidi.
[[nodiscard]] bool InitMidi() noexcept;
// The same, left for the first song opened, scanned or asked about: the
// patch set is read only by a run that plays MIDI.
void InitMidiOnFirstUse() noexcept;
// A list entry named like a MIDI file (.mid, .midi, .rmi, .kar): while the
// init is left for the first use, it starts on a thread of its own, now or
// (for the start list) when InitMidiOnFirstUse comes, so that the first
// open finds the patch set read or being read. ExitMidi waits for it.
void PrepareMidiFor(const char *path) noexcept;
void ExitMidi() noexcept;
[[nodiscard]] bool MidiReady() noexcept;

// Loads path (never a URL) for playing; playBufferBytes sizes the
// renderer's blocks. TrackInfo: length in ms, rate 44100, channels 2,
// bitrate field 1411, version 2, seekable 1, size, layer, mode and the MPEG
// flags 0. While MIDI is unavailable the open fails with the reason in
// message; a song whose instrument patch is missing opens (it plays without
// that instrument) and names the patch in message.
[[nodiscard]] bool OpenMidi(TrackInfo &info, const char *path, std::uint32_t playBufferBytes,
                            OpenErrorText *message) noexcept;
// Stereo frames; fewer than wanted at the end of the song, 0 after it.
[[nodiscard]] std::uint32_t DecodeMidi(TrackInfo &info, std::int16_t *out, std::uint32_t frames) noexcept;
void SeekMidi(std::uint32_t seconds) noexcept;
void CloseMidi() noexcept;
// The length in seconds only; true when the song loaded.
[[nodiscard]] bool ReadMidiTags(const char *path, TrackTags &tags) noexcept;
[[nodiscard]] bool MidiInfo(const char *path, std::span<char> message, TrackTags &tags, bool wantTags) noexcept;
