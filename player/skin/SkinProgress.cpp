// The skin loader's progress: a small window with a bar while no skinned
// main window is open (only when the SKINPROGRESS option asks for it), and
// in an open main window the words LOADING SKIN and a row of dots in the
// analyser area. Main process only; drawing into the main window takes the
// display lock for each step, never across the loader's disk reads.
#include "player/skin/SkinProgress.h"

#include "player/skin/SkinState.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace skin {

// Opening, stepping and closing share this record; a null window is what tells them that none is
// open.
ProgressWindowState SkinProgressRecord;

namespace {

// Also the sample text that ScaleFor measures, so changing it can change the window's width.
constexpr std::string_view kProgressText = "Tarnvale: Loading graphics";
constexpr std::uint8_t kProgressPen = 3;

// Capitals of five columns and seven rows, one blank column between them.
struct Glyph {
    char letter;
    std::array<std::string_view, kLoadingPatternHeight> rows;
};
// Holds just the letters the words use; a letter missing here would be drawn as a blank. Rows must
// be five characters long, since they are indexed by columns 0 to 4.
constexpr Glyph kGlyphs[] = {
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
    {'I', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"}},
    {'N', {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".###."}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
};
constexpr std::string_view kLoadingWords = "LOADING SKIN";

// Units of the window scaled by the screen's font, in 16.16 fractions.
struct Scale {
    // 65535 stands for a factor of 1, and the 64-bit type gives the product room before the
    // division.
    std::int64_t x = 65535, y = 65535;
    std::int32_t X(std::int32_t units) const noexcept { return std::int32_t(units * x / 65535); }
    std::int32_t Y(std::int32_t units) const noexcept { return std::int32_t(units * y / 65535); }
};

Scale ScaleFor(gui::TextFont *font) noexcept
{
    Scale s;
    const std::int32_t height = font ? font->ySize : 8;
    s.y = std::int64_t(height) * 65535 / 8;
    const std::int32_t width = font ? gui::FontTextLength(font, kProgressText) : 8 * std::int32_t(kProgressText.size());
    const std::int64_t average = std::int64_t(width) * 65535 / std::int64_t(kProgressText.size()) / 8;
    // The width factor is kept to at least three quarters of the height factor. A font 16 high
    // whose characters average 8 wide has factors 2 and 1, so x is raised to about 1.5 and 320
    // units become 479 pixels.
    s.x = std::max(average, s.y * 3 / 4);
    return s;
}

} // namespace

bool LoadingPatternPixel(std::int32_t x, std::int32_t y) noexcept
{
    if (x < 0 || y < 0 || x >= kLoadingPatternWidth || y >= kLoadingPatternHeight)
        return false;
    const std::size_t letter = std::size_t(x / 6);
    const std::int32_t column = x % 6;
    // Column 5 is the gap after a letter. Twelve characters of six columns end at x 71, so the
    // last 8 of the 80 columns stay blank. For example, x 8 is letter 1, column 2: the middle of
    // the O.
    if (letter >= kLoadingWords.size() || column == 5)
        return false;
    for (const Glyph &g : kGlyphs)
        if (g.letter == kLoadingWords[letter])
            return g.rows[std::size_t(y)][std::size_t(column)] == '#';
    return false; // the blank between the words
}

void DrawLoadingPattern(gui::RastPort *rp) noexcept
{
    if (!rp)
        return;
    gui::SetAPen(rp, kProgressPen);
    for (std::int32_t y = 0; y < kLoadingPatternHeight; ++y)
        for (std::int32_t x = 0; x < kLoadingPatternWidth; ++x)
            if (LoadingPatternPixel(x, y))
                gui::WritePixel(rp, kLoadingPatternLeft + x, kLoadingPatternTop + y);
}

void DrawMainWindowProgress(gui::RastPort *rp, int step) noexcept
{
    if (!rp || step > 9)
        return;
    gui::SetAPen(rp, kProgressPen);
    // The row is drawn from 26 each time, so a skipped step leaves no gap. Step 3 covers x 26 to
    // 48, and step 0 draws nothing.
    for (std::int32_t x = 26; x < 26 + 8 * step; x += 2)
        for (std::int32_t y = 54; y <= 56; ++y)
            gui::WritePixel(rp, x, y);
}

void OpenSkinProgressWindow(gui::Screen *screen) noexcept
{
    if (SkinProgressRecord.window) {
        gui::WindowToFront(SkinProgressRecord.window);
        gui::ActivateWindow(SkinProgressRecord.window);
        return;
    }
    gui::VisualInfo *visual = gui::GetVisualInfo(screen);
    if (!visual)
        return;
    gui::DrawInfo *drawInfo = gui::GetScreenDrawInfo(screen);
    if (!drawInfo) {
        gui::FreeVisualInfo(visual);
        return;
    }
    const gui::ScreenInfo info = gui::GetScreenInfo(screen);
    const Scale s = ScaleFor(info.font);
    // The function is noexcept, so an exception leaving it would end the program; catching it here
    // also lets both infos be freed below.
    try {
        gui::NewWindow nw;
        nw.width = s.X(320);
        nw.height = s.Y(30);
        nw.left = std::max(0, (info.width - nw.width) / 2);
        nw.top = std::max(0, (info.height - nw.height) / 2);
        nw.flags = gui::WFLG_ACTIVATE | gui::WFLG_SMART_REFRESH | gui::WFLG_NEWLOOKMENUS;
        nw.screen = screen;
        nw.autoAdjust = true;
        gui::Window *window = gui::OpenWindow(nw);
        if (window) {
            // Stored before any drawing, so CloseSkinProgressWindow can still close the window if
            // a later call throws.
            SkinProgressRecord = {window, s.X(10), s.Y(16), s.X(300), s.Y(10)};
            gui::RastPort *rp = gui::WindowRastPort(window);
            gui::DrawBevelBox(rp, SkinProgressRecord.boxLeft, SkinProgressRecord.boxTop, SkinProgressRecord.boxWidth, SkinProgressRecord.boxHeight, true);
            if (info.font)
                gui::SetFont(rp, info.font);
            gui::SetAPen(rp, 1);
            gui::SetDrMd(rp, gui::JAM1);
            const std::int32_t width = gui::TextLength(rp, kProgressText);
            gui::TextFont *font = gui::GetFont(rp);
            // Move sets the text's baseline, so the font's baseline is added to the wanted top.
            // The width must be measured after SetFont for the centring to fit.
            gui::Move(rp, std::max(0, (nw.width - width) / 2), s.Y(4) + (font ? font->baseline : 0));
            gui::Text(rp, kProgressText);
        }
    } catch (...) {
    }
    gui::FreeScreenDrawInfo(screen, drawInfo);
    gui::FreeVisualInfo(visual);
}

void CloseSkinProgressWindow() noexcept
{
    if (SkinProgressRecord.window)
        gui::CloseWindow(SkinProgressRecord.window);
    // Clearing the pointer makes later steps draw nothing and the next opening create a new
    // window.
    SkinProgressRecord = {};
}

void DrawProgressWindowStep(int step) noexcept
{
    if (!SkinProgressRecord.window)
        return;
    gui::RastPort *rp = gui::WindowRastPort(SkinProgressRecord.window);
    gui::SetAPen(rp, kProgressPen);
    const ProgressWindowState &p = SkinProgressRecord;
    // Multiplying before dividing lets the last step reach the full length: a box at 10 and 300
    // wide is filled from 12 to 21 at step 0 and to 306 at step 13. The step is not clamped, so
    // callers must stay within 0 to 13.
    gui::RectFill(rp, p.boxLeft + 2, p.boxTop + 1, p.boxLeft + (step + 1) * (p.boxWidth - 4) / 14,
                  p.boxTop + p.boxHeight - 2);
}

} // namespace skin
