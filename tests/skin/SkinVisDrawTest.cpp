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

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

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
        testsupport::WriteProbeSkin(skin, testsupport::StandardProbePictures());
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

} // namespace
