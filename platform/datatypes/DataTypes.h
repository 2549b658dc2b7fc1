// Pictures: decoding BMP (1/4/8-bit palettised, RLE8, RLE4, 16/24/32-bit),
// PNG (with alpha), JPEG and GIF from files and from memory into bitmaps of
// the screen's format (ARGB words), and writing PNG files.
#pragma once

#include "platform/gui/GuiBitMaps.h"
#include "platform/gui/PngWrite.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace datatypes {

// Why a picture could not be had: no object (missing, unreadable or not a
// picture we decode), layout failed, no bitmap (out of memory).
enum class DtError { None, NoObject, Layout, NoBitMap };

struct Pixels {
    std::int32_t width = 0, height = 0;
    bool hasAlpha = false;      // some pixel is not fully opaque
    bool truncated = false;     // the file ended before the picture's rows
    std::vector<gui::Argb> argb; // rows top-down
};

struct Picture {
    DtError error = DtError::NoObject;
    std::int32_t width = 0, height = 0; // the bitmap header
    bool hasAlpha = false;
    // The file ended before the picture's rows: the rest is blank. Loaders
    // that must not show half a picture refuse it.
    bool truncated = false;
    gui::BitMapPtr bitMap;
};

// Pictures are refused above this many pixels a side (and 64 Mpixels in all),
// so that a damaged header cannot ask for gigabytes; and above this many
// pixels per byte of the file, which no picture with content reaches (a
// GIF's screen may be larger than its pictures, an RLE bitmap may end
// early, but not that much): every decoder clears and fills the whole
// picture, some of them three times, before it finds the data missing.
constexpr std::int32_t kMaxSide = 16384;
constexpr std::int64_t kMaxPixels = 64ll * 1024 * 1024;
constexpr std::uint64_t kMaxPixelsPerByte = 16384;

// A picture file of at most maxBytes (a regular file: anything else, or a
// larger one, is no object). The default holds the largest picture decoded.
constexpr std::uint64_t kMaxPictureFileBytes = std::uint64_t(kMaxPixels) * 4 + (1u << 20);
[[nodiscard]] Picture LoadPicture(const std::string &path, std::uint64_t maxBytes = kMaxPictureFileBytes) noexcept;
[[nodiscard]] Picture LoadPictureMemory(std::span<const std::uint8_t> bytes) noexcept;
// The decoders beneath, without a bitmap.
[[nodiscard]] std::optional<Pixels> DecodePicture(std::span<const std::uint8_t> bytes) noexcept;
[[nodiscard]] std::optional<Pixels> DecodeBmp(std::span<const std::uint8_t> bytes) noexcept;

// PNG writing lives with the windows (PngWrite.h), whose headless display
// writes its snapshots with it; picture callers reach it here too.
using gui::WritePng;

} // namespace datatypes
