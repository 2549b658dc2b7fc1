// The skinned playlist window's redraw with a list of 10 000 entries, on
// the headless display from the built-in base skin, 275 x 400 pixels:
//  - FullRedraw: every visible row, the scroll bar and the total line.
//  - ScrollOneRow: one row further down (as the wheel does): the rows that
//    stay are moved, only the new last row is drawn.
//  - ScrollOnePage: a page further down, which draws every row anew.
// Only the visible rows are ever drawn; the total line walks the list.
#include <benchmark/benchmark.h>

#include "platform/exec/Exec.h"
#include "player/core/Semaphores.h"
#include "player/main/Config.h"
#include "player/main/Resources.h"
#include "player/main/Startup.h"
#include "player/main/WindowServices.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayTask.h"
#include "player/skin/SkinState.h"
#include "player/skin/SkinWindows.h"

#include <cstdio>
#include <memory>

namespace {

constexpr int kEntries = 10000;

class ListRun {
public:
    ListRun()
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
        list_ = NewEntryList();
        for (int i = 0; i < kEntries; ++i) {
            EntryPtr e = NewEntry();
            char name[48];
            std::snprintf(name, sizeof name, "Artist %d - A title of some length", i);
            SetEntryInfo(*e, name, name, 0);
            SetEntryTime(*e, std::uint32_t(60 + i % 600));
            e->scanned = 1;
            AppendEntry(*list_, std::move(e));
        }
        Playback.List = list_.get();
        Playback.EntryCount = kEntries;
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

private:
    std::unique_ptr<Playlist> list_;
    bool ok_ = false;
};

void FullRedraw(benchmark::State &state)
{
    ListRun run;
    if (!run.Ok()) {
        state.SkipWithError("the skinned windows did not open");
        return;
    }
    SetSkinPlaylistTop(kEntries / 2);
    for (auto _ : state)
        DrawSkinPlaylist(-32767);
}
BENCHMARK(FullRedraw)->Unit(benchmark::kMicrosecond);

void ScrollOneRow(benchmark::State &state)
{
    ListRun run;
    if (!run.Ok()) {
        state.SkipWithError("the skinned windows did not open");
        return;
    }
    std::int32_t top = 0;
    for (auto _ : state) {
        top = (top + 1) % (kEntries - 100);
        SetSkinPlaylistTop(top);
        DrawSkinPlaylist(-1);
    }
}
BENCHMARK(ScrollOneRow)->Unit(benchmark::kMicrosecond);

void ScrollOnePage(benchmark::State &state)
{
    ListRun run;
    if (!run.Ok()) {
        state.SkipWithError("the skinned windows did not open");
        return;
    }
    std::int32_t top = 0, rows = 0;
    GetSkinPlaylistView(top, rows);
    for (auto _ : state) {
        top = (top + rows) % (kEntries - 100);
        SetSkinPlaylistTop(top);
        DrawSkinPlaylist(-1);
    }
}
BENCHMARK(ScrollOnePage)->Unit(benchmark::kMicrosecond);

} // namespace
