/*
 * Draws six player signs as a one-bit font to suit a text height. The size step fixes the cell,
 * the row length and the centre row; the builder then clears the bitmap, sets pixels through
 * SetSymbolPixel and last fills the font record with pointers into the same state. The state must
 * therefore stay in place and unchanged while the font is in use, until FreeSymbolFont empties it.
 */
#include "player/main/state/SymbolFont.h"

#include "player/core/MainServices.h"

#include <algorithm>

namespace {

// The order fixes both the place in the bitmap and the letter, 'a' for kPlay to 'f' for kBar.
enum Glyph { kPlay, kBack, kStop, kPause, kEject, kBar };

} // namespace

SymbolFontSizes SymbolFontSizesFor(std::int32_t fontHeight) noexcept
{
    SymbolFontSizes z;
    // A height of 0 would give no glyph at all and a negative last row.
    z.size = fontHeight <= 8 ? std::max(fontHeight, 1) : fontHeight <= 254 ? fontHeight - 1 : 254;
    // Bytes per row, enough for six cells: height 16 gives size 15, so 12 bytes hold 90 pixels.
    // The last row is forced even so that a single centre row mirrors the two halves; size 8 gives
    // 6 and 3.
    z.modulo = 6 * ((z.size + 7) / 8);
    z.lastRow = (z.size - 1) & ~1;
    z.centre = z.lastRow / 2;
    return z;
}

void SetSymbolPixel(SymbolFontState &state, std::int32_t x, std::int32_t bytesPerRow, std::int32_t y) noexcept
{
    const std::int64_t at = std::int64_t(y) * bytesPerRow + x / 8;
    if (x < 0 || y < 0 || at >= std::int64_t(state.glyphs.size())) {
        ++state.outOfRange;
        ShowRequester("Internal error!\nGraphics address out of range!", "Abort");
        return;
    }
    // The leftmost pixel is the high bit: x 10 sets 0x20 in the row's second byte.
    state.glyphs[std::size_t(at)] |= std::uint8_t(0x80 >> (x % 8));
}

bool BuildSymbolFont(SymbolFontState &state, std::int32_t fontHeight) noexcept
{
    const SymbolFontSizes z = SymbolFontSizesFor(fontHeight);
    const std::int32_t s = z.size, m = z.lastRow, c = z.centre, modulo = z.modulo;
    try {
        state.glyphs.assign(std::size_t(s) * std::size_t(modulo), 0);
    } catch (...) {
        return false;
    }
    for (int g = 0; g < 6; ++g) {
        const std::int32_t width = g == kBar ? s / 2 : s;
        state.charLoc[2 * g] = std::uint16_t(g * s);
        state.charLoc[2 * g + 1] = std::uint16_t(width);
        state.charSpace[g] = std::int16_t(width);
        state.charKern[g] = 0;
    }
    const auto set = [&](int glyph, std::int32_t col, std::int32_t row) {
        SetSymbolPixel(state, glyph * s + col, modulo, row);
    };
    const auto columns = [&](int glyph, std::int32_t row, std::int32_t from, std::int32_t to) {
        for (std::int32_t col = from; col <= to; ++col)
            set(glyph, col, row);
    };
    // Rows r and m - r get the same span: at size 8 the Play sign grows from columns 0 to 1 in
    // rows 0 and 6 to columns 0 to 7 in row 3.
    for (std::int32_t r = 0; r <= c; ++r) {
        for (std::int32_t row : {r, m - r}) {
            columns(kPlay, row, 0, 2 * r + 1);
            columns(kBack, row, s - 2 * r - 2, s - 1);
            columns(kStop, row, 0, s - 1);
        }
    }
    const std::int32_t w = s / 2 - 1;
    for (std::int32_t row = 0; row <= m; ++row) {
        columns(kPause, row, 0, w - 1);
        columns(kPause, row, s - w, s - 1);
        columns(kBar, row, 0, s / 2 - 2);
    }
    for (std::int32_t i = 0; i <= c; ++i)
        for (std::int32_t col : {i, s - 1 - i})
            for (std::int32_t row = c - i; row <= c; ++row)
                set(kEject, col, row);
    // The bar of the eject sign: at size 8 it fills rows 5 and 6, leaving row 4 blank under the
    // triangle.
    for (std::int32_t i = 0; i <= c; ++i)
        for (std::int32_t col : {i, s - 1 - i})
            for (std::int32_t row = m - s / 4 + 1; row <= m; ++row)
                set(kEject, col, row);

    gui::TextFont &f = state.font;
    f = gui::TextFont{};
    f.name = kSymbolFontName;
    f.ySize = std::uint16_t(s);
    f.xSize = std::uint16_t(s);
    f.baseline = std::uint16_t(s - 1);
    f.style = 0;
    f.flags = gui::FPF_ROMFONT | gui::FPF_PROPORTIONAL | gui::FPF_DESIGNED;
    f.boldSmear = 1;
    f.loChar = 'a';
    f.hiChar = 'f';
    f.charData = state.glyphs.data();
    f.charDataSize = state.glyphs.size();
    f.modulo = std::uint16_t(modulo);
    f.charLoc = state.charLoc.data();
    f.charSpace = state.charSpace.data();
    f.charKern = state.charKern.data();
    state.built = true;
    return true;
}

bool BuildSymbolFont(SymbolFontState &state, gui::Screen *screen) noexcept
{
    if (screen == nullptr)
        return false;
    const gui::ScreenInfo info = gui::GetScreenInfo(screen);
    return BuildSymbolFont(state, info.font ? info.font->ySize : 8);
}

void FreeSymbolFont(SymbolFontState &state) noexcept
{
    // The font record goes first, since it points into the glyphs released next.
    state.font = gui::TextFont{};
    state.glyphs.clear();
    state.glyphs.shrink_to_fit();
    state.built = false;
}
