// The file requester on the SDL backend under Xvfb, used through the X
// server's XTEST extension as a user would: two files picked with Shift, a
// drawer entered with a double-click, and Esc. Skipped where Xvfb is not
// installed.
#include "support/XvfbSupport.h"
#include "support/RequiredTools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using namespace std::chrono_literals;
using testsupport::Child;
using testsupport::ReadLine;
using testsupport::RunToEnd;

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
};

struct Shown {
    std::map<std::string, Box> boxes;
    int rowHeight = 0;
};

// Reads the requester's parts until it shows.
Shown WaitShown(Child &probe)
{
    Shown s;
    std::string line;
    while (ReadLine(probe.Out(), line, 30s) && line != "ASLOPEN") {
        std::istringstream words(line);
        std::string tag, name;
        Box b;
        if (words >> tag >> name >> b.x >> b.y >> b.w >> b.h && tag == "ASLBOX")
            s.boxes[name] = b;
        else if (tag == "ASLROWH")
            s.rowHeight = std::stoi(name);
    }
    return s;
}

// The answer's lines, "CANCELLED" or "ACCEPTED" up to "DONE".
std::vector<std::string> Answer(Child &probe)
{
    std::vector<std::string> lines;
    std::string line;
    while (ReadLine(probe.Out(), line, 30s)) {
        lines.push_back(line);
        if (line == "CANCELLED" || line == "DONE")
            break;
    }
    return lines;
}

// The requester's state as the probe sees it ("ROWS DRAWER") once it is
// want, or what it was at the end of a generous wait.
std::string StateOnceItIs(Child &probe, const std::string &want)
{
    std::string last;
    (void)testsupport::Eventually([&] {
        std::string line;
        if (!probe.Send("state"))
            return false;
        while (ReadLine(probe.Out(), line, 30s))
            if (line.rfind("ASLSTATE ", 0) == 0) {
                last = line.substr(9);
                return last == want;
            }
        return false;
    });
    return last;
}

TEST(AslXvfb, PicksWithShiftEntersADrawerAndCancelsWithEsc)
{
    testsupport::XvfbSession x;
    if (x.Display().empty())
        TARNVALE_MISSING(x.Missing());
    testsupport::TempDir dir;
    std::filesystem::create_directories(dir.Path() / "sub");
    for (const char *name : {"a.MP3", "b.mp3", "c.ogg", "a.mp3.info", "sub/x.mp3"})
        std::ofstream(dir.Path() / name) << "data";
    const std::string drawer = dir.Path().string(), sub = (dir.Path() / "sub").string();
    const std::string xprobe = testsupport::TestProgramPath("XProbe");
    Child probe({testsupport::TestProgramPath("ReactionProbe"), "asl", drawer}, true);
    ASSERT_TRUE(probe.Started());
    auto at = [](int v) { return std::to_string(v); };
    auto row = [](const Shown &s, int n) { return s.boxes.at("list").y + 1 + n * s.rowHeight + s.rowHeight / 2; };
    auto shows = [&](const Shown &s) {
        const Box w = s.boxes.at("window");
        return testsupport::PixelOnceItIs(xprobe, w.x + 4, w.y + 4, "F6F5F4") == "F6F5F4";
    };
    // Every action waits until the requester is the mapped window where it acts.
    const std::string title = "Pick files";
    auto click = [&](const char *how, int px, int py) { return RunToEnd({xprobe, how, at(px), at(py), "1", title}); };
    auto key = [&](const char *how, const char *name) { return RunToEnd({xprobe, how, name, title}); };

    // Rows: sub, a.MP3, b.mp3 (the pattern takes either case; no icon,
    // no c.ogg). a.MP3, then b.mp3 with Shift, then OK.
    Shown s = WaitShown(probe);
    ASSERT_EQ(s.boxes.size(), 5u);
    ASSERT_GT(s.rowHeight, 0);
    ASSERT_TRUE(shows(s));
    ASSERT_EQ(StateOnceItIs(probe, "- " + drawer), "- " + drawer);
    const int listX = s.boxes["list"].x + 20;
    EXPECT_EQ(click("click", listX, row(s, 1)), "OK\n");
    EXPECT_EQ(StateOnceItIs(probe, "1 " + drawer), "1 " + drawer);
    EXPECT_EQ(key("keydown", "Shift_L"), "OK\n");
    EXPECT_EQ(click("click", listX, row(s, 2)), "OK\n");
    EXPECT_EQ(StateOnceItIs(probe, "1,2 " + drawer), "1,2 " + drawer);
    EXPECT_EQ(key("keyup", "Shift_L"), "OK\n");
    const Box ok = s.boxes["ok"];
    EXPECT_EQ(click("click", ok.x + ok.w / 2, ok.y + ok.h / 2), "OK\n");
    EXPECT_EQ(Answer(probe), (std::vector<std::string>{"ACCEPTED", "DRAWER " + drawer, "FILE a.MP3", "FILE b.mp3", "DONE"}));

    // A double-click enters "sub"; OK takes the drawer.
    s = WaitShown(probe);
    ASSERT_EQ(s.boxes.size(), 5u);
    ASSERT_TRUE(shows(s));
    ASSERT_EQ(StateOnceItIs(probe, "- " + drawer), "- " + drawer);
    EXPECT_EQ(click("dclick", listX, row(s, 0)), "OK\n");
    EXPECT_EQ(StateOnceItIs(probe, "- " + sub), "- " + sub);
    EXPECT_EQ(click("click", s.boxes["ok"].x + 4, s.boxes["ok"].y + 4), "OK\n");
    EXPECT_EQ(Answer(probe), (std::vector<std::string>{"ACCEPTED", "DRAWER " + sub, "DONE"}));

    // Esc cancels.
    s = WaitShown(probe);
    ASSERT_EQ(s.boxes.size(), 5u);
    ASSERT_TRUE(shows(s));
    ASSERT_EQ(StateOnceItIs(probe, "- " + drawer), "- " + drawer);
    EXPECT_EQ(RunToEnd({xprobe, "move", at(s.boxes["window"].x + 4), at(s.boxes["window"].y + 4), title}), "OK\n");
    EXPECT_EQ(key("key", "Escape"), "OK\n");
    EXPECT_EQ(Answer(probe), (std::vector<std::string>{"CANCELLED"}));
    EXPECT_EQ(probe.Finish(), 0);
}

// Under a window manager that keeps to the hints: the requester tells it
// its layout's minimum, and a resize asked below that (xdotool, as a
// frame's handle would) ends at the minimum with every gadget whole.
TEST(AslXvfb, TellsItsLayoutsMinimumAndStaysWholeBelowIt)
{
    testsupport::XvfbSession x("1280x1024x24");
    if (x.Display().empty())
        TARNVALE_MISSING(x.Missing());
    testsupport::WindowManager wm;
    if (!wm.Missing().empty())
        TARNVALE_MISSING(wm.Missing());
    testsupport::TempDir dir;
    std::ofstream(dir.Path() / "a.mp3") << "data";
    const std::string xprobe = testsupport::TestProgramPath("XProbe");
    Child probe({testsupport::TestProgramPath("ReactionProbe"), "asl", dir.Path().string()}, true);
    ASSERT_TRUE(probe.Started());
    Shown s = WaitShown(probe);
    ASSERT_EQ(s.boxes.size(), 5u);
    const std::string id = testsupport::WindowIdNamed("Pick files");
    ASSERT_FALSE(id.empty());
    const testsupport::LaidOut open = testsupport::AskProbeLayout(probe, "layout");
    ASSERT_GT(open.minWidth, 0);
    const testsupport::SizeHints hints = testsupport::NormalHints(id);
    EXPECT_EQ(hints.minWidth, open.minWidth);
    EXPECT_EQ(hints.minHeight, open.minHeight);

    testsupport::ProbeBox host;
    EXPECT_EQ(testsupport::ShrinkToMinimum(id, 200, 120, open.minWidth, open.minHeight,
                                           [&] { return testsupport::AskProbeLayout(probe, "layout"); }, host),
              "");
    EXPECT_EQ(testsupport::SaveScreenArtefact(xprobe, host.x, host.y, host.w, host.h, "Asl-Shrunk-Xvfb.png"), "OK\n");

    // The probe asks three times: each one cancelled with Esc, in the
    // window the window manager made active.
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            s = WaitShown(probe);
        ASSERT_EQ(s.boxes.size(), 5u);
        const std::string each = testsupport::WindowIdNamed("Pick files");
        ASSERT_FALSE(each.empty());
        EXPECT_EQ(RunToEnd({"/usr/bin/xdotool", "windowactivate", "--sync", each, "key", "Escape"}), "");
        EXPECT_EQ(Answer(probe), (std::vector<std::string>{"CANCELLED"}));
    }
    EXPECT_EQ(probe.Finish(), 0);
}

} // namespace
