/*
 * Renders one frame of mirrored spectrum bars as pen numbers. DrawPanoglowFrame wipes the pixels,
 * then DrawColumn raises each drawn column's stored bar and peak to the new level, paints them and
 * lets them fall, so the motion depends on that state being kept between calls. The colour and
 * title functions are plain calculations without state.
 */
#include "plugins/panoglow/PanoglowDraw.h"

#include "plugins/client/PluginDraw.h"

#include <algorithm>

namespace {

// Heights are capped at 127, so the painted rows reach from 3 to 258 and stay inside the 265; at
// height 0 the two peak pixels still mark rows 130 and 131.
void DrawColumn(PanoglowPicture &picture, const PanoglowPens &pens, int column, std::uint8_t level,
                std::uint8_t &peak, std::uint8_t &bar) noexcept
{
    std::uint8_t *pixels = picture.pixels.data();
    peak = std::max(peak, level);
    bar = std::max(bar, level);
    const int h = std::min<int>(bar, 127);
    for (int k = 0; k < h; ++k) {
        pixels[(kPanoglowBaseRow - k) * kPanoglowWidth + column] = pens[std::size_t(k)];
        pixels[(kPanoglowBaseRow + 1 + k) * kPanoglowWidth + column] = pens[std::size_t(128 + k)];
    }
    const int p = std::min<int>(peak, 127);
    pixels[(kPanoglowBaseRow - p) * kPanoglowWidth + column] = kPanoglowPeakPen;
    pixels[(kPanoglowBaseRow + 1 + p) * kPanoglowWidth + column] = pens[255];
    plugclient::FallHeights(peak, bar);
}

} // namespace

PenRgb PanoglowPenColour(int index) noexcept
{
    const std::uint32_t i = std::uint32_t(index & 63);
    switch (index >> 6) {
    case 0:
        return {0xFFFFFFFFu, i * 0x04000000u, 0};
    case 1:
        return {0xFFFFFFFFu, 0xFFFFFFFFu, i * 0x04000000u};
    case 2:
        return {0x55555555u, i * 0x01555555u, 0};
    default:
        return {0x55555555u, 0x55555555u, i * 0x01555555u};
    }
}

void DrawPanoglowFrame(PanoglowPicture &picture, const PanoglowPens &pens, PanoglowColumns columns,
                       const std::uint8_t *leftSlot, const std::uint8_t *rightSlot) noexcept
{
    const int step = std::max(columns.step, 1);
    picture.pixels.fill(kPanoglowBackgroundPen);
    // The left half runs backwards: column 255 shows entry 1 and column 1 shows entry 255, so both
    // halves start next to the middle.
    for (int c = 1; c <= 255; c += step)
        DrawColumn(picture, pens, c, plugclient::EntryHeight(leftSlot, 256 - c), picture.leftPeak[std::size_t(c)],
                   picture.leftBar[std::size_t(c)]);
    for (int i = 1; i <= 255; i += step)
        DrawColumn(picture, pens, 255 + i + columns.offset, plugclient::EntryHeight(rightSlot, i),
                   picture.rightPeak[std::size_t(i)], picture.rightBar[std::size_t(i)]);
}

PanoglowTitleLayout LayoutPanoglowTitle(int position, int w, int h) noexcept
{
    // For h = 8 at the bottom, y0 is 462, the baseline 474 and the band 465 to 475.
    const int y0 = position == TITLE_Bottom ? 470 - h : 0;
    PanoglowTitleLayout layout;
    layout.x = (kPanoglowScreenWidth - w) / 2;
    layout.baseline = y0 + h + 4;
    layout.bandTop = y0 + 3;
    layout.bandBottom = y0 + h + 5;
    return layout;
}
