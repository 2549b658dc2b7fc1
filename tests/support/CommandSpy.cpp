/*
 * Routes the window commands through a table of spy functions that share one global record,
 * CommandSpy. Most spies hand their line to Record, whose result decides the path: true means the
 * call was taken and ends there, false means it goes on to RealWindowCommands. InstallCommandSpy
 * must run before the windows' calls can be seen, and RemoveCommandSpy puts the default commands
 * back.
 */
#include "support/CommandSpy.h"

#include "player/main/commands/WindowCommands.h"

#include <algorithm>
#include <cstdint>
#include <string>

CommandSpyRecord CommandSpy;

void ResetCommandSpy() noexcept
{
    // Watching and Find stay as they are, so a test's own find body survives a reset.
    CommandSpy.Calls.clear();
    CommandSpy.PlayCommands.clear();
}

int CommandCalls(const std::string &call)
{
    // Matches whole lines, arguments included: "PlayEntry 4" does not count "PlayEntry 40".
    return int(std::count(CommandSpy.Calls.begin(), CommandSpy.Calls.end(), call));
}

namespace {

// False, recording nothing, while the spy does not watch.
bool Record(std::string line) noexcept
{
    if (!CommandSpy.Watching)
        return false;
    // The callers are noexcept, so a failed push_back is swallowed. The result is still true: a
    // watched call must not reach the real command just because its line was lost.
    try {
        CommandSpy.Calls.push_back(std::move(line));
    } catch (...) {
    }
    return true;
}

// Each records its line while the spy watches, else makes the real call.
void SpyFindNext(std::string_view text) noexcept
{
    if (!Record("FindNextMatch " + std::string(text)))
        return RealWindowCommands().findNextMatch(text);
    // Runs after the line is recorded, and only while watching; true means forward, and
    // SpyFindPrevious passes false.
    if (CommandSpy.Find)
        CommandSpy.Find(text, true);
}
void SpyFindPrevious(std::string_view text) noexcept
{
    if (!Record("FindPreviousMatch " + std::string(text)))
        return RealWindowCommands().findPreviousMatch(text);
    if (CommandSpy.Find)
        CommandSpy.Find(text, false);
}
void SpyAddFiles() noexcept
{
    if (!Record("AddFilesRequest"))
        RealWindowCommands().addFilesRequest();
}
void SpyAddDirectory() noexcept
{
    if (!Record("AddDirectoryRequest"))
        RealWindowCommands().addDirectoryRequest();
}
void SpyAddUrl() noexcept
{
    if (!Record("AddUrl"))
        RealWindowCommands().addUrl();
}
void SpyLoadPlaylist(bool replace) noexcept
{
    if (!Record(std::string("LoadPlaylistRequest ") + (replace ? "1" : "0")))
        RealWindowCommands().loadPlaylistRequest(replace);
}
void SpySort() noexcept
{
    if (!Record("SortPlaylist"))
        RealWindowCommands().sortPlaylist();
}
void SpyShuffle() noexcept
{
    if (!Record("ShufflePlaylist"))
        RealWindowCommands().shufflePlaylist();
}
// A watched call reports false to its caller, since nothing was saved.
bool SpySaveAs() noexcept { return Record("SavePlaylistAs") ? false : RealWindowCommands().savePlaylistAs(); }
void SpyPlayEntry(int32_t n) noexcept
{
    if (!Record("PlayEntry " + std::to_string(n)))
        RealWindowCommands().playEntry(n);
}
void SpyPlaySelected() noexcept
{
    if (!Record("PlaySelectedEntry"))
        RealWindowCommands().playSelectedEntry();
}
void SpyLoadEqf() noexcept
{
    if (!Record("LoadEqfRequest"))
        RealWindowCommands().loadEqfRequest();
}
void SpySaveEqf() noexcept
{
    if (!Record("SaveEqfPreset"))
        RealWindowCommands().saveEqfPreset();
}
void SpyResetMarks() noexcept
{
    if (!Record("ResetPlayedMarks"))
        RealWindowCommands().resetPlayedMarks();
}
void SpyRevalidate() noexcept
{
    if (!Record("RevalidateFileRequester"))
        RealWindowCommands().revalidateFileRequester();
}
// These are recorded and made.
void SpyOpenInfo() noexcept
{
    (void)Record("GuiOpenInfoWindow");
    RealWindowCommands().openInfoWindow();
}
void SpyPlayCommand(PlayCommandCode code, int32_t value) noexcept
{
    // Play commands are kept as number pairs in PlayCommands, not as lines in Calls, so
    // CommandCalls does not find them.
    if (CommandSpy.Watching)
        try {
            CommandSpy.PlayCommands.emplace_back(int(code), value);
        } catch (...) {
        }
    RealWindowCommands().sendPlayCommand(code, value);
}
void SpyScanEntry(int32_t index, int method) noexcept
{
    (void)Record("ScanPlaylistEntry");
    RealWindowCommands().scanPlaylistEntry(index, method);
}
// Passes straight through without a record, whether the spy watches or not.
void RealLoadUrl(const char *url, bool replace) noexcept { RealWindowCommands().loadPlaylistUrl(url, replace); }

// The initialisers are positional and must follow the member order of WindowCommands. Swapping two
// of the same signature, such as SpySort and SpyShuffle, would still compile and misroute both.
constexpr WindowCommands kSpyCommands = {
    SpyAddFiles, SpyAddDirectory, SpyAddUrl,     SpyLoadPlaylist, SpySaveAs,   SpyRevalidate, RealLoadUrl,
    SpySort,     SpyShuffle,      SpyResetMarks, SpyFindNext,     SpyFindPrevious, SpyScanEntry, SpyLoadEqf,
    SpySaveEqf,  SpyPlayEntry,    SpyPlaySelected, SpyPlayCommand, SpyOpenInfo,
};

} // namespace

void InstallCommandSpy() noexcept
{
    // Assigning a fresh record also drops a Find body left by an earlier test, so set Find after
    // installing.
    CommandSpy = {};
    CommandSpy.Watching = true;
    InstallWindowCommands(&kSpyCommands);
}

void RemoveCommandSpy() noexcept
{
    // Clearing comes first and turns Watching off, so a call that still arrives through the spy
    // table goes on to the real command.
    CommandSpy = {};
    InstallWindowCommands(nullptr);
}
