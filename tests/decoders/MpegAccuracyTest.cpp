// The engine against libmpg123 (float output) on generated fixtures, by the
// ISO/IEC 11172-4 criteria: the float tap must meet "full accuracy", the
// shipped 16-bit output "limited accuracy". One line per fixture is printed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "MpegTestSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace mpegtest;

const double kFullRms = std::ldexp(1.0, -15) / std::sqrt(12.0);
const double kFullMax = std::ldexp(1.0, -14);
const double kLimitedRms = std::ldexp(1.0, -11) / std::sqrt(12.0);

struct AccuracyCase {
    const char* file;
    int rate;
    int channels;
    bool iso;  // an ISO format: the criteria apply (MPEG 2.5 is only a smoke test)
};

class MpegAccuracy : public ::testing::TestWithParam<AccuracyCase> {};

TEST_P(MpegAccuracy, MeetsIsoCriteriaAgainstLibmpg123) {
    const AccuracyCase& c = GetParam();
    ASSERT_FALSE(FixtureDir().empty()) << "fixture generation failed";
    const std::string path = Fixture(c.file);
    const std::string bytes = testsupport::ReadFile(path);
    ASSERT_FALSE(bytes.empty());
    Decoded engine = EngineDecodeBytes(bytes);
    Reference ref = ReferenceDecode(path);
    ASSERT_EQ(engine.rate, c.rate);
    ASSERT_EQ(engine.channels, c.channels);
    ASSERT_EQ(ref.rate, c.rate);
    ASSERT_EQ(ref.channels, c.channels);
    ASSERT_FALSE(ref.pcm.empty());
    ASSERT_TRUE(engine.ended);
    const int granule = 576;
    // The tap sees every granule the engine decodes; the reference may or
    // may not decode a LAME/Xing frame as silence, one frame apart.
    const int frame = (engine.rate >= 32000 ? 2 : 1) * granule;
    Comparison tap = Compare(engine.tap, ref.pcm, c.channels, {0, -frame});
    std::vector<float> pcm(engine.pcm.size());
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = float(engine.pcm[i]) / 32768.0f;
    Comparison out = Compare(pcm, ref.pcm, c.channels, {kEngineStartSkip, kEngineStartSkip + frame,
                                                        kEngineStartSkip - frame});
    auto psnr = [](double rms) { return rms > 0 ? 20 * std::log10(1.0 / rms) : 999.0; };
    std::printf("%s rate=%d samples=%ld max_diff=%.3g rms=%.3g PSNR=%.1f | int16 rms=%.3g lag=%d\n", c.file,
                engine.rate, tap.samples, tap.maxDiff, tap.rms, psnr(tap.rms), out.rms, out.lag);
    EXPECT_GT(tap.samples, long(c.rate) * c.channels);
    // MPEG 2.5 decodes with the MPEG-2 band tables, too far from the
    // reference for the correlation to find the true lag: a smoke test only.
    if (!c.iso) return;
    EXPECT_EQ(out.lag - tap.lag, kEngineStartSkip) << "the 16-bit output must start 528 samples in";
    EXPECT_TRUE(tap.lag == 0 || tap.lag == -frame) << "lag " << tap.lag;
    EXPECT_LT(tap.rms, kFullRms);
    EXPECT_LE(tap.maxDiff, kFullMax);
    EXPECT_LT(out.rms, kLimitedRms);
}

const AccuracyCase kCases[] = {
    {"l3-stereo-128.mp3", 44100, 2, true},   {"l3-joint-128.mp3", 44100, 2, true},
    {"l3-mono-64.mp3", 44100, 1, true},      {"l3-noise-32.mp3", 44100, 2, true},
    {"l3-noise-320.mp3", 44100, 2, true},    {"l3-music-vbr.mp3", 44100, 2, true},
    {"l3-crc-128.mp3", 44100, 2, true},      {"l3-nores-128.mp3", 44100, 2, true},
    {"l3-clicks-128.mp3", 44100, 2, true},   {"l3-silence-128.mp3", 44100, 2, true},
    {"l3-mpeg2-22-64.mp3", 22050, 2, true},  {"l3-mpeg2-24-64.mp3", 24000, 2, true},
    {"l3-mpeg2-16-48.mp3", 16000, 2, true},  {"l3-mpeg25-8-16.mp3", 8000, 2, false},
    {"l3-mpeg25-11-24.mp3", 11025, 2, false}, {"l2-mono48-32.mp2", 48000, 1, true},
    {"l2-mono32-48.mp2", 32000, 1, true},    {"l2-stereo-128.mp2", 44100, 2, true},
    {"l2-stereo-192.mp2", 44100, 2, true},   {"l2-joint-128.mp2", 44100, 2, true},
    {"l2-dual-192.mp2", 44100, 2, true},     {"l2-crc-192.mp2", 44100, 2, true},
    {"l2-mpeg2-24-64.mp2", 24000, 2, true},
};

INSTANTIATE_TEST_SUITE_P(Fixtures, MpegAccuracy, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string name = info.param.file;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

}  // namespace
