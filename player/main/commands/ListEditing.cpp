// Commands over the playlist as a whole: shuffle and sort (the current entry
// stays current at its new place), find, select and the played marks. Each
// change runs in the busy-pointer bracket with PlaylistLock held, and the
// active interface's list view is redrawn after it.
#include "player/core/Semaphores.h"
#include "player/main/state/PlayerInterface.h"
#include "player/main/state/SettingsChange.h"
#include "player/main/state/Config.h"
#include "player/main/tasks/DrawTask.h"
#include "player/main/commands/PlayerWindows.h"
#include "player/main/commands/ListCommands.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayTask.h"

#include <string>

namespace {

std::size_t CountListed() noexcept
{
    PlaylistHold hold;
    Playlist *list = Playback.List.load();
    return list ? CountEntries(*list) : 0;
}

void RedrawListView(Playlist *list) noexcept
{
    Ui().RedrawPlaylist(list);
}

// The system-style window reorders only the selection when more than one
// entry is selected there.
bool SelectionOnly(const Playlist &list) noexcept
{
    return Ui().ListSelectionOnly() && CountSelectedEntries(list) > 1;
}

void Reorder(int key) noexcept
{
    BracketListChange(0);
    if (Playlist *list = Playback.List.load()) {
        const std::size_t current = Playback.CurrentIndex > 0 ? Playback.CurrentIndex - 1 : 0;
        const bool hadCurrent = Playback.CurrentIndex > 0;
        if (SelectionOnly(*list)) {
            if (key > kSortByPath)
                ShuffleSelectedEntries(*list);
            else
                SortSelectedEntries(*list, key);
            Playback.CurrentIndex = CurrentEntryIndex(*list);
        } else if (hadCurrent) {
            Playback.CurrentIndex = static_cast<uint32_t>(
                (key > kSortByPath ? ShuffleList(*list, current) : SortList(*list, key, current)) + 1);
        } else {
            (void)(key > kSortByPath ? ShuffleList(*list, 0) : SortList(*list, key, 0));
        }
    }
    BracketListChange(1);
}

constexpr int kShuffleKey = kSortByPath + 1;

void FindMatch(std::string_view text, bool forward) noexcept
{
    std::string copy;
    try {
        copy.assign(text);
    } catch (...) {
        return;
    }
    PlaylistHold hold;
    Playlist *list = Playback.List.load();
    if (!list)
        return;
    const long found = forward ? FindNextEntry(*list, copy.c_str()) : FindPreviousEntry(*list, copy.c_str());
    Ui().ShowFoundEntry(list, found);
}

} // namespace

void BracketListChange(int phase) noexcept
{
    switch (phase) {
    case 0:
        SetBusyPointer();
        ObtainPlaylistLock();
        break;
    case 1: {
        Playlist *list = Playback.List.load();
        if (list)
            SetCurrentEntry(*list, Playback.CurrentIndex);
        UpdateMenuStates();
        ReleasePlaylistLock();
        RedrawListView(list);
        ClearBusyPointer();
        break;
    }
    default:
        break;
    }
}

void ShufflePlaylist() noexcept
{
    if (CountListed() < 2)
        return;
    Reorder(kShuffleKey);
}

void SortPlaylist() noexcept
{
    if (CountListed() < 2)
        return;
    // The skinned window asks by which key; dismissed or without it, by path.
    int key = kSortByPath;
    const int picked = Ui().PickSortKey();
    if (picked > 0)
        key = picked;
    Reorder(key);
}

void FindPreviousMatch(std::string_view text) noexcept { FindMatch(text, false); }
void FindNextMatch(std::string_view text) noexcept { FindMatch(text, true); }

void SelectOnlyEntry(int32_t index) noexcept
{
    Playlist *list = nullptr;
    {
        PlaylistHold hold;
        list = Playback.List.load();
        if (list) {
            for (std::size_t i = 0; i < list->entries.size(); ++i) {
                PlaylistEntry *entry = list->entries[i].get();
                if (index >= 0 && i == static_cast<std::size_t>(index))
                    SelectEntry(entry);
                else
                    DeselectEntry(entry);
            }
        }
    }
    RedrawListView(list);
}

void ToggleRemainingTime() noexcept
{
    // Only a track that can seek shows the time left.
    const bool seekable = Playback.SeekableWord != 0;
    const bool on = seekable && (Config.Current.Flags & ConfigFlags::ShowRemain) == 0;
    ChangeSettingFlags(on ? ConfigFlags::ShowRemain : 0, on ? 0 : ConfigFlags::ShowRemain);
    if (seekable)
        ForceTimeRedraw();
}

void ResetPlayedMarks() noexcept
{
    PlaylistHold hold;
    if (Playlist *list = Playback.List.load())
        ClearPlayedMarks(*list);
}
