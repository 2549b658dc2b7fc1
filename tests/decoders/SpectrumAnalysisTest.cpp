// The FFT against a plain DFT, the analysis slots of a fill, the analyser
// drawing rules, and the engine's own analyser feed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include "player/decoders/MpegEngineInternal.h"
#include "player/decoders/SpectrumAnalysis.h"

namespace {

// A slot holds 16-bit values with the high byte first. Joining the two bytes by hand gives the
// same number whatever the host's byte order.
uint16_t SlotValue(int channel, uint32_t u, int j) {
    const uint8_t* p = AnalysisSlot(channel, u) + 2 * j;
    return uint16_t(p[0] << 8 | p[1]);
}

// These tests work on the global Analysis record, so SetUp puts back the fields they depend on. A
// mode or bar height left by one test would otherwise change the next one.
class Spectrum : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(AllocateAnalysisBuffers(kFactor));
        // Each pen gets a value of its own, 100 plus its index, so a pixel tells which pen drew
        // it: 102 is pen 2. The background value 1 lies outside that range.
        for (int i = 0; i < kAnalyserPenCount; ++i) Analysis.pens[i] = uint8_t(100 + i);
        std::memset(Analysis.background, 1, sizeof Analysis.background);
        std::fill(std::begin(Analysis.bars), std::end(Analysis.bars), 0u);
        std::fill(std::begin(Analysis.peaks), std::end(Analysis.peaks), 0u);
        Analysis.levelLeft = Analysis.levelRight = 0;
        Analysis.drawFrames = 1;
        Analysis.visMode = 3;
        Analysis.visResolution = 0;
        Analysis.visColorMode = 0;
        // This comes after the background is filled, because the tests expect to find 1 in frames
        // that nothing has drawn in.
        ResetAnalyserFrames();
    }
    void TearDown() override { FreeAnalysisBuffers(); }

    // A fill of factor slots with the slack the play buffers keep.
    static std::vector<int16_t> Fill(int channels, double (*signal)(int frame, int channel)) {
        const int frames = kFactor * 2304 + 1024 + 576 * 4;
        std::vector<int16_t> pcm(size_t(frames) * channels);
        // Samples are interleaved by frame. A signal must stay within -32768..32767, since
        // converting a double outside that range to int16_t is undefined.
        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c) pcm[size_t(f) * channels + c] = int16_t(signal(f, c));
        return pcm;
    }

    static constexpr uint32_t kFactor = 3;
};

// The value's log comes from a table; over every magnitude a slot can hold
// it stays within one of the 65536 steps of the exact value, far finer than
// any display draws it (the bars' 16 heights, a plug-in's pixel rows).
TEST(SpectrumValueTest, StaysWithinOneStepOfTheExactLogOverTheRange) {
    // The floor of 1e-12 keeps the logarithm away from zero. The value reaches 0 where ln m = -8,
    // at about 3.35e-4, and 65535 at about 0.0695, so 0.0694 is still on the slope while 0.07 is
    // clamped.
    const auto exact = [](float m) {
        const double v = 12288.0 * std::log(std::max(double(m), 1e-12)) + 98304.0;
        return v < 0.0 ? 0.0 : v > 65535.0 ? 65535.0 : std::trunc(v);
    };
    int worst = 0;
    long checked = 0;
    // Every 61st float from below 1e-12 to above full scale: all exponents,
    // all parts of each mantissa's table step.
    uint32_t from = 0, to = 0;
    const float low = 1e-13f, high = 4.0f;
    std::memcpy(&from, &low, sizeof from);
    std::memcpy(&to, &high, sizeof to);
    // The bit patterns of positive floats sort in the same order as their values, so counting
    // through the integers walks the floats upwards. The range spans about 45 powers of two, which
    // makes some 6.2 million steps.
    for (uint32_t bits = from; bits <= to; bits += 61) {
        float m = 0;
        std::memcpy(&m, &bits, sizeof m);
        const int d = std::abs(int(SpectrumValue(m)) - int(exact(m)));
        worst = std::max(worst, d);
        ++checked;
        if (d > 1) ADD_FAILURE() << "m = " << m << ": " << SpectrumValue(m) << " against " << exact(m);
        // Stopping at the first bad value keeps a broken table from printing millions of failures.
        if (HasFailure()) break;
    }
    EXPECT_GT(checked, 1000000);
    EXPECT_LE(worst, 1);
    // The ends: nothing, silence, the clamps.
    for (float m : {0.0f, -0.0f, 1e-30f, 1e-12f, 3.35e-4f, 0.0694f, 0.07f, 1.0f, 1e30f})
        EXPECT_NEAR(SpectrumValue(m), exact(m), 1.0) << m;
}

// The transform works in place. Real parts of bins 0 to n/2 lie at their own index and the
// imaginary part of bin j at n - j. For n = 8, y[0..4] are real parts and y[7], y[6], y[5] the
// imaginary parts of bins 1, 2, 3.
TEST(RealFFTTest, MatchesAPlainDftInItsOutputOrder) {
    // The fixed seed gives the same input on every run, so a failure can be repeated.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    for (int n : {8, 64, 1024}) {
        std::vector<float> x(n);
        for (float& v : x) v = value(random);
        std::vector<float> y = x;
        RealFFT(y.data(), n);
        for (int j = 0; j <= n / 2; ++j) {
            double re = 0, im = 0;
            for (int k = 0; k < n; ++k) {
                re += x[k] * std::cos(2 * std::numbers::pi * j * k / n);
                im -= x[k] * std::sin(2 * std::numbers::pi * j * k / n);
            }
            EXPECT_NEAR(y[j], re, 1e-3 * n) << n << " re " << j;
            // For real input the imaginary parts of bins 0 and n/2 are zero, and the packed output
            // has no place for them.
            if (j != 0 && j != n / 2) {
                EXPECT_NEAR(y[n - j], im, 1e-3 * n) << n << " im " << j;
            }
        }
    }
}

TEST_F(Spectrum, SilenceGivesZerosAndNoBars) {
    const auto pcm = Fill(2, [](int, int) { return 0.0; });
    Analysis.bars[3] = 7;
    // Buffer 1 owns slots kFactor to 2 * kFactor - 1, here 3 to 5, so the frames of slots 0 to 2
    // must keep their background.
    AnalyseBuffer({1, pcm.data(), 4, kFactor, 2});
    for (uint32_t u = kFactor; u < 2 * kFactor; ++u)
        for (int j = 1; j < 512; ++j) ASSERT_EQ(SlotValue(0, u, j) | SlotValue(1, u, j), 0) << u << " " << j;
    // 7 falls by 3 per slot: 4, 1, 0.
    EXPECT_EQ(Analysis.bars[3], 0u);
    for (uint32_t u = 0; u < kFactor; ++u) EXPECT_EQ(AnalyserFrame(u)[0], 1) << "other buffer untouched";
}

TEST_F(Spectrum, FullScaleSinePeaksAtItsBinAndMonoFillsBothSlots) {
    // 100 whole cycles in 1024 frames put the tone exactly on bin 100.
    const auto pcm = Fill(1, [](int f, int) { return 32767.0 * std::sin(2 * std::numbers::pi * 100 * f / 1024.0); });
    AnalyseBuffer({0, pcm.data(), 2, kFactor, 1});
    for (uint32_t u = 0; u < kFactor; ++u) {
        int best = 1;
        for (int j = 1; j < 512; ++j) {
            // The strict comparison keeps the first of equal values. Bin 100 must therefore beat
            // all the lower bins outright, while a higher bin could share the clamped 65535.
            if (SlotValue(0, u, j) > SlotValue(0, u, best)) best = j;
            ASSERT_EQ(SlotValue(0, u, j), SlotValue(1, u, j));
        }
        EXPECT_EQ(best, 100);
        EXPECT_EQ(SlotValue(0, u, 100), 65535);
        EXPECT_LT(SlotValue(0, u, 300), SlotValue(0, u, 100));
    }
    // Bin 100 lies in bar 13 (bins 91..128) of the low resolution.
    EXPECT_GE(Analysis.bars[13], 14u);
}

TEST_F(Spectrum, LevelMetersAndNoDrawingOutsideModes2To4) {
    Analysis.visMode = 2;
    // Magnitude 32768 lights all 16 segments and 16384 half of them. Segment s starts at column 4
    // + 4 * s and takes pen 17 - s, so segment 15 shows pen 2, segment 7 pen 10 and segment 0 pen
    // 17.
    const auto pcm = Fill(2, [](int, int c) { return c == 0 ? -32768.0 : 16384.0; });
    AnalyseBuffer({0, pcm.data(), 4, kFactor, 2});
    const uint8_t* frame = AnalyserFrame(0);
    // Left 16 segments lit, right 8.
    EXPECT_EQ(frame[2 * kAnalyserWidth + 4 + 4 * 15], 100 + 2);
    EXPECT_EQ(frame[6 * kAnalyserWidth + 6], 100 + 17);
    EXPECT_EQ(frame[9 * kAnalyserWidth + 4 + 4 * 7], 100 + 10);
    EXPECT_EQ(frame[9 * kAnalyserWidth + 4 + 4 * 8], 1);
    Analysis.visMode = 1;
    // Without this reset the meters drawn in mode 2 would still be in the frame, and the check for
    // plain background would fail.
    ResetAnalyserFrames();
    AnalyseBuffer({0, pcm.data(), 4, kFactor, 2});
    for (size_t i = 0; i < kAnalyserFrameBytes; ++i) ASSERT_EQ(AnalyserFrame(0)[i], 1);
    EXPECT_NE(SlotValue(0, 0, 1), 0); // spectra go on for the plug-ins
}

// The bar falls first and the peak is then judged by the fallen bar: 10 over peak 4 becomes 7, a
// lead of 3, so the peak stays. Heights are unsigned, so a bar of 2 falling by 3 must stop at 0
// and not wrap.
TEST(AnalyserBars, FallAndPeakRules) {
    struct Case {
        uint32_t bar, peak, level;
        bool peaksFall;
        // A bar above fallAbove falls by 3, any other by 1. A bar of 2 thus drops to 0 with a
        // threshold of 1, but to 1 with a threshold of 2.
        uint32_t fallAbove, barAfter, peakAfter;
    } cases[] = {
        {15, 15, 0, true, 1, 12, 15},  // a high bar keeps its peak
        {2, 5, 0, true, 1, 0, 4},      // a low bar lets it fall
        {10, 4, 0, true, 1, 7, 4},     // bar - peak = 3: not above 3
        {12, 4, 0, true, 1, 9, 3},     // after the fall 9 - 4 = 5 > 3
        {6, 9, 0, true, 1, 3, 9},      // below the peak, signed: no fall at 3
        {1, 0, 0, true, 1, 0, 0},      // 1 falls by 1 only
        {2, 0, 0, true, 2, 1, 0},      // mpega low resolution: 2 falls by 1
        {3, 0, 0, true, 2, 0, 0},
        {0, 3, 9, false, 1, 9, 9},     // peaks rise in mode 3 too
    };
    for (const Case& c : cases) {
        uint32_t bar = c.bar, peak = c.peak;
        UpdateAnalyserBar(bar, peak, c.level, c.peaksFall, c.fallAbove);
        EXPECT_EQ(bar, c.barAfter) << c.bar << "/" << c.peak;
        EXPECT_EQ(peak, c.peakAfter) << c.bar << "/" << c.peak;
    }
}

TEST(AnalyserBars, GeometryAndColours) {
    uint8_t pens[kAnalyserPenCount];
    for (int i = 0; i < kAnalyserPenCount; ++i) pens[i] = uint8_t(100 + i);
    // Bar b starts at column 2 + 4b, 2 + 2b or 2 + b for resolutions 0, 1 and 2. Bar 17 at
    // resolution 0 therefore starts at 70, and bar 71 at resolution 2 at 73.
    struct Case {
        int resolution, bar, firstColumn, width;
    } cases[] = {{0, 0, 2, 3}, {0, 17, 70, 3}, {1, 0, 2, 1}, {1, 35, 72, 1}, {2, 0, 2, 1}, {2, 71, 73, 1}};
    for (const Case& c : cases) {
        for (int colorMode : {0, 1}) {
            uint8_t frame[kAnalyserFrameBytes] = {};
            DrawAnalyserBar(frame, pens, c.resolution, c.bar, 4, 9, true, colorMode);
            for (int row = 0; row < 16; ++row) {
                for (int col = 0; col < kAnalyserWidth; ++col) {
                    const bool inColumn = col >= c.firstColumn && col < c.firstColumn + c.width;
                    int expected = 0;
                    // Height 4 fills rows 11 to 14 and leaves row 15 empty. Colour mode 0 counts
                    // pens down from the bar's top, so row 11 takes pen 2; mode 1 ties the pen to
                    // the row, so row 11 takes pen 12.
                    if (inColumn && row >= 11 && row <= 14) expected = 100 + (colorMode == 0 ? 2 + row - 11 : row + 1);
                    // The peak comes second because its pen 23 replaces whatever is expected in
                    // that row.
                    if (inColumn && row == 15 - 9) expected = 123;
                    ASSERT_EQ(frame[row * kAnalyserWidth + col], expected)
                        << c.resolution << " " << c.bar << " mode " << colorMode << " at " << row << "," << col;
                }
            }
        }
    }
    EXPECT_EQ(AnalyserBarCount(0), 18);
    EXPECT_EQ(AnalyserBarCount(1), 36);
    EXPECT_EQ(AnalyserBarCount(2), 72);
}

// The job points into arrays that the fixture owns, so a test sees directly what the feed wrote.
// There is room for two slots and two frames, which lets a test address block 1 as well as block
// 0.
class EngineFeed : public ::testing::Test {
protected:
    void SetUp() override {
        engine = EngineCreate();
        ASSERT_TRUE(engine);
        for (int i = 0; i < kAnalyserPenCount; ++i) pens[i] = uint8_t(100 + i);
        std::memset(background, 1, sizeof background);
        // 0xEE is neither the background nor a pen, so it marks pixels the feed has not touched.
        std::memset(frames, 0xEE, sizeof frames);
        job.leftAccumulator = left;
        job.rightAccumulator = right;
        job.analyserBackground = background;
        job.analyserFrameSlot = frames;
        job.pens = pens;
        job.barHeights = bars;
        job.peakHeights = peaks;
        job.leftSpectrum = leftSlots;
        job.rightSpectrum = rightSlots;
        job.drawFrames = 1;
        job.visMode = 3;
        job.trackLayer = 3;
        // The fixture's own address is a value the tests can recognise when they find it in a
        // slot.
        job.trackInfo = this;
        engine->channels = 2;
    }
    EngineStatePtr engine;
    EngineJob job;
    float left[576] = {}, right[576] = {};
    uint8_t background[kAnalyserFrameBytes], frames[2 * kAnalyserFrameBytes];
    uint8_t pens[kAnalyserPenCount];
    uint32_t bars[72] = {}, peaks[72] = {};
    uint8_t leftSlots[2 * kAnalysisSlotBytes] = {}, rightSlots[2 * kAnalysisSlotBytes] = {};
};

TEST_F(EngineFeed, SilentBlocksAndBarsFallingByThree) {
    bars[0] = 9;
    // Three silent blocks take the bar from 9 to 6, 3 and 0.
    for (int block = 0; block < 3; ++block) EngineAnalyserFeed(*engine, job, 0, true, 0);
    EXPECT_EQ(bars[0], 0u);
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(leftSlots[i] | rightSlots[i], 0);
    const void* stored = nullptr;
    // The track pointer follows the 512 two-byte values. It is copied out because a byte array
    // need not be aligned for a pointer.
    std::memcpy(&stored, leftSlots + 1024, sizeof stored);
    EXPECT_EQ(stored, this);
}

TEST_F(EngineFeed, ABlockThatDidNotDecodeKeepsItsPicture) {
    left[3] = 100.0f;
    EngineAnalyserFeed(*engine, job, 1, false, 0);
    for (size_t i = 0; i < kAnalyserFrameBytes; ++i) ASSERT_EQ(frames[kAnalyserFrameBytes + i], 0xEE);
    for (size_t i = 0; i < 1024; ++i) ASSERT_EQ(leftSlots[kAnalysisSlotBytes + i], 0);
    // The accumulator must survive the skipped block, since the decoded call below turns this same
    // 100 into value 3 of the slot, at bytes 6 and 7.
    EXPECT_EQ(left[3], 100.0f);
    const void* stored = nullptr;
    std::memcpy(&stored, leftSlots + kAnalysisSlotBytes + 1024, sizeof stored);
    EXPECT_EQ(stored, this);
    EngineAnalyserFeed(*engine, job, 1, true, 0);
    EXPECT_EQ(frames[kAnalyserFrameBytes], 1);
    EXPECT_NE(leftSlots[kAnalysisSlotBytes + 6] | leftSlots[kAnalysisSlotBytes + 7], 0);
}

TEST_F(EngineFeed, LevelMeterHolds) {
    job.visMode = 2;
    std::vector<int16_t> out(2048, -32768);
    // out points just past the last sample and outCount counts bytes, so the samples to measure
    // lie before the pointer.
    engine->out = out.data() + out.size();
    engine->outCount = uint32_t(out.size() * 2);
    EngineAnalyserFeed(*engine, job, 0, true, 0);
    EXPECT_EQ(frames[2 * kAnalyserWidth + 4 + 4 * 15], 102); // all 16 segments
    EXPECT_EQ(frames[13 * kAnalyserWidth + 6 + 4 * 15], 102);
    EXPECT_EQ(engine->leftHold, 15u);
    std::fill(out.begin(), out.end(), int16_t(32767));
    // Clearing the holds makes the next reading come from 32767 alone. That is just short of full
    // scale and lights 15 segments, so segment 15 stays dark and segment 14 takes pen 3.
    engine->leftHold = engine->rightHold = 0;
    EngineAnalyserFeed(*engine, job, 0, true, 0);
    EXPECT_EQ(frames[2 * kAnalyserWidth + 4 + 4 * 15], 1);
    EXPECT_EQ(frames[2 * kAnalyserWidth + 4 + 4 * 14], 103);
    // Fewer than 1024 bytes output: the holds only fall.
    engine->outCount = 1023;
    EngineAnalyserFeed(*engine, job, 0, true, 0);
    // Segment 14 was the highest lit, and one feed without enough output lowers the hold by one
    // step to 13.
    EXPECT_EQ(engine->leftHold, 13u);
}

TEST_F(EngineFeed, HighResolutionBarsWithPeaks) {
    job.visMode = 4;
    job.visResolution = 2;
    for (float& v : left) v = 16.0f;
    for (float& v : right) v = 16.0f;
    EngineAnalyserFeed(*engine, job, 0, true, 0);
    for (int b = 0; b < 72; ++b) {
        EXPECT_EQ(bars[b], 15u) << b;
        EXPECT_EQ(frames[0 * kAnalyserWidth + 2 + b], 123) << b; // the peak in row 15 - 15
        // A bar of height 15 starts in row 0, so row 14 takes pen 2 + 14 = 16. The peak covers the
        // bar's own pixel in row 0.
        EXPECT_EQ(frames[14 * kAnalyserWidth + 2 + b], 116) << b;
    }
    // The last of the 72 bars is in column 73, so column 74 must still be background.
    EXPECT_EQ(frames[14 * kAnalyserWidth + 74], 1);
}

}  // namespace
