// Draws the thirteen pictures of the built-in base skin and writes them as
// PNG files into the folder given (player/skin/base/, where the build embeds
// them). The artwork is ours: flat shapes and a 5x6 font of our own in the
// system style's palette, on the classic 275-pixel layout the drawing code
// copies from.
#include "platform/datatypes/DataTypes.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Argb = std::uint32_t;

// Colours are 0xAARRGGBB and all have FF in the top byte, so every pixel drawn is fully opaque and
// a later fill replaces what is under it without blending.
constexpr Argb kWindow = 0xFFF6F5F4, kView = 0xFFFFFFFF, kText = 0xFF2E3436, kSecondary = 0xFF77767B,
               kBorder = 0xFFC0BFBC, kFace = 0xFFEDEDED, kPressed = 0xFFD6D6D6, kAccent = 0xFF3584E4,
               kAccentDark = 0xFF1C71D8, kRecord = 0xFFE01B24, kDim = 0xFFDEDDDA, kWhite = 0xFFFFFFFF;

// Pixels are stored row by row, pixel (x, y) at y * width + x. The drawing functions all end in
// Put, so the clipping there covers every shape and glyph.
struct Canvas {
    int width, height;
    std::vector<Argb> pixels;
    Canvas(int w, int h, Argb fill) : width(w), height(h), pixels(std::size_t(w) * h, fill) {}
    void Put(int x, int y, Argb c)
    {
        // Without the test, x = -1 on row 1 would land on the last pixel of row 0, and a larger
        // miss would write outside the vector. Shapes may therefore hang over an edge and are
        // simply cut off.
        if (x >= 0 && y >= 0 && x < width && y < height)
            pixels[std::size_t(y) * width + x] = c;
    }
    void Fill(int x, int y, int w, int h, Argb c)
    {
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                Put(x + i, y + j, c);
    }
    // The one-pixel border lies inside the w by h rectangle, so a frame given the same numbers as
    // a Fill edges that fill exactly. It has to be drawn after the fill, or the fill would wipe it
    // out.
    void Frame(int x, int y, int w, int h, Argb c)
    {
        Fill(x, y, w, 1, c);
        Fill(x, y + h - 1, w, 1, c);
        Fill(x, y, 1, h, c);
        Fill(x + w - 1, y, 1, h, c);
    }
    bool Save(const std::string &path) const { return datatypes::WritePng(path, width, height, pixels); }
};

// The 5x6 font: 4x5 glyphs, a blank column and row to their right and below.
struct Glyph {
    char c;
    // Each string needs at least four characters, since DrawGlyph reads columns 0 to 3 without
    // checking the length. '#' is ink and anything else leaves the canvas as it was.
    std::array<const char *, 5> rows;
};
constexpr Glyph kGlyphs[] = {
    {'A', {".##.", "#..#", "####", "#..#", "#..#"}}, {'B', {"###.", "#..#", "###.", "#..#", "###."}},
    {'C', {".###", "#...", "#...", "#...", ".###"}}, {'D', {"###.", "#..#", "#..#", "#..#", "###."}},
    {'E', {"####", "#...", "###.", "#...", "####"}}, {'F', {"####", "#...", "###.", "#...", "#..."}},
    {'G', {".###", "#...", "#.##", "#..#", ".###"}}, {'H', {"#..#", "#..#", "####", "#..#", "#..#"}},
    {'I', {"###.", ".#..", ".#..", ".#..", "###."}}, {'J', {"..##", "...#", "...#", "#..#", ".##."}},
    {'K', {"#..#", "#.#.", "##..", "#.#.", "#..#"}}, {'L', {"#...", "#...", "#...", "#...", "####"}},
    {'M', {"#..#", "####", "####", "#..#", "#..#"}}, {'N', {"#..#", "##.#", "#.##", "#..#", "#..#"}},
    {'O', {".##.", "#..#", "#..#", "#..#", ".##."}}, {'P', {"###.", "#..#", "###.", "#...", "#..."}},
    {'Q', {".##.", "#..#", "#..#", "#.#.", ".#.#"}}, {'R', {"###.", "#..#", "###.", "#.#.", "#..#"}},
    {'S', {".###", "#...", ".##.", "...#", "###."}}, {'T', {"###.", ".#..", ".#..", ".#..", ".#.."}},
    {'U', {"#..#", "#..#", "#..#", "#..#", ".##."}}, {'V', {"#..#", "#..#", "#..#", ".##.", ".##."}},
    {'W', {"#..#", "#..#", "####", "####", "#..#"}}, {'X', {"#..#", "#..#", ".##.", "#..#", "#..#"}},
    {'Y', {"#.#.", "#.#.", ".#..", ".#..", ".#.."}}, {'Z', {"####", "..#.", ".#..", "#...", "####"}},
    {'0', {".##.", "#.##", "##.#", "#..#", ".##."}}, {'1', {".#..", "##..", ".#..", ".#..", "###."}},
    {'2', {"###.", "...#", ".##.", "#...", "####"}}, {'3', {"###.", "...#", ".##.", "...#", "###."}},
    {'4', {"#..#", "#..#", "####", "...#", "...#"}}, {'5', {"####", "#...", "###.", "...#", "###."}},
    {'6', {".##.", "#...", "###.", "#..#", ".##."}}, {'7', {"####", "...#", "..#.", ".#..", ".#.."}},
    {'8', {".##.", "#..#", ".##.", "#..#", ".##."}}, {'9', {".##.", "#..#", ".###", "...#", ".##."}},
    {'"', {"#.#.", "#.#.", "....", "....", "...."}}, {'@', {".##.", "#.##", "#.##", "#...", ".###"}},
    {'_', {"....", "....", "....", "....", "####"}}, {':', {"....", ".#..", "....", ".#..", "...."}},
    {'(', {"..#.", ".#..", ".#..", ".#..", "..#."}}, {')', {".#..", "..#.", "..#.", "..#.", ".#.."}},
    {'-', {"....", "....", "###.", "....", "...."}}, {'\'', {".#..", ".#..", "....", "....", "...."}},
    {'!', {".#..", ".#..", ".#..", "....", ".#.."}}, {'+', {"....", ".#..", "###.", ".#..", "...."}},
    {'\\', {"#...", "#...", ".#..", "..#.", "..#."}}, {'/', {"..#.", "..#.", ".#..", "#...", "#..."}},
    {'[', {".##.", ".#..", ".#..", ".#..", ".##."}}, {']', {".##.", "..#.", "..#.", "..#.", ".##."}},
    {'^', {".#..", "#.#.", "....", "....", "...."}}, {'&', {".#..", "#.#.", ".#..", "#.#.", ".#.#"}},
    {'%', {"#..#", "..#.", ".#..", "#...", "#..#"}}, {'.', {"....", "....", "....", "....", ".#.."}},
    {'=', {"....", "###.", "....", "###.", "...."}}, {'$', {".###", "##..", ".##.", "..##", "###."}},
    {'#', {"#.#.", "####", "#.#.", "####", "#.#."}}, {'?', {"###.", "...#", ".##.", "....", ".#.."}},
    {'*', {"....", "#.#.", ".#..", "#.#.", "...."}},
};

// Searches the table from start to end. A character that is not in it, such as a space or a
// lower-case letter, draws nothing and raises no error. Only ink pixels are written, so the
// background must be painted first.
void DrawGlyph(Canvas &c, char ch, int x, int y, Argb colour)
{
    for (const Glyph &g : kGlyphs)
        if (g.c == ch)
            for (int row = 0; row < 5; ++row)
                for (int col = 0; col < 4; ++col)
                    if (g.rows[row][col] == '#')
                        c.Put(x + col, y + row, colour);
}

void DrawWord(Canvas &c, std::string_view word, int x, int y, Argb colour)
{
    for (char ch : word) {
        DrawGlyph(c, ch, x, y, colour);
        // Four glyph columns and one blank. The step is taken for characters without a glyph too,
        // so they leave a gap.
        x += 5;
    }
}
// The blank column after the last glyph does not count, which lets callers centre the visible ink:
// "TARNVALE" is 8 * 5 - 1 = 39 pixels. An empty word gives -1.
int WordWidth(std::string_view word)
{
    return int(word.size()) * 5 - 1;
}

// A raised button face with a centred mark drawn by mark(x, y) at its middle.
template <typename Mark>
void DrawButton(Canvas &c, int x, int y, int w, int h, bool pressed, Mark mark)
{
    c.Fill(x, y, w, h, pressed ? kPressed : kFace);
    c.Frame(x, y, w, h, kBorder);
    // A pressed mark moves one pixel right and down. For the 23x18 button at (0, 0) the mark gets
    // (11, 9); its pressed twin at (0, 18) gets (12, 28).
    mark(x + w / 2 + (pressed ? 1 : 0), y + h / 2 + (pressed ? 1 : 0));
}

// Built from one-pixel columns that shrink towards the tip. Size 5 gives heights 9, 7, 5, 3 and 1
// over columns cx - 2 to cx + 2, so the height is always 2 * size - 1.
void TriangleRight(Canvas &c, int cx, int cy, int size, Argb colour)
{
    for (int col = 0; col < size; ++col) {
        const int half = size - 1 - col;
        c.Fill(cx - size / 2 + col, cy - half, 1, 2 * half + 1, colour);
    }
}
// The mirror image of TriangleRight: the columns grow from the tip at cx - size / 2, with heights
// 1, 3, 5, 7 and 9 for size 5.
void TriangleLeft(Canvas &c, int cx, int cy, int size, Argb colour)
{
    for (int col = 0; col < size; ++col) {
        const int half = col;
        c.Fill(cx - size / 2 + col, cy - half, 1, 2 * half + 1, colour);
    }
}

// The sheet is three rows of 6 pixels, 31 cells of 5 pixels across. Positions without a glyph,
// such as x = 90 in the second row, keep the plain background.
Canvas MakeText()
{
    Canvas c(155, 18, kView);
    for (int i = 0; i < 26; ++i)
        DrawGlyph(c, char('A' + i), 5 * i, 0, kText);
    for (int i = 0; i < 10; ++i)
        DrawGlyph(c, char('0' + i), 5 * i, 6, kText);
    DrawGlyph(c, '"', 130, 0, kText);
    DrawGlyph(c, '@', 135, 0, kText);
    // The positions are written out because they do not all follow the 5-pixel grid: '$' sits at
    // 146 and '#' at 151, whose last column, 154, is the last one of the canvas.
    const struct {
        char c;
        int x;
    } row6[] = {{'_', 55},  {':', 60},  {'(', 65},  {')', 70},  {'-', 75},  {'\'', 80}, {'!', 85},
                {'+', 95},  {'\\', 100}, {'/', 105}, {'[', 110}, {']', 115}, {'^', 120}, {'&', 125},
                {'%', 130}, {'.', 135}, {'=', 140}, {'$', 146}, {'#', 151}};
    for (const auto &g : row6)
        DrawGlyph(c, g.c, g.x, 6, kText);
    DrawGlyph(c, '?', 15, 12, kText);
    DrawGlyph(c, '*', 20, 12, kText);
    return c;
}

// Seven segments in a 9x13 cell: a top, b top right, c bottom right, d
// bottom, e bottom left, f top left, g middle.
void DrawDigitCell(Canvas &c, int x, const char *segments, Argb colour)
{
    // The horizontal segments take rows 1, 6 and 11, the vertical ones rows 2 to 5 and 7 to 10, so
    // no two segments overlap. Ink stays within columns x + 1 to x + 7, which leaves two blank
    // columns between neighbouring digits.
    for (const char *s = segments; *s; ++s) {
        switch (*s) {
        case 'a': c.Fill(x + 2, 1, 5, 1, colour); break;
        case 'b': c.Fill(x + 7, 2, 1, 4, colour); break;
        case 'c': c.Fill(x + 7, 7, 1, 4, colour); break;
        case 'd': c.Fill(x + 2, 11, 5, 1, colour); break;
        case 'e': c.Fill(x + 1, 7, 1, 4, colour); break;
        case 'f': c.Fill(x + 1, 2, 1, 4, colour); break;
        case 'g': c.Fill(x + 2, 6, 5, 1, colour); break;
        default: break;
        }
    }
}

Canvas MakeNumsEx()
{
    Canvas c(108, 13, kView);
    // The index is the digit itself, so the order of the strings matters. The order of letters
    // within a string does not.
    constexpr const char *kSegments[] = {"abcdef", "bc", "abged", "abgcd", "fgbc", "afgcd",
                                         "afgedc", "abc", "abcdefg", "abcdfg"};
    for (int d = 0; d < 10; ++d)
        DrawDigitCell(c, 9 * d, kSegments[d], kAccent);
    // cell 10 stays blank; cell 11 is the minus sign
    DrawDigitCell(c, 99, "g", kAccent);
    return c;
}

// Painted from back to front: the window, then each field with its frame, then labels and marks. A
// field filled after its frame or after the colon dots would cover them.
Canvas MakeMain()
{
    Canvas c(275, 116, kWindow);
    c.Frame(0, 0, 275, 116, kBorder);
    // the display: time, status and analyser
    c.Fill(10, 22, 95, 41, kView);
    c.Frame(10, 22, 95, 41, kBorder);
    c.Fill(72, 29, 2, 2, kAccent); // the colon between minutes and seconds
    c.Fill(72, 34, 2, 2, kAccent);
    // ticker, rate fields and their labels
    c.Fill(109, 23, 158, 15, kView);
    c.Frame(109, 23, 158, 15, kBorder);
    c.Fill(110, 41, 21, 10, kView);
    c.Frame(110, 41, 21, 10, kBorder);
    // The label fits between two fields: the first ends at column 130, the word is 19 pixels wide
    // and covers 133 to 151, and the next field starts at 154.
    DrawWord(c, "KBPS", 133, 43, kSecondary);
    c.Fill(154, 41, 14, 10, kView);
    c.Frame(154, 41, 14, 10, kBorder);
    DrawWord(c, "KHZ", 170, 43, kSecondary);
    // slider grooves under where the sliders are composed
    c.Fill(107, 57, 68, 13, kDim);
    c.Fill(177, 57, 38, 13, kDim);
    c.Fill(16, 72, 248, 10, kDim);
    DrawWord(c, "TARNVALE", 190, 106, kSecondary);
    return c;
}

// What the title bars' spots do, drawn where the windows' layout has them:
// the close spot in the top-left corner, the iconify spot (main window
// only) and the depth spot (the group to the front) at the right. x is the
// left of the 10-pixel spot, y the top of the 14-pixel bar.
void CloseMark(Canvas &c, int x, int y, Argb ink)
{
    // The two diagonals of a 5x5 cross, which meet at i = 2 on (x + 4, y + 6).
    for (int i = 0; i < 5; ++i) {
        c.Put(x + 2 + i, y + 4 + i, ink);
        c.Put(x + 6 - i, y + 4 + i, ink);
    }
}
void IconifyMark(Canvas &c, int x, int y, Argb ink) { c.Fill(x + 2, y + 9, 6, 2, ink); }
// Two overlapping 6x5 frames. bar must be the colour already behind the mark, because it is used
// to erase the part of the back frame that the front one covers.
void DepthMark(Canvas &c, int x, int y, Argb bar, Argb ink)
{
    c.Frame(x + 1, y + 3, 6, 5, ink);
    c.Fill(x + 3, y + 6, 6, 5, bar); // the front one hides the back one's corner
    c.Frame(x + 3, y + 6, 6, 5, ink);
}

Canvas MakeTitleBar()
{
    Canvas c(344, 87, kWindow);
    for (int look = 0; look < 2; ++look) {
        // The two looks are 14-pixel bars, 15 pixels apart, so one row of window colour separates
        // them. Everything is placed relative to the bar's left edge at 27; the word, for example,
        // starts at 27 + (275 - 39) / 2 = 145.
        const int y = 15 * look;
        c.Fill(27, y, 275, 14, look == 0 ? kAccent : kDim);
        DrawWord(c, "TARNVALE", 27 + (275 - WordWidth("TARNVALE")) / 2, y + 4, look == 0 ? kWhite : kSecondary);
        const Argb bar = look == 0 ? kAccent : kDim, ink = look == 0 ? kWhite : kSecondary;
        CloseMark(c, 27 + 4, y, ink);
        IconifyMark(c, 27 + 243, y, ink);
        DepthMark(c, 27 + 265, y, bar, ink);
    }
    return c;
}

Canvas MakeCButtons()
{
    Canvas c(136, 36, kWindow);
    struct B {
        int x, w, h;
    } buttons[] = {{0, 23, 18}, {23, 23, 18}, {46, 23, 18}, {69, 23, 18}, {92, 22, 18}, {114, 22, 16}};
    for (int pressed = 0; pressed < 2; ++pressed) {
        for (int i = 0; i < 6; ++i) {
            const B &b = buttons[i];
            // The pressed copy starts right below the normal one, at the button's own height. For
            // the first five that is row 18, but for the 16-pixel eject button it is row 16.
            const int y = pressed ? b.h : 0;
            // DrawButton calls the lambda before it returns, so capturing i and the canvas by
            // reference is sound. The centre it passes already includes the pressed shift.
            DrawButton(c, b.x, y, b.w, b.h, pressed != 0, [&](int cx, int cy) {
                switch (i) {
                case 0: // previous: bar and left triangle
                    c.Fill(cx - 5, cy - 4, 2, 9, kText);
                    // The triangle's centre is moved by one to make room for the bar: the bar
                    // covers cx - 5 and cx - 4, the triangle cx - 1 to cx + 3. The next button
                    // mirrors this with its bar on the right.
                    TriangleLeft(c, cx + 1, cy, 5, kText);
                    break;
                case 1: TriangleRight(c, cx, cy, 5, kText); break;
                case 2:
                    c.Fill(cx - 3, cy - 4, 2, 9, kText);
                    c.Fill(cx + 1, cy - 4, 2, 9, kText);
                    break;
                case 3: c.Fill(cx - 3, cy - 3, 7, 7, kText); break;
                case 4:
                    TriangleRight(c, cx - 1, cy, 5, kText);
                    c.Fill(cx + 3, cy - 4, 2, 9, kText);
                    break;
                default: // eject: triangle over a bar
                    // Rows 1, 3, 5 and 7 pixels wide, from cy - 4 down to cy - 1, followed by two
                    // empty rows and then the bar.
                    for (int r = 0; r < 4; ++r)
                        c.Fill(cx - r, cy - 4 + r, 2 * r + 1, 1, kText);
                    c.Fill(cx - 4, cy + 2, 9, 2, kText);
                    break;
                }
            });
        }
    }
    return c;
}

Canvas MakeMonoSter()
{
    Canvas c(58, 24, kWindow);
    for (int dark = 0; dark < 2; ++dark) {
        const Argb colour = dark ? kBorder : kAccent;
        DrawWord(c, "STEREO", 0, 12 * dark + 3, colour);
        // Centred in a 27-pixel field that follows the 29 pixels of "STEREO": 29 + (27 - 19) / 2 =
        // 33. The lit pair is on top, the unlit pair 12 rows below.
        DrawWord(c, "MONO", 29 + (27 - WordWidth("MONO")) / 2, 12 * dark + 3, colour);
    }
    return c;
}

Canvas MakePlayPaus()
{
    Canvas c(42, 9, kView);
    // Size 4 gives a triangle 7 pixels tall on rows 1 to 7, the same rows as the pause bars and
    // the stop square.
    TriangleRight(c, 4, 4, 4, kAccent);
    c.Fill(10, 1, 2, 7, kText);
    c.Fill(14, 1, 2, 7, kText);
    c.Fill(19, 1, 7, 7, kText);
    c.Fill(27, 0, 2, 9, kView); // the strip left of the status
    c.Fill(36, 0, 3, 9, kAccent);   // buffer full
    c.Fill(39, 0, 3, 9, kBorder);   // stalled or refilling
    // Drawn over the lowest three rows of the strip filled just before, so it has to come after
    // it.
    c.Fill(39, 6, 3, 3, kRecord);   // the recording blink
    return c;
}

Canvas MakePosBar()
{
    Canvas c(307, 10, kWindow);
    c.Fill(0, 0, 248, 10, kWindow);
    c.Fill(0, 4, 248, 2, kBorder);
    for (int pressed = 0; pressed < 2; ++pressed) {
        // The normal knob directly follows the 248-pixel groove. The pressed one starts at 278,
        // one column after the normal one ends.
        const int x = pressed ? 278 : 248;
        c.Fill(x, 0, 29, 10, pressed ? kAccentDark : kAccent);
        c.Frame(x, 0, 29, 10, kAccentDark);
    }
    return c;
}

Canvas MakeVolBar()
{
    Canvas c(68, 433, kWindow);
    for (int k = 0; k < 28; ++k) {
        const int y = 15 * k;
        c.Fill(0, y, 68, 13, kDim);
        // The filled length grows with the level in whole pixels: k = 0 gives 0, k = 13 gives 68 *
        // 13 / 27 = 32 and k = 27 gives the full 68. The frame comes last so that it stays visible
        // over both ends.
        c.Fill(0, y + 5, 68 * k / 27, 3, kAccent);
        c.Frame(0, y, 68, 13, kBorder);
    }
    for (int pressed = 0; pressed < 2; ++pressed) {
        // Here the pressed knob is the left one, unlike in the position bar, where the normal knob
        // comes first.
        const int x = pressed ? 0 : 15;
        c.Fill(x, 422, 14, 11, pressed ? kPressed : kFace);
        c.Frame(x, 422, 14, 11, kText);
    }
    return c;
}

Canvas MakeShufRep()
{
    Canvas c(92, 85, kWindow);
    const auto toggle = [&](int x, int y, int w, int h, std::string_view word, bool on, bool pressed) {
        c.Fill(x, y, w, h, pressed ? kPressed : kFace);
        c.Frame(x, y, w, h, kBorder);
        DrawWord(c, word, x + (w - WordWidth(word)) / 2, y + (h - 5) / 2, on ? kAccent : kText);
    };
    for (int look = 0; look < 4; ++look) {
        // The four rows run off, off pressed, on, on pressed. Look 1 is therefore the pressed off
        // state at row 15, and look 2 the plain on state at row 30.
        const bool on = look >= 2, pressed = look % 2 == 1;
        toggle(0, 15 * look, 28, 15, "REP", on, pressed);
        toggle(28, 15 * look, 47, 15, "SHUFFLE", on, pressed);
    }
    for (int look = 0; look < 4; ++look) {
        // In this block the roles swap: on picks the row and pressed the column. Look 1 is on and
        // unpressed at (0, 73), look 2 is off and pressed at (46, 61).
        const bool on = look % 2 == 1, pressed = look >= 2;
        const int x = (pressed ? 46 : 0), y = on ? 73 : 61;
        toggle(x, y, 23, 12, "EQ", on, pressed);
        toggle(x + 23, y, 23, 12, "PL", on, pressed);
    }
    return c;
}

Canvas MakeAnim()
{
    Canvas c(648, 18, kWindow);
    // 36 frames of 18 pixels. The bar grows from 1 to 9 pixels and then starts over, four times in
    // all. Its top rises by half the growth to keep it centred: frame 8 starts at 9 - 8 / 2 = 5
    // and covers rows 5 to 13.
    for (int frame = 0; frame < 648 / 18; ++frame)
        c.Fill(frame * 18 + 7, 9 - frame % 9 / 2, 4, 1 + frame % 9, kAccent);
    return c;
}

Canvas MakeEqMain()
{
    Canvas c(275, 315, kWindow);
    c.Frame(0, 0, 275, 116, kBorder);
    c.Fill(86, 17, 113, 19, kView); // the response curve
    c.Frame(86, 17, 113, 19, kBorder);
    for (int band = 0; band < 11; ++band) {
        // Band 0 is the preamplifier and stands apart at 21; bands 1 to 10 follow every 18 pixels
        // from 79 to 241. The labels below repeat this formula, so the two must change together.
        const int x = band == 0 ? 21 : 79 + 18 * (band - 1);
        c.Fill(x + 5, 38, 4, 63, kDim);
    }
    DrawWord(c, "PREAMP", 10, 104, kSecondary);
    // Each band's frequency under its slider.
    constexpr std::string_view kBands[10] = {"60", "170", "310", "600", "1K", "3K", "6K", "12K", "14K", "16K"};
    for (int band = 1; band <= 10; ++band) {
        const std::string_view word = kBands[band - 1];
        // Centres the word on x + 7, close to the middle of the groove. "60" is 9 pixels wide and
        // starts at 79 + 7 - 4 = 82.
        DrawWord(c, word, 79 + 18 * (band - 1) + 7 - WordWidth(word) / 2, 104, kSecondary);
    }
    for (int look = 0; look < 2; ++look) {
        const int y = 134 + 15 * look;
        const Argb bar = look == 0 ? kAccent : kDim, ink = look == 0 ? kWhite : kSecondary;
        c.Fill(0, y, 275, 14, bar);
        DrawWord(c, "EQUALIZER", (275 - WordWidth("EQUALIZER")) / 2, y + 4, ink);
        CloseMark(c, 4, y, ink);
        DepthMark(c, 265, y, bar, ink);
    }
    const auto button = [&](int x, int y, int w, std::string_view word, bool on, bool pressed) {
        c.Fill(x, y, w, 12, pressed ? kPressed : kFace);
        c.Frame(x, y, w, 12, kBorder);
        DrawWord(c, word, x + (w - WordWidth(word)) / 2, y + 3, on ? kAccent : kText);
    };
    // Each state is a 25-pixel "ON" and a 33-pixel "AUTO" side by side, then one empty column, so
    // the states repeat every 59 pixels: 10, 69, 128 and 187.
    button(10, 119, 25, "ON", false, false);
    button(69, 119, 25, "ON", true, false);
    button(128, 119, 25, "ON", false, true);
    button(187, 119, 25, "ON", true, true);
    button(35, 119, 33, "AUTO", false, false);
    button(94, 119, 33, "AUTO", true, false);
    button(153, 119, 33, "AUTO", false, true);
    button(212, 119, 33, "AUTO", true, true);
    button(224, 164, 44, "PRESETS", false, false);
    button(224, 176, 44, "PRESETS", false, true);
    // Slider frames, two values each: 0-27 on the first row, 28-51 on the
    // second; the track filled from the knob down.
    for (int row = 0; row < 2; ++row)
        for (int k = 0; k < 14; ++k) {
            const int x = 13 + 15 * k, y = row == 0 ? 164 : 229;
            const int value = row == 0 ? 2 * k : 28 + 2 * k;
            c.Fill(x, y, 14, 64, kWindow);
            c.Fill(x + 5, y, 4, 63, kDim);
            // The value cancels out at the lower end, which is always y + 63, and only the top
            // moves. Value 0 fills 7 rows from y + 56; value 28 fills 35 rows from y + 28.
            c.Fill(x + 5, y + 56 - value, 4, 7 + value, kAccent);
        }
    // The response graph's background, the preamplifier's line and the
    // curve's colour for each of the graph's 19 rows.
    c.Fill(0, 294, 113, 19, kView);
    c.Frame(0, 294, 113, 19, kBorder);
    c.Fill(0, 314, 113, 1, kDim);
    c.Fill(115, 294, 1, 19, kAccent);
    // slider knobs, normal and dragged
    c.Fill(0, 164, 11, 11, kFace);
    c.Frame(0, 164, 11, 11, kText);
    c.Fill(0, 176, 11, 11, kPressed);
    c.Frame(0, 176, 11, 11, kText);
    return c;
}

Canvas MakePlEdit()
{
    Canvas c(280, 186, kWindow);
    for (int look = 0; look < 2; ++look) {
        // The pieces are 20 pixels tall and lie 21 apart, and a one-pixel gap also separates them
        // sideways, so neighbours can be copied without touching each other.
        const int y = 21 * look;
        const Argb bar = look == 0 ? kAccent : kDim, ink = look == 0 ? kWhite : kSecondary;
        c.Fill(0, y, 25, 20, bar);      // left corner
        c.Fill(26, y, 100, 20, bar);    // title piece
        DrawWord(c, "PLAYLIST", 26 + (100 - WordWidth("PLAYLIST")) / 2, y + 7, ink);
        c.Fill(127, y, 25, 20, bar);    // filler
        c.Fill(153, y, 25, 20, bar);    // right corner
        CloseMark(c, 4, y, ink);
        DepthMark(c, 153 + 15, y, bar, ink);
    }
    // sides and bottom pieces
    c.Fill(0, 42, 12, 29, kBorder);
    c.Fill(31, 42, 20, 29, kBorder);
    c.Fill(0, 72, 125, 38, kFace);
    c.Frame(0, 72, 125, 38, kBorder);
    c.Fill(126, 72, 150, 38, kFace);
    c.Frame(126, 72, 150, 38, kBorder);
    // The bottom bar's filler, tiled between the two pieces of a playlist
    // wider than 275: the bar's face and its top and bottom edges, and no
    // edge of its own at the sides, so that its copies join up.
    c.Fill(179, 0, 25, 38, kFace);
    c.Fill(179, 0, 25, 1, kBorder);
    c.Fill(179, 37, 25, 1, kBorder);
    // The mini menu buttons of the bottom bar, where the window shows them.
    const auto label = [&](int x, int y, std::string_view word, bool pressed) {
        c.Fill(x, y, 22, 18, pressed ? kPressed : kFace);
        c.Frame(x, y, 22, 18, kBorder);
        DrawWord(c, word, x + (22 - WordWidth(word)) / 2, y + 6, pressed ? kAccent : kText);
    };
    label(14, 80, "ADD", false);
    label(43, 80, "REM", false);
    label(72, 80, "SEL", false);
    label(101, 80, "MISC", false);
    // 126 is the left edge of the right bottom piece and 106 the offset within it. The transport
    // marks use the piece's top row, 72, in the same way.
    label(126 + 106, 80, "LIST", false);
    // The small transport marks: previous, play, pause, stop, next, open.
    const int ty = 72 + 24;
    c.Fill(132, ty, 1, 6, kText), c.Fill(134, ty + 1, 3, 4, kText);
    // At this size the triangle is three blocks of falling height: 6, 4 and 2 rows.
    c.Fill(142, ty, 2, 6, kText), c.Fill(144, ty + 1, 2, 4, kText), c.Fill(146, ty + 2, 1, 2, kText);
    c.Fill(151, ty, 2, 6, kText), c.Fill(155, ty, 2, 6, kText);
    c.Fill(162, ty, 5, 6, kText);
    c.Fill(170, ty + 1, 3, 4, kText), c.Fill(174, ty, 1, 6, kText);
    c.Fill(179, ty + 4, 6, 2, kText), c.Fill(180, ty + 1, 4, 2, kText);
    // Each mini menu's items from the bottom, normal and pressed 23 pixels
    // to the right, and its bar.
    struct Menu {
        // x is the left edge of the normal items, whose pressed copies start at x + 23. A menu
        // with fewer than four items fills up with empty words, which the loop skips so that no
        // blank button is drawn.
        int x, barX, barHeight;
        std::array<std::string_view, 4> words;
    };
    const Menu menus[] = {{0, 48, 54, {"FILE", "DIR", "URL", ""}},
                          {54, 100, 72, {"SEL", "CROP", "ALL", "MISC"}},
                          {104, 150, 54, {"ALL", "NONE", "INV", ""}},
                          {154, 200, 54, {"OPTS", "INFO", "SORT", ""}},
                          {204, 250, 54, {"LOAD", "SAVE", "NEW", ""}}};
    // Rows for words 0 to 3, 19 pixels apart: the first three go upwards from 149, while the
    // fourth lies below them at 168. Three-item menus thus share the same rows, and only the
    // four-item one reaches the canvas bottom at 168 + 18 = 186.
    constexpr int kItemY[4] = {149, 130, 111, 168};
    for (const Menu &m : menus) {
        for (int i = 0; i < 4; ++i) {
            if (m.words[std::size_t(i)].empty())
                continue;
            label(m.x, kItemY[i], m.words[std::size_t(i)], false);
            label(m.x + 23, kItemY[i], m.words[std::size_t(i)], true);
        }
        c.Fill(m.barX, 111, 3, m.barHeight, kAccent);
    }
    return c;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: MakeBaseSkin <folder>\n");
        return 1;
    }
    const std::string dir = argv[1];
    // All pictures are drawn in memory before the first file is written. The names become the file
    // names that EmbedBaseSkin looks up, and it leaves a picture empty when its file is absent, so
    // a misspelt name here would not stop the build.
    const struct {
        const char *name;
        Canvas canvas;
    } pictures[] = {
        {"cbuttons", MakeCButtons()}, {"main", MakeMain()},        {"monoster", MakeMonoSter()},
        {"playpaus", MakePlayPaus()}, {"posbar", MakePosBar()},    {"shufrep", MakeShufRep()},
        {"text", MakeText()},         {"titlebar", MakeTitleBar()}, {"anim", MakeAnim()},
        {"eqmain", MakeEqMain()},     {"pledit", MakePlEdit()},    {"nums_ex", MakeNumsEx()},
        {"volbar", MakeVolBar()},
    };
    for (const auto &p : pictures) {
        const std::string path = dir + "/" + p.name + ".png";
        // Stops at the first failure with a non-zero exit code; pictures saved before it stay in
        // the folder.
        if (!p.canvas.Save(path)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
