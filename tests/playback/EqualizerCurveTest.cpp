// The equaliser's arithmetic against values worked out by hand from the
// natural spline and the two interfaces' scales.
#include "player/playback/EqualizerCurve.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kSkinnedTop = 12.00002f; // 25 steps / 2.08333
// The spline's x axis is the band number, so the knots are one apart and x = 3.5 lies midway
// between bands 3 and 4.
constexpr std::array<float, kEqBandCount> kKnots = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

EqBandValues Flat()
{
    EqBandValues v{};
    v.fill(kEqSliderZero);
    return v;
}

// Takes a slider value, not decibels; the band must be a valid index, since the array access is
// unchecked.
EqBandValues OneBand(int band, int32_t value)
{
    EqBandValues v = Flat();
    v[static_cast<std::size_t>(band)] = value;
    return v;
}

std::array<float, kEqCurveLines> Curve(const EqBandGains &gains)
{
    std::array<float, kEqCurveLines> curve{};
    EqLineCurve(gains, curve);
    return curve;
}

float Db(float linear) { return 20.0f * std::log10(linear); }

TEST(EqualizerCurve, GainsOfBothScales)
{
    // Preamp and band add up in decibels. A SystemStyle step is 0.5 dB, so preamp 51 and band 0
    // give 12.5 - 13 = -0.5. There are 25 steps above 26 but 26 below it, hence the uneven
    // extremes.
    struct Case {
        int32_t preamp, band;
        EqScale scale;
        float dB;
    } cases[] = {
        {26, 26, EqScale::Skinned, 0.0f},
        {26, 51, EqScale::Skinned, kSkinnedTop},
        {26, 0, EqScale::Skinned, -12.48f},
        {51, 51, EqScale::Skinned, 2 * kSkinnedTop},
        {0, 26, EqScale::Skinned, -12.48f},
        {26, 51, EqScale::SystemStyle, 12.5f},
        {26, 0, EqScale::SystemStyle, -13.0f},
        {51, 0, EqScale::SystemStyle, -0.5f},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "preamp " << c.preamp << " band " << c.band << " scale "
                                        << int(c.scale));
        const EqBandGains gains = EqBandGainsDb(c.preamp, OneBand(6, c.band), c.scale);
        EXPECT_NEAR(gains[6], c.dB, 1e-4f);
        // A band left at zero must carry the preamp alone, whatever band 6 is set to.
        EXPECT_NEAR(gains[0], EqBandGainsDb(c.preamp, Flat(), c.scale)[0], 0.0f);
    }
}

TEST(EqualizerCurve, FlatSettingsGiveUnityLines)
{
    for (EqScale scale : {EqScale::Skinned, EqScale::SystemStyle}) {
        const EqBandGains gains = EqBandGainsDb(kEqSliderZero, Flat(), scale);
        for (float g : gains)
            EXPECT_EQ(g, 0.0f);
        // The comparison is exact: 0 dB has to come out as a factor of precisely 1, without
        // rounding residue.
        for (float line : Curve(gains))
            ASSERT_EQ(line, 1.0f);
    }
}

TEST(EqualizerCurve, AllBandsAtTheTopRaiseEveryLine)
{
    struct Case {
        EqScale scale;
        float dB, linear;
    } cases[] = {{EqScale::Skinned, kSkinnedTop, 3.98108f}, {EqScale::SystemStyle, 12.5f, 4.21697f}};
    for (const Case &c : cases) {
        EqBandValues top{};
        top.fill(kEqSliderTop);
        const EqBandGains gains = EqBandGainsDb(kEqSliderZero, top, c.scale);
        for (float g : gains)
            EXPECT_NEAR(g, c.dB, 1e-5f);
        // Equal knots leave the spline no curvature, so the lines all share one factor: 10^(12.5 /
        // 20) = 4.21697.
        for (float line : Curve(gains))
            ASSERT_NEAR(line, c.linear, 1e-4f);
    }
}

TEST(EqualizerCurve, OneBandRaisedMakesAPeakWithDips)
{
    const EqBandGains gains = EqBandGainsDb(kEqSliderZero, OneBand(4, kEqSliderTop), EqScale::Skinned);
    std::array<float, kEqBandCount> y2{};
    SplineSecondDerivatives(kKnots, gains, y2);
    // A natural spline has no curvature at its two ends; the solver must leave both values at
    // exactly zero.
    EXPECT_EQ(y2[0], 0.0f);
    EXPECT_EQ(y2[9], 0.0f);
    // At the knots the spline returns the gains themselves. Between two zero knots beside the peak
    // it undershoots, to -1.53 dB at 2.5 and 5.5.
    struct Point {
        float t, dB;
    } points[] = {
        {4.0f, 12.0f}, {3.5f, 7.206f}, {4.5f, 7.206f}, {3.0f, 0.0f},
        {5.0f, 0.0f},  {2.5f, -1.53f}, {5.5f, -1.53f}, {0.0f, 0.0f},
    };
    for (const Point &p : points) {
        SCOPED_TRACE(p.t);
        EXPECT_NEAR(SplineEvaluate(kKnots, gains, y2, p.t), p.dB, 0.005f);
    }
    // Band 3 owns lines 6..11 from x = 3 in sixths, band 4 lines 12..22:
    // the peak sits at line 12 and its falling half runs to line 22.
    const auto curve = Curve(gains);
    EXPECT_NEAR(Db(curve[9]), 7.206f, 0.005f); // x = 3.5
    EXPECT_NEAR(Db(curve[12]), 12.0f, 0.001f);
    for (std::size_t line = 13; line <= 22; ++line)
        EXPECT_LT(curve[line], curve[line - 1]) << line;
    EXPECT_NEAR(Db(curve[23]), 0.0f, 1e-4f); // knot 5
}

TEST(EqualizerCurve, TheLastBandReachesItsKnotOnlyAtLine372)
{
    const EqBandGains gains = EqBandGainsDb(kEqSliderZero, OneBand(9, kEqSliderTop), EqScale::Skinned);
    const auto curve = Curve(gains);
    // Line 371 is x = 8 + 185/186, still rising towards the knot.
    EXPECT_LT(curve[371], curve[372]);
    EXPECT_NEAR(Db(curve[372]), kSkinnedTop, 1e-4f);
    // Lines 373..511 go on along the last piece, up to x = 9 + 139/140.
    for (std::size_t line = 373; line < kEqCurveLines; ++line)
        ASSERT_GT(curve[line], curve[line - 1]) << line;
    EXPECT_NEAR(Db(curve[511]), 23.96f, 0.01f);
}

TEST(EqualizerCurve, GraphRowsAndPreampLine)
{
    // Flat: row 9, window y 26, in every column.
    for (EqScale scale : {EqScale::Skinned, EqScale::SystemStyle})
        for (int row : EqGraphCurveRows(Flat(), scale))
            ASSERT_EQ(row, 9);
    EXPECT_EQ(EqGraphRowY(9), 26);

    // The graph has its own scale: a Skinned step counts 0.8 dB and a decibel 0.45 rows, so value
    // 40 gives 14 x 0.8 x 0.45 = 5.04. Truncation goes towards zero, which turns -8.74 into -8 and
    // row 1, where rounding down would give row 0.
    struct Case {
        int band;
        int32_t value;
        EqScale scale;
        int column, row;
    } cases[] = {
        {0, 0, EqScale::Skinned, 0, 0},         // trunc(-9.36) + 9, the bottom
        {0, 51, EqScale::Skinned, 0, 18},       // trunc(9.0) + 9
        {4, 51, EqScale::Skinned, 47, 18},      // the knot of band 4
        {4, 40, EqScale::Skinned, 47, 14},      // 11.2 dB: trunc(5.04) + 9
        {4, 40, EqScale::SystemStyle, 47, 14},  // 11.67: trunc(5.25) + 9
        {4, 38, EqScale::Skinned, 47, 13},      // 9.6: trunc(4.32) + 9
        {4, 36, EqScale::SystemStyle, 47, 12},  // 8.33: trunc(3.75) + 9
        {9, 0, EqScale::SystemStyle, 108, 1},   // -19.41 dB: trunc(-8.74) + 9
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "band " << c.band << " value " << c.value);
        const EqGraphRows rows = EqGraphCurveRows(OneBand(c.band, c.value), c.scale);
        EXPECT_EQ(rows[static_cast<std::size_t>(c.column)], c.row);
    }
    // Two neighbours at the bottom: the curve between them dips to about
    // -25 dB, row -2 before the clamp.
    EqBandValues dip = OneBand(4, 0);
    dip[5] = 0;
    const EqGraphRows rows = EqGraphCurveRows(dip, EqScale::Skinned);
    // Columns 47 and 59 are the knots of bands 4 and 5. Without the clamp the columns between them
    // would hold negative rows.
    for (int column = 47; column <= 59; ++column)
        EXPECT_EQ(rows[static_cast<std::size_t>(column)], 0) << column;
    EXPECT_EQ(rows[46], 1);

    // Preamp 13 and 39 lie 13 steps either side of 26. At 0.36 rows a step that is 4.68, cut to 4
    // both ways: 22 and 30.
    struct Line {
        int32_t preamp;
        int y;
    } lines[] = {{0, 17}, {26, 26}, {51, 35}, {13, 22}, {39, 30}};
    for (const Line &l : lines)
        EXPECT_EQ(EqGraphPreampY(l.preamp), l.y) << l.preamp;
}

TEST(EqualizerCurve, SliderValueFromPointer)
{
    // Up to y 66 the value is 93 - y, from 70 on it is 95 - y, and both are clamped to 0..51. The
    // two pixels between them make 67, 68 and 69 all give 26, so the zero position is easier to
    // hit.
    struct Case {
        int32_t y, value;
    } cases[] = {
        {0, 51},  {30, 51}, {41, 51}, {42, 51}, {43, 50}, {66, 27}, {67, 26}, {68, 26},
        {69, 26}, {70, 25}, {94, 1},  {95, 0},  {96, 0},  {200, 0}, {-5, 51},
    };
    for (const Case &c : cases)
        EXPECT_EQ(EqSliderValueFromY(c.y), c.value) << c.y;
}

} // namespace
