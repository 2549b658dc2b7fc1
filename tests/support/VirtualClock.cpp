#include "support/VirtualClock.h"

#include "platform/timer/TimerInternal.h"

#include <cstdint>
#include <mutex>

namespace testsupport {
namespace {

using Micros = std::chrono::microseconds;

// Read by the timer under its own lock; this one is taken inside it and
// never held while calling the timer.
struct VirtualTime {
    std::mutex lock;
    int64_t steady = 0;
    int64_t systemOffset = 0; // system time minus steady time
    bool used = false;
};
VirtualTime gTime;

Micros Steady() noexcept
{
    std::lock_guard g(gTime.lock);
    return Micros(gTime.steady);
}

Micros System() noexcept
{
    std::lock_guard g(gTime.lock);
    return Micros(gTime.steady + gTime.systemOffset);
}

constexpr timer::Clock kVirtualClock{Steady, System, false};

} // namespace

void UseVirtualClock(timer::TimeVal start) noexcept
{
    // It starts where the steady clock is, so that requests already queued
    // keep their times.
    const int64_t steady =
        std::chrono::duration_cast<Micros>(std::chrono::steady_clock::now().time_since_epoch()).count();
    {
        std::lock_guard g(gTime.lock);
        gTime.steady = steady;
        gTime.systemOffset = int64_t(start.tv_secs) * 1000000 + start.tv_micro - steady;
        gTime.used = true;
    }
    timer::InstallClock(&kVirtualClock);
}

void AdvanceVirtualClock(std::chrono::microseconds by) noexcept
{
    {
        std::lock_guard g(gTime.lock);
        if (!gTime.used || by.count() <= 0)
            return;
        gTime.steady += by.count();
    }
    timer::ServeDueRequests();
}

void UseRealClock() noexcept
{
    {
        std::lock_guard g(gTime.lock);
        gTime.used = false;
    }
    timer::InstallClock(nullptr);
}

std::size_t PendingTimerRequests() noexcept
{
    timer::TimerState &st = timer::State();
    std::lock_guard g(st.lock);
    return st.queue.size();
}

} // namespace testsupport
