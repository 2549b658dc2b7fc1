// The SDL backend on a real X server (Xvfb): the window shows its
// framebuffer where it was put, a file dragged onto it from another X client
// arrives as a drop message, sending it to the back or the front moves the
// host window in the server's stacking order, and menus (pop-up menus, and
// strips longer than their window) show and take the pointer as a user
// moves and clicks it; a window whose map request a starting window manager
// lost shows all the same. Skipped where Xvfb is not installed.
#include "support/TestSupport.h"
#include "support/XvfbSupport.h"
#include "support/RequiredTools.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

using testsupport::Child;
using testsupport::PixelOnceItIs;
using testsupport::PixelOnceNot;
using testsupport::ReadLine;
using testsupport::RunToEnd;
using testsupport::Xvfb;
using testsupport::XvfbSession;

TEST(SdlDisplay, WindowShowsItsFramebufferAndTakesADroppedFile)
{
    Xvfb xvfb;
    if (xvfb.Display().empty())
        TARNVALE_MISSING(xvfb.Missing());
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

    // A small change goes up alone: the host shows it, and what lies
    // around it stays as it was.
    ASSERT_TRUE(probe.Send("dab"));
    ASSERT_TRUE(ReadLine(probe.Out(), line, 30s));
    ASSERT_EQ(line, "DAB");
    const struct {
        int x, y;
        const char *colour;
    } dabbed[] = {{64, 54, "000000"}, {69, 59, "000000"}, {70, 60, "FF0000"}, {59, 49, "FF0000"},
                  {90, 55, "FF0000"}, {190, 105, "FFFFFF"}};
    for (const auto &d : dabbed) {
        std::string got;
        for (int attempt = 0; attempt < 100; ++attempt) {
            got = RunToEnd({xprobe, "shot", std::to_string(d.x), std::to_string(d.y), "1", "1"});
            if (got == std::string(d.colour) + "\n")
                break;
            usleep(100000);
        }
        EXPECT_EQ(got, std::string(d.colour) + "\n") << "at " << d.x << "," << d.y;
    }

    const std::string file = (dir.Path() / "song one.mp3").string();
    testsupport::WriteFile(file, "x");
    EXPECT_EQ(RunToEnd({xprobe, "drop", "Drop target", file}), "DROPPED\n");
    ASSERT_TRUE(ReadLine(probe.Out(), line, 30s));
    EXPECT_EQ(line, "DROP " + file);
    EXPECT_EQ(probe.Finish(), 0);
}

// The probe's window at 40,30, once its green quarter shows.
void WaitForGreenQuarter(Child &probe, const std::string &xprobe)
{
    ASSERT_TRUE(probe.Started());
    std::string line;
    ASSERT_TRUE(ReadLine(probe.Out(), line, 30s));
    ASSERT_EQ(line, "READY sdl");
    ASSERT_EQ(PixelOnceItIs(xprobe, 40 + 110, 30 + 40, "00FF00"), "00FF00");
}

// Asks the probe for a round's count (it answers "<answer> n") until a
// round comes under limit; last holds the latest count.
bool ARoundComesUnder(Child &probe, const std::string &command, const std::string &answer, long limit, long &last)
{
    std::string line;
    return testsupport::Eventually(
        [&] {
            if (!probe.Send(command) || !ReadLine(probe.Out(), line, 30s) || line.rfind(answer + " ", 0) != 0)
                return false;
            last = std::stol(line.substr(answer.size() + 1));
            return last >= 0 && last < limit;
        },
        20s);
}

// Two small changes far apart go up as two boxes, not as the box around
// both: a pixel between them that changed in the framebuffer without
// drawing (so no present owes it) stays as the host showed it. And a wake
// for drawing alone reads nothing from the server: what is to present goes
// up without SDL reading its connection (once the server is quiet).
TEST(SdlDisplay, ChangesGoUpAsTheirOwnBoxesWithoutReadingTheServer)
{
    XvfbSession session;
    if (session.Display().empty())
        TARNVALE_MISSING(session.Missing());
    Child probe({testsupport::TestProgramPath("GuiWindowProbe"), "Apart"}, true);
    const std::string xprobe = testsupport::TestProgramPath("XProbe");
    ASSERT_NO_FATAL_FAILURE(WaitForGreenQuarter(probe, xprobe));
    std::string line;

    ASSERT_TRUE(probe.Send("apart"));
    ASSERT_TRUE(ReadLine(probe.Out(), line, 30s));
    ASSERT_EQ(line, "APART");
    EXPECT_EQ(PixelOnceItIs(xprobe, 40 + 60, 30 + 10, "000000"), "000000");
    EXPECT_EQ(PixelOnceItIs(xprobe, 40 + 161, 30 + 81, "000000"), "000000");
    EXPECT_EQ(testsupport::ScreenPixel(xprobe, 40 + 110, 30 + 40), "00FF00");

    // Twenty presents, each waited for (two passes of the display thread);
    // sending what was put reads the connection twice. SDL's pump read it
    // about four times more each pass. The window's first input (its
    // showing, focus) may still come in, so until a round stays under six
    // reads a present.
    long reads = -1;
    EXPECT_TRUE(ARoundComesUnder(probe, "reads", "READS", 20 * 6, reads)) << "last round: " << reads << " reads";
    probe.Finish();
}

// A thread that draws in passes (as the draw task does, a tick apart, each
// under a PresentBatch) puts its changes up itself: the display thread is
// not woken for them, and the host shows the last pass.
TEST(SdlDisplay, BatchedDrawingGoesUpWithoutWakingTheDisplayThread)
{
    XvfbSession session;
    if (session.Display().empty())
        TARNVALE_MISSING(session.Missing());
    Child probe({testsupport::TestProgramPath("GuiWindowProbe"), "Batches"}, true);
    const std::string xprobe = testsupport::TestProgramPath("XProbe");
    ASSERT_NO_FATAL_FAILURE(WaitForGreenQuarter(probe, xprobe));

    // The window's first input (its showing, focus) may still wake the
    // thread: until a round of 20 passes stays under 5 wakes.
    long wakes = -1;
    EXPECT_TRUE(ARoundComesUnder(probe, "batches", "BATCHES", 5, wakes))
        << "last round: " << wakes << " wakes of the display thread";
    EXPECT_EQ(PixelOnceItIs(xprobe, 40 + 125, 30 + 65, "000000"), "000000");
    EXPECT_EQ(PixelOnceItIs(xprobe, 40 + 180, 30 + 10, "000000"), "000000");
    EXPECT_EQ(testsupport::ScreenPixel(xprobe, 40 + 130, 30 + 65), "FFFFFF");
    probe.Finish();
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
        TARNVALE_MISSING(xvfb.Missing());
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
        TARNVALE_MISSING(x.Missing());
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
    EXPECT_EQ(rows["Analyser"].y, 66) << "inside the border and the margin";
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
        TARNVALE_MISSING(x.Missing());
    const std::string xprobe = testsupport::TestProgramPath("XProbe");
    Child probe({testsupport::TestProgramPath("GuiWindowProbe"), "Strip host"}, true);
    ASSERT_TRUE(probe.Started());
    std::string line;
    ASSERT_TRUE(ReadLine(probe.Out(), line, 30s));
    ASSERT_EQ(line, "READY sdl");
    ASSERT_TRUE(probe.Send("strip"));
    ASSERT_TRUE(ReadLine(probe.Out(), line, 30s));
    ASSERT_EQ(line, "STRIP");
    std::string below = RunToEnd({xprobe, "shot", "42", "170", "1", "1"});
    if (!below.empty())
        below.pop_back();

    // The window is 200x100 at 40,30; "Play" has twelve items of 12 pixels
    // under a 12-pixel bar and inside a border and a margin (5 pixels), so
    // the last ones lie below the window.
    EXPECT_EQ(RunToEnd({xprobe, "press", "45", "35", "3"}), "OK\n");
    EXPECT_EQ(PixelOnceItIs(xprobe, 42, 170, kPaper), kPaper) << "item eleven, under the window";
    EXPECT_EQ(RunToEnd({xprobe, "move", "60", "185"}), "OK\n");
    EXPECT_EQ(PixelOnceItIs(xprobe, 42, 182, kLit), kLit) << "item twelve lit";
    EXPECT_EQ(RunToEnd({xprobe, "release", "60", "185", "3"}), "OK\n");
    ASSERT_TRUE(ReadLine(probe.Out(), line, 30s));
    EXPECT_EQ(line, "MENUPICK " + std::to_string(0 | (11 << 5) | (31 << 11)));
    EXPECT_EQ(PixelOnceNot(xprobe, 42, 170, kPaper), below) << "the menu's window is gone";
    EXPECT_EQ(probe.Finish(), 0);
}

// A window manager that has taken the screen but not yet begun to manage
// (one still starting, as at the start of a session) loses the map requests
// that come to it meanwhile. The window layer asks again: the window shows,
// and its display thread never waits for the map for ever.
TEST(SdlDisplay, AWindowWhoseFirstMapRequestWasLostShows)
{
    testsupport::XvfbSession x("640x480x24");
    if (x.Display().empty())
        TARNVALE_MISSING(x.Missing());
    Child wm({testsupport::TestProgramPath("LateWindowManager")}, true);
    std::string line;
    ASSERT_TRUE(wm.Started());
    ASSERT_TRUE(ReadLine(wm.Out(), line, 30s));
    ASSERT_EQ(line, "READY");

    Child probe({testsupport::TestProgramPath("GuiWindowProbe"), "Late"}, true);
    ASSERT_TRUE(probe.Started());
    // The probe says READY after the window's first present, which needs
    // the display thread past the window's showing.
    const bool ready = ReadLine(probe.Out(), line, 20s);
    std::string requests;
    for (std::string said; ReadLine(wm.Out(), said, 1s);)
        requests += " " + said.substr(0, said.find(' '));
    ASSERT_TRUE(ready) << "no present within 20 s: the display thread still waits for the window's map; the window "
                          "manager saw:"
                       << requests;
    EXPECT_EQ(line, "READY sdl");
    EXPECT_EQ(requests.substr(0, 12), " LOST MAPPED") << requests;

    // It shows on the screen, and its display thread goes on presenting.
    const std::string xprobe = testsupport::TestProgramPath("XProbe");
    EXPECT_EQ(testsupport::PixelOnceItIs(xprobe, 40 + 150, 30 + 25, "00FF00"), "00FF00");
    ASSERT_TRUE(probe.Send("dab"));
    ASSERT_TRUE(ReadLine(probe.Out(), line, 30s));
    EXPECT_EQ(line, "DAB");
    EXPECT_EQ(testsupport::PixelOnceItIs(xprobe, 40 + 25, 30 + 25, "000000"), "000000");
    probe.Finish();
}

} // namespace
