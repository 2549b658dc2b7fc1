// Menu records and the menu operations the funnel and the backends use.
#pragma once

#include "platform/gui/InputFunnel.h"

namespace gui {

struct MenuBox {
    std::int32_t left = 0, top = 0, width = 0, height = 0;
};

// The look of menu columns, strips' and pop-ups' alike: a border of the
// style's border colour, a margin inside it above the first row and below
// the last, room at a row's left for the check mark and at its right end,
// a gap before a shortcut, and more room for a sub-menu's arrow. Rows are
// the font's height and 2.
inline constexpr std::int32_t kMenuBorder = 1, kMenuMargin = 4, kMenuCheckRoom = 12, kMenuEndRoom = 12,
                              kMenuShortcutGap = 12, kMenuArrowRoom = 8, kMenuRowExtra = 2;
inline constexpr Argb kMenuBorderColour = 0xFFC0BFBC;

struct MenuItem {
    std::string label;
    bool bar = false;
    char commKey = 0;
    std::uint16_t flags = 0; // under the menu lock
    std::int32_t mutualExclude = 0;
    void *userData = nullptr;
    std::uint16_t nextSelect = MENUNULL; // under the menu lock
    std::vector<MenuItem> subs;
    MenuBox box; // window coordinates, the bar along the window's top
    MenuBox subPanel; // the column of subs with its border and margins
};

struct Menu {
    std::string title;
    bool enabled = true;
    void *userData = nullptr;
    std::vector<MenuItem> items;
    MenuBox box;
    MenuBox panel; // the column of items with its border and margins
};

struct MenuStrip {
    std::vector<Menu> menus;
    TextFont *font = nullptr; // laid out for it; null: the built-in one
};

// Lays the strip out for drawing in the font (null: the built-in one);
// LayoutMenus does this with its screen's font.
void LayoutMenuStrip(MenuStrip *strip, TextFont *font) noexcept;
[[nodiscard]] TextFont *MenuStripFont(MenuStrip *strip) noexcept;
// Lays the strip out again for a window at this box on a screen of this
// size, so that every column lies on the screen: a menu that would run
// past the screen's foot opens above the strip's bar instead (where there is
// room, else it moves up as far as it must), one past the right edge moves
// left, and a sub-menu with no room right of its item's column opens left
// of it. The funnel does this as a menu session begins.
void FitMenuStrip(MenuStrip *strip, const WindowBox &window, std::int32_t screenWidth,
                  std::int32_t screenHeight) noexcept;

// The code under x,y while menu openMenu is shown: a title (item NOITEM),
// an item or a sub-item, or MENUNULL.
[[nodiscard]] std::uint16_t MenuHit(MenuStrip *strip, std::uint16_t openMenu, std::int32_t x,
                                    std::int32_t y) noexcept;
[[nodiscard]] bool MenuBoxOf(MenuStrip *strip, std::uint16_t code, MenuBox &box) noexcept;
// Picks an item: false when it cannot be picked (disabled, bar, title).
// Toggles and excludes, and chains it after previous.
[[nodiscard]] bool MenuApplyPick(MenuStrip *strip, std::uint16_t code, std::uint16_t previous) noexcept;
// The first item in strip order with this command key, or MENUNULL.
[[nodiscard]] std::uint16_t MenuCommandKey(MenuStrip *strip, char key) noexcept;

// What a backend draws for an open strip.
struct MenuView {
    MenuBox box;
    std::string label;
    char commKey = 0;
    std::uint16_t flags = 0;
    bool title = false;
    bool disabled = false;
    bool highlighted = false;
    bool bar = false;
    std::uint16_t code = MENUNULL;
    bool hasSub = false; // an arrow at the right: a sub-menu opens here
    bool centred = false; // a heading: centred and bold
    bool panel = false; // a column's ground and border, before its rows
};
// A column's ground and border over box. A snapshot holds the titles, then
// the open menu's column (its panel, then its rows), then the open
// sub-menu's column.
[[nodiscard]] MenuView MenuPanelView(const MenuBox &box) noexcept;
[[nodiscard]] std::vector<MenuView> MenuSnapshot(MenuStrip *strip, std::uint16_t openMenu,
                                                 std::uint16_t highlight) noexcept;
// Draws the views into a bitmap whose top-left is window position originX,
// originY, in the font (null: the built-in one).
void RenderMenuViews(const std::vector<MenuView> &views, BitMap *target, std::int32_t originX,
                     std::int32_t originY, TextFont *font = nullptr) noexcept;

// Pop-up menus on a display: a column window at the pointer or under the
// menu's gadget (and one per open sub-menu) that holds the funnel's grab. Hover highlights, a release
// over an item picks it, a press outside or Esc ends without a pick.
// Returns the item's id; the caller updates the check marks.
[[nodiscard]] std::optional<std::uint32_t> RunPopupMenu(Window *window, PopupMenu &menu) noexcept;

// What the open pop-up menu shows, for tests and probes: every row of every
// open column, boxes in screen coordinates. Empty while none is open.
struct PopupRow {
    std::size_t column = 0;
    PopupItem::Kind kind = PopupItem::Kind::Item;
    std::uint32_t id = 0;
    std::string label;
    MenuBox box;
    bool highlighted = false;
    bool checked = false;
};
[[nodiscard]] std::vector<PopupRow> PopupRows() noexcept;

// The funnel's menu session, for tests and backends.
struct MenuSession {
    Window *window = nullptr;
    MenuStrip *strip = nullptr;
    std::uint16_t openMenu = NOMENU;
    std::uint16_t highlight = MENUNULL;
    bool awaitingVerify = false;
    bool open = false;
};
[[nodiscard]] MenuSession FunnelMenuSession() noexcept;
void FunnelForgetStrip(MenuStrip *strip) noexcept;

} // namespace gui
