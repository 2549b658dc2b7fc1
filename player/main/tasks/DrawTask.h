// The draw task "Tarnvale DrawTask": on a timer that beats once per
// analysis slot it shows what is being heard. It hands the heard slot's
// spectra and samples to the plug-ins, blits the slot's analyser frame into
// the skinned main window, shows the time once a second (and sends the
// plug-ins the track record), and a few times a second the entry's length,
// the stream status, the skin animation, the buffer lamp and the kHz field.
// It never decodes: it reads what the play task made.
//
// Start, stop, priority and rate: HelperTasks.h. Each pass first takes one
// snapshot of what it shows (the track record under InfoLock, the heard
// slot under the hand-over lock), lets those go, and then draws from it
// holding WindowLock; the plug-in hand-over and the skin blits also
// DisplayLock. The entry's length is stored under PlaylistLock, the stream
// status texts under InfoLock, each let go before anything is drawn.
#pragma once

#include "player/main/state/PlayTimeText.h"
#include "player/main/tasks/TaskHandshake.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

inline constexpr uint32_t kStartDrawRate = 18;

// The draw task's own record: the task is the only writer of what is not
// marked; other tasks read its words without a lock and take the locks
// named for the rest.
struct DrawTaskState {
    HelperTask helper;
    std::atomic<uint32_t> drawRate{kStartDrawRate};
    std::atomic<uint32_t> ticksTaken{0}; // counted before the next tick is set
    std::atomic<uint32_t> ticksDrawn{0}; // ticksTaken once their pass has drawn and put
    std::atomic<int64_t> lastSecondShown{-1};
    std::atomic<uint32_t> redrawMask{0};
    std::atomic<bool> rearm{false};
    // No tick set: nothing seen would change on one (see TickWanted).
    std::atomic<bool> resting{false};
    // Ticks only at the status beat: nothing a tick draws is seen (see
    // TicksUnseen).
    std::atomic<bool> unseen{false};
    // The player's windows are there (not iconified); see SetDrawWindowsShown.
    std::atomic<bool> windowsShown{true};
    // The heard buffer's hand-over.
    std::mutex heard;
    uint32_t ticksSinceBuffer = 0; // under heard
    bool refilling = false;        // under heard: output started, its first fill not done
    std::mutex shownLock;
    std::string shownTime;         // under shownLock: the time text last shown, "" before the first
};
extern DrawTaskState DrawTaskRecord;

// The next pass shows the time even when the second has not changed. Any
// task.
void ForceTimeRedraw() noexcept;
// Starts the timer again at the current DrawTaskRate, so that a new rate
// takes effect at once. Any task; nothing while the task does not run.
void ArmDrawTimer() noexcept;
// A pass without a tick, e.g. after a seek. Any task.
void WakeDrawTaskNow() noexcept;
// Main process, after each pass of its loop: wakes a resting draw task
// when a tick now has something to show (playing, a plug-in, the skin's
// animation or moving ticker) or the time display was asked for, and a
// task ticking at the status beat once an analyser shown or a plug-in sees
// ticks.
void WakeDrawTaskIfResting() noexcept;
// Window code, main process: whether the player's windows are there to be
// seen (false while it is iconified). Published for the draw task, which
// reads it without the window lock: with none to see, its ticks are only
// for the time and the status; WakeDrawTaskIfResting brings the full rate
// back once they show again.
void SetDrawWindowsShown(bool shown) noexcept;
// Play task: a play buffer has just come back (or output starts again),
// after the play task published the buffer now heard and before it writes
// the other one. It takes the lock the draw task reads the heard buffer
// under, so that a buffer is never read while it is refilled.
void ResetDrawTicks() noexcept;

// ---- The arithmetic of a pass ------------------------------------------------

// The analysis block of the heard buffer and its slot among the 2 x factor
// slots: the block is ticksSinceBuffer - 1 (0 before the first tick after
// a completion), always within the buffer being heard.
struct DrawSlot {
    uint32_t block = 0;
    uint32_t slot = 0;
};
[[nodiscard]] DrawSlot DrawSlotFor(uint32_t ticksSinceBuffer, uint32_t factor, uint32_t heardBuffer) noexcept;
// The first frame of block in a play buffer of bufferFrames frames.
[[nodiscard]] uint32_t DrawBlockFirstFrame(uint32_t block, uint32_t bufferFrames, uint32_t factor) noexcept;

// The seconds the time display shows: elapsed, or with showRemain what is
// left of lengthSeconds (0 past the end).
[[nodiscard]] uint32_t ShownPlaySeconds(uint32_t seconds, uint32_t lengthSeconds, bool showRemain) noexcept;

// The stream's fill in percent of the ring; above 80 it shows as 100.
[[nodiscard]] int32_t StreamFillPercent(int32_t fill) noexcept;
// " Tarnvale v3.35 playing <title> (<percent>%)", "recording" while it
// records; at most 999 characters.
[[nodiscard]] std::string StreamStatusTitle(std::string_view title, bool recording, int32_t percent);

// What the stream status last showed, and what changed since.
struct StreamStatusShown {
    std::string title;
    std::string timeText;
    int32_t level = -1;
    int32_t percent = -1;
    // The stream's message that stands in the title's places, or empty.
    std::string message;
    // What the title's places show: the message, else the title.
    [[nodiscard]] const std::string &Placed() const noexcept { return message.empty() ? title : message; }
};
struct StreamStatusChange {
    bool title = false;
    bool timeOrPercent = false;
    bool level = false;
    bool placed = false; // what the title's places show
    [[nodiscard]] bool Any() const noexcept { return title || timeOrPercent || level || placed; }
};
[[nodiscard]] StreamStatusChange CompareStreamStatus(const StreamStatusShown &last,
                                                     const StreamStatusShown &now) noexcept;
