// XPK packed data ("XPKF" streams), read by our own code.
//
// An XPKF stream is a 36-byte header (packer name, packed and unpacked
// lengths, flags), an optional extended header, and chunks, each stored
// raw or packed by the stream's packer. Raw chunks are copied; packed
// chunks need the packer itself, and a packer we do not have is reported
// by name (XpkErrorText) rather than guessed at.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace xpk {

enum class XpkError {
    None,
    NotXpk,         // no "XPKF" header
    Damaged,        // lengths or chunk layout do not add up
    UnknownPacker,  // a chunk needs a packer we do not have
    Password,       // the stream is encrypted
    OutputTooSmall, // the caller's buffer cannot hold what the chunks unpack to
};

struct XpkInfo {
    std::uint32_t packedLength = 0;   // the whole stream, header included
    std::uint32_t unpackedLength = 0;
    char packer[5] = {};              // e.g. "SQSH"
    std::uint8_t flags = 0;
};

// Reads the header: the unpacked length and the packer's name.
[[nodiscard]] XpkError XpkExamine(std::span<const std::uint8_t> in, XpkInfo &info) noexcept;

// Unpacks into out (room for the unpacked length; the caller may give
// more). Only stored chunks are unpacked, and they never come to more than
// the packed stream, so room for that much is enough whatever the header
// claims: a claim beyond it ends Damaged. outLength receives the bytes
// produced. On failure out holds what was produced so far and nothing
// outside it is touched.
[[nodiscard]] XpkError XpkUnpack(std::span<const std::uint8_t> in, std::span<std::uint8_t> out,
                                 std::uint32_t &outLength) noexcept;

// A short message for the entry's error prefix, e.g.
// "XPK packer SQSH not available".
[[nodiscard]] std::string XpkErrorText(XpkError error, const XpkInfo &info);

} // namespace xpk
