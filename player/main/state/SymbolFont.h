// "Tarnvalesymbols.font": the transport symbols of the system-style main
// window as a small strike font built in memory, scaled to the screen's
// font. Six glyphs on 'a' to 'f': play, back, stop, pause, eject and a
// half-width bar, so that "aaf" draws "next" and "fbb" "previous".
#pragma once

#include "platform/gui/GuiDrawing.h"
#include "platform/gui/GuiScreens.h"

#include <array>
#include <cstdint>
#include <vector>

inline constexpr const char *kSymbolFontName = "Tarnvalesymbols.font";

struct SymbolFontSizes {
    std::int32_t size = 0;   // s, the glyph height and width
    std::int32_t modulo = 0; // bytes a strike row
    std::int32_t lastRow = 0; // m, the last row any glyph uses
    std::int32_t centre = 0;  // c = m / 2
};
// From the height of the screen's font: s = h up to 8, h - 1 up to 254, 254
// beyond (and at least 1).
[[nodiscard]] SymbolFontSizes SymbolFontSizesFor(std::int32_t fontHeight) noexcept;

// The font and the blocks it points into; one for the program.
struct SymbolFontState {
    std::vector<std::uint8_t> glyphs;
    std::array<std::uint16_t, 12> charLoc{}; // bit offset, bit width per glyph
    std::array<std::int16_t, 6> charSpace{};
    std::array<std::int16_t, 6> charKern{};
    gui::TextFont font;
    bool built = false;
    std::uint32_t outOfRange = 0; // pixel writes refused; the sizes keep this 0
};

// Builds the font for a screen font of fontHeight pixels; false when memory
// runs out (what was made stays for FreeSymbolFont). The caller adds it with
// gui::AddFont only on true.
[[nodiscard]] bool BuildSymbolFont(SymbolFontState &state, std::int32_t fontHeight) noexcept;
// The same for the screen's own font; false without a screen.
[[nodiscard]] bool BuildSymbolFont(SymbolFontState &state, gui::Screen *screen) noexcept;
// Releases the blocks; the caller has removed the font (gui::RemFont) first.
void FreeSymbolFont(SymbolFontState &state) noexcept;
// Sets pixel x,y of the strike; a pixel outside it is refused with the
// "Graphics address out of range!" requester and counted.
void SetSymbolPixel(SymbolFontState &state, std::int32_t x, std::int32_t bytesPerRow, std::int32_t y) noexcept;
