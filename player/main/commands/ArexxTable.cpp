// The ARexx command table and the handlers' view of one call.
#include "player/main/commands/ArexxCommands.h"

#include <iterator>

namespace {

// Ties each command word to its argument template, result template, handler and flags, with null
// where a command takes or returns nothing. FindARexxCommand turns a word into its row. During the
// call, arguments are read by position through Text, Switch, Number and Multi, and results are
// left by slot through SetText and SetNumber. The rows are constant and shared by all calls; what
// changes during a call is kept in the ARexxCall itself.
constexpr ARexxCommand kCommands[] = {
    {"ADD", "NAMES/M", nullptr, ARexxAdd, kARexxEnabled | kARexxAfterOpen},
    {"CLEAR", nullptr, nullptr, ARexxClear, kARexxEnabled},
    {"DECVOLUME", nullptr, nullptr, ARexxDecVolume, kARexxEnabled | kARexxDuringOpen},
    {"FFWD", nullptr, nullptr, ARexxFastForward, kARexxEnabled},
    {"GETALBUM", nullptr, "ALBUM", ARexxGetAlbum, kARexxEnabled | kARexxStartQuery},
    {"GETARTIST", nullptr, "ARTIST", ARexxGetArtist, kARexxEnabled | kARexxStartQuery},
    {"GETBITRATE", nullptr, "BITRATE/N", ARexxGetBitrate, kARexxEnabled | kARexxStartQuery},
    {"GETFILENAME", nullptr, "FILENAME", ARexxGetFileName, kARexxEnabled | kARexxStartQuery},
    {"GETTIME", nullptr, "SECONDS/N,POSITION/N", ARexxGetTime, kARexxEnabled | kARexxStartQuery},
    {"GETTITLE", nullptr, "TITLE", ARexxGetTitle, kARexxEnabled | kARexxStartQuery},
    {"GETTRACKINFO", nullptr, "TRACKINFO", ARexxGetTrackInfo, kARexxEnabled},
    {"GETTRACKNUMBER", nullptr, "TRACKNUMBER/N", ARexxGetTrackNumber, kARexxEnabled | kARexxStartQuery},
    {"GETURL", nullptr, "URL", ARexxGetUrl, kARexxEnabled | kARexxStartQuery},
    {"ICONIFY", nullptr, nullptr, ARexxIconify, kARexxEnabled | kARexxDuringOpen},
    {"INCVOLUME", nullptr, nullptr, ARexxIncVolume, kARexxEnabled | kARexxDuringOpen},
    {"NEXT", nullptr, nullptr, ARexxNext, kARexxEnabled},
    {"OPEN", "NAMES/M", nullptr, ARexxOpen, kARexxEnabled},
    {"PAUSE", nullptr, nullptr, ARexxPause, kARexxEnabled},
    {"PAUSETOGGLE", nullptr, nullptr, ARexxPauseToggle, kARexxEnabled | kARexxDuringOpen},
    {"PLAY", nullptr, nullptr, ARexxPlay, kARexxEnabled},
    {"PREVIOUS", nullptr, nullptr, ARexxPrevious, kARexxEnabled},
    {"QUIT", nullptr, nullptr, ARexxQuit, kARexxEnabled},
    {"RECORD", "ON/S,OFF/S", nullptr, ARexxRecord, kARexxEnabled | kARexxDuringOpen},
    {"REMOVE", "TRACK/N", nullptr, ARexxRemove, kARexxEnabled | kARexxAfterOpen},
    {"REPEAT", "ON/S,OFF/S", nullptr, ARexxRepeat, kARexxEnabled | kARexxDuringOpen},
    {"REPEAT1", "ON/S,OFF/S", nullptr, ARexxRepeatTrack, kARexxEnabled | kARexxDuringOpen},
    {"RESTART", nullptr, nullptr, ARexxRestart, kARexxEnabled},
    {"REW", nullptr, nullptr, ARexxRewind, kARexxEnabled},
    {"SEEK", "SECONDS/N", nullptr, ARexxSeek, kARexxEnabled},
    {"SELECT", "TRACK/N", nullptr, ARexxSelect, kARexxEnabled | kARexxDuringOpen},
    {"SHUFFLE", nullptr, nullptr, ARexxShuffle, kARexxEnabled | kARexxAfterOpen},
    {"SINGLE", "ON/S,OFF/S", nullptr, ARexxSingle, kARexxEnabled | kARexxDuringOpen},
    {"SKIN", "NAMES/M", nullptr, ARexxSkin, kARexxEnabled | kARexxAfterOpen},
    {"STATUS", nullptr, "DRIVEMODE", ARexxStatus, kARexxEnabled | kARexxStartQuery},
    {"STOP", nullptr, nullptr, ARexxStop, kARexxEnabled},
    {"UNICONIFY", nullptr, nullptr, ARexxUniconify, kARexxEnabled | kARexxDuringOpen},
    {"VOLUME", "VOL/N", nullptr, ARexxVolume, kARexxEnabled | kARexxDuringOpen},
};
// A row added or removed without changing kARexxCommandCount stops the build here.
static_assert(std::size(kCommands) == kARexxCommandCount);

// Multi returns a reference, so its empty answer must be an object that outlives the call.
const std::vector<std::string> kNoValues;

} // namespace

// The span views static storage, so it and pointers to its rows stay valid for the whole run.
std::span<const ARexxCommand> ARexxCommandTable() noexcept
{
    return kCommands;
}

// A linear search that does not depend on the rows' order. The returned row belongs to the table
// and must not be freed; null means the word is no command of the host.
const ARexxCommand *FindARexxCommand(std::string_view word) noexcept
{
    for (const ARexxCommand &row : kCommands) {
        // The match is exact, case included: "PLAY" is found, "play" and "PLAY " are not.
        if (word == row.command)
            return &row;
    }
    return nullptr;
}

// Positions count from argBase, the place of this call's first argument within args: with argBase
// 2, position 0 reads entry 2. Without parsed arguments the answer is null, so the result must be
// tested before use.
const char *ARexxCall::Text(std::size_t i) const noexcept
{
    return args ? args->Text(argBase + i) : nullptr;
}

// A call without arguments reads as a switch not given.
bool ARexxCall::Switch(std::size_t i) const noexcept
{
    return args && args->Switch(argBase + i);
}

const int32_t *ARexxCall::Number(std::size_t i) const noexcept
{
    return args ? args->Number(argBase + i) : nullptr;
}

// Unlike Text and Number this has no null answer: a call without arguments gives an empty list,
// which can be looped over untested.
const std::vector<std::string> &ARexxCall::Multi(std::size_t i) const noexcept
{
    return args ? args->Multi(argBase + i) : kNoValues;
}

// Out of memory while storing a result answers 20/103, like the host's own
// failures.
void ARexxCall::SetText(std::size_t slot, std::string_view text) noexcept
{
    // A slot beyond the call's results is ignored without touching rc.
    if (slot >= results.size())
        return;
    try {
        results[slot].text.assign(text);
        // Marked only after the copy has succeeded, so a failed assignment does not mark the slot
        // as set.
        results[slot].set = true;
    } catch (...) {
        rc = 20;
        rc2 = dos::ERROR_NO_FREE_STORE;
    }
}

// Stores without allocating, so unlike SetText it has no failure path and leaves rc and rc2 alone.
void ARexxCall::SetNumber(std::size_t slot, int32_t number) noexcept
{
    if (slot >= results.size())
        return;
    results[slot].set = true;
    results[slot].number = number;
}
