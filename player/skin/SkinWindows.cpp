// Opening, closing and reopening the skinned equaliser and playlist
// windows: their definitions, gadgets, pop-up menus, shapes and places
// (stored, or docked to the other windows), and the snapping that docks
// them.
//
// A window pointer is published once the window can be drawn into and
// withdrawn under WindowLock and DisplayLock before the window is freed, so
// that no drawing task meets a window that is going away.
#include "player/skin/SkinWindows.h"

#include "player/core/Semaphores.h"
#include "player/main/state/Config.h"
#include "player/main/state/SettingsChange.h"
#include "player/main/commands/PlayerWindows.h"
#include "player/main/tasks/HelperTasks.h"
#include "player/main/tasks/Resources.h"
#include "player/skin/SkinServices.h"
#include "player/playback/PlayTask.h"
#include "player/skin/SkinMainDraw.h"
#include "player/skin/SkinShapes.h"
#include "player/skin/SkinState.h"

#include <algorithm>
#include <initializer_list>

namespace {

constexpr std::uint32_t kEqIdcmp = 0x1A0C0718;
constexpr std::uint32_t kPlaylistIdcmp = 0x1A0C271A;
constexpr std::uint32_t kSkinWindowFlags =
    gui::WFLG_BORDERLESS | gui::WFLG_REPORTMOUSE | gui::WFLG_ACTIVATE | gui::WFLG_NEWLOOKMENUS;
constexpr std::uint16_t kCornerGadgetId = 100, kSizeGadgetId = 103;
constexpr std::int32_t kSizeGadgetSide = 14;

using skin::kSkinHeight;
using skin::kSkinWidth;

// Window locks first, then the display lock: the draw task's order. The
// plug-ins hear of the change after both are released.
struct WindowChange {
    WindowStateHold announce; // first in, last out
    WindowChange() noexcept
    {
        ObtainWindowLock();
        ObtainDisplayLock();
    }
    ~WindowChange()
    {
        ReleaseDisplayLock();
        ReleaseWindowLock();
    }
    WindowChange(const WindowChange &) = delete;
    WindowChange &operator=(const WindowChange &) = delete;
};

struct DisplayHold {
    DisplayHold() noexcept { ObtainDisplayLock(); }
    ~DisplayHold() { ReleaseDisplayLock(); }
    DisplayHold(const DisplayHold &) = delete;
    DisplayHold &operator=(const DisplayHold &) = delete;
};

gui::Gadget CornerGadget() noexcept
{
    gui::Gadget g;
    g.width = 19;
    g.height = 14;
    g.flags = gui::GFLG_GADGHNONE;
    g.activation = gui::GACT_RELVERIFY;
    g.gadgetType = gui::GTYP_CLOSE;
    g.gadgetID = kCornerGadgetId;
    return g;
}

gui::Gadget SizeGadget() noexcept
{
    gui::Gadget g;
    g.left = -kSizeGadgetSide;
    g.top = -kSizeGadgetSide;
    g.width = kSizeGadgetSide;
    g.height = kSizeGadgetSide;
    g.flags = gui::GFLG_RELRIGHT | gui::GFLG_RELBOTTOM | gui::GFLG_GADGHNONE;
    g.gadgetType = gui::GTYP_SIZING;
    g.gadgetID = kSizeGadgetId;
    return g;
}

// What a window holds besides itself while it is open.
struct WindowParts {
    gui::Screen *screen = nullptr;
    gui::VisualInfo *visualInfo = nullptr;
    gui::DrawInfo *drawInfo = nullptr;
    gui::Gadget corner = CornerGadget();

    [[nodiscard]] bool Take(gui::Screen *onScreen) noexcept
    {
        screen = onScreen;
        visualInfo = gui::GetVisualInfo(screen);
        if (!visualInfo)
            return false;
        drawInfo = gui::GetScreenDrawInfo(screen);
        if (!drawInfo) {
            Free();
            return false;
        }
        return true;
    }
    void Free() noexcept
    {
        if (drawInfo)
            gui::FreeScreenDrawInfo(screen, drawInfo);
        if (visualInfo)
            gui::FreeVisualInfo(visualInfo);
        drawInfo = nullptr;
        visualInfo = nullptr;
        screen = nullptr;
    }
};

struct SkinWindowsState {
    WindowParts eq, playlist;
    gui::BitMapPtr eqMask;
    gui::Gadget sizeGadget = SizeGadget();
    bool sizeGadgetAttached = false;
};
SkinWindowsState gWindows;

const char *Text(std::int32_t id, const char *builtIn) noexcept
{
    return locale::GetCatalogStr(Resources.Catalog, id, builtIn);
}

struct PopupEntry {
    std::int32_t catalogId = 0; // 0: a separator bar
    const char *label = nullptr;
    std::uint32_t id = 0;
};

// A title (not selectable), a bar, then the items.
std::optional<gui::PopupMenu> MakePopup(std::int32_t titleId, const char *title,
                                        std::initializer_list<PopupEntry> entries) noexcept
{
    try {
        gui::PopupMenu menu;
        menu.items.push_back({gui::PopupItem::Kind::Title, Text(titleId, title), 0, false, false, 0, {}});
        menu.items.push_back({gui::PopupItem::Kind::Bar, "", 0, false, false, 0, {}});
        for (const PopupEntry &e : entries) {
            if (e.catalogId == 0)
                menu.items.push_back({gui::PopupItem::Kind::Bar, "", 0, false, false, 0, {}});
            else
                menu.items.push_back(
                    {gui::PopupItem::Kind::Item, Text(e.catalogId, e.label), e.id, false, false, 0, {}});
        }
        return menu;
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<skin::SkinBox> WindowBoxOf(gui::Window *window) noexcept
{
    if (!window)
        return std::nullopt;
    const gui::WindowBox b = gui::GetWindowBox(window);
    return skin::SkinBox{b.left, b.top, b.width, b.height};
}

const skin::SkinBox *Ptr(const std::optional<skin::SkinBox> &box) noexcept
{
    return box ? &*box : nullptr;
}

void AttachWindowMenus(gui::Window *window) noexcept
{
    if (gui::Window *main = SkinMainWindow())
        if (gui::MenuStrip *strip = gui::WindowMenuStrip(main))
            gui::SetMenuStrip(window, strip);
}

bool Flag(std::int32_t bit) noexcept
{
    return (Config.Current.Flags & bit) != 0;
}

gui::NewWindow Definition(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                          bool backdrop, std::uint32_t idcmp) noexcept
{
    gui::NewWindow nw;
    nw.left = x;
    nw.top = y;
    nw.width = width;
    nw.height = height;
    nw.flags = kSkinWindowFlags | (backdrop ? gui::WFLG_BACKDROP : 0u);
    nw.idcmp = idcmp;
    nw.screen = Resources.Screen;
    nw.port = Resources.WindowPort;
    nw.stayTop = Flag(ConfigFlags::StayTop);
    nw.autoAdjust = true;
    return nw;
}

// The first shown entry that keeps the current one in view, from the
// values the window opened with.
std::int32_t FirstShownEntry(std::int32_t current, std::int32_t top, std::int32_t rows,
                             std::int32_t count) noexcept
{
    if (current - top > rows) {
        top = current - rows / 2 - 3;
        // Compared unsigned: a top before the list start is taken back to
        // the end here and then to 0 below.
        if (std::uint32_t(top) > std::uint32_t(count - rows))
            top = count - rows;
    }
    if (current - 1 < top)
        top = std::max(current - rows / 2 - 3, 0);
    return top;
}

void CopyListEdit(gui::RastPort *rp, std::int32_t sx, std::int32_t sy, std::int32_t dx, std::int32_t dy,
                std::int32_t w, std::int32_t h) noexcept
{
    const skin::SkinSlot &slot = SkinState.Loaded.pictures.slots[skin::kPlEdit];
    if (slot.bitMap)
        gui::BltBitMapRastPort(slot.bitMap.get(), sx, sy, rp, dx, dy, w, h);
}

} // namespace

gui::Window *SkinEqWindow() noexcept { return SkinState.EqWindow.load(); }
gui::Window *SkinPlaylistWindow() noexcept { return SkinState.PlaylistWindow.load(); }

void ApplySkinEqShape() noexcept
{
    if (gui::Window *eq = SkinEqWindow(); eq && gWindows.eqMask)
        skin::ApplySkinShape(eq, SkinState.Loaded.regions.equalizer, gWindows.eqMask.get());
}

void SnapSkinEqWindowAt(std::int32_t x, std::int32_t y) noexcept
{
    gui::Window *eq = SkinEqWindow();
    if (!eq)
        return;
    const auto main = WindowBoxOf(SkinMainWindow()), playlist = WindowBoxOf(SkinPlaylistWindow());
    const skin::SkinSnap snap = skin::SnapSkinEqWindow(x, y, Ptr(main), Ptr(playlist), SkinState.Dock);
    if (snap.moved)
        gui::ChangeWindowBox(eq, snap.place.x, snap.place.y, kSkinWidth, kSkinHeight);
}

void SnapSkinPlaylistWindowAt(std::int32_t x, std::int32_t y) noexcept
{
    gui::Window *playlist = SkinPlaylistWindow();
    if (!playlist)
        return;
    const gui::WindowBox box = gui::GetWindowBox(playlist);
    const auto main = WindowBoxOf(SkinMainWindow()), eq = WindowBoxOf(SkinEqWindow());
    const skin::SkinSnap snap =
        skin::SnapSkinPlaylistWindow(x, y, box.width, box.height, Ptr(main), Ptr(eq), SkinState.Dock);
    // Met exactly, the place is x, y itself: a window dragged straight onto
    // it must still get there, or it would be docked where it is not.
    const bool docked = SkinState.Dock.playlist != 0;
    if (snap.moved || (docked && (box.left != snap.place.x || box.top != snap.place.y)))
        gui::ChangeWindowBox(playlist, snap.place.x, snap.place.y, box.width, box.height);
}

void AdoptForeignSkinBoxes() noexcept
{
    const ConfigRecord &c = Config.Current;
    const bool systemBoxes = (c.Flags & ConfigFlags::SystemBoxes) != 0;
    if (!systemBoxes && skin::IsSkinPlaylistSize(c.PLWinW, c.PLWinH))
        return;
    const skin::SkinBox box = skin::NormalisePlaylistBox({c.PLWinX, c.PLWinY, c.PLWinW, c.PLWinH});
    StoreSettingField(&ConfigRecord::PLWinW, box.width);
    StoreSettingField(&ConfigRecord::PLWinH, box.height);
    // Their places were not made for windows that dock either. From here on
    // the boxes are ours: an uniconify must not dock the windows again.
    SkinState.Dock = skin::kDefaultDockModes;
    if (systemBoxes)
        ChangeSettingFlags(0, ConfigFlags::SystemBoxes);
}

// ---- Equaliser window ----------------------------------------------------------

int OpenSkinEqWindow() noexcept
{
    SkinState.EqInput = {};
    // An open window keeps everything else, its pop-up menu too.
    if (SkinEqWindow())
        return 1;
    WindowParts &parts = gWindows.eq;
    if (!parts.Take(Resources.Screen))
        return 0;

    const auto main = WindowBoxOf(SkinMainWindow()), playlist = WindowBoxOf(SkinPlaylistWindow());
    skin::SkinPoint at{Config.Current.EQWinX, Config.Current.EQWinY};
    if (const auto docked = skin::EqualizerDockPlace(SkinState.Dock.equalizer, Ptr(main), Ptr(playlist)))
        at = *docked;
    gui::Window *eq = gui::OpenWindow(Definition(at.x, at.y, kSkinWidth, kSkinHeight, SkinState.EqBackdrop, kEqIdcmp));
    if (!eq) {
        parts.Free();
        return 0;
    }
    if (gui::WindowShapesSupported())
        gWindows.eqMask = gui::AllocAlphaBitMap(skin::kShapeWidth, skin::kShapeHeight);
    if (gWindows.eqMask)
        skin::ApplySkinShape(eq, SkinState.Loaded.regions.equalizer, gWindows.eqMask.get());
    gui::ModifyIDCMP(eq, kEqIdcmp);
    SkinState.PresetsPopup = MakePopup(235, "Presets", {{236, "Load", 1}, {237, "Save", 2}, {238, "Reset", 3}});
    {
        WindowChange change;
        SkinState.EqWindow = eq;
    }
    {
        DisplayHold hold;
        DrawSkinMainTitleBar(1);
        DrawSkinPlaylistTitleBar(1);
    }
    const gui::WindowBox box = gui::GetWindowBox(eq);
    SnapSkinEqWindowAt(box.left, box.top);
    if (gui::Window *list = SkinPlaylistWindow()) {
        const gui::WindowBox listBox = gui::GetWindowBox(list);
        SnapSkinPlaylistWindowAt(listBox.left, listBox.top);
    }
    DrawSkinEqWindow();
    AttachWindowMenus(eq);
    gui::AddGadget(eq, &parts.corner);
    BroadcastWindowState();
    return 1;
}

void CloseSkinEqWindow() noexcept
{
    if (!SkinEqWindow())
        return;
    {
        WindowChange change;
        gui::Window *eq = SkinState.EqWindow.exchange(nullptr);
        SkinState.PresetsPopup.reset();
        const gui::WindowBox box = gui::GetWindowBox(eq);
        StoreSettingField(&ConfigRecord::EQWinX, box.left);
        StoreSettingField(&ConfigRecord::EQWinY, box.top);
        gui::ClearMenuStrip(eq);
        gui::CloseWindow(eq);
        gWindows.eqMask.reset();
        gWindows.eq.Free();
    }
    BroadcastWindowState();
}

void DrawSkinEqTitleBar(int row) noexcept
{
    DisplayHold hold;
    if (gui::Window *eq = SkinEqWindow())
        skin::DrawSkinEqTitleBar(SkinState.Loaded, gui::WindowRastPort(eq), row != 0);
}

// ---- Playlist window -----------------------------------------------------------

int OpenSkinPlaylistWindow() noexcept
{
    SkinState.PlaylistInput = {};
    if (SkinPlaylistWindow())
        return 1;
    SkinState.ListTop = 0;
    SkinState.VisibleRows = 0;
    WindowParts &parts = gWindows.playlist;
    if (!parts.Take(Resources.Screen))
        return 0;

    const skin::SkinBox stored = skin::NormalisePlaylistBox(
        {Config.Current.PLWinX, Config.Current.PLWinY, Config.Current.PLWinW, Config.Current.PLWinH});
    StoreSettingField(&ConfigRecord::PLWinW, stored.width);
    StoreSettingField(&ConfigRecord::PLWinH, stored.height);
    skin::SkinPoint at{stored.x, stored.y};
    const auto main = WindowBoxOf(SkinMainWindow()), eq = WindowBoxOf(SkinEqWindow());
    if (const auto docked =
            skin::PlaylistDockPlace(SkinState.Dock.playlist, stored.width, stored.height, Ptr(main), Ptr(eq)))
        at = *docked;
    SkinState.PlaylistSeenWidth = stored.width;
    SkinState.PlaylistSeenHeight = stored.height;

    gui::NewWindow nw =
        Definition(at.x, at.y, stored.width, stored.height, SkinState.PlaylistBackdrop, kPlaylistIdcmp);
    nw.flags |= gui::WFLG_GIMMEZEROZERO;
    nw.minWidth = kSkinWidth;
    nw.minHeight = kSkinHeight;
    gui::Window *list = gui::OpenWindow(nw);
    if (!list) {
        parts.Free();
        return 0;
    }
    gui::ModifyIDCMP(list, kPlaylistIdcmp);
    {
        gui::RastPort *rp = gui::WindowRastPort(list);
        const gui::Argb background = 0xFF000000u | (SkinState.Loaded.colours.normalBg & 0xFFFFFFu);
        const gui::WindowBox box = gui::GetWindowBox(list);
        gui::SetAPenColor(rp, background);
        gui::SetDrMd(rp, gui::JAM2);
        gui::RectFill(rp, 0, 0, box.width, box.height);
        if (parts.drawInfo->font)
            gui::SetFont(rp, parts.drawInfo->font);
    }
    SkinState.SortPopup = MakePopup(
        201, "Sort list", {{202, "by artist", 1}, {203, "by title", 2}, {204, "by path", 3}, {}, {205, "Shuffle", 4}});
    SkinState.MiscPopup = MakePopup(206, "Misc. Options", {{207, "Continue scanning", 1}, {208, "Rescan all files", 2}});
    SkinState.RemovePopup = MakePopup(
        209, "Remove files", {{210, "Remove all dead files", 1}, {211, "Physically delete selected files", 2}});
    SkinState.LoadListPopup = MakePopup(212, "Load list", {{213, "Replace", 1}, {214, "Append", 2}});
    {
        WindowChange change;
        SkinState.PlaylistWindow = list;
    }
    {
        DisplayHold hold;
        DrawSkinMainTitleBar(1);
        DrawSkinPlaylistTitleBar(1);
    }
    const gui::WindowBox box = gui::GetWindowBox(list);
    SnapSkinPlaylistWindowAt(box.left, box.top);
    if (gui::Window *eqWindow = SkinEqWindow()) {
        const gui::WindowBox eqBox = gui::GetWindowBox(eqWindow);
        SnapSkinEqWindowAt(eqBox.left, eqBox.top);
    }
    SkinState.ListTop = FirstShownEntry(std::int32_t(Playback.CurrentIndex.load()), SkinState.ListTop,
                                        SkinState.VisibleRows, std::int32_t(Playback.EntryCount.load()));
    DrawSkinPlaylistWindow();
    AttachWindowMenus(list);
    gui::AddGadget(list, &parts.corner);
    if (!Flag(ConfigFlags::FixedPos))
        AddSkinPlaylistSizeGadget();
    BroadcastWindowState();
    return 1;
}

void CloseSkinPlaylistWindow() noexcept
{
    if (!SkinPlaylistWindow())
        return;
    {
        WindowChange change;
        gui::Window *list = SkinState.PlaylistWindow.exchange(nullptr);
        SkinState.SortPopup.reset();
        SkinState.MiscPopup.reset();
        SkinState.RemovePopup.reset();
        SkinState.LoadListPopup.reset();
        const gui::WindowBox box = gui::GetWindowBox(list);
        StoreSettingField(&ConfigRecord::PLWinX, box.left);
        StoreSettingField(&ConfigRecord::PLWinY, box.top);
        StoreSettingField(&ConfigRecord::PLWinW, box.width);
        StoreSettingField(&ConfigRecord::PLWinH, box.height);
        gui::ClearMenuStrip(list);
        gui::CloseWindow(list);
        gWindows.sizeGadgetAttached = false;
        gWindows.playlist.Free();
    }
    BroadcastWindowState();
}

void AddSkinPlaylistSizeGadget() noexcept
{
    gui::Window *list = SkinPlaylistWindow();
    if (!list || gWindows.sizeGadgetAttached)
        return;
    gui::AddGadget(list, &gWindows.sizeGadget);
    gWindows.sizeGadgetAttached = true;
}

void RemoveSkinPlaylistSizeGadget() noexcept
{
    gui::Window *list = SkinPlaylistWindow();
    if (!list || !gWindows.sizeGadgetAttached)
        return;
    gui::RemoveGadget(list, &gWindows.sizeGadget);
    gWindows.sizeGadgetAttached = false;
}

void DrawSkinPlaylistTitleBar(int row) noexcept
{
    DisplayHold hold;
    if (gui::Window *list = SkinPlaylistWindow())
        skin::DrawSkinPlaylistTitleBar(SkinState.Loaded, gui::WindowRastPort(list), gui::GetWindowBox(list).width,
                                       row != 0);
}

void DrawSkinPlaylistWindow() noexcept
{
    std::int32_t w = 0;
    {
        DisplayHold hold;
        gui::Window *list = SkinPlaylistWindow();
        if (!list)
            return;
        gui::RastPort *rp = gui::WindowRastPort(list);
        const gui::WindowBox box = gui::GetWindowBox(list);
        w = box.width;
        const std::int32_t h = box.height;
        CopyListEdit(rp, 0, 72, 0, h - 38, 125, 38);
        for (std::int32_t x = 125; x < w - 150; x += 25)
            CopyListEdit(rp, 179, 0, x, h - 38, std::min(25, w - 150 - x), 38);
        CopyListEdit(rp, 126, 72, w - 150, h - 38, 150, 38);
        skin::DrawSkinPlaylistTitleBar(SkinState.Loaded, rp, w, false);
        for (std::int32_t y = 20; y < h - 38; y += 29) {
            const std::int32_t rows = std::min(29, h - 38 - y);
            CopyListEdit(rp, 0, 42, 0, y, 12, rows);
            CopyListEdit(rp, 30, 42, w - 21, y, 21, rows);
        }
    }
    // Measured outside the lock (the font is the main task's alone) and put
    // in place under it, for the draw task's time cells.
    if (gui::Window *list = SkinPlaylistWindow()) {
        const skin::PlaylistMetrics metrics = skin::MeasurePlaylistFont(gui::WindowRastPort(list), w);
        DisplayHold hold;
        SkinState.Playlist.metrics = metrics;
    }
    DrawSkinPlaylist(skin::kPlaylistFullRedraw);
}

int ShowSkinSortPopup() noexcept
{
    gui::Window *list = SkinPlaylistWindow();
    // Without the menu nothing was chosen; sorting unasked would be wrong.
    if (!list || !SkinState.SortPopup)
        return 0;
    const std::optional<std::uint32_t> picked = gui::OpenPopupMenu(list, *SkinState.SortPopup);
    return picked ? int(*picked) : 0;
}

void GetSkinPlaylistView(int32_t &top, int32_t &rows) noexcept
{
    top = SkinState.ListTop;
    rows = SkinState.VisibleRows;
}

void SetSkinPlaylistTop(int32_t top) noexcept { SkinState.ListTop = top; }

// ---- All three -------------------------------------------------------------------

void SetSkinBackdrop(bool backdrop) noexcept
{
    SkinState.MainBackdrop = backdrop;
    SkinState.EqBackdrop = backdrop;
    SkinState.PlaylistBackdrop = backdrop;
}

void ReopenSkinWindows() noexcept
{
    const bool eqOpen = SkinEqWindow() != nullptr;
    const bool playlistOpen = SkinPlaylistWindow() != nullptr;
    {
        WindowChange change;
        CloseSkinEqWindow();
        CloseSkinPlaylistWindow();
        CloseSkinMainWindow();
        ResetVisPeaks();
        gui::Window *main = CreateMainWin();
        if (eqOpen)
            Ui().ShowEqualizer();
        if (playlistOpen)
            Ui().ShowPlaylist(true, true);
        if (main)
            gui::ActivateWindow(main);
        DrawSkinMainTitleBar(0);
        DrawSkinEqTitleBar(1);
        DrawSkinPlaylistTitleBar(1);
        BroadcastWindowState(); // goes out as the locks are released
    }
}
