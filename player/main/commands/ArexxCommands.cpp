// The ARexx commands' handlers. Most only call the playback and list
// operations; FFWD, REW, SEEK, REPEAT, REPEAT1, ADD and OPEN have small
// algorithms of their own.
#include "player/main/commands/WindowCommands.h"
#include "player/main/state/PlayerInterface.h"
#include "player/main/commands/ArexxCommands.h"

#include "platform/utility/Utility.h"
#include "player/main/state/Config.h"
#include "player/main/tasks/HelperTasks.h"
#include "player/core/MainServices.h"
#include "player/main/commands/ListCommands.h"
#include "player/main/commands/PlayerWindows.h"
#include "player/main/state/DeferredFlags.h"
#include "player/core/Helpers.h"
#include "player/main/commands/PlaybackControl.h"
#include "player/main/state/PlayModes.h"
#include "player/main/state/SettingsChange.h"
#include "player/core/Semaphores.h"
#include "player/main/commands/StartFiles.h"
#include "player/main/state/MainState.h"
#include "player/main/state/TrackInfoTexts.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayListFiles.h"
#include "player/playback/PlayTask.h"
#include "player/playback/NetworkStream.h"
#include "player/core/CatalogIds.h"

#include <algorithm>
#include <cstring>

namespace {

// The names through the one routine of the command line: literal names,
// playlist files expanded, drawers with their trees; EntryCount follows.
void AddNames(const std::vector<std::string> &names) noexcept
{
    // Without a list nothing is added and EntryCount keeps its value.
    Playlist *list = Playback.List.load();
    if (list == nullptr)
        return;
    (void)AddArgumentFiles(*list, names);
    // One name can become many entries or none, so the count is taken from the list and not from
    // the number of names.
    PlaylistHold hold;
    Playback.EntryCount = static_cast<uint32_t>(CountEntries(*list));
}

// Copies Playback.CurrentIndex into the list's own mark, so callers set the index first.
void MarkCurrent() noexcept
{
    PlaylistHold hold;
    if (Playlist *list = Playback.List.load())
        SetCurrentEntry(*list, Playback.CurrentIndex);
}

void RedrawList() noexcept
{
    Ui().RedrawPlaylist(Playback.List.load());
}

// Takes whole seconds and only sends the request; the play side does the seeking.
void SeekTo(uint32_t seconds) noexcept
{
    Commands().sendPlayCommand(PlayCommandCode::Seek, static_cast<int32_t>(seconds));
}

// An empty field answers with rc 1 and no result, so a script can tell a missing tag from a text.
void AnswerTagText(ARexxCall &call, TagField field) noexcept
{
    const std::string text = CurrentTagText(field);
    if (text.empty())
        call.rc = 1;
    else
        call.SetText(0, text);
}

} // namespace

void ARexxAdd(ARexxCall &call) noexcept
{
    // Remembered before the names go in. Only a list that was empty gets a current entry here;
    // otherwise the current entry and what plays stay as they are.
    const bool wasEmpty = Playback.EntryCount == 0;
    AddNames(call.Multi(0));
    if (wasEmpty) {
        // Entry 1 becomes current, or 0 when none of the names produced an entry.
        Playback.CurrentIndex = Playback.EntryCount != 0 ? 1 : 0;
        MarkCurrent();
        UpdateMenuStates();
        if (Playback.EntryCount != 0)
            (void)LoadCurrentEntry();
    }
    RedrawList();
    PostponeScan();
    // Loading happens for any first entry, but playing also needs the FileAutoPlay setting.
    if (wasEmpty && Playback.EntryCount != 0 && Config.Current.FileAutoPlay)
        StartPlayback(true);
}

void ARexxClear(ARexxCall &) noexcept
{
    ClearPlaylist();
    Ui().RedrawSkinnedPlaylist();
    ShowStatusText(CatalogText(kMsgNoFile, "Tarnvale: no file"));
}

void ARexxDecVolume(ARexxCall &) noexcept
{
    ChangeVolume(Config.Current.Volume - 1, 0); // shown also at 0
}

void ARexxFastForward(ARexxCall &) noexcept
{
    // The position is in milliseconds and the length in seconds; the target that comes back is in
    // seconds.
    SeekTo(FastForwardTarget(PlayGlobals.PlayPositionMs, TrackTexts.TrackLengthSeconds));
}

void ARexxGetAlbum(ARexxCall &call) noexcept { AnswerTagText(call, TagField::Album); }
void ARexxGetArtist(ARexxCall &call) noexcept { AnswerTagText(call, TagField::Artist); }
void ARexxGetTitle(ARexxCall &call) noexcept { AnswerTagText(call, TagField::Title); }

void ARexxGetBitrate(ARexxCall &call) noexcept
{
    // The bitrate counts only while the marker matches; otherwise the answer is rc 1 without a
    // number.
    if (PlayTrackInfo.marker.load() != kTrackInfoMarker)
        call.rc = 1;
    else
        call.SetNumber(0, PlayTrackInfo.bitrate.load());
}

void ARexxGetFileName(ARexxCall &call) noexcept
{
    const std::string path = CurrentEntryPath();
    if (path.empty())
        call.rc = 1;
    else
        call.SetText(0, path);
}

// Answers the length in slot 0 and the position in slot 1, both in seconds. At 65400 ms of a 200
// second track the position is 65, or 135 when ShowRemain is set.
void ARexxGetTime(ARexxCall &call) noexcept
{
    const uint32_t length = TrackTexts.TrackLengthSeconds;
    uint32_t seconds = PlayGlobals.PlayPositionMs / 1000;
    // The comparison keeps the unsigned subtraction from wrapping: at or past the end, or with a
    // length of 0, the remaining time is 0.
    if (Config.Current.Flags & ConfigFlags::ShowRemain)
        seconds = seconds < length ? length - seconds : 0;
    call.SetNumber(0, static_cast<int32_t>(length));
    call.SetNumber(1, static_cast<int32_t>(seconds));
}

void ARexxGetTrackInfo(ARexxCall &call) noexcept { call.SetText(0, DisplayTitle()); }

void ARexxGetTrackNumber(ARexxCall &call) noexcept
{
    // Counted from 1; 0 means no entry is current.
    call.SetNumber(0, static_cast<int32_t>(Playback.CurrentIndex.load()));
}

// Unlike the album, artist and title queries, an empty URL is answered as an empty text with rc 0.
void ARexxGetUrl(ARexxCall &call) noexcept { call.SetText(0, CurrentTagText(TagField::Url)); }
// Only raises the request, so no window is closed while the command is still being answered.
void ARexxIconify(ARexxCall &) noexcept { Deferred.IconifyRequest = 1; }

void ARexxIncVolume(ARexxCall &) noexcept
{
    ChangeSetting(ConfigKey::Volume, Config.Current.Volume + 1);
}

void ARexxNext(ARexxCall &) noexcept { NextTrack(); }

void ARexxOpen(ARexxCall &call) noexcept
{
    // Playback is stopped, the index and count are zeroed and Close is sent before the entries are
    // freed below, so nothing here still names an old entry by then.
    StopPlayback(0);
    Playback.CurrentIndex = 0;
    Playback.EntryCount = 0;
    ShowStatusText("Tarnvale: no file");
    Commands().sendPlayCommand(PlayCommandCode::Close, 0);
    // A replaced list is no list whose position is worth keeping, and the
    // scanner starts over with the new one.
    Main.PositionRestored = 0;
    PostponeScan();
    {
        PlaylistHold hold;
        if (Playlist *list = Playback.List.load())
            FreeAllEntries(*list);
        Playback.EntryCount = 0;
    }
    // The list display is handed the emptied list before new names arrive, so it does not go on
    // showing freed entries.
    Ui().SetPlaylistLabels(Playback.List.load());
    AddNames(call.Multi(0));
    // When no name gave an entry, the index stays 0 and the "no file" text set above remains.
    if (Playback.EntryCount == 0)
        return;
    Playback.CurrentIndex = 1;
    MarkCurrent();
    (void)LoadCurrentEntry();
    // OPEN starts playing whatever FileAutoPlay says, unlike ADD.
    StartPlayback(false);
}

void ARexxPause(ARexxCall &) noexcept { TogglePause(); }
void ARexxPauseToggle(ARexxCall &) noexcept {}
void ARexxPlay(ARexxCall &) noexcept { StartPlayback(true); }
void ARexxPrevious(ARexxCall &) noexcept { PreviousTrack(); }
void ARexxQuit(ARexxCall &) noexcept { Deferred.QuitRequest = 1; }

void ARexxRecord(ARexxCall &call) noexcept
{
    // ON is handled before OFF, so both together leave recording off. With neither, the state is
    // kept, but the stream switch is still set from it and the menu rebuilt.
    if (call.Switch(0))
        Control.Recording = 1;
    if (call.Switch(1))
        Control.Recording = 0;
    // The stream layer records while its switch is on.
    SwitchStreamRecording(Control.Recording.load() != 0);
    Deferred.MenuRebuildRequest = 1;
}

void ARexxRemove(ARexxCall &) noexcept
{
    {
        // Removal, count and index are done under one hold, so the three change together.
        PlaylistHold hold;
        if (Playlist *list = Playback.List.load()) {
            // The mark set from the number first, so the removed entries
            // at or before it are counted from the number: it stays on its
            // entry, or goes to the one before a removed current entry, and
            // NEXT goes on after it.
            const uint32_t current = Playback.CurrentIndex;
            SetCurrentEntry(*list, current);
            const std::size_t before = RemoveSelectedEntries(*list);
            Main.PositionRestored = 0;
            Playback.EntryCount = static_cast<uint32_t>(CountEntries(*list));
            // With entry 5 current and entries 2 and 5 removed, before is 2 and the index becomes
            // 3, which is the old entry 4. Removing a current entry 1 gives 0. The minimum keeps
            // the unsigned result from wrapping below 0.
            Playback.CurrentIndex = current - static_cast<uint32_t>(std::min<std::size_t>(before, current));
        }
    }
    Ui().RedrawSkinnedPlaylist();
    // Always: a hidden list gadget must not keep freed entries either.
    Ui().SetPlaylistLabels(Playback.List.load());
}

void ARexxRepeat(ARexxCall &call) noexcept
{
    // ON before OFF: both leave it off. The skinned buttons follow.
    if (call.Switch(0))
        SetRepeatMode(true);
    if (call.Switch(1))
        SetRepeatMode(false);
}

// Same order as REPEAT: OFF wins when both are given, and neither changes nothing.
void ARexxRepeatTrack(ARexxCall &call) noexcept
{
    if (call.Switch(0))
        SetRepeatTrackMode(true);
    if (call.Switch(1))
        SetRepeatTrackMode(false);
}

void ARexxRestart(ARexxCall &) noexcept
{
    // A restart is a quit with a second flag beside it; both are only requests here.
    Deferred.RestartRequest = 1;
    Deferred.QuitRequest = 1;
}

void ARexxRewind(ARexxCall &) noexcept
{
    SeekTo(RewindTarget(PlayGlobals.PlayPositionMs));
}

void ARexxSeek(ARexxCall &call) noexcept
{
    const int32_t *seconds = call.Number(0);
    // A missing number leaves the position alone and still answers rc 0.
    if (seconds == nullptr)
        return;
    // Compared unsigned: a negative value seeks to the end.
    const auto wanted = static_cast<uint32_t>(*seconds);
    const uint32_t length = TrackTexts.TrackLengthSeconds;
    // Limits the target to the track's length. For a 200 second track, 90 stays 90, 500 becomes
    // 200, and -1, read as 4294967295, also becomes 200. While the length is 0, each seek goes to
    // 0.
    SeekTo(wanted < length ? wanted : length);
}

// Replaces the selection with one entry. A negative number only clears it, while 0 or no number
// leaves it untouched.
void ARexxSelect(ARexxCall &call) noexcept
{
    const int32_t *track = call.Number(0);
    if (track == nullptr || *track == 0)
        return;
    {
        PlaylistHold hold;
        if (Playlist *list = Playback.List.load()) {
            for (EntryPtr &entry : list->entries)
                DeselectEntry(entry.get());
            // Scripts count from 1 and FindEntry from 0, so track 3 asks for position 2.
            if (*track > 0)
                SelectEntry(FindEntry(*list, static_cast<size_t>(*track) - 1));
        }
    }
    // Drawn after the hold has ended.
    RedrawList();
}

void ARexxShuffle(ARexxCall &) noexcept { ShufflePlaylist(); }

void ARexxSingle(ARexxCall &call) noexcept
{
    // As with the other switches, OFF is applied last and wins; without either the mode stays.
    if (call.Switch(0))
        Control.SingleMode = 1;
    if (call.Switch(1))
        Control.SingleMode = 0;
}

void ARexxSkin(ARexxCall &call) noexcept
{
    const std::vector<std::string> &names = call.Multi(0);
    // Only the first name is used; an empty list keeps the present skin.
    if (!names.empty())
        Ui().ReloadSkin(names.front());
}

void ARexxStatus(ARexxCall &call) noexcept
{
    // The state is loaded once, so the answer rests on a single value even if playback changes
    // meanwhile. Anything but playing or paused reads as STOP.
    switch (Playback.PlayState.load()) {
    case kPlayPlaying:
        call.SetText(0, "PLAY");
        break;
    case kPlayPaused:
        call.SetText(0, "PAUSE");
        break;
    default:
        call.SetText(0, "STOP");
        break;
    }
}

void ARexxStop(ARexxCall &) noexcept { StopPlayback(0); }
void ARexxUniconify(ARexxCall &) noexcept { Deferred.UniconifyRequest = 1; }

void ARexxVolume(ARexxCall &call) noexcept
{
    const int32_t *volume = call.Number(0);
    // Both 0 and 25 are accepted. A missing or outside value such as 26 is refused with rc 10
    // instead of being limited, and the setting stays unchanged.
    if (volume == nullptr || *volume < 0 || *volume > 25) {
        call.rc = 10;
        return;
    }
    ChangeSetting(ConfigKey::Volume, *volume);
}
