// The menu strip every system-style window carries, built from the
// catalog's texts, and its pick handler. Main process only.
//
// A window that carries the strip says so with CarryMainMenuStrip and
// lets go with DropMainMenuStrip before its object is disposed; a rebuild
// hangs the new strip on every carrier before the old one is freed.
#pragma once

#include "platform/gui/GuiWindows.h"
#include "platform/reaction/Reaction.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What the strip's check marks, disabled items, keys and plug-in items
// come from.
struct MainMenuState {
    bool nonStyleGuideMenus = false;
    bool record = false;
    int32_t configFlags = 0;
    uint32_t currentIndex = 0, entryCount = 0;
    std::span<const std::string> plugins;
};
// The entry array: 31 fixed entries, one item a plug-in program, the end.
// The labels live in `labels`, which must outlive the array.
[[nodiscard]] std::vector<gui::NewMenu> BuildMainMenuEntries(const MainMenuState &state,
                                                             std::vector<std::string> &labels);
inline constexpr std::size_t kMainMenuFixedEntries = 31;

// The strip now in use; null when there is none.
[[nodiscard]] gui::MenuStrip *MainMenuStrip() noexcept;
void CarryMainMenuStrip(reaction::Object *window) noexcept;
void DropMainMenuStrip(reaction::Object *window) noexcept;

// Acts on every pick of one menu event of the system-style strip; true
// when Quit was among them.
[[nodiscard]] bool HandleMainMenuPick(gui::MenuStrip *strip, uint16_t code) noexcept;
// A pick that arrived at a window: decoded with the strip the window
// carries (the system-style one or the skinned one); true for Quit.
[[nodiscard]] bool HandleWindowMenuPick(reaction::Object *window, uint16_t code) noexcept;
