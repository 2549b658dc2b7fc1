// Shared by the timer's own units and the tests.
#pragma once

#include "platform/timer/Timer.h"

#include <cstddef>

namespace timer {

// Requests queued in the device (for tests).
[[nodiscard]] std::size_t PendingTimerRequests() noexcept;

} // namespace timer
