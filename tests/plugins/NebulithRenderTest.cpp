// Nebulith's picture: the warp kernel, the colour table, plotting and
// presentation, and whole frames from fixed samples.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <vector>

#include "platform/gui/GuiDrawing.h"
#include "platform/gui/GuiWindows.h"
#include "plugins/nebulith/NebulithRender.h"

namespace nebulith {
namespace {

// Random source that replays a fixed list in a loop, or gives 0 when the list is empty. Its state
// is static because Draw gets no object. A test must set next back to 0 along with values, or the
// replay starts wherever the last one stopped.
struct Scripted {
    static inline std::vector<int> values;
    static inline std::size_t next = 0;
    static int Draw() { return values.empty() ? 0 : values[next++ % values.size()]; }
};

class NebulithRender : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(state.buffers.Allocate());
        std::srand(7);
    }
    void TearDown() override
    {
        // Runs even after a failed assertion has ended a test early, so the next test cannot go on
        // drawing from Scripted.
        SetRandomSource(nullptr);
        gui::GuiQuit(); // a window opened the layer: its display thread must end before the program
    }
    EffectState state;
};

TEST_F(NebulithRender, WarpKernelBlursThroughTheMap)
{
    const PictureGeometry g{16, 12, 1};
    // The target starts at 9, which is none of the results expected from the kernel, so a row left
    // alone can be told from a row written black.
    std::vector<std::uint8_t> source(kFrameBytes, 0), target(kFrameBytes, 9);
    std::vector<std::uint32_t> map(kMapEntries, 0);
    const std::size_t bright = 5 * 16 + 7;
    source[bright] = 255;
    // Pixel (3,3) takes the bright one itself, (4,3) its right neighbour's
    // source, (5,3) a far one, (6,3) no source at all.
    map[3 * 16 + 3] = std::uint32_t(bright);
    map[3 * 16 + 4] = std::uint32_t(bright + 1);
    map[3 * 16 + 5] = std::uint32_t(9 * 16 + 2);
    map[3 * 16 + 6] = 0;
    WarpFrame(map, source, target, g);
    EXPECT_EQ(target[3 * 16 + 3], 47); // 3 * 255 / 16
    EXPECT_EQ(target[3 * 16 + 4], 47);
    EXPECT_EQ(target[3 * 16 + 5], 0);
    EXPECT_EQ(target[3 * 16 + 6], 0);
    // Border rows are not written.
    EXPECT_EQ(target[0], 9);
    EXPECT_EQ(target[11 * 16], 9);

    // The output starts at 1, so the count of zeros shows that rows 1 to 478 were written across
    // their full width, first and last columns included.
    std::vector<std::uint8_t> black(kFrameBytes, 0);
    std::vector<std::uint32_t> zoom(kMapEntries);
    BuildZoomMap(zoom, 640, 480);
    std::vector<std::uint8_t> out(kFrameBytes, 1);
    WarpFrame(zoom, black, out, {640, 480, 1});
    EXPECT_EQ(std::count(out.begin() + 640, out.begin() + 479 * 640, 0), 478 * 640);
}

TEST_F(NebulithRender, MapEntriesOfAnotherWidthNeverReadOutsideTheFrame)
{
    // A pending map made at 320 wide and installed at 640: small entries
    // would read before the frame.
    std::vector<std::uint8_t> source(kFrameBytes, 200), target(kFrameBytes, 0);
    // 321 is row 1, column 1 at a width of 320, but row 0, column 321 at 640. The pixel above it
    // would be at index 321 - 640 = -319. The source is 200 everywhere, so a pixel blended from it
    // would not be 0.
    std::vector<std::uint32_t> map(kMapEntries, 321);
    WarpFrame(map, source, target, {640, 480, 1});
    EXPECT_EQ(target[640 * 5], 0);
}

TEST_F(NebulithRender, PaletteRunsFromWhiteThroughTheStopsToBlack)
{
    ResetEffect(state);
    EXPECT_EQ(state.palette[255], 0xFFFFFFu);
    EXPECT_LE(state.palette[0] >> 16, 4u);
    EXPECT_EQ(state.palette[0] & 0xFF, 0u);
    // Linear in each segment: white to stop 0 (255, 255, 127), then to stop 1 (170, 170, 64).
    EXPECT_EQ(state.palette[192], 0xFFFF81u);
    // A segment has 64 steps, and both indexes lie 63 steps below the start of theirs. Blue at 192
    // is 255 - 63 * 128 / 64 = 129 (0x81). At 128 red is 255 - 63 * 85 / 64 = 171 and blue 127 -
    // 63 * 63 / 64 = 64, with fractions dropped.
    EXPECT_EQ(state.palette[128], (171u << 16) | (171u << 8) | 64u);
    for (int i = 1; i < 256; ++i)
        EXPECT_GE(state.palette[std::size_t(i)] >> 16, state.palette[std::size_t(i - 1)] >> 16) << i;

    // FadePalette moves the stops in place, so the old ones are copied first. One call moves each
    // of the three upper stops by a single step towards its target, or not at all if it is already
    // there; the fourth stays at 0 and keeps the dark end black.
    const auto stops = state.stops;
    FadePalette(state);
    for (std::size_t ch = 0; ch < 3; ++ch) {
        for (std::size_t s = 0; s < 3; ++s) {
            const int moved = int(state.stops[ch][s]) - int(stops[ch][s]);
            const int want = state.targets[ch][s] > stops[ch][s] ? 1 : (state.targets[ch][s] < stops[ch][s] ? -1 : 0);
            EXPECT_EQ(moved, want) << ch << "/" << s;
        }
        EXPECT_EQ(state.stops[ch][3], 0u);
    }
}

TEST_F(NebulithRender, ColourSelectorOneKeepsTwoTargets)
{
    ResetEffect(state);
    state.targets[0][1] = 111;
    state.targets[2][0] = 222;
    // The first draw selects case 1. The other two are multiples of 8421504, so dividing by that
    // gives 100 and 7: target [0][0] becomes 127 + 100 / 2 = 177 and [1][0] becomes 7. Draws after
    // the third start again at the first value.
    Scripted::values = {1 << 24, 8421504 * 100, 8421504 * 7};
    Scripted::next = 0;
    SetRandomSource(&Scripted::Draw);
    ChooseColourTargets(state);
    EXPECT_EQ(state.targets[0][1], 111u);
    EXPECT_EQ(state.targets[2][0], 222u);
    EXPECT_EQ(state.targets[0][0], 127u + 50);
    EXPECT_EQ(state.targets[1][0], 7u);
    EXPECT_EQ(state.targets[1][1], 177u);
    EXPECT_EQ(state.targets[2][2], 0u);
}

TEST_F(NebulithRender, PlotSkipsTheEdgesAndBlendPicksOneLayer)
{
    const PictureGeometry g{640, 480, 1};
    std::vector<std::uint8_t> target(kFrameBytes, 0);
    auto &a = state.layers[0], &b = state.layers[1];
    a.x.fill(0), a.y.fill(0), b.x.fill(0), b.y.fill(0);
    // Layer 0: the four edges and one inside point; layer 1 elsewhere.
    const std::int32_t points[][2] = {{-320, 0}, {0, -240}, {319, 0}, {0, 239}, {10, 10}};
    // Figure points count from the centre of the picture, so (10, 10) lands on column 330, row
    // 250, and (-50, -50) on column 270, row 190. Layer 1 has its five points on one spot, so it
    // too lights exactly one pixel.
    for (std::size_t i = 0; i < 5; ++i) {
        a.x[i] = points[i][0];
        a.y[i] = points[i][1];
        b.x[i] = -50;
        b.y[i] = -50;
    }
    // Left at (0, 0), the other 1275 points would light the centre pixel and the counts of one
    // below would fail.
    for (std::size_t i = 5; i < 1280; ++i)
        a.x[i] = b.x[i] = 1000; // off the picture
    state.blend = 0.0f;
    PlotFigures(state, target, g);
    EXPECT_EQ(target[250 * 640 + 330], 255);
    EXPECT_EQ(target[190 * 640 + 270], 0);
    EXPECT_EQ(std::count(target.begin(), target.end(), 255), 1);
    std::fill(target.begin(), target.end(), 0);
    state.blend = 1.0f;
    PlotFigures(state, target, g);
    EXPECT_EQ(target[190 * 640 + 270], 255);
    EXPECT_EQ(std::count(target.begin(), target.end(), 255), 1);
}

// Closes the window when the test body is left, also through a failed assertion, and so before
// TearDown shuts the gui layer down.
struct WindowCloser {
    void operator()(gui::Window *w) const { gui::CloseWindow(w); }
};

TEST_F(NebulithRender, PresentationShowsOnlyTheRowsBetweenTheBorders)
{
    gui::NewWindow nw;
    nw.width = 640;
    nw.height = 480;
    std::unique_ptr<gui::Window, WindowCloser> window(gui::OpenWindow(nw));
    ASSERT_TRUE(window);
    gui::RastPort *rp = gui::WindowRastPort(window.get());
    // A colour that is neither black nor white: border rows that read black afterwards must have
    // been written by PresentFrame.
    gui::SetAPenColor(rp, 0xFF123456);
    gui::RectFill(rp, 0, 0, 639, 479);
    ResetEffect(state);
    std::vector<std::uint8_t> white(kFrameBytes, 255);
    // With a border of 81 the rows 82 to 397 are shown, which leaves 82 black rows at the top and
    // 82 at the bottom. Index 255 comes out white through the palette that ResetEffect has built.
    PresentFrame(state, white, {640, 480, 81}, rp);
    for (std::int32_t y = 0; y < 480; ++y) {
        const bool shown = y >= 82 && y <= 397;
        EXPECT_EQ(gui::ReadPixelColour(rp, 5, y), shown ? 0xFFFFFFFFu : 0xFF000000u) << y;
    }
}

// 640 stereo frames of two 16-bit samples, the same on both sides. At 0.05 radians a frame one
// wave takes about 126 frames, so the block holds about five.
std::vector<std::uint8_t> SineSamples()
{
    std::vector<std::uint8_t> bytes(640 * 4);
    for (int i = 0; i < 640; ++i) {
        const auto s = std::int16_t(20000 * std::sin(i * 0.05));
        std::memcpy(bytes.data() + i * 4, &s, 2);
        std::memcpy(bytes.data() + i * 4 + 2, &s, 2);
    }
    return bytes;
}

TEST_F(NebulithRender, FramesFromFixedSamplesAreStable)
{
    const PictureGeometry g{320, 240, 1};
    const auto samples = SineSamples();
    // Each run has its own state and seeds the generator before ResetEffect, so two runs meet the
    // same random draws in the same order. The picture is copied out because the state ends with
    // the lambda, and only its first 320 * 240 bytes belong to this size.
    const auto run = [&](int frames) {
        EffectState s;
        EXPECT_TRUE(s.buffers.Allocate());
        std::srand(4242);
        ResetEffect(s);
        BuildZoomMap(s.buffers.activeMap, g.width, g.height);
        DrawTitle(s, g);
        s.layers[0].figure = 0;
        InitFigure(0, s.layers[0]);
        InitFigure(s.layers[1].figure, s.layers[1]);
        for (int i = 0; i < frames; ++i)
            RenderFrame(s, g, samples, nullptr);
        return std::vector<std::uint8_t>(CurrentFrame(s).begin(), CurrentFrame(s).begin() + 320 * 240);
    };
    const auto first = run(1);
    // Frame 1: the sine as a line (figure 0, blend 0) and the title.
    for (int x = 2; x < 318; ++x) {
        // The expected row, worked out apart from the renderer. At x = 31 the sample is about
        // 19995, 19995 >> 10 is 19, v is 38 / 256, and y is 120 + int(17.8) = 137. The search
        // around it allows one pixel of rounding each way.
        const float v = float(((std::int16_t(20000 * std::sin(x * 0.05)) >> 10) * 2)) / 256.0f;
        const int y = 120 + int(0.75f * v * 160.0f);
        bool lit = false;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                lit = lit || first[std::size_t((y + dy) * 320 + x + dx)] == 255;
        EXPECT_TRUE(lit) << x;
    }
    EXPECT_EQ(first[std::size_t((120 - 39 + 1) * 320 + (320 - 46) / 2 + 1)], 255); // "N" of the title
    EXPECT_EQ(first[0], 0);
    const auto a = run(700), b = run(700);
    EXPECT_EQ(a, b);
    // Two black pictures would also be equal, so the comparison only counts if something is still
    // lit after 700 frames.
    EXPECT_GT(std::count_if(a.begin(), a.end(), [](std::uint8_t v) { return v > 0; }), 100);
}

} // namespace
} // namespace nebulith
