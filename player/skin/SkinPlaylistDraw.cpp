// The skinned playlist window's list: the rows with their texts and time
// cells, the scroll bar, the total line and an open mini menu. Scrolling
// moves the pixels of the rows that stay visible and draws only the rows
// that came into view. Drawing takes DisplayLock, then PlaylistLock.
#include "player/main/commands/WindowCommands.h"
#include "player/core/Helpers.h"
#include "player/core/Semaphores.h"
#include "player/main/state/SettingsChange.h"
#include "player/main/state/Config.h"
#include "player/main/tasks/HelperTasks.h"
#include "player/main/commands/ListCommands.h"
#include "player/main/program/Startup.h"
#include "player/skin/SkinServices.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayTask.h"
#include "player/skin/SkinMainWindow.h"
#include "player/skin/SkinPlaylistEdit.h"
#include "player/skin/SkinPlaylistLayout.h"
#include "player/skin/SkinWindows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using skin::SkinDisplayHold;

// Indexes into SkinState.Pens.playlist, so the values must keep the order of that table.
enum PlaylistPen : int { kNormal = 0, kCurrent = 1, kNormalBg = 2, kSelectedBg = 3 };

// What one drawing pass needs of the window. A null window means there is nothing to draw, and
// callers test it before they use the rest. The size is read anew by OpenFrame for each pass, so a
// resize takes effect at the next one.
struct Frame {
    gui::Window *window = nullptr;
    gui::RastPort *rp = nullptr;
    std::int32_t width = 0, height = 0;
};

// The playlist window, while both it and the main window are open.
Frame OpenFrame() noexcept
{
    Frame f;
    if (!SkinnedInterfaceActive() || !SkinMainWindow())
        return f;
    f.window = SkinPlaylistWindow();
    if (!f.window)
        return f;
    f.rp = gui::WindowRastPort(f.window);
    const gui::WindowBox box = gui::GetWindowBox(f.window);
    f.width = box.width;
    f.height = box.height;
    return f;
}

void CopyPlEdit(gui::RastPort *rp, std::int32_t sx, std::int32_t sy, std::int32_t dx, std::int32_t dy,
                std::int32_t w, std::int32_t h) noexcept
{
    // A skin without this picture draws nothing here, and an empty piece is dropped, so callers
    // may pass a computed width or height of zero.
    const skin::SkinSlot &slot = SkinState.Loaded.pictures.slots[skin::kPlEdit];
    if (slot.bitMap && w > 0 && h > 0)
        gui::BltBitMapRastPort(slot.bitMap.get(), sx, sy, rp, dx, dy, w, h);
}

std::uint8_t Pen(int which) noexcept
{
    return SkinState.Pens.playlist[std::size_t(which)];
}

// The six time cells of a row: a leading "0" shows blank, the colon sits
// at its own cell, every other character right-aligned in its cell.
void DrawTimeCells(gui::RastPort *rp, const skin::PlaylistMetrics &m, std::int32_t y, const char *timeText,
                   std::uint8_t fg, std::uint8_t bg) noexcept
{
    const std::size_t length = std::strlen(timeText);
    for (std::size_t j = 0; j < 6; ++j) {
        // Past the end of the text a blank is drawn, so a shorter time also wipes the digits an
        // earlier, longer one left behind.
        char c = j < length ? timeText[j] : ' ';
        if (j == 0 && c == '0')
            c = ' ';
        const std::int32_t x = m.timeX[j];
        gui::SetBPen(rp, bg);
        gui::SetDrMd(rp, gui::JAM2);
        if (c != ':') {
            // The gap left of the character is filled by hand, because JAM2 text paints the
            // background just under the character itself. With a cell of 7 and a character 5 wide,
            // free is 2: columns x and x + 1 are filled and the character starts at x + 2.
            const std::int32_t free = m.digitCell - skin::PlaylistCharWidth(m, rp, c);
            gui::SetAPen(rp, bg);
            gui::RectFill(rp, x, y, x + free - 1, y + m.rowHeight - 1);
            gui::Move(rp, x + free, y + m.baseline);
        } else {
            gui::Move(rp, x, y + m.baseline);
        }
        gui::SetAPen(rp, fg);
        gui::Text(rp, std::string_view(&c, 1));
    }
}

void DrawRow(const Frame &f, const skin::PlaylistMetrics &m, std::int32_t row, const PlaylistEntry &e) noexcept
{
    gui::RastPort *rp = f.rp;
    const std::int32_t y = skin::kPlaylistFirstRowY + row * m.rowHeight;
    const std::int32_t bottom = y + m.rowHeight - 1;
    const std::string_view text = EntryColumnText(e, 0).substr(0, 127);
    // The title is cut to the whole characters that fit in titleLimit pixels. A window too narrow
    // for a title can make the limit negative, which counts as zero.
    const std::size_t fits = gui::TextFit(rp, text, std::max(m.titleLimit, 0), 0x7FFF);
    const std::string_view shown = text.substr(0, fits);
    const std::int32_t w = gui::TextLength(rp, shown);
    const std::uint8_t bg = Pen(e.listSelected ? kSelectedBg : kNormalBg);
    const std::uint8_t fg = Pen(e.current ? kCurrent : kNormal);
    gui::SetAPen(rp, bg);
    // The row is not cleared first, which would flicker. These three fills cover the left margin,
    // the gap from the end of the title to the first time cell, and the right margin; the JAM2
    // texts paint their own background in between.
    gui::RectFill(rp, 11, y, 12, bottom);
    gui::RectFill(rp, w + 13, y, m.timeX[0] - 1, bottom);
    gui::RectFill(rp, f.width - 22, y, f.width - 20, bottom);
    gui::SetAPen(rp, fg);
    gui::SetBPen(rp, bg);
    gui::SetDrMd(rp, gui::JAM2);
    gui::Move(rp, 13, y + m.baseline);
    gui::Text(rp, shown);
    DrawTimeCells(rp, m, y, e.timeText, fg, bg);
}

void DrawScrollBar(const Frame &f, std::int32_t top, std::int32_t count, std::int32_t visible) noexcept
{
    // The bar runs from y 20 to height - 39 and its thumb is 18 rows high, so track is the
    // distance the thumb can travel. At height 232 the bar covers 174 rows, 20 to 193, and track
    // is 156.
    const std::int32_t x = f.width - 15, track = f.height - 76;
    auto trackPiece = [&](std::int32_t from, std::int32_t rows) {
        // The background picture is repeated in tiles of 29 rows and the last one is cut: 70 rows
        // are drawn as 29, 29 and 12.
        for (std::int32_t y = from; y < from + rows; y += 29)
            CopyPlEdit(f.rp, 36, 42, x, y, 8, std::min(29, from + rows - y));
    };
    if (visible < count) {
        const std::int32_t offset = skin::PlaylistThumbOffset(top, count, visible, f.height);
        SkinState.Playlist.thumbOffset = offset;
        // Track above the thumb, thumb, then track below it. The three pieces meet without
        // overlap, so no part is painted twice; at offset 0 the upper one is empty.
        trackPiece(20, offset);
        const bool dragged = SkinState.DragState.load() == skin::kDragThumb;
        CopyPlEdit(f.rp, dragged ? 61 : 52, 53, x, 20 + offset, 8, 18);
        trackPiece(38 + offset, track - offset);
    } else {
        SkinState.Playlist.thumbOffset = 0;
        trackPiece(38, track);
    }
}

// The totals of the list as last summed: summed anew only when the list or
// an entry's length, selection or scanned flag changed, so that a scroll
// step costs the same at any length of list. Under DisplayLock.
struct ListTotals {
    const Playlist *list = nullptr;
    std::size_t count = 0;
    // Starts at the largest value, so the first comparison in DrawTotals finds a difference and
    // sums the list.
    std::uint64_t revision = ~std::uint64_t{0};
    std::uint64_t total = 0, selected = 0;
    bool complete = true;
};
ListTotals gListTotals;

// Brings gListTotals up to date under PlaylistLock, then formats and draws from copies after the
// lock is released.
void DrawTotals(const Frame &f) noexcept
{
    ListTotals &t = gListTotals;
    {
        PlaylistHold hold;
        const Playlist *list = Playback.List.load();
        const std::size_t count = list ? list->entries.size() : 0;
        const std::uint64_t revision = PlaylistTotalsRevision();
        // The list pointer catches another list of the same length, the count an added or removed
        // entry, and the revision a change inside the entries. Code that alters a length,
        // selection or scanned flag must therefore touch the revision, or the old totals stay on
        // show.
        if (list != t.list || count != t.count || revision != t.revision) {
            t = ListTotals{list, count, revision};
            if (list)
                for (const EntryPtr &e : list->entries) {
                    t.total += e->length;
                    if (e->listSelected)
                        t.selected += e->length;
                    t.complete = t.complete && e->scanned != 0;
                }
        }
    }
    const std::uint64_t total = t.total, selected = t.selected;
    const bool complete = t.complete;
    char selectedText[24], totalText[24], line[72];
    FormatTimeTo(selected * 1000, selectedText, sizeof selectedText);
    FormatTimeTo(total * 1000, totalText, sizeof totalText);
    // The plus sign marks a total that still lacks unscanned entries. The blanks at the end
    // overwrite what a longer line left there.
    std::snprintf(line, sizeof line, "%s/%s%s%s", selectedText, totalText, complete ? "" : "+",
                  "                    ");
    line[60] = '\0';
    DrawSkinText(f.rp, line, Main.CodePage, f.width - 144, f.height - 28, 18, 0);
}

void DrawOpenMiniMenu(const Frame &f) noexcept
{
    const skin::SkinPlaylistView &view = SkinState.Playlist;
    if (view.openMenu < 1 || view.openMenu > skin::kMiniMenus)
        return;
    // openMenu and pressedItem count from 1, with 0 for none, while the arrays count from 0.
    const skin::MiniMenu &menu = view.menus[std::size_t(view.openMenu - 1)];
    for (int i = 0; i < menu.count; ++i) {
        const skin::MiniMenuItem &item = menu.items[std::size_t(i)];
        const bool pressed = view.pressedItem == i + 1;
        CopyPlEdit(f.rp, pressed ? item.psx : item.sx, pressed ? item.psy : item.sy, item.dx, item.dy,
                   skin::kMiniItemWidth, skin::kMiniItemHeight);
    }
    CopyPlEdit(f.rp, menu.barSx, menu.barSy, menu.barDx, menu.barDy, skin::kMiniBarWidth, menu.barHeight);
}

// Draws the planned rows; the entries found unscanned go to unscanned.
std::int32_t DrawRows(const Frame &f, const skin::PlaylistRedraw &plan, std::int32_t top, std::int32_t visible,
                      std::vector<std::int32_t> &unscanned) noexcept
{
    const skin::PlaylistMetrics &m = SkinState.Playlist.metrics;
    PlaylistHold hold;
    const Playlist *list = Playback.List.load();
    const std::int32_t count = list ? std::int32_t(list->entries.size()) : 0;
    std::int32_t row = 0;
    // Rows outside the plan are skipped but still counted, so the result is the number of visible
    // rows that hold an entry, not the number drawn. With 5 entries and room for 10 rows it is 5,
    // and the caller clears from there down.
    for (; row < visible && top + row < count; ++row) {
        if (row < plan.first || row > plan.last || (plan.only >= 0 && row != plan.only))
            continue;
        const PlaylistEntry &e = *list->entries[std::size_t(top + row)];
        if (e.scanned == 0)
            unscanned.push_back(top + row);
        DrawRow(f, m, row, e);
    }
    return row;
}

} // namespace

// Draws the list after a change. The mode is kPlaylistMoved or the number of a single row to draw
// again, as PressRow passes it. Everything visible is done under DisplayLock; the request to scan
// unread entries comes after the lock is released, which is why the frame and the index list are
// declared outside the block.
void DrawSkinPlaylist(int32_t mode) noexcept
{
    Frame f;
    std::vector<std::int32_t> unscanned;
    {
        SkinDisplayHold hold;
        f = OpenFrame();
        if (!f.window)
            return;
        skin::SkinPlaylistView &view = SkinState.Playlist;
        gui::SetAPen(f.rp, Pen(kNormalBg));
        gui::Move(f.rp, 11, 20);
        gui::Draw(f.rp, f.width - 20, 20);
        const std::int32_t count = std::int32_t(Playback.EntryCount.load());
        const std::int32_t visible = skin::PlaylistVisibleRows(f.height, view.metrics.rowHeight);
        // Callers may leave ListTop out of range, for instance after entries were removed. The
        // clamped value is stored back before the scroll bar and the redraw plan use it, so both
        // agree with the rows and with the input code.
        const std::int32_t top = skin::ClampListTop(SkinState.ListTop.load(), count, visible);
        SkinState.VisibleRows = visible;
        SkinState.ListTop = top;
        DrawScrollBar(f, top, count, visible);
        DrawTotals(f);

        // Compares the new top with the one on screen, so it has to run before lastDrawnTop is
        // overwritten below.
        const skin::PlaylistRedraw plan = skin::PlanPlaylistRedraw(mode, top, view.lastDrawnTop, visible);
        const std::int32_t rh = view.metrics.rowHeight;
        if (plan.scrollRows != 0) {
            // The rows about to be drawn anew are left out of the moved area: at the top when
            // scrollRows is negative, otherwise at the bottom. With rows 10 pixels high,
            // scrollRows 2 and excludeRows 1, the pixels move by 20 and y1 is 10 less.
            std::int32_t y0 = skin::kPlaylistFirstRowY, y1 = f.height - 39;
            if (plan.scrollRows < 0)
                y0 += plan.excludeRows * rh;
            else
                y1 -= plan.excludeRows * rh;
            gui::ScrollWindowRaster(f.window, 0, plan.scrollRows * rh, 11, y0, f.width - 20, y1);
        }
        view.lastDrawnTop = top;
        const std::int32_t rows = DrawRows(f, plan, top, visible, unscanned);
        const std::int32_t below = skin::kPlaylistFirstRowY + rows * rh;
        // Clears what is left under the last row, including a remainder too low for a whole row.
        // At height 232 the area ends at 193, so rows that reach it leave below at 194 and nothing
        // is filled.
        if (f.width - 20 > 10 && below <= f.height - 39) {
            gui::SetAPen(f.rp, Pen(kNormalBg));
            gui::RectFill(f.rp, 11, below, f.width - 20, f.height - 39);
        }
        // Comes after the rows, which would otherwise paint over an open menu.
        DrawOpenMiniMenu(f);
        view.menus = skin::PlaceMiniMenus(f.width, f.height);
    }
    if (unscanned.empty())
        return;
    // The scan task reads them, these first, and its results come back as
    // a redraw: a file read here would hold every command, however long.
    PostponeScan();
    if (PublishedSettings.ListScanMethod.load() <= 0)
        return;
    // The indexes were collected from the top row down, so front and back are the lowest and
    // highest. Entries 4, 5 and 9 ask for 6 entries from 4 on, scanned ones between them included.
    AskScanFor(unscanned.front(), unscanned.back() - unscanned.front() + 1);
}

// Draws just the time cells of the current entry, so a running time need not repaint its row.
// Nothing happens when that entry is scrolled out of view.
void DrawSkinPlaylistTime() noexcept
{
    SkinDisplayHold hold;
    const Frame f = OpenFrame();
    if (!f.window)
        return;
    // CurrentIndex counts from 1, so no current entry gives -1 and ends below. With CurrentIndex
    // 12 and ListTop 8 the index is 11 and the row 3.
    const std::int32_t index = std::int32_t(Playback.CurrentIndex.load()) - 1;
    const std::int32_t row = index - SkinState.ListTop.load();
    if (index < 0 || row < 0 || row >= SkinState.VisibleRows.load())
        return;
    PlaylistHold listHold;
    const Playlist *list = Playback.List.load();
    // The index was read before PlaylistLock was taken, and the list may have shrunk since.
    if (!list || std::size_t(index) >= list->entries.size())
        return;
    const PlaylistEntry &e = *list->entries[std::size_t(index)];
    const skin::PlaylistMetrics &m = SkinState.Playlist.metrics;
    DrawTimeCells(f.rp, m, skin::kPlaylistFirstRowY + row * m.rowHeight, e.timeText,
                  Pen(e.current ? kCurrent : kNormal), Pen(e.listSelected ? kSelectedBg : kNormalBg));
}

// Scrolls no further than needed to show the entry. With top 5 and 10 rows visible, entry 3 gives
// top 3, entry 15 gives top 6, and entry 9 leaves it at 5. The list is drawn in each case.
void ShowSkinPlaylistEntry(int32_t index) noexcept
{
    if (index < 0)
        return;
    const std::int32_t top = SkinState.ListTop.load(), visible = SkinState.VisibleRows.load();
    if (index < top)
        SkinState.ListTop = index;
    else if (index >= top + visible)
        SkinState.ListTop = index - visible + 1;
    DrawSkinPlaylist(skin::kPlaylistMoved);
}

// Mode 0 removes the selected entries, any other mode the unselected ones.
void RemoveSkinPlaylistEntries(int mode) noexcept
{
    Main.PositionRestored = 0;
    {
        // Released before the redraw, which takes DisplayLock first and PlaylistLock second;
        // drawing with this lock held would reverse that order and could deadlock.
        PlaylistHold hold;
        if (Playlist *list = Playback.List.load()) {
            std::uint32_t current = Playback.CurrentIndex.load();
            const bool selected = mode == 0;
            (void)skin::RemoveListEntries(*list, current,
                                          [selected](const PlaylistEntry &e) { return e.listSelected == selected; });
            Playback.CurrentIndex = current;
            // The redraw clamps the top and sizes the scroll bar by EntryCount, so it has to match
            // the list before that.
            Playback.EntryCount = std::uint32_t(list->entries.size());
        }
    }
    DrawSkinPlaylist(skin::kPlaylistMoved);
}

void DrawSkinPlaylistMiniMenu() noexcept
{
    SkinDisplayHold hold;
    const Frame f = OpenFrame();
    if (f.window)
        DrawOpenMiniMenu(f);
}
