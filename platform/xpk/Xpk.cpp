// XPKF reader. Chunk headers are 8 bytes (16-bit lengths) or 12 bytes
// (32-bit lengths) when the stream says so; chunk data is padded to a
// multiple of four. Every length is checked against the input before use.
#include "platform/xpk/Xpk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace xpk {
namespace {

constexpr std::size_t kHeaderSize = 36;
constexpr std::uint8_t kFlagLongHeaders = 0x01;
constexpr std::uint8_t kFlagPassword = 0x02;
constexpr std::uint8_t kFlagExtHeader = 0x04;
constexpr std::uint8_t kChunkRaw = 0x00;
constexpr std::uint8_t kChunkEnd = 0x0F;

// Each byte is widened before its shift, so a top byte of 0x80 or more does not land in the sign
// bit of an int.
std::uint32_t Be32(const std::uint8_t *p) noexcept
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
std::uint32_t Be16(const std::uint8_t *p) noexcept
{
    return (std::uint32_t(p[0]) << 8) | p[1];
}

} // namespace

XpkError XpkExamine(std::span<const std::uint8_t> in, XpkInfo &info) noexcept
{
    // Cleared first, so NotXpk leaves an empty info. The later errors return with the fields
    // filled, which lets a caller still name the packer.
    info = XpkInfo{};
    if (in.size() < kHeaderSize || std::memcmp(in.data(), "XPKF", 4) != 0)
        return XpkError::NotXpk;
    // The stored length leaves out the first 8 bytes. The sum is made in 64 bits because
    // 0xFFFFFFFF + 8 would wrap to 7 in 32.
    std::uint64_t packed = std::uint64_t(Be32(in.data() + 4)) + 8;
    std::memcpy(info.packer, in.data() + 8, 4);
    info.unpackedLength = Be32(in.data() + 12);
    info.flags = in[32];
    info.packedLength = packed > in.size() ? std::uint32_t(in.size()) : std::uint32_t(packed);
    if (packed > in.size())
        return XpkError::Damaged;
    if (info.flags & kFlagPassword)
        return XpkError::Password;
    return XpkError::None;
}

XpkError XpkUnpack(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                   std::uint32_t &outLength) noexcept
{
    outLength = 0;
    XpkInfo info;
    if (XpkError e = XpkExamine(in, info); e != XpkError::None)
        return e;
    // The declared length is the bound, so bytes after the stream are ignored. If it is shorter
    // than the header, the first check below ends Damaged.
    std::size_t end = info.packedLength;
    std::size_t pos = kHeaderSize;
    if (info.flags & kFlagExtHeader) {
        if (pos + 2 > end)
            return XpkError::Damaged;
        // The 16-bit length does not count its own two bytes. pos may now lie past end, which the
        // check at the top of the loop catches.
        pos += 2 + Be16(in.data() + pos);
    }
    const bool longHeaders = info.flags & kFlagLongHeaders;
    const std::size_t chunkHeader = longHeaders ? 12 : 8;
    for (;;) {
        // The end chunk is the only way out without an error, so a stream that stops before one is
        // Damaged. pos grows by at least a header each turn, so empty chunks cannot hold the loop.
        if (pos + chunkHeader > end)
            return XpkError::Damaged;
        const std::uint8_t *h = in.data() + pos;
        std::uint8_t type = h[0];
        std::uint32_t packedLength = longHeaders ? Be32(h + 4) : Be16(h + 4);
        std::uint32_t unpackedLength = longHeaders ? Be32(h + 8) : Be16(h + 6);
        pos += chunkHeader;
        if (type == kChunkEnd)
            break;
        // 5 becomes 8, and 8 stays 8. In 64 bits a length near the 32-bit limit does not wrap to
        // 0.
        std::uint64_t padded = (std::uint64_t(packedLength) + 3) & ~std::uint64_t{3};
        if (pos + std::uint64_t(packedLength) > end)
            return XpkError::Damaged;
        // Tested before the type, so a packed chunk that claims too much is Damaged rather than
        // UnknownPacker.
        if (std::uint64_t(outLength) + unpackedLength > info.unpackedLength)
            return XpkError::Damaged;
        if (type != kChunkRaw)
            return XpkError::UnknownPacker;
        if (packedLength != unpackedLength)
            return XpkError::Damaged;
        if (std::uint64_t(outLength) + packedLength > out.size())
            return XpkError::OutputTooSmall;
        std::memcpy(out.data() + outLength, h + chunkHeader, packedLength);
        outLength += packedLength;
        // Only the unpadded length was checked against end, so the last padding may be cut off;
        // the clamp keeps pos within the stream.
        pos = std::size_t(std::min<std::uint64_t>(pos + padded, end));
    }
    return outLength == info.unpackedLength ? XpkError::None : XpkError::Damaged;
}

std::string XpkErrorText(XpkError error, const XpkInfo &info)
{
    char packer[5] = {};
    // Bytes outside printable ASCII become '?', so a damaged header cannot put control characters
    // into the message. The fifth byte stays 0 and ends the text.
    for (int i = 0; i < 4; ++i)
        packer[i] = (info.packer[i] >= 0x20 && info.packer[i] < 0x7F) ? info.packer[i] : '?';
    char text[64];
    switch (error) {
    case XpkError::None:
        return {};
    case XpkError::NotXpk:
        return "Not XPK data";
    case XpkError::Damaged:
        return "XPK data damaged";
    case XpkError::UnknownPacker:
        std::snprintf(text, sizeof text, "XPK packer %s not available", packer);
        return text;
    case XpkError::Password:
        return "XPK data is encrypted";
    case XpkError::OutputTooSmall:
        return "XPK output buffer too small";
    }
    return {};
}

} // namespace xpk
