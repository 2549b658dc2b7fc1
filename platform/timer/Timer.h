// System time, a steady clock, and timed requests through "timer.device".
//
// A timer request is an exec IO request: SendIO starts it, the device
// replies it to the request's port when due, so a task waits for a timer
// and other signals together. AbortIO ends it early with IOERR_ABORTED.
// The clock it reads is a record (TimerInternal.h), the real one by default.
#pragma once

#include "platform/exec/ExecDevices.h"

#include <chrono>
#include <cstdint>

namespace timer {

constexpr const char *TIMERNAME = "timer.device";

// Adds timer.device to exec's devices (again after ExecQuit); a program
// calls it before it opens the device. False when it could not be added.
[[nodiscard]] bool TimerInit() noexcept;

constexpr uint32_t UNIT_MICROHZ = 0;   // relative, in microseconds
constexpr uint32_t UNIT_VBLANK = 1;    // relative, in microseconds, 1/50 s steps
constexpr uint32_t UNIT_ECLOCK = 2;    // relative, in E-clock ticks
constexpr uint32_t UNIT_WAITUNTIL = 3; // absolute system time
constexpr uint32_t UNIT_WAITECLOCK = 4; // absolute E-clock value

constexpr uint16_t TR_ADDREQUEST = exec::CMD_NONSTD;
constexpr uint16_t TR_GETSYSTIME = exec::CMD_NONSTD + 1;
constexpr uint16_t TR_SETSYSTIME = exec::CMD_NONSTD + 2;

// E-clock ticks per second, as ReadEClock reports it.
constexpr uint32_t kEClockFrequency = 709379;

struct TimeVal {
    uint32_t tv_secs = 0;
    uint32_t tv_micro = 0;
};

struct EClockVal {
    uint32_t ev_hi = 0;
    uint32_t ev_lo = 0;
};

// For UNIT_ECLOCK/UNIT_WAITECLOCK tr_time holds an E-clock value:
// tv_secs the high and tv_micro the low 32 bits.
struct TimeRequest : exec::IORequest {
    TimeVal tr_time;
};

// The wall-clock time (seconds since 1970 and microseconds).
void GetSysTime(TimeVal *tv) noexcept;
// The E-clock: ticks since an arbitrary start; returns the frequency.
uint32_t ReadEClock(EClockVal *ev) noexcept;

} // namespace timer
