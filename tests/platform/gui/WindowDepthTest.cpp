// What the layer tells of a window's place among the others: whether one
// covers it in front, the pointer it shows, and the display mode of its
// screen.
#include "platform/gui/GuiDrawing.h"
#include "platform/gui/GuiScreens.h"
#include "platform/gui/GuiWindows.h"

#include <gtest/gtest.h>

namespace {

using namespace gui;

class WindowDepthTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(GuiInit()); }
    void TearDown() override { GuiQuit(); }

    static Window *Open(std::int32_t left, std::int32_t top)
    {
        NewWindow nw;
        nw.left = left;
        nw.top = top;
        nw.width = 100;
        nw.height = 50;
        nw.autoAdjust = false;
        return OpenWindow(nw);
    }
};

TEST_F(WindowDepthTest, OnlyAnOverlappingWindowInFrontCounts)
{
    Window *back = Open(0, 0);
    Window *front = Open(50, 25);     // overlaps back, opened later: in front
    Window *apart = Open(400, 400);   // in front of both, overlapping neither
    ASSERT_TRUE(back && front && apart);
    EXPECT_TRUE(WindowLayerInFront(back));
    EXPECT_FALSE(WindowLayerInFront(front));
    EXPECT_FALSE(WindowLayerInFront(apart));

    WindowToFront(back);
    EXPECT_FALSE(WindowLayerInFront(back));
    EXPECT_TRUE(WindowLayerInFront(front));
    WindowToBack(back);
    EXPECT_TRUE(WindowLayerInFront(back));

    // Touching edges do not overlap.
    ChangeWindowBox(front, 100, 50, 100, 50);
    EXPECT_FALSE(WindowLayerInFront(back));
    EXPECT_FALSE(WindowLayerInFront(nullptr));
    CloseWindow(apart);
    CloseWindow(front);
    CloseWindow(back);
}

TEST_F(WindowDepthTest, PointerIsWhatWasLastSet)
{
    Window *window = Open(0, 0);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetWindowPointer(window), PointerKind::Normal);
    SetWindowPointer(window, PointerKind::Busy);
    EXPECT_EQ(GetWindowPointer(window), PointerKind::Busy);
    SetWindowPointer(window, PointerKind::Normal);
    EXPECT_EQ(GetWindowPointer(window), PointerKind::Normal);
    EXPECT_EQ(GetWindowPointer(nullptr), PointerKind::Normal);
    CloseWindow(window);
}

TEST_F(WindowDepthTest, ScreensReportTheirDisplayMode)
{
    Screen *defaultScreen = LockPubScreen("");
    ASSERT_NE(defaultScreen, nullptr);
    EXPECT_EQ(GetScreenInfo(defaultScreen).displayId, BestModeID(640, 480, 24));
    UnlockPubScreen(defaultScreen);

    NewScreen ns;
    ns.publicName = "DEPTHTEST";
    ns.displayId = 0x50031000u;
    Screen *own = OpenScreen(ns);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(GetScreenInfo(own).displayId, 0x50031000u);
    EXPECT_TRUE(CloseScreen(own));
}

} // namespace
