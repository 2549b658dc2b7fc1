// Files dropped on the main window, the AppIcon and the playlist window,
// with a real play task on null audio.
#include "player/main/program/Startup.h"

#include "player/main/commands/AppMessages.h"

#include "player/main/state/Config.h"
#include "player/main/state/DeferredFlags.h"
#include "player/main/commands/PlaybackControl.h"
#include "player/core/Semaphores.h"
#include "player/main/commands/StartFiles.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayTask.h"
#include "platform/dos/Dos.h"
#include "platform/exec/ExecPorts.h"
#include "platform/exec/ExecTasks.h"
#include "platform/application/Application.h"
#include "platform/gui/GuiMessages.h"
#include "support/PlaybackRecords.h"
#include "support/StateRecords.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Builds a player state with a running play task for each test, hands it made-up drop messages and
// checks what becomes of the playlist. A test writes short WAV files into a temporary directory,
// wraps their paths with Drop and calls a message handler directly, so no window is needed. The
// results are read back from Main.List and from the shared Playback, PlayGlobals and Deferred
// records. Playback.List is a plain pointer into the list that Main owns, so the list has to exist
// before the task starts and outlive it.
class DropTest : public ::testing::Test {
protected:
    // Everything the play task shares with the test is filled in before StartPlayTask, which comes
    // last. The test's own thread stands in for the main process: it allocates the signal and
    // enters itself as MainTask.
    void SetUp() override
    {
        // Quitting first drops any DOS state that an earlier test in the same process left, so
        // DosInit starts afresh.
        dos::DosQuit();
        dos::DosInit();
        ResetConfigState();
        SetConfigDefaults(Config.Current);
        Config.Current.KeepAHIOpen = 0;
        Config.Current.FileAutoPlay = 0;
        Config.Texts.FilePatternInUse = "#?.wav";
        ASSERT_TRUE(CreateSemaphores());
        ResetPlayTaskState();
        ResetPlaybackControl();
        ResetDeferredFlags();
        Main.List = NewEntryList();
        // AllocSignal(-1) takes whichever signal is free and returns its number, or -1 if there is
        // none. OpenDoneSignal wants a mask, hence the shift below: signal 20 would become 1 <<
        // 20.
        openDone_ = exec::AllocSignal(-1);
        ASSERT_GE(openDone_, 0);
        Playback.List = Main.List.get();
        Playback.MainTask = exec::FindTask(nullptr);
        Playback.OpenDoneSignal = 1u << openDone_;
        Playback.PlayBufFactor = 1;
        Playback.EntryCount = 0;
        Playback.CurrentIndex = 0;
        Playback.PlayState = 0;
        ASSERT_TRUE(StartPlayTask(Config.Current));
    }
    // Playback is stopped and closed and the task ended before the list and the signal go, because
    // the task works with both. Playback's pointer and mask are cleared before what they refer to
    // is freed.
    void TearDown() override
    {
        SendPlayCommand(PlayCommandCode::Stop, 0);
        SendPlayCommand(PlayCommandCode::Close, 0);
        StopPlayTask();
        Playback.List = nullptr;
        Playback.OpenDoneSignal = 0;
        exec::FreeSignal(openDone_);
        // The list can be null here: googletest runs TearDown even when an assertion in SetUp
        // fails, and CreateSemaphores is asserted before the list is made.
        if (Main.List)
            FreeAllEntries(*Main.List);
        Main.List.reset();
        FreeSemaphores();
        ResetDeferredFlags();
        dos::DosQuit();
    }

    // Writes 22050 zero samples at a rate of 22050 in one channel, which is one second of silence.
    // The name may hold subdirectories, which are created first, and the returned path is the one
    // the list is expected to show.
    std::string Wav(const std::string &name) const
    {
        const fs::path path = dir_.Path() / name;
        fs::create_directories(path.parent_path());
        testsupport::WriteWav(path, 22050, 1, std::vector<int16_t>(22050, 0));
        return path.string();
    }
    static gui::AppMessage Drop(std::vector<std::string> paths)
    {
        gui::AppMessage msg;
        msg.args = std::move(paths);
        return msg;
    }
    // Gives the paths in list order, so comparing them checks the order and any duplicates as well
    // as the contents.
    std::vector<std::string> Paths() const
    {
        std::vector<std::string> paths;
        for (const EntryPtr &entry : Main.List->entries)
            paths.push_back(entry->path);
        return paths;
    }

    // Has to stay the first member: the environment overrides below take their values from its
    // path, and members are initialised in the order of declaration. Destruction runs the other
    // way, so the directory goes after the overrides.
    testsupport::TempDir dir_;
    testsupport::ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_.Path().string()};
    testsupport::ScopedEnv config_{"XDG_CONFIG_HOME", dir_.Path().string()};
    testsupport::ScopedEnv audio_{"TARNVALE_AHI", "null"};
    int openDone_ = -1;
};

// The earlier drop of old.wav gives the list something to lose. The path of gone.wav is never
// written, so it is left out while its neighbours keep their order. CurrentIndex counts from 1, so
// 1 means a.wav.
TEST_F(DropTest, OnTheMainWindowReplaceAndAlwaysPlay)
{
    const std::string old = Wav("old.wav");
    HandlePlaylistAppMessage(Drop({old}));
    const std::string a = Wav("a.wav");
    const std::string b = Wav("b.wav");
    HandleMainAppMessage(Drop({a, (dir_.Path() / "gone.wav").string(), b}));
    EXPECT_EQ(Paths(), (std::vector<std::string>{a, b}));
    EXPECT_EQ(Playback.EntryCount, 2u);
    EXPECT_EQ(Playback.CurrentIndex, 1u);
    EXPECT_EQ(PlayGlobals.EntryOpen, 1);
    EXPECT_EQ(Playback.PlayState, 1u);   // FileAutoPlay is off
}

// The playlist names b.wav before a.wav, so a list sorted by name would fail. Its entries are bare
// names and must come out as full paths beside the playlist file.
TEST_F(DropTest, OnePlaylistFileOnTheMainWindowBecomesItsEntries)
{
    const std::string a = Wav("a.wav");
    const std::string b = Wav("b.wav");
    const std::string list = (dir_.Path() / "two.pls").string();
    testsupport::WriteFile(list, "[playlist]\nFile1=b.wav\nFile2=a.wav\nNumberOfEntries=2\n");
    HandleMainAppMessage(Drop({list}));
    EXPECT_EQ(Paths(), (std::vector<std::string>{b, a}));
    EXPECT_EQ(Playback.EntryCount, 2u);
    EXPECT_EQ(PlayGlobals.EntryOpen, 1);
    EXPECT_EQ(Playback.PlayState, 1u);
}

// The old entry goes even though the new drop brings nothing to replace it, and the count and the
// current index both return to 0.
TEST_F(DropTest, NothingUsableLeavesAnEmptyList)
{
    Wav("old.wav");
    HandlePlaylistAppMessage(Drop({(dir_.Path() / "old.wav").string()}));
    HandleMainAppMessage(Drop({(dir_.Path() / "gone.wav").string()}));
    EXPECT_TRUE(Main.List->entries.empty());
    EXPECT_EQ(Playback.EntryCount, 0u);
    EXPECT_EQ(Playback.CurrentIndex, 0u);
    // The close is answered before the task acts on it.
    EXPECT_TRUE(testsupport::Eventually([] { return PlayGlobals.EntryOpen == 0; }));
}

// A dropped directory is searched with its subdirectories: y.wav from music/sub is expected ahead
// of x.wav, and notes.txt does not appear.
TEST_F(DropTest, OnThePlaylistWindowAppend)
{
    const std::string x = Wav("music/x.wav");
    const std::string y = Wav("music/sub/y.wav");
    testsupport::WriteFile(dir_.Path() / "music" / "notes.txt", "not played");
    // Into an empty list: the first entry opens, but plays only with
    // FileAutoPlay.
    HandlePlaylistAppMessage(Drop({(dir_.Path() / "music").string()}));
    EXPECT_EQ(Paths(), (std::vector<std::string>{y, x}));
    EXPECT_EQ(Playback.CurrentIndex, 1u);
    EXPECT_EQ(PlayGlobals.EntryOpen, 1);
    // Still the 0 that SetUp stored: the entry was opened but not started, unlike after a drop on
    // the main window.
    EXPECT_EQ(Playback.PlayState, 0u);
    // Into a list that has entries: only appended.
    const std::string z = Wav("z.wav");
    HandlePlaylistAppMessage(Drop({z}));
    EXPECT_EQ(Paths(), (std::vector<std::string>{y, x, z}));
    EXPECT_EQ(Playback.EntryCount, 3u);
    EXPECT_EQ(Playback.CurrentIndex, 1u);
    // No files: nothing.
    HandlePlaylistAppMessage(Drop({}));
    EXPECT_EQ(Playback.EntryCount, 3u);
}

// A message without paths only sets the request flag in Deferred, and the list stays empty.
TEST_F(DropTest, OpeningTheAppIconBringsThePlayerBack)
{
    HandleMainAppMessage(Drop({}));
    EXPECT_EQ(Deferred.UniconifyRequest, 1);
    EXPECT_TRUE(Main.List->entries.empty());
}

// The entries of the playlist take its place between b.wav and a.wav. The second b.wav is kept, so
// duplicates are not removed, and the #EXTM3U line yields no entry: 1 + 2 + 1 gives 4.
TEST_F(DropTest, APlaylistAmongFilesIsExpandedInPlace)
{
    const std::string a = Wav("a.wav");
    const std::string b = Wav("b.wav");
    const std::string c = Wav("c.wav");
    const std::string list = (dir_.Path() / "two.m3u").string();
    testsupport::WriteFile(list, "#EXTM3U\nc.wav\nb.wav\n");
    HandlePlaylistAppMessage(Drop({b, list, a}));
    EXPECT_EQ(Paths(), (std::vector<std::string>{b, c, b, a}));
    EXPECT_EQ(Playback.EntryCount, 4u);
    EXPECT_EQ(Playback.CurrentIndex, 1u);
    EXPECT_EQ(Playback.PlayState, 0u);
}

// Neither an empty directory nor a missing file yields an entry. Index 0 stands for no current
// entry, as the first one has index 1.
TEST_F(DropTest, ADropThatAddsNothingLeavesNoCurrentEntry)
{
    fs::create_directories(dir_.Path() / "empty");
    HandlePlaylistAppMessage(Drop({(dir_.Path() / "empty").string(), (dir_.Path() / "gone.wav").string()}));
    EXPECT_TRUE(Main.List->entries.empty());
    EXPECT_EQ(Playback.EntryCount, 0u);
    EXPECT_EQ(Playback.CurrentIndex, 0u);
    EXPECT_EQ(PlayGlobals.EntryOpen, 0);
}

// Each type is sent through a real port and must set just the flags in its row. Types 99 and 106
// lie on either side of the handled range and set none, yet they are replied too.
TEST_F(DropTest, ApplicationMessagesAskAndAreReplied)
{
    const struct {
        uint32_t type;
        uint32_t quit, iconify, uniconify;
    } cases[] = {
        {100, 1, 0, 0}, {101, 1, 0, 0}, {102, 0, 1, 0}, {103, 0, 0, 1},
        {104, 0, 0, 1}, {105, 0, 0, 1}, {106, 0, 0, 0}, {99, 0, 0, 0},
    };
    exec::MsgPort *port = exec::CreateMsgPort();
    exec::MsgPort *replies = exec::CreateMsgPort();
    ASSERT_NE(port, nullptr);
    ASSERT_NE(replies, nullptr);
    for (const auto &c : cases) {
        // The flags are not cleared by the handler's caller here, so without this reset a request
        // from one row would show up in the next.
        ResetDeferredFlags();
        application::ApplicationMessage msg;
        msg.type = c.type;
        msg.mn_ReplyPort = replies;
        exec::PutMsg(port, &msg);
        HandleApplicationMessages(port);
        // The message lives on this loop's stack, so it must be back from the port before the
        // round ends.
        EXPECT_EQ(exec::GetMsg(replies), &msg) << c.type;
        EXPECT_EQ(Deferred.QuitRequest, c.quit) << c.type;
        EXPECT_EQ(Deferred.IconifyRequest, c.iconify) << c.type;
        EXPECT_EQ(Deferred.UniconifyRequest, c.uniconify) << c.type;
    }
    // A null port must be accepted and do nothing.
    HandleApplicationMessages(nullptr);
    exec::DeleteMsgPort(replies);
    exec::DeleteMsgPort(port);
}

} // namespace
