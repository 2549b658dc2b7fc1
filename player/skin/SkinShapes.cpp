/*
 * Turns a skin's polygons into an 8-bit window mask and its colours into screen pens.
 * ApplySkinShape has BuildSkinShapeMask reset the mask and hand the stored points, polygon by
 * polygon, to FillSkinPolygon; the finished mask is unlocked before it becomes the window's shape.
 * The pen functions share a SkinPens record whose allocated flag pairs obtaining with releasing,
 * so new colours take effect only when FreeSkinPens has run before AllocSkinPens.
 */
#include "player/skin/SkinShapes.h"
#include "platform/gui/GuiWindows.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace skin {

namespace {

// ObtainBestPen expects each colour part left-justified in 32 bits, so 0x80 becomes 0x80000000.
constexpr std::uint32_t Component(std::uint8_t byte) noexcept
{
    return std::uint32_t(byte) << 24;
}

} // namespace

// Scanline fill: the edges are collected once, then each row gathers and sorts its crossings and
// fills between pairs. For the triangle (0,0) (10,0) (0,10), row 4 crosses at 6 and 0, so pixels 0
// to 5 are set. Pixels outside the polygon are left alone, which lets several polygons share one
// mask.
void FillSkinPolygon(std::uint8_t *mask, std::int32_t bytesPerRow, std::int32_t width, std::int32_t height,
                     std::span<const std::int16_t> points) noexcept
{
    const std::size_t n = points.size() / 2;
    if (mask == nullptr || n < 2)
        return;
    struct Edge {
        std::int32_t x0, y0, y1;
        float slope;
    };
    std::vector<Edge> edges;
    edges.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t j = (i + 1) % n;
        const std::int32_t x0 = points[2 * i], y0 = points[2 * i + 1];
        const std::int32_t x1 = points[2 * j], y1 = points[2 * j + 1];
        // A level edge would divide by zero in the slope, and the edges joined to it already give
        // the row its crossings.
        if (y0 == y1)
            continue;
        edges.push_back({x0, y0, y1, float(x1 - x0) / float(y1 - y0)});
    }
    std::vector<std::int16_t> crossings;
    for (std::int32_t y = 0; y < height; ++y) {
        crossings.clear();
        // An edge owns its upper end but not its lower one. A corner where the outline passes on
        // downwards thus counts once, not twice, and the crossings of a closed outline stay even
        // in number.
        for (const Edge &e : edges)
            if ((e.y0 <= y && y < e.y1) || (e.y1 <= y && y < e.y0))
                crossings.push_back(std::int16_t(float(e.x0) + float(y - e.y0) * e.slope));
        std::sort(crossings.begin(), crossings.end());
        std::uint8_t *row = mask + std::size_t(y) * std::size_t(bytesPerRow);
        for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
            // Clipped to the mask: crossings at -5 and 300 on a width of 275 fill 0 to 274. A pair
            // wholly outside gives from >= to, and the test below keeps that negative length from
            // reaching memset as a huge size.
            const std::int32_t from = std::max<std::int32_t>(crossings[k], 0);
            const std::int32_t to = std::min<std::int32_t>(crossings[k + 1], width);
            if (from < to)
                std::memset(row + from, 255, std::size_t(to - from));
        }
    }
}

bool BuildSkinShapeMask(const SkinRegion &region, gui::BitMap *mask) noexcept
{
    void *base = nullptr;
    std::int32_t bytesPerRow = 0;
    if (!gui::LockBitMap(mask, &base, &bytesPerRow) || base == nullptr)
        return false;
    auto *bytes = static_cast<std::uint8_t *>(base);
    const std::int32_t width = std::int32_t(gui::GetBitMapAttr(mask, gui::BitMapAttr::Width));
    const std::int32_t height = std::int32_t(gui::GetBitMapAttr(mask, gui::BitMapAttr::Height));
    // Measured in bytesPerRow, which may exceed the width, so that any padding at the row ends is
    // set too.
    const std::size_t size = std::size_t(bytesPerRow) * std::size_t(height);
    if (region.count == 0) {
        std::memset(bytes, 255, size);
    } else {
        std::memset(bytes, 0, size);
        // The counts come from the file unchecked: they may be negative or
        // add up to more points than were stored.
        const std::size_t stored = region.pointList.size() / 2;
        // Index of the current polygon's first point; the polygons lie one after another in
        // pointList.
        std::size_t first = 0;
        // The negative count is raised to 0 before the cast, which would otherwise make it
        // enormous. The second limit keeps i inside numPoints.
        const std::size_t polygons =
            std::min<std::size_t>(std::size_t(std::max<int>(region.count, 0)), region.numPoints.size());
        for (std::size_t i = 0; i < polygons && first < stored; ++i) {
            // Cut to the points that remain: with 10 stored and counts of 4 and 8, the second
            // polygon gets 6.
            const std::size_t count =
                std::min<std::size_t>(std::size_t(std::max<int>(region.numPoints[i], 0)), stored - first);
            if (count >= 3)
                FillSkinPolygon(bytes, bytesPerRow, width, height,
                                std::span<const std::int16_t>(region.pointList).subspan(2 * first, 2 * count));
            // Moves on even past a polygon too small to fill, or the next one would start at the
            // wrong point.
            first += count;
        }
    }
    gui::UnLockBitMap(mask);
    return true;
}

void ApplySkinShape(gui::Window *window, const SkinRegion &region, gui::BitMap *mask) noexcept
{
    if (window == nullptr || mask == nullptr || !gui::WindowShapesSupported())
        return;
    // The support test above comes first, so no mask is filled that could not be installed.
    if (BuildSkinShapeMask(region, mask))
        gui::SetWindowShape(window, mask);
}

void AllocSkinPens(gui::ColorMap *colorMap, const SkinColours &colours, SkinPens &pens,
                   AnalyserBackground &background) noexcept
{
    if (colorMap == nullptr)
        return;
    // Pens already held are kept, whatever colours are passed in; obtaining again would overwrite
    // the numbers that FreeSkinPens has to give back.
    if (!pens.allocated) {
        for (int i = 0; i < kAnalyserColours; ++i) {
            const Rgb &c = colours.analyser[i];
            pens.analyser[i] = gui::ObtainBestPen(colorMap, Component(c[0]), Component(c[1]), Component(c[2]),
                                                  gui::PRECISION_GUI);
        }
        // Packed as 0xRRGGBB: 0x1E90FF splits into 0x1E, 0x90 and 0xFF below. The order here fixes
        // the indices of pens.playlist.
        const std::uint32_t list[4] = {colours.normal, colours.current, colours.normalBg, colours.selectedBg};
        for (int i = 0; i < 4; ++i)
            pens.playlist[i] = gui::ObtainBestPen(colorMap, Component(std::uint8_t(list[i] >> 16)),
                                                  Component(std::uint8_t(list[i] >> 8)),
                                                  Component(std::uint8_t(list[i])), gui::PRECISION_GUI);
        pens.allocated = true;
    }
    // The background stores pen numbers, not colours, so it has to be filled after the pens are
    // known.
    background.fill(pens.analyser[0]);
    for (int y = 1; y < kAnalyserHeight; y += 2)
        for (int x = 0; x < kAnalyserWidth; x += 2)
            background[std::size_t(y) * kAnalyserWidth + x] = pens.analyser[1];
}

// Expects the colour map the pens were obtained from. The pen numbers stay in the arrays
// afterwards but no longer belong to the skin; clearing the flag stops a second call from
// releasing them twice.
void FreeSkinPens(gui::ColorMap *colorMap, SkinPens &pens) noexcept
{
    if (colorMap == nullptr || !pens.allocated)
        return;
    for (std::uint8_t pen : pens.analyser)
        gui::ReleasePen(colorMap, pen);
    for (std::uint8_t pen : pens.playlist)
        gui::ReleasePen(colorMap, pen);
    pens.allocated = false;
}

} // namespace skin
