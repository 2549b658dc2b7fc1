// The plug-in port "Tarnvale plugin port": the registered plug-in programs,
// the data segment they read and the events they get. The operations the
// rest of the player calls are declared in HelperTasks.h; this adds the
// port's record and two of its steps that tests check on their own.
//
// Threads: the main process opens, serves, broadcasts to and stops the
// port; the draw task sends the data and, with the main process, the track
// information. The client table and the segment's rings change only under
// DisplayLock (taken after WindowLock, never the other way round); no wait
// on a client happens while it is held, and every wait has a time limit
// (plugport::kClientWaitLimit), after which the client is dropped.
#pragma once

#include "player/core/Semaphores.h"
#include "player/main/tasks/HelperTasks.h"
#include "shared/PluginProtocol.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

struct PluginClient {
    bool used = false;
    uint32_t level = 0;
    uint32_t wants = 0;
    exec::SharedFd link;
    int pid = 0;
    uint32_t windowSequence = 0;
};

// The port's own record. The segment is the player's mapping, null while
// the port is closed.
struct PluginPortState {
    exec::MsgPort *port = nullptr;
    std::unique_ptr<exec::SharedSegment> segment;
    plugport::SegmentLayout layout;
    std::atomic<bool> active{false}; // any client registered: the analysers feed them
    bool stopping = false;           // main process only

    // Below: under DisplayLock, then lock.
    exec::RankedMutex lock{lockrank::kPluginClients, "plug-in clients"};
    std::array<PluginClient, plugport::kMaxClients> clients;
    uint32_t count = 0;
    uint32_t nextSlot = 0, nextSample = 0, nextTitle = 0;
    uint32_t left = 0, right = 0, sample = 0; // the latest entries
    uint32_t title = 0, titleLength = 0;      // 0: none
    std::string titleText;
};
extern PluginPortState PluginPortRecord;
// Converts an analysis slot as the play task writes it (big-endian bins)
// into the segment's form (host order, bin 0 and the tail cleared).
void ConvertPluginSlot(const uint8_t *analysisSlot, uint8_t *out) noexcept;
// The window flags BroadcastWindowState would send now.
[[nodiscard]] uint32_t PluginWindowFlags() noexcept;
