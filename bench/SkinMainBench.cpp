// The skinned main window's cost.
//  - FullRedraw: one whole redraw of the 275 x 116 main window from the
//    built-in base skin into a framebuffer, as opening the window or
//    loading a skin does it: background, title bar, sliders, play status,
//    buttons, position bar, five time cells, both rate fields and the
//    ticker's 30 cells.
//  - PlayingMemory: the headless player (skinned interface, the default)
//    playing a 192 kbps MP3 to the null sink; its resident memory (VmRSS)
//    and peak (VmHWM) after TARNVALE_BENCH_SECONDS (default 10) of play, in
//    MB of 2^20 bytes.
#include <benchmark/benchmark.h>

#include "PlayerBench.h"

#include "player/skin/BaseSkin.h"
#include "player/skin/SkinMainDraw.h"
#include "player/skin/SkinText.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char *kSecondsVariable = "TARNVALE_BENCH_SECONDS";

void FullRedraw(benchmark::State &state)
{
    skin::LoadedSkin loaded;
    if (skin::LoadSkin({std::string(skin::kBaseSkinName), "", ""}, loaded) != 1) {
        state.SkipWithError("the base skin did not load");
        return;
    }
    gui::BitMapPtr frame = gui::AllocBitMap(275, 116, 32, 0, nullptr);
    gui::RastPortPtr rp = gui::CreateRastPort(frame.get());
    skin::SkinDisplayCache cache;
    for (auto _ : state) {
        skin::MarkSkinDisplayStale(cache);
        skin::DrawSkinMainWindow(loaded, rp.get(), 17, 13, skin::SkinPlayState::Playing);
        skin::DrawSkinPosition(loaded, rp.get(), 61000, 180, true, false, false);
        skin::DrawSkinTimeCells(loaded, rp.get(), "001:01", false, cache);
        skin::DrawSkinRateFields(loaded, rp.get(), "44", "192", 1);
        skin::DrawSkinChannelLamps(loaded, rp.get(), 1, true);
        skin::ClearSkinTickerArea(loaded, rp.get());
        skin::DrawSkinText(loaded, rp.get(), "Artist - A title of thirty cells", 1, 112, 27, 30, 0);
        benchmark::DoNotOptimize(frame->pixels.data());
    }
    skin::UnloadSkin(loaded);
}
BENCHMARK(FullRedraw)->Unit(benchmark::kMicrosecond);

std::string MakeMp3(const fs::path &dir, int seconds)
{
    const fs::path wav = dir / "music.wav", mp3 = dir / "music.mp3";
    const std::string make = "sox -q -n -r 44100 -c 2 -b 16 '" + wav.string() + "' synth " +
                             std::to_string(seconds) + " sine 220 sine 330 gain -10 && lame --quiet -b 192 '" +
                             wav.string() + "' '" + mp3.string() + "'";
    return std::system(make.c_str()) == 0 ? mp3.string() : std::string();
}

// A /proc/<pid>/status field in kB; -1 when it is not there.
long StatusKb(pid_t pid, const std::string &field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0)
            return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
    return -1;
}

void PlayingMemory(benchmark::State &state)
{
    const char *value = std::getenv(kSecondsVariable);
    const int seconds = value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : 10;
    const fs::path root = playerbench::MakeRunDirs("tarnvale-skin-memory", true);
    if (root.empty()) {
        state.SkipWithError("no run directory");
        return;
    }
    const std::string mp3 = MakeMp3(root, seconds + 10);
    if (mp3.empty()) {
        state.SkipWithError("could not make the MP3 (sox, lame)");
        return;
    }
    double rss = 0, hwm = 0;
    for (auto _ : state) {
        const pid_t pid = playerbench::StartPlayer({mp3});
        if (pid < 0) {
            state.SkipWithError("the player did not start");
            break;
        }
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        rss = double(StatusKb(pid, "VmRSS")) / 1024.0;
        hwm = double(StatusKb(pid, "VmHWM")) / 1024.0;
        playerbench::StopPlayer(pid);
    }
    state.counters["rss_mb"] = rss;
    state.counters["hwm_mb"] = hwm;
    std::error_code error;
    fs::remove_all(root, error);
}
BENCHMARK(PlayingMemory)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
