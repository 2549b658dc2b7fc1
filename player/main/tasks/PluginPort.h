// The plug-in port "Tarnvale plugin port": the registered plug-in programs,
// the data segment they read and the events they get. The operations the
// rest of the player calls are declared in HelperTasks.h; this adds what
// the port's own tests look at.
//
// Threads: the main process opens, serves, broadcasts to and stops the
// port; the draw task sends the data and, with the main process, the track
// information. The client table and the segment's rings change only under
// DisplayLock (taken after WindowLock, never the other way round); no wait
// on a client happens while it is held, and every wait has a time limit
// (plugport::kClientWaitLimit), after which the client is dropped.
#pragma once

#include "player/main/tasks/HelperTasks.h"
#include "shared/PluginProtocol.h"

#include <cstdint>

// Registered clients and whether any is (the analysers then feed them).
[[nodiscard]] uint32_t PluginClientCount() noexcept;
[[nodiscard]] bool PluginsActive() noexcept;
// The player's own mapping of the segment, for tests; null while the port
// is closed.
[[nodiscard]] const uint8_t *PluginSegment() noexcept;
[[nodiscard]] const plugport::SegmentLayout &PluginSegmentLayout() noexcept;
// Converts an analysis slot as the play task writes it (big-endian bins)
// into the segment's form (host order, bin 0 and the tail cleared).
void ConvertPluginSlot(const uint8_t *analysisSlot, uint8_t *out) noexcept;
// The window flags BroadcastWindowState would send now.
[[nodiscard]] uint32_t PluginWindowFlags() noexcept;
