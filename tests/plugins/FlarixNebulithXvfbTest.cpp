// Flarix and Nebulith on a real X display (Xvfb, the SDL backend), fed by
// a stand-in of the port with the player's analysis of two sines and a
// sine wave: the screen shows what their windows hold, and pictures of the
// effect, settings, colour and Nebulith windows go under
// build/test-artefacts for a look. Skipped where Xvfb is not installed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/dos/Dos.h"
#include "platform/gui/GuiBitMaps.h"
#include "platform/gui/GuiDrawing.h"
#include "platform/gui/GuiWindows.h"
#include "platform/gui/InputFunnel.h"
#include "plugins/PluginSlots.h"
#include "plugins/flarix/FlarixProgram.h"
#include "plugins/nebulith/NebulithProgram.h"
#include "support/FakePluginPort.h"
#include "support/XvfbSupport.h"
#include "support/RequiredTools.h"
#include "tests/plugins/PluginWindows.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testsupport::ScreenPixel;
using plugtest::WindowTitled;

// Copies the window's rectangle from the X screen by way of the XProbe program, so the picture
// holds what is displayed rather than the window's own bitmap. The result is the program's output,
// which the callers compare with "OK\n".
std::string SaveWindow(const std::string &xprobe, gui::Window *window, const fs::path &file)
{
    const gui::WindowBox box = gui::GetWindowBox(window);
    return testsupport::RunToEnd({xprobe, "save", std::to_string(box.left), std::to_string(box.top),
                                  std::to_string(box.width), std::to_string(box.height), file.string()});
}

TEST(FlarixNebulithXvfbTest, BothProgramsOnTheDisplay)
{
    // Any GUI still open is shut first, so that GuiInit below starts on the new display. The
    // session is declared before the windows that use it, and the GuiQuit at the end of the test
    // runs while the display still exists.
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
    // An amplitude of 20000 fits a 16-bit sample. At 0.05 radians a step one period takes about
    // 126 samples, so the 640 hold roughly five.
    for (int j = 0; j < 640; ++j)
        plugtest::SetSample(frames, j, 0, std::int16_t(20000 * std::sin(j * 0.05)));
    testsupport::TempDir dir;

    // Flarix: the effect window, then its settings window and colour editor.
    {
        flarix::ResetFlarix();
        testsupport::FakePluginPort port;
        ASSERT_TRUE(port.Serving());
        const char *argv[] = {"Flarix"};
        plugclient::PluginProgram program = flarix::FlarixProgram(1, argv);
        // Stays -1 until RunPluginProgram returns, so the 0 checked at the end proves that it did.
        // The task uses code and program by reference and has to be joined before this block ends.
        std::atomic<int> code{-1};
        exec::Task *task = exec::CreateTask("Flarix", 0, [&] { code = plugclient::RunPluginProgram(program); });
        ASSERT_NE(task, nullptr);
        ASSERT_TRUE(testsupport::Eventually([&] { return port.Clients().size() == 1; }));
        gui::Window *effect = nullptr;
        std::string want;
        const bool shown = testsupport::Eventually([&] {
            // Each try publishes again, because the lines fall from frame to frame and a single
            // early publish could have faded before the window is found.
            port.PublishData(left.data(), right.data(), frames.data(), 640);
            std::this_thread::sleep_for(50ms); // the draw task's pace
            effect = WindowTitled(flarix::kWindowTitle);
            if (!effect)
                return false;
            // The loud right column (176) fades between frames: any lit pixel of it will do.
            const gui::WindowBox box = gui::GetWindowBox(effect);
            for (int y = 0; y < 128; ++y) {
                const gui::Argb c = gui::ReadPixelColour(gui::WindowRastPort(effect), 176, y) & 0xFFFFFFu;
                // Black is passed over, as a screen with nothing drawn on it would match it too.
                if (c == 0)
                    continue;
                char px[8];
                std::snprintf(px, sizeof px, "%06X", c);
                want = px;
                // Adding the box's corner turns window coordinates into screen coordinates. Both
                // colours are compared as six hex digits, and want keeps the last one tried for
                // the failure message.
                if (ScreenPixel(xprobe, box.left + 176, box.top + y) == want)
                    return true;
            }
            return false;
        }, 30s);
        EXPECT_TRUE(shown) << "window " << want;
        EXPECT_EQ(SaveWindow(xprobe, effect, artefacts / "Flarix.png"), "OK\n");

        // A right click, press and release, in the effect window is what brings up the settings
        // window.
        gui::PostMouseButton(effect, gui::MouseButton::Right, true, 9, 9);
        gui::PostMouseButton(effect, gui::MouseButton::Right, false, 9, 9);
        ASSERT_TRUE(testsupport::Eventually([&] { return WindowTitled(flarix::kConfigTitle) != nullptr; }));
        gui::Window *config = WindowTitled(flarix::kConfigTitle);
        // The box is read again at each try, as the window's pixel is: the
        // window may still be placed and drawn when it is first found.
        gui::WindowBox cbox{};
        ASSERT_TRUE(testsupport::Eventually([&] {
            cbox = gui::GetWindowBox(config);
            char px[8];
            std::snprintf(px, sizeof px, "%06X", gui::ReadPixelColour(gui::WindowRastPort(config), 5, 5) & 0xFFFFFFu);
            return ScreenPixel(xprobe, cbox.left + 5, cbox.top + 5) == px;
        }, 30s));
        EXPECT_EQ(SaveWindow(xprobe, config, artefacts / "FlarixConfig.png"), "OK\n");

        // The point is given for a layout of 274 by 208 and scaled to the window's real size: at a
        // width of 548, x becomes 22 * 548 / 274 = 44. Multiplying before dividing matters, since
        // 22 / 274 alone would be 0 in integers.
        const std::int32_t sx = 22 * cbox.width / 274, sy = 118 * cbox.height / 208;
        gui::PostMouseButton(config, gui::MouseButton::Left, true, sx, sy);
        gui::PostMouseButton(config, gui::MouseButton::Left, false, sx, sy);
        ASSERT_TRUE(testsupport::Eventually([&] { return WindowTitled(flarix::kColourTitle) != nullptr; }));
        gui::Window *editor = WindowTitled(flarix::kColourTitle);
        gui::PostMouseButton(editor, gui::MouseButton::Left, true, 10 + 100, 10 + 40);
        gui::PostMouseButton(editor, gui::MouseButton::Left, false, 10 + 100, 10 + 40);
        ASSERT_TRUE(testsupport::Eventually([&] {
            const gui::WindowBox ebox = gui::GetWindowBox(editor);
            char px[8];
            std::snprintf(px, sizeof px, "%06X", gui::ReadPixelColour(gui::WindowRastPort(editor), 90, 160) & 0xFFFFFFu);
            return ScreenPixel(xprobe, ebox.left + 90, ebox.top + 160) == px;
        }, 30s));
        EXPECT_EQ(SaveWindow(xprobe, editor, artefacts / "FlarixColor.png"), "OK\n");
        // The editor is closed on its own, and its title must be gone before the program is told
        // to quit.
        gui::PostCloseWindow(editor);
        ASSERT_TRUE(testsupport::Eventually([&] { return !WindowTitled(flarix::kColourTitle); }));

        port.SendQuit();
        // The join comes before ResetFlarix, because the program's task may be running until then.
        EXPECT_TRUE(exec::JoinTask(task, 60s));
        EXPECT_EQ(code.load(), 0);
        flarix::ResetFlarix();
    }

    // Nebulith in a window on the default public screen.
    {
        nebulith::ResetNebulith();
        const std::string argv0 = dir / "Nebulith";
        // The settings file takes its name from argv0 and is written before the program is
        // created, so it is in place from the start. The temporary directory keeps it apart from
        // other runs.
        testsupport::WriteFile(argv0 + ".info", "SCREEN=wb\nLEFTEDGE=40\nTOPEDGE=40\n");
        testsupport::FakePluginPort port;
        ASSERT_TRUE(port.Serving());
        const char *argv[] = {argv0.c_str()};
        plugclient::PluginProgram program = nebulith::NebulithProgram(1, argv);
        std::atomic<int> code{-1};
        exec::Task *task = exec::CreateTask("Nebulith", 0, [&] { code = plugclient::RunPluginProgram(program); });
        ASSERT_NE(task, nullptr);
        ASSERT_TRUE(testsupport::Eventually([&] { return port.Clients().size() == 1; }));
        gui::Window *window = nullptr;
        const bool shown = testsupport::Eventually([&] {
            port.PublishData(left.data(), right.data(), frames.data(), 640);
            std::this_thread::sleep_for(50ms);
            window = WindowTitled(nebulith::kTitle);
            // Waiting for 60 rendered frames keeps the pixel check below from passing early, on a
            // window and a screen that are both still blank.
            if (!window || nebulith::NebulithCount.framesRendered < 60)
                return false;
            const gui::WindowBox box = gui::GetWindowBox(window);
            char px[8];
            std::snprintf(px, sizeof px, "%06X", gui::ReadPixelColour(gui::WindowRastPort(window), 320, 5) & 0xFFFFFFu);
            // The picture may change between the two reads, so a mismatch only leads to another
            // try within the 30 seconds.
            return ScreenPixel(xprobe, box.left + 320, box.top + 5) == px;
        }, 30s);
        EXPECT_TRUE(shown);
        EXPECT_EQ(SaveWindow(xprobe, window, artefacts / "Nebulith.png"), "OK\n");
        port.SendQuit();
        EXPECT_TRUE(exec::JoinTask(task, 60s));
        EXPECT_EQ(code.load(), 0);
        nebulith::ResetNebulith();
    }
    gui::GuiQuit();
}

} // namespace
