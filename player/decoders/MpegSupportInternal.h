// The MPEG module state of the playing track, shared by the engine glue,
// the mpega path and the tag reader, and their tests.
#pragma once

#include <cstdint>
#include <vector>

#include "player/decoders/MpegEngine.h"
#include "player/decoders/MpegSupport.h"

inline constexpr int kMpegReadAhead = 4096;

struct MpegModuleState {
    StreamHandle* input = nullptr;
    bool network = false;
    bool file = false; // opened as a file: the end padding is cut at its end
    uint64_t decodeStart = 0; // first frame + the Xing frame
    uint64_t dataOffset = 0;  // first frame
    uint64_t fileSize = 0;
    int16_t xingFound = 0;
    XingInfo xing;
    VbriInfo vbri;
    uint16_t delay = 0;
    uint16_t padding = 0;
    int16_t endFlag = 0;
    MpegStreamFigures figures;
    uint8_t version = 0; // version id of the first frame
    // The engine's read-ahead over input; emptied by every seek of input.
    uint8_t ahead[kMpegReadAhead] = {};
    int aheadPos = 0;
    int aheadLen = 0;
    // The end trim of a file is held back from every call until the end
    // shows whether it is the padding: the engine finds the end only when
    // a read runs out, often in a call after the padding was output.
    static constexpr uint32_t kMaxCarryFrames = 8192;
    int16_t carry[kMaxCarryFrames * 2] = {};
    uint32_t carryFrames = 0;
    std::vector<int16_t> scratch;
    // The engine, while started.
    EngineStatePtr engine;
    bool engineStarted = false;
};

extern MpegModuleState MpegModule;

// Delivers the carried frames and the fresh ones into out (room frames),
// keeping the last trim frames back; at the end they are dropped.
[[nodiscard]] uint32_t DeliverHeldBack(MpegModuleState& m, int16_t* out, uint32_t room, const int16_t* fresh,
                                       uint32_t freshFrames, uint32_t channels, uint32_t trim, bool ended) noexcept;
// Moves the input and empties the read-ahead; false when the seek failed.
[[nodiscard]] bool MpegInputSeek(uint64_t offset) noexcept;
// What the mpega path learns once for the whole run: whether the library
// trims gaplessly (2.4 only), and whether the notice of a missing library
// was shown. Starts so; tests set it back between cases.
struct MpegaRunState {
    bool gapless = true;
    bool noticeShown = false;
};
extern MpegaRunState MpegaRun;
