// Ogg Vorbis (FormatIndex::Vorbis) through vorbisfile and Ogg Opus
// (FormatIndex::Opus) through opusfile, for local files and network
// streams, reading only through a StreamHandle. One Ogg track plays at a
// time; its state is this unit's OggState. The tag readers and the info
// operations open the file with the library's own file functions into a
// decoder of their own and never touch that state.
//
// On success the decoder owns the stream (the close closes it). A failed
// file open closes the stream it made; after a failed open of a handle the
// caller passed, the handle stays the caller's.
#pragma once

#include "player/decoders/DecoderContract.h"

#include <cstdint>
#include <span>
#include <string_view>

struct StreamHandle;

// --- Opus ------------------------------------------------------------------

// Opens path (never a URL) with a 1024-byte read buffer. TrackInfo: rate
// 48000, channels 2 (the decoder always delivers stereo), mode 3 when the
// source is mono, version 2, layer and MPEG flags 0, bitrate in kbps, size
// (total / 8) x source channels x 16, length in whole seconds x 1000 (a
// total the library cannot tell counts as 0), seekable as the library says.
[[nodiscard]] bool OpenOpusFile(TrackInfo &info, const char *path, OpenErrorText *message) noexcept;
// As OpenOpusFile on a seekable handle the caller opened.
[[nodiscard]] bool OpenOpusFileStream(TrackInfo &info, StreamHandle *stream) noexcept;
// A network stream: read and close only, so unseekable; seekable 0. With no
// bitrate in the header the measured one is shown, rounded to a multiple
// of 16 kbps and at least 16.
[[nodiscard]] bool OpenOpusStream(TrackInfo &info, StreamHandle *stream) noexcept;
// Stereo frames; fewer than wanted at the end or on any decoding error.
[[nodiscard]] std::uint32_t DecodeOpus(TrackInfo &info, std::int16_t *out, std::uint32_t frames) noexcept;
// Frames still buffered from before the seek are delivered first.
void SeekOpus(std::uint32_t seconds) noexcept;
void CloseOpus() noexcept;
// Comments of the first link, the cover included; true when there were any.
[[nodiscard]] bool ReadOpusTags(const char *path, TrackTags &tags) noexcept;
// Scanner: whole seconds (false when the length cannot be told), tags
// without the cover when asked.
[[nodiscard]] bool OpusInfo(const char *path, std::span<char> message, TrackTags &tags, bool wantTags) noexcept;
// The current link's comments into tags (no cover); true when artist or
// title differ from what the last call reported.
[[nodiscard]] bool UpdateOpusStreamTags(TrackTags &tags) noexcept;

// --- Vorbis ----------------------------------------------------------------

// As the Opus openers; rate and channels from the first link, bitrate from
// the whole stream, size (total / 8) x channels x 16.
[[nodiscard]] bool OpenVorbisFile(TrackInfo &info, const char *path, OpenErrorText *message) noexcept;
[[nodiscard]] bool OpenVorbisFileStream(TrackInfo &info, StreamHandle *stream) noexcept;
[[nodiscard]] bool OpenVorbisStream(TrackInfo &info, StreamHandle *stream) noexcept;
// Frames of min(channels, 2) samples: channels 0 and 1 of each frame.
//
// Chained streams: every link is read with its own channel count. When a
// link changes the rate or the number of delivered channels, the call stops
// at the link (a short count, possibly 0), TrackInfo takes the new rate,
// channels and mode, and VorbisFormatChanged reports it once: that short
// count is not the end of the track.
[[nodiscard]] std::uint32_t DecodeVorbis(TrackInfo &info, std::int16_t *out, std::uint32_t frames) noexcept;
// True once after a DecodeVorbis call that stopped at a change of format.
[[nodiscard]] bool VorbisFormatChanged() noexcept;
void SeekVorbis(std::uint32_t seconds) noexcept;
void CloseVorbis() noexcept;
[[nodiscard]] bool ReadVorbisTags(const char *path, TrackTags &tags) noexcept;
[[nodiscard]] bool VorbisInfo(const char *path, std::span<char> message, TrackTags &tags, bool wantTags) noexcept;
[[nodiscard]] bool UpdateVorbisStreamTags(TrackTags &tags) noexcept;

