// Flarix as a program in a task of its own: tool types, the effect window
// following the player's main window, the settings window, the colour
// editor and the requesters answering the player meanwhile.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "platform/asl/AslInternal.h"
#include "platform/exec/ExecLists.h"
#include "platform/gui/ColorWheel.h"
#include "platform/gui/GadTools.h"
#include "platform/gui/InputFunnel.h"
#include "plugins/flarix/FlarixProgram.h"
#include "support/TestSupport.h"
#include "support/PlatformSeams.h"
#include "support/ScriptedRequesters.h"
#include "tests/plugins/PluginWindows.h"

namespace flarix {
namespace {

using plugtest::WindowTitled;
using plugtest::WindowsTitled;
using testsupport::Eventually;

// Checks tool type parsing first, then drives the effect program in two ways. Tests on
// FlarixProgram run init, loop and cleanup in a separate task and act on it through posted input,
// pushed window states and signals; the settings window tests mostly call the handlers directly on
// the test's thread. Both ways work on the one global Flarix, which is reset around each test.
// Results from the task are awaited with Eventually, and a drawn frame or an answered state serves
// as proof that earlier input has been handled.
TEST(FlarixToolTypes, ArgumentsDecideWhereTheyExist)
{
    testsupport::TempDir dir;
    // The icon file written for the first name stays in the directory from case to case, so cases
    // without an icon need a name that never gets an .info file.
    const std::string withIcon = dir / "Flarix", without = dir / "Other";
    // An argument wins over the icon: icon yes with argument no gives 0. With no icon, an empty
    // argument list gives 0, but an unrelated word such as OTHER=1 gives 1. The case of the value
    // does not matter.
    struct Case {
        const char *icon; // null: no icon
        std::vector<std::string> words;
        std::int16_t flag;
    } cases[] = {
        {"AUTOICONIFY=yes", {}, 1},          {"AUTOICONIFY=no", {}, 0},
        {"AUTOICONIFY=YES", {}, 1},          {nullptr, {}, 0},
        {nullptr, {"AUTOICONIFY=no"}, 0},    {nullptr, {"OTHER=1"}, 1},
        {"AUTOICONIFY=yes", {"AUTOICONIFY=no"}, 0}, {"AUTOICONIFY=no", {"AUTOICONIFY=Yes"}, 1},
    };
    for (const Case &c : cases) {
        const std::string program = c.icon ? withIcon : without;
        if (c.icon)
            testsupport::WriteFile(program + ".info", std::string(c.icon) + "\n");
        std::vector<const char *> argv{program.c_str()};
        // By reference, because argv keeps pointers into these strings; pointers into a loop copy
        // would dangle by the time of the call.
        for (const std::string &w : c.words)
            argv.push_back(w.c_str());
        // The count includes the program path in argv[0], so a case without words passes 1.
        EXPECT_EQ(ReadFlarixToolTypes(int(argv.size()), argv.data()), c.flag)
            << (c.icon ? c.icon : "no icon") << " + " << c.words.size() << " words";
    }
}

class FlarixProgram : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gui::GuiInit());
        testsupport::ResetAsl();
        // Flarix is global and would otherwise carry the settings of the test before into this
        // one.
        ResetFlarix();
        RegisterFlarixServices();
    }
    void TearDown() override
    {
        // The task goes first: its function uses Flarix, port and answeredAtEnd, and resetting
        // them under a running loop would be a race.
        program.Stop();
        // Only for an init made on the test's own thread; the task's function does its own
        // cleanup.
        if (ownThread)
            FlarixCleanup();
        ResetFlarix();
        testsupport::ResetAsl();
        gui::GuiQuit();
    }
    // Init and loop in the program's task; true once the effect window is up.
    bool StartLoop()
    {
        program.Start(port, [this](const plugclient::PortSide &side) {
            Flarix.port = side;
            if (FlarixInit())
                FlarixLoop();
            // Runs after a failed init as well, so a partly built program is taken down too.
            FlarixCleanup();
            // Read after the cleanup, so the count covers every answer given up to the end of the
            // program.
            answeredAtEnd = port.Answered();
        });
        // Waits for the task as well as the window, because callers signal the one and look up the
        // other straight away.
        return Eventually([&] { return program.ready && WindowTitled(kWindowTitle); });
    }
    // Declared before program and therefore destroyed after it, so the task object never outlives
    // the port it was started with.
    plugtest::FakePort port;
    plugtest::ProgramTask program;
    // Stays -1 until the task's function has run to its end; atomic because the task writes it and
    // the test reads it.
    std::atomic<int> answeredAtEnd{-1};
    // True when init ran on the test's thread, which makes TearDown responsible for the cleanup.
    bool ownThread = false;
};

TEST_F(FlarixProgram, EffectWindowFollowsThePlayersMainWindow)
{
    ASSERT_TRUE(StartLoop());
    gui::PostHostBox(WindowTitled(kWindowTitle), 40, 50, 300, 200);
    // Once a frame is drawn, the new size has been handled.
    program.Signal(program.data);
    ASSERT_TRUE(Eventually([&] { return port.dataTaken > 0; }));

    port.PushState(false);
    // Pushing a state does not wake the loop by itself in these tests; each push is followed by
    // its signal.
    program.Signal(program.windowState);
    ASSERT_TRUE(Eventually([&] { return !WindowTitled(kWindowTitle); }));
    // One answer for each pushed state: 1 after the hide, 2 after the show.
    EXPECT_EQ(port.Answered(), 1);
    port.PushState(true);
    program.Signal(program.windowState);
    ASSERT_TRUE(Eventually([&] { return WindowTitled(kWindowTitle) != nullptr; }));
    // The window is looked up again, since the earlier one was closed. Its size must be the 300 x
    // 200 set before the hide, not the default.
    const gui::WindowBox box = gui::GetWindowBox(WindowTitled(kWindowTitle));
    EXPECT_EQ(box.width, 300);
    EXPECT_EQ(box.height, 200);
    EXPECT_EQ(port.Answered(), 2);
}

TEST_F(FlarixProgram, BreakAnswersEveryWaitingWindowStateFirst)
{
    ASSERT_TRUE(StartLoop());
    port.PushState(false);
    port.PushState(true);
    port.PushState(false);
    // Both bits go in one call, so the loop can wake with the break and three unanswered states
    // pending at once.
    program.Signal(program.windowState | exec::SIGBREAKF_CTRL_C);
    ASSERT_TRUE(Eventually([&] { return program.ended.load(); }));
    EXPECT_EQ(answeredAtEnd, 3);
}

TEST_F(FlarixProgram, RightButtonOpensOneSettingsWindow)
{
    ASSERT_TRUE(StartLoop());
    gui::Window *effect = WindowTitled(kWindowTitle);
    gui::PostMouseButton(effect, gui::MouseButton::Right, true, 20, 20);
    gui::PostMouseButton(effect, gui::MouseButton::Right, false, 20, 20);
    ASSERT_TRUE(Eventually([&] { return WindowTitled(kConfigTitle) != nullptr; }));
    gui::PostMouseButton(effect, gui::MouseButton::Right, true, 20, 20);
    gui::PostMouseButton(effect, gui::MouseButton::Right, false, 20, 20);
    // A data signal after the second press: once it is drawn the press was handled.
    const int before = port.dataTaken;
    program.Signal(program.data);
    ASSERT_TRUE(Eventually([&] { return port.dataTaken > before; }));
    EXPECT_EQ(WindowsTitled(kConfigTitle).size(), 1u);
    // Esc in the settings window closes it, and the program goes on.
    gui::PostRawKey(WindowTitled(kConfigTitle), 0x45, true);
    ASSERT_TRUE(Eventually([&] { return !WindowTitled(kConfigTitle); }));
    EXPECT_FALSE(program.ended);
}

TEST_F(FlarixProgram, ResizeChangesTheNextFrameAndEscEnds)
{
    ASSERT_TRUE(StartLoop());
    gui::Window *effect = WindowTitled(kWindowTitle);
    gui::PostHostBox(effect, 10, 10, 400, 300);
    // The marker may only be painted once the window has its new size, as column 399 has to exist
    // by then.
    ASSERT_TRUE(Eventually([&] { return gui::GetWindowBox(effect).width == 400; }));
    gui::RastPort *rp = gui::WindowRastPort(effect);
    // A marker in the far corner: only a frame scaled to 400 x 300 reaches it.
    gui::SetAPenColor(rp, 0xFF123456);
    // A single pixel: at 400 x 300 the last column is 399 and the last row 299.
    gui::RectFill(rp, 399, 299, 399, 299);
    ASSERT_TRUE(Eventually([&] {
        // Signalled again on each poll, because one frame could still have been drawn at the old
        // size and would leave the marker standing.
        program.Signal(program.data);
        return gui::ReadPixelColour(rp, 399, 299) == 0xFF000000u;
    }));
    gui::PostRawKey(effect, 0x45, true);
    EXPECT_TRUE(Eventually([&] { return program.ended.load(); }));
}

TEST_F(FlarixProgram, CloseGadgetEnds)
{
    ASSERT_TRUE(StartLoop());
    gui::PostCloseWindow(WindowTitled(kWindowTitle));
    EXPECT_TRUE(Eventually([&] { return program.ended.load(); }));
}

// --- The settings window's handling, on the test's own thread ---------------

class FlarixSettingsWindow : public FlarixProgram {
protected:
    void SetUp() override
    {
        FlarixProgram::SetUp();
        // Set before the init, so that TearDown cleans up even when one of the assertions below
        // fails.
        ownThread = true;
        ASSERT_TRUE(FlarixInit());
        ASSERT_TRUE(OpenConfigWindow());
    }
    // Imitates a slider being dragged: the new level travels in the event's code, and the gadget
    // tells which setting it belongs to. The gadget's index in Flarix.gadgets is its id.
    void Slide(int id, std::int16_t level)
    {
        HandleConfigEvent(gui::IDCMP_MOUSEMOVE, std::uint16_t(level), Flarix.gadgets[std::size_t(id)]);
    }
    void Press(int id) { HandleConfigEvent(gui::IDCMP_GADGETUP, 0, Flarix.gadgets[std::size_t(id)]); }
    testsupport::TempDir dir;
};

TEST_F(FlarixSettingsWindow, SlidersStoreTheirSettings)
{
    // Some settings are not stored as the level itself: fade speed is the level plus 5 (65 gives
    // 70), line height is a power of two (5 gives 32) and the peak age is the level plus 1 (20
    // gives 21). The other three are stored unchanged.
    struct Case {
        int id;
        std::int16_t level;
        std::size_t offset;
        std::uint8_t value;
    } cases[] = {{0, 0, kFadeSpeed, 5}, {0, 65, kFadeSpeed, 70}, {1, 5, kLineHeight, 32}, {2, 4, kLineDecay, 4},
                 {3, 1, kWidthShift, 1}, {4, 2, kPeakDecay, 2},  {5, 20, kMaxPeakAge, 21}};
    for (const Case c : cases) {
        Slide(c.id, c.level);
        EXPECT_EQ(Flarix.settings.Byte(c.offset), c.value) << c.id;
    }
    UpdateConfigGadgets();
    // The way back from setting to level, for the last value each slider was given: 70 shows as
    // 65, 32 as 5 and 21 as 20.
    const std::int16_t shown[6] = {65, 5, 4, 1, 2, 20};
    for (int id = 0; id < 6; ++id)
        EXPECT_EQ(gui::GT_GetGadgetAttrs(Flarix.gadgets[std::size_t(id)]).level.value_or(-1), shown[id]) << id;
}

TEST_F(FlarixSettingsWindow, CancelAfterLoadRestoresTheLoadedValues)
{
    EffectSettings file = DefaultSettings();
    file.SetByte(kFadeSpeed, 33);
    file.SetWord(kEffectWidth, 512);
    ASSERT_TRUE(WriteSettingsFile(dir / "x.FlarixPrefs", file));
    // The answer must be in place before the press, because the requester is asked while the press
    // is being handled.
    testsupport::ScriptAslAnswer({true, dir.Path().string(), {"x.FlarixPrefs"}, "#?.FlarixPrefs"});
    Press(14);
    EXPECT_EQ(Flarix.settings.Byte(kFadeSpeed), 33);
    Slide(0, 60);
    // Level 60 plus the offset of 5.
    EXPECT_EQ(Flarix.settings.Byte(kFadeSpeed), 65);
    Press(16);
    // Cancel goes back to the 33 from the file, so loading also replaces the values that cancel
    // restores.
    EXPECT_EQ(Flarix.settings.Byte(kFadeSpeed), 33);
    EXPECT_TRUE(Flarix.closeRequest);
    // The loaded size takes effect when the effect window opens next.
    CloseFlarixWindow();
    ASSERT_TRUE(OpenFlarixWindow());
    EXPECT_EQ(gui::GetWindowBox(Flarix.effectWindow).width, 512);
}

TEST_F(FlarixSettingsWindow, CloseGadgetKeepsTheEdits)
{
    Slide(3, 4);
    HandleConfigEvent(gui::IDCMP_CLOSEWINDOW, 0, nullptr);
    // The event only leaves a request; no loop runs here to act on it, so the test closes the
    // window itself.
    EXPECT_TRUE(Flarix.closeRequest);
    CloseConfigWindow();
    EXPECT_EQ(Flarix.settings.Byte(kWidthShift), 4);
}

TEST_F(FlarixSettingsWindow, SaveWithTheEffectWindowClosedKeepsItsStoredBox)
{
    Flarix.settings.SetWord(kEffectLeft, 123);
    Flarix.settings.SetWord(kEffectWidth, 700);
    // Without this window there is no live box to read, so the save has to take the 123 and 700
    // from the settings.
    CloseFlarixWindow();
    testsupport::ScriptAslAnswer({true, dir.Path().string(), {"s.FlarixPrefs"}, ""});
    Press(15);
    EffectSettings saved;
    ASSERT_EQ(ReadSettingsFile(dir / "s.FlarixPrefs", saved), kSettingsBytes);
    EXPECT_EQ(saved.Word(kEffectLeft), 123);
    EXPECT_EQ(saved.Word(kEffectWidth), 700);
    // The settings window is still open, so its actual position is what gets saved.
    EXPECT_EQ(saved.Word(kConfigLeft), gui::GetWindowBox(Flarix.configWindow).left);
}

TEST_F(FlarixSettingsWindow, ColourEditorPicksFromTheWheel)
{
    // The editor runs modally in the program's task; the test is the user.
    ownThread = false;
    // SetUp has already initialised Flarix on this thread. That has to be undone before the task
    // initialises the same global again.
    CloseConfigWindow();
    FlarixCleanup();
    program.Start(port, [this](const plugclient::PortSide &side) {
        Flarix.port = side;
        // This call returns only after the editor has closed, so the task ends soon after the test
        // closes it.
        if (FlarixInit() && OpenConfigWindow())
            HandleConfigEvent(gui::IDCMP_GADGETUP, 0, Flarix.gadgets[6]); // "Set": line colour 2
        FlarixCleanup();
    });
    ASSERT_TRUE(Eventually([&] { return WindowTitled(kColourTitle) != nullptr; }));
    gui::Window *editor = WindowTitled(kColourTitle);
    EXPECT_TRUE(Eventually(
        [&] { return gui::GetWindowPointer(WindowTitled(kWindowTitle)) == gui::PointerKind::Busy; }));
    // The rim of the wheel on the right is red.
    gui::PostMouseButton(editor, gui::MouseButton::Left, true, 10 + 118, 10 + 60);
    gui::PostMouseButton(editor, gui::MouseButton::Left, false, 10 + 118, 10 + 60);
    gui::PostCloseWindow(editor);
    // Waiting for the end keeps the test from reading the settings while the task may still write
    // them. The settings outlast the cleanup.
    ASSERT_TRUE(Eventually([&] { return program.ended.load(); }));
    const std::uint32_t colour = Flarix.settings.Colour(0, 2);
    EXPECT_EQ(colour >> 24, 0xFFu);
    // Bounds rather than exact values, since the clicked point need not be pure red: a strong red
    // part with little green and blue.
    EXPECT_GT((colour >> 16) & 0xFF, 0xE0u);
    EXPECT_LT((colour >> 8) & 0xFF, 0x40u);
    EXPECT_LT(colour & 0xFF, 0x40u);
}

// Without either colour gadget class the editor says so and the colour
// stays as it was.
TEST_F(FlarixSettingsWindow, ColourEditorWithoutItsGadgetClassesKeepsTheColour)
{
    for (const char *missing : {kColorWheelClass, kGradientSliderClass}) {
        SCOPED_TRACE(missing);
        testsupport::SetLibraryAvailable(missing, false);
        testing::internal::CaptureStderr();
        EXPECT_EQ(ColorEditor(0xFF123456u), 0xFF123456u);
        const std::string err = testing::internal::GetCapturedStderr();
        // Made available again at once, so the next pass lacks only the other class and later
        // tests lack neither.
        testsupport::SetLibraryAvailable(missing, true);
        EXPECT_NE(err.find("Couldn't open colorwheel and gradientslider! [Abort]"), std::string::npos) << err;
        EXPECT_EQ(WindowTitled(kColourTitle), nullptr);
    }
}

// Under a larger font the window and its bevel frames grow; the colour
// fields grow with them and fill their frames (they stayed 64 pixels and
// filled a quarter of them at twice the scale).
TEST_F(FlarixSettingsWindow, ColourFieldsFillTheirFramesAtAnyScale)
{
    // 65535 stands for a scale of one, so this is one and a quarter.
    Flarix.scaleX = Flarix.scaleY = 65535u * 5 / 4;
    UpdateConfigGadgets();
    gui::RastPort *rp = gui::WindowRastPort(Flarix.configWindow);
    // The same scale worked out in whole pixels: 36 becomes 45, 113 becomes 141 and the 64 pixel
    // side becomes 80.
    const std::int32_t left = 36 * 5 / 4, top = 113 * 5 / 4, side = 80;
    ASSERT_LT(top + 8, gui::GetWindowBox(Flarix.configWindow).height);
    // Beyond the field's own 64 columns, still inside its frame.
    const std::int32_t x = left + 72, y = top + 5;
    // Back from the window to the unscaled field: 72 * 64 / 80 is column 57 and 5 * 64 / 80 is row
    // 4.
    const std::int32_t sx = (x - left) * 64 / side, sy = (y - top) * 64 / side;
    bool fromField = false;
    // The scaler may round differently, so a neighbour one pixel away counts too. Columns 56 to 58
    // and rows 3 to 5 all lie inside the 64 x 64 field.
    for (std::int32_t dy = -1; dy <= 1; ++dy)
        for (std::int32_t dx = -1; dx <= 1; ++dx)
            fromField |= (gui::ReadPixelColour(rp, x, y) | 0xFF000000u) ==
                         (Flarix.picture->lineField[std::size_t(sy + dy) * 64 + std::size_t(sx + dx)] | 0xFF000000u);
    EXPECT_TRUE(fromField);
}

} // namespace
} // namespace flarix
