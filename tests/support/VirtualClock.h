// A clock for the timer service that moves only when a test says so, and
// what the service holds.
#pragma once

#include "platform/timer/Timer.h"

#include <chrono>
#include <cstddef>

namespace testsupport {

// From now on every clock of the timer service is virtual, starting at
// `start` system time, and moves only by AdvanceVirtualClock (which also
// completes timer requests that fall due). UseRealClock goes back; requests
// still pending keep their remaining time.
void UseVirtualClock(timer::TimeVal start) noexcept;
void AdvanceVirtualClock(std::chrono::microseconds by) noexcept;
void UseRealClock() noexcept;

// Requests queued in the timer device.
[[nodiscard]] std::size_t PendingTimerRequests() noexcept;

} // namespace testsupport
