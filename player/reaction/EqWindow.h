// The system-style equaliser window's record and the pieces its tests
// reach: slider levels, the level text and the response curve.
#pragma once

#include "platform/gui/GuiBitMaps.h"
#include "platform/gui/GuiDrawing.h"
#include "platform/reaction/Reaction.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

enum EqGadget : uint16_t { kEqGadOn = 0, kEqGadPreset = 2, kEqGadPreamp = 3, kEqGadFirstBand = 4 };
inline constexpr std::size_t kEqSliders = 11; // the preamplifier, then ten bands
// The preset pop-up's items.
inline constexpr uint32_t kPresetLoad = 1, kPresetSave = 2, kPresetReset = 3;

struct EqWindowRecord {
    reaction::Object *object = nullptr;
    std::atomic<gui::Window *> window{nullptr};
    reaction::Object *onSwitch = nullptr, *curve = nullptr, *preset = nullptr;
    std::array<reaction::Object *, kEqSliders> sliders{}; // [0] the preamplifier
    reaction::Object *presetMenu = nullptr;
    int16_t boxLeft = 0, boxTop = 0, boxWidth = 0, boxHeight = 0;
    int32_t mainWidth = 0, mainHeight = 0;
    reaction::WindowHook hook;
};
extern EqWindowRecord EqWin;

// Stored value (0..51, 26 = 0 dB) and slider level (0..24) each way, and
// the level's text ("-12" .. "12").
[[nodiscard]] int32_t EqLevelFromValue(int32_t value) noexcept;
[[nodiscard]] int32_t EqValueFromLevel(int32_t level) noexcept;
[[nodiscard]] std::string EqLevelText(int32_t level);

// The eleven stored values in slider order: EqPre, then the bands.
[[nodiscard]] std::array<int32_t, kEqSliders> StoredEqValues() noexcept;

// Draws the response curve of the stored values into the box of the port:
// a white field, ten grid lines, the preamplifier's row and the curve.
// Nothing is drawn outside the box.
void DrawEqCurveInto(gui::RastPort *rp, int32_t x0, int32_t y0, int32_t w, int32_t h,
                     const std::array<int32_t, kEqSliders> &values) noexcept;
// The curve of the open window; nothing while closed or with an empty box.
void DrawEqCurve() noexcept;

// The colours of the curve's four pens.
inline constexpr gui::Argb kEqFieldColour = 0xFFFFFFFF, kEqCurveColour = 0xFF3584E4,
                           kEqPreampColour = 0xFF77767B, kEqGridColour = 0xFFC0BFBC;
