// The skinned playlist window's input: the keyboard cursor and selection,
// clicks and double clicks on rows, dragging the selected entries to a new
// place, the scroll bar, the wheel, the title drag, the transport buttons
// of the bottom bar and the five mini menus with their pop-ups; and the
// abort test while an entry opens. Main task only.
#include "platform/dos/Dos.h"
#include "player/main/commands/WindowCommands.h"
#include "player/core/CatalogIds.h"
#include "player/core/MainServices.h"
#include "player/core/Semaphores.h"
#include "player/main/state/Config.h"
#include "player/main/state/DeferredFlags.h"
#include "player/main/commands/PlayerWindows.h"
#include "player/main/tasks/HelperTasks.h"
#include "player/main/commands/InputDispatch.h"
#include "player/main/commands/ListCommands.h"
#include "player/main/commands/PlaybackControl.h"
#include "player/main/program/Startup.h"
#include "player/main/state/TrackInfoTexts.h"
#include "player/skin/SkinServices.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayTask.h"
#include "player/skin/SkinInput.h"
#include "player/skin/SkinMainWindow.h"
#include "player/skin/SkinPlaylistEdit.h"
#include "player/skin/SkinPlaylistLayout.h"
#include "player/skin/SkinWindows.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using skin::Area;
using skin::SkinDisplayHold;

constexpr std::uint16_t kReturn = 0x44, kDel = 0x46, kPageUp = 0x48, kPageDown = 0x49;
constexpr std::uint16_t kHome = 0x70, kEnd = 0x71, kUp = 0x4C, kDown = 0x4D;
// A released key carries its code with bit 0x80 set, so 0xB4 is the release of key 0x34.
constexpr std::uint16_t kEsc = 0x45, kVReleased = 0xB4;
constexpr std::uint16_t kListShiftKeys = gui::IEQUALIFIER_LSHIFT | gui::IEQUALIFIER_RSHIFT;

// The values match what MiniMenuButtonAt returns and what view.openMenu holds, where 0 means no
// menu; RunMiniMenu builds its cases from them.
enum MiniMenu : int { kAddMenu = 1, kRemoveMenu, kSelectMenu, kMiscMenu, kListMenu };

struct Size {
    std::int32_t w = skin::kSkinWidth, h = skin::kSkinHeight;
};

// With the window closed the default skin size is returned, so callers can compute positions
// without a test of their own.
Size WindowSize() noexcept
{
    gui::Window *list = SkinPlaylistWindow();
    if (!list)
        return {};
    const gui::WindowBox box = gui::GetWindowBox(list);
    return {box.width, box.height};
}

std::int32_t ListLength() noexcept { return std::int32_t(Playback.EntryCount.load()); }
std::int32_t Top() noexcept { return SkinState.ListTop.load(); }
std::int32_t Visible() noexcept { return SkinState.VisibleRows.load(); }
bool Shift(std::uint16_t qualifier) noexcept { return (qualifier & kListShiftKeys) != 0; }

// The whole list drawn again at top: the rows' selection may have changed
// anywhere, so no row's pixels are reused.
void RedrawAllAt(std::int32_t top) noexcept
{
    SkinState.ListTop = top;
    SkinState.Playlist.lastDrawnTop = top;
    DrawSkinPlaylist(skin::kPlaylistMoved);
}

void Redraw() noexcept { DrawSkinPlaylist(skin::kPlaylistMoved); }

// Takes PlaylistLock itself and leaves the redraw to the caller. Without extend, an n that is no
// entry, such as -1, clears the whole selection.
void SelectByRule(std::int32_t n, bool extend) noexcept
{
    PlaylistHold hold;
    if (Playlist *list = Playback.List.load())
        skin::SelectByRule(*list, n, extend);
}

// Return and a double click: stop, make entry n current and start it when
// it opens (for a double click only when playing before, or when a double
// click is set to play).
void PlayEntryAt(std::int32_t n, bool doubleClick) noexcept
{
    // Read before StopPlayback changes the state; both the stop and the start rule below depend on
    // it.
    const bool wasPlaying = Playback.PlayState.load() == kPlayPlaying;
    StopPlayback(wasPlaying ? 1 : 0);
    Commands().sendPlayCommand(PlayCommandCode::Close, 0);
    // Rows count from 0, the current index from 1. The number is published here and the entry
    // itself marked under PlaylistLock, so the rows and the index agree when the entry is loaded.
    Playback.CurrentIndex = std::uint32_t(n + 1);
    {
        PlaylistHold hold;
        if (Playlist *list = Playback.List.load())
            SetCurrentEntry(*list, std::uint32_t(n + 1));
    }
    UpdateMenuStates();
    const bool start = !doubleClick || wasPlaying || Config.Current.DblClickPlay != 0;
    // LoadCurrentEntry stands first, so the entry is opened even when it is not to be started.
    if (LoadCurrentEntry() && PlayGlobals.EntryOpen.load() != 0 && start)
        StartPlayback(false);
}

// The cursor moved by a key: the selection follows, and the list scrolls
// so that the cursor is the first or the last row shown.
void CursorMoved(std::int32_t cursor, std::uint16_t qualifier) noexcept
{
    skin::SkinPlaylistView &view = SkinState.Playlist;
    view.cursor = cursor;
    // A key ends a drag that was waiting or running, since the selection it would have moved is
    // replaced next.
    view.moveState = skin::kMoveIdle;
    SelectByRule(cursor, Shift(qualifier));
    std::int32_t top = Top();
    if (cursor < top)
        top = cursor;
    else if (cursor >= top + Visible())
        top = cursor - Visible() + 1;
    RedrawAllAt(std::max(top, 0));
}

// True when the key was the window's own and goes no further.
bool Key(const gui::IntuiMessage &m) noexcept
{
    skin::SkinPlaylistView &view = SkinState.Playlist;
    char c = 0;
    const int mapped = gui::MapRawKey(m.code, m.qualifier, &c, 1);
    const std::int32_t count = ListLength(), top = Top(), visible = Visible();
    // Return and Del map to a single character. Keys that do not, such as the cursor keys, go on
    // to the switch, and other single characters are left to the shared input.
    if (mapped == 1) {
        if (m.code == kReturn) {
            // Nothing to play without a cursor row: at start, after the
            // list was cleared or emptied.
            if (view.cursor >= 0 && view.cursor < count)
                PlayEntryAt(view.cursor, false);
            return true;
        }
        if (m.code == kDel) {
            RemoveSkinPlaylistEntries(0);
            // The cursor keeps its row number, so it lands on the entry that moved up, or on the
            // last one if the end was removed. An emptied list gives -1, which Return checks for.
            view.cursor = std::min(view.cursor, ListLength() - 1);
            view.moveState = skin::kMoveIdle;
            SelectByRule(view.cursor, false);
            Redraw();
        }
        return false;
    }
    switch (m.code) {
    case kPageUp:
        // A page keeps one row in common. With top 20 and 10 rows visible, page up goes to 11,
        // where entry 20 is the last row, and page down to 29, where entry 29 is the first. These
        // keys leave the cursor and the selection alone.
        RedrawAllAt(std::max(top - visible + 1, 0));
        return false;
    case kPageDown:
        RedrawAllAt(std::max(std::min(top + visible - 1, count - visible), 0));
        return false;
    case kHome:
        RedrawAllAt(0);
        return false;
    case kEnd:
        RedrawAllAt(std::max(count - visible, 0));
        return false;
    case kUp: {
        // A cursor outside the view is brought back to it. With top 10 and 5 rows visible, a
        // cursor at 3 goes to 10 and one at 20 to 14. From the first row it goes to 9, above the
        // view, and CursorMoved scrolls.
        std::int32_t cursor = view.cursor < top ? top : view.cursor - 1;
        cursor = std::max(std::min(cursor, top + visible - 1), 0);
        if (count > 0)
            CursorMoved(cursor, m.qualifier);
        return true;
    }
    case kDown: {
        std::int32_t cursor = view.cursor;
        // Inside the view the cursor goes one down, from 14 to 15 with rows 10 to 14 shown, which
        // scrolls. From outside it goes to the last visible row, and the last entry is the limit.
        cursor = cursor >= top && cursor < top + visible ? cursor + 1 : top + visible - 1;
        cursor = std::min(std::max(cursor, top), count - 1);
        if (count > 0)
            CursorMoved(cursor, m.qualifier);
        return true;
    }
    default:
        return false;
    }
}

// Sets the list's top from the pointer's height on the scroll bar. The redraw happens even when
// the top stays the same, because press and release change the thumb's picture; callers set
// DragState before they call this.
void ThumbRule(std::int32_t y) noexcept
{
    const Size s = WindowSize();
    const std::int32_t top = skin::PlaylistThumbTop(y, s.h, ListLength(), Visible());
    skin::SkinPlaylistView &view = SkinState.Playlist;
    if (top != view.thumbTop) {
        view.thumbTop = top;
        SkinState.ListTop = top;
    }
    Redraw();
}

std::int32_t EntryUnder(std::int32_t y) noexcept
{
    // With top 7 and rows 10 pixels high, y 45 gives 7 + 25 / 10 = 9. The division cuts toward
    // zero, so a y just above the list also gives the top row; MoveEntries handles that side by
    // itself. The lower limit of 1 prevents a division by zero while no row height is set.
    return Top() + (y - 20) / std::max(SkinState.Playlist.metrics.rowHeight, 1);
}

// Just the sign of rows counts: a wheel step of 3 moves the list by one row, like a click on an
// arrow. The upper limit here is loose, as DrawSkinPlaylist clamps the top to what fills the
// window.
void ScrollBy(std::int32_t rows) noexcept
{
    const std::int32_t top = Top();
    if (rows < 0 && top > 0)
        SkinState.ListTop = top - 1;
    else if (rows > 0 && top < ListLength() - 1)
        SkinState.ListTop = top + 1;
    Redraw();
}

void PressRow(SkinWindowInput &input, std::int32_t n, const gui::IntuiMessage &m) noexcept
{
    skin::SkinPlaylistView &view = SkinState.Playlist;
    // The second click has to fall on the cursor's row, so two quick clicks on different rows are
    // two single clicks. The test comes before the cursor and click time are replaced below.
    const bool played = n == view.cursor && gui::DoubleClick(view.clickSeconds, view.clickMicros, m.seconds, m.micros);
    if (played) {
        PlayEntryAt(n, true);
        // The press ends here: the wait for the entry to open reads the
        // release for an abort and drops it, and a press left held would
        // drag the entry along with the pointer afterwards.
        input.buttonDown = false;
        skin::RestorePressPriority();
    }
    view.cursor = n;
    view.clickSeconds = m.seconds;
    view.clickMicros = m.micros;
    bool selected = false;
    {
        PlaylistHold hold;
        Playlist *list = Playback.List.load();
        const PlaylistEntry *e = list ? FindEntry(*list, std::size_t(n)) : nullptr;
        // A press on a selected entry may be the start of a drag, so the selection is left as it
        // is and the decision waits: ListMove turns it into a move, or ListRelease applies the
        // click. A press on an unselected entry selects at once.
        selected = e && e->listSelected;
        // A double click selects at once what a release unmoved would.
        if (selected && !played) {
            view.moveState = skin::kMovePending;
            view.moveAnchor = n;
        } else {
            view.moveState = skin::kMoveIdle;
            if (list)
                skin::SelectByRule(*list, n, Shift(m.qualifier));
        }
    }
    // Adding an entry changes no other row, so drawing that one is enough. A plain click may have
    // deselected entries anywhere, which takes the whole list.
    if (Shift(m.qualifier))
        DrawSkinPlaylist(n - Top());
    else
        Redraw();
}

// The buttons sit at fixed distances from the right edge, so they follow a resize; at width 275
// the stop button covers x 160 to 165. The gaps between them do nothing. ListPress has already
// checked the height.
void Transport(std::int32_t x, std::int32_t w) noexcept
{
    if (x >= w - 144 && x <= w - 139)
        PreviousTrack();
    else if (x >= w - 135 && x <= w - 128)
        StartPlayback(true);
    else if (x >= w - 126 && x <= w - 119)
        TogglePause();
    else if (x >= w - 115 && x <= w - 110)
        StopPlayback(0);
    else if (x >= w - 107 && x <= w - 102)
        NextTrack();
    else if (x >= w - 98 && x <= w - 92)
        OpenFilesAndPlay();
}

void ListPress(SkinWindowInput &input, const gui::IntuiMessage &m) noexcept
{
    // Paired with RestorePressPriority at the end of ListRelease, or in PressRow when a double
    // click ends the press early.
    skin::RaisePressPriority();
    const Size s = WindowSize();
    const std::int32_t x = m.mouseX, y = m.mouseY;
    input.x = x;
    input.y = y;
    // The area given is the part of the title bar where a press may begin a window drag.
    skin::TrackPress(input, m, {20, 2, s.w - 12, 12});
    if (Area{s.w - 10, 2, s.w - 1, 12}.Holds(x, y))
        RaiseWindowGroup(1, SkinMainWindow());
    if (Area{s.w - 86, s.h - 16, s.w - 54, s.h - 9}.Holds(x, y))
        skin::ToggleSkinRemainingTime();
    if (Area{s.w - 16, s.h - 36, s.w - 9, s.h - 33}.Holds(x, y))
        ScrollBy(-1);
    else if (Area{s.w - 16, s.h - 30, s.w - 9, s.h - 27}.Holds(x, y))
        ScrollBy(1);
    else if (Area{s.w - 16, 20, s.w - 9, s.h - 39}.Holds(x, y)) {
        // Set before ThumbRule draws, so that the thumb already appears in its pressed picture.
        SkinState.DragState = skin::kDragThumb;
        ThumbRule(y);
    }
    if (Area{14, 20, s.w - 20, s.h - 39}.Holds(x, y)) {
        // A press in the empty space below the last entry changes neither cursor nor selection.
        if (const std::int32_t n = EntryUnder(y); n < ListLength())
            PressRow(input, n, m);
    }
    skin::SkinPlaylistView &view = SkinState.Playlist;
    if (const int menu = skin::MiniMenuButtonAt(x, y, s.w, s.h); menu != 0) {
        // The first item starts out pressed, so a click on the button without moving the pointer
        // runs item 1 on release.
        view.openMenu = menu;
        view.pressedItem = 1;
        DrawSkinPlaylistMiniMenu();
    } else if (y >= s.h - 15 && y <= s.h - 8) {
        Transport(x, s.w);
    }
}

// Moves the selected entries by as many places as the pointer has gone since the last call.
// moveAnchor holds the index reached so far: with anchor 4 and the pointer over entry 6 they go 2
// places down, and the anchor becomes 6.
void MoveEntries(std::int32_t y, const Size &s) noexcept
{
    skin::SkinPlaylistView &view = SkinState.Playlist;
    const std::int32_t top = Top(), visible = Visible();
    std::int32_t target = EntryUnder(y);
    // Outside the list the target is the entry just beyond the visible ones, so each further move
    // of the pointer there scrolls by one row.
    if (y < 20)
        target = top - 1;
    else if (y > s.h - 39)
        target = top + visible;
    if (target == view.moveAnchor)
        return;
    {
        // The current entry may move with the others or past them: the
        // current index follows it at each step, not only at the release.
        PlaylistHold hold;
        if (Playlist *list = Playback.List.load()) {
            (void)skin::MoveSelection(*list, target - view.moveAnchor);
            Playback.CurrentIndex = CurrentEntryIndex(*list);
        }
    }
    std::int32_t newTop = top;
    // With top 5 and 10 rows visible, target 15 gives top 6, which makes the moved entry the last
    // row.
    if (target > view.moveAnchor && target >= top + visible)
        newTop = target - visible + 1;
    else if (target < view.moveAnchor && target < top)
        newTop = std::max(target, 0);
    view.moveAnchor = target;
    RedrawAllAt(newTop);
}

void ListMove(SkinWindowInput &input, const gui::IntuiMessage &m) noexcept
{
    input.x = m.mouseX;
    input.y = m.mouseY;
    // The thumb follows the pointer by DragState alone; the title and entry drags below also need
    // the button to be held.
    if (SkinState.DragState.load() == skin::kDragThumb)
        ThumbRule(input.y);
    if (!input.buttonDown)
        return;
    const Size s = WindowSize();
    if (gui::Window *list = SkinPlaylistWindow(); input.titleDrag && list) {
        const skin::SkinPoint p = skin::Pointer(list);
        // grabX and grabY are subtracted from the pointer, so the window keeps its place under the
        // pointer while it is dragged.
        const std::int32_t x = p.x - input.grabX, y = p.y - input.grabY;
        SnapSkinPlaylistWindowAt(x, y);
        // The snap is tried first. If it docked the window, its position is already set, and
        // moving it here to the raw pointer position would pull it off again.
        if (SkinState.Dock.playlist == 0) {
            const gui::WindowBox box = gui::GetWindowBox(list);
            gui::ChangeWindowBox(list, x, y, box.width, box.height);
        }
    }
    skin::SkinPlaylistView &view = SkinState.Playlist;
    // A pending press becomes a drag when the pointer reaches another row, so a slight shake
    // within the row still counts as a click.
    if (view.moveState == skin::kMovePending && EntryUnder(input.y) != view.moveAnchor)
        view.moveState = skin::kMoveMoving;
    if (view.moveState == skin::kMoveMoving)
        MoveEntries(input.y, s);
    if (view.openMenu != 0) {
        const int item = skin::MiniMenuItemAt(view.menus[std::size_t(view.openMenu - 1)], input.x, input.y);
        // Drawn when another item is reached, not at each mouse message.
        if (item != view.pressedItem) {
            view.pressedItem = item;
            DrawSkinPlaylistMiniMenu();
        }
    }
}

// ---- Mini menu actions ---------------------------------------------------------

std::optional<std::uint32_t> Pick(std::optional<gui::PopupMenu> &popup, bool &missing) noexcept
{
    // Keeps two empty results apart: missing is set when there is no pop-up or no window to open
    // it in, while an empty result without it means that nothing was chosen. RemoveFilesMenu and
    // LoadListMenu fall back to a default action in the first case.
    gui::Window *list = SkinPlaylistWindow();
    missing = !popup || !list;
    if (missing)
        return std::nullopt;
    return gui::OpenPopupMenu(list, *popup);
}

// Removes the entries under PlaylistLock and publishes the new index and count before the lock is
// released. The redraw follows outside it, because drawing takes DisplayLock first.
void RemoveEntriesWhere(const std::function<bool(const PlaylistEntry &)> &remove) noexcept
{
    {
        PlaylistHold hold;
        if (Playlist *list = Playback.List.load()) {
            std::uint32_t current = Playback.CurrentIndex.load();
            (void)skin::RemoveListEntries(*list, current, remove);
            Playback.CurrentIndex = current;
            Playback.EntryCount = std::uint32_t(list->entries.size());
        }
    }
    Redraw();
}

// An entry is dead when it failed to open, or when it names a file that
// cannot be read. A stream that was never tried is not known to be dead.
bool Dead(const PlaylistEntry &e) noexcept
{
    if (!EntryErrorText(e).empty())
        return true;
    if (e.streamKind != 0)
        return false;
    // A shared lock tells whether the file can be reached without opening or reading it.
    dos::FileLock lock = dos::Lock(e.path, dos::SHARED_LOCK);
    const bool readable = static_cast<bool>(lock);
    dos::UnLock(lock);
    return !readable;
}

void DeleteSelectedFiles() noexcept
{
    const std::string text = CatalogText(4, "Really DELETE selected files?");
    const std::string buttons = CatalogText(27, "_OK|_Cancel");
    // The requester answers 1 for its first button, OK; any other answer leaves files and list
    // untouched.
    if (ShowRequester(std::string_view(text), std::string_view(buttons)) != 1)
        return;
    // Two lists in step: chosen[i] belongs to paths[i]. The paths are copied so that the files can
    // be handled without the list, and the pointers serve later just to recognise the entries by
    // address.
    std::vector<const PlaylistEntry *> chosen;
    std::vector<std::string> paths;
    {
        PlaylistHold hold;
        if (const Playlist *list = Playback.List.load())
            for (const EntryPtr &e : list->entries)
                if (e->listSelected) {
                    chosen.push_back(e.get());
                    paths.push_back(e->path);
                }
    }
    // The files go without the list's lock held.
    std::vector<const PlaylistEntry *> deleted;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // An exclusive lock is refused while the file is in use elsewhere, and such a file is
        // passed over. The lock has to be given back before DeleteFile, which would fail on a file
        // still locked.
        dos::FileLock lock = dos::Lock(paths[i], dos::EXCLUSIVE_LOCK);
        if (!lock)
            continue;
        dos::UnLock(lock);
        if (dos::DeleteFile(paths[i]))
            deleted.push_back(chosen[i]);
    }
    // Entries whose file could not be deleted stay in the list.
    RemoveEntriesWhere([&deleted](const PlaylistEntry &e) {
        return std::find(deleted.begin(), deleted.end(), &e) != deleted.end();
    });
}

void RemoveFilesMenu() noexcept
{
    bool missing = false;
    const std::optional<std::uint32_t> id = Pick(SkinState.RemovePopup, missing);
    if (!missing && !id)
        return;
    Main.PositionRestored = 0;
    // Without a pop-up to choose from, the dead entries are removed.
    if (missing || id == 1u)
        RemoveEntriesWhere(Dead);
    else if (id == 2u)
        DeleteSelectedFiles();
}

void MiscMenu() noexcept
{
    bool missing = false;
    // An empty result also differs from 2, so a missing pop-up and a cancelled one both end here.
    if (Pick(SkinState.MiscPopup, missing) != 2u)
        return;
    PostponeScan();
    const Size s = WindowSize();
    // Shows zero totals at once, in the place where DrawTotals writes the line.
    if (gui::Window *list = SkinPlaylistWindow())
        DrawSkinText(gui::WindowRastPort(list), "00:00/00:00+          ", Main.CodePage, s.w - 144, s.h - 28, 18, 0);
    PlaylistHold hold;
    if (Playlist *list = Playback.List.load())
        for (const EntryPtr &e : list->entries) {
            // With the scanned flag cleared, the next DrawSkinPlaylist collects the visible
            // entries as unscanned and asks for them again.
            e->length = 0;
            e->scanned = 0;
        }
    // Without this DrawTotals would keep the sums it has stored, as list and count are unchanged.
    TouchPlaylistTotals();
}

void LoadListMenu() noexcept
{
    bool missing = false;
    std::optional<std::uint32_t> id;
    // For an empty list no pop-up is opened, and the request goes out with the same argument as
    // choice 1. A cancelled pop-up leads just to the redraw.
    if (ListLength() > 0)
        id = Pick(SkinState.LoadListPopup, missing);
    if (ListLength() == 0 || missing || id == 1u)
        Commands().loadPlaylistRequest(true);
    else if (id == 2u)
        Commands().loadPlaylistRequest(false);
    Redraw();
}

// The numbers are the item numbers of the selection menu: 1 selects all, 2 none, 3 inverts.
void ChangeSelection(int how) noexcept
{
    {
        PlaylistHold hold;
        if (Playlist *list = Playback.List.load()) {
            if (how == 3)
                skin::InvertSelection(*list);
            else
                skin::SelectAllEntries(*list, how == 1);
        }
    }
    Redraw();
}

void RunMiniMenu(int menu, int item) noexcept
{
    // Menu and item form one number: item 2 of the selection menu, which is menu 3, gives 32. Item
    // 0 matches no case, so a release with no item pressed does nothing.
    switch (menu * 10 + item) {
    case kAddMenu * 10 + 1: Commands().addFilesRequest(); break;
    case kAddMenu * 10 + 2: Commands().addDirectoryRequest(); break;
    case kAddMenu * 10 + 3: Commands().addUrl(); break;
    case kRemoveMenu * 10 + 1: RemoveSkinPlaylistEntries(0); break;
    case kRemoveMenu * 10 + 2: RemoveSkinPlaylistEntries(1); break;
    case kRemoveMenu * 10 + 3:
        ClearPlaylist();
        Redraw();
        ShowStatusText(CatalogText(kMsgNoFile, "Tarnvale: no file"));
        break;
    case kRemoveMenu * 10 + 4: RemoveFilesMenu(); break;
    case kSelectMenu * 10 + 1:
    case kSelectMenu * 10 + 2:
    case kSelectMenu * 10 + 3: ChangeSelection(item); break;
    case kMiscMenu * 10 + 1: MiscMenu(); break;
    case kMiscMenu * 10 + 2: Commands().openInfoWindow(); break;
    case kMiscMenu * 10 + 3: Commands().sortPlaylist(); break;
    case kListMenu * 10 + 1: LoadListMenu(); break;
    case kListMenu * 10 + 2: (void)Commands().savePlaylistAs(); break;
    case kListMenu * 10 + 3:
        ClearPlaylist();
        Redraw();
        break;
    default: break;
    }
}

void ListRelease(SkinWindowInput &input, const gui::IntuiMessage &m) noexcept
{
    input.x = m.mouseX;
    input.y = m.mouseY;
    // The area ends before it begins, so a release offers no title bar to drag.
    skin::TrackPress(input, m, {0, 0, -1, -1});
    skin::SkinPlaylistView &view = SkinState.Playlist;
    // The press did not become a drag, so the click that PressRow held back takes effect now: the
    // entry alone is selected, or kept in the selection with Shift.
    if (view.moveState == skin::kMovePending) {
        SelectByRule(view.moveAnchor, Shift(m.qualifier));
        Redraw();
    } else if (view.moveState == skin::kMoveMoving) {
        PlaylistHold hold;
        if (const Playlist *list = Playback.List.load())
            Playback.CurrentIndex = CurrentEntryIndex(*list);
    }
    view.moveState = skin::kMoveIdle;
    if (SkinState.DragState.load() == skin::kDragThumb) {
        // Cleared before ThumbRule, so that the thumb is drawn in its normal picture again.
        SkinState.DragState = skin::kDragNone;
        ThumbRule(input.y);
    }
    if (view.openMenu != 0) {
        // Menu and item are copied and the menu marked as closed before the window is drawn, so
        // the redraw leaves it out. The action runs last, since it may open a pop-up or requester
        // that should not appear over a menu still drawn.
        const int menu = view.openMenu, item = view.pressedItem;
        view.openMenu = 0;
        view.pressedItem = 0;
        DrawSkinPlaylistWindow();
        RunMiniMenu(menu, item);
    }
    skin::RestorePressPriority();
}

// Called for both size and window change messages. The size last seen is compared, so a window
// that merely moved is not drawn again.
void Resized() noexcept
{
    const Size s = WindowSize();
    if (s.w == SkinState.PlaylistSeenWidth && s.h == SkinState.PlaylistSeenHeight)
        return;
    SkinState.PlaylistSeenWidth = s.w;
    SkinState.PlaylistSeenHeight = s.h;
    DrawSkinPlaylistWindow();
}

} // namespace

void HandleSkinPlaylistWindow(const gui::IntuiMessage &m) noexcept
{
    SkinWindowInput &input = SkinState.PlaylistInput;
    switch (m.cls) {
    case gui::IDCMP_RAWKEY:
        // Keys that Key does not claim go on to the input shared by the skinned windows. Del and
        // the page keys do so as well, after they have done their work here.
        if (!Key(m))
            (void)skin::HandleSharedSkinInput(m);
        return;
    case gui::IDCMP_NEWSIZE:
    case gui::IDCMP_CHANGEWINDOW:
        Resized();
        return;
    case gui::IDCMP_ACTIVEWINDOW:
        DrawSkinPlaylistTitleBar(0);
        return;
    case gui::IDCMP_INACTIVEWINDOW:
        DrawSkinPlaylistTitleBar(1);
        return;
    case gui::IDCMP_EXTENDEDMOUSE:
        // Each wheel message scrolls one row, whatever its distance; sideways movement alone is
        // ignored.
        if (m.code == gui::IMSGCODE_INTUIWHEELDATA && m.wheel.wheelY != 0)
            ScrollBy(m.wheel.wheelY);
        return;
    case gui::IDCMP_MOUSEBUTTONS:
        if (m.code == gui::SELECTDOWN)
            ListPress(input, m);
        else if (m.code == gui::SELECTUP)
            ListRelease(input, m);
        return;
    case gui::IDCMP_MOUSEMOVE:
        ListMove(input, m);
        return;
    default:
        (void)skin::HandleSharedSkinInput(m);
        return;
    }
}

// Returns 1 for Esc, for the release of V and for a press on the stop button. A new size is still
// drawn here, so the window does not keep its old picture during the wait; other messages are
// answered with 0.
int IsSkinPlaylistAbortEvent(const gui::IntuiMessage &m) noexcept
{
    switch (m.cls) {
    case gui::IDCMP_RAWKEY:
        return m.code == kEsc || m.code == kVReleased ? 1 : 0;
    case gui::IDCMP_NEWSIZE:
    case gui::IDCMP_CHANGEWINDOW:
        Resized();
        return 0;
    case gui::IDCMP_MOUSEBUTTONS: {
        if (m.code != gui::SELECTDOWN)
            return 0;
        const Size s = WindowSize();
        // The same rectangle as the stop button in Transport, with the height range that ListPress
        // checks; the two have to be changed together.
        return Area{s.w - 115, s.h - 15, s.w - 110, s.h - 8}.Holds(m.mouseX, m.mouseY) ? 1 : 0;
    }
    default:
        return 0;
    }
}
