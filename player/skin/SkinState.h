// What the skinned interface holds while it runs: the skin in use, its
// three windows and how the equaliser and playlist windows are docked.
// The main task opens and closes the windows; the draw, scan and play tasks
// read the pointers and draw only under DisplayLock.
#pragma once

#include "platform/gui/Gui.h"
#include "player/skin/SkinDocking.h"
#include "player/skin/SkinLoad.h"
#include "player/skin/SkinMainDraw.h"
#include "player/skin/SkinPlaylistLayout.h"
#include "player/skin/SkinShapes.h"
#include "player/skin/SkinTicker.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// A skinned window's press and title drag: the left button held since a
// press in it, and while the title bar is dragged, the grab point (the
// pointer within the window at the press).
// The pressed skin button (its number + 1, 0 none), the one last drawn
// pressed, the pointer at the last press, move or release, and the time of
// the last press.
struct SkinWindowInput {
    bool buttonDown = false;
    bool titleDrag = false;
    std::int32_t grabX = 0, grabY = 0;
    std::int32_t x = 0, y = 0;
    int pressed = 0, lastDrawnPressed = 0;
    std::uint32_t pressSeconds = 0, pressMicros = 0;
};

struct SkinInterfaceState {
    skin::LoadedSkin Loaded;
    // The base skin made at the start before the display is open, until the
    // first LoadSkin of the base skin takes it.
    std::unique_ptr<skin::LoadedSkin> Prepared;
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
    // The rest of the list's view and input (main task; the draw task
    // reads the metrics under DisplayLock).
    skin::SkinPlaylistView Playlist;

    // The main window's parts, made when it opens and freed when it closes
    // (main task). The window pointer is published and withdrawn under
    // DisplayLock, so that a drawing task never meets a closing window.
    gui::Screen *Screen = nullptr;
    gui::VisualInfo *VisualInfo = nullptr;
    gui::DrawInfo *DrawInfo = nullptr;
    gui::TextFont *MainFont = nullptr;
    gui::BitMapPtr MainMask;
    gui::Gadget MainCloseGadget;
    // The strip of every skinned window; null while there is none.
    gui::MenuStripPtr Menus;
    // The analyser and repeat pop-ups of the main window.
    std::optional<gui::PopupMenu> AnalyserPopup;
    std::optional<gui::PopupMenu> RepeatPopup;
    // A skin asked for by path (a skin command, the uniconify step); empty:
    // the configured one.
    std::string RequestedSkinPath;

    // Under DisplayLock: the pens, the values last drawn, the ticker and
    // the recording blink.
    skin::SkinPens Pens;
    skin::SkinDisplayCache Cache;
    skin::TitleTicker Ticker;
    bool RecordingBlink = false;
    // Which slider or knob is being dragged; written by the main task's
    // input handling, read by the drawing.
    std::atomic<std::uint8_t> DragState{skin::kDragNone};

    // Main task: what RaiseWindowGroup raised itself (its echoes are
    // swallowed), the screen's mode at an iconify (a changed one loads the
    // skin anew), and the playlist window's drop target.
    struct WindowGroup {
        std::uint32_t Stamp = 0;
        std::int32_t Actions = 0;
        std::uint16_t RaisedMain = 0, RaisedEq = 0, RaisedPlaylist = 0;
        std::uint16_t GroupInFront = 1;
    } Group;
    std::uint32_t SavedModeId = gui::INVALID_ID;
    gui::AppWindow *PlaylistAppWindow = nullptr;
};
extern SkinInterfaceState SkinState;
