/*
 * Feeds skin text to the readers of playlist colours, analyser colours and window regions, and
 * checks the button rectangles, which need no text. The readers report no errors: damaged or
 * absent values turn into fixed numbers or empty lists, and the tests pin down which. Each reader
 * fills an object supplied by the caller, so the colour tests give it known contents first to tell
 * what was written from what was there before.
 */
#include "player/skin/SkinFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using skin::Rgb;

TEST(SkinFormat, PlEditColoursAsACaseTable)
{
    struct Case {
        const char *what;
        std::string text;
        std::uint32_t normal, current, normalBg, selectedBg;
    } cases[] = {
        {"lower-case section and keys", "[text]\nnormal=#ff8000\ncurrent=#123456\nnormalbg=#0A0B0C\nselectedbg=#abcdef\n",
         0xFF8000, 0x123456, 0x0A0B0C, 0xABCDEF},
        {"no SelectedBG in the section", "[Text]\nNormal=#00FF00\nCurrent=#FFFFFF\nNormalBG=#000000\n",
         0x00FF00, 0xFFFFFF, 0x000000, 0x000080},
        {"no Text section", "[Other]\nNormal=#111111\n", 0x00FF00, 0xFFFFFF, 0x000000, 0x0000C0},
        {"keys found past the section's end", "[Text]\n[Font]\nNormal = 445566 ; c\n", 0x445566, 0xFFFFFF, 0x000000, 0x000080},
        {"NormalBG is not Normal", "[Text]\nNormalBG=#222222\nNormal=#333333\n", 0x333333, 0xFFFFFF, 0x222222, 0x000080},
        {"key without a value", "[Text]\nNormal=\nCurrent=zz\n", 0, 0, 0x000000, 0x000080},
        {"CR LF lines", "[Text]\r\nNormal=#010203\r\nCurrent=#040506\r\n", 0x010203, 0x040506, 0, 0x000080},
        {"a line longer than 255 characters is read in pieces",
         "[Text]\n" + std::string(300, 'x') + "\nCurrent=#0000AA\n", 0x00FF00, 0x0000AA, 0, 0x000080},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Without a [Text] section selectedBg comes out as 0x0000C0, but a section that merely
        // lacks the key gives 0x000080. A key that is present without a usable number reads as 0,
        // not as its default.
        skin::SkinColours colours = skin::DefaultSkinColours();
        skin::ReadPlEditColours(c.text, colours);
        EXPECT_EQ(colours.normal, c.normal);
        EXPECT_EQ(colours.current, c.current);
        EXPECT_EQ(colours.normalBg, c.normalBg);
        EXPECT_EQ(colours.selectedBg, c.selectedBg);
    }
    // The 100 is larger than the nine-character text, and the result is the last argument, 7, not
    // the 1 written in the text.
    EXPECT_EQ(skin::ReadSkinColour("Normal=1\n", 100, "Normal", 7), 7u);
}

TEST(SkinFormat, VisColoursAsACaseTable)
{
    const auto read = [](const std::string &text) {
        std::array<Rgb, skin::kAnalyserColours> colours;
        // Filled with 9s so that a colour the reader left untouched would show: entries past the
        // end of the text must come back as 0.
        colours.fill(Rgb{9, 9, 9});
        skin::ReadVisColours(text, colours);
        return colours;
    };
    auto c = read("1,2,3, // comment\n4 5 6\n300,256,-7\n");
    EXPECT_EQ(c[0], (Rgb{1, 2, 3}));
    EXPECT_EQ(c[1], (Rgb{4, 5, 6}));
    // Only the low byte is kept, so 300 gives 300 - 256 = 44 and 256 gives 0. The minus sign is
    // passed over like a separator, so -7 gives 7.
    EXPECT_EQ(c[2], (Rgb{44, 0, 7}));
    EXPECT_EQ(c[3], (Rgb{0, 0, 0})); // past the end everything reads 0
    EXPECT_EQ(c[23], (Rgb{0, 0, 0}));

    std::string ten;
    for (int i = 0; i < 10; ++i)
        ten += std::to_string(i) + "," + std::to_string(i + 1) + "," + std::to_string(i + 2) + "\r\n";
    c = read(ten);
    EXPECT_EQ(c[9], (Rgb{9, 10, 11}));
    for (int i = 10; i < skin::kAnalyserColours; ++i)
        EXPECT_EQ(c[i], (Rgb{0, 0, 0})) << i;

    // A run of digits of any length keeps its low byte; over-long gaps end a scan.
    // 80 nines are 10^80 - 1, 255 modulo 256; the 20 left over are the next number.
    c = read(std::string(100, '9') + " 1 2\n");
    // 10^20 is a multiple of 256 too, so the 20 remaining nines also give 255, and the 1 after
    // them fills the third component.
    EXPECT_EQ(c[0], (Rgb{255, 255, 1}));
    c = read(std::string(200, 'x') + "5,6,7\n");
    // The 200 filler characters use up two scans, each giving 0, before the third reaches the 5.
    // The 6 and 7 left on the line are not carried into the next colour.
    EXPECT_EQ(c[0], (Rgb{0, 0, 5}));
    EXPECT_EQ(c[1], (Rgb{0, 0, 0}));
}

TEST(SkinFormat, RegionListsAsACaseTable)
{
    skin::SkinRegions r;
    skin::ReadSkinRegions("[Normal]\nNumPoints = 2, 3\nPointList = 0,0, 10,0 ,10,10 ; closing\n"
                          "  0 ,0 5 5 9 9\n",
                          r);
    // The count is the number of NumPoints entries and is not matched against the points: 2 + 3
    // points would take 10 values, yet the 6 listed are kept as they are.
    EXPECT_EQ(r.main.count, 2);
    EXPECT_EQ(r.main.numPoints[0], 2);
    EXPECT_EQ(r.main.numPoints[1], 3);
    EXPECT_EQ(r.main.pointList[0], 0);
    EXPECT_EQ(r.main.pointList[2], 10);
    EXPECT_EQ(r.main.pointList[5], 10);
    EXPECT_EQ(r.main.pointList.size(), 6u); // the next line is not part of the list
    EXPECT_EQ(r.equalizer.count, 0);

    std::string many = "[normal]\nnumpoints=";
    // The comma left after the last number must not make a 301st entry.
    for (int i = 0; i < 300; ++i)
        many += std::to_string(i % 7) + ",";
    many += "\n[Equalizer]\nNumPoints=4\nPointList=-1,-2,70000,-70000\n";
    skin::SkinRegions m;
    skin::ReadSkinRegions(many, m);
    // Every value is read, not only the first 256.
    EXPECT_EQ(m.main.count, 300);
    ASSERT_EQ(m.main.numPoints.size(), 300u);
    EXPECT_EQ(m.main.numPoints[299], 299 % 7);
    EXPECT_EQ(m.equalizer.count, 1);
    // Signs count here, unlike in the analyser colours, and values are held to the 16-bit range
    // instead of wrapping.
    EXPECT_EQ(m.equalizer.pointList[0], -1);
    EXPECT_EQ(m.equalizer.pointList[2], 32767);
    EXPECT_EQ(m.equalizer.pointList[3], -32768);

    // The key is found inside a longer word and in a later section; without
    // '=' on its line nothing is read.
    skin::SkinRegions k;
    skin::ReadSkinRegions("[Normal]\nXNumPointsY = 3\n[Equalizer]\nNumPoints\n=4\n", k);
    EXPECT_EQ(k.main.count, 1);
    EXPECT_EQ(k.main.numPoints[0], 3);
    EXPECT_EQ(k.equalizer.count, 0);

    // Damaged text: fields without numbers, stray bytes, NULs.
    skin::SkinRegions d;
    // The NULs are built by count because a literal turned into a std::string would end at the
    // first one. The three comma-separated NumPoints fields give only two counts.
    const std::string damaged = "[Normal]\nNumPoints=a,,b\x01\nPointList=" + std::string(2, '\0') + ",1\n";
    skin::ReadSkinRegions(damaged, d);
    EXPECT_EQ(d.main.count, 2);
    EXPECT_EQ(d.main.numPoints[0], 0);
}

// Lists up to the limit are read whole; one value past it and the file
// gives no polygons to either window, never a part of them.
TEST(SkinFormat, RegionListsAreReadWholeUpToTheLimit)
{
    const auto list = [](std::size_t values, int value) {
        std::string text;
        for (std::size_t i = 0; i < values; ++i)
            text += (i ? "," : "") + std::to_string(value);
        return text;
    };
    // For PointList the limit is in points, so twice as many values; for NumPoints it is in
    // entries. Each is tried at the edge and one past it.
    constexpr std::size_t kLimit = skin::kRegionPointLimit;
    const std::string eq = "[Equalizer]\nNumPoints=4\nPointList=0,0,9,0,9,9,0,9\n";
    struct Case {
        const char *what;
        std::size_t polygons, values;
        int mainCount, eqCount;
    } cases[] = {
        {"200 polygons of 4 points", 200, 1600, 200, 1},
        {"the limit of points", kLimit / 4, 2 * kLimit, int(kLimit / 4), 1},
        {"the limit of polygon counts", kLimit, 2 * kLimit, int(kLimit), 1},
        {"one point value past the limit", kLimit / 4, 2 * kLimit + 1, 0, 0},
        {"one polygon count past the limit", kLimit + 1, 8, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        skin::SkinRegions r;
        // Only the [Normal] lists vary. The equaliser's own list is valid in every case, so
        // finding it empty shows that an overrun in one section clears both.
        skin::ReadSkinRegions("[Normal]\nNumPoints=" + list(c.polygons, 4) + "\nPointList=" + list(c.values, 7) +
                                  "\n" + eq,
                              r);
        EXPECT_EQ(r.main.count, c.mainCount);
        EXPECT_EQ(r.equalizer.count, c.eqCount);
        if (c.mainCount == 0) {
            EXPECT_TRUE(r.main.numPoints.empty() && r.main.pointList.empty());
            EXPECT_TRUE(r.equalizer.numPoints.empty() && r.equalizer.pointList.empty());
        } else {
            EXPECT_EQ(r.main.pointList.size(), c.values);
        }
    }
}

TEST(SkinFormat, HitRectsFollowTheButtonTable)
{
    // One table serves both windows: entry 0 is a main window button, entry 12 the equaliser's
    // AUTO.
    const skin::SkinHitRects rects = skin::MakeSkinHitRects();
    EXPECT_EQ(rects[0].left, 16);
    EXPECT_EQ(rects[0].right, 39);
    EXPECT_EQ(rects[0].bottom, 106);
    EXPECT_EQ(rects[12].left, 39);
    EXPECT_EQ(rects[12].right, 72);
    for (const auto &r : rects)
        EXPECT_EQ(r.state, 0);
}
