/*
 * Turns region text into polygons and polygons into an alpha mask, then compares the mask with
 * pixel counts and small pictures made of '#' and '.'. Regions does the parsing,
 * BuildSkinShapeMask the filling, and Mask owns the bitmap and reads it back. The last two tests
 * need the window layer, which GuiSession starts and stops: one applies a shape to an open window
 * and draws through it, the other obtains pens from a screen's colour map and checks the analyser
 * background painted with them.
 */
#include "player/skin/SkinShapes.h"

#include "platform/gui/Gui.h"
#include "support/TiledRegion.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <string>
#include <vector>

namespace {

// Owns a bitmap of the full shape size for one test. Visible counts only bytes of 255, and Rows
// prints '?' for a value between 0 and 255, so a partly transparent pixel fails a picture
// comparison instead of passing as either side.
struct Mask {
    gui::BitMapPtr bitMap = gui::AllocAlphaBitMap(skin::kShapeWidth, skin::kShapeHeight);
    // Rows lie one after another with width bytes each. There is no bounds check, so callers must
    // keep x and y inside the bitmap.
    std::uint8_t At(int x, int y) const { return bitMap->alpha[std::size_t(y) * bitMap->width + x]; }
    // The mask as rows of '#' (visible) and '.', over the given box.
    std::string Rows(int x0, int y0, int w, int h) const
    {
        std::string s;
        for (int y = y0; y < y0 + h; ++y) {
            for (int x = x0; x < x0 + w; ++x)
                s += At(x, y) == 255 ? '#' : At(x, y) == 0 ? '.' : '?';
            s += '\n';
        }
        return s;
    }
    int Visible() const
    {
        int n = 0;
        for (std::uint8_t b : bitMap->alpha)
            n += b == 255;
        return n;
    }
};

// The window layer for one test, stopped at its end.
struct GuiSession {
    GuiSession() { EXPECT_TRUE(gui::GuiInit()); }
    ~GuiSession() { gui::GuiQuit(); }
    GuiSession(const GuiSession &) = delete;
    GuiSession &operator=(const GuiSession &) = delete;
};

skin::SkinRegions Regions(const std::string &text)
{
    skin::SkinRegions regions;
    skin::ReadSkinRegions(text, regions);
    return regions;
}

} // namespace

TEST(SkinShapes, TheSquareFillsItsRowsAndColumnsExactly)
{
    Mask mask;
    ASSERT_TRUE(skin::BuildSkinShapeMask(Regions("[Normal]\nNumPoints=4\nPointList=0,0,10,0,10,10,0,10\n").main,
                                         mask.bitMap.get()));
    // The corners run from 0 to 10, yet 10 * 10 pixels are set and not 11 * 11: the right and
    // bottom edges are outside the polygon.
    EXPECT_EQ(mask.Visible(), 100);
    std::string expected;
    // The box is two pixels larger than the square each way, so a row or column too many would
    // show.
    for (int y = 0; y < 12; ++y)
        expected += (y < 10 ? std::string(10, '#') + ".." : std::string(12, '.')) + "\n";
    EXPECT_EQ(mask.Rows(0, 0, 12, 12), expected);
}

TEST(SkinShapes, RegionTextBecomesTheWindowsAlphaMask)
{
    // A window with its corners cut and a separate strip, as skins shape theirs.
    const char *text = "; region\n[Normal]\nNumPoints = 8, 4 ; two polygons\n"
                       "PointList = 2,0, 273,0, 275,2, 275,114, 273,116, 2,116, 0,114, 0,2,\n"
                       "            300,0 310,0 310,5 300,5\n"
                       "[Equalizer]\nNumPoints=4\nPointList=-20,-20, 20,-20, 20,20, -20,20\n";
    // The text mixes comments, spaces, a trailing comma and a point list going on over a second
    // line, and numbers are separated by commas or blanks; all of it must parse to the same two
    // polygons.
    const skin::SkinRegions regions = Regions(text);
    Mask main;
    ASSERT_TRUE(skin::BuildSkinShapeMask(regions.main, main.bitMap.get()));
    // The cut corners are not symmetric from top to bottom: the top left one loses three pixels,
    // the bottom right one only one. All four together lose the 8 subtracted below.
    EXPECT_EQ(main.Rows(0, 0, 4, 4), "..##\n.###\n####\n####\n");
    EXPECT_EQ(main.Rows(271, 112, 4, 4), "####\n####\n####\n###.\n");
    EXPECT_EQ(main.At(137, 58), 255);
    // The strip lies wholly past the right edge: nothing of it.
    EXPECT_EQ(main.Visible(), 275 * 116 - 8);

    Mask eq;
    ASSERT_TRUE(skin::BuildSkinShapeMask(regions.equalizer, eq.bitMap.get()));
    EXPECT_EQ(eq.Visible(), 20 * 20); // only the part inside the mask
    // The box starts at 18, so the polygon's edge at 20 shows as two visible pixels and then two
    // empty ones.
    EXPECT_EQ(eq.Rows(18, 18, 4, 3), "##..\n##..\n....\n");

    // The text has no Equalizer section, and a region without polygons leaves the whole window
    // visible. This differs from polygons listed with zero points, which the next test expects to
    // hide everything.
    Mask none;
    ASSERT_TRUE(skin::BuildSkinShapeMask(Regions("[Normal]\nNumPoints=4\nPointList=0,0,1,0,1,1,0,1\n").equalizer,
                                         none.bitMap.get()));
    EXPECT_EQ(none.Visible(), 275 * 116);
}

TEST(SkinShapes, CountsFromTheFileNeverReadPastTheStoredPoints)
{
    // Each count takes its points from where the last one stopped. In "2,4" the first two points
    // are used up without drawing, and the square starts at the third; a negative count takes
    // none, so the square still starts at the first.
    struct Case {
        const char *what;
        std::string text;
        int visible;
    } cases[] = {
        {"a count far past the points", "[Normal]\nNumPoints=4,200,50\nPointList=0,0,10,0,10,10,0,10\n", 100},
        {"a negative count", "[Normal]\nNumPoints=-5,4\nPointList=0,0,10,0,10,10,0,10\n", 100},
        {"two points are no polygon", "[Normal]\nNumPoints=2,4\nPointList=0,0,50,50,0,0,10,0,10,10,0,10\n", 100},
        {"all polygons empty", "[Normal]\nNumPoints=0,0\nPointList=\n", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Mask mask;
        ASSERT_TRUE(skin::BuildSkinShapeMask(Regions(c.text).main, mask.bitMap.get()));
        EXPECT_EQ(mask.Visible(), c.visible);
    }
    // 255 polygons of 255 points each claim far more than the 128 stored points.
    skin::SkinRegion crowded;
    crowded.count = 255;
    crowded.numPoints.assign(255, 255);
    // 256 numbers make 128 x,y pairs. The values lie between -10 and 289, so some points also fall
    // outside the mask.
    for (std::size_t i = 0; i < 256; ++i)
        crowded.pointList.push_back(std::int16_t((i * 37) % 300 - 10));
    Mask mask;
    // Only success is checked, as the crossing lines have no simple pixel count.
    EXPECT_TRUE(skin::BuildSkinShapeMask(crowded, mask.bitMap.get()));
    EXPECT_FALSE(skin::BuildSkinShapeMask(crowded, nullptr));
}

// A skin's outline of hundreds of polygons and points: every polygon is
// in the mask, and nothing else.
TEST(SkinShapes, TwoHundredPolygonsAllReachTheMask)
{
    const testsupport::TiledRegion tiles = testsupport::MakeTiledRegion();
    // These guard the test itself: with fewer polygons or points it would no longer exercise long
    // lists.
    ASSERT_EQ(tiles.polygons, 200);
    ASSERT_GT(tiles.points, 128);
    const skin::SkinRegions regions =
        Regions("[Normal]\nNumPoints=" + tiles.numPoints + "\nPointList=" + tiles.pointList + "\n");
    EXPECT_EQ(regions.main.count, 200);
    Mask mask;
    ASSERT_TRUE(skin::BuildSkinShapeMask(regions.main, mask.bitMap.get()));
    EXPECT_EQ(mask.Visible(), tiles.pixels);
    // A matching total could hide one missing pixel balanced by one extra, so each pixel is also
    // compared with the tiling's own answer.
    int wrong = 0;
    for (int y = 0; y < skin::kShapeHeight; ++y)
        for (int x = 0; x < skin::kShapeWidth; ++x)
            wrong += (mask.At(x, y) == 255) != tiles.Inside(x, y);
    EXPECT_EQ(wrong, 0);
}

TEST(SkinShapes, TheShapeReachesTheWindow)
{
    GuiSession session;
    gui::NewWindow nw;
    nw.width = skin::kShapeWidth;
    nw.height = skin::kShapeHeight;
    nw.flags = gui::WFLG_BORDERLESS;
    gui::Window *window = gui::OpenWindow(nw);
    ASSERT_NE(window, nullptr);
    Mask mask;
    const skin::SkinRegions regions = Regions("[Normal]\nNumPoints=4\nPointList=0,0,100,0,100,116,0,116\n");
    // The shape must be set before the fill, since it is the fill that has to be clipped by it.
    skin::ApplySkinShape(window, regions.main, mask.bitMap.get());
    gui::RastPort *rp = gui::WindowRastPort(window);
    gui::SetAPenColor(rp, 0xFF00FF00);
    gui::RectFill(rp, 0, 0, 274, 115);
    // Support depends on the platform, so both outcomes are tested. At x = 200, right of the 100
    // pixel shape, the green fill must be missing with support and present without it.
    if (gui::WindowShapesSupported()) {
        // The caller's mask is filled as well as the window's shape set. The & 0xFFFFFF below
        // drops the alpha byte, so only the colour is compared.
        EXPECT_EQ(mask.Visible(), 100 * 116);
        // Drawing skips what the shape leaves out.
        EXPECT_EQ(gui::ReadPixelColour(rp, 50, 50) & 0xFFFFFF, 0x00FF00u);
        EXPECT_NE(gui::ReadPixelColour(rp, 200, 50) & 0xFFFFFF, 0x00FF00u);
    } else {
        EXPECT_EQ(mask.Visible(), 0); // untouched: no shape without support
        EXPECT_EQ(gui::ReadPixelColour(rp, 200, 50) & 0xFFFFFF, 0x00FF00u);
    }
    gui::CloseWindow(window);
}

TEST(SkinShapes, PensAreObtainedOncePerCycleAndTheBackgroundAlwaysRepainted)
{
    GuiSession session;
    gui::Screen *screen = gui::LockPubScreen("");
    ASSERT_NE(screen, nullptr);
    gui::ColorMap *cm = gui::GetColorMap(screen);
    skin::SkinColours colours = skin::DefaultSkinColours();
    colours.analyser[0] = {1, 2, 3};
    colours.analyser[1] = {200, 100, 50};
    colours.normalBg = 0x102030;
    skin::SkinPens pens;
    skin::AnalyserBackground background{};
    skin::AllocSkinPens(cm, colours, pens, background);
    ASSERT_TRUE(pens.allocated);
    // Best match: a pen of a near colour may be shared.
    const auto near = [&](std::uint8_t pen, std::uint32_t rgb) {
        const gui::Argb c = gui::GetPenColour(cm, pen);
        for (int shift : {16, 8, 0})
            if (std::abs(int((c >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) > 48)
                return false;
        return true;
    };
    // The same colours as set above, packed: 200, 100, 50 is 0xC86432.
    EXPECT_TRUE(near(pens.analyser[0], 0x010203u));
    EXPECT_TRUE(near(pens.analyser[1], 0xC86432u));
    EXPECT_TRUE(near(pens.playlist[2], 0x102030u));
    EXPECT_TRUE(near(pens.playlist[0], 0x00FF00u));
    // Dots of the second pen lie at even columns of odd rows, the first pen is everywhere else.
    for (int y = 0; y < skin::kAnalyserHeight; ++y)
        for (int x = 0; x < skin::kAnalyserWidth; ++x)
            ASSERT_EQ(background[std::size_t(y) * skin::kAnalyserWidth + x],
                      (y % 2 == 1 && x % 2 == 0) ? pens.analyser[1] : pens.analyser[0])
                << x << "," << y;

    // A second allocation keeps the pens and only repaints.
    const skin::SkinPens before = pens;
    // The new colour must have no effect while the pens are held. The 0xEE fill makes sure that
    // the pattern found afterwards was painted by the second call.
    colours.analyser[0] = {9, 9, 9};
    background.fill(0xEE);
    skin::AllocSkinPens(cm, colours, pens, background);
    EXPECT_EQ(pens.analyser, before.analyser);
    EXPECT_EQ(background[0], pens.analyser[0]);
    // Index kAnalyserWidth is column 0 of row 1, the first dot.
    EXPECT_EQ(background[skin::kAnalyserWidth], pens.analyser[1]);

    skin::FreeSkinPens(cm, pens);
    EXPECT_FALSE(pens.allocated);
    skin::FreeSkinPens(cm, pens); // a second release does nothing
    // Without a colour map no pens are obtained, and the flag stays false.
    skin::AllocSkinPens(nullptr, colours, pens, background);
    EXPECT_FALSE(pens.allocated);
    gui::UnlockPubScreen(screen);
}
