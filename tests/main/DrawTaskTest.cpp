// The draw task: the arithmetic of a pass, its stop, and the time it shows
// while a track plays.
#include "PlaybackTestSupport.h"

#include "platform/timer/Timer.h"
#include "player/decoders/SpectrumAnalysis.h"
#include "player/main/state/SettingsChange.h"
#include "player/main/state/StreamTexts.h"
#include "player/main/tasks/DrawTask.h"
#include "support/TaskRecords.h"
#include "support/VirtualClock.h"

#include <cstring>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

TEST(DrawTaskArithmetic, SlotAndFirstSampleOfTheHeardBlock)
{
    const struct {
        uint32_t ticks, factor, heard;
        uint32_t block, slot;
    } cases[] = {
        // Before the first tick after a completion: the heard buffer's first block.
        {0, 4, 0, 0, 0}, {0, 4, 1, 0, 4},
        {1, 4, 0, 0, 0}, {1, 4, 1, 0, 4}, {4, 4, 0, 3, 3}, {4, 4, 1, 3, 7},
        // Counts past the factor stay in the buffer.
        {9, 4, 1, 3, 7},
        {1, 1, 1, 0, 1}, {20, 20, 1, 19, 39}, {0, 0, 1, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.ticks << " ticks, factor " << c.factor << ", buffer " << c.heard);
        const DrawSlot at = DrawSlotFor(c.ticks, c.factor, c.heard);
        EXPECT_EQ(at.block, c.block);
        EXPECT_EQ(at.slot, c.slot);
    }
    // 4 slots of a 9216-frame buffer: blocks start 2304 frames apart.
    EXPECT_EQ(DrawBlockFirstFrame(0, 9216, 4), 0u);
    EXPECT_EQ(DrawBlockFirstFrame(3, 9216, 4), 6912u);
    // A short last buffer: its blocks shrink with it.
    EXPECT_EQ(DrawBlockFirstFrame(2, 1000, 4), 500u);
    EXPECT_EQ(DrawBlockFirstFrame(1, 1000, 0), 0u);
}

TEST(DrawTaskArithmetic, PlayTimeCapsAndTheRemainingTime)
{
    const struct {
        uint32_t seconds;
        bool skinned;
        const char *want;
    } times[] = {
        {0, true, "000:00"},         {61, true, "001:01"},          {59999, true, "999:59"},
        {60000, true, "999:99"},     {600000, true, "999:99"},      {60000, false, "1000:00"},
        {599999, false, "9999:59"},  {600000, false, "9999:99"},    {4000000000u, false, "9999:99"},
    };
    for (const auto &c : times) {
        char text[16];
        FormatPlayTime(c.seconds, c.skinned, text, sizeof text);
        EXPECT_STREQ(text, c.want) << c.seconds << (c.skinned ? " skinned" : " system style");
    }
    EXPECT_EQ(ShownPlaySeconds(70, 300, false), 70u);
    EXPECT_EQ(ShownPlaySeconds(70, 300, true), 230u);
    EXPECT_EQ(ShownPlaySeconds(300, 300, true), 0u);
    // Past the end, and a stream without a length.
    EXPECT_EQ(ShownPlaySeconds(301, 300, true), 0u);
    EXPECT_EQ(ShownPlaySeconds(12, 0, true), 0u);
    char text[16];
    FormatPlayTime(ShownPlaySeconds(400, 300, true), true, text, sizeof text);
    EXPECT_STREQ(text, "000:00");
}

TEST(DrawTaskArithmetic, StreamStatusPercentTitleAndChanges)
{
    const struct {
        int32_t fill, percent;
    } fills[] = {{0, 0}, {65536, 50}, {104857, 79}, {104858, 80}, {106300, 100},
                 {111411, 100}, {131072, 100}, {-5, 0}};
    for (const auto &c : fills)
        EXPECT_EQ(StreamFillPercent(c.fill), c.percent) << c.fill;

    EXPECT_EQ(StreamStatusTitle("Radio One", false, 50), " Tarnvale v3.35 playing Radio One (50%)");
    EXPECT_EQ(StreamStatusTitle("Radio One", true, 100), " Tarnvale v3.35 recording Radio One (100%)");
    EXPECT_EQ(StreamStatusTitle(std::string(2000, 'x'), false, 5).size(), 999u);

    StreamStatusShown last{"Title", "001:00", 4, 50, ""};
    StreamStatusShown now = last;
    EXPECT_FALSE(CompareStreamStatus(last, now).Any()) << "nothing changed: nothing is redrawn";
    now.percent = 100;
    StreamStatusChange change = CompareStreamStatus(last, now);
    EXPECT_TRUE(change.timeOrPercent);
    EXPECT_FALSE(change.title);
    EXPECT_FALSE(change.level);
    now = last;
    now.timeText = "001:01";
    EXPECT_TRUE(CompareStreamStatus(last, now).timeOrPercent);
    now = last;
    now.title = "Next";
    change = CompareStreamStatus(last, now);
    EXPECT_TRUE(change.title);
    EXPECT_TRUE(change.placed);
    EXPECT_FALSE(change.timeOrPercent);
    // A message stands in the title's places: titles under it place nothing
    // new, until it goes.
    now = last;
    now.message = "Recording stopped: No such file or directory";
    EXPECT_TRUE(CompareStreamStatus(last, now).placed);
    StreamStatusShown under = now;
    under.title = "Next";
    change = CompareStreamStatus(now, under);
    EXPECT_TRUE(change.title);
    EXPECT_FALSE(change.placed);
    EXPECT_EQ(under.Placed(), now.message);
    under.message.clear();
    EXPECT_TRUE(CompareStreamStatus(now, under).placed);
    EXPECT_EQ(under.Placed(), "Next");
    now = last;
    now.level = 1;
    change = CompareStreamStatus(last, now);
    EXPECT_TRUE(change.level);
    EXPECT_TRUE(change.Any());
    // The first pass of a stream always shows it.
    EXPECT_TRUE(CompareStreamStatus(StreamStatusShown{}, last).Any());
}

// The timer of a virtual clock never falls due: the break alone must end
// the task.
TEST(DrawTaskProcess, StopEndsItWhileItsTimerIsPending)
{
    ResetConfigState();
    SetConfigDefaults(Config.Current);
    testsupport::UseVirtualClock({1000, 0});
    SetDrawTaskRate(1);
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(StartDrawTask());
        ASSERT_NE(exec::FindTask("Tarnvale DrawTask"), nullptr);
        ArmDrawTimer();
        WakeDrawTaskNow();
        StopDrawTask();
        EXPECT_FALSE(DrawTaskRunning());
        // Ended and joined, not left behind.
        EXPECT_EQ(exec::FindTask("Tarnvale DrawTask"), nullptr) << "round " << round;
    }
    testsupport::UseRealClock();
    SetDrawTaskRate(18);
}

class DrawTaskPlayback : public playbacktest::PlaybackRun {
protected:
    void SetUp() override
    {
        PlaybackRun::SetUp();
        ASSERT_TRUE(CreateWindowLock());
        ASSERT_TRUE(CreateDisplayLock());
        ASSERT_TRUE(CreateInfoLock());
        ASSERT_TRUE(AllocateAnalysisBuffers(Playback.PlayBufFactor));
        SetDrawTaskRate(50);
        ForceTimeRedraw();
    }
    void TearDown() override
    {
        StopDrawTask();
        PlaybackRun::TearDown();
        FreeAnalysisBuffers();
        FreeInfoLock();
        FreeDisplayLock();
        FreeWindowLock();
        SetDrawTaskRate(18);
    }
};

// A station's new title reaches the main process once: the metadata's
// hook asks for its text and its publishing with one wake, and the status
// beat that then sees the title line change does not ask again. A title
// line changed another way is still published from the beat.
TEST_F(DrawTaskPlayback, AStreamTitleReachesTheMainProcessOnce)
{
    PlayGlobals.StreamKind = 1;
    Playback.PlayState = kPlayPlaying;
    ASSERT_TRUE(StartDrawTask());
    const auto beats = [](uint32_t count) {
        const uint32_t from = DrawTaskRecord.ticksTaken.load();
        return testsupport::Eventually([&] { return DrawTaskRecord.ticksTaken.load() >= from + count; }, 30s);
    };
    ASSERT_TRUE(beats(2));
    (void)TakeMainRequests();

    std::thread([] { ShowStreamTitle("Artist - Song"); }).join();
    EXPECT_EQ(TakeMainRequests(), (1u << kRequestStreamText) | (1u << kRequestStreamInfo));
    // Ticks enough for two status beats at either rate.
    ASSERT_TRUE(beats(12));
    EXPECT_EQ(TakeMainRequests(), 0u) << "the beat asked for the same title again";

    SetDisplayTitle("Radio Two");
    ASSERT_TRUE(beats(12));
    EXPECT_EQ(TakeMainRequests(), 1u << kRequestStreamInfo);

    StopDrawTask();
    ShowStreamStoppedText();
    PlayGlobals.StreamKind = 0;
}

TEST_F(DrawTaskPlayback, TimeAdvancesWhileATrackPlays)
{
    ASSERT_TRUE(StartDrawTask());
    AddWav("three.wav", 8000, 1, 8000 * 3 + 400);
    Playback.CurrentIndex = 1;
    ASSERT_TRUE(StartPlayTask(Config.Current));
    StartPlayback(true);
    ASSERT_EQ(Playback.PlayState, kPlayPlaying);
    EXPECT_TRUE(testsupport::Eventually([] { return DrawTaskTimeText() == "000:01"; }, 30s))
        << DrawTaskTimeText();
    EXPECT_TRUE(testsupport::Eventually([] { return DrawTaskTimeText() == "000:02"; }, 30s))
        << DrawTaskTimeText();
    RunUntilStopped();
    EXPECT_EQ(Playback.PlayState, kPlayStopped);
    // Stopped at the end: the play task went back to the start.
    EXPECT_TRUE(testsupport::Eventually([] { return DrawTaskTimeText() == "000:00"; }, 30s))
        << DrawTaskTimeText();
}

TEST_F(DrawTaskPlayback, RemainingTimeCountsDown)
{
    ChangeSettingFlags(ConfigFlags::ShowRemain, 0);
    ASSERT_TRUE(StartDrawTask());
    AddWav("four.wav", 8000, 2, 8000 * 4 + 400);
    Playback.CurrentIndex = 1;
    ASSERT_TRUE(StartPlayTask(Config.Current));
    StartPlayback(true);
    EXPECT_TRUE(testsupport::Eventually([] { return DrawTaskTimeText() == "000:03"; }, 30s))
        << DrawTaskTimeText();
    EXPECT_TRUE(testsupport::Eventually([] { return DrawTaskTimeText() == "000:02"; }, 30s))
        << DrawTaskTimeText();
    RunUntilStopped();
}

} // namespace
