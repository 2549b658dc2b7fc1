// Operations of other units that playback control and the track texts
// call and that no unit provides yet: menus, the plug-in port, the scanner,
// the file requesters, the opening code and the input dispatch. FIXME(5):
// each is a stand-in here until its own unit provides it; the unit that
// builds one takes its declaration and body from here. The window
// operations come from WindowServices.
#pragma once

#include "player/core/MainServices.h"
#include "player/decoders/DecoderContract.h"
#include "player/main/WindowServices.h"

#include <cstdint>
#include <string>

// Which interface is active: the skinned one or the system-style one.
[[nodiscard]] bool SkinnedInterfaceActive() noexcept;
[[nodiscard]] bool SkinnedPlaylistOpen() noexcept;

void UpdateMenuStates() noexcept;
// The skinned list's first visible row and the number of rows it shows.
void GetSkinPlaylistView(int32_t &top, int32_t &rows) noexcept;
void SetSkinPlaylistTop(int32_t top) noexcept;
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

// The track block for the plug-ins; null sends the blank block.
void SendPluginTrackInfo(const TrackInfo *info) noexcept;
void PostponeScan() noexcept;
// The "Open..." file requester: true when files were taken.
[[nodiscard]] bool OpenFilesRequest() noexcept;
// Appends (or with replace, replaces the list with) what a playlist URL
// serves.
void LoadPlaylistUrl(const char *url, bool replace) noexcept;

// A desktop notification when the application service has a session.
void PostNotification(const char *title, const char *text, const char *image) noexcept;

// What the stand-ins saw, for the tests of the callers.
struct PlaybackServicesStub {
    bool SkinnedPlaylist = false;
    int32_t MenuUpdates = 0;
    int32_t SkinTop = 0, SkinRows = 10;
    std::string ScreenTitle;
    int32_t InfoUpdates = 0;
    // While WindowSignal is set, WindowPortMask gives it and PollOpenAbort
    // answers PollAnswer once, then 0, instead of reading the windows' port.
    uint32_t WindowSignal = 0;
    int32_t PollAnswer = 0;
    int32_t PollPick = -1;
    int32_t Polls = 0;
    int32_t PluginBlocks = 0;
    int32_t ScansPostponed = 0;
    bool OpenFilesAnswer = false;
    std::string LastPlaylistUrl;
    int32_t Notifications = 0;
    std::string NotifyTitle, NotifyText, NotifyImage;
};
extern PlaybackServicesStub ServicesStub;
void ResetPlaybackServicesStub() noexcept;
