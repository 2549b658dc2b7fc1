// FIXME(21): the opening, editing, preset and plug-in commands get their
// bodies with their own units; until then they do nothing.
#include "player/main/ListCommands.h"

void RevalidateFileRequester() noexcept {}
void AddFilesRequest() noexcept {}
void AddDirectoryRequest() noexcept {}
bool AskUrl(std::string &) noexcept { return false; }
void OpenUrl() noexcept {}
void AddUrl() noexcept {}
bool AskPlaylistFile(bool) noexcept { return false; }
bool SavePlaylistAs() noexcept { return false; }
bool SavePlaylist() noexcept { return false; }
void LoadPlaylistRequest(bool) noexcept {}

void BracketListChange(int) noexcept {}
void ShufflePlaylist() noexcept {}
void SortPlaylist() noexcept {}
void FindPreviousMatch(std::string_view) noexcept {}
void FindNextMatch(std::string_view) noexcept {}
void SelectOnlyEntry(int32_t) noexcept {}
void ToggleRemainingTime() noexcept {}
void ResetPlayedMarks() noexcept {}

bool AskEqfFile() noexcept { return false; }
void LoadEqfRequest() noexcept {}
void SaveEqfPreset() noexcept {}

void StartPluginProgram(std::string_view) noexcept {}
