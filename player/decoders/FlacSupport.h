// FLAC (FormatIndex::Flac) through libFLAC's stream decoder, reading only
// through a StreamHandle. Native FLAC only: the data must begin with "fLaC"
// after an optional ID3v2 tag (Ogg FLAC is refused). One file plays at a
// time; its state is this unit's FlacState. The tag and info operations use
// libFLAC's metadata readers on the path and never touch that state.
#pragma once

#include "player/decoders/DecoderContract.h"

#include <cstdint>
#include <span>

struct StreamHandle;

// Samples of any depth reach 16 bits by shifting by the depth's distance
// from 16 (so 24-bit loses its low byte, 8-bit gains one), never by cutting.
[[nodiscard]] constexpr std::int16_t FlacScaleSample(std::int32_t sample, unsigned bitsPerSample) noexcept
{
    if (bitsPerSample > 16)
        return std::int16_t(sample >> (bitsPerSample - 16));
    return std::int16_t(std::uint32_t(sample) << (16 - bitsPerSample));
}

// Opens path (never a URL) with a read buffer of bufferBytes clamped to
// 16 KB..256 KB (0 gives 256 KB). Fills TrackInfo: version 2, layer and the
// MPEG flags 0, rate, channels as the stream has them (decoding delivers
// channels 0 and 1 only), mode 3 for mono else 0, size (total / 8) x bps x
// channels, length in whole seconds x 1000, bitrate bps x channels x rate /
// 1000, seekable 1. False with everything released when the file is not
// FLAC or libFLAC reports an error while reading the first frame.
[[nodiscard]] bool OpenFlac(TrackInfo &info, const char *path, std::uint32_t bufferBytes) noexcept;

// As OpenFlac on a stream the caller opened. On success the decoder owns
// the stream (CloseFlac closes it); on failure it stays the caller's.
[[nodiscard]] bool FlacOpenStream(TrackInfo &info, StreamHandle *stream) noexcept;

// Interleaved 16-bit frames of min(channels, 2) samples; fewer than wanted
// at the end of the stream or after a read or seek failure.
[[nodiscard]] std::uint32_t DecodeFlac(TrackInfo &info, std::int16_t *out, std::uint32_t frames) noexcept;

// Positions at seconds x rate; a failed seek ends the track.
void SeekFlac(TrackInfo &info, std::uint32_t seconds) noexcept;

void CloseFlac() noexcept;

// VORBIS_COMMENT keys into tags (true when the block was read) and the first
// picture of any type as the cover (which does not change the result).
[[nodiscard]] bool ReadFlacTags(const char *path, TrackTags &tags) noexcept;

// Scanner: length in seconds from STREAMINFO, tags when asked. True when
// STREAMINFO was read.
[[nodiscard]] bool FlacInfo(const char *path, std::span<char> message, TrackTags &tags,
                            bool wantTags) noexcept;
