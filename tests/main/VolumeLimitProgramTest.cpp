// The real player, headless, playing a sine into its WAV sink with
// LimitVolume on in its settings: whatever volume the settings ask for,
// at the start or through the editor's Use, the samples come out at the
// level of index 21 (unity at the centre: the track's own samples).
#include "PlayerProgramSupport.h"

#include "shared/SettingsFile.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr uint32_t kVolumeRate = 44100;
constexpr int16_t kVolumeAmplitude = 8000;
// A second of output, and as much again for the buffers already queued
// when a change arrives.
constexpr std::size_t kVolumeStretch = kVolumeRate;
constexpr std::size_t kVolumeQueued = 2 * kVolumeRate;

std::size_t VolumeWavFrames(const fs::path &path)
{
    std::error_code error;
    const auto size = fs::file_size(path, error);
    const std::size_t offset = fs::exists(path) ? testsupport::WavDataOffset(path) : 0;
    return error || offset == 0 || size < offset ? 0 : (size - offset) / 4;
}

// The loudest sample of the last stretch written so far.
int VolumeLastPeak(const fs::path &path)
{
    const std::size_t frames = VolumeWavFrames(path);
    if (frames < kVolumeStretch)
        return -1;
    std::vector<int16_t> samples(kVolumeStretch * 2);
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(testsupport::WavDataOffset(path) + (frames - kVolumeStretch) * 4));
    in.read(reinterpret_cast<char *>(samples.data()), static_cast<std::streamsize>(samples.size() * 2));
    samples.resize(static_cast<std::size_t>(in.gcount()) / 2);
    return testsupport::Peak(samples);
}

class VolumeLimitProgramTest : public playerprogram::PlayerProgramFixture {
protected:
    // Two seconds of a 441 Hz sine, whose peak falls on a sample.
    fs::path WriteSine()
    {
        std::vector<int16_t> samples;
        for (uint32_t i = 0; i < 2 * kVolumeRate; ++i) {
            const auto v = static_cast<int16_t>(std::lround(kVolumeAmplitude * std::sin(2 * M_PI * 441.0 * i / kVolumeRate)));
            samples.push_back(v);
            samples.push_back(v);
        }
        const fs::path path = Work() / "sine.wav";
        testsupport::WriteWav(path, kVolumeRate, 2, samples);
        return path;
    }

    static ConfigRecord Limited(int32_t volume)
    {
        ConfigRecord r{};
        SetConfigDefaults(r);
        r.LimitVolume = 1;
        r.Volume = volume;
        r.Flags |= ConfigFlags::RepeatTrack;
        return r;
    }

    // Put in place whole, as both programs write it.
    static void Replace(const fs::path &path, const std::string &text)
    {
        fs::create_directories(path.parent_path());
        const fs::path next = path.string() + ".new";
        testsupport::WriteFile(next, text);
        fs::rename(next, path);
    }

    bool WaitUntil(const std::function<bool()> &done)
    {
        return testsupport::Eventually(done, 60s);
    }
};

TEST_F(VolumeLimitProgramTest, SettingsAboveTheLimitPlayAtTheLimit)
{
    const fs::path track = WriteSine();
    ConfigRecord start = Limited(24);
    ConfigTexts texts;
    const std::string stored = FormatConfigText(start, texts);
    Replace(EnvSettings(), stored);
    Replace(EnvarcSettings(), stored);
    const fs::path wav = Work() / "out.wav";
    testsupport::ScopedEnv sink("TARNVALE_AHI", "wav:" + wav.string());
    auto player = Start();
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    EXPECT_EQ(Rx("TARNVALE", "OPEN " + track.string()).first, 0);
    EXPECT_EQ(Rx("TARNVALE", "PLAY").first, 0);

    // From the settings file at the start.
    ASSERT_TRUE(WaitUntil([&] { return VolumeWavFrames(wav) >= kVolumeQueued + kVolumeStretch; })) << player->Err();
    EXPECT_EQ(VolumeLastPeak(wav), kVolumeAmplitude) << "at the start";
    // The stored file is read, not rewritten.
    EXPECT_EQ(testsupport::ReadFile(EnvarcSettings()), stored);

    // The editor's Use asks for 25; the player writes the file back with its
    // own window boxes (the StayTop line only it writes shows that).
    ConfigRecord used = Limited(25);
    SettingsTexts usedTexts;
    Replace(EnvSettings(), SettingsFormat(used, usedTexts, kEditorSettings));
    ASSERT_TRUE(WaitUntil([&] {
        return testsupport::ReadFile(EnvSettings()).find("StayTop = ") != std::string::npos;
    })) << player->Err();
    const std::size_t from = VolumeWavFrames(wav);
    ASSERT_TRUE(WaitUntil([&] { return VolumeWavFrames(wav) >= from + kVolumeQueued + kVolumeStretch; })) << player->Err();
    EXPECT_EQ(VolumeLastPeak(wav), kVolumeAmplitude) << "after the editor's Use";

    EXPECT_EQ(Rx("TARNVALE", "QUIT").first, 0);
    EXPECT_EQ(player->Wait(), 0) << player->Err();
}

} // namespace
