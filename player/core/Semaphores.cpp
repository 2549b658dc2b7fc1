/*
 * Creates, takes and frees four process-wide semaphores, each reached through an atomic pointer
 * that also tells whether the lock exists. Create publishes the pointer once the semaphore is
 * fully set up, and Free withdraws it before tearing the semaphore down. A lock must be neither
 * created nor freed between an obtain and its release, since both read the pointer anew.
 */
#include "player/core/Semaphores.h"

#include <new>

#include "player/core/DebugAlloc.h"

SharedSemaphores Semaphores;

namespace {

// The acquire load pairs with the release store in Create: whoever sees the pointer also sees an
// initialised semaphore.
void Obtain(const std::atomic<exec::SignalSemaphore *> &lock) noexcept
{
    if (exec::SignalSemaphore *sem = lock.load(std::memory_order_acquire))
        exec::ObtainSemaphore(sem);
}

void Release(const std::atomic<exec::SignalSemaphore *> &lock) noexcept
{
    if (exec::SignalSemaphore *sem = lock.load(std::memory_order_acquire))
        exec::ReleaseSemaphore(sem);
}

// line comes from the calling wrapper, so the allocation is labelled with the place of that lock
// and not with this shared function.
bool Create(std::atomic<exec::SignalSemaphore *> &lock, int rank, const char *name, int32_t line) noexcept
{
    // A second creation keeps the first: a holder may be waiting on it.
    if (lock.load(std::memory_order_acquire) != nullptr)
        return true;
    void *block = DebugAllocVec(sizeof(exec::SignalSemaphore), exec::MEMF_SHARED, "Semaphores", line);
    if (block == nullptr)
        return false;
    // DebugAllocVec gives raw memory, so the object is built in place; Free must then run the
    // destructor by hand and return the block with DebugFreeVec, not delete.
    auto *sem = new (block) exec::SignalSemaphore;
    exec::InitSemaphore(sem);
    exec::SetSemaphoreRank(sem, rank, name);
    lock.store(sem, std::memory_order_release);
    return true;
}

void Free(std::atomic<exec::SignalSemaphore *> &lock, int32_t line) noexcept
{
    // The exchange hands the pointer to one caller; a second Free finds null and returns.
    exec::SignalSemaphore *sem = lock.exchange(nullptr, std::memory_order_acq_rel);
    if (sem == nullptr)
        return;
    exec::ForgetSemaphore(sem);
    sem->~SignalSemaphore();
    DebugFreeVec(sem, "Semaphores", line);
}

} // namespace

void ObtainDisplayLock() noexcept { Obtain(Semaphores.displayLock); }
void ReleaseDisplayLock() noexcept { Release(Semaphores.displayLock); }
void ObtainInfoLock() noexcept { Obtain(Semaphores.infoLock); }
void ReleaseInfoLock() noexcept { Release(Semaphores.infoLock); }
void ObtainPlaylistLock() noexcept { Obtain(Semaphores.playlistLock); }
void ReleasePlaylistLock() noexcept { Release(Semaphores.playlistLock); }
void ObtainWindowLock() noexcept { Obtain(Semaphores.windowLock); }
void ReleaseWindowLock() noexcept { Release(Semaphores.windowLock); }

bool CreateDisplayLock() noexcept
{
    return Create(Semaphores.displayLock, lockrank::kDisplay, "DisplayLock", __LINE__);
}
bool CreateInfoLock() noexcept { return Create(Semaphores.infoLock, lockrank::kInfo, "InfoLock", __LINE__); }
bool CreateWindowLock() noexcept
{
    return Create(Semaphores.windowLock, lockrank::kWindow, "WindowLock", __LINE__);
}
bool CreatePlaylistLock() noexcept
{
    return Create(Semaphores.playlistLock, lockrank::kPlaylist, "PlaylistLock", __LINE__);
}

bool CreateSemaphores() noexcept
{
    // A repeated call after a failure passes over the locks that exist and tries the missing ones.
    return CreateDisplayLock() && CreateInfoLock() && CreateWindowLock() && CreatePlaylistLock();
}

void FreeDisplayLock() noexcept { Free(Semaphores.displayLock, __LINE__); }
void FreeInfoLock() noexcept { Free(Semaphores.infoLock, __LINE__); }
void FreeWindowLock() noexcept { Free(Semaphores.windowLock, __LINE__); }
void FreePlaylistLock() noexcept { Free(Semaphores.playlistLock, __LINE__); }

void FreeSemaphores() noexcept
{
    FreeInfoLock();
    FreeDisplayLock();
    FreeWindowLock();
    FreePlaylistLock();
}

void ObtainListGuard() noexcept {}
void ReleaseListGuard() noexcept {}
