// The menu strip of the skinned windows: Project, Edit, Window, Skins and
// Plugins, with one item per installed skin and plug-in. The positions are a
// contract with the menu handler, which decodes them from the packed number.
#pragma once

#include "platform/gui/GuiDrawing.h"
#include "platform/gui/GuiScreens.h"
#include "platform/gui/GuiWindows.h"

#include <cstdint>
#include <string>
#include <vector>

namespace skin {

// The packed numbers the rest of the player names.
inline constexpr std::uint16_t kMenuRepeatAll = 0x81;     // Edit, Repeat, All
inline constexpr std::uint16_t kMenuRepeatTrack = 0x881;  // Edit, Repeat, Track
inline constexpr std::uint16_t kMenuShuffle = 0x1081;     // Edit, Repeat, Shuffle
// The first skin item is Skins item 3, the first plug-in item Plugins item 2.
inline constexpr int kFirstSkinItem = 3, kFirstPluginItem = 2;
// An item field of 6 bits with 63 meaning "no item": the lists are trimmed
// to what it can address, so that no item aliases another.
inline constexpr int kMaxMenuSkins = 63 - kFirstSkinItem;
inline constexpr int kMaxMenuPlugins = 63 - kFirstPluginItem;

// What the strip's checks, disabled items and lists are taken from.
struct SkinMenuState {
    bool skinnedInterface = true;
    bool nonStyleGuideMenus = false; // the alternative shortcuts
    std::int32_t configFlags = 0;    // ConfigFlags bits
    bool record = false;
    std::int32_t currentIndex = 0;   // 1-based, 0 none
    std::int32_t entryCount = 0;
    std::vector<std::string> skins;
    std::vector<std::string> plugins;
};

// The entry array (labels from the catalog with built-in defaults); its
// texts live in labels, which must outlive the array's use.
[[nodiscard]] std::vector<gui::NewMenu> BuildSkinMenuEntries(const SkinMenuState &state,
                                                             std::vector<std::string> &labels);
// The strip, laid out for visualInfo; null in the system-style interface or
// when it cannot be made.
[[nodiscard]] gui::MenuStripPtr CreateSkinMenus(gui::VisualInfo *visualInfo, const SkinMenuState &state) noexcept;
// Sets or clears the check mark of the item a packed number addresses in the
// window's strip; nothing when there is none.
void CheckSkinMenuItem(gui::Window *window, std::uint16_t code) noexcept;
void UncheckSkinMenuItem(gui::Window *window, std::uint16_t code) noexcept;

} // namespace skin
