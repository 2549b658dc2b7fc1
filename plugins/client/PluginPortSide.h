// What a program's loop hears from the player's port, as one record the
// loop waits on and reads through: the attached client's signals and
// takers, or a test's stand-in.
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
    // The latest "main window open" after a window-state signal; nothing
    // when there is none.
    std::function<std::optional<bool>()> takeWindowState;
};

// The attached client's record (see PluginClient.h); call it from the
// program's loop, once the client is attached.
[[nodiscard]] PortSide AttachedPortSide() noexcept;

} // namespace plugclient
