// RGB/HSB conversions, the colour wheel under the pointer and its gradient
// slider for the brightness.
#include "platform/gui/ColorWheel.h"
#include "platform/gui/InputFunnel.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace gui;

// Checks the colour arithmetic on bare values first, then through a window that holds a wheel
// linked to a brightness slider. The fixture opens that window, the tests post pointer events into
// it, and Drain collects the messages that arrive on the port. The picked colour is then read from
// the wheel itself, which takes its brightness from the slider while one is linked. The last test
// opens no window and covers creating, refusing and disposing of the gadgets.
constexpr std::uint32_t Byte(std::uint32_t b) { return b * 0x01010101u; }
constexpr std::uint32_t kStep = 0x01010101u; // one step of an 8-bit component

// Subtracts the smaller from the larger, since an unsigned difference the other way round would
// wrap to a huge number. It knows nothing of the hue circle: 0xFFFFFFFF and 0 count as far apart
// here, so hues near red need the circular distance used further down.
bool Near(std::uint32_t a, std::uint32_t b, std::uint32_t tolerance)
{
    return (a > b ? a - b : b - a) <= tolerance;
}

TEST(ColorConversionTest, PrimariesSecondariesAndGreys)
{
    struct Case {
        std::uint32_t r, g, b;
        ColorWheelHSB hsb;
    };
    const std::uint32_t full = 0xFFFFFFFFu;
    // Hues divide the 32-bit range into sixths, so yellow at one sixth is 0x2AAAAAAA and cyan at
    // one half is 0x80000000. Black, greys and white have no hue of their own, and the conversion
    // is expected to give 0 for both hue and saturation there.
    const Case cases[] = {
        {0xFF, 0x00, 0x00, {0x00000000u, full, full}}, // red
        {0xFF, 0xFF, 0x00, {0x2AAAAAAAu, full, full}}, // yellow
        {0x00, 0xFF, 0x00, {0x55555555u, full, full}}, // green
        {0x00, 0xFF, 0xFF, {0x80000000u, full, full}}, // cyan
        {0x00, 0x00, 0xFF, {0xAAAAAAAAu, full, full}}, // blue
        {0xFF, 0x00, 0xFF, {0xD5555555u, full, full}}, // magenta
        {0x00, 0x00, 0x00, {0, 0, 0}},                 // black
        {0x80, 0x80, 0x80, {0, 0, Byte(0x80)}},        // grey
        {0xFF, 0xFF, 0xFF, {0, 0, full}},              // white
        {0x80, 0x00, 0x00, {0, full, Byte(0x80)}},     // dark red
    };
    for (const Case &c : cases) {
        ColorWheelHSB hsb;
        ConvertRGBToHSB({Byte(c.r), Byte(c.g), Byte(c.b)}, hsb);
        EXPECT_TRUE(Near(hsb.hue, c.hsb.hue, 2)) << c.r << "," << c.g << "," << c.b << " hue " << hsb.hue;
        EXPECT_TRUE(Near(hsb.saturation, c.hsb.saturation, 2)) << c.r << "," << c.g << "," << c.b;
        EXPECT_TRUE(Near(hsb.brightness, c.hsb.brightness, 2)) << c.r << "," << c.g << "," << c.b;
        ColorWheelRGB rgb;
        // Starts from the table's HSB, not from the result above, so an error in one direction
        // can't be hidden by the opposite error in the other.
        ConvertHSBToRGB(c.hsb, rgb);
        EXPECT_TRUE(Near(rgb.red, Byte(c.r), 16) && Near(rgb.green, Byte(c.g), 16) && Near(rgb.blue, Byte(c.b), 16))
            << c.r << "," << c.g << "," << c.b;
    }
    // The top of the hue circle comes back to red.
    ColorWheelRGB rgb;
    // The largest hue lies one unit short of a full turn, so a trace of blue may remain. Green and
    // blue must still stay below one 8-bit step.
    ConvertHSBToRGB({0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, rgb);
    EXPECT_TRUE(Near(rgb.red, 0xFFFFFFFFu, 2) && rgb.green < kStep && rgb.blue < kStep);
}

TEST(ColorConversionTest, RoundTripsStayWithinOneStep)
{
    // Steps of 15 hit both ends of the range, 0 and 17 * 15 = 255, which gives 18 values a
    // component and 5832 colours in all.
    for (std::uint32_t r = 0; r < 256; r += 15)
        for (std::uint32_t g = 0; g < 256; g += 15)
            for (std::uint32_t b = 0; b < 256; b += 15) {
                ColorWheelHSB hsb;
                ColorWheelRGB back;
                ConvertRGBToHSB({Byte(r), Byte(g), Byte(b)}, hsb);
                ConvertHSBToRGB(hsb, back);
                ASSERT_TRUE(Near(back.red, Byte(r), kStep) && Near(back.green, Byte(g), kStep) &&
                            Near(back.blue, Byte(b), kStep))
                    << r << "," << g << "," << b;
            }
}

class ColorWheelTest : public ::testing::Test {
protected:
    // The slider has to exist before the wheel, which is given a pointer to it, and the port
    // before the window that sends to it. The slider's value 0 stands for full brightness,
    // matching the wheel's starting colour.
    void SetUp() override
    {
        ASSERT_TRUE(GuiInit());
        port = exec::CreateMsgPort();
        ASSERT_NE(port, nullptr);
        // The ramp: white at the top to black at the bottom.
        slider = NewGradientSliderGadget({.left = 140, .top = 10, .width = 20, .height = 120, .gadgetID = 2,
                                          .vertical = true, .value = 0, .pens = {2, 1}});
        ASSERT_NE(slider, nullptr);
        wheel = NewColorWheelGadget({.left = 10, .top = 10, .width = 120, .height = 120, .gadgetID = 1,
                                     .screen = nullptr, .hsb = {0, 0, 0xFFFFFFFFu}, .gradientSlider = slider});
        ASSERT_NE(wheel, nullptr);
        NewWindow nw;
        nw.width = 180, nw.height = 190;
        nw.idcmp = IDCMP_GADGETUP | IDCMP_MOUSEMOVE | IDCMP_CLOSEWINDOW;
        nw.port = port;
        nw.gadgets = {slider, wheel};
        window = OpenWindow(nw);
        ASSERT_NE(window, nullptr);
    }
    // Undoes SetUp from the outside in: the window goes before the gadgets it shows, and the wheel
    // before the slider it points to. Messages still queued are replied to before the port is
    // deleted.
    void TearDown() override
    {
        CloseWindow(window);
        DisposeColorGadget(wheel);
        DisposeColorGadget(slider);
        while (exec::Message *m = exec::GetMsg(port))
            exec::ReplyMsg(m);
        GuiQuit();
        exec::DeleteMsgPort(port);
    }
    struct Got {
        std::uint32_t cls;
        const Gadget *gadget;
        std::uint16_t code;
    };
    // Empties the port and keeps copies of the fields, because a message goes back to its sender
    // with ReplyMsg and must not be read after that.
    std::vector<Got> Drain()
    {
        std::vector<Got> got;
        while (exec::Message *m = exec::GetMsg(port)) {
            auto *im = static_cast<IntuiMessage *>(m);
            got.push_back({im->cls, im->gadget, im->code});
            exec::ReplyMsg(m);
        }
        return got;
    }
    Argb Pixel(std::int32_t x, std::int32_t y) { return ReadPixelColour(WindowRastPort(window), x, y); }

    exec::MsgPort *port = nullptr;
    Gadget *slider = nullptr, *wheel = nullptr;
    Window *window = nullptr;
};

// The wheel's centre is at 70,70 with a radius of 59: red at the right, a
// quarter turn at the top, grey in the middle.
TEST_F(ColorWheelTest, ClickGivesTheHueAndSaturationUnderThePointer)
{
    struct Case {
        std::int32_t x, y;
        std::uint32_t hue, saturation, hueTolerance, saturationTolerance;
    };
    // A hue tolerance of 0x01000000 is 1/256 of the circle, about 1.4 degrees. At the centre
    // saturation is 0 and the hue means nothing, so its tolerance of 0xFFFFFFFF accepts whatever
    // comes.
    const Case cases[] = {
        {128, 69, 0x00000000u, 0xFFFFFFFFu, 0x01000000u, 0x04000000u}, // right rim: red
        {69, 11, 0x40000000u, 0xFFFFFFFFu, 0x01000000u, 0x04000000u},  // top rim
        {11, 69, 0x80000000u, 0xFFFFFFFFu, 0x01000000u, 0x04000000u},  // left rim: cyan
        {98, 69, 0x00000000u, 0x7FFFFFFFu, 0x02000000u, 0x06000000u},  // halfway right
        {69, 69, 0, 0, 0xFFFFFFFFu, 0x04000000u},                      // centre: no colour
    };
    for (const Case &c : cases) {
        PostMouseButton(window, MouseButton::Left, true, c.x, c.y);
        PostMouseButton(window, MouseButton::Left, false, c.x, c.y);
        const std::vector<Got> got = Drain();
        ASSERT_FALSE(got.empty()) << c.x << "," << c.y;
        EXPECT_EQ(got.back().cls, IDCMP_GADGETUP);
        EXPECT_EQ(got.back().gadget, wheel);
        const ColorWheelHSB hsb = GetColorWheelHSB(wheel);
        // Both unsigned differences wrap, and the smaller is the short way round: for hue
        // 0xFFFFFFF0 against 0 they are 0xFFFFFFF0 and 0x10, so the distance is 16.
        const std::uint32_t hueDistance = std::min(hsb.hue - c.hue, c.hue - hsb.hue); // round the circle
        EXPECT_LE(hueDistance, c.hueTolerance) << c.x << "," << c.y << " hue " << std::hex << hsb.hue;
        EXPECT_TRUE(Near(hsb.saturation, c.saturation, c.saturationTolerance))
            << c.x << "," << c.y << " saturation " << std::hex << hsb.saturation;
        EXPECT_EQ(hsb.brightness, 0xFFFFFFFFu);
    }
    // The wheel is drawn at full brightness: red at the right rim.
    const Argb rim = Pixel(126, 70);
    EXPECT_GT((rim >> 16) & 0xFF, 0xF0u);
    EXPECT_LT((rim >> 8) & 0xFF, 0x30u);
    EXPECT_LT(rim & 0xFF, 0x30u);
}

TEST_F(ColorWheelTest, DraggingReportsMovesAndStopsAtTheRim)
{
    PostMouseButton(window, MouseButton::Left, true, 70, 70);
    PostMouseMove(window, 90, 70);
    PostMouseMove(window, 400, 70); // far beyond the window
    PostMouseButton(window, MouseButton::Left, false, 400, 70);
    const std::vector<Got> got = Drain();
    // Two moves and the release; the press itself sends nothing that this window asked for.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].cls, IDCMP_MOUSEMOVE);
    EXPECT_EQ(got[0].gadget, wheel);
    EXPECT_EQ(got[1].cls, IDCMP_MOUSEMOVE);
    EXPECT_EQ(got[2].cls, IDCMP_GADGETUP);
    const ColorWheelHSB hsb = GetColorWheelHSB(wheel);
    EXPECT_EQ(hsb.saturation, 0xFFFFFFFFu);
    EXPECT_LT(std::min(hsb.hue, 0u - hsb.hue), 0x01000000u); // red, on either side of 0
}

TEST_F(ColorWheelTest, SliderSetsTheBrightnessAndShowsItsRamp)
{
    // Below the knob (at the top) the ramp runs from near white to black.
    EXPECT_GT((Pixel(150, 16) >> 16) & 0xFF, 0xE0u);
    EXPECT_EQ(Pixel(150, 129), 0xFF000000u);
    // Row 70 is about halfway down the slider, which spans rows 10 to 129, so a middle grey is
    // expected.
    const Argb mid = Pixel(150, 70);
    EXPECT_GT((mid >> 16) & 0xFF, 0x60u);
    EXPECT_LT((mid >> 16) & 0xFF, 0xA0u);

    // Red at the rim, then the slider down to the bottom.
    PostMouseButton(window, MouseButton::Left, true, 128, 69);
    PostMouseButton(window, MouseButton::Left, false, 128, 69);
    (void)Drain();
    EXPECT_GT(GetColorWheelRGB(wheel).red, Byte(0xF0));
    PostMouseButton(window, MouseButton::Left, true, 150, 12);
    // Row 500 is far below the window; the knob stops at the end of its travel, reported as the
    // largest 16-bit code, 0xFFFF.
    PostMouseMove(window, 150, 500);
    PostMouseButton(window, MouseButton::Left, false, 150, 500);
    const std::vector<Got> got = Drain();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().cls, IDCMP_GADGETUP);
    EXPECT_EQ(got.back().gadget, slider);
    EXPECT_EQ(got.back().code, 0xFFFF);
    // No code here passes the slider's value on to the wheel: the wheel looks it up when asked,
    // and brightness 0 makes red 0 whatever the hue.
    const ColorWheelRGB dark = GetColorWheelRGB(wheel);
    EXPECT_EQ(dark.red, 0u);
}

TEST(ColorGadgetTest, BadSizesAndForeignGadgetsAreRefused)
{
    EXPECT_EQ(NewColorWheelGadget({.left = 0, .top = 0, .width = 0}), nullptr);
    EXPECT_EQ(NewGradientSliderGadget({.left = 0, .top = 0, .width = 20, .height = -1}), nullptr);
    // Lives on the stack, so disposing of it as if it had been allocated would corrupt memory.
    // Asked for its colour, it yields a brightness of 0.
    Gadget plain;
    EXPECT_EQ(GetColorWheelHSB(&plain).brightness, 0u);
    DisposeColorGadget(&plain); // not ours: left alone
    DisposeColorGadget(nullptr);
    // An unlinked wheel keeps its own brightness.
    Gadget *wheel = NewColorWheelGadget({.hsb = {0, 0, 0x12345678u}});
    ASSERT_NE(wheel, nullptr);
    EXPECT_EQ(GetColorWheelHSB(wheel).brightness, 0x12345678u);
    DisposeColorGadget(wheel);
    // A linked one hands its brightness to the slider, and reads it back from there.
    Gadget *slider = NewGradientSliderGadget({.value = 0});
    ASSERT_NE(slider, nullptr);
    wheel = NewColorWheelGadget({.hsb = {0, 0, Byte(0x40)}, .gradientSlider = slider});
    ASSERT_NE(wheel, nullptr);
    // The brightness makes a round trip through the slider's own value, which may cost low bits,
    // hence the tolerance of one 8-bit step.
    EXPECT_TRUE(Near(GetColorWheelHSB(wheel).brightness, Byte(0x40), kStep)) << GetColorWheelHSB(wheel).brightness;
    DisposeColorGadget(wheel);
    DisposeColorGadget(slider);
}

} // namespace
