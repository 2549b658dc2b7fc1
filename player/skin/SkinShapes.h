// Window shapes from the skin's polygons, and the skin's screen pens.
#pragma once

#include "platform/gui/GuiBitMaps.h"
#include "platform/gui/GuiDrawing.h"
#include "player/skin/SkinFormat.h"

#include <array>
#include <cstdint>
#include <span>

namespace skin {

inline constexpr std::int32_t kShapeWidth = 275, kShapeHeight = 116;

// Fills one polygon (points x,y in turn; closed back to the first) into an
// 8-bit mask with the even-odd rule, 255 inside: on each row from the first
// crossing up to, not including, the second, and so on, crossings truncated
// toward zero; horizontal edges never cross; x outside the mask is skipped.
void FillSkinPolygon(std::uint8_t *mask, std::int32_t bytesPerRow, std::int32_t width, std::int32_t height,
                     std::span<const std::int16_t> points) noexcept;

// Makes the mask of a window's region: all 255 without polygons, else 0 with
// every polygon filled. A polygon count that would read past the stored
// points is cut to them; negative counts count as 0 and polygons of fewer
// than 3 points fill nothing. False when the mask cannot be locked.
bool BuildSkinShapeMask(const SkinRegion &region, gui::BitMap *mask) noexcept;

// Rebuilds the mask and installs it as the window's shape; without shape
// support (or without a mask) the window stays rectangular and nothing
// happens. A mask that cannot be locked leaves the shape installed before.
void ApplySkinShape(gui::Window *window, const SkinRegion &region, gui::BitMap *mask) noexcept;

inline constexpr int kAnalyserWidth = 77, kAnalyserHeight = 16;
using AnalyserBackground = std::array<std::uint8_t, kAnalyserWidth * kAnalyserHeight>;

struct SkinPens {
    std::array<std::uint8_t, kAnalyserColours> analyser{};
    std::array<std::uint8_t, 4> playlist{}; // Normal, Current, NormalBG, SelectedBG
    bool allocated = false;
};

// Obtains the 28 pens (once per allocation cycle) and always repaints the
// analyser background: analyser pen 0, with pen 1 on the odd rows at the even
// columns. Nothing without a colour map.
void AllocSkinPens(gui::ColorMap *colorMap, const SkinColours &colours, SkinPens &pens,
                   AnalyserBackground &background) noexcept;
// Releases the pens when they are allocated.
void FreeSkinPens(gui::ColorMap *colorMap, SkinPens &pens) noexcept;

} // namespace skin
