// A colour wheel and a gradient slider, drawn by the layer, and the RGB/HSB
// conversions they use. Components are 32-bit (0..0xFFFFFFFF; a colour byte
// b is b * 0x01010101). Hue runs once round the circle from red (0) through
// yellow, green, cyan, blue and magenta; on the wheel red is at the right and
// hue grows counter-clockwise; saturation is 0 at the centre and full at the
// rim.
//
// Both gadgets go on a window like any other (NewWindow::gadgets or
// AddGadget). While pressed they follow the pointer and send MOUSEMOVE
// (with the gadget) on every change and GADGETUP on release. A wheel linked
// to a gradient slider takes its brightness from the slider (top = full)
// and sets the slider to its own brightness when it is made.
#pragma once

#include "platform/gui/GuiDrawing.h"
#include "platform/gui/GuiScreens.h"

#include <span>

namespace gui {

struct ColorWheelHSB {
    std::uint32_t hue = 0, saturation = 0, brightness = 0;
};
struct ColorWheelRGB {
    std::uint32_t red = 0, green = 0, blue = 0;
};

void ConvertHSBToRGB(const ColorWheelHSB &hsb, ColorWheelRGB &rgb) noexcept;
void ConvertRGBToHSB(const ColorWheelRGB &rgb, ColorWheelHSB &hsb) noexcept;

struct NewGradientSlider {
    std::int16_t left = 0, top = 0, width = 20, height = 120;
    std::uint16_t gadgetID = 0;
    bool vertical = true;
    std::uint16_t value = 0;          // 0..0xFFFF, 0 at the top (or left)
    std::vector<std::int16_t> pens{}; // the ramp from top to bottom, through the screen's colour map
};
struct NewColorWheel {
    std::int16_t left = 0, top = 0, width = 120, height = 120;
    std::uint16_t gadgetID = 0;
    Screen *screen = nullptr; // its colour map shows the ramp pens; null: the default screen
    ColorWheelHSB hsb{0, 0, 0xFFFFFFFFu};
    Gadget *gradientSlider = nullptr; // from NewGradientSliderGadget; may be null
};

// Null when memory runs out or the size is not positive.
[[nodiscard]] Gadget *NewGradientSliderGadget(const NewGradientSlider &newSlider) noexcept;
[[nodiscard]] Gadget *NewColorWheelGadget(const NewColorWheel &newWheel) noexcept;
// Frees either kind (after the window closed or the gadget was removed).
void DisposeColorGadget(Gadget *gadget) noexcept;

[[nodiscard]] ColorWheelHSB GetColorWheelHSB(const Gadget *wheel) noexcept;
[[nodiscard]] ColorWheelRGB GetColorWheelRGB(const Gadget *wheel) noexcept;
// Redraw the ramp after its pens changed colour.
void RefreshColorGadget(Gadget *gadget, Window *window) noexcept;

} // namespace gui
