// The real player, headless, with the analyser on, playing loopback ICY
// stations whose titles change every few kilobytes, driven through its
// ARexx port in fast rounds: every command is answered within a few
// seconds, in both interfaces, also while a second station is opened over
// the first. A title that arrives inside a decode must never make the
// play task, the draw task and the main task wait on each other.
#include "PlayerProgramSupport.h"

#include "player/main/state/Config.h"
#include "platform/rexx/Rexx.h"
#include "support/LoopbackServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testsupport::LoopbackServer;
using testsupport::ServerConnection;

constexpr int kRounds = 100;
// Only against a hang, for a loaded machine, stretched by the run's
// slowdown: a player that hangs never answers at all.
constexpr auto kAnswerLimit = 30s;
// Small metadata intervals: a new title every few decoded frames.
constexpr std::size_t kInterval = 2000;

struct Scene {
    const char *name;
    bool skinned;
    bool secondStation; // rounds of OPEN of the other station while one plays
};

std::string SceneName(const testing::TestParamInfo<Scene> &info) { return info.param.name; }
void PrintTo(const Scene &scene, std::ostream *out) { *out << scene.name; }

class StationRoundsProgramTest : public playerprogram::PlayerProgramFixture,
                                 public testing::WithParamInterface<Scene> {
protected:
    fs::path EnvFile() const { return root_.Path() / "rt" / "tarnvale" / "env" / "Tarnvale.prefs"; }

    void WriteSettings(bool skinned)
    {
        ConfigRecord r{};
        ConfigTexts t;
        SetConfigDefaults(r);
        r.SkinDisplay = skinned ? 1 : 0;
        ASSERT_NE(r.VisMode, 0) << "the analyser is on by default";
        fs::create_directories(EnvFile().parent_path());
        testsupport::WriteFile(EnvFile(), FormatConfigText(r, t));
    }

    // The tone over and over, each metadata block with a title of its own,
    // as fast as the player takes it.
    std::unique_ptr<LoopbackServer> StartStation(const std::string &name)
    {
        const std::string &dir = testsupport::StreamFixtureDir();
        EXPECT_FALSE(dir.empty());
        const std::string mp3 = testsupport::ReadFile(dir + "/tone.mp3");
        std::string audio;
        for (int i = 0; i < 4; ++i)
            audio += mp3;
        const std::string body = testsupport::InterleaveIcy(audio, kInterval, [name](std::size_t n) {
            return "StreamTitle='" + name + " " + std::to_string(n) + "';";
        });
        const std::string head = "ICY 200 OK\r\nicy-name: " + name + "\r\ncontent-type: audio/mpeg\r\nicy-metaint: " +
                                 std::to_string(kInterval) + "\r\n\r\n";
        return std::make_unique<LoopbackServer>([head, body](ServerConnection &c) {
            (void)c.ReadRequest();
            if (!c.Send(head))
                return;
            while (c.Send(body)) {
            }
        });
    }

    // One command through the port, as rx sends it; false when it got no
    // answer in time.
    bool Answered(const std::string &command, std::string *result = nullptr)
    {
        exec::PortReply reply;
        const auto sent = rexx::SendRexxCommand("TARNVALE", command, reply, testsupport::HangLimit(kAnswerLimit));
        if (result != nullptr)
            *result = reply.result;
        return sent == exec::PortCallResult::Ok;
    }
};

TEST_P(StationRoundsProgramTest, EveryCommandIsAnswered)
{
    const Scene &scene = GetParam();
    WriteSettings(scene.skinned);
    auto first = StartStation("Loop One");
    auto second = StartStation("Loop Two");
    const std::string urls[2] = {first->Url("live"), second->Url("live")};
    auto player = Start();
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    // Through rx once, the way a user starts it.
    ASSERT_EQ(Rx("TARNVALE", "OPEN " + urls[0]).first, 0);
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::string title;
        if (scene.secondStation) {
            ASSERT_TRUE(Answered("OPEN " + urls[(round + 1) % 2]));
        } else {
            ASSERT_TRUE(Answered("STOP"));
            ASSERT_TRUE(Answered("PLAY"));
        }
        ASSERT_TRUE(Answered("GETTITLE", &title));
    }
    std::string status;
    ASSERT_TRUE(Answered("STATUS", &status));
    EXPECT_EQ(status, "PLAY");
    EXPECT_EQ(Rx("TARNVALE", "QUIT").first, 0);
    EXPECT_EQ(player->Wait(), 0) << player->Err();
}

INSTANTIATE_TEST_SUITE_P(Scenes, StationRoundsProgramTest,
                         testing::Values(Scene{"SystemStyle", false, false}, Scene{"Skinned", true, false},
                                         Scene{"SystemStyleSecondStation", false, true}),
                         SceneName);

} // namespace
