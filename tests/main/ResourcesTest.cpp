#include "player/main/Resources.h"

#include "player/main/Config.h"
#include "player/main/HelperTasks.h"
#include "player/main/Semaphores.h"
#include "player/playback/PlayTask.h"
#include "platform/dos/Dos.h"
#include "platform/gui/Gui.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

class ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dos::DosQuit();
        dos::DosInit();
        ResetConfigState();
        SetConfigDefaults(Config.Current);
        Config.Current.PlayBuf = 0;
    }
    void TearDown() override
    {
        exec::FailAllocationNumber(0);
        ReleaseResources();
        gui::GuiQuit();
        dos::DosQuit();
    }

    testsupport::TempDir dir_;
    testsupport::ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_.Path().string()};
    testsupport::ScopedEnv config_{"XDG_CONFIG_HOME", dir_.Path().string()};
};

TEST_F(ResourcesTest, PitchTableSpansTwoOctaves)
{
    BuildPitchTable();
    EXPECT_EQ(PitchTable[0], 0.5f);
    EXPECT_EQ(PitchTable[1], static_cast<float>(0.5 * 1.003616667));
    EXPECT_NEAR(PitchTable[192], 1.0000002f, 1e-6f);
    EXPECT_NEAR(PitchTable[384], 2.0000007f, 2e-6f);
    for (std::size_t i = 1; i < PitchTable.size(); ++i)
        EXPECT_GT(PitchTable[i], PitchTable[i - 1]) << i;
}

TEST_F(ResourcesTest, MadeAndReleasedWholeOrAtAnyFailure)
{
    ASSERT_TRUE(InitResources());
    EXPECT_NE(Resources.WindowPort, nullptr);
    EXPECT_NE(Resources.Screen, nullptr);
    EXPECT_NE(Semaphores.playlistLock.load(), nullptr);
    ASSERT_NE(Resources.GainCurves[1], nullptr);
    EXPECT_EQ(Resources.GainCurves[1][575], 1.0f);
    EXPECT_EQ(Resources.FrameRingBytes, 2464u + 16u);
    ReleaseResources();
    EXPECT_EQ(Resources.WindowPort, nullptr);
    EXPECT_EQ(Semaphores.playlistLock.load(), nullptr);
    EXPECT_EQ(Resources.TimerRequest, nullptr);

    // Each allocation in turn fails: the set is refused and released
    // without a leak or a double free (the sanitizers watch).
    for (int n = 1; n <= 20; ++n) {
        SCOPED_TRACE(n);
        exec::FailAllocationNumber(n);
        const bool made = InitResources();
        exec::FailAllocationNumber(0);
        ReleaseResources();
        if (made)
            break; // past the last allocation
        EXPECT_EQ(Resources.FrameRing, nullptr);
        EXPECT_EQ(Resources.MainAppPort, nullptr);
        EXPECT_FALSE(Resources.NotifyStarted);
    }
}

TEST_F(ResourcesTest, WrittenGuardIsReportedAtRelease)
{
    ASSERT_TRUE(InitResources());
    Resources.FrameRing[Resources.FrameRingBytes - 1] = 0x55;
    testing::internal::CaptureStdout();
    ReleaseResources();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning! Internal buffer overflow detected!\n");
}

TEST_F(ResourcesTest, ProcessesStartAfterTheirBuffersAndAllEnd)
{
    Config.Current.ListScanMethod = 1;
    ASSERT_TRUE(InitResources());
    ASSERT_TRUE(StartTasks());
    EXPECT_TRUE(DrawTaskRunning());
    EXPECT_TRUE(ScanTaskRunning());
    EXPECT_NE(PlayTaskRecord.Task.load(), nullptr);
    {
        dos::FileHandle debug = dos::Open("T:Tarnvale.ICYdebug", dos::MODE_NEWFILE);
        ASSERT_TRUE(debug);
        EXPECT_EQ(dos::Write(debug, "x", 1), 1);
    }
    StopHelperTasks();
    EXPECT_FALSE(DrawTaskRunning());
    EXPECT_FALSE(ScanTaskRunning());
    EXPECT_EQ(PlayTaskRecord.Task.load(), nullptr);
    EXPECT_FALSE(dos::Lock("T:Tarnvale.ICYdebug", dos::SHARED_LOCK));
}

} // namespace
