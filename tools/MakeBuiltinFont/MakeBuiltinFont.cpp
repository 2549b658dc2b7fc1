// Prints the glyph table of the built-in fixed font (platform/gui/BuiltinFont.cpp):
// DejaVu Sans Mono rendered once, monochrome, at 10 pixels into 6x10 cells with
// the baseline under row 7. The table is committed, so that text in headless
// tests never depends on the FreeType version at hand.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>

int main(int argc, char **argv)
{
    const char *path = argc > 1 ? argv[1] : "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
    constexpr int kWidth = 6, kHeight = 10, kBaseRow = 8, kPixelSize = 10;
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&lib) != 0 || FT_New_Face(lib, path, 0, &face) != 0) {
        std::fprintf(stderr, "cannot open %s\n", path);
        return 1;
    }
    FT_Set_Pixel_Sizes(face, 0, kPixelSize);
    for (int c = 32; c < 127; ++c) {
        FT_Load_Char(face, c, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME);
        const FT_Bitmap &bm = face->glyph->bitmap;
        unsigned char rows[kHeight] = {};
        for (unsigned y = 0; y < bm.rows; ++y) {
            for (unsigned x = 0; x < bm.width; ++x) {
                const bool on = bm.buffer[y * bm.pitch + x / 8] & (0x80 >> (x % 8));
                const int px = face->glyph->bitmap_left + int(x);
                const int py = kBaseRow - face->glyph->bitmap_top + int(y);
                if (on && px >= 0 && px < kWidth && py >= 0 && py < kHeight)
                    rows[py] |= 0x80 >> px;
            }
        }
        std::printf("    {");
        for (int y = 0; y < kHeight; ++y)
            std::printf("0x%02X%s", rows[y], y + 1 < kHeight ? ", " : "");
        std::printf("}, // '%s%c'\n", (c == '\'' || c == '\\') ? "\\" : "", c);
    }
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    return 0;
}
