// The resources of one user-interface run: the timer, the catalog, the
// main loop's ports, the configuration notifications, the screen, the
// shared locks, the analyser and equaliser buffers, the outside decoder
// libraries; and the draw, play and scan processes with their buffers.
// Everything here runs in the main process.
#pragma once

#include "platform/asl/Asl.h"
#include "platform/exec/Exec.h"
#include "platform/gui/Gui.h"
#include "platform/locale/Locale.h"
#include "platform/timer/Timer.h"

#include <array>
#include <cstdint>

inline constexpr std::size_t kPitchTableSize = 385;

struct ResourceSet {
    // Timer.
    exec::MsgPort *TimerPort = nullptr;
    timer::TimeRequest *TimerRequest = nullptr;
    bool TimerOpen = false;
    // Texts and ports.
    locale::Catalog *Catalog = nullptr;
    exec::MsgPort *WindowPort = nullptr;
    exec::MsgPort *MainAppPort = nullptr;
    exec::MsgPort *PlaylistAppPort = nullptr;
    bool NotifyStarted = false;
    // Screens.
    gui::Screen *OwnScreen = nullptr;  // "TARNVALE", with SCREENMODE
    gui::Screen *Screen = nullptr;     // the locked public screen
    uint32_t PlayBufFactor = 1;
    bool Semaphores = false;
    // Blocks of exec memory (null when not made).
    void *SilenceBuffer = nullptr;     // 36864 bytes
    std::array<void *, 2> WorkBlocks{}; // 2304 bytes each
    uint8_t *PenTable = nullptr;       // 24 bytes
    uint8_t *FrameRing = nullptr;      // N x 2464 + 16; the last 16 must stay 0
    std::size_t FrameRingBytes = 0;
    uint8_t *AnalyserBackground = nullptr; // 1232 bytes
    std::array<void *, 2> Peaks{};     // 304 bytes each
    std::array<float *, 2> GainCurves{}; // 576 factors each, 1.0 at first
    void *BlankTrackInfo = nullptr;    // 1110 bytes
    bool FaadOpen = false;
    bool MidiOpen = false;
    // The file requesters of the opening code and the skin and plug-in menus.
    asl::FileRequester *FilesRequester = nullptr;
    asl::FileRequester *DirectoryRequester = nullptr;
    asl::FileRequester *SkinRequester = nullptr;
    asl::FileRequester *PluginRequester = nullptr;
    // The background processes.
    int OpenDoneSignal = -1;
    bool TasksStarted = false;
    bool AnalysisAllocated = false;
};
extern ResourceSet Resources;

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
