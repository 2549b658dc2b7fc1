/*
 * Runs a background task that scans playlist entries one at a time and shows the new lengths in
 * the open playlist window. Each round first counts down a pause, then finds the first unscanned
 * entry under the playlist lock, scans it and refreshes the display. The other processes reach the
 * task through atomic values, which set the pause and the length of a tick, and through the break
 * signal that ends it. Where the window lock and the playlist lock are held together, the window
 * lock is taken first.
 */
#include "player/main/ScanTask.h"

#include "platform/exec/Exec.h"
#include "player/core/Helpers.h"
#include "player/core/Semaphores.h"
#include "player/main/Config.h"
#include "player/main/HelperTasks.h"
#include "player/main/ListCommands.h"
#include "player/main/Startup.h"
#include "player/main/TaskHandshake.h"
#include "player/main/WindowServices.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayTask.h"

#include <algorithm>

namespace {

constexpr const char *kScanTaskName = "Tarnvale ScanTask";
// In ticks: before the first pass, while paused or idle, between entries.
constexpr int kFirstWait = 100;
// With the default tick of 20000 microseconds this is half a second; the first wait is two seconds
// and the wait between entries 20 milliseconds.
constexpr int kIdleWait = 25;
constexpr int kEntryWait = 1;
// Counts a closing zero, so the text itself has at most 59 characters.
constexpr std::size_t kStatusLimit = 60;
constexpr int32_t kStatusCells = 18;

struct ScanState {
    HelperTask helper;
    std::atomic<int32_t> pause{int32_t(kScanPausePeriods)};
    std::atomic<int> method{0};
    std::atomic<std::chrono::microseconds> tick{std::chrono::microseconds(20000)};
};
ScanState gScan;

// Waits the ticks; true when the break came meanwhile.
bool WaitTicks(int ticks) noexcept
{
    // A timeout gives 0, so any other result means the break, the only signal waited for.
    return exec::WaitFor(exec::SIGBREAKF_CTRL_C, gScan.tick.load() * ticks) != 0;
}

// The first entry not scanned, or -1.
long FirstUnscanned(const Playlist &list) noexcept
{
    // The caller must hold the playlist lock; the index found is certain only while it is held.
    const std::size_t count = CountEntries(list);
    for (std::size_t i = 0; i < count; ++i)
        if (FindEntry(list, i)->scanned == 0)
            return long(i);
    return -1;
}

// Releases the lock on every way out of a scope. Copying is forbidden because a copy would release
// it a second time.
struct WindowHold {
    WindowHold() noexcept { ObtainWindowLock(); }
    ~WindowHold() { ReleaseWindowLock(); }
    WindowHold(const WindowHold &) = delete;
    WindowHold &operator=(const WindowHold &) = delete;
};

// The skinned playlist's counter from the lengths of all entries.
void ShowSkinnedTotals(Playlist *list)
{
    uint64_t total = 0, selected = 0;
    bool allScanned = true;
    {
        // The lock covers only the summing and is dropped before the window lock is taken, which
        // keeps the lock order.
        PlaylistHold hold;
        const std::size_t count = CountEntries(*list);
        for (std::size_t i = 0; i < count; ++i) {
            const PlaylistEntry *entry = FindEntry(*list, i);
            total += entry->length;
            if (entry->selected)
                selected += entry->length;
            allScanned = allScanned && entry->scanned != 0;
        }
    }
    const std::string text = ScanStatusText(selected, total, allScanned);
    // The main process closes windows under WindowLock: look again under it.
    WindowHold window;
    gui::Window *playlist = SkinPlaylistWindow();
    if (!SkinnedInterfaceActive() || playlist == nullptr)
        return;
    const gui::WindowBox box = gui::GetWindowBox(playlist);
    // The place is measured from the right and bottom edges: a window of 400 by 200 puts the text
    // at 256, 172.
    DrawSkinText(gui::WindowRastPort(playlist), text, Main.CodePage, box.width - 144, box.height - 28,
                 kStatusCells, 0);
}

void ShowScanResult(Playlist *list)
{
    if (SkinnedInterfaceActive()) {
        // A look without the lock that only saves the summing; ShowSkinnedTotals checks again
        // under the lock.
        if (SkinPlaylistWindow() != nullptr)
            ShowSkinnedTotals(list);
        return;
    }
    WindowHold window;
    if (PlaylistWindow() == nullptr)
        return;
    PlaylistHold hold;
    SetPlaylistLabels(list);
}

void ScanTaskMain(const std::function<void()> &ready)
{
    ready();
    if (WaitTicks(kFirstWait))
        return;
    for (;;) {
        // Reads and clears a break that came during a scan, when no wait was there to notice it.
        if (exec::SetSignal(0, exec::SIGBREAKF_CTRL_C) & exec::SIGBREAKF_CTRL_C)
            return;
        int32_t pause = gScan.pause.load();
        if (pause > 0) {
            // A list change meanwhile sets it back up; that one stands.
            (void)gScan.pause.compare_exchange_strong(pause, pause - 1);
            if (WaitTicks(kIdleWait))
                return;
            continue;
        }
        Playlist *list = Playback.List.load();
        long position = -1;
        // The list pointer can still be null before a list is set; the task then idles as if all
        // were scanned.
        if (list != nullptr) {
            PlaylistHold hold;
            position = FirstUnscanned(*list);
        }
        if (position < 0) {
            if (WaitTicks(kIdleWait))
                return;
            continue;
        }
        ScanPlaylistEntry(int32_t(position), 0);
        ShowScanResult(list);
        if (WaitTicks(kEntryWait))
            return;
    }
}

} // namespace

bool StartScanTask() noexcept
{
    // Kept even when it is 0, so ScanMethodInForce reports the method of this start, not a later
    // change of the setting.
    gScan.method = Config.Current.ListScanMethod;
    // Method 0 means no scanning: no task is started, and that counts as success.
    if (Config.Current.ListScanMethod == 0)
        return true;
    return StartHelperTask(gScan.helper, kScanTaskName, 0, ScanTaskMain);
}

void StopScanTask() noexcept
{
    StopHelperTask(gScan.helper);
}

bool ScanTaskRunning() noexcept
{
    return gScan.helper.task.load() != nullptr;
}

void PostponeScan() noexcept
{
    gScan.pause = int32_t(kScanPausePeriods);
}

uint32_t ScanPause() noexcept
{
    // A value below 0 is raised to 0 first, as the conversion would turn it into a huge number.
    return uint32_t(std::max(gScan.pause.load(), 0));
}

void ResetScanPause() noexcept
{
    gScan.pause = 0;
}

void SetScanTaskTick(std::chrono::microseconds tick) noexcept
{
    gScan.tick = tick;
}

int ScanMethodInForce() noexcept
{
    return gScan.method.load();
}

// The lengths come in seconds and FormatTimeTo takes milliseconds, so 90 becomes 90000. A plus
// sign marks a total that can still grow because some entries are not scanned.
std::string ScanStatusText(uint64_t selectedSeconds, uint64_t totalSeconds, bool allScanned)
{
    char time[10];
    FormatTimeTo(selectedSeconds * 1000, time, sizeof time);
    std::string text = time;
    text += '/';
    FormatTimeTo(totalSeconds * 1000, time, sizeof time);
    text += time;
    if (!allScanned)
        text += '+';
    text += " \t\t\t\t   ";
    if (text.size() > kStatusLimit - 1)
        text.resize(kStatusLimit - 1);
    return text;
}
