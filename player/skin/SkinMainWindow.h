// What the skinned main window's opening, closing and display operations
// share inside player/skin. The window pointer lives in SkinState; it is
// published and withdrawn under DisplayLock, so that any task that holds
// the lock and finds the pointer set may draw into the window.
#pragma once

#include "player/core/Semaphores.h"
#include "player/skin/SkinState.h"

namespace skin {

// Holds DisplayLock for a scope; the lock may be taken again by its holder.
struct SkinDisplayHold {
    SkinDisplayHold() noexcept { ObtainDisplayLock(); }
    ~SkinDisplayHold() { ReleaseDisplayLock(); }
    SkinDisplayHold(const SkinDisplayHold &) = delete;
    SkinDisplayHold &operator=(const SkinDisplayHold &) = delete;
};

// The skinned interface is the active one (other tasks read the flag too).
[[nodiscard]] bool SkinnedActive() noexcept;
// The main window's port; null while it is closed. Under DisplayLock.
[[nodiscard]] gui::RastPort *SkinMainPort() noexcept;
// Where the ticker draws now. Under DisplayLock.
[[nodiscard]] TickerView SkinTickerView() noexcept;
// The whole main window from the skin and the current values: background,
// sliders, play status, buttons, position bar and the ticker. Under
// DisplayLock; nothing without a port.
void ComposeSkinMainWindow(gui::RastPort *rp) noexcept;
// The position bar for a play position; while its knob is dragged the
// ticker shows where a release would seek to. Takes DisplayLock.
void DrawSkinPosition(std::uint32_t ms) noexcept;
// The ticker drawn again after a slider's message. Takes DisplayLock.
void RedrawSkinTicker() noexcept;

} // namespace skin
