// The real player program, headless with null audio, driven from outside
// through its ARexx port.
#include "player/main/Startup.h"

#include "platform/exec/Exec.h"
#include "platform/gui/Gui.h"
#include "platform/rexx/Rexx.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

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

const std::string kPlayer = std::string(TARNVALE_BUILD_DIR) + "/bin/Tarnvale";
const std::string kRx = std::string(TARNVALE_BUILD_DIR) + "/bin/rx";
// Generous limits for a loaded machine; nothing here measures time.
constexpr auto kStartLimit = 60s;
constexpr auto kEndLimit = 60s;

// Runs a program with the test's private directories; its output goes to
// files in the work directory.
class Program {
public:
    Program(const std::vector<std::string> &argv, const fs::path &cwd, const std::string &name)
        : out_(cwd / (name + ".out")), err_(cwd / (name + ".err"))
    {
        pid_ = fork();
        if (pid_ == 0) {
            if (chdir(cwd.c_str()) != 0)
                _exit(127);
            const int out = open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int err = open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int in = open("/dev/null", O_RDONLY);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
            std::vector<char *> args;
            for (const std::string &a : argv)
                args.push_back(const_cast<char *>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
    }
    ~Program()
    {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t Pid() const { return pid_; }
    // The exit code, or -1 when it did not end within the limit.
    int Wait(std::chrono::seconds limit = kEndLimit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }
    void Kill(int sig) { kill(pid_, sig); }
    void Reap()
    {
        waitpid(pid_, nullptr, 0);
        exited_ = true;
    }
    std::string Out() const { return testsupport::ReadFile(out_); }
    std::string Err() const { return testsupport::ReadFile(err_); }

private:
    fs::path out_, err_;
    pid_t pid_ = -1;
    bool exited_ = false;
};

class PlayerProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *dir : {"rt", "cfg", "tmp", "work"})
            fs::create_directories(root_.Path() / dir);
        fs::permissions(root_.Path() / "rt", fs::perms::owner_all);
        if (exec::PublicPortDirectory().empty())
            GTEST_SKIP() << "public ports between programs are not available";
    }

    fs::path Work() const { return root_.Path() / "work"; }
    fs::path Temp() const { return root_.Path() / "tmp"; }

    std::unique_ptr<Program> Start(std::vector<std::string> args = {}, const std::string &name = "player")
    {
        args.insert(args.begin(), kPlayer);
        return std::make_unique<Program>(args, Work(), name);
    }

    bool WaitForPort(std::string_view name)
    {
        const auto end = std::chrono::steady_clock::now() + kStartLimit;
        while (std::chrono::steady_clock::now() < end) {
            if (exec::PublicPortExists(name))
                return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // rx PORT COMMAND: exit status and standard output.
    std::pair<int, std::string> Rx(const std::string &port, const std::string &command)
    {
        Program rx({kRx, port, command}, Work(), "rx");
        const int code = rx.Wait();
        return {code, rx.Out()};
    }

    exec::PortReply Send(const std::string &command)
    {
        exec::PortReply reply;
        EXPECT_EQ(rexx::SendRexxCommand("TARNVALE", command, reply, 30s), exec::PortCallResult::Ok)
            << command;
        return reply;
    }

    bool TempEmpty() const { return fs::is_empty(Temp()); }

    testsupport::TempDir root_;
    testsupport::ScopedEnv runtime_{"XDG_RUNTIME_DIR", (root_.Path() / "rt").string()};
    testsupport::ScopedEnv config_{"XDG_CONFIG_HOME", (root_.Path() / "cfg").string()};
    testsupport::ScopedEnv tmp_{"TMPDIR", (root_.Path() / "tmp").string()};
    testsupport::ScopedEnv display_{"TARNVALE_DISPLAY", "headless"};
    testsupport::ScopedEnv audio_{"TARNVALE_AHI", "null"};
};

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
        exec::SetLibraryAvailable(c.service, false);
        testing::internal::CaptureStderr();
        const int code = RunPlayer(std::vector<std::string>{"Tarnvale"});
        gui::GuiQuit();
        const std::string err = testing::internal::GetCapturedStderr();
        exec::SetLibraryAvailable(c.service, true);
        EXPECT_EQ(code, 20);
        EXPECT_NE(err.find(c.text), std::string::npos) << err;
        EXPECT_FALSE(exec::PublicPortExists("TARNVALE"));
    }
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
    const auto end = std::chrono::steady_clock::now() + kEndLimit;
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
    // A first start only writes the settings and opens nothing.
    EXPECT_EQ(Start({"AQ"}, "first")->Wait(), 0);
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

