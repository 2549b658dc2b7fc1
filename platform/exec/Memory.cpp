// AllocVec/FreeVec over malloc, behind a check that may refuse a block.
#include "platform/exec/ExecInternal.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace exec {

namespace {

bool AllowEverySize(std::size_t) noexcept { return true; }

constexpr AllocationCheck kDefaultCheck{AllowEverySize};
std::atomic<const AllocationCheck *> gCheck{&kDefaultCheck};

} // namespace

void *AllocVecTags(std::size_t size, uint32_t memType, int clearWithValue) noexcept
{
    (void)memType; // shared and private memory are the same inside one program
    if (!gCheck.load(std::memory_order_acquire)->allows(size)) {
        return nullptr;
    }
    void *block = std::malloc(size ? size : 1);
    if (block && clearWithValue >= 0) {
        std::memset(block, clearWithValue & 0xFF, size);
    }
    return block;
}

void *AllocVec(std::size_t size, uint32_t flags) noexcept
{
    return AllocVecTags(size, flags, (flags & MEMF_CLEAR) ? 0 : -1);
}

void FreeVec(void *block) noexcept
{
    std::free(block);
}

void InstallAllocationCheck(const AllocationCheck *check) noexcept
{
    gCheck.store(check ? check : &kDefaultCheck, std::memory_order_release);
}

} // namespace exec
