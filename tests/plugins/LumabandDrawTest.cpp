// Lumaband's picture from given slots and samples: where the bars, peaks and
// trace go, how heights fall, and a sine analysed by the player lighting the
// columns of its frequency.
#include "plugins/client/PluginDraw.h"
#include "plugins/lumaband/LumabandDraw.h"
#include "plugins/PluginSlots.h"

#include <gtest/gtest.h>

namespace {

using plugtest::Frames;
using plugtest::Slot;

class LumabandDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int k = 0; k < 128; ++k)
            pens.gradient[std::size_t(k)] = std::uint8_t(100 + k);
        pens.trace = 50;
    }
    std::uint8_t At(int x, int y) const { return picture.pixels[std::size_t(y * kLumabandWidth + x)]; }
    void Draw() { DrawLumabandFrame(picture, pens, left.data(), right.data(), frames.data()); }

    LumabandPens pens;
    LumabandPicture picture;
    Slot left{}, right{};
    Frames frames{};
};

TEST_F(LumabandDraw, SilenceShowsPeakMarksOnTheBaseAndAFlatTrace)
{
    Draw();
    for (int x = 0; x < kLumabandWidth; ++x) {
        SCOPED_TRACE(x);
        const bool drawn = x >= 1 && x <= 510;
        for (int y = 0; y < kLumabandHeight; ++y) {
            std::uint8_t want = kLumabandBackgroundPen;
            if (drawn && y == 130)
                want = kLumabandPeakPen;
            if (drawn && y == 65)
                want = pens.trace;
            ASSERT_EQ(At(x, y), want) << "row " << y;
        }
    }
}

TEST_F(LumabandDraw, TraceRowsFollowTheSamples)
{
    struct Case {
        std::int16_t sample;
        int row;
    };
    const Case cases[] = {{-32768, 129}, {32767, 2}, {0, 65}, {512, 64}, {-512, 66}, {511, 65}, {-1, 66}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sample);
        LumabandPicture fresh;
        picture = fresh;
        frames.fill(0);
        plugtest::SetSample(frames, 7, 0, c.sample);   // left half, column 7
        plugtest::SetSample(frames, 20, 1, c.sample);  // right half, column 275
        Draw();
        EXPECT_EQ(At(7, c.row), pens.trace);
        EXPECT_EQ(At(275, c.row), pens.trace);
    }
}

TEST_F(LumabandDraw, FullBarUsesTheGradientWithItsPeakAbove)
{
    // Left column x shows entry 256 - x; right column 255 + i shows entry i.
    plugtest::SetWord(left, 4 * (256 - 40), 0xFFFF);
    plugtest::SetWord(right, 4 * 9, 0xFFFF);
    Draw();
    for (int column : {40, 264}) {
        SCOPED_TRACE(column);
        // The flat trace is drawn over the bar, in row 65.
        for (int k = 0; k < 127; ++k)
            ASSERT_EQ(At(column, 130 - k), k == 65 ? pens.trace : std::uint8_t(100 + k)) << k;
        EXPECT_EQ(At(column, 3), kLumabandPeakPen);
        EXPECT_EQ(At(column, 2), kLumabandBackgroundPen);
        // Its neighbours stay silent.
        EXPECT_EQ(At(column + 1, 129), kLumabandBackgroundPen);
        EXPECT_EQ(At(column + 1, 130), kLumabandPeakPen);
    }
}

TEST_F(LumabandDraw, HeightsFallAfterEachFrame)
{
    struct Case {
        std::uint8_t peak, bar, peakAfter, barAfter;
    };
    const Case cases[] = {{100, 100, 96, 83}, {50, 50, 48, 41}, {5, 5, 4, 1}, {1, 1, 1, 1},
                          {127, 127, 123, 110}, {33, 33, 31, 24}, {2, 2, 1, 1}, {0, 0, 0, 0}};
    for (const Case &c : cases) {
        std::uint8_t peak = c.peak, bar = c.bar;
        plugclient::FallHeights(peak, bar);
        EXPECT_EQ(peak, c.peakAfter) << int(c.peak);
        EXPECT_EQ(bar, c.barAfter) << int(c.bar);
    }
    // In the picture: a bar of 100 then silence shows 83 high, peak at 96.
    plugtest::SetEntry(left, 256 - 10, 100);
    Draw();
    left.fill(0);
    Draw();
    EXPECT_EQ(At(10, 130 - 82), pens.gradient[82]);
    EXPECT_EQ(At(10, 130 - 83), kLumabandBackgroundPen);
    EXPECT_EQ(At(10, 130 - 96), kLumabandPeakPen);
    // Long after, a one-pixel bar and its peak mark stay.
    for (int i = 0; i < 200; ++i)
        Draw();
    EXPECT_EQ(At(10, 130), pens.gradient[0]);
    EXPECT_EQ(At(10, 129), kLumabandPeakPen);
    EXPECT_EQ(At(10, 128), kLumabandBackgroundPen);
}

TEST_F(LumabandDraw, AnAnalysedSineLightsTheColumnsOfItsFrequency)
{
    // 96 cycles per 1024 frames: bin 96, entry 48, left column 208; the
    // right channel at 192 cycles: bin 192, entry 96, column 351.
    ASSERT_TRUE(plugtest::AnalysedSine(96, 192, left, right));
    Draw();
    auto barHeight = [&](int x) {
        int h = 0;
        while (h < 127 && At(x, 130 - h) != kLumabandBackgroundPen && At(x, 130 - h) != kLumabandPeakPen)
            ++h;
        return h;
    };
    int bestLeft = 1, bestRight = 256;
    for (int x = 1; x <= 255; ++x)
        if (barHeight(x) > barHeight(bestLeft))
            bestLeft = x;
    for (int x = 256; x <= 510; ++x)
        if (barHeight(x) > barHeight(bestRight))
            bestRight = x;
    EXPECT_EQ(bestLeft, 208);
    EXPECT_EQ(bestRight, 351);
    EXPECT_EQ(barHeight(208), 127);
    EXPECT_LT(barHeight(150), barHeight(208) - 20);
}

TEST(PluginTitle, FormatsAndCutsWholeCharacters)
{
    EXPECT_EQ(plugclient::FormatPluginTitle("Song", 256), "Tarnvale: Song");
    const std::string longTitle(2000, 'x');
    EXPECT_EQ(plugclient::FormatPluginTitle(longTitle, 256).size(), 255u);
    // A two-byte character that would straddle the end is left out whole.
    std::string accented(244, 'a');
    accented += "\xC3\xA9\xC3\xA9";
    const std::string cut = plugclient::FormatPluginTitle(accented, 256);
    EXPECT_EQ(cut.size(), 10u + 244u);
    EXPECT_EQ(plugclient::FormatPluginTitle(accented, 258).size(), 10u + 244u + 2u);
}

} // namespace
