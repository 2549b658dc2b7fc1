// The lock order of exec semaphores and of ranked mutexes.
//
// A lock may carry a rank. A thread holding ranked locks may only wait for
// one of a higher rank; a nested obtain of a semaphore it already holds is
// always allowed. Builds with the check (TARNVALE_LOCK_CHECK, the test
// builds) keep a table of the ranked locks each thread holds and abort,
// naming both locks, on an obtain against the order, before it can
// deadlock; other builds only keep the ranks. Under ThreadSanitizer every
// semaphore obtain and release is announced to it, so its own lock-order
// detector and race detector see the semaphores as locks.
#pragma once

#include "platform/exec/ExecSemaphores.h"

#include <mutex>

namespace exec {

// Gives the semaphore its place in the order (rank above 0) and the name a
// fault shows; after InitSemaphore, before another thread uses it. Up to
// 32 semaphores carry a rank at a time.
void SetSemaphoreRank(SignalSemaphore *sem, int rank, const char *name) noexcept;
// Before a ranked or announced semaphore's memory is freed or reused.
void ForgetSemaphore(SignalSemaphore *sem) noexcept;

// A plain mutex with a place in the order; meets the standard's Lockable,
// so std::lock_guard and std::unique_lock take it. Not recursive: a second
// lock by its holder aborts in the checked builds.
class RankedMutex {
public:
    RankedMutex(int rank, const char *name) noexcept : rank_(rank), name_(name) {}
    RankedMutex(const RankedMutex &) = delete;
    RankedMutex &operator=(const RankedMutex &) = delete;
    void lock() noexcept;
    [[nodiscard]] bool try_lock() noexcept;
    void unlock() noexcept;

private:
    std::mutex mutex_;
    int rank_;
    const char *name_;
};

// True when this build checks the order.
[[nodiscard]] bool LockOrderChecked() noexcept;

} // namespace exec
