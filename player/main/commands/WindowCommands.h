// The commands the windows of either interface call, and main's own menus
// and input with them, as one record: list editing, opening, presets,
// finding, playing and the play task's commands. The record in force
// starts as the real commands; tests install one that records the calls.
#pragma once

#include "player/playback/PlayTask.h"

#include <cstdint>
#include <string_view>

struct WindowCommands {
    // Opening (OpeningCommands.cpp).
    void (*addFilesRequest)() noexcept;
    void (*addDirectoryRequest)() noexcept;
    void (*addUrl)() noexcept;
    void (*loadPlaylistRequest)(bool replace) noexcept;
    bool (*savePlaylistAs)() noexcept;
    void (*revalidateFileRequester)() noexcept;
    // Appends (replace: replaces the list with) what a playlist URL serves.
    void (*loadPlaylistUrl)(const char *url, bool replace) noexcept;
    // List editing (ListEditing.cpp, EntryScan.cpp).
    void (*sortPlaylist)() noexcept;
    void (*shufflePlaylist)() noexcept;
    void (*resetPlayedMarks)() noexcept;
    void (*findNextMatch)(std::string_view text) noexcept;
    void (*findPreviousMatch)(std::string_view text) noexcept;
    void (*scanPlaylistEntry)(int32_t index, int method) noexcept;
    // Equaliser presets (EqfPresets.cpp).
    void (*loadEqfRequest)() noexcept;
    void (*saveEqfPreset)() noexcept;
    // Playing (PlaybackControl.cpp) and the play task's commands.
    void (*playEntry)(int32_t n) noexcept;
    void (*playSelectedEntry)() noexcept;
    void (*sendPlayCommand)(PlayCommandCode command, int32_t value) noexcept;
    // The information window opened and activated.
    void (*openInfoWindow)() noexcept;
};

// The record in force; any task.
[[nodiscard]] const WindowCommands &Commands() noexcept;
// The real commands.
[[nodiscard]] const WindowCommands &RealWindowCommands() noexcept;
// Every field set; the record must outlive its use. Null: the real ones.
void InstallWindowCommands(const WindowCommands *commands) noexcept;
