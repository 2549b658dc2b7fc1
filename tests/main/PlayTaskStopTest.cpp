// A play task that does not end when it is stopped is left running, and
// nothing it still uses is freed under it.
#include "player/playback/PlayTask.h"

#include "player/main/state/Config.h"
#include "player/core/Semaphores.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayTask.h"
#include "platform/dos/Dos.h"
#include "platform/exec/ExecTasks.h"
#include "support/PlaybackRecords.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// A play task over a one-entry list, with the list lock the tests hold to
// keep its open busy.
class PlayTaskStop : public testing::Test {
protected:
    void SetUp() override
    {
        dos::DosQuit();
        dos::DosInit();
        ASSERT_TRUE(CreatePlaylistLock());
        ResetConfigState();
        SetConfigDefaults(Config.Current);
        Config.Current.KeepAHIOpen = 0;
        ResetPlayTaskState();
        list = NewEntryList();
        EntryPtr entry = NewEntry();
        SetEntryInfo(*entry, (dir.Path() / "missing.wav").c_str(), nullptr, 0);
        (void)AppendEntry(*list, std::move(entry));
        openDone = exec::AllocSignal(-1);
        ASSERT_GE(openDone, 0);
        Playback.List = list.get();
        Playback.MainTask = exec::FindTask(nullptr);
        Playback.OpenDoneSignal = 1u << openDone;
        Playback.EntryCount = 1;
        Playback.CurrentIndex = 1;
    }

    void TearDown() override
    {
        Playback.List = nullptr;
        Playback.OpenDoneSignal = 0;
        if (openDone >= 0)
            exec::FreeSignal(openDone);
        FreePlaylistLock();
        dos::DosQuit();
    }

    testsupport::TempDir dir;
    testsupport::ScopedEnv runtime{"XDG_RUNTIME_DIR", dir.Path().string()};
    testsupport::ScopedEnv config{"XDG_CONFIG_HOME", dir.Path().string()};
    testsupport::ScopedEnv audio{"TARNVALE_AHI", "null"};
    std::unique_ptr<Playlist> list;
    int openDone = -1;
};

TEST_F(PlayTaskStop, AHungTaskKeepsWhatItUses)
{
    ASSERT_TRUE(StartPlayTask(Config.Current));
    exec::Task *task = PlayTaskRecord.Task.load();
    ASSERT_NE(task, nullptr);
    // The task's open waits for the list, which this test holds: it cannot
    // see the break signal until the list is given back.
    ObtainPlaylistLock();
    SendPlayCommand(PlayCommandCode::Open, 0);
    // The production limit is 13 seconds; the outcome is the same with
    // shorter polls.
    PlayTaskRecord.StopWait = std::chrono::milliseconds(20);
    StopPlayTask();
    EXPECT_TRUE(PlayTaskWasLeftRunning());
    EXPECT_EQ(PlayTaskRecord.Task.load(), nullptr);
    EXPECT_FALSE(exec::TaskHasEnded(task));
    // Its reply port and command are still there for it to answer into.
    EXPECT_NE(PlayTaskRecord.ReplyPort, nullptr);
    EXPECT_NE(PlayTaskRecord.Command, nullptr);
    // Nothing more is sent to it.
    SendPlayCommand(PlayCommandCode::Stop, 0);

    ReleasePlaylistLock();
    EXPECT_TRUE(testsupport::Eventually([&] { return exec::TaskHasEnded(task); }, std::chrono::seconds(60)));

    PlayTaskRecord.ReplyPort.reset();
    PlayTaskRecord.Command.reset();
    PlayTaskRecord.LeftRunning = false;
    PlayTaskRecord.StopWait = std::chrono::milliseconds(1000);
}

// A task busy for longer than the receipt limit is not waited for: the
// command stays with it, commands meanwhile are dropped, and once the late
// receipt came the next command goes through as ever.
TEST_F(PlayTaskStop, ACommandNotTakenInTimeIsNotWaitedFor)
{
    ASSERT_TRUE(StartPlayTask(Config.Current));

    // The open waits for the list, which this test holds.
    ObtainPlaylistLock();
    SendPlayCommand(PlayCommandCode::Open, 0);
    EXPECT_TRUE(PlayCommandReceived());
    PlayTaskRecord.ReceiptLimit = std::chrono::milliseconds(100);
    SendPlayCommand(PlayCommandCode::Stop, 0);
    EXPECT_FALSE(PlayCommandReceived());
    // The message is still with the task: nothing else is sent, nothing waits.
    const auto before = std::chrono::steady_clock::now();
    SendPlayCommand(PlayCommandCode::Stop, 0);
    EXPECT_FALSE(PlayCommandReceived());
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(30));
    EXPECT_TRUE(PlayTaskRunning());

    ReleasePlaylistLock();
    (void)exec::Wait(1u << openDone);
    PlayTaskRecord.ReceiptLimit = std::chrono::seconds(30);
    // Sent again until one is taken: a command sent while the task is
    // still busy is not.
    EXPECT_TRUE(testsupport::Eventually([] {
        SendPlayCommand(PlayCommandCode::Stop, 0);
        if (PlayCommandReceived())
            return true;
        dos::Delay(1);
        return false;
    }, std::chrono::seconds(60)));

    StopPlayTask();
    EXPECT_FALSE(PlayTaskWasLeftRunning());
}

} // namespace
