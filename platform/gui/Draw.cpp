// Drawing into rast ports: pens, fills, lines, pixel arrays, chunky writes,
// blits and scrolling. Every operation takes the port's lock (the window's
// lock for a window) for its whole length, so that threads may draw into one
// window; the colour map's lock nests inside it.
#include "platform/gui/GuiInternal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace gui {
namespace {

using Guard = std::lock_guard<std::mutex>;

Argb Foreground(const RastPort *rp) noexcept { return rp->fg; }

// Both ends of x0..x1 are included. A span wholly outside the target leaves x0 above x1 after the
// clamps, so the loop does not run. The row is tested before the row pointer is formed, so the
// pointer stays within the bitmap.
void FillSpan(const Target &t, std::int32_t x0, std::int32_t x1, std::int32_t y, Argb c) noexcept
{
    if (y < t.y0 || y > t.y1)
        return;
    x0 = std::max(x0, t.x0);
    x1 = std::min(x1, t.x1);
    Argb *row = t.pixels + std::size_t(y) * std::size_t(t.width);
    const std::uint8_t *shape = t.shape ? t.shape + std::size_t(y) * std::size_t(t.width) : nullptr;
    // The shape has one byte per pixel at the target's own width, and a zero byte leaves the pixel
    // as it was. The top byte is forced to FF, so a colour stored without alpha still lands
    // opaque.
    for (std::int32_t x = x0; x <= x1; ++x)
        if (!shape || shape[x])
            row[x] = c | 0xFF000000u;
}

// The box x0..x1, y0..y1 of the window changed (clipped by the window).
void Finish(RastPort *rp, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) noexcept
{
    if (rp->window)
        WindowMarkDirtyLocked(rp->window, x0, y0, x1, y1);
}

} // namespace

// The caller must hold the port's lock and keep it while using the result, which points straight
// into the bitmap. A port with no bitmap, an alpha-only one or an empty one gets the default
// target, and callers take its null pixels to mean there is nothing to draw on.
Target ResolveTarget(RastPort *rp) noexcept
{
    Target t;
    BitMap *bm = rp->bitMap;
    if (!bm || bm->alphaOnly || bm->pixels.empty())
        return t;
    t.pixels = bm->pixels.data();
    t.width = bm->width;
    t.height = bm->height;
    t.x0 = 0;
    t.y0 = 0;
    t.x1 = bm->width - 1;
    t.y1 = bm->height - 1;
    if (rp->clipped) {
        // The clip can only shrink the bitmap's box. With a width of 100 and a clip of 90..120,
        // columns 90..99 remain. If the two do not meet, a first edge ends up past its last one,
        // and loops bounded by the box do nothing.
        t.x0 = std::max(t.x0, rp->clipX0);
        t.y0 = std::max(t.y0, rp->clipY0);
        t.x1 = std::min(t.x1, rp->clipX1);
        t.y1 = std::min(t.y1, rp->clipY1);
    }
    if (rp->window)
        t.shape = WindowShapeLocked(rp->window);
    return t;
}

void RastPortDeleter::operator()(RastPort *rp) const noexcept { delete rp; }

// Pens 1 and 0 are looked up at once because drawing reads fg and bg, not the pen numbers. Returns
// null when memory runs out.
RastPortPtr CreateRastPort(BitMap *bitMap, ColorMap *colorMap) noexcept
{
    RastPortPtr rp(new (std::nothrow) RastPort);
    if (!rp)
        return nullptr;
    rp->bitMap = bitMap;
    rp->colorMap = colorMap;
    rp->font = const_cast<TextFont *>(BuiltinFont());
    rp->fg = PenColour(colorMap, 1);
    rp->bg = PenColour(colorMap, 0);
    return rp;
}

void SetAPen(RastPort *rp, std::uint8_t pen) noexcept
{
    if (!rp)
        return;
    Guard g(*rp->lock);
    rp->aPen = pen;
    rp->fg = PenColour(rp->colorMap, pen);
}

void SetBPen(RastPort *rp, std::uint8_t pen) noexcept
{
    if (!rp)
        return;
    Guard g(*rp->lock);
    rp->bPen = pen;
    rp->bg = PenColour(rp->colorMap, pen);
}

// Takes a colour that need not be in the colour map. aPen keeps its number, and the next SetAPen
// replaces the colour.
void SetAPenColor(RastPort *rp, Argb colour) noexcept
{
    if (!rp)
        return;
    Guard g(*rp->lock);
    rp->fg = colour;
}

void SetDrMd(RastPort *rp, DrawMode mode) noexcept
{
    if (!rp)
        return;
    Guard g(*rp->lock);
    rp->mode = mode;
}

void SetFont(RastPort *rp, TextFont *font) noexcept
{
    if (!rp || !font)
        return;
    Guard g(*rp->lock);
    rp->font = font;
}

TextFont *GetFont(const RastPort *rp) noexcept
{
    if (!rp)
        return nullptr;
    Guard g(*rp->lock);
    return rp->font;
}

// The edges are inclusive, and a new clip replaces the old one instead of narrowing it. Nothing is
// checked here: ResolveTarget cuts the box to the bitmap at each drawing call.
void SetClip(RastPort *rp, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) noexcept
{
    if (!rp)
        return;
    Guard g(*rp->lock);
    rp->clipped = true;
    rp->clipX0 = x0;
    rp->clipY0 = y0;
    rp->clipX1 = x1;
    rp->clipY1 = y1;
}

void ClearClip(RastPort *rp) noexcept
{
    if (!rp)
        return;
    Guard g(*rp->lock);
    rp->clipped = false;
}

void RectFill(RastPort *rp, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) noexcept
{
    if (!rp || x1 < x0 || y1 < y0)
        return;
    Guard g(*rp->lock);
    const Target t = ResolveTarget(rp);
    if (!t.pixels)
        return;
    // Cutting the rows here spares a tall box a call of FillSpan for rows it would refuse;
    // FillSpan cuts the columns itself.
    for (std::int32_t y = std::max(y0, t.y0); y <= std::min(y1, t.y1); ++y)
        FillSpan(t, x0, x1, y, Foreground(rp));
    Finish(rp, x0, y0, x1, y1);
}

void WritePixel(RastPort *rp, std::int32_t x, std::int32_t y) noexcept
{
    if (!rp)
        return;
    Guard g(*rp->lock);
    const Target t = ResolveTarget(rp);
    if (!t.pixels)
        return;
    PutPixel(t, x, y, Foreground(rp));
    Finish(rp, x, y, x, y);
}

// Reads the bitmap without ResolveTarget, so neither the clip nor the window's shape limits it.
// Outside the bitmap the answer is 0, which a stored pixel could also hold.
Argb ReadPixelColour(RastPort *rp, std::int32_t x, std::int32_t y) noexcept
{
    if (!rp)
        return 0;
    Guard g(*rp->lock);
    const BitMap *bm = rp->bitMap;
    if (!bm || bm->alphaOnly || x < 0 || y < 0 || x >= bm->width || y >= bm->height)
        return 0;
    return bm->pixels[std::size_t(y) * bm->width + x];
}

void Move(RastPort *rp, std::int32_t x, std::int32_t y) noexcept
{
    if (!rp)
        return;
    Guard g(*rp->lock);
    rp->cpX = x;
    rp->cpY = y;
}

void Draw(RastPort *rp, std::int32_t x, std::int32_t y) noexcept
{
    if (!rp)
        return;
    Guard g(*rp->lock);
    const Target t = ResolveTarget(rp);
    std::int32_t x0 = rp->cpX, y0 = rp->cpY;
    // The position moves before the target is tested, so a chain of Draw calls keeps its place
    // even when there is nothing to draw on.
    rp->cpX = x;
    rp->cpY = y;
    if (!t.pixels)
        return;
    const std::int32_t fromX = x0, fromY = y0;
    const std::int32_t dx = std::abs(x - x0), sx = x0 < x ? 1 : -1;
    const std::int32_t dy = -std::abs(y - y0), sy = y0 < y ? 1 : -1;
    // Bresenham's line with dy held negative, so that one error term serves every slope. From
    // (0,0) to (3,1) it starts at 3 - 1 = 2 and plots (0,0), (1,0), (2,1) and (3,1), both ends
    // included.
    std::int32_t err = dx + dy;
    for (;;) {
        PutPixel(t, x0, y0, Foreground(rp));
        if (x0 == x && y0 == y)
            break;
        // Taken once before either step: both tests must see the same error, or a diagonal step
        // would judge y by an error that x has already changed.
        const std::int32_t e2 = 2 * err;
        if (e2 >= dy) { err += dy; x0 += sx; }
        if (e2 <= dx) { err += dx; y0 += sy; }
    }
    Finish(rp, std::min(fromX, x), std::min(fromY, y), std::max(fromX, x), std::max(fromY, y));
}

void Text(RastPort *rp, std::string_view text) noexcept
{
    if (!rp)
        return;
    Guard g(*rp->lock);
    const Target t = ResolveTarget(rp);
    const std::int32_t fromX = rp->cpX, y = rp->cpY;
    DrawTextLocked(rp, t, text);
    // Glyphs of scaled fonts may reach past the cell and the advance.
    const TextFont *font = rp->font ? rp->font : BuiltinFont();
    // The marked box is wider than the cell by one size at each side and by about half a size
    // above and below. With ySize 8, baseline 6 and the pen at y 20, top is 14 and rows 9 to 27
    // are marked.
    const std::int32_t size = font->ySize, top = y - font->baseline;
    if (t.pixels)
        Finish(rp, std::min(fromX, rp->cpX) - size, top - size / 2 - 1, std::max(fromX, rp->cpX) + size,
               top + size + size / 2 + 1);
}

// Only the plain copy, minterm 0xC0, is done; another value draws nothing. ClipCopy cuts the
// source and target boxes together, so the code after it works with the reduced coordinates and
// size.
void BltBitMapRastPort(const BitMap *src, std::int32_t sx, std::int32_t sy, RastPort *rp,
                       std::int32_t dx, std::int32_t dy, std::int32_t w, std::int32_t h,
                       std::uint8_t minterm) noexcept
{
    if (!src || !rp || src->alphaOnly || minterm != 0xC0)
        return;
    Guard g(*rp->lock);
    const Target t = ResolveTarget(rp);
    if (!t.pixels || !ClipCopy(sx, sy, dx, dy, w, h, src->width, src->height, t.x0, t.y0, t.x1, t.y1))
        return;
    // A move down within one bitmap must start at the bottom row. With sy 0 and dy 1, going from
    // the top would overwrite row 1 with row 0 before row 1 had been read.
    const bool upwards = src == rp->bitMap && dy > sy;
    // Only the rows that change are marked: a blit of what is already there
    // (an animation frame like the last) puts nothing on the host.
    std::int32_t firstChanged = h, lastChanged = -1;
    for (std::int32_t i = 0; i < h; ++i) {
        const std::int32_t r = upwards ? h - 1 - i : i;
        const Argb *from = &src->pixels[std::size_t(sy + r) * src->width + sx];
        Argb *to = t.pixels + std::size_t(dy + r) * t.width + dx;
        bool changed = false;
        if (!t.shape) {
            if (std::memcmp(to, from, std::size_t(w) * 4) != 0) {
                std::memmove(to, from, std::size_t(w) * 4);
                changed = true;
            }
        } else {
            // Only pixels inside the shape are compared, so a difference hidden by the mask does
            // not mark its row as changed.
            const std::uint8_t *mask = t.shape + std::size_t(dy + r) * t.width + dx;
            for (std::int32_t x = 0; x < w; ++x)
                if (mask[x] && to[x] != from[x]) {
                    to[x] = from[x];
                    changed = true;
                }
        }
        if (changed) {
            // Rows may be visited in either direction, so both bounds are updated for each changed
            // row. They start at h and -1, which is how an unchanged blit is told apart below.
            firstChanged = std::min(firstChanged, r);
            lastChanged = std::max(lastChanged, r);
        }
    }
    if (lastChanged >= 0)
        Finish(rp, dx, dy + firstChanged, dx + w - 1, dy + lastChanged);
}

void WriteChunkyPixels(RastPort *rp, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                       const std::uint8_t *bytes, std::int32_t bytesPerRow) noexcept
{
    if (!rp || !bytes || x1 < x0 || y1 < y0)
        return;
    std::array<Argb, 256> palette;
    {
        // Copied first, so that the colour map is not held across the write.
        const ColorMap *cm = rp->colorMap;
        for (unsigned i = 0; i < 256; ++i)
            palette[i] = PenColour(cm, std::uint8_t(i));
    }
    Guard g(*rp->lock);
    const Target t = ResolveTarget(rp);
    if (!t.pixels)
        return;
    for (std::int32_t y = std::max(y0, t.y0); y <= std::min(y1, t.y1); ++y) {
        // Bytes are counted from the caller's x0 and y0, not from the cut box. With x0 at -3 and
        // the target starting at 0, the first byte used in a row is row[3], so the picture is
        // cropped and not shifted.
        const std::uint8_t *row = bytes + std::size_t(y - y0) * std::size_t(bytesPerRow);
        for (std::int32_t x = std::max(x0, t.x0); x <= std::min(x1, t.x1); ++x)
            PutPixel(t, x, y, palette[row[x - x0]]);
    }
    Finish(rp, x0, y0, x1, y1);
}

void WritePixelArray(const Argb *src, std::int32_t sx, std::int32_t sy, std::int32_t srcBytesPerRow,
                     RastPort *rp, std::int32_t dx, std::int32_t dy, std::int32_t w, std::int32_t h) noexcept
{
    if (!src || !rp || w <= 0 || h <= 0 || srcBytesPerRow < 4)
        return;
    Guard g(*rp->lock);
    const Target t = ResolveTarget(rp);
    if (!t.pixels)
        return;
    // The row length comes in bytes but the source is indexed in pixels: 400 bytes make a stride
    // of 100. A length under 4 would give a stride of 0 and was refused above.
    const std::size_t stride = std::size_t(srcBytesPerRow) / 4;
    for (std::int32_t y = 0; y < h; ++y) {
        const Argb *row = src + std::size_t(sy + y) * stride + sx;
        for (std::int32_t x = 0; x < w; ++x)
            PutPixel(t, dx + x, dy + y, row[x]);
    }
    Finish(rp, dx, dy, dx + w - 1, dy + h - 1);
}

void ScalePixelArray(const Argb *src, std::int32_t sw, std::int32_t sh, std::int32_t srcBytesPerRow,
                     RastPort *rp, std::int32_t dx, std::int32_t dy, std::int32_t w, std::int32_t h) noexcept
{
    if (!src || !rp || sw <= 0 || sh <= 0 || w <= 0 || h <= 0 || srcBytesPerRow < 4)
        return;
    Guard g(*rp->lock);
    const Target t = ResolveTarget(rp);
    if (!t.pixels)
        return;
    const std::size_t stride = std::size_t(srcBytesPerRow) / 4;
    // Nearest-pixel scaling, rounding down: 4 source columns drawn over 8 give 0,0,1,1,2,2,3,3. As
    // y stays below h and x below w, the source index stays below sh and sw. The products are
    // 64-bit because two large sizes could overflow 32 bits.
    for (std::int32_t y = std::max(0, t.y0 - dy); y < h && dy + y <= t.y1; ++y) {
        const Argb *row = src + std::size_t(std::int64_t(y) * sh / h) * stride;
        for (std::int32_t x = std::max(0, t.x0 - dx); x < w && dx + x <= t.x1; ++x)
            PutPixel(t, dx + x, dy + y, row[std::int64_t(x) * sw / w]);
    }
    Finish(rp, dx, dy, dx + w - 1, dy + h - 1);
}

void ScrollRaster(RastPort *rp, std::int32_t dx, std::int32_t dy, std::int32_t x0, std::int32_t y0,
                  std::int32_t x1, std::int32_t y1) noexcept
{
    if (!rp || x1 < x0 || y1 < y0)
        return;
    Guard g(*rp->lock);
    const Target t = ResolveTarget(rp);
    if (!t.pixels)
        return;
    x0 = std::max(x0, t.x0);
    y0 = std::max(y0, t.y0);
    x1 = std::min(x1, t.x1);
    y1 = std::min(y1, t.y1);
    // What is left after the shift is the part to copy. A shift as large as the box leaves nothing
    // to copy, but the box is still marked below.
    const std::int32_t w = x1 - x0 + 1 - std::abs(dx), h = y1 - y0 + 1 - std::abs(dy);
    if (w > 0 && h > 0) {
        // Positive dx moves the picture left and positive dy moves it up. In a box starting at
        // column 10, dx 3 copies from 13 to 10, and dx -3 copies from 10 to 13. The strip that is
        // uncovered keeps its old pixels.
        const std::int32_t sx = dx > 0 ? x0 + dx : x0, tx = dx > 0 ? x0 : x0 - dx;
        const std::int32_t sy = dy > 0 ? y0 + dy : y0, ty = dy > 0 ? y0 : y0 - dy;
        for (std::int32_t i = 0; i < h; ++i) {
            // When the picture moves down, rows are copied from the bottom so that none is
            // overwritten before it is read. Sideways overlap within a row is handled by memmove.
            const std::int32_t r = dy < 0 ? h - 1 - i : i;
            std::memmove(t.pixels + std::size_t(ty + r) * t.width + tx,
                         t.pixels + std::size_t(sy + r) * t.width + sx, std::size_t(w) * 4);
        }
    }
    Finish(rp, x0, y0, x1, y1);
}

void DrawBevelBox(RastPort *rp, std::int32_t left, std::int32_t top, std::int32_t width,
                  std::int32_t height, bool recessed) noexcept
{
    if (!rp || width < 2 || height < 2)
        return;
    Guard g(*rp->lock);
    const Target t = ResolveTarget(rp);
    if (!t.pixels)
        return;
    // Pen 2 gives the light edge and pen 1 the dark one; a recessed box swaps them. The left and
    // right sides are two pixels wide, the top and bottom one row.
    const Argb shine = PenColour(rp->colorMap, 2), shadow = PenColour(rp->colorMap, 1);
    const Argb topLeft = recessed ? shadow : shine, bottomRight = recessed ? shine : shadow;
    const std::int32_t right = left + width - 1, bottom = top + height - 1;
    FillSpan(t, left, right - 1, top, topLeft);
    FillSpan(t, left + 1, right, bottom, bottomRight);
    for (std::int32_t y = top; y <= bottom; ++y) {
        if (y < bottom) {
            PutPixel(t, left, y, topLeft);
            PutPixel(t, left + 1, y, topLeft);
        }
        if (y > top) {
            PutPixel(t, right, y, bottomRight);
            PutPixel(t, right - 1, y, bottomRight);
        }
    }
    Finish(rp, left, top, right, bottom);
}

} // namespace gui
