// The SDL backend on a real X server (Xvfb): the window shows its
// framebuffer where it was put, a file dragged onto it from another X client
// arrives as a drop message, sending it to the back or the front moves the
// host window in the server's stacking order, and menus (pop-up menus, and
// strips longer than their window) show and take the pointer as a user
// moves and clicks it. Skipped where Xvfb is not installed.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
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

// The environment of a test against Xvfb; Display() is empty without one.
class XvfbSession {
public:
    XvfbSession()
    {
        if (xvfb_.Display().empty())
            return;
        display_.emplace("DISPLAY", xvfb_.Display());
        backend_.emplace("TARNVALE_DISPLAY", "sdl");
        runtime_.emplace("XDG_RUNTIME_DIR", dir_.Path().string());
        x11_.emplace("SDL_VIDEODRIVER", "x11");
        lsan_.emplace("ASAN_OPTIONS", "detect_leaks=0");
    }
    const std::string &Display() const { return xvfb_.Display(); }

private:
    Xvfb xvfb_;
    testsupport::TempDir dir_;
    std::optional<testsupport::ScopedEnv> display_, backend_, runtime_, x11_, lsan_;
};

// The colour of one pixel of the screen once it is want, or what it was at
// the end of a generous wait.
std::string PixelOnceItIs(const std::string &xprobe, int x, int y, const std::string &want)
{
    std::string got;
    for (int attempt = 0; attempt < 100; ++attempt) {
        got = RunToEnd({xprobe, "shot", std::to_string(x), std::to_string(y), "1", "1"});
        if (!got.empty() && got.back() == '\n')
            got.pop_back();
        if (got == want)
            break;
        usleep(100000);
    }
    return got;
}

// The pixel of the screen once it is no longer was.
std::string PixelOnceNot(const std::string &xprobe, int x, int y, const std::string &was)
{
    std::string got;
    for (int attempt = 0; attempt < 100; ++attempt) {
        got = RunToEnd({xprobe, "shot", std::to_string(x), std::to_string(y), "1", "1"});
        if (!got.empty() && got.back() == '\n')
            got.pop_back();
        if (got != was)
            break;
        usleep(100000);
    }
    return got;
}

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    int CentreX() const { return x + w / 2; }
    int CentreY() const { return y + h / 2; }
};

// Asks the probe for a pop-up and reads its rows until it shows.
std::map<std::string, Box> OpenPopup(Child &probe)
{
    std::map<std::string, Box> rows;
    if (!probe.Send("popup"))
        return rows;
    std::string line;
    while (ReadLine(probe.Out(), line, 30s) && line != "POPUP") {
        std::istringstream words(line);
        std::string tag, label;
        Box b;
        if (words >> tag >> label >> b.x >> b.y >> b.w >> b.h && tag == "ROW")
            rows[label] = b;
    }
    return rows;
}

// Moves the pointer there and waits until the probe's layer has seen it.
bool PointerAt(Child &probe, const std::string &xprobe, int x, int y)
{
    const std::string want = "AT " + std::to_string(x) + " " + std::to_string(y);
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (RunToEnd({xprobe, "move", std::to_string(x), std::to_string(y)}) != "OK\n")
            return false;
        std::string line;
        if (!probe.Send("where") || !ReadLine(probe.Out(), line, 30s))
            return false;
        if (line == want)
            return true;
        usleep(100000);
    }
    return false;
}

constexpr const char *kPaper = "FFFFFF";
constexpr const char *kLit = "6688BB";

TEST(SdlDisplay, PopupMenuOpensAtThePointerAndTakesTheMouse)
{
    XvfbSession x;
    if (x.Display().empty())
        GTEST_SKIP() << "no Xvfb here";
    const std::string xprobe = testsupport::TestProgramPath("XProbe");
    Child probe({testsupport::TestProgramPath("GuiWindowProbe"), "Popup host"}, true);
    ASSERT_TRUE(probe.Started());
    std::string line;
    ASSERT_TRUE(ReadLine(probe.Out(), line, 30s));
    ASSERT_EQ(line, "READY sdl");
    ASSERT_TRUE(PointerAt(probe, xprobe, 100, 60));

    // Just off the pointer; the picture shows on the screen.
    std::map<std::string, Box> rows = OpenPopup(probe);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows["Analyser"].x, 102);
    EXPECT_EQ(rows["Analyser"].y, 62);
    const Box scope = rows["Scope"], off = rows["Off"];
    EXPECT_EQ(PixelOnceItIs(xprobe, off.x + 1, off.y + 1, kPaper), kPaper);
    // Hover lights the row under the pointer; a click picks it.
    EXPECT_EQ(RunToEnd({xprobe, "move", std::to_string(scope.CentreX()), std::to_string(scope.CentreY())}), "OK\n");
    EXPECT_EQ(PixelOnceItIs(xprobe, scope.x + 1, scope.y + 1, kLit), kLit);
    EXPECT_EQ(RunToEnd({xprobe, "click", std::to_string(scope.CentreX()), std::to_string(scope.CentreY()), "1"}),
              "OK\n");
    ASSERT_TRUE(ReadLine(probe.Out(), line, 30s));
    EXPECT_EQ(line, "PICK 2");
    EXPECT_NE(PixelOnceNot(xprobe, off.x + 1, off.y + 1, kPaper), kPaper) << "the menu is gone";

    // A click far from every window ends it without a pick.
    rows = OpenPopup(probe);
    ASSERT_EQ(rows.size(), 5u);
    const Box bars = rows["Bars"];
    EXPECT_EQ(PixelOnceItIs(xprobe, bars.x + 1, bars.y + 1, kPaper), kPaper);
    EXPECT_EQ(RunToEnd({xprobe, "click", "600", "450", "1"}), "OK\n");
    ASSERT_TRUE(ReadLine(probe.Out(), line, 30s));
    EXPECT_EQ(line, "PICK none");

    // So does Esc.
    ASSERT_TRUE(PointerAt(probe, xprobe, 100, 60));
    rows = OpenPopup(probe);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(PixelOnceItIs(xprobe, rows["Bars"].x + 1, rows["Bars"].y + 1, kPaper), kPaper);
    EXPECT_EQ(RunToEnd({xprobe, "key", "Escape"}), "OK\n");
    ASSERT_TRUE(ReadLine(probe.Out(), line, 30s));
    EXPECT_EQ(line, "PICK none");
    EXPECT_EQ(probe.Finish(), 0);
}

TEST(SdlDisplay, StripMenuLongerThanItsWindowShowsBelowIt)
{
    XvfbSession x;
    if (x.Display().empty())
        GTEST_SKIP() << "no Xvfb here";
    const std::string xprobe = testsupport::TestProgramPath("XProbe");
    Child probe({testsupport::TestProgramPath("GuiWindowProbe"), "Strip host"}, true);
    ASSERT_TRUE(probe.Started());
    std::string line;
    ASSERT_TRUE(ReadLine(probe.Out(), line, 30s));
    ASSERT_EQ(line, "READY sdl");
    ASSERT_TRUE(probe.Send("strip"));
    ASSERT_TRUE(ReadLine(probe.Out(), line, 30s));
    ASSERT_EQ(line, "STRIP");
    std::string below = RunToEnd({xprobe, "shot", "42", "165", "1", "1"});
    if (!below.empty())
        below.pop_back();

    // The window is 200x100 at 40,30; "Play" has twelve items of 12 pixels
    // under a 12-pixel bar, so the last ones lie below the window.
    EXPECT_EQ(RunToEnd({xprobe, "press", "45", "35", "3"}), "OK\n");
    EXPECT_EQ(PixelOnceItIs(xprobe, 42, 165, kPaper), kPaper) << "item eleven, under the window";
    EXPECT_EQ(RunToEnd({xprobe, "move", "60", "180"}), "OK\n");
    EXPECT_EQ(PixelOnceItIs(xprobe, 42, 177, kLit), kLit) << "item twelve lit";
    EXPECT_EQ(RunToEnd({xprobe, "release", "60", "180", "3"}), "OK\n");
    ASSERT_TRUE(ReadLine(probe.Out(), line, 30s));
    EXPECT_EQ(line, "MENUPICK " + std::to_string(0 | (11 << 5) | (31 << 11)));
    EXPECT_EQ(PixelOnceNot(xprobe, 42, 165, kPaper), below) << "the menu's window is gone";
    EXPECT_EQ(probe.Finish(), 0);
}

} // namespace
