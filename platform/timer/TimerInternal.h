// Shared by the timer's own units and the tests.
#pragma once

#include "platform/timer/Timer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace timer {

// The clock behind the service's times (GetSysTime, ReadEClock, when a
// request falls due), read under the service's lock: steady time and system
// time. The real clock moves alone; one that does not (movesAlone false)
// moves only when its owner says so, who then calls ServeDueRequests, and
// only that replies requests on it.
struct Clock {
    std::chrono::microseconds (*steady)() noexcept;
    std::chrono::microseconds (*system)() noexcept;
    bool movesAlone;
};
// The record must outlive its use (a static one); null goes back to the real
// clock. Requests pending when a clock that does not move alone is left for
// one that does keep their remaining time.
void InstallClock(const Clock *clock) noexcept;
// Replies, before returning, every request due on the installed clock.
void ServeDueRequests() noexcept;

// A request queued in the device.
struct Pending {
    std::chrono::microseconds due;
    TimeRequest *req;
    exec::Task *owner; // replies it in its own Wait; null: the worker does
};

// The service's globals.
struct TimerState {
    // Whether exec holds the device; ExecQuit expunges it, a later
    // TimerInit adds it again. addLock is taken before exec's lock.
    std::mutex addLock;
    std::atomic<bool> added{false};
    std::mutex lock;
    std::condition_variable changed;
    std::vector<Pending> queue; // sorted by due, earliest first
    std::thread worker;
    bool running = false;
    bool stop = false;

    const Clock *clock = nullptr; // guarded by lock; null: the real one
};
[[nodiscard]] TimerState &State() noexcept;

} // namespace timer
