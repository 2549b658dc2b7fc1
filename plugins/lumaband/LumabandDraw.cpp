/*
 * Paints one frame column by column into the pen picture: the gradient bar first, then the peak
 * pen, then the trace, so that each covers what was drawn before it. The peak and bar heights live
 * in the picture and outlast the frame, while the pixels start again from the background.
 */
#include "plugins/lumaband/LumabandDraw.h"

#include "plugins/client/PluginDraw.h"

#include <algorithm>

namespace {

using plugclient::EntryHeight;
using plugclient::FrameSample;

void DrawColumn(LumabandPicture &picture, const LumabandPens &pens, int column, std::uint8_t level,
                std::int16_t sample, std::uint8_t &peak, std::uint8_t &bar) noexcept
{
    std::uint8_t *pixels = picture.pixels.data();
    peak = std::max(peak, level);
    bar = std::max(bar, level);
    // The cap of 127 keeps k at 126 or below, inside the 128 gradient pens, and puts the highest
    // peak on row 130 - 127 = 3.
    const int h = std::min<int>(bar, 127);
    for (int k = 0; k < h; ++k)
        pixels[(kLumabandBaseRow - k) * kLumabandWidth + column] = pens.gradient[std::size_t(k)];
    const int p = std::min<int>(peak, 127);
    pixels[(kLumabandBaseRow - p) * kLumabandWidth + column] = kLumabandPeakPen;
    // The shift gives -64..63, so the trace stays on rows 129..2: a sample of 16384 gives 32 and
    // lands on row 33.
    const int traceRow = kLumabandTraceRow - (sample >> 9);
    pixels[traceRow * kLumabandWidth + column] = pens.trace;
    plugclient::FallHeights(peak, bar);
}

} // namespace

PenColour LumabandPenColour(int index) noexcept
{
    if (index < 64)
        return {0xFFFFFFFFu, std::uint32_t(index) * 0x04000000u, 0};
    if (index < 128)
        return {0xFFFFFFFFu, 0xFFFFFFFFu, std::uint32_t(index - 64) * 0x04000000u};
    return {0x22222222u, 0xFFFFFFFFu, 0x02222222u};
}

void DrawLumabandFrame(LumabandPicture &picture, const LumabandPens &pens, const std::uint8_t *leftSlot,
                       const std::uint8_t *rightSlot, const std::uint8_t *frames) noexcept
{
    picture.pixels.fill(kLumabandBackgroundPen);
    // The highest entries at the outer edges, the lowest at the centre.
    for (int x = 1; x <= 255; ++x)
        DrawColumn(picture, pens, x, EntryHeight(leftSlot, 256 - x), FrameSample(frames, x, 0),
                   picture.leftPeak[std::size_t(x)], picture.leftBar[std::size_t(x)]);
    // Fills columns 256..510; with the left half on 1..255, columns 0 and 511 keep the background.
    for (int i = 1; i <= 255; ++i)
        DrawColumn(picture, pens, 255 + i, EntryHeight(rightSlot, i), FrameSample(frames, i, 1),
                   picture.rightPeak[std::size_t(i)], picture.rightBar[std::size_t(i)]);
}
