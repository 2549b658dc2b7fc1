// Ogg pages as the stream layer meets them: one page walker, one rule for
// a link's header pages and one limit, for an Ogg station's header read and
// for its recording.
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

// The checksum of a whole page, its own field taken as zeros.
[[nodiscard]] uint32_t OggPageChecksum(std::span<const uint8_t> page) noexcept;
// Whether a whole page's checksum holds, as a decoder checks it: a page
// cut off where a source was switched does not, and the next page may
// begin inside what its head claims.
[[nodiscard]] bool OggPageChecksumHolds(std::span<const uint8_t> page) noexcept;

// Header packets of the codec whose first packet begins body: three for
// Vorbis, two for Opus, none for any other.
[[nodiscard]] uint32_t OggHeaderPackets(std::span<const uint8_t> body) noexcept;

// The header packets of a link, followed page by page from its first: the
// first Vorbis or Opus stream among the link's first pages is the one
// played, its header packets are counted by the lacing and measured, and
// the pages of other streams are passed over.
struct OggHeaderWalk {
    bool found = false;     // the played stream's first page was met
    uint32_t serial = 0;
    uint32_t needed = 0;
    uint32_t seen = 0;
    std::size_t packet = 0; // bytes so far of the packet being read
};

enum class OggHeaderStep : uint8_t {
    Other,    // a page of another stream, passed over
    Header,   // a header page of the played stream, more to come
    Complete, // the page that ends its last header packet
    Stream,   // a page of the played stream after its header packets
    NotALink, // a page where the first page of a stream must be
    TooLarge, // a header packet over kOggHeaderLimit
};

// Takes the next page of the link: its head, and of its body at least the
// first packet's start when it is the first page of a stream (the rest may
// be on its way: the lacing tells a packet's size before its bytes).
[[nodiscard]] OggHeaderStep StepOggHeaders(OggHeaderWalk &walk, const OggPageHead &head,
                                           std::span<const uint8_t> body) noexcept;
