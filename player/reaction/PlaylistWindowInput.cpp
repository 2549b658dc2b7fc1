// The system-style playlist window's input: clicks and double-clicks on
// entries, the toolbar, the Add... and Load list pop-ups, the Button rows
// menu, menu picks and the Return key; and the short poll during a slow
// open.
#include "player/main/commands/WindowCommands.h"
#include "player/reaction/PlaylistWindow.h"

#include "player/core/Semaphores.h"
#include "player/main/commands/ListCommands.h"
#include "player/main/commands/PlaybackControl.h"
#include "player/reaction/SystemWindows.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayTask.h"
#include "player/reaction/MainMenus.h"
#include "player/reaction/MainWindow.h"

using namespace reaction;

namespace {

// These are key-release codes: Return is 0x44 and Enter 0x43, and the release bit 0x80 turns them
// into 0xC4 and 0xC3. Acting on the release keeps a held key from repeating the action.
constexpr uint16_t kListRawReturnUp = 0xC4, kRawEnterUp = 0xC3;

// One message of the window. The list draws while input is read, so
// PlaylistLock is held around the call and only around it: the actions
// run without it.
uint32_t NextMessage(Object *object, uint16_t &code, Object *&menuSource, bool &doubleClick) noexcept
{
    PlaylistHold hold;
    const uint32_t result = WindowHandleInput(object, &code);
    // The menu source and the list's last event describe only the message just read. Both are
    // therefore fetched under the same hold, before another input call can replace them.
    menuSource = static_cast<Object *>(GetAttr(WINDOW_MenuSource, object).value_or(TagData()).pointer);
    doubleClick = result == (WMHI_GADGETUP | uint32_t(kListGadget)) && PlaylistWin.list &&
                  (GetAttrNumber(LISTBROWSER_RelEvent, PlaylistWin.list) & LBRE_DOUBLECLICK) != 0;
    return result;
}

// Up and Down: the selected entries one place, the current entry
// following them.
void MoveSelected(bool up) noexcept
{
    // The list functions count from 0 and CurrentIndex from 1, with 0 for no current entry. With
    // CurrentIndex 3, current goes in as 2; if that entry moves up it comes back as 1 and is
    // stored as 2. No current entry goes in as -1.
    long moved = -1;
    {
        PlaylistHold hold;
        Playlist *list = Playback.List.load();
        if (!list)
            return;
        long current = long(Playback.CurrentIndex.load()) - 1;
        moved = up ? MoveSelectedUp(*list, current) : MoveSelectedDown(*list, current);
        Playback.CurrentIndex = uint32_t(current + 1);
        // A negative result means there is no moved row to bring into view; the labels are
        // attached again in either case.
        if (moved >= 0)
            ShowPlaylistEntry(int32_t(moved));
        RefreshPlaylistLabels();
    }
}

// The removal, the new count and the corrected current index are done under one hold, so a task
// that takes PlaylistLock never meets a shortened list with the old numbers.
void RemoveSelected() noexcept
{
    PlaylistHold hold;
    Playlist *list = Playback.List.load();
    if (!list)
        return;
    const std::size_t removed = RemoveSelectedEntries(*list);
    RefreshPlaylistLabels();
    const std::size_t count = CountEntries(*list);
    Playback.EntryCount = uint32_t(count);
    Playback.CurrentIndex = CurrentAfterRemove(Playback.CurrentIndex, removed, count);
}

void AddButton() noexcept
{
    // Without the pop-up there is nothing to choose from, so the button goes straight to the file
    // requester. A pop-up closed without a choice gives 0, which no case matches.
    if (!PlaylistWin.addPopup) {
        Commands().addFilesRequest();
        return;
    }
    switch (OpenPopupMenuObject(PlaylistWin.addPopup, PlaylistWin.window.load()).value_or(0)) {
    case kAddFile: Commands().addFilesRequest(); break;
    case kAddDirectory: Commands().addDirectoryRequest(); break;
    case kAddUrl: Commands().addUrl(); break;
    default: break;
    }
}

void OpenButton() noexcept
{
    // With an empty list, replacing and appending come to the same, so the question is left out
    // and the list is loaded as a replacement.
    if (Playback.EntryCount == 0 || !PlaylistWin.loadListPopup) {
        Commands().loadPlaylistRequest(true);
        return;
    }
    switch (OpenPopupMenuObject(PlaylistWin.loadListPopup, PlaylistWin.window.load()).value_or(0)) {
    case kLoadReplace: Commands().loadPlaylistRequest(true); break;
    case kLoadAppend: Commands().loadPlaylistRequest(false); break;
    default: break;
    }
}

// Called with PlaylistLock free: the two actions that edit the list here take it themselves, and
// the requesters must not keep other tasks waiting for it.
void Button(uint16_t id) noexcept
{
    switch (id) {
    case kButtonUp: MoveSelected(true); break;
    case kButtonDown: MoveSelected(false); break;
    case kButtonAdd: AddButton(); break;
    case kButtonRemove: RemoveSelected(); break;
    case kButtonSort: Commands().sortPlaylist(); break;
    case kButtonShuffle: Commands().shufflePlaylist(); break;
    case kButtonOpen: OpenButton(); break;
    case kButtonSave: (void)Commands().savePlaylistAs(); break;
    default: break;
    }
}

void ButtonRowsPicked(Object *menu) noexcept
{
    // One menu pick can carry several selected items. The walk starts and ends with kNoMenuId, and
    // the last row item in the chain decides the layout.
    for (uint32_t id = MenuNextSelect(menu, kNoMenuId); id != kNoMenuId; id = MenuNextSelect(menu, id)) {
        if (id != kOneRow && id != kTwoRows)
            continue;
        PlaylistButtonRows = id == kTwoRows ? 1 : 0;
        ApplyPlaylistButtonRows();
    }
}

} // namespace

int HandlePlaylistWindow(uint32_t &quitRequest) noexcept
{
    int close = 0;
    int32_t playRow = -1;
    for (;;) {
        // Fetched anew on each pass, because the action for the previous message may have disposed
        // of the window.
        Object *object = PlaylistWin.object;
        if (!object)
            break;
        uint16_t code = 0;
        Object *menuSource = nullptr;
        bool doubleClick = false;
        const uint32_t result = NextMessage(object, code, menuSource, doubleClick);
        // Comes before the test for the last message, so that what the hook saw during that final
        // call is carried out too.
        RunPlaylistHookWork();
        if (result == WMHI_LASTMSG)
            break;
        switch (result & WMHI_CLASSMASK) {
        // Only noted: the loop goes on to empty the queue, and the caller does the closing.
        case WMHI_CLOSEWINDOW: close = 1; break;
        case WMHI_GADGETUP:
            if ((result & WMHI_GADGETMASK) == kListGadget) {
                PlaylistWin.cursor = code;
                if (doubleClick)
                    playRow = code;
            } else {
                Button(uint16_t(result & WMHI_GADGETMASK));
            }
            break;
        case WMHI_MENUPICK:
            if (HandleWindowMenuPick(object, uint16_t(result & WMHI_GADGETMASK)))
                quitRequest = 1;
            if (menuSource && menuSource == PlaylistWin.buttonRowsMenu)
                ButtonRowsPicked(menuSource);
            break;
        case WMHI_RAWKEY:
            if (code == kListRawReturnUp || code == kRawEnterUp || (result & WMHI_GADGETMASK) == kListRawReturnUp ||
                (result & WMHI_GADGETMASK) == kRawEnterUp)
                Commands().playSelectedEntry();
            break;
        default: break;
        }
    }
    // The exchange clears the flag before the labels are attached, so a draw that fails during the
    // refresh sets it again for the next call.
    if (PlaylistWin.missed.exchange(false))
        RefreshPlaylistLabels();
    // Played once, after everything else of the batch.
    if (playRow >= 0)
        Commands().playEntry(playRow);
    return close;
}

// Empties the queue as HandlePlaylistWindow does but starts no button, menu or key action; a
// double-click on an entry is all it reports.
int PollPlaylistWindowAbort(uint16_t &word) noexcept
{
    bool found = false;
    uint16_t last = 0;
    for (;;) {
        Object *object = PlaylistWin.object;
        if (!object)
            break;
        uint16_t code = 0;
        Object *menuSource = nullptr;
        bool doubleClick = false;
        const uint32_t result = NextMessage(object, code, menuSource, doubleClick);
        if (result == WMHI_LASTMSG)
            break;
        last = code;
        found = found || doubleClick;
    }
    // What the hook saw is done as the hook would have done it.
    RunPlaylistHookWork();
    // Without a double-click word keeps the caller's value, which PollOwnWindows relies on for its
    // 0xFFFF mark.
    if (!found)
        return 0;
    word = last;
    return 1;
}
