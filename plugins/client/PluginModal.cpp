// Modal requesters on a helper task, so that the program's own task keeps
// answering the player's window-state messages meanwhile.
#include "plugins/client/PluginModal.h"

#include <atomic>
#include <chrono>

#include "platform/exec/Exec.h"

namespace plugclient {

void ServeWindowState(const PortSide &port, std::uint32_t received, std::optional<bool> &latest) noexcept
{
    if (!(received & port.windowStateMask) || !port.takeWindowState)
        return;
    // An exception or an empty answer leaves latest at the state heard before.
    try {
        if (const auto state = port.takeWindowState())
            latest = state;
    } catch (...) {
    }
}

std::optional<bool> RunModalServingWindowState(const PortSide &port, const std::function<void()> &work) noexcept
{
    std::optional<bool> latest;
    const auto runHere = [&] {
        try {
            work();
        } catch (...) {
        }
    };
    if (!port.windowStateMask) {
        runHere();
        return latest;
    }
    const int bit = exec::AllocSignal(-1);
    if (bit < 0) {
        runHere();
        return latest;
    }
    exec::Task *self = exec::FindTask(nullptr);
    const std::uint32_t doneMask = 1u << bit;
    std::atomic<bool> done{false};
    // The helper works on references to this function's locals, so after a successful start there
    // must be no return before it is joined.
    exec::Task *helper = exec::CreateTask("Plugin requester", exec::TaskPri(self), [&] {
        runHere();
        // Set before the signal: the other way round the caller could wake, still read false and
        // then wait for a signal that had already come.
        done.store(true, std::memory_order_release);
        exec::Signal(self, doneMask);
    });
    if (!helper) {
        exec::FreeSignal(bit);
        runHere();
        return latest;
    }
    while (!done.load(std::memory_order_acquire)) {
        const std::uint32_t got = exec::Wait(doneMask | port.windowStateMask);
        ServeWindowState(port, got, latest);
    }
    // done is set before the helper's own Signal call, so the bit may be freed only after the task
    // has ended. A join that times out is tried again.
    while (!exec::JoinTask(helper, std::chrono::seconds(1))) {
    }
    exec::FreeSignal(bit);
    return latest;
}

} // namespace plugclient
