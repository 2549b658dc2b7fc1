// The real player, headless, repeating one short track into its WAV sink:
// every pass must be the whole track, no frame left out or played twice.
// Each frame of the track carries its own index, so the output can be
// followed frame by frame.
#include "PlayerProgramSupport.h"

#include "player/main/state/Config.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::size_t kPasses = 8;   // whole passes looked at after the first

// Frame i: left the low 15 bits of i, right the rest plus 1, so that no
// frame of the track is silence.
int16_t LeftOf(std::size_t i) { return static_cast<int16_t>(i & 0x7fff); }
int16_t RightOf(std::size_t i) { return static_cast<int16_t>((i >> 15) + 1); }

// At most the first maxFrames frames. The sink takes sound as fast as the
// player makes it, and it goes on making it until QUIT lands: a cheap
// track fills hundreds of MB meanwhile, which only the passes looked at
// need reading.
std::vector<int16_t> WavSamples(const fs::path &path, std::size_t maxFrames)
{
    std::ifstream in(path, std::ios::binary);
    const std::size_t offset = testsupport::WavDataOffset(path);
    if (offset == 0)
        return {};
    std::error_code error;
    const auto size = fs::file_size(path, error);
    if (error || size < offset)
        return {};
    // Read whole: byte by byte, millions of frames take seconds under the sanitizer.
    std::vector<int16_t> out(std::min<std::size_t>((size - offset) / 4, maxFrames) * 2);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char *>(out.data()), static_cast<std::streamsize>(out.size() * 2));
    out.resize(static_cast<std::size_t>(in.gcount()) / 2);
    return out;
}

std::size_t WavFrames(const fs::path &path)
{
    std::error_code error;
    const auto size = fs::file_size(path, error);
    const std::size_t offset = error ? 0 : testsupport::WavDataOffset(path);
    return offset == 0 || size < offset ? 0 : (size - offset) / 4;
}

struct Case {
    const char *name;
    const char *extension;
    std::size_t frames;
    int32_t playBuf;   // index of the play buffer size
};

std::string CaseName(const testing::TestParamInfo<Case> &info) { return info.param.name; }
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class RepeatTrackPlayerTest : public playerprogram::PlayerProgramFixture,
                              public testing::WithParamInterface<Case> {
protected:
    fs::path EnvFile() const { return root_.Path() / "rt" / "tarnvale" / "env" / "Tarnvale.prefs"; }

    void WriteSettings(int32_t playBuf)
    {
        ConfigRecord r{};
        ConfigTexts t;
        SetConfigDefaults(r);
        r.Flags = (r.Flags | ConfigFlags::RepeatTrack) & ~ConfigFlags::EqOn;
        r.PlayBuf = playBuf;
        fs::create_directories(EnvFile().parent_path());
        testsupport::WriteFile(EnvFile(), FormatConfigText(r, t));
    }

    // The counting track as WAV and, through the installed encoder, FLAC.
    fs::path MakeTrack(const Case &c)
    {
        std::vector<int16_t> samples(c.frames * 2);
        for (std::size_t i = 0; i < c.frames; ++i) {
            samples[2 * i] = LeftOf(i);
            samples[2 * i + 1] = RightOf(i);
        }
        const fs::path wav = Work() / "count.wav";
        testsupport::WriteWav(wav, 44100, 2, samples);
        if (std::string_view(c.extension) == "wav")
            return wav;
        const fs::path flac = Work() / "count.flac";
        const std::string command = "flac --silent -f -o '" + flac.string() + "' '" + wav.string() + "'";
        return std::system(command.c_str()) == 0 ? flac : fs::path();
    }
};

TEST_P(RepeatTrackPlayerTest, EveryPassIsTheWholeTrack)
{
    const Case &c = GetParam();
    const fs::path track = MakeTrack(c);
    ASSERT_FALSE(track.empty()) << "no encoder";
    WriteSettings(c.playBuf);
    const fs::path out = Work() / "out.wav";
    testsupport::ScopedEnv sink("TARNVALE_AHI", "wav:" + out.string());
    auto player = Start();
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    // Sent from here, not by rx: the time a program takes to start is
    // output the player writes and the test never looks at.
    EXPECT_EQ(Send("OPEN " + track.string()).rc, 0);
    EXPECT_EQ(Send("PLAY").rc, 0);
    const std::size_t looked = (kPasses + 2) * c.frames;
    ASSERT_TRUE(testsupport::Eventually([&] { return WavFrames(out) >= looked; }, 60s));
    EXPECT_EQ(Send("QUIT").rc, 0);
    EXPECT_EQ(player->Wait(), 0) << player->Err();

    const std::vector<int16_t> heard = WavSamples(out, looked);
    const std::size_t frames = heard.size() / 2;
    // Where the track starts each time, and every frame the one after the
    // frame before it.
    std::vector<std::size_t> starts;
    std::size_t expected = 0;
    bool started = false;
    for (std::size_t f = 0; f < frames; ++f) {
        const int16_t l = heard[2 * f], r = heard[2 * f + 1];
        if (!started) {
            // Silence may come first; then the track from its first frame.
            if (l == 0 && r == 0)
                continue;
            ASSERT_TRUE(l == LeftOf(0) && r == RightOf(0)) << "output starts inside the track at " << f;
            started = true;
            starts.push_back(f);
            expected = 1;
            continue;
        }
        if (expected == c.frames) {
            expected = 0;
            starts.push_back(f);
        }
        // Millions of frames: a plain check, the failure reported where a frame differs.
        if (l != LeftOf(expected) || r != RightOf(expected))
            FAIL() << "frame " << f << " of the output (" << starts.size() << " passes begun) is frame "
                   << ((static_cast<std::size_t>(r - 1) << 15) | static_cast<uint16_t>(l)) << " of the track, not "
                   << expected << "; the output has " << frames << " frames";
        ++expected;
    }
    EXPECT_GE(starts.size(), kPasses + 1);
    for (std::size_t p = 1; p < starts.size(); ++p)
        EXPECT_EQ(starts[p] - starts[p - 1], c.frames) << "pass " << p;
}

// Lengths around the play buffer's fill (2304 frames times the buffer
// factor: 23 040 at the default size) and the encoder's block of 4096
// frames.
INSTANTIATE_TEST_SUITE_P(Lengths, RepeatTrackPlayerTest,
                         testing::Values(Case{"Flac65536", "flac", 65536, 3},
                                         Case{"Flac30001", "flac", 30001, 3},
                                         Case{"Flac46080", "flac", 46080, 3},
                                         Case{"Flac12000SmallBuffers", "flac", 12000, 0},
                                         Case{"Wav65536", "wav", 65536, 3}),
                         CaseName);

} // namespace
