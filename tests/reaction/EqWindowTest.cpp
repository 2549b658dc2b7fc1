// The system-style equaliser window: levels and their texts, the curve on a
// canvas of our own, and the switch, sliders and preset pop-up driven by
// injected input.
#include "SystemWindowFixture.h"

#include "player/main/state/EqualizerSettings.h"
#include "player/playback/PlayTask.h"
#include "player/reaction/EqWindow.h"
#include "player/reaction/MainMenus.h"
#include "player/reaction/WindowBoxes.h"
#include "support/PlatformSeams.h"
#include "support/ScriptedRequesters.h"

namespace {

using namespace systemwindows;
using testsupport::Eventually;

TEST(EqLevels, ValuesLevelsAndTexts)
{
    const std::pair<int32_t, int32_t> toLevel[] = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {26, 12}, {50, 24}, {51, 24}};
    for (auto [value, level] : toLevel)
        EXPECT_EQ(EqLevelFromValue(value), level) << value;
    const std::pair<int32_t, int32_t> toValue[] = {{0, 2}, {12, 26}, {24, 50}, {30, 50}};
    for (auto [level, value] : toValue)
        EXPECT_EQ(EqValueFromLevel(level), value) << level;
    EXPECT_EQ(EqLevelText(0), "-12");
    EXPECT_EQ(EqLevelText(12), " 0");
    EXPECT_EQ(EqLevelText(24), "12");
    // A stored 51 comes back as 50 after any change in this window.
    EXPECT_EQ(EqValueFromLevel(EqLevelFromValue(51)), 50);
}

// The curve drawn into a bitmap of our own.
class EqCurveTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gui::GuiInit());
        bitmap = gui::AllocBitMap(40, 30, 32, 0, nullptr);
        ASSERT_TRUE(bitmap);
        rp = gui::CreateRastPort(bitmap.get());
        ASSERT_TRUE(rp);
    }
    void TearDown() override
    {
        rp.reset();
        bitmap.reset();
        gui::GuiQuit();
    }
    gui::Argb At(int32_t x, int32_t y) { return gui::ReadPixelColour(rp.get(), x, y); }
    // The rows of column x that hold the curve's colour.
    std::vector<int32_t> CurveRows(int32_t x, int32_t y0, int32_t h)
    {
        std::vector<int32_t> rows;
        for (int32_t y = y0; y < y0 + h; ++y)
            if (At(x, y) == kEqCurveColour)
                rows.push_back(y - y0);
        return rows;
    }
    gui::BitMapPtr bitmap;
    gui::RastPortPtr rp;
};

TEST_F(EqCurveTest, FlatBandsGiveTheMiddleRowAndTheGridStaysInside)
{
    std::array<int32_t, kEqSliders> flat;
    flat.fill(26);
    // A box of 10 columns at 5,4: the grid on columns 0..9, nothing outside.
    DrawEqCurveInto(rp.get(), 5, 4, 10, 21, flat);
    for (int32_t k = 0; k < 10; ++k) {
        const gui::Argb c = At(5 + k, 4);
        EXPECT_TRUE(c == kEqGridColour || c == kEqCurveColour) << k;
    }
    EXPECT_EQ(At(15, 4), 0u) << "the column right of the box stays untouched";
    EXPECT_EQ(At(4, 10), 0u);
    for (int32_t x : {1, 4, 7})
        EXPECT_EQ(CurveRows(5 + x, 4, 21), std::vector<int32_t>{10}) << x;

    // The preamplifier's row: 0 at the top, 26 in the middle, 51 at the bottom.
    const std::pair<int32_t, int32_t> preamp[] = {{0, 0}, {26, 10}, {51, 20}};
    for (auto [value, row] : preamp) {
        std::array<int32_t, kEqSliders> v = flat;
        v[0] = value;
        DrawEqCurveInto(rp.get(), 5, 4, 10, 21, v);
        // Column 3 lies between grid lines.
        int32_t found = -1;
        for (int32_t y = 0; y < 21; ++y)
            if (At(5 + 3, 4 + y) == kEqPreampColour)
                found = y;
        EXPECT_EQ(found, row == 10 ? -1 : row) << value << ": the curve covers the middle row";
    }
}

TEST_F(EqCurveTest, SmallSwingsSnapToTheMiddleAndRaisedBandsRise)
{
    std::array<int32_t, kEqSliders> v;
    v.fill(26);
    v[1 + 4] = 27; // 1/26 of a swing: under 0.05
    DrawEqCurveInto(rp.get(), 0, 0, 36, 21, v);
    for (int32_t x = 0; x < 36; ++x) {
        const auto rows = CurveRows(x, 0, 21);
        if (!rows.empty()) {
            EXPECT_EQ(rows.front(), 10) << x;
        }
    }
    v.fill(50);
    DrawEqCurveInto(rp.get(), 0, 0, 36, 21, v);
    EXPECT_EQ(CurveRows(17, 0, 21), std::vector<int32_t>{1}) << "raised bands draw above the middle";
}

class EqWindowTest : public SystemWindowFixture {
protected:
    int DriveUntil(const std::function<bool()> &done)
    {
        int close = 0;
        uint32_t quit = 0;
        EXPECT_TRUE(Eventually([&] {
            close |= HandleEqWindow(quit);
            return done();
        }));
        quit_ |= quit;
        return close;
    }
    uint32_t quit_ = 0;
};

TEST_F(EqWindowTest, SwitchSlidersAndPresetsDriveTheEqualiser)
{
    Config.Current.EqPre = 51;
    Config.Current.Eq060 = 1;
    Config.SavedEqValues.fill(30);
    Config.Current.Flags = 0;
    CreateEqWindow(Resources.Screen, nullptr, true);
    gui::Window *w = EqWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(reaction::GetAttrNumber(reaction::SLIDER_Level, EqWin.sliders[0]), 24);
    EXPECT_EQ(reaction::GetAttrNumber(reaction::SLIDER_Level, EqWin.sliders[1]), 0);
    (void)TakeMainRequests();

    // "On": the flag, in the play task's copy too (it equalises by that),
    // and no request.
    PlayConfig.Flags = 0;
    ClickGadget(w, EqWin.onSwitch);
    DriveUntil([] { return (Config.Current.Flags & ConfigFlags::EqOn) != 0; });
    EXPECT_NE(PlayConfig.Flags.load() & ConfigFlags::EqOn, 0);
    EXPECT_EQ(TakeMainRequests() & (1u << 3), 0u);
    ClickGadget(w, EqWin.onSwitch);
    DriveUntil([] { return (Config.Current.Flags & ConfigFlags::EqOn) == 0; });
    EXPECT_EQ(PlayConfig.Flags.load() & ConfigFlags::EqOn, 0);

    // A band dragged to the top: all eleven read back, request bit 3.
    const GadgetBox b = BoxOf(EqWin.sliders[3]);
    gui::PostMouseButton(w, gui::MouseButton::Left, true, b.CentreX(), b.CentreY());
    gui::PostMouseMove(w, b.CentreX(), b.top - 50);
    gui::PostMouseButton(w, gui::MouseButton::Left, false, b.CentreX(), b.top - 50);
    DriveUntil([] { return Config.Current.Eq310 == 50; });
    EXPECT_EQ(Config.Current.EqPre, 50) << "a stored 51 becomes 50";
    EXPECT_EQ(Config.Current.Eq060, 2);
    EXPECT_NE(TakeMainRequests() & (1u << 3), 0u);
    Snapshot(w, "system-equalizer.png");

    // The preset pop-up left without a choice resets to the saved values.
    testsupport::ScriptPopupPick(std::nullopt);
    ClickGadget(w, EqWin.preset);
    DriveUntil([] { return Config.Current.Eq310 == 30 && Config.Current.EqPre == 30; });
    EXPECT_EQ(reaction::GetAttrNumber(reaction::SLIDER_Level, EqWin.sliders[3]), EqLevelFromValue(30));
    EXPECT_NE(TakeMainRequests() & (1u << 3), 0u);
    // Reset from the pop-up: the same.
    Config.Current.Eq16k = 3;
    testsupport::ScriptPopupPick(kPresetReset);
    ClickGadget(w, EqWin.preset);
    DriveUntil([] { return Config.Current.Eq16k == 30; });

    // The close gadget asks to close; closing stores the position.
    gui::PostCloseWindow(w);
    EXPECT_EQ(DriveUntil([] { return exec::PortIsEmpty(Resources.WindowPort); }), 1);
    int32_t x = -1, y = -1;
    ASSERT_TRUE(Ui().WindowPosition(kBoxEqualizer, x, y));
    CloseEqWindow();
    EXPECT_EQ(Config.Current.EQWinX, x);
    EXPECT_EQ(Config.Current.EQWinY, y);
    EXPECT_EQ(EqWindow(), nullptr);
    int32_t a = -9, c = -9;
    EXPECT_FALSE(Ui().WindowPosition(kBoxEqualizer, a, c));
    EXPECT_EQ(a, -9);
}

TEST_F(EqWindowTest, WithoutPopUpMenusThePresetButtonResets)
{
    testsupport::SetClassAvailable("popupmenu.class", false);
    Config.SavedEqValues.fill(40);
    CreateEqWindow(Resources.Screen, nullptr, true);
    testsupport::SetClassAvailable("popupmenu.class", true);
    ASSERT_NE(EqWindow(), nullptr);
    EXPECT_EQ(reaction::GetAttr(reaction::GA_Text, EqWin.preset)->text, "Reset");
    EXPECT_EQ(EqWin.presetMenu, nullptr);
    ClickGadget(EqWindow(), EqWin.preset);
    DriveUntil([] { return Config.Current.Eq16k == 40 && Config.Current.EqPre == 40; });
}

TEST_F(EqWindowTest, LifeCycleAndWidthOfTheMainWindow)
{
    // No object: nothing happens.
    HideEqWindow();
    EXPECT_EQ(ShowEqWindow(), nullptr);
    uint32_t quit = 0;
    EXPECT_EQ(HandleEqWindow(quit), 0);
    SetEqWindowScreenTitle("x");
    DrawEqCurve();

    ASSERT_NE(OpenMain(), nullptr);
    int32_t mainWidth = 0, mainHeight = 0;
    ASSERT_TRUE(Ui().WindowSize(kBoxMain, mainWidth, mainHeight));
    CreateEqWindow(Resources.Screen, nullptr, false);
    ASSERT_NE(EqWindow(), nullptr);
    EXPECT_EQ(EqWin.mainWidth, mainWidth);
    reaction::Object *object = EqWin.object;
    CreateEqWindow(Resources.Screen, nullptr, true);
    EXPECT_EQ(EqWin.object, object) << "only raised";
    // The curve is there once the window is open.
    EXPECT_GT(EqWin.boxWidth, 0);
    EXPECT_EQ(gui::ReadPixelColour(gui::WindowRastPort(EqWindow()), EqWin.boxLeft + 1, EqWin.boxTop + EqWin.boxHeight / 2),
              kEqCurveColour);
    // Iconify keeps the object and its values.
    HideEqWindow();
    EXPECT_EQ(EqWindow(), nullptr);
    EXPECT_EQ(EqWin.object, object);
    ASSERT_NE(ShowEqWindow(), nullptr);
    // Menu picks of this window go to the strip it carries.
    EXPECT_EQ(gui::WindowMenuStrip(EqWindow()), MainMenuStrip());
    CommandKey(EqWindow(), 0x10); // Q
    EXPECT_TRUE(Eventually([&] {
        (void)HandleEqWindow(quit);
        return quit == 1;
    }));
}

TEST_F(EqWindowTest, MenuRebuildReplacesTheStripInEveryWindow)
{
    ASSERT_NE(OpenMain(), nullptr);
    CreateEqWindow(Resources.Screen, nullptr, false);
    gui::MenuStrip *old = MainMenuStrip();
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(gui::WindowMenuStrip(MainWindow()), old);
    EXPECT_EQ(gui::WindowMenuStrip(EqWindow()), old);
    // The rebuild of the main loop, while the equaliser window is hidden.
    HideEqWindow();
    FreeMainWindowMenus();
    CreateMainWindowMenus(Resources.Screen, nullptr);
    gui::MenuStrip *fresh = MainMenuStrip();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(gui::WindowMenuStrip(MainWindow()), fresh);
    ASSERT_NE(ShowEqWindow(), nullptr);
    EXPECT_EQ(gui::WindowMenuStrip(EqWindow()), fresh) << "the reopened window carries the new strip";
    // A pick there still works (and is decoded with that strip).
    uint32_t quit = 0;
    CommandKey(EqWindow(), 0x10);
    EXPECT_TRUE(Eventually([&] {
        (void)HandleEqWindow(quit);
        return quit == 1;
    }));
}

} // namespace

namespace {

bool Overlap(const gui::WindowBox &a, const gui::WindowBox &b)
{
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
           b.top < a.top + a.height;
}

// The equaliser's stored place came from the skinned interface (just below
// the 116-pixel skinned main window), where it covers the system-style
// main window's toolbar: it opens beside the main window instead. A place
// clear of it stays.
TEST_F(EqWindowTest, OpensBesideTheMainWindowRatherThanOverIt)
{
    ASSERT_NE(OpenMain(), nullptr);
    Config.Current.Flags &= ~ConfigFlags::SystemBoxes;
    const gui::WindowBox main = gui::GetWindowBox(MainWindow());
    Config.Current.EQWinX = main.left;
    Config.Current.EQWinY = main.top + 116;
    ASSERT_LT(Config.Current.EQWinY, main.top + main.height);
    CreateEqWindow(Resources.Screen, nullptr, false);
    ASSERT_NE(EqWindow(), nullptr);
    const gui::WindowBox eq = gui::GetWindowBox(EqWindow());
    EXPECT_FALSE(Overlap(eq, main)) << eq.left << "," << eq.top;
    EXPECT_EQ(eq.left, main.left + main.width + 8);
    EXPECT_EQ(eq.top, main.top + 116);
    CloseEqWindow();

    Config.Current.EQWinX = main.left;
    Config.Current.EQWinY = main.top + main.height + 40;
    CreateEqWindow(Resources.Screen, nullptr, false);
    ASSERT_NE(EqWindow(), nullptr);
    EXPECT_EQ(gui::GetWindowBox(EqWindow()).left, main.left);
    EXPECT_EQ(gui::GetWindowBox(EqWindow()).top, main.top + main.height + 40);
}

// A place the user gave the window stays, over the main window or not: one
// stored while the system style ran, and one given after the first opening
// moved a box of the skinned interface.
TEST_F(EqWindowTest, KeepsAPlaceTheUserGaveItOverTheMainWindow)
{
    ASSERT_NE(OpenMain(), nullptr);
    const gui::WindowBox main = gui::GetWindowBox(MainWindow());
    const int32_t x = main.left + 10, y = main.top + 20;
    Config.Current.Flags |= ConfigFlags::SystemBoxes;
    Config.Current.EQWinX = x;
    Config.Current.EQWinY = y;
    CreateEqWindow(Resources.Screen, nullptr, false);
    ASSERT_NE(EqWindow(), nullptr);
    EXPECT_EQ(gui::GetWindowBox(EqWindow()).left, x);
    EXPECT_EQ(gui::GetWindowBox(EqWindow()).top, y);
    CloseEqWindow();

    // A new start with the skinned interface's box: moved once, then the
    // user puts it back over the main window, closes and opens it again.
    ForgetPlacedBoxes();
    Config.Current.Flags &= ~ConfigFlags::SystemBoxes;
    CreateEqWindow(Resources.Screen, nullptr, false);
    ASSERT_NE(EqWindow(), nullptr);
    gui::WindowBox eq = gui::GetWindowBox(EqWindow());
    EXPECT_FALSE(Overlap(eq, main)) << eq.left << "," << eq.top;
    gui::ChangeWindowBox(EqWindow(), x, y, eq.width, eq.height);
    ASSERT_TRUE(testsupport::Eventually([&] { return gui::GetWindowBox(EqWindow()).left == x; }));
    CloseEqWindow();
    EXPECT_EQ(Config.Current.EQWinX, x);
    CreateEqWindow(Resources.Screen, nullptr, false);
    ASSERT_NE(EqWindow(), nullptr);
    eq = gui::GetWindowBox(EqWindow());
    EXPECT_EQ(eq.left, x);
    EXPECT_EQ(eq.top, y);
}

} // namespace
