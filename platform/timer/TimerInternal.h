// Shared by the timer's own units and the tests.
#pragma once

#include "platform/timer/Timer.h"

#include <chrono>
#include <cstddef>

namespace timer {

// Requests queued in the device (for tests).
[[nodiscard]] std::size_t PendingTimerRequests() noexcept;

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

} // namespace timer
