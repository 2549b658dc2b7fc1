// Picture loading over stb_image (PNG, JPEG, GIF) and our BMP reader. This
// is the one unit that compiles stb_image (gui's PngWrite.cpp compiles the
// writer).
#include "platform/datatypes/DataTypes.h"
#include "platform/dos/Dos.h"

#include <cstdlib>

// stb_image decodes a JPEG scan with the Huffman tables it names even when
// the file never defined them, reading them from memory it allocated and
// never cleared: the codes it makes from what is left there index far
// outside the table. Its memory comes cleared, so such a table holds no
// codes and decodes the same every time.
#define STBI_MALLOC(size) std::calloc(1, size)
#define STBI_REALLOC(block, size) std::realloc(block, size)
#define STBI_FREE(block) std::free(block)
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_GIF
#define STBI_MAX_DIMENSIONS 16384
#include <stb_image.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace datatypes {
namespace {

struct StbPixels {
    stbi_uc *data = nullptr;
    ~StbPixels() { stbi_image_free(data); }
};

// stb_image builds a JPEG Huffman table of however many codes the table's
// 16 counts add up to into room for 256, writing past it. A JPEG (stb takes
// any data opening with 0xFF for one) with a larger table is refused here.
// Every "FF C4" is taken for a table segment: entropy-coded data never holds
// one, and a chance hit inside some other segment only refuses the file.
bool JpegTablesFit(std::span<const std::uint8_t> bytes) noexcept
{
    if (bytes.empty() || bytes[0] != 0xFF)
        return true;
    for (std::size_t at = 0; at + 4 <= bytes.size(); ++at) {
        if (bytes[at] != 0xFF || bytes[at + 1] != 0xC4)
            continue;
        std::size_t left = (std::size_t(bytes[at + 2]) << 8 | bytes[at + 3]);
        left = left >= 2 ? left - 2 : 0;
        // Like the decoder: another table while any length is left, and
        // zeros beyond the end of the data.
        std::size_t table = at + 4;
        while (left > 0 && table < bytes.size()) {
            std::size_t codes = 0;
            for (std::size_t i = table + 1; i <= table + 16 && i < bytes.size(); ++i)
                codes += bytes[i];
            if (codes > 256)
                return false;
            if (17 + codes >= left)
                break;
            left -= 17 + codes;
            table += 17 + codes;
        }
    }
    return true;
}

// Two faults of stb_image's PNG reader, kept away here:
// - it makes room for a data chunk's (IDAT) stated length, up to 2 GB,
//   before finding that the file holds less. stb fails on any chunk before
//   IEND that runs past the end (for other chunks it then reads a chunk of
//   type 0, which it refuses), so such files are refused first;
// - it appends each data chunk to a buffer it allocates only for a chunk
//   with some length; an empty one before the first full one makes it copy
//   zero bytes to a null pointer. Empty data chunks carry nothing, so a
//   copy of the file without them (header and CRC) goes to stb instead.
enum class PngCheck { NotPng, Whole, Refused, Copied };

PngCheck CheckPng(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t> &copy)
{
    static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.size() < 8 || std::memcmp(bytes.data(), kSignature, 8) != 0)
        return PngCheck::NotPng;
    copy.clear();
    std::size_t copied = 0;
    for (std::size_t at = 8;;) {
        if (bytes.size() - at < 8)
            return PngCheck::Refused;
        const std::size_t length = std::size_t(bytes[at]) << 24 | std::size_t(bytes[at + 1]) << 16 |
                                   std::size_t(bytes[at + 2]) << 8 | bytes[at + 3];
        const std::uint8_t *type = &bytes[at + 4];
        if (std::memcmp(type, "IEND", 4) == 0)
            break;
        if (length > bytes.size() - at - 8)
            return PngCheck::Refused;
        if (length == 0 && std::memcmp(type, "IDAT", 4) == 0) {
            copy.insert(copy.end(), bytes.begin() + std::ptrdiff_t(copied), bytes.begin() + std::ptrdiff_t(at));
            copied = std::min(at + 12, bytes.size());
        }
        // A cut checksum: stb reads zeros for it and then a chunk of type 0.
        if (bytes.size() - at - 8 - length < 4)
            return PngCheck::Refused;
        at += 12 + length;
    }
    if (copied == 0)
        return PngCheck::Whole;
    copy.insert(copy.end(), bytes.begin() + std::ptrdiff_t(copied), bytes.end());
    return PngCheck::Copied;
}

std::optional<Pixels> DecodeWithStb(std::span<const std::uint8_t> bytes) noexcept
{
    if (bytes.empty() || bytes.size() > std::size_t(INT32_MAX) || !JpegTablesFit(bytes))
        return std::nullopt;
    std::vector<std::uint8_t> withoutEmptyData;
    try {
        switch (CheckPng(bytes, withoutEmptyData)) {
        case PngCheck::NotPng:
        case PngCheck::Whole:
            break;
        case PngCheck::Refused:
            return std::nullopt;
        case PngCheck::Copied:
            bytes = withoutEmptyData;
            break;
        }
    } catch (...) {
        return std::nullopt;
    }
    int w = 0, h = 0, channels = 0;
    if (!stbi_info_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels) || w <= 0 || h <= 0 ||
        w > kMaxSide || h > kMaxSide || std::int64_t(w) * h > kMaxPixels ||
        std::uint64_t(w) * std::uint64_t(h) / kMaxPixelsPerByte > bytes.size())
        return std::nullopt;
    StbPixels decoded;
    decoded.data = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 4);
    if (!decoded.data)
        return std::nullopt;
    Pixels out;
    try {
        out.argb.resize(std::size_t(w) * std::size_t(h));
    } catch (...) {
        return std::nullopt;
    }
    out.width = w;
    out.height = h;
    for (std::size_t i = 0; i < out.argb.size(); ++i) {
        const stbi_uc *p = decoded.data + 4 * i;
        out.argb[i] = (gui::Argb(p[3]) << 24) | (gui::Argb(p[0]) << 16) | (gui::Argb(p[1]) << 8) | p[2];
        if (p[3] != 0xFF)
            out.hasAlpha = true;
    }
    return out;
}

Picture ToPicture(std::optional<Pixels> pixels) noexcept
{
    Picture picture;
    if (!pixels) {
        picture.error = DtError::NoObject;
        return picture;
    }
    picture.bitMap = gui::AllocBitMap(pixels->width, pixels->height, 32, gui::BMF_CLEAR, nullptr);
    if (!picture.bitMap) {
        picture.error = DtError::NoBitMap;
        return picture;
    }
    picture.bitMap->pixels = std::move(pixels->argb);
    picture.width = pixels->width;
    picture.height = pixels->height;
    picture.hasAlpha = pixels->hasAlpha;
    picture.truncated = pixels->truncated;
    picture.error = DtError::None;
    return picture;
}

} // namespace

std::optional<Pixels> DecodePicture(std::span<const std::uint8_t> bytes) noexcept
{
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M')
        return DecodeBmp(bytes);
    return DecodeWithStb(bytes);
}

Picture LoadPictureMemory(std::span<const std::uint8_t> bytes) noexcept
{
    return ToPicture(DecodePicture(bytes));
}

Picture LoadPicture(const std::string &path, std::uint64_t maxBytes) noexcept
{
    // The name is outside input: a pipe, a device or a huge file is no
    // picture, and reading one would wait or fill memory for ever.
    const std::optional<std::vector<std::uint8_t>> bytes = dos::ReadInputFile(path, maxBytes);
    if (!bytes)
        return Picture{};
    return LoadPictureMemory(*bytes);
}

} // namespace datatypes
