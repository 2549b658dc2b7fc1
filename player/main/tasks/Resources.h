// The resources of one user-interface run: the timer, the catalog, the
// main loop's ports, the configuration notifications, the screen, the
// shared locks, the analyser and equaliser buffers, the outside decoder
// libraries; and the draw, play and scan processes with their buffers.
// Everything here runs in the main process.
#pragma once

#include "player/main/state/ResourceSet.h"

#include "platform/asl/Asl.h"
#include "platform/locale/Locale.h"
#include "platform/timer/Timer.h"

#include <array>
#include <cstdint>

inline constexpr std::size_t kPitchTableSize = 385;

// 385 playback-rate factors: 0.5 x 1.003616667^i, 192 steps an octave.
extern std::array<float, kPitchTableSize> PitchTable;
void BuildPitchTable() noexcept;

// The public name of the player's own screen.
inline constexpr std::string_view kOwnScreenName = "TARNVALE";

// Every requester sleeps the window behind it and hides icons; it sits on
// the locked screen, or on the skinned main window without one.
[[nodiscard]] asl::FileRequesterTags RequesterTags(const ResourceSet &r) noexcept;
// A files requester with the current drawer and file pattern; null when
// memory is short.
[[nodiscard]] asl::FileRequester *MakeFilesRequester() noexcept;
// The files requester made anew after a change of the drawer or pattern;
// false (the old one kept) when that fails. Nothing before the set is made.
[[nodiscard]] bool RemakeFilesRequester() noexcept;

// Makes the set in order; false at the first failure (after its requester,
// where there is one). ReleaseResources then frees what was made.
[[nodiscard]] bool InitResources() noexcept;
// Frees everything InitResources made; safe on a partial set and twice.
// Prints "Warning! Internal buffer overflow detected!" when the frame
// ring's guard was written.
void ReleaseResources() noexcept;
void CloseTimer() noexcept;

// Allocates the analysis buffers, then starts the draw, play and scan
// processes. False (after "Out of memory for spectrum\nand waveform
// buffers!") when a buffer or the play task is missing; then no process
// runs.
[[nodiscard]] bool StartTasks() noexcept;
// Stops the plug-ins, then the scan, draw and play processes (and the scan
// process again), then frees their buffers and the debug files in T:.
void StopHelperTasks() noexcept;
