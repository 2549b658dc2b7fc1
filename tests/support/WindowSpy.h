// What the window operations and the notifications were asked to do, for the
// tests of their callers: InstallWindowSpy clears the record and installs a
// recording interface over each real one (PlayerInterface.h), which takes
// the operations below in place of the real windows until RemoveWindowSpy.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WindowSpyRecord {
    // The equaliser and playlist windows count as open while these are set;
    // the playlist window's box is then the stored one.
    bool EqWindowOpen = false;
    bool PlaylistWindowOpen = false;
    int32_t SkinReloads = 0;
    std::string LastSkinPath;
    // While WindowSignal is set, WindowPortMask gives it and PollOpenAbort
    // answers PollAnswer once, then 0, instead of reading the windows' port.
    uint32_t WindowSignal = 0;
    int32_t PollAnswer = 0;
    int32_t PollPick = -1;
    int32_t Polls = 0;
    std::string LastPlaylistUrl;
    int32_t Notifications = 0;
    std::string NotifyTitle, NotifyText;
    // The play state each ShowPlayState found (what the skinned lamp then
    // shows), -1 before the first; main process.
    int32_t ShownPlayState = -1;
};
extern WindowSpyRecord WindowSpy;
// The stream notes the draw task showed (the stalled note or the title),
// in order, since InstallWindowSpy; any task.
[[nodiscard]] std::vector<std::string> WindowSpyStreamNotes();
// While on, the interface in use counts as showing the analyser (as the
// skinned main window does), for the draw task's tests; off at install.
void SetSpyAnalyserShown(bool shown) noexcept;
void InstallWindowSpy() noexcept;
void RemoveWindowSpy() noexcept;
