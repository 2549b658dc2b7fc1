// Shared by the timer's own units, exec's device registry and the tests.
#pragma once

#include "platform/timer/Timer.h"

#include <cstddef>

namespace timer {

constexpr const char *kTimerDeviceName = "timer.device";
const exec::DeviceOps &TimerDeviceOps() noexcept;
// Requests queued in the device (for tests).
[[nodiscard]] std::size_t PendingTimerRequests() noexcept;

} // namespace timer
