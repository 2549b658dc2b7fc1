// Drawing speed of the window layer (headless, into the framebuffer):
// - a full redraw of a 275x116 skinned main window: the background picture
//   and the pieces a skin draws over it (title bar, buttons, sliders, the
//   digits and the scrolling text), each a blit from the skin's bitmaps;
// - a 512x512 write of 8-bit pen numbers, as the visualisers draw.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "platform/gui/GuiBitMaps.h"
#include "platform/gui/GuiDrawing.h"
#include "platform/gui/GuiWindows.h"

namespace {

struct Piece {
    int sx, sy, dx, dy, w, h;
};

// Where a classic skin's pieces go in the main window.
constexpr Piece kPieces[] = {
    {27, 0, 0, 0, 275, 14},    // title bar
    {0, 0, 16, 88, 23, 18},    // previous
    {23, 0, 39, 88, 23, 18},   // play
    {46, 0, 62, 88, 23, 18},   // pause
    {69, 0, 85, 88, 22, 18},   // stop
    {92, 0, 107, 88, 22, 18},  // next
    {114, 0, 136, 89, 22, 16}, // eject
    {0, 0, 16, 72, 248, 10},   // position bar
    {15, 0, 107, 57, 68, 13},  // volume
    {15, 0, 177, 57, 38, 13},  // balance
    {0, 0, 48, 26, 9, 13},     // digits
    {9, 0, 60, 26, 9, 13},
    {18, 0, 78, 26, 9, 13},
    {27, 0, 90, 26, 9, 13},
    {0, 0, 111, 27, 154, 6},   // scrolling title
    {0, 0, 111, 43, 15, 6},    // kbps
    {0, 0, 156, 43, 10, 6},    // kHz
    {0, 0, 212, 41, 29, 12},   // mono/stereo
    {0, 0, 24, 43, 76, 16},    // analyser
};

gui::Window *OpenBenchWindow(std::int32_t width, std::int32_t height)
{
    setenv("TARNVALE_DISPLAY", "headless", 1);
    gui::NewWindow nw;
    nw.width = width;
    nw.height = height;
    nw.flags = gui::WFLG_BORDERLESS;
    return gui::OpenWindow(nw);
}

void FullSkinRedraw(benchmark::State &state)
{
    gui::Window *win = OpenBenchWindow(275, 116);
    gui::BitMapPtr main = gui::AllocBitMap(275, 116, 32, 0, nullptr);
    gui::BitMapPtr parts = gui::AllocBitMap(302, 120, 32, 0, nullptr);
    if (!win || !main || !parts) {
        state.SkipWithError("no window");
        return;
    }
    for (std::size_t i = 0; i < main->pixels.size(); ++i)
        main->pixels[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 2654435761u >> 8);
    for (std::size_t i = 0; i < parts->pixels.size(); ++i)
        parts->pixels[i] = 0xFF000000u | static_cast<std::uint32_t>(i * 40503u);
    gui::RastPort *rp = gui::WindowRastPort(win);
    for (auto _ : state) {
        gui::BltBitMapRastPort(main.get(), 0, 0, rp, 0, 0, 275, 116);
        for (const Piece &p : kPieces)
            gui::BltBitMapRastPort(parts.get(), p.sx, p.sy, rp, p.dx, p.dy, p.w, p.h);
    }
    state.counters["redraws/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    gui::CloseWindow(win);
}
BENCHMARK(FullSkinRedraw);

void ChunkyWrite512(benchmark::State &state)
{
    gui::Window *win = OpenBenchWindow(512, 512);
    if (!win) {
        state.SkipWithError("no window");
        return;
    }
    std::vector<std::uint8_t> chunky(512 * 512);
    for (std::size_t i = 0; i < chunky.size(); ++i)
        chunky[i] = static_cast<std::uint8_t>(i * 7 + i / 512);
    gui::RastPort *rp = gui::WindowRastPort(win);
    for (auto _ : state)
        gui::WriteChunkyPixels(rp, 0, 0, 511, 511, chunky.data(), 512);
    state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    gui::CloseWindow(win);
}
BENCHMARK(ChunkyWrite512);

} // namespace

// The layer's display thread must end before the program does.
int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gui::GuiQuit();
    return 0;
}
