// The resources of one user-interface run as a record: the timer, the
// catalog, the main loop's ports, the screen, the buffers shared with the
// play and draw tasks, the requesters. tasks/Resources.h makes and frees them.
#pragma once

#include "platform/asl/Asl.h"
#include "platform/exec/ExecPorts.h"
#include "platform/gui/GuiScreens.h"
#include "platform/locale/Locale.h"
#include "platform/timer/Timer.h"

#include <array>
#include <cstddef>
#include <cstdint>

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
