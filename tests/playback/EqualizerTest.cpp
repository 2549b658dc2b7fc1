/*
 * Drives the equaliser's filters with sines, noise, impulses and constant levels and measures what
 * comes out. The tests share one global, Equalizer: SetEqualizerGains stores the band gains,
 * SetupEqualizer picks the bands and coefficients for a rate and clears the filter memory, and
 * EqualizePCM then changes 16-bit samples in place. Gains survive a setup, so the two calls may
 * come in either order, but a setup between two pieces of one signal would break its continuity.
 * Sine and Amplitude make the test tones and measure them again.
 */
#include "player/playback/Equalizer.h"
#include "tests/support/PlaybackRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The equaliser is global state, so it is reset before and after a test; otherwise gains or filter
// memory would carry over into the next one.
class EqualizerTest : public ::testing::Test {
protected:
    void SetUp() override { ResetEqualizer(); }
    void TearDown() override { ResetEqualizer(); }
};

std::array<float, kEqualizerBands> OneBand(int band, float dB)
{
    std::array<float, kEqualizerBands> out{};
    out[static_cast<size_t>(band)] = dB;
    return out;
}

// Interleaves the channels, with the same sample in all of them. The amplitude must stay within
// the 16-bit range, as the cast does not clamp.
std::vector<int16_t> Sine(double frequency, uint32_t rate, uint32_t channels, size_t frames, double amplitude)
{
    std::vector<int16_t> out(frames * channels);
    for (size_t n = 0; n < frames; ++n)
        for (uint32_t c = 0; c < channels; ++c)
            out[n * channels + c] = static_cast<int16_t>(std::lround(amplitude * std::sin(2 * kPi * frequency * n / rate)));
    return out;
}

// The amplitude of the frequency's component in one channel, by least
// squares over the frames from `from` on.
double Amplitude(const std::vector<int16_t> &pcm, uint32_t channels, uint32_t channel, double frequency,
                 uint32_t rate, size_t from)
{
    // Projects the samples onto a sine and a cosine of the frequency, so the phase shift of a
    // filter does not matter. The two parts are solved separately, which holds when the measured
    // stretch spans many periods.
    double s = 0, c = 0, ss = 0, cc = 0;
    for (size_t n = from; n < pcm.size() / channels; ++n) {
        const double phase = 2 * kPi * frequency * n / rate;
        const double v = pcm[n * channels + channel];
        s += v * std::sin(phase);
        c += v * std::cos(phase);
        ss += std::sin(phase) * std::sin(phase);
        cc += std::cos(phase) * std::cos(phase);
    }
    return std::hypot(s / ss, c / cc);
}

TEST_F(EqualizerTest, ActiveBandsByRate)
{
    // The limit works out as rate x 0.408: at 18900 Hz that is 7711, below the 8 kHz band, so 8
    // bands remain. At 60 Hz it is 24.5, too low for even the first band, and rate 0 must give
    // none as well.
    const struct {
        uint32_t rate;
        int32_t bands;
    } cases[] = {
        {8000, 7}, {11025, 8}, {16000, 8}, {22050, 9}, {32000, 9}, {44100, 10}, {48000, 10}, {96000, 10},
        // Below 0.408 x rate only: the 8 kHz band at 18900 Hz and the
        // 16 kHz band from about 35200 to 39200 Hz would be unstable.
        {18900, 8}, {36000, 9}, {37800, 9}, {39000, 9}, {40000, 10},
        {0, 0}, {60, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(EqualizerBandCount(c.rate), c.bands) << c.rate;
        SetupEqualizer(2, c.rate);
        EXPECT_EQ(Equalizer.bands, c.bands) << c.rate;
    }
}

TEST_F(EqualizerTest, CoefficientsAt44100)
{
    // a1, a2, b0 worked out in double precision from the band-pass design.
    constexpr float golden[kEqualizerBands][3] = {
        {1.994542026f, -0.994561796f, 0.002719102f}, {1.989074141f, -0.989153005f, 0.005423497f},
        {1.978108651f, -0.978422398f, 0.010788801f}, {1.956058956f, -0.957300449f, 0.021349776f},
        {1.911487364f, -0.916347890f, 0.041826055f}, {1.820495559f, -0.839130600f, 0.080434700f},
        {1.631699038f, -0.700261705f, 0.149869147f}, {1.234636768f, -0.466396159f, 0.266801921f},
        {0.454381331f, -0.087635161f, 0.456182420f}, {-0.195427856f, 0.699774302f, 0.849887151f},
    };
    SetupEqualizer(2, 44100);
    for (int b = 0; b < kEqualizerBands; ++b) {
        // The columns are tied together by b0 = (1 + a2) / 2: in the last row (1 + 0.699774) / 2 =
        // 0.849887. A change to one golden value without the other cannot be right.
        EXPECT_NEAR(Equalizer.feedback[b][0], golden[b][0], 1e-6) << b;
        EXPECT_NEAR(Equalizer.feedback[b][1], golden[b][1], 1e-6) << b;
        EXPECT_NEAR(Equalizer.feedForward[b][0], golden[b][2], 1e-6) << b;
        EXPECT_EQ(Equalizer.feedForward[b][1], -1.0f) << b;
    }
}

TEST_F(EqualizerTest, ZeroGainsLeaveSamplesUnchanged)
{
    // The stored gain is the linear factor minus 1, so 0 dB is stored as 0 and the bands
    // contribute nothing.
    const std::array<float, kEqualizerBands> flat{};
    SetEqualizerGains(flat);
    for (uint32_t rate : {8000u, 22050u, 44100u, 48000u, 96000u}) {
        for (uint32_t channels : {1u, 2u}) {
            SetupEqualizer(channels, rate);
            std::vector<int16_t> pcm(4096 * channels);
            // A fixed seed makes the noise the same in each run. The unsigned arithmetic wraps by
            // definition, and the upper 16 bits become the sample.
            uint32_t x = 99;
            for (int16_t &v : pcm) {
                x = x * 1103515245u + 12345u;
                v = static_cast<int16_t>(x >> 16);
            }
            // Both ends of the range are forced in, since the noise may miss them. In stereo they
            // land in the left and the right channel of the first frame.
            pcm[0] = -32768;
            pcm[1] = 32767;
            const std::vector<int16_t> before = pcm;
            EqualizePCM(pcm.data(), static_cast<uint32_t>(pcm.size() / channels));
            EXPECT_EQ(pcm, before) << rate << " Hz, " << channels << " channels";
        }
    }
}

// A sine at a band's centre comes out raised or lowered by that band's gain.
TEST_F(EqualizerTest, BandCentreTakesTheBandGain)
{
    for (uint32_t rate : {8000u, 22050u, 44100u, 48000u, 96000u}) {
        const int32_t bands = EqualizerBandCount(rate);
        for (int32_t b = 0; b < bands; ++b) {
            for (float dB : {12.0f, -12.0f, 6.0f}) {
                const double centre = kEqualizerCentres[static_cast<size_t>(b)];
                SetEqualizerGains(OneBand(b, dB));
                SetupEqualizer(2, rate);
                // Two seconds at amplitude 6000: raised by 12 dB this peaks near 23900, still
                // below 32767, so clipping cannot falsify the measured gain.
                std::vector<int16_t> pcm = Sine(centre, rate, 2, rate * 2, 6000.0);
                // Measures from frame `rate` on, the second half of the signal, so the filters'
                // settling stays out of the result. The output is measured over the same frames.
                const double in = Amplitude(pcm, 2, 1, centre, rate, rate);
                // In odd-sized pieces, as the fills come.
                for (size_t at = 0; at < pcm.size() / 2;) {
                    // The filter memory has to carry over from call to call; lost state would
                    // leave a break every 1153 frames and spoil the measurement. At 8000 Hz the
                    // 16000 frames make 13 full pieces and a last one of 1011.
                    const size_t n = std::min<size_t>(1153, pcm.size() / 2 - at);
                    // The count is in frames while the pointer moves in samples, hence the factor
                    // 2 on the offset only.
                    EqualizePCM(pcm.data() + at * 2, static_cast<uint32_t>(n));
                    at += n;
                }
                for (uint32_t c = 0; c < 2; ++c) {
                    const double out = Amplitude(pcm, 2, c, centre, rate, rate);
                    EXPECT_NEAR(20 * std::log10(out / in), dB, 0.5)
                        << rate << " Hz, band " << b << ", channel " << c;
                }
            }
        }
    }
}

TEST_F(EqualizerTest, MonoUsesTheFirstRowAndChannelsKeepTheirOwnMemory)
{
    SetEqualizerGains(OneBand(5, 12.0f));
    SetupEqualizer(2, 44100);
    // Only the left channel carries a signal: the right one stays silent.
    std::vector<int16_t> pcm = Sine(1000, 44100, 2, 8192, 5000);
    // Exact zeros are expected on the right afterwards. If the channels shared filter memory, the
    // left signal would leak into it.
    for (size_t n = 0; n < 8192; ++n)
        pcm[n * 2 + 1] = 0;
    EqualizePCM(pcm.data(), 8192);
    for (size_t n = 0; n < 8192; ++n)
        ASSERT_EQ(pcm[n * 2 + 1], 0) << n;
    // Band 5 is centred on 1000 Hz, and 12 dB is a factor of 3.98; 3.5 leaves room for settling
    // and rounding.
    EXPECT_GT(Amplitude(pcm, 2, 0, 1000, 44100, 4096), 5000 * 3.5);

    SetupEqualizer(1, 44100);
    std::vector<int16_t> mono = Sine(1000, 44100, 1, 8192, 5000);
    EqualizePCM(mono.data(), 8192);
    EXPECT_GT(Amplitude(mono, 1, 0, 1000, 44100, 4096), 5000 * 3.5);
    EXPECT_EQ(Equalizer.channels, 1);
    // More than two channels are cut to two, which is all that the state and gain rows are checked
    // for here.
    SetupEqualizer(6, 44100);
    EXPECT_EQ(Equalizer.channels, 2);
}

TEST_F(EqualizerTest, FullScaleClipsAndNeverWraps)
{
    std::array<float, kEqualizerBands> loud{};
    loud.fill(12.5f);
    SetEqualizerGains(loud);
    SetupEqualizer(1, 44100);
    std::vector<int16_t> pcm(44100);
    // Half a period is 22 samples, so the wave has 44100 / 44 = 1002 Hz. At 12.5 dB a full-scale
    // sample would reach about four times the 16-bit range, so the output must clamp.
    for (size_t n = 0; n < pcm.size(); ++n) // a full-scale square wave at 1 kHz
        pcm[n] = (n / 22) % 2 ? -32768 : 32767;
    std::vector<int16_t> before = pcm;
    EqualizePCM(pcm.data(), static_cast<uint32_t>(pcm.size()));
    int clippedHigh = 0, clippedLow = 0;
    for (size_t n = 0; n < pcm.size(); ++n) {
        clippedHigh += pcm[n] == 32767;
        clippedLow += pcm[n] == -32768;
        // Raised, never turned over: the sign follows the input's.
        if (n > 4410 && before[n] > 0 && pcm[n] < -16384)
            ADD_FAILURE() << "wrapped at " << n;
    }
    EXPECT_GT(clippedHigh, 1000);
    EXPECT_GT(clippedLow, 1000);
}

// An impulse into every rate, with every band raised, dies away: nothing
// turns to NaN, nothing explodes.
TEST_F(EqualizerTest, ImpulseDecaysAtEveryRate)
{
    std::array<float, kEqualizerBands> loud{};
    loud.fill(12.5f);
    SetEqualizerGains(loud);
    // Includes rates close to where a band drops out: 39200 x 0.408 is 15994, just too low for the
    // 16 kHz band, so 9 bands run there.
    for (uint32_t rate : {8000u, 11025u, 16000u, 18900u, 22050u, 32000u, 36000u, 37800u, 39000u, 39200u,
                          44100u, 48000u, 88200u, 96000u}) {
        SetupEqualizer(2, rate);
        std::vector<int16_t> pcm(size_t{rate} * 4 * 2, 0);
        pcm[0] = 32767;
        pcm[1] = -32768;
        EqualizePCM(pcm.data(), rate * 4);
        // The last quarter second is silent again.
        const auto tail = pcm.end() - rate / 2;
        EXPECT_TRUE(std::all_of(tail, pcm.end(), [](int16_t v) { return v == 0; })) << rate;
        // Looks only at the bands in use at this rate. Silent output alone would not prove the
        // memory finite, because bad values are turned into zero on the way out.
        for (int b = 0; b < Equalizer.bands; ++b)
            for (int c = 0; c < 2; ++c)
                ASSERT_TRUE(std::isfinite(Equalizer.states[c][b][0])) << rate;
    }
}

TEST_F(EqualizerTest, NotANumberNeverReachesTheOutput)
{
    SetEqualizerGains(OneBand(3, 6.0f));
    SetupEqualizer(1, 44100);
    // Has to come after SetupEqualizer, which would clear it. Band 3 also needs a gain other than
    // zero, so that its memory takes part in the output.
    Equalizer.states[0][3][0] = INFINITY; // as an unstable filter would end
    std::vector<int16_t> pcm(512, 1000);
    EqualizePCM(pcm.data(), 512);
    EXPECT_EQ(pcm[0], 0);
    // The memory started afresh: the signal comes through again.
    EXPECT_TRUE(std::all_of(pcm.end() - 64, pcm.end(), [](int16_t v) { return v > 990 && v < 1010; }));
}

TEST_F(EqualizerTest, SetupKeepsGainsAndClearsMemory)
{
    SetEqualizerGains(OneBand(2, 6.0f));
    SetupEqualizer(2, 44100);
    std::vector<int16_t> pcm = Sine(125, 44100, 2, 2048, 3000);
    EqualizePCM(pcm.data(), 2048);
    SetupEqualizer(2, 48000);
    EXPECT_EQ(Equalizer.rate, 48000u);
    // 6 dB is a factor of 1.99526, stored as 0.99526. Both rows must hold it, one for each
    // channel, and the change of rate from 44100 to 48000 must leave them alone.
    EXPECT_NEAR(Equalizer.gains[0][2].load(), std::pow(10.0, 6.0 / 20) - 1, 1e-6);
    EXPECT_NEAR(Equalizer.gains[1][2].load(), std::pow(10.0, 6.0 / 20) - 1, 1e-6);
    for (int b = 0; b < kEqualizerBands; ++b)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(Equalizer.states[c][b][0], 0.0f);
}

} // namespace

namespace {

// The bands add nothing at DC, whatever their gains, so a constant level
// comes through as it went in (within the float filters' rounding noise).
TEST_F(EqualizerTest, ConstantLevelPassesWhateverTheGains)
{
    std::array<float, kEqualizerBands> gains{};
    gains.fill(12.0f);
    SetEqualizerGains(gains);
    for (uint32_t rate : {8000u, 44100u, 96000u}) {
        SetupEqualizer(1, rate);
        // Three seconds give the lowest, slowest bands time to settle before the last 256 samples
        // are compared. The tolerance of 40 is 2 percent of the level.
        std::vector<int16_t> pcm(size_t{rate} * 3, 2000);
        EqualizePCM(pcm.data(), static_cast<uint32_t>(pcm.size()));
        EXPECT_TRUE(std::all_of(pcm.end() - 256, pcm.end(), [](int16_t v) { return std::abs(v - 2000) <= 40; }))
            << rate << ": " << pcm.back();
    }
}

} // namespace
