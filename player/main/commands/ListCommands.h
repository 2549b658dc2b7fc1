// The commands both interfaces' windows and menus share: opening files,
// URLs, drawers and playlist files through the requesters, editing the
// list as a whole, the equaliser preset files and the plug-in programs.
// Main process only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Opening (the "Open..." request itself is in WindowServices.h).
// A requester whose drawer vanished is made again from the settings.
void RevalidateFileRequester() noexcept;
void AddFilesRequest() noexcept;
void AddDirectoryRequest() noexcept;
// The URL requester over `text` (at most 1151 characters kept); true when
// accepted.
[[nodiscard]] bool AskUrl(std::string &text) noexcept;
void OpenUrl() noexcept;
void AddUrl() noexcept;
// The playlist-file requester; true when a name was taken.
[[nodiscard]] bool AskPlaylistFile(bool forSaving) noexcept;
bool SavePlaylistAs() noexcept;
bool SavePlaylist() noexcept;
void LoadPlaylistRequest(bool replace) noexcept;

// Editing the list as a whole. Phase 0 begins a change (busy pointer,
// PlaylistLock), phase 1 ends it (current entry, menus, redraw).
void BracketListChange(int phase) noexcept;
void ShufflePlaylist() noexcept;
void SortPlaylist() noexcept;
// Reads the length (and with method 3 or more the artist and title) of
// entry `index` (0-based); method 0 is the configured one. Keeps
// PlaylistLock only for short moments, never while the file is read.
void ScanPlaylistEntry(int32_t index, int method) noexcept;
void FindPreviousMatch(std::string_view text) noexcept;
void FindNextMatch(std::string_view text) noexcept;
void SelectOnlyEntry(int32_t index) noexcept;
void ToggleRemainingTime() noexcept;
void ResetPlayedMarks() noexcept;

// Equaliser preset files: the requester (true when a name was taken), the
// windows' load item (the caller redraws and applies) and save item.
[[nodiscard]] bool AskEqfFile() noexcept;
void LoadEqfRequest() noexcept;
void SaveEqfPreset() noexcept;

// Starts a plug-in program; an empty path asks with the plug-in requester.
void StartPluginProgram(std::string_view path) noexcept;
