// The skinned interface's operations: the bodies behind its interface
// record (SkinInterface.cpp) and what its tests call. Every operation runs
// in the main process unless its comment names another caller, and does
// nothing when its window does not exist.
#pragma once

#include "player/main/state/PlayerInterface.h"
#include "player/main/program/Startup.h"
#include "platform/gui/Gui.h"

#include <cstdint>
#include <string_view>

// ---- Skinned interface --------------------------------------------------------

// The skinned interface is the one in use (its windows' own guards).
[[nodiscard]] inline bool SkinnedInterfaceActive() noexcept { return Main.SkinFlag != 0; }
// The skinned interface is active and its playlist window open.
[[nodiscard]] gui::Window *SkinPlaylistWindow() noexcept;
[[nodiscard]] inline bool SkinnedPlaylistOpen() noexcept
{
    return SkinnedInterfaceActive() && SkinPlaylistWindow() != nullptr;
}

void InitSkinState() noexcept;
// Makes the base skin's pictures ahead of the first LoadSkin, which takes
// them (when that load is of the base skin); a skin of files is left to it.
void PrepareBaseSkin() noexcept;
[[nodiscard]] int LoadSkin(gui::Screen *screen) noexcept;
void UnloadSkin() noexcept;
void AllocSkinPens(gui::Screen *screen) noexcept;
void FreeSkinPens(gui::Screen *screen) noexcept;
// 0 on success, 1 on failure (after a requester).
[[nodiscard]] int OpenSkinGUI() noexcept;
[[nodiscard]] gui::Window *SkinMainWindow() noexcept;
[[nodiscard]] gui::Window *SkinEqWindow() noexcept;
[[nodiscard]] gui::Window *SkinPlaylistWindow() noexcept;
void CloseSkinMainWindow() noexcept;
[[nodiscard]] int OpenSkinEqWindow() noexcept;
void CloseSkinEqWindow() noexcept;
[[nodiscard]] int OpenSkinPlaylistWindow() noexcept;
void CloseSkinPlaylistWindow() noexcept;
void ReopenSkinWindows() noexcept;
void AddSkinPlaylistSizeGadget() noexcept;
void RemoveSkinPlaylistSizeGadget() noexcept;
void SetSkinBackdrop(bool backdrop) noexcept;
void CreateSkinMenus() noexcept;
void FreeSkinMenus() noexcept;
// The skinned windows' strip, or null.
[[nodiscard]] gui::MenuStrip *SkinMenuStrip() noexcept;
void UpdateSkinPopupChecks() noexcept;

void HandleSkinMainWindow(const gui::IntuiMessage &msg) noexcept;
void HandleSkinPlaylistWindow(const gui::IntuiMessage &msg) noexcept;
void HandleSkinEqWindow(const gui::IntuiMessage &msg) noexcept;
[[nodiscard]] int IsSkinMainAbortEvent(const gui::IntuiMessage &msg) noexcept;
[[nodiscard]] int IsSkinPlaylistAbortEvent(const gui::IntuiMessage &msg) noexcept;
[[nodiscard]] int SkinMainPopupArea(int32_t x, int32_t y) noexcept;
void HandleSkinPopupMenu(int popup) noexcept;
[[nodiscard]] int ShowSkinSortPopup() noexcept;

// A skinned window's place and whole size: false, the outputs untouched,
// without the window.
bool GetSkinnedWindowPosition(gui::Window *window, int32_t &x, int32_t &y) noexcept;
bool GetSkinnedWindowSize(gui::Window *window, int32_t &width, int32_t &height) noexcept;
// The skinned list's first visible row and the number of rows it shows.
void GetSkinPlaylistView(int32_t &top, int32_t &rows) noexcept;
void SetSkinPlaylistTop(int32_t top) noexcept;

// DrawSkinTime: play task and stream layer (message only), draw task.
void DrawSkinTime(const char *time, const char *rate, const char *bitrate, const char *message) noexcept;
void ShowSkinTickerMessage(std::string_view text) noexcept;
void ClearSkinTickerArea() noexcept;
void ScrollSkinTicker() noexcept;
void DrawSkinText(gui::RastPort *rp, std::string_view text, int codePage, int32_t x, int32_t y,
                  int32_t cells, int32_t scrollOffset) noexcept;
void DrawSkinPlayStatus() noexcept;
void DrawSkinBufferIndicator() noexcept;
void DrawSkinVolume(uint16_t volumeIndex, uint32_t flags) noexcept;
void DrawSkinBalance(int32_t panning) noexcept;
void SetSkinButtonState(int button, int state) noexcept;
[[nodiscard]] int GetSkinButtonState(int button) noexcept;
void DrawSkinToggleButtons() noexcept;
void ShowSkinPitch(int32_t pitchIndex) noexcept;
void DrawSkinMainTitleBar(int row) noexcept;
void DrawSkinEqTitleBar(int row) noexcept;
void DrawSkinPlaylistTitleBar(int row) noexcept;

// ClearVis: play task too.
void ClearVis() noexcept;
void ResetVisPeaks() noexcept;

void DrawSkinEqWindow() noexcept;
void DrawSkinEqBand(int band, int32_t value, uint32_t flags) noexcept;
void DrawSkinPreamp(int32_t value) noexcept;
void DrawSkinEqGraph(int32_t preamp, const int32_t (&bands)[10]) noexcept;

void DrawSkinPlaylist(int32_t firstRow) noexcept;
void DrawSkinPlaylistTime() noexcept;
void ShowSkinPlaylistEntry(int32_t index) noexcept;
void RemoveSkinPlaylistEntries(int mode) noexcept;
// A skinned window's depth changed (mode 0, that window) or its title bar
// asked to raise or lower the group (mode 1): the docked windows follow,
// our own changes coming back are swallowed, and the tenth change within
// one stamp window and later ones are ignored.
void RaiseWindowGroup(int mode, gui::Window *window) noexcept;
// The same with the stamp given: (seconds & 0xFFFF) << 16 | micros >> 16.
void RaiseWindowGroupAt(int mode, gui::Window *window, uint32_t stamp) noexcept;
[[nodiscard]] constexpr uint32_t WindowGroupStamp(uint32_t seconds, uint32_t micros) noexcept
{
    return (seconds & 0xFFFFu) << 16 | micros >> 16;
}
