/*
 * Starts helper programs and reads their answers as lines from pipes. Child and RunToEnd carry
 * most of the traffic, with ReadLine bounding the wait for a line. An XvfbSession starts the
 * server and then points the environment at it, so it must exist before a WindowManager or a probe
 * is started, as these inherit that environment. The remaining functions run xdotool, xprop,
 * xwininfo or the probe and parse the text, polling where the screen changes some time after the
 * request.
 */
#include "support/XvfbSupport.h"

#include "support/RequiredTools.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string_view>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Handed to posix_spawn as it stands, so variables set by a ScopedEnv reach programs started while
// it lives.
extern char **environ;

namespace testsupport {

using namespace std::chrono_literals;

bool ReadLine(int fd, std::string &line, std::chrono::milliseconds limit)
{
    line.clear();
    const auto deadline = std::chrono::steady_clock::now() + HangLimit(limit);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        // A time-out or an interrupted poll goes round again, and the deadline check above ends
        // the loop.
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char c;
        // One byte at a time, so that nothing after the newline is taken from the next call on
        // this fd. At the end of the stream the result is false and line keeps the unfinished
        // text.
        if (read(fd, &c, 1) != 1)
            return false;
        if (c == '\n')
            return true;
        line += c;
    }
}

Child::Child(const std::vector<std::string> &args, bool pipeStdin)
{
    int out[2], in[2] = {-1, -1};
    // Close-on-exec keeps the pipe ends out of spawned programs, while the dup2 copies stay open
    // in the child. A child holding the write end of its own stdin would never see it end.
    if (pipe2(out, O_CLOEXEC) != 0 || (pipeStdin && pipe2(in, O_CLOEXEC) != 0))
        return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
    if (pipeStdin)
        posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
    // The pointers lead into args, which outlives the spawn. posix_spawn does not search PATH, so
    // the first argument must be a path to the program.
    std::vector<char *> argv;
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0)
        pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    // While we held this write end, reading the child's output would never come to an end.
    close(out[1]);
    out_ = out[0];
    if (pipeStdin) {
        close(in[0]);
        in_ = in[1];
    }
}

Child::~Child()
{
    if (in_ >= 0)
        close(in_);
    // The child is told to stop and then reaped, so no zombie stays behind; after Finish pid_ is
    // -1 and this is skipped.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0)
        close(out_);
}

bool Child::Send(const std::string &line)
{
    const std::string text = line + "\n";
    return in_ >= 0 && write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

int Child::Finish()
{
    // Closing stdin tells a child that reads commands that no more will come.
    if (in_ >= 0)
        close(in_);
    in_ = -1;
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // A child ended by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string RunToEnd(const std::vector<std::string> &args)
{
    Child child(args, false);
    if (!child.Started())
        return "ERROR spawn";
    std::string all, line;
    // The output is drained before the wait, since a child blocked on a full pipe would not exit.
    // The 30 seconds count for a single line, not for the whole run.
    while (ReadLine(child.Out(), line, 30s))
        all += line + "\n";
    (void)child.Finish();
    return all;
}

Xvfb::Xvfb(const std::string &screen)
{
    const std::string program = FindOnPath("Xvfb");
    if (program.empty()) {
        missing_ = "Xvfb (not on PATH)";
        return;
    }
    // Set in advance, so that the failure paths below leave a reason; cleared once a display
    // number has come.
    missing_ = "a display: " + program + " did not start";
    int fds[2];
    // Plain pipe, without close-on-exec: Xvfb must inherit the write end under the number given to
    // -displayfd, where it writes the display it chose.
    if (pipe(fds) != 0)
        return;
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = {program, "-displayfd", fd, "-screen", "0", screen.c_str(),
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
    // With our copy closed, ReadLine ends at once if Xvfb exits without giving a number.
    close(fds[1]);
    std::string number;
    if (pid_ > 0 && ReadLine(fds[0], number, 30s) && !number.empty()) {
        // A line "7" becomes the display ":7".
        display_ = ":" + number;
        missing_.clear();
    }
    close(fds[0]);
}

Xvfb::~Xvfb()
{
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

XvfbSession::XvfbSession(const std::string &screen) : xvfb_(screen)
{
    // Without a display the environment stays as it was.
    if (xvfb_.Display().empty())
        return;
    // The variables are declared after the server and the directory, so they are restored before
    // either goes.
    display_.emplace("DISPLAY", xvfb_.Display());
    backend_.emplace("TARNVALE_DISPLAY", "sdl");
    runtime_.emplace("XDG_RUNTIME_DIR", dir_.Path().string());
    x11_.emplace("SDL_VIDEODRIVER", "x11");
    // The host's display libraries keep memory until the process ends; the
    // layer's own leaks are checked by the headless tests.
    lsan_.emplace("ASAN_OPTIONS", "detect_leaks=0");
}

WindowManager::WindowManager()
{
    // The tools that drive the managed windows come with it.
    if (const std::string missing = MissingPrograms({"openbox", "xprop", "xdotool", "xwininfo"}); !missing.empty()) {
        missing_ = missing + " (not on PATH)";
        return;
    }
    const std::string program = FindOnPath("openbox");
    missing_ = "a window manager: " + program + " did not take the screen";
    // Openbox takes the display from DISPLAY, so the session must already be in place.
    child_ = std::make_unique<Child>(std::vector<std::string>{program, "--sm-disable"}, false);
    if (!child_->Started())
        return;
    // It manages the screen once it takes a window mapped after its start.
    // Its check window on the root comes too early for that: a window
    // mapped while it still starts can stay unmapped for good, so each try
    // maps a window of its own anew.
    const std::string xprobe = TestProgramPath("XProbe");
    // The time for one try in milliseconds: "2000" in a plain run, "20000" at a slowdown of 10.
    const std::string slice = std::to_string(HangLimit(std::chrono::milliseconds(2000)).count());
    if (Eventually([&] { return RunToEnd({xprobe, "managed", slice}) == "MANAGED\n"; }, std::chrono::seconds(60)))
        missing_.clear();
}

std::string WindowIdNamed(const std::string &title)
{
    std::string pattern = "^";
    for (const char c : title) {
        // xdotool matches a regular expression, so special characters are escaped: "a.b" becomes
        // "^a\.b$".
        if (std::string_view("\\.^$|()[]{}*+?").find(c) != std::string_view::npos)
            pattern += '\\';
        pattern += c;
    }
    pattern += "$";
    std::string id;
    (void)Eventually([&] {
        // Of several matching windows the first listed is taken; with no output id stays empty and
        // the search is repeated.
        std::istringstream ids(RunToEnd({FindOnPath("xdotool"), "search", "--onlyvisible", "--name", pattern}));
        return static_cast<bool>(std::getline(ids, id)) && !id.empty();
    });
    return id;
}

SizeHints NormalHints(const std::string &id)
{
    const std::string text = RunToEnd({FindOnPath("xprop"), "-id", id, "WM_NORMAL_HINTS"});
    SizeHints hints;
    const std::string label = "program specified minimum size:";
    if (const std::size_t at = text.find(label); at != std::string::npos) {
        std::istringstream words(text.substr(at + label.size()));
        std::string by;
        // "320 by 200" after the label gives 320 and 200, with the word between them thrown away.
        words >> hints.minWidth >> by >> hints.minHeight;
    }
    return hints;
}

ProbeBox XWindowBox(const std::string &id)
{
    const std::string text = RunToEnd({FindOnPath("xwininfo"), "-id", id});
    auto figure = [&](const std::string &label) {
        const std::size_t at = text.find(label);
        // atoi skips the blanks after the label and stops at the first other character; a missing
        // label gives -1.
        return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + label.size());
    };
    return {figure("Absolute upper-left X:"), figure("Absolute upper-left Y:"), figure("Width:"), figure("Height:")};
}

LaidOut AskProbeLayout(Child &probe, const std::string &command)
{
    LaidOut r;
    if (!probe.Send(command))
        return r;
    std::string line;
    // A time-out or a closed pipe also ends the loop, and the caller gets what had arrived, with
    // zeros for sizes not reported.
    while (ReadLine(probe.Out(), line, 30s) && line != "END") {
        std::istringstream words(line);
        std::string tag, name;
        if (words >> tag && tag == "LAYOUT")
            words >> name >> r.width >> r.height >> r.minWidth >> r.minHeight;
        else if (tag == "FAULT")
            r.faults.push_back(line.substr(6));
    }
    return r;
}

std::string ShrinkToMinimum(const std::string &id, int width, int height, int minWidth, int minHeight,
                            const std::function<LaidOut()> &report, ProbeBox &host)
{
    const std::string asked =
        RunToEnd({FindOnPath("xdotool"), "windowsize", id, std::to_string(width), std::to_string(height)});
    // xdotool prints nothing when this succeeds, so output here, including RunToEnd's spawn error,
    // counts as failure.
    if (!asked.empty())
        return "xdotool: " + asked;
    LaidOut shown;
    if (Eventually([&] {
            // Both sides are read afresh on each try, because the X window can reach its new size
            // before the program has laid itself out again.
            host = XWindowBox(id);
            shown = report();
            return host.w == minWidth && host.h == minHeight && shown.width == host.w && shown.height == host.h &&
                   shown.faults.empty();
        }))
        return "";
    std::ostringstream seen;
    seen << "host " << host.w << "x" << host.h << ", window " << shown.width << "x" << shown.height << ", minimum "
         << minWidth << "x" << minHeight;
    for (const std::string &fault : shown.faults)
        seen << "\n  " << fault;
    return seen.str();
}

std::string SaveScreenArtefact(const std::string &xprobe, int x, int y, int w, int h, const std::string &file)
{
    const std::filesystem::path artefacts = std::filesystem::path(TARNVALE_BUILD_DIR) / "test-artefacts";
    std::filesystem::create_directories(artefacts);
    return RunToEnd({xprobe, "save", std::to_string(x), std::to_string(y), std::to_string(std::max(1, w)),
                     std::to_string(std::max(1, h)), (artefacts / file).string()});
}

std::map<std::string, ProbeBox> ReadProbeBoxes(int fd, std::string &line,
                                               const std::function<void(const std::string &)> &other)
{
    using namespace std::chrono_literals;
    std::map<std::string, ProbeBox> boxes;
    while (ReadLine(fd, line, 30s) && line != "SHOWN") {
        std::istringstream words(line);
        std::string tag, name;
        ProbeBox b;
        // A BOX line lacking a figure goes to other as well; a name reported twice keeps its last
        // box.
        if (words >> tag >> name >> b.x >> b.y >> b.w >> b.h && tag == "BOX")
            boxes[name] = b;
        else if (other)
            other(line);
    }
    return boxes;
}

namespace {

// The pixel once done(pixel) holds, or the last one seen.
template <class Done>
std::string PixelOnce(const std::string &xprobe, int x, int y, Done done)
{
    std::string got;
    // Up to 100 tries with 0.1 second pauses: about 10 seconds plus the time the probe takes.
    for (int attempt = 0; attempt < 100; ++attempt) {
        got = ScreenPixel(xprobe, x, y);
        if (done(got))
            break;
        usleep(100000);
    }
    return got;
}

} // namespace

std::string ScreenPixel(const std::string &xprobe, int x, int y)
{
    std::string p = RunToEnd({xprobe, "shot", std::to_string(x), std::to_string(y), "1", "1"});
    // RunToEnd ends its lines with a newline, which would spoil the comparison with a bare colour.
    while (!p.empty() && (p.back() == '\n' || p.back() == ' '))
        p.pop_back();
    return p;
}

std::string PixelOnceItIs(const std::string &xprobe, int x, int y, const std::string &want)
{
    return PixelOnce(xprobe, x, y, [&](const std::string &got) { return got == want; });
}

std::string PixelOnceNot(const std::string &xprobe, int x, int y, const std::string &was)
{
    // was must be read before the change is set off, or the new colour could be taken for the old
    // one.
    return PixelOnce(xprobe, x, y, [&](const std::string &got) { return got != was; });
}

} // namespace testsupport
