// The draw task drawing into the skinned main window of a probe skin: the
// time advancing with the play position, the ticker scrolling, the heard
// analyser frame and the animation.
#include "player/core/Semaphores.h"
#include "player/core/StreamSupport.h"
#include "player/decoders/SpectrumAnalysis.h"
#include "player/main/state/SettingsChange.h"
#include "player/main/state/Config.h"
#include "player/main/state/DeferredFlags.h"
#include "player/main/tasks/DrawTask.h"
#include "player/main/tasks/HelperTasks.h"
#include "player/main/tasks/Resources.h"
#include "player/main/program/Startup.h"
#include "player/main/state/TrackInfoTexts.h"
#include "player/main/state/PlayerInterface.h"
#include "player/reaction/SystemWindows.h"
#include "player/skin/SkinServices.h"
#include "player/playback/PlayTask.h"
#include "player/skin/SkinState.h"

#include "platform/dos/DosTestEnv.h"
#include "support/PlaybackRecords.h"
#include "support/PlayerTestEnvironment.h"
#include "support/ProbeSkin.h"
#include "support/TestSupport.h"
#include "tests/support/StateRecords.h"
#include "support/TaskRecords.h"
#include "support/PutSpy.h"
#include "support/VirtualClock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

using testsupport::ProbeSource;

namespace {

using namespace std::chrono_literals;

constexpr int kNumbersPicture = 3, kNumsExPicture = 14, kMainPicture = 1, kAnimPicture = 10;
constexpr int kTimeCellX[5] = {36, 48, 60, 78, 90};

class SkinVisDrawTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallRequesterSpy();
        ASSERT_TRUE(CreateSemaphores());
        ASSERT_TRUE(AllocateAnalysisBuffers(1));
        Resources.Screen = gui::LockPubScreen({});
        Resources.WindowPort = exec::CreateMsgPort();
        ASSERT_NE(Resources.Screen, nullptr);
        ResetDeferredFlags();
        ResetTrackTexts();
        ResetPlaybackWords();
        ResetPlayTaskState();
        SetStreamBufferLevel(0);
        SetConfigDefaults(Config.Current);
        Config.Current.Flags = 0;
        Config.Current.VisMode = 3;
        Config.Current.VisKeep = 0;
        PublishSettings();
        Analysis.visMode = 3;
        Main.SkinFlag = 1;
        InitSkinState();
        const std::filesystem::path skin = dir_.Path() / "skin";
        testsupport::WriteProbeSkin(skin, Pictures());
        SkinState.RequestedSkinPath = skin.string();
        ASSERT_EQ(OpenSkinGUI(), 0);
        ASSERT_NE(SkinMainWindow(), nullptr);
        SetDrawTaskRate(100);
        ForceTimeRedraw();
    }

    void TearDown() override
    {
        StopDrawTask();
        SetDrawTaskRate(18);
        ResetPlaybackWords();
        ResetPlayTaskState();
        Analysis.visMode = 0;
        CloseSkinMainWindow();
        UnloadSkin();
        FreeSkinPens(Resources.Screen);
        SkinState.RequestedSkinPath.clear();
        Main.SkinFlag = 0;
        exec::DeleteMsgPort(Resources.WindowPort);
        Resources.WindowPort = nullptr;
        gui::UnlockPubScreen(Resources.Screen);
        Resources.Screen = nullptr;
        FreeAnalysisBuffers();
        FreeSemaphores();
        InstallRequesterSpy();
        gui::GuiQuit();
    }

    virtual std::vector<testsupport::ProbePicture> Pictures() const { return testsupport::StandardProbePictures(); }

    std::optional<ProbeSource> SourceAt(int x, int y) const
    {
        ObtainDisplayLock();
        const gui::Argb colour = gui::ReadPixelColour(gui::WindowRastPort(SkinMainWindow()), x, y);
        ReleaseDisplayLock();
        return testsupport::DecodeProbe(colour);
    }

    // The time the window's four digit cells show, as "d d:d d".
    bool ShowsTime(const char *time) const
    {
        static constexpr int kTextPos[5] = {0, 1, 2, 4, 5};
        for (int cell = 1; cell < 5; ++cell) {
            const std::optional<ProbeSource> at = SourceAt(kTimeCellX[cell], 26);
            const int digit = time[kTextPos[cell]] - '0';
            if (!at || (at->picture != kNumbersPicture && at->picture != kNumsExPicture) || at->x != 9 * digit ||
                at->y != 0)
                return false;
        }
        return true;
    }

    dostest::DosTestEnv env_;
    testsupport::TempDir dir_;
};

// The same where a display shows the window: the headless display taking
// snapshots stands for one.
class SkinVisDrawShownTest : public SkinVisDrawTest {
protected:
    testsupport::TempDir shots_;
    testsupport::ScopedEnv snapshots_{"TARNVALE_SNAPSHOTS", shots_.Path().string()};
};

TEST_F(SkinVisDrawTest, TimeFollowsThePlayPosition)
{
    Playback.PlayState = kPlayPlaying;
    PlayGlobals.PlayPositionMs = 61000;
    ASSERT_TRUE(StartDrawTask());
    EXPECT_TRUE(testsupport::Eventually([&] { return ShowsTime("001:01"); }, 30s));
    PlayGlobals.PlayPositionMs = 754900;
    EXPECT_TRUE(testsupport::Eventually([&] { return ShowsTime("012:34"); }, 30s));
    // The text is kept just after the cells are drawn.
    EXPECT_TRUE(testsupport::Eventually([&] { return DrawTaskTimeText() == "012:34"; }, 30s)) << DrawTaskTimeText();
}

TEST_F(SkinVisDrawTest, RemainingTimeOfTheTrack)
{
    Config.Current.Flags = ConfigFlags::ShowRemain;
    PublishSettings();
    PlayTrackInfo.length = 20 * 60 * 1000;
    Playback.PlayState = kPlayPlaying;
    PlayGlobals.PlayPositionMs = 754900;
    ASSERT_TRUE(StartDrawTask());
    EXPECT_TRUE(testsupport::Eventually([&] { return ShowsTime("007:26"); }, 30s));
    // Past the end of the track.
    PlayGlobals.PlayPositionMs = 1300000;
    EXPECT_TRUE(testsupport::Eventually([&] { return ShowsTime("000:00"); }, 30s));
}

TEST_F(SkinVisDrawShownTest, TickerScrollsALongTitle)
{
    DrawSkinTime(nullptr, nullptr, nullptr, "A title long enough to scroll through the ticker of the window");
    auto offset = [] {
        ObtainDisplayLock();
        const uint16_t value = SkinState.Ticker.offset;
        ReleaseDisplayLock();
        return value;
    };
    ASSERT_EQ(offset(), 0);
    ASSERT_TRUE(StartDrawTask());
    EXPECT_TRUE(testsupport::Eventually([&] { return offset() != 0; }, 30s));
    // It keeps moving.
    const uint16_t seen = offset();
    EXPECT_TRUE(testsupport::Eventually([&] { return offset() != seen; }, 30s));
}

// Stopped, with no display to show the ticker or the animation, the task
// sets no timer: a tick would change nothing anyone sees.
TEST_F(SkinVisDrawTest, StoppedAndUnseenTheTaskRests)
{
    DrawSkinTime(nullptr, nullptr, nullptr, "A title long enough to scroll through the ticker of the window");
    ASSERT_TRUE(StartDrawTask());
    EXPECT_TRUE(testsupport::Eventually([] { return DrawTaskResting(); }, 30s));
    ObtainDisplayLock();
    EXPECT_EQ(SkinState.Ticker.offset, 0);
    ReleaseDisplayLock();
    // Playing wakes it again.
    Playback.PlayState = kPlayPlaying;
    WakeDrawTaskIfResting();
    EXPECT_TRUE(testsupport::Eventually([] { return !DrawTaskResting(); }, 30s));
}

TEST_F(SkinVisDrawShownTest, HeardFrameAndAnimationWhilePlaying)
{
    ASSERT_EQ(SourceAt(24, 43), (ProbeSource{kMainPicture, 24, 43}));
    Playback.PlayState = kPlayPlaying;
    PlayGlobals.DecodePhase = 2;
    ASSERT_TRUE(StartDrawTask());
    {
        // The frame of the heard slot, written as the play task would.
        ObtainDisplayLock();
        std::memset(AnalyserFrame(0), 5, kAnalyserFrameBytes);
        ReleaseDisplayLock();
    }
    EXPECT_TRUE(testsupport::Eventually([&] { return SourceAt(24, 43) != ProbeSource{kMainPicture, 24, 43}; }, 30s));
    EXPECT_TRUE(testsupport::Eventually([&] { return SourceAt(100, 58) != ProbeSource{kMainPicture, 100, 58}; }, 30s));
    // The animation moves through the frames of "anim".
    EXPECT_TRUE(testsupport::Eventually([&] {
        const auto at = SourceAt(247, 89);
        return at && at->picture == kAnimPicture && at->x >= 18 && at->x % 18 == 0;
    }, 30s));
    // Animations only: the empty analyser area comes back.
    Analysis.visMode = 1;
    EXPECT_TRUE(testsupport::Eventually([&] { return SourceAt(24, 43) == ProbeSource{kMainPicture, 24, 43}; }, 30s));
}

// Where no display shows the window and no plug-in takes the data, a
// playing task draws the time but no analyser frame and no animation.
TEST_F(SkinVisDrawTest, PlayingUnseenDrawsOnlyTheTime)
{
    Playback.PlayState = kPlayPlaying;
    PlayGlobals.DecodePhase = 2;
    PlayGlobals.PlayPositionMs = 61000;
    {
        ObtainDisplayLock();
        std::memset(AnalyserFrame(0), 5, kAnalyserFrameBytes);
        ReleaseDisplayLock();
    }
    ASSERT_TRUE(StartDrawTask());
    EXPECT_TRUE(testsupport::Eventually([&] { return ShowsTime("001:01"); }, 30s));
    // Ticks at the draw rate would have drawn both by now.
    const uint32_t ticks = DrawTaskTicks();
    EXPECT_TRUE(testsupport::Eventually([&] { return DrawTaskTicks() >= ticks + 2; }, 30s));
    EXPECT_EQ(SourceAt(24, 43), (ProbeSource{kMainPicture, 24, 43}));
    const auto anim = SourceAt(247, 89);
    EXPECT_FALSE(anim && anim->picture == kAnimPicture && anim->x >= 18);
}

// Stopped where a display shows the window, on a clock the test moves:
// what each tick of the animation puts on the host.
class SkinVisDrawPutTest : public SkinVisDrawTest {
protected:
    void SetUp() override
    {
        testsupport::UsePutSpy();
        SkinVisDrawTest::SetUp();
        if (HasFatalFailure())
            return;
        // A ticker that stands still (an earlier test may have left a long
        // title in it).
        ObtainDisplayLock();
        SkinState.Ticker = skin::TitleTicker{};
        ReleaseDisplayLock();
        testsupport::UseVirtualClock({1000, 0});
        SetDrawTaskRate(18);
        Playback.BlockDivisor = 1;
    }
    void TearDown() override
    {
        SkinVisDrawTest::TearDown();
        testsupport::UseRealClock();
        Playback.BlockDivisor = 1;
    }

    // One frame time of the animation (a tick of the draw rate times the
    // block divisor), once the task has set its timer, and the pass it
    // brings; false when the task took no tick or did not end its pass.
    static bool OneFrameTime(uint32_t rate = 18, uint32_t divisor = 1)
    {
        const uint32_t ticks = DrawTaskTicks();
        if (!testsupport::Eventually([] { return testsupport::PendingTimerRequests() == 1; }, 30s))
            return false;
        testsupport::AdvanceVirtualClock(std::chrono::microseconds(1000000 * divisor / rate + 1));
        return testsupport::Eventually([&] { return DrawTaskTicksDrawn() > ticks; }, 30s);
    }

    static std::string Describe(const std::vector<testsupport::PutBox> &puts)
    {
        std::string text;
        for (const testsupport::PutBox &p : puts)
            text += p.whole ? std::string(" whole")
                            : " " + std::to_string(p.x0) + "," + std::to_string(p.y0) + "-" + std::to_string(p.x1) +
                                  "," + std::to_string(p.y1);
        return text;
    }

};

// The anim picture's frames all differ: every frame time (the block
// divisor's ticks of the draw rate) the task takes one tick, shows the next
// frame and puts its 18 x 18 box and nothing else.
TEST_F(SkinVisDrawPutTest, StoppedEachAnimationFramePutsOnlyItsBox)
{
    struct Case {
        uint32_t rate, divisor;
    } cases[] = {{18, 1}, {38, 2}};
    const void *main = SkinMainWindow();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, divisor " << c.divisor);
        SetDrawTaskRate(c.rate);
        Playback.BlockDivisor = c.divisor;
        ASSERT_TRUE(StartDrawTask());
        ASSERT_TRUE(OneFrameTime(c.rate, c.divisor));
        ASSERT_TRUE(
            testsupport::Eventually([&] { return SourceAt(247, 89) == ProbeSource{kAnimPicture, 0, 0}; }, 30s));
        for (int frame = 1; frame <= 4; ++frame) {
            SCOPED_TRACE(frame);
            testsupport::ClearPuts();
            const uint32_t ticks = DrawTaskTicks();
            ASSERT_TRUE(OneFrameTime(c.rate, c.divisor));
            EXPECT_EQ(DrawTaskTicks(), ticks + 1);
            EXPECT_EQ(SourceAt(247, 89), (ProbeSource{kAnimPicture, 18 * frame, 0}));
            const std::vector<testsupport::PutBox> puts = testsupport::TakenPuts();
            ASSERT_EQ(puts.size(), 1u) << Describe(puts);
            EXPECT_EQ(puts[0].window, main);
            EXPECT_FALSE(puts[0].whole);
            EXPECT_EQ(std::vector<int>({puts[0].x0, puts[0].y0, puts[0].x1, puts[0].y1}),
                      std::vector<int>({247, 89, 264, 106}));
        }
        StopDrawTask();
    }
}

// One frame of animation: once it is shown, a tick changes no pixel and
// puts nothing.
class SkinVisDrawStillAnimTest : public SkinVisDrawPutTest {
protected:
    std::vector<testsupport::ProbePicture> Pictures() const override
    {
        std::vector<testsupport::ProbePicture> pictures = testsupport::StandardProbePictures();
        for (testsupport::ProbePicture &picture : pictures)
            if (picture.picture == kAnimPicture)
                picture.width = 18;
        return pictures;
    }
};

TEST_F(SkinVisDrawStillAnimTest, ATickThatChangesNoPixelPutsNothing)
{
    ASSERT_TRUE(StartDrawTask());
    ASSERT_TRUE(OneFrameTime());
    ASSERT_TRUE(testsupport::Eventually([&] { return SourceAt(247, 89) == ProbeSource{kAnimPicture, 0, 0}; }, 30s));
    testsupport::ClearPuts();
    for (int tick = 0; tick < 5; ++tick)
        ASSERT_TRUE(OneFrameTime());
    const std::vector<testsupport::PutBox> puts = testsupport::TakenPuts();
    EXPECT_TRUE(puts.empty()) << Describe(puts);
    EXPECT_EQ(SourceAt(247, 89), (ProbeSource{kAnimPicture, 0, 0}));
}

} // namespace
