#include "player/main/state/PlayerInterface.h"
#include "player/main/state/StateServices.h"
#include "player/main/tasks/ScanTask.h"

#include "platform/exec/ExecLists.h"
#include "platform/exec/ExecTasks.h"
#include "player/core/Helpers.h"
#include "player/core/MainRequests.h"
#include "player/core/Semaphores.h"
#include "player/main/state/Config.h"
#include "player/main/tasks/HelperTasks.h"
#include "player/main/state/MainState.h"
#include "player/main/tasks/TaskHandshake.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayTask.h"

#include <algorithm>

ScanTaskState ScanTaskRecord;

namespace {

constexpr const char *kScanTaskName = "Tarnvale ScanTask";
// In ticks: before the first pass, while paused or idle, between entries.
constexpr int kFirstWait = 100;
constexpr int kIdleWait = 25;
constexpr int kEntryWait = 1;
constexpr std::size_t kStatusLimit = 60;

// Waits the ticks; true when the break came meanwhile.
bool WaitTicks(int ticks) noexcept
{
    return exec::WaitFor(exec::SIGBREAKF_CTRL_C, ScanTaskRecord.tick.load() * ticks) != 0;
}

// The scan task's place in the list: every entry before `next` is
// scanned, and the totals of the skinned counter are kept as entries are
// scanned, so that a pass costs the same at any length of list. A list
// change starts both over (PostponeScan); a length or selection changed
// elsewhere sums the totals anew (PlaylistTotalsRevision).
struct ScanCursor {
    const Playlist *list = nullptr;
    std::size_t next = 0;
    bool totalsKnown = false;
    uint64_t revision = 0;
    uint64_t total = 0;
    uint64_t selected = 0;
};

// Under PlaylistLock: moves the cursor to the first entry not scanned;
// its position, or -1.
long FirstUnscanned(ScanCursor &cursor, const Playlist &list) noexcept
{
    if (ScanTaskRecord.restart.exchange(false) || cursor.list != &list || cursor.next > CountEntries(list)) {
        cursor = ScanCursor{};
        cursor.list = &list;
    }
    const std::size_t count = CountEntries(list);
    while (cursor.next < count && FindEntry(list, cursor.next)->scanned != 0)
        ++cursor.next;
    return cursor.next < count ? long(cursor.next) : -1;
}

// Under PlaylistLock: both totals summed over the list.
void SumTotals(ScanCursor &cursor, const Playlist &list) noexcept
{
    cursor.revision = PlaylistTotalsRevision();
    cursor.total = 0;
    cursor.selected = 0;
    const std::size_t count = CountEntries(list);
    for (std::size_t i = 0; i < count; ++i) {
        const PlaylistEntry *entry = FindEntry(list, i);
        cursor.total += entry->length;
        if (entry->selected)
            cursor.selected += entry->length;
    }
    cursor.totalsKnown = true;
}

// What an entry adds to the totals.
struct EntryShare {
    bool present = false;
    uint32_t length = 0;
    bool selected = false;
};

EntryShare ShareOf(const Playlist &list, std::size_t position) noexcept
{
    const PlaylistEntry *entry = FindEntry(list, position);
    return entry != nullptr ? EntryShare{true, entry->length, entry->selected != 0} : EntryShare{};
}

struct ScanWindowHold {
    ScanWindowHold() noexcept { ObtainWindowLock(); }
    ~ScanWindowHold() { ReleaseWindowLock(); }
    ScanWindowHold(const ScanWindowHold &) = delete;
    ScanWindowHold &operator=(const ScanWindowHold &) = delete;
};

// The skinned playlist's counter from the lengths of all entries: the
// scanned entry's share (before its scan) is taken out and its new share
// put in, unless something else changed lengths or selection meanwhile.
void ShowSkinnedTotals(ScanCursor &cursor, Playlist *list, long position, const EntryShare &before,
                       uint64_t revisionBefore)
{
    uint64_t total = 0, selected = 0;
    bool allScanned = true;
    {
        PlaylistHold hold;
        const EntryShare after = ShareOf(*list, std::size_t(position));
        // The scan's own marks move the revision: once for the scanned
        // flag, once more when the length changed.
        const uint64_t own = 1 + (before.present && after.present && after.length != before.length ? 1 : 0);
        if (!cursor.totalsKnown || cursor.revision != revisionBefore || !before.present || !after.present ||
            PlaylistTotalsRevision() != revisionBefore + own) {
            SumTotals(cursor, *list);
        } else {
            cursor.total += uint64_t(after.length) - before.length;
            if (before.selected)
                cursor.selected -= before.length;
            if (after.selected)
                cursor.selected += after.length;
            cursor.revision = PlaylistTotalsRevision();
        }
        total = cursor.total;
        selected = cursor.selected;
        allScanned = FirstUnscanned(cursor, *list) < 0;
    }
    const std::string text = ScanStatusText(selected, total, allScanned);
    // The main process closes windows under WindowLock: look again under it.
    ScanWindowHold window;
    Ui().ShowScanTotals(text);
}

void ShowScanResult(ScanCursor &cursor, Playlist *list, long position, const EntryShare &before,
                    uint64_t revisionBefore)
{
    if (Ui().ShowsScanTotals()) {
        if (Ui().PlaylistWindowOpen())
            ShowSkinnedTotals(cursor, list, position, before, revisionBefore);
        return;
    }
    ScanWindowHold window;
    if (!Ui().PlaylistWindowOpen())
        return;
    PlaylistHold hold;
    Ui().SetPlaylistLabels(list);
}

// Under PlaylistLock: the first entry the list asked for that is not
// scanned yet, or -1; an answered request is dropped unless a new one came.
long WantedUnscanned(const Playlist &list) noexcept
{
    uint64_t wanted = ScanTaskRecord.wanted.load();
    if (wanted == 0)
        return -1;
    const std::size_t first = std::size_t(wanted >> 32);
    const std::size_t end = std::min(first + std::size_t(wanted & 0xffffffffu), CountEntries(list));
    for (std::size_t i = first; i < end; ++i)
        if (FindEntry(list, i)->scanned == 0)
            return long(i);
    (void)ScanTaskRecord.wanted.compare_exchange_strong(wanted, 0);
    return -1;
}

void ScanTaskMain(const std::function<void()> &ready)
{
    ready();
    if (WaitTicks(kFirstWait))
        return;
    ScanCursor cursor;
    for (;;) {
        if (exec::SetSignal(0, exec::SIGBREAKF_CTRL_C) & exec::SIGBREAKF_CTRL_C)
            return;
        int32_t pause = ScanTaskRecord.pause.load();
        // What the list shows is read at once; the rest waits for the pause.
        if (pause > 0 && ScanTaskRecord.wanted.load() == 0) {
            // A list change meanwhile sets it back up; that one stands.
            (void)ScanTaskRecord.pause.compare_exchange_strong(pause, pause - 1);
            if (WaitTicks(kIdleWait))
                return;
            continue;
        }
        Playlist *list = Playback.List.load();
        long position = -1;
        bool asked = false;
        EntryShare before;
        uint64_t revision = 0;
        if (list != nullptr) {
            PlaylistHold hold;
            position = WantedUnscanned(*list);
            asked = position >= 0;
            if (!asked && ScanTaskRecord.pause.load() <= 0)
                position = FirstUnscanned(cursor, *list);
            if (position >= 0) {
                // The totals are made current before the entry changes.
                if (!cursor.totalsKnown || cursor.revision != PlaylistTotalsRevision())
                    SumTotals(cursor, *list);
                before = ShareOf(*list, std::size_t(position));
                revision = PlaylistTotalsRevision();
            }
        }
        if (position < 0) {
            if (WaitTicks(kIdleWait))
                return;
            continue;
        }
        StateUpcalls().scanPlaylistEntry(int32_t(position), 0);
        ShowScanResult(cursor, list, position, before, revision);
        if (asked)
            PostMainRequest(kRequestScanResult);
        if (WaitTicks(kEntryWait))
            return;
    }
}

} // namespace

bool StartScanTask() noexcept
{
    ScanTaskRecord.method = Config.Current.ListScanMethod;
    if (Config.Current.ListScanMethod == 0)
        return true;
    return StartHelperTask(ScanTaskRecord.helper, kScanTaskName, 0, ScanTaskMain);
}

void StopScanTask() noexcept
{
    StopHelperTask(ScanTaskRecord.helper);
}

bool FollowScanMethod() noexcept
{
    if (Config.Current.ListScanMethod != 0)
        return StartScanTask();
    StopScanTask();
    ScanTaskRecord.method = 0;
    return true;
}

void PostponeScan() noexcept
{
    ScanTaskRecord.restart = true;
    ScanTaskRecord.pause = int32_t(kScanPausePeriods);
}

void AskScanFor(int32_t first, int32_t count) noexcept
{
    if (first < 0 || count <= 0)
        return;
    ScanTaskRecord.wanted = uint64_t(uint32_t(first)) << 32 | uint32_t(count);
}

int ScanMethodInForce() noexcept
{
    return ScanTaskRecord.method.load();
}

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
