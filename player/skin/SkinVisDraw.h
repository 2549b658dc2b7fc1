// What the draw task draws into the skinned main window on its ticks: the
// analyser frame being heard, the empty analyser area, the frames of the
// skin's "anim" picture. Each takes DisplayLock (which its caller may
// already hold) and draws nothing outside the skinned interface or while
// the main window is closed.
#pragma once

#include <cstdint>

// The 77 x 16 pen-index frame into the analyser area (24..100, 43..58).
void DrawSkinAnalyserFrame(const std::uint8_t *frame) noexcept;
// The analyser area as the skin's main picture shows it.
void RestoreSkinAnalyser() noexcept;
// How many 18-pixel frames the skin's "anim" picture holds (0: none).
[[nodiscard]] std::int32_t SkinAnimFrameCount() noexcept;
// Frame n of the "anim" picture to (247, 89).
void DrawSkinAnimFrame(std::int32_t n) noexcept;
// The ticker of the open main window moves on the next ticks.
[[nodiscard]] bool SkinTickerMoving() noexcept;
// A slider or knob of the skinned windows is being dragged.
[[nodiscard]] bool SkinSliderDragged() noexcept;
