// What the user sees while a skin loads (main process only): the progress
// window with its bar, and in an open main window the words LOADING SKIN
// over the analyser with a row of dots below them.
#pragma once

#include "platform/gui/GuiDrawing.h"
#include "platform/gui/GuiScreens.h"

#include <cstdint>

namespace skin {

// The words as a one-bit pattern of 80 x 7 pixels, drawn at 26,45.
inline constexpr std::int32_t kLoadingPatternWidth = 80, kLoadingPatternHeight = 7;
inline constexpr std::int32_t kLoadingPatternLeft = 26, kLoadingPatternTop = 45;
[[nodiscard]] bool LoadingPatternPixel(std::int32_t x, std::int32_t y) noexcept;
// The pattern in pen 3 into the main window's port.
void DrawLoadingPattern(gui::RastPort *rp) noexcept;
// Step 0 to 13 in the main window: pen 3 at x = 26, 28, ... below
// 26 + 8 x step on rows 54 to 56, for steps up to 9.
void DrawMainWindowProgress(gui::RastPort *rp, int step) noexcept;

// A 320 x 30 unit window centred on the screen (units scaled by its font)
// with "Tarnvale: Loading graphics" over a recessed box; brought to the
// front when already open. Absent when it cannot be opened.
void OpenSkinProgressWindow(gui::Screen *screen) noexcept;
void CloseSkinProgressWindow() noexcept;
// The window while it is open (null otherwise) and its box.
struct ProgressWindowState {
    gui::Window *window = nullptr;
    std::int32_t boxLeft = 0, boxTop = 0, boxWidth = 0, boxHeight = 0;
};
extern ProgressWindowState SkinProgressRecord;
// Fills the box in pen 3 from its left + 2 to left + (step + 1) x
// (width - 4) / 14.
void DrawProgressWindowStep(int step) noexcept;

} // namespace skin
