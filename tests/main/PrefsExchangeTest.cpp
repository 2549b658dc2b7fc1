#include "player/main/commands/PrefsExchange.h"
#include "player/playback/PlayTask.h"
#include "player/main/state/DeferredFlags.h"
#include "player/playback/NetworkStream.h"
#include "platform/dos/Dos.h"
#include "support/PlayerTestEnvironment.h"
#include "support/PlaybackRecords.h"
#include "support/StateRecords.h"
#include "support/TestSupport.h"
#include "support/WindowSpy.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class PrefsExchangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetConfigState();
        InstallWindowSpy();
        InstallRequesterSpy();
        ResetDeferredFlags();
        ResetPrefsState();
        Config.EnvName = dir / "Tarnvale.prefs.env";
        Config.EnvarcName = dir / "Tarnvale.prefs.envarc";
        SetConfigDefaults(Config.Current);
        Config.Current.Eq060 = 40;
        Config.Current.MainWinX = 321;
        WindowSpy.EqWindowOpen = true;
        WindowSpy.PlaylistWindowOpen = true;
    }

    // The editor writes a file from the record it read, with some changes.
    void EditorWrites(const std::string &name, void (*change)(ConfigRecord &, ConfigTexts &))
    {
        ConfigRecord r = Config.Current;
        ConfigTexts t = Config.Texts;
        change(r, t);
        testsupport::WriteFile(name, FormatConfigText(r, t));
    }

    ConfigRecord ReadBack(const std::string &name)
    {
        ConfigRecord r{};
        ConfigTexts t;
        EXPECT_EQ(ReadConfigFile(name, r, t), 1);
        return r;
    }

    testsupport::TempDir dir;
};

TEST_F(PrefsExchangeTest, UseAppliesAtOnceAndKeepsPlayersEqualiser)
{
    EditorWrites(Config.EnvName, [](ConfigRecord &r, ConfigTexts &t) {
        r.Volume = 5;
        r.Panning = 0;
        r.Eq060 = 3;          // the editor's equaliser is not taken
        r.MainWinX = 9;
        t.RecPath = "/rec";
    });
    Config.Current.Mute = 1;
    ApplyPlaySettings(Config.Current);
    ApplyChangedPrefs(ConfigFileKind::Env);
    EXPECT_EQ(RequesterSpy.Calls, 0);
    EXPECT_EQ(Config.Current.Volume, 5);
    // The play task's words follow the tables and the record.
    EXPECT_EQ(Playback.CurrentVolume.load(), kVolumeTable[5]);
    EXPECT_EQ(Playback.CurrentPan.load(), kPanTable[0]);
    EXPECT_EQ(PlayConfig.Mute.load(), 0); // a change ends a mute
    EXPECT_EQ(Config.Current.Eq060, 40);
    // The equaliser windows' Reset goes back to the equaliser in force.
    EXPECT_EQ(Config.SavedEqValues[0], 40);
    EXPECT_EQ(Config.SavedEqValues[10], Config.Current.EqPre);
    EXPECT_EQ(Config.Texts.RecPath, "/rec");
    EXPECT_EQ(StreamRecordPath(), "/rec"); // the next recording goes there
    ConfigRecord file = ReadBack(Config.EnvName);
    EXPECT_EQ(file.Volume, 5);
    EXPECT_EQ(file.Eq060, 40);
}

TEST_F(PrefsExchangeTest, RestartQuestionAndLaterKeepsThePendingChange)
{
    const int32_t playBuf = Config.Current.PlayBuf;
    // A Save: both files written, two notifications, two questions.
    EditorWrites(Config.EnvName, [](ConfigRecord &r, ConfigTexts &) { r.PlayBuf = 6; });
    EditorWrites(Config.EnvarcName, [](ConfigRecord &r, ConfigTexts &) { r.PlayBuf = 6; });
    RequesterSpy.Answer = 0;   // Later
    ApplyChangedPrefs(ConfigFileKind::Env);
    ApplyChangedPrefs(ConfigFileKind::Envarc);
    EXPECT_EQ(RequesterSpy.Calls, 2);
    EXPECT_EQ(RequesterSpy.LastText,
              "Tarnvale needs to be restarted\nfor the changes to take effect.");
    EXPECT_EQ(Config.Current.PlayBuf, playBuf);

    // The editor is opened again: it must see the pending value.
    OpenPrefs();
    EXPECT_EQ(ReadBack(Config.EnvName).PlayBuf, 6);
    RequesterSpy.Calls = 2;   // the missing editor was told too

    // A Use that changes the volume, the priority, the playlist window and a
    // path: the restart is still pending, so only those apply at once.
    EditorWrites(Config.EnvName, [](ConfigRecord &r, ConfigTexts &t) {
        r.PlayBuf = 6;
        r.Volume = 2;
        r.MainPriority = -4;
        r.Flags &= ~ConfigFlags::ShowPL;
        t.FilePath = "/music";
    });
    ApplyChangedPrefs(ConfigFileKind::Env);
    EXPECT_EQ(RequesterSpy.Calls, 3);
    EXPECT_EQ(Config.Current.Volume, 21);
    EXPECT_EQ(Config.Current.MainPriority, -4);
    EXPECT_EQ(Config.MainTaskPriority, -4);
    EXPECT_FALSE(WindowSpy.PlaylistWindowOpen);
    EXPECT_EQ(Config.Texts.FilePath, "/music");
    EXPECT_FALSE(Deferred.RestartRequest);

    // Taking the change back in the editor: nothing needs a restart now.
    EditorWrites(Config.EnvName, [](ConfigRecord &r, ConfigTexts &) { r.Volume = 2; });
    ApplyChangedPrefs(ConfigFileKind::Env);
    EXPECT_EQ(RequesterSpy.Calls, 3);
    EXPECT_EQ(Config.Current.Volume, 2);
}

TEST_F(PrefsExchangeTest, NowRequestsTheRestart)
{
    EditorWrites(Config.EnvName, [](ConfigRecord &r, ConfigTexts &) { r.MpegEngine = 0; });
    RequesterSpy.Answer = 1;
    ApplyChangedPrefs(ConfigFileKind::Env);
    EXPECT_TRUE(Deferred.RestartRequest);
    EXPECT_TRUE(Deferred.QuitRequest);
    // Once quitting, no more questions.
    ApplyChangedPrefs(ConfigFileKind::Env);
    EXPECT_EQ(RequesterSpy.Calls, 1);
}

TEST_F(PrefsExchangeTest, UnreadableFileChangesNothing)
{
    const ConfigRecord before = Config.Current;
    testsupport::WriteFile(Config.EnvName, "garbage");
    ApplyChangedPrefs(ConfigFileKind::Env);
    Config.Current.StreamPriority = before.StreamPriority;   // derived on every read
    EXPECT_EQ(Config.Current, before);
    EXPECT_EQ(testsupport::ReadFile(Config.EnvName), "garbage");
}

TEST_F(PrefsExchangeTest, SaveConfigWritesOnlyExistingFilesAndKeepsLiveTexts)
{
    ConfigRecord saved{};
    SetConfigDefaults(saved);
    ConfigTexts savedTexts;
    savedTexts.SkinName = "Older";
    ASSERT_TRUE(WriteConfigFile(saved, savedTexts, Config.EnvName));
    Config.Texts.SkinName = "Newer";
    Config.Texts.PluginPath = "/live/plugins";

    SaveConfig();
    EXPECT_FALSE(std::filesystem::exists(Config.EnvarcName));
    ConfigRecord file{};
    ConfigTexts fileTexts;
    ASSERT_EQ(ReadConfigFile(Config.EnvName, file, fileTexts), 1);
    EXPECT_EQ(file.Eq060, 40);
    EXPECT_EQ(fileTexts.SkinName, "Older");
    EXPECT_EQ(Config.Texts.SkinName, "Newer");
    EXPECT_EQ(Config.Texts.PluginPath, "/live/plugins");
}

// A save that fails (a full disk: here the file size limit, which fails
// the write the same way) keeps the old file and tells the user.
TEST_F(PrefsExchangeTest, FailedSaveConfigIsReportedAndKeepsTheFile)
{
    ConfigRecord saved{};
    SetConfigDefaults(saved);
    ConfigTexts savedTexts;
    ASSERT_TRUE(WriteConfigFile(saved, savedTexts, Config.EnvName));
    const std::string old = testsupport::ReadFile(Config.EnvName);
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64, 64};
        setrlimit(RLIMIT_FSIZE, &limit);
        SaveConfig();
        const bool told = RequesterSpy.Calls == 1 &&
                          RequesterSpy.LastText.rfind("Error writing to settings file!", 0) == 0;
        _exit(told ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "no requester about the failed save";
    EXPECT_EQ(testsupport::ReadFile(Config.EnvName), old);
    std::size_t files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(dir.Path()))
        files += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1u); // no temporary file left
}

// The player's own rewrites of a file the editor changed fail the same way
// on a full disk: the user is told once, not at every change.
TEST_F(PrefsExchangeTest, FailedAutomaticRewritesAreReportedOnce)
{
    EditorWrites(Config.EnvName, [](ConfigRecord &r, ConfigTexts &) { r.Volume = 5; });
    const std::string edited = testsupport::ReadFile(Config.EnvName);
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64, 64};
        setrlimit(RLIMIT_FSIZE, &limit);
        ApplyChangedPrefs(ConfigFileKind::Env);
        ApplyChangedPrefs(ConfigFileKind::Env);
        ApplyChangedPrefs(ConfigFileKind::Env);
        const bool toldOnce = RequesterSpy.Calls == 1 &&
                              RequesterSpy.LastText == "Error writing to settings file!\n" + Config.EnvName;
        _exit(toldOnce ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed rewrite was not told once";
    EXPECT_EQ(testsupport::ReadFile(Config.EnvName), edited);
}

TEST_F(PrefsExchangeTest, ChangedSkinIsLoadedFromDrawerOrWsz)
{
    std::filesystem::create_directories(dir.Path() / "skins" / "Drawn");
    testsupport::WriteFile(dir.Path() / "skins" / "Packed.wsz", "PK");
    Config.Texts.SkinPath = (dir.Path() / "skins").string();
    struct Case {
        const char *name;
        std::string expectedPath;
        const char *expectedName;
    } cases[] = {
        {"Packed", (dir.Path() / "skins" / "Packed.wsz").string(), "Packed"},
        {"Drawn", (dir.Path() / "skins" / "Drawn").string(), "Drawn"},
        {"Gone", "<Base Skin>", "<Base Skin>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Config.Texts.SkinName = "Before";
        ConfigRecord r = Config.Current;
        ConfigTexts t = Config.Texts;
        t.SkinName = c.name;
        testsupport::WriteFile(Config.EnvName, FormatConfigText(r, t));
        ApplyChangedPrefs(ConfigFileKind::Env);
        EXPECT_EQ(WindowSpy.LastSkinPath, c.expectedPath);
        EXPECT_EQ(Config.Texts.SkinName, c.expectedName);
    }
}

TEST_F(PrefsExchangeTest, MissingEditorIsToldAndNothingElse)
{
    EXPECT_FALSE(StartPrefsEditor());
    EXPECT_EQ(RequesterSpy.Calls, 1);
    EXPECT_EQ(RequesterSpy.LastText,
              "Can't start Tarnvale-Prefs!\nPlease make sure that it's\nlocated in your Tarnvale directory.");
}

} // namespace

namespace {

// Serves the notification port until n changes were applied; false when
// they did not come (the test then fails instead of hanging).
bool ServeUntilApplied(int32_t n)
{
    return testsupport::Eventually([n] {
        dos::Delay(1);
        HandleConfigNotify();
        return Prefs.AppliedChanges >= n;
    }, std::chrono::seconds(10));
}

TEST_F(PrefsExchangeTest, ExternalEditReachesThePlayerOnceThroughNotification)
{
    ConfigRecord r = Config.Current;
    ConfigTexts t = Config.Texts;
    ASSERT_TRUE(WriteConfigFile(r, t, Config.EnvName));
    ASSERT_TRUE(StartConfigNotify());
    EXPECT_NE(ConfigNotifySignalMask(), 0u);

    // Another program saves by rename, as the editor and SetVar do.
    r.Volume = 7;
    const std::string temp = dir / "editor.tmp";
    testsupport::WriteFile(temp, FormatConfigText(r, t));
    std::filesystem::rename(temp, Config.EnvName);
    ASSERT_TRUE(ServeUntilApplied(1));
    EXPECT_EQ(Config.Current.Volume, 7);

    // The player's own write-back, and its own OpenPrefs write, come back
    // as no change.
    OpenPrefs();
    for (int i = 0; i < 20; ++i) {
        dos::Delay(1);
        HandleConfigNotify();
    }
    EXPECT_EQ(Prefs.AppliedChanges, 1);

    // An edit in place is seen too.
    r.Volume = 9;
    testsupport::WriteFile(Config.EnvName, FormatConfigText(r, t));
    ASSERT_TRUE(ServeUntilApplied(2));
    EXPECT_EQ(Config.Current.Volume, 9);
    EndConfigNotify();
    EXPECT_EQ(ConfigNotifySignalMask(), 0u);
}

} // namespace
