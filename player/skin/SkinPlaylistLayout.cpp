/*
 * Turns a window size, font measures and a scroll position into the pixel positions and row ranges
 * used to draw the skinned playlist and to test pointer hits. The metrics come first, since row
 * height decides how many rows fit, and that count bounds the list top, the thumb and the redraw
 * range. The mini menus come from one fixed table, shifted to the window size before their items
 * are hit-tested. Nothing here keeps state between calls.
 */
#include "player/skin/SkinPlaylistLayout.h"

#include <algorithm>
#include <string_view>

namespace skin {

namespace {

// A character's position here is its index in charWidth, so the order and the count of twelve must
// match that array.
constexpr std::string_view kCellChars = "0123456789- ";

constexpr MiniMenuItem Item(std::int32_t sx, std::int32_t sy, std::int32_t dx, std::int32_t dy) noexcept
{
    return {sx, sy, sx + 23, sy, dx, dy};
}

} // namespace

// Items stack in steps of 18 pixels, so a bar is 54 or 72 high. The count keeps hit tests out of
// the empty fourth slots.
const MiniMenus kSkinMiniMenus = {{
    {3, {{Item(0, 149, 14, 86), Item(0, 130, 14, 68), Item(0, 111, 14, 50), {}}}, 48, 111, 11, 50, 54},
    {4,
     {{Item(54, 149, 43, 86), Item(54, 130, 43, 68), Item(54, 111, 43, 50), Item(54, 168, 43, 32)}},
     100, 111, 40, 32, 72},
    {3, {{Item(104, 149, 72, 86), Item(104, 130, 72, 68), Item(104, 111, 72, 50), {}}}, 150, 111, 69, 50, 54},
    {3, {{Item(154, 149, 101, 86), Item(154, 130, 101, 68), Item(154, 111, 101, 50), {}}}, 200, 111, 98, 50, 54},
    {3, {{Item(204, 149, 231, 86), Item(204, 130, 231, 68), Item(204, 111, 231, 50), {}}}, 250, 111, 228, 50, 54},
}};

PlaylistMetrics MeasurePlaylistFont(gui::RastPort *rp, std::int32_t width) noexcept
{
    PlaylistMetrics m;
    const gui::TextExtentInfo extent = gui::TextExtent(rp, "ABCDEFGabcdefg");
    m.rowHeight = std::max<std::int32_t>(extent.height, 1);
    m.baseline = -extent.minY;
    for (std::size_t i = 0; i < kCellChars.size(); ++i) {
        m.charWidth[i] = gui::TextLength(rp, kCellChars.substr(i, 1));
        m.digitCell = std::max(m.digitCell, m.charWidth[i]);
    }
    m.colonWidth = gui::TextLength(rp, ":");
    PlacePlaylistTimeCells(m, width);
    return m;
}

void PlacePlaylistTimeCells(PlaylistMetrics &m, std::int32_t width) noexcept
{
    // Cells are placed from the right edge: width 275, d 5 and c 3 give 225, 230, 235, 240 for the
    // colon, 243 and 248. The text limit is then 208, 17 less than the first cell's left.
    const std::int32_t d = m.digitCell, c = m.colonWidth;
    m.timeX = {width - 22 - 5 * d - c, width - 22 - 4 * d - c, width - 22 - 3 * d - c,
               width - 22 - 2 * d - c, width - 22 - 2 * d,     width - 22 - d};
    m.titleLimit = width - 39 - 5 * d - c;
}

std::int32_t PlaylistCharWidth(const PlaylistMetrics &metrics, gui::RastPort *rp, char c) noexcept
{
    const std::size_t at = kCellChars.find(c);
    if (at != std::string_view::npos)
        return metrics.charWidth[at];
    return gui::TextLength(rp, std::string_view(&c, 1));
}

std::int32_t PlaylistVisibleRows(std::int32_t height, std::int32_t rowHeight) noexcept
{
    if (rowHeight <= 0 || height < 59)
        return 0;
    return (height - 59) / rowHeight;
}

std::int32_t ClampListTop(std::int32_t top, std::int32_t count, std::int32_t visible) noexcept
{
    if (top < 0)
        top = 0;
    if (top > count - visible)
        top = std::max(count - visible, 0);
    return top;
}

std::int32_t PlaylistThumbOffset(std::int32_t top, std::int32_t count, std::int32_t visible,
                                 std::int32_t height) noexcept
{
    // This return also keeps the divisor positive. At height 116 the track is 40, so top 5 with 20
    // entries and 7 visible gives 5 * 40 / 13 = 15.
    if (visible >= count || height < 76)
        return 0;
    const std::uint32_t track = std::uint32_t(height - 76);
    return std::int32_t(std::uint32_t(std::max(top, 0)) * track / std::uint32_t(count - visible));
}

std::int32_t PlaylistThumbTop(std::int32_t y, std::int32_t height, std::int32_t count, std::int32_t visible) noexcept
{
    if (visible >= count || height <= 76)
        return 0;
    // Reverses PlaylistThumbOffset, with y held between 28 and height - 48. At height 116 with 20
    // entries and 7 visible, y 48 is halfway along, and half of 13 is cut to 6.
    y = std::max(y, 28);
    const double along = double(std::min(y, height - 48) - 28) / double(height - 76);
    return std::int32_t(along * double(count - visible));
}

PlaylistRedraw PlanPlaylistRedraw(std::int32_t mode, std::int32_t top, std::int32_t lastDrawnTop,
                                  std::int32_t visible) noexcept
{
    PlaylistRedraw plan;
    plan.first = 0;
    plan.last = visible - 1;
    if (mode >= 0)
        plan.only = mode;
    if (mode == kPlaylistFullRedraw)
        return plan;
    // Modes of -2 and below ask for extra rows: -2 gives 1, -3 gives 2. With 7 visible and top
    // going from 3 to 5, rows 5 to 6 are drawn, or 4 to 6 in mode -2.
    const std::int32_t k = mode <= -2 ? -mode - 1 : 0;
    const std::int32_t s = top - lastDrawnTop;
    // A move by a page or more reuses nothing.
    if (s == 0 || s >= visible || -s >= visible)
        return plan;
    plan.scrollRows = s;
    plan.excludeRows = k;
    if (s < 0) {
        plan.first = 0;
        plan.last = std::min(-s - 1 + k, visible - 1);
    } else {
        plan.first = std::max(visible - s - k, 0);
        plan.last = visible - 1;
    }
    return plan;
}

MiniMenus PlaceMiniMenus(std::int32_t width, std::int32_t height) noexcept
{
    MiniMenus menus = kSkinMiniMenus;
    const std::int32_t dy = height - 116, dx = width - 275;
    for (int m = 0; m < kMiniMenus; ++m) {
        MiniMenu &menu = menus[std::size_t(m)];
        for (MiniMenuItem &item : menu.items) {
            item.dy += dy;
            if (m == kMiniMenus - 1)
                item.dx += dx;
        }
        menu.barDy += dy;
        if (m == kMiniMenus - 1)
            menu.barDx += dx;
    }
    return menus;
}

int MiniMenuButtonAt(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) noexcept
{
    if (!(height - 30 < y && y < height - 12))
        return 0;
    // These repeat the item x positions of the table, the last as 231 - 275 = -44, so both must
    // change together.
    const std::int32_t lefts[kMiniMenus] = {14, 43, 72, 101, width - 44};
    for (int m = 0; m < kMiniMenus; ++m)
        if (lefts[m] < x && x < lefts[m] + kMiniItemWidth)
            return m + 1;
    return 0;
}

int MiniMenuItemAt(const MiniMenu &menu, std::int32_t x, std::int32_t y) noexcept
{
    for (int i = 0; i < menu.count; ++i) {
        const MiniMenuItem &item = menu.items[std::size_t(i)];
        // Half-open bounds let stacked items meet without overlap: in a 275 x 116 window y 67 hits
        // item 3 and y 68 item 2.
        if (x >= item.dx && x < item.dx + kMiniItemWidth && y >= item.dy && y < item.dy + kMiniItemHeight)
            return i + 1;
    }
    return 0;
}

} // namespace skin
