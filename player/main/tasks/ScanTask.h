// The scan task "Tarnvale ScanTask": walks the playlist in the background
// and reads the play time (and, by ListScanMethod, the tags) of each entry
// not scanned yet, one entry a pass, in list order. Every change of the
// list holds it off for a while (PostponeScan, HelperTasks.h). It holds
// PlaylistLock only to pick an entry and to store and total the results,
// never while it reads a file, and draws only under WindowLock.
//
// Start and stop: HelperTasks.h.
#pragma once

#include "player/main/tasks/HelperTasks.h"
#include "player/main/tasks/TaskHandshake.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

// The scan task's record: its words are read and written without a lock.
struct ScanTaskState {
    HelperTask helper;
    // Periods left before the next pass (PostponeScan).
    std::atomic<int32_t> pause{int32_t(kScanPausePeriods)};
    // Set with every list change (PostponeScan): the cursor starts over.
    std::atomic<bool> restart{true};
    std::atomic<int> method{0};
    // What the skinned list asked for (AskScanFor): the first entry in the
    // high half, the count in the low; 0 for nothing.
    std::atomic<uint64_t> wanted{0};
    // The length of one of its waits (1/50 s); tests shorten it.
    std::atomic<std::chrono::microseconds> tick{std::chrono::microseconds(20000)};
};
extern ScanTaskState ScanTaskRecord;

// The skinned playlist's counter: "selected/total", "+" while an entry is
// not scanned yet, then the blanks and tabs that clear the rest of its 18
// cells; at most 59 characters.
[[nodiscard]] std::string ScanStatusText(uint64_t selectedSeconds, uint64_t totalSeconds, bool allScanned);

// The method ScanPlaylistEntry takes for 0: ListScanMethod as the scan task
// was last started with.
[[nodiscard]] int ScanMethodInForce() noexcept;
