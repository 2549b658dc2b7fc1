// The real player program started as its own process, headless, with the
// test's private runtime, configuration and temporary directories, and
// driven from outside through rx.
#pragma once

#include "platform/exec/ExecInterProcess.h"
#include "platform/rexx/Rexx.h"
#include "player/main/state/Config.h"
#include "support/LoopbackServer.h"
#include "support/RequiredTools.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace playerprogram {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

inline const std::string kPlayer = std::string(TARNVALE_BUILD_DIR) + "/bin/Tarnvale";
inline const std::string kRx = std::string(TARNVALE_BUILD_DIR) + "/bin/rx";
// Generous limits for a loaded machine, stretched by the run's slowdown
// where they are used; nothing here measures time.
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
            // A group of its own, so that what it starts (a first start
            // starts the editor) ends with it.
            setpgid(0, 0);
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
        // Here too, so that the group is there as soon as the constructor returns.
        if (pid_ > 0)
            setpgid(pid_, pid_);
    }
    ~Program()
    {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (pid_ > 0)
            kill(-pid_, SIGKILL);
    }
    pid_t Pid() const { return pid_; }
    // The exit code, or -1 when it did not end within the limit (0: has it
    // ended already). Once it has ended, its code again.
    int Wait(std::chrono::seconds limit = testsupport::HangLimit(kEndLimit))
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (exited_)
                return code_;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return code_;
            }
            if (std::chrono::steady_clock::now() >= end)
                return -1;
            std::this_thread::sleep_for(20ms);
        }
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
    int code_ = -1;
};

// The processes of a process group (a player and what it started stay in
// its group), each with its command line's first word.
inline std::vector<std::pair<pid_t, std::string>> ProgramsInGroup(pid_t group)
{
    std::vector<std::pair<pid_t, std::string>> found;
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const pid_t pid = pid_t(std::stol(name));
        if (getpgid(pid) != group)
            continue;
        const std::string cmdline = testsupport::ReadFile(e.path() / "cmdline");
        found.emplace_back(pid, cmdline.substr(0, cmdline.find('\0')));
    }
    return found;
}

// The players running in a process group: the ones a player starts anew
// stay in its group.
inline std::vector<pid_t> PlayersInGroup(pid_t group)
{
    std::vector<pid_t> pids;
    for (const auto &[pid, program] : ProgramsInGroup(group))
        if (program.size() >= 9 && program.compare(program.size() - 9, 9, "/Tarnvale") == 0)
            pids.push_back(pid);
    return pids;
}

// The frames a WAV sink has written so far.
inline std::size_t WavFrames(const fs::path &path)
{
    std::error_code error;
    const auto size = fs::file_size(path, error);
    const std::size_t offset = fs::exists(path) ? testsupport::WavDataOffset(path) : 0;
    return error || offset == 0 || size < offset ? 0 : (size - offset) / 4;
}

// The samples (stereo) a WAV sink has written so far.
inline std::vector<int16_t> WavSamples(const fs::path &path)
{
    std::vector<int16_t> samples(WavFrames(path) * 2);
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(testsupport::WavDataOffset(path)));
    in.read(reinterpret_cast<char *>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    samples.resize(static_cast<std::size_t>(in.gcount()) / 2);
    return samples;
}

// The frames of them that are not silence.
inline std::size_t WavSoundFrames(const fs::path &path)
{
    const std::vector<int16_t> samples = WavSamples(path);
    std::size_t sound = 0;
    for (std::size_t f = 0; f + 1 < samples.size(); f += 2)
        sound += samples[f] != 0 || samples[f + 1] != 0 ? 1 : 0;
    return sound;
}

// A bound loopback port that listens for nothing: a connection to it is
// refused.
class RefusingPort {
public:
    RefusingPort() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr *>(&address), length) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~RefusingPort()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    RefusingPort(const RefusingPort &) = delete;
    RefusingPort &operator=(const RefusingPort &) = delete;
    [[nodiscard]] uint16_t Port() const { return port_; }
    // A station's address at the port.
    [[nodiscard]] std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

private:
    int fd_;
    uint16_t port_ = 0;
};

// The head of a loopback ICY station's answer, its titles every
// metaInterval bytes of the MP3.
inline std::string IcyHead(std::size_t metaInterval)
{
    return "ICY 200 OK\r\nicy-name: Loop Radio\r\ncontent-type: audio/mpeg\r\nicy-metaint: " +
           std::to_string(metaInterval) + "\r\n\r\n";
}

// The stream fixtures' tone (two sines at half scale) as MP3, into mp3.
inline void ReadStreamTone(std::string &mp3)
{
    const std::string &dir = testsupport::StreamFixtureDir();
    ASSERT_FALSE(dir.empty());
    mp3 = testsupport::ReadFile(dir + "/tone.mp3");
}

class PlayerProgramFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *dir : {"rt", "cfg", "tmp", "work"})
            fs::create_directories(root_.Path() / dir);
        fs::permissions(root_.Path() / "rt", fs::perms::owner_all);
        if (exec::PublicPortDirectory().empty())
            TARNVALE_MISSING("public ports between programs (no private runtime directory)");
    }

    fs::path Work() const { return root_.Path() / "work"; }
    fs::path Temp() const { return root_.Path() / "tmp"; }

    // Starts the player. Unless the test is about the first start, it finds
    // saved settings: a first start would show its welcome and start the
    // preferences editor, a second program beside it.
    std::unique_ptr<Program> Start(std::vector<std::string> args = {}, const std::string &name = "player")
    {
        if (!firstStart_)
            SaveFirstStartSettings();
        args.insert(args.begin(), program_);
        return std::make_unique<Program>(args, Work(), name);
    }

    // A program folder of the test's own that holds the player alone (the
    // built one linked, or copied where no link can be made), which the
    // players started from now on run from: PROGDIR: is then a folder
    // nothing has written to.
    fs::path OwnProgramFolder()
    {
        const fs::path dir = root_.Path() / "program";
        fs::create_directories(dir);
        std::error_code ec;
        fs::create_hard_link(kPlayer, dir / "Tarnvale", ec);
        if (ec)
            fs::copy_file(kPlayer, dir / "Tarnvale");
        program_ = (dir / "Tarnvale").string();
        return dir;
    }

    fs::path EnvSettings() const { return root_.Path() / "rt" / "tarnvale" / "env" / "Tarnvale.prefs"; }
    fs::path EnvarcSettings() const { return root_.Path() / "cfg" / "tarnvale" / "Tarnvale.prefs"; }

    // The settings file the players started from now on read: in ENVARC:
    // and in ENV: of the runtime directory in force (an Xvfb session has its
    // own), since a player before them left its own settings in ENV:.
    void WriteStartSettings(const std::string &text) const
    {
        const fs::path envarc = root_.Path() / "cfg" / "tarnvale";
        const fs::path env = fs::path(std::getenv("XDG_RUNTIME_DIR")) / "tarnvale" / "env";
        for (const fs::path &dir : {envarc, env}) {
            fs::create_directories(dir);
            fs::permissions(dir, fs::perms::owner_all);
            testsupport::WriteFile(dir / "Tarnvale.prefs", text);
        }
    }

    // What a first start writes (the defaults, to ENV: only), unless the test
    // saved settings of its own in ENV: or ENVARC:.
    void SaveFirstStartSettings()
    {
        if (fs::exists(EnvSettings()) || fs::exists(EnvarcSettings()))
            return;
        for (const fs::path &dir : {EnvSettings().parent_path().parent_path(), EnvSettings().parent_path()}) {
            fs::create_directories(dir);
            fs::permissions(dir, fs::perms::owner_all);
        }
        testsupport::WriteFile(EnvSettings(), FirstStartSettingsText());
    }

    static std::string FirstStartSettingsText()
    {
        ConfigRecord record{};
        ConfigTexts texts;
        SetConfigDefaults(record);
        return FormatConfigText(record, texts);
    }

    bool WaitForPort(std::string_view name)
    {
        const auto end = std::chrono::steady_clock::now() + testsupport::HangLimit(kStartLimit);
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
        EXPECT_EQ(rexx::SendRexxCommand("TARNVALE", command, reply, testsupport::HangLimit(30s)),
                  exec::PortCallResult::Ok)
            << command;
        return reply;
    }

    // A command through the port as rx sends it: the player's answer, or
    // nothing when none came within the limit.
    std::optional<exec::PortReply> PortAnswer(const std::string &command, std::chrono::seconds limit)
    {
        exec::PortReply reply;
        if (rexx::SendRexxCommand("TARNVALE", command, reply, testsupport::HangLimit(limit)) !=
            exec::PortCallResult::Ok)
            return std::nullopt;
        return reply;
    }

    std::unique_ptr<Program> StartPlayer()
    {
        auto player = Start();
        EXPECT_TRUE(WaitForPort("TARNVALE")) << player->Err();
        return player;
    }

    bool TempEmpty() const { return fs::is_empty(Temp()); }

    // Set by a test about the first start: its player finds no settings.
    bool firstStart_ = false;
    std::string program_ = kPlayer;
    testsupport::TempDir root_;
    testsupport::ScopedEnv runtime_{"XDG_RUNTIME_DIR", (root_.Path() / "rt").string()};
    testsupport::ScopedEnv config_{"XDG_CONFIG_HOME", (root_.Path() / "cfg").string()};
    testsupport::ScopedEnv tmp_{"TMPDIR", (root_.Path() / "tmp").string()};
    testsupport::ScopedEnv display_{"TARNVALE_DISPLAY", "headless"};
    testsupport::ScopedEnv audio_{"TARNVALE_AHI", "null"};
};

} // namespace playerprogram
