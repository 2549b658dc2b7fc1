/*
 * Draws text with the skin's picture font. SkinFontCell maps a character code to a cell of the
 * picture, and DrawSkinText copies those cells side by side into the skin's staging bitmap, then
 * moves the wanted stretch to the window. Both bitmaps belong to the loaded skin, so they are used
 * under DisplayLock.
 */
#include "player/skin/SkinText.h"

#include "player/core/Semaphores.h"

#include <algorithm>

namespace skin {

namespace {

// Stands for codes without a picture, the space among them, and fills the line after the text.
constexpr FontCell kBlank{145, 0};

// The letters stand in the top row, 5 pixels apart: C has index 2 and starts at x 10.
constexpr FontCell Letter(int index) noexcept
{
    return {std::int16_t(5 * index), 0};
}

} // namespace

// The font has one case, so small letters share the capitals' cells, and accented letters fall
// back to a plain one. Codes outside every case and range below come out blank.
FontCell SkinFontCell(std::uint8_t c, int codePage) noexcept
{
    const bool latin5 = codePage == kCodePageLatin5;
    if (c >= 'A' && c <= 'Z')
        return Letter(c - 'A');
    if (c >= 'a' && c <= 'z')
        return Letter(c - 'a');
    // Digits are in the second row: 7 is at x 35, y 6.
    if (c >= '0' && c <= '9')
        return {std::int16_t(5 * (c - '0')), 6};
    switch (c) {
    case '"': return {130, 0};
    case '@': return {135, 0};
    case ':': case ';': return {60, 6};
    case '(': case '<': return {65, 6};
    case ')': case '>': return {70, 6};
    case '-': return {75, 6};
    case '\'': case '~': case 96: case 164: return {80, 6};
    case '!': return {85, 6};
    case '+': return {95, 6};
    case 92: case 124: return {100, 6};
    case '/': return {105, 6};
    case '[': case '{': return {110, 6};
    case ']': case '}': return {115, 6};
    case '^': return {120, 6};
    case '&': return {125, 6};
    case '%': return {130, 6};
    case ',': case '.': return {135, 6};
    case '=': return {140, 6};
    case '$': return {146, 6};
    case '#': return {150, 6};
    case '_': return {55, 6};
    case '?': return {15, 12};
    case '*': return {20, 12};
    case 199: case 231: return Letter('C' - 'A');
    case 209: case 241: return Letter('N' - 'A');
    case 223: case 255: return Letter('S' - 'A');
    // The same code is a different letter in each code page: 208 is a G with breve in ISO-8859-9
    // but Eth, drawn as D, in ISO-8859-1.
    case 208: case 240: return latin5 ? Letter('G' - 'A') : Letter('D' - 'A');
    case 221: case 253: return latin5 ? Letter('I' - 'A') : Letter('Y' - 'A');
    case 222: case 254: return latin5 ? Letter('S' - 'A') : Letter('Y' - 'A');
    default: break;
    }
    if ((c >= 192 && c <= 198) || (c >= 224 && c <= 230))
        return Letter(0);
    if ((c >= 200 && c <= 203) || (c >= 232 && c <= 235))
        return Letter('E' - 'A');
    if ((c >= 204 && c <= 207) || (c >= 236 && c <= 239))
        return Letter('I' - 'A');
    if ((c >= 210 && c <= 216) || (c >= 242 && c <= 248))
        return Letter('O' - 'A');
    if ((c >= 217 && c <= 220) || (c >= 249 && c <= 252))
        return Letter('U' - 'A');
    return kBlank;
}

void DrawSkinText(LoadedSkin &skin, gui::RastPort *rp, std::string_view text, int codePage, std::int32_t x,
                  std::int32_t y, std::int32_t cells, std::int32_t offset) noexcept
{
    // Taken before the bitmap pointers are read, because a skin load swaps the skin under this
    // lock. The ticker calls in with the lock already held, so it must nest.
    ObtainDisplayLock();
    const gui::BitMap *font = skin.pictures.slots[kText].bitMap.get();
    gui::BitMap *line = skin.textBitMap.get();
    if (rp != nullptr && font != nullptr && line != nullptr && skin.pictures.loaded) {
        // 75 cells and the spare one take 380 of the staging line's 384 pixels.
        cells = std::clamp<std::int32_t>(cells, 0, kMaxSkinTextCells);
        offset = std::clamp<std::int32_t>(offset, 0, kSkinFontCell - 1);
        // The text ends at its first NUL as well as at its length.
        text = text.substr(0, std::min(text.size(), text.find('\0')));
        // Runs one cell past the count: at offset 4, 30 cells read pixels 4 to 153, and the last
        // four lie in cell 30. Each cell in that range is overwritten, so nothing of an earlier
        // text shows.
        for (std::int32_t i = 0; i <= cells; ++i) {
            const FontCell cell = std::size_t(i) < text.size()
                                      ? SkinFontCell(static_cast<std::uint8_t>(text[std::size_t(i)]), codePage)
                                      : kBlank;
            gui::BltBitMap(font, cell.x, cell.y, line, kSkinFontCell * i, 0, kSkinFontCell, kSkinFontHeight);
        }
        gui::BltBitMapRastPort(line, offset, 0, rp, x, y, kSkinFontCell * cells, kSkinFontHeight);
    }
    ReleaseDisplayLock();
}

} // namespace skin
