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
//    shows its counter after each entry; cpu_us_per_entry is the process's
//    CPU time per entry.
// A cost flat across the three sizes is linear in the list.
#include <benchmark/benchmark.h>

#include "platform/exec/Exec.h"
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

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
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

double ProcessCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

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

void ScanTaskPass(benchmark::State &state)
{
    // The time includes making the list; cpu_us_per_entry is the figure.
    for (auto _ : state) {
        ListRun run(int(state.range(0)), false);
        if (!run.Ok()) {
            state.SkipWithError("the skinned windows did not open");
            return;
        }
        Config.Current.ListScanMethod = 1;
        ScanTaskRecord.tick = 0us;
        ScanTaskRecord.pause = 0;
        const double before = ProcessCpuSeconds();
        if (!StartScanTask()) {
            state.SkipWithError("the scan task did not start");
            return;
        }
        while (!run.LastScanned())
            std::this_thread::sleep_for(20ms);
        StopScanTask();
        const double used = ProcessCpuSeconds() - before;
        state.counters["cpu_us_per_entry"] = used / run.Entries() * 1e6;
        ScanTaskRecord.tick = 20ms;
        Config.Current.ListScanMethod = 0;
    }
}
BENCHMARK(ScanTaskPass)->Unit(benchmark::kMillisecond)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(1)->UseRealTime();

} // namespace
