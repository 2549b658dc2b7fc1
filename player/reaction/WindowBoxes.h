// The place and size of a system-style window, read from its object while
// it is there and from the stored configuration while it is not.
#pragma once

#include "player/core/ConfigRecord.h"
#include "platform/gui/GuiDrawing.h"
#include "player/main/state/PlayerInterface.h"
#include "platform/reaction/Reaction.h"

#include <cstdint>
#include <initializer_list>

// The window's left and top into x and y (true); without an object the
// stored place (false). A value the object does not give stays as it was.
bool ReadWindowPosition(reaction::Object *object, int32_t storedX, int32_t storedY, int32_t &x, int32_t &y) noexcept;
// The same for the inner width and height.
bool ReadWindowSize(reaction::Object *object, int32_t storedWidth, int32_t storedHeight, int32_t &width,
                    int32_t &height) noexcept;
// The box of a window about to close into its four settings.
void StoreWindowBox(reaction::Object *object, int32_t ConfigRecord::*x, int32_t ConfigRecord::*y,
                    int32_t ConfigRecord::*width, int32_t ConfigRecord::*height) noexcept;
// A window (kBoxEqualizer or kBoxPlaylist) just opened over one of the
// others goes beside it: to its right, below it, to its left or above it,
// the first place on the screen that covers none of them; where there is
// none it stays. Only a box that came from the other interface's settings
// or from the defaults moves, and only at the window's first opening after
// the main window's: a box the user gave it here stays where it is. Null
// windows are left out.
void PlaceClearOf(int which, gui::Window *window, std::initializer_list<gui::Window *> others) noexcept;
// The main window opened: each window's box is again as the settings give it.
void ForgetPlacedBoxes() noexcept;
