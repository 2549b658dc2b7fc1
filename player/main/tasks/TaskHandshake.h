// Starting and stopping the player's helper processes (the draw and scan
// tasks): the starter waits for the new process's signal that its own set-up
// is done; a stop sends the break signal and waits for the end, leaving a
// process that does not end in time alone rather than killing it.
#pragma once

#include "platform/exec/ExecTasks.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <string_view>

// A helper process as its starter publishes it: null while none runs.
struct HelperTask {
    std::atomic<exec::Task *> task{nullptr};
};

// Runs body on a new task named name. body gets a function to call once
// its set-up is done (the starter waits for it; calling it twice does no
// harm, and a body that returns without calling it releases the starter
// too). True when the task runs (also when it already ran), false when no
// signal or task could be had.
[[nodiscard]] bool StartHelperTask(HelperTask &helper, std::string_view name, int priority,
                                   std::function<void(const std::function<void()> &ready)> body) noexcept;

// Break signal, then up to limit for the end.
void StopHelperTask(HelperTask &helper, std::chrono::milliseconds limit = std::chrono::seconds(10)) noexcept;
