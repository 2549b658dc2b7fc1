/*
 * Keeps the table of commands the windows call and a pointer to the one in force, which Commands
 * reads afresh on each call.
 */
#include "player/main/commands/WindowCommands.h"

#include "player/main/commands/GuiFacade.h"
#include "player/main/commands/ListCommands.h"
#include "player/main/commands/PlaybackControl.h"
#include "player/main/commands/PlaylistUrl.h"
#include "player/playback/PlayList.h"

#include <atomic>

namespace {

void LoadUrl(const char *url, bool replace) noexcept
{
    // Without a current list the URL is dropped silently.
    if (Playlist *list = Playback.List.load())
        (void)ReadPlaylistUrl(*list, url, replace);
}

// Filled by position, in the order of the fields in WindowCommands. Several neighbours share one
// type, so two swapped entries would compile and run the wrong command.
constexpr WindowCommands kRealCommands = {
    AddFilesRequest,  AddDirectoryRequest, AddUrl,          LoadPlaylistRequest, SavePlaylistAs,
    RevalidateFileRequester, LoadUrl,      SortPlaylist,    ShufflePlaylist,     ResetPlayedMarks,
    FindNextMatch,    FindPreviousMatch,   ScanPlaylistEntry, LoadEqfRequest,    SaveEqfPreset,
    PlayEntry,        PlaySelectedEntry,   SendPlayCommand, GuiOpenInfoWindow,
};

std::atomic<const WindowCommands *> gCommands{&kRealCommands};

} // namespace

const WindowCommands &Commands() noexcept { return *gCommands.load(); }
const WindowCommands &RealWindowCommands() noexcept { return kRealCommands; }

void InstallWindowCommands(const WindowCommands *commands) noexcept
{
    gCommands = commands ? commands : &kRealCommands;
}
