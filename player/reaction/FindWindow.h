// The Find window of both interfaces: a search field and the buttons
// Previous, Next, Play and Cancel. Main calls it through the interface
// record (PlayerInterface.h); this is its record and what its tests reach. Main
// process only.
#pragma once

#include "platform/gui/GuiDrawing.h"
#include "platform/locale/Locale.h"
#include "platform/reaction/Reaction.h"
#include "player/reaction/ToolbarPictures.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum FindGadget : uint16_t { kFindField = 0, kFindNext = 1, kFindPrevious = 2, kFindPlay = 3, kFindSpace = 4, kFindCancel = 5 };
inline constexpr std::size_t kFindButtons = 4; // Next, Previous, Play, Cancel
inline constexpr std::size_t kSearchTextLimit = 1024;

struct FindWindowRecord {
    reaction::Object *object = nullptr;
    std::atomic<gui::Window *> window{nullptr};
    std::array<reaction::Object *, 6> gadgets{}; // by id
    uint16_t fontHeight = 0;
    PictureSet pictureSet = PictureSet::None;
    std::array<reaction::Object *, kFindButtons> pictures{}; // GUI start to program end
    std::array<std::string, kFindButtons> hintTexts, keyTexts;
    std::vector<std::pair<uint16_t, std::string>> hintTable;
    reaction::WindowHook hook;
    // Kept for the program run, not saved.
    std::string searchText;
};
extern FindWindowRecord FindWin;

// 4 x the widest of the labels, as stored (underscore included), + 160.
[[nodiscard]] int32_t FindWindowDefaultWidth(gui::TextFont *font, locale::Catalog *catalog) noexcept;
