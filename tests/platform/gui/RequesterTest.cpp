// Requesters, pop-up menus, screens and window state, headless.
#include "platform/gui/GuiInternal.h"
#include "support/PlatformSeams.h"
#include "support/ScriptedRequesters.h"

#include <gtest/gtest.h>

namespace {

using namespace gui;

// Brackets each test with GuiInit and GuiQuit. A fatal failure in SetUp skips the test body, but
// TearDown still runs.
class GuiStateTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(GuiInit()); }
    void TearDown() override { GuiQuit(); }
};

TEST_F(GuiStateTest, EasyRequestWithoutDisplayAnswersTheRightmostButton)
{
    const EasyStruct easy{"Tarnvale", "Welcome!\nRead the guide?", "_Now|Maybe|_Later"};
    // The capture has to start before the request, because without a display the title and text go
    // to stderr, where the checks below look for them.
    testing::internal::CaptureStderr();
    EXPECT_EQ(EasyRequest(nullptr, easy), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Tarnvale"), std::string::npos);
    EXPECT_NE(err.find("Read the guide?"), std::string::npos);
    // A scripted answer takes the place of the default 0 that stood for "_Later" above.
    testsupport::ScriptRequesterAnswer(2);
    EXPECT_EQ(EasyRequest(nullptr, easy), 2);
    // The bar separates the buttons, and the underscore is dropped from the label.
    EXPECT_EQ(SplitButtons("_Now|Later"), (std::vector<std::string>{"Now", "Later"}));
    EXPECT_EQ(SplitButtons("Ok"), (std::vector<std::string>{"Ok"}));
}

TEST_F(GuiStateTest, PopupPickUpdatesItsGroup)
{
    PopupMenu menu;
    // Bars and Scope share group 7 and Bars starts checked, so picking 2 must check Scope and
    // clear Bars. Peaks has group 0, so picking 3 flips it alone, from unchecked to checked.
    menu.items = {{PopupItem::Kind::Title, "Analyser", 0, false, false, 0, {}},
                  {PopupItem::Kind::Bar, "", 0, false, false, 0, {}},
                  {PopupItem::Kind::Sub, "Mode", 0, false, false, 0,
                   {{PopupItem::Kind::Item, "Bars", 1, true, true, 7, {}},
                    {PopupItem::Kind::Item, "Scope", 2, true, false, 7, {}}}},
                  {PopupItem::Kind::Item, "Peaks", 3, true, false, 0, {}}};
    Window *w = OpenWindow(NewWindow{});
    EXPECT_EQ(OpenPopupMenu(w, menu), std::nullopt) << "nothing scripted: no pick";
    testsupport::ScriptPopupPick(2u);
    EXPECT_EQ(OpenPopupMenu(w, menu), std::optional<std::uint32_t>(2u));
    EXPECT_TRUE(FindPopupItem(menu, 2)->checked);
    EXPECT_FALSE(FindPopupItem(menu, 1)->checked);
    testsupport::ScriptPopupPick(3u);
    EXPECT_EQ(OpenPopupMenu(w, menu), std::optional<std::uint32_t>(3u));
    EXPECT_TRUE(FindPopupItem(menu, 3)->checked);
    testsupport::ScriptPopupPick(std::nullopt);
    EXPECT_EQ(OpenPopupMenu(w, menu), std::nullopt);
    // An id that no item carries gives null, so a caller unsure of the id must test the result
    // before using it.
    EXPECT_EQ(FindPopupItem(menu, 99), nullptr);
    CloseWindow(w);
}

TEST_F(GuiStateTest, ScreensLocksVisualInfoAndOwnScreens)
{
    Screen *wb = LockPubScreen("");
    ASSERT_NE(wb, nullptr);
    EXPECT_EQ(LockPubScreen("Workbench"), wb);
    // Gives back one of the two locks taken on this screen; the other is held to the end of the
    // test, as wb is used until then.
    UnlockPubScreen(wb);
    EXPECT_EQ(LockPubScreen("TARNVALE"), nullptr);
    NewScreen ns;
    ns.publicName = "TARNVALE";
    Screen *own = OpenScreen(ns);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(OpenScreen(ns), nullptr) << "the name is taken";
    // The name is matched without regard to case, and the lock this takes is what makes the next
    // CloseScreen refuse.
    EXPECT_EQ(LockPubScreen("tarnvale"), own);
    EXPECT_FALSE(CloseScreen(own)) << "locked";
    UnlockPubScreen(own);
    NewWindow nw;
    nw.screen = own;
    Window *w = OpenWindow(nw);
    EXPECT_FALSE(CloseScreen(own)) << "a window is open on it";
    CloseWindow(w);
    EXPECT_TRUE(CloseScreen(own));
    EXPECT_EQ(GetScreenDrawInfo(wb)->pens[TEXTPEN], 1);
    VisualInfo *vi = GetVisualInfo(wb);
    EXPECT_NE(vi, nullptr);
    FreeVisualInfo(vi);
    // Armed right before the call, so that the failing allocation falls inside GetVisualInfo,
    // which must then return null.
    testsupport::FailNextAllocationOnThisThread();
    EXPECT_EQ(GetVisualInfo(wb), nullptr);
    testsupport::SetAllocationHook({});
    EXPECT_NE(BestModeID(640, 480, 16), INVALID_ID);
    EXPECT_EQ(BestModeID(0, 480, 16), INVALID_ID);
    UnlockPubScreen(wb);
}

TEST_F(GuiStateTest, WindowBoxIsAdjustedOntoTheScreenAndKeptInLimits)
{
    NewWindow nw;
    nw.left = 5000;
    nw.top = -20;
    nw.width = 275;
    nw.height = 116;
    nw.minWidth = 275;
    nw.minHeight = 116;
    nw.title = "Tarnvale";
    Window *w = OpenWindow(nw);
    WindowBox box = GetWindowBox(w);
    EXPECT_EQ(box.left, GetScreenInfo(nullptr).width - 275);
    EXPECT_EQ(box.top, 0);
    RastPort *rp = WindowRastPort(w);
    SetAPen(rp, 2);
    // The corners are inclusive: 0 to 274 and 0 to 115 fill the whole 275 by 116 window with pen
    // 2.
    RectFill(rp, 0, 0, 274, 115);
    // The width of 100 is raised to the minimum of 275 while the height grows from 116 to 300, so
    // row 115 is the last old one and row 116 the first new one. The RastPort fetched before the
    // change is still used after it.
    ChangeWindowBox(w, 10, 20, 100, 300);
    box = GetWindowBox(w);
    EXPECT_EQ(box.width, 275) << "not below the minimum";
    EXPECT_EQ(box.height, 300);
    EXPECT_EQ(ReadPixelColour(rp, 274, 115), 0xFFFFFFFFu) << "the old pixels stay";
    EXPECT_EQ(ReadPixelColour(rp, 274, 116), 0xFFAAAAAAu) << "new ones are pen 0";
    // An empty optional leaves the window title as it was; only the screen title changes.
    SetWindowTitles(w, std::nullopt, "Screen title");
    EXPECT_EQ(w->title, "Tarnvale");
    EXPECT_EQ(w->screenTitle, "Screen title");
    WindowToBack(w);
    WindowToFront(w);
    CloseWindow(w);
}

} // namespace
