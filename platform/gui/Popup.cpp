// Pop-up menus on a display. Each column (the menu, and each sub-menu opened
// from it) is a window of the layer, drawn like the menu strips. The first
// column holds the funnel's grab, so it hears every button, move and key
// wherever they happen; the loop below runs on the caller's task until a
// pick or a cancel.
#include "platform/gui/InputFunnel.h"
#include "platform/gui/Menus.h"

#include <algorithm>
#include <chrono>

namespace gui {
namespace {

using Guard = std::lock_guard<std::mutex>;

// A bar has this fixed height whatever the font. kMinWidth is the least row width, frame excluded,
// for columns that do not hang under a gadget.
constexpr std::int32_t kPopupBarHeight = 6, kFrame = kMenuBorder, kMinWidth = 40;
// The same four classes that the switch in PopupSession::Run handles; keep the two in step.
constexpr std::uint32_t kPopupIdcmp = IDCMP_MOUSEBUTTONS | IDCMP_MOUSEMOVE | IDCMP_RAWKEY | IDCMP_CLOSEWINDOW;
constexpr std::uint16_t kEscape = 0x45;
// Messages end the wait sooner; this bounds how long Run takes to notice that its first window has
// gone.
constexpr auto kPoll = std::chrono::milliseconds(100);

// A copy of the open menu's rows in screen coordinates, so that PopupRows can answer from another
// thread without touching the session's columns. The lock covers rows.
struct Published {
    std::mutex lock;
    std::vector<PopupRow> rows;
};
Published gPublished;

// A plain value, copied into the session's vector. It points into the caller's item lists, which
// must therefore stay unchanged while the menu runs, and it does not close its window when
// destroyed: CloseColumnsAfter does that.
struct Column {
    std::vector<PopupItem> *items = nullptr;
    TextFont *font = nullptr; // null: the built-in one
    // One box per item, titles and bars included, so one index serves both items and rows.
    std::vector<MenuBox> rows; // window coordinates, inside the frame
    std::int32_t left = 0, top = 0, width = 0, height = 0; // screen box
    Window *window = nullptr;
    int highlight = -1;
    int openedFrom = -1; // the row of the previous column that opened it
};

// Decides which rows take the highlight. A sub-menu without items does not, and Draw shows it
// disabled.
bool Selectable(const PopupItem &item) noexcept
{
    return item.kind == PopupItem::Kind::Item || (item.kind == PopupItem::Kind::Sub && !item.sub.empty());
}

// Works in two passes, since all rows share the width of the widest: first the width is found,
// then the rows are stacked from the top. minWidth is a row width, without the frame.
void LayoutPopupColumn(Column &c, std::int32_t minWidth = kMinWidth) noexcept
{
    std::int32_t width = minWidth;
    for (const PopupItem &item : *c.items) {
        const std::int32_t text = FontTextLength(c.font, item.label);
        switch (item.kind) {
        case PopupItem::Kind::Title:
            width = std::max(width, text + 2 * kMenuEndRoom);
            break;
        case PopupItem::Kind::Item:
            width = std::max(width, kMenuCheckRoom + text + kMenuEndRoom);
            break;
        case PopupItem::Kind::Sub:
            width = std::max(width, kMenuCheckRoom + text + kMenuEndRoom + kMenuArrowRoom);
            break;
        case PopupItem::Kind::Bar:
            break;
        }
    }
    std::int32_t y = kFrame + kMenuMargin;
    c.rows.clear();
    const std::int32_t rowHeight = (c.font ? c.font->ySize : BuiltinFont()->ySize) + kMenuRowExtra;
    for (const PopupItem &item : *c.items) {
        const std::int32_t h = item.kind == PopupItem::Kind::Bar ? kPopupBarHeight : rowHeight;
        c.rows.push_back({kFrame, y, width, h});
        y += h;
    }
    c.width = width + 2 * kFrame;
    // y already holds the top frame and margin, so only the bottom pair is added.
    c.height = y + kMenuMargin + kFrame;
}

// Keeps a column of the given size on the screen.
void Place(Column &c, std::int32_t left, std::int32_t top, const ScreenInfo &screen) noexcept
{
    // The inner max keeps the upper bound from falling below 0 when the column is larger than the
    // screen. On a screen 800 wide, a column of 200 asked for at 700 lands at 600; one of 900
    // lands at 0.
    c.left = std::clamp(left, 0, std::max(0, screen.width - c.width));
    c.top = std::clamp(top, 0, std::max(0, screen.height - c.height));
}

// The column must be laid out and placed before this. All columns share one port, so Run has a
// single place to wait. On success the caller has to keep the column or close its window.
bool OpenColumn(Column &c, Screen *screen, exec::MsgPort *port) noexcept
{
    NewWindow nw;
    nw.left = c.left;
    nw.top = c.top;
    nw.width = c.width;
    nw.height = c.height;
    nw.flags = WFLG_BORDERLESS | WFLG_REPORTMOUSE;
    nw.idcmp = kPopupIdcmp;
    nw.screen = screen;
    nw.port = port;
    c.window = OpenPopupWindow(nw);
    return c.window != nullptr;
}

// Paints the whole column off screen and copies it over in one go. If memory runs out, the window
// keeps what it showed before.
void Draw(const Column &c) noexcept
{
    BitMapPtr picture = AllocBitMap(c.width, c.height, 32, BMF_CLEAR, nullptr);
    if (!picture)
        return;
    std::vector<MenuView> views;
    try {
        views.push_back(MenuPanelView({0, 0, c.width, c.height}));
        for (std::size_t i = 0; i < c.items->size(); ++i) {
            const PopupItem &item = (*c.items)[i];
            MenuView v;
            v.box = c.rows[i];
            v.label = item.label;
            v.flags = item.checked ? CHECKED : 0;
            v.title = item.kind == PopupItem::Kind::Title;
            v.centred = v.title;
            v.bar = item.kind == PopupItem::Kind::Bar;
            v.highlighted = int(i) == c.highlight;
            v.hasSub = item.kind == PopupItem::Kind::Sub;
            v.disabled = item.kind == PopupItem::Kind::Sub && item.sub.empty();
            views.push_back(std::move(v));
        }
    } catch (...) {
        return;
    }
    RenderMenuViews(views, picture.get(), 0, 0, c.font);
    BltBitMapRastPort(picture.get(), 0, 0, WindowRastPort(c.window), 0, 0, c.width, c.height);
}

// Builds the new list before taking the lock and swaps it in, so readers wait only for the swap;
// the old rows are freed after the lock is released. Without columns, or when memory runs out, the
// published list becomes empty.
void Publish(const std::vector<Column> &columns) noexcept
{
    std::vector<PopupRow> rows;
    try {
        for (std::size_t n = 0; n < columns.size(); ++n) {
            const Column &c = columns[n];
            for (std::size_t i = 0; i < c.items->size(); ++i) {
                const PopupItem &item = (*c.items)[i];
                const MenuBox &b = c.rows[i];
                rows.push_back({n, item.kind, item.id, item.label,
                                MenuBox{c.left + b.left, c.top + b.top, b.width, b.height},
                                int(i) == c.highlight, item.checked});
            }
        }
    } catch (...) {
        rows.clear();
    }
    Guard g(gPublished.lock);
    gPublished.rows.swap(rows);
}

// Both -1 means off the menu; a column with row -1 means its frame or margin.
struct Hit {
    int column = -1, row = -1;
};

// What one input does to the menu: it ends it (with a pick or none) or not.
struct Ending {
    bool ends = false;
    std::optional<std::uint32_t> pick;
};

Hit HitAt(const std::vector<Column> &columns, std::int32_t x, std::int32_t y) noexcept
{
    // Later columns lie over earlier ones.
    for (int n = int(columns.size()) - 1; n >= 0; --n) {
        const Column &c = columns[std::size_t(n)];
        if (x < c.left || y < c.top || x >= c.left + c.width || y >= c.top + c.height)
            continue;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            const MenuBox &b = c.rows[i];
            if (x >= c.left + b.left && x < c.left + b.left + b.width && y >= c.top + b.top &&
                y < c.top + b.top + b.height)
                return {n, int(i)};
        }
        // Still a hit on this column: a press here is not outside the menu, and a column
        // underneath does not get it.
        return {n, -1};
    }
    return {};
}

// Closes the deepest column first until keep are left; 0 closes them all.
void CloseColumnsAfter(std::vector<Column> &columns, std::size_t keep) noexcept
{
    while (columns.size() > keep) {
        CloseWindow(columns.back().window);
        columns.pop_back();
    }
}

// One run of a menu. Run has several ways out, and the destructor does the cleaning up for each of
// them. The parent's box and the screen's size are read once, at the start.
class PopupSession {
public:
    PopupSession(Window *parent, PopupMenu &menu) noexcept : menu_(menu)
    {
        screen_ = WindowScreen(parent);
        screenInfo_ = GetScreenInfo(screen_);
        parentBox_ = GetWindowBox(parent);
        port_ = exec::MakeMsgPort();
    }
    // The grab goes first, as its window is the first column, about to be closed. Publishing the
    // emptied list then clears PopupRows. The port is a member and so is freed after this body,
    // when the windows that report to it are closed.
    ~PopupSession()
    {
        FunnelGrab(nullptr);
        CloseColumnsAfter(columns_, 0);
        Publish(columns_);
    }
    PopupSession(const PopupSession &) = delete;
    PopupSession &operator=(const PopupSession &) = delete;

    std::optional<std::uint32_t> Run() noexcept
    {
        if (!port_ || menu_.items.empty())
            return std::nullopt;
        Column root;
        root.items = &menu_.items;
        root.font = menu_.font ? menu_.font : screenInfo_.font; // else in the screen's
        if (menu_.under) {
            // Under its gadget, or above it where the screen ends.
            const WindowBox &g = *menu_.under;
            // The layout adds both frames back, so under a gadget 120 wide the column is at least
            // 120 wide.
            LayoutPopupColumn(root, g.width - 2 * kFrame);
            const std::int32_t left = parentBox_.left + g.left, top = parentBox_.top + g.top;
            // Below is also chosen when there is no room above. On a screen 600 high, a menu of
            // 150 for a gadget at 500 with height 20 would end at 670, so it goes above, at 350.
            const bool below = top + g.height + root.height <= screenInfo_.height || top < root.height;
            Place(root, left, below ? top + g.height : top - root.height, screenInfo_);
        } else {
            LayoutPopupColumn(root);
            // Just off the pointer, so that the release of the button that
            // asked for the menu picks nothing.
            const FunnelPointer at = FunnelPointerPosition();
            Place(root, at.x + 1, at.y + 1, screenInfo_);
        }
        try {
            columns_.push_back(root);
        } catch (...) {
            return std::nullopt;
        }
        // Opened in place, so that the stored column holds the window. On failure the entry is
        // removed, or the destructor would try to close a window that was not opened.
        if (!OpenColumn(columns_.front(), screen_, port_.get())) {
            columns_.clear();
            return std::nullopt;
        }
        Draw(columns_.front());
        FunnelGrab(columns_.front().window);
        WakeDisplay();
        Publish(columns_);
        for (;;) {
            exec::Message *m = exec::WaitPortFor(port_.get(), kPoll) ? exec::GetMsg(port_.get()) : nullptr;
            if (!m) {
                if (!FindWindowShared(columns_.front().window))
                    return std::nullopt; // the layer went away under us
                continue;
            }
            const auto *im = static_cast<IntuiMessage *>(m);
            // Everything needed is copied out before ReplyMsg, after which the message belongs to
            // its sender again.
            const std::uint32_t cls = im->cls;
            const std::uint16_t code = im->code;
            const bool fromGrab = im->window == columns_.front().window;
            // The mouse position is relative to the first column, whichever column the pointer is
            // over. With that column at 200, a mouseX of -20 means 180 on the screen, the
            // coordinates HitAt expects.
            const std::int32_t x = columns_.front().left + im->mouseX, y = columns_.front().top + im->mouseY;
            exec::ReplyMsg(m);
            if (!fromGrab)
                continue; // a column window's own news; input comes through the grab
            Ending outcome;
            switch (cls) {
            case IDCMP_MOUSEMOVE:
                Track(x, y);
                break;
            case IDCMP_MOUSEBUTTONS:
                outcome = Button(code, x, y);
                break;
            case IDCMP_RAWKEY:
                outcome.ends = code == kEscape;
                break;
            case IDCMP_CLOSEWINDOW:
                outcome.ends = true;
                break;
            default:
                break;
            }
            if (outcome.ends)
                return outcome.pick;
        }
    }

private:
    void Redraw(std::size_t n) noexcept
    {
        if (n < columns_.size())
            Draw(columns_[n]);
    }

    // Brings the open columns in line with the pointer: highlights the row under it, closes
    // sub-menus that no longer belong to that row, and opens the row's own. The rows are published
    // again only if something changed.
    void Track(std::int32_t x, std::int32_t y) noexcept
    {
        const Hit hit = HitAt(columns_, x, y);
        if (hit.column < 0) {
            // Off the menu: the deepest column loses its highlight.
            Column &last = columns_.back();
            // The columns stay open and the earlier ones keep their highlight, so the pointer may
            // leave the menu and come back to an open sub-menu.
            if (last.highlight >= 0) {
                last.highlight = -1;
                Redraw(columns_.size() - 1);
                Publish(columns_);
            }
            return;
        }
        const auto n = std::size_t(hit.column);
        Column &c = columns_[n];
        // Titles, bars, empty sub-menus and the frame all count as no row, which clears the
        // highlight.
        const int row = hit.row >= 0 && Selectable((*c.items)[std::size_t(hit.row)]) ? hit.row : -1;
        bool changed = false;
        if (c.highlight != row) {
            c.highlight = row;
            Redraw(n);
            changed = true;
        }
        const bool childOpen = columns_.size() > n + 1;
        // The next column came from another row. With row 2's sub-menu open, moving to row 3
        // closes it and all deeper ones, and row 3's own can open below.
        if (childOpen && columns_[n + 1].openedFrom != row) {
            CloseColumnsAfter(columns_, n + 1);
            changed = true;
        } else if (childOpen && columns_.size() > n + 2) {
            // Back on the row that opened the next column: that one stays, those beyond it close.
            CloseColumnsAfter(columns_, n + 2);
            changed = true;
        }
        // The size is tested again because the child may just have been closed.
        if (childOpen && columns_.size() > n + 1 && columns_[n + 1].highlight >= 0) {
            columns_[n + 1].highlight = -1;
            Redraw(n + 1);
            changed = true;
        }
        if (row >= 0 && columns_.size() == n + 1) {
            PopupItem &item = (*c.items)[std::size_t(row)];
            // If opening fails, the menu carries on, and the next move over this row tries again.
            // OpenSub may reallocate columns_, so c must not be used after it; item lives in the
            // caller's menu and is unaffected.
            if (item.kind == PopupItem::Kind::Sub && !item.sub.empty())
                changed |= OpenSub(n, row, item);
        }
        if (changed)
            Publish(columns_);
    }

    // Lays out, places, opens and draws the column before it joins columns_, so a failure leaves
    // the open columns as they were.
    bool OpenSub(std::size_t n, int row, PopupItem &item) noexcept
    {
        Column sub;
        sub.items = &item.sub;
        sub.font = columns_[n].font;
        sub.openedFrom = row;
        LayoutPopupColumn(sub);
        const Column &parent = columns_[n];
        // Its first row level with the item that opened it.
        const std::int32_t top = parent.top + parent.rows[std::size_t(row)].top - kFrame - kMenuMargin;
        // Overlaps the parent's edge by 2 pixels: a parent at 100, 150 wide, puts the sub-menu at
        // 248. On the left side, a parent at 700 and a sub-menu 120 wide give 582.
        std::int32_t left = parent.left + parent.width - 2;
        if (left + sub.width > screenInfo_.width)
            left = parent.left - sub.width + 2; // no room on the right
        Place(sub, left, top, screenInfo_);
        if (!OpenColumn(sub, screen_, port_.get()))
            return false;
        Draw(sub);
        try {
            columns_.push_back(sub);
        } catch (...) {
            // Not yet in columns_, so the destructor would not find this window.
            CloseWindow(sub.window);
            return false;
        }
        WakeDisplay();
        return true;
    }

    // Whether the menu ends here, and with which pick, if any.
    Ending Button(std::uint16_t code, std::int32_t x, std::int32_t y) noexcept
    {
        const Hit hit = HitAt(columns_, x, y);
        const bool down = !(code & IECODE_UP_PREFIX);
        // A press inside does nothing yet; the pick comes with the release, so both a click and a
        // drag to an item work.
        if (down)
            return {hit.column < 0, std::nullopt}; // a press outside ends the menu
        if (hit.column < 0 || hit.row < 0)
            return {};
        const PopupItem &item = (*columns_[std::size_t(hit.column)].items)[std::size_t(hit.row)];
        // A release on a title, a bar or a sub-menu's row leaves the menu open.
        if (item.kind != PopupItem::Kind::Item)
            return {};
        return {true, item.id};
    }

    PopupMenu &menu_;
    Screen *screen_ = nullptr;
    ScreenInfo screenInfo_;
    WindowBox parentBox_;
    exec::MsgPortPtr port_;
    std::vector<Column> columns_;
};

} // namespace

// Blocks the calling task until the menu ends. It returns the id only; check marks are left to
// OpenPopupMenu.
std::optional<std::uint32_t> RunPopupMenu(Window *window, PopupMenu &menu) noexcept
{
    if (!window || !FindWindowShared(window))
        return std::nullopt;
    PopupSession session(window, menu);
    return session.Run();
}

// Returns a copy, empty when no menu is open or the copy cannot be made.
std::vector<PopupRow> PopupRows() noexcept
{
    Guard g(gPublished.lock);
    try {
        return gPublished.rows;
    } catch (...) {
        return {};
    }
}

} // namespace gui
