// Semaphores: exclusive obtains nest for their owner, shared obtains share.
// With TARNVALE_LOCK_CHECK each thread keeps a table of the ranked locks it
// holds, so that an obtain against the order aborts before it can deadlock.
#include "platform/exec/LockOrder.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#if defined(__SANITIZE_THREAD__)
#define TARNVALE_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TARNVALE_TSAN 1
#endif
#endif
#ifdef TARNVALE_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace exec {

namespace {

// --- What ThreadSanitizer is told ----------------------------------------
// Lock annotations are made outside ss_Lock, so that the inner mutex stays
// a leaf in TSan's lock graph; unlock annotations inside it, before another
// thread can take the semaphore.

#ifdef TARNVALE_TSAN
constexpr unsigned kTsanCreateFlags = __tsan_mutex_write_reentrant | __tsan_mutex_read_reentrant;
void TsanCreate(void *sem) noexcept { __tsan_mutex_create(sem, kTsanCreateFlags); }
void TsanDestroy(void *sem) noexcept { __tsan_mutex_destroy(sem, 0); }
void TsanPreLock(void *sem, bool shared) noexcept { __tsan_mutex_pre_lock(sem, shared ? __tsan_mutex_read_lock : 0); }
void TsanPostLock(void *sem, bool shared) noexcept
{
    __tsan_mutex_post_lock(sem, shared ? __tsan_mutex_read_lock : 0, 0);
}
void TsanTryLock(void *sem, bool shared, bool got) noexcept
{
    const unsigned flags = (shared ? __tsan_mutex_read_lock : 0) | __tsan_mutex_try_lock;
    __tsan_mutex_pre_lock(sem, flags);
    __tsan_mutex_post_lock(sem, got ? flags : flags | __tsan_mutex_try_lock_failed, 0);
}
void TsanUnlock(void *sem, bool shared) noexcept
{
    const unsigned flags = shared ? __tsan_mutex_read_lock : 0;
    (void)__tsan_mutex_pre_unlock(sem, flags);
    __tsan_mutex_post_unlock(sem, flags);
}
#else
void TsanCreate(void *) noexcept {}
void TsanDestroy(void *) noexcept {}
void TsanPreLock(void *, bool) noexcept {}
void TsanPostLock(void *, bool) noexcept {}
void TsanTryLock(void *, bool, bool) noexcept {}
void TsanUnlock(void *, bool) noexcept {}
#endif

// --- Ranks ----------------------------------------------------------------
// By address, in a small table that needs no lock: a slot's semaphore is
// published after its rank and name.

struct RankSlot {
    std::atomic<const SignalSemaphore *> sem{nullptr};
    std::atomic<int> rank{0};
    std::atomic<const char *> name{nullptr};
};
constexpr int kRankSlots = 32;
RankSlot gRanks[kRankSlots];

const RankSlot *FindRank(const SignalSemaphore *sem) noexcept
{
    for (const RankSlot &slot : gRanks)
        if (slot.sem.load(std::memory_order_acquire) == sem)
            return &slot;
    return nullptr;
}

struct Ranked {
    int rank = 0;
    const char *name = nullptr;
};

// --- The lock order ------------------------------------------------------

#ifdef TARNVALE_LOCK_CHECK
constexpr bool kChecked = true;

struct HeldLock {
    const void *lock;
    int rank;
    const char *name;
    int count;
};

// Deeper nesting than this is not followed (it never happens in the player).
constexpr int kHeldLimit = 32;
struct HeldTable {
    HeldLock locks[kHeldLimit];
    int used = 0;
};
thread_local HeldTable tHeld;

HeldLock *FindHeld(const void *lock) noexcept
{
    for (int i = 0; i < tHeld.used; ++i)
        if (tHeld.locks[i].lock == lock)
            return &tHeld.locks[i];
    return nullptr;
}

// True when this thread holds the lock already (a nested obtain).
bool Nested(const void *lock, int rank) noexcept
{
    if (rank <= 0)
        return false;
    return FindHeld(lock) != nullptr;
}

void CheckOrder(const void *lock, int rank, const char *name) noexcept
{
    if (rank <= 0)
        return;
    for (int i = 0; i < tHeld.used; ++i) {
        const HeldLock &held = tHeld.locks[i];
        if (held.lock != lock && held.rank >= rank) {
            std::fprintf(stderr, "Lock order violated: %s (rank %d) obtained while %s (rank %d) is held\n",
                         name ? name : "?", rank, held.name ? held.name : "?", held.rank);
            std::fflush(stderr);
            std::abort();
        }
    }
}

void NoteObtained(const void *lock, int rank, const char *name) noexcept
{
    if (rank <= 0)
        return;
    if (HeldLock *held = FindHeld(lock)) {
        ++held->count;
        return;
    }
    if (tHeld.used < kHeldLimit)
        tHeld.locks[tHeld.used++] = HeldLock{lock, rank, name, 1};
}

void NoteReleased(const void *lock, int rank) noexcept
{
    if (rank <= 0)
        return;
    HeldLock *held = FindHeld(lock);
    if (held == nullptr || --held->count > 0)
        return;
    *held = tHeld.locks[--tHeld.used];
}
#else
constexpr bool kChecked = false;
bool Nested(const void *, int) noexcept { return false; }
void CheckOrder(const void *, int, const char *) noexcept {}
void NoteObtained(const void *, int, const char *) noexcept {}
void NoteReleased(const void *, int) noexcept {}
#endif

// Only the checked builds look a rank up.
Ranked RankOf(const SignalSemaphore *sem) noexcept
{
    if constexpr (!kChecked)
        return {};
    const RankSlot *slot = FindRank(sem);
    if (slot == nullptr)
        return {};
    return {slot->rank.load(std::memory_order_relaxed), slot->name.load(std::memory_order_relaxed)};
}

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

bool OwnedBy(const SignalSemaphore *sem, std::thread::id me) noexcept
{
    return sem->ss_NestCount > 0 && sem->ss_Owner == me;
}

void TakeExclusive(SignalSemaphore *sem, std::thread::id me) noexcept
{
    sem->ss_Owner = me;
    ++sem->ss_NestCount;
}

void TakeShared(SignalSemaphore *sem, std::thread::id me) noexcept
{
    if (OwnedBy(sem, me)) {
        ++sem->ss_OwnerSharedCount;
    } else {
        ++sem->ss_SharedCount;
    }
}

} // namespace

bool LockOrderChecked() noexcept { return kChecked; }

void InitSemaphore(SignalSemaphore *sem) noexcept
{
    {
        std::lock_guard g(sem->ss_Lock);
        sem->ss_Owner = std::thread::id();
        sem->ss_NestCount = 0;
        sem->ss_SharedCount = 0;
        sem->ss_OwnerSharedCount = 0;
    }
    // A semaphore made anew at the place of an earlier one starts clean.
    TsanDestroy(sem);
    TsanCreate(sem);
}

void SetSemaphoreRank(SignalSemaphore *sem, int rank, const char *name) noexcept
{
    for (RankSlot &slot : gRanks) {
        const SignalSemaphore *expected = nullptr;
        if (slot.sem.load(std::memory_order_acquire) == sem ||
            slot.sem.compare_exchange_strong(expected, sem, std::memory_order_acq_rel)) {
            slot.rank.store(rank, std::memory_order_relaxed);
            slot.name.store(name, std::memory_order_relaxed);
            // Published again, so a reader that finds the slot sees both.
            slot.sem.store(sem, std::memory_order_release);
            return;
        }
    }
}

void ForgetSemaphore(SignalSemaphore *sem) noexcept
{
    for (RankSlot &slot : gRanks) {
        if (slot.sem.load(std::memory_order_acquire) == sem) {
            slot.rank.store(0, std::memory_order_relaxed);
            slot.name.store(nullptr, std::memory_order_relaxed);
            slot.sem.store(nullptr, std::memory_order_release);
        }
    }
    TsanDestroy(sem);
}

namespace {

// A nested hold is granted at once; a new one is checked against the rank
// order and waits its turn.
void Obtain(SignalSemaphore *sem, bool shared) noexcept
{
    const Ranked r = RankOf(sem);
    const auto me = std::this_thread::get_id();
    const auto take = [sem, me, shared] { shared ? TakeShared(sem, me) : TakeExclusive(sem, me); };
    {
        // Only this thread can make itself the owner, so the answer holds
        // after the lock is let go.
        std::lock_guard g(sem->ss_Lock);
        if (OwnedBy(sem, me)) {
            take();
            NoteObtained(sem, r.rank, r.name);
            return;
        }
    }
    if (!Nested(sem, r.rank))
        CheckOrder(sem, r.rank, r.name);
    TsanPreLock(sem, shared);
    {
        std::unique_lock g(sem->ss_Lock);
        sem->ss_Changed.wait(g, [sem, me, shared] {
            return shared ? CanTakeShared(sem, me) : CanTakeExclusive(sem, me);
        });
        take();
    }
    TsanPostLock(sem, shared);
    NoteObtained(sem, r.rank, r.name);
}

} // namespace

void ObtainSemaphore(SignalSemaphore *sem) noexcept { Obtain(sem, false); }

void ObtainSemaphoreShared(SignalSemaphore *sem) noexcept { Obtain(sem, true); }

bool AttemptSemaphore(SignalSemaphore *sem) noexcept
{
    const Ranked r = RankOf(sem);
    const auto me = std::this_thread::get_id();
    bool got = false;
    bool outer = false;
    {
        std::lock_guard g(sem->ss_Lock);
        got = CanTakeExclusive(sem, me);
        if (got) {
            outer = !OwnedBy(sem, me);
            TakeExclusive(sem, me);
        }
    }
    if (!got || outer)
        TsanTryLock(sem, false, got);
    if (got)
        NoteObtained(sem, r.rank, r.name);
    return got;
}

bool AttemptSemaphoreShared(SignalSemaphore *sem) noexcept
{
    const Ranked r = RankOf(sem);
    const auto me = std::this_thread::get_id();
    bool got = false;
    bool outer = false;
    {
        std::lock_guard g(sem->ss_Lock);
        got = CanTakeShared(sem, me);
        if (got) {
            outer = !OwnedBy(sem, me);
            TakeShared(sem, me);
        }
    }
    if (!got || outer)
        TsanTryLock(sem, true, got);
    if (got)
        NoteObtained(sem, r.rank, r.name);
    return got;
}

void ReleaseSemaphore(SignalSemaphore *sem) noexcept
{
    const Ranked r = RankOf(sem);
    const auto me = std::this_thread::get_id();
    bool nowShared = false;
    {
        std::lock_guard g(sem->ss_Lock);
        if (OwnedBy(sem, me)) {
            // The owner's shared obtains were taken inside its exclusive hold.
            if (sem->ss_OwnerSharedCount > 0) {
                --sem->ss_OwnerSharedCount;
            } else if (--sem->ss_NestCount == 0) {
                TsanUnlock(sem, false);
                sem->ss_Owner = std::thread::id();
                // Shared obtains the owner still holds become ordinary ones.
                nowShared = sem->ss_OwnerSharedCount > 0;
                sem->ss_SharedCount += sem->ss_OwnerSharedCount;
                sem->ss_OwnerSharedCount = 0;
                sem->ss_Changed.notify_all();
            }
        } else if (sem->ss_SharedCount > 0) {
            TsanUnlock(sem, true);
            if (--sem->ss_SharedCount == 0) {
                sem->ss_Changed.notify_all();
            }
        }
    }
    if (nowShared) {
        TsanPreLock(sem, true);
        TsanPostLock(sem, true);
    }
    NoteReleased(sem, r.rank);
}

// --- RankedMutex ------------------------------------------------------------

void RankedMutex::lock() noexcept
{
    if (Nested(this, rank_)) {
        std::fprintf(stderr, "Lock order violated: %s obtained twice by one thread\n", name_ ? name_ : "?");
        std::fflush(stderr);
        std::abort();
    }
    CheckOrder(this, rank_, name_);
    mutex_.lock();
    NoteObtained(this, rank_, name_);
}

bool RankedMutex::try_lock() noexcept
{
    if (!mutex_.try_lock())
        return false;
    NoteObtained(this, rank_, name_);
    return true;
}

void RankedMutex::unlock() noexcept
{
    NoteReleased(this, rank_);
    mutex_.unlock();
}

} // namespace exec
