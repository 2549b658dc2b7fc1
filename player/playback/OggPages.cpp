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
    head.flags = bytes[5];
    head.serial = uint32_t{bytes[14]} | uint32_t{bytes[15]} << 8 | uint32_t{bytes[16]} << 16 |
                  uint32_t{bytes[17]} << 24;
    head.lacing = bytes.subspan(kOggPageHeadBytes, segments);
    head.headBytes = kOggPageHeadBytes + segments;
    head.bodyBytes = 0;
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
