// The window operations of the main program that serve whichever
// interface is in use (through Ui(), PlayerInterface.h). Main process
// unless a comment names another caller; getters return false and leave
// their outputs alone when their window is not open (the information and
// Find windows report their stored boxes instead).
#pragma once

#include "platform/gui/Gui.h"
#include "platform/locale/Locale.h"
#include "shared/ConfigKeys.h"

#include <cstdint>
#include <string_view>

struct Playlist;
struct TrackTags;
struct InfoTextsRecord;
struct ScreenMetrics;


// Window boxes of whichever interface is active. Each returns true when
// its window is open; the out values are touched only then, except for the
// information and Find windows, which report their stored boxes when closed.
bool GetMainWindowPosition(int32_t &x, int32_t &y) noexcept;
bool GetEqWindowPosition(int32_t &x, int32_t &y) noexcept;
bool GetPlaylistWindowPosition(int32_t &x, int32_t &y) noexcept;
bool GetPlaylistWindowSize(int32_t &width, int32_t &height) noexcept;
bool GetInfoWindowPosition(int32_t &x, int32_t &y) noexcept;
bool GetInfoWindowSize(int32_t &width, int32_t &height) noexcept;
bool GetFindWindowPosition(int32_t &x, int32_t &y) noexcept;
bool GetFindWindowSize(int32_t &width, int32_t &height) noexcept;
bool GetMainWindowSize(int32_t &width, int32_t &height) noexcept;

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

// Handles the messages of every open window while an entry opens: non-zero
// when the user asked to stop or to play another entry, whose 0-based row
// goes to picked (-1 none).
[[nodiscard]] int32_t PollOpenAbort(int32_t &picked) noexcept;
// The signal of the windows' message port; 0 when no window is open.
[[nodiscard]] uint32_t WindowPortMask() noexcept;

// The "Open..." file requester: true when files were taken.
[[nodiscard]] bool OpenFilesRequest() noexcept;
