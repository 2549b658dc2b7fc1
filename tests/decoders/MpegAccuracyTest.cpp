// The engine against libmpg123 (float output) on generated fixtures, by the
// ISO/IEC 11172-4 criteria: the float tap must meet "full accuracy", the
// shipped 16-bit output "limited accuracy", on every kernel path; and the
// vector paths against the plain one. One line per fixture and path is
// printed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>

#include "MpegTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace mpegtest;

// The limits are for a full scale of 1.0: about 8.8e-6 RMS and 6.1e-5 for a single sample. The
// limited RMS, about 1.4e-4, is 16 times the full one, or 4.6 steps of 16-bit output.
const double kFullRms = std::ldexp(1.0, -15) / std::sqrt(12.0);
const double kFullMax = std::ldexp(1.0, -14);
const double kLimitedRms = std::ldexp(1.0, -11) / std::sqrt(12.0);

struct AccuracyCase {
    const char* file;
    int rate;
    int channels;
    const char* make;  // lame arguments on the fixture folder's music.wav, or null: a generated fixture
};

// Cases with lame arguments are encoded by a shell command, in which $out stands for the output
// path; the quotes keep a path with spaces in one piece. Both tests treat an empty path as
// failure.
std::string CasePath(const AccuracyCase& c) {
    if (!c.make) return Fixture(c.file);
    return MadeFixture(c.file, std::string("lame --quiet --noreplaygain ") + c.make + " music.wav \"$out\"");
}

class MpegAccuracy : public ::testing::TestWithParam<AccuracyCase> {};

// Every kernel path the machine has meets the criteria.
TEST_P(MpegAccuracy, MeetsIsoCriteriaAgainstLibmpg123) {
    const AccuracyCase& c = GetParam();
    ASSERT_FALSE(FixtureDir().empty()) << "fixture generation failed";
    const std::string path = CasePath(c);
    ASSERT_FALSE(path.empty()) << "could not make " << c.file;
    const std::string bytes = testsupport::ReadFile(path);
    ASSERT_FALSE(bytes.empty());
    // Decoded once, outside the loop, since the reference does not depend on the engine's path.
    Reference ref = ReferenceDecode(path);
    ASSERT_EQ(ref.rate, c.rate);
    ASSERT_EQ(ref.channels, c.channels);
    ASSERT_FALSE(ref.pcm.empty());
    for (EnginePath enginePath : EnginePaths()) {
        SCOPED_TRACE(EnginePathName(enginePath));
        // Must stay alive until the decode below has finished, for it selects the path the engine
        // runs on.
        EnginePathScope scope(enginePath);
        Decoded engine = EngineDecodeBytes(bytes);
        ASSERT_EQ(engine.rate, c.rate);
        ASSERT_EQ(engine.channels, c.channels);
        ASSERT_TRUE(engine.ended);
        const int granule = 576;
        // The tap sees every granule the engine decodes; the reference may or
        // may not decode a LAME/Xing frame as silence, one frame apart.
        const int frame = (engine.rate >= 32000 ? 2 : 1) * granule;
        Comparison tap = Compare(engine.tap, ref.pcm, c.channels, {0, -frame});
        std::vector<float> pcm(engine.pcm.size());
        // Brings the 16-bit values to the reference's scale, where full scale is 1.0.
        for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = float(engine.pcm[i]) / 32768.0f;
        // The same one-frame doubt as for the tap, shifted by the samples the 16-bit output leaves
        // out. For a frame of 1152 the lags tried are 528, 1680 and -624.
        Comparison out = Compare(pcm, ref.pcm, c.channels, {kEngineStartSkip, kEngineStartSkip + frame,
                                                            kEngineStartSkip - frame});
        // An exact match has an RMS of 0, which would divide by zero; 999 is printed for it.
        auto psnr = [](double rms) { return rms > 0 ? 20 * std::log10(1.0 / rms) : 999.0; };
        std::printf("%s %s rate=%d samples=%ld max_diff=%.3g rms=%.3g PSNR=%.1f | int16 rms=%.3g LSB lag=%d\n",
                    c.file, EnginePathName(enginePath), engine.rate, tap.samples, tap.maxDiff, tap.rms,
                    psnr(tap.rms), out.rms * 32768.0, out.lag);
        // More than a second must have been compared, or the limits below could be met by a
        // near-empty overlap.
        EXPECT_GT(tap.samples, long(c.rate) * c.channels);
        // Ties the two results together: if the tap lines up at -1152, the 16-bit output must do
        // so at -624.
        EXPECT_EQ(out.lag - tap.lag, kEngineStartSkip) << "the 16-bit output must start 528 samples in";
        EXPECT_TRUE(tap.lag == 0 || tap.lag == -frame) << "lag " << tap.lag;
        EXPECT_LT(tap.rms, kFullRms);
        EXPECT_LE(tap.maxDiff, kFullMax);
        EXPECT_LT(out.rms, kLimitedRms);
    }
}

// The vector paths reorder no sum beyond what one LSB covers: their 16-bit
// output is the plain path's, sample for sample, within 1.
TEST_P(MpegAccuracy, VectorPathsMatchThePlainPathWithinOneLsb) {
    const AccuracyCase& c = GetParam();
    const std::string path = CasePath(c);
    ASSERT_FALSE(path.empty()) << "could not make " << c.file;
    const std::string bytes = testsupport::ReadFile(path);
    Decoded plain;
    {
        // The inner braces end this scope before the loop selects other paths.
        EnginePathScope scope(EnginePath::Plain);
        plain = EngineDecodeBytes(bytes);
    }
    ASSERT_GT(plain.pcm.size(), size_t(c.rate));
    for (EnginePath enginePath : EnginePaths()) {
        if (enginePath == EnginePath::Plain) continue;
        SCOPED_TRACE(EnginePathName(enginePath));
        EnginePathScope scope(enginePath);
        const Decoded vector = EngineDecodeBytes(bytes);
        // Must stop the test on a mismatch, since the loop below indexes both outputs by the plain
        // one's length.
        ASSERT_EQ(vector.pcm.size(), plain.pcm.size());
        int worst = 0;
        size_t differing = 0;
        for (size_t i = 0; i < plain.pcm.size(); ++i) {
            // Widened to int first, because two 16-bit samples can lie up to 65535 apart.
            const int d = std::abs(int(vector.pcm[i]) - int(plain.pcm[i]));
            worst = std::max(worst, d);
            differing += d != 0;
        }
        std::printf("%s %s: %zu of %zu samples differ, by at most %d\n", c.file, EnginePathName(enginePath),
                    differing, plain.pcm.size(), worst);
        EXPECT_LE(worst, 1);
    }
}

// Rate and channels are what both decoders must report before any samples are compared. Rows with
// a null last field use ready fixtures; the others are encoded when asked for.
const AccuracyCase kCases[] = {
    {"l3-stereo-128.mp3", 44100, 2, nullptr},
    {"l3-joint-128.mp3", 44100, 2, nullptr},
    {"l3-mono-64.mp3", 44100, 1, nullptr},
    {"l3-noise-32.mp3", 44100, 2, nullptr},
    {"l3-noise-320.mp3", 44100, 2, nullptr},
    {"l3-music-vbr.mp3", 44100, 2, nullptr},
    {"l3-crc-128.mp3", 44100, 2, nullptr},
    {"l3-nores-128.mp3", 44100, 2, nullptr},
    {"l3-clicks-128.mp3", 44100, 2, nullptr},
    {"l3-silence-128.mp3", 44100, 2, nullptr},
    {"l3-mpeg2-22-64.mp3", 22050, 2, nullptr},
    {"l3-mpeg2-24-64.mp3", 24000, 2, nullptr},
    {"l3-mpeg2-16-48.mp3", 16000, 2, nullptr},
    {"l3-mpeg25-8-16.mp3", 8000, 2, nullptr},
    {"l3-mpeg25-11-24.mp3", 11025, 2, nullptr},
    {"l3-mpeg25-12-24.mp3", 12000, 2, "--resample 12 -b 24"},
    {"l3-mpeg25-8-mono-8.mp3", 8000, 1, "-m m --resample 8 -b 8"},
    {"l3-mpeg25-11-mono-16.mp3", 11025, 1, "-m m --resample 11.025 -b 16"},
    {"l3-mpeg25-12-mono-16.mp3", 12000, 1, "-m m --resample 12 -b 16"},
    {"l2-mono48-32.mp2", 48000, 1, nullptr},
    {"l2-mono32-48.mp2", 32000, 1, nullptr},
    {"l2-stereo-128.mp2", 44100, 2, nullptr},
    {"l2-stereo-192.mp2", 44100, 2, nullptr},
    {"l2-joint-128.mp2", 44100, 2, nullptr},
    {"l2-dual-192.mp2", 44100, 2, nullptr},
    {"l2-crc-192.mp2", 44100, 2, nullptr},
    {"l2-mpeg2-24-64.mp2", 24000, 2, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Fixtures, MpegAccuracy, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.file;
    // Test names may hold only letters, digits and underscores, so l3-crc-128.mp3 becomes
    // l3_crc_128_mp3. Names must still differ after this. The cast is needed because isalnum is
    // undefined for negative values.
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

}  // namespace
