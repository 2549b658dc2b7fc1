// The skin's 5x6 bitmap font (the "text" picture) and its renderer.
#pragma once

#include "platform/gui/GuiDrawing.h"
#include "player/skin/SkinLoad.h"

#include <cstdint>
#include <string_view>

namespace skin {

inline constexpr int kSkinFontCell = 5, kSkinFontHeight = 6;
// ISO-8859-9: 208, 221 and 222 are G, I and S there.
inline constexpr int kCodePageLatin5 = 9;
// At most this many cells fit the 384-pixel staging line (one spare for the shift).
inline constexpr int kMaxSkinTextCells = 75;

struct FontCell {
    std::int16_t x = 0, y = 0;
    bool operator==(const FontCell &) const = default;
};
// The cell of the "text" picture that shows character code c.
[[nodiscard]] FontCell SkinFontCell(std::uint8_t c, int codePage) noexcept;

// Draws cells characters of text at x,y of rp in the skin font, shifted left
// by offset (0-4) pixels: the text is composed in the skin's staging line
// (blank cells after its end, one cell more for the shift) and copied out in
// one piece. Takes DisplayLock; nothing without a loaded skin or a port.
void DrawSkinText(LoadedSkin &skin, gui::RastPort *rp, std::string_view text, int codePage,
                  std::int32_t x, std::int32_t y, std::int32_t cells, std::int32_t offset) noexcept;

} // namespace skin
