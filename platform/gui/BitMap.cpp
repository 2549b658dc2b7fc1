// Off-screen bitmaps and the copies between them.
#include "platform/gui/GuiInternal.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace gui {
namespace {

// The longest side of a bitmap. It keeps the row size well inside 32 bits: 32767 pixels of 4 bytes
// make 131068.
constexpr std::int32_t kMaxSide = 32767;

} // namespace

void BitMapDeleter::operator()(BitMap *bitMap) const noexcept { FreeBitMap(bitMap); }

// Makes a zeroed colour bitmap whose pixels take 32 bits each whatever the depth. The two unnamed
// parameters have no effect.
BitMapPtr AllocBitMap(std::int32_t width, std::int32_t height, std::uint32_t depth, std::uint32_t,
                      const BitMap *) noexcept
{
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide || depth == 0 || depth > 32)
        return nullptr;
    BitMapPtr bm(new (std::nothrow) BitMap);
    if (!bm)
        return nullptr;
    // The function is noexcept, so a failed allocation must be caught here or it would end the
    // program. Returning null lets bm free the record.
    try {
        bm->pixels.assign(std::size_t(width) * std::size_t(height), 0);
    } catch (...) {
        return nullptr;
    }
    bm->width = width;
    bm->height = height;
    // Depths 1 to 8 are kept as asked and anything deeper is reported as 32, so 8 stays 8 and 15
    // becomes 32.
    bm->depth = depth > 8 ? 32 : std::uint8_t(depth);
    bm->bytesPerRow = width * 4;
    return bm;
}

// Makes a mask with one byte per pixel. Only alpha is filled and pixels stays empty, so code that
// touches pixels must look at alphaOnly first.
BitMapPtr AllocAlphaBitMap(std::int32_t width, std::int32_t height) noexcept
{
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return nullptr;
    BitMapPtr bm(new (std::nothrow) BitMap);
    if (!bm)
        return nullptr;
    try {
        bm->alpha.assign(std::size_t(width) * std::size_t(height), 0);
    } catch (...) {
        return nullptr;
    }
    bm->width = width;
    bm->height = height;
    bm->depth = 8;
    bm->alphaOnly = true;
    bm->bytesPerRow = width;
    return bm;
}

void FreeBitMap(BitMap *bitMap) noexcept { delete bitMap; }

std::uint32_t GetBitMapAttr(const BitMap *bitMap, BitMapAttr attr) noexcept
{
    if (!bitMap)
        return 0;
    switch (attr) {
    case BitMapAttr::Width:
        return std::uint32_t(bitMap->width);
    case BitMapAttr::Height:
        return std::uint32_t(bitMap->height);
    case BitMapAttr::Depth:
        return bitMap->depth;
    case BitMapAttr::BytesPerRow:
        return std::uint32_t(bitMap->bytesPerRow);
    }
    return 0;
}

// Hands out a pointer straight into the bitmap's own storage, valid no longer than the bitmap. No
// mutex is taken, which is why UnLockBitMap has nothing to undo.
bool LockBitMap(BitMap *bitMap, void **base, std::int32_t *bytesPerRow) noexcept
{
    if (!bitMap || !base || !bytesPerRow)
        return false;
    *base = bitMap->alphaOnly ? static_cast<void *>(bitMap->alpha.data())
                              : static_cast<void *>(bitMap->pixels.data());
    *bytesPerRow = bitMap->bytesPerRow;
    return true;
}

void UnLockBitMap(BitMap *) noexcept {}

// Trims a copy to the source size and to the clip box, whose right and bottom edges are inclusive.
// All six in-out values may have changed even when the result is false.
bool ClipCopy(std::int32_t &sx, std::int32_t &sy, std::int32_t &dx, std::int32_t &dy, std::int32_t &w,
              std::int32_t &h, std::int32_t srcW, std::int32_t srcH, std::int32_t cx0, std::int32_t cy0,
              std::int32_t cx1, std::int32_t cy1) noexcept
{
    // Source first, so that a negative source corner shifts the destination too.
    if (sx < 0) { dx -= sx; w += sx; sx = 0; }
    // With sy = -3, dy = 5 and h = 10 this gives sy = 0, dy = 8 and h = 7: the three missing rows
    // are skipped on both sides.
    if (sy < 0) { dy -= sy; h += sy; sy = 0; }
    w = std::min(w, srcW - sx);
    h = std::min(h, srcH - sy);
    // What is cut at the left of the clip is skipped in the source too, or the picture would
    // shift. With cx0 = 10, dx = 8 and w = 7 the copy starts two columns further into the source
    // and is 5 wide.
    if (dx < cx0) { sx += cx0 - dx; w -= cx0 - dx; dx = cx0; }
    if (dy < cy0) { sy += cy0 - dy; h -= cy0 - dy; dy = cy0; }
    // The +1 is there because cx1 is itself a valid column: with cx1 = 9 and dx = 8 two columns
    // remain.
    w = std::min(w, cx1 - dx + 1);
    h = std::min(h, cy1 - dy + 1);
    // A rectangle wholly outside leaves w or h at zero or below, so callers must not use the
    // values after false.
    return w > 0 && h > 0;
}

std::int64_t BltBitMap(const BitMap *src, std::int32_t sx, std::int32_t sy, BitMap *dst,
                       std::int32_t dx, std::int32_t dy, std::int32_t w, std::int32_t h,
                       std::uint8_t minterm, std::uint8_t) noexcept
{
    // Only the plain copy, minterm 0xC0, is done, and both bitmaps must be of the same kind since
    // their pixels differ in size.
    if (!src || !dst || src->alphaOnly != dst->alphaOnly || minterm != 0xC0)
        return 0;
    if (!ClipCopy(sx, sy, dx, dy, w, h, src->width, src->height, 0, 0, dst->width - 1, dst->height - 1))
        return 0;
    // Rows bottom-up when copying downwards inside one bitmap, memmove within a row.
    const bool upwards = src == dst && dy > sy;
    for (std::int32_t i = 0; i < h; ++i) {
        // Moving rows 0 to 2 down by one copies row 2 first, then 1, then 0, so no row is
        // overwritten before it has been read.
        const std::int32_t r = upwards ? h - 1 - i : i;
        if (src->alphaOnly) {
            std::memmove(&dst->alpha[std::size_t(dy + r) * dst->width + dx],
                         &src->alpha[std::size_t(sy + r) * src->width + sx], std::size_t(w));
        } else {
            std::memmove(&dst->pixels[std::size_t(dy + r) * dst->width + dx],
                         &src->pixels[std::size_t(sy + r) * src->width + sx], std::size_t(w) * 4);
        }
    }
    // The number of pixels copied after clipping; 0 means that nothing was done.
    return std::int64_t(w) * h;
}

void ScaleBitMap(const BitMap *src, std::int32_t sx, std::int32_t sy, std::int32_t sw, std::int32_t sh,
                 BitMap *dst, std::int32_t dx, std::int32_t dy, std::int32_t dw, std::int32_t dh) noexcept
{
    if (!src || !dst || src->alphaOnly || dst->alphaOnly || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return;
    // The source rectangle must lie wholly inside the bitmap, since it is not clipped. The
    // destination is clipped by the loops below.
    if (sx < 0 || sy < 0 || sx + sw > src->width || sy + sh > src->height)
        return;
    // A negative dy starts the loop at the first visible row. Since y still counts from the
    // unclipped top, the scale does not change.
    for (std::int32_t y = std::max(0, -dy); y < dh && dy + y < dst->height; ++y) {
        // Takes the nearest source row at or before the exact position: 2 rows stretched to 4 are
        // read as 0, 0, 1, 1. As y stays below dh, the result stays below sy + sh. The product is
        // formed in 64 bits so that it cannot overflow.
        const std::int32_t srow = sy + std::int32_t(std::int64_t(y) * sh / dh);
        for (std::int32_t x = std::max(0, -dx); x < dw && dx + x < dst->width; ++x) {
            const std::int32_t scol = sx + std::int32_t(std::int64_t(x) * sw / dw);
            dst->pixels[std::size_t(dy + y) * dst->width + dx + x] =
                src->pixels[std::size_t(srow) * src->width + scol];
        }
    }
}

} // namespace gui
