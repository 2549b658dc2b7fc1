// The request word: how the play task, the draw task and the equaliser code
// ask the main process for work. Posting sets a bit atomically and signals
// the main process; the main loop takes all bits at once and clears them, so
// a bit posted while it handles the others waits for the next pass.
#pragma once

#include "platform/exec/ExecTasks.h"

#include <cstdint>

// Request bits.
constexpr int kRequestTrackFinished = 0; // output ran out: choose the next entry
constexpr int kRequestTrackStarted = 1;  // the play task started the next track itself
constexpr int kRequestStreamInfo = 2;    // stream title or bitrate changed
constexpr int kRequestEqualizer = 3;     // the equaliser values changed
constexpr int kRequestStreamText = 4;    // a stream's progress or status text to show
constexpr int kRequestScanResult = 5;    // the scan task read entries that the skinned list asked for
constexpr int kRequestPlayState = 6;     // the play task stopped by itself: the play state to show anew

// Where posts go: the main task and its request signal mask. A zero mask
// (no free signal) keeps posting harmless: the bits wait, nobody is woken.
void SetMainRequestTarget(exec::Task *mainTask, uint32_t requestSignalMask) noexcept;

// Sets bit `bit` (0..31) and signals the main process; any thread.
void PostMainRequest(int bit) noexcept;
// Sets every bit of `bits` at once and signals the main process once, so
// that work asked for together is done in one pass; any thread.
void PostMainRequests(uint32_t bits) noexcept;

// Takes and clears every posted bit in one step (main process).
[[nodiscard]] uint32_t TakeMainRequests() noexcept;
// Takes and clears one bit, the others stay posted (main process, inside
// a wait that serves only some of them). True when it was posted.
[[nodiscard]] bool TakeMainRequest(int bit) noexcept;
// The request signal mask of the main task; 0 when none is set.
[[nodiscard]] uint32_t MainRequestMask() noexcept;
// True when the caller is the task that requests go to, or when no task
// takes them (start-up, tests): work for the main task can be done at once.
[[nodiscard]] bool OnMainRequestTask() noexcept;
