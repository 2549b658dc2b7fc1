// Tasks and signals (part of Exec.h).
#pragma once

#include "platform/exec/ExecLists.h"

namespace exec {

// ---------------------------------------------------------------------------
// Tasks and signals

struct Task; // the layer's record; reached only through the functions below
using Process = Task;

using TaskEntry = std::function<void()>;

// The calling task (name == nullptr) or the first live task with that name.
// A thread not started by CreateTask gets a record on its first call; the
// main thread's record is called "Tarnvale" until SetTaskName changes it.
[[nodiscard]] Task *FindTask(const char *name) noexcept;

// Starts `entry` on a new thread with a task record named `name` (any
// length). Returns nullptr when the thread cannot be started. The record
// stays valid until JoinTask succeeds; the starter must join (or abandon) it.
[[nodiscard]] Task *CreateTask(std::string_view name, int priority, TaskEntry entry) noexcept;
[[nodiscard]] inline Task *CreateNewProc(std::string_view name, int priority, TaskEntry entry) noexcept
{
    return CreateTask(name, priority, std::move(entry));
}

// Waits up to `limit` for the task's entry to return. True: the thread is
// joined and the record freed (the pointer is dead). False: still running.
[[nodiscard]] bool JoinTask(Task *task, std::chrono::milliseconds limit) noexcept;
// True once the task's entry function has returned.
[[nodiscard]] bool TaskHasEnded(const Task *task) noexcept;
// Gives up on a task that did not end in time: the thread is detached and its
// record kept for good, so late signals to it stay harmless.
void AbandonTask(Task *task) noexcept;

[[nodiscard]] std::string TaskName(const Task *task);
// Renames the record; when it is the calling task's own, the thread too.
void SetTaskName(Task *task, std::string_view name) noexcept;
// Names the calling thread for the system's tools (top -H, ps -L,
// debuggers): the first 15 bytes of name, all that Linux keeps. Every
// thread of the layer and every task is named this way.
void NameThisThread(std::string_view name) noexcept;
// Advisory priority; returns the previous one.
int SetTaskPri(Task *task, int priority) noexcept;
[[nodiscard]] int TaskPri(const Task *task) noexcept;

// The task that called ExecInit (the program's main thread when it did),
// which receives SIGBREAKF_CTRL_C on SIGINT/SIGTERM.
[[nodiscard]] Task *MainTask() noexcept;

// Reserves a signal bit of the calling task: `bit` -1 takes any free bit of
// kUserSignalMask, else exactly that bit. Returns the bit or -1 when none is
// free. A new bit starts cleared.
[[nodiscard]] int AllocSignal(int bit) noexcept;
// Releases a bit of the calling task; -1 is ignored.
void FreeSignal(int bit) noexcept;
// Frees a bit of another task (used when a port owner's port is deleted by
// someone else). Prefer FreeSignal.
void FreeTaskSignal(Task *task, int bit) noexcept;

// Sets the bits of `mask` in the task's pending signals and wakes it if it
// waits on any of them. Thread-safe; a null task is ignored.
void Signal(Task *task, uint32_t mask) noexcept;

// Blocks the calling task until at least one bit of `mask` is pending;
// returns the pending bits within `mask` and clears exactly those. Pending
// bits outside `mask` stay pending. A zero mask returns 0 at once.
uint32_t Wait(uint32_t mask) noexcept;
// Wait with a time limit: 0 when nothing in `mask` arrived in time.
uint32_t WaitFor(uint32_t mask, std::chrono::microseconds limit) noexcept;

// Replaces the bits of `mask` in the calling task's pending signals by those
// of `newSignals`; returns the pending signals before the change.
// SetSignal(0, 0) just reads them.
uint32_t SetSignal(uint32_t newSignals, uint32_t mask) noexcept;
// Reads a task's pending signals (for tests and diagnostics).
[[nodiscard]] uint32_t PendingSignals(const Task *task) noexcept;

// Sets up the layer for the program: the calling thread becomes the main
// task, and SIGINT/SIGTERM deliver SIGBREAKF_CTRL_C to it (through a watcher
// thread; the handler itself only writes to a pipe). False when the watcher
// cannot be started. Calling it again is harmless.
[[nodiscard]] bool ExecInit() noexcept;
// Undoes ExecInit: restores the signal handlers, stops the watcher and the
// listeners of public ports, and drops every record. Tasks must have ended
// and ports, open devices and signal bits must be given back before.
void ExecQuit() noexcept;

} // namespace exec
