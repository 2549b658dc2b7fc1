// The title ticker of the skinned main window: the current title, scrolling
// when it is longer than the 30 cells, and short messages that stand in for
// it for a few ticks. Drawn in the skin's font, or in the window's font when
// the settings ask for it.
//
// Every operation takes DisplayLock around its change of the record and its
// drawing, so that the draw task's ticks and the main process's texts never
// meet half-way.
#pragma once

#include "platform/gui/GuiDrawing.h"
#include "player/skin/SkinLoad.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace skin {

inline constexpr std::size_t kTickerTextMax = 255;
inline constexpr std::size_t kTickerCells = 30;
inline constexpr std::string_view kTickerSeparator = " --- ";

struct TitleTicker {
    std::string text;            // the title, with the separator when long
    std::uint16_t offset = 0;    // pixels shifted left
    std::uint16_t messageAge = 25; // ticks since a message, up to 10; 25 after a title
    std::uint16_t startDelay = 0;  // ticks since the title, up to 50
    std::uint16_t firstCharWidth = 0;
};

// Where the ticker draws: the main window's port (null while the window is
// closed: then only the record changes) and how.
struct TickerView {
    LoadedSkin *skin = nullptr;
    gui::RastPort *rp = nullptr;
    int codePage = 0;
    bool windowFont = false;        // the window's font instead of the skin's
    std::uint8_t normalPen = 1;     // the playlist's Normal and NormalBG pens
    std::uint8_t normalBgPen = 0;
};

// A null title does nothing. Otherwise the ticker starts again with it (cut
// to 255 characters, " --- " appended within them when over 30) and draws it.
void SetSkinTickerText(TitleTicker &ticker, const char *title, const TickerView &view) noexcept;
// Shows text in place of the title while the window is open; the title
// returns by itself after 9 ticks (short) or scrolls on after 10 (long).
void ShowSkinTickerMessage(TitleTicker &ticker, std::string_view text, const TickerView &view) noexcept;
// Whether the next ticks change what the ticker shows: a long title
// scrolls, a message gives way to the title.
[[nodiscard]] bool SkinTickerMoves(const TitleTicker &ticker) noexcept;
// One tick of the draw task.
void ScrollSkinTicker(TitleTicker &ticker, const TickerView &view) noexcept;
// Draws the stored title again at its offset (window font: from its start).
void RedrawSkinTicker(TitleTicker &ticker, const TickerView &view) noexcept;

} // namespace skin
