// Menu strips: building from entry arrays, layout, item access, picks with
// check marks and mutual exclusion, command keys. One lock guards every
// strip's flags, since picks come from the funnel and changes from the
// program's threads.
#include "platform/gui/Menus.h"

#include <algorithm>
#include <cctype>
#include <new>

namespace gui {
namespace {

using Guard = std::lock_guard<std::mutex>;

// Counts, so the highest indices are 30, 62 and 30. CreateMenus drops entries beyond them rather
// than failing.
constexpr std::size_t kMaxMenus = 31, kMaxItems = 63, kMaxSubs = 31;
// kMinColumn is the width of a row, so the narrowest panel is 40 plus a border of 1 on each side,
// 42.
constexpr std::int32_t kSeparatorHeight = 6, kTitleRoom = 12, kMinColumn = 40;
// A sub-menu's column lies this far over its item's column's edge.
constexpr std::int32_t kSubOverlap = 4;

// Not recursive: Find, Layout and Fit leave locking to their callers, and a function that holds it
// must not call one that takes it.
std::mutex gMenuLock;

// Turns a packed code into its item or sub-item, or null. menuOut is written as soon as the menu
// number proves valid, even if null is returned, which lets callers tell a title's code from a bad
// one. It is left alone otherwise, so callers start it at null.
MenuItem *Find(MenuStrip *strip, std::uint16_t code, Menu **menuOut = nullptr) noexcept
{
    if (!strip || code == MENUNULL)
        return nullptr;
    const std::uint16_t m = MENUNUM(code), i = ITEMNUM(code), s = SUBNUM(code);
    if (m >= strip->menus.size())
        return nullptr;
    Menu &menu = strip->menus[m];
    if (menuOut)
        *menuOut = &menu;
    if (i == NOITEM || i >= menu.items.size())
        return nullptr;
    MenuItem &item = menu.items[i];
    if (s == NOSUB)
        return &item;
    return s < item.subs.size() ? &item.subs[s] : nullptr;
}

std::int32_t RowHeight(TextFont *font) noexcept
{
    return (font ? font->ySize : BuiltinFont()->ySize) + kMenuRowExtra;
}

// The width a row needs. A label 50 wide needs 12 + 50 + 12 = 74; a shortcut 24 wide adds 12 + 24
// for 110, and a sub-menu's arrow 8 more.
std::int32_t ItemWidth(const MenuItem &item, TextFont *font) noexcept
{
    const char shortcut[] = {'A', '-', item.commKey, 0};
    return kMenuCheckRoom + FontTextLength(font, item.label) +
           (item.commKey ? kMenuShortcutGap + FontTextLength(font, shortcut) : 0) + kMenuEndRoom +
           (item.subs.empty() ? 0 : kMenuArrowRoom);
}

// The items' column from x,y: its panel, the rows inside its border and margins.
MenuBox LayoutColumn(std::vector<MenuItem> &items, std::int32_t x, std::int32_t y, TextFont *font) noexcept
{
    // One width serves the whole column, so that highlights and shortcuts line up; it must be
    // known before a row is placed.
    std::int32_t width = kMinColumn;
    for (const MenuItem &item : items)
        width = std::max(width, ItemWidth(item, font));
    const MenuBox panel{x, y, width + 2 * kMenuBorder, 0};
    y += kMenuBorder + kMenuMargin;
    for (MenuItem &item : items) {
        // With a font 8 high, rows are 10 high: in a column at y 10 the first row lies at 15,
        // after border and margin, and the second at 25.
        item.box = {x + kMenuBorder, y, width, item.bar ? kSeparatorHeight : RowHeight(font)};
        y += item.box.height;
        // The sub-menu's first row level with its item.
        if (!item.subs.empty())
            item.subPanel = LayoutColumn(item.subs, x + panel.width - kSubOverlap,
                                         item.box.top - kMenuBorder - kMenuMargin, font);
    }
    // y now stands just below the last row. For two rows of 10 from y 10 it is 35, which gives 35
    // + 4 + 1 - 10 = 30. A column without items still gets a panel 10 high.
    return {panel.left, panel.top, panel.width, y + kMenuMargin + kMenuBorder - panel.top};
}

// Computes all boxes afresh, with the window's top-left as origin, and so drops any shift made by
// Fit. The caller holds the menu lock, or is the only one to know the strip.
void Layout(MenuStrip &strip, TextFont *font) noexcept
{
    strip.font = font;
    const std::int32_t bar = RowHeight(font);
    std::int32_t x = 0;
    for (Menu &menu : strip.menus) {
        menu.box = {x, 0, FontTextLength(font, menu.title) + kTitleRoom, bar};
        menu.panel = LayoutColumn(menu.items, x, bar, font);
        // Titles touch without a gap; the room between their texts is part of each box.
        x += menu.box.width;
    }
}

// Moves a column, its rows and their sub-menus' columns.
void ShiftColumn(MenuBox &panel, std::vector<MenuItem> &items, std::int32_t dx, std::int32_t dy) noexcept
{
    panel.left += dx;
    panel.top += dy;
    for (MenuItem &item : items) {
        item.box.left += dx;
        item.box.top += dy;
        // Sub-menus move by the same amount and so keep their place beside their item.
        if (!item.subs.empty())
            ShiftColumn(item.subPanel, item.subs, dx, dy);
    }
}

// Where a column of this size starting at at (on the screen) fits in room.
std::int32_t OnScreen(std::int32_t at, std::int32_t size, std::int32_t room) noexcept
{
    // The inner max keeps the upper bound from falling below 0, which clamp does not allow. At 700
    // with size 150 in 800 this gives 650; a column larger than the room starts at 0.
    return std::clamp(at, 0, std::max(0, room - size));
}

// Decides in screen coordinates but moves the window-relative boxes by the difference. The moves
// add to what is there, so the strip must be freshly laid out.
void Fit(MenuStrip &strip, const WindowBox &window, std::int32_t screenWidth, std::int32_t screenHeight) noexcept
{
    for (Menu &menu : strip.menus) {
        MenuBox &p = menu.panel;
        const std::int32_t left = window.left + p.left, top = window.top + p.top;
        // Below the bar, or above it where the screen ends, as a pop-up
        // under its gadget; else as far up as it must.
        std::int32_t y = OnScreen(top, p.height, screenHeight);
        // Window top 500, panel top 10, height 120, screen 600: 630 is too far down and 500 has
        // room for 120, so the panel goes to 380. Its window-relative top becomes -120; negative
        // positions are normal here.
        if (top + p.height > screenHeight && window.top + menu.box.top >= p.height)
            y = window.top + menu.box.top - p.height;
        // This also carries the sub-menus along, so their positions may only be read after it.
        ShiftColumn(p, menu.items, OnScreen(left, p.width, screenWidth) - left, y - top);
        for (MenuItem &item : menu.items) {
            if (item.subs.empty())
                continue;
            MenuBox &sub = item.subPanel;
            const std::int32_t subLeft = window.left + sub.left, subTop = window.top + sub.top;
            // No room on the right of its column: on its left.
            const std::int32_t x = subLeft + sub.width > screenWidth
                                       ? window.left + p.left - sub.width + kSubOverlap
                                       : subLeft;
            // The clamp is needed on either side, since a column opened to the left can pass the
            // left edge. With the item column at 700, a sub-menu 60 wide at 786 on a screen of 800
            // goes to 700 - 60 + 4 = 644.
            ShiftColumn(sub, item.subs, OnScreen(x, sub.width, screenWidth) - subLeft,
                        OnScreen(subTop, sub.height, screenHeight) - subTop);
        }
    }
}

// The right and bottom edges are exclusive, so a point between two touching boxes belongs to just
// one of them.
bool Inside(const MenuBox &b, std::int32_t x, std::int32_t y) noexcept
{
    return x >= b.left && y >= b.top && x < b.left + b.width && y < b.top + b.height;
}

} // namespace

// Goes through FreeMenus, so that windows and the funnel let go of the strip before its memory
// does.
void MenuStripDeleter::operator()(MenuStrip *strip) const noexcept { FreeMenus(strip); }

// Builds a strip from a flat list in which an item belongs to the title before it and a sub-item
// to the item before it. Texts are copied into the strip, while userData stays a bare pointer.
// Null comes back for an empty list, one that does not start with a title, or a failed allocation.
MenuStripPtr CreateMenus(std::span<const NewMenu> entries) noexcept
{
    MenuStripPtr strip(new (std::nothrow) MenuStrip);
    // The leading title ensures that menus.back() exists when the first item arrives.
    if (!strip || entries.empty() || entries.front().type != NM_TITLE)
        return nullptr;
    try {
        // A title past the limit takes its items with it, and an item past the limit its
        // sub-items, which would otherwise join the item before.
        bool skipMenu = false, skipItem = false;
        for (const NewMenu &e : entries) {
            if (e.type == NM_END)
                break;
            MenuItem item;
            item.bar = e.label == NM_BARLABEL;
            item.label = e.label ? e.label : "";
            // Only the first character counts; a null or empty string means no command key.
            item.commKey = e.commKey && e.commKey[0] ? e.commKey[0] : 0;
            // Only the three check flags pass through. The enabled bit is the reverse of
            // NM_ITEMDISABLED, and a bar never gets it, so it cannot be picked.
            item.flags = std::uint16_t((e.flags & (CHECKIT | MENUTOGGLE | CHECKED)) |
                                       ((e.flags & NM_ITEMDISABLED) || item.bar ? 0 : ITEMENABLED));
            item.mutualExclude = e.mutualExclude;
            item.userData = e.userData;
            switch (e.type) {
            case NM_TITLE:
                skipMenu = strip->menus.size() >= kMaxMenus;
                if (!skipMenu) {
                    Menu menu;
                    menu.title = item.label;
                    menu.enabled = !(e.flags & NM_MENUDISABLED);
                    menu.userData = e.userData;
                    strip->menus.push_back(std::move(menu));
                }
                break;
            case NM_ITEM:
                skipItem = skipMenu || strip->menus.back().items.size() >= kMaxItems;
                if (!skipItem)
                    strip->menus.back().items.push_back(std::move(item));
                break;
            case NM_SUB:
                if (!skipItem && !strip->menus.back().items.empty() &&
                    strip->menus.back().items.back().subs.size() < kMaxSubs)
                    strip->menus.back().items.back().subs.push_back(std::move(item));
                break;
            case NM_END:
                break;
            }
        }
    } catch (...) {
        // The half-built strip is freed by its pointer's deleter on the way out.
        return nullptr;
    }
    // No lock, as nobody else has the strip yet. The built-in font gives it usable boxes even if
    // no other layout follows.
    Layout(*strip, nullptr);
    return strip;
}

bool LayoutMenus(MenuStrip *strip, VisualInfo *visualInfo) noexcept
{
    if (!strip || !visualInfo)
        return false;
    LayoutMenuStrip(strip, GetScreenInfo(visualInfo->screen).font);
    return true;
}

void LayoutMenuStrip(MenuStrip *strip, TextFont *font) noexcept
{
    if (!strip)
        return;
    Guard g(gMenuLock);
    Layout(*strip, font);
}

void FitMenuStrip(MenuStrip *strip, const WindowBox &window, std::int32_t screenWidth,
                  std::int32_t screenHeight) noexcept
{
    if (!strip)
        return;
    Guard g(gMenuLock);
    // Starting from fresh boxes removes the shifts of an earlier fit, so repeated fits do not add
    // up.
    Layout(*strip, strip->font);
    Fit(*strip, window, screenWidth, screenHeight);
}

TextFont *MenuStripFont(MenuStrip *strip) noexcept
{
    if (!strip)
        return nullptr;
    Guard g(gMenuLock);
    return strip->font;
}

// Detaches the strip from windows and funnel first and deletes it last, so neither is left with a
// dangling pointer.
void FreeMenus(MenuStrip *strip) noexcept
{
    if (!strip)
        return;
    GuiState &st = State();
    {
        // Lock order: the state's lock, then one window's at a time. The menu lock is not held
        // here.
        Guard g(st.lock);
        for (auto &w : st.windows) {
            Guard wg(w->lock);
            // A window that has since been given another strip keeps it.
            if (w->strip == strip)
                w->strip = nullptr;
        }
    }
    FunnelForgetStrip(strip);
    delete strip;
}

// The window only borrows the strip: a strip it replaces is not freed, and the pointer is guarded
// by the window's lock, not the menu lock.
bool SetMenuStrip(Window *window, MenuStrip *strip) noexcept
{
    if (!window || !strip)
        return false;
    Guard g(window->lock);
    window->strip = strip;
    return true;
}

void ClearMenuStrip(Window *window) noexcept
{
    if (!window)
        return;
    Guard g(window->lock);
    window->strip = nullptr;
}

MenuStrip *WindowMenuStrip(const Window *window) noexcept
{
    if (!window)
        return nullptr;
    // Reading still has to lock the window's mutex, hence the cast.
    Guard g(const_cast<Window *>(window)->lock);
    return window->strip;
}

MenuItem *ItemAddress(MenuStrip *strip, std::uint16_t code) noexcept
{
    Guard g(gMenuLock);
    return Find(strip, code);
}

// 0 stands both for an item with no flags set and for a code that names no item.
std::uint16_t ItemFlags(MenuStrip *strip, std::uint16_t code) noexcept
{
    Guard g(gMenuLock);
    const MenuItem *item = Find(strip, code);
    return item ? item->flags : 0;
}

// Follows the chain that MenuApplyPick builds; MENUNULL ends it.
std::uint16_t ItemNextSelect(MenuStrip *strip, std::uint16_t code) noexcept
{
    Guard g(gMenuLock);
    const MenuItem *item = Find(strip, code);
    return item ? item->nextSelect : MENUNULL;
}

void *ItemUserData(MenuStrip *strip, std::uint16_t code) noexcept
{
    Guard g(gMenuLock);
    const MenuItem *item = Find(strip, code);
    return item ? item->userData : nullptr;
}

// Changes this one mark only. Mutual exclusion is applied by MenuApplyPick, not here.
void SetItemChecked(MenuStrip *strip, std::uint16_t code, bool checked) noexcept
{
    Guard g(gMenuLock);
    if (MenuItem *item = Find(strip, code))
        item->flags = checked ? std::uint16_t(item->flags | CHECKED) : std::uint16_t(item->flags & ~CHECKED);
}

// A code with NOITEM switches the whole menu; a bar's code changes nothing, which keeps bars
// disabled.
void SetMenuEnabled(MenuStrip *strip, std::uint16_t code, bool enabled) noexcept
{
    Guard g(gMenuLock);
    Menu *menu = nullptr;
    MenuItem *item = Find(strip, code, &menu);
    if (item && !item->bar)
        item->flags = enabled ? std::uint16_t(item->flags | ITEMENABLED) : std::uint16_t(item->flags & ~ITEMENABLED);
    else if (menu && ITEMNUM(code) == NOITEM)
        menu->enabled = enabled;
}

// The window's lock is released before the menu lock is taken, so the two are not nested. A null
// window or one without a strip makes this a no-op.
void OnMenu(Window *window, std::uint16_t code) noexcept { SetMenuEnabled(WindowMenuStrip(window), code, true); }
void OffMenu(Window *window, std::uint16_t code) noexcept { SetMenuEnabled(WindowMenuStrip(window), code, false); }

std::uint16_t MenuHit(MenuStrip *strip, std::uint16_t openMenu, std::int32_t x, std::int32_t y) noexcept
{
    Guard g(gMenuLock);
    if (!strip)
        return MENUNULL;
    // The open menu's column is drawn over the titles, should it lie there
    // (moved up to fit on the screen).
    const bool overColumn = openMenu < strip->menus.size() && Inside(strip->menus[openMenu].panel, x, y);
    // Skipped when the open column covers the point, so a press there cannot reach a title
    // underneath.
    for (std::size_t m = 0; m < strip->menus.size() && !overColumn; ++m)
        if (Inside(strip->menus[m].box, x, y))
            return FULLMENUNUM(std::uint16_t(m), NOITEM, NOSUB);
    // An index out of range means that no menu is open, and then only titles can be hit.
    if (openMenu >= strip->menus.size())
        return MENUNULL;
    const Menu &menu = strip->menus[openMenu];
    // Sub-menus first: they lie over the edge of their item's column.
    for (std::size_t i = 0; i < menu.items.size(); ++i)
        for (std::size_t s = 0; s < menu.items[i].subs.size(); ++s)
            if (Inside(menu.items[i].subs[s].box, x, y))
                return FULLMENUNUM(openMenu, std::uint16_t(i), std::uint16_t(s));
    for (std::size_t i = 0; i < menu.items.size(); ++i)
        if (Inside(menu.items[i].box, x, y))
            return FULLMENUNUM(openMenu, std::uint16_t(i), NOSUB);
    // Also the answer on a column's border or margin.
    return MENUNULL;
}

// Leaves box untouched when it returns false.
bool MenuBoxOf(MenuStrip *strip, std::uint16_t code, MenuBox &box) noexcept
{
    Guard g(gMenuLock);
    Menu *menu = nullptr;
    const MenuItem *item = Find(strip, code, &menu);
    if (item) {
        box = item->box;
        return true;
    }
    if (menu && ITEMNUM(code) == NOITEM) {
        box = menu->box;
        return true;
    }
    return false;
}

bool MenuApplyPick(MenuStrip *strip, std::uint16_t code, std::uint16_t previous) noexcept
{
    Guard g(gMenuLock);
    Menu *menu = nullptr;
    MenuItem *item = Find(strip, code, &menu);
    // An item with sub-items only opens them and cannot be picked itself.
    if (!item || !menu || !menu->enabled || item->bar || !(item->flags & ITEMENABLED) ||
        (SUBNUM(code) == NOSUB && !item->subs.empty()))
        return false;
    // A sub-item also depends on its parent item being enabled.
    if (SUBNUM(code) != NOSUB) {
        const MenuItem &parent = menu->items[ITEMNUM(code)];
        if (!(parent.flags & ITEMENABLED))
            return false;
    }
    if (item->flags & CHECKIT) {
        // Without MENUTOGGLE a second pick leaves the mark set, as radio buttons need; with it the
        // second pick clears the mark.
        if ((item->flags & MENUTOGGLE) && (item->flags & CHECKED))
            item->flags &= std::uint16_t(~CHECKED);
        else
            item->flags |= CHECKED;
        std::vector<MenuItem> &siblings =
            SUBNUM(code) != NOSUB ? menu->items[ITEMNUM(code)].subs : menu->items;
        const std::size_t self = SUBNUM(code) != NOSUB ? SUBNUM(code) : ITEMNUM(code);
        // Bit n of the mask stands for row n of the same column, bars included: a mask of 6 clears
        // rows 1 and 2. The mask has 32 bits, so later rows cannot be excluded, and an item's own
        // bit is ignored.
        for (std::size_t n = 0; n < siblings.size() && n < 32; ++n)
            if (n != self && (item->mutualExclude & (1 << n)))
                siblings[n].flags &= std::uint16_t(~CHECKED);
    }
    // The newest pick ends the chain, so a link left from an earlier session must go.
    item->nextSelect = MENUNULL;
    // Picking the same item twice in a row must not link it to itself, or a walk along the chain
    // would not end. With MENUNULL as previous, nothing is linked.
    if (MenuItem *prev = Find(strip, previous); prev && prev != item)
        prev->nextSelect = code;
    return true;
}

// Only finds the code; a disabled item is found too, and MenuApplyPick is what refuses it.
std::uint16_t MenuCommandKey(MenuStrip *strip, char key) noexcept
{
    Guard g(gMenuLock);
    if (!strip || key == 0)
        return MENUNULL;
    // Case does not matter. tolower is undefined for negative values, hence the casts to unsigned
    // char.
    const auto same = [key](char k) {
        return std::tolower(static_cast<unsigned char>(k)) == std::tolower(static_cast<unsigned char>(key));
    };
    for (std::size_t m = 0; m < strip->menus.size(); ++m) {
        const Menu &menu = strip->menus[m];
        for (std::size_t i = 0; i < menu.items.size(); ++i) {
            const MenuItem &item = menu.items[i];
            if (item.commKey && same(item.commKey))
                return FULLMENUNUM(std::uint16_t(m), std::uint16_t(i), NOSUB);
            for (std::size_t s = 0; s < item.subs.size(); ++s)
                if (item.subs[s].commKey && same(item.subs[s].commKey))
                    return FULLMENUNUM(std::uint16_t(m), std::uint16_t(i), std::uint16_t(s));
        }
    }
    return MENUNULL;
}

MenuView MenuPanelView(const MenuBox &box) noexcept
{
    MenuView v;
    v.box = box;
    v.panel = true;
    return v;
}

// Copies what is to be drawn, so that drawing needs no lock. The order is the drawing order, later
// views covering earlier ones.
std::vector<MenuView> MenuSnapshot(MenuStrip *strip, std::uint16_t openMenu, std::uint16_t highlight) noexcept
{
    std::vector<MenuView> views;
    Guard g(gMenuLock);
    if (!strip)
        return views;
    try {
        for (std::size_t m = 0; m < strip->menus.size(); ++m) {
            const Menu &menu = strip->menus[m];
            views.push_back({menu.box, menu.title, 0, 0, true, !menu.enabled, m == openMenu});
        }
        if (openMenu >= strip->menus.size())
            return views;
        // The columns after the titles, which a column moved up to fit on
        // the screen may cover; an open sub-menu after the whole column
        // it lies over.
        const std::uint16_t m = openMenu;
        const Menu &menu = strip->menus[m];
        views.push_back(MenuPanelView(menu.panel));
        const MenuItem *open = nullptr;
        for (std::size_t i = 0; i < menu.items.size(); ++i) {
            const MenuItem &item = menu.items[i];
            // A sub-item's code carries its item's number too, so the item stays lit, and its
            // sub-menu open, while the highlight is on a sub-item.
            const bool lit = ITEMNUM(highlight) == i && MENUNUM(highlight) == m;
            views.push_back({item.box, item.label, item.commKey, item.flags, false,
                             !menu.enabled || !(item.flags & ITEMENABLED), lit, item.bar,
                             FULLMENUNUM(m, std::uint16_t(i), NOSUB), !item.subs.empty()});
            if (lit && !item.subs.empty())
                open = &item;
        }
        for (std::size_t s = 0; open && s < open->subs.size(); ++s) {
            const MenuItem &sub = open->subs[s];
            // The panel goes in once, before the first row, as it would paint over rows drawn
            // earlier.
            if (s == 0)
                views.push_back(MenuPanelView(open->subPanel));
            views.push_back({sub.box, sub.label, sub.commKey, sub.flags, false, !(sub.flags & ITEMENABLED),
                             SUBNUM(highlight) == s, sub.bar, FULLMENUNUM(m, ITEMNUM(highlight), std::uint16_t(s))});
        }
    } catch (...) {
        // Nothing rather than half a menu when memory runs out.
        views.clear();
    }
    return views;
}

} // namespace gui

namespace gui {

void RenderMenuViews(const std::vector<MenuView> &views, BitMap *target, std::int32_t originX,
                     std::int32_t originY, TextFont *font) noexcept
{
    RastPortPtr rp = CreateRastPort(target);
    if (!rp)
        return;
    constexpr Argb kPaper = 0xFFFFFFFF, kInk = 0xFF000000, kGrey = 0xFF888888, kLit = 0xFF6688BB;
    SetDrMd(rp.get(), JAM1);
    // A null font leaves the port's font as it is; the built-in one then serves for widths and the
    // baseline.
    if (font)
        SetFont(rp.get(), font);
    else
        font = const_cast<TextFont *>(BuiltinFont());
    for (const MenuView &v : views) {
        const std::int32_t x0 = v.box.left - originX, y0 = v.box.top - originY;
        // RectFill takes inclusive corners: left 10 and width 20 end at 29.
        const std::int32_t x1 = x0 + v.box.width - 1, y1 = y0 + v.box.height - 1;
        if (v.panel) {
            SetAPenColor(rp.get(), kMenuBorderColour);
            RectFill(rp.get(), x0, y0, x1, y1);
            SetAPenColor(rp.get(), kPaper);
            // The border is what remains of the first fill around this smaller one.
            RectFill(rp.get(), x0 + kMenuBorder, y0 + kMenuBorder, x1 - kMenuBorder, y1 - kMenuBorder);
            continue;
        }
        SetAPenColor(rp.get(), v.highlighted && !v.disabled && !v.bar ? kLit : kPaper);
        RectFill(rp.get(), x0, y0, x1, y1);
        SetAPenColor(rp.get(), kInk);
        if (v.bar) {
            Move(rp.get(), x0 + 2, y0 + v.box.height / 2);
            Draw(rp.get(), x1 - 2, y0 + v.box.height / 2);
            continue;
        }
        const Argb ink = v.disabled ? kGrey : (v.highlighted ? kPaper : kInk);
        // Half of the row's extra height goes above the text: 1 of 2.
        const std::int32_t baseline = y0 + kMenuRowExtra / 2 + font->baseline;
        SetAPenColor(rp.get(), ink);
        if (v.centred) {
            // A text 60 wide in a box of 100 starts at 20; one wider than the box starts at its
            // left edge.
            const std::int32_t x = x0 + std::max(0, (v.box.width - FontTextLength(font, v.label)) / 2);
            // Drawing the text twice, one pixel apart, makes it bold.
            for (std::int32_t smear = 0; smear < 2; ++smear) {
                Move(rp.get(), x + smear, baseline);
                Text(rp.get(), v.label);
            }
            continue;
        }
        // 6 is half of kTitleRoom, which leaves a title equal room on both sides.
        Move(rp.get(), x0 + (v.title ? 6 : kMenuCheckRoom), baseline);
        Text(rp.get(), v.label);
        if (v.hasSub) {
            // A small arrow at the right edge.
            for (std::int32_t i = 0; i < 4; ++i) {
                // Four upright strokes of 7, 5, 3 and 1 pixels make a triangle pointing right.
                Move(rp.get(), x1 - 7 + i, baseline - 7 + i);
                Draw(rp.get(), x1 - 7 + i, baseline - 1 - i);
            }
        }
        if (!v.title && (v.flags & CHECKED)) {
            // A check mark in the left margin.
            Move(rp.get(), x0 + 2, baseline - 3);
            Draw(rp.get(), x0 + 4, baseline);
            Draw(rp.get(), x0 + 9, baseline - 6);
        }
        if (v.commKey) {
            // Shortcuts end a margin short of the row's end, one under the other.
            const char shortcut[] = {'A', '-', v.commKey, 0};
            // x1 + 1 is the row's exclusive right edge. In a row 100 wide a shortcut 24 wide
            // starts at 100 - 12 - 24 = 64.
            Move(rp.get(), x1 + 1 - kMenuEndRoom - FontTextLength(font, shortcut), baseline);
            Text(rp.get(), shortcut);
        }
    }
}

} // namespace gui
