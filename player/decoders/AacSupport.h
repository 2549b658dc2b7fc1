// AAC through platform/faad (libfaad2) for two containers: raw ADTS frames
// (FormatIndex::Adts; files and network streams) and AAC tracks in MP4/M4A
// files (FormatIndex::Mp4) read with Mp4Parser. One AAC track plays at a
// time; its state is this unit's AacState. The MP4 tag and info operations
// use a parser of their own and never touch that state.
//
// All input goes through a StreamHandle. On success the decoder owns the
// stream (the close closes it). A failed file open closes the stream it
// made; after a failed open of a handle the caller passed, the handle stays
// the caller's.
#pragma once

#include "player/decoders/DecoderContract.h"

#include <cstdint>
#include <span>
#include <string_view>

struct StreamHandle;

// The decoder library for the whole run, opened at start-up. While it is
// closed every open fails (with the notice "Need at least faad.library v2."
// once per run), decodes deliver 0 and MP4 tags and lengths are not read.
[[nodiscard]] bool OpenFaad() noexcept;
void CloseFaad() noexcept;

// --- ADTS --------------------------------------------------------------------

inline constexpr std::uint32_t kAdtsMaxFrame = 8064; // the frame buffer
inline constexpr int kAdtsMaxShifts = 20480;

struct AdtsHeader {
    std::uint32_t frameLength = 0; // header included; 0 when none was found
    std::uint32_t sampleRate = 0;  // 0 for the reserved rate indexes
    std::uint8_t id = 0;
    std::uint8_t crcPresent = 0;
    std::uint8_t profile = 0;
    std::uint8_t channelConfig = 0;
};

// The fields of the 7 bytes at p, whether or not they are a header.
[[nodiscard]] AdtsHeader ParseAdtsHeader(const std::uint8_t *p) noexcept;
// FF, high nibble F, layer 00 and a frame length that is not 0.
[[nodiscard]] bool IsAdtsHeader(const std::uint8_t *p) noexcept;

// Reads 7 bytes into window and slides one byte at a time, at most 20480
// times, until they hold a header. Returns the bytes skipped (20480 with
// frame length 0 when none came), or -1 when the stream ended.
[[nodiscard]] int ReadAdtsHeader(StreamHandle *stream, std::uint8_t window[7], AdtsHeader &header) noexcept;

// Opens path with the read buffer size (LoadBuf bytes). TrackInfo: version
// 4, CRC from the stream's header, rate and channels as faad reports them,
// size the file's size, bitrate and length estimated from the frames read.
[[nodiscard]] bool OpenAacFile(TrackInfo &info, const char *path, OpenErrorText *message,
                               std::uint32_t bufferBytes) noexcept;
// As OpenAacFile on a file-like handle the caller opened.
[[nodiscard]] bool OpenAacFileStream(TrackInfo &info, StreamHandle *stream) noexcept;
// A network stream: as above with the stream layer's bitrate, seekable left
// as it was.
[[nodiscard]] bool OpenAacStream(TrackInfo &info, StreamHandle *stream) noexcept;

// Frames of min(channels, 2) samples, never more than wanted: a decoded
// frame larger than the room left is kept for the next call. Each frame is
// laid out by its own channel count. Fewer than wanted at the end. When a
// frame comes at another sample rate the call stops before it, TrackInfo
// takes the new rate and AacFormatChanged reports it once.
[[nodiscard]] std::uint32_t DecodeAac(TrackInfo &info, std::int16_t *out, std::uint32_t frames) noexcept;
[[nodiscard]] bool AacFormatChanged() noexcept;
// Proportional position by the estimated length; nothing while it is 0.
void SeekAac(TrackInfo &info, std::uint32_t seconds) noexcept;
void CloseAac() noexcept;

// Length (averaged with the old one) and bitrate from the frames counted;
// the bitrate snapped to a standard rate within 2 kbps.
void EstimateAacBitrate(TrackInfo &info) noexcept;
[[nodiscard]] std::uint32_t SnapAacBitrate(std::uint32_t kbps) noexcept;

// The offset of the first position in buffer whose header fields match the
// playing ADTS stream (rate, CRC flag, profile, channels); 0 when none. Any
// task may call it while the play task decodes.
[[nodiscard]] std::size_t FindAdtsFrameStart(std::span<const std::uint8_t> buffer) noexcept;

// --- MP4 ---------------------------------------------------------------------

// Opens path (never a URL): "ftyp" at byte 4 and not of the "dash" brand,
// the first track faad accepts. TrackInfo: version 4, rate and channels from
// faad, mode 3 for mono, bitrate and size from the average bitrate or the
// file size, length whole seconds x 1000, seekable 1. Encoder delay and
// padding from "iTunSMPB" (else 2624 and 512) are dropped from the output.
[[nodiscard]] bool OpenMp4(TrackInfo &info, const char *path, std::uint32_t bufferBytes) noexcept;
[[nodiscard]] bool OpenMp4Stream(TrackInfo &info, StreamHandle *stream) noexcept;
[[nodiscard]] std::uint32_t DecodeMp4(TrackInfo &info, std::int16_t *out, std::uint32_t frames) noexcept;
// Next access unit = seconds x rate / samples per frame; frames still
// decoded are delivered first.
void SeekMp4(TrackInfo &info, std::uint32_t seconds) noexcept;
void CloseMp4() noexcept;

// Encoder delay and padding from an "iTunSMPB" text (hexadecimal fields 2
// and 3, each taken only when 8192 or less); both keep their value when
// their field is missing or too large.
void ParseItunSmpb(std::string_view text, std::uint32_t &delay, std::uint32_t &padding) noexcept;
// Frames dropped at the start for an encoder delay: the decoder itself
// already holds back 1024.
[[nodiscard]] constexpr std::uint32_t Mp4SkipFrames(std::uint32_t delay) noexcept
{
    return delay >= 1024 ? delay - 1024 : delay;
}

// Text tags and the cover; true when a text tag was found.
[[nodiscard]] bool ReadMp4FileTags(const char *path, TrackTags &tags) noexcept;
// Scanner: whole seconds of the AAC track and, when asked, the tags without
// the cover. True when an AAC track was found.
[[nodiscard]] bool Mp4Info(const char *path, std::span<char> message, TrackTags &tags, bool wantTags) noexcept;

// The format line the last open wrote: "AAC", with "+SBR" and "+PS" as found.
[[nodiscard]] std::string_view AacFormatText() noexcept;
