// The real player program, headless with null audio, driven from outside
// through its ARexx port.
#include "player/main/program/Startup.h"
#include "player/decoders/SpectrumAnalysis.h"
#include "player/playback/PlayTask.h"

#include "platform/exec/ExecInterProcess.h"
#include "platform/gui/GuiWindows.h"
#include "platform/reaction/ReactionInternal.h"
#include "platform/rexx/Rexx.h"
#include "support/LoopbackServer.h"
#include "support/TestSupport.h"
#include "support/PlatformSeams.h"
#include "PlayerProgramSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using playerprogram::kEndLimit;
using playerprogram::kPlayer;
using playerprogram::kRx;
using playerprogram::kStartLimit;
using playerprogram::Program;

class PlayerProgramTest : public playerprogram::PlayerProgramFixture {};

std::string VarOf(const exec::PortReply &reply, std::string_view name)
{
    for (auto &[n, v] : reply.vars)
        if (n == name)
            return v;
    return "<unset>";
}

TEST_F(PlayerProgramTest, QuitThroughRxEndsCleanly)
{
    auto player = Start();
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    auto [statusCode, status] = Rx("TARNVALE", "STATUS");
    EXPECT_EQ(statusCode, 0);
    EXPECT_EQ(status, "STOP\n");
    auto [quitCode, quitOut] = Rx("TARNVALE", "QUIT");
    EXPECT_EQ(quitCode, 0);
    EXPECT_EQ(player->Wait(), 0) << player->Err();
    EXPECT_FALSE(exec::PublicPortExists("TARNVALE"));
    EXPECT_TRUE(TempEmpty());
}

TEST_F(PlayerProgramTest, BreakSignalsEndCleanly)
{
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        auto player = Start();
        ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
        player->Kill(sig);
        EXPECT_EQ(player->Wait(), 0) << player->Err();
        EXPECT_FALSE(exec::PublicPortExists("TARNVALE"));
        EXPECT_TRUE(TempEmpty());
    }
}

TEST_F(PlayerProgramTest, SecondStartHandsOverAndEnds)
{
    auto first = Start({}, "first");
    ASSERT_TRUE(WaitForPort("TARNVALE")) << first->Err();
    const std::string file = (Work() / "two words.wav").string();
    // Not text, so it is no playlist file.
    testsupport::WriteFile(file, std::string("RIFF\0\0\0\0WAVE", 12));

    auto opener = Start({"two words.wav"}, "opener");
    EXPECT_EQ(opener->Wait(), 0) << opener->Err();
    exec::PortReply number = Send("GETTRACKNUMBER");
    EXPECT_EQ(number.result, "1");

    auto showing = Start({}, "showing");
    EXPECT_EQ(showing->Wait(), 0) << showing->Err();
    // Neither took a second name.
    EXPECT_FALSE(exec::PublicPortExists("TARNVALE.1"));

    EXPECT_EQ(Rx("TARNVALE", "QUIT").first, 0);
    EXPECT_EQ(first->Wait(), 0);
}

TEST_F(PlayerProgramTest, KilledInstanceDoesNotBlockTheNextStart)
{
    {
        auto killed = Start({}, "killed");
        ASSERT_TRUE(WaitForPort("TARNVALE")) << killed->Err();
        killed->Kill(SIGKILL);
        killed->Reap();
    }
    auto player = Start();
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    EXPECT_EQ(Rx("TARNVALE", "STATUS").second, "STOP\n");
    EXPECT_FALSE(exec::PublicPortExists("TARNVALE.1"));
    EXPECT_EQ(Rx("TARNVALE", "QUIT").first, 0);
    EXPECT_EQ(player->Wait(), 0);
}

TEST_F(PlayerProgramTest, CommandTableThroughThePort)
{
    // A macro in REXX: that asks the player and answers with what it heard.
    const fs::path macros = root_.Path() / "cfg" / "tarnvale" / "rexx";
    fs::create_directories(macros);
    testsupport::WriteFile(macros / "askstatus.tarnvale",
                           "/* */\nOPTIONS RESULTS\nADDRESS TARNVALE 'STATUS'\nRETURN 'heard' RESULT\n");
    auto player = Start();
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();

    struct Case {
        const char *command;
        int rc;
        const char *result;
    };
    const Case cases[] = {
        {"STATUS", 0, "STOP\n"},
        {"GETTIME", 0, "0 0\n"},
        {"VOLUME 12", 0, ""},
        {"VOLUME abc", 10, ""},
        {"VOLUME 30", 10, ""},
        {"nosuchword", 20, ""},
        {"askstatus", 0, "heard STOP\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.command);
        auto [code, out] = Rx("TARNVALE", c.command);
        EXPECT_EQ(code, c.rc);
        EXPECT_EQ(out, c.result);
    }

    exec::PortReply bad = Send("VOLUME abc");
    EXPECT_EQ(VarOf(bad, "RC2"), "115");
    exec::PortReply unknown = Send("nosuchword");
    EXPECT_EQ(VarOf(unknown, "RC2"), "236");
    exec::PortReply stem = Send("GETTIME STEM T.");
    EXPECT_EQ(VarOf(stem, "T.SECONDS"), "0");
    EXPECT_EQ(VarOf(stem, "T.POSITION"), "0");
    exec::PortReply var = Send("STATUS VAR mode");
    EXPECT_EQ(VarOf(var, "MODE"), "STOP");

    EXPECT_EQ(Rx("TARNVALE", "QUIT").first, 0);
    EXPECT_EQ(player->Wait(), 0) << player->Err();
}

// Start-up failures end with their text and exit code 20.
TEST(PlayerStartup, MissingRequiredServicesEndWith20)
{
    testsupport::TempDir root;
    testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", root.Path().string());
    testsupport::ScopedEnv config("XDG_CONFIG_HOME", root.Path().string());
    RegisterPlayerServices();
    struct Case {
        const char *service;
        const char *text;
    };
    const Case cases[] = {
        {"window.class", "Could not open ReAction classes! Exiting."},
        {"rexxsyslib.library", "Can't open rexxsyslib.library v35!"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.service);
        // The widget set's classes are opened through the toolkit's own table.
        testsupport::SetLibraryAvailable(c.service, false);
        testsupport::SetClassAvailable(c.service, false);
        testing::internal::CaptureStderr();
        const int code = RunPlayer(std::vector<std::string>{"Tarnvale"});
        gui::GuiQuit();
        const std::string err = testing::internal::GetCapturedStderr();
        testsupport::SetLibraryAvailable(c.service, true);
        testsupport::SetClassAvailable(c.service, true);
        EXPECT_EQ(code, 20);
        EXPECT_NE(err.find(c.text), std::string::npos) << err;
        EXPECT_FALSE(exec::PublicPortExists("TARNVALE"));
    }
}

// Background processes that cannot have their buffers end the run after
// their requester, with code 0 as every failure but the three above.
TEST(PlayerStartup, ProcessesWithoutTheirBuffersEndTheRunWithCodeZero)
{
    testsupport::TempDir root;
    testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", root.Path().string());
    testsupport::ScopedEnv config("XDG_CONFIG_HOME", root.Path().string());
    RegisterPlayerServices();
    // The spectrum buffers of the default play buffer size (factor 10).
    static constexpr std::size_t kSpectrumBytes = 2 * kPlayBufFactors[3] * kAnalysisSlotBytes;
    testsupport::SetAllocationHook([](std::size_t size) { return size != kSpectrumBytes; });
    const int code = RunPlayer(std::vector<std::string>{"Tarnvale"});
    testsupport::SetAllocationHook({});
    gui::GuiQuit();
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(exec::PublicPortExists("TARNVALE"));
}

} // namespace

namespace {

TEST_F(PlayerProgramTest, RestartStartsAnewUnderTheFirstName)
{
    auto player = Start();
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    EXPECT_EQ(Rx("TARNVALE", "RESTART").first, 0);
    EXPECT_EQ(player->Wait(), 0) << player->Err();
    // The new program took "TARNVALE" again: the old port was gone first.
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    EXPECT_FALSE(exec::PublicPortExists("TARNVALE.1"));
    EXPECT_EQ(Rx("TARNVALE", "QUIT").first, 0);
    const auto end = std::chrono::steady_clock::now() + testsupport::HangLimit(kEndLimit);
    while (exec::PublicPortExists("TARNVALE") && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(exec::PublicPortExists("TARNVALE"));
}

// A start without arguments takes its options from the icon beside the
// program as it was called, here a link.
TEST_F(PlayerProgramTest, IconStartTakesTheToolTypes)
{
    const fs::path song = Work() / "song.wav";
    testsupport::WriteWav(song, 44100, 2, std::vector<int16_t>(44100 * 2, 0));
    testsupport::WriteFile(Work() / "start.m3u", "song.wav\n");
    const fs::path link = Work() / "Player";
    fs::create_symlink(kPlayer, link);
    testsupport::WriteFile(Work() / "Player.info", "PLAYLIST=" + (Work() / "start.m3u").string() + "\n");
    SaveFirstStartSettings();
    Program player({link.string()}, Work(), "icon");
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player.Err();
    exec::PortReply name = Send("GETFILENAME");
    EXPECT_EQ(name.result, song.string());
    EXPECT_EQ(Rx("TARNVALE", "QUIT").first, 0);
    EXPECT_EQ(player.Wait(), 0) << player.Err();
}

// AutoQuit ends at once when nothing opens.
TEST_F(PlayerProgramTest, AutoQuitWithNothingToPlayEnds)
{
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"AQ"}, std::vector<std::string>{"AQ", "missing.wav"}}) {
        SCOPED_TRACE(args.size());
        auto player = Start(args);
        EXPECT_EQ(player->Wait(), 0) << player->Err();
        EXPECT_FALSE(exec::PublicPortExists("TARNVALE"));
    }
}

// An own screen and a public screen that is not there: the player runs
// and ends cleanly either way.
TEST_F(PlayerProgramTest, ScreenOptionsRunAndEndCleanly)
{
    for (const char *option : {"SCREENMODE=0x50031000", "PUBSCREEN=Nowhere"}) {
        SCOPED_TRACE(option);
        auto player = Start({option});
        ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
        EXPECT_EQ(Rx("TARNVALE", "QUIT").first, 0);
        EXPECT_EQ(player->Wait(), 0) << player->Err();
    }
}

} // namespace


namespace {

// Whether a process of the player's group runs the preferences editor.
bool EditorRunsInGroup(pid_t group)
{
    const auto programs = playerprogram::ProgramsInGroup(group);
    return std::any_of(programs.begin(), programs.end(), [](const auto &p) {
        return p.second.find("Tarnvale-Prefs") != std::string::npos;
    });
}

std::string ConfigText(const std::vector<std::string> &lines)
{
    std::string text = "[Tarnvale Config File]\n";
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

// A first start: only the ENV: file gets the defaults, the welcome text is
// shown, the editor starts, and the files given are listed, not opened.
TEST_F(PlayerProgramTest, FirstStartWelcomesStartsTheEditorAndOpensNothing)
{
    firstStart_ = true;
    const fs::path song = Work() / "song.wav";
    testsupport::WriteWav(song, 44100, 2, std::vector<int16_t>(44100 * 2, 0));
    auto player = Start({song.string()});
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    const fs::path env = root_.Path() / "rt" / "tarnvale" / "env" / "Tarnvale.prefs";
    const fs::path envarc = root_.Path() / "cfg" / "tarnvale" / "Tarnvale.prefs";
    // The port comes before the settings and the windows: wait for them.
    const std::string welcome = "Tarnvale: Welcome! This seems to be the first time you start Tarnvale.";
    EXPECT_TRUE(testsupport::Eventually([&] { return player->Err().find(welcome) != std::string::npos; }))
        << player->Err();
    EXPECT_TRUE(fs::exists(env));
    // What the other tests' players find saved.
    EXPECT_EQ(testsupport::ReadFile(env), FirstStartSettingsText());
    EXPECT_FALSE(fs::exists(envarc));
    EXPECT_TRUE(testsupport::Eventually([&] { return EditorRunsInGroup(player->Pid()); }));
    EXPECT_EQ(Send("GETFILENAME").result, "");
    EXPECT_EQ(Send("STATUS").result, "STOP");
    // The program's own title line until a track is opened.
    EXPECT_EQ(Send("GETTRACKINFO").result, "Tarnvale v3.35 (OS4 native)");
    // Listed: playing starts the given file.
    (void)Send("PLAY");
    EXPECT_TRUE(testsupport::Eventually([&] { return Send("GETFILENAME").result == song.string(); }));
    EXPECT_EQ(Rx("TARNVALE", "QUIT").first, 0);
    EXPECT_EQ(player->Wait(), 0) << player->Err();
}

// With no display no one can see the editor a first start launched: it
// ends with that player, whether the player quits, restarts or is killed.
TEST_F(PlayerProgramTest, TheEditorAFirstStartLaunchedEndsWithThePlayer)
{
    for (const std::string end : {"QUIT", "RESTART", "killed"}) {
        SCOPED_TRACE(end);
        firstStart_ = true;
        std::error_code ec;
        fs::remove(EnvSettings(), ec);
        auto player = Start({}, "player-" + end);
        ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
        ASSERT_TRUE(testsupport::Eventually([&] { return EditorRunsInGroup(player->Pid()); })) << player->Err();
        if (end == "killed") {
            player->Kill(SIGKILL);
            player->Reap();
        } else {
            EXPECT_EQ(Rx("TARNVALE", end).first, 0);
            EXPECT_EQ(player->Wait(), 0) << player->Err();
        }
        EXPECT_TRUE(testsupport::Eventually([&] { return !EditorRunsInGroup(player->Pid()); }));
        if (end == "RESTART") {
            // The new player, no first start, starts no editor of its own.
            ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
            EXPECT_FALSE(EditorRunsInGroup(player->Pid()));
            EXPECT_EQ(Rx("TARNVALE", "QUIT").first, 0);
            EXPECT_TRUE(testsupport::Eventually([&] { return !exec::PublicPortExists("TARNVALE"); }));
        }
    }
}

// No files and no AQ: a "start.mp3" in the current directory is played.
TEST_F(PlayerProgramTest, StartMp3InTheCurrentDirectoryPlays)
{
    const fs::path start = Work() / "start.mp3";
    const std::string &fixtures = testsupport::StreamFixtureDir();
    ASSERT_FALSE(fixtures.empty());
    fs::copy_file(fixtures + "/tone.mp3", start);
    auto player = Start();
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    // Opened, then started: the name is that of the open entry.
    EXPECT_TRUE(testsupport::Eventually([&] { return Send("GETFILENAME").result == start.string(); }))
        << Send("GETFILENAME").result;
    EXPECT_EQ(Rx("TARNVALE", "QUIT").first, 0);
    EXPECT_EQ(player->Wait(), 0) << player->Err();
}

// Queries sent the moment the port exists get the started player's answers:
// those the start cannot change come before the windows and tasks, the
// others wait for what the start sets (the title line, the file it plays).
// A script that starts a plug-in once it has an answer finds the plug-in port.
TEST_F(PlayerProgramTest, QueriesAsSoonAsThePortExistsGetTheStartedPlayersAnswers)
{
    {
        auto player = Start();
        ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
        EXPECT_EQ(Send("STATUS").result, "STOP");
        EXPECT_TRUE(exec::PublicPortExists("Tarnvale plugin port"));
        EXPECT_EQ(Send("GETFILENAME").rc, 1);
        EXPECT_EQ(Send("GETTRACKNUMBER").result, "0");
        EXPECT_EQ(Send("GETTRACKINFO").result, "Tarnvale v3.35 (OS4 native)");
        EXPECT_EQ(Rx("TARNVALE", "QUIT").first, 0);
        EXPECT_EQ(player->Wait(), 0) << player->Err();
    }
    const fs::path song = Work() / "song.wav";
    testsupport::WriteWav(song, 44100, 2, std::vector<int16_t>(44100 * 2 * 20, 0));
    auto player = Start({song.string()});
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    EXPECT_EQ(Send("GETFILENAME").result, song.string());
    EXPECT_EQ(Send("STATUS").result, "PLAY");
    EXPECT_EQ(Send("GETTRACKNUMBER").result, "1");
    EXPECT_EQ(Rx("TARNVALE", "QUIT").first, 0);
    EXPECT_EQ(player->Wait(), 0) << player->Err();
}

// Skinned windows that cannot open: one requester, then the system-style
// interface runs.
TEST_F(PlayerProgramTest, SkinnedWindowFailureFallsBackOnceToTheSystemStyle)
{
    const fs::path skins = Work() / "Skins";
    fs::create_directories(skins / "Broken");
    testsupport::WriteFile(skins / "Broken" / "main.bmp", "BM but no picture");
    const fs::path envarc = root_.Path() / "cfg" / "tarnvale" / "Tarnvale.prefs";
    fs::create_directories(envarc.parent_path());
    testsupport::WriteFile(envarc, ConfigText({"SkinDisplay = TRUE", "SkinName = Broken", "SkinPath = " + skins.string()}));
    auto player = Start();
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    EXPECT_EQ(Send("STATUS").result, "STOP");
    EXPECT_EQ(Rx("TARNVALE", "QUIT").first, 0);
    EXPECT_EQ(player->Wait(), 0) << player->Err();
    const std::string err = player->Err();
    const std::string fallback = "Can't open window!\nProbably some skin elements couldn't be loaded";
    const std::size_t at = err.find(fallback);
    ASSERT_NE(at, std::string::npos) << err;
    EXPECT_EQ(err.find(fallback, at + 1), std::string::npos) << err;
    EXPECT_EQ(err.find("Can't open window! ["), std::string::npos) << err;
}

// With MultipleInstances on in the base file, a second start runs as
// instance 1 with its own numbered files, made from the base settings with
// the default window places.
TEST_F(PlayerProgramTest, ASecondInstanceGetsItsOwnNumberedSettingsFiles)
{
    const fs::path envarc = root_.Path() / "cfg" / "tarnvale";
    fs::create_directories(envarc);
    testsupport::WriteFile(envarc / "Tarnvale.prefs", ConfigText({"MultipleInstances = TRUE", "MainWinX = 333"}));
    auto first = Start({}, "one");
    ASSERT_TRUE(WaitForPort("TARNVALE")) << first->Err();
    auto second = Start({}, "two");
    ASSERT_TRUE(WaitForPort("TARNVALE.1")) << second->Err();
    const fs::path env1 = root_.Path() / "rt" / "tarnvale" / "env" / "Tarnvale.prefs1";
    // The port comes before the settings: wait for the files.
    ASSERT_TRUE(testsupport::Eventually([&] {
        return fs::exists(env1) && fs::exists(envarc / "Tarnvale.prefs1") &&
               testsupport::ReadFile(envarc / "Tarnvale.prefs1").find("[Tarnvale Config File]") == 0;
    }));
    for (const fs::path &file : {env1, envarc / "Tarnvale.prefs1"}) {
        const std::string text = testsupport::ReadFile(file);
        EXPECT_NE(text.find("MultipleInstances = TRUE"), std::string::npos) << text;
        EXPECT_EQ(text.find("MainWinX = 333"), std::string::npos) << text;
    }
    // The first instance's own file is not touched.
    EXPECT_NE(testsupport::ReadFile(envarc / "Tarnvale.prefs").find("MainWinX = 333"), std::string::npos);
    EXPECT_EQ(Rx("TARNVALE.1", "QUIT").first, 0);
    EXPECT_EQ(second->Wait(), 0) << second->Err();
    EXPECT_EQ(Rx("TARNVALE", "QUIT").first, 0);
    EXPECT_EQ(first->Wait(), 0) << first->Err();
}

} // namespace
