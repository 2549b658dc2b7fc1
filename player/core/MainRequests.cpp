/*
 * Collects work bits from several callers in one atomic word, kept beside the task and signal mask
 * that wake its reader, who empties the word whole or one bit at a time.
 */
#include "player/core/MainRequests.h"
#include "platform/exec/ExecSemaphores.h"

#include <atomic>

namespace {

struct MainRequestState {
    exec::RequestWord word{0};
    std::atomic<exec::Task *> task{nullptr};
    std::atomic<uint32_t> signalMask{0};
};

MainRequestState gRequests;

} // namespace

void SetMainRequestTarget(exec::Task *mainTask, uint32_t requestSignalMask) noexcept
{
    // The task goes in before the mask: posters read the mask first, so at start-up a nonzero mask
    // means the task is already there.
    gRequests.task = mainTask;
    gRequests.signalMask = requestSignalMask;
}

void PostMainRequest(int bit) noexcept
{
    if (bit < 0 || bit > 31)
        return;
    PostMainRequests(1u << bit);
}

void PostMainRequests(uint32_t bits) noexcept
{
    if (bits == 0)
        return;
    // Bits go in before the signal, or the woken task could find nothing and sleep again.
    exec::PostRequest(gRequests.word, bits);
    const uint32_t mask = gRequests.signalMask.load();
    if (mask != 0)
        exec::Signal(gRequests.task.load(), mask);
}

uint32_t TakeMainRequests() noexcept
{
    return exec::TakeRequests(gRequests.word);
}

bool TakeMainRequest(int bit) noexcept
{
    if (bit < 0 || bit > 31)
        return false;
    const uint32_t mask = 1u << bit;
    // fetch_and returns the word from before the clearing: with bits 1 and 3 set (10), taking bit
    // 3 leaves 2 and gives true.
    return (gRequests.word.fetch_and(~mask) & mask) != 0;
}

uint32_t MainRequestMask() noexcept { return gRequests.signalMask.load(); }

bool OnMainRequestTask() noexcept
{
    exec::Task *task = gRequests.task.load();
    return task == nullptr || gRequests.signalMask.load() == 0 || task == exec::FindTask(nullptr);
}
