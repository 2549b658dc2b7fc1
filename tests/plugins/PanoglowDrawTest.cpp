// Panoglow's picture from given slots: the column layouts of F1-F3, bars
// with their reflection, peaks that stop falling at 1, the title layout, and
// a sine analysed by the player lighting the columns of its frequency.
#include "plugins/panoglow/PanoglowDraw.h"
#include "plugins/PluginSlots.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using plugtest::Slot;

// The picture lives as long as the test, so bar and peak heights carry over from one Draw to the
// next. Tests of falling bars rely on this; tests of separate layouts must start a new picture.
class PanoglowDraw : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Flipping the top bit turns 0 into 128 and 128 into 0. The pens stay distinct but differ
        // from their index, so a picture that stored the index instead of the pen would fail.
        for (int k = 0; k < kPanoglowPenCount; ++k)
            pens[std::size_t(k)] = std::uint8_t(k ^ 0x80); // distinct from 1 and 2 where it matters
    }
    std::uint8_t At(int x, int y) const { return picture.pixels[std::size_t(y * kPanoglowWidth + x)]; }
    void Draw(PanoglowColumns columns = {}) { DrawPanoglowFrame(picture, pens, columns, left.data(), right.data()); }
    // The columns that show anything but the background.
    std::set<int> DrawnColumns() const
    {
        // Works on silent input too, because a drawn column without sound still shows its peak on
        // the base line.
        std::set<int> out;
        for (int x = 0; x < kPanoglowWidth; ++x)
            for (int y = 0; y < kPanoglowHeight; ++y)
                if (At(x, y) != kPanoglowBackgroundPen)
                    out.insert(x);
        return out;
    }

    PanoglowPens pens{};
    PanoglowPicture picture;
    Slot left{}, right{};
};

TEST_F(PanoglowDraw, ColumnLayoutsOfTheFunctionKeys)
{
    struct Case {
        const char *key;
        PanoglowColumns columns;
        int leftFirst, leftLast, rightFirst, rightLast, stride;
    };
    // F1 draws 255 columns a side, F2 128 and F3 64. The left half starts at column 1 in each
    // layout; on the right the offset moves the start from 256 to 257.
    const Case cases[] = {{"F1", {1, 0}, 1, 255, 256, 510, 1},
                          {"F2", {2, 1}, 1, 255, 257, 511, 2},
                          {"F3", {4, 1}, 1, 253, 257, 509, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        picture = PanoglowPicture{};
        Draw(c.columns);
        std::set<int> want;
        for (int x = c.leftFirst; x <= c.leftLast; x += c.stride)
            want.insert(x);
        for (int x = c.rightFirst; x <= c.rightLast; x += c.stride)
            want.insert(x);
        EXPECT_EQ(DrawnColumns(), want);
    }
}

TEST_F(PanoglowDraw, BarsHaveADarkReflectionAndPeaksAMark)
{
    // The left half is mirrored: entry n stands at column 256 - n, so low entries meet in the
    // middle. On the right it is 255 + n + offset, and the default layout has an offset of 1.
    plugtest::SetEntry(left, 256 - 51, 20); // column 51
    plugtest::SetEntry(right, 3, 127);      // column 255 + 3 + 1
    Draw();
    for (int k = 0; k < 20; ++k) {
        ASSERT_EQ(At(51, 130 - k), pens[std::size_t(k)]) << k;
        ASSERT_EQ(At(51, 131 + k), pens[std::size_t(128 + k)]) << k;
    }
    // The base line lies between rows 130 and 131. A bar of 20 fills rows 130 up to 111 with its
    // peak at 130 - 20 = 110; the reflection fills 131 to 150 with its mark at 131 + 20 = 151. The
    // tallest bar, 127, ends at rows 4 and 257 with marks at 3 and 258.
    EXPECT_EQ(At(51, 110), kPanoglowPeakPen);
    EXPECT_EQ(At(51, 151), pens[255]);
    EXPECT_EQ(At(51, 109), kPanoglowBackgroundPen);
    EXPECT_EQ(At(51, 152), kPanoglowBackgroundPen);
    EXPECT_EQ(At(259, 4), pens[126]);
    EXPECT_EQ(At(259, 257), pens[128 + 126]);
    EXPECT_EQ(At(259, 3), kPanoglowPeakPen);
    EXPECT_EQ(At(259, 258), pens[255]);
}

TEST_F(PanoglowDraw, AfterAnySoundTheFourMiddleRowsStayMarked)
{
    plugtest::SetEntry(left, 256 - 1, 90);
    Draw();
    left.fill(0);
    // Enough silent frames for a height of 90 to fall as far as it can. The bar ends at 1 and not
    // at 0, so one row stays lit on each side of the base line, with its mark beyond.
    for (int i = 0; i < 200; ++i)
        Draw();
    EXPECT_EQ(At(1, 130), pens[0]);
    EXPECT_EQ(At(1, 131), pens[128]);
    EXPECT_EQ(At(1, 129), kPanoglowPeakPen);
    EXPECT_EQ(At(1, 132), pens[255]);
    EXPECT_EQ(At(1, 128), kPanoglowBackgroundPen);
    EXPECT_EQ(At(1, 133), kPanoglowBackgroundPen);
    // A column that never had sound keeps its peak on the base line only.
    EXPECT_EQ(At(3, 130), kPanoglowPeakPen);
    EXPECT_EQ(At(3, 131), pens[255]);
}

TEST_F(PanoglowDraw, SkippedColumnsKeepTheirHeights)
{
    plugtest::SetEntry(left, 256 - 2, 60); // column 2: drawn only with F1
    Draw({1, 0});
    // The stored height is the one after this frame's fall, 60 - 4 - 4 - 1 = 51. The second Draw
    // skips column 2, so the height must not fall further.
    EXPECT_EQ(picture.leftBar[2], 60 - 4 - 4 - 1);
    Draw({2, 1});
    EXPECT_EQ(picture.leftBar[2], 60 - 4 - 4 - 1) << "not drawn, not changed";
}

TEST_F(PanoglowDraw, AnAnalysedSineLightsTheColumnsOfItsFrequency)
{
    // Bin 96 is entry 48: left column 208, and with F1 right column 303.
    ASSERT_TRUE(plugtest::AnalysedSine(96, 96, left, right));
    Draw({1, 0});
    auto barHeight = [&](int x) {
        int h = 0;
        // Counts rows upwards from the base line until it meets background or peak. Bars above the
        // line use table entries 0 to 127, which SetUp gave the pens 128 to 255, so a bar row is
        // not taken for either.
        while (h < 127 && At(x, 130 - h) != kPanoglowBackgroundPen && At(x, 130 - h) != kPanoglowPeakPen)
            ++h;
        return h;
    };
    EXPECT_EQ(barHeight(208), 127);
    EXPECT_EQ(barHeight(303), 127);
    for (int x : {20, 100, 250, 260, 400, 500})
        EXPECT_LT(barHeight(x), 100) << x;
}

TEST(PanoglowTitle, LayoutAtTheTopAndTheBottom)
{
    struct Case {
        int position, w, h;
        PanoglowTitleLayout want;
    };
    // The text is centred with halves dropped: (640 - 51) / 2 = 294. The baseline is h + 4 at the
    // top and 474 at the bottom, and the band runs from baseline - h - 1 to baseline + 1, as in
    // 474 - 10 - 1 = 463 and 475.
    const Case cases[] = {{TITLE_Top, 100, 10, {270, 14, 3, 15}},
                          {TITLE_Bottom, 100, 10, {270, 474, 463, 475}},
                          {TITLE_Top, 639, 13, {0, 17, 3, 18}},
                          {TITLE_Bottom, 51, 8, {294, 474, 465, 475}}};
    for (const Case &c : cases) {
        const PanoglowTitleLayout got = LayoutPanoglowTitle(c.position, c.w, c.h);
        EXPECT_EQ(got.x, c.want.x);
        EXPECT_EQ(got.baseline, c.want.baseline);
        EXPECT_EQ(got.bandTop, c.want.bandTop);
        EXPECT_EQ(got.bandBottom, c.want.bandBottom);
    }
}

TEST(PanoglowPens, TableRunsRedToWhiteOverADarkReflection)
{
    struct Case {
        int index;
        std::uint32_t r, g, b;
    };
    // Green rises over entries 0 to 63 and blue over 64 to 127, in steps of 0x04000000: 63 steps
    // give 0xFC000000. Entries from 128 repeat this at a third of the brightness, so full is
    // 0x55555555 and a step 0x01555555.
    const Case cases[] = {{0, 0xFFFFFFFF, 0, 0},
                          {63, 0xFFFFFFFF, 0xFC000000, 0},
                          {64, 0xFFFFFFFF, 0xFFFFFFFF, 0},
                          {127, 0xFFFFFFFF, 0xFFFFFFFF, 0xFC000000},
                          {128, 0x55555555, 0, 0},
                          {191, 0x55555555, 63 * 0x01555555u, 0},
                          {255, 0x55555555, 0x55555555, 63 * 0x01555555u}};
    for (const Case &c : cases) {
        const PenRgb got = PanoglowPenColour(c.index);
        EXPECT_EQ(got.r, c.r) << c.index;
        EXPECT_EQ(got.g, c.g) << c.index;
        EXPECT_EQ(got.b, c.b) << c.index;
    }
}

} // namespace
