// The two menu lists of the player: the skins found in SkinPath and the
// plug-in programs found in PluginPath, each sorted by name without regard
// to case and at most 64 long; switching skins at run time and starting a
// plug-in program. Main process only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One menu item: the text shown and the full path of the skin or program.
struct NameNode {
    std::string name;
    std::string path;
};
using NodeList = std::vector<NameNode>;

inline constexpr std::size_t kMenuListLimit = 64;

struct MenuListsState {
    NodeList SkinList;
    NodeList PluginList;
};
extern MenuListsState MenuLists;

// Inserts in name order: after the last node whose name sorts before it
// (case ignored), so that an equal name goes in front of the one there.
void InsertNodeSorted(NodeList &list, NameNode node);
// Empties a list; null is ignored.
void FreeNodeList(NodeList *list) noexcept;

// Appends the skins of SkinPath: drawers holding main.iff, .jpg, .bmp,
// .png or .gif (any case) under their last path part, and ".wsz" files
// under their name without the ending; icon files are left out. Stops at 64.
void ScanSkinDirectory() noexcept;
// Appends the programs of PluginPath: plain files whose names hold no dot
// and no "readme" (any case), under their file part. Stops at 64.
void ScanPluginDirectory() noexcept;
// Both lists anew, and both freed (OpenPlayerWindows, ClosePlayerWindows
// and the menus' rescan).
void RescanMenuLists() noexcept;
void FreeMenuLists() noexcept;

// The menu texts of both lists.
[[nodiscard]] std::vector<std::string> SkinMenuNames();
[[nodiscard]] std::vector<std::string> PluginMenuNames();


// Starts a plug-in program: the path given (as resolved: a menu item's
// full path, or what the plug-in requester returned; an empty path asks
// with that requester) is started directly from an argument vector of
// that one name, no shell, input from NIL:, and left on its own. A name
// that is no file, or does not fit in 1151 characters, starts nothing and
// shows nothing.
// StartPluginProgram is declared in ListCommands.h.
