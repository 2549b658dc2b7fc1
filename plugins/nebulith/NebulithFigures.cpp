// The figure parameters, their animation and the points of each figure.
// Single precision throughout, as the golden values were made.
#include "plugins/nebulith/NebulithFigures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace nebulith {

namespace {

// Turns a unit-space coordinate into pixels from the centre: s is the size of one pixel, so with s
// = 1/160 a coordinate of 0.5 becomes 80.
std::int32_t ToPixels(float c, float s) noexcept
{
    const float value = c / s;
    // Written as a negated range test so that a NaN, which fails both comparisons, is caught as
    // well. Converting such a value or one beyond the integer range would be undefined.
    if (!(value > -1.0e6f && value < 1.0e6f))
        return 0x7FFFFFF; // far outside: never plotted
    return static_cast<std::int32_t>(value);
}

std::int16_t LeftSample(std::span<const std::uint8_t> samples, std::int32_t frame) noexcept
{
    // A frame is four bytes, left sample first. Only the left two have to be present, and they are
    // copied out because a byte span promises no alignment.
    const std::size_t at = std::size_t(frame) * 4;
    if (at + 2 > samples.size())
        return 0;
    std::int16_t left = 0;
    std::memcpy(&left, samples.data() + at, sizeof left);
    return left;
}

} // namespace

void InitFigure(int figure, FigureLayer &layer) noexcept
{
    layer.figure = figure;
    // Figures without a case below run with all parameters at zero. The others draw new random
    // ones on each call, so a second call for the same figure changes its look.
    layer.k = {};
    auto &k = layer.k;
    switch (figure) {
    case 3:
        k[0] = RandomQ(11000) + 0.7f;
        break;
    case 4: {
        const auto n = static_cast<std::int32_t>(0.99f * RandomQ(40000));
        k[0] = static_cast<float>(n + 2);
        // A rose curve cos(n * a) closes after half a turn for an odd n and after a full turn for
        // an even one. So 3 petals need an angle of pi, and a factor of 4 needs 2 pi to draw its 8
        // petals.
        k[1] = (n + 2) % 2 ? std::numbers::pi_v<float> : 2.0f * std::numbers::pi_v<float>;
        k[2] = RandomQ(2000) + 0.2f;
        k[3] = RandomQ(2199) + 0.65f;
        break;
    }
    case 5:
        k[0] = RandomQ(4000) + 0.25f;
        break;
    case 7:
        // k[1] stays zero here: SpiralArm gives arms 0 and 1 the same k[0].
        k[0] = 0.5f * std::cos(RandomQ(6000) + 0.3f);
        k[2] = 0.5f * std::cos(RandomQ(8000) + 0.1f);
        k[3] = 0.5f * std::sin(RandomQ(6999) + 0.2f);
        k[4] = 0.5f * std::cos(RandomQ(3000) + 0.6f);
        break;
    case 8:
        k[0] = RandomQ(2000) + 0.5f;
        k[1] = RandomQ(12999) + 1.4f;
        break;
    case 10:
        k[0] = RandomQ(4000) + 0.3f;
        k[1] = 0.4f * k[0];
        break;
    default:
        break;
    }
}

// Works out the values from the clock alone, so nothing accumulates between frames. The meaning of
// rot depends on the figure: an angle for 1, 4, 7, 8 and 11, a cosine paired with its sine in sin
// for 2, 3, 5 and 10, and a swing between -1 and 1 for 9. FigureColumn has to read it the same
// way.
void AnimateFigure(FigureLayer &layer, std::uint32_t clock) noexcept
{
    const float tau = static_cast<float>(clock) / 10.0f;
    layer.rot = layer.sin = layer.alpha = layer.beta = 0.0f;
    layer.theta = {};
    switch (layer.figure) {
    case 1:
    case 11:
        layer.rot = 0.0003f * tau;
        break;
    case 2:
        layer.rot = std::cos(0.2f * tau);
        layer.sin = std::sin(0.2f * tau);
        break;
    case 3:
    case 5:
        layer.rot = std::cos(layer.k[0] * tau);
        layer.sin = std::sin(layer.k[0] * tau);
        break;
    case 4:
        layer.rot = tau;
        break;
    case 7:
        layer.rot = -tau;
        layer.alpha = 0.7f * std::sin(0.3f * tau);
        layer.beta = 0.7f * std::cos(0.3f * tau);
        layer.theta = {1.23213f - 0.8f * tau, -1.3f * tau, 4.45245f - 1.1f * tau, 2.13213f - 0.63f * tau};
        break;
    case 8:
        layer.rot = 0.3f * tau;
        break;
    case 9:
        layer.rot = std::sin(0.5f * tau);
        break;
    case 10:
        layer.rot = std::cos(0.18f * tau);
        layer.sin = std::sin(0.18f * tau);
        break;
    default:
        break;
    }
}

float SampleValue(std::int16_t left) noexcept
{
    // The shift leaves -32..31, so the result runs from -0.25 to about 0.242 in steps of 1/128; a
    // sample of 16384 gives 16 * 2 / 256 = 0.125.
    return static_cast<float>((left >> 10) * 2) / 256.0f;
}

namespace {

struct FigurePoint {
    float px = 0, py = 0, qx = 0, qy = 0;
};

// Figure 7: five spiral arms taking turns along the trace.
FigurePoint SpiralArm(const FigureLayer &layer, std::int32_t i, float t, float v) noexcept
{
    const auto &k = layer.k;
    float px = 0, py = 0;
    // Neighbouring columns go to different arms, so each arm gets every fifth column of the trace.
    // Arm 0 turns by rot, arms 1 to 4 by theta[0] to theta[3].
    const int arm = i % 5;
    const float e = t - 0.1f;
    const float w = 0.7f * v;
    const float offset = arm <= 1 ? k[0] : k[arm]; // K1, K1, K3, K4, K5
    const float theta = arm == 0 ? layer.rot : layer.theta[std::size_t(arm - 1)];
    const float r0 = layer.beta * e + offset;
    const float r1 = layer.alpha * e + offset;
    const float c = std::cos(theta), sn = std::sin(theta);
    switch (arm) {
    case 0:
    case 3:
        px = r0 * c - r1 * sn;
        py = w * r0 * c + r1 * sn;
        break;
    case 1:
    case 2:
        px = -(r0 * sn - r1 * c);
        py = -(w * r0 * sn + r1 * c);
        break;
    default:
        px = -r0 * c - r1 * sn;
        py = w * r0 * c - r1 * sn;
        break;
    }
    return {px, py, px, py};
}

// Both traces' points of column i of the layer's figure, in unit space.
FigurePoint FigureColumn(const FigureLayer &layer, std::int32_t i, float t, float v, float s) noexcept
{
    const float ca = layer.rot, sa = layer.sin;
    const auto &k = layer.k;
    float px = 0, py = 0, qx = 0, qy = 0;
    switch (layer.figure) {
    case 0:
        px = qx = 2.0f * t - 1.0f;
        py = qy = 0.75f * v;
        break;
    case 1: {
        const float a = 6.2831853f * t + layer.rot;
        const float rho = 0.2f * v + 0.2f;
        px = qx = rho * std::cos(a);
        py = qy = rho * std::sin(a);
        break;
    }
    case 2: {
        // d runs along a line through the centre turned by the clock, and rho stands off at right
        // angles to it, once on each side, which gives two mirrored traces.
        const float d = 2.1f * (t - 0.5f);
        const float rho = 0.25f * v + 0.2f;
        px = ca * d + sa * rho;
        py = sa * d - ca * rho;
        qx = ca * d - sa * rho;
        qy = sa * d + ca * rho;
        break;
    }
    case 3: {
        // The factor t makes the deflection grow from nothing at the centre to its full size at
        // the outer end of the ray.
        const float w = 0.4f * v * t;
        px = qx = -ca * t - sa * w;
        py = qy = ca * w - sa * t;
        break;
    }
    case 4: {
        const float a = k[2] * layer.rot + k[1] * t;
        const float rho = k[3] * std::cos(k[0] * k[1] * t) + 0.18f * v;
        px = qx = rho * std::cos(a);
        py = qy = rho * std::sin(a);
        break;
    }
    case 5: {
        const float d = 2.0f * t - 1.0f;
        // In silence e equals d and both traces are straight lines through the centre, which turn
        // in opposite directions.
        const float e = 0.6f * v + d;
        px = -ca * d - sa * e;
        py = ca * e - sa * d;
        qx = -ca * d + sa * e;
        qy = ca * e + sa * d;
        break;
    }
    case 6: {
        // g is a sine, so 1 - g * g does not fall below zero under the root, which yields the size
        // of the cosine. The second trace mirrors the first top to bottom.
        const float g = std::sin(-6.2831853f * t);
        px = qx = (2.0f * t - 1.0f) - 0.4f * v * g;
        py = 0.7f * std::cos(6.2831853f * t) + 0.4f * v * std::sqrt(1.0f - g * g);
        qy = -py;
        break;
    }
    case 7:
        return SpiralArm(layer, i, t, v);
    case 8: {
        const float a = k[1] * t + layer.rot;
        const float rho = 0.025f * v + k[0];
        px = rho * std::cos(a);
        py = rho * std::sin(a);
        qx = rho * std::cos(a + 3.14159f);
        qy = rho * std::sin(a + 3.14159f);
        break;
    }
    case 9:
        px = 0.7f * layer.rot + 0.25f * v;
        qx = -px;
        py = qy = 2.0f * (t - 0.5f);
        break;
    case 10: {
        const float w = k[1] * v + k[0];
        const float d = 2.0f * k[0] * (t - 0.5f);
        px = ca * d + sa * w;
        py = sa * d - ca * w;
        qx = ca * d - sa * w;
        qy = sa * d + ca * w;
        // Flipping every odd column left to right makes four lines out of the two, each with half
        // of the columns.
        if (i % 2) {
            px = -px;
            qx = -qx;
        }
        break;
    }
    case 11: {
        // The angle covers nearly seven turns over the trace. The absolute value keeps the radius
        // at 0.05 or more, and s, one pixel wide, thickens the points: the second lies one pixel
        // beside the first.
        const float a = 43.766877f * t - layer.rot;
        const float rho = 0.85f * std::fabs(v) + 0.05f;
        px = rho * std::cos(a);
        py = rho * std::sin(a) + (i % 2 ? s : 0.0f);
        qx = px + s;
        qy = py;
        break;
    }
    default:
        break;
    }
    return {px, py, qx, qy};
}

} // namespace

void ComputeFigure(std::span<const std::uint8_t> samples, FigureLayer &layer, std::int32_t width,
                   std::int32_t height) noexcept
{
    // The point arrays hold 2 x kMaxWidth entries and the second points start at index width, so
    // the clamped width has to be used from here on.
    width = std::clamp<std::int32_t>(width, 0, kMaxWidth);
    // The longer side sets one scale for both axes, so circles stay round, and the 1 keeps the
    // divisions valid for an empty picture. At 320 x 240, s is 1/160 and a unit coordinate of 1
    // lies 160 pixels from the centre.
    const float big = static_cast<float>(std::max({1, width, height}));
    const float s = 1.0f / (big * 0.5f);
    const float step = 1.0f / big;

    for (std::int32_t i = 0; i < width; ++i) {
        const float t = static_cast<float>(i) * step;
        const float v = SampleValue(LeftSample(samples, i));
        const FigurePoint p = FigureColumn(layer, i, t, v, s);
        layer.x[std::size_t(i)] = ToPixels(p.px, s);
        layer.y[std::size_t(i)] = ToPixels(p.py, s);
        layer.x[std::size_t(i + width)] = ToPixels(p.qx, s);
        layer.y[std::size_t(i + width)] = ToPixels(p.qy, s);
    }
}

} // namespace nebulith
