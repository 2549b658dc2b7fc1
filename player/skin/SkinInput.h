// What the input handlers of the three skinned windows share: the title
// drag of a press, the pointer's screen position and the main task's
// priority while the left button is held. Main task only.
#pragma once

#include "platform/gui/GuiDrawing.h"
#include "platform/gui/GuiMessages.h"
#include "player/skin/SkinDocking.h"
#include "player/skin/SkinState.h"

#include <cstdint>

namespace skin {

// An inclusive rectangle of window coordinates.
struct Area {
    std::int32_t left, top, right, bottom;
    [[nodiscard]] bool Holds(std::int32_t x, std::int32_t y) const noexcept
    {
        return x >= left && x <= right && y >= top && y <= bottom;
    }
};

[[nodiscard]] bool FixedPos() noexcept;
// Where the pointer is on the screen now (a message's own position is
// relative to where the window was when it was sent).
[[nodiscard]] SkinPoint Pointer(gui::Window *window) noexcept;
// A press starts a title drag inside the title area (not with FixedPos); a
// release ends every press. Moves go on only while the button is held.
void TrackPress(SkinWindowInput &input, const gui::IntuiMessage &m, const Area &title) noexcept;
// One step above the configured main priority while the button is held;
// nothing when that is 0.
void RaisePressPriority() noexcept;
void RestorePressPriority() noexcept;
// What every skinned window passes on alike: menu picks (a quit asked for
// earlier in the pass stays), keys and media keys. False for other messages.
bool HandleSharedSkinInput(const gui::IntuiMessage &m) noexcept;
// A press on a time display: the remaining-time toggle, with the skin's
// first time cell marked for the redraw.
void ToggleSkinRemainingTime() noexcept;

} // namespace skin
