// The system-style equaliser's Preset pop-up on a real X display (Xvfb,
// the SDL backend): its rows are drawn in the window's own font, as every
// other text of the window is. Skipped where Xvfb is not installed.
#include "SystemWindowFixture.h"

#include "player/reaction/EqWindow.h"
#include "support/RequiredTools.h"
#include "support/XvfbSupport.h"

#include <future>
#include <optional>
#include <sstream>

// The host's session-bus library keeps a buffer until the process ends;
// the window's own leaks are checked by the headless tests.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

namespace {

using namespace systemwindows;
using namespace std::chrono_literals;

class EqPresetXvfbTest : public SystemWindowFixture {
protected:
    void SetUp() override
    {
        xvfb_.emplace();
        if (xvfb_->Display().empty())
            return; // the test says what is missing
        SystemWindowFixture::SetUp();
        ready_ = true;
    }
    void TearDown() override
    {
        // The display goes before its X server.
        if (ready_)
            SystemWindowFixture::TearDown();
        xvfb_.reset();
    }
    // The columns of the screen box that hold anything but the paper, as
    // the X server shows them: the first and the last, -1 for none.
    static std::pair<int, int> InkColumns(const std::string &xprobe, const gui::PopupRow &row)
    {
        std::istringstream shot(testsupport::RunToEnd({xprobe, "shot", std::to_string(row.box.left),
                                                       std::to_string(row.box.top), std::to_string(row.box.width),
                                                       std::to_string(row.box.height)}));
        int first = -1, last = -1;
        std::string line;
        while (std::getline(shot, line)) {
            std::istringstream words(line);
            std::string px;
            for (int x = 0; words >> px; ++x)
                if (px != "FFFFFF") {
                    first = first < 0 ? x : std::min(first, x);
                    last = std::max(last, x);
                }
        }
        return {first, last};
    }

    std::optional<testsupport::XvfbSession> xvfb_;
    bool ready_ = false;
};

TEST_F(EqPresetXvfbTest, ThePresetPopUpIsInTheWindowsFont)
{
    if (!ready_)
        TARNVALE_MISSING(xvfb_->Missing());
    const std::string xprobe = testsupport::TestProgramPath("XProbe");
    testsupport::SetInteractivePopups(true);
    CreateEqWindow(Resources.Screen, nullptr, true);
    gui::Window *w = EqWindow();
    ASSERT_NE(w, nullptr);
    ASSERT_NE(EqWin.presetMenu, nullptr);
    gui::TextFont *font = nullptr;
    {
        reaction::ToolkitGuard g(reaction::Toolkit().lock);
        font = EqWin.object->window->font;
    }
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->ySize, gui::BuiltinFont()->ySize) << "the window's font is not the built-in one";

    // The window's handler runs the pop-up until it ends; however the test
    // ends, the pop-up is let go and the handler stops.
    std::atomic<bool> stop{false};
    std::future<void> handler = std::async(std::launch::async, [&] {
        ClickGadget(w, EqWin.preset);
        uint32_t quit = 0;
        (void)testsupport::Eventually([&] {
            (void)HandleEqWindow(quit);
            return stop.load();
        }, 60s);
    });
    struct EndPopup {
        gui::Window *window;
        std::atomic<bool> &stop;
        ~EndPopup()
        {
            if (!gui::PopupRows().empty())
                gui::PostRawKey(window, 0x45, true);
            (void)testsupport::Eventually([] { return gui::PopupRows().empty(); }, 10s);
            stop = true;
        }
    } endPopup{w, stop};
    std::vector<gui::PopupRow> rows;
    ASSERT_TRUE(testsupport::Eventually([&] { return !(rows = gui::PopupRows()).empty(); }, 10s));
    ASSERT_EQ(rows.size(), 3u);
    // Once the pop-up shows on the screen, each label's ink spans its width
    // in the window's font, on a row of that font's height.
    for (const gui::PopupRow &r : rows)
        EXPECT_EQ(r.box.height, font->ySize + 2) << r.label;
    std::string seen;
    const bool inked = testsupport::Eventually([&] {
        seen.clear();
        for (const gui::PopupRow &r : rows) {
            const std::int32_t want = gui::FontTextLength(font, r.label);
            const std::pair<int, int> ink = InkColumns(xprobe, r);
            if (ink.first < 0 || std::abs(ink.second - ink.first + 1 - want) > 2)
                seen += "\n  " + r.label + ": ink from " + std::to_string(ink.first) + " to " +
                        std::to_string(ink.second) + ", " + std::to_string(want) + " wide in the font";
        }
        return seen.empty();
    }, 10s);
    const gui::WindowBox popup = gui::GetWindowBox(gui::FunnelGrabWindow());
    const gui::WindowBox eq = gui::GetWindowBox(w);
    const std::int32_t right = std::max(eq.left + eq.width, popup.left + popup.width);
    const std::int32_t bottom = std::max(eq.top + eq.height, popup.top + popup.height);
    EXPECT_EQ(testsupport::SaveScreenArtefact(xprobe, eq.left, eq.top, right - eq.left, bottom - eq.top,
                                              "xvfb-equalizer-preset.png"),
              "OK\n");
    // What lies where, bottom to top, should a row not show.
    EXPECT_TRUE(inked) << "rows not shown as drawn:" << seen << "\npop-up at " << popup.left << "," << popup.top
                       << "; the screen's windows:\n"
                       << testsupport::RunToEnd({xprobe, "windows"});
    // Esc ends it without a pick.
    gui::PostRawKey(w, 0x45, true);
    EXPECT_TRUE(testsupport::Eventually([] { return gui::PopupRows().empty(); }, 10s));
}

} // namespace
