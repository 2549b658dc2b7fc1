// The plug-in programs as their own processes, headless, against the
// port's stand-in in the test program: each registers, draws frames whose
// pixels follow the published spectrum (seen in the snapshots its window
// leaves), and ends with 0 on the player's quit, on its own break signal
// (SIGINT, SIGTERM) and when the port vanishes; a refusal shows its
// requester and ends with 0 too.
#include "main/PlayerProgramSupport.h"
#include "plugins/PluginSlots.h"
#include "plugins/PluginSnapshots.h"
#include "support/FakePluginPort.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using playerprogram::Program;
using testsupport::FakePluginPort;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Publishes the analysed sines at the draw task's pace while it lives. As
// from a playing player, each hand-over differs (a sample byte counts up,
// the highest band of each side flickers by one): the same data over and
// over is a stopped player's, and a program stops drawing it after a
// while, however few of its frames were presented.
class Feeder {
public:
    explicit Feeder(FakePluginPort &port) : port_(port)
    {
        EXPECT_TRUE(plugtest::AnalysedSine(96, 192, left_, right_));
        thread_ = std::thread([this] {
            while (!stop_) {
                ++frames_[0];
                left_.back() ^= 1;
                right_.back() ^= 1;
                port_.PublishData(left_.data(), right_.data(), frames_.data(), 640);
                std::this_thread::sleep_for(50ms);
            }
        });
    }
    ~Feeder()
    {
        stop_ = true;
        thread_.join();
    }

private:
    FakePluginPort &port_;
    plugtest::Slot left_{}, right_{};
    plugtest::Frames frames_{};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class PluginProcessTest : public playerprogram::PlayerProgramFixture {
protected:
    std::unique_ptr<Program> StartPlugin(const plugtest::SnapshotCase &c, const fs::path &shots)
    {
        fs::create_directories(shots);
        testsupport::ScopedEnv snapshots("TARNVALE_SNAPSHOTS", shots.string());
        return std::make_unique<Program>(std::vector<std::string>{plugtest::PluginProgramPath(c.name)}, Work(),
                                         c.name);
    }
};

TEST_F(PluginProcessTest, EachDrawsTheSpectrumAndEndsOnTheQuit)
{
    for (const plugtest::SnapshotCase &c : plugtest::kSnapshotCases) {
        SCOPED_TRACE(c.name);
        FakePluginPort port;
        ASSERT_TRUE(port.Serving());
        Feeder feeder(port);
        const fs::path shots = Work() / (std::string(c.name) + "-quit");
        auto plugin = StartPlugin(c, shots);
        EXPECT_TRUE(plugtest::FollowsTheSpectrum(c, shots)) << plugin->Err();
        ASSERT_EQ(port.Clients().size(), 1u);
        EXPECT_EQ(port.Clients()[0].wants, c.wants);
        port.SendQuit();
        EXPECT_EQ(plugin->Wait(), 0) << plugin->Err();
        EXPECT_EQ(port.Unregistrations(), 1);
        EXPECT_EQ(plugin->Err().find("Tarnvale Plugin"), std::string::npos) << plugin->Err();
    }
}

TEST_F(PluginProcessTest, EachEndsOnItsOwnBreakAndWhenThePortVanishes)
{
    struct End {
        const char *what;
        int signal; // 0: the port vanishes
    };
    for (const End &e : {End{"SIGINT", SIGINT}, End{"SIGTERM", SIGTERM}, End{"vanish", 0}}) {
        for (const plugtest::SnapshotCase &c : plugtest::kSnapshotCases) {
            SCOPED_TRACE(std::string(c.name) + " " + e.what);
            FakePluginPort port;
            ASSERT_TRUE(port.Serving());
            Feeder feeder(port);
            auto plugin = StartPlugin(c, Work() / (std::string(c.name) + "-" + e.what));
            ASSERT_TRUE(testsupport::Eventually([&] { return port.Clients().size() == 1; }, 60s));
            if (e.signal)
                plugin->Kill(e.signal);
            else
                port.Vanish();
            EXPECT_EQ(plugin->Wait(), 0) << plugin->Err();
            EXPECT_EQ(port.Unregistrations(), e.signal ? 1 : 0);
            EXPECT_EQ(plugin->Err().find("Tarnvale Plugin"), std::string::npos) << plugin->Err();
        }
    }
}

TEST_F(PluginProcessTest, ARefusalOrNoPortShowsItsRequesterAndEndsWithZero)
{
    struct Case {
        const char *what;
        std::optional<FakePluginPort::Answer> answer; // none: no port at all
        const char *text;
    };
    const Case cases[] = {
        {"refused", FakePluginPort::Answer::Refuse,
         "Tarnvale Plugin: Plugin rejected by Tarnvale!\nPerhaps there's another one running. [Abort]"},
        {"no port", std::nullopt, "Tarnvale Plugin: Could not find message port!\nTarnvale probably not running. [Abort]"},
    };
    for (const Case &k : cases) {
        for (const plugtest::SnapshotCase &c : plugtest::kSnapshotCases) {
            SCOPED_TRACE(std::string(c.name) + " " + k.what);
            std::optional<FakePluginPort> port;
            if (k.answer)
                port.emplace(*k.answer);
            Program plugin({plugtest::PluginProgramPath(c.name)}, Work(), c.name);
            EXPECT_EQ(plugin.Wait(), 0);
            // Headless, the requester goes to the error output.
            EXPECT_NE(plugin.Err().find(k.text), std::string::npos) << plugin.Err();
        }
    }
}

} // namespace
