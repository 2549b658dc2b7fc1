// Bitmaps, colour maps and pens (part of Gui.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gui {

using Argb = std::uint32_t;

// ---------------------------------------------------------------------------
// Bitmaps

enum BitMapFlags : std::uint32_t {
    BMF_CLEAR = 1u << 0,
    BMF_DISPLAYABLE = 1u << 1,
    BMF_INTERLEAVED = 1u << 2,
    BMF_MINPLANES = 1u << 4,
};

enum class BitMapAttr { Width, Height, Depth, BytesPerRow };

// An off-screen picture: either 32-bit ARGB pixels (depth 24 or 32 asked, 32
// reported) or an 8-bit alpha-only plane (a window shape). Rows are
// bytesPerRow bytes apart; pixels hold colours, alpha holds mask bytes.
struct BitMap {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint8_t depth = 32;
    bool alphaOnly = false;
    std::int32_t bytesPerRow = 0;
    std::vector<Argb> pixels;        // width*height, colour bitmaps
    std::vector<std::uint8_t> alpha; // width*height, alpha-only bitmaps
};

struct BitMapDeleter {
    void operator()(BitMap *bitMap) const noexcept;
};
using BitMapPtr = std::unique_ptr<BitMap, BitMapDeleter>;

// Allocates a colour bitmap, cleared to 0 (transparent black) whatever the
// flags. depth 1..32 is accepted and reported as 32 for depth > 8, as on a
// true-colour screen; friendBitMap is only a hint. Null for a size <= 0 or
// above 32767, or when memory runs out.
[[nodiscard]] BitMapPtr AllocBitMap(std::int32_t width, std::int32_t height, std::uint32_t depth,
                                    std::uint32_t flags, const BitMap *friendBitMap) noexcept;
// An 8-bit alpha-only bitmap, cleared to 0 (transparent).
[[nodiscard]] BitMapPtr AllocAlphaBitMap(std::int32_t width, std::int32_t height) noexcept;
void FreeBitMap(BitMap *bitMap) noexcept;
[[nodiscard]] std::uint32_t GetBitMapAttr(const BitMap *bitMap, BitMapAttr attr) noexcept;

// Direct access: base address (Argb* or uint8_t* for alpha-only) and bytes
// per row. The caller serialises direct writes with any drawing it does into
// the same bitmap. False (and nothing filled) for a null bitmap.
[[nodiscard]] bool LockBitMap(BitMap *bitMap, void **base, std::int32_t *bytesPerRow) noexcept;
void UnLockBitMap(BitMap *bitMap) noexcept;

// Copies a rectangle (minterm 0xC0, mask 0xFF). The source rectangle is
// clipped on all four sides to the source, the destination likewise; source
// and destination may be the same bitmap for non-overlapping areas. Returns
// the number of pixels copied.
std::int64_t BltBitMap(const BitMap *src, std::int32_t srcX, std::int32_t srcY, BitMap *dst,
                       std::int32_t dstX, std::int32_t dstY, std::int32_t width,
                       std::int32_t height, std::uint8_t minterm = 0xC0,
                       std::uint8_t mask = 0xFF) noexcept;

// Scales the source rectangle into the destination rectangle with independent
// x and y factors (nearest pixel), clipped to the destination.
void ScaleBitMap(const BitMap *src, std::int32_t srcX, std::int32_t srcY, std::int32_t srcWidth,
                 std::int32_t srcHeight, BitMap *dst, std::int32_t dstX, std::int32_t dstY,
                 std::int32_t dstWidth, std::int32_t dstHeight) noexcept;

// ---------------------------------------------------------------------------
// Colour maps and pens (one colour map per screen)

struct ColorMap;

enum PenPrecision : std::int32_t {
    PRECISION_EXACT = -1,
    PRECISION_IMAGE = 0,
    PRECISION_ICON = 16,
    PRECISION_GUI = 32,
};
enum PenFlags : std::uint32_t { PEN_EXCLUSIVE = 1, PEN_NO_SETCOLOR = 2 };

// Shares a pen of an equal colour (on a screen of 8 bits or less, with a
// looser precision, also a near one) or allocates a free one; when the
// table is full, the nearest pen. Never
// fails: the result is 0..255. Components are 32-bit (colour byte * 0x01010101
// or byte << 24). A null colour map means the default screen's.
[[nodiscard]] std::uint8_t ObtainBestPen(ColorMap *colorMap, std::uint32_t r, std::uint32_t g,
                                         std::uint32_t b, std::int32_t precision) noexcept;
// Allocates pen n (or any free pen when n is -1), shared or exclusive; sets
// its colour unless PEN_NO_SETCOLOR. -1 when not available.
[[nodiscard]] std::int32_t ObtainPen(ColorMap *colorMap, std::int32_t pen, std::uint32_t r,
                                     std::uint32_t g, std::uint32_t b, std::uint32_t flags) noexcept;
// Drops one reference; the pen becomes free at the last. Pens 0-3 are never freed.
void ReleasePen(ColorMap *colorMap, std::int32_t pen) noexcept;
void SetRGB32(ColorMap *colorMap, std::uint32_t pen, std::uint32_t r, std::uint32_t g,
              std::uint32_t b) noexcept;
[[nodiscard]] Argb GetPenColour(const ColorMap *colorMap, std::uint32_t pen) noexcept;

} // namespace gui
