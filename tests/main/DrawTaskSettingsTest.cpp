// The draw task's priority and refresh rate as the settings change them.
#include "player/main/commands/PlayerWindows.h"
#include "player/main/state/Config.h"
#include "player/main/state/MainState.h"
#include "player/main/tasks/DrawTask.h"
#include "player/main/tasks/HelperTasks.h"
#include "player/decoders/SpectrumAnalysis.h"
#include "player/playback/PlayTask.h"
#include "platform/gui/DisplayRate.h"
#include "platform/gui/GuiScreens.h"
#include "platform/gui/GuiWindows.h"
#include "platform/timer/TimerInternal.h"
#include "support/TestSupport.h"
#include "support/TaskRecords.h"
#include "support/VirtualClock.h"
#include "support/WindowSpy.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <optional>

namespace {

using namespace std::chrono_literals;

// How often the running draw task passes per second of the clock: the draw
// task runs on the virtual clock, which moves in 10 us steps, each step
// followed by the task setting its next tick where one came; the mean
// period of four ticks. Slower beats are measured in larger steps.
double MeasuredDrawsPerSecond(std::chrono::microseconds step = 10us, std::chrono::microseconds limit = 2s)
{
    const auto armed = [] {
        return testsupport::Eventually([] { return testsupport::PendingTimerRequests() == 1; }, 30s);
    };
    if (!armed())
        return 0;
    std::chrono::microseconds now{0}, first{-1};
    uint32_t seen = DrawTaskTicks();
    int ticks = 0;
    while (ticks < 5 && now < limit) {
        testsupport::AdvanceVirtualClock(step);
        now += step;
        if (!armed())
            return 0;
        if (DrawTaskTicks() == seen)
            continue;
        seen = DrawTaskTicks();
        if (first.count() < 0)
            first = now;
        ++ticks;
    }
    return ticks < 5 ? 0 : 4e6 / double((now - first).count());
}

// First-start settings and an open 44.1 kHz layer III track.
void DefaultsWithALayer3Track()
{
    ResetConfigState();
    SetConfigDefaults(Config.Current);
    PlayTrackInfo.rate = 44100;
    PlayTrackInfo.version = 3;
}

// A display that shows windows: the headless one taking snapshots. The
// player's windows on it show an analyser (as the skinned main window
// does) unless asked not to (as the system style).
class ShownDisplay {
public:
    explicit ShownDisplay(bool analyser = true) : screen_(gui::LockPubScreen({}))
    {
        InstallWindowSpy();
        SetSpyAnalyserShown(analyser);
    }
    ~ShownDisplay()
    {
        RemoveWindowSpy();
        gui::UnlockPubScreen(screen_);
        gui::GuiQuit();
    }
    ShownDisplay(const ShownDisplay &) = delete;
    ShownDisplay &operator=(const ShownDisplay &) = delete;

private:
    testsupport::TempDir shots_;
    testsupport::ScopedEnv snapshots_{"TARNVALE_SNAPSHOTS", shots_.Path().string()};
    gui::Screen *screen_;
};

// What the tests set of the playing track and the draw rate, back at rest.
void RestoreTrackAndRate()
{
    Playback.PlayState = kPlayStopped;
    PlayGlobals.StreamKind = 0;
    PlayGlobals.PlayPositionMs = 0;
    PlayTrackInfo.rate = 0;
    PlayTrackInfo.version = 0;
    Playback.BlockDivisor = 1;
    SetDrawTaskRate(18);
}

TEST(DrawTaskSettings, RateFollowsTheTrackAndVisSpeed)
{
    const ShownDisplay display;
    ASSERT_TRUE(gui::DisplayShowsWindows());
    ResetConfigState();
    SetConfigDefaults(Config.Current);
    PlayTrackInfo.rate = 0;
    SetDrawTaskRate(18);
    Playback.BlockDivisor = 1;
    // No track opened yet: nothing changes.
    Config.Current.VisSpeed = 2;
    SetDrawRate();
    EXPECT_EQ(DrawTaskRate(), 18u);
    EXPECT_EQ(Playback.BlockDivisor, 1u);

    struct Case {
        uint32_t rate;
        uint8_t version;   // 0 is MPEG 2.5
        int32_t visSpeed;
        uint32_t divisor, drawRate;
    } cases[] = {
        {44100, 3, 1, 1, 19}, {44100, 3, 2, 2, 38}, {44100, 3, 0, 1, 19}, {44100, 3, 7, 2, 38},
        {7000, 3, 1, 1, 7},   {9511, 3, 1, 1, 7},   {9512, 3, 1, 1, 9},   {13512, 3, 1, 1, 13},
        {22050, 3, 1, 1, 19}, {32000, 3, 1, 1, 13}, {48000, 3, 1, 1, 20}, {50400, 3, 1, 1, 5},
        {96000, 2, 1, 1, 5},  {6999, 3, 1, 1, 5},   {11025, 0, 1, 2, 18}, {11025, 0, 2, 2, 18},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " v" << int(c.version) << " speed " << c.visSpeed);
        PlayTrackInfo.rate = c.rate;
        PlayTrackInfo.version = c.version;
        Config.Current.VisSpeed = c.visSpeed;
        SetDrawRate();
        EXPECT_EQ(Playback.BlockDivisor, c.divisor);
        EXPECT_EQ(DrawTaskRate(), c.drawRate);
        // What the user sees: the task passes that often while a track plays.
        Playback.PlayState = kPlayPlaying;
        testsupport::UseVirtualClock({1000, 0});
        ASSERT_TRUE(StartDrawTask());
        EXPECT_EQ(std::lround(MeasuredDrawsPerSecond()), long(c.drawRate));
        StopDrawTask();
        testsupport::UseRealClock();
    }
    RestoreTrackAndRate();
}

// Stopped, headless, with no plug-in, a tick would show nothing new: the
// task sets no timer until the main loop finds something to show again.
TEST(DrawTaskSettings, RestsWhileNothingItShowsCanChange)
{
    const ShownDisplay display;
    DefaultsWithALayer3Track();
    SetDrawRate();
    Playback.PlayState = kPlayStopped;
    Analysis.pluginsActive = 0;
    testsupport::UseVirtualClock({1000, 0});
    ASSERT_TRUE(StartDrawTask());
    ASSERT_TRUE(testsupport::Eventually([] { return DrawTaskResting(); }, 30s));
    EXPECT_EQ(testsupport::PendingTimerRequests(), 0u);
    const uint32_t ticks = DrawTaskTicks();
    testsupport::AdvanceVirtualClock(2s);
    EXPECT_EQ(DrawTaskTicks(), ticks);
    // Nothing changed: the main loop's look leaves it resting.
    WakeDrawTaskIfResting();
    EXPECT_TRUE(DrawTaskResting());

    struct Case {
        const char *what;
        uint32_t playState;
        uint8_t plugins;
    } cases[] = {{"play", kPlayPlaying, 0}, {"pause", kPlayPaused, 0}, {"a plug-in", kPlayStopped, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Playback.PlayState = c.playState;
        Analysis.pluginsActive = c.plugins;
        WakeDrawTaskIfResting();
        EXPECT_EQ(std::lround(MeasuredDrawsPerSecond()), long(DrawTaskRate()));
        EXPECT_FALSE(DrawTaskResting());
        // Stopped again: the next tick is the last.
        Playback.PlayState = kPlayStopped;
        Analysis.pluginsActive = 0;
        testsupport::AdvanceVirtualClock(1s);
        ASSERT_TRUE(testsupport::Eventually([] { return DrawTaskResting(); }, 30s));
        EXPECT_EQ(testsupport::PendingTimerRequests(), 0u);
    }
    // The time display asked for wakes it once, without a tick.
    const uint32_t before = DrawTaskTicks();
    PlayGlobals.PlayPositionMs = 61000;
    ForceTimeRedraw();
    WakeDrawTaskIfResting();
    ASSERT_TRUE(testsupport::Eventually([] { return DrawTaskTimeText() == "001:01"; }, 30s));
    EXPECT_EQ(DrawTaskTicks(), before);
    EXPECT_EQ(testsupport::PendingTimerRequests(), 0u);
    StopDrawTask();
    testsupport::UseRealClock();
    RestoreTrackAndRate();
}

// Playing where no analyser is seen and no plug-in takes the data (no
// display shows the windows, or the system style shows them, which has no
// analyser), only the time, a file's length and a stream's status can be
// seen: the task ticks twice a second for a file, at the status beat for
// a stream, and at the full rate again once a plug-in comes.
TEST(DrawTaskSettings, PlayingUnseenTicksOnlyForTheTimeAndTheStatus)
{
    ASSERT_FALSE(gui::DisplayShowsWindows());
    DefaultsWithALayer3Track();
    Main.SkinFlag = 0;
    struct Case {
        bool display;
        int32_t visSpeed;
        uint8_t streamKind;
        double unseen, seen;   // ticks per second
    } cases[] = {
        {false, 1, 0, 19.0 / 10, 19}, {false, 2, 0, 38.0 / 19, 38}, {false, 1, 1, 19.0 / 5, 19},
        {false, 2, 1, 38.0 / 10, 38}, {true, 1, 0, 19.0 / 10, 19},  {true, 2, 0, 38.0 / 19, 38},
        {true, 1, 1, 19.0 / 5, 19},
    };
    const auto unseenRate = [] { return MeasuredDrawsPerSecond(1ms, 10s); };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.display ? "the system style" : "no display") << ", VisSpeed "
                                        << c.visSpeed << " stream " << int(c.streamKind));
        std::optional<ShownDisplay> display;
        if (c.display)
            display.emplace(false);
        ASSERT_EQ(gui::DisplayShowsWindows(), c.display);
        Config.Current.VisSpeed = c.visSpeed;
        SetDrawRate();
        Playback.PlayState = kPlayPlaying;
        PlayGlobals.StreamKind = c.streamKind;
        Analysis.pluginsActive = 0;
        PlayGlobals.PlayPositionMs = 0;
        testsupport::UseVirtualClock({1000, 0});
        ASSERT_TRUE(StartDrawTask());
        EXPECT_NEAR(unseenRate(), c.unseen, 0.05);
        EXPECT_FALSE(DrawTaskResting());
        // The time still follows the play position.
        PlayGlobals.PlayPositionMs = 2500;
        testsupport::AdvanceVirtualClock(2s);
        EXPECT_TRUE(testsupport::Eventually([] { return DrawTaskTimeText() == "000:02"; }, 30s))
            << DrawTaskTimeText();
        // A plug-in takes every tick: the main loop's look restores the rate.
        Analysis.pluginsActive = 1;
        WakeDrawTaskIfResting();
        EXPECT_NEAR(MeasuredDrawsPerSecond(), c.seen, 0.05);
        Analysis.pluginsActive = 0;
        testsupport::AdvanceVirtualClock(1s);
        EXPECT_NEAR(unseenRate(), c.unseen, 0.05);
        StopDrawTask();
        testsupport::UseRealClock();
    }
    RestoreTrackAndRate();
}

// A plug-in coming while the task ticks unseen aborts the slow request; the
// abort's reply is no tick: the next tick comes only with the clock.
TEST(DrawTaskSettings, AnAbortedSlowTickIsNoTick)
{
    ASSERT_FALSE(gui::DisplayShowsWindows());
    DefaultsWithALayer3Track();
    SetDrawRate();
    Playback.PlayState = kPlayPlaying;
    PlayGlobals.StreamKind = 0;
    Analysis.pluginsActive = 0;
    PlayGlobals.PlayPositionMs = 0;
    testsupport::UseVirtualClock({1000, 0});
    ASSERT_TRUE(StartDrawTask());
    const auto armed = [](bool unseen) {
        return testsupport::Eventually(
            [unseen] { return DrawTaskRecord.unseen.load() == unseen && testsupport::PendingTimerRequests() == 1; }, 30s);
    };
    ASSERT_TRUE(armed(true));
    const uint32_t before = DrawTaskTicks();
    Analysis.pluginsActive = 1;
    WakeDrawTaskIfResting();
    ASSERT_TRUE(armed(false));
    for (uint32_t tick = 1; tick <= 3; ++tick) {
        testsupport::AdvanceVirtualClock(1s);
        ASSERT_TRUE(testsupport::Eventually(
            [before, tick] { return DrawTaskTicks() - before >= tick && testsupport::PendingTimerRequests() == 1; }, 30s));
        EXPECT_EQ(DrawTaskTicks() - before, tick);
    }
    Analysis.pluginsActive = 0;
    StopDrawTask();
    testsupport::UseRealClock();
    RestoreTrackAndRate();
}

// On a display that shows windows, an iconified player's draw task ticks
// as where no display shows them: only for the time and the status; back
// from the icon, the main loop's look restores the full rate at once.
TEST(DrawTaskSettings, PlayingIconifiedTicksOnlyForTheTimeAndTheStatus)
{
    const ShownDisplay display;
    ResetConfigState();
    SetConfigDefaults(Config.Current);
    ResetPlayerWindows();
    PlayTrackInfo.rate = 44100;
    PlayTrackInfo.version = 3;
    Config.Current.VisSpeed = 1;
    SetDrawRate();
    Playback.PlayState = kPlayPlaying;
    PlayGlobals.StreamKind = 0;
    Analysis.pluginsActive = 0;
    testsupport::UseVirtualClock({1000, 0});
    ASSERT_TRUE(StartDrawTask());
    EXPECT_EQ(std::lround(MeasuredDrawsPerSecond()), 19);
    AddPlayerAppIcon();
    ASSERT_TRUE(PlayerIconified());
    // The tick already set comes at the full rate; the next ones do not.
    testsupport::AdvanceVirtualClock(1s);
    EXPECT_NEAR(MeasuredDrawsPerSecond(1ms, 10s), 19.0 / 10, 0.05);
    // Stopped while iconified: no tick at all.
    Playback.PlayState = kPlayStopped;
    testsupport::AdvanceVirtualClock(1s);
    ASSERT_TRUE(testsupport::Eventually([] { return DrawTaskResting(); }, 30s));
    WakeDrawTaskIfResting();
    EXPECT_TRUE(DrawTaskResting());
    Playback.PlayState = kPlayPlaying;
    WakeDrawTaskIfResting();
    EXPECT_NEAR(MeasuredDrawsPerSecond(1ms, 10s), 19.0 / 10, 0.05);
    MarkUniconified();
    WakeDrawTaskIfResting();
    EXPECT_EQ(std::lround(MeasuredDrawsPerSecond()), 19);
    StopDrawTask();
    testsupport::UseRealClock();
    ResetPlayerWindows();
    RestoreTrackAndRate();
}

TEST(DrawTaskSettings, PriorityReachesARunningTaskOnly)
{
    ResetConfigState();
    SetConfigDefaults(Config.Current);
    Config.Current.VisPriority = 0;
    ApplyDrawTaskPriority(-3);   // no task: nothing happens
    EXPECT_EQ(DrawTaskPriority(), 0);
    ASSERT_TRUE(StartDrawTask());
    ApplyDrawTaskPriority(-3);
    EXPECT_EQ(DrawTaskPriority(), -3);
    ApplyDrawTaskPriority(300);   // a signed byte
    EXPECT_EQ(DrawTaskPriority(), 44);
    StopDrawTask();
    EXPECT_FALSE(DrawTaskRunning());
}

} // namespace
