// Flarix and Nebulith attached through the client side to a stand-in of
// the player's port over the real transport: they register with what they
// want, draw what is published, follow the player's main window (answered
// at once, also while a modal window of theirs is open) and end on the
// break with exit code 0.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/gui/InputFunnel.h"
#include "plugins/PluginSlots.h"
#include "plugins/flarix/FlarixProgram.h"
#include "plugins/nebulith/NebulithProgram.h"
#include "support/FakePluginPort.h"
#include "support/TestSupport.h"
#include "tests/plugins/PluginWindows.h"

namespace {

using namespace std::chrono_literals;
using plugtest::WindowTitled;
using testsupport::Eventually;
using testsupport::FakePluginPort;

class PluginAttach : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gui::GuiInit());
        flarix::ResetFlarix();
        nebulith::ResetNebulith();
        ASSERT_TRUE(plugtest::AnalysedSine(96, 192, left, right));
        for (int j = 0; j < 640; ++j)
            plugtest::SetSample(frames, j, 0, std::int16_t(20000 * std::sin(j * 0.05)));
    }
    void TearDown() override
    {
        if (task) {
            exec::Signal(task, exec::SIGBREAKF_CTRL_C);
            (void)End();
        }
        flarix::ResetFlarix();
        nebulith::ResetNebulith();
        gui::GuiQuit();
    }
    void Start(plugclient::PluginProgram made)
    {
        program = std::move(made);
        task = exec::CreateTask("Plugin", 0, [this] { code = plugclient::RunPluginProgram(program); });
        ASSERT_NE(task, nullptr);
    }
    int End()
    {
        if (!exec::JoinTask(task, 60s)) {
            exec::AbandonTask(task);
            task = nullptr;
            return -1;
        }
        task = nullptr;
        return code;
    }
    bool Attached(FakePluginPort &port)
    {
        return Eventually([&] { return port.Clients().size() == 1 && plugclient::ClientSignals().data != 0; });
    }
    std::uint32_t Acknowledged(FakePluginPort &port) { return port.Clients().at(0).acknowledged; }
    // Each hand-over differs, as from a playing player (a sample byte counts
    // up): the same data over and over is a stopped player's, and a program
    // stops drawing it after a while, however few frames it drew of it.
    void Publish(FakePluginPort &port)
    {
        ++frames[0];
        port.PublishData(left.data(), right.data(), frames.data(), 640);
    }

    plugtest::Slot left{}, right{};
    plugtest::Frames frames{};
    plugclient::PluginProgram program;
    exec::Task *task = nullptr;
    std::atomic<int> code{-1};
    testsupport::TempDir runtime;
    testsupport::ScopedEnv env{"XDG_RUNTIME_DIR", runtime.Path().string()};
};

TEST_F(PluginAttach, FlarixDrawsFollowsTheMainWindowAndEndsOnTheBreak)
{
    FakePluginPort port;
    ASSERT_TRUE(port.Serving());
    const char *argv[] = {"Flarix", "AUTOICONIFY=yes"};
    Start(flarix::FlarixProgram(2, argv));
    ASSERT_TRUE(Attached(port));
    EXPECT_EQ(port.Clients()[0].wants, plugport::kWantSamples | plugport::kWantTrackInfo | plugport::kWantWindowState);
    ASSERT_TRUE(Eventually([&] { return WindowTitled(flarix::kWindowTitle) != nullptr; }));

    // A drawn frame shows the picture's black where the window's own
    // background was, and the right sine (bin 192) as the tip of the right
    // half's column 48 (picture column 176) near the top: at the default
    // line height of 2 only the tip of a flare is drawn. Its neighbours of
    // bin 176 (column 172) stay black.
    const auto pixel = [](int x, int y) {
        gui::Window *w = WindowTitled(flarix::kWindowTitle);
        return w ? gui::ReadPixelColour(gui::WindowRastPort(w), x, y) & 0xFFFFFFu : 0xFFFFFFFFu;
    };
    EXPECT_TRUE(Eventually([&] {
        Publish(port);
        return pixel(176, 40) == 0 && pixel(176, 2) != 0 && pixel(176, 2) != 0xFFFFFFFFu;
    })) << std::hex << pixel(176, 40) << " " << pixel(176, 2);
    EXPECT_EQ(pixel(172, 2), 0u);

    const std::uint32_t before = Acknowledged(port);
    port.PublishWindowState(0);
    ASSERT_TRUE(Eventually([&] { return !WindowTitled(flarix::kWindowTitle); }));
    EXPECT_TRUE(Eventually([&] { return Acknowledged(port) > before; }));
    port.PublishWindowState(plugport::kMainWindowOpen);
    ASSERT_TRUE(Eventually([&] { return WindowTitled(flarix::kWindowTitle) != nullptr; }));

    port.SendQuit();
    EXPECT_EQ(End(), 0);
    EXPECT_EQ(port.Unregistrations(), 1);
}

TEST_F(PluginAttach, FlarixAnswersThePlayerWhileItsColourEditorIsOpen)
{
    FakePluginPort port;
    ASSERT_TRUE(port.Serving());
    const char *argv[] = {"Flarix", "AUTOICONIFY=yes"};
    Start(flarix::FlarixProgram(2, argv));
    ASSERT_TRUE(Attached(port));
    ASSERT_TRUE(Eventually([&] { return WindowTitled(flarix::kWindowTitle) != nullptr; }));
    gui::PostMouseButton(WindowTitled(flarix::kWindowTitle), gui::MouseButton::Right, true, 9, 9);
    ASSERT_TRUE(Eventually([&] { return WindowTitled(flarix::kConfigTitle) != nullptr; }));
    gui::Window *config = WindowTitled(flarix::kConfigTitle);
    const gui::WindowBox box = gui::GetWindowBox(config);
    const std::int32_t x = 22 * box.width / 274, y = 118 * box.height / 208; // the first "Set"
    gui::PostMouseButton(config, gui::MouseButton::Left, true, x, y);
    gui::PostMouseButton(config, gui::MouseButton::Left, false, x, y);
    ASSERT_TRUE(Eventually([&] { return WindowTitled(flarix::kColourTitle) != nullptr; }));

    const std::uint32_t before = Acknowledged(port);
    port.PublishWindowState(0);
    EXPECT_TRUE(Eventually([&] { return Acknowledged(port) > before; }));
    // Acted on once the editor is closed.
    EXPECT_TRUE(WindowTitled(flarix::kWindowTitle) != nullptr);
    gui::PostCloseWindow(WindowTitled(flarix::kColourTitle));
    EXPECT_TRUE(Eventually([&] { return !WindowTitled(flarix::kWindowTitle); }));

    port.SendQuit();
    EXPECT_EQ(End(), 0);
    EXPECT_EQ(port.Unregistrations(), 1);
}

TEST_F(PluginAttach, NebulithPrintsItsMaskDrawsFollowsTheMainWindowAndEndsOnTheBreak)
{
    testsupport::TempDir dir;
    const std::string argv0 = dir / "Nebulith";
    testsupport::WriteFile(argv0 + ".info", "SCREEN=wb\nRESOLUTION=low\nAUTOICONIFY=yes\n");
    const char *argv[] = {argv0.c_str()};
    FakePluginPort port;
    ASSERT_TRUE(port.Serving());
    testing::internal::CaptureStdout();
    Start(nebulith::NebulithProgram(1, argv));
    const bool attached = Attached(port);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(attached);
    EXPECT_TRUE(plugtest::OneWindowMaskLine(out));
    EXPECT_EQ(port.Clients()[0].wants, plugport::kWantSamples | plugport::kWantTrackInfo | plugport::kWantWindowState);

    // Frames follow the first data; the sine's line crosses the middle.
    EXPECT_TRUE(Eventually([&] {
        Publish(port);
        return nebulith::NebulithCount.framesRendered > 5;
    }));
    gui::Window *window = WindowTitled(nebulith::kTitle);
    ASSERT_TRUE(window);
    int lit = 0;
    for (int y = 100; y < 140; ++y)
        lit += ((gui::ReadPixelColour(gui::WindowRastPort(window), 40, y) >> 16) & 0xFF) > 0x80;
    EXPECT_GT(lit, 0);
    const std::uint32_t before = Acknowledged(port);
    port.PublishWindowState(0);
    ASSERT_TRUE(Eventually([&] { return !WindowTitled(nebulith::kTitle); }));
    EXPECT_TRUE(Eventually([&] { return Acknowledged(port) > before; }));
    port.PublishWindowState(plugport::kMainWindowOpen);
    ASSERT_TRUE(Eventually([&] { return WindowTitled(nebulith::kTitle) != nullptr; }));

    port.SendQuit();
    EXPECT_EQ(End(), 0);
    EXPECT_EQ(port.Unregistrations(), 1);
}

TEST_F(PluginAttach, NebulithWithoutAutoIconifyPrintsItsMaskAndAsksForNoWindowStates)
{
    const char *argv[] = {"Nebulith"};
    FakePluginPort port;
    ASSERT_TRUE(port.Serving());
    testing::internal::CaptureStdout();
    Start(nebulith::NebulithProgram(1, argv));
    const bool attached = Attached(port);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(attached);
    // The mask is printed also when the port is not handed over.
    EXPECT_TRUE(plugtest::OneWindowMaskLine(out));
    EXPECT_EQ(port.Clients()[0].wants, plugport::kWantSamples | plugport::kWantTrackInfo);
    exec::Signal(task, exec::SIGBREAKF_CTRL_C);
    EXPECT_EQ(End(), 0);
    EXPECT_EQ(port.Unregistrations(), 1);
}

} // namespace
