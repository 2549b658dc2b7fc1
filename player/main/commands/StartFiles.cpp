/*
 * Turns names into playlist entries by looking at the name first and the file's head second.
 * AddArgumentFiles appends URLs and ".rexx" names directly and sends the rest through
 * AddLiteralName to AddExamined, which tries PlayFile before it falls back to AppendName. PlayFile
 * and LoadPlaylistFile both read the head with ReadHead and let ReadListFile choose the reader.
 * They take the list guard first and a PlaylistHold inside it, and that nesting has to stay the
 * same in both. ListFiles carries the result to other code: where the last list came from and
 * whether a reader took it.
 */
#include "player/main/commands/StartFiles.h"

#include "player/core/Helpers.h"
#include "player/core/Semaphores.h"
#include "player/main/state/Config.h"
#include "player/main/tasks/HelperTasks.h"
#include "player/main/commands/PlaylistUrl.h"
#include "player/main/state/PlayerInterface.h"
#include "player/main/commands/PlayerWindows.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayListFiles.h"
#include "player/playback/PlayTask.h"
#include "platform/dos/Dos.h"
#include "platform/utility/Utility.h"

#include <filesystem>
#include <optional>

namespace {

constexpr std::size_t kHeadBytes = 4096;
constexpr std::size_t kStartNameLimit = 1151;
// RememberListFile cuts the bare file name to this length, while the full name may keep 1151
// characters.
constexpr std::size_t kStartListNameLimit = 127;
constexpr std::size_t kStartDrawerLimit = 1023;
// Enough for the longest header HasListHeader looks for, "audio/x-scpls" with 13 characters.
constexpr std::size_t kPlaylistHeadBytes = 16;

bool StartsWithNoCase(std::string_view text, std::string_view prefix) noexcept
{
    return text.size() >= prefix.size() && utility::Strnicmp(text, prefix, prefix.size()) == 0;
}

bool StartEndsWithNoCase(std::string_view text, const char *suffix) noexcept
{
    // No dot is required: "song.mp3" and "songmp3" both end with "MP3".
    const std::string_view end(suffix);
    return text.size() >= end.size() && utility::Stricmp(text.substr(text.size() - end.size()), end) == 0;
}

// The first bytes of a plain file, the rest blanks; nothing when it cannot
// be read. Only a plain file: a pipe or device would block.
std::optional<std::string> ReadHead(std::string_view name, std::size_t bytes) noexcept
{
    try {
        // Any size: only the head is read.
        dos::FileHandle file = dos::OpenInputFile(name, UINT64_MAX);
        if (!file)
            return std::nullopt;
        // Blanks count as text, so a file shorter than the head is judged by its own bytes alone;
        // an empty file gives a head of blanks and passes IsTextHead.
        std::string head(bytes, ' ');
        const int64_t got = dos::Read(file, head.data(), head.size());
        if (got < 0)
            return std::nullopt;
        head.resize(bytes, ' ');
        return head;
    } catch (...) {
        return std::nullopt;
    }
}

std::string Cut(std::string_view text, std::size_t limit)
{
    return std::string(text.substr(0, limit));
}

void RememberListFile(const std::string &name)
{
    ListFiles.ListFileName = Cut(name, kStartNameLimit);
    ListFiles.LastListName = Cut(dos::FilePart(name), kStartListNameLimit);
    ListFiles.LastDrawer = Cut(dos::PathPart(name), kStartDrawerLimit);
}

bool HasListHeader(std::string_view head, bool &pls) noexcept
{
    // pls is written on every call, also when the result is false, so the caller's old value never
    // survives.
    pls = StartsWithNoCase(head, "[playlist]") || StartsWithNoCase(head, "audio/x-scpls");
    return pls || StartsWithNoCase(head, "#EXTM3U");
}

// The reader the head asks for; the plain list only when allowed.
std::size_t ReadListFile(Playlist &list, const std::string &name, const std::string &head,
                         bool plainList, bool &read) noexcept
{
    // read tells that a reader was chosen, not that it found entries: a file holding just
    // "#EXTM3U" gives read true even if the count is 0. A known header or XSPF data wins over
    // plainList.
    read = true;
    bool pls = false;
    if (HasListHeader(head, pls))
        return pls ? LoadPls(list, name.c_str()) : LoadM3u(list, name.c_str());
    if (IsXspfData(head.data(), head.size()))
        return LoadXspf(list, name.c_str());
    if (plainList)
        return LoadPlainList(list, name.c_str());
    read = false;
    return 0;
}

// The player's words follow a change of its own list.
void FollowList(Playlist &list, bool replaced) noexcept
{
    // A list other than the player's leaves the counters and the menus alone.
    if (&list != Playback.List.load())
        return;
    {
        PlaylistHold hold;
        Playback.EntryCount = static_cast<uint32_t>(CountEntries(list));
        if (replaced) {
            // CurrentIndex counts from 1, so 0 stands for no current entry in an emptied list.
            Playback.CurrentIndex = Playback.EntryCount != 0 ? 1 : 0;
            SetCurrentEntry(list, Playback.CurrentIndex);
        }
    }
    UpdateMenuStates();
}

std::size_t AddExamined(Playlist &list, const std::string &full, dos::EntryType type) noexcept
{
    switch (type) {
    case dos::EntryType::File:
        // Called without a hold, since PlayFile takes the guard and the hold itself. With
        // tryPlainList false, a text file without a list header is read as a list only if its name
        // ends like a playlist.
        if (PlayFile(list, full, false, false))
            return 0;
        AppendName(list, full);
        return 1;
    case dos::EntryType::Drawer: {
        PlaylistHold hold;
        return AddDirectory(list, full.c_str(), Config.Texts.FilePatternInUse.c_str());
    }
    case dos::EntryType::Other:
        break;
    }
    return 0;
}

std::size_t AddLiteralName(Playlist &list, const std::string &name)
{
    const std::string full = FullEntryName(name);
    // MatchFirst takes a pattern, so a file really named "a#?.mp3" has to be escaped or it would
    // match its neighbours too. The length limit applies to the escaped form, which can be up to
    // twice as long as the name.
    const std::string pattern = EscapePatternName(full);
    if (pattern.size() > kStartNameLimit)
        return 0;
    std::size_t added = 0;
    dos::AnchorPath anchor;
    if (dos::MatchFirst(pattern, anchor) == 0) {
        do {
            added += AddExamined(list, anchor.fullName, anchor.info.type);
        } while (dos::MatchNext(anchor) == 0);
        dos::MatchEnd(anchor);
        return added;
    }
    dos::MatchEnd(anchor);
    // Reached when the matcher found nothing; the unescaped name gets a second chance by a direct
    // look.
    if (const std::optional<dos::ExamineData> info = dos::ExamineObject(full))
        added += AddExamined(list, full, info->type);
    return added;
}

} // namespace

void AppendName(Playlist &list, const std::string &name) noexcept
{
    // The entry is made and filled before the hold is taken, which keeps the locked stretch short.
    // Without an entry nothing is appended.
    EntryPtr entry = NewEntry();
    if (!entry)
        return;
    SetEntryInfo(*entry, name.c_str(), nullptr, 0);
    PlaylistHold hold;
    AppendEntry(list, std::move(entry));
}

bool IsTextHead(std::string_view head) noexcept
{
    // The bytes are taken as unsigned char; as signed ones, accented letters from 128 up would be
    // negative and fail the c <= 8 test. Tab, line feed and carriage return lie in the accepted 9
    // to 13.
    for (unsigned char c : head) {
        if (c <= 8 || (c >= 14 && c <= 31) || c == 255)
            return false;
    }
    return true;
}

bool PlayFile(Playlist &list, const std::string &name, bool replace, bool tryPlainList) noexcept
{
    // Cleared ahead of the tests, so a name turned down by the file checks below leaves it 0.
    ListFiles.ListFromFile = 0;
    if (name.empty())
        return false;
    std::string copy;
    try {
        copy = Cut(name, kStartNameLimit);
    } catch (...) {
        return false;
    }
    if (IsURL(copy.c_str()))
        return IsPlaylistName(copy.c_str()) && ReadPlaylistUrl(list, copy.c_str(), replace);
    if (IsRexxName(copy.c_str()))
        return false;
    if (copy.size() > 3) {
        if (IsPlaylistName(copy.c_str()))
            tryPlainList = true;
        // Comes after the playlist test and overrides the caller's tryPlainList too, so an audio
        // name is never read as a plain list; a list header in it still counts.
        if (StartEndsWithNoCase(copy, "MP3") || StartEndsWithNoCase(copy, "M4A"))
            tryPlainList = false;
    }
    const std::optional<std::string> head = ReadHead(copy, kHeadBytes);
    if (!head || !IsTextHead(*head))
        return false;
    try {
        RememberListFile(copy);
    } catch (...) {
        return false;
    }
    PostponeScan();
    ObtainListGuard();
    {
        PlaylistHold hold;
        // Entries are freed only after the head was read and found to be text; a name refused
        // earlier leaves the list whole.
        if (replace)
            FreeAllEntries(list);
        bool read = false;
        (void)ReadListFile(list, copy, *head, tryPlainList, read);
        if (read)
            ListFiles.ListFromFile = 1;
    }
    ReleaseListGuard();
    FollowList(list, replace);
    return true;
}

bool PlayOnlyEntry(Playlist &list, bool tryPlainList) noexcept
{
    // The path is copied under the hold because PlayFile with replace frees the entry it comes
    // from. The hold ends with the try block, before PlayFile takes its own locks.
    std::string path;
    try {
        PlaylistHold hold;
        if (CountEntries(list) != 1 || Playback.CurrentIndex != 1)
            return false;
        path = list.entries.front()->path;
    } catch (...) {
        return false;
    }
    return PlayFile(list, path, true, tryPlainList);
}

std::size_t LoadPlaylistFile(Playlist &list, const std::string &name) noexcept
{
    if (name.empty() || IsURL(name.c_str()))
        return 0;
    const std::optional<std::string> head = ReadHead(name, kHeadBytes);
    if (!head)
        return 0;
    PostponeScan();
    ObtainListGuard();
    std::size_t count = 0;
    {
        PlaylistHold hold;
        FreeAllEntries(list);
        bool read = false;
        // The plain reader is allowed whatever the name, so every head finds a reader. Unlike
        // PlayFile, this function does not itself set ListFileName or the player's counters.
        count = ReadListFile(list, name, *head, true, read);
        ListFiles.ListFromFile = 1;
    }
    ReleaseListGuard();
    return count;
}

std::size_t AddArgumentFiles(Playlist &list, std::span<const std::string> names) noexcept
{
    std::size_t added = 0;
    for (const std::string &name : names) {
        if (name.empty())
            continue;
        if (IsURL(name.c_str()) || IsRexxName(name.c_str())) {
            AppendName(list, name);
            ++added;
            continue;
        }
        // Caught for each name separately, so one that fails does not stop those after it.
        try {
            added += AddLiteralName(list, name);
        } catch (...) {
        }
    }
    return added;
}

std::string EscapePatternName(std::string_view name)
{
    std::string pattern;
    pattern.reserve(name.size() + 8);
    for (char c : name) {
        switch (c) {
        case '(': case ')': case '[': case ']': case '~': case '?': case '#': case '%': case '|': case '\'':
            // Only the quote is added here; the character itself follows after the switch.
            // "a(1).mp3" becomes "a'(1').mp3".
            pattern += '\'';
            break;
        default:
            break;
        }
        pattern += c;
    }
    return pattern;
}

bool IsPlaylistFile(std::string_view name) noexcept
{
    const std::optional<dos::ExamineData> info = dos::ExamineObject(name);
    // ReadHead pads with blanks, so a short file has to be ruled out by its size first.
    if (!info || info->size < kPlaylistHeadBytes)
        return false;
    const std::optional<std::string> head = ReadHead(name, kPlaylistHeadBytes);
    bool pls = false;
    return head && HasListHeader(*head, pls);
}

std::string FullEntryName(const std::string &name)
{
    if (name.empty() || name.front() == '/' || name.find(':') != std::string::npos)
        return name;
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(name, ec);
    // The path is tidied as text, without following links: "../a.mp3" in "/music/new" gives
    // "/music/a.mp3". If the current drawer cannot be found, the name comes back unchanged.
    return ec ? name : full.lexically_normal().string();
}
