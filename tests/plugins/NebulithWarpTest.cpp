// Nebulith's warp maps and figures against their formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#include "plugins/nebulith/NebulithFigures.h"
#include "plugins/nebulith/NebulithWarp.h"

namespace nebulith {
namespace {

struct Source {
    std::int32_t x, y;
};

// Undoes entry = y * width + x, so width must be the one the map was built for. Entry 0 comes out
// as (0, 0) although it means no source; callers have to sort it out first.
Source SourceOf(std::uint32_t entry, std::int32_t width)
{
    return {std::int32_t(entry) % width, std::int32_t(entry) / width};
}

TEST(NebulithWarp, ZoomMapAt640x480MatchesTheGoldenSources)
{
    // The four pixels around the centre share the source (320, 240), and the corners take theirs
    // from further in: (0, 0) reads (25, 19). Sources that lie nearer the centre than their pixels
    // make the picture grow from frame to frame.
    struct Case {
        std::int32_t x, y, sx, sy;
    } cases[] = {
        {319, 239, 320, 240}, {320, 239, 320, 240}, {319, 240, 320, 240}, {320, 240, 320, 240},
        {0, 0, 25, 19},       {639, 479, 615, 461}, {638, 478, 614, 460},
    };
    std::vector<std::uint32_t> map(kMapEntries);
    BuildZoomMap(map, 640, 480);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        const std::uint32_t entry = map[std::size_t(c.y * 640 + c.x)];
        // The map built in one go must agree with mode 0 computed for a single pixel with default
        // parameters.
        EXPECT_EQ(entry, WarpEntry(0, {}, c.x, c.y, 640, 480));
        EXPECT_EQ(SourceOf(entry, 640).x, c.sx);
        EXPECT_EQ(SourceOf(entry, 640).y, c.sy);
    }
}

TEST(NebulithWarp, EveryModeKeepsItsSourcesInsideTheFrame)
{
    struct Size {
        std::int32_t w, h;
    } sizes[] = {{640, 480}, {320, 240}};
    std::vector<std::uint32_t> map(kMapEntries);
    for (const Size size : sizes) {
        for (int mode = 0; mode < kWarpModes; ++mode) {
            SCOPED_TRACE(testing::Message() << size.w << "x" << size.h << " mode " << mode);
            // Seeded anew for each mode, so its parameters do not depend on how many draws the
            // modes before it took, and both sizes test the same ones.
            std::srand(unsigned(1234 + mode));
            WarpParams params;
            SetWarpMode(mode, params);
            std::size_t zeros = 0;
            bool inside = true;
            for (std::int32_t y = 0; y < size.h; ++y) {
                ComputeWarpRow(map, size.w, size.h, mode, params, y);
                for (std::int32_t x = 0; x < size.w; ++x) {
                    const std::uint32_t e = map[std::size_t(y * size.w + x)];
                    if (e == 0) {
                        ++zeros;
                        continue;
                    }
                    const Source s = SourceOf(e, size.w);
                    // Sources stay off row 0 and column 0, and a full row must still fit in the
                    // buffer after them, which leaves room for neighbouring pixels. The column
                    // needs no upper check, as the remainder in SourceOf is below the width. One
                    // flag gathers the result, so a bad mode fails once and not for each pixel.
                    inside = inside && s.x >= 1 && s.y >= 1 && s.y < size.h && e + std::uint32_t(size.w) < kFrameBytes;
                }
            }
            EXPECT_TRUE(inside);
            EXPECT_LT(zeros, std::size_t(size.w) * std::size_t(size.h)); // a map, not all black
        }
    }
}

TEST(NebulithWarp, ModeFourteenGrowingDistancesBlackensTheCorners)
{
    WarpParams params;
    params.p1 = 1.5f;
    // A corner whose source would fall outside the frame gets entry 0, the mark for black, and is
    // not held at the edge. Next to the centre the source stays inside.
    EXPECT_EQ(WarpEntry(14, params, 0, 0, 640, 480), 0u);
    EXPECT_EQ(WarpEntry(14, params, 639, 479, 640, 480), 0u);
    EXPECT_NE(WarpEntry(14, params, 320, 240, 640, 480), 0u);
}

TEST(NebulithWarp, ParameterDrawsFollowTheirFormulas)
{
    // A scripted r makes q(N) = ((r >> 8) mod N) / 10000 easy to predict.
    static int value;
    // The lambda captures nothing, which lets it pass as a plain function; it reaches value only
    // because that is static. The tests change value between calls to script the next draws.
    SetRandomSource([] { return value; });
    value = 5000 << 8; // q(N) = 0.5 for N > 5000, 0 for N = 5000
    WarpParams p;
    SetWarpMode(4, p);
    EXPECT_FLOAT_EQ(p.p1, 0.5f);
    EXPECT_FLOAT_EQ(p.p2, (0.0f + 0.5f + 0.0f) * 0.01f);
    SetWarpMode(8, p);
    EXPECT_FLOAT_EQ(p.p1, 14.0f);
    EXPECT_FLOAT_EQ(p.p3, 3.5f);
    EXPECT_FLOAT_EQ(p.p4, 0.01f);
    SetWarpMode(15, p);
    EXPECT_FLOAT_EQ(p.p1, 8.5f);
    EXPECT_FLOAT_EQ(p.p4, p.p1 * 0.5f);
    // q(10000) = 0.5 gives a sign of 0.
    EXPECT_FLOAT_EQ(p.p3, 0.0f);
    // The same p has passed through all the modes above. Mode 3 leaves p1 alone, so it must still
    // hold the 8.5 that mode 15 gave it.
    const WarpParams before = p;
    SetWarpMode(3, p);
    EXPECT_EQ(p.p1, before.p1);
    // The source is global and would outlive this test. The checks above do not return on failure,
    // so this line is reached either way.
    SetRandomSource(nullptr);
}

// --- Figures ---------------------------------------------------------------

std::vector<std::uint8_t> Samples(std::int16_t left, int frames = 640)
{
    std::vector<std::uint8_t> bytes(std::size_t(frames) * 4);
    for (int i = 0; i < frames; ++i) {
        // Only the left sample of each four-byte frame is written; the right one keeps the zero
        // the vector starts with.
        std::memcpy(bytes.data() + i * 4, &left, 2);
    }
    return bytes;
}

TEST(NebulithFigures, SilenceDrawsTheLineAndTheCircles)
{
    const auto silence = Samples(0);
    FigureLayer layer;
    InitFigure(0, layer);
    AnimateFigure(layer, 7);
    ComputeFigure(silence, layer, 640, 480);
    for (int i = 0; i < 640; ++i) {
        EXPECT_EQ(layer.y[std::size_t(i)], 0);
        EXPECT_NEAR(layer.x[std::size_t(i)], i - 320, 1) << i;
        EXPECT_EQ(layer.x[std::size_t(i + 640)], layer.x[std::size_t(i)]);
    }
    struct Circle {
        int figure;
        // Radii are fractions of half the width: 0.2 * 320 = 64 and 0.05 * 320 = 16 pixels. Points
        // have whole coordinates, and rounding both by up to one pixel can move a point by 1.41,
        // hence the tolerance of 1.5.
        double radius;
    } circles[] = {{1, 0.2 * 320}, {11, 0.05 * 320}};
    for (const Circle c : circles) {
        InitFigure(c.figure, layer);
        AnimateFigure(layer, 123);
        ComputeFigure(silence, layer, 640, 480);
        for (int i = 0; i < 640; i += 2) { // even points of figure 11 sit on the circle
            const double r = std::hypot(layer.x[std::size_t(i)], layer.y[std::size_t(i)]);
            EXPECT_NEAR(r, c.radius, 1.5) << "figure " << c.figure << " point " << i;
        }
    }
}

TEST(NebulithFigures, SamplesAreQuantisedInStepsOf1024)
{
    // Steps round down and not towards zero: -1 already falls into the step of -1024, while 1023
    // is still 0. The ends are -32 / 128 = -0.25 and 31 / 128 = 0.2421875. Multiples of 1/128 are
    // exact as floats, so they can be compared for equality.
    struct Case {
        std::int16_t sample;
        float value;
    } cases[] = {{-1024, -1.0f / 128}, {-1, -1.0f / 128}, {0, 0.0f}, {1023, 0.0f}, {1024, 1.0f / 128},
                 {-32768, -0.25f},     {32767, 0.2421875f}};
    for (const Case c : cases)
        EXPECT_EQ(SampleValue(c.sample), c.value) << c.sample;
}

TEST(NebulithFigures, RoseParametersFollowThePetalCount)
{
    static int value;
    SetRandomSource([] { return value; });
    struct Case {
        int r; // scripted raw value, q(40000) = (r >> 8 mod 40000) / 10000
        // The draws are 2.5 and 1.5, giving k1 = 4 and k1 = 3. A rose with an odd factor is
        // complete after half a turn, one with an even factor only after a full turn, hence pi and
        // 2 pi for k2.
        float k1, k2;
    } cases[] = {{25000 << 8, 4.0f, 2.0f * std::numbers::pi_v<float>}, {15000 << 8, 3.0f, std::numbers::pi_v<float>}};
    for (const Case c : cases) {
        value = c.r;
        FigureLayer layer;
        InitFigure(4, layer);
        EXPECT_EQ(layer.k[0], c.k1);
        EXPECT_EQ(layer.k[1], c.k2);
    }
    SetRandomSource(nullptr);
}

TEST(NebulithFigures, FigureTenMirrorsNeighboursAboutTheVerticalAxis)
{
    std::srand(99);
    FigureLayer layer;
    InitFigure(10, layer);
    AnimateFigure(layer, 0); // Rot 1, Sin 0: the points lie on a horizontal line
    ComputeFigure(Samples(0), layer, 640, 480);
    for (int i = 0; i + 1 < 640; i += 2) {
        // Neighbours are rounded separately, so their mirrored columns may differ by up to 2,
        // while their rows must match exactly.
        EXPECT_NEAR(layer.x[std::size_t(i)], -layer.x[std::size_t(i + 1)], 2) << i;
        EXPECT_EQ(layer.y[std::size_t(i)], layer.y[std::size_t(i + 1)]) << i;
    }
}

TEST(NebulithFigures, FewerSamplesThanColumnsReadAsSilence)
{
    FigureLayer full, shortLayer;
    InitFigure(0, full);
    InitFigure(0, shortLayer);
    ComputeFigure(Samples(0), full, 640, 480);
    // Ten frames are 40 bytes, so 630 of the 640 columns have no sample. They must count as value
    // 0 and not be read from behind the block.
    ComputeFigure(Samples(0, 10), shortLayer, 640, 480);
    EXPECT_EQ(full.y, shortLayer.y);
}

} // namespace
} // namespace nebulith
