// The system-style playlist window: the list gadget showing the player's
// Playlist (read in place, only under PlaylistLock), the toolbar of eight
// buttons, the pop-ups, and the list operations the rest of the player
// calls. Its operations of both interfaces are in the interface record
// (PlayerInterface.h); this is its record, the operations only this interface
// has, and what its input unit (PlaylistWindowInput.cpp) and tests share.
//
// Threads: built, opened, hidden, closed and drained in the main process.
// SetPlaylistLabels (draw and scan tasks, PlaylistLock held) and
// SetPlaylistWindowScreenTitle (draw task) may come from other tasks: they
// take PlaylistLock, then the window's guard, and test the object under it;
// the closing takes the same guard around the disposal, so a late setter
// finds no object. Order: PlaylistLock, the guard, the widget set's lock.
#pragma once

#include "platform/gui/GuiDrawing.h"
#include "platform/gui/GuiMessages.h"
#include "platform/reaction/Reaction.h"
#include "player/reaction/ToolbarPictures.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

enum PlaylistGadget : uint16_t {
    kListGadget = 0, kButtonUp, kButtonDown, kButtonAdd, kButtonRemove, kButtonSort, kButtonShuffle, kButtonOpen,
    kButtonSave,
};
inline constexpr std::size_t kPlaylistButtons = 8;
// The Add... and Load list pop-ups' items and the Button rows menu's.
inline constexpr uint32_t kAddFile = 1, kAddDirectory = 2, kAddUrl = 3;
inline constexpr uint32_t kLoadReplace = 1, kLoadAppend = 2;
inline constexpr uint32_t kOneRow = 1, kTwoRows = 2;

struct PlaylistWindowRecord {
    std::mutex guard;
    reaction::Object *object = nullptr;
    reaction::Object *list = nullptr;
    std::atomic<gui::Window *> window{nullptr};
    gui::AppWindow *appWindow = nullptr;
    std::array<reaction::Object *, kPlaylistButtons + 1> buttons{}; // by id, 1..8
    std::array<reaction::Object *, 4> pairs{}; // grouped form only
    uint16_t fontHeight = 0;
    PictureSet pictureSet = PictureSet::None;
    std::array<reaction::Object *, kPlaylistButtons> pictures{}; // GUI start to program end
    std::array<std::string, kPlaylistButtons> hintTexts, keyTexts;
    std::vector<std::pair<uint16_t, std::string>> hintTable;
    std::vector<reaction::ColumnInfo> columns;
    reaction::Object *addPopup = nullptr, *loadListPopup = nullptr, *buttonRowsMenu = nullptr;
    reaction::ListBrowserSource source;
    reaction::WindowHook hook;
    // A draw that found the list busy; the window attaches again.
    std::atomic<bool> missed{false};
    // The row last clicked (0-based).
    std::atomic<int32_t> cursor{0};
};
extern PlaylistWindowRecord PlaylistWin;
// 1: the toolbar in two rows (the start value), 0: in one.
extern std::atomic<int32_t> PlaylistButtonRows;

// The box of the system-style window; false (outputs untouched) without
// its object.
bool GetSystemPlaylistWindowPosition(int32_t &x, int32_t &y) noexcept;
bool GetSystemPlaylistWindowSize(int32_t &width, int32_t &height) noexcept;

// The first visible row that shows row n with two rows of margin: t the
// first visible row, bottom the last (0: unknown), height the list's pixel
// height (<= 0: unknown), font the font height, inner the window's inner
// height. Nothing to change: t.
[[nodiscard]] int32_t PlaylistTopFor(int32_t n, int32_t t, int32_t bottom, int32_t height, int32_t font,
                                     int32_t inner) noexcept;
void ShowPlaylistEntry(int32_t row) noexcept;
void ApplyPlaylistButtonRows() noexcept;
// What the window's hook saw during an input call, done after it.
void RunPlaylistHookWork() noexcept;
// The labels attached again (PlaylistLock taken, nested where held).
void RefreshPlaylistLabels() noexcept;

// The 1-based current entry after removing `removed` entries at or before
// it, `count` left: lowered by removed, 1 when the current one went, 0
// when none is left or there was none.
[[nodiscard]] uint32_t CurrentAfterRemove(uint32_t current, std::size_t removed, std::size_t count) noexcept;
