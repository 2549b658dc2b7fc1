// The nineteen warp mappings and their parameters. Everything is single
// precision and the build keeps FMA contraction off, so that truncation
// lands where the golden values say.
#include "plugins/nebulith/NebulithWarp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace nebulith {

namespace {

// Never null, since SetRandomSource puts std::rand back when given null. All draws go through it,
// so a fixed source makes the effect repeatable.
RandomSource gRandom = &std::rand;

// Out-of-range and NaN floats must never reach an integer conversion.
bool ToCoordinate(float value, std::int32_t &out) noexcept
{
    // Written as a negated range test because every comparison with NaN is false, so NaN is
    // rejected together with values that are too large.
    if (!(value > -1.0e6f && value < 1.0e6f))
        return false;
    out = static_cast<std::int32_t>(value);
    return true;
}

float Sign(float value) noexcept
{
    return value > 0.0f ? 1.0f : (value < 0.0f ? -1.0f : 0.0f);
}

} // namespace

void SetRandomSource(RandomSource source) noexcept
{
    gRandom = source ? source : &std::rand;
}

std::int32_t NextRandom() noexcept
{
    // Clearing the sign bit gives 0..2147483647, so callers that shift by 24 get 0..127 and can
    // use % without a negative result.
    return static_cast<std::int32_t>(gRandom()) & 0x7FFFFFFF;
}

float RandomQ(std::int32_t n) noexcept
{
    // Gives 0 to (n - 1) / 10000 in steps of 0.0001; RandomQ(500), for example, stays below 0.05.
    // n must be positive.
    return static_cast<float>((NextRandom() >> 8) % n) / 10000.0f;
}

namespace {

// Where the point (u, v) of the unit square is taken from in the given
// mode; false for a mode that has no map.
bool WarpSource(int mode, const WarpParams &p, float u, float v, float &u2, float &v2) noexcept
{
    u2 = u;
    v2 = v;
    // A negative radius is allowed and lands on the opposite side of the centre, as happens when a
    // mode subtracts 0.015 from a smaller distance.
    const auto polar = [&](float d2, float a2) {
        u2 = d2 * std::cos(a2);
        v2 = d2 * std::sin(a2);
    };
    const auto dist = [&] { return std::sqrt(u * u + v * v); };
    const auto angle = [&] { return std::atan2(v, u); };

    switch (mode) {
    case 0:
        // Taking the source nearer to the centre makes the picture grow outwards: the pixel at u =
        // 1 shows what was at 0.925.
        u2 = u - 0.075f * u;
        v2 = v - 0.075f * v;
        break;
    case 1:
        polar(dist() - 0.015f, angle() + 0.02f);
        break;
    case 2:
        polar(dist() - 0.015f, angle() - 0.02f);
        break;
    case 3:
        polar(dist() - 0.04f, angle() - 0.005f);
        break;
    case 4: {
        const float d = dist(), a = angle();
        const float t = 6.28f * d + 2.0f * a + p.p1;
        polar(d + p.p2 * std::cos(t), a + p.p3 * std::sin(t));
        break;
    }
    case 5: {
        u2 = 0.97f * u;
        // v is never below -1, so pow gets no negative base, which with a fractional exponent
        // would give NaN. c lies in 0.4..2.4, so the shift has one sign in each half, towards the
        // middle line.
        const float c = std::cos(10.0f * std::pow(v + 1.0f, 2.7f)) + 1.4f;
        v2 = v >= 0.0f ? v - c / 40.0f : v + c / 40.0f;
        break;
    }
    case 6:
        u2 = u + 0.125f * v;
        v2 = v - u / 90.0f;
        break;
    case 7:
        u2 = u + p.p2 * std::sin(p.p1 * v);
        v2 = v + p.p2 * std::sin(p.p1 * u);
        break;
    case 8:
        u2 = u + p.p2 * std::sin(p.p3 * v);
        v2 = v + p.p4 * std::sin(p.p1 * u);
        break;
    case 9: {
        // Drawn anew for every pixel, so one row at width 640 uses up 640 random values; the
        // scatter is then frozen in the map.
        const float n = static_cast<float>((NextRandom() >> 8) % 900);
        const float d = dist();
        polar(std::sin(d), angle() - (d - 0.042f) * n / 10000.0f);
        break;
    }
    case 10: {
        const float d = dist();
        polar(d * (1.0f + 0.16f * std::atan(0.55f - d)), angle() - 0.01f);
        break;
    }
    case 11:
        u2 = 0.97f * u;
        v2 = v - (std::cos(10.0f * std::pow(v + 1.0f, 2.7f)) + 1.5f) / 40.0f;
        break;
    case 12:
        u2 = u + p.p2 * std::cos(p.p1 * u);
        v2 = v + p.p2 * std::cos(p.p1 * v);
        break;
    case 13:
        // The fmod argument is p1 * (v + 1), not negative for v >= -1, so the sawtooth shifts the
        // point by between -p2 and just under 3 * p2.
        u2 = u + p.p2 * (2.0f * std::fmod(p.p1 * v + p.p1, 2.0f) - 1.0f);
        v2 = v + p.p2 * (2.0f * std::fmod(p.p1 * (u + 1.0f), 2.0f) - 1.0f);
        break;
    case 14: {
        const float d = dist();
        polar(p.p1 * d, angle() - 0.035f * std::fabs(1.0f - d));
        break;
    }
    case 15: {
        const float d = dist();
        // The sign flips from ring to ring, so neighbouring rings turn in opposite directions.
        const float g = Sign(std::sin(p.p4 * d));
        polar(std::fabs(d + p.p2 * std::sin(p.p1 * d)), angle() - g * p.p3);
        break;
    }
    case 16: {
        const float d = dist();
        polar(d * (0.87f + 0.05f * (std::sin(15.0f * d) + 1.0f)), angle());
        break;
    }
    case 17: {
        const float n = static_cast<float>((NextRandom() >> 8) % 1099);
        // Separate statements fix the order of the two draws, which a single expression would
        // leave open. Each offset lies in about -0.055..0.055.
        const float m = static_cast<float>((NextRandom() >> 8) % 1099);
        u2 = u + n / 10000.0f - 0.055f;
        v2 = v + m / 10000.0f - 0.055f;
        break;
    }
    case 18: {
        const float d = dist();
        polar(d + 0.0119f, angle() - 0.055f * (d - 0.324f) * (d + 0.279f));
        break;
    }
    default:
        return false;
    }
    return true;
}

} // namespace

// Scales by the longer side, so circles stay round, warps the point and turns it back into a pixel
// index. In mode 0 at 640 x 480, pixel (100, 100) maps to (116.5, 110.5), is cut to (116, 110) and
// raised to (117, 111), giving 111 * 640 + 117 = 71157. The index holds only for this width.
std::uint32_t WarpEntry(int mode, const WarpParams &p, std::int32_t x, std::int32_t y, std::int32_t width,
                        std::int32_t height) noexcept
{
    const float fw = static_cast<float>(width), fh = static_cast<float>(height);
    // The 1 in the maximum keeps the scale finite for an empty picture.
    const float big = static_cast<float>(std::max({1, width, height}));
    const float s = 1.0f / (big * 0.5f);
    const float u = (static_cast<float>(x) - fw * 0.5f) * s;
    const float v = (static_cast<float>(y) - fh * 0.5f) * s;
    float u2 = u, v2 = v;
    if (!WarpSource(mode, p, u, v, u2, v2))
        return 0;

    std::int32_t sx = 0, sy = 0;
    if (!ToCoordinate(fw * 0.5f + u2 / s, sx) || !ToCoordinate(fh * 0.5f + v2 / s, sy))
        return 0;
    // Truncation pulls the lower-right half towards the centre; the increment
    // does the same for the upper-left half, so a shrinking map stays centred.
    if (sx >= 0 && sx < width / 2)
        ++sx;
    if (sy >= 0 && sy < height / 2)
        ++sy;
    if (sx < 0 || sx > width - 1 || sy < 0 || sy > height - 1)
        return 0;
    return static_cast<std::uint32_t>(sy * width + sx);
}

void ComputeWarpRow(std::span<std::uint32_t> map, std::int32_t width, std::int32_t height, int mode,
                    const WarpParams &params, std::int32_t y) noexcept
{
    // Nothing is written unless the whole picture fits the map, so a span that is too small keeps
    // its contents.
    if (y < 0 || y >= height || map.size() < std::size_t(width) * std::size_t(height))
        return;
    std::uint32_t *row = map.data() + std::size_t(y) * std::size_t(width);
    for (std::int32_t x = 0; x < width; ++x)
        row[x] = WarpEntry(mode, params, x, y, width, height);
}

void BuildZoomMap(std::span<std::uint32_t> map, std::int32_t width, std::int32_t height) noexcept
{
    // Mode 0 reads no parameters, so default ones will do and the whole map can be built at once
    // without a random draw.
    const WarpParams none;
    for (std::int32_t y = 0; y < height; ++y)
        ComputeWarpRow(map, width, height, 0, none, y);
}

// Sets only what WarpSource reads in the given mode; the other modes work with constants or their
// own draws, and p keeps its old values for them.
void SetWarpMode(int mode, WarpParams &p) noexcept
{
    switch (mode) {
    case 4: {
        p.p1 = RandomQ(31415);
        // Held in a variable so that the first draw surely comes before the second. Two draws
        // added favour the middle: p2 lies between 0.005 and 0.015.
        const float a = RandomQ(5000);
        p.p2 = (a + 0.5f + RandomQ(5000)) * 0.01f;
        const float b = RandomQ(5000);
        p.p3 = (b + 0.5f + RandomQ(5000)) * 0.1f;
        break;
    }
    case 7:
        p.p1 = RandomQ(300000) + 2.0f;
        p.p2 = RandomQ(500) + 0.01f;
        break;
    case 8:
        p.p1 = 14.0f;
        p.p2 = 0.08f;
        p.p3 = RandomQ(30000) + 3.0f;
        p.p4 = 0.01f;
        break;
    case 12:
        p.p1 = (RandomQ(120000) + 2.0f) * 2.0f;
        p.p2 = RandomQ(299) + 0.01f;
        break;
    case 13:
        p.p1 = (RandomQ(20000) + 1.0f) * 1.9f;
        p.p2 = (RandomQ(10000) + 1.0f) * 0.005f;
        break;
    case 14:
        p.p1 = RandomQ(599) + 0.95f;
        break;
    case 15: {
        p.p1 = RandomQ(160000) + 8.0f;
        p.p2 = RandomQ(500) + 0.03f;
        const float magnitude = RandomQ(60) + 0.006f;
        // The last draw only picks the direction of the turn; at exactly 0.5 Sign gives 0 and the
        // rings do not turn.
        p.p3 = magnitude * Sign(0.5f - RandomQ(10000));
        p.p4 = p.p1 * 0.5f;
        break;
    }
    default:
        break;
    }
}

} // namespace nebulith
