// Lumaband and Panoglow on a real X display (Xvfb, the SDL backend), fed by
// a stand-in of the port with the player's analysis of two sines: the
// screen shows their pictures where they belong, and a picture of each goes
// under build/test-artefacts for a look. Skipped where Xvfb is not installed.
#include "plugins/lumaband/LumabandProgram.h"
#include "plugins/panoglow/PanoglowProgram.h"
#include "plugins/PluginSlots.h"

#include "support/FakePluginPort.h"
#include "support/XvfbSupport.h"
#include "support/RequiredTools.h"

#include "platform/dos/Dos.h"
#include "platform/gui/GuiDrawing.h"
#include "platform/gui/GuiWindows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

// The host's session-bus library keeps a buffer until the process ends.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testsupport::ScreenPixel;

const char *const kPanoglowArgs[] = {"Panoglow"};

struct XvfbCase {
    const char *name;
    plugclient::PluginProgram (*program)();
    gui::Window *(*window)();
    int pictureLeft, pictureTop;
    int column; // a column lit by the left sine (entry 48)
};

const XvfbCase kCases[] = {
    {"Lumaband", [] { return LumabandProgram(); }, [] { return Lumaband.window; }, 0, 0, 208},
    {"Panoglow", [] { return PanoglowProgram(1, kPanoglowArgs); }, [] { return Panoglow.window; }, 64, 100, 207},
};

TEST(PluginXvfbTest, EachProgramOnTheDisplay)
{
    gui::GuiQuit();
    testsupport::XvfbSession x;
    if (x.Display().empty())
        TARNVALE_MISSING(x.Missing());
    dos::DosQuit();
    ASSERT_TRUE(gui::GuiInit());
    const std::string xprobe = testsupport::TestProgramPath("XProbe");
    const fs::path artefacts = fs::path(TARNVALE_BUILD_DIR) / "test-artefacts";
    fs::create_directories(artefacts);
    plugtest::Slot left{}, right{};
    ASSERT_TRUE(plugtest::AnalysedSine(96, 192, left, right));
    plugtest::Frames frames{};
    for (int j = 0; j < 640; ++j) {
        plugtest::SetSample(frames, j, 0, std::int16_t(20000 * std::sin(j * 0.05)));
        plugtest::SetSample(frames, j, 1, std::int16_t(12000 * std::sin(j * 0.11)));
    }

    for (const XvfbCase &c : kCases) {
        SCOPED_TRACE(c.name);
        testsupport::FakePluginPort port;
        ASSERT_TRUE(port.Serving());
        plugclient::PluginProgram program = c.program();
        std::atomic<int> code{-1};
        exec::Task *task = exec::CreateTask(c.name, 0, [&] { code = plugclient::RunPluginProgram(program); });
        ASSERT_NE(task, nullptr);
        ASSERT_TRUE(testsupport::Eventually([&] { return port.Clients().size() == 1; }));
        port.PublishTitle("Two Sines");
        // A lit column of the left sine, in the window's own colour.
        gui::WindowBox box;
        std::string want;
        const bool shown = testsupport::Eventually([&] {
            port.PublishData(left.data(), right.data(), frames.data(), 640);
            std::this_thread::sleep_for(50ms); // the draw task's pace, about 20 a second
            box = gui::GetWindowBox(c.window());
            char px[8];
            std::snprintf(px, sizeof px, "%06X",
                          gui::ReadPixelColour(gui::WindowRastPort(c.window()), c.pictureLeft + c.column,
                                               c.pictureTop + 100) & 0xFFFFFFu);
            want = px;
            return want != "000000" &&
                   ScreenPixel(xprobe, box.left + c.pictureLeft + c.column, box.top + c.pictureTop + 100) == want;
        }, 30s);
        EXPECT_TRUE(shown) << "screen " << ScreenPixel(xprobe, box.left + c.pictureLeft + c.column,
                                                       box.top + c.pictureTop + 100)
                           << " window " << want;
        const std::string shot = (artefacts / (std::string(c.name) + ".png")).string();
        EXPECT_EQ(testsupport::RunToEnd({xprobe, "save", std::to_string(box.left), std::to_string(box.top),
                                         std::to_string(box.width), std::to_string(box.height), shot}),
                  "OK\n");
        port.SendQuit();
        EXPECT_TRUE(exec::JoinTask(task, 60s));
        EXPECT_EQ(code.load(), 0);
    }
    // The display goes before its X server.
    gui::GuiQuit();
}

} // namespace
