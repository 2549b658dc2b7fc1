// Lumaband's window without a display: where it opens, its pens, a frame
// written through the pens, the title, and the keys and gadget that end it.
#include "plugins/lumaband/LumabandProgram.h"
#include "plugins/PluginSlots.h"

#include "platform/gui/GuiInternal.h"
#include "platform/gui/InputFunnel.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Runs the window's init, drawing, title and input functions directly on the test's thread, with
// no loop or task behind them. All of them work on the global Lumaband, which the fixture
// initialises and cleans up around each test. Colours are read back from the window and compared
// with the colours of the pens, because the pen numbers depend on what the screen could match.
class LumabandWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gui::GuiInit());
        ASSERT_TRUE(LumabandInit());
    }
    void TearDown() override
    {
        // The window and pens belong to the GUI, so they are given back before it shuts down.
        LumabandCleanup();
        gui::GuiQuit();
    }
    // The top byte is masked off here and in PenColour, so that comparisons look at red, green and
    // blue only.
    gui::Argb Pixel(int x, int y) { return gui::ReadPixelColour(gui::WindowRastPort(Lumaband.window), x, y) & 0xFFFFFFu; }
    gui::Argb PenColour(std::uint8_t pen)
    {
        return gui::GetPenColour(gui::GetColorMap(Lumaband.screen), pen) & 0xFFFFFFu;
    }
};

TEST_F(LumabandWindow, OpensAtItsPlaceWithItsPens)
{
    const gui::WindowBox box = gui::GetWindowBox(Lumaband.window);
    EXPECT_EQ(box.left, 50);
    EXPECT_EQ(box.top, 50);
    EXPECT_EQ(box.width, 512);
    EXPECT_EQ(box.height, 132);
    EXPECT_EQ(Lumaband.window->title, "Luma Band 1.7");
    EXPECT_EQ(Lumaband.window->screenTitle, "Luma Band 1.7");
    // Best matches within the icon precision: each within 8 of its colour.
    auto near = [](gui::Argb a, gui::Argb b) {
        // Each 8 bit part is compared on its own; a difference of the whole numbers would let red
        // outweigh blue.
        for (int shift : {0, 8, 16})
            if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 8)
                return false;
        return true;
    };
    EXPECT_TRUE(near(PenColour(Lumaband.pens.gradient[0]), 0xFF0000u));
    EXPECT_TRUE(near(PenColour(Lumaband.pens.gradient[64]), 0xFFFF00u));
    EXPECT_TRUE(near(PenColour(Lumaband.pens.gradient[127]), 0xFFFFFCu));
    EXPECT_TRUE(near(PenColour(Lumaband.pens.trace), 0x22FF02u));
}

TEST_F(LumabandWindow, AFrameGoesToTheWindowThroughThePens)
{
    plugtest::Slot left{}, right{};
    plugtest::Frames frames{};
    // The left half is mirrored: column x shows entry 256 - x, so this puts a bar of 40 in column
    // 30.
    plugtest::SetEntry(left, 256 - 30, 40);
    plugtest::SetSample(frames, 100, 1, 32767);
    LumabandDrawData({left.data(), right.data(), frames.data()});
    EXPECT_EQ(Pixel(0, 0), 0x000000u) << "background: screen pen 1";
    EXPECT_EQ(Pixel(30, 130), PenColour(Lumaband.pens.gradient[0]));
    // A bar of 40 fills rows 130 up to 91 with gradient steps 0 to 39, and its peak mark sits one
    // row above, at 90.
    EXPECT_EQ(Pixel(30, 91), PenColour(Lumaband.pens.gradient[39]));
    EXPECT_EQ(Pixel(30, 90), 0xFFFFFFu) << "peak: screen pen 2";
    EXPECT_EQ(Pixel(30, 65), 0x22FF02u) << "trace";
    // The right half starts at column 255, so frame 100 lands in column 355.
    EXPECT_EQ(Pixel(355, 2), 0x22FF02u) << "right sample of frame 100 at full scale";
}

TEST_F(LumabandWindow, TitlesAreFormattedAndCut)
{
    LumabandSetTitle("Night Drive");
    EXPECT_EQ(Lumaband.window->title, "Tarnvale: Night Drive");
    EXPECT_EQ(Lumaband.window->screenTitle, "Tarnvale Luma Band Plugin 1.7");
    LumabandSetTitle(std::string(2000, 'n'));
    EXPECT_EQ(Lumaband.window->title.size(), 255u);
}

TEST_F(LumabandWindow, EscAndTheCloseGadgetEndItOnlyOnceTheMessagesAreReplied)
{
    struct Case {
        const char *what;
        void (*post)(gui::Window *);
        bool ends;
    };
    const Case cases[] = {
        {"Esc", [](gui::Window *w) { gui::PostRawKey(w, 0x45, true); }, true},
        {"close", [](gui::Window *w) { gui::PostCloseWindow(w); }, true},
        {"other key", [](gui::Window *w) { gui::PostRawKey(w, 0x20, true); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // An ending case may leave this set, which would make the next case look ended too.
        Lumaband.quit = false;
        c.post(Lumaband.window);
        EXPECT_EQ(LumabandHandleWindow(), c.ends);
        // Holds for the ending cases as well: the messages must be taken off the port before the
        // result is returned.
        EXPECT_TRUE(exec::PortIsEmpty(gui::WindowUserPort(Lumaband.window)));
    }
}

} // namespace
