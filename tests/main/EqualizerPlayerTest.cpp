// The real player, headless, repeating a track of pink noise into its WAV
// sink while the equaliser settings arrive by each of their ways: the
// settings file at the start, an EQ= preset, and a settings change while
// the track plays. WAV and FLAC go through the PCM equaliser, MP3 through
// the internal engine's line gains.
//
// The track repeats without a gap, so a stretch of the output is compared
// with the same stretch of the track played alone over and over.
#include "PlayerProgramSupport.h"

#include "player/decoders/DecoderContract.h"
#include "player/decoders/MpegSupport.h"
#include "player/decoders/SpectrumAnalysis.h"
#include "player/main/state/Config.h"
#include "player/playback/EqualizerCurve.h"
#include "support/TestStreams.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <fstream>
#include <functional>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using playerprogram::Program;

constexpr std::size_t kStretch = 65536; // frames compared, one FFT
constexpr std::size_t kMargin = 4096;   // frames left out before the end of the output
constexpr auto kLimit = 60s;
constexpr int32_t kRaisedBand = 8;     // "Eq14k"
constexpr float kSkinnedTop = 12.00002f;
constexpr float kSystemTop = 12.5f;

const std::string &FixtureDir()
{
    static const std::string dir = [] {
        const std::string out = std::string(TARNVALE_BUILD_DIR) + "/fixtures/equalizer";
        const std::string script = std::string(TARNVALE_SOURCE_DIR) + "/tools/fixtures/MakeEqualizerFixtures.sh";
        const std::string command = "sh '" + script + "' '" + out + "' >/dev/null 2>&1";
        return std::system(command.c_str()) == 0 ? out : std::string();
    }();
    return dir;
}

bool WaitUntil(const std::function<bool()> &done)
{
    const auto end = std::chrono::steady_clock::now() + testsupport::HangLimit(kLimit);
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

// Stereo frames written to the WAV file so far.
std::size_t WavFrames(const fs::path &path)
{
    std::error_code error;
    const auto size = fs::file_size(path, error);
    const std::size_t offset = fs::exists(path) ? testsupport::WavDataOffset(path) : 0;
    return error || offset == 0 || size < offset ? 0 : (size - offset) / 4;
}

// `frames` stereo frames from frame `first` of a WAV file.
std::vector<int16_t> WavSamples(const fs::path &path, std::size_t first, std::size_t frames)
{
    std::vector<int16_t> out(frames * 2);
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(testsupport::WavDataOffset(path) + first * 4));
    in.read(reinterpret_cast<char *>(out.data()), static_cast<std::streamsize>(out.size() * 2));
    out.resize(static_cast<std::size_t>(in.gcount()) / 2);
    return out;
}

// One turn of the MP3 as the engine decodes it alone, equaliser off, as the
// player repeats it: from a seek back to the start, which (unlike the open)
// keeps the encoder's delay, so a turn is longer than the first pass.
std::vector<int16_t> EngineDecode(const std::string &path)
{
    std::vector<int16_t> all;
    if (!StartMpegEngine())
        return all;
    DecoderSession session;
    TrackInfo info{};
    DecoderOpenArgs args;
    args.path = path.c_str();
    if (DecoderOpenFile(session, FormatIndex::Mpeg, info, args)) {
        (void)testsupport::DecodeToEnd(session, info);
        DecoderSeek(session, info, 0);
        all = testsupport::DecodeToEnd(session, info);
    }
    DecoderClose(session);
    StopMpegEngine();
    return all;
}

// The track played over and over, from frame `first` on.
std::vector<int16_t> Repeated(const std::vector<int16_t> &track, std::size_t first, std::size_t frames)
{
    const std::size_t length = track.size() / 2;
    std::vector<int16_t> out(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        out[2 * i] = track[2 * ((first + i) % length)];
        out[2 * i + 1] = track[2 * ((first + i) % length) + 1];
    }
    return out;
}

// In-place radix-2 FFT; inverse without the 1/n.
void Fft(std::vector<std::complex<double>> &a, bool inverse)
{
    const std::size_t n = a.size();
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    std::vector<std::complex<double>> turns(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k)
        turns[k] = std::polar(1.0, (inverse ? 2 : -2) * M_PI * double(k) / double(n));
    for (std::size_t len = 2; len <= n; len <<= 1) {
        for (std::size_t i = 0; i < n; i += len)
            for (std::size_t k = 0; k < len / 2; ++k) {
                const std::complex<double> w = turns[k * (n / len)];
                const std::complex<double> u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
    }
}

// How far the track played alone runs ahead of the output at frame first:
// the offset whose frames best match the stretch's first frames, both
// channels, each offset's match divided by the energy of its own frames.
// An equaliser leaves the true offset well correlated (about 0.8); a short
// window or an undivided sum lets a loud stretch of pink noise elsewhere
// win instead. The matches of all offsets come from one correlation
// through the FFT: offset by offset they take seconds under the sanitizer.
std::size_t Phase(const std::vector<int16_t> &heard, const std::vector<int16_t> &track, std::size_t first)
{
    constexpr std::size_t kWindow = 4096;
    const std::size_t length = track.size() / 2;
    std::size_t n = 1;
    while (n < length + kWindow)
        n <<= 1;
    // Both channels in one transform, left as the real and right as the
    // imaginary part: the real part of conj(window) x track is the match
    // of both channels, summed.
    std::vector<std::complex<double>> h(n), x(n);
    for (std::size_t j = 0; j < kWindow; ++j)
        h[j] = {double(heard[2 * j]), double(heard[2 * j + 1])};
    for (std::size_t k = 0; k < length + kWindow; ++k)
        x[k] = {double(track[2 * (k % length)]), double(track[2 * (k % length) + 1])};
    const std::vector<std::complex<double>> x0(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(length + kWindow));
    Fft(h, false);
    Fft(x, false);
    for (std::size_t k = 0; k < n; ++k)
        x[k] *= std::conj(h[k]);
    Fft(x, true);
    // match[s]: the window against the track from its frame s on, wrapping;
    // energy[s]: the energy of those frames, from running sums.
    std::vector<double> match(length), energy(length);
    std::vector<double> squares(length + kWindow + 1, 0.0);
    for (std::size_t k = 0; k < length + kWindow; ++k)
        squares[k + 1] = squares[k] + std::norm(x0[k]);
    for (std::size_t s = 0; s < length; ++s) {
        match[s] = x[s].real() / double(n);
        energy[s] = squares[s + kWindow] - squares[s];
    }
    std::size_t best = 0;
    double bestScore = -1.0;
    for (std::size_t o = 0; o < length; ++o) {
        const std::size_t s = (first + o) % length;
        const double score = match[s] > 0 && energy[s] > 0 ? match[s] * match[s] / energy[s] : 0.0;
        if (score > bestScore) {
            bestScore = score;
            best = o;
        }
    }
    return best;
}

// Power spectrum of a Hann-windowed stretch, both channels summed; bin k
// is k x 44100 / 65536 Hz.
std::vector<double> StretchPower(const std::vector<int16_t> &stretch)
{
    std::vector<double> power(kStretch / 2, 0.0);
    std::vector<float> x(kStretch);
    for (std::size_t c = 0; c < 2; ++c) {
        for (std::size_t i = 0; i < kStretch; ++i)
            x[i] = static_cast<float>(stretch[2 * i + c] * (0.5 - 0.5 * std::cos(2 * M_PI * double(i) / kStretch)));
        RealFFT(x.data(), static_cast<int>(kStretch));
        for (std::size_t k = 1; k < kStretch / 2; ++k)
            power[k] += double(x[k]) * x[k] + double(x[kStretch - k]) * x[kStretch - k];
    }
    return power;
}

// The gain in dB over a twelfth of an octave around f.
double GainAround(const std::vector<double> &got, const std::vector<double> &want, double f)
{
    const double binHz = 44100.0 / kStretch;
    const auto lo = static_cast<std::size_t>(f * std::pow(2.0, -1.0 / 24) / binHz);
    const auto hi = static_cast<std::size_t>(f * std::pow(2.0, 1.0 / 24) / binHz);
    double a = 0, b = 0;
    for (std::size_t k = lo; k <= hi; ++k) {
        a += got[k];
        b += want[k];
    }
    return 10.0 * std::log10(a / b);
}

enum class Way { Off, Settings, Preset, Change };

struct Case {
    const char *name;
    const char *file;
    Way way;
    bool skinned;
};

std::string CaseName(const testing::TestParamInfo<Case> &info) { return info.param.name; }

// Where each band is measured: the PCM equaliser's centre frequencies; the
// engine's lines that are knots of the curve (line L at (L + 0.5) x 44100 /
// 1152 Hz). A raised band lifts its neighbours too, through the PCM
// equaliser's wide filters (to four octaves away) and the spline's dips, so
// "the others" are those the raise leaves alone.
struct Bands {
    double raised;
    std::vector<double> others;
};
Bands MeasuredBands(bool engine)
{
    auto line = [](double l) { return (l + 0.5) * 44100.0 / 1152.0; };
    if (engine)
        return {line(186), {line(6), line(12), line(23), line(46), line(93)}};
    return {8000.0, {125.0, 250.0, 500.0}};
}

class EqualizerPlayerTest : public playerprogram::PlayerProgramFixture,
                            public testing::WithParamInterface<Case> {
protected:
    fs::path EnvFile() const { return root_.Path() / "rt" / "tarnvale" / "env" / "Tarnvale.prefs"; }

    // The settings file as the editor would write it, put in place whole.
    void WriteSettings(bool eqOn, int32_t raised)
    {
        ConfigRecord r{};
        ConfigTexts t;
        SetConfigDefaults(r);
        r.SkinDisplay = GetParam().skinned ? 1 : 0;
        r.MpegEngine = 1;
        r.Flags = (r.Flags | ConfigFlags::RepeatTrack) & ~ConfigFlags::EqOn;
        if (eqOn)
            r.Flags |= ConfigFlags::EqOn;
        r.Eq14k = raised;
        fs::create_directories(EnvFile().parent_path());
        const fs::path next = EnvFile().string() + ".new";
        testsupport::WriteFile(next, FormatConfigText(r, t));
        fs::rename(next, EnvFile());
    }

    // A one-entry preset file: band 8 at the top, the rest and the
    // preamplifier at 0 dB (file bytes 0 = top, 31 = 0 dB).
    fs::path WritePreset()
    {
        std::string image = "Winamp EQ library file v1.1";
        image += '\x1a';
        image += "!--";
        std::string name = "Entry1";
        name.resize(257, '\0');
        image += name;
        for (int b = 0; b < kEqBandCount; ++b)
            image += static_cast<char>(b == kRaisedBand ? 0 : 31);
        image += static_cast<char>(31);
        const fs::path path = Work() / "raised.eqf";
        testsupport::WriteFile(path, image);
        return path;
    }
};

TEST_P(EqualizerPlayerTest, BandRisesByItsGain)
{
    const Case &c = GetParam();
    const std::string &dir = FixtureDir();
    ASSERT_FALSE(dir.empty()) << "no fixtures";
    const std::string track = dir + "/" + c.file;
    const bool engine = std::string_view(c.file).ends_with(".mp3");

    // The track as it sounds without equaliser.
    const std::vector<int16_t> reference =
        engine ? EngineDecode(track) : WavSamples(dir + "/pink.wav", 0, kStretch);
    ASSERT_GE(reference.size(), kStretch * 2);

    std::vector<std::string> args;
    switch (c.way) {
    case Way::Off:
        WriteSettings(false, kEqSliderTop);
        break;
    case Way::Settings:
        WriteSettings(true, kEqSliderTop);
        break;
    case Way::Preset:
        WriteSettings(true, kEqSliderZero);
        args.push_back("EQ=" + WritePreset().string());
        break;
    case Way::Change:
        WriteSettings(false, kEqSliderTop);
        break;
    }
    const fs::path wav = Work() / "out.wav";
    testsupport::ScopedEnv sink("TARNVALE_AHI", "wav:" + wav.string());
    auto player = Start(args);
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    EXPECT_EQ(Rx("TARNVALE", "OPEN " + track).first, 0);
    EXPECT_EQ(Rx("TARNVALE", "PLAY").first, 0);
    std::size_t from = 0;
    if (c.way == Way::Change) {
        ASSERT_TRUE(WaitUntil([&] { return WavFrames(wav) >= 2 * kStretch; }));
        // The editor's file turns the equaliser on and carries its own
        // band values; the player keeps its own and writes them back.
        WriteSettings(true, kEqSliderZero);
        ASSERT_TRUE(WaitUntil([&] {
            return testsupport::ReadFile(EnvFile()).find("Eq14k = 25") != std::string::npos;
        })) << testsupport::ReadFile(EnvFile());
        from = WavFrames(wav);
    }
    // Past the buffers filled before the change, a whole stretch more.
    ASSERT_TRUE(WaitUntil([&] { return WavFrames(wav) >= from + 4 * kStretch + kMargin; }));
    EXPECT_EQ(Rx("TARNVALE", "QUIT").first, 0);
    EXPECT_EQ(player->Wait(), 0) << player->Err();

    const std::size_t first = WavFrames(wav) - kMargin - kStretch;
    const std::vector<int16_t> heard = WavSamples(wav, first, kStretch);
    ASSERT_EQ(heard.size(), kStretch * 2);
    if (c.way == Way::Off) {
        // Unchanged: some turn of the track is the stretch exactly.
        const std::size_t length = reference.size() / 2;
        std::size_t o = 0;
        while (o < length && !std::equal(heard.begin(), heard.begin() + 128,
                                         Repeated(reference, first + o, 64).begin()))
            ++o;
        const std::vector<int16_t> same = Repeated(reference, first + o, kStretch);
        const auto diff = std::mismatch(heard.begin(), heard.end(), same.begin());
        EXPECT_TRUE(diff.first == heard.end()) << "first difference at sample " << (diff.first - heard.begin());
        return;
    }
    const std::vector<int16_t> alone = Repeated(reference, first + Phase(heard, reference, first), kStretch);
    const float top = c.skinned ? kSkinnedTop : kSystemTop;
    const std::vector<double> got = StretchPower(heard);
    const std::vector<double> want = StretchPower(alone);
    const Bands bands = MeasuredBands(engine);
    EXPECT_NEAR(GainAround(got, want, bands.raised), top, 0.5);
    for (double f : bands.others)
        EXPECT_NEAR(GainAround(got, want, f), 0.0, 1.0) << f << " Hz";
}

INSTANTIATE_TEST_SUITE_P(Ways, EqualizerPlayerTest,
                         testing::Values(Case{"WavOff", "pink.wav", Way::Off, true},
                                         Case{"FlacOff", "pink.flac", Way::Off, true},
                                         Case{"WavSettings", "pink.wav", Way::Settings, true},
                                         Case{"FlacSettings", "pink.flac", Way::Settings, false},
                                         Case{"WavPreset", "pink.wav", Way::Preset, false},
                                         Case{"FlacPreset", "pink.flac", Way::Preset, true},
                                         Case{"WavChange", "pink.wav", Way::Change, true},
                                         Case{"FlacChange", "pink.flac", Way::Change, true},
                                         Case{"Mp3Off", "pink.mp3", Way::Off, true},
                                         Case{"Mp3Settings", "pink.mp3", Way::Settings, true},
                                         Case{"Mp3Preset", "pink.mp3", Way::Preset, false},
                                         Case{"Mp3Change", "pink.mp3", Way::Change, true}),
                         CaseName);

} // namespace
