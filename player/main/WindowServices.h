// The window operations the main program, the playback code and the
// decoders call: the system-style (ReAction) windows and the skinned
// interface. Every operation runs in the main process unless its comment
// names another caller, and does nothing when its window or object does not
// exist; getters then return false and leave their outputs alone (the
// information and Find windows report their stored boxes instead).
//
// Bodies: InterfaceWindows.cpp (both interfaces), player/skin (the skinned
// interface), player/reaction (the system-style windows).
#pragma once

#include "player/main/Startup.h"
#include "platform/gui/Gui.h"
#include "platform/locale/Locale.h"
#include "shared/ConfigKeys.h"

#include <cstdint>
#include <string_view>

struct Playlist;
struct TrackTags;
struct InfoTextsRecord;
struct ScreenMetrics;

// ---- Both interfaces ---------------------------------------------------------

// Which interface is active: the skinned one or the system-style one.
[[nodiscard]] inline bool SkinnedInterfaceActive() noexcept { return Main.SkinFlag != 0; }

// Measures of the default public screen; false when there is none.
[[nodiscard]] bool GetDefaultScreenMetrics(ScreenMetrics &metrics) noexcept;

// Window boxes of whichever interface is active. Each returns true when
// its window is open; the out values are touched only then, except for the
// information and Find windows, which report their stored boxes when closed.
bool GetMainWindowPosition(int32_t &x, int32_t &y) noexcept;
bool GetEqWindowPosition(int32_t &x, int32_t &y) noexcept;
bool GetPlaylistWindowPosition(int32_t &x, int32_t &y) noexcept;
bool GetPlaylistWindowSize(int32_t &width, int32_t &height) noexcept;
int32_t GetPlaylistButtonRows() noexcept;
bool GetInfoWindowPosition(int32_t &x, int32_t &y) noexcept;
bool GetInfoWindowSize(int32_t &width, int32_t &height) noexcept;
bool GetFindWindowPosition(int32_t &x, int32_t &y) noexcept;
bool GetFindWindowSize(int32_t &width, int32_t &height) noexcept;
// A skinned window's place and whole size: false, the outputs untouched,
// without the window.
bool GetSkinnedWindowPosition(gui::Window *window, int32_t &x, int32_t &y) noexcept;
bool GetSkinnedWindowSize(gui::Window *window, int32_t &width, int32_t &height) noexcept;

// Opens or closes the equaliser and playlist windows of the active
// interface to match the settings.
void ShowEqualizerWindow(bool open) noexcept;
void ShowPlaylistWindow(bool open) noexcept;

// Re-applies settings to the running interface after a change: the skin
// (with its full path, or kBaseSkinName), the volume and balance displays,
// the ticker font.
void ReloadSkin(std::string_view path) noexcept;
// Every display of a setting in the active interface shows the current
// record: volume and balance, the time, the equaliser window, the mode
// buttons and check marks; with tickerFontChanged the ticker starts anew.
void RefreshSettingsDisplays(bool tickerFontChanged) noexcept;
// The displays of one setting show the current record's value.
void ShowSettingChange(ConfigKey key) noexcept;

void UpdateMenuStates() noexcept;
// The screen titles of every window of the active interface.
void SetWindowScreenTitles(const char *text) noexcept;
// The information window shows the current texts again.
void RefreshInfoWindow() noexcept;

// Handles the messages of every open window while an entry opens: non-zero
// when the user asked to stop or to play another entry, whose 0-based row
// goes to picked (-1 none).
[[nodiscard]] int32_t PollOpenAbort(int32_t &picked) noexcept;
// The signal of the windows' message port; 0 when no window is open.
[[nodiscard]] uint32_t WindowPortMask() noexcept;

// The "Open..." file requester: true when files were taken.
[[nodiscard]] bool OpenFilesRequest() noexcept;
// Appends (or with replace, replaces the list with) what a playlist URL
// serves.
void LoadPlaylistUrl(const char *url, bool replace) noexcept;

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
[[nodiscard]] bool GetMainWindowSize(int32_t &width, int32_t &height) noexcept;
// GetMainWindowPosition and the other interface-wide box getters are
// above.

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

// ---- Skinned interface --------------------------------------------------------

void InitSkinState() noexcept;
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
// The information and Find windows take the strip in use anew (the
// system-style one, else the skinned one, else none); called when either
// strip is made or before it is freed.
void RefreshCarriedMenuStrips() noexcept;
void UpdateSkinPopupChecks() noexcept;

void HandleSkinMainWindow(const gui::IntuiMessage &msg) noexcept;
void HandleSkinPlaylistWindow(const gui::IntuiMessage &msg) noexcept;
void HandleSkinEqWindow(const gui::IntuiMessage &msg) noexcept;
[[nodiscard]] int IsSkinMainAbortEvent(const gui::IntuiMessage &msg) noexcept;
[[nodiscard]] int IsSkinPlaylistAbortEvent(const gui::IntuiMessage &msg) noexcept;
[[nodiscard]] int SkinMainPopupArea(int32_t x, int32_t y) noexcept;
void HandleSkinPopupMenu(int popup) noexcept;
[[nodiscard]] int ShowSkinSortPopup() noexcept;

// The skinned interface is active and its playlist window open.
[[nodiscard]] inline bool SkinnedPlaylistOpen() noexcept
{
    return SkinnedInterfaceActive() && SkinPlaylistWindow() != nullptr;
}
// The skinned list's first visible row and the number of rows it shows.
void GetSkinPlaylistView(int32_t &top, int32_t &rows) noexcept;
void SetSkinPlaylistTop(int32_t top) noexcept;

// DrawSkinTime: play task and stream layer (message only), draw task.
void DrawSkinTime(const char *time, const char *rate, const char *bitrate, const char *message) noexcept;
// Why the file did not open, in the ticker of the open main window: kind 2
// "MPEG 2.5 not supported", 3 "MPEG Layer 1 not supported", else
// "ARexx Macro" for a script entry or "Can't open file!".
void ShowSkinOpenError(int kind) noexcept;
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

// The equaliser values in force: the PCM equaliser's band gains (only while
// the internal engine plays) and the engine's line gains
// (EqualizerSettings.cpp; no stand-in).
void ApplyEqSettings(int32_t preamp, const int32_t (&bands)[10]) noexcept;
void DrawSkinEqWindow() noexcept;
void DrawSkinEqBand(int band, int32_t value, uint32_t flags) noexcept;
void DrawSkinPreamp(int32_t value) noexcept;
void DrawSkinEqGraph(int32_t preamp, const int32_t (&bands)[10]) noexcept;

void DrawSkinPlaylist(int32_t firstRow) noexcept;
void DrawSkinPlaylistTime() noexcept;
void ShowSkinPlaylistEntry(int32_t index) noexcept;
void RemoveSkinPlaylistEntries(int mode) noexcept;
