// The operations through which every command acts on whichever interface
// is active, the skinned one or the system-style one: opening and closing
// the player's windows, iconifying to an application icon and back, the
// busy pointer, the enabled state of the Edit menu and the modal requesters. Main process
// only; IconifyPlayer and UniconifyPlayer hold WindowLock throughout.
//
// UpdateMenuStates is declared with the other window operations
// (WindowServices.h).
#pragma once

#include "platform/gui/Gui.h"
#include "platform/gui/Icon.h"

#include <cstdint>
#include <string_view>

// The raised-by-us bookkeeping of RaiseWindowGroup.
struct WindowGroupRecord {
    uint32_t Stamp = 0;
    int32_t Actions = 0;
    uint16_t RaisedMain = 0, RaisedEq = 0, RaisedPlaylist = 0;
    uint16_t GroupInFront = 1;
};

struct GuiFacadeState {
    int32_t BusyCount = 0;
    WindowGroupRecord Group;
    uint32_t SavedModeId = gui::INVALID_ID; // the screen's mode at a skinned iconify
    gui::AppIcon *AppIcon = nullptr;        // while iconified
    bool Iconified = false;
    gui::AppWindow *PlaylistAppWindow = nullptr;
};
extern GuiFacadeState Facade;
// Back to a fresh start (start-up and tests); removes nothing.
void ResetGuiFacade() noexcept;

// Nested busy pointer: only the outermost Set and Clear change the pointers
// of the main and playlist windows (the system-style ones when open, else
// the skinned ones). A Clear at 0 keeps 0.
void SetBusyPointer() noexcept;
void ClearBusyPointer() noexcept;
// Around the file, drawer and URL requesters: the skinned main and playlist
// windows (or the system-style ones) take no extended-mouse and menu-verify
// messages while a requester is open.
void RestrictWindowIdcmp() noexcept;
void RestoreWindowIdcmp() noexcept;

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
// The titles once the windows are open at start: "Tarnvale: no file" as the
// main window's title (and the skinned windows' titles, so that windows
// opened before the first track have one), the program's screen title on
// the skinned windows, and the program's title line, shown in the skinned
// ticker.
void ShowStartTitles() noexcept;

// The information and Find windows on the player's screen, activated.
void GuiOpenInfoWindow() noexcept;
void GuiOpenFindWindow() noexcept;
// The system-style window is closed when open, else opened activated.
void ToggleInfoWindow() noexcept;
void TogglePlaylistWindow() noexcept;
void ToggleEqualizerWindow() noexcept;
// The equaliser window of the active interface (the system-style one when
// the skinned one cannot open); the skinned equaliser button lights.
void ShowEqualizer() noexcept;
// The playlist window of the active interface: the skinned one's result
// (1 open), or 0 after the system-style one was made.
int OpenPlaylistView(bool activate) noexcept;
// OpenPlaylistView(true) with the skinned playlist button lit.
void ShowPlaylist() noexcept;
// Closing the equaliser or playlist window of the active interface now,
// with its toggle button dark (and the playlist's drop target removed).
void CloseEqualizerView() noexcept;
void ClosePlaylistView() noexcept;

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

// ---- For the interfaces' own operations ----------------------------------------

// The pointer outside a busy bracket.
[[nodiscard]] gui::PointerKind PointerAtRest() noexcept;
// An easy requester titled "Tarnvale" over parent (null: the default
// screen); the text is never a format.
int32_t EasyRequestOn(gui::Window *parent, std::string_view text, std::string_view buttons) noexcept;
// The window's title (null keeps it) and screen title; nothing without it.
void SetTitlesOf(gui::Window *window, const char *title, std::string_view screenTitle) noexcept;
// The application icon added (the player is iconified), and gone again.
void AddPlayerAppIcon() noexcept;
void MarkUniconified() noexcept;
// The drop targets of the main and playlist windows removed.
void RemovePlaylistAppWindow() noexcept;
void RemoveMainAppWindow() noexcept;
// A window's ShowXX flag of the settings set or read.
void SetShownFlag(int32_t flag, bool open) noexcept;
[[nodiscard]] bool ShownFlag(int32_t flag) noexcept;
