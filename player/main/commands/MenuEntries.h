// The entry arrays of both menu strips, the system-style one and the skinned
// one: the way an entry is added, and the menus they have alike.
#pragma once

#include "platform/gui/GuiWindows.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// An entry array under construction. Every label is copied into labels,
// which the caller keeps for as long as the array is used and reserves up
// front for every label, so that no text moves once an entry points at it.
struct MenuEntryList {
    std::vector<std::string> &labels;
    std::vector<gui::NewMenu> entries;
};

void AddMenuEntry(MenuEntryList &list, gui::NewMenuType type, const char *label, const char *key = nullptr,
                  uint16_t flags = 0, int32_t exclude = 0);
void AddMenuBar(MenuEntryList &list);
// The flags of an item with a check mark that each pick turns over.
[[nodiscard]] constexpr uint16_t MenuToggle(bool on) noexcept
{
    return uint16_t(gui::CHECKIT | gui::MENUTOGGLE | (on ? gui::CHECKED : 0));
}

// Edit: Play, Stop, Pause, Record (checked), Repeat with All, Track and
// Shuffle (from the ConfigFlags bits), Previous and Next (disabled at the
// ends of the list; currentIndex 1-based), Find... and Find next.
void AddEditMenu(MenuEntryList &list, bool record, int32_t configFlags, int64_t currentIndex, int64_t entryCount);
// Ticks Edit > Repeat's All, Track and Shuffle as the flags say: a pick
// ticks them itself, a change from elsewhere (ARexx, the editor) must.
void ShowPlayModeChecks(gui::MenuStrip *strip, int32_t configFlags) noexcept;
// Plugins: <rescan>, a bar, then one item a program.
void AddPluginsMenu(MenuEntryList &list, std::span<const std::string> plugins);
