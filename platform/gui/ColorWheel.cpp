// The colour wheel and the gradient slider. Their state sits under one lock
// of this unit, innermost like the GadTools one: never held while drawing.
#include "platform/gui/ColorWheel.h"

#include "platform/gui/GuiInternal.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

namespace gui {
namespace {

using Guard = std::lock_guard<std::mutex>;

// The mutex is not recursive and the render functions take it themselves, so calling them with it
// held would deadlock. They copy what they need under it and draw after letting go.
std::mutex gColorLock;

constexpr double kFull = 4294967295.0; // a full 32-bit component
// Hue wraps, so a full turn is one step more than the largest value and half a turn is exactly
// 0x80000000. The other components use kFull, where 0xFFFFFFFF has to mean 1.0.
constexpr double kTurn = 4294967296.0; // one turn of hue
constexpr std::int32_t kKnob = 5;      // the slider's knob, pixels along the slider

enum class ColorKind { Wheel, Slider };

struct ColorGadget : Gadget {
    // Set once when the gadget is made and not changed afterwards, so it is read without the lock.
    ColorKind kind = ColorKind::Wheel;
    // Under gColorLock:
    ColorWheelHSB hsb;
    // Neither side owns the other. The two pointers always refer to each other, so whoever cuts
    // one must clear the other under the same lock.
    ColorGadget *link = nullptr; // wheel <-> slider
    std::uint16_t value = 0;     // slider
    std::vector<std::int16_t> pens;
    bool vertical = true;
};

std::uint32_t ToComponent(double v) noexcept
{
    // Rounds to the nearest step after clamping, so 0.5 becomes 0x80000000 and anything above 1
    // becomes 0xFFFFFFFF.
    return std::uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * kFull));
}

// The slider runs downwards from full brightness. Multiplying by 0x10001 repeats the 16 bits in
// both halves, so value 0 gives exactly 0xFFFFFFFF, 0x8000 gives 0x7FFF7FFF and 0xFFFF gives 0.
std::uint32_t BrightnessOf(std::uint16_t value) noexcept { return std::uint32_t(0xFFFFu - value) * 0x10001u; }

// The wheel's colour with the brightness its slider gives. With gColorLock.
ColorWheelHSB WheelHSBLocked(const ColorGadget &wheel) noexcept
{
    // Works on a copy: the wheel's own brightness stays stored and counts again once the link is
    // cut.
    ColorWheelHSB hsb = wheel.hsb;
    if (wheel.link)
        hsb.brightness = BrightnessOf(wheel.link->value);
    return hsb;
}

Argb ToArgb(const ColorWheelHSB &hsb) noexcept
{
    ColorWheelRGB rgb;
    ConvertHSBToRGB(hsb, rgb);
    // The top byte of each component becomes the colour byte, and alpha is always full.
    return 0xFF000000u | ((rgb.red >> 24) << 16) | ((rgb.green >> 24) << 8) | (rgb.blue >> 24);
}

struct WheelGeometry {
    double cx = 0, cy = 0, radius = 1;
};

WheelGeometry WheelGeometryOf(const GadgetBox &box) noexcept
{
    // The radius is half the shorter side less one pixel, so a 120 by 120 box gives 59. It never
    // falls below 1, because PointToHueSat divides by it.
    return {box.left + box.width / 2.0, box.top + box.height / 2.0,
            std::max(1.0, std::min(box.width, box.height) / 2.0 - 1.0)};
}

// Hue and saturation of the pixel x,y; points beyond the rim take the rim's.
void PointToHueSat(const WheelGeometry &g, std::int32_t x, std::int32_t y, ColorWheelHSB &hsb) noexcept
{
    // Measures from the middle of the pixel. The y difference is turned round because screen rows
    // grow downwards while the hue angle grows counter-clockwise.
    const double dx = x + 0.5 - g.cx, dy = g.cy - (y + 0.5);
    const double dist = std::hypot(dx, dy);
    double turn = std::atan2(dy, dx) / (2 * std::numbers::pi);
    // atan2 gives negative angles for the lower half. Straight down is -0.25 of a turn and becomes
    // 0.75.
    if (turn < 0)
        turn += 1;
    // A tiny negative angle plus 1 can round to exactly 1, which would be one past the largest
    // hue; the limit keeps the conversion in range.
    hsb.hue = std::uint32_t(std::min(turn * kTurn, kFull));
    hsb.saturation = ToComponent(dist / g.radius);
}

void RenderWheel(Window &window, ColorGadget &wheel) noexcept
{
    const GadgetBox box = GadgetBoxOf(window, wheel);
    if (box.width <= 0 || box.height <= 0)
        return;
    ColorWheelHSB current;
    {
        // One snapshot serves both the disc and the cross, so they agree even if the state changes
        // while drawing.
        Guard g(gColorLock);
        current = WheelHSBLocked(wheel);
    }
    RastPort rp;
    InitWindowPort(rp, window);
    const WheelGeometry geo = WheelGeometryOf(box);
    const Argb background = PenColour(rp.colorMap, 0);
    std::vector<Argb> pixels;
    // Without memory for the buffer the wheel is simply not redrawn; the exception must not leave
    // a noexcept function.
    try {
        pixels.assign(std::size_t(box.width) * std::size_t(box.height), background);
    } catch (...) {
        return;
    }
    for (std::int32_t y = 0; y < box.height; ++y)
        for (std::int32_t x = 0; x < box.width; ++x) {
            const double dx = box.left + x + 0.5 - geo.cx, dy = geo.cy - (box.top + y + 0.5);
            // Pixels outside the disc keep the background they were filled with, so the corners
            // are drawn in the same single write.
            if (std::hypot(dx, dy) > geo.radius)
                continue;
            // Only brightness is taken from the current colour; the pixel's place supplies hue and
            // saturation. The whole disc therefore darkens with the slider.
            ColorWheelHSB hsb{0, 0, current.brightness};
            PointToHueSat(geo, box.left + x, box.top + y, hsb);
            pixels[std::size_t(y) * box.width + x] = ToArgb(hsb);
        }
    WritePixelArray(pixels.data(), 0, 0, box.width * 4, &rp, box.left, box.top, box.width, box.height);
    // A cross at the current colour, dark on a bright wheel.
    const double angle = current.hue / kTurn * 2 * std::numbers::pi;
    // The reverse of PointToHueSat: saturation gives the distance from the centre and hue the
    // angle, with the sine subtracted because rows grow downwards.
    const double dist = current.saturation / kFull * geo.radius;
    const auto mx = std::int32_t(std::floor(geo.cx + std::cos(angle) * dist));
    const auto my = std::int32_t(std::floor(geo.cy - std::sin(angle) * dist));
    SetAPen(&rp, current.brightness > 0x80000000u ? 1 : 2);
    // The cross reaches 3 pixels each way, so at a colour near the rim it could otherwise run out
    // of the gadget's box.
    SetClip(&rp, box.left, box.top, box.left + box.width - 1, box.top + box.height - 1);
    Move(&rp, mx - 3, my);
    Draw(&rp, mx + 3, my);
    Move(&rp, mx, my - 3);
    Draw(&rp, mx, my + 3);
}

void RenderSlider(Window &window, ColorGadget &slider) noexcept
{
    const GadgetBox box = GadgetBoxOf(window, slider);
    if (box.width <= 0 || box.height <= 0)
        return;
    std::vector<std::int16_t> pens;
    std::uint16_t value;
    bool vertical;
    {
        Guard g(gColorLock);
        // Copying the pens may allocate and throw. They are copied because drawing happens without
        // the lock.
        try {
            pens = slider.pens;
        } catch (...) {
            return;
        }
        value = slider.value;
        vertical = slider.vertical;
    }
    RastPort rp;
    InitWindowPort(rp, window);
    const std::int32_t length = vertical ? box.height : box.width;
    for (std::int32_t i = 0; i < length; ++i) {
        // With no pens at all the whole bar takes the colour of pen 0.
        Argb colour = PenColour(rp.colorMap, 0);
        if (pens.size() == 1) {
            colour = PenColour(rp.colorMap, std::uint8_t(pens[0]));
        } else if (pens.size() > 1) {
            // The ramp runs through the pens in equal parts.
            const double t = length > 1 ? double(i) / (length - 1) * double(pens.size() - 1) : 0;
            const std::size_t k = std::min(std::size_t(t), pens.size() - 2);
            const double f = t - double(k);
            const Argb a = PenColour(rp.colorMap, std::uint8_t(pens[k]));
            const Argb b = PenColour(rp.colorMap, std::uint8_t(pens[k + 1]));
            // Blends one colour byte and puts it back in its place. Each byte is mixed apart so
            // that none carries into its neighbour.
            auto mix = [&](int shift) {
                return Argb(std::lround(((a >> shift) & 0xFF) * (1 - f) + ((b >> shift) & 0xFF) * f)) << shift;
            };
            colour = 0xFF000000u | mix(16) | mix(8) | mix(0);
        }
        SetAPenColor(&rp, colour);
        if (vertical)
            RectFill(&rp, box.left, box.top + i, box.left + box.width - 1, box.top + i);
        else
            RectFill(&rp, box.left + i, box.top, box.left + i, box.top + box.height - 1);
    }
    // The knob's start can move over the length less the knob itself. At length 120 that is 115
    // pixels, so 0xFFFF puts the knob at 115, flush with the end, and 0x8000 puts it at 57.
    const std::int32_t travel = std::max(0, length - kKnob);
    const std::int32_t at = std::int32_t(std::int64_t(value) * travel / 0xFFFF);
    if (vertical)
        DrawBevelBox(&rp, box.left, box.top + at, box.width, kKnob, false);
    else
        DrawBevelBox(&rp, box.left + at, box.top, kKnob, box.height, false);
}

void Render(Window &window, Gadget &gadget) noexcept
{
    // The cast holds because kColorClass, which leads here, is only given to gadgets made as
    // ColorGadget.
    auto &g = static_cast<ColorGadget &>(gadget);
    switch (g.kind) {
    case ColorKind::Wheel:
        RenderWheel(window, g);
        return;
    case ColorKind::Slider:
        RenderSlider(window, g);
        return;
    }
}

// Follows the pointer; true when the colour or the value changed.
bool Track(Window &window, ColorGadget &g, std::int32_t x, std::int32_t y, std::uint16_t &code) noexcept
{
    const GadgetBox box = GadgetBoxOf(window, g);
    bool changed = false;
    ColorGadget *wheelToDraw = nullptr;
    {
        Guard lock(gColorLock);
        switch (g.kind) {
        case ColorKind::Wheel: {
            // Starts from the stored colour because PointToHueSat sets hue and saturation only;
            // the brightness has to survive.
            ColorWheelHSB hsb = g.hsb;
            PointToHueSat(WheelGeometryOf(box), x, y, hsb);
            changed = hsb.hue != g.hsb.hue || hsb.saturation != g.hsb.saturation;
            g.hsb = hsb;
            code = 0;
            break;
        }
        case ColorKind::Slider: {
            const std::int32_t length = g.vertical ? box.height : box.width;
            // At least 1 because it is a divisor below, for sliders no longer than the knob.
            const std::int32_t travel = std::max(1, length - kKnob);
            // Taking off half the knob puts its middle under the pointer. On a vertical slider of
            // length 120, a pointer 59 pixels below the top gives pos 57 and value 32482.
            // Positions beyond either end are clamped to 0 or 0xFFFF.
            const std::int32_t pos = (g.vertical ? y - box.top : x - box.left) - kKnob / 2;
            const auto value = std::uint16_t(std::clamp<std::int64_t>(std::int64_t(pos) * 0xFFFF / travel, 0, 0xFFFF));
            changed = value != g.value;
            g.value = value;
            code = value;
            // Read under the lock and used after it, as the linked wheel draws its disc at this
            // slider's brightness.
            wheelToDraw = g.link;
            break;
        }
        }
    }
    // Drawing has to wait until the guard above is gone, since the render functions lock again. An
    // unchanged position draws nothing.
    if (changed) {
        Render(window, g);
        if (wheelToDraw)
            RenderWheel(window, *wheelToDraw); // the brightness changed
    }
    return changed;
}

// Serves sliders as well as wheels, as do the drag and release handlers; Track tells them apart by
// kind. A press acts at once, without waiting for a movement.
bool WheelPress(Window &window, Gadget &gadget, std::int32_t x, std::int32_t y, std::uint16_t &code) noexcept
{
    return Track(window, static_cast<ColorGadget &>(gadget), x, y, code);
}

bool WheelRelease(Window &window, Gadget &gadget, std::int32_t x, std::int32_t y, bool, std::uint64_t,
             std::uint16_t &code) noexcept
{
    // Takes in the final pointer position. Its result is dropped because a release returns true
    // whether or not the colour moved.
    Track(window, static_cast<ColorGadget &>(gadget), x, y, code);
    return true;
}

bool WheelDrag(Window &window, Gadget &gadget, std::int32_t x, std::int32_t y, std::uint16_t &code) noexcept
{
    return Track(window, static_cast<ColorGadget &>(gadget), x, y, code);
}

// Its address also marks a gadget as one of this unit's, which OurColorGadget and
// RefreshColorGadget test.
const GadgetClass kColorClass = {WheelPress, WheelDrag, WheelRelease, Render};

ColorGadget *OurColorGadget(const Gadget *g, ColorKind kind) noexcept
{
    // The class must be checked before the cast, since any Gadget may be passed in. Null, foreign
    // gadgets and the wrong kind all give null.
    if (!g || g->gadgetClass != &kColorClass)
        return nullptr;
    auto *c = static_cast<ColorGadget *>(const_cast<Gadget *>(g));
    return c->kind == kind ? c : nullptr;
}

// Fills in what both kinds share. The caller owns the result and adds the rest before handing it
// out.
ColorGadget *NewColorGadget(ColorKind kind, std::int16_t left, std::int16_t top, std::int16_t width,
                            std::int16_t height, std::uint16_t id) noexcept
{
    if (width <= 0 || height <= 0)
        return nullptr;
    auto *g = new (std::nothrow) ColorGadget;
    if (!g)
        return nullptr;
    g->kind = kind;
    g->gadgetClass = &kColorClass;
    g->left = left;
    g->top = top;
    g->width = width;
    g->height = height;
    g->gadgetID = id;
    g->activation = GACT_RELVERIFY | GACT_FOLLOWMOUSE;
    return g;
}

} // namespace

void ConvertHSBToRGB(const ColorWheelHSB &hsb, ColorWheelRGB &rgb) noexcept
{
    // Splits the circle into six sectors. Hue 0x80000000 gives h = 3 and so sector 3 with f = 0;
    // at full saturation and brightness that makes red 0 and green and blue 1, which is cyan.
    const double h = hsb.hue / kTurn * 6.0, s = hsb.saturation / kFull, v = hsb.brightness / kFull;
    const int sector = std::min(5, int(h));
    const double f = h - sector;
    // p is the lowest component of the colour, q falls from v to p across a sector and t rises
    // from p to v. Each sector below only assigns them to red, green and blue.
    const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    double r = v, g = t, b = p;
    switch (sector) {
    case 0: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    case 5: r = v, g = p, b = q; break;
    }
    rgb = {ToComponent(r), ToComponent(g), ToComponent(b)};
}

void ConvertRGBToHSB(const ColorWheelRGB &rgb, ColorWheelHSB &hsb) noexcept
{
    const double r = rgb.red / kFull, g = rgb.green / kFull, b = rgb.blue / kFull;
    const double max = std::max({r, g, b}), min = std::min({r, g, b}), delta = max - min;
    double turn = 0;
    // Greys have no hue; they skip the division by zero and keep hue 0.
    if (delta > 0) {
        // The largest component picks the third of the circle, and the difference of the other two
        // gives the place within it, in sixths of a turn.
        if (max == r)
            turn = (g - b) / delta;
        else if (max == g)
            turn = 2 + (b - r) / delta;
        else
            turn = 4 + (r - g) / delta;
        turn /= 6;
        // Colours between magenta and red come out negative: full red and blue give -1/6, which
        // becomes 5/6.
        if (turn < 0)
            turn += 1;
    }
    hsb.hue = std::uint32_t(std::min(turn * kTurn, kFull));
    // Black has no largest component to divide by, so its saturation is set to 0.
    hsb.saturation = max > 0 ? ToComponent(delta / max) : 0;
    hsb.brightness = ToComponent(max);
}

Gadget *NewGradientSliderGadget(const NewGradientSlider &ns) noexcept
{
    ColorGadget *g = NewColorGadget(ColorKind::Slider, ns.left, ns.top, ns.width, ns.height, ns.gadgetID);
    if (!g)
        return nullptr;
    // The pens are a copy, so the caller's list need not outlive the call. If copying fails, the
    // half-made gadget is freed here.
    try {
        g->pens = ns.pens;
    } catch (...) {
        delete g;
        return nullptr;
    }
    g->value = ns.value;
    g->vertical = ns.vertical;
    return g;
}

Gadget *NewColorWheelGadget(const NewColorWheel &nw) noexcept
{
    ColorGadget *g = NewColorGadget(ColorKind::Wheel, nw.left, nw.top, nw.width, nw.height, nw.gadgetID);
    if (!g)
        return nullptr;
    // The new wheel is still private, but the slider may already be in use, so linking needs the
    // lock.
    Guard lock(gColorLock);
    g->hsb = nw.hsb;
    if (ColorGadget *slider = OurColorGadget(nw.gradientSlider, ColorKind::Slider)) {
        // A slider serves one wheel at a time. The former wheel loses its link and goes back to
        // its own stored brightness.
        if (slider->link)
            slider->link->link = nullptr;
        g->link = slider;
        slider->link = g;
        // The inverse of BrightnessOf, to 16 bits: brightness 0x80000000 sets the value to 0x7FFF,
        // which reads back as 0x80008000.
        slider->value = std::uint16_t(0xFFFFu - (nw.hsb.brightness >> 16));
    }
    return g;
}

void DisposeColorGadget(Gadget *gadget) noexcept
{
    ColorGadget *g = OurColorGadget(gadget, ColorKind::Wheel);
    // Either kind is accepted; null or a gadget of another class is left alone.
    if (!g)
        g = OurColorGadget(gadget, ColorKind::Slider);
    if (!g)
        return;
    {
        Guard lock(gColorLock);
        // The partner stays in use, so its pointer here must be cleared before the delete.
        if (g->link)
            g->link->link = nullptr;
    }
    delete g;
}

ColorWheelHSB GetColorWheelHSB(const Gadget *wheel) noexcept
{
    const ColorGadget *g = OurColorGadget(wheel, ColorKind::Wheel);
    // All zero for anything that is not a wheel, which GetColorWheelRGB then turns into black.
    if (!g)
        return {};
    Guard lock(gColorLock);
    return WheelHSBLocked(*g);
}

ColorWheelRGB GetColorWheelRGB(const Gadget *wheel) noexcept
{
    ColorWheelRGB rgb;
    ConvertHSBToRGB(GetColorWheelHSB(wheel), rgb);
    return rgb;
}

void RefreshColorGadget(Gadget *gadget, Window *window) noexcept
{
    // The class test has to come before Render, which casts without checking.
    if (window && gadget && gadget->gadgetClass == &kColorClass)
        Render(*window, *gadget);
}

} // namespace gui
