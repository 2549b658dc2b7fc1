/*
 * Checks the set of shared resources the player builds at start: ports, screen, semaphores,
 * buffers and file requesters. InitResources makes the set, StartTasks starts the processes that
 * use it, StopHelperTasks ends them and ReleaseResources frees the set, also when it is only half
 * made. Failures are provoked by making the n-th allocation fail or by using up the signals, and a
 * requester spy records what the user would have been told. The tests share the player's global
 * records, so the fixture resets them around each test.
 */
#include "player/main/tasks/Resources.h"

#include "player/main/state/Config.h"
#include "player/main/commands/StartFiles.h"
#include "player/main/program/Startup.h"
#include "player/main/tasks/HelperTasks.h"
#include "player/core/Semaphores.h"
#include "player/playback/PlayTask.h"
#include "platform/dos/Dos.h"
#include "platform/exec/ExecTasks.h"
#include "platform/asl/AslInternal.h"
#include "support/ScriptedRequesters.h"
#include "platform/gui/GuiScreens.h"
#include "platform/gui/GuiWindows.h"
#include "support/PlayerTestEnvironment.h"
#include "support/TestSupport.h"
#include "support/WindowSpy.h"
#include "support/TaskRecords.h"
#include "support/PlatformSeams.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Gives each test fresh DOS, settings and spies, and clears away whatever set of resources the
// test leaves behind.
class ResourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The members below are constructed before SetUp runs, so DOS starts anew with the XDG
        // variables already pointing into the temporary directory.
        dos::DosQuit();
        dos::DosInit();
        ResetConfigState();
        SetConfigDefaults(Config.Current);
        Config.Current.PlayBuf = 0;
        // With neither a screen mode nor a screen name, InitResources takes the default public
        // screen; a test that wants another sets one of the two.
        Main.ScreenModeId = gui::INVALID_ID;
        Main.PubScreenName.clear();
        ListFiles = ListFileTexts{};
        InstallWindowSpy();
        InstallRequesterSpy();
    }
    void TearDown() override
    {
        // Zero switches the injected failure off, so that none is left armed during the cleanup.
        testsupport::FailAllocationNumber(0);
        // Also runs after tests that released the set themselves, so a second release must find
        // nothing left to free. It comes before GuiQuit because the set holds a screen.
        ReleaseResources();
        Main.ScreenModeId = gui::INVALID_ID;
        Main.PubScreenName.clear();
        gui::GuiQuit();
        dos::DosQuit();
    }

    // Declared first because the two variables below take its path; destroyed last, after both of
    // them.
    testsupport::TempDir dir_;
    testsupport::ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_.Path().string()};
    testsupport::ScopedEnv config_{"XDG_CONFIG_HOME", dir_.Path().string()};
};

// Each step multiplies by 1.003616667, about the 192nd root of 2, so entry 0 is half speed, entry
// 192 normal speed and entry 384 double speed.
TEST_F(ResourcesTest, PitchTableSpansTwoOctaves)
{
    BuildPitchTable();
    EXPECT_EQ(PitchTable[0], 0.5f);
    // Worked out in double and rounded to float once at the end; the comparison is exact, so a
    // table built up in float could miss it.
    EXPECT_EQ(PitchTable[1], static_cast<float>(0.5 * 1.003616667));
    // The factor is itself rounded, so the octave entries land slightly above 1 and 2.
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
    // FrameRingBytes counts the guard too: 2464 + 16 = 2480, which makes index 2479 the last guard
    // byte.
    EXPECT_EQ(Resources.FrameRingBytes, 2464u + 16u);
    ReleaseResources();
    // Release has to clear the pointers as well as free what they point to, since TearDown
    // releases once more.
    EXPECT_EQ(Resources.WindowPort, nullptr);
    EXPECT_EQ(Semaphores.playlistLock.load(), nullptr);
    EXPECT_EQ(Resources.TimerRequest, nullptr);

    // Each allocation in turn fails: the set is refused and released
    // without a leak or a double free (the sanitizers watch).
    for (int n = 1; n <= 20; ++n) {
        SCOPED_TRACE(n);
        // Armed for InitResources alone and switched off right after it, so the release itself
        // runs with working allocations.
        testsupport::FailAllocationNumber(n);
        const bool made = InitResources();
        testsupport::FailAllocationNumber(0);
        // A failed InitResources still needs this call, which has to cope with any part of the set
        // missing.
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
    // Writes to the last byte of the ring, which belongs to the guard and not to the usable part.
    Resources.FrameRing[Resources.FrameRingBytes - 1] = 0x55;
    // Capturing starts just before the release, and the text is compared whole, so any further
    // output on stdout would fail the test as well.
    testing::internal::CaptureStdout();
    ReleaseResources();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Warning! Internal buffer overflow detected!\n");
}

TEST_F(ResourcesTest, ProcessesStartAfterTheirBuffersAndAllEnd)
{
    // With this scan method the scan process is expected to run beside the draw and play tasks.
    Config.Current.ListScanMethod = 1;
    ASSERT_TRUE(InitResources());
    ASSERT_TRUE(StartTasks());
    EXPECT_TRUE(DrawTaskRunning());
    EXPECT_TRUE(ScanTaskRunning());
    EXPECT_NE(PlayTaskRecord.Task.load(), nullptr);
    {
        // Stands in for a debug file left by a stream; StopHelperTasks is expected to delete it.
        // The block ends the handle's life before that call.
        dos::FileHandle debug = dos::Open("T:Tarnvale.ICYdebug", dos::MODE_NEWFILE);
        ASSERT_TRUE(debug);
        EXPECT_EQ(dos::Write(debug, "x", 1), 1);
    }
    StopHelperTasks();
    EXPECT_FALSE(DrawTaskRunning());
    EXPECT_FALSE(ScanTaskRunning());
    EXPECT_EQ(PlayTaskRecord.Task.load(), nullptr);
    // A lock on a file that is gone fails, which shows the deletion.
    EXPECT_FALSE(dos::Lock("T:Tarnvale.ICYdebug", dos::SHARED_LOCK));
}

// A process that cannot be started (no signal left for its start) is
// named in the requester; no buffer was missing.
TEST_F(ResourcesTest, AProcessThatCannotStartIsNamed)
{
    // Comes before the signals are used up, so that the set itself is complete and only the
    // process start can fail.
    ASSERT_TRUE(InitResources());
    std::vector<int> taken;
    // AllocSignal(-1) hands out any free signal and returns a negative number once none is left.
    for (int bit; (bit = exec::AllocSignal(-1)) >= 0;)
        taken.push_back(bit);
    // Installed afresh, so the single call counted below comes from StartTasks.
    InstallRequesterSpy();
    EXPECT_FALSE(StartTasks());
    // Given back before the tasks are stopped and the set is released.
    for (int bit : taken)
        exec::FreeSignal(bit);
    EXPECT_EQ(RequesterSpy.Calls, 1);
    // The draw task is the one named, and with one requester in all, the start gives up at the
    // first process that fails.
    EXPECT_EQ(RequesterSpy.LastText, "Can't start process\n\"Tarnvale DrawTask\"!");
    EXPECT_EQ(RequesterSpy.LastButtons, "Abort");
    StopHelperTasks();
}

// A requester that cannot be made shows its text and ends the set; the
// release still ends the notifications, unlocks the screen, closes the timer
// and frees every requester made before.
TEST_F(ResourcesTest, RequesterFailuresShowTheirTextAndReleaseAll)
{
    // Taken as a baseline, so the check in the loop is that no round adds a requester, not that
    // none exists.
    const std::size_t live = testsupport::LiveAslRequests();
    std::vector<std::string> texts;
    for (int n = 1; n <= 64; ++n) {
        SCOPED_TRACE(n);
        InstallWindowSpy();
        InstallRequesterSpy();
        testsupport::FailAllocationNumber(n);
        const bool made = InitResources();
        testsupport::FailAllocationNumber(0);
        // Some failures may come without a requester; only rounds that showed one add a text.
        if (!made && RequesterSpy.Calls > 0)
            texts.push_back(RequesterSpy.LastText);
        ReleaseResources();
        EXPECT_EQ(testsupport::LiveAslRequests(), live);
        EXPECT_FALSE(Resources.NotifyStarted);
        EXPECT_EQ(Resources.Screen, nullptr);
        EXPECT_EQ(Resources.TimerRequest, nullptr);
        if (made)
            break;
    }
    // Looked up by text because the number of the allocation behind each requester depends on the
    // order inside InitResources.
    for (const char *text : {"Can't create filerequester!", "Can't create directory requester!",
                             "Can't create skin requester!", "Can't create plugin requester!"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), text), texts.end()) << text;
}

// FilePath at its built-in value ("PROGDIR:") would open the requesters in
// the program's drawer, where a newcomer has nothing to play: they open in
// the music folder (the desktop's own, else ~/Music), else the home folder.
// A drawer the user set stays.
TEST_F(ResourcesTest, RequestersOfANewcomerStartInTheMusicOrHomeFolder)
{
    testsupport::TempDir home;
    testsupport::ScopedEnv homeEnv("HOME", home.Path().string());
    // Replaces the fixture's value for this test; user-dirs.dirs is written to this cfg folder
    // below.
    testsupport::ScopedEnv configEnv("XDG_CONFIG_HOME", (home.Path() / "cfg").string());
    const std::string builtIn = Config.Texts.FilePath = "PROGDIR:";
    // In the last case the file names a folder that does not exist, so the home folder is wanted
    // rather than the missing one.
    struct Case {
        const char *makeDir;   // under the home folder; null for none
        const char *userDirs;  // the XDG_MUSIC_DIR line; null for no file
        std::string want;
    } cases[] = {
        {nullptr, nullptr, home.Path().string()},
        {"Music", nullptr, home / "Music"},
        {"Tunes", "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n", home / "Tunes"},
        {nullptr, "XDG_MUSIC_DIR=\"$HOME/Gone\"\n", home.Path().string()},
    };
    for (const Case &c : cases) {
        // Removes what the round before made; a Tunes folder or user-dirs.dirs left over would
        // change the next answer.
        std::filesystem::remove_all(home.Path() / "cfg");
        std::filesystem::remove_all(home.Path() / "Music");
        std::filesystem::remove_all(home.Path() / "Tunes");
        if (c.makeDir)
            std::filesystem::create_directories(home.Path() / c.makeDir);
        if (c.userDirs) {
            std::filesystem::create_directories(home.Path() / "cfg");
            testsupport::WriteFile(home.Path() / "cfg" / "user-dirs.dirs", c.userDirs);
        }
        // Emptied so that the value checked below was set by this round's InitResources.
        ListFiles.LastDrawer.clear();
        ASSERT_TRUE(InitResources());
        EXPECT_EQ(Resources.FilesRequester->tags.initialDrawer, c.want);
        EXPECT_EQ(Resources.DirectoryRequester->tags.initialDrawer, c.want);
        EXPECT_EQ(ListFiles.LastDrawer, c.want);
        // The folder found is used for the requesters only; the setting keeps its built-in value.
        EXPECT_EQ(Config.Texts.FilePath, builtIn);
        ReleaseResources();
    }
}

TEST_F(ResourcesTest, RequestersTakeTheSettings)
{
    Config.Texts.FilePath = "/music";
    Config.Texts.SkinPath = "/skins";
    Config.Texts.PluginPath = "/plugins";
    Config.Texts.FilePatternInUse = "#?.mp3";
    ASSERT_TRUE(InitResources());
    const asl::FileRequester *files = Resources.FilesRequester;
    ASSERT_NE(files, nullptr);
    EXPECT_TRUE(files->tags.doMultiSelect && files->tags.doPatterns && files->tags.rejectIcons &&
                files->tags.sleepWindow);
    EXPECT_EQ(files->tags.initialDrawer, "/music");
    EXPECT_EQ(files->tags.initialPattern, "#?.mp3");
    EXPECT_EQ(files->tags.screen, Resources.Screen);
    EXPECT_EQ(ListFiles.LastDrawer, "/music");
    ASSERT_NE(Resources.DirectoryRequester, nullptr);
    EXPECT_TRUE(Resources.DirectoryRequester->tags.drawersOnly);
    EXPECT_EQ(Resources.DirectoryRequester->tags.titleText, "Select directory");
    ASSERT_NE(Resources.SkinRequester, nullptr);
    // Unlike the directory requester, this one shows files too, since a skin may be either.
    EXPECT_FALSE(Resources.SkinRequester->tags.drawersOnly);
    EXPECT_EQ(Resources.SkinRequester->tags.initialDrawer, "/skins");
    EXPECT_EQ(Resources.SkinRequester->tags.titleText, "Select skin directory or file");
    ASSERT_NE(Resources.PluginRequester, nullptr);
    // An AmigaDOS pattern: #? matches anything and ~ negates, so names containing a dot are
    // hidden.
    EXPECT_EQ(Resources.PluginRequester->tags.initialPattern, "~(#?.#?)");
    EXPECT_EQ(Resources.PluginRequester->tags.initialDrawer, "/plugins");
    EXPECT_EQ(Resources.PluginRequester->tags.titleText, "Select plugin");

    // Made anew with a changed drawer; when that fails the old one stays.
    Config.Texts.FilePath = "/other";
    // From here on the pointer in files must not be used, as the requester it points to has been
    // replaced.
    ASSERT_TRUE(RemakeFilesRequester());
    ASSERT_NE(Resources.FilesRequester, nullptr);
    EXPECT_EQ(Resources.FilesRequester->tags.initialDrawer, "/other");
    const asl::FileRequester *kept = Resources.FilesRequester;
    Config.Texts.FilePath = "/third";
    // The first allocation of the remake fails, so the new requester has to be made before the old
    // one is given up.
    testsupport::FailAllocationNumber(1);
    EXPECT_FALSE(RemakeFilesRequester());
    testsupport::FailAllocationNumber(0);
    EXPECT_EQ(Resources.FilesRequester, kept);
    // The kept requester still shows /other although the setting already says /third.
    EXPECT_EQ(Resources.FilesRequester->tags.initialDrawer, "/other");
}

TEST_F(ResourcesTest, ScreensFollowTheStartOptions)
{
    // An empty name locks the default public screen. The lock is held to the end, so the pointer
    // stays good for the comparisons.
    gui::Screen *fallback = gui::LockPubScreen({});
    ASSERT_NE(fallback, nullptr);
    gui::NewScreen music;
    music.publicName = "Music";
    gui::Screen *musicScreen = gui::OpenScreen(music);
    ASSERT_NE(musicScreen, nullptr);

    // A named public screen, and one that is not there.
    Main.PubScreenName = "Music";
    ASSERT_TRUE(InitResources());
    EXPECT_EQ(Resources.Screen, musicScreen);
    EXPECT_EQ(Resources.OwnScreen, nullptr);
    ReleaseResources();
    // An unknown name is no error: InitResources succeeds with the default screen.
    Main.PubScreenName = "Nowhere";
    ASSERT_TRUE(InitResources());
    EXPECT_EQ(Resources.Screen, fallback);
    ReleaseResources();

    // A screen mode: the own screen, public as "TARNVALE", closed at the end.
    Main.PubScreenName.clear();
    // Any mode other than INVALID_ID asks for an own screen.
    Main.ScreenModeId = 0x50031000;
    ASSERT_TRUE(InitResources());
    ASSERT_NE(Resources.OwnScreen, nullptr);
    EXPECT_EQ(Resources.Screen, Resources.OwnScreen);
    // InitResources writes this name itself, which matters for the last part of the test.
    EXPECT_EQ(Main.PubScreenName, "TARNVALE");
    EXPECT_EQ(gui::GetScreenInfo(Resources.OwnScreen).name, "TARNVALE");
    ReleaseResources();
    EXPECT_EQ(Resources.OwnScreen, nullptr);
    // A null result shows that the release closed the screen and took its public name away.
    gui::Screen *gone = gui::LockPubScreen("TARNVALE");
    EXPECT_EQ(gone, nullptr);
    gui::UnlockPubScreen(gone);

    // The name taken by another: no own screen, the default one instead.
    gui::NewScreen other;
    other.publicName = "TARNVALE";
    gui::Screen *taken = gui::OpenScreen(other);
    ASSERT_NE(taken, nullptr);
    // Cleared because InitResources stored TARNVALE here; as a requested name it would now lead to
    // the other program's screen. The screen mode stays set, so an own screen is still asked for.
    Main.PubScreenName.clear();
    ASSERT_TRUE(InitResources());
    EXPECT_EQ(Resources.OwnScreen, nullptr);
    EXPECT_EQ(Resources.Screen, fallback);
    ReleaseResources();

    gui::UnlockPubScreen(fallback);
    EXPECT_TRUE(gui::CloseScreen(taken));
    EXPECT_TRUE(gui::CloseScreen(musicScreen));
}

} // namespace

