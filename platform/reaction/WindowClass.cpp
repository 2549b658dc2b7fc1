// Window objects: opening and closing around the kept object, iconifying,
// and WindowHandleInput, which turns the window's raw input (buttons, moves,
// keys, wheel) into gadget behaviour and one result word per call.
#include "platform/reaction/ReactionInternal.h"

#include "platform/gui/GuiInternal.h"

#include <algorithm>
#include <cctype>

namespace reaction {
namespace {

using namespace style;

// Raw key codes of key-down events. Key returns releases to the program before it compares against
// any of these, so no test here has to mask the up prefix.
constexpr std::uint16_t kRawTab = 0x42, kRawReturn = 0x44, kRawEnter = 0x43, kRawEsc = 0x45, kRawBackspace = 0x41,
                        kRawDel = 0x46, kRawRight = 0x4E, kRawLeft = 0x4F, kRawSpace = 0x40, kRawUp = 0x4C,
                        kRawDown = 0x4D, kRawHome = 0x70, kRawEnd = 0x71, kRawA = 0x20;
constexpr std::uint16_t kShift = gui::IEQUALIFIER_LSHIFT | gui::IEQUALIFIER_RSHIFT;
// Qualifiers that keep a key from acting as a gadget shortcut. Shift is left out on purpose, so a
// shortcut works with or without it.
constexpr std::uint16_t kCommandKeys = gui::IEQUALIFIER_CONTROL | gui::IEQUALIFIER_LALT | gui::IEQUALIFIER_RALT |
                                       gui::IEQUALIFIER_LCOMMAND | gui::IEQUALIFIER_RCOMMAND;
// Added to whatever classes the program asks for in its spec, since Process can only act on
// messages the window was opened to receive.
constexpr std::uint32_t kOwnIdcmp = gui::IDCMP_MOUSEBUTTONS | gui::IDCMP_MOUSEMOVE | gui::IDCMP_RAWKEY |
                                    gui::IDCMP_CLOSEWINDOW | gui::IDCMP_NEWSIZE | gui::IDCMP_CHANGEWINDOW |
                                    gui::IDCMP_MENUPICK | gui::IDCMP_EXTENDEDMOUSE | gui::IDCMP_GADGETUP;
// What the gadgets themselves need: a program that narrows its window's
// classes (around a requester, say) must not take the clicks from them.
constexpr std::uint32_t kGadgetIdcmp = gui::IDCMP_MOUSEBUTTONS | gui::IDCMP_MOUSEMOVE | gui::IDCMP_NEWSIZE;

// What one message asks for beyond the result: a pop-up to run once the
// toolkit lock is let go, and a hook to call.
struct After {
    // Set means a pop-up must run after the message is replied to. RunPopup checks that the gadget
    // is still alive before using it.
    Object *popupFor = nullptr; // chooser or button with a context menu
    gui::PopupMenu menu;
    // Filled by Process with copies of the message fields, because the message has already been
    // replied to when the hook is called.
    std::optional<HookMessage> hook;
};

// The area left for the layout inside the edges. The size is clamped at zero: with an edge of 4, a
// width of 100 gives 92 and a width of 6 gives 0, not -2.
Box Inset(std::int32_t width, std::int32_t height) noexcept
{
    return {kEdge, kEdge, std::max(0, width - 2 * kEdge), std::max(0, height - 2 * kEdge)};
}

// The window's smallest inner size: its layout's, with the edges around it.
Size WindowMinimum(const WindowData &w) noexcept
{
    // A window without a layout still has a minimum, made of the edges alone.
    Size min = w.layout ? MinSize(*w.layout) : Size{};
    min.width += 2 * kEdge;
    min.height += 2 * kEdge;
    return min;
}

// Places the gadgets for the current window size and redraws the whole window. It does nothing
// while the window is closed, so callers must have the window open for a change of page or layout
// to show.
void Relayout(Object &win) noexcept
{
    WindowData &w = *win.window;
    if (!w.window || !w.layout)
        return;
    const gui::WindowBox b = gui::GetWindowBox(w.window);
    // Never smaller than the layout needs: a gadget may then reach past a
    // window held too small, but none is squeezed over another.
    const Size min = WindowMinimum(w);
    // With a minimum width of 260 and a window held at 200, the layout is arranged for 260 and its
    // right part falls outside the window.
    Arrange(*w.layout, Inset(std::max(b.width, min.width), std::max(b.height, min.height)));
    // A field whose page was turned away takes no more keys.
    if (w.focus && (!Alive(w.focus) || !OnShownPage(*w.focus)))
        w.focus = nullptr;
    // The full redraw also wipes the cursor of a field that lost the focus just above, which is
    // why that code clears the pointer without calling SetFocus.
    RenderWindow(win);
}

// Collects the gadgets afresh on each call. The order of this list is the Tab order, and it also
// decides which gadget wins when two share a shortcut key.
std::vector<Object *> Gadgets(Object &win) noexcept
{
    std::vector<Object *> out;
    if (win.window->layout)
        CollectGadgets(*win.window->layout, out);
    return out;
}

// Moves the keyboard focus, or drops it when gadget is null. Both the old and the new gadget are
// redrawn, so a caller needs no redraw for the change of focus itself.
void SetFocus(Object &win, Object *gadget) noexcept
{
    WindowData &w = *win.window;
    Object *old = w.focus;
    // Returning early keeps the cursor and selection of a field that already has the focus; going
    // on would throw the cursor to the end.
    if (old == gadget)
        return;
    w.focus = gadget;
    // The old gadget may have been disposed of while it had the focus, so it is checked before it
    // is touched.
    if (old && Alive(old)) {
        old->anchor = -1;
        RenderObject(*old);
    }
    if (gadget) {
        // An anchor of -1 means no selection. Otherwise the selection runs between anchor and
        // cursor, in either direction.
        gadget->anchor = -1;
        // A field entered by Tab or shortcut starts with its cursor at the end. For a mouse press,
        // PressField runs afterwards and puts the cursor where the click was.
        if (gadget->cls == ClassId::String || gadget->cls == ClassId::Integer || gadget->cls == ClassId::GetFile)
            gadget->cursor = std::int32_t(gadget->text.size());
        RenderObject(*gadget);
    }
}

// Decides whether keys go to EditKey and whether a press edits text. A read-only field fails this
// test but can still take the focus through tabCycle.
bool Editable(const Object &o) noexcept
{
    return (o.cls == ClassId::String || o.cls == ClassId::Integer || o.cls == ClassId::GetFile) && !o.readOnly &&
           !o.disabled;
}

// The text part of a file gadget: all of it but the button at its right.
bool OnFileButton(const Object &o, std::int32_t x) noexcept
{
    // The button is a square as wide as the box is high: with left 10, width 200 and height 20 it
    // starts at x 190.
    return x >= o.box.left + o.box.width - o.box.height;
}

// Builds the result of a finished gadget action. The id is combined into the result word and the
// value goes out through code; without relVerify the program gets no result, though the gadget's
// own state has changed.
std::uint32_t Up(const Object &o, std::uint16_t value, std::uint16_t &code) noexcept
{
    code = value;
    return o.relVerify ? WMHI_GADGETUP | o.id : WMHI_IGNORE;
}

// Level of a slider for a knob whose left (or top) edge is at pos.
std::int32_t SliderLevelAt(const Object &o, std::int32_t pos) noexcept
{
    const bool level = o.levelText || !o.levelFormat.empty();
    // The level text takes room from the track: above it on a vertical slider, beside it on a
    // horizontal one. The knob's own size comes off too, since its leading edge can travel only
    // that far.
    std::int32_t start, travel;
    if (o.vertical) {
        start = level ? o.box.top + TextHeight(o) + kSpacing : o.box.top;
        travel = o.box.top + o.box.height - start - kKnob;
    } else {
        start = o.box.left;
        travel = o.box.width - (level ? o.levelWidth + kSpacing : 0) - kKnob;
    }
    const std::int32_t range = o.max - o.min;
    // A track with no room or an empty range has just one answer, and this also keeps the division
    // below from dividing by zero.
    if (travel <= 0 || range <= 0)
        return o.min;
    // Doubling both sides and adding travel rounds to nearest in integers: with travel 100, range
    // 10 and an offset of 25, (500 + 100) / 200 gives 3, while an offset of 24 gives 580 / 200,
    // which is 2. The 64-bit product cannot overflow for ordinary sizes.
    const std::int64_t scaled = (std::int64_t(pos - start) * range * 2 + travel) / (2 * std::int64_t(travel));
    const auto at = std::int32_t(std::clamp<std::int64_t>(scaled, 0, range));
    // An inverted slider counts down from max: with min 0, max 10 and step 3 the level is 7.
    return o.invert ? o.max - at : o.min + at;
}

// Converts a knob position to the first visible unit, rounded to nearest. With a length of 110, a
// knob of 10, total 50 and visible 10, travel is 100 and span 40, so an offset of 26 gives (1040 +
// 50) / 100, which is 10.
std::int32_t ScrollerTopAt(const Object &o, std::int32_t pos) noexcept
{
    const Box k = ScrollerKnob(o);
    const std::int32_t length = o.vertical ? o.box.height : o.box.width;
    const std::int32_t size = o.vertical ? k.height : k.width;
    // At least 1, so a knob that fills the whole bar does not cause a division by zero; the span
    // is then what limits the result.
    const std::int32_t travel = std::max(1, length - size);
    // Taking the larger of total and visible first makes the span zero when everything fits, which
    // pins top at 0.
    const std::int32_t span = std::max(0, std::max(o.total, o.visible) - o.visible);
    const std::int32_t rel = pos - (o.vertical ? o.box.top : o.box.left);
    return std::clamp(std::int32_t((std::int64_t(rel) * span + travel / 2) / travel), 0, span);
}

// The list's counterpart of ScrollerTopAt, but rounding down: with travel 100 and span 40, an
// offset of 29 gives 1160 / 100, which is row 11.
std::int32_t ListTopAt(const Object &o, std::int32_t y) noexcept
{
    const ListGeometry g = ListGeometryOf(o);
    const std::int32_t travel = std::max(1, g.bar.height - g.knob.height);
    const std::int32_t span = std::max(0, ListRows(o) - g.rows);
    return std::clamp(std::int32_t(std::int64_t(y - g.bar.top) * span / travel), 0, span);
}

// Moves the first visible row by delta and stops at either end. With 30 rows and 10 visible, top
// stays within 0 to 20, so a page step near the end lands on 20.
void ScrollList(Object &o, std::int32_t delta) noexcept
{
    const std::int32_t span = std::max(0, ListRows(o) - VisibleRows(o));
    o.top = std::clamp(o.top + delta, 0, span);
    RenderObject(o);
}

void BuildChooserMenu(Object &o, gui::PopupMenu &menu) noexcept
{
    // The pop-up is placed by the gadget's box in the window, so it opens at the chooser itself.
    menu.under = gui::WindowBox{o.box.left, o.box.top, o.box.width, o.box.height};
    menu.font = FontOf(o); // the window's, open as long as the window is
    try {
        std::uint32_t i = 0;
        for (exec::Node *n : o.rows) {
            if (std::int32_t(i) >= o.maxLabels)
                break;
            gui::PopupItem item;
            item.label = static_cast<ChooserNode *>(n)->text;
            // The id is the row's index from the top of the list. RunPopup stores the picked id
            // straight into selectedRow, so the two must keep the same counting.
            item.id = i++;
            menu.items.push_back(std::move(item));
        }
    } catch (...) {
        // If memory runs out, the half-built list is dropped, so that a user is not shown some of
        // the choices as if they were all.
        menu.items.clear();
    }
}

// Flattens a menu tree into one list: a submenu becomes a title line followed by its own entries,
// added by the recursive call. Items carry their object's id, which is what the program later
// finds in picks.
void BuildContextMenu(Object &menuObject, gui::PopupMenu &menu) noexcept
{
    try {
        for (Child &c : menuObject.children) {
            if (!c.object)
                continue;
            if (c.object->menuType == T_MENU) {
                gui::PopupItem title;
                title.kind = gui::PopupItem::Kind::Title;
                title.label = c.object->text;
                menu.items.push_back(title);
                BuildContextMenu(*c.object, menu);
            } else {
                gui::PopupItem item;
                item.label = c.object->text;
                item.id = c.object->id;
                menu.items.push_back(std::move(item));
            }
        }
    } catch (...) {
        menu.items.clear();
    }
}

// Does from the keyboard what a click does with the mouse. Key calls it for Space or Return on the
// focused gadget and for shortcuts, so a checkbox toggles at once, with no pressed state and no
// wait for a release.
std::uint32_t Activate(Object &win, Object &g, std::uint16_t &code, After &after) noexcept
{
    switch (g.cls) {
    case ClassId::Button: case ClassId::GetFile: return Up(g, 0, code);
    case ClassId::CheckBox:
        g.selected = !g.selected;
        RenderObject(g);
        return Up(g, g.selected ? 1 : 0, code);
    case ClassId::Chooser:
        // The menu cannot run here, because the toolkit lock is held. It is only prepared, and
        // WindowHandleInput runs it afterwards.
        after.popupFor = &g;
        BuildChooserMenu(g, after.menu);
        return WMHI_IGNORE;
    case ClassId::String: case ClassId::Integer:
        SetFocus(win, &g);
        return WMHI_IGNORE;
    default:
        SetFocus(win, &g);
        return WMHI_IGNORE;
    }
}

// A press in a list: on its bar it grabs the knob or pages; on a row it
// selects (Shift toggles in a multi-select list) and tells a double-click.
std::uint32_t PressList(WindowData &w, Object *g, std::int32_t x, std::int32_t y, std::uint64_t time,
                        std::uint16_t qual) noexcept
{
    const ListGeometry lg = ListGeometryOf(*g);
    if (g->verticalProp && lg.bar.Contains(x, y)) {
        if (lg.knob.Contains(x, y)) {
            // A grab of zero or more is the pointer's distance from the knob's top. Drag subtracts
            // it, so the knob does not jump when the pointer first moves.
            g->grab = y - lg.knob.top;
        } else {
            // A press beside the knob pages by the number of visible rows. The gadget is then let
            // go, so later moves do not drag and the release reports nothing.
            ScrollList(*g, y < lg.knob.top ? -lg.rows : lg.rows);
            w.held = nullptr;
        }
        return WMHI_IGNORE;
    }
    const std::int32_t row = g->top + (y - lg.body.top) / RowHeight(*g);
    const SourceHold hold(*g);
    // The test against the body's top is needed because integer division rounds toward zero: a
    // press a few pixels above the body would otherwise count as the first visible row. A press
    // below the last row is dropped too, and without the hold no selection changes.
    if (y < lg.body.top || row >= ListRows(*g) || !hold.held()) {
        w.held = nullptr;
        return WMHI_IGNORE;
    }
    if (g->multiSelect && (qual & kShift)) {
        ListSelect(*g, row, !ListSelected(*g, row));
    } else {
        // A plain click leaves exactly one row selected. Only rows whose state differs are
        // changed, and the clicked row is set even if it was selected before.
        for (std::int32_t i = 0; i < ListRows(*g); ++i)
            if (i != row && ListSelected(*g, i))
                ListSelect(*g, i, false);
        ListSelect(*g, row, true);
    }
    // Times are kept as one count of microseconds and split for the double-click test: 5250000
    // becomes 5 seconds and 250000 microseconds.
    const std::uint32_t s = std::uint32_t(time / 1000000), us = std::uint32_t(time % 1000000);
    const std::uint32_t s0 = std::uint32_t(g->lastClickTime / 1000000), us0 = std::uint32_t(g->lastClickTime % 1000000);
    // Both clicks must fall on the same row; two quick clicks on different rows are two normal
    // ones. The program learns which kind it was from relEvent, since the result word looks the
    // same for both.
    g->relEvent = row == g->lastClickRow && gui::DoubleClick(s0, us0, s, us) ? LBRE_DOUBLECLICK : LBRE_NORMAL;
    // A double-click ends the pair: a third click starts a new one.
    g->lastClickRow = g->relEvent == LBRE_DOUBLECLICK ? -1 : row;
    g->lastClickTime = time;
    g->selectedRow = row;
    g->grab = -2; // a row was clicked: report it at release
    RenderObject(*g);
    return WMHI_IGNORE;
}

// A press on a click tab turns to the page of the tab under it.
std::uint32_t PressClickTab(Object &win, Object *g, std::int32_t x, std::int32_t y, std::uint16_t &code) noexcept
{
    // Walks the tabs from the left, adding up their widths, until one covers x. The width of a tab
    // is its label without the underscore mark plus an edge on each side.
    std::int32_t left = g->box.left;
    for (std::size_t i = 0; i < g->rows.size(); ++i) {
        const std::int32_t width = gui::FontTextLength(win.window->font,
                                                       StripUnderscore(static_cast<ClickTabNode *>(g->rows[i])->text, nullptr)) +
                                   2 * kEdge;
        // The height limit keeps presses on the page below the tab row from turning pages.
        if (x >= left && x < left + width && y < g->box.top + TextHeight(*g) + style::Px(12)) {
            g->page = std::int32_t(i);
            // The group that holds the pages is optional. It must be switched before Relayout,
            // which arranges the new page and drops the focus of a field on the old one.
            if (g->pageGroup)
                g->pageGroup->page = g->page;
            Relayout(win);
            return Up(*g, std::uint16_t(i), code);
        }
        left += width;
    }
    return WMHI_IGNORE;
}

// A press in a text field puts the cursor on the character boundary nearest
// the click; the third press in a row selects the whole text.
void PressField(Object &win, Object *g, std::int32_t x, std::uint64_t time) noexcept
{
    const std::uint64_t last = g->fieldClickTime;
    // The check on fieldClicks makes a fresh count start after it was reset, however soon the next
    // click comes.
    const bool again = g->fieldClicks > 0 && gui::DoubleClick(std::uint32_t(last / 1000000), std::uint32_t(last % 1000000),
                                                               std::uint32_t(time / 1000000), std::uint32_t(time % 1000000));
    g->fieldClicks = again ? g->fieldClicks + 1 : 1;
    g->fieldClickTime = time;
    g->anchor = -1;
    // Anchor at 0 and cursor at the end select the whole text. The count returns to 0, so a fourth
    // quick click just places the cursor again.
    if (g->fieldClicks >= 3 && Editable(*g)) {
        g->fieldClicks = 0;
        g->anchor = 0;
        g->cursor = std::int32_t(g->text.size());
        RenderObject(*g);
        return;
    }
    const std::int32_t rel = x - g->box.left - kPad;
    // Text is measured from scroll, the first character shown. A click left of the text therefore
    // gives scroll, and one past the end gives the text's full length.
    std::int32_t best = g->scroll;
    for (std::int32_t i = g->scroll; i <= std::int32_t(g->text.size()); ++i) {
        const std::int32_t wdt = gui::FontTextLength(win.window->font,
                                                     std::string_view(g->text).substr(std::size_t(g->scroll), std::size_t(i - g->scroll)));
        if (wdt <= rel)
            best = i;
    }
    g->cursor = best;
    RenderObject(*g);
}

// Handles the left button going down. The pressed gadget is recorded in held, through which Drag
// and Release find it; cases that finish at once clear held again, so the coming release does
// nothing for them.
std::uint32_t Press(Object &win, Object *g, std::int32_t x, std::int32_t y, std::uint64_t time, std::uint16_t qual,
                    std::uint16_t &code, After &after) noexcept
{
    WindowData &w = *win.window;
    // A press on empty ground or on a disabled gadget ends text editing.
    if (!g || g->disabled) {
        SetFocus(win, nullptr);
        return WMHI_IGNORE;
    }
    w.held = g;
    // The focus must move before the gadget handles the press: SetFocus puts a field's cursor at
    // the end, and PressField then corrects it.
    if (Editable(*g) || g->tabCycle)
        SetFocus(win, g);
    else
        SetFocus(win, nullptr);
    switch (g->cls) {
    case ClassId::Button: case ClassId::CheckBox:
        g->pressed = true;
        RenderObject(*g);
        // An immediate gadget reports the press itself and its release separately; others stay
        // silent until Release.
        if (g->immediate) {
            code = 0;
            return WMHI_GADGETDOWN | g->id;
        }
        return WMHI_IGNORE;
    case ClassId::GetFile:
        if (Editable(*g) && !OnFileButton(*g, x)) {
            PressField(win, g, x, time);
            w.held = nullptr;
            return WMHI_IGNORE;
        }
        // A press on the text of a field that cannot be edited leaves pressed false, so Release
        // reports nothing for it.
        g->pressed = OnFileButton(*g, x);
        RenderObject(*g);
        return WMHI_IGNORE;
    case ClassId::Slider: {
        const Box k = SliderKnob(*g);
        if (k.Contains(x, y)) {
            g->grab = g->vertical ? y - k.top : x - k.left;
        } else {
            // Off the knob, the knob is centred under the pointer and counts as grabbed there, so
            // the same press can go on as a drag.
            g->grab = kKnob / 2;
            g->level = SliderLevelAt(*g, (g->vertical ? y : x) - g->grab);
        }
        RenderObject(*g);
        // The level is cut to 16 bits here, so a negative one arrives wrapped: -1 becomes 65535.
        code = std::uint16_t(g->level);
        return g->immediate ? WMHI_GADGETDOWN | g->id : WMHI_IGNORE;
    }
    case ClassId::Scroller: {
        const Box k = ScrollerKnob(*g);
        if (k.Contains(x, y)) {
            g->grab = g->vertical ? y - k.top : x - k.left;
        } else {
            // A press beside the knob moves by one visible page, kept between 0 and the last full
            // page. The gadget stays held, so the new position is still reported at release.
            const bool before = g->vertical ? y < k.top : x < k.left;
            g->top = std::clamp(g->top + (before ? -g->visible : g->visible), 0, std::max(0, g->total - g->visible));
        }
        RenderObject(*g);
        code = std::uint16_t(g->top);
        return g->immediate ? WMHI_GADGETDOWN | g->id : WMHI_IGNORE;
    }
    case ClassId::ListBrowser:
        return PressList(w, g, x, y, time, qual);
    case ClassId::Chooser:
        // The pop-up takes over the mouse handling, so the gadget is not kept as held; its result
        // comes from RunPopup.
        w.held = nullptr;
        after.popupFor = g;
        BuildChooserMenu(*g, after.menu);
        return WMHI_IGNORE;
    case ClassId::ClickTab:
        w.held = nullptr;
        return PressClickTab(win, g, x, y, code);
    case ClassId::String: case ClassId::Integer:
        PressField(win, g, x, time);
        w.held = nullptr;
        return WMHI_IGNORE;
    default:
        w.held = nullptr;
        return WMHI_IGNORE;
    }
}

// Handles a pointer move. With nothing held it only updates hover faces; otherwise it goes to the
// held gadget, wherever the pointer is. Only the slider reports while moving; the scroller and the
// list redraw and leave any report to Release.
std::uint32_t Drag(Object &win, std::int32_t x, std::int32_t y, std::uint16_t &code) noexcept
{
    WindowData &w = *win.window;
    Object *g = w.held;
    if (!g || !Alive(g)) {
        // Hover: only faces that show it.
        if (w.layout) {
            Object *hit = HitTest(*w.layout, x, y);
            // Goes through all gadgets, so that the one the pointer has left is reset too. Only
            // those whose state changes are redrawn, as this runs on every move.
            for (Object *o : Gadgets(win))
                if ((o->cls == ClassId::Button || o->cls == ClassId::Chooser) && o->hover != (o == hit)) {
                    o->hover = o == hit;
                    RenderObject(*o);
                }
        }
        return WMHI_IGNORE;
    }
    switch (g->cls) {
    case ClassId::Button: case ClassId::CheckBox: {
        // Leaving the gadget with the button down lifts its face and coming back presses it again,
        // which lets the user back out of a click.
        const bool inside = g->box.Contains(x, y);
        if (g->pressed != inside) {
            g->pressed = inside;
            RenderObject(*g);
        }
        return WMHI_IGNORE;
    }
    case ClassId::Slider: {
        if (g->grab < 0)
            return WMHI_IGNORE;
        const std::int32_t level = SliderLevelAt(*g, (g->vertical ? y : x) - g->grab);
        // Many pointer positions map to the same level, so the program hears of a move only when
        // the level really changes.
        if (level == g->level)
            return WMHI_IGNORE;
        g->level = level;
        RenderObject(*g);
        code = std::uint16_t(level);
        return WMHI_MOUSEMOVE | g->id;
    }
    case ClassId::Scroller:
        if (g->grab >= 0) {
            const std::int32_t top = ScrollerTopAt(*g, (g->vertical ? y : x) - g->grab);
            if (top != g->top) {
                g->top = top;
                RenderObject(*g);
            }
        }
        return WMHI_IGNORE;
    case ClassId::ListBrowser:
        // Only a grabbed knob scrolls. The -2 that marks a clicked row is negative, so moving
        // after a row click leaves the list still.
        if (g->grab >= 0) {
            const std::int32_t top = ListTopAt(*g, y - g->grab);
            if (top != g->top) {
                g->top = top;
                RenderObject(*g);
            }
        }
        return WMHI_IGNORE;
    default:
        return WMHI_IGNORE;
    }
}

// Ends a press. Buttons and checkboxes act only if the pointer is still inside, while sliders and
// scrollers report wherever it was let go.
std::uint32_t Release(Object &win, std::int32_t x, std::int32_t y, std::uint16_t &code) noexcept
{
    WindowData &w = *win.window;
    // Taking held and clearing it in one step ensures that no return below leaves a gadget held.
    Object *g = std::exchange(w.held, nullptr);
    if (!g || !Alive(g))
        return WMHI_IGNORE;
    const bool inside = g->box.Contains(x, y);
    switch (g->cls) {
    case ClassId::Button: case ClassId::GetFile: {
        const bool was = g->pressed;
        g->pressed = false;
        RenderObject(*g);
        return was && inside ? Up(*g, 0, code) : WMHI_IGNORE;
    }
    case ClassId::CheckBox:
        g->pressed = false;
        if (!inside) {
            RenderObject(*g);
            return WMHI_IGNORE;
        }
        g->selected = !g->selected;
        RenderObject(*g);
        return Up(*g, g->selected ? 1 : 0, code);
    case ClassId::Slider:
        // Always reported: a gadget-down is followed by its gadget-up.
        g->grab = -1;
        RenderObject(*g);
        return Up(*g, std::uint16_t(g->level), code);
    case ClassId::Scroller:
        g->grab = -1;
        RenderObject(*g);
        return Up(*g, std::uint16_t(g->top), code);
    case ClassId::ListBrowser: {
        // Must be read before grab is reset, since -2 is the only sign that a row was clicked and
        // not the bar's knob.
        const bool row = g->grab == -2;
        g->grab = -1;
        RenderObject(*g);
        return row ? Up(*g, std::uint16_t(g->selectedRow), code) : WMHI_IGNORE;
    }
    default:
        return WMHI_IGNORE;
    }
}

// Removes the selected run, if any; true when there was one.
bool EraseSelection(Object &g) noexcept
{
    // An anchor equal to the cursor is an empty selection. It is cleared as well, so that later
    // cursor moves do not stretch it.
    if (g.anchor < 0 || g.anchor == g.cursor) {
        g.anchor = -1;
        return false;
    }
    // The run can have been made in either direction. With anchor 4 and cursor 1, three characters
    // from position 1 go and the cursor ends at 1.
    const std::int32_t from = std::min(g.anchor, g.cursor), to = std::max(g.anchor, g.cursor);
    g.text.erase(std::size_t(from), std::size_t(to - from));
    g.cursor = from;
    g.anchor = -1;
    return true;
}

// A key while a text field edits: every key stays with the field (none
// reaches the window's shortcuts) but Tab, which moves the focus on.
std::uint32_t EditKey(Object &win, Object &g, std::uint16_t raw, std::uint16_t qual, std::uint16_t &code) noexcept
{
    std::string &t = g.text;
    // The text can change between keys without the cursor following, so both positions are brought
    // back into range before they index the string.
    g.cursor = std::clamp(g.cursor, 0, std::int32_t(t.size()));
    if (g.anchor > std::int32_t(t.size()))
        g.anchor = -1;
    const bool control = qual & gui::IEQUALIFIER_CONTROL;
    switch (raw) {
    case kRawReturn: case kRawEnter:
        SetFocus(win, nullptr);
        if (g.cls == ClassId::Integer) {
            // The typed number is read and limited, then written back as text, so the field shows
            // what the program will get: with min 1 and max 10, "42" becomes "10". Text that holds
            // no number counts as 0 before the limits apply.
            g.level = std::clamp(std::atoi(t.c_str()), g.min, g.max);
            t = std::to_string(g.level);
            RenderObject(g);
        }
        // A file gadget tells its typed text (1) from its button (0).
        return Up(g, g.cls == ClassId::GetFile ? 1 : 0, code);
    case kRawEsc: SetFocus(win, nullptr); return WMHI_IGNORE;
    case kRawLeft:
        // With a selection, the arrow only collapses it to its left end and does not move a
        // further character; the right arrow does the same at the other end.
        if (g.anchor >= 0 && g.anchor != g.cursor)
            g.cursor = std::min(g.anchor, g.cursor);
        else
            g.cursor = std::max(0, g.cursor - 1);
        g.anchor = -1;
        break;
    case kRawRight:
        if (g.anchor >= 0 && g.anchor != g.cursor)
            g.cursor = std::max(g.anchor, g.cursor);
        else
            g.cursor = std::min(std::int32_t(t.size()), g.cursor + 1);
        g.anchor = -1;
        break;
    case kRawHome: g.cursor = 0; g.anchor = -1; break;
    case kRawEnd: g.cursor = std::int32_t(t.size()); g.anchor = -1; break;
    case kRawBackspace:
        // Erasing a selection uses up the key; a single character goes only when there was none.
        if (!EraseSelection(g) && g.cursor > 0) {
            t.erase(std::size_t(g.cursor - 1), 1);
            --g.cursor;
        }
        break;
    case kRawDel:
        if (!EraseSelection(g) && g.cursor < std::int32_t(t.size()))
            t.erase(std::size_t(g.cursor), 1);
        break;
    default: {
        // Control with A selects everything. It has to be caught before the key is mapped to a
        // character below.
        if (control && raw == kRawA) {
            g.anchor = 0;
            g.cursor = std::int32_t(t.size());
            break;
        }
        char c = 0;
        // Keys that give no single character, and control characters, change nothing but are still
        // kept from the window's shortcuts.
        if (gui::MapRawKey(raw, qual, &c, 1) != 1 || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return WMHI_IGNORE;
        if (g.cls == ClassId::Integer && !(std::isdigit(static_cast<unsigned char>(c)) || (c == '-' && g.cursor == 0)))
            return WMHI_IGNORE;
        // The selection goes before the length check, so a full field can still be typed over:
        // with a limit of 5 and "hello", typing x over "ell" first leaves "ho" and then gives
        // "hxo".
        const bool replaced = EraseSelection(g);
        if (g.maxChars > 0 && std::int32_t(t.size()) >= g.maxChars) {
            // Text longer than its limit can still be too long after the erase; the shortened text
            // must then be drawn even though the character is refused.
            if (replaced)
                RenderObject(g);
            return WMHI_IGNORE;
        }
        try {
            t.insert(t.begin() + g.cursor, c);
        } catch (...) {
            return WMHI_IGNORE;
        }
        ++g.cursor;
        break;
    }
    }
    RenderObject(g);
    return WMHI_IGNORE;
}

std::uint32_t Key(Object &win, std::uint16_t raw, std::uint16_t qual, std::uint16_t &code, After &after) noexcept
{
    WindowData &w = *win.window;
    // Kept for releases as well and before anything is handled, so it names the last key even when
    // a gadget used it up.
    w.lastKey = {raw, qual};
    code = raw;
    // Key releases always go to the program, even while a field is being edited.
    if (raw & gui::IECODE_UP_PREFIX)
        return WMHI_RAWKEY | raw;
    Object *focus = w.focus && Alive(w.focus) ? w.focus : nullptr;
    // Tab is held back from the field so that it reaches the cycling code below.
    if (focus && Editable(*focus) && raw != kRawTab)
        return EditKey(win, *focus, raw, qual, code);
    if (raw == kRawTab) {
        std::vector<Object *> cycle;
        for (Object *o : Gadgets(win))
            if ((o->tabCycle || Editable(*o)) && !o->disabled)
                cycle.push_back(o);
        if (cycle.empty())
            return WMHI_RAWKEY | raw;
        auto it = std::find(cycle.begin(), cycle.end(), focus);
        std::size_t i = it == cycle.end() ? 0 : std::size_t(it - cycle.begin());
        // Adding the size before taking one off keeps the unsigned index from wrapping: with three
        // gadgets, Shift from index 0 goes to (0 + 3 - 1) % 3, which is 2.
        if (it != cycle.end())
            i = (qual & kShift) ? (i + cycle.size() - 1) % cycle.size() : (i + 1) % cycle.size();
        else if (qual & kShift)
            i = cycle.size() - 1;
        SetFocus(win, cycle[i]);
        return WMHI_IGNORE;
    }
    if (focus && (raw == kRawSpace || raw == kRawReturn || raw == kRawEnter))
        return Activate(win, *focus, code, after);
    if (focus && focus->cls == ClassId::ListBrowser && (raw == kRawUp || raw == kRawDown)) {
        ScrollList(*focus, raw == kRawUp ? -1 : 1);
        return WMHI_IGNORE;
    }
    char c = 0;
    // Mapped without qualifiers and then lowered, so Shift makes no difference. A gadget's key
    // must therefore be stored in lower case to match.
    if (!(qual & kCommandKeys) && gui::MapRawKey(raw, 0, &c, 1) == 1) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
        for (Object *o : Gadgets(win))
            if (o->key == c && !o->disabled)
                return Activate(win, *o, code, after);
    }
    // A key that nothing here used is handed to the program, which finds the raw code in both the
    // result and code.
    return WMHI_RAWKEY | raw;
}

// Scrolls what lies under the pointer, whether or not it has the focus. A list moves three rows
// per wheel step and stops at its ends.
std::uint32_t Wheel(Object &win, std::int32_t x, std::int32_t y, std::int32_t dy) noexcept
{
    WindowData &w = *win.window;
    Object *g = w.layout ? HitTest(*w.layout, x, y) : nullptr;
    if (!g || g->disabled)
        return WMHI_IGNORE;
    if (g->cls == ClassId::ListBrowser) {
        ScrollList(*g, dy * 3);
    } else if (g->cls == ClassId::TextEditor) {
        g->top = std::max(0, g->top + dy);
        RenderObject(*g);
    }
    return WMHI_IGNORE;
}

// Returns the gadget under the pointer that has a usable context menu, or null. The menu object is
// checked on its own, as it can be gone while the gadget remains.
Object *ContextMenuAt(Object &win, std::int32_t x, std::int32_t y) noexcept
{
    Object *g = win.window->layout ? HitTest(*win.window->layout, x, y) : nullptr;
    return g && g->contextMenu && Alive(g->contextMenu) && !g->disabled ? g : nullptr;
}

// Turns one message into a result and, in after, the work that must wait for the lock. The caller
// holds the lock and has checked that the object still owns the window the message came from.
std::uint32_t Process(Object &win, gui::IntuiMessage &m, std::uint16_t &code, After &after) noexcept
{
    WindowData &w = *win.window;
    w.qualifier = m.qualifier;
    // The hook gets the message as it arrived: the copy is taken before the menu case below can
    // change its code.
    if (w.hook && (w.hookBits & m.cls))
        after.hook = HookMessage{m.cls, m.code, m.qualifier, m.mouseX, m.mouseY, m.key.keyClass, m.key.usage};
    const std::uint64_t time = std::uint64_t(m.seconds) * 1000000 + m.micros;
    switch (m.cls) {
    case gui::IDCMP_CLOSEWINDOW: return WMHI_CLOSEWINDOW;
    case gui::IDCMP_GADGETUP:
        // Only the host's minimise button sends these here; without an
        // iconify gadget the window just stays minimised.
        return m.code == gui::kIconifyGadgetCode && w.iconifyGadget ? WMHI_ICONIFY : WMHI_IGNORE;
    case gui::IDCMP_NEWSIZE: Relayout(win); return WMHI_IGNORE;
    case gui::IDCMP_MENUPICK:
        // A pick of the strip: no pop-up produced it.
        w.menuSource = nullptr;
        code = m.code;
        return WMHI_MENUPICK | m.code;
    case gui::IDCMP_MENUVERIFY:
        if (Object *g = ContextMenuAt(win, m.mouseX, m.mouseY)) {
            // Written into the message itself, so the sender sees it at the reply and does not
            // open the window's own menus over the context menu. The reply must therefore come
            // after Process.
            m.code = gui::MENUCANCEL;
            after.popupFor = g;
            BuildContextMenu(*g->contextMenu, after.menu);
        }
        return WMHI_IGNORE;
    case gui::IDCMP_MOUSEBUTTONS: {
        HintHide(win);
        Object *hit = w.layout ? HitTest(*w.layout, m.mouseX, m.mouseY) : nullptr;
        switch (m.code) {
        case gui::SELECTDOWN: return Press(win, hit, m.mouseX, m.mouseY, time, m.qualifier, code, after);
        case gui::SELECTUP: return Release(win, m.mouseX, m.mouseY, code);
        case gui::MENUDOWN:
            if (Object *g = ContextMenuAt(win, m.mouseX, m.mouseY)) {
                after.popupFor = g;
                BuildContextMenu(*g->contextMenu, after.menu);
            }
            return WMHI_IGNORE;
        default: return WMHI_IGNORE;
        }
    }
    case gui::IDCMP_MOUSEMOVE:
        // Hints are tracked only while no gadget is held, so none appears in the middle of a drag.
        if (!w.held)
            HintPointer(win, m.mouseX, m.mouseY, time);
        return Drag(win, m.mouseX, m.mouseY, code);
    case gui::IDCMP_RAWKEY: HintHide(win); return Key(win, m.code, m.qualifier, code, after);
    case gui::IDCMP_EXTENDEDMOUSE: HintHide(win); return Wheel(win, m.mouseX, m.mouseY, m.wheel.wheelY);
    default: return WMHI_IGNORE;
    }
}

// Runs a pop-up asked for by a message; the toolkit lock is not held.
std::uint32_t RunPopup(Object *win, After &after, std::uint16_t &code) noexcept
{
    // Copied out while the lock is held, since the window data must not be read once it is
    // released.
    gui::Window *host;
    {
        ToolkitGuard g(Toolkit().lock);
        if (!Alive(win) || !Alive(after.popupFor) || !win->window->window)
            return WMHI_IGNORE;
        host = win->window->window;
    }
    const std::optional<std::uint32_t> pick = gui::OpenPopupMenu(host, after.menu);
    ToolkitGuard g(Toolkit().lock);
    Object *gadget = after.popupFor;
    // The pop-up ran without the lock, so the window object or the gadget may have been disposed
    // of meanwhile; nothing checked before it still counts.
    if (!Alive(win) || !Alive(gadget))
        return WMHI_IGNORE;
    if (gadget->cls == ClassId::Chooser) {
        if (!pick)
            return WMHI_IGNORE;
        gadget->selectedRow = std::int32_t(*pick);
        RenderObject(*gadget);
        return Up(*gadget, std::uint16_t(*pick), code);
    }
    Object *menu = gadget->contextMenu;
    if (!Alive(menu))
        return WMHI_IGNORE;
    // Old picks go even when the menu was cancelled, so the program cannot mistake an earlier
    // choice for a new one.
    menu->picks.clear();
    if (pick) {
        try {
            menu->picks.push_back(*pick);
        } catch (...) {
        }
    }
    // Tells the program which menu object holds the picks. A later pick from the window's strip
    // sets it back to null.
    win->window->menuSource = menu;
    // The code names nothing of the window's strip, so that strip handlers pass it by.
    code = gui::MENUNULL;
    return pick ? WMHI_MENUPICK | gui::MENUNULL : WMHI_IGNORE;
}

} // namespace

gui::Window *WindowOpen(Object *obj) noexcept
{
    ToolkitGuard g(Toolkit().lock);
    if (!Alive(obj) || !obj->window)
        return nullptr;
    WindowData &w = *obj->window;
    // Opening an open window changes nothing and returns the same window.
    if (w.window)
        return w.window;
    // An iconified object is brought back by opening it, so its icon goes first and the state is
    // cleared.
    if (w.icon) {
        gui::RemoveAppIcon(w.icon);
        w.icon = nullptr;
        w.iconified = false;
    }
    {
        // The style's size comes from the screen the window opens on.
        gui::Screen *screen = w.spec.screen ? w.spec.screen : gui::LockPubScreen("");
        Toolkit().hostScale = std::max(1, gui::GetScreenInfo(screen).scale);
        if (!w.spec.screen)
            gui::UnlockPubScreen(screen);
    }
    if (!w.font)
        w.font = OpenStyleFont({"DejaVuSans.font", kFontSize, 0, 0});
    if (!w.boldFont)
        w.boldFont = OpenStyleFont({"DejaVuSans-Bold.font", kFontSize, 0, 0});
    SetOwner(w.layout, obj);
    const Size min = WindowMinimum(w);
    // The sizes are raised in a copy, so the limits worked out for this opening do not alter the
    // kept spec.
    gui::NewWindow nw = w.spec;
    nw.width = std::max(nw.width, min.width);
    nw.height = w.lockHeight ? min.height : std::max(nw.height, min.height);
    nw.minWidth = min.width;
    nw.minHeight = min.height;
    // With the minimum and maximum height equal, the user can change only the width.
    if (w.lockHeight)
        nw.maxHeight = min.height;
    if (w.centred) {
        gui::Screen *screen = nw.screen ? nw.screen : gui::LockPubScreen("");
        const gui::ScreenInfo si = gui::GetScreenInfo(screen);
        // On a screen 1920 wide, a window of 600 starts at 660. A window larger than the screen
        // starts at 0, so its title bar and top left corner stay in reach.
        nw.left = std::max(0, (si.width - nw.width) / 2);
        nw.top = std::max(0, (si.height - nw.height) / 2);
        if (!nw.screen)
            gui::UnlockPubScreen(screen);
    }
    // Menu verification is asked for only with a strip. Without one, the right button arrives as a
    // plain button message, which Process answers with the same context menu.
    nw.idcmp |= kOwnIdcmp | (w.strip ? gui::IDCMP_MENUVERIFY : 0u);
    nw.flags |= gui::WFLG_REPORTMOUSE;
    nw.port = w.sharedPort;
    nw.userData = obj;
    w.window = gui::OpenWindow(nw);
    gui::SetGadgetIDCMP(w.window, kGadgetIdcmp);
    if (!w.window) {
        gui::CloseFont(w.font);
        gui::CloseFont(w.boldFont);
        // Cleared pointers make the next attempt open the fonts again.
        w.font = w.boldFont = nullptr;
        return nullptr;
    }
    if (w.strip)
        (void)gui::SetMenuStrip(w.window, w.strip);
    // Busy is a state of the object and may have been set while no window was open, so it is
    // applied to each new window.
    if (w.busy)
        gui::SetWindowPointer(w.window, gui::PointerKind::Busy);
    // Comes last, because it needs the window and its real size.
    Relayout(*obj);
    return w.window;
}

// Closes the window or takes its icon away, and keeps the object for a later open. Calling it on a
// closed object does nothing.
void WindowClose(Object *obj) noexcept
{
    ToolkitGuard g(Toolkit().lock);
    if (!Alive(obj) || !obj->window)
        return;
    WindowData &w = *obj->window;
    if (w.icon) {
        gui::RemoveAppIcon(w.icon);
        w.icon = nullptr;
        w.iconified = false;
    }
    if (!w.window)
        return;
    const gui::WindowBox b = gui::GetWindowBox(w.window);
    // The object keeps its last box for the next open and for GetAttr.
    w.spec.left = b.left;
    w.spec.top = b.top;
    w.spec.width = w.lastWidth = b.width;
    w.spec.height = w.lastHeight = b.height;
    // The kept position would be lost if the next open centred the window again.
    w.centred = false;
    // No gadget is redrawn here, since the window is about to vanish.
    w.focus = w.held = nullptr;
    // The strip belongs to the object and outlives the window, so it is detached before the window
    // closes.
    if (w.strip)
        gui::ClearMenuStrip(w.window);
    HintHide(*obj);
    w.hint.shown = false;
    gui::CloseWindow(w.window);
    w.window = nullptr;
    gui::CloseFont(w.font);
    gui::CloseFont(w.boldFont);
    w.font = w.boldFont = nullptr;
}

// Replaces the window with an icon and returns true if the object is iconified afterwards. It
// calls WindowClose with the lock held, which takes the lock again, so the lock has to be
// re-entrant.
bool WindowIconify(Object *obj) noexcept
{
    ToolkitGuard g(Toolkit().lock);
    if (!Alive(obj) || !obj->window)
        return false;
    WindowData &w = *obj->window;
    if (w.iconified)
        return true;
    exec::MsgPort *port = w.sharedPort;
    // Without a shared port the object makes one of its own at the first need and keeps it for
    // later icons.
    if (!port) {
        if (!w.iconPort)
            w.iconPort = exec::MakeMsgPort();
        port = w.iconPort.get();
    }
    if (!port)
        return false;
    const std::string text = w.iconTitle.empty() ? w.spec.title : w.iconTitle;
    WindowClose(obj);
    // The icon is made after the close, because WindowClose removes any icon it finds. The object
    // is passed along so that WindowHandleInput can pick out this icon's messages on a shared
    // port.
    w.icon = gui::AddAppIcon(0, obj, text, port, nullptr);
    w.iconified = w.icon != nullptr;
    return w.iconified;
}

// Returns one result per call, so a program calls it until it gets WMHI_LASTMSG. Messages that
// mean nothing to the program are used up inside the loop. The lock is taken in short stretches,
// and never held while the hook or a pop-up runs, so the object is checked again each time.
std::uint32_t WindowHandleInput(Object *obj, std::uint16_t *codeOut) noexcept
{
    std::uint16_t scratch = 0;
    std::uint16_t &code = codeOut ? *codeOut : scratch;
    for (;;) {
        gui::Window *host = nullptr;
        {
            ToolkitGuard g(Toolkit().lock);
            if (!Alive(obj) || !obj->window)
                return WMHI_LASTMSG;
            WindowData &w = *obj->window;
            // While iconified there is no window to read from; the one event is a message from the
            // icon, which opens the window again.
            if (w.iconified) {
                exec::MsgPort *port = w.sharedPort ? w.sharedPort : w.iconPort.get();
                gui::AppMessage *am = gui::TakeAppMessage(port, obj);
                if (!am)
                    return WMHI_LASTMSG;
                exec::ReplyMsg(am);
                code = 0;
                (void)WindowOpen(obj);
                return WMHI_UNICONIFY;
            }
            host = w.window;
        }
        if (!host)
            return WMHI_LASTMSG;
        gui::IntuiMessage *m = gui::TakeWindowMessage(host);
        if (!m)
            return WMHI_LASTMSG;
        After after;
        std::uint32_t result;
        {
            ToolkitGuard g(Toolkit().lock);
            // The window could have been closed or replaced between fetching the message and
            // taking the lock; such a message is replied to but not acted on.
            result = Alive(obj) && obj->window && obj->window->window == host ? Process(*obj, *m, code, after)
                                                                              : WMHI_IGNORE;
        }
        // The message must not be touched after this. Replying before the hook and the pop-up
        // keeps the sender from waiting on either.
        exec::ReplyMsg(m);
        if (after.hook) {
            WindowHook hook;
            {
                ToolkitGuard g(Toolkit().lock);
                // The hook is copied under the lock and called without it, so it may close the
                // window or change the hook while it runs.
                if (Alive(obj))
                    hook = obj->window->hook;
            }
            if (hook) {
                try {
                    // An exception from the program's hook stops here, since leaving this noexcept
                    // function would end the program.
                    hook(*after.hook);
                } catch (...) {
                }
            }
        }
        // The pop-up's outcome replaces the message's own result, which is WMHI_IGNORE wherever a
        // pop-up is asked for.
        if (after.popupFor)
            result = RunPopup(obj, after, code);
        if (result != WMHI_IGNORE)
            return result;
    }
}

// Called after a change to the layout, to bring the limits and the gadgets up to date. A closed
// window needs nothing, as WindowOpen works the minimum out anew.
void WindowRethink(Object *obj) noexcept
{
    ToolkitGuard g(Toolkit().lock);
    if (!Alive(obj) || !obj->window || !obj->window->window)
        return;
    WindowData &w = *obj->window;
    const Size min = WindowMinimum(w);
    // The limits follow the layout; a window below them grows to them.
    (void)gui::WindowLimits(w.window, min.width, min.height, 0, w.lockHeight ? min.height : 0);
    Relayout(*obj);
}

void WindowToFront(Object *obj) noexcept
{
    ToolkitGuard g(Toolkit().lock);
    if (Alive(obj) && obj->window && obj->window->window)
        gui::WindowToFront(obj->window->window);
}

bool ActivateLayoutGadget(Object *obj, Object *gadget) noexcept
{
    ToolkitGuard g(Toolkit().lock);
    // The gadget must belong to this window, and its owner is set when the window is opened. A
    // disabled gadget is refused, just as a press on one gives it no focus.
    if (!Alive(obj) || !Alive(gadget) || !obj->window || gadget->owner != obj || gadget->disabled)
        return false;
    SetFocus(*obj, gadget);
    return true;
}

} // namespace reaction
