/*
 * Builds the symbol font at many heights and checks its sizes, its pixels and its use through the
 * font list. BuildSymbolFont fills a SymbolFontState from one screen font height, and the tests
 * read the glyph bits straight from that state. The last test takes the font through its whole
 * life: build, add, open by name, measure, close, remove, free. A handler that counts requesters
 * shows whether a pixel write was refused.
 */
#include "player/main/state/SymbolFont.h"

#include "player/core/MainServices.h"

#include <gtest/gtest.h>

#include <string>

namespace {

int gRequesters = 0;
int32_t CountRequester(std::string_view, std::string_view) noexcept
{
    ++gRequesters;
    return 0;
}

// A glyph's rows as '#' and '.', s columns wide.
std::string GlyphRows(const SymbolFontState &state, int glyph)
{
    const int s = state.font.ySize, modulo = state.font.modulo;
    std::string rows;
    for (int y = 0; y < s; ++y) {
        for (int col = 0; col < s; ++col) {
            const int x = glyph * s + col;
            // The glyphs lie side by side in each row, highest bit leftmost. At size 8 with modulo
            // 6, column 6 of glyph 1 is x = 14: byte 1 of the row, mask 0x80 >> 6 = 0x02.
            rows += (state.glyphs[std::size_t(y) * modulo + x / 8] & (0x80 >> (x % 8))) ? '#' : '.';
        }
        rows += '\n';
    }
    return rows;
}

} // namespace

TEST(SymbolFont, SizesFromTheScreenFont)
{
    // The expected modulo is six times the size in whole bytes: size 9 needs 2 bytes, giving 12.
    // The last row is the largest even number below the size, so 8 gives 6 and 9 gives 8. Sizes
    // stay within 1 to 254.
    struct Case {
        int h, s, modulo, m;
    } cases[] = {{8, 8, 6, 6}, {9, 8, 6, 6}, {10, 9, 12, 8}, {1, 1, 6, 0}, {0, 1, 6, 0},
                 {254, 253, 192, 252}, {255, 254, 192, 252}, {300, 254, 192, 252}};
    for (const Case &c : cases) {
        const SymbolFontSizes z = SymbolFontSizesFor(c.h);
        EXPECT_EQ(z.size, c.s) << c.h;
        EXPECT_EQ(z.modulo, c.modulo) << c.h;
        EXPECT_EQ(z.lastRow, c.m) << c.h;
        EXPECT_EQ(z.centre, c.m / 2) << c.h;
    }
    SymbolFontState state;
    ASSERT_TRUE(BuildSymbolFont(state, 300));
    // Height 300 is held at size 254, and 254 rows of 192 bytes make 48768.
    EXPECT_EQ(state.glyphs.size(), 48768u);
    FreeSymbolFont(state);
    EXPECT_TRUE(state.glyphs.empty());
}

TEST(SymbolFont, GlyphsAtEightPixels)
{
    SymbolFontState state;
    ASSERT_TRUE(BuildSymbolFont(state, 8));
    EXPECT_EQ(GlyphRows(state, 0), "##......\n####....\n######..\n########\n######..\n####....\n##......\n........\n");
    EXPECT_EQ(GlyphRows(state, 1), "......##\n....####\n..######\n########\n..######\n....####\n......##\n........\n");
    EXPECT_EQ(GlyphRows(state, 3), "###..###\n###..###\n###..###\n###..###\n###..###\n###..###\n###..###\n........\n");
    EXPECT_EQ(GlyphRows(state, 4), "...##...\n..####..\n.######.\n########\n........\n########\n########\n........\n");
    EXPECT_EQ(GlyphRows(state, 5).substr(0, 9), "###.....\n");
    EXPECT_EQ(state.font.name, kSymbolFontName);
    EXPECT_EQ(state.font.baseline, 7);
    EXPECT_EQ(state.font.flags, 0x61);
    // Each character has a pair here, its first column and its width: character 5 starts at 5 * 8
    // = 40 and is 4 wide.
    EXPECT_EQ(state.charLoc[10], 40);
    EXPECT_EQ(state.charLoc[11], 4);
}

TEST(SymbolFont, NoPixelFallsOutsideTheStrikeAtAnyHeight)
{
    gRequesters = 0;
    SetRequesterHandler(CountRequester);
    for (int h = 0; h <= 300; ++h) {
        SymbolFontState state;
        ASSERT_TRUE(BuildSymbolFont(state, h));
        ASSERT_EQ(state.outOfRange, 0u) << h;
    }
    EXPECT_EQ(gRequesters, 0);
    // The check itself: a write past the strike is refused and reported.
    SymbolFontState state;
    ASSERT_TRUE(BuildSymbolFont(state, 8));
    // At size 8 the coordinates end at 7, so 8 is the first one outside.
    SetSymbolPixel(state, 0, 6, 8);
    EXPECT_EQ(state.outOfRange, 1u);
    EXPECT_EQ(gRequesters, 1);
    SetRequesterHandler(nullptr);
}

TEST(SymbolFont, AddedFontIsFoundByNameAndMeasures)
{
    // Two full-size glyphs and the 4 wide one: 8 + 8 + 4 = 20, and 9 + 9 + 4 = 22 for height 10.
    for (const auto &[h, width] : {std::pair{8, 20}, std::pair{10, 22}}) {
        SymbolFontState state;
        ASSERT_TRUE(BuildSymbolFont(state, h));
        gui::AddFont(&state.font);
        EXPECT_TRUE(gui::ExtendFont(&state.font));
        gui::TextFont *font = gui::OpenFont({kSymbolFontName, 8, 0, 0x61});
        ASSERT_EQ(font, &state.font);
        EXPECT_EQ(gui::FontTextLength(font, "aaf"), width);
        gui::CloseFont(font);
        // The list refers to the font inside state, so it must be removed before the state is
        // freed.
        gui::RemFont(&state.font);
        FreeSymbolFont(state);
    }
}
