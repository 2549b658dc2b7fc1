// The skinned playlist window's redraw with lists of 1 000, 10 000 and
// 100 000 entries, on the headless display from the built-in base skin,
// 275 x 400 pixels:
//  - FullRedraw: every visible row, the scroll bar and the total line.
//  - ScrollOneRow: one row further down (as the wheel does): the rows that
//    stay are moved, only the new last row is drawn.
//  - ScrollOnePage: a page further down, which draws every row anew.
//  - ScanTaskPass: the scan task over a list of unscanned entries whose
//    files do not exist (so that what grows with the list shows, not the
//    reading), without its pauses, with the playlist window open so that it
//    shows its counter after each entry. cpu_us_per_entry_N is the run
//    time of the scan task's own thread (the scheduler's figure) per entry
//    at N entries, over 200 000 entries at every size (200 passes of 1 000,
//    20 of 10 000, 2 of 100 000, interleaved), so that the small list's
//    figure is not one short pass's noise.
// A cost flat across the three sizes is linear in the list.
#include <benchmark/benchmark.h>

#include "platform/exec/ExecPorts.h"
#include "player/core/Semaphores.h"
#include "player/main/state/Config.h"
#include "player/main/tasks/Resources.h"
#include "player/main/program/PlayerUpcalls.h"
#include "player/main/program/Startup.h"
#include "player/main/state/PlayerInterface.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayTask.h"
#include "player/skin/SkinState.h"
#include "player/skin/SkinWindows.h"
#include "player/reaction/SystemInterface.h"
#include "player/skin/SkinInterface.h"
#include "player/skin/SkinServices.h"

#include "player/core/Semaphores.h"
#include "player/main/tasks/HelperTasks.h"
#include "player/main/tasks/ScanTask.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

class ListRun {
public:
    explicit ListRun(int entries, bool scanned = true) : entries_(entries)
    {
        if (!gui::GuiInit() || !CreateSemaphores())
            return;
        Resources.Screen = gui::LockPubScreen({});
        Resources.WindowPort = exec::CreateMsgPort();
        SetConfigDefaults(Config.Current);
        Config.Current.Flags = 0;
        Config.Current.ListScanMethod = 0;
        Config.Current.PLWinW = 275;
        Config.Current.PLWinH = 400;
        Main.SkinFlag = 1;
        InstallInterfaces(&SkinnedInterface(), &SystemStyleInterface());
        // The scan task scans through the upcalls the program installs.
        InstallPlayerUpcalls();
        list_ = NewEntryList();
        for (int i = 0; i < entries; ++i) {
            EntryPtr e = NewEntry();
            char name[64];
            std::snprintf(name, sizeof name, "/nonexistent/Artist %d - A title of some length", i);
            SetEntryInfo(*e, name, name + 13, 0);
            if (scanned) {
                SetEntryTime(*e, std::uint32_t(60 + i % 600));
                e->scanned = 1;
            }
            AppendEntry(*list_, std::move(e));
        }
        Playback.List = list_.get();
        Playback.EntryCount = std::uint32_t(entries);
        InitSkinState();
        ok_ = Resources.Screen && OpenSkinGUI() == 0 && OpenSkinPlaylistWindow() == 1;
    }
    ~ListRun()
    {
        CloseSkinPlaylistWindow();
        CloseSkinMainWindow();
        UnloadSkin();
        FreeSkinPens(Resources.Screen);
        Playback.List = nullptr;
        Playback.EntryCount = 0;
        Main.SkinFlag = 0;
        exec::DeleteMsgPort(Resources.WindowPort);
        Resources.WindowPort = nullptr;
        if (Resources.Screen)
            gui::UnlockPubScreen(Resources.Screen);
        Resources.Screen = nullptr;
        FreeSemaphores();
        gui::GuiQuit();
    }
    [[nodiscard]] bool Ok() const { return ok_; }
    [[nodiscard]] int Entries() const { return entries_; }
    // The task scans in list order: the last entry is the last one.
    [[nodiscard]] bool LastScanned() const
    {
        PlaylistHold hold;
        return list_->entries.empty() || list_->entries.back()->scanned != 0;
    }

private:
    int entries_;
    std::unique_ptr<Playlist> list_;
    bool ok_ = false;
};

void FullRedraw(benchmark::State &state)
{
    ListRun run(int(state.range(0)));
    if (!run.Ok()) {
        state.SkipWithError("the skinned windows did not open");
        return;
    }
    SetSkinPlaylistTop(run.Entries() / 2);
    for (auto _ : state)
        DrawSkinPlaylist(-32767);
}
BENCHMARK(FullRedraw)->Unit(benchmark::kMicrosecond)->Arg(1000)->Arg(10000)->Arg(100000);

void ScrollOneRow(benchmark::State &state)
{
    ListRun run(int(state.range(0)));
    if (!run.Ok()) {
        state.SkipWithError("the skinned windows did not open");
        return;
    }
    std::int32_t top = 0;
    for (auto _ : state) {
        top = (top + 1) % (run.Entries() - 100);
        SetSkinPlaylistTop(top);
        DrawSkinPlaylist(-1);
    }
}
BENCHMARK(ScrollOneRow)->Unit(benchmark::kMicrosecond)->Arg(1000)->Arg(10000)->Arg(100000);

void ScrollOnePage(benchmark::State &state)
{
    ListRun run(int(state.range(0)));
    if (!run.Ok()) {
        state.SkipWithError("the skinned windows did not open");
        return;
    }
    std::int32_t top = 0, rows = 0;
    GetSkinPlaylistView(top, rows);
    for (auto _ : state) {
        top = (top + rows) % (run.Entries() - 100);
        SetSkinPlaylistTop(top);
        DrawSkinPlaylist(-1);
    }
}
BENCHMARK(ScrollOnePage)->Unit(benchmark::kMicrosecond)->Arg(1000)->Arg(10000)->Arg(100000);

// The scan task's thread by the name the kernel shows ("Tarnvale ScanTask"
// cut to 15 characters): its run time in seconds, -1 when not found. Read
// before the task is stopped, as an ended thread leaves no figures.
double ScanTaskCpuSeconds()
{
    DIR *dir = opendir("/proc/self/task");
    if (dir == nullptr)
        return -1;
    double seconds = -1;
    while (const dirent *e = readdir(dir)) {
        const std::string task = std::string("/proc/self/task/") + e->d_name;
        std::ifstream comm(task + "/comm");
        std::string name;
        if (!std::getline(comm, name) || name != "Tarnvale ScanTa")
            continue;
        std::ifstream stat(task + "/schedstat");
        double ns = 0;
        if (stat >> ns)
            seconds = ns / 1e9;
        break;
    }
    closedir(dir);
    return seconds;
}

// One pass of the scan task over a new list of unscanned entries: the
// task's run time in seconds, -1 on failure (the error set).
double ScanPassSeconds(benchmark::State &state, int entries)
{
    ListRun run(entries, false);
    if (!run.Ok()) {
        state.SkipWithError("the skinned windows did not open");
        return -1;
    }
    Config.Current.ListScanMethod = 1;
    ScanTaskRecord.tick = 0us;
    ScanTaskRecord.pause = 0;
    if (!StartScanTask()) {
        state.SkipWithError("the scan task did not start");
        return -1;
    }
    while (!run.LastScanned())
        std::this_thread::sleep_for(20ms);
    const double seconds = ScanTaskCpuSeconds();
    StopScanTask();
    ScanTaskRecord.tick = 20ms;
    Config.Current.ListScanMethod = 0;
    if (seconds < 0)
        state.SkipWithError("the scan task's thread was not found");
    return seconds;
}

// Every size scans the same number of entries, in rounds of 100 000 each
// (100 passes of 1 000, 10 of 10 000, one of 100 000) with the smaller
// sizes' passes spread through the round, so that a change of the
// machine's load during the run weighs on all three alike.
void ScanTaskPass(benchmark::State &state)
{
    constexpr int kSizes[] = {1000, 10000, 100000};
    constexpr int kRounds = 2;
    double used[3] = {};
    for (auto _ : state) {
        for (int round = 0; round < kRounds; ++round) {
            for (int slice = 0; slice < 10; ++slice) {
                for (int pass = 0; pass < 10; ++pass) {
                    const double seconds = ScanPassSeconds(state, kSizes[0]);
                    if (seconds < 0)
                        return;
                    used[0] += seconds;
                }
                const double seconds = ScanPassSeconds(state, kSizes[1]);
                if (seconds < 0)
                    return;
                used[1] += seconds;
            }
            const double seconds = ScanPassSeconds(state, kSizes[2]);
            if (seconds < 0)
                return;
            used[2] += seconds;
        }
    }
    double low = 0, high = 0;
    for (int k = 0; k < 3; ++k) {
        const double perEntry = used[k] / (double(kRounds) * kSizes[2]) * 1e6;
        state.counters["cpu_us_per_entry_" + std::to_string(kSizes[k])] = perEntry;
        low = k == 0 ? perEntry : std::min(low, perEntry);
        high = std::max(high, perEntry);
    }
    state.counters["largest_over_smallest"] = high / low;
}
BENCHMARK(ScanTaskPass)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace
