// The fixed hit tests and value mappings of the skinned main and equaliser
// windows: which button a pointer is on, and what a slider's pointer x or a
// knob's value means. Pure functions.
#pragma once

#include "player/skin/SkinFormat.h"

#include <cstdint>

namespace skin {

// Volume index 0-25 for a pointer x on the volume slider.
[[nodiscard]] std::int32_t SkinVolumeFromX(std::int32_t x) noexcept;
// Balance 0-26 (13 the centre) for a pointer x on the balance slider.
[[nodiscard]] std::int32_t SkinBalanceFromX(std::int32_t x) noexcept;
// Whole seconds into a track of lengthSec for a pointer x on the position bar.
[[nodiscard]] std::uint32_t SkinSeekSeconds(std::int32_t x, std::uint32_t lengthSec) noexcept;
// The first of buttons first..last whose hit rectangle holds x, y strictly
// inside; -1 for none.
[[nodiscard]] int SkinButtonAt(const SkinHitRects &rects, int first, int last, std::int32_t x,
                               std::int32_t y) noexcept;

// The equaliser slider column under x: kDragPreamp, a band 10-19, or 0.
[[nodiscard]] int EqSliderColumnAt(std::int32_t x) noexcept;
// Left edge of slider column: 21 for the preamplifier, 79 + 18i for band i.
[[nodiscard]] std::int32_t EqSliderX(int slider) noexcept;
// Where the 14 x 64 slider frame for a value sits in "eqmain".
struct EqFrameSource {
    std::int32_t x, y;
    bool operator==(const EqFrameSource &) const = default;
};
[[nodiscard]] EqFrameSource EqSliderFrame(std::int32_t value) noexcept;

} // namespace skin
