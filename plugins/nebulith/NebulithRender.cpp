// One Nebulith frame, in the order the effect depends on: swap, palette
// drift, one row of the next warp map, warp and blur, title, figures,
// presentation.
#include "plugins/nebulith/NebulithRender.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "platform/gui/GuiDrawing.h"

namespace nebulith {

namespace {

// A 5 x 7 face for the two title lines, each letter in a 6-pixel cell.
struct Glyph {
    char c;
    // Bit 0x10 is the leftmost of the five pixels and rows run from the top, so 'L' is six rows of
    // 0x10 above a full 0x1F.
    std::uint8_t rows[7];
};
constexpr Glyph kGlyphs[] = {
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}}, {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}}, {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}}, {'N', {0x11, 0x19, 0x15, 0x13, 0x11, 0x11, 0x11}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}}, {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}}, {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
};

// A character without a glyph, such as the space, yields blank rows, so a title that uses a new
// letter needs an entry in the table or it shows a gap.
constexpr std::uint8_t GlyphRow(char c, int row)
{
    for (const Glyph &g : kGlyphs)
        if (g.c == c)
            return g.rows[row];
    return 0;
}

// A one-bit bitmap of 9 rows, words most significant bit leftmost.
template <std::size_t Words>
constexpr std::array<std::uint16_t, Words * 9> MakeTitle(std::string_view text)
{
    std::array<std::uint16_t, Words * 9> bits{};
    // Only the start of a cell is tested against the width. Both titles fill their bitmaps
    // exactly: 8 letters of 6 pixels make 48 columns, and 16 make 96, so the last letter ends
    // inside its row.
    for (std::size_t ch = 0; ch < text.size() && ch * 6 < Words * 16; ++ch) {
        for (int row = 0; row < 7; ++row) {
            const std::uint8_t line = GlyphRow(text[ch], row);
            for (int b = 0; b < 5; ++b) {
                if (!(line & (0x10 >> b)))
                    continue;
                const std::size_t col = ch * 6 + std::size_t(b);
                // The + 1 leaves the top and bottom of the nine rows blank around the seven glyph
                // rows. Column 17, for example, lands in word 1 of its row as bit 0x4000.
                bits[std::size_t(row + 1) * Words + col / 16] |= std::uint16_t(0x8000u >> (col % 16));
            }
        }
    }
    return bits;
}

constexpr auto kTitleLine1 = MakeTitle<3>("NEBULITH");
constexpr auto kTitleLine2 = MakeTitle<6>("TARNVALE  PLUGIN");

// Only set bits are written, as full intensity, so the picture shows through between the letters.
// Each pixel is clipped by itself because x0 can be negative: a picture 40 wide puts the second
// title line at -23.
template <std::size_t N>
void StampBitmap(std::uint8_t *frame, const PictureGeometry &g, const std::array<std::uint16_t, N> &bits,
                 std::size_t words, std::int32_t x0, std::int32_t y0) noexcept
{
    for (std::int32_t row = 0; row < 9; ++row) {
        for (std::int32_t c = 0; c < std::int32_t(words * 16); ++c) {
            if (!(bits[std::size_t(row) * words + std::size_t(c) / 16] & (0x8000u >> (c % 16))))
                continue;
            const std::int32_t x = x0 + c, y = y0 + row;
            if (x >= 0 && x < g.width && y >= 0 && y < g.height)
                frame[std::size_t(y) * std::size_t(g.width) + std::size_t(x)] = 255;
        }
    }
}

std::uint32_t StepTowards(std::uint32_t value, std::uint32_t target) noexcept
{
    return value > target ? value - 1 : (value < target ? value + 1 : value);
}

// The clamp comes before the conversion because a negative float has no defined unsigned value,
// and anything above 255 would carry into the neighbouring channel of the packed colour.
std::uint32_t PaletteByte(float value) noexcept
{
    return static_cast<std::uint32_t>(std::clamp(value, 0.0f, 255.0f));
}

} // namespace

bool EffectBuffers::Allocate() noexcept
{
    // Catching here keeps the noexcept promise when a vector cannot grow. The zeroed activeMap
    // carries no picture yet: WarpFrame turns index 0 into black, so a real map has to be put
    // there first.
    try {
        for (auto &frame : frames)
            frame.assign(kFrameBytes, 0);
        colours.assign(kMapEntries, 0);
        activeMap.assign(kMapEntries, 0);
        pendingMap.assign(kMapEntries, 0);
    } catch (...) {
        return false;
    }
    return Ready();
}

bool EffectBuffers::Ready() const noexcept
{
    return frames[0].size() == kFrameBytes && frames[1].size() == kFrameBytes && colours.size() == kMapEntries &&
           activeMap.size() == kMapEntries && pendingMap.size() == kMapEntries;
}

void ResetEffect(EffectState &s) noexcept
{
    // One row per channel, brightest stop first. The fourth stop is 0 and has no target, so
    // FadePalette never moves it and the table keeps running down to darkness.
    s.stops = {{{255, 170, 85, 0}, {255, 170, 85, 0}, {127, 64, 32, 0}}};
    const std::uint32_t base[3][3] = {{64, 64, 127}, {32, 32, 96}, {16, 16, 64}};
    // The shift leaves 0..63 for blue and 0..31 for red and green, so blue's first target lies in
    // 127..190 and red's in 64..95, all within a byte.
    for (int stop = 0; stop < 3; ++stop)
        for (int ch = 0; ch < 3; ++ch)
            s.targets[std::size_t(ch)][std::size_t(stop)] =
                base[stop][ch] + std::uint32_t(NextRandom() >> (ch == 2 ? 25 : 26));
    s.blendDirection = 1;
    s.blend = 0.0f;
    s.layers[0].figure = 0;
    s.fpsOverlay = false;
    s.fiveFrames = s.colourCounter = s.warpCounter = s.titleCounter = 0;
    s.figureClock = s.blendCounter = 0;
    s.warpRow = 0;
    s.lastFigure = 0;
    s.warpMode = 4;
    s.layers[1].figure = (NextRandom() >> 24) % kFigures;
    SetWarpMode(4, s.warp);
    BuildPalette(s);
}

// Walks down from white at entry 255 in four straight ramps of 64 entries, each ending at the next
// stop. Stops 0, 1 and 2 fall exactly on entries 191, 127 and 63; entry 0 ends one step short of
// stop 3. With a red stop 0 of 64 the step is 191 / 64, so entry 254 gets 252.
void BuildPalette(EffectState &s) noexcept
{
    float running[3] = {255.0f, 255.0f, 255.0f};
    for (int k = 0; k < 4; ++k) {
        float step[3];
        for (int ch = 0; ch < 3; ++ch)
            step[ch] = (running[ch] - static_cast<float>(s.stops[std::size_t(ch)][std::size_t(k)])) / 64.0f;
        for (int n = 0; n < 64; ++n) {
            const int entry = 255 - 64 * k - n;
            s.palette[std::size_t(entry)] =
                (PaletteByte(running[0]) << 16) + (PaletteByte(running[1]) << 8) + PaletteByte(running[2]);
            for (int ch = 0; ch < 3; ++ch)
                running[ch] -= step[ch];
        }
    }
}

// Moves each stop by at most one unit per call, so a new set of targets never makes the colours
// jump. RenderFrame calls it every fifth frame, about 120 times between two choices of targets; a
// longer way is simply redirected from where it stands.
void FadePalette(EffectState &s) noexcept
{
    for (std::size_t ch = 0; ch < 3; ++ch)
        for (std::size_t stop = 0; stop < 3; ++stop)
            s.stops[ch][stop] = StepTowards(s.stops[ch][stop], s.targets[ch][stop]);
    BuildPalette(s);
}

void ChooseColourTargets(EffectState &s) noexcept
{
    const std::int32_t r0 = NextRandom(), r1 = NextRandom(), r2 = NextRandom();
    // The divisor brings a 31-bit draw to 0..255, so hi lies in 127..254 and v in 0..255. All
    // three draws happen before the switch, so every scheme uses up the same amount of the random
    // sequence.
    const std::uint32_t hi = 127 + std::uint32_t(r1 / 8421504) / 2;
    const std::uint32_t v = std::uint32_t(r2 / 8421504);
    auto &red = s.targets[0], &green = s.targets[1], &blue = s.targets[2];
    switch ((r0 >> 24) % 6) {
    case 0:
        red = {hi, hi, v}, green = {hi, 0, 0}, blue = {v, 0, 0};
        break;
    case 1: // red 1 and blue 0 stay
        red[0] = hi, red[2] = 0;
        green = {v, hi, v};
        blue[1] = v, blue[2] = 0;
        break;
    case 2:
        red = {hi, hi, v}, green = {hi, hi, v}, blue = {v, 0, 0};
        break;
    case 3:
        red = {v, v, 0}, green = {hi, v, 0}, blue = {hi, hi, v};
        break;
    case 4:
        red = {hi, hi, v}, green = {hi, 0, 0}, blue = {v, hi, v};
        break;
    default:
        red = {hi, 0, 0}, green = {v, hi, v}, blue = {hi, hi, v};
        break;
    }
}

void DrawTitle(EffectState &s, const PictureGeometry &g) noexcept
{
    if (!s.buffers.Ready())
        return;
    // At 640 x 480 the bitmaps start at (298, 201) and (276, 270), one line above the centre and
    // one below.
    for (auto &frame : s.buffers.frames) {
        StampBitmap(frame.data(), g, kTitleLine1, 3, (g.width - 46) / 2 + 1, g.height / 2 - 39);
        StampBitmap(frame.data(), g, kTitleLine2, 6, (g.width - 89) / 2 + 1, g.height / 2 + 30);
    }
}

// Each target pixel is fetched through the map from the source and averaged with its four
// neighbours. Source and target must be different buffers, or later pixels would read results
// already written. Rows outside the borders keep their old contents.
void WarpFrame(std::span<const std::uint32_t> map, std::span<const std::uint8_t> source,
               std::span<std::uint8_t> target, const PictureGeometry &g) noexcept
{
    const std::size_t w = std::size_t(g.width);
    const std::size_t first = std::size_t(g.borderRows) * w;
    const std::size_t end = std::size_t(g.height - std::int32_t(g.borderRows)) * w;
    // A border larger than the height makes the row count negative, which wraps to a huge size and
    // is turned away here as well.
    if (end > map.size() || end > target.size())
        return;
    const std::uint8_t *src = source.data();
    for (std::size_t i = first; i < end; ++i) {
        // WarpEntry gives 0 for a point that comes from outside the picture, and the test below
        // turns that into black.
        const std::size_t m = map[i];
        // An entry made for another width (a pending map across a size
        // change) could read before or past the frame.
        if (m < w || m + w >= source.size()) {
            target[i] = 0;
            continue;
        }
        // Five samples times 3/16 is 15/16 of their mean, so everything fades unless drawn again:
        // an area at 255 becomes 239 after one frame, and a lone 255 pixel becomes a cross of 47s.
        target[i] = std::uint8_t(
            (3u * (unsigned(src[m]) + src[m - 1] + src[m + 1] + src[m - w] + src[m + w])) / 16u);
    }
}

// Blends positions, not brightness: point n of layer 0 travels in a straight line to point n of
// layer 1 as blend goes from 0 to 1. Both layers must hold 2 * width points.
void PlotFigures(const EffectState &s, std::span<std::uint8_t> target, const PictureGeometry &g) noexcept
{
    const float f = s.blend;
    const FigureLayer &a = s.layers[0], &b = s.layers[1];
    for (std::int32_t i = 0; i < 2 * g.width; ++i) {
        const std::size_t n = std::size_t(i);
        const float x = (1.0f - f) * static_cast<float>(a.x[n]) + f * static_cast<float>(b.x[n]);
        const std::int32_t px = g.width / 2 + static_cast<std::int32_t>(x);
        // As unsigned, a negative px becomes huge and fails the same comparison. With the tests
        // for 0 below, points stay within columns 1..width-2 and rows 1..height-2.
        if (std::uint32_t(px) >= std::uint32_t(g.width - 1))
            continue;
        const float y = (1.0f - f) * static_cast<float>(a.y[n]) + f * static_cast<float>(b.y[n]);
        const std::int32_t py = g.height / 2 + static_cast<std::int32_t>(y);
        if (std::uint32_t(py) < std::uint32_t(g.height - 1) && px != 0 && py != 0)
            target[std::size_t(py) * std::size_t(g.width) + std::size_t(px)] = 255;
    }
}

void PresentFrame(EffectState &s, std::span<const std::uint8_t> target, const PictureGeometry &g,
                  gui::RastPort *rp) noexcept
{
    const std::size_t count = std::size_t(g.width) * std::size_t(g.height);
    // The whole picture is converted before rp is looked at, so the colour buffer is up to date
    // even without a window.
    for (std::size_t i = 0; i < count; ++i)
        s.buffers.colours[i] = s.palette[target[i]];
    if (!rp)
        return;
    const std::int32_t b = std::int32_t(g.borderRows);
    // The pixel rows and the two bands share the height without overlap: at 480 rows and a border
    // of 1, rows 2..477 are pixels and the bands take 0..1 and 478..479.
    const std::int32_t rows = g.height - 2 * b - 2;
    if (rows > 0)
        gui::WritePixelArray(s.buffers.colours.data(), 0, b + 1, g.width * 4, rp, 0, b + 1, g.width, rows);
    gui::SetAPenColor(rp, 0xFF000000u);
    gui::RectFill(rp, 0, 0, g.width - 1, b);
    gui::RectFill(rp, 0, g.height - b - 1, g.width - 1, g.height - 1);
}

void RenderFrame(EffectState &s, const PictureGeometry &g, std::span<const std::uint8_t> samples, gui::RastPort *rp,
                 FpsMeter measureFps, void *meterContext) noexcept
{
    if (!s.buffers.Ready())
        return;
    // Both references are bound before the flip. Afterwards swap selects the frame being written
    // now, which is what CurrentFrame returns and what the next call reads as its source.
    const auto &source = s.buffers.frames[s.swap ? 1 : 0];
    auto &target = s.buffers.frames[s.swap ? 0 : 1];
    s.swap = !s.swap;

    if (++s.fiveFrames == 5) {
        s.fiveFrames = 0;
        if (measureFps)
            s.fps = measureFps(meterContext);
        FadePalette(s);
    }
    if (++s.colourCounter > 600) {
        s.colourCounter = 0;
        ChooseColourTargets(s);
    }
    // Building one row per frame spreads the cost of a new map. At 480 rows the map is complete
    // after 480 frames, and the last row is then recomputed until the change in the 501st. Mode
    // and parameters must not change in between, or the map would mix two warps.
    ComputeWarpRow(s.buffers.pendingMap, g.width, g.height, s.warpMode, s.warp, s.warpRow);
    s.warpRow = std::min(s.warpRow + 1, g.height - 1);
    if (++s.warpCounter > 500) {
        s.warpRow = 0;
        s.warpCounter = 0;
        // The loop ends only once a different mode is drawn, so the random source has to vary in
        // bits 24 and up; the figure choice below relies on the same.
        int mode = s.warpMode;
        while (mode == s.warpMode)
            mode = (NextRandom() >> 24) % kWarpModes;
        const std::size_t used = std::size_t(g.width) * std::size_t(g.height);
        std::copy_n(s.buffers.pendingMap.begin(), used, s.buffers.activeMap.begin());
        SetWarpMode(mode, s.warp);
        s.warpMode = mode;
    }
    WarpFrame(s.buffers.activeMap, source, target, g);
    // Stamped after the warp, the title is sharp for 74 frames and then melts away through the
    // blur. Holding the counter at 75 keeps it from wrapping round and showing the title again.
    if (++s.titleCounter <= 74)
        DrawTitle(s, g);
    else
        s.titleCounter = 75;
    ++s.figureClock;
    ++s.blendCounter;
    for (FigureLayer &layer : s.layers) {
        AnimateFigure(layer, s.figureClock);
        ComputeFigure(samples, layer, g.width, g.height);
    }
    // The blend rests for 200 frames, then moves by 0.005 in each of frames 201 to 401, enough for
    // the full way; the clamp takes up the surplus step.
    if (s.blendCounter > 200)
        s.blend += s.blendDirection ? 0.005f : -0.005f;
    s.blend = std::clamp(s.blend, 0.0f, 1.0f);
    // The new figure goes into the layer that has just faded out. After a rise to 1 the direction
    // becomes 0 and layer 0, whose weight is now 0, is replaced, so the change is not seen.
    if (s.blendCounter > 400) {
        s.blendCounter = 0;
        s.blendDirection = 1 - s.blendDirection;
        int figure = s.layers[0].figure;
        while (figure == s.layers[0].figure || figure == s.layers[1].figure)
            figure = (NextRandom() >> 24) % kFigures;
        s.lastFigure = figure;
        InitFigure(figure, s.layers[s.blendDirection ? 1 : 0]);
    }
    PlotFigures(s, target, g);
    PresentFrame(s, target, g, rp);
    // Written to the window after the picture, the text never enters the frames and is not warped.
    // Cutting at 7 characters fits three digits; 1000 would show as "1000 fp".
    if (s.fpsOverlay && rp) {
        char text[16];
        std::snprintf(text, sizeof text, "%3ld fps", static_cast<long>(s.fps));
        gui::SetAPenColor(rp, 0xFFFFFFFFu);
        gui::SetDrMd(rp, gui::JAM1);
        gui::Move(rp, 0, 20);
        gui::Text(rp, std::string_view(text).substr(0, 7));
    }
}

// The span points into the live buffers: the next RenderFrame reads this frame and the one after
// overwrites it.
std::span<const std::uint8_t> CurrentFrame(const EffectState &s) noexcept
{
    return s.buffers.frames[s.swap ? 1 : 0];
}

} // namespace nebulith
