// The Flarix effect: fade, two mirrored spectrum halves, peaks and the
// scaled write.
#include "plugins/flarix/FlarixEffect.h"

#include <algorithm>
#include <cstring>

#include "platform/gui/GuiDrawing.h"

namespace flarix {

namespace {

// How far a column's height spreads into its higher-frequency neighbour:
// v >> entry. Nothing for the 32 lowest columns of each half.
constexpr std::array<std::uint16_t, 128> MakeCarryShifts()
{
    std::array<std::uint16_t, 128> t{};
    // Higher indexes lie nearer the middle of the picture. From 96 up the shift is 8, which turns
    // an 8-bit height into 0; below 56 half of the height carries on outwards.
    for (std::size_t i = 0; i < t.size(); ++i)
        t[i] = i < 56 ? 1 : i < 80 ? 2 : i < 88 ? 3 : i < 96 ? 4 : 8;
    return t;
}
constexpr auto kCarryShift = MakeCarryShifts();

std::uint8_t RawHeight(std::span<const std::uint8_t> slot, std::size_t bin) noexcept
{
    // A slot may be short or empty. Bin k needs bytes 2k and 2k + 1, so bin 511 needs a slot of at
    // least 1024 bytes.
    if (bin * 2 + 2 > slot.size())
        return 0;
    std::uint16_t value = 0;
    std::memcpy(&value, slot.data() + bin * 2, sizeof value);
    // Keeps the top six bits, a height of 0 to 63: 0x8000 gives 32.
    return std::uint8_t(value >> 10);
}

void SetPixel(EffectPicture &p, std::int32_t column, std::int32_t row, std::uint32_t colour) noexcept
{
    if (column >= 0 && column < kPictureWidth && row >= 0 && row < kPictureHeight)
        p.pixels[std::size_t(row * kPictureWidth + column)] = colour;
}

// Where one column reads its height and its colours. DrawEffectFrame fills it differently for each
// half, so DrawColumn needs no notion of left and right.
struct ColumnPlan {
    std::size_t bin;
    std::int32_t pictureColumn;
    std::size_t lineRow;     // line field row
    std::size_t peakColumn;  // peak field column
};

// One column: level rises, line and peak are drawn, then both fall.
std::uint8_t DrawColumn(EffectPicture &p, EffectHalf &half, const EffectSettings &s, std::size_t i,
                        std::uint8_t v, const ColumnPlan &plan) noexcept
{
    // Only a higher level restarts the age. A level that merely equals the peak lets it grow old
    // and start to fall.
    if (v > half.peak[i]) {
        half.peak[i] = v;
        half.age[i] = 0;
    }
    if (v > half.line[i])
        half.line[i] = v;

    const int level = half.line[i], height = s.Byte(kLineHeight);
    // Only the top part of the line is drawn: level 20 with height 2 gives k = 18 and 19, which
    // are rows 45 and 44 and their mirrors 82 and 83.
    for (int k = level > height ? level - height : 0; k < level; ++k) {
        const std::uint32_t colour = p.lineField[plan.lineRow * kFieldSize + std::size_t(k)];
        SetPixel(p, plan.pictureColumn, 63 - k, colour);
        SetPixel(p, plan.pictureColumn, 64 + k, colour);
    }
    const int peak = half.peak[i];
    // The age picks the row of the peak field, so it must stay within 0 to 63; the cap at 63 below
    // holds it there.
    const std::uint32_t peakColour = p.peakField[std::size_t(half.age[i]) * kFieldSize + plan.peakColumn];
    SetPixel(p, plan.pictureColumn, 63 - peak, peakColour);
    SetPixel(p, plan.pictureColumn, 64 + peak, peakColour);
    ++half.age[i];
    if (half.age[i] > s.Byte(kMaxPeakAge))
        half.peak[i] = FallLevel(half.peak[i], s.Byte(kPeakDecay));
    if (half.age[i] > 62)
        half.age[i] = 63;
    half.line[i] = FallLevel(half.line[i], s.Byte(kLineDecay));
    // The fresh level goes back, not the held line, so the carry into the next column follows the
    // present spectrum.
    return v;
}

// The raw height plus the carry from the previous column, held to the
// picture: a loud bin (0xFFFF gives 63) plus a carry of up to half the
// neighbour would reach about 126 and draw far outside the picture.
std::uint8_t ColumnLevel(std::uint8_t raw, std::uint8_t previous, bool first, std::uint16_t shift) noexcept
{
    // Raw 10 after a neighbour of 40 with shift 1 gives 30.
    const int v = raw + (first ? 0 : previous >> shift);
    return std::uint8_t(std::min<int>(v, kMaxLevel));
}

} // namespace

std::uint8_t FallLevel(std::uint8_t value, std::uint8_t step) noexcept
{
    int v = value;
    // The value is tested again after each subtraction, so high values fall faster. With step 3,
    // 40 passes the thresholds 32 and 4 and goes 37, 34, then 33 with the last decrement; 4 only
    // drops to 3.
    for (int threshold : {96, 64, 32, 4})
        if (v > threshold)
            v -= step;
    // Even with step 0 a value sinks by one a call, so lines and peaks always reach the middle.
    if (v != 0)
        --v;
    return std::uint8_t(std::max(v, 0));
}

void BuildColorGradient(ColourField &field, std::uint32_t c0, std::uint32_t c1, std::uint32_t c2,
                        std::uint32_t c3) noexcept
{
    const auto channel = [](std::uint32_t c, int shift) { return static_cast<float>((c >> shift) & 0xFF); };
    for (int y = 0; y < kFieldSize; ++y) {
        const float v = static_cast<float>(y) / 64.0f;
        for (int x = 0; x < kFieldSize; ++x) {
            const float u = static_cast<float>(x) / 64.0f;
            std::uint32_t pixel = 0xFF000000u;
            for (int shift : {16, 8, 0}) {
                // The four weights add up to 1. At x = 0, y = 0 the result is exactly c2; the
                // other corners are only approached, as u and v end at 63/64.
                const float value = channel(c0, shift) * (1.0f - u) * v + channel(c1, shift) * u * v +
                                    channel(c2, shift) * (1.0f - u) * (1.0f - v) +
                                    channel(c3, shift) * u * (1.0f - v);
                pixel |= std::uint32_t(std::clamp(value, 0.0f, 255.0f)) << shift;
            }
            field[std::size_t(y * kFieldSize + x)] = pixel;
        }
    }
}

void BuildColourFields(EffectPicture &p, const EffectSettings &s) noexcept
{
    BuildColorGradient(p.lineField, s.Colour(0, 0), s.Colour(0, 1), s.Colour(0, 2), s.Colour(0, 3));
    BuildColorGradient(p.peakField, s.Colour(1, 0), s.Colour(1, 1), s.Colour(1, 2), s.Colour(1, 3));
}

void ResetEffectPicture(EffectPicture &p) noexcept
{
    p.left = {};
    p.right = {};
    // The pixels are left alone here; the next DrawEffectFrame fills them with black instead of
    // fading them.
    p.clear = true;
}

void DrawEffectFrame(EffectPicture &p, const EffectSettings &s, std::span<const std::uint8_t> leftSlot,
                     std::span<const std::uint8_t> rightSlot) noexcept
{
    if (p.clear) {
        p.pixels.fill(0xFF000000u);
        p.clear = false;
    } else {
        const std::uint32_t fade = s.Byte(kFadeSpeed);
        for (std::uint32_t &pixel : p.pixels) {
            std::uint32_t out = 0xFF000000u;
            for (int shift : {16, 8, 0}) {
                const std::uint32_t c = (pixel >> shift) & 0xFF;
                // The comparison keeps the unsigned subtraction from wrapping. With a speed of 50
                // a full channel takes six frames to reach 0.
                out |= (c > fade ? c - fade : 0) << shift;
            }
            pixel = out;
        }
    }

    const int widthShift = s.Byte(kWidthShift);
    std::uint8_t previous = 0;
    for (std::size_t i = 127; i >= 2; --i) {
        // Rounds the column down to its group, whose columns share one bin: with shift 2, columns
        // 124 to 127 all use 124.
        const std::size_t g = (i >> widthShift) << widthShift;
        // The left half runs from the middle outwards, low bins first: with shift 2, column 127
        // reads bin 511 - 496 = 15 and column 2 reads bin 511.
        const ColumnPlan plan{511 - 4 * g, std::int32_t(i) + 1, (128 - i) >> 1, i >> 1};
        const std::uint8_t v = ColumnLevel(RawHeight(leftSlot, plan.bin), previous, i == 127, kCarryShift[i]);
        previous = DrawColumn(p, p.left, s, i, v, plan);
    }
    previous = 0;
    for (std::size_t i = 1; i <= 127; ++i) {
        const std::size_t g = (i >> widthShift) << widthShift;
        // The right half also starts at the middle, but here i grows outwards, so the field
        // indexes and the carry index are turned round to match the left half.
        const ColumnPlan plan{4 * g, 128 + std::int32_t(i), i >> 1, 63 - (i >> 1)};
        const std::uint8_t v =
            ColumnLevel(RawHeight(rightSlot, plan.bin), previous, i == 1, kCarryShift[128 - i]);
        previous = DrawColumn(p, p.right, s, i, v, plan);
    }
}

void ShowEffectPicture(const EffectPicture &p, gui::RastPort *rp, std::int32_t width, std::int32_t height) noexcept
{
    if (rp)
        gui::ScalePixelArray(p.pixels.data(), kPictureWidth, kPictureHeight, kPictureWidth * 4, rp, 0, 0, width,
                             height);
}

} // namespace flarix
