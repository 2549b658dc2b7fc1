// What the spectrum plug-ins cost per frame (headless, into their windows):
// Lumaband's and Panoglow's frame from a pair of spectrum slots (and
// Lumaband's samples) written to the window, as each does on every data
// signal. Frames per second is the rate each can draw; "cpu_at_20Hz" is the
// share of one core a frame every 1/20 s takes, the draw task's rate for
// 48 kHz (19 for 44.1 kHz).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gui/GuiWindows.h"
#include "plugins/client/PluginDraw.h"
#include "plugins/lumaband/LumabandProgram.h"
#include "plugins/panoglow/PanoglowProgram.h"

namespace {

constexpr double kDrawRate = 20.0;

// Two spectra that alternate, so that bars rise and fall every frame, and
// a sample window of two sines.
struct Feed {
    std::vector<std::uint8_t> slots[2][2];
    std::vector<std::uint8_t> frames;
    Feed()
    {
        for (int f = 0; f < 2; ++f)
            for (int c = 0; c < 2; ++c) {
                slots[f][c].assign(plugclient::kSlotBytes, 0);
                for (int k = 1; k < 512; ++k) {
                    const double v = 32768.0 + 32000.0 * std::sin(k * (0.03 + 0.02 * f + 0.01 * c));
                    const std::uint16_t w = std::uint16_t(v);
                    std::memcpy(slots[f][c].data() + 2 * k, &w, 2);
                }
            }
        frames.assign(plugclient::kSampleFrames * plugclient::kFrameBytes, 0);
        for (std::uint32_t j = 0; j < plugclient::kSampleFrames; ++j) {
            const std::int16_t l = std::int16_t(20000 * std::sin(j * 0.05));
            const std::int16_t r = std::int16_t(12000 * std::sin(j * 0.11));
            std::memcpy(frames.data() + 4 * j, &l, 2);
            std::memcpy(frames.data() + 4 * j + 2, &r, 2);
        }
    }
    plugclient::PluginData Data(int f) const
    {
        return {slots[f][0].data(), slots[f][1].data(), frames.data()};
    }
};

void Report(benchmark::State &state)
{
    state.SetItemsProcessed(state.iterations());
    state.counters["frames_per_s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    // CPU time per frame times the draw rate, as a share of one core.
    state.counters["cpu_at_20Hz_pct"] = benchmark::Counter(
        double(state.iterations()) / (kDrawRate * 100.0),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void LumabandFrame(benchmark::State &state)
{
    setenv("TARNVALE_DISPLAY", "headless", 1);
    if (!LumabandInit()) {
        state.SkipWithError("no window");
        LumabandCleanup();
        return;
    }
    const Feed feed;
    int f = 0;
    for (auto _ : state) {
        LumabandDrawData(feed.Data(f));
        f ^= 1;
    }
    Report(state);
    LumabandCleanup();
    gui::GuiQuit();
}
BENCHMARK(LumabandFrame)->Unit(benchmark::kMicrosecond);

void PanoglowFrame(benchmark::State &state)
{
    setenv("TARNVALE_DISPLAY", "headless", 1);
    const char *const args[] = {"Panoglow"};
    if (!PanoglowInit(1, args)) {
        state.SkipWithError("no screen");
        PanoglowCleanup();
        return;
    }
    Panoglow.columns = {1, 0}; // every column: the most it draws
    const Feed feed;
    int f = 0;
    for (auto _ : state) {
        PanoglowDrawData(feed.Data(f));
        f ^= 1;
    }
    Report(state);
    PanoglowCleanup();
    gui::GuiQuit();
}
BENCHMARK(PanoglowFrame)->Unit(benchmark::kMicrosecond);

} // namespace
