/*
 * Takes Ogg pages apart, checks their checksums and counts a link's header packets, without
 * allocating. ReadOggPageHead fills an OggPageHead whose lacing is a view into the caller's bytes,
 * so it holds only while they do. StepOggHeaders takes such heads page by page and keeps its place
 * between calls in the caller's OggHeaderWalk, so one walk must see a link's pages in order.
 */
#include "player/playback/OggPages.h"

#include <cstring>

bool IsOggPageStart(std::span<const uint8_t> bytes) noexcept
{
    return bytes.size() >= 4 && std::memcmp(bytes.data(), "OggS", 4) == 0;
}

bool ReadOggPageHead(std::span<const uint8_t> bytes, OggPageHead &head) noexcept
{
    if (bytes.size() < kOggPageHeadBytes)
        return false;
    const std::size_t segments = bytes[26];
    if (bytes.size() < kOggPageHeadBytes + segments)
        return false;
    // Nothing is written to head until both length checks have passed, so a false return leaves it
    // as it was.
    head.flags = bytes[5];
    head.serial = uint32_t{bytes[14]} | uint32_t{bytes[15]} << 8 | uint32_t{bytes[16]} << 16 |
                  uint32_t{bytes[17]} << 24;
    head.lacing = bytes.subspan(kOggPageHeadBytes, segments);
    head.headBytes = kOggPageHeadBytes + segments;
    head.bodyBytes = 0;
    // The body is the sum of the lacing values: 255, 255 and 10 make 520 bytes.
    for (const uint8_t l : head.lacing)
        head.bodyBytes += l;
    return true;
}

uint32_t OggHeaderPackets(std::span<const uint8_t> body) noexcept
{
    if (body.size() >= 7 && body[0] == 1 && std::memcmp(body.data() + 1, "vorbis", 6) == 0)
        return 3;
    if (body.size() >= 8 && std::memcmp(body.data(), "OpusHead", 8) == 0)
        return 2;
    return 0;
}

namespace {

// The checksum of Ogg pages: CRC-32 of polynomial 0x04C11DB7, not
// reflected, from 0, over the page with its checksum field as zeros.
struct OggPagesCrcTable {
    uint32_t entries[256];
    constexpr OggPagesCrcTable() : entries{}
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t r = i << 24;
            for (int bit = 0; bit < 8; ++bit)
                r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04C11DB7u : r << 1;
            entries[i] = r;
        }
    }
};

constexpr OggPagesCrcTable kOggPagesCrc;
constexpr std::size_t kOggChecksumAt = 22;

} // namespace

uint32_t OggPageChecksum(std::span<const uint8_t> page) noexcept
{
    uint32_t crc = 0;
    for (std::size_t i = 0; i < page.size(); ++i) {
        const uint8_t byte = i >= kOggChecksumAt && i < kOggChecksumAt + 4 ? 0 : page[i];
        crc = (crc << 8) ^ kOggPagesCrc.entries[((crc >> 24) ^ byte) & 0xFF];
    }
    return crc;
}

bool OggPageChecksumHolds(std::span<const uint8_t> page) noexcept
{
    if (page.size() < kOggPageHeadBytes)
        return false;
    const uint32_t stored = uint32_t{page[kOggChecksumAt]} | uint32_t{page[kOggChecksumAt + 1]} << 8 |
                            uint32_t{page[kOggChecksumAt + 2]} << 16 | uint32_t{page[kOggChecksumAt + 3]} << 24;
    return OggPageChecksum(page) == stored;
}

OggHeaderStep StepOggHeaders(OggHeaderWalk &walk, const OggPageHead &head, std::span<const uint8_t> body) noexcept
{
    if (!walk.found) {
        // First pages of other streams beside the audio are passed over;
        // audio before any first page is no start of a link.
        if (!head.FirstOfStream())
            return OggHeaderStep::NotALink;
        walk.needed = OggHeaderPackets(body);
        if (walk.needed == 0)
            return OggHeaderStep::Other;
        walk.found = true;
        walk.serial = head.serial;
    } else if (head.serial != walk.serial) {
        return OggHeaderStep::Other;
    } else if (walk.seen >= walk.needed) {
        return OggHeaderStep::Stream;
    }
    // A value under 255 ends a packet, a 0 included. When a page's last value is 255, walk.packet
    // keeps its sum and the next page of the stream adds to it.
    for (const uint8_t l : head.lacing) {
        walk.packet += l;
        // Tested before the packet's end is looked at, so a packet of just the limit passes and
        // one byte more does not.
        if (walk.packet > kOggHeaderLimit)
            return OggHeaderStep::TooLarge;
        if (l < 255) {
            walk.packet = 0;
            if (++walk.seen >= walk.needed)
                return OggHeaderStep::Complete;
        }
    }
    return OggHeaderStep::Header;
}
