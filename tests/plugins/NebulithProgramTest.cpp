// Nebulith as a program: tool types, keys, displays, frame pacing and the
// window following the player's main window.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/gui/InputFunnel.h"
#include "plugins/nebulith/NebulithProgram.h"
#include "support/TestSupport.h"
#include "support/PlatformSeams.h"
#include "tests/plugins/PluginWindows.h"

namespace nebulith {
namespace {

using plugtest::WindowTitled;
using testsupport::Eventually;

// Covers the program from its icon settings to its frame loop. Tool types are parsed from an icon
// file written next to a made-up program path; key tests run init on the test's thread and feed
// keys straight to the handlers; loop tests run the program in a task and steer it with port data,
// window states and signals. The global Nebulith and the counters in NebulithCount are what the
// tests read back. Counters from the task are awaited or compared with earlier readings.
NebulithSettings SettingsFromIcon(const testsupport::TempDir &dir, const std::string &toolTypes)
{
    const std::string program = dir / "Nebulith";
    // The directory is shared by all cases, so an icon left from the case before would be read
    // again. An empty string means no icon at all.
    std::filesystem::remove(program + ".info");
    if (!toolTypes.empty())
        testsupport::WriteFile(program + ".info", toolTypes);
    const char *argv[] = {program.c_str()};
    return ReadNebulithToolTypes(1, argv);
}

TEST(NebulithToolTypes, IconSettingsTable)
{
    testsupport::TempDir dir;
    // The border rows fit height * (100 - size) / 200: size 90 at 480 rows gives 24. Size 10 gives
    // 180, the same as size 25, and size 150 gives the least border of 1. Frame limits that are
    // zero, negative or not a number give 999.
    struct Case {
        const char *icon;
        std::int32_t width, height;
        std::uint32_t borderRows, maxFps;
        bool window;
        std::int16_t autoIconify;
    } cases[] = {
        {"", 640, 480, 1, 999, false, 0},
        {"RESOLUTION=HIGH\n", 640, 480, 81, 999, false, 0},
        {"RESOLUTION=low\n", 320, 240, 1, 999, false, 0},
        {"SCREENSIZE=10\n", 640, 480, 180, 999, false, 0},
        {"SCREENSIZE=150\n", 640, 480, 1, 999, false, 0},
        {"RESOLUTION=high\nSCREENSIZE=90\n", 640, 480, 24, 999, false, 0},
        {"MAXFPS=0\n", 640, 480, 1, 999, false, 0},
        {"MAXFPS=abc\n", 640, 480, 1, 999, false, 0},
        {"MAXFPS=-5\n", 640, 480, 1, 999, false, 0},
        {"MAXFPS=25\n", 640, 480, 1, 25, false, 0},
        {"SCREEN=WB\nAUTOICONIFY=Yes\n", 640, 480, 1, 999, true, 1},
        {"SCREEN=Workbench\nAUTOICONIFY=no\n", 640, 480, 1, 999, true, 0},
        {"SCREEN=own\n", 640, 480, 1, 999, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.icon);
        const NebulithSettings s = SettingsFromIcon(dir, c.icon);
        EXPECT_EQ(s.width, c.width);
        EXPECT_EQ(s.height, c.height);
        EXPECT_EQ(s.borderRows, c.borderRows);
        EXPECT_EQ(s.maxFps, c.maxFps);
        EXPECT_EQ(s.useWindow, c.window);
        EXPECT_EQ(s.autoIconify, c.autoIconify);
        EXPECT_EQ(s.halfHeight, std::uint32_t(c.height / 2));
    }
    EXPECT_EQ(BorderRowsFor(25, 480), 180u);
    // The formula would give 750 here; the border is capped at 200 rows.
    EXPECT_EQ(BorderRowsFor(25, 2000), 200u);
}

class NebulithProgram : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gui::GuiInit());
        ResetNebulith();
        RegisterNebulithServices();
    }
    void TearDown() override
    {
        // The task has to end before the reset, as its loop works on the same global Nebulith.
        program.Stop();
        if (ownThread)
            NebulithCleanup();
        ResetNebulith();
        gui::GuiQuit();
    }
    // Init and loop in the program's task with the icon's tool types.
    bool StartLoop(const std::string &toolTypes)
    {
        if (!toolTypes.empty())
            testsupport::WriteFile(dir / "Nebulith.info", toolTypes);
        // Kept in a member because the task reads it after this function may have returned.
        argv0 = dir / "Nebulith";
        program.Start(port, [this](const plugclient::PortSide &side) {
            const char *argv[] = {argv0.c_str()};
            Nebulith.port = side;
            if (NebulithInit(1, argv))
                NebulithLoop();
            NebulithCleanup();
        });
        return Eventually([&] { return program.ready && WindowTitled(kTitle); });
    }
    // Handles keys on the test's own thread.
    void InitHere(const std::string &toolTypes)
    {
        // Set before the init, so TearDown cleans up even if the init fails.
        ownThread = true;
        testsupport::WriteFile(dir / "Nebulith.info", toolTypes);
        argv0 = dir / "Nebulith";
        const char *argv[] = {argv0.c_str()};
        ASSERT_TRUE(NebulithInit(1, argv));
    }
    // Handles a key in two steps: HandleKey notes what the key asks of the display, and
    // ApplyDisplayRequests then carries it out. Both are needed for a key that changes the size or
    // the display.
    void Key(char key)
    {
        KeyRequests requests;
        HandleKey(key, requests);
        ASSERT_TRUE(ApplyDisplayRequests(requests));
    }
    testsupport::TempDir dir;
    std::string argv0;
    plugtest::FakePort port;
    plugtest::ProgramTask program;
    bool ownThread = false;
};

TEST_F(NebulithProgram, BorderKeysStopAtTheirLimitsAndClearTheBands)
{
    InitHere("SCREEN=wb\nRESOLUTION=low\n");
    Key('+');
    // The border starts at its least value of 1, so making it smaller changes nothing.
    EXPECT_EQ(Nebulith.settings.borderRows, 1u);
    // Far more presses than needed, to run into the upper limit: 110 rows above and below leave 20
    // of the 240 rows for the picture.
    for (int i = 0; i < 300; ++i)
        Key('-');
    EXPECT_EQ(Nebulith.settings.borderRows, 110u);
    // 77 marks every pixel, so what is cleared afterwards can be told from what is left alone.
    for (auto &frame : Nebulith.effect.buffers.frames)
        std::fill(frame.begin(), frame.end(), 77);
    Key('x'); // any key holds and clears
    for (auto &frame : Nebulith.effect.buffers.frames) {
        EXPECT_EQ(frame[0], 0);
        // With a border of 110 the upper band ends just before 110 * 320 and the lower one starts
        // at 130 * 320, since 240 - 110 is 130. The picture between them must keep its marks.
        EXPECT_EQ(frame[110 * 320 - 1], 0);
        EXPECT_EQ(frame[110 * 320], 77);
        EXPECT_EQ(frame[130 * 320 - 1], 77);
        EXPECT_EQ(frame[130 * 320], 0);
        EXPECT_EQ(frame[240 * 320 - 1], 0);
    }
}

TEST_F(NebulithProgram, SpaceSwitchesTheSizeBackAndForth)
{
    InitHere("SCREEN=wb\nRESOLUTION=low\n");
    // Four steps from 1 give 5, a border whose doubling can be seen in the larger size.
    for (int i = 0; i < 4; ++i)
        Key('-');
    EXPECT_EQ(Nebulith.settings.borderRows, 5u);
    Key(' ');
    EXPECT_EQ(Nebulith.settings.width, 640);
    // The border scales with the height: 5 of 240 rows becomes 10 of 480, and goes back to 5 on
    // return.
    EXPECT_EQ(Nebulith.settings.borderRows, 10u);
    EXPECT_EQ(Nebulith.settings.halfHeight, 240u);
    EXPECT_EQ(gui::GetWindowBox(Nebulith.window).width, 640);
    Key(' ');
    EXPECT_EQ(Nebulith.settings.width, 320);
    EXPECT_EQ(Nebulith.settings.borderRows, 5u);
    // The active map has to be rebuilt for 320 x 240 too; entries made for the larger picture
    // would not fit the smaller buffers.
    EXPECT_EQ(Nebulith.effect.buffers.activeMap[0], WarpEntry(0, {}, 0, 0, 320, 240));
}

TEST_F(NebulithProgram, DisplayKeySwitchesBetweenOwnScreenAndWindow)
{
    InitHere("RESOLUTION=low\n");
    EXPECT_TRUE(Nebulith.ownScreen);
    EXPECT_EQ(gui::GetWindowPointer(Nebulith.window), gui::PointerKind::Invisible);
    Key('s');
    EXPECT_FALSE(Nebulith.ownScreen);
    EXPECT_TRUE(Nebulith.settings.useWindow);
    EXPECT_TRUE(WindowTitled(kTitle));
    Key('s');
    EXPECT_TRUE(Nebulith.ownScreen);
    Key('f');
    EXPECT_TRUE(Nebulith.effect.fpsOverlay);
    // Any value other than 0 will do, so that the reset by the key shows.
    Nebulith.effect.titleCounter = 75;
    Key('i');
    EXPECT_EQ(Nebulith.effect.titleCounter, 0u);
}

TEST_F(NebulithProgram, FramesStartWithTheFirstDataAndGoOnWhileTheDataStaysTheSame)
{
    ASSERT_TRUE(StartLoop("SCREEN=wb\nRESOLUTION=low\nAUTOICONIFY=yes\n"));
    // New data, as a playing player hands it at each of its draw ticks.
    std::uint8_t serial = 0;
    const auto newData = [&] {
        {
            // The task may read the port's data at the same time. The lock is released before the
            // signal, so the woken task need not wait for it.
            std::lock_guard<std::mutex> g(port.lock);
            // A changed byte makes the data differ from the last; the counter may wrap, as only
            // the difference matters.
            port.left[2] = ++serial;
        }
        program.Signal(program.data);
    };
    // Ticks would come only after data: none yet, so no frames.
    port.PushState(true);
    program.Signal(program.windowState);
    // An answer proves that the loop is running, so the zero counts below are not just those of a
    // loop yet to start.
    ASSERT_TRUE(Eventually([&] { return port.Answered() == 1; }));
    EXPECT_EQ(NebulithCount.framesRendered, 0u);
    EXPECT_EQ(NebulithCount.timerTicks, 0u);
    // The player hands data at its draw rate; a frame follows each.
    ASSERT_TRUE(Eventually([&] {
        newData();
        return NebulithCount.framesRendered > 20;
    }));
    EXPECT_EQ(port.dataTaken.load() >= 1, true);
    gui::Window *window = WindowTitled(kTitle);
    ASSERT_TRUE(window);
    // The title line has been drawn into the picture.
    gui::RastPort *rp = gui::WindowRastPort(window);
    int lit = 0;
    // Row 120 is the middle of the 240 rows; one pixel that is not black is enough.
    for (int x = 0; x < 320; ++x)
        lit += gui::ReadPixelColour(rp, x, 120) != 0xFF000000u;
    EXPECT_GT(lit, 0);

    // The player's main window closes: so does this one, and frames stop
    // while the timer goes on.
    gui::ChangeWindowBox(window, 33, 44, 320, 240);
    port.PushState(false);
    program.Signal(program.windowState);
    ASSERT_TRUE(Eventually([&] { return !WindowTitled(kTitle); }));
    // Taken once the window is gone, so no frame of the old window can be added later.
    const std::uint64_t frames = NebulithCount.framesRendered, ticks = NebulithCount.timerTicks;
    ASSERT_TRUE(Eventually([&] {
        // Fresh data keeps coming, so it is the closed window and not a lack of data that holds
        // the frames back.
        newData();
        return NebulithCount.timerTicks > ticks + 10;
    }));
    EXPECT_EQ(NebulithCount.framesRendered, frames);
    port.PushState(true);
    program.Signal(program.windowState);
    ASSERT_TRUE(Eventually([&] { return WindowTitled(kTitle) != nullptr; }));
    const gui::WindowBox box = gui::GetWindowBox(WindowTitled(kTitle));
    // The position given before the window closed must survive into the new one.
    EXPECT_EQ(box.left, 33);
    EXPECT_EQ(box.top, 44);
    ASSERT_TRUE(Eventually([&] {
        newData();
        return NebulithCount.framesRendered > frames;
    }));

    // A paused or stopped player hands no new data: the ticks go on and
    // every one draws a new frame, well past any count of frames of the
    // same data, with no data signal at all and with signals of the same data.
    const std::uint64_t still = NebulithCount.framesRendered;
    // The long limit allows for 300 frames drawn at the pace of the timer on a slow machine.
    ASSERT_TRUE(Eventually([&] { return NebulithCount.framesRendered > still + 300; }, std::chrono::seconds(60)))
        << NebulithCount.framesRendered << " frames, " << still << " when the data stopped";
    const std::uint64_t same = NebulithCount.framesRendered;
    ASSERT_TRUE(Eventually([&] {
        program.Signal(program.data);
        // Spaces the signals out, so the test thread does not spin while the program draws.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return NebulithCount.framesRendered > same + 300;
    }, std::chrono::seconds(60)));
    gui::PostRawKey(WindowTitled(kTitle), 0x45, true);
    EXPECT_TRUE(Eventually([&] { return program.ended.load(); }));
}

TEST_F(NebulithProgram, OwnScreenOnlyAcknowledgesWindowStates)
{
    // No SCREEN entry means a screen of its own, where even AUTOICONIFY=yes must not close the
    // window.
    ASSERT_TRUE(StartLoop("RESOLUTION=low\nAUTOICONIFY=yes\n"));
    port.PushState(false);
    program.Signal(program.windowState);
    // The state is answered although nothing is closed, so the player is not left waiting.
    ASSERT_TRUE(Eventually([&] { return port.Answered() == 1; }));
    EXPECT_TRUE(WindowTitled(kTitle) != nullptr);
    program.Signal(exec::SIGBREAKF_CTRL_C);
    EXPECT_TRUE(Eventually([&] { return program.ended.load(); }));
}

TEST_F(NebulithProgram, MissingLibraryFailsStartUp)
{
    testsupport::SetLibraryAvailable("keymap.library", false);
    const char *argv[] = {"Nebulith"};
    // Has TearDown run the cleanup after the failed init, which must cope with a program only
    // partly set up.
    ownThread = true;
    EXPECT_FALSE(NebulithInit(1, argv));
    EXPECT_FALSE(WindowTitled(kTitle));
    // The setting outlasts this test, so it is put back for the ones that follow.
    testsupport::SetLibraryAvailable("keymap.library", true);
}

} // namespace
} // namespace nebulith
