// What a program's loop hears from the player's port, as one record the
// programs wait on, and the rule for modal sub-loops: the player blocks
// until a window-state message is answered, so a requester, a file
// requester or an editor window must never hold that answer back.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace plugclient {

// The latest data after a data signal; empty spans read as silence.
struct PortFrame {
    std::span<const std::uint8_t> left, right; // spectrum slots, u16 bins
    std::span<const std::uint8_t> samples;     // stereo s16 frames
};

struct PortSide {
    std::uint32_t dataMask = 0, infoMask = 0, windowStateMask = 0;
    // False (frame untouched) before the first data event.
    std::function<bool(PortFrame &)> takeData;
    // Answers every waiting window-state message and gives the latest
    // "main window open"; nothing when none was waiting.
    std::function<std::optional<bool>()> takeWindowState;
};

// Runs work (a modal requester) on a helper task while the calling task
// answers window-state messages as they come. The latest state heard, for
// the caller to act on once the requester is gone. Without a window-state
// mask, or when no helper can be started, work runs right here.
std::optional<bool> RunModalServingWindowState(const PortSide &port, const std::function<void()> &work) noexcept;

// Inside a modal loop of the program's own: when the wait returned the
// window-state bit, answers the messages and folds the state into latest.
void ServeWindowState(const PortSide &port, std::uint32_t received, std::optional<bool> &latest) noexcept;

} // namespace plugclient
