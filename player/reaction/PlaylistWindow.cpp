// The system-style playlist window: building, opening, hiding and closing,
// the toolbar pictures and the list operations.
#include "player/reaction/PlaylistWindow.h"

#include "player/core/Semaphores.h"
#include "player/main/state/Config.h"
#include "player/main/commands/PlayerWindows.h"
#include "player/main/tasks/HelperTasks.h"
#include "player/main/commands/InputDispatch.h"
#include "player/main/tasks/Resources.h"
#include "player/main/program/Startup.h"
#include "player/reaction/SystemWindows.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayTask.h"
#include "player/reaction/MainMenus.h"
#include "player/reaction/MainWindow.h"
#include "player/reaction/WindowBoxes.h"

#include <algorithm>
#include <cstdio>

// Builds and runs the system-style playlist window, whose state sits in one record, PlaylistWin.
// Creation makes layout, list and window object, then opens the window; hiding closes the window
// but keeps the object for reopening, while closing stores the box and frees everything except the
// toolbar pictures. The list gadget holds no copy of the entries but reads them through callbacks,
// so code that makes it draw takes PlaylistLock first and the record's guard second. Work noticed
// inside the input hook is queued and carried out later by RunPlaylistHookWork.
PlaylistWindowRecord PlaylistWin;
// Zero lays each button pair side by side, giving one row; any other value stacks it, giving two.
std::atomic<int32_t> PlaylistButtonRows{1};

namespace {

using namespace reaction;

constexpr int32_t kCatListTitle = 301, kCatAdd = 242, kCatFile = 243, kCatDirectory = 244, kCatUrl = 245,
                  kCatLoadList = 212, kCatReplace = 213, kCatAppend = 214, kCatButtonRows = 239, kCatOneRow = 240,
                  kCatTwoRows = 241;

// The picture set's numeric value indexes the pictures array directly, so the order of the four
// names must match the order of that enumeration.
struct ListButtonRow {
    int32_t catalog;
    const char *label;
    // Small, large, small above x.21, large above x.21.
    std::array<const char *, 4> pictures;
};
// The order matters twice: row i becomes gadget id i + 1, and rows 2p and 2p + 1 share toolbar
// pair p. Sort is row 4, so it gets id 5 and stands with Shuffle in pair 2.
constexpr std::array<ListButtonRow, kPlaylistButtons> kListButtons = {{
    {601, "_Up", {"list_outgoing", "nav_north", "list_nav_north", "nav_north"}},
    {602, "_Down", {"list_incoming", "nav_south", "list_nav_south", "nav_south"}},
    {603, "_Add...", {"list_add", "add", "list_add", "add"}},
    {604, "_Remove", {"list_remove", "remove", "list_remove", "remove"}},
    {605, "Sor_t", {"list_text", "sortdown", "list_text", "sortdown"}},
    {606, "S_huffle", {"list_undo", "undo", "list_tapeshuffle", "tapeshuffle"}},
    {607, "_Open...", {"list_drawer", "open", "list_drawer", "open"}},
    {608, "_Save...", {"list_save", "save", "list_save", "save"}},
}};

const char *Caption(locale::Catalog *catalog, int32_t id, const char *builtIn) noexcept
{
    return locale::GetCatalogStr(catalog, id, builtIn);
}

// The list gadget reads the Playlist through these, with the widget set's
// lock held: PlaylistLock is only attempted, so that a task holding it and
// waiting for the widget set cannot deadlock with a draw. The paths of
// this window take PlaylistLock before the widget set's, so they never
// find it busy.
bool SourceLock(void *) noexcept
{
    exec::SignalSemaphore *sem = Semaphores.playlistLock.load();
    if (sem && !exec::AttemptSemaphore(sem)) {
        // Records that a draw went without its rows; SetPlaylistLabels clears the mark when it
        // sets the source again.
        PlaylistWin.missed = true;
        return false;
    }
    // Without a semaphore the read goes ahead unlocked, and SourceUnlock then has nothing to
    // release.
    return true;
}
void SourceUnlock(void *) noexcept
{
    if (exec::SignalSemaphore *sem = Semaphores.playlistLock.load())
        exec::ReleaseSemaphore(sem);
}
// Rows count from 0. No list or a negative row gives null, which the text and selection readers
// turn into empty text and false.
PlaylistEntry *SourceEntry(int32_t row) noexcept
{
    Playlist *list = Playback.List.load();
    return list && row >= 0 ? FindEntry(*list, std::size_t(row)) : nullptr;
}
int32_t SourceRows(void *) noexcept
{
    Playlist *list = Playback.List.load();
    // Clamped before the cast, so that a huge count cannot turn into a negative number of rows.
    return list ? int32_t(std::min<std::size_t>(CountEntries(*list), INT32_MAX)) : 0;
}
std::string_view SourceText(void *, int32_t row, int32_t column) noexcept
{
    const PlaylistEntry *entry = SourceEntry(row);
    return entry ? EntryColumnText(*entry, column) : std::string_view();
}
bool SourceSelected(void *, int32_t row) noexcept
{
    const PlaylistEntry *entry = SourceEntry(row);
    return entry && entry->listSelected;
}
void SourceSelect(void *, int32_t row, bool on) noexcept
{
    PlaylistEntry *entry = SourceEntry(row);
    on ? SelectEntry(entry) : DeselectEntry(entry);
}

// Window changes and media keys wait until the input call has returned and
// PlaylistLock is let go: they reach the plug-ins and start commands.
struct PendingHookWork {
    bool broadcast = false;
    std::vector<std::pair<uint16_t, uint16_t>> mediaKeys;
};
// Filled by ListHook, emptied by RunPlaylistHookWork.
PendingHookWork gPending;

void ListHook(const HookMessage &msg) noexcept
{
    // However many window changes arrive before the queue is run, they leave one flag and so one
    // broadcast; media keys are queued singly.
    if (msg.cls == gui::IDCMP_CHANGEWINDOW && msg.code == 0)
        gPending.broadcast = true;
    else if (msg.cls == gui::IDCMP_EXTENDEDKEYBOARD && msg.code == 0x4000)
        try {
            // The hook is noexcept, so when memory runs out the key is dropped instead of the
            // exception ending the program.
            gPending.mediaKeys.emplace_back(msg.keyClass, msg.keyUsage);
        } catch (...) {
        }
}

// Sets list attributes: nothing without object or list gadget; the list
// draws, so PlaylistLock first.
void SetOnList(const TagList &tags) noexcept
{
    PlaylistHold hold;
    std::lock_guard g(PlaylistWin.guard);
    if (PlaylistWin.object && PlaylistWin.list)
        SetGadgetAttrs(PlaylistWin.list, PlaylistWin.window.load(), tags);
}

// Also serves a failed build, with a null object, to clear what BuildListLayout had already stored
// in the record. The toolbar pictures are left alone and can serve the next window.
void FreeListResources(Object *object) noexcept
{
    // The object goes first, because it was given the addresses of the columns and the hint table
    // that are emptied below.
    DisposeObject(object);
    for (std::string &t : PlaylistWin.hintTexts)
        t.clear();
    for (std::string &t : PlaylistWin.keyTexts)
        t.clear();
    PlaylistWin.hintTable.clear();
    PlaylistWin.columns.clear();
    // The pop-ups are not added to the window's layout, so they are disposed separately, after the
    // buttons that were handed the button rows menu.
    for (Object **popup : {&PlaylistWin.addPopup, &PlaylistWin.loadListPopup, &PlaylistWin.buttonRowsMenu}) {
        DisposeObject(*popup);
        *popup = nullptr;
    }
    PlaylistWin.list = nullptr;
    PlaylistWin.buttons = {};
    PlaylistWin.pairs = {};
}

Object *BuildButtonRowsMenu(locale::Catalog *catalog) noexcept
{
    Object *one = NewObject(ClassId::Menu, {{MA_Type, T_ITEM}, {MA_Label, Caption(catalog, kCatOneRow, "One row")}, {MA_ID, kOneRow}});
    Object *two = NewObject(ClassId::Menu, {{MA_Type, T_ITEM}, {MA_Label, Caption(catalog, kCatTwoRows, "Two rows")}, {MA_ID, kTwoRows}});
    Object *menu = NewObject(ClassId::Menu, {{MA_Type, T_MENU}, {MA_Label, Caption(catalog, kCatButtonRows, "Button rows")},
                                             {MA_AddChild, one}, {MA_AddChild, two}});
    return NewObject(ClassId::Menu, {{MA_Type, T_ROOT}, {MA_AddChild, menu}});
}

// The layout under the window; null when it cannot be made.
Object *BuildListLayout(gui::Screen *screen, locale::Catalog *catalog) noexcept
{
    // The menus come before the buttons, since each button is given the button rows menu when it
    // is made. They are stored at once, so FreeListResources finds them if a later step fails.
    PlaylistWin.addPopup = MakePopupMenu(Caption(catalog, kCatAdd, "Add..."),
                                         {Caption(catalog, kCatFile, "File"), Caption(catalog, kCatDirectory, "Directory"),
                                          Caption(catalog, kCatUrl, "URL")});
    PlaylistWin.loadListPopup = MakePopupMenu(Caption(catalog, kCatLoadList, "Load list"),
                                              {Caption(catalog, kCatReplace, "Replace"), Caption(catalog, kCatAppend, "Append")});
    PlaylistWin.buttonRowsMenu = BuildButtonRowsMenu(catalog);

    gui::TextFont *font = gui::GetScreenInfo(screen).font;
    PlaylistWin.fontHeight = font ? font->ySize : 8;
    // The second column is made six times as wide as the widest digit, minus or blank: with a
    // widest character of 8 pixels it gets 48.
    int32_t widest = 0;
    for (const char *c : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "-", " "})
        widest = std::max(widest, gui::FontTextLength(font, c));
    try {
        PlaylistWin.columns = {{100, false, {}, LCJ_LEFT}, {6 * widest, true, {}, LCJ_RIGHT}};
        PlaylistWin.hintTable.clear();
    } catch (...) {
        return nullptr;
    }

    for (std::size_t i = 0; i < kPlaylistButtons; ++i) {
        const uint16_t id = uint16_t(i + 1);
        Object *picture = PlaylistWin.pictures[i];
        // Buttons are indexed by gadget id, but pictures and texts by table row, one lower.
        PlaylistWin.buttons[id] = MakeToolbarButton(id, Caption(catalog, kListButtons[i].catalog, kListButtons[i].label), picture,
                                                    PlaylistWin.buttonRowsMenu, PlaylistWin.hintTexts[i],
                                                    PlaylistWin.keyTexts[i]);
        // Only buttons with a picture get an entry here. The check must follow MakeToolbarButton,
        // which is handed the hint text to fill; if the entry cannot be stored, just that hint is
        // missing.
        if (picture && !PlaylistWin.hintTexts[i].empty())
            try {
                PlaylistWin.hintTable.emplace_back(id, PlaylistWin.hintTexts[i]);
            } catch (...) {
            }
    }
    // The grouped form follows PLWinR and keeps its pairs to turn them.
    const bool grouped = PicturesLoad(Main.AissMajor, Main.AissMinor);
    // A PLWinR of 1 means one row and any other value two. In the ungrouped form the setting is
    // not read and the pairs are always stacked.
    if (grouped)
        PlaylistButtonRows = Config.Current.PLWinR == 1 ? 0 : 1;
    const bool vertical = !grouped || PlaylistButtonRows != 0;
    Object *toolbar = NewObject(ClassId::Layout, {{LAYOUT_Orientation, LAYOUT_ORIENT_HORIZ}, {LAYOUT_SpaceInner, true}});
    // Pair p takes ids 2p + 1 and 2p + 2, so p = 3 holds buttons 7 and 8.
    for (std::size_t p = 0; p < 4; ++p) {
        Object *pair = NewObject(ClassId::Layout, {{LAYOUT_Orientation, vertical ? LAYOUT_ORIENT_VERT : LAYOUT_ORIENT_HORIZ},
                                                   {LAYOUT_SpaceInner, true},
                                                   {LAYOUT_AddChild, PlaylistWin.buttons[2 * p + 1]},
                                                   {LAYOUT_AddChild, PlaylistWin.buttons[2 * p + 2]}});
        if (toolbar && pair)
            SetAttrs(toolbar, {{LAYOUT_AddChild, pair}});
        else
            DisposeObject(pair);
        // Left null in the ungrouped form, which makes ApplyPlaylistButtonRows pass over the
        // pairs.
        if (grouped)
            PlaylistWin.pairs[p] = pair;
    }

    Playlist *list = Playback.List.load();
    // CurrentIndex counts from 1 with 0 for none, while list rows count from 0: index 5 asks for
    // row 4, and index 0 for row 0.
    const uint32_t current = Playback.CurrentIndex;
    PlaylistWin.source = {nullptr, SourceLock, SourceUnlock, SourceRows, SourceText, SourceSelected, SourceSelect};
    {
        // Held while the gadget is made, because it may already read its rows through SourceLock,
        // which gives up if another task has the lock.
        PlaylistHold hold;
        PlaylistWin.list = NewObject(ClassId::ListBrowser, {
            {GA_ID, kListGadget}, {GA_RelVerify, true}, {LISTBROWSER_Source, list ? &PlaylistWin.source : nullptr},
            {LISTBROWSER_ColumnInfo, &PlaylistWin.columns}, {LISTBROWSER_MultiSelect, true},
            {LISTBROWSER_ShowSelected, true}, {LISTBROWSER_VerticalProp, true},
            {LISTBROWSER_MakeVisible, current > 0 ? int32_t(current - 1) : 0}});
    }
    // Toolbar and list do not belong to a common parent yet, so each is disposed by itself.
    if (!toolbar || !PlaylistWin.list) {
        DisposeObject(toolbar);
        DisposeObject(PlaylistWin.list);
        return nullptr;
    }
    // The zero weight applies to the child added just before it, the toolbar, which keeps its own
    // height while the list takes the spare room.
    return NewObject(ClassId::Layout, {{LAYOUT_Orientation, LAYOUT_ORIENT_VERT}, {LAYOUT_SpaceOuter, true},
                                       {LAYOUT_SpaceInner, true}, {LAYOUT_AddChild, PlaylistWin.list},
                                       {LAYOUT_AddChild, toolbar}, {CHILD_WeightedHeight, 0}});
}

// Does nothing when the window failed to open or is already registered, so it can follow each
// attempt to open.
void AddAppWindow(gui::Window *window) noexcept
{
    if (window && !PlaylistWin.appWindow)
        PlaylistWin.appWindow = gui::AddAppWindow(0, nullptr, window, Resources.PlaylistAppPort);
}

void RemoveAppWindow() noexcept
{
    if (PlaylistWin.appWindow)
        (void)gui::RemoveAppWindow(PlaylistWin.appWindow);
    PlaylistWin.appWindow = nullptr;
}

// Opens the object's window; the list draws, so PlaylistLock first.
gui::Window *OpenObject() noexcept
{
    {
        PlaylistHold hold;
        std::lock_guard g(PlaylistWin.guard);
        // Stored under the guard, so a task that holds the guard sees the window either open or
        // null.
        PlaylistWin.window = WindowOpen(PlaylistWin.object);
    }
    PlaceClearOf(kBoxPlaylist, PlaylistWin.window.load(), {MainWindow(), EqWindow()});
    return PlaylistWin.window.load();
}

} // namespace

void LoadPlaylistImages(gui::Screen *screen) noexcept
{
    PlaylistWin.pictureSet = ChoosePictureSet(Main.AissMajor, Main.AissMinor, Config.Current.ReActionAISS != 0,
                                              PlaylistWin.fontHeight);
    // The old pictures go even when no new set is loaded; the empty slots then reach the buttons
    // as null.
    FreePlaylistImages();
    if (!PicturesLoad(Main.AissMajor, Main.AissMinor) || PlaylistWin.pictureSet == PictureSet::None)
        return;
    for (std::size_t i = 0; i < kPlaylistButtons; ++i)
        PlaylistWin.pictures[i] = LoadToolbarPicture(screen, kListButtons[i].pictures[std::size_t(PlaylistWin.pictureSet)]);
}

void FreePlaylistImages() noexcept
{
    for (Object *&picture : PlaylistWin.pictures) {
        DisposeObject(picture);
        picture = nullptr;
    }
}

gui::Window *PlaylistWindow() noexcept { return PlaylistWin.window.load(); }

// With an object already there, nothing is built: the window is brought to the front and, if open,
// activated whatever the activate argument says.
void CreatePlaylistWindow(gui::Screen *screen, locale::Catalog *catalog, bool activate) noexcept
{
    if (PlaylistWin.object) {
        WindowToFront(PlaylistWin.object);
        if (gui::Window *w = PlaylistWin.window.load())
            gui::ActivateWindow(w);
        return;
    }
    Object *layout = BuildListLayout(screen, catalog);
    const ConfigRecord &c = Config.Current;
    // The window is given the address of this field, so the hook must stay in the record as long
    // as the object lives.
    PlaylistWin.hook = ListHook;
    Object *object = layout ? NewObject(ClassId::Window, {
        {WA_Title, Caption(catalog, kCatListTitle, "Tarnvale playlist")}, {WA_PubScreen, screen}, {WA_DragBar, true},
        {WA_DepthGadget, true}, {WA_SizeGadget, true}, {WA_CloseGadget, true}, {WA_Activate, activate},
        {WA_Left, c.PLWinX}, {WA_Top, c.PLWinY}, {WA_InnerWidth, c.PLWinW}, {WA_InnerHeight, c.PLWinH},
        {WINDOW_SharedPort, Resources.WindowPort}, {WINDOW_IDCMPHook, &PlaylistWin.hook},
        {WINDOW_IDCMPHookBits, gui::IDCMP_CHANGEWINDOW | gui::IDCMP_EXTENDEDKEYBOARD},
        {WINDOW_HintInfo, &PlaylistWin.hintTable}, {WINDOW_GadgetHelp, true}, {WINDOW_Layout, layout}})
                            : nullptr;
    if (!object) {
        std::fputs("Error: Failed to allocate GUI resources!\n", stdout);
        // No window took the layout over, so it is freed here, before the pop-ups and texts its
        // gadgets were made with.
        DisposeObject(layout);
        FreeListResources(nullptr);
        return;
    }
    CarryMainMenuStrip(object);
    {
        std::lock_guard g(PlaylistWin.guard);
        // Set last, after the list and buttons are in the record: SetOnList and
        // SetPlaylistButtonsDisabled do nothing until they see it.
        PlaylistWin.object = object;
    }
    AddAppWindow(OpenObject());
    // The current row the build asked for waited for the list's size; with
    // it, the row takes its margin.
    if (PlaylistWin.window.load()) {
        const uint32_t current = Playback.CurrentIndex;
        ShowPlaylistEntry(current > 0 ? int32_t(current - 1) : 0);
    }
    BroadcastWindowState();
}

// Reopens a hidden window. It returns null if none was created, and a window that is already open
// is only raised, without a broadcast.
gui::Window *OpenPlaylistWindow() noexcept
{
    if (!PlaylistWin.object)
        return nullptr;
    if (gui::Window *w = PlaylistWin.window.load()) {
        WindowToFront(PlaylistWin.object);
        return w;
    }
    gui::Window *w = OpenObject();
    AddAppWindow(w);
    BroadcastWindowState();
    return w;
}

void HidePlaylistWindow() noexcept
{
    if (!PlaylistWin.object)
        return;
    // The registration refers to the window, so it has to end before the window closes.
    RemoveAppWindow();
    {
        std::lock_guard g(PlaylistWin.guard);
        WindowClose(PlaylistWin.object);
        PlaylistWin.window = nullptr;
    }
    BroadcastWindowState();
}

void ClosePlaylistWindow() noexcept
{
    Object *object = PlaylistWin.object;
    if (!object)
        return;
    // Read before the close, while the window still has a position and size to store.
    StoreWindowBox(object, &ConfigRecord::PLWinX, &ConfigRecord::PLWinY, &ConfigRecord::PLWinW,
                   &ConfigRecord::PLWinH);
    RemoveAppWindow();
    DropMainMenuStrip(object);
    {
        std::lock_guard g(PlaylistWin.guard);
        WindowClose(object);
        PlaylistWin.window = nullptr;
        PlaylistWin.object = nullptr;
        // Freed under the guard, since other paths use the list and button pointers while holding
        // it.
        FreeListResources(object);
    }
    BroadcastWindowState();
}

bool GetSystemPlaylistWindowPosition(int32_t &x, int32_t &y) noexcept
{
    // Without the window x and y stay as they were.
    return ReadWindowPosition(PlaylistWin.object, x, y, x, y);
}

bool GetSystemPlaylistWindowSize(int32_t &width, int32_t &height) noexcept
{
    return ReadWindowSize(PlaylistWin.object, width, height, width, height);
}

int32_t GetPlaylistButtonRows() noexcept { return PlaylistButtonRows != 0 ? 2 : 1; }

void SetPlaylistWindowScreenTitle(std::string_view text) noexcept
{
    PlaylistHold hold;
    std::lock_guard g(PlaylistWin.guard);
    if (PlaylistWin.object)
        SetAttrs(PlaylistWin.object, {{WA_ScreenTitle, text}});
}

void SetPlaylistLabels(Playlist *list) noexcept
{
    // Cleared before the source is set, so that a draw missed during that call leaves its mark.
    PlaylistWin.missed = false;
    SetOnList({{LISTBROWSER_Source, list ? &PlaylistWin.source : nullptr}});
}

void RefreshPlaylistLabels() noexcept { SetPlaylistLabels(Playback.List.load()); }

void MakePlaylistEntryVisible(int32_t row) noexcept { SetOnList({{LISTBROWSER_MakeVisible, row}}); }

void SetPlaylistButtonsDisabled(bool disabled) noexcept
{
    // The guard alone is enough, as only buttons are drawn and they do not read the playlist.
    std::lock_guard g(PlaylistWin.guard);
    if (!PlaylistWin.object)
        return;
    for (uint16_t id : {kButtonSort, kButtonShuffle})
        if (Object *button = PlaylistWin.buttons[id])
            SetGadgetAttrs(button, PlaylistWin.window.load(), {{GA_Disabled, disabled}});
}

// Finds the top row that shows row n with two rows of margin on either side, where t is the
// present top and v the number of visible rows. When the size is unknown or at most three rows
// fit, it settles for one row above n.
int32_t PlaylistTopFor(int32_t n, int32_t t, int32_t bottom, int32_t height, int32_t font, int32_t inner) noexcept
{
    const auto fallback = [n] { return std::max(0, n - 1); };
    if (font == 0)
        return fallback();
    const int32_t g = height <= 0 ? inner - 2 * font - 20 : height - 4;
    int32_t v;
    // A bottom of 0 counts as not known yet, and the rows are estimated from the height: height
    // 104 with font 8 gives g = 100 and v = 10. Otherwise top 10 and bottom 19 give 10.
    if (bottom != 0)
        v = bottom - t + 1;
    else if (3 * font >= g)
        return fallback();
    else
        v = g / (font + 2);
    if (v <= 3)
        return fallback();
    // Too near the top: with t = 10, row 11 moves the top to 9, while row 12 already has its two
    // rows above. A negative n compares as a huge unsigned number and skips this branch.
    if (uint32_t(n) < uint32_t(t) + 2)
        return std::max(0, n - 2);
    // Too near the bottom: with t = 0 and v = 10, row 7 stays put, but row 12 moves the top to 5,
    // so rows 5 to 14 show and two follow it.
    if (n > t - 3 + v)
        return std::max(0, n + 3 - v);
    return t;
}

void ShowPlaylistEntry(int32_t row) noexcept
{
    Object *list = PlaylistWin.list;
    if (!PlaylistWin.object || !list)
        return;
    const int32_t t = int32_t(GetAttrNumber(LISTBROWSER_Top, list));
    const int32_t bottom = int32_t(GetAttrNumber(LISTBROWSER_Bottom, list));
    const int32_t height = int32_t(GetAttrNumber(GA_Height, list));
    const int32_t inner = int32_t(GetAttrNumber(WA_InnerHeight, PlaylistWin.object));
    const int32_t top = PlaylistTopFor(row, t, bottom, height, PlaylistWin.fontHeight, inner);
    // An unchanged top is not set again, which spares the locks and a redraw.
    if (top != t)
        SetOnList({{LISTBROWSER_Top, top}});
}

// Applies the value already in PlaylistButtonRows, so callers set that first.
void ApplyPlaylistButtonRows() noexcept
{
    if (!PlaylistWin.object)
        return;
    const bool vertical = PlaylistButtonRows != 0;
    for (Object *pair : PlaylistWin.pairs)
        if (pair)
            SetAttrs(pair, {{LAYOUT_Orientation, vertical ? LAYOUT_ORIENT_VERT : LAYOUT_ORIENT_HORIZ}});
    // The new layout redraws the list, which needs PlaylistLock.
    PlaylistHold hold;
    WindowRethink(PlaylistWin.object);
}

uint32_t CurrentAfterRemove(uint32_t current, std::size_t removed, std::size_t count) noexcept
{
    if (count == 0 || current == 0)
        return 0;
    // Current 7 with 3 removed gives 4; current 3 with 3 removed gives 1. The comparison keeps the
    // unsigned subtraction from wrapping.
    return removed < current ? current - uint32_t(removed) : 1;
}

void RunPlaylistHookWork() noexcept
{
    PendingHookWork work;
    // The queue is emptied before the work runs, so anything the handlers cause to be queued waits
    // for the next call and does not disturb the loop.
    std::swap(work, gPending);
    if (work.broadcast)
        BroadcastWindowState();
    for (const auto &[keyClass, usage] : work.mediaKeys)
        HandleMediaKey(keyClass, usage);
}
