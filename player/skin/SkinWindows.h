// The skinned equaliser and playlist windows, seen from the rest of the
// skinned interface: their shape and frame when a skin loads, and the moves
// that keep docked windows together. Main task only.
#pragma once

#include "platform/gui/GuiDrawing.h"

#include <cstdint>

// Opens the skinned main window at MainWinX, MainWinY with the skin menu
// strip; null when it cannot. The body sits with the main window's code.
[[nodiscard]] gui::Window *CreateMainWin() noexcept;

// Before the windows open: boxes the system style stored (SystemBoxes) or
// a damaged playlist size (outside 275 x 116 to 32767 x 32767) dock the
// equaliser and playlist as their default places do, the playlist's size
// brought within those limits; SystemBoxes is cleared. Boxes of the
// skinned windows' own are left as they are, whatever their size.
void AdoptForeignSkinBoxes() noexcept;

// Rebuilds the equaliser window's shape from the loaded skin's
// "[Equalizer]" polygons; nothing while it is closed or without shapes.
void ApplySkinEqShape() noexcept;

// Redraws the playlist window's frame (bottom bar, title bar, sides) from
// "pledit" for its present size; nothing while it is closed.
void DrawSkinPlaylistWindow() noexcept;

// Snapping of a window whose new place is x, y against the other open
// skinned windows: sets the dock mode and moves the window onto the place
// it docks to. Nothing while the window is closed.
void SnapSkinEqWindowAt(std::int32_t x, std::int32_t y) noexcept;
void SnapSkinPlaylistWindowAt(std::int32_t x, std::int32_t y) noexcept;

// The main window moved to x, y: the docked windows follow it.
void MoveSkinWindowGroup(std::int32_t x, std::int32_t y) noexcept;

// The open mini menu of the playlist window, drawn over the bottom bar;
// nothing while none is open or the window is closed.
void DrawSkinPlaylistMiniMenu() noexcept;
