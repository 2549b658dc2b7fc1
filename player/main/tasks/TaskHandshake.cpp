/*
 * Runs a helper body on its own task and holds the starter until the body reports its set-up done
 * or returns. Both sides share one Handshake record, and HelperTask carries the task pointer from
 * the start to the stop.
 */
#include "player/main/tasks/TaskHandshake.h"

#include <memory>

namespace {

// The starter's side of the handshake, shared with the new task so that a
// late signal never reaches a freed record.
struct Handshake {
    exec::Task *starter = nullptr;
    uint32_t mask = 0;
    std::atomic<bool> signalled{false};

    void Ready() noexcept
    {
        // Only the first call signals; a later one could set a bit the starter has already freed.
        if (!signalled.exchange(true))
            exec::Signal(starter, mask);
    }
};

} // namespace

bool StartHelperTask(HelperTask &helper, std::string_view name, int priority,
                     std::function<void(const std::function<void()> &ready)> body) noexcept
{
    if (helper.task.load())
        return true;
    const int startSignal = exec::AllocSignal(-1);
    if (startSignal < 0)
        return false;
    auto handshake = std::make_shared<Handshake>();
    handshake->starter = exec::FindTask(nullptr);
    handshake->mask = 1u << startSignal;
    exec::Task *task = exec::CreateTask(name, priority, [handshake, body = std::move(body)] {
        const std::function<void()> ready = [handshake] { handshake->Ready(); };
        body(ready);
        // Releases the starter when body returned without calling ready; otherwise it would wait
        // forever.
        handshake->Ready();
    });
    if (!task) {
        exec::FreeSignal(startSignal);
        return false;
    }
    helper.task = task;
    (void)exec::Wait(1u << startSignal);
    exec::FreeSignal(startSignal);
    return true;
}

void StopHelperTask(HelperTask &helper, std::chrono::milliseconds limit) noexcept
{
    // Taking the pointer out atomically makes a second stop find null and return.
    exec::Task *task = helper.task.exchange(nullptr);
    if (!task)
        return;
    exec::Signal(task, exec::SIGBREAKF_CTRL_C);
    if (!exec::JoinTask(task, limit))
        exec::AbandonTask(task);
}
