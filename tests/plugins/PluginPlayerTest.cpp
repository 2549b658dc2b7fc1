// The plug-in programs beside the real player, both headless: each one
// registers while two sines play (it then maps the player's data segment),
// and ends with 0 on the player's quit, on its own break signal and when
// the player vanishes. The frames that follow the spectrum need the draw
// task's data (see the disabled test); the port's stand-in shows them in
// PluginProcessTest.
#include "plugins/PluginBesidePlayer.h"
#include "plugins/PluginSnapshots.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using playerprogram::Program;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 44.1 kHz stereo: 96 cycles per 1024 frames on the left, 192 on the right
// (multiples of 16 cycles, so that the analysis's blocks add in phase),
// long enough to outlast a test.
void WriteSineFixture(const fs::path &path)
{
    constexpr int kFrames = 44100 * 40;
    std::vector<std::int16_t> pcm(std::size_t(kFrames) * 2);
    for (int f = 0; f < kFrames; ++f) {
        pcm[2 * std::size_t(f)] = std::int16_t(32000 * std::sin(2 * std::numbers::pi * 96.0 * f / 1024.0));
        pcm[2 * std::size_t(f) + 1] = std::int16_t(32000 * std::sin(2 * std::numbers::pi * 192.0 * f / 1024.0));
    }
    testsupport::WriteWav(path, 44100, 2, pcm);
}

class PluginPlayerTest : public playerprogram::PlayerProgramFixture {
protected:
    void SetUp() override
    {
        PlayerProgramFixture::SetUp();
        if (IsSkipped())
            return;
        fixture_ = Work() / "sines.wav";
        WriteSineFixture(fixture_);
    }
    std::unique_ptr<Program> StartPlaying()
    {
        // Not a first start, which would start the editor.
        fs::create_directories(root_.Path() / "cfg" / "tarnvale");
        testsupport::WriteFile(root_.Path() / "cfg" / "tarnvale" / "Tarnvale.prefs", "[Tarnvale Config File]\n");
        auto player = Start({fixture_.string()});
        EXPECT_TRUE(WaitForPort("Tarnvale plugin port")) << player->Err();
        return player;
    }
    std::unique_ptr<Program> StartPlugin(const plugtest::SnapshotCase &c, const fs::path &shots)
    {
        fs::create_directories(shots);
        testsupport::ScopedEnv snapshots("TARNVALE_SNAPSHOTS", shots.string());
        return std::make_unique<Program>(std::vector<std::string>{plugtest::PluginProgramPath(c.name)}, Work(),
                                         c.name);
    }

    fs::path fixture_;
};

TEST_F(PluginPlayerTest, EachRegistersAndEndsOnThePlayersQuit)
{
    for (const plugtest::SnapshotCase &c : plugtest::kSnapshotCases) {
        SCOPED_TRACE(c.name);
        auto player = StartPlaying();
        auto plugin = StartPlugin(c, Work() / (std::string(c.name) + "-quit"));
        EXPECT_TRUE(plugtest::Attached(*plugin));
        EXPECT_EQ(Rx("TARNVALE", "QUIT").first, 0);
        EXPECT_EQ(plugin->Wait(), 0) << plugin->Err();
        EXPECT_EQ(player->Wait(), 0) << player->Err();
        EXPECT_EQ(plugin->Err().find("Tarnvale Plugin"), std::string::npos) << plugin->Err();
    }
}

// The draw task hands the plug-ins the slots and samples being heard.
TEST_F(PluginPlayerTest, EachDrawsTheSpectrumOfThePlayingTrack)
{
    for (const plugtest::SnapshotCase &c : plugtest::kSnapshotCases) {
        SCOPED_TRACE(c.name);
        auto player = StartPlaying();
        const fs::path shots = Work() / (std::string(c.name) + "-shots");
        auto plugin = StartPlugin(c, shots);
        EXPECT_TRUE(plugtest::FollowsTheSpectrum(c, shots)) << plugin->Err();
        EXPECT_EQ(Rx("TARNVALE", "QUIT").first, 0);
        EXPECT_EQ(plugin->Wait(), 0) << plugin->Err();
        EXPECT_EQ(player->Wait(), 0) << player->Err();
    }
}

TEST_F(PluginPlayerTest, EachEndsOnItsOwnBreakAndWhenThePlayerVanishes)
{
    for (const plugtest::SnapshotCase &c : plugtest::kSnapshotCases) {
        SCOPED_TRACE(c.name);
        auto player = StartPlaying();
        auto first = StartPlugin(c, Work() / (std::string(c.name) + "-break"));
        ASSERT_TRUE(plugtest::Attached(*first));
        // Its own break: it unregisters and ends; the player plays on.
        first->Kill(SIGINT);
        EXPECT_EQ(first->Wait(), 0) << first->Err();
        EXPECT_EQ(Rx("TARNVALE", "STATUS").first, 0);

        // Registered again, then the player dies without a word.
        auto second = StartPlugin(c, Work() / (std::string(c.name) + "-vanish"));
        ASSERT_TRUE(plugtest::Attached(*second));
        player->Kill(SIGKILL);
        player->Reap();
        EXPECT_EQ(second->Wait(), 0) << second->Err();
        EXPECT_EQ(second->Err().find("Tarnvale Plugin"), std::string::npos) << second->Err();
    }
}

} // namespace
