// Ogg pages as the stream layer meets them: one page walker and one limit
// for an Ogg station's header read and for its recording.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The header pages of one link are held in memory until they are all in,
// by the header read as by the recording: no station needs more.
inline constexpr std::size_t kOggHeaderLimit = std::size_t{1} << 20;
// A page's fixed head, before its lacing.
inline constexpr std::size_t kOggPageHeadBytes = 27;
// The largest Ogg page.
inline constexpr std::size_t kOggPageMax = kOggPageHeadBytes + 255 + 255 * 255;

struct OggPageHead {
    uint8_t flags = 0;
    uint32_t serial = 0;
    std::span<const uint8_t> lacing;
    std::size_t headBytes = 0; // 27 and the lacing
    std::size_t bodyBytes = 0;

    [[nodiscard]] std::size_t Size() const noexcept { return headBytes + bodyBytes; }
    [[nodiscard]] bool FirstOfStream() const noexcept { return (flags & 0x02) != 0; }
};

// Whether bytes begin with the capture pattern of a page.
[[nodiscard]] bool IsOggPageStart(std::span<const uint8_t> bytes) noexcept;

// The head of the page that bytes begin with (its capture pattern
// checked by the caller): false while its head and lacing are not all in.
// The body may still be on its way.
[[nodiscard]] bool ReadOggPageHead(std::span<const uint8_t> bytes, OggPageHead &head) noexcept;

// Header packets of the codec whose first packet begins body: three for
// Vorbis, two for Opus, none for any other.
[[nodiscard]] uint32_t OggHeaderPackets(std::span<const uint8_t> body) noexcept;
