// What tests read of the draw task's, the scan task's and the plug-in
// port's records, taking the locks the product takes for the same fields.
#pragma once

#include "shared/PluginProtocol.h"

#include <chrono>
#include <cstdint>
#include <string>

// The draw task waits without a timer set: nothing it shows would change.
[[nodiscard]] bool DrawTaskResting() noexcept;
// The timer ticks the task has taken; each is counted before the next
// tick's timer is set.
[[nodiscard]] uint32_t DrawTaskTicks() noexcept;
// The ticks whose passes have ended (drawn and put).
[[nodiscard]] uint32_t DrawTaskTicksDrawn() noexcept;
// The time text the draw task last showed ("" before its first one).
[[nodiscard]] std::string DrawTaskTimeText();
[[nodiscard]] bool DrawTaskRunning() noexcept;
// Its priority; 0 when it does not run.
[[nodiscard]] int DrawTaskPriority() noexcept;

// Registered plug-ins and whether any is.
[[nodiscard]] uint32_t PluginClientCount() noexcept;
[[nodiscard]] bool PluginsActive() noexcept;
// The player's mapping of the segment; null while the port is closed.
[[nodiscard]] const uint8_t *PluginSegment() noexcept;
[[nodiscard]] const plugport::SegmentLayout &PluginSegmentLayout() noexcept;

[[nodiscard]] bool ScanTaskRunning() noexcept;
// The scan task's periods left before its next pass, and a reset to none.
[[nodiscard]] uint32_t ScanPause() noexcept;
void ResetScanPause() noexcept;
// The length of one of the scan task's waits (1/50 s at start).
void SetScanTaskTick(std::chrono::microseconds tick) noexcept;
