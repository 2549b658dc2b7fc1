// What the information, playlist and Find windows use of the main window's
// units: the menu strip every system-style window carries with its pick
// handling, and the hint text and key of a toolbar label. Main process
// only.
//
// FIXME(20): the main window's units declare and define these
// (MainMenus.h, MainWindow.h); this header and its stand-in bodies go
// when they land.
#pragma once

#include "platform/gui/Gui.h"
#include "platform/reaction/Reaction.h"

#include <cstdint>
#include <string>
#include <string_view>

// The strip now in use; null when there is none.
[[nodiscard]] gui::MenuStrip *MainMenuStrip() noexcept;
// A window that carries the strip says so before it opens and lets go
// before its object is disposed; a rebuild hangs the new strip on every
// carrier before the old one is freed.
void CarryMainMenuStrip(reaction::Object *window) noexcept;
void DropMainMenuStrip(reaction::Object *window) noexcept;
// A pick that arrived at a window: decoded with the strip the window
// carries (the system-style one or the skinned one); true for Quit.
[[nodiscard]] bool HandleWindowMenuPick(reaction::Object *window, uint16_t code) noexcept;

// Hint text and key of a toolbar label: the label without underscores,
// with " (K)" when the character after the last underscore gives a key K
// (upper case; 0xD6 counts as "O").
struct ToolbarHint {
    std::string hint, key;
};
[[nodiscard]] ToolbarHint MakeToolbarHint(std::string_view label);
