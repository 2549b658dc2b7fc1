// The editor beside a running headless player: Use and Save reach the
// player through its notification of the configuration files, and the
// editor program itself starts and ends as the player starts it.
#include "prefs/PrefsEditorFixture.h"

#include "main/PlayerProgramSupport.h"

#include <sys/stat.h>

namespace {

using namespace prefstest;
using playerprogram::Program;
using testsupport::DefaultPrefs;

const std::string kEditor = std::string(TARNVALE_BUILD_DIR) + "/bin/Tarnvale-Prefs";

class PrefsPlayerTest : public PrefsEditorFixture {
public:
    void SetUp() override
    {
        PrefsEditorFixture::SetUp();
        fs::create_directories(Work());
        if (exec::PublicPortDirectory().empty())
            TARNVALE_MISSING("public ports between programs (no private runtime directory)");
    }
    fs::path Work() const { return root_.Path() / "work"; }
    bool WaitForPort(std::string_view name)
    {
        return testsupport::Eventually([&] { return exec::PublicPortExists(name); }, std::chrono::seconds(60));
    }
    int Rx(const std::string &command)
    {
        Program rx({playerprogram::kRx, "TARNVALE", command}, Work(), "rx");
        return rx.Wait();
    }
    testsupport::ScopedEnv audio_{"TARNVALE_AHI", "null"};
};

// The player is told of Use and Save through its file notification: it
// reads the editor's file, writes it back with its own state (the StayTop
// line that only the player writes shows it), and asks for a restart when a
// start-up setting changed.
TEST_F(PrefsPlayerTest, UseAndSaveReachTheRunningPlayer)
{
    // Not a first start: the player would start the editor program itself.
    WritePrefs("ENVARC:Tarnvale.prefs", DefaultPrefs());
    WritePrefs("ENV:Tarnvale.prefs", DefaultPrefs());
    Program player({playerprogram::kPlayer}, Work(), "player");
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player.Err();
    // The port is claimed before the files are watched: an answered command
    // shows the main loop, and so the watch, running.
    ASSERT_EQ(Rx("STATUS"), 0) << player.Err();

    Start();
    ShowPage(GID_MainTabs, 2);
    Slide(GID_Volume, 7);
    Click(GID_Use);
    EXPECT_EQ(Finish(), 0);
    ASSERT_TRUE(testsupport::Eventually([&] {
        return testsupport::ReadFile(HostPath("ENV:Tarnvale.prefs")).find("StayTop = FALSE") != std::string::npos;
    }, std::chrono::seconds(30))) << "the player did not take the change\n" << player.Err();
    EXPECT_EQ(ReadPrefs("ENV:Tarnvale.prefs").Volume, 7);
    EXPECT_EQ(ReadPrefs("ENVARC:Tarnvale.prefs").Volume, 21);
    EXPECT_EQ(Rx("STATUS"), 0);

    // A start-up setting on Save: the player asks for a restart (headless,
    // its question goes to its error output).
    Start();
    ShowPage(GID_MainTabs, 3);
    Choose(GID_PlayBuf, 1);
    Click(GID_Save);
    EXPECT_EQ(Finish(), 0);
    EXPECT_TRUE(testsupport::Eventually([&] {
        return player.Err().find("Tarnvale needs to be restarted") != std::string::npos;
    }, std::chrono::seconds(30))) << player.Err();
    EXPECT_EQ(ReadPrefs("ENVARC:Tarnvale.prefs").PlayBuf, 1);
    EXPECT_EQ(ReadPrefs("ENVARC:Tarnvale.prefs").Volume, 7);

    EXPECT_EQ(Rx("QUIT"), 0);
    EXPECT_EQ(player.Wait(), 0) << player.Err();
}

// The program as the player starts it: CONFIGNUM picks the instance's files;
// the break signal ends it with 0 and nothing written.
TEST_F(PrefsPlayerTest, TheProgramStartsHeadlessAndEndsOnBreak)
{
    PrefsSettings s = DefaultPrefs();
    s.Volume = 5;
    WritePrefs("ENV:Tarnvale.prefs4", s);
    const std::string before = testsupport::ReadFile(HostPath("ENV:Tarnvale.prefs4"));
    // Its window, once shown, leaves its picture in the snapshot drawer.
    const fs::path shots = root_.Path() / "shots";
    fs::create_directories(shots);
    testsupport::ScopedEnv snapshots("TARNVALE_SNAPSHOTS", shots.string());
    Program editor({kEditor, "CONFIGNUM=4"}, Work(), "editor");
    ASSERT_TRUE(testsupport::Eventually([&] { return !fs::is_empty(shots); }, std::chrono::seconds(60)))
        << editor.Out() << editor.Err();
    editor.Kill(SIGTERM);
    EXPECT_EQ(editor.Wait(), 0) << editor.Out() << editor.Err();
    EXPECT_EQ(testsupport::ReadFile(HostPath("ENV:Tarnvale.prefs4")), before);
    EXPECT_FALSE(Exists("ENVARC:Tarnvale.prefs4"));
}

// Both settings files FIFOs: the editor passes over them with a message,
// shows its window with the defaults, and the break signal ends it.
TEST_F(PrefsPlayerTest, SettingsFilesThatAreFifosAreNotWaitedOn)
{
    for (const char *name : {"ENV:Tarnvale.prefs", "ENVARC:Tarnvale.prefs"}) {
        fs::create_directories(fs::path(HostPath(name)).parent_path());
        ASSERT_EQ(mkfifo(HostPath(name).c_str(), 0600), 0) << name;
    }
    const fs::path shots = root_.Path() / "shots";
    fs::create_directories(shots);
    testsupport::ScopedEnv snapshots("TARNVALE_SNAPSHOTS", shots.string());
    Program editor({kEditor}, Work(), "editor");
    EXPECT_TRUE(testsupport::Eventually([&] { return !fs::is_empty(shots); }, std::chrono::seconds(60)))
        << editor.Out() << editor.Err();
    editor.Kill(SIGTERM);
    EXPECT_EQ(editor.Wait(), 0) << editor.Out() << editor.Err();
    for (const char *name : {"ENV:Tarnvale.prefs", "ENVARC:Tarnvale.prefs"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(editor.Err().find(HostPath(name) + " is a FIFO, not a plain file, and was not read"),
                  std::string::npos)
            << editor.Err();
        EXPECT_NE(editor.Out().find("Warning: " + std::string(name) + " could not be read and is passed over."),
                  std::string::npos)
            << editor.Out();
    }
}

} // namespace
