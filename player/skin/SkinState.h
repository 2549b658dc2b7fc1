// What the skinned interface holds while it runs: the skin in use, its
// three windows and how the equaliser and playlist windows are docked.
// The main task opens and closes the windows; the draw, scan and play tasks
// read the pointers and draw only under DisplayLock.
#pragma once

#include "platform/gui/Gui.h"
#include "player/skin/SkinDocking.h"
#include "player/skin/SkinLoad.h"

#include <atomic>

struct SkinInterfaceState {
    skin::LoadedSkin Loaded;
    std::atomic<gui::Window *> MainWindow{nullptr};
    std::atomic<gui::Window *> EqWindow{nullptr};
    std::atomic<gui::Window *> PlaylistWindow{nullptr};
    skin::SkinDockModes Dock;
};
extern SkinInterfaceState SkinState;
