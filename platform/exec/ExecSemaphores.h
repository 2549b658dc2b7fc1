// Semaphores, memory and atomic request words (part of Exec.h).
#pragma once

#include "platform/exec/ExecPorts.h"

namespace exec {

// ---------------------------------------------------------------------------
// Semaphores
//
// Exclusive obtains nest for the owning thread; shared obtains are granted
// while no other thread holds the semaphore exclusively (the owner may also
// take it shared). Each obtain needs one release.

struct SignalSemaphore : Node {
    SignalSemaphore() noexcept { ln_Type = NT_SIGNALSEM; }
    SignalSemaphore(const SignalSemaphore &) = delete;
    SignalSemaphore &operator=(const SignalSemaphore &) = delete;

    // The layer's own.
    std::mutex ss_Lock;
    std::condition_variable ss_Changed;
    std::thread::id ss_Owner;   // exclusive owner, or none
    int ss_NestCount = 0;       // exclusive nesting of the owner
    int ss_SharedCount = 0;     // shared holders (not counting the owner's)
    int ss_OwnerSharedCount = 0;
};

void InitSemaphore(SignalSemaphore *sem) noexcept;
void ObtainSemaphore(SignalSemaphore *sem) noexcept;
void ObtainSemaphoreShared(SignalSemaphore *sem) noexcept;
// Non-blocking forms: true when obtained.
[[nodiscard]] bool AttemptSemaphore(SignalSemaphore *sem) noexcept;
[[nodiscard]] bool AttemptSemaphoreShared(SignalSemaphore *sem) noexcept;
void ReleaseSemaphore(SignalSemaphore *sem) noexcept;

// Holds a semaphore for a scope.
class SemaphoreLock {
public:
    explicit SemaphoreLock(SignalSemaphore *sem, bool shared = false) noexcept : sem_(sem)
    {
        if (sem_) {
            shared ? ObtainSemaphoreShared(sem_) : ObtainSemaphore(sem_);
        }
    }
    ~SemaphoreLock()
    {
        if (sem_) {
            ReleaseSemaphore(sem_);
        }
    }
    SemaphoreLock(const SemaphoreLock &) = delete;
    SemaphoreLock &operator=(const SemaphoreLock &) = delete;

private:
    SignalSemaphore *sem_;
};

// One lock for the whole program, for the rare "check and claim" that has
// no finer lock. Nests.
void Forbid() noexcept;
void Permit() noexcept;

// ---------------------------------------------------------------------------
// Memory

// A block of `size` bytes (a zero size gives a valid, empty block), cleared
// when MEMF_CLEAR is set; nullptr when memory runs out or the allocation
// check refuses. MEMF_SHARED/MEMF_PRIVATE change nothing inside one program.
[[nodiscard]] void *AllocVec(std::size_t size, uint32_t flags) noexcept;
// As AllocVec; `clearWithValue` >= 0 fills the block with that byte.
[[nodiscard]] void *AllocVecTags(std::size_t size, uint32_t memType, int clearWithValue = -1) noexcept;
// Frees a block of AllocVec/AllocVecTags; nullptr is ignored.
void FreeVec(void *block) noexcept;

// What AllocVec asks, from any thread, before it takes a block: false
// refuses it. The default allows every size.
struct AllocationCheck {
    bool (*allows)(std::size_t size) noexcept;
};
// The record must outlive its use (a static one); null goes back to the
// default.
void InstallAllocationCheck(const AllocationCheck *check) noexcept;

// ---------------------------------------------------------------------------
// Atomic request words: a poster ORs bits in, the handler takes them all.

using RequestWord = std::atomic<uint32_t>;
inline void PostRequest(RequestWord &word, uint32_t bits) noexcept
{
    word.fetch_or(bits, std::memory_order_acq_rel);
}
[[nodiscard]] inline uint32_t TakeRequests(RequestWord &word) noexcept
{
    return word.exchange(0, std::memory_order_acq_rel);
}

} // namespace exec
