/*
 * Maps pointer positions and slider values in the skinned windows to indexes, times and picture
 * positions by fixed pixel arithmetic. The functions keep no state and do not call each other.
 * Positions beyond either end of a slider give its end value.
 */
#include "player/skin/SkinHitTests.h"

#include "player/skin/SkinMainDraw.h"

#include <algorithm>

namespace skin {

std::int32_t SkinVolumeFromX(std::int32_t x) noexcept
{
    if (x <= 115)
        return 0;
    if (x > 165)
        return 25;
    // Two pixels make one step: x 140 gives 12.
    return (x - 115) / 2;
}

std::int32_t SkinBalanceFromX(std::int32_t x) noexcept
{
    if (x <= 181)
        return 0;
    if (x <= 194)
        return x - 182;
    // Three pixels, 195 to 197, share the centre; 194 gives 12 and 198 gives 14.
    if (x <= 197)
        return 13;
    if (x <= 210)
        return x - 184;
    return 26;
}

std::uint32_t SkinSeekSeconds(std::int32_t x, std::uint32_t lengthSec) noexcept
{
    double fraction = 0.0;
    if (x > 249)
        fraction = 1.0;
    else if (x >= 29)
        fraction = double(x - 29) / 220.0;
    // The fraction is cut, not rounded: x 139 in a 201-second track gives 100.
    return std::uint32_t(fraction * double(lengthSec));
}

int SkinButtonAt(const SkinHitRects &rects, int first, int last, std::int32_t x, std::int32_t y) noexcept
{
    for (int n = first; n <= last && n < kSkinButtons; ++n) {
        const SkinHitRect &r = rects[std::size_t(n)];
        // Edges belong to no button, so x 39 between previous and play hits neither.
        if (r.left < x && x < r.right && r.top < y && y < r.bottom)
            return n;
    }
    return -1;
}

int EqSliderColumnAt(std::int32_t x) noexcept
{
    if (x >= 24 && x <= 30)
        return kDragPreamp;
    for (int i = 0; i < 10; ++i)
        if (x >= 82 + 18 * i && x <= 89 + 18 * i)
            return kDragFirstBand + i;
    return 0;
}

std::int32_t EqSliderX(int slider) noexcept
{
    return slider == kDragPreamp ? 21 : 79 + 18 * (slider - kDragFirstBand);
}

EqFrameSource EqSliderFrame(std::int32_t value) noexcept
{
    const std::int32_t v = std::clamp(value, 0, 51);
    // Two values share a frame: 26 and 27 use x 208 in the upper row, and 28 starts the lower row
    // at 13.
    if (v <= 27)
        return {13 + 15 * (v / 2), 164};
    return {13 + 15 * ((v - 28) / 2), 229};
}

} // namespace skin
