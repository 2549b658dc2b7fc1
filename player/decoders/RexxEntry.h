// ARexx script entries (FormatIndex::Rexx): a marked ".rexx" file of the
// playlist is not decoded but sent as a command to the macro server's port
// "REXX", which runs it. One script entry runs at a time. All three calls
// belong to the play task, which adds the returned mask to its wait mask.
#pragma once

#include <cstdint>

// Starts the script at path. Returns the reply port's signal mask (one
// bit), or 0 when a script already runs, no "REXX" port exists, the reply
// port or the message cannot be made, or the path holds white space (the
// server takes the macro's name up to the first blank, so such a path
// could name another file).
[[nodiscard]] std::uint32_t StartRexxEntry(const char *path) noexcept;

// On the reply signal: collects the script's answer and frees the reply
// port, so that the next script entry can start. Result codes are not
// examined. An early signal without the answer changes nothing.
void EndRexxEntry() noexcept;

// When the play task quits while a script runs: waits briefly for the
// answer, then lets the script go on by itself; its answer is dropped and
// nothing of the play task is touched by it.
void AbortRexxEntry() noexcept;

[[nodiscard]] bool RexxEntryRunning() noexcept;
