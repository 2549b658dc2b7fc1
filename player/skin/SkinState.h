// What the skinned interface holds while it runs: the skin in use, its
// three windows and how the equaliser and playlist windows are docked.
// The main task opens and closes the windows; the draw, scan and play tasks
// read the pointers and draw only under DisplayLock.
#pragma once

#include "platform/gui/Gui.h"
#include "player/skin/SkinDocking.h"
#include "player/skin/SkinLoad.h"

#include <atomic>
#include <cstdint>
#include <optional>

// A skinned window's press and title drag: the left button held since a
// press in it, and while the title bar is dragged, the grab point (the
// pointer within the window at the press).
struct SkinWindowInput {
    bool buttonDown = false;
    bool titleDrag = false;
    std::int32_t grabX = 0, grabY = 0;
};

struct SkinInterfaceState {
    skin::LoadedSkin Loaded;
    std::atomic<gui::Window *> MainWindow{nullptr};
    std::atomic<gui::Window *> EqWindow{nullptr};
    std::atomic<gui::Window *> PlaylistWindow{nullptr};
    skin::SkinDockModes Dock;

    // Main task only. The backdrop flag of each window's definition takes
    // effect at the window's next open.
    bool MainBackdrop = false, EqBackdrop = false, PlaylistBackdrop = false;
    // Their pop-up menus, made with the windows and gone with them.
    std::optional<gui::PopupMenu> PresetsPopup;
    std::optional<gui::PopupMenu> SortPopup, MiscPopup, RemovePopup, LoadListPopup;
    SkinWindowInput MainInput, EqInput, PlaylistInput;
    // The playlist window's size when last seen, for telling a resize.
    std::int32_t PlaylistSeenWidth = 0, PlaylistSeenHeight = 0;
    // The skinned list's first shown entry (0-based) and how many rows fit;
    // the draw task reads them.
    std::atomic<std::int32_t> ListTop{0};
    std::atomic<std::int32_t> VisibleRows{0};
};
extern SkinInterfaceState SkinState;
