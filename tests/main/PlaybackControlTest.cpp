#include "PlaybackTestSupport.h"
#include "platform/gui/InputFunnel.h"

#include "player/main/state/DeferredFlags.h"
#include "player/main/commands/InputDispatch.h"
#include "player/main/tasks/Resources.h"
#include "player/main/program/Startup.h"
#include "platform/gui/GuiWindows.h"
#include "support/PlayerTestEnvironment.h"

namespace {

using playbacktest::PlaybackRun;

TEST_F(PlaybackRun, PlayPauseResumeStop)
{
    AddWav("a.wav", 44100, 2, 44100 * 5);
    Playback.CurrentIndex = 1;
    ASSERT_TRUE(StartPlayTask(Config.Current));
    StopPlayback(0); // stopped: nothing happens
    EXPECT_EQ(Playback.PlayState, 0u);
    StartPlayback(true);
    EXPECT_EQ(Playback.PlayState, 1u);
    EXPECT_EQ(PlayGlobals.EntryOpen, 1);
    EXPECT_EQ(PlayTrackInfo.playState.load(), 1);
    EXPECT_STREQ(TrackTexts.PublishedTitle, "a.wav (00:05)");
    TogglePause();
    EXPECT_EQ(Playback.PlayState, 2u);
    StartPlayback(false); // resumes a pause
    EXPECT_EQ(Playback.PlayState, 1u);
    PlayPause();
    EXPECT_EQ(Playback.PlayState, 2u);
    PlayPause();
    EXPECT_EQ(Playback.PlayState, 1u);
    PlayOrRestart();
    EXPECT_EQ(Playback.PlayState, 1u);
    StopPlayback(0);
    EXPECT_EQ(Playback.PlayState, 0u);
    EXPECT_STREQ(TrackTexts.PublishedTitle, "");
    TogglePause(); // stopped: nothing
    EXPECT_EQ(Playback.PlayState, 0u);
}

TEST_F(PlaybackRun, StreamModeAllowsOnlyStop)
{
    AddWav("a.wav", 44100, 2, 44100 * 10);
    AddWav("b.wav");
    Playback.CurrentIndex = 1;
    ASSERT_TRUE(StartPlayTask(Config.Current));
    StartPlayback(true);
    Playback.StreamMode = 1;
    NextTrack();
    PreviousTrack();
    TogglePause();
    EXPECT_EQ(Playback.CurrentIndex, 1u);
    EXPECT_EQ(Playback.PlayState, 1u);
    StopPlayback(0);
    EXPECT_EQ(Deferred.QuitRequest, 1u);
    Playback.StreamMode = 0;
}

TEST_F(PlaybackRun, NextAndPreviousWalkTheList)
{
    AddWav("a.wav", 44100, 2, 44100 * 10);
    AddWav("b.wav", 44100, 2, 44100 * 10);
    AddWav("c.wav", 44100, 2, 44100 * 10);
    Playback.CurrentIndex = 1;
    ASSERT_TRUE(StartPlayTask(Config.Current));
    PreviousTrack(); // at the first entry: nothing opens
    EXPECT_EQ(Playback.CurrentIndex, 1u);
    StartPlayback(true);
    NextTrack();
    EXPECT_EQ(Playback.CurrentIndex, 2u);
    EXPECT_EQ(Playback.PlayState, 1u); // was playing: goes on
    TogglePause();
    NextTrack();
    EXPECT_EQ(Playback.CurrentIndex, 3u);
    EXPECT_EQ(Playback.PlayState, 0u); // was paused: open, not started
    EXPECT_EQ(PlayGlobals.EntryOpen, 1);
    PreviousTrack();
    EXPECT_EQ(Playback.CurrentIndex, 2u);
    PlayEntry(0);
    EXPECT_EQ(Playback.CurrentIndex, 1u);
    EXPECT_EQ(Playback.PlayState, 1u); // a chosen entry always starts
    // At the end without Repeat: stopped, the entry stays, and AutoQuit ends.
    PlayEntry(2);
    Control.AutoQuit = 1;
    NextTrack();
    EXPECT_EQ(Playback.PlayState, 0u);
    EXPECT_EQ(Playback.CurrentIndex, 3u);
    EXPECT_EQ(Deferred.QuitRequest, 1u);
}

TEST_F(PlaybackRun, NextGivesUpWhenEveryEntryFails)
{
    AddWav("a.wav");
    for (int i = 0; i < 4; ++i)
        AddEntry(dir_ / ("missing" + std::to_string(i) + ".wav"));
    Config.Current.Flags = ConfigFlags::Repeat; // the walk would never end
    Playback.CurrentIndex = 1;
    ASSERT_TRUE(StartPlayTask(Config.Current));
    StartPlayback(true);
    std::filesystem::remove(dir_ / "a.wav");
    NextTrack();
    EXPECT_EQ(Playback.PlayState, 0u);
    EXPECT_EQ(PlayGlobals.EntryOpen, 0);
}

// A play task busy past its receipt limit (a long open) takes no command:
// NEXT then stops at the entry it made current instead of counting the list
// through to its end with opens that never happened.
TEST_F(PlaybackRun, NextStopsWhenTheTaskDoesNotTakeTheOpen)
{
    AddWav("a.wav");
    for (int i = 0; i < 20; ++i)
        AddEntry(dir_ / ("missing" + std::to_string(i) + ".wav"));
    AddWav("b.wav");
    Playback.CurrentIndex = 1;
    ASSERT_TRUE(StartPlayTask(Config.Current));
    // The task's open waits for the list, which this test holds.
    ObtainPlaylistLock();
    SendPlayCommand(PlayCommandCode::Open, 0);
    PlayTaskRecord.ReceiptLimit = std::chrono::milliseconds(100);
    NextTrack();
    EXPECT_EQ(Playback.CurrentIndex, 2u);
    EXPECT_EQ(Playback.PlayState, 0u);
    ReleasePlaylistLock();
    // Once the task is free again, NEXT walks on as ever.
    (void)exec::WaitFor(1u << openDoneBit_, std::chrono::seconds(30));
    PlayTaskRecord.ReceiptLimit = std::chrono::seconds(30);
    bool taken = false;
    for (int i = 0; i < 50 * 60 && !taken; ++i) {
        SendPlayCommand(PlayCommandCode::Close, 0);
        taken = PlayCommandReceived();
        if (!taken)
            dos::Delay(1);
    }
    ASSERT_TRUE(taken);
    NextTrack();
    EXPECT_EQ(Playback.CurrentIndex, 22u);
    EXPECT_EQ(PlayGlobals.EntryOpen, 1);
}

TEST_F(PlaybackRun, TracksPlayToTheEndOfTheList)
{
    PlayOnAFastClock();
    AddWav("a.wav", 44100, 2, 8000);
    AddWav("b.wav", 22050, 1, 11025); // another rate: the task changes by itself
    AddWav("c.wav", 22050, 1, 11025);
    Playback.CurrentIndex = 1;
    ASSERT_TRUE(StartPlayTask(Config.Current));
    StartPlayback(true);
    RunUntilStopped();
    EXPECT_EQ(Playback.PlayState, 0u);
    EXPECT_EQ(Playback.CurrentIndex, 3u);
    EXPECT_EQ(DisplayTitle(), "c.wav (00:00)");
}

// The task passes a missing entry on its own and plays the next: the player
// says it plays, and a stop stops it.
TEST_F(PlaybackRun, StopWorksAfterTheTaskPassedAFailingEntry)
{
    AddWav("a.wav", 44100, 2, 4410);
    AddEntry(dir_ / "missing.wav");
    AddWav("b.wav", 22050, 1, 22050 * 30);
    AddWav("c.wav");
    Playback.CurrentIndex = 1;
    ASSERT_TRUE(StartPlayTask(Config.Current));
    StartPlayback(true);
    bool started = false;
    for (int i = 0; i < 200 && !started; ++i) {
        if (exec::WaitFor(1u << requestBit_, std::chrono::seconds(5)) != 0)
            started = (HandleRequests() & (1u << kRequestTrackStarted)) != 0;
    }
    ASSERT_TRUE(started);
    EXPECT_EQ(Playback.CurrentIndex, 3u);
    EXPECT_EQ(Playback.PlayState, 1u);
    StopPlayback(0);
    EXPECT_EQ(Playback.PlayState, 0u);
    // The task takes its commands in turn: once it has taken one more, the
    // stop has been carried out.
    SendPlayCommand(static_cast<PlayCommandCode>(99), 0);
    EXPECT_EQ(PlayTaskRecord.OutputRunning, 0);
}

// The task is busy (here it waits for the list, which the test holds, in
// its fill or at the track's end) and has not taken the command before: a
// stop or a pause sent meanwhile still reaches the output, which would else
// play on, into the next track too, while the player says it stopped.
class BusyTaskStop : public PlaybackRun, public testing::WithParamInterface<bool> {};

TEST_P(BusyTaskStop, ReachesTheOutput)
{
    const bool pause = GetParam();
    AddWav("a.wav", 44100, 2, 44100 * 2);
    AddWav("b.wav", 44100, 2, 44100 * 60);
    Playback.CurrentIndex = 1;
    ASSERT_TRUE(StartPlayTask(Config.Current));
    StartPlayback(true);
    ObtainPlaylistLock();
    // From the task's next look at the list on, a command is not taken
    // within the receipt limit.
    PlayTaskRecord.ReceiptLimit = std::chrono::milliseconds(100);
    const bool busy = testsupport::Eventually([] {
        SendPlayCommand(static_cast<PlayCommandCode>(99), 0);
        return !PlayCommandReceived();
    }, std::chrono::seconds(60));
    if (pause)
        TogglePause();
    else
        StopPlayback(0);
    EXPECT_EQ(Playback.PlayState, pause ? kPlayPaused : kPlayStopped);
    ReleasePlaylistLock();
    ASSERT_TRUE(busy);
    PlayTaskRecord.ReceiptLimit = std::chrono::seconds(30);
    // Once the task has taken one more command, every earlier one is done.
    EXPECT_TRUE(testsupport::Eventually([] {
        SendPlayCommand(static_cast<PlayCommandCode>(99), 0);
        return PlayCommandReceived();
    }, std::chrono::seconds(60)));
    EXPECT_EQ(PlayTaskRecord.OutputRunning, 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, BusyTaskStop, testing::Bool(),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "Pause" : "Stop"; });

// The device does not open when output starts (a unit it lacks): the play
// task says so twice and stops, and the main process, which showed playing
// when it sent the start, shows the stop (the skinned play-status lamp).
TEST_F(PlaybackRun, AnAudioDeviceThatDoesNotOpenShowsStopped)
{
    AddWav("a.wav");
    Config.Current.AHIUnit = 4;
    Main.SkinFlag = 1;
    InstallRequesterSpy();
    Playback.CurrentIndex = 1;
    ASSERT_TRUE(StartPlayTask(Config.Current));
    StartPlayback(true);
    EXPECT_EQ(WindowSpy.ShownPlayState, int32_t(kPlayPlaying));
    ASSERT_NE(exec::WaitFor(1u << requestBit_, testsupport::HangLimit(std::chrono::seconds(30))), 0u)
        << "the stop was never handed to the main process";
    HandleMainRequests(TakeMainRequests());
    EXPECT_EQ(Playback.PlayState, kPlayStopped);
    EXPECT_EQ(WindowSpy.ShownPlayState, int32_t(kPlayStopped));
    // Ended, so that its requesters are all counted.
    StopPlayTask();
    EXPECT_EQ(RequesterSpy.Calls, 2);
    EXPECT_NE(RequesterSpy.LastText.find("Can't open ahi.device!"), std::string::npos) << RequesterSpy.LastText;
    EXPECT_EQ(PlayTaskRecord.OutputRunning, 0);
    Main.SkinFlag = 0;
}

TEST_F(PlaybackRun, SingleModeLeavesTheNextEntryStopped)
{
    PlayOnAFastClock();
    AddWav("a.wav", 44100, 2, 3000);
    AddWav("b.wav", 44100, 2, 3000);
    // Each track ends by itself only when the task may not go on.
    Config.Current.Flags = ConfigFlags::Shuffle;
    ObtainPlaylistLock();
    list_->unplayedCount = 0;
    ReleasePlaylistLock();
    Control.SingleMode = 1;
    Playback.CurrentIndex = 1;
    ASSERT_TRUE(StartPlayTask(Config.Current));
    StartPlayback(true);
    RunUntilStopped();
    EXPECT_EQ(Playback.PlayState, 0u);
    EXPECT_EQ(Playback.CurrentIndex, 2u);
    EXPECT_EQ(PlayGlobals.EntryOpen, 1);
}

// The end of a track (bit 0) and an equaliser change (bit 3) posted before
// the main loop takes the word: one pass handles both.
TEST_F(PlaybackRun, TwoRequestBitsPostedTogetherAreHandledInOnePass)
{
    std::array<std::array<float, 576>, 2> curves{};
    for (auto &c : curves)
        c.fill(1.0f);
    const auto kept = Resources.GainCurves;
    Resources.GainCurves = {curves[0].data(), curves[1].data()};
    AddWav("a.wav", 44100, 2, 3000);
    AddWav("b.wav", 44100, 2, 3000);
    Control.SingleMode = 1; // the next entry waits, opened by bit 0
    Playback.CurrentIndex = 1;
    ASSERT_TRUE(StartPlayTask(Config.Current));
    StartPlayback(true);
    Config.Current.Eq060 = 51;
    uint32_t bits = 0;
    for (int i = 0; i < 300 && !(bits & (1u << kRequestTrackFinished)); ++i) {
        (void)exec::WaitFor(1u << requestBit_, std::chrono::milliseconds(200));
        PostMainRequest(kRequestEqualizer);
        bits = TakeMainRequests();
        HandleMainRequests(bits);
        // Our own post signalled again; the next wait is for the play task.
        (void)exec::SetSignal(0, 1u << requestBit_);
    }
    Resources.GainCurves = kept;
    ASSERT_EQ(bits & ((1u << kRequestTrackFinished) | (1u << kRequestEqualizer)),
              (1u << kRequestTrackFinished) | (1u << kRequestEqualizer));
    EXPECT_EQ(Playback.CurrentIndex, 2u);
    EXPECT_NE(curves[0][0], 1.0f);
    EXPECT_EQ(curves[0][0], curves[1][0]);
}

TEST_F(PlaybackRun, PickedEntryIsOpenedInstead)
{
    AddWav("a.wav");
    AddWav("b.wav");
    AddWav("c.wav");
    const int windowBit = exec::AllocSignal(-1);
    ASSERT_GE(windowBit, 0);
    WindowSpy.WindowSignal = 1u << windowBit;
    WindowSpy.PollAnswer = 1;
    WindowSpy.PollPick = 2;
    Playback.CurrentIndex = 1;
    ASSERT_TRUE(StartPlayTask(Config.Current));
    // A window message and a request are waiting when the open begins; the
    // request must still be there afterwards.
    exec::Signal(exec::FindTask(nullptr), (1u << windowBit) | (1u << requestBit_));
    (void)LoadCurrentEntry();
    EXPECT_EQ(Playback.CurrentIndex, 3u);
    EXPECT_EQ(PlayGlobals.EntryOpen, 1);
    EXPECT_EQ(WindowSpy.Polls, 1);
    EXPECT_STREQ(TrackTexts.MainTitleText, "c.wav (00:00)");
    EXPECT_NE(exec::SetSignal(0, 0) & (1u << requestBit_), 0u);
    (void)exec::SetSignal(0, 1u << requestBit_);
    WindowSpy.WindowSignal = 0;
    exec::FreeSignal(windowBit);
}

TEST_F(PlaybackRun, AbortDuringOpenShowsStopped)
{
    AddWav("a.wav");
    const int windowBit = exec::AllocSignal(-1);
    ASSERT_GE(windowBit, 0);
    WindowSpy.WindowSignal = 1u << windowBit;
    WindowSpy.PollAnswer = 1;
    WindowSpy.PollPick = -1;
    Playback.CurrentIndex = 1;
    ASSERT_TRUE(StartPlayTask(Config.Current));
    exec::Signal(exec::FindTask(nullptr), 1u << windowBit);
    (void)LoadCurrentEntry();
    EXPECT_EQ(Playback.CurrentIndex, 1u);
    EXPECT_EQ(WindowSpy.Polls, 1);
    WindowSpy.WindowSignal = 0;
    exec::FreeSignal(windowBit);
}

TEST_F(PlaybackRun, VolumeAndMute)
{
    const struct {
        int32_t start;
        bool limit;
        bool up;
        int32_t want;
        int32_t draws;
    } cases[] = {
        {25, false, true, 25, 0}, {21, true, true, 21, 1}, {20, false, true, 21, 1},
        {24, false, true, 25, 1}, {0, false, false, 0, 0}, {1, false, false, 0, 1},
    };
    for (const auto &c : cases) {
        InstallWindowSpy();
        Config.Current.Volume = c.start;
        Config.Current.LimitVolume = c.limit ? 1 : 0;
        if (c.up)
            VolumeUp(0);
        else
            VolumeDown(0);
        EXPECT_EQ(Config.Current.Volume, c.want) << c.start;
        if (c.draws) {
            EXPECT_EQ(Playback.CurrentVolume.load(), kVolumeTable[static_cast<size_t>(c.want)]);
        }
    }
    Main.SkinFlag = 1;
    Config.Current.Volume = 17;
    ToggleMute();
    EXPECT_EQ(Config.Current.Volume, 0);
    EXPECT_EQ(Playback.CurrentVolume.load(), 0);
    ToggleMute();
    EXPECT_EQ(Config.Current.Volume, 17);
    Config.Current.Volume = 0;
    Control.MutedVolume = 0;
    ToggleMute();
    EXPECT_EQ(Config.Current.Volume, 0);
    Main.SkinFlag = 0;
    Config.Current.Volume = 9;
    ToggleMute();
    EXPECT_EQ(Config.Current.Mute, 1);
    EXPECT_EQ(Config.Current.Volume, 9);
    ToggleMute();
    EXPECT_EQ(Config.Current.Mute, 0);
}

TEST_F(PlaybackRun, ClearAndAddUrl)
{
    AddWav("a.wav");
    Playback.CurrentIndex = 1;
    ASSERT_TRUE(StartPlayTask(Config.Current));
    StartPlayback(true);
    EXPECT_EQ(ScanPause(), 0u);
    ClearPlaylist();
    EXPECT_EQ(Playback.PlayState, 0u);
    EXPECT_EQ(Playback.EntryCount, 0u);
    EXPECT_EQ(Playback.CurrentIndex, 0u);
    EXPECT_TRUE(list_->entries.empty());
    EXPECT_EQ(ScanPause(), kScanPausePeriods);
    AddUrlEntry("http://example.invalid/list.pls");
    EXPECT_EQ(WindowSpy.LastPlaylistUrl, "http://example.invalid/list.pls");
    EXPECT_EQ(Playback.EntryCount, 0u);
    EXPECT_EQ(Playback.CurrentIndex, 0u);
    ClearPlaylistForReplace();
    EXPECT_STREQ(TrackTexts.MainTitleText, "Tarnvale: no file");
}

// Everything a user can do while a list plays, many times over, with the
// task changing tracks by itself meanwhile: no deadlock, no crash.
TEST_F(PlaybackRun, ControlsInALoopNeverHang)
{
    for (int i = 0; i < 4; ++i)
        AddWav("t" + std::to_string(i) + ".wav", i % 2 ? 22050 : 44100, static_cast<uint16_t>(1 + i % 2), 6000);
    Config.Current.Flags = ConfigFlags::Repeat;
    Playback.CurrentIndex = 1;
    ASSERT_TRUE(StartPlayTask(Config.Current));
    StartPlayback(true);
    for (int i = 0; i < 60; ++i) {
        switch (i % 7) {
        case 0: NextTrack(); break;
        case 1: TogglePause(); break;
        case 2: SendPlayCommand(PlayCommandCode::Seek, i % 3); break;
        case 3: PreviousTrack(); break;
        case 4: PlayPause(); break;
        case 5: StopPlayback(i % 2); break;
        case 6: PlayOrRestart(); break;
        }
        HandleRequests();
        if (i % 5 == 0)
            exec::WaitFor(1u << requestBit_, std::chrono::milliseconds(20));
    }
    StopPlayback(0);
    HandleRequests();
    StopPlayTask();
    EXPECT_EQ(PlayTaskRecord.Task.load(), nullptr);
    EXPECT_EQ(PlayTaskRecord.AHIOpen, 0);
}

} // namespace

namespace {

// While an entry opens, the windows' own port is served: the close gadget
// stops the open and ends the program; other input is only replied.
TEST(OpenAbort, CloseGadgetStopsTheOpen)
{
    InstallWindowSpy();
    ResetDeferredFlags();
    exec::MsgPort *windows = exec::CreateMsgPort();
    ASSERT_NE(windows, nullptr);
    exec::MsgPort *before = Resources.WindowPort;
    Resources.WindowPort = windows;
    EXPECT_EQ(Ui().InputSignalMask(), exec::PortSignalMask(windows));
    // The system-style main window on the windows' port.
    Main.SkinFlag = 0;
    CreateMainWindow(nullptr, nullptr);
    ASSERT_NE(MainWindow(), nullptr);

    // Input the way a user's comes: through the layer, replied by it.
    gui::PostRawKey(MainWindow(), 0x40, true);
    gui::PostRawKey(MainWindow(), 0x40, false);
    ASSERT_FALSE(exec::PortIsEmpty(windows));
    int32_t picked = 7;
    EXPECT_EQ(PollWindowsForAbort(picked), 0);
    EXPECT_EQ(picked, -1);
    EXPECT_EQ(Deferred.QuitRequest, 0);
    EXPECT_TRUE(exec::PortIsEmpty(windows)) << "every message went back";

    gui::PostCloseWindow(MainWindow());
    ASSERT_FALSE(exec::PortIsEmpty(windows));
    EXPECT_NE(PollWindowsForAbort(picked), 0);
    EXPECT_EQ(picked, -1);
    EXPECT_NE(Deferred.QuitRequest, 0);
    EXPECT_TRUE(exec::PortIsEmpty(windows));

    CloseMainWindow();
    gui::GuiQuit();
    Resources.WindowPort = before;
    exec::DeleteMsgPort(windows);
    ResetDeferredFlags();
}

} // namespace
