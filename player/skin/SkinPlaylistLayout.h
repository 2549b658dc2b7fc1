// The skinned playlist window's layout: the font measures and time cells,
// the rows that fit, the scroll thumb, which rows a redraw draws and which
// pixels it reuses, the five mini menus of the bottom bar, and the view
// and input state kept between events. Pure arithmetic, apart from the
// measuring of the window's font.
#pragma once

#include "platform/gui/GuiDrawing.h"

#include <array>
#include <cstdint>

namespace skin {

// Measured with the window's font when the frame is drawn.
struct PlaylistMetrics {
    std::int32_t rowHeight = 8;
    std::int32_t baseline = 6;
    // "0" to "9", "-" and " ".
    std::array<std::int32_t, 12> charWidth{};
    std::int32_t digitCell = 0;
    std::int32_t colonWidth = 0;
    // Left edges of the six time cells; the fourth holds the colon.
    std::array<std::int32_t, 6> timeX{};
    // The widest a row's text may be.
    std::int32_t titleLimit = 0;
};

// Measures the font of rp and places the time cells for a window width.
[[nodiscard]] PlaylistMetrics MeasurePlaylistFont(gui::RastPort *rp, std::int32_t width) noexcept;
// The time cells and the text limit from the digit cell and colon width.
void PlacePlaylistTimeCells(PlaylistMetrics &metrics, std::int32_t width) noexcept;
// The width the time cells give a character: the measured one for digits,
// "-" and " ", else what rp measures.
[[nodiscard]] std::int32_t PlaylistCharWidth(const PlaylistMetrics &metrics, gui::RastPort *rp, char c) noexcept;

// Rows start at y 21, one every row height, and stop above the bottom bar.
inline constexpr std::int32_t kPlaylistFirstRowY = 21;
[[nodiscard]] std::int32_t PlaylistVisibleRows(std::int32_t height, std::int32_t rowHeight) noexcept;
// A negative top becomes 0; one past the last full page becomes that page's
// top (0 when all entries fit).
[[nodiscard]] std::int32_t ClampListTop(std::int32_t top, std::int32_t count, std::int32_t visible) noexcept;
// The thumb's offset from the top of the track; 0 when all entries fit.
[[nodiscard]] std::int32_t PlaylistThumbOffset(std::int32_t top, std::int32_t count, std::int32_t visible,
                                               std::int32_t height) noexcept;
// The first shown entry for the thumb dragged to pointer y.
[[nodiscard]] std::int32_t PlaylistThumbTop(std::int32_t y, std::int32_t height, std::int32_t count,
                                            std::int32_t visible) noexcept;

// Redraw modes of the list.
inline constexpr std::int32_t kPlaylistFullRedraw = -32767;
inline constexpr std::int32_t kPlaylistMoved = -1;

// What one list drawing does: scroll the list area by scrollRows rows (up
// for positive, down for negative) with the rectangle shortened by
// excludeRows rows at the moving edge, then draw rows first..last (none
// when first > last); for a mode of 0 or more only row `only` among them.
struct PlaylistRedraw {
    std::int32_t scrollRows = 0;
    std::int32_t excludeRows = 0;
    std::int32_t first = 0, last = -1;
    std::int32_t only = -1;
};
[[nodiscard]] PlaylistRedraw PlanPlaylistRedraw(std::int32_t mode, std::int32_t top, std::int32_t lastDrawnTop,
                                                std::int32_t visible) noexcept;

// ---- Mini menus -------------------------------------------------------------

inline constexpr int kMiniMenus = 5;
inline constexpr std::int32_t kMiniItemWidth = 22, kMiniItemHeight = 18, kMiniBarWidth = 3;
struct MiniMenuItem {
    std::int32_t sx, sy;   // normal look in "pledit"
    std::int32_t psx, psy; // pressed look
    std::int32_t dx, dy;   // where it goes
};
struct MiniMenu {
    int count;
    std::array<MiniMenuItem, 4> items; // from the bottom: item 1 sits on the button
    std::int32_t barSx, barSy, barDx, barDy, barHeight;
};
using MiniMenus = std::array<MiniMenu, kMiniMenus>;
// The menus of a 275 x 116 window.
extern const MiniMenus kSkinMiniMenus;
// The menus placed for a window of width x height: every y moves with the
// bottom edge, the last menu's x with the right edge.
[[nodiscard]] MiniMenus PlaceMiniMenus(std::int32_t width, std::int32_t height) noexcept;
// The button (1-5) strictly under x, y; 0 none.
[[nodiscard]] int MiniMenuButtonAt(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) noexcept;
// The item (1-4) of an open menu under x, y; 0 none.
[[nodiscard]] int MiniMenuItemAt(const MiniMenu &menu, std::int32_t x, std::int32_t y) noexcept;

// ---- State -------------------------------------------------------------------

// Entry moves by dragging: idle, a press on a selected entry, moving.
enum PlaylistMoveState : int { kMoveIdle = 0, kMovePending = 1, kMoveMoving = 2 };

struct SkinPlaylistView {
    PlaylistMetrics metrics;
    std::int32_t lastDrawnTop = 0;
    std::int32_t thumbOffset = 0;
    MiniMenus menus = PlaceMiniMenus(275, 116);
    // The keyboard cursor (0-based); -1 none. It lives with the list.
    std::int32_t cursor = -1;
    int moveState = kMoveIdle;
    std::int32_t moveAnchor = 0;
    std::int32_t thumbTop = 0;
    // The open mini menu (1-5, 0 none) and its pressed item (1-4, 0 none).
    int openMenu = 0;
    int pressedItem = 0;
    std::uint32_t clickSeconds = 0, clickMicros = 0;
};

} // namespace skin
