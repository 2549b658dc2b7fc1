// The client side against a stand-in of the player's port over the real
// transport: the programs run on a task of the test (their windows
// headless), register with what they want, draw what is published, keep or
// change their titles, and end on the break, the player's quit or its
// vanishing, unregistering where a player is left to hear it.
#include "plugins/lumaband/LumabandProgram.h"
#include "plugins/panoglow/PanoglowProgram.h"
#include "plugins/PluginSlots.h"

#include "support/FakePluginPort.h"
#include "support/TestSupport.h"

#include "platform/gui/GuiInternal.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;
using testsupport::Eventually;
using testsupport::FakePluginPort;

const char *const kPanoglowArgs[] = {"Panoglow"};

struct ProgramCase {
    const char *name;
    plugclient::PluginProgram (*program)();
    std::uint32_t wants;
    // The window and the picture's place in it, once it runs.
    gui::Window *(*window)();
    int left, top;
    int column; // where left entry 256 - 9 = 247 stands: column 9 in both
};

const ProgramCase kPrograms[] = {
    {"Lumaband", [] { return LumabandProgram(); }, plugport::kWantSamples | plugport::kWantTrackInfo,
     [] { return Lumaband.window; }, 0, 0, 9},
    {"Panoglow", [] { return PanoglowProgram(1, kPanoglowArgs); }, plugport::kWantTrackInfo,
     [] { return Panoglow.window; }, 64, 100, 9},
};

class PluginClientTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(gui::GuiInit()); }
    void TearDown() override
    {
        EndProgram();
        gui::GuiQuit();
    }
    void StartProgram(const ProgramCase &c)
    {
        program_ = c.program();
        task_ = exec::CreateTask(c.name, 0, [this] { code_ = plugclient::RunPluginProgram(program_); });
        ASSERT_NE(task_, nullptr);
    }
    // The program's exit code once it has ended, or -1.
    int EndProgram()
    {
        if (!task_)
            return code_;
        if (!exec::JoinTask(task_, 60s)) {
            exec::AbandonTask(task_);
            task_ = nullptr;
            return -1;
        }
        task_ = nullptr;
        return code_;
    }
    bool Attached(FakePluginPort &port)
    {
        return Eventually([&] { return port.Clients().size() == 1 && plugclient::ClientSignals().data != 0; });
    }
    gui::Argb Pixel(const ProgramCase &c, int x, int y)
    {
        return gui::ReadPixelColour(gui::WindowRastPort(c.window()), c.left + x, c.top + y) & 0xFFFFFFu;
    }

    plugclient::PluginProgram program_;
    exec::Task *task_ = nullptr;
    std::atomic<int> code_{-1};
    testsupport::TempDir runtime_;
    testsupport::ScopedEnv env_{"XDG_RUNTIME_DIR", runtime_.Path().string()};
};

TEST_F(PluginClientTest, RegistersWithWhatItWantsDrawsAndEndsOnTheBreak)
{
    for (const ProgramCase &c : kPrograms) {
        SCOPED_TRACE(c.name);
        FakePluginPort port;
        ASSERT_TRUE(port.Serving());
        StartProgram(c);
        ASSERT_TRUE(Attached(port));
        const FakePluginPort::Client client = port.Clients()[0];
        EXPECT_EQ(client.level, plugport::kMaxLevel);
        EXPECT_EQ(client.wants, c.wants);

        plugtest::Slot left{}, right{};
        plugtest::SetEntry(left, 256 - c.column, 100);
        // Drawn on the data signal: a 100-high bar over the base line.
        EXPECT_TRUE(Eventually([&] {
            port.PublishData(left.data(), right.data(), nullptr, 0);
            return Pixel(c, c.column, 130 - 99) != 0x000000u && Pixel(c, c.column, 130 - 99) != 0xFFFFFFu;
        }));
        exec::Signal(task_, exec::SIGBREAKF_CTRL_C);
        EXPECT_EQ(EndProgram(), 0);
        EXPECT_EQ(port.Unregistrations(), 1);
        EXPECT_EQ(plugclient::ClientSignals().data, 0u);
    }
}

TEST_F(PluginClientTest, TitlesChangeOnlyWithATitle)
{
    FakePluginPort port;
    ASSERT_TRUE(port.Serving());
    StartProgram(kPrograms[0]);
    ASSERT_TRUE(Attached(port));
    auto title = [] {
        std::lock_guard g(Lumaband.window->lock);
        return Lumaband.window->title;
    };
    port.PublishTitle("First Song");
    EXPECT_TRUE(Eventually([&] { return title() == "Tarnvale: First Song"; })) << title();
    // "None" and an empty title keep it; then a 2000-character one is cut.
    port.PublishTitle("");
    port.PublishTitle(std::string(2000, 'x'));
    EXPECT_TRUE(Eventually([&] { return title().size() == 255u; })) << title();
    EXPECT_EQ(title().substr(0, 11), "Tarnvale: x");
    port.SendQuit();
    EXPECT_EQ(EndProgram(), 0);
    EXPECT_EQ(port.Unregistrations(), 1);
}

TEST_F(PluginClientTest, EndsCleanlyWhenThePlayerQuitsOrVanishes)
{
    struct Case {
        const char *what;
        bool vanish;
    };
    for (const Case &e : {Case{"quit", false}, Case{"vanish", true}}) {
        for (const ProgramCase &c : kPrograms) {
            SCOPED_TRACE(std::string(c.name) + " " + e.what);
            FakePluginPort port;
            ASSERT_TRUE(port.Serving());
            StartProgram(c);
            ASSERT_TRUE(Attached(port));
            if (e.vanish)
                port.Vanish();
            else
                port.SendQuit();
            EXPECT_EQ(EndProgram(), 0);
            EXPECT_EQ(port.Unregistrations(), e.vanish ? 0 : 1);
        }
    }
}

TEST_F(PluginClientTest, ARefusalOrNoAnswerGivesTheRejectionAndFullCleanUp)
{
    for (FakePluginPort::Answer answer : {FakePluginPort::Answer::Refuse, FakePluginPort::Answer::NoReply}) {
        FakePluginPort port(answer);
        ASSERT_TRUE(port.Serving());
        testsupport::ScopedEnv quiet("TARNVALE_DISPLAY", "headless");
        StartProgram(kPrograms[0]);
        EXPECT_EQ(EndProgram(), 0);
        EXPECT_EQ(port.Registrations(), 1);
        EXPECT_EQ(Lumaband.window, nullptr) << "cleaned up";
        EXPECT_EQ(plugclient::ClientSignals().data, 0u);
    }
}

// A program with a window-state port (as Nebulith and Flarix keep one):
// it is told the port's mask before it registers, asks for window states
// only when it hands the port over, and every state is acknowledged at
// once, also before its loop looks and while it is busy.
TEST_F(PluginClientTest, WindowStatesAreAcknowledgedAtOnceAndReadInTheLoop)
{
    for (bool handOver : {true, false}) {
        SCOPED_TRACE(handOver);
        FakePluginPort port;
        ASSERT_TRUE(port.Serving());
        std::atomic<std::uint32_t> announced{0};
        std::atomic<bool> busy{true};
        std::atomic<int> mainOpen{-1};
        program_ = {};
        program_.windowStatePort = true;
        program_.wantWindowState = handOver;
        program_.announceWindowStateMask = [&](std::uint32_t mask) { announced = mask; };
        program_.init = [] { return true; };
        program_.loop = [&] {
            while (busy)
                std::this_thread::sleep_for(1ms); // not looking at its signals
            const plugclient::ClientSignalMasks s = plugclient::ClientSignals();
            for (;;) {
                const std::uint32_t got = exec::Wait(s.windowState | exec::SIGBREAKF_CTRL_C);
                if (got & s.windowState)
                    mainOpen = plugclient::TakeWindowState().value_or(true) ? 1 : 0;
                if (got & exec::SIGBREAKF_CTRL_C)
                    return;
            }
        };
        program_.cleanup = [] {};
        task_ = exec::CreateTask("window states", 0, [this] { code_ = plugclient::RunPluginProgram(program_); });
        ASSERT_NE(task_, nullptr);
        ASSERT_TRUE(Eventually([&] { return port.Clients().size() == 1; }));
        EXPECT_NE(announced.load(), 0u);
        EXPECT_EQ(port.Clients()[0].wants & plugport::kWantWindowState, handOver ? plugport::kWantWindowState : 0u);
        if (handOver) {
            port.PublishWindowState(0); // sequence 1: the main window closed
            EXPECT_TRUE(Eventually([&] { return port.Clients()[0].acknowledged == 1; })) << "while busy";
            busy = false;
            EXPECT_TRUE(Eventually([&] { return mainOpen == 0; }));
            port.PublishWindowState(plugport::kMainWindowOpen);
            EXPECT_TRUE(Eventually([&] { return mainOpen == 1 && port.Clients()[0].acknowledged == 2; }));
        }
        busy = false;
        port.SendQuit();
        EXPECT_EQ(EndProgram(), 0);
    }
}

TEST_F(PluginClientTest, WithoutAPortNothingIsRegistered)
{
    StartProgram(kPrograms[1]);
    EXPECT_EQ(EndProgram(), 0);
    EXPECT_EQ(Panoglow.window, nullptr);
    EXPECT_FALSE(exec::PublicPortExists(plugclient::kPluginPortName));
}

} // namespace
