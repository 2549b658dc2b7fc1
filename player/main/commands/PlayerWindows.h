// The player's windows as a whole, whichever interface shows them: opening
// and closing them with the remembered information and Find windows,
// iconifying to an application icon and back, the busy pointer, the
// enabled state of the Edit menu, and the program's requesters over them.
// Everything a single window does is asked of Ui() (PlayerInterface.h).
// Main process only; IconifyPlayer and UniconifyPlayer hold WindowLock
// throughout.
#pragma once

#include "platform/gui/GuiDrawing.h"
#include "platform/gui/GuiWindows.h"
#include "platform/gui/Icon.h"

#include <cstdint>
#include <string_view>

struct PlayerWindowsState {
    int32_t BusyCount = 0;
    gui::AppIcon *AppIcon = nullptr; // while iconified
    bool Iconified = false;
};
extern PlayerWindowsState PlayerWindows;
// Back to a fresh start (start-up and tests); removes nothing.
void ResetPlayerWindows() noexcept;

// The windows of the active interface with the remembered information and
// Find windows: 0 on success, 1 when the main window did not open.
[[nodiscard]] int OpenPlayerWindows() noexcept;
void ClosePlayerWindows() noexcept;

// To an application icon and back; the ShowEQ, ShowPL, ShowTE and ShowFI
// flags record which windows were open and are reopened. A uniconify whose
// windows cannot open keeps the icon (and says so).
void IconifyPlayer() noexcept;
void UniconifyPlayer() noexcept;
[[nodiscard]] bool PlayerIconified() noexcept;
// At shutdown: the application icon goes, if there is one.
void RemovePlayerAppIcon() noexcept;

// Nested busy pointer: only the outermost Set and Clear change the pointers
// of the main and playlist windows (the system-style ones when open, else
// the skinned ones). A Clear at 0 keeps 0.
void SetBusyPointer() noexcept;
void ClearBusyPointer() noexcept;

// The Edit menu's Previous, Next and Repeat items follow the list and
// whether a file (not a stream) plays.
void UpdateMenuStates() noexcept;

// The program's requester (installed as the ShowRequester handler): over
// the system-style main window, or over the skinned main window with busy
// pointers on the open skinned windows. With no player window open it
// shows on the default screen, so that no message is lost. 1..n-1 from the
// left, 0 for the last button or when nothing could be shown.
int32_t ShowPlayerRequester(std::string_view text, std::string_view buttons) noexcept;
// The program's easy requester (installed as the ShowEasyRequester
// handler, and the one for failures before any window exists): titled
// "Tarnvale", over the skinned main window when open, else on the default
// screen; the text is never a format.
int32_t ShowPlayerEasyRequester(std::string_view text, std::string_view buttons) noexcept;
// The first start's welcome text with "_OK".
void ShowWelcome() noexcept;
// The program's name, version and maker (its own title line and screen
// title) with the catalog's "_OK", in either interface.
void ShowAbout() noexcept;

// ---- For the interfaces' own operations ----------------------------------------

// The pointer outside a busy bracket.
[[nodiscard]] gui::PointerKind PointerAtRest() noexcept;
// An easy requester titled "Tarnvale" over parent (null: the default
// screen); the text is never a format. In the main task it serves the
// ARexx port and the break signal while it waits (the break ends it as
// cancelled, 0).
int32_t EasyRequestOn(gui::Window *parent, std::string_view text, std::string_view buttons) noexcept;
// The application icon added (the player is iconified), and gone again.
void AddPlayerAppIcon() noexcept;
void MarkUniconified() noexcept;
// The main window's drop target removed.
void RemoveMainAppWindow() noexcept;
// A window's ShowXX flag of the settings set or read.
void SetShownFlag(int32_t flag, bool open) noexcept;
[[nodiscard]] bool ShownFlag(int32_t flag) noexcept;
