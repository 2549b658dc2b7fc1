// Tests against a real X server: an Xvfb of their own, helper programs
// talked to through pipes, and the X server looked at from outside with
// XProbe (tests/progs). Tests skip where Xvfb is not on PATH or does not
// start, and fail so in CI (support/RequiredTools.h).
#pragma once

#include "support/TestSupport.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace testsupport {

// Reads one line from fd within the limit; false at the end or on time-out.
bool ReadLine(int fd, std::string &line, std::chrono::milliseconds limit);

// A gadget's or window's box as a probe program reports it.
struct ProbeBox {
    int x = 0, y = 0, w = 0, h = 0;
};
// The probe's "BOX name x y w h" lines up to "SHOWN" (left in line, which
// holds what came last on a time-out); other lines go to other.
std::map<std::string, ProbeBox> ReadProbeBoxes(int fd, std::string &line,
                                               const std::function<void(const std::string &)> &other = {});

// A child process with its stdout (and optionally stdin) piped to us.
class Child {
public:
    Child(const std::vector<std::string> &args, bool pipeStdin);
    ~Child();
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    bool Started() const { return pid_ > 0; }
    int Out() const { return out_; }
    bool Send(const std::string &line);
    // Closes its stdin and waits for its exit status.
    int Finish();

private:
    pid_t pid_ = -1;
    int out_ = -1, in_ = -1;
};

// Runs the program to its end; its whole stdout.
std::string RunToEnd(const std::vector<std::string> &args);

// Xvfb on a free display, ended with the object; Display() is empty
// without one.
class Xvfb {
public:
    // screen: WIDTHxHEIGHTxDEPTH.
    explicit Xvfb(const std::string &screen = "640x480x24");
    ~Xvfb();
    Xvfb(const Xvfb &) = delete;
    Xvfb &operator=(const Xvfb &) = delete;
    const std::string &Display() const { return display_; }
    // Why there is no display, for the test's message; "" with one.
    const std::string &Missing() const { return missing_; }

private:
    pid_t pid_ = -1;
    std::string display_;
    std::string missing_;
};

// The environment of a test against Xvfb (the SDL backend on X11, a private
// runtime directory); Display() is empty without one.
class XvfbSession {
public:
    explicit XvfbSession(const std::string &screen = "640x480x24");
    const std::string &Display() const { return xvfb_.Display(); }
    const std::string &Missing() const { return xvfb_.Missing(); }

private:
    Xvfb xvfb_;
    TempDir dir_;
    std::optional<ScopedEnv> display_, backend_, runtime_, x11_, lsan_;
};

// A window manager that keeps to the windows' size hints (openbox) on the
// session's display, ended with the object. Missing() names what is not
// installed (the window manager, or xprop, xdotool and xwininfo, which
// drive its windows) or did not start; "" once it manages the screen.
class WindowManager {
public:
    WindowManager();
    const std::string &Missing() const { return missing_; }

private:
    std::unique_ptr<Child> child_;
    std::string missing_;
};

// The id (as xdotool gives it) of the mapped window of exactly this title
// once there is one; "" when none came.
std::string WindowIdNamed(const std::string &title);
// What a window tells the window manager of its size (WM_NORMAL_HINTS, as
// xprop reads it): the smallest, 0 x 0 without one.
struct SizeHints {
    int minWidth = 0, minHeight = 0;
};
SizeHints NormalHints(const std::string &id);
// The window's own size as the X server has it (xwininfo).
ProbeBox XWindowBox(const std::string &id);

// A window's size, its layout's minimum and its cut-off gadgets, as the
// window itself reports them.
struct LaidOut {
    int width = 0, height = 0, minWidth = 0, minHeight = 0;
    std::vector<std::string> faults;
};
// Sends a probe program command (its "layout" line) and reads its answer.
LaidOut AskProbeLayout(Child &probe, const std::string &command);
// Asks the window manager for width x height (xdotool, as a frame's corner
// dragged by a user) and waits until the X window and the window's own
// layout both stand at the minimum with nothing cut off. "" then, else what
// was seen last; host is the X window's box, for a picture.
std::string ShrinkToMinimum(const std::string &id, int width, int height, int minWidth, int minHeight,
                            const std::function<LaidOut()> &report, ProbeBox &host);

// Saves the screen's area at x,y (w x h, at least 1 x 1) as a picture named
// file under build/test-artefacts, for a look; XProbe's answer, "OK\n" once
// it is saved.
std::string SaveScreenArtefact(const std::string &xprobe, int x, int y, int w, int h, const std::string &file);

// The colour of one pixel of the screen as XProbe gives it ("RRGGBB").
std::string ScreenPixel(const std::string &xprobe, int x, int y);
// The colour of one pixel of the screen once it is want, or what it was at
// the end of a generous wait.
std::string PixelOnceItIs(const std::string &xprobe, int x, int y, const std::string &want);
// The pixel of the screen once it is no longer was.
std::string PixelOnceNot(const std::string &xprobe, int x, int y, const std::string &was);

} // namespace testsupport
