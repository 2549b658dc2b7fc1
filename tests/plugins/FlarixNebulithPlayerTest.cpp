// Flarix and Nebulith as their own processes beside a headless player
// that plays a sine: both register at its port (a program that cannot
// shows its requester and ends at once), stay attached while it plays, and
// end with 0 when the player quits and sends them the break.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugins/PluginBesidePlayer.h"
#include "plugins/PluginSnapshots.h"
#include "tests/plugins/PluginWindows.h"

namespace {

using playerprogram::Program;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

class FlarixNebulithPlayer : public playerprogram::PlayerProgramFixture {};

TEST_F(FlarixNebulithPlayer, BothAttachToAPlayingPlayerAndEndWithIt)
{
    std::vector<std::int16_t> pcm(44100 * 2 * 30);
    for (std::size_t f = 0; f < pcm.size() / 2; ++f)
        pcm[2 * f] = pcm[2 * f + 1] = std::int16_t(16000 * std::sin(2 * 3.14159265 * 440.0 * double(f) / 44100.0));
    testsupport::WriteWav(Work() / "sine.wav", 44100, 2, pcm);
    auto player = Start();
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    ASSERT_TRUE(WaitForPort("Tarnvale plugin port")) << player->Err();
    EXPECT_EQ(Rx("TARNVALE", "OPEN " + (Work() / "sine.wav").string()).first, 0);
    EXPECT_EQ(Rx("TARNVALE", "PLAY").first, 0);
    ASSERT_EQ(Rx("TARNVALE", "STATUS").second, "PLAY\n");

    Program flarix({plugtest::PluginProgramPath("Flarix"), "AUTOICONIFY=yes"}, Work(), "flarix");
    Program nebulith({plugtest::PluginProgramPath("Nebulith")}, Work(), "nebulith");
    // Both, before the quit: one that registers only while the player
    // quits is refused.
    ASSERT_TRUE(plugtest::Attached(flarix));
    ASSERT_TRUE(plugtest::Attached(nebulith));
    // A refused or portless plug-in would have shown its requester and ended.
    EXPECT_EQ(Rx("TARNVALE", "STATUS").second, "PLAY\n");
    EXPECT_EQ(flarix.Err().find("Tarnvale Plugin"), std::string::npos) << flarix.Err();
    EXPECT_EQ(nebulith.Err().find("Tarnvale Plugin"), std::string::npos) << nebulith.Err();

    EXPECT_EQ(Rx("TARNVALE", "QUIT").first, 0);
    EXPECT_EQ(player->Wait(), 0) << player->Err();
    EXPECT_EQ(flarix.Wait(), 0) << flarix.Err();
    EXPECT_EQ(nebulith.Wait(), 0) << nebulith.Err();
    // Its window-state mask, once, and nothing else.
    EXPECT_TRUE(plugtest::OneWindowMaskLine(nebulith.Out()));
    EXPECT_EQ(flarix.Err().find("Tarnvale Plugin"), std::string::npos) << flarix.Err();
    EXPECT_EQ(nebulith.Err().find("Tarnvale Plugin"), std::string::npos) << nebulith.Err();
}

} // namespace
