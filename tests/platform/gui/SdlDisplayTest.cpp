// The SDL backend on a real X server (Xvfb): the window shows its
// framebuffer where it was put, a file dragged onto it from another X client
// arrives as a drop message, and sending it to the back or the front moves
// the host window in the server's stacking order. Skipped where Xvfb is not
// installed.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

using namespace std::chrono_literals;

// Reads one line from fd within the limit; false at the end or on time-out.
bool ReadLine(int fd, std::string &line, std::chrono::milliseconds limit)
{
    line.clear();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char c;
        if (read(fd, &c, 1) != 1)
            return false;
        if (c == '\n')
            return true;
        line += c;
    }
}

// A child process with its stdout (and optionally stdin) piped to us.
class Child {
public:
    Child(const std::vector<std::string> &args, bool pipeStdin)
    {
        int out[2], in[2] = {-1, -1};
        if (pipe2(out, O_CLOEXEC) != 0 || (pipeStdin && pipe2(in, O_CLOEXEC) != 0))
            return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        if (pipeStdin)
            posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        out_ = out[0];
        if (pipeStdin) {
            close(in[0]);
            in_ = in[1];
        }
    }
    ~Child()
    {
        if (in_ >= 0)
            close(in_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            close(out_);
    }
    bool Started() const { return pid_ > 0; }
    int Out() const { return out_; }
    bool Send(const std::string &line)
    {
        const std::string text = line + "\n";
        return in_ >= 0 && write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }
    // Closes its stdin and waits for its exit status.
    int Finish()
    {
        if (in_ >= 0)
            close(in_);
        in_ = -1;
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1, in_ = -1;
};

std::string RunToEnd(const std::vector<std::string> &args)
{
    Child child(args, false);
    if (!child.Started())
        return "ERROR spawn";
    std::string all, line;
    while (ReadLine(child.Out(), line, 30s))
        all += line + "\n";
    (void)child.Finish();
    return all;
}

// Xvfb on a free display, ended with the test.
class Xvfb {
public:
    Xvfb()
    {
        if (access("/usr/bin/Xvfb", X_OK) != 0)
            return;
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args = {"/usr/bin/Xvfb", "-displayfd", fd, "-screen", "0", "640x480x24",
                                         "-nolisten", "tcp", "-noreset"};
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        std::string number;
        if (pid_ > 0 && ReadLine(fds[0], number, 30s) && !number.empty())
            display_ = ":" + number;
        close(fds[0]);
    }
    ~Xvfb()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    const std::string &Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

TEST(SdlDisplay, WindowShowsItsFramebufferAndTakesADroppedFile)
{
    Xvfb xvfb;
    if (xvfb.Display().empty())
        GTEST_SKIP() << "no Xvfb here";
    testsupport::TempDir dir;
    testsupport::ScopedEnv display("DISPLAY", xvfb.Display());
    testsupport::ScopedEnv backend("TARNVALE_DISPLAY", "sdl");
    testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.Path().string());
    testsupport::ScopedEnv x11("SDL_VIDEODRIVER", "x11");
    // The host's display libraries keep memory until the process ends; the
    // layer's own leaks are checked by the headless tests.
    testsupport::ScopedEnv lsan("ASAN_OPTIONS", "detect_leaks=0");

    Child probe({testsupport::TestProgramPath("GuiWindowProbe"), "Drop target"}, true);
    ASSERT_TRUE(probe.Started());
    std::string line;
    ASSERT_TRUE(ReadLine(probe.Out(), line, 30s));
    ASSERT_EQ(line, "READY sdl");

    // Each quarter's centre, seen through the X server. The window may take
    // a moment to be mapped and drawn.
    const std::string xprobe = testsupport::TestProgramPath("XProbe");
    const struct {
        int x, y;
        const char *colour;
    } quarters[] = {{90, 55, "FF0000"}, {190, 55, "00FF00"}, {90, 105, "0000FF"}, {190, 105, "FFFFFF"}};
    for (const auto &q : quarters) {
        std::string got;
        for (int attempt = 0; attempt < 100; ++attempt) {
            got = RunToEnd({xprobe, "shot", std::to_string(q.x), std::to_string(q.y), "1", "1"});
            if (got == std::string(q.colour) + "\n")
                break;
            usleep(100000);
        }
        EXPECT_EQ(got, std::string(q.colour) + "\n") << "at " << q.x << "," << q.y;
    }

    const std::string file = (dir.Path() / "song one.mp3").string();
    testsupport::WriteFile(file, "x");
    EXPECT_EQ(RunToEnd({xprobe, "drop", "Drop target", file}), "DROPPED\n");
    ASSERT_TRUE(ReadLine(probe.Out(), line, 30s));
    EXPECT_EQ(line, "DROP " + file);
    EXPECT_EQ(probe.Finish(), 0);
}

// Where the names stand in the X server's stacking order, bottom first.
std::vector<std::string> Stack(const std::string &xprobe)
{
    std::vector<std::string> names;
    std::istringstream lines(RunToEnd({xprobe, "stack"}));
    for (std::string name; std::getline(lines, name);)
        if (name == "Lower one" || name == "Lower two")
            names.push_back(name);
    return names;
}

TEST(SdlDisplay, WindowToBackLowersTheHostWindow)
{
    Xvfb xvfb;
    if (xvfb.Display().empty())
        GTEST_SKIP() << "no Xvfb here";
    testsupport::TempDir dir;
    testsupport::ScopedEnv display("DISPLAY", xvfb.Display());
    testsupport::ScopedEnv backend("TARNVALE_DISPLAY", "sdl");
    testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", dir.Path().string());
    testsupport::ScopedEnv x11("SDL_VIDEODRIVER", "x11");
    testsupport::ScopedEnv lsan("ASAN_OPTIONS", "detect_leaks=0");
    const std::string xprobe = testsupport::TestProgramPath("XProbe");
    using Order = std::vector<std::string>;

    Child one({testsupport::TestProgramPath("GuiWindowProbe"), "Lower one"}, true);
    std::string line;
    ASSERT_TRUE(one.Started());
    ASSERT_TRUE(ReadLine(one.Out(), line, 30s));
    ASSERT_EQ(line, "READY sdl");
    Child two({testsupport::TestProgramPath("GuiWindowProbe"), "Lower two"}, true);
    ASSERT_TRUE(two.Started());
    ASSERT_TRUE(ReadLine(two.Out(), line, 30s));
    ASSERT_EQ(line, "READY sdl");

    // The server may take a moment to map the second window.
    auto settle = [&](const Order &want) {
        Order got;
        for (int attempt = 0; attempt < 100; ++attempt) {
            got = Stack(xprobe);
            if (got == want)
                break;
            usleep(100000);
        }
        return got;
    };
    EXPECT_EQ(settle({"Lower one", "Lower two"}), (Order{"Lower one", "Lower two"}));
    ASSERT_TRUE(two.Send("back"));
    ASSERT_TRUE(ReadLine(two.Out(), line, 30s));
    EXPECT_EQ(line, "BACK");
    EXPECT_EQ(settle({"Lower two", "Lower one"}), (Order{"Lower two", "Lower one"}));
    ASSERT_TRUE(two.Send("front"));
    ASSERT_TRUE(ReadLine(two.Out(), line, 30s));
    EXPECT_EQ(line, "FRONT");
    EXPECT_EQ(settle({"Lower one", "Lower two"}), (Order{"Lower one", "Lower two"}));
    EXPECT_EQ(two.Finish(), 0);
    EXPECT_EQ(one.Finish(), 0);
}

} // namespace
