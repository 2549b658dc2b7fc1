// Drawing into framebuffers and bitmaps, headless, against expected pixels.
#include "platform/datatypes/DataTypes.h"
#include "platform/gui/DisplayRate.h"
#include "platform/gui/GuiInternal.h"
#include "support/CountingDisplay.h"
#include "support/PixelCompare.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <optional>
#include <vector>

namespace {

using namespace gui;
using testsupport::PixelImage;

// Draws into windows and off-screen bitmaps and compares the pixels with images built by hand or
// by a plain reference loop. Most tests follow one path: open a window or allocate a bitmap, set
// pens and modes on its rast port, draw, then compare. Later tests look at what drawing leaves for
// the display thread, namely the damage boxes, the wakes and the snapshot files. Those that depend
// on the environment or on a counting display shut the GUI down and start it again, since these
// must be in place before GuiInit. Pens 1 and 2 are black and white, and a new window is grey.
constexpr Argb kBlack = 0xFF000000, kWhite = 0xFFFFFFFF, kGrey = 0xFFAAAAAA;

// Copies the pixels, so an image taken before a drawing call keeps the old contents for the
// comparison afterwards.
PixelImage ImageOf(const BitMap &bm) { return {bm.width, bm.height, bm.pixels}; }

// Gives each pixel a colour that tells its position, so a copy that is off by a row or column
// shows up: x 5, y 3 becomes 0xFF000305. This holds for sizes up to 256, beyond which x would run
// into the bits of y.
BitMapPtr Numbered(std::int32_t w, std::int32_t h)
{
    BitMapPtr bm = AllocBitMap(w, h, 24, BMF_CLEAR, nullptr);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x)
            bm->pixels[std::size_t(y) * w + x] = 0xFF000000u | std::uint32_t(y << 8 | x);
    return bm;
}

// The plain per-pixel meaning of a clipped copy, as the reference.
PixelImage ReferenceBlit(const BitMap &src, PixelImage dst, int sx, int sy, int dx, int dy, int w, int h)
{
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const int fx = sx + i, fy = sy + j, tx = dx + i, ty = dy + j;
            if (fx < 0 || fy < 0 || fx >= src.width || fy >= src.height || tx < 0 || ty < 0 ||
                tx >= dst.width || ty >= dst.height)
                continue;
            dst.argb[std::size_t(ty) * dst.width + tx] = src.pixels[std::size_t(fy) * src.width + fx];
        }
    return dst;
}

NewWindow Sized(std::int32_t width, std::int32_t height, std::uint32_t flags = 0, Screen *screen = nullptr)
{
    NewWindow nw;
    nw.width = width;
    nw.height = height;
    nw.flags = flags;
    nw.screen = screen;
    return nw;
}

// Each test gets a freshly started GUI. A test that restarts it in its body must leave it running,
// because TearDown shuts it down once more.
class DrawTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(GuiInit()); }
    void TearDown() override { GuiQuit(); }
};

struct BlitCase {
    const char *name;
    int sx, sy, dx, dy, w, h;
};

TEST_F(DrawTest, BlitsClipOnAllFourSidesOfSourceAndDestination)
{
    // The source is 16x12 and the destination 20x14. In "dest-left" five columns fall off, so
    // source columns 5 to 9 land in 0 to 4. In "everything" all the edges matter at once: source
    // columns 1 to 15 land in 0 to 14, and rows 1 to 11 in 0 to 10.
    const BlitCase cases[] = {
        {"inside", 2, 3, 4, 5, 6, 4},
        {"source-left", -3, 0, 5, 5, 8, 4},
        {"source-top", 0, -4, 5, 5, 4, 8},
        {"source-right", 12, 0, 0, 0, 10, 4},
        {"source-bottom", 0, 8, 0, 0, 4, 10},
        {"dest-left", 0, 0, -5, 2, 10, 4},
        {"dest-top", 0, 0, 2, -6, 4, 10},
        {"dest-right", 0, 0, 16, 2, 10, 4},
        {"dest-bottom", 0, 0, 2, 10, 4, 10},
        {"everything", -2, -2, -3, -3, 40, 40},
        {"nothing-left", 0, 0, -20, 0, 10, 4},
        {"zero-size", 0, 0, 0, 0, 0, 5},
    };
    const BitMapPtr src = Numbered(16, 12);
    for (const BlitCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Bitmap to bitmap.
        BitMapPtr dst = AllocBitMap(20, 14, 24, BMF_CLEAR, nullptr);
        // Kept because the reference also has to show that pixels outside the copied area stay as
        // they were.
        const PixelImage before = ImageOf(*dst);
        BltBitMap(src.get(), c.sx, c.sy, dst.get(), c.dx, c.dy, c.w, c.h);
        EXPECT_TRUE(testsupport::ComparePixels(std::string("blit-") + c.name, ImageOf(*dst),
                                               ReferenceBlit(*src, before, c.sx, c.sy, c.dx, c.dy, c.w, c.h)));
        // Bitmap to a window's rast port.
        Window *win = OpenWindow(Sized(20, 14, WFLG_BORDERLESS));
        ASSERT_NE(win, nullptr);
        // Taken from the window itself, so the comparison doesn't depend on how a new window is
        // filled.
        const PixelImage winBefore = ImageOf(win->frame);
        BltBitMapRastPort(src.get(), c.sx, c.sy, WindowRastPort(win), c.dx, c.dy, c.w, c.h);
        EXPECT_TRUE(testsupport::ComparePixels(std::string("blitrp-") + c.name, ImageOf(win->frame),
                                               ReferenceBlit(*src, winBefore, c.sx, c.sy, c.dx, c.dy, c.w, c.h)));
        CloseWindow(win);
    }
}

TEST_F(DrawTest, BlitWithinOneBitmapCopiesAsBefore)
{
    BitMapPtr bm = Numbered(16, 12);
    // The reference reads from a second, untouched bitmap. In the real call, target row 2 is also
    // source row 2, so a plain top-down copy would overwrite it with row 0 before reading it for
    // row 4.
    const BitMapPtr copy = Numbered(16, 12);
    PixelImage expected = ReferenceBlit(*copy, ImageOf(*copy), 0, 0, 3, 2, 8, 6);
    BltBitMap(bm.get(), 0, 0, bm.get(), 3, 2, 8, 6); // overlapping, downwards
    EXPECT_TRUE(testsupport::ComparePixels("blit-self", ImageOf(*bm), expected));
}

TEST_F(DrawTest, ChunkyPixelsGoThroughThePenTable)
{
    Screen *screen = LockPubScreen("");
    ASSERT_NE(screen, nullptr);
    ColorMap *cm = GetColorMap(screen);
    // Pen numbers are handed out at run time, so the source bytes below are built from whatever
    // numbers come back. Both pens are held until the window is closed and are given back before
    // the screen is unlocked.
    const std::uint8_t red = ObtainBestPen(cm, 0xFF000000u, 0, 0, PRECISION_GUI);
    const std::uint8_t green = ObtainBestPen(cm, 0, 0xFFFFFFFFu, 0, PRECISION_GUI);
    Window *win = OpenWindow(Sized(8, 4, 0, screen));
    ASSERT_NE(win, nullptr);
    // Two rows of a 6-byte-wide source written at 1,1..4,2 (inclusive corners).
    const std::uint8_t bytes[] = {red, green, 1, 2, 99, 99, green, red, 2, 1, 99, 99};
    WriteChunkyPixels(WindowRastPort(win), 1, 1, 4, 2, bytes, 6);
    PixelImage expected{8, 4, std::vector<Argb>(32, kGrey)};
    const Argb r = 0xFFFF0000, g = 0xFF00FF00;
    const Argb row1[] = {r, g, kBlack, kWhite}, row2[] = {g, r, kWhite, kBlack};
    for (int x = 0; x < 4; ++x) {
        expected.argb[8 + 1 + x] = row1[x];
        expected.argb[16 + 1 + x] = row2[x];
    }
    EXPECT_TRUE(testsupport::ComparePixels("chunky", ImageOf(win->frame), expected));
    CloseWindow(win);
    ReleasePen(cm, red);
    ReleasePen(cm, green);
    UnlockPubScreen(screen);
}

TEST_F(DrawTest, BuiltinTextSitsOnTheBaseline)
{
    Window *win = OpenWindow(Sized(12, 12));
    ASSERT_NE(win, nullptr);
    RastPort *rp = WindowRastPort(win);
    SetAPen(rp, 1);
    SetDrMd(rp, JAM1);
    Move(rp, 2, 8); // the baseline row
    Text(rp, "A");
    // With the baseline on row 8 the 6-pixel cell covers columns 2 to 7 and starts on row 1, which
    // is blank for this letter.
    const char *art[] = {
        "............", "............", // the cell starts 7 rows above the baseline
        ".....#......", ".....#......", "....#.#.....", "....#.#.....",
        "....###.....", "...#...#....", "...#...#....", // row 8: the baseline
        "............", "............", "............",
    };
    PixelImage expected{12, 12, {}};
    for (const char *row : art)
        for (int x = 0; x < 12; ++x)
            expected.argb.push_back(row[x] == '#' ? kBlack : kGrey);
    EXPECT_TRUE(testsupport::ComparePixels("text-A", ImageOf(win->frame), expected));
    EXPECT_EQ(ReadPixelColour(rp, 2, 8), kGrey); // JAM1 leaves the cell's background
    CloseWindow(win);
}

TEST_F(DrawTest, TextMeasuresWithTheBuiltinFont)
{
    Window *win = OpenWindow(Sized(100, 20));
    RastPort *rp = WindowRastPort(win);
    // The built-in font is 6 pixels wide for each character, so five letters make 30. The cell is
    // 10 rows high, from 7 above the baseline to 2 below it.
    EXPECT_EQ(TextLength(rp, "Hello"), 30);
    const TextExtentInfo te = TextExtent(rp, "Hi");
    EXPECT_EQ(te.width, 12);
    EXPECT_EQ(te.height, 10);
    EXPECT_EQ(te.minY, -7);
    // The result counts bytes that fit: 40 / 6 gives six whole characters. A height of 9 is less
    // than the 10-row cell, so not even one fits.
    EXPECT_EQ(TextFit(rp, "Hello world", 40, 10), 6u);
    EXPECT_EQ(TextFit(rp, "Hello world", 40, 9), 0u);
    // Two characters fit into 13 pixels, and as each of them takes two bytes in UTF-8 the answer
    // is 4.
    EXPECT_EQ(TextFit(rp, "\xC3\xA4\xC3\xA4x", 13, 10), 4u) << "never splits a UTF-8 character";
    // JAM2 fills the whole cell with the background pen.
    SetAPen(rp, 2);
    SetBPen(rp, 1);
    SetDrMd(rp, JAM2);
    Move(rp, 10, 10);
    Text(rp, " ");
    // A space has no lit pixels, so the whole cell must turn to the background pen: columns 10 to
    // 15 and rows 3 to 12, around the baseline on row 10.
    for (int y = 3; y < 13; ++y)
        for (int x = 10; x < 16; ++x)
            ASSERT_EQ(ReadPixelColour(rp, x, y), kBlack) << x << "," << y;
    EXPECT_EQ(ReadPixelColour(rp, 16, 5), kGrey);
    CloseWindow(win);
}

TEST_F(DrawTest, ShapeMaskKeepsDrawingOffTransparentPixels)
{
    Window *win = OpenWindow(Sized(6, 4, WFLG_BORDERLESS));
    BitMapPtr mask = AllocAlphaBitMap(6, 4);
    void *base;
    std::int32_t bpr;
    ASSERT_TRUE(LockBitMap(mask.get(), &base, &bpr));
    // Opens the middle 4x2 pixels and leaves a one-pixel frame at 0. Rows are reached through the
    // returned bytes per row, which need not equal the width.
    for (int y = 1; y < 3; ++y)
        for (int x = 1; x < 5; ++x)
            static_cast<std::uint8_t *>(base)[y * bpr + x] = 255;
    UnLockBitMap(mask.get());
    ASSERT_TRUE(SetWindowShape(win, mask.get()));
    RastPort *rp = WindowRastPort(win);
    SetAPen(rp, 1);
    // Covers the full window on purpose. The blit then hides the fill inside the mask, so what
    // remains to be seen of the fill is whether it leaked into the frame.
    RectFill(rp, 0, 0, 5, 3);
    const BitMapPtr src = Numbered(6, 4);
    BltBitMapRastPort(src.get(), 0, 0, rp, 0, 0, 6, 4);
    PixelImage expected{6, 4, std::vector<Argb>(24, kGrey)};
    for (int y = 1; y < 3; ++y)
        for (int x = 1; x < 5; ++x)
            expected.argb[y * 6 + x] = src->pixels[y * 6 + x];
    EXPECT_TRUE(testsupport::ComparePixels("shape", ImageOf(win->frame), expected));
    EXPECT_FALSE(SetWindowShape(win, AllocAlphaBitMap(5, 4).get())) << "a mask of another size";
    CloseWindow(win);
}

TEST_F(DrawTest, FillsLinesPixelsAndScrolling)
{
    BitMapPtr bm = AllocBitMap(8, 6, 24, BMF_CLEAR, nullptr);
    RastPortPtr rp = CreateRastPort(bm.get());
    SetAPen(rp.get(), 2);
    // Corners are inclusive: 1,1 to 3,2 is three columns by two rows, six pixels. The line below
    // likewise includes both its ends and fills all eight columns of row 5.
    RectFill(rp.get(), 1, 1, 3, 2);
    RectFill(rp.get(), 5, 5, 4, 5); // inverted: nothing
    SetAPen(rp.get(), 1);
    Move(rp.get(), 0, 5);
    Draw(rp.get(), 7, 5);
    SetAPenColor(rp.get(), 0xFF123456);
    WritePixel(rp.get(), 7, 0);
    WritePixel(rp.get(), 8, 0); // outside: ignored
    PixelImage expected{8, 6, std::vector<Argb>(48, 0)};
    for (int y = 1; y <= 2; ++y)
        for (int x = 1; x <= 3; ++x)
            expected.argb[y * 8 + x] = kWhite;
    for (int x = 0; x < 8; ++x)
        expected.argb[40 + x] = kBlack;
    expected.argb[7] = 0xFF123456;
    EXPECT_TRUE(testsupport::ComparePixels("fill-line-pixel", ImageOf(*bm), expected, 0, true));

    // Scrolling the contents two pixels left inside 0,0..7,2: the strip stays.
    ScrollRaster(rp.get(), 2, 0, 0, 0, 7, 2);
    PixelImage scrolled = expected;
    for (int y = 0; y <= 2; ++y)
        for (int x = 0; x < 6; ++x)
            scrolled.argb[y * 8 + x] = expected.argb[y * 8 + x + 2];
    EXPECT_TRUE(testsupport::ComparePixels("scroll", ImageOf(*bm), scrolled, 0, true));
}

TEST_F(DrawTest, ClipRectangleAndPixelArrays)
{
    BitMapPtr bm = AllocBitMap(6, 6, 24, BMF_CLEAR, nullptr);
    RastPortPtr rp = CreateRastPort(bm.get());
    SetClip(rp.get(), 1, 1, 3, 3);
    SetAPen(rp.get(), 2);
    RectFill(rp.get(), 0, 0, 5, 5);
    // Needed before the pixel array is written, as part of it falls outside the clip rectangle,
    // such as the pixel checked at 4,4.
    ClearClip(rp.get());
    int filled = 0;
    for (Argb p : bm->pixels)
        filled += p == kWhite;
    EXPECT_EQ(filled, 9);

    // A 3x2 ARGB source with a 4-word row, written at 2,3; and scaled 2x.
    const Argb src[] = {1, 2, 3, 0, 4, 5, 6, 0};
    WritePixelArray(src, 0, 0, 16, rp.get(), 2, 3, 3, 2);
    EXPECT_EQ(bm->pixels[3 * 6 + 2], 0xFF000001u);
    EXPECT_EQ(bm->pixels[4 * 6 + 4], 0xFF000006u);
    BitMapPtr big = AllocBitMap(6, 4, 24, BMF_CLEAR, nullptr);
    RastPortPtr bigRp = CreateRastPort(big.get());
    // Doubling turns each source pixel into a 2x2 block, so 1 fills columns 0 and 1 of the first
    // row and 6 ends up in the bottom right corner.
    ScalePixelArray(src, 3, 2, 16, bigRp.get(), 0, 0, 6, 4);
    EXPECT_EQ(big->pixels[0], 0xFF000001u);
    EXPECT_EQ(big->pixels[1], 0xFF000001u);
    EXPECT_EQ(big->pixels[5], 0xFF000003u);
    EXPECT_EQ(big->pixels[3 * 6 + 5], 0xFF000006u);
}

TEST_F(DrawTest, SnapshotIsWrittenPerPresentAndReadsBack)
{
    // SetUp has already started the GUI without the snapshot directory, so it is restarted once
    // the variable is set.
    GuiQuit();
    testsupport::TempDir dir;
    testsupport::ScopedEnv env("TARNVALE_SNAPSHOTS", dir.Path().string());
    ASSERT_TRUE(GuiInit());
    Window *win = OpenWindow(Sized(7, 5));
    RastPort *rp = WindowRastPort(win);
    SetAPen(rp, 3);
    RectFill(rp, 1, 1, 5, 3);
    // Without this wait the directory might still lack the picture of the filled rectangle.
    WaitForPresent();
    std::vector<std::filesystem::path> files;
    for (auto &e : std::filesystem::directory_iterator(dir.Path()))
        files.push_back(e.path());
    ASSERT_FALSE(files.empty());
    // Directory order is unspecified. The test relies on file names that sort in the order of
    // writing, so that the last one shows the final contents.
    std::sort(files.begin(), files.end());
    datatypes::Picture pic = datatypes::LoadPicture(files.back().string());
    ASSERT_EQ(pic.error, datatypes::DtError::None);
    EXPECT_TRUE(testsupport::ComparePixels("snapshot", ImageOf(*pic.bitMap), ImageOf(win->frame), 0, true));
    CloseWindow(win);
}

// The display thread sleeps until it has work: drawing into a window is
// work, so a drawn window is presented with no one asking for a pass.
TEST_F(DrawTest, DrawingAloneGetsTheWindowPresented)
{
    using namespace std::chrono_literals;
    GuiQuit();
    testsupport::TempDir dir;
    testsupport::ScopedEnv env("TARNVALE_SNAPSHOTS", dir.Path().string());
    ASSERT_TRUE(GuiInit());
    Window *win = OpenWindow(Sized(7, 5));
    WaitForPresent();
    auto count = [&] {
        std::size_t n = 0;
        for (auto &e : std::filesystem::directory_iterator(dir.Path()))
            n += e.is_regular_file() ? 1 : 0;
        return n;
    };
    // Counted after the opening has been presented, so that its snapshot isn't taken for the one
    // the drawing causes.
    const std::size_t before = count();
    RastPort *rp = WindowRastPort(win);
    SetAPen(rp, 3);
    RectFill(rp, 1, 1, 5, 3);
    // Polls instead of calling WaitForPresent, which wakes the display thread itself and would
    // make the test pass even if drawing did not.
    EXPECT_TRUE(testsupport::Eventually([&] { return count() > before; }, 30s));
    CloseWindow(win);
}

// A present shows only what drawing changed since the last one: the box
// around the changes, clipped to the window, taken once.
TEST_F(DrawTest, DrawingMarksOnlyTheBoxItChanged)
{
    Window *win = OpenWindow(Sized(40, 30));
    RastPort *rp = WindowRastPort(win);
    // Taking the damage also clears it, so this check leaves a clean start for the boxes below.
    EXPECT_TRUE(TakeWindowDamage(*win).whole); // a new window goes up whole
    SetAPen(rp, 3);
    RectFill(rp, 5, 6, 9, 8);
    WritePixel(rp, 20, 2);
    // Corners are inclusive and the box spans both changes: the fill 5,6 to 9,8 and the point 20,2
    // together give 5,2 to 20,8.
    DamageBox box = TakeWindowDamage(*win);
    EXPECT_FALSE(box.whole);
    EXPECT_EQ(box.x0, 5);
    EXPECT_EQ(box.y0, 2);
    EXPECT_EQ(box.x1, 20);
    EXPECT_EQ(box.y1, 8);
    EXPECT_TRUE(TakeWindowDamage(*win).Empty());

    RectFill(rp, -10, -10, 100, 100);
    box = TakeWindowDamage(*win);
    EXPECT_EQ(box.x0, 0);
    EXPECT_EQ(box.y0, 0);
    EXPECT_EQ(box.x1, 39);
    EXPECT_EQ(box.y1, 29);
    // Outside the window nothing changes, and nothing is to be shown.
    RectFill(rp, 50, 50, 60, 60);
    EXPECT_TRUE(TakeWindowDamage(*win).Empty());
    CloseWindow(win);
}

// A blit of what the window already shows changes no pixel and leaves
// nothing to be shown; one that changes some rows marks only those rows.
TEST_F(DrawTest, ABlitThatChangesNoPixelMarksNothing)
{
    Window *win = OpenWindow(Sized(40, 30));
    RastPort *rp = WindowRastPort(win);
    const BitMapPtr frames = Numbered(36, 18);
    // The 18x18 copy placed at 5,6 reaches column 5 + 17 = 22 and row 6 + 17 = 23.
    BltBitMapRastPort(frames.get(), 0, 0, rp, 5, 6, 18, 18, 0xC0);
    DamageBox box = TakeWindowDamage(*win);
    EXPECT_EQ(box.x0, 5);
    EXPECT_EQ(box.y0, 6);
    EXPECT_EQ(box.x1, 22);
    EXPECT_EQ(box.y1, 23);
    BltBitMapRastPort(frames.get(), 0, 0, rp, 5, 6, 18, 18, 0xC0);
    EXPECT_TRUE(TakeWindowDamage(*win).Empty());
    // Rows 3 and 7 of the source differ.
    frames->pixels[3 * 36 + 4] = kWhite;
    frames->pixels[7 * 36 + 10] = kWhite;
    BltBitMapRastPort(frames.get(), 0, 0, rp, 5, 6, 18, 18, 0xC0);
    box = TakeWindowDamage(*win);
    EXPECT_EQ(box.x0, 5);
    EXPECT_EQ(box.y0, 9);
    EXPECT_EQ(box.x1, 22);
    EXPECT_EQ(box.y1, 13);
    EXPECT_EQ(ReadPixelColour(rp, 9, 9), kWhite);
    EXPECT_EQ(ReadPixelColour(rp, 15, 13), kWhite);
    CloseWindow(win);
}

// Changes apart from each other are shown as their own boxes; one that
// touches or overlaps a box joins it; past four boxes, a new one joins the
// box it grows least. The box around them all stays the whole change.
TEST_F(DrawTest, ChangesApartKeepTheirOwnBoxes)
{
    Window *win = OpenWindow(Sized(100, 60));
    RastPort *rp = WindowRastPort(win);
    (void)TakeWindowDamage(*win);
    SetAPen(rp, 3);
    // Reads just the first count entries of the box array. The expected lists below also fix the
    // order, which is that of the first change in each box.
    const auto boxes = [](const DamageBox &d) {
        std::vector<std::array<int, 4>> list;
        for (int i = 0; i < d.rects.count; ++i) {
            const DamageRect &r = d.rects.boxes[std::size_t(i)];
            list.push_back({r.x0, r.y0, r.x1, r.y1});
        }
        return list;
    };
    using Boxes = std::vector<std::array<int, 4>>;

    RectFill(rp, 5, 6, 9, 8);
    WritePixel(rp, 20, 2);
    DamageBox box = TakeWindowDamage(*win);
    EXPECT_EQ(boxes(box), (Boxes{{5, 6, 9, 8}, {20, 2, 20, 2}}));

    // Cells drawn one after the other, side by side, and rows below each
    // other make one box each.
    for (int x = 10; x < 40; x += 5)
        RectFill(rp, x, 20, x + 4, 27);
    RectFill(rp, 70, 40, 90, 44);
    RectFill(rp, 70, 45, 90, 49);
    RectFill(rp, 80, 42, 95, 46); // overlaps
    box = TakeWindowDamage(*win);
    EXPECT_EQ(boxes(box), (Boxes{{10, 20, 39, 27}, {70, 40, 95, 49}}));
    EXPECT_EQ(box.x0, 10);
    EXPECT_EQ(box.y0, 20);
    EXPECT_EQ(box.x1, 95);
    EXPECT_EQ(box.y1, 49);

    // Five boxes apart: the fifth joins its nearest.
    WritePixel(rp, 0, 0);
    WritePixel(rp, 50, 0);
    WritePixel(rp, 0, 50);
    WritePixel(rp, 50, 50);
    // Column 51 and row 51 lie between this pixel and 50,50, so it doesn't touch that box and
    // would need a fifth. Joining there makes a 3x3 box, far less growth than stretching one of
    // the other three.
    WritePixel(rp, 52, 52);
    box = TakeWindowDamage(*win);
    EXPECT_EQ(boxes(box), (Boxes{{0, 0, 0, 0}, {50, 0, 50, 0}, {0, 50, 0, 50}, {50, 50, 52, 52}}));
    EXPECT_TRUE(TakeWindowDamage(*win).Empty());
    EXPECT_EQ(TakeWindowDamage(*win).rects.count, 0);
    CloseWindow(win);
}

// Drawing in steps under a PresentBatch asks the display thread for one
// pass when the batch ends, not at the first step; without one, the
// first change asks at once.
TEST_F(DrawTest, DrawingUnderABatchWakesTheDisplayOnceAtItsEnd)
{
    GuiQuit();
    testsupport::TempDir dir;
    testsupport::ScopedEnv env("TARNVALE_SNAPSHOTS", dir.Path().string());
    // Has to be installed before GuiInit so that the restarted GUI uses it and its wakes can be
    // counted.
    testsupport::UseCountingDisplay();
    ASSERT_TRUE(GuiInit());
    Window *win = OpenWindow(Sized(20, 10));
    RastPort *rp = WindowRastPort(win);
    SetAPen(rp, 3);
    // Lets the wakes caused by opening the window happen before the count is taken.
    WaitForPresent();
    const std::uint64_t before = testsupport::DisplayWakes();
    {
        // Batches nest. The end of the inner one must not wake the thread while the outer is still
        // open, and the two drawing steps then share a single wake.
        const PresentBatch outer;
        RectFill(rp, 1, 1, 3, 3);
        {
            const PresentBatch inner;
            WritePixel(rp, 15, 8);
        }
        // (A pass the display thread began on its own may take the
        // changes meanwhile; the wake is what the batch holds back.)
        EXPECT_EQ(testsupport::DisplayWakes(), before);
    }
    EXPECT_EQ(testsupport::DisplayWakes(), before + 1);
    WaitForPresent();
    EXPECT_FALSE(win->dirty.load());
    // WaitForPresent wakes the thread itself.
    const std::uint64_t settled = testsupport::DisplayWakes();
    RectFill(rp, 5, 5, 6, 6);
    EXPECT_EQ(testsupport::DisplayWakes(), settled + 1);
    CloseWindow(win);
}

// A stream's status sets the same titles a few times a second: only a change
// the display can show wakes its thread; an unchanged one does nothing.
TEST_F(DrawTest, TitlesWakeTheDisplayOnlyWhenTheyChangeAndCanBeSeen)
{
    // Runs the same steps with a snapshot directory and without one. In the second case nobody
    // could see a title, so the wake count must not move, while the window's own record of the
    // titles changes just the same.
    for (const bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "snapshots taken" : "nothing shown");
        GuiQuit();
        testsupport::TempDir dir;
        std::optional<testsupport::ScopedEnv> snapshots;
        if (shown)
            snapshots.emplace("TARNVALE_SNAPSHOTS", dir.Path().string());
        testsupport::UseCountingDisplay();
        ASSERT_TRUE(GuiInit());
        ASSERT_EQ(DisplayShowsWindows(), shown);
        Window *win = OpenWindow(Sized(20, 10));
        WaitForPresent();
        const std::uint64_t before = testsupport::DisplayWakes();
        // Goes up by one for a call that changes something, even if it sets both titles at once,
        // and stays put for a repeated one.
        const std::uint64_t generation = win->hostGeneration;
        SetWindowTitles(win, "Tarnvale", "Tarnvale playing Song (100%)");
        EXPECT_EQ(win->title, "Tarnvale");
        EXPECT_EQ(win->screenTitle, "Tarnvale playing Song (100%)");
        EXPECT_EQ(testsupport::DisplayWakes(), before + (shown ? 1 : 0));
        SetWindowTitles(win, "Tarnvale", "Tarnvale playing Song (100%)");
        // A title passed as nullopt is left as it is, so this call changes nothing either.
        SetWindowTitles(win, std::nullopt, "Tarnvale playing Song (100%)");
        EXPECT_EQ(testsupport::DisplayWakes(), before + (shown ? 1 : 0)) << "unchanged titles";
        EXPECT_EQ(win->hostGeneration, generation + 1);
        SetWindowTitles(win, std::nullopt, "Tarnvale playing Song (99%)");
        EXPECT_EQ(win->screenTitle, "Tarnvale playing Song (99%)");
        EXPECT_EQ(testsupport::DisplayWakes(), before + (shown ? 2 : 0));
        // A pass woken for something else takes the change with it.
        WaitForPresent();
        // Holds with nothing shown too: the change was recorded without a wake and is picked up by
        // the next pass.
        EXPECT_EQ(win->hostApplied, win->hostGeneration);
        CloseWindow(win);
    }
}

TEST_F(DrawTest, PensAreSharedAllocatedAndNearestWhenFull)
{
    ColorMap cm;
    InitColorMap(cm);
    EXPECT_EQ(GetPenColour(&cm, 1), kBlack);
    EXPECT_EQ(GetPenColour(&cm, 2), kWhite);
    EXPECT_EQ(ObtainBestPen(&cm, 0, 0, 0, PRECISION_EXACT), 1) << "black is pen 1, shared";
    const std::uint8_t a = ObtainBestPen(&cm, 0x10000000, 0x20000000, 0x30000000, PRECISION_EXACT);
    // Pens below 4 belong to the system, so a newly allocated colour must get a higher number.
    // Asking for the same colour again returns that same pen.
    EXPECT_GE(a, 4);
    EXPECT_EQ(ObtainBestPen(&cm, 0x10000000, 0x20000000, 0x30000000, PRECISION_EXACT), a);
    // A true-colour screen shows every colour: near is not enough, whatever
    // the precision; a palette screen shares a pen near enough.
    const std::uint8_t nearer = ObtainBestPen(&cm, 0x12000000, 0x20000000, 0x30000000, PRECISION_GUI);
    EXPECT_NE(nearer, a);
    EXPECT_EQ(GetPenColour(&cm, nearer), 0xFF122030u);
    const std::uint8_t nearBlack = ObtainBestPen(&cm, 0x0C0C0C0C, 0x0C0C0C0C, 0x0C0C0C0C, PRECISION_IMAGE);
    EXPECT_EQ(GetPenColour(&cm, nearBlack), 0xFF0C0C0Cu) << "not black";
    ColorMap palette;
    InitColorMap(palette);
    palette.trueColour = false;
    const std::uint8_t b = ObtainBestPen(&palette, 0x10000000, 0x20000000, 0x30000000, PRECISION_EXACT);
    EXPECT_EQ(ObtainBestPen(&palette, 0x12000000, 0x20000000, 0x30000000, PRECISION_GUI), b) << "near enough";
    EXPECT_NE(ObtainBestPen(&palette, 0x12000000, 0x20000000, 0x30000000, PRECISION_EXACT), b);
    // The -1 leaves the choice of pen to the map. An exclusive pen may be recoloured by its owner,
    // as happens below, so handing it to another user who asks for the same red would change that
    // user's colour as well.
    const std::int32_t own = ObtainPen(&cm, -1, 0xFF000000, 0, 0, PEN_EXCLUSIVE);
    ASSERT_GE(own, 4);
    EXPECT_NE(ObtainBestPen(&cm, 0xFF000000, 0, 0, PRECISION_EXACT), own) << "exclusive pens are not shared";
    SetRGB32(&cm, std::uint32_t(own), 0, 0xFF000000, 0);
    EXPECT_EQ(GetPenColour(&cm, std::uint32_t(own)), 0xFF00FF00u);
    // Fill the table with distinct colours; then the nearest is shared.
    for (int i = 0; i < 300; ++i)
        (void)ObtainBestPen(&cm, std::uint32_t(i) << 24, 0x80000000u, 0x40000000u, PRECISION_EXACT);
    // Even an exact request gets an answer when the table is full. White is one step away in each
    // component, while the colours just added have a green of 0x80 at most.
    const std::uint8_t nearest = ObtainBestPen(&cm, 0xFEFEFEFEu, 0xFEFEFEFEu, 0xFEFEFEFEu, PRECISION_EXACT);
    EXPECT_EQ(nearest, 2) << "white is nearest";
    ReleasePen(&cm, 2); // system pens stay
    EXPECT_EQ(GetPenColour(&cm, 2), kWhite);
}

TEST_F(DrawTest, ProgramBuiltStrikeFontIsFoundByNameAtAnyHeight)
{
    // Two 3x3 glyphs, 'a' a box and 'b' a dot, in one strike of 6 bits a row.
    static const std::uint8_t data[] = {0xE0, 0xA8, 0xE0};
    static const std::uint16_t loc[] = {0, 3, 3, 3};
    static const std::int16_t space[] = {4, 3};
    static const std::int16_t kern[] = {0, 0};
    // A local object that AddFont enters in the font list by address. RemFont must therefore run
    // before the test returns, or the list would point to a dead font.
    TextFont font;
    font.name = "Testsymbols.font";
    font.ySize = 3;
    font.xSize = 3;
    font.baseline = 2;
    font.loChar = 'a';
    font.hiChar = 'b';
    font.charData = data;
    font.charDataSize = sizeof data;
    font.modulo = 1;
    font.charLoc = loc;
    font.charSpace = space;
    font.charKern = kern;
    AddFont(&font);
    EXPECT_TRUE(ExtendFont(&font));
    // Differs from the added font in letter case and in height, 8 against 3, and must still return
    // the very same object.
    TextFont *opened = OpenDiskFont(TextAttr{"testsymbols.font", 8, 0, 0x61});
    ASSERT_EQ(opened, &font);
    BitMapPtr bm = AllocBitMap(8, 3, 24, BMF_CLEAR, nullptr);
    RastPortPtr rp = CreateRastPort(bm.get());
    SetFont(rp.get(), opened);
    SetAPen(rp.get(), 2);
    SetDrMd(rp.get(), JAM1);
    // The advance widths decide the length: 4 for 'a' and 3 for 'b' make 7. The 'b' cell thus
    // begins at column 4.
    EXPECT_EQ(TextLength(rp.get(), "ab"), 7);
    // The font's baseline is row 2 of its three rows, so a pen position of 2 puts the glyph tops
    // on row 0.
    Move(rp.get(), 0, 2);
    Text(rp.get(), "ab");
    const char *art[] = {"###.....", "#.#..#..", "###....."};
    PixelImage expected{8, 3, {}};
    for (const char *row : art)
        for (int x = 0; x < 8; ++x)
            expected.argb.push_back(row[x] == '#' ? kWhite : 0);
    EXPECT_TRUE(testsupport::ComparePixels("strike", ImageOf(*bm), expected, 0, true));
    RemFont(&font);
    EXPECT_EQ(OpenFont(TextAttr{"Testsymbols.font", 8, 0, 0}), nullptr);
}

TEST_F(DrawTest, ScalableFontsAreProportional)
{
    UseHostFonts(true);
    TextFont *font = OpenDiskFont(TextAttr{"DejaVuSans.font", 13, 0, 0});
    ASSERT_NE(font, nullptr);
    EXPECT_NE(font->impl, nullptr);
    // In the built-in fixed-width font both strings would measure 18, so a difference shows that a
    // proportional font was really opened.
    EXPECT_GT(FontTextLength(font, "WWW"), FontTextLength(font, "iii"));
    EXPECT_GE(font->ySize, 13);
    BitMapPtr bm = AllocBitMap(40, 20, 24, BMF_CLEAR, nullptr);
    RastPortPtr rp = CreateRastPort(bm.get());
    SetFont(rp.get(), font);
    SetAPen(rp.get(), 2);
    Move(rp.get(), 2, 14);
    Text(rp.get(), "Hg");
    // Exact shapes depend on the font renderer, so the test just counts clearly lit pixels on the
    // black ground.
    int lit = 0;
    for (Argb p : bm->pixels)
        lit += (p & 0xFF) > 0x80;
    EXPECT_GT(lit, 10);
    // A name that looks like a path matches no font and yields the fallback, which is a font in
    // its own right and is closed like the first one.
    TextFont *unknown = OpenDiskFont(TextAttr{"../../etc/passwd.font", 11, 0, 0});
    ASSERT_NE(unknown, nullptr) << "unknown names fall back to DejaVu Sans";
    EXPECT_EQ(unknown->name, "DejaVuSans.font");
    CloseFont(unknown);
    CloseFont(font);
}

} // namespace
