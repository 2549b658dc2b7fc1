/*
 * Fills the playlist from the files named at the start and from playlist files. A file's first
 * bytes decide which reader gets it, and whatever is not a playlist can be appended as a single
 * entry. The last playlist's name and drawer, and whether the list came from a file, are kept in
 * the shared ListFiles. Where entries are replaced or read in, the list guard is taken before the
 * playlist lock.
 */
#include "player/main/StartFiles.h"

#include "player/core/Helpers.h"
#include "player/core/Semaphores.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayListFiles.h"
#include "platform/dos/Dos.h"
#include "platform/utility/Utility.h"

#include <filesystem>
#include <optional>

ListFileTexts ListFiles;

namespace {

constexpr std::size_t kHeadBytes = 4096;
constexpr std::size_t kListFileNameLimit = 1151;
constexpr std::size_t kListNameLimit = 127;
constexpr std::size_t kDrawerLimit = 1023;

// Folds only the letters A to Z, by adding 32, so the result does not depend on a locale.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) noexcept
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z')
            a = char(a + 32);
        if (b >= 'A' && b <= 'Z')
            b = char(b + 32);
        if (a != b)
            return false;
    }
    return true;
}

bool EndsWithNoCase(std::string_view text, const char *suffix) noexcept
{
    const std::string_view end(suffix);
    return text.size() >= end.size() && utility::Stricmp(text.substr(text.size() - end.size()), end) == 0;
}

// The first 4096 bytes, the rest blanks; nothing when the file cannot be read.
std::optional<std::string> ReadHead(const std::string &name) noexcept
{
    try {
        const std::optional<dos::ExamineData> info = dos::ExamineObject(name);
        // Drawers and other objects that are not plain files are refused before anything is
        // opened.
        if (!info || info->type != dos::EntryType::File)
            return std::nullopt;
        dos::FileHandle file = dos::Open(name, dos::MODE_OLDFILE);
        if (!file)
            return std::nullopt;
        // The blanks make a short file look like text to the end: 20 bytes read leave 4076 blanks,
        // which IsTextHead accepts.
        std::string head(kHeadBytes, ' ');
        const int64_t got = dos::Read(file, head.data(), head.size());
        if (got < 0)
            return std::nullopt;
        return head;
    } catch (...) {
        return std::nullopt;
    }
}

std::string Cut(std::string_view text, std::size_t limit)
{
    return std::string(text.substr(0, limit));
}

// The strings are cut to fixed limits, so a very long name is stored incomplete; loading goes on
// with the full name.
void RememberListFile(const std::string &name)
{
    ListFiles.ListFileName = Cut(name, kListFileNameLimit);
    ListFiles.LastListName = Cut(dos::FilePart(name), kListNameLimit);
    ListFiles.LastDrawer = Cut(dos::PathPart(name), kDrawerLimit);
}

// The reader the head asks for; the plain list only when allowed.
std::size_t ReadListFile(Playlist &list, const std::string &name, const std::string &head,
                         bool plainList, bool &read) noexcept
{
    // Set for every known format and taken back only at the end, so read tells a playlist with no
    // entries from a file that no reader took.
    read = true;
    if (StartsWithNoCase(head, "[playlist]") || StartsWithNoCase(head, "audio/x-scpls"))
        return LoadPls(list, name.c_str());
    if (StartsWithNoCase(head, "#EXTM3U"))
        return LoadM3u(list, name.c_str());
    if (IsXspfData(head.data(), head.size()))
        return LoadXspf(list, name.c_str());
    if (plainList)
        return LoadPlainList(list, name.c_str());
    read = false;
    return 0;
}

} // namespace

// The entry is made before the lock is taken, so the lock is held only for the append. If no entry
// can be made, the name is dropped.
void AppendName(Playlist &list, const std::string &name) noexcept
{
    EntryPtr entry = NewEntry();
    if (!entry)
        return;
    SetEntryInfo(*entry, name.c_str(), nullptr, 0);
    PlaylistHold hold;
    AppendEntry(list, std::move(entry));
}

bool IsTextHead(std::string_view head) noexcept
{
    for (unsigned char c : head) {
        // Tab to carriage return, 9 to 13, pass, as do the bytes 128 to 254, so text in other
        // character sets counts as text. One forbidden byte, such as 0, is enough to refuse.
        if (c <= 8 || (c >= 14 && c <= 31) || c == 255)
            return false;
    }
    return true;
}

// True means that the file was accepted as text, not that entries were read; ListFromFile tells
// that. False leaves the list unchanged, so the caller can add the name itself.
bool PlayFile(Playlist &list, const std::string &name, bool replace, bool tryPlainList) noexcept
{
    ListFiles.ListFromFile = 0;
    // Playlists a server hands out come with the stream code.
    if (IsURL(name.c_str()) || IsRexxName(name.c_str()))
        return false;
    // For names longer than three characters the name decides and the caller's tryPlainList is
    // overruled; shorter ones keep it.
    if (name.size() > 3) {
        tryPlainList = IsPlaylistName(name.c_str());
        if (EndsWithNoCase(name, "MP3") || EndsWithNoCase(name, "M4A"))
            tryPlainList = false;
    }
    const std::optional<std::string> head = ReadHead(name);
    if (!head || !IsTextHead(*head))
        return false;
    try {
        RememberListFile(name);
    } catch (...) {
        return false;
    }
    ObtainListGuard();
    {
        PlaylistHold hold;
        // The old entries go before the head is matched to a reader, so the list can end up empty.
        if (replace)
            FreeAllEntries(list);
        bool read = false;
        (void)ReadListFile(list, name, *head, tryPlainList, read);
        if (read)
            ListFiles.ListFromFile = 1;
    }
    ReleaseListGuard();
    return true;
}

// Unlike PlayFile it makes no text check, always allows the plain list and marks the list as read
// from a file even if it yields 0 entries. An unreadable file leaves the old list in place, since
// the head is read before the entries are freed.
std::size_t LoadPlaylistFile(Playlist &list, const std::string &name) noexcept
{
    if (name.empty() || IsURL(name.c_str()))
        return 0;
    const std::optional<std::string> head = ReadHead(name);
    if (!head)
        return 0;
    ObtainListGuard();
    std::size_t count = 0;
    {
        PlaylistHold hold;
        FreeAllEntries(list);
        bool read = false;
        count = ReadListFile(list, name, *head, true, read);
        ListFiles.ListFromFile = 1;
    }
    ReleaseListGuard();
    return count;
}

void AddArgumentFiles(Playlist &list, std::span<const std::string> names) noexcept
{
    for (const std::string &name : names) {
        if (name.empty())
            continue;
        // These names are not files on disk, so they are appended without the check for existence
        // below.
        if (IsURL(name.c_str()) || IsRexxName(name.c_str())) {
            AppendName(list, name);
            continue;
        }
        try {
            // Names are taken literally: wildcard characters in a file name
            // match only that file.
            const std::string full = FullEntryName(name);
            const std::optional<dos::ExamineData> info = dos::ExamineObject(full);
            // Names that do not exist and drawers are skipped, and the remaining names are still
            // handled.
            if (!info || info->type != dos::EntryType::File)
                continue;
            // Arguments add to the list instead of replacing it. A sound file is refused by
            // PlayFile for its binary bytes and becomes one entry.
            if (!PlayFile(list, full, false, false))
                AppendName(list, full);
        } catch (...) {
        }
    }
}

// A name that starts with a slash or contains a colon, as a volume name or URL does, is kept as it
// is. Others are joined to the current directory and tidied: in /work, "a/../b.mp3" becomes
// "/work/b.mp3". If that fails, the name comes back unchanged.
std::string FullEntryName(const std::string &name)
{
    if (name.empty() || name.front() == '/' || name.find(':') != std::string::npos)
        return name;
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(name, ec);
    return ec ? name : full.lexically_normal().string();
}
