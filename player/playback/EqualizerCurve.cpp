/*
 * Turns equaliser slider values into line factors for the sound engine and into positions for the
 * skinned window. For sound, EqBandGainsDb makes decibel gains and EqLineCurve spreads them as
 * linear factors. For the picture, EqGraphCurveRows takes the band sliders directly, without the
 * preamplifier. Both curves solve for the second derivatives first and then evaluate the spline
 * with the same points; nothing is kept between calls.
 */
#include "player/playback/EqualizerCurve.h"

#include <algorithm>
#include <cassert>
#include <cmath>

namespace {

// The eleventh edge, 512, closes the last band and has to match kEqCurveLines, because EqLineCurve
// writes up to it without a check.
constexpr std::array<std::size_t, kEqBandCount + 1> kBandLines = {0, 1, 3, 6, 12, 23, 46, 93, 186, 372, 512};
constexpr std::array<float, kEqBandCount> kBandKnots = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
constexpr std::array<float, kEqBandCount> kGraphKnots = {0, 11, 23, 35, 47, 59, 71, 83, 97, 109};
// Slider steps per dB in the skinned window; the curve points of the graph.
constexpr double kSkinnedStepsPerDb = 2.08333;
constexpr float kGraphSkinnedDivisor = 1.25f;
constexpr float kGraphSystemDivisor = 1.2f;

} // namespace

void SplineSecondDerivatives(std::span<const float> x, std::span<const float> y, std::span<float> y2) noexcept
{
    const std::size_t n = x.size();
    assert(n >= 2 && n <= kSplineMaxPoints && y.size() == n && y2.size() == n);
    std::array<float, kSplineMaxPoints> u{};
    y2[0] = 0.0f;
    // Forward pass of a tridiagonal solve: until the backward pass below, y2 holds elimination
    // factors, not derivatives.
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const float sig = (x[i] - x[i - 1]) / (x[i + 1] - x[i - 1]);
        const float p = sig * y2[i - 1] + 2.0f;
        y2[i] = (sig - 1.0f) / p;
        const float slopes = (y[i + 1] - y[i]) / (x[i + 1] - x[i]) - (y[i] - y[i - 1]) / (x[i] - x[i - 1]);
        u[i] = (6.0f * slopes / (x[i + 1] - x[i - 1]) - sig * u[i - 1]) / p;
    }
    y2[n - 1] = 0.0f;
    for (std::size_t k = n - 1; k-- > 0;)
        y2[k] = y2[k] * y2[k + 1] + u[k];
}

float SplineEvaluate(std::span<const float> x, std::span<const float> y, std::span<const float> y2, float t) noexcept
{
    std::size_t lo = 0;
    std::size_t hi = x.size() - 1;
    // Bisects to the piece around t. An inner knot belongs to the piece it starts, and a t outside
    // the knots ends in an outer piece, which is then extended.
    while (hi - lo > 1) {
        const std::size_t k = (hi + lo) / 2;
        if (x[k] > t)
            hi = k;
        else
            lo = k;
    }
    const float h = x[hi] - x[lo];
    const float a = (x[hi] - t) / h;
    const float b = (t - x[lo]) / h;
    const float bend = ((a * a * a - a) * y2[lo] + (b * b * b - b) * y2[hi]) * (h * h);
    return static_cast<float>(static_cast<double>(a * y[lo] + b * y[hi]) + static_cast<double>(bend) / 6.0);
}

EqBandGains EqBandGainsDb(int32_t preamp, const EqBandValues &bands, EqScale scale) noexcept
{
    EqBandGains gains{};
    for (std::size_t i = 0; i < gains.size(); ++i) {
        const int32_t v = bands[i] - kEqSliderZero;
        const int32_t p = preamp - kEqSliderZero;
        switch (scale) {
        case EqScale::Skinned:
            // Each term rounded to single precision on its own, as the
            // stored gains have always been.
            gains[i] = static_cast<float>(v / kSkinnedStepsPerDb) + static_cast<float>(p / kSkinnedStepsPerDb);
            break;
        case EqScale::SystemStyle:
            gains[i] = 0.5f * static_cast<float>(v) + 0.5f * static_cast<float>(p);
            break;
        }
    }
    return gains;
}

void EqLineCurve(const EqBandGains &gains, std::span<float, kEqCurveLines> curve) noexcept
{
    std::array<float, kEqBandCount> y2{};
    SplineSecondDerivatives(kBandKnots, gains, y2);
    for (std::size_t b = 0; b < kEqBandCount; ++b) {
        const std::size_t len = kBandLines[b + 1] - kBandLines[b];
        for (std::size_t j = 0; j < len; ++j) {
            const auto t = static_cast<float>(static_cast<double>(b) + static_cast<double>(j) / static_cast<double>(len));
            const float dB = SplineEvaluate(kBandKnots, gains, y2, t);
            curve[kBandLines[b] + j] = static_cast<float>(std::pow(10.0, static_cast<double>(dB) / 20.0));
        }
    }
}

EqGraphRows EqGraphCurveRows(const EqBandValues &bands, EqScale scale) noexcept
{
    float divisor = kGraphSkinnedDivisor;
    switch (scale) {
    case EqScale::Skinned:
        break;
    case EqScale::SystemStyle:
        divisor = kGraphSystemDivisor;
        break;
    }
    std::array<float, kEqBandCount> y{};
    for (std::size_t i = 0; i < y.size(); ++i)
        y[i] = static_cast<float>(bands[i] - kEqSliderZero) / divisor;
    std::array<float, kEqBandCount> y2{};
    SplineSecondDerivatives(kGraphKnots, y, y2);
    EqGraphRows rows{};
    for (int c = 0; c < kEqGraphColumns; ++c) {
        const float value = SplineEvaluate(kGraphKnots, y, y2, static_cast<float>(c));
        // Skinned slider 51 gives 25 / 1.25 = 20, times 9 / 20 is 9, so row 18. The clamp is
        // needed because the spline can swing beyond its points.
        const int row = static_cast<int>(static_cast<double>(value) * 9.0 / 20.0) + 9;
        rows[static_cast<std::size_t>(c)] = std::clamp(row, 0, kEqGraphRows - 1);
    }
    return rows;
}

int EqGraphPreampY(int32_t preamp) noexcept
{
    // The half in 26.5 turns the cast into rounding: 51 gives 35.15, so 35.
    return static_cast<int>(static_cast<double>(preamp - kEqSliderZero) / 2.89 + 26.5);
}

int32_t EqSliderValueFromY(int32_t y) noexcept
{
    if (y <= 41)
        return kEqSliderTop;
    // y 42 gives 51 and 66 gives 27; below the rest, 70 gives 25 and 95 gives 0.
    if (y <= 66)
        return 93 - y;
    if (y <= 69)
        return kEqSliderZero;
    if (y <= 95)
        return 95 - y;
    return 0;
}
