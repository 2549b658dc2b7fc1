// The requester commands by which names reach the playlist: "Open..." (the
// list replaced), Add files, Add directory, Open URL, Add URL, and loading
// and saving a playlist file. EntryCount follows the list at the end of
// every command, and a current entry is set only when the list has one.
#include "player/main/commands/WindowCommands.h"
#include "player/main/state/PlayerInterface.h"
#include "player/main/commands/OpeningCommands.h"

#include "player/core/CatalogIds.h"
#include "player/core/MainServices.h"
#include "player/core/Semaphores.h"
#include "player/main/state/BufferGuards.h"
#include "player/main/state/Config.h"
#include "player/main/commands/PlayerWindows.h"
#include "player/main/tasks/HelperTasks.h"
#include "player/main/commands/ListCommands.h"
#include "player/main/commands/PlaybackControl.h"
#include "player/main/tasks/Resources.h"
#include "player/main/commands/StartFiles.h"
#include "player/main/state/MainState.h"
#include "player/main/state/TrackInfoTexts.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayListFiles.h"
#include "player/playback/PlayTask.h"
#include "platform/asl/Asl.h"
#include "platform/dos/Dos.h"
#include "platform/utility/Utility.h"

#include <cstring>
#include <optional>

// The URL texts outlive each request, so the requester opens with the last one; Open and Add keep
// theirs apart.
OpeningTexts Opening;

namespace {

// Limits count characters without the closing zero, which is why calls that take a buffer size get
// the limit plus one.
constexpr std::size_t kNameLimit = 1151;
constexpr std::size_t kDrawerLimit = 1023;
constexpr std::size_t kListNameLimit = 127;

// The requester bracket: the windows take no menu or extended mouse input
// while a requester is open, on every path.
struct RequesterBracket {
    RequesterBracket() noexcept { Ui().RestrictInput(true, false); }
    ~RequesterBracket() { Ui().RestrictInput(false, false); }
    // A copy would lift the restriction a second time, when its own scope ends.
    RequesterBracket(const RequesterBracket &) = delete;
    RequesterBracket &operator=(const RequesterBracket &) = delete;
};

struct BusyBracket {
    BusyBracket() noexcept { SetBusyPointer(); }
    ~BusyBracket() { ClearBusyPointer(); }
    BusyBracket(const BusyBracket &) = delete;
    BusyBracket &operator=(const BusyBracket &) = delete;
};

// Where both are needed, this is taken before PlaylistHold. Keep that order, since two tasks
// taking the locks in opposite orders could block each other for good.
struct GuardHold {
    GuardHold() noexcept { ObtainListGuard(); }
    ~GuardHold() { ReleaseListGuard(); }
    GuardHold(const GuardHold &) = delete;
    GuardHold &operator=(const GuardHold &) = delete;
};

// index is 1-based and 0 means no current entry. The number is stored even without a list; the
// mark inside the list is set under the playlist lock.
void SetCurrent(uint32_t index) noexcept
{
    Playback.CurrentIndex = index;
    PlaylistHold hold;
    if (Playlist *list = Playback.List.load())
        SetCurrentEntry(*list, index);
}

// Call this after adding entries and before anything that tests Playback.EntryCount, such as
// OpenFirstEntry.
void CountList(Playlist &list) noexcept
{
    PlaylistHold hold;
    Playback.EntryCount = static_cast<uint32_t>(CountEntries(list));
}

void RedrawPlaylistView() noexcept
{
    BusyBracket busy;
    Ui().RedrawPlaylist(Playback.List.load());
}

// The player's state before a list is replaced: stopped, nothing current
// and the play task's entry closed.
void StopForReplace() noexcept
{
    Control.KeepPlaying = 0;
    StopPlayback(0);
    Main.PositionRestored = 0;
    SetCurrent(0);
    Playback.EntryCount = 0;
    ShowStatusText(CatalogText(kMsgNoFile, "Tarnvale: no file"));
    // The close request goes out before the callers free or replace the entries; this function
    // itself leaves them in the list.
    Commands().sendPlayCommand(PlayCommandCode::Close, 0);
    PostponeScan();
}

// The first entry of a list that has one becomes current and is opened.
bool OpenFirstEntry() noexcept
{
    // Trusts EntryCount instead of counting again. False means that nothing was opened, and
    // callers start playback only on true.
    if (Playback.EntryCount == 0) {
        SetCurrent(0);
        return false;
    }
    SetCurrent(1);
    UpdateMenuStates();
    return LoadCurrentEntry();
}

// Only a drawer chosen: its tree, filtered by the requester's pattern.
void OpenDrawer(Playlist &list, const std::string &chosen, const char *pattern)
{
    // Tested before StopForReplace, so an empty or overlong drawer name leaves the current list
    // and playback alone.
    if (chosen.empty() || chosen.size() > kDrawerLimit + 1)
        return;
    StopForReplace();
    std::string drawer = JoinDrawerName(chosen, "");
    {
        // Both holds end with this block, before OpenFirstEntry takes the playlist lock itself and
        // loads the entry.
        GuardHold guard;
        PlaylistHold hold;
        FreeAllEntries(list);
        (void)AddDirectory(list, drawer.c_str(), pattern);
        Playback.EntryCount = static_cast<uint32_t>(CountEntries(list));
    }
    (void)OpenFirstEntry();
}

// Replaces the list with the picked names: files are appended, drawers are added with their
// contents through the pattern, and the result is sorted by path, so the order of picking is lost.
void OpenSelection(Playlist &list, const asl::FileRequester &requester, const char *pattern)
{
    ClearPlaylistForReplace();
    {
        GuardHold guard;
        PlaylistHold hold;
        for (const std::string &file : requester.files) {
            const std::string full = JoinDrawerName(requester.drawer, file);
            const std::optional<dos::ExamineData> info = dos::ExamineObject(full);
            if (!info) {
                // What can't be examined but can still be locked is listed by name; if the lock
                // fails too, the name is skipped.
                if (dos::Lock(full, dos::SHARED_LOCK))
                    AppendName(list, full);
                continue;
            }
            switch (info->type) {
            case dos::EntryType::File:
                AppendName(list, full);
                break;
            case dos::EntryType::Drawer:
                (void)AddDirectory(list, full.c_str(), pattern);
                break;
            case dos::EntryType::Other:
                break;
            }
        }
        SortListByPath(list);
        Playback.EntryCount = static_cast<uint32_t>(CountEntries(list));
    }
    // The count becomes a 1-based position: 1 for the first entry, 0 when nothing was added. It is
    // set before PlayOnlyEntry and LoadCurrentEntry work on the list.
    SetCurrent(Playback.EntryCount != 0 ? 1 : 0);
    // A single playlist file chosen becomes its entries.
    if (Playback.EntryCount != 0)
        (void)PlayOnlyEntry(list, Playback.EntryCount == 1);
    // Tested again because PlayOnlyEntry may have changed the list since the last test.
    if (Playback.EntryCount != 0)
        (void)LoadCurrentEntry();
}

bool WritePlaylistFile() noexcept
{
    // Stays 0 when there is no list, so that case is reported like a failed write. The requester's
    // answer then decides the result.
    int ok = 0;
    {
        PlaylistHold hold;
        if (Playlist *list = Playback.List.load())
            ok = SavePls(*list, ListFiles.ListFileName.c_str(), Config.Current.ListSaveFormat);
    }
    if (ok)
        return true;
    return ShowRequester(std::string_view(CatalogText(kMsgPlaylistWriteError, "Error writing to playlist file!")),
                         std::string_view(CatalogText(kMsgCancel, "_Cancel"))) != 0;
}

bool EndsWithNoCase(std::string_view text, std::string_view end) noexcept
{
    return text.size() >= end.size() && utility::Stricmp(text.substr(text.size() - end.size()), end) == 0;
}

} // namespace

// Puts a slash between the parts only where one is needed: Work: and a.mp3 give Work:a.mp3,
// Work:Music and a.mp3 give Work:Music/a.mp3. An empty name leaves a drawer ending in its
// separator. At most 1151 characters are kept.
std::string JoinDrawerName(const std::string &drawer, const std::string &name)
{
    // Assembled in the guarded scratch buffer, whose guard the end of the
    // run checks.
    static_assert(kNameLimit + 1 < kTempFullNameSize);
    char *full = MainBuffers.TempFullName;
    (void)utility::Strlcpy(full, drawer.c_str(), kNameLimit + 1);
    const std::size_t length = std::strlen(full);
    if (length != 0 && full[length - 1] != ':' && full[length - 1] != '/')
        (void)utility::Strlcat(full, "/", kNameLimit + 1);
    (void)utility::Strlcat(full, name.c_str(), kNameLimit + 1);
    // The return copies the text out of the shared buffer, so the next call can overwrite it.
    return full;
}

void RevalidateFileRequester() noexcept
{
    asl::FileRequester *requester = Resources.FilesRequester;
    if (!requester)
        return;
    try {
        // A requester without a drawer of its own is judged by its initial one. It is made again
        // only when there is a name and it can't be locked.
        const std::string &drawer = requester->drawer.empty() ? requester->tags.initialDrawer : requester->drawer;
        if (drawer.empty() || dos::Lock(drawer, dos::SHARED_LOCK))
            return;
    } catch (...) {
        return;
    }
    (void)RemakeFilesRequester();
}

bool OpenFilesRequest() noexcept
{
    if (Playback.StreamMode)
        return false;
    asl::FileRequester *requester = Resources.FilesRequester;
    Playlist *list = Playback.List.load();
    if (!requester || !list)
        return false;
    bool result = false;
    {
        RequesterBracket bracket;
        if (asl::AslRequest(requester)) {
            try {
                const std::string pattern = requester->pattern;
                const char *filter = pattern.empty() ? nullptr : pattern.c_str();
                // No file names means that only a drawer was chosen.
                if (requester->files.empty())
                    OpenDrawer(*list, requester->drawer, filter);
                else
                    OpenSelection(*list, *requester, filter);
            } catch (...) {
            }
            // True says that the request was accepted, even if nothing could be added; cancelling
            // gives false.
            result = true;
        }
        UpdateMenuStates();
    }
    return result;
}

void AddFilesRequest() noexcept
{
    asl::FileRequester *requester = Resources.FilesRequester;
    Playlist *list = Playback.List.load();
    if (!requester || !list)
        return;
    // Read before anything is added, since only a list that was empty gets its first entry opened
    // below.
    const bool wasEmpty = Playback.EntryCount == 0;
    {
        RequesterBracket bracket;
        if (!asl::AslRequest(requester))
            return;
        try {
            BusyBracket busy;
            for (const std::string &file : requester->files) {
                const std::string full = JoinDrawerName(requester->drawer, file);
                // PlayFile gets the first try at each name; one it turns down is appended as a
                // plain entry.
                if (!PlayFile(*list, full, false, false))
                    AppendName(*list, full);
            }
        } catch (...) {
        }
        CountList(*list);
        // The order of the tests matters: OpenFirstEntry runs only for a list that was empty, and
        // playback starts only if it succeeded and a stream kind is set or auto-play is on.
        if (wasEmpty && OpenFirstEntry() && (PlayGlobals.StreamKind != 0 || Config.Current.FileAutoPlay))
            StartPlayback(false);
        if (Playback.EntryCount == 0)
            SetCurrent(0);
        UpdateMenuStates();
    }
    RedrawPlaylistView();
}

void AddDirectoryRequest() noexcept
{
    asl::FileRequester *requester = Resources.DirectoryRequester;
    Playlist *list = Playback.List.load();
    if (!requester || !list)
        return;
    const bool wasEmpty = Playback.EntryCount == 0;
    RequesterBracket bracket;
    if (!asl::AslRequest(requester))
        return;
    BusyBracket busy;
    try {
        const std::string drawer = JoinDrawerName(requester->drawer.substr(0, kDrawerLimit + 1), "");
        {
            GuardHold guard;
            PlaylistHold hold;
            (void)AddDirectory(*list, drawer.c_str(), Config.Texts.FilePatternInUse.c_str());
        }
        PostponeScan();
    } catch (...) {
    }
    CountList(*list);
    RedrawPlaylistView();
    // Adding to a list that already had entries leaves its current entry and playback untouched.
    if (!wasEmpty || Playback.EntryCount == 0)
        return;
    SetCurrent(1);
    UpdateMenuStates();
    (void)PlayOnlyEntry(*list, false);
    if (OpenFirstEntry() && Config.Current.FileAutoPlay)
        StartPlayback(false);
}

void OpenUrl() noexcept
{
    bool accepted = false;
    {
        RequesterBracket bracket;
        accepted = AskUrl(Opening.OpenUrlText);
        if (accepted) {
            ClearPlaylistForReplace();
            AddUrlEntry(Opening.OpenUrlText.c_str());
        }
    }
    // Runs after the bracket has ended, so the windows take input again. With playback stopped,
    // auto-play off and StreamKind 0, the URL is only listed.
    if (accepted &&
        (Playback.PlayState != kPlayStopped || Config.Current.FileAutoPlay || PlayGlobals.StreamKind != 0))
        StartPlayback(false);
}

void AddUrl() noexcept
{
    {
        RequesterBracket bracket;
        if (AskUrl(Opening.AddUrlText))
            AddUrlEntry(Opening.AddUrlText.c_str());
    }
    RedrawPlaylistView();
}

// drawer and file are both the requester's starting values and, once accepted, the remembered
// choice; cancelling leaves them alone. path is emptied first, and the result is true only when it
// holds a complete name.
bool AskOneFile(std::string_view title, std::string_view pattern, std::string &drawer, std::string &file,
                std::string &path) noexcept
{
    path.clear();
    asl::FileRequester *requester = nullptr;
    try {
        asl::FileRequesterTags tags = RequesterTags(Resources);
        tags.titleText = title;
        tags.initialDrawer = drawer;
        tags.initialFile = file;
        tags.initialPattern = pattern;
        tags.doPatterns = true;
        requester = asl::AllocAslRequest(asl::ASL_FileRequest, tags);
        if (requester) {
            RequesterBracket bracket;
            if (asl::AslRequest(requester)) {
                // The drawer is remembered even when no file was named, though the call then
                // returns false.
                drawer = requester->drawer.substr(0, kDrawerLimit);
                path = requester->drawer.substr(0, kNameLimit);
                if (!requester->file.empty()) {
                    file = requester->file.substr(0, kListNameLimit);
                    // A joined name that doesn't fit is dropped whole instead of being shortened
                    // into another file's name.
                    if (!dos::AddPart(path, requester->file, kNameLimit + 1))
                        path.clear();
                } else {
                    path.clear();
                }
            }
        }
    } catch (...) {
        path.clear();
    }
    // Reached after acceptance, cancelling and an exception alike, so the requester is freed in
    // this one place.
    asl::FreeAslRequest(requester);
    return !path.empty();
}

bool AskPlaylistFile(bool forSaving) noexcept
{
    ListFileTexts &t = ListFiles;
    try {
        // When saving, Work:mix becomes Work:mix.pls, and Work:mix.m3u becomes Work:mix.m3u.pls.
        // Names of four characters or fewer, and those the ending would push past the limit, stay
        // as they are. Cancelling leaves ListFileName empty, so the next SavePlaylist asks again.
        if (AskOneFile(CatalogText(kMsgSelectPlaylist, "Select playlist file"), "#?.(PLS|M3U|PLAYLIST)",
                       t.LastDrawer, t.LastListName, t.ListFileName) &&
            forSaving && t.ListFileName.size() > 4 && !EndsWithNoCase(t.ListFileName, ".pls") &&
            t.ListFileName.size() + 4 <= kNameLimit)
            t.ListFileName += ".pls";
    } catch (...) {
        t.ListFileName.clear();
    }
    return !t.ListFileName.empty();
}

bool SavePlaylistAs() noexcept
{
    if (!AskPlaylistFile(true))
        return false;
    return WritePlaylistFile();
}

bool SavePlaylist() noexcept
{
    if (ListFiles.ListFileName.empty())
        return Commands().savePlaylistAs();
    return WritePlaylistFile();
}

void LoadPlaylistRequest(bool replace) noexcept
{
    Playlist *list = Playback.List.load();
    if (!list || !AskPlaylistFile(false))
        return;
    PostponeScan();
    Control.KeepPlaying = 0;
    std::string name;
    try {
        name = ListFiles.ListFileName;
    } catch (...) {
        return;
    }
    // Adding leaves playback and the current entry as they are. Replacing first stops and closes
    // what was playing, then lets PlayFile load the new list.
    if (!replace) {
        (void)PlayFile(*list, name, false, true);
        CountList(*list);
    } else {
        StopForReplace();
        (void)PlayFile(*list, name, true, true);
        CountList(*list);
        // Without auto-play the first entry becomes current but is not opened. The last branch
        // also takes a first entry that failed to open, so a filled list still gets a current
        // entry.
        if (Playback.EntryCount == 0)
            SetCurrent(0);
        else if (Config.Current.ListAutoPlay && OpenFirstEntry())
            StartPlayback(false);
        else
            SetCurrent(1);
    }
    RedrawPlaylistView();
    UpdateMenuStates();
}
