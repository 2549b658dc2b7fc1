// The editor's window: five pages (Program, GUI with Windows and
// Visualization, Audio, System, Decoder) over a row of Save, Use and
// Cancel, every gadget under its fixed number, the label lists and the
// Project menu.
#pragma once

#include "platform/exec/ExecLists.h"
#include "platform/exec/ExecPorts.h"
#include "platform/gui/GuiScreens.h"
#include "platform/gui/GuiWindows.h"
#include "platform/reaction/Reaction.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace locale {
struct Catalog;
}
namespace gui {
struct DiskObject;
}

// Gadget numbers: the number is the slot in PrefsGadgets and the id the
// gadget reports. Slots 2, 3 and 17 hold the page sets and the Skins group.
enum PrefsGadgetId : std::uint16_t {
    GID_MainTabs, GID_GuiTabs, GID_MainPages, GID_GuiPages, GID_Volume, GID_Panning, GID_LimitVolume,
    GID_UseEq, GID_AhiUnit, GID_KeepAhiOpen, GID_SwapChannels, GID_UseSkin, GID_ShowEq, GID_ShowPl,
    GID_Backdrop, GID_FixedPos, GID_MoreAiss, GID_SkinGroup, GID_SkinName, GID_SkinPath, GID_SysFont,
    GID_VisMode, GID_VisResolution, GID_VisSpeed, GID_VisColour, GID_VisKeep, GID_VisFreeze,
    GID_MultipleInstances, GID_DoubleClick, GID_FileAutoPlay, GID_ListAutoPlay, GID_Shuffle,
    GID_LoadTagInfo, GID_SaveFormat, GID_ScanMethod, GID_TimeDisplay, GID_Repeat, GID_RepeatTrack,
    GID_AsyncIo, GID_LoadBuf, GID_PlayBuf, GID_MainPriority, GID_PlayPriority, GID_VisPriority,
    GID_PluginPath, GID_FilePath, GID_FilePattern, GID_RecPath, GID_Save, GID_Use, GID_Cancel,
    GID_MpegEngine,
};
inline constexpr std::size_t kPrefsGadgetCount = 52;

// The label lists, in the order they are made.
enum PrefsListId : std::uint8_t {
    LIST_MainTabs, LIST_GuiTabs, LIST_DoubleClick, LIST_SaveFormat, LIST_ScanMethod, LIST_TimeDisplay,
    LIST_VisMode, LIST_Resolution, LIST_Speed, LIST_ColourMode, LIST_LoadBuf, LIST_PlayBuf,
    LIST_MpegEngine, LIST_Skins,
};
inline constexpr std::size_t kPrefsListCount = 14;

// Menu actions: an item's user data is its position in the menu table.
enum PrefsMenuAction : std::uint32_t {
    MENU_Restore = 1, MENU_Reset = 2, MENU_Save = 4, MENU_Use = 5, MENU_About = 7, MENU_Iconify = 9,
    MENU_Quit = 10,
};

// Built in the one editor thread; other threads only read the pointers
// after the window was published (see PrefsMain.h).
extern std::array<reaction::Object *, kPrefsGadgetCount> PrefsGadgets;

struct PrefsWindowState {
    std::array<exec::List *, kPrefsListCount> Lists{};
    exec::MsgPort *Port = nullptr;    // the window's, also while iconified
    gui::DiskObject *Icon = nullptr;  // the program's own, for the iconified window
    gui::MenuStrip *Menu = nullptr;
};
extern PrefsWindowState PrefsWindow;

// Builds the window object (not opened; the gadgets hold no values yet);
// null, after the line "Error: Failed to allocate GUI resources!", when it
// cannot be built.
[[nodiscard]] reaction::Object *CreatePrefsWindow(gui::Screen *screen, const locale::Catalog *catalog,
                                                  std::string_view programPath) noexcept;
// Releases the lists, the port, the window object (null allowed) and the icon.
void DisposePrefsWindow(reaction::Object *windowObject) noexcept;

// Label lists.
[[nodiscard]] reaction::ChooserNode *AddChooserLabel(exec::List *list, std::string_view text) noexcept;
[[nodiscard]] reaction::ClickTabNode *AddClickTabLabel(exec::List *list, std::string_view text,
                                                       std::int32_t page) noexcept;
// Free every node and then the list itself; null is ignored.
void FreeChooserLabels(exec::List *list) noexcept;
void FreeClickTabLabels(exec::List *list) noexcept;
// The text at a 0-based position; null for a null list or a position
// beyond it.
[[nodiscard]] const char *ChooserLabelText(const exec::List *list, std::int32_t position) noexcept;
// The index of the first node from index 1 on whose text equals name in
// any case; 0 when none does (index 0 is never compared).
[[nodiscard]] std::int32_t FindChooserLabel(const exec::List *list, std::string_view name) noexcept;
// The number of nodes; 0 for null.
[[nodiscard]] std::int32_t CountChooserLabels(const exec::List *list) noexcept;
