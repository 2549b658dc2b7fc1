// The ARexx commands' handlers.
#include "player/main/ArexxCommands.h"

#include "player/main/DeferredFlags.h"
#include "player/main/Semaphores.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayTask.h"

namespace {

// Appends the names as plain entries. FIXME(5): files, drawers and playlist
// files through the argument-file adder once playback control has it.
void AppendNames(const std::vector<std::string> &names) noexcept
{
    // The pointer is loaded once, so the test and the appending below use the same list; with no
    // list the names are dropped.
    Playlist *list = Playback.List.load();
    if (!list)
        return;
    // The lock is held over the whole loop and the recount, so another holder of the lock finds
    // the count matching the entries.
    ObtainPlaylistLock();
    for (const std::string &name : names) {
        EntryPtr entry = NewEntry();
        // When no entry can be made the loop ends early; the names appended before it stay in the
        // list.
        if (!entry)
            break;
        SetEntryInfo(*entry, name.c_str(), nullptr, 0);
        AppendEntry(*list, std::move(entry));
    }
    // Counted from the list, not from the number of names, because the list may already hold
    // entries and the loop may have stopped early.
    Playback.EntryCount = static_cast<uint32_t>(CountEntries(*list));
    ReleasePlaylistLock();
}

} // namespace

void ARexxAdd(ARexxCall &call) noexcept
{
    AppendNames(call.Multi(0));
    // Index 0 stands for no current entry, and the first entry is 1. Three names added to an empty
    // list give count 3 and index 1; an index of 2 stays 2.
    if (Playback.CurrentIndex == 0 && Playback.EntryCount > 0)
        Playback.CurrentIndex = 1;
}

void ARexxClear(ARexxCall &) noexcept {}
void ARexxDecVolume(ARexxCall &) noexcept {}
void ARexxFastForward(ARexxCall &) noexcept {}

void ARexxGetAlbum(ARexxCall &call) noexcept { call.rc = 1; }
void ARexxGetArtist(ARexxCall &call) noexcept { call.rc = 1; }
void ARexxGetBitrate(ARexxCall &call) noexcept { call.rc = 1; }
void ARexxGetFileName(ARexxCall &call) noexcept { call.rc = 1; }

void ARexxGetTime(ARexxCall &call) noexcept
{
    call.SetNumber(0, 0);
    // Milliseconds are cut to whole seconds, so 61999 gives 61.
    call.SetNumber(1, static_cast<int32_t>(PlayGlobals.PlayPositionMs.load() / 1000));
}

void ARexxGetTitle(ARexxCall &call) noexcept { call.rc = 1; }
void ARexxGetTrackInfo(ARexxCall &call) noexcept { call.SetText(0, ""); }

void ARexxGetTrackNumber(ARexxCall &call) noexcept
{
    call.SetNumber(0, static_cast<int32_t>(Playback.CurrentIndex.load()));
}

void ARexxGetUrl(ARexxCall &call) noexcept { call.SetText(0, ""); }
void ARexxIconify(ARexxCall &) noexcept { Deferred.IconifyRequest = 1; }
void ARexxIncVolume(ARexxCall &) noexcept {}
void ARexxNext(ARexxCall &) noexcept {}

void ARexxOpen(ARexxCall &call) noexcept
{
    if (Playlist *list = Playback.List.load()) {
        ObtainPlaylistLock();
        // The entries go and the count becomes 0 under one lock, so no holder of the lock sees a
        // count for freed entries. The lock is released before AppendNames, which takes it itself.
        FreeAllEntries(*list);
        Playback.EntryCount = 0;
        ReleasePlaylistLock();
    }
    // The old index would point into the freed entries. It stays 0 if no name can be added.
    Playback.CurrentIndex = 0;
    AppendNames(call.Multi(0));
    if (Playback.EntryCount > 0)
        Playback.CurrentIndex = 1;
}

void ARexxPause(ARexxCall &) noexcept {}
void ARexxPauseToggle(ARexxCall &) noexcept {}
void ARexxPlay(ARexxCall &) noexcept {}
void ARexxPrevious(ARexxCall &) noexcept {}
void ARexxQuit(ARexxCall &) noexcept { Deferred.QuitRequest = 1; }
void ARexxRecord(ARexxCall &) noexcept { Deferred.MenuRebuildRequest = 1; }
void ARexxRemove(ARexxCall &) noexcept {}
void ARexxRepeat(ARexxCall &) noexcept {}
void ARexxRepeatTrack(ARexxCall &) noexcept {}

void ARexxRestart(ARexxCall &) noexcept
{
    Deferred.RestartRequest = 1;
    Deferred.QuitRequest = 1;
}

void ARexxRewind(ARexxCall &) noexcept {}
void ARexxSeek(ARexxCall &) noexcept {}
void ARexxSelect(ARexxCall &) noexcept {}
void ARexxShuffle(ARexxCall &) noexcept {}
void ARexxSingle(ARexxCall &) noexcept {}
void ARexxSkin(ARexxCall &) noexcept {}

void ARexxStatus(ARexxCall &call) noexcept
{
    // Only 1 and 2 have words of their own; every other state answers STOP.
    switch (Playback.PlayState.load()) {
    case 1:
        call.SetText(0, "PLAY");
        break;
    case 2:
        call.SetText(0, "PAUSE");
        break;
    default:
        call.SetText(0, "STOP");
        break;
    }
}

void ARexxStop(ARexxCall &) noexcept {}
void ARexxUniconify(ARexxCall &) noexcept { Deferred.UniconifyRequest = 1; }

void ARexxVolume(ARexxCall &call) noexcept
{
    const int32_t *vol = call.Number(0);
    // The null test must come first, as a missing number has nothing to dereference. 0 and 25
    // pass; -1 and 26 give return code 10.
    if (!vol || *vol < 0 || *vol > 25)
        call.rc = 10;
}
