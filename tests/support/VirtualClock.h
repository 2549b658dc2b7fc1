// A clock for the timer service that moves only when a test says so.
#pragma once

#include "platform/timer/Timer.h"

#include <chrono>

namespace testsupport {

// From now on every clock of the timer service is virtual, starting at
// `start` system time, and moves only by AdvanceVirtualClock (which also
// completes timer requests that fall due). UseRealClock goes back; requests
// still pending keep their remaining time.
void UseVirtualClock(timer::TimeVal start) noexcept;
void AdvanceVirtualClock(std::chrono::microseconds by) noexcept;
void UseRealClock() noexcept;

} // namespace testsupport
