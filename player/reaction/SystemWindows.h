// The system-style (ReAction) windows: the bodies behind the system-style
// interface (SystemInterface.cpp) and what its tests call. Every operation
// runs in the main process unless its comment names another caller, and does
// nothing when its window or object does not exist; getters then return
// false and leave their outputs alone (the information and Find windows
// report their stored boxes instead).
#pragma once

#include "player/main/state/PlayerInterface.h"
#include "platform/gui/GuiDrawing.h"
#include "platform/gui/GuiScreens.h"
#include "platform/gui/GuiWindows.h"
#include "platform/locale/Locale.h"

#include <cstdint>
#include <string_view>

struct Playlist;
struct TrackTags;
struct InfoTextsRecord;

// ---- System-style windows --------------------------------------------------

// 1 when every class opened at `version`; CloseReActionClasses is safe after
// a partial open.
[[nodiscard]] int OpenReActionClasses(uint32_t version) noexcept;
void CloseReActionClasses() noexcept;

// The main window's toolbar pictures, and the symbol font for the buttons
// without one, added to the font list.
void LoadMainWindowImages(gui::Screen *screen) noexcept;
void FreeMainWindowImages() noexcept;
// The symbol font out of the font list and freed (at the interface's end;
// the main window is closed).
void RemoveSymbolFont() noexcept;
void LoadPlaylistImages(gui::Screen *screen) noexcept;
void FreePlaylistImages() noexcept;
void LoadFindWindowImages(gui::Screen *screen) noexcept;
void FreeFindWindowImages() noexcept;

// Main window. CreateMainWindow opens it; MainWindow() is null when it did
// not open.
void CreateMainWindow(gui::Screen *screen, locale::Catalog *catalog) noexcept;
[[nodiscard]] gui::Window *MainWindow() noexcept;
void CloseMainWindow() noexcept;
void HideMainWindow() noexcept;
gui::Window *ShowMainWindow() noexcept;
void CreateMainWindowMenus(gui::Screen *screen, locale::Catalog *catalog) noexcept;
void FreeMainWindowMenus() noexcept;
// Handles all pending input; 1 for the close gadget, or the menu handler's
// quit request.
[[nodiscard]] uint32_t HandleMainWindow() noexcept;
[[nodiscard]] int PollMainWindowAbort() noexcept;
// Draw task, scan task, play task and stream layer may call these four.
void SetMainWindowTitle(std::string_view text) noexcept;
void SetMainWindowScreenTitle(std::string_view text) noexcept;
void SetTimeField(std::string_view text) noexcept;
void SetFrequencyField(std::string_view text) noexcept;
void SetBitrateField(std::string_view text) noexcept;
void SetLayerField(std::string_view text) noexcept;
void SetPositionRange(uint32_t total, uint32_t visible) noexcept;
void SetPositionScroller(uint32_t seconds) noexcept;
void SetVolumeSlider(int32_t volumeIndex) noexcept;
void RefreshVolumeButton(int32_t mute) noexcept;
// The windows' boxes; true when open (information and Find windows: their
// stored boxes when closed).
bool GetSystemMainWindowPosition(int32_t &x, int32_t &y) noexcept;
bool GetSystemMainWindowSize(int32_t &width, int32_t &height) noexcept;
bool GetSystemEqWindowPosition(int32_t &x, int32_t &y) noexcept;
bool GetSystemPlaylistWindowPosition(int32_t &x, int32_t &y) noexcept;
bool GetSystemPlaylistWindowSize(int32_t &width, int32_t &height) noexcept;
int32_t GetPlaylistButtonRows() noexcept;
bool GetSystemInfoWindowPosition(int32_t &x, int32_t &y) noexcept;
bool GetSystemInfoWindowSize(int32_t &width, int32_t &height) noexcept;
bool GetSystemFindWindowPosition(int32_t &x, int32_t &y) noexcept;
bool GetSystemFindWindowSize(int32_t &width, int32_t &height) noexcept;
// The information window shows the current texts again.
void RefreshInfoWindow() noexcept;
// The information and Find windows take the strip in use anew (the
// system-style one, else the skinned one, else none); called when either
// strip is made or before it is freed.
void RefreshCarriedMenuStrips() noexcept;
// The system-style strip, or null.
[[nodiscard]] gui::MenuStrip *SystemMenuStrip() noexcept;

// File-information window.
[[nodiscard]] gui::Window *InfoWindow() noexcept;
void OpenInfoWindow(gui::Screen *screen, locale::Catalog *catalog, bool activate) noexcept;
void CloseInfoWindow() noexcept;
void HideInfoWindow() noexcept;
gui::Window *ShowInfoWindow() noexcept;
[[nodiscard]] int HandleInfoWindow(uint32_t &quitRequest) noexcept;
// Draw task too. tags null: the play task's record; texts null: the
// property rows stay.
void UpdateInfoWindow(gui::Screen *screen, locale::Catalog *catalog, const TrackTags *tags,
                      const InfoTextsRecord *texts) noexcept;
void UpdateInfoWindowBuffer(gui::Screen *screen, locale::Catalog *catalog, const TrackTags *tags,
                            const InfoTextsRecord *texts) noexcept;

// Equaliser window.
[[nodiscard]] gui::Window *EqWindow() noexcept;
void CreateEqWindow(gui::Screen *screen, locale::Catalog *catalog, bool activate) noexcept;
void CloseEqWindow() noexcept;
void HideEqWindow() noexcept;
gui::Window *ShowEqWindow() noexcept;
[[nodiscard]] int HandleEqWindow(uint32_t &quitRequest) noexcept;
void SetEqWindowScreenTitle(std::string_view text) noexcept;
// The switch, the sliders and the curve show the current record.
void RefreshEqWindow() noexcept;

// Playlist window. SetPlaylistLabels is also called by the draw and scan
// tasks, with PlaylistLock held.
[[nodiscard]] gui::Window *PlaylistWindow() noexcept;
void CreatePlaylistWindow(gui::Screen *screen, locale::Catalog *catalog, bool activate) noexcept;
void ClosePlaylistWindow() noexcept;
void HidePlaylistWindow() noexcept;
gui::Window *OpenPlaylistWindow() noexcept;
[[nodiscard]] int HandlePlaylistWindow(uint32_t &quitRequest) noexcept;
[[nodiscard]] int PollPlaylistWindowAbort(uint16_t &word) noexcept;
void SetPlaylistLabels(Playlist *list) noexcept;
void MakePlaylistEntryVisible(int32_t row) noexcept;
void SetPlaylistButtonsDisabled(bool disabled) noexcept;
void SetPlaylistWindowScreenTitle(std::string_view text) noexcept;

// Find window.
[[nodiscard]] gui::Window *FindWindow() noexcept;
void CreateFindWindow(gui::Screen *screen, locale::Catalog *catalog, bool activate) noexcept;
void CloseFindWindow() noexcept;
void HideFindWindow() noexcept;
gui::Window *ShowFindWindow() noexcept;
[[nodiscard]] int HandleFindWindow(uint32_t &quitRequest) noexcept;
