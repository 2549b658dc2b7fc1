// Sound-file containers (WAV, AIFF, 8SVX, AU and whatever else libsndfile
// reads), FormatIndex::SoundFile. libsndfile never opens the file itself: it
// reads through our virtual I/O callbacks. One file plays at a time; its state
// lives in this unit. The info operation uses only its own handle, so the
// scanner may run it on the very file that plays.
#pragma once

#include "player/decoders/DecoderContract.h"

#include <cstdint>
#include <span>

// Frames per libsndfile read; requests are served in whole blocks of this.
inline constexpr uint32_t kSndFileBlockFrames = 1152;
// More channels than this are mixed down so a block never outgrows the play
// buffer, which holds two channels per frame.
inline constexpr uint32_t kSndFileMaxChannels = 2;

// The read-buffer size actually used for a LoadBuf size: 0 becomes 256 KB,
// then clamped to 16 KB .. 256 KB.
[[nodiscard]] uint32_t ClampSndFileBuffer(uint32_t bytes) noexcept;

// Opens path (never a URL) and fills TrackInfo: version 3, layer and the MPEG
// flags 0, rate, channels (at most 2), mode 3 for mono else 0, size frames x
// channels, length in whole seconds x 1000, bitrate rate x channels x 16 /
// 1000, seekable as libsndfile reports it. False with nothing left open when
// the file cannot be opened or is not a sound file; no error code is stored.
[[nodiscard]] bool OpenSndFile(TrackInfo &info, const char *path, uint32_t bufferBytes) noexcept;

// Reads whole blocks of kSndFileBlockFrames while at least that many frames
// are wanted; a smaller request delivers nothing. A read that finds no frame
// sets the end flag. Returns frames written (channels per frame as opened).
[[nodiscard]] uint32_t DecodeSndFile(TrackInfo &info, int16_t *out, uint32_t frames) noexcept;

// The end flag: set when a read found no frame, cleared by open and seek.
[[nodiscard]] bool SndFileAtEnd() noexcept;

// Positions at seconds x rate frames and clears the end flag.
void SeekSndFile(TrackInfo &info, uint32_t seconds) noexcept;

void CloseSndFile() noexcept;

// Scanner: stores frames / rate seconds into tags.length; true when found.
// Never asyncio; never the playing state. The message buffer and want-tags
// flag are not used (sound files carry no tags here).
[[nodiscard]] bool SndFileInfo(const char *path, std::span<char> message, TrackTags &tags,
                               bool wantTags) noexcept;

// Sound files carry no tags here: returns false and leaves tags alone.
[[nodiscard]] bool ReadSndFileTags(const char *path, TrackTags &tags) noexcept;
