// AllocVec/FreeVec over malloc, with a hook that tests use to make an
// allocation fail.
#include "platform/exec/ExecInternal.h"

#include <cstdlib>
#include <cstring>

namespace exec {

namespace {

bool HookAllows(std::size_t size) noexcept
{
    ExecState &st = State();
    std::shared_ptr<std::function<bool(std::size_t)>> hook;
    {
        std::lock_guard g(st.allocLock);
        hook = st.allocHook;
    }
    if (!hook || !*hook) {
        return true;
    }
    try {
        return (*hook)(size);
    } catch (...) {
        return false;
    }
}

} // namespace

void *AllocVecTags(std::size_t size, uint32_t memType, int clearWithValue) noexcept
{
    (void)memType; // shared and private memory are the same inside one program
    if (!HookAllows(size)) {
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

void SetAllocationHook(std::function<bool(std::size_t)> hook) noexcept
{
    ExecState &st = State();
    std::shared_ptr<std::function<bool(std::size_t)>> h;
    if (hook) {
        h = std::make_shared<std::function<bool(std::size_t)>>(std::move(hook));
    }
    std::lock_guard g(st.allocLock);
    st.allocHook = std::move(h);
}

void FailAllocationNumber(int n) noexcept
{
    if (n <= 0) {
        SetAllocationHook({});
        return;
    }
    auto count = std::make_shared<std::atomic<int>>(0);
    SetAllocationHook([count, n](std::size_t) { return count->fetch_add(1) + 1 != n; });
}

} // namespace exec
