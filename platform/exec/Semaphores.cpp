// Semaphores: exclusive obtains nest for their owner, shared obtains share.
#include "platform/exec/Exec.h"

namespace exec {

namespace {

bool CanTakeExclusive(const SignalSemaphore *sem, std::thread::id me) noexcept
{
    if (sem->ss_NestCount > 0) {
        return sem->ss_Owner == me;
    }
    return sem->ss_SharedCount == 0;
}

bool CanTakeShared(const SignalSemaphore *sem, std::thread::id me) noexcept
{
    return sem->ss_NestCount == 0 || sem->ss_Owner == me;
}

void TakeExclusive(SignalSemaphore *sem, std::thread::id me) noexcept
{
    sem->ss_Owner = me;
    ++sem->ss_NestCount;
}

void TakeShared(SignalSemaphore *sem, std::thread::id me) noexcept
{
    if (sem->ss_NestCount > 0 && sem->ss_Owner == me) {
        ++sem->ss_OwnerSharedCount;
    } else {
        ++sem->ss_SharedCount;
    }
}

} // namespace

void InitSemaphore(SignalSemaphore *sem) noexcept
{
    std::lock_guard g(sem->ss_Lock);
    sem->ss_Owner = std::thread::id();
    sem->ss_NestCount = 0;
    sem->ss_SharedCount = 0;
    sem->ss_OwnerSharedCount = 0;
}

void ObtainSemaphore(SignalSemaphore *sem) noexcept
{
    const auto me = std::this_thread::get_id();
    std::unique_lock g(sem->ss_Lock);
    sem->ss_Changed.wait(g, [sem, me] { return CanTakeExclusive(sem, me); });
    TakeExclusive(sem, me);
}

void ObtainSemaphoreShared(SignalSemaphore *sem) noexcept
{
    const auto me = std::this_thread::get_id();
    std::unique_lock g(sem->ss_Lock);
    sem->ss_Changed.wait(g, [sem, me] { return CanTakeShared(sem, me); });
    TakeShared(sem, me);
}

bool AttemptSemaphore(SignalSemaphore *sem) noexcept
{
    const auto me = std::this_thread::get_id();
    std::lock_guard g(sem->ss_Lock);
    if (!CanTakeExclusive(sem, me)) {
        return false;
    }
    TakeExclusive(sem, me);
    return true;
}

bool AttemptSemaphoreShared(SignalSemaphore *sem) noexcept
{
    const auto me = std::this_thread::get_id();
    std::lock_guard g(sem->ss_Lock);
    if (!CanTakeShared(sem, me)) {
        return false;
    }
    TakeShared(sem, me);
    return true;
}

void ReleaseSemaphore(SignalSemaphore *sem) noexcept
{
    const auto me = std::this_thread::get_id();
    std::lock_guard g(sem->ss_Lock);
    if (sem->ss_NestCount > 0 && sem->ss_Owner == me) {
        // The owner's shared obtains were taken inside its exclusive hold.
        if (sem->ss_OwnerSharedCount > 0) {
            --sem->ss_OwnerSharedCount;
        } else if (--sem->ss_NestCount == 0) {
            sem->ss_Owner = std::thread::id();
            // Shared obtains the owner still holds become ordinary ones.
            sem->ss_SharedCount += sem->ss_OwnerSharedCount;
            sem->ss_OwnerSharedCount = 0;
            sem->ss_Changed.notify_all();
        }
        return;
    }
    if (sem->ss_SharedCount > 0) {
        if (--sem->ss_SharedCount == 0) {
            sem->ss_Changed.notify_all();
        }
    }
}

} // namespace exec
