// The editor's window on a real X display (Xvfb, the SDL backend): a
// picture of each page under build/test-artefacts for a look. Skipped where
// Xvfb is not installed.
#include "prefs/PrefsEditorFixture.h"

#include "support/LayoutFaults.h"
#include "support/XvfbSupport.h"
#include "support/RequiredTools.h"

#include <optional>
#include <sstream>

// The host's session-bus library keeps a buffer until the process ends;
// the editor's own leaks are checked by the headless tests.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

namespace {

using namespace prefstest;

class PrefsXvfbTest : public PrefsEditorFixture {
protected:
    // Moves the editor's display to an X server of the test's own (managed:
    // under a window manager that keeps to the hints), which outlives the
    // display (TearDown ends it first). "" once it runs, else what is
    // missing.
    std::string OnXvfb(const std::string &screen = "640x480x24", bool managed = false)
    {
        gui::GuiQuit();
        xvfb_.emplace(screen);
        if (xvfb_->Display().empty())
            return xvfb_->Missing();
        if (managed && !wm_.emplace().Missing().empty())
            return wm_->Missing();
        dos::DosQuit();
        return gui::GuiInit() ? "" : "a display on " + xvfb_->Display();
    }

    // The window's row at y from x, width pixels, as XProbe prints the screen's.
    std::string WindowRow(std::int32_t x, std::int32_t y, std::int32_t width)
    {
        std::ostringstream row;
        for (std::int32_t i = 0; i < width; ++i) {
            char px[8];
            std::snprintf(px, sizeof px, "%06X", gui::ReadPixelColour(gui::WindowRastPort(host_), x + i, y) & 0xFFFFFFu);
            row << (i ? " " : "") << px;
        }
        return row.str();
    }

private:
    std::optional<testsupport::XvfbSession> xvfb_;
    std::optional<testsupport::WindowManager> wm_;
};

// The screen row at y from x, width pixels, as XProbe prints it.
std::string ScreenRow(const std::string &xprobe, int x, int y, int width)
{
    std::string row = testsupport::RunToEnd({xprobe, "shot", std::to_string(x), std::to_string(y),
                                             std::to_string(width), "1"});
    while (!row.empty() && (row.back() == '\n' || row.back() == ' '))
        row.pop_back();
    return row;
}

TEST_F(PrefsXvfbTest, EachPageOnTheDisplay)
{
    if (const std::string missing = OnXvfb(); !missing.empty())
        TARNVALE_MISSING(missing);
    (void)HostPath("ENV:x");
    const std::string xprobe = testsupport::TestProgramPath("XProbe");
    Start();
    struct Page {
        const char *name;
        std::int32_t main, gui;
        PrefsGadgetId probe; // a gadget of the page: its row on the screen shows the page is up
    };
    const Page pages[] = {{"Program", 0, -1, GID_MultipleInstances}, {"GUI-Windows", 1, 0, GID_ShowEq},
                          {"GUI-Visualization", 1, 1, GID_VisMode},  {"Audio", 2, -1, GID_Volume},
                          {"System", 3, -1, GID_LoadBuf},            {"Decoder", 4, -1, GID_MpegEngine}};
    for (const Page &p : pages) {
        SCOPED_TRACE(p.name);
        ShowPage(GID_MainTabs, p.main);
        if (p.gui >= 0)
            ShowPage(GID_GuiTabs, p.gui);
        const Box g = BoxOf(G(p.probe));
        // What the window holds there, as the screen prints it. Both are read
        // again at each try: the first page may still be drawing, and the
        // window still settling, when the page is up.
        gui::WindowBox w{};
        std::string want, seen;
        EXPECT_TRUE(testsupport::Eventually([&] {
            w = gui::GetWindowBox(host_);
            want = WindowRow(g.left, g.top + g.height / 2, g.width);
            seen = ScreenRow(xprobe, w.left + g.left, w.top + g.top + g.height / 2, g.width);
            return seen == want;
        }, std::chrono::seconds(30))) << "window: " << want << "\nscreen: " << seen;
        EXPECT_EQ(testsupport::SaveScreenArtefact(xprobe, w.left, w.top, w.width, w.height,
                                                  std::string("Tarnvale-Prefs-") + p.name + ".png"),
                  "OK\n");
    }
    Click(GID_Cancel);
    EXPECT_EQ(Finish(), 0);
}

// With the settings a first start writes (the skinned interface chosen),
// the first click on a Program-page check box leaves the screen above the
// page's first gadget (title, tab strip) as it was: no gadget of the GUI
// page shows there.
TEST_F(PrefsXvfbTest, AProgramPageCheckBoxLeavesTheTabStripAsItWas)
{
    if (const std::string missing = OnXvfb(); !missing.empty())
        TARNVALE_MISSING(missing);
    const std::string xprobe = testsupport::TestProgramPath("XProbe");
    PrefsSettings s = testsupport::DefaultPrefs();
    s.SkinDisplay = 1;
    WritePrefs("ENV:Tarnvale.prefs", s);
    Start();
    const std::int32_t height = BoxOf(G(GID_MultipleInstances)).top;
    ASSERT_GT(height, BoxOf(G(GID_MainTabs)).top);
    gui::WindowBox w{};
    // The strip as the window holds it and as the screen shows it, in
    // XProbe's words.
    const auto windowStrip = [&] {
        std::string rows;
        for (std::int32_t y = 0; y < height; ++y)
            rows += WindowRow(0, y, w.width) + "\n";
        return rows;
    };
    const auto screenStrip = [&] {
        return testsupport::RunToEnd({xprobe, "shot", std::to_string(w.left), std::to_string(w.top),
                                      std::to_string(w.width), std::to_string(height)});
    };
    std::string before, now;
    ASSERT_TRUE(testsupport::Eventually([&] {
        w = gui::GetWindowBox(host_);
        before = screenStrip();
        return before == windowStrip();
    }, std::chrono::seconds(30))) << "the window never showed";
    Click(GID_Shuffle);
    ASSERT_TRUE(testsupport::Eventually([&] { return GetAttrNumber(GA_Selected, G(GID_Shuffle)) != 0; }));
    // Read ID3 Tag changes nothing else: once it has turned, the editor has
    // done all it was given before.
    Toggle(GID_LoadTagInfo);
    EXPECT_TRUE(testsupport::Eventually([&] {
        now = screenStrip();
        return now == windowStrip();
    }, std::chrono::seconds(30))) << "the screen did not follow the window";
    EXPECT_TRUE(now == before) << "the strip above the page changed on the screen";
    EXPECT_EQ(testsupport::SaveScreenArtefact(xprobe, w.left, w.top, w.width, w.height,
                                              "Tarnvale-Prefs-Program-click-Xvfb.png"),
              "OK\n");
    Click(GID_Cancel);
    EXPECT_EQ(Finish(), 0);
}

// A check box given the focus and left with Tab shows on the screen as it
// did before: nothing of its ring stays where the ring went past its box.
TEST_F(PrefsXvfbTest, ACheckBoxLeftByTheFocusShowsNoRing)
{
    if (const std::string missing = OnXvfb(); !missing.empty())
        TARNVALE_MISSING(missing);
    (void)HostPath("ENV:x");
    const std::string xprobe = testsupport::TestProgramPath("XProbe");
    Start();
    Object *box = G(GID_MultipleInstances);
    const Box b = BoxOf(box);
    // The row through the middle of the box, from left of where its ring
    // goes, once the screen shows what the window holds.
    const std::int32_t left = b.left - 6, y = b.top + b.height / 2, width = 40;
    const auto shown = [&] {
        std::string window, screen;
        EXPECT_TRUE(testsupport::Eventually([&] {
            window = WindowRow(left, y, width);
            const gui::WindowBox w = gui::GetWindowBox(host_);
            return (screen = ScreenRow(xprobe, w.left + left, w.top + y, width)) == window;
        }, std::chrono::seconds(30))) << "window: " << window << "\nscreen: " << screen;
        return screen;
    };
    const std::string before = shown();
    ASSERT_TRUE(ActivateLayoutGadget(window_, box));
    EXPECT_NE(shown(), before) << "the ring shows";
    Key(0x42); // Tab
    ASSERT_TRUE(testsupport::Eventually([&] {
        ToolkitGuard g(Toolkit().lock);
        return window_->window->focus != box;
    }));
    EXPECT_EQ(shown(), before);
    Click(GID_Cancel);
    EXPECT_EQ(Finish(), 0);
}

// Under a window manager that keeps to the hints, as a user meets them: the
// editor tells it its layout's minimum, the largest of its pages, and on
// every page a resize asked below that (xdotool, as a frame's handle would)
// ends at the minimum with every gadget whole.
TEST_F(PrefsXvfbTest, EveryPageStaysWholeAtTheMinimumItTellsTheWindowManager)
{
    if (const std::string missing = OnXvfb("1280x1024x24", true); !missing.empty())
        TARNVALE_MISSING(missing);
    (void)HostPath("ENV:x");
    const std::string xprobe = testsupport::TestProgramPath("XProbe");
    Start();
    std::string title;
    {
        std::lock_guard g(host_->lock);
        title = host_->title;
    }
    const std::string id = testsupport::WindowIdNamed(title);
    ASSERT_FALSE(id.empty()) << title;
    const testsupport::WindowSizes first = testsupport::SizesOf(window_);
    ASSERT_GT(first.minWidth, 0);
    const std::pair<std::int32_t, std::int32_t> pages[] = {{0, -1}, {1, 0}, {1, 1}, {2, -1}, {3, -1}, {4, -1}};
    auto at = [](int v) { return std::to_string(v); };
    for (const auto &[main, sub] : pages) {
        SCOPED_TRACE("page " + at(main) + "/" + at(sub));
        // From a size above the minimum, so that each page is shrunk anew.
        EXPECT_EQ(testsupport::RunToEnd({"/usr/bin/xdotool", "windowsize", id, at(first.minWidth + 160),
                                         at(first.minHeight + 120)}),
                  "");
        EXPECT_TRUE(testsupport::Eventually([&] { return testsupport::SizesOf(window_).width > first.minWidth; }));
        ShowPage(GID_MainTabs, main);
        if (sub >= 0)
            ShowPage(GID_GuiTabs, sub);
        const testsupport::WindowSizes sizes = testsupport::SizesOf(window_);
        EXPECT_EQ(sizes.minWidth, first.minWidth);
        EXPECT_EQ(sizes.minHeight, first.minHeight);
        const testsupport::SizeHints hints = testsupport::NormalHints(id);
        EXPECT_EQ(hints.minWidth, sizes.minWidth);
        EXPECT_EQ(hints.minHeight, sizes.minHeight);

        testsupport::ProbeBox hostBox;
        EXPECT_EQ(testsupport::ShrinkToMinimum(id, 380, 300, sizes.minWidth, sizes.minHeight,
                                               [&] {
                                                   const testsupport::WindowSizes now = testsupport::SizesOf(window_);
                                                   return testsupport::LaidOut{now.width, now.height, now.minWidth,
                                                                               now.minHeight,
                                                                               testsupport::LayoutFaults(window_)};
                                               },
                                               hostBox),
                  "");
        EXPECT_EQ(testsupport::SaveScreenArtefact(xprobe, hostBox.x, hostBox.y, hostBox.w, hostBox.h,
                                                  "Tarnvale-Prefs-Shrunk-" + at(main) + "-" + at(sub) + ".png"),
                  "OK\n");
    }
    gui::PostCloseWindow(host_); // wherever a button may have gone
    EXPECT_EQ(Finish(), 0);
}

} // namespace
