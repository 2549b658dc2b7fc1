/*
 * Checks the skin's drawing functions pixel by pixel in off-screen frames. The probe skin's pixels
 * tell which picture, column and row they came from, so after a draw the frame can be asked for
 * the source of what it shows. ExpectCopied proves that a rectangle came from the right place,
 * ExpectUntouched that a call stayed out of one. The loaded skin is shared by the draws of a test,
 * and a slider drawn into its main picture stays there, so some tests load it again. The ticker's
 * text functions are tested without a skin, and the last test draws the base skin.
 */
#include "player/skin/SkinMainDraw.h"
#include "player/skin/SkinText.h"

#include "platform/dos/DosTestEnv.h"
#include "support/ProbeSkin.h"
#include "support/TestSupport.h"
#include "platform/datatypes/DataTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <filesystem>
#include <string>

using testsupport::ProbeFrame;
using testsupport::ProbePicture;
using testsupport::ProbeSource;

namespace {

class SkinMainDrawTest : public ::testing::Test {
protected:
    // A failed load is fatal here, so the test's body is skipped, yet TearDown still runs and
    // unloads whatever the load left.
    void SetUp() override { ASSERT_TRUE(Load(testsupport::StandardProbePictures())); }
    void TearDown() override { skin::UnloadSkin(loaded); }
    // The counter is raised before use, so the folders are skin1, skin2 and so on, and a second
    // load in the same test never meets files of the first.
    bool Load(const std::vector<ProbePicture> &pictures)
    {
        return testsupport::LoadProbeSkin(dir.Path() / ("skin" + std::to_string(++loads)), pictures, loaded);
    }

    // Every pixel of the window's rectangle came from the picture's
    // rectangle at sx,sy.
    void ExpectCopied(const ProbeFrame &frame, int dx, int dy, int w, int h, int picture, int sx, int sy) const
    {
        // The count rises only on a mismatch, so the first wrong pixel is reported with its place
        // and the others are just added up. A rectangle of zero width or height checks nothing and
        // passes, which the knob test relies on when the knob fills all 11 rows.
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (frame.SourceAt(dx + x, dy + y) != ProbeSource{picture, sx + x, sy + y} && wrong++ == 0)
                    ADD_FAILURE() << "at " << dx + x << "," << dy + y << " expected picture " << picture << " "
                                  << sx + x << "," << sy + y;
        EXPECT_EQ(wrong, 0) << "rectangle " << dx << "," << dy << " " << w << "x" << h;
    }
    // Needs a frame that held the marker before the draw: a new one, or one filled again with it.
    // The assertion stops at the first drawn pixel but leaves only this helper, so the calling
    // test goes on.
    void ExpectUntouched(const ProbeFrame &frame, int dx, int dy, int w, int h) const
    {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(frame.At(dx + x, dy + y), testsupport::kProbeMarker) << dx + x << "," << dy + y;
    }

    // Members are destroyed in reverse order: the skin goes first, then its folder, and the DOS
    // environment outlives both.
    dostest::DosTestEnv env;
    testsupport::TempDir dir;
    skin::LoadedSkin loaded;
    int loads = 0;
};

} // namespace

TEST_F(SkinMainDrawTest, FullRedrawForEachPlayStateVolumeAndBalance)
{
    struct Case {
        skin::SkinPlayState state;
        // The picture of the play states has cells 9 pixels wide: playing at 0, paused at 9,
        // stopped at 18.
        int statusX, volume, panning;
    } cases[] = {
        {skin::SkinPlayState::Playing, 0, 0, 0},  {skin::SkinPlayState::Paused, 9, 21, 13},
        {skin::SkinPlayState::Stopped, 18, 25, 26}, {skin::SkinPlayState::Playing, 0, 7, 9},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.volume);
        ProbeFrame frame(275, 116);
        // The button states live in the loaded skin, under the same index as in kSkinButtonTable.
        // The redraw takes no argument for them, so they must be set before it.
        loaded.hitRects[1].state = 1; // play on
        loaded.hitRects[7].state = 1; // repeat on
        skin::DrawSkinMainWindow(loaded, frame.rp.get(), c.volume, c.panning, c.state);
        ExpectCopied(frame, 0, 14, 20, 10, skin::kMain, 0, 14);
        ExpectCopied(frame, 0, 0, 275, 14, skin::kTitleBar, 27, 0);
        ExpectCopied(frame, 26, 28, 9, 9, skin::kPlayPaus, c.statusX, 0);
        ExpectCopied(frame, 24, 28, 2, 9, skin::kMain, 24, 28); // no strip in the full redraw
        // the volume slider, and its 14x11 knob from row 422 of the 433
        ExpectCopied(frame, 107, 57, 68, 1, skin::kVolume, 0, 15 * c.volume);
        // The knob moves two pixels a step: volume 21 puts it at 109 + 42 = 151, over the slider
        // look that starts at row 15 * 21 = 315. Only row 57 of the slider is checked above,
        // because the knob begins at row 58 and hides part of what lies below.
        ExpectCopied(frame, 109 + 2 * c.volume, 58, 14, 11, skin::kVolume, 15, 422);
        // The look depends on the distance from the centre, 13, and not on the side: panning 0 and
        // 26 both use row 390, 9 uses row 120. The knob itself moves one pixel a step, from 176 to
        // 202.
        ExpectCopied(frame, 177, 57, 38, 1, skin::kBalance, 9, 30 * std::abs(c.panning - 13));
        ExpectCopied(frame, 176 + c.panning, 58, 14, 11, skin::kBalance, 15, 422);
        ExpectCopied(frame, 212, 41, 27, 12, skin::kMonoSter, 29, 12);
        ExpectCopied(frame, 239, 41, 29, 12, skin::kMonoSter, 0, 12);
        // Shuffle's last column lies under repeat, drawn after it.
        for (int b = 0; b < skin::kMainButtons; ++b) {
            SCOPED_TRACE(b);
            const skin::SkinButton &button = skin::kSkinButtonTable[b];
            const bool on = b == 1 || b == 7;
            ExpectCopied(frame, button.x, button.y, b == 6 ? button.width - 1 : button.width, button.height,
                         button.slot, on ? button.onX : button.offX, on ? button.onY : button.offY);
        }
    }
}

// The time text has six characters. The first cell takes the hundreds of minutes, a minus or
// nothing; the other four take fixed characters of the text, and the colon at position 3 is not
// looked for.
TEST_F(SkinMainDrawTest, TimeCellsWithAndWithoutAMinusCell)
{
    struct Case {
        const char *what;
        // True leaves kNumbers out of the skin, so that kNumsEx serves instead. That one has two
        // cells after the digits, a blank at 90 and a minus at 99.
        bool extended;
        const char *time;
        bool showRemain;
        int firstSourceX; // -1: main restored
        // Without a minus cell, one row of the digit 2 serves as the minus: row 6 of the cell at 2
        // * 9 = 18, shown at window row 26 + 6 = 32.
        bool bar;
    } cases[] = {
        {"elapsed, under 100 minutes", false, "000:07", false, -1, false},
        {"remaining, bar of the 2", false, "000:07", true, -1, true},
        {"over 100 minutes", false, "123:45", false, 9, false},
        {"extended, elapsed: blank cell", true, "000:07", false, 90, false},
        {"extended, remaining: minus cell", true, "000:07", true, 99, false},
        {"a blank in the text", true, " 12:34", false, 90, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Load(c.extended ? testsupport::ProbePicturesWithout({skin::kNumbers})
                                    : testsupport::StandardProbePictures()));
        ASSERT_EQ(loaded.pictures.numbersExtended, c.extended);
        const int numbersPicture = c.extended ? skin::kNumsEx : skin::kNumbers;
        ProbeFrame frame(275, 116);
        // A new cache knows of no earlier time, so all the cells are drawn, whatever the previous
        // case showed.
        skin::SkinDisplayCache cache;
        skin::DrawSkinTimeCells(loaded, frame.rp.get(), c.time, c.showRemain, cache);
        if (c.firstSourceX >= 0) {
            ExpectCopied(frame, 36, 26, 9, 13, numbersPicture, c.firstSourceX, 0);
        } else {
            ExpectCopied(frame, 36, 26, 9, 6, skin::kMain, 36, 26);
            if (c.bar)
                ExpectCopied(frame, 36, 32, 9, 1, numbersPicture, 18, 6);
            else
                ExpectCopied(frame, 36, 32, 9, 1, skin::kMain, 36, 32);
        }
        const int cellX[] = {48, 60, 78, 90};
        const int textPos[] = {1, 2, 4, 5};
        for (int i = 0; i < 4; ++i) {
            const char ch = c.time[textPos[i]];
            const int digit = ch == ' ' ? 10 : ch - '0';
            ExpectCopied(frame, cellX[i], 26, 9, 13, numbersPicture, 9 * digit, 0);
        }
    }
}

TEST_F(SkinMainDrawTest, TimeCellsCopyOnlyWhatChangedUntilTheCacheIsStale)
{
    ProbeFrame frame(275, 116);
    skin::SkinDisplayCache cache;
    skin::DrawSkinTimeCells(loaded, frame.rp.get(), "001:59", false, cache);
    // Wiping the frame but not the cache separates the two: the next call may draw only what it
    // believes has changed, so with the same text the marker must survive everywhere.
    frame.Fill(testsupport::kProbeMarker);
    skin::DrawSkinTimeCells(loaded, frame.rp.get(), "001:59", false, cache);
    ExpectUntouched(frame, 0, 0, 275, 116);
    // From 001:59 to 002:00 the characters at positions 2, 4 and 5 change. The untouched strip, 24
    // pixels from 36, takes in the first two cells and the gaps after them.
    skin::DrawSkinTimeCells(loaded, frame.rp.get(), "002:00", false, cache);
    ExpectUntouched(frame, 36, 26, 24, 13); // cells 0 and 1 unchanged
    ExpectCopied(frame, 60, 26, 9, 13, skin::kNumbers, 18, 0);
    ExpectCopied(frame, 78, 26, 9, 13, skin::kNumbers, 0, 0);
    skin::MarkSkinDisplayStale(cache);
    frame.Fill(testsupport::kProbeMarker);
    skin::DrawSkinTimeCells(loaded, frame.rp.get(), "002:00", false, cache);
    ExpectCopied(frame, 36, 26, 9, 6, skin::kMain, 36, 26);
    ExpectCopied(frame, 48, 26, 9, 13, skin::kNumbers, 0, 0);
    ExpectCopied(frame, 90, 26, 9, 13, skin::kNumbers, 0, 0);
}

TEST_F(SkinMainDrawTest, KnobsOnlyWhereTheSliderPictureHasThem)
{
    // The knob's rows start at 422 in the picture, so a picture of 430 rows has 430 - 422 = 8 of
    // them and one of 422 has none.
    struct Case {
        int volumeRows;
        int knobRows; // 0: none
    } cases[] = {{422, 0}, {430, 8}, {433, 11}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.volumeRows);
        // Without a balance picture the volume picture serves both sliders, so its height decides
        // about both knobs.
        std::vector<ProbePicture> pictures = testsupport::ProbePicturesWithout({skin::kBalance});
        for (ProbePicture &p : pictures)
            if (p.picture == skin::kVolume)
                p.height = c.volumeRows;
        ASSERT_TRUE(Load(pictures));
        ASSERT_EQ(loaded.pictures.balanceSource, skin::kVolume);
        const int v = 10, p = 20;
        // The first pass takes the full redraw, the second the two slider functions alone; both
        // must give the same pixels.
        for (int pass = 0; pass < 2; ++pass) {
            ProbeFrame frame(275, 116);
            if (pass == 0) {
                skin::DrawSkinMainWindow(loaded, frame.rp.get(), v, p, skin::SkinPlayState::Stopped);
            } else {
                skin::DrawSkinVolumeSlider(loaded, frame.rp.get(), v, false);
                skin::DrawSkinBalanceSlider(loaded, frame.rp.get(), p, false);
            }
            if (c.knobRows > 0) {
                ExpectCopied(frame, 109 + 2 * v, 58, 14, c.knobRows, skin::kVolume, 15, 422);
                ExpectCopied(frame, 176 + p, 58, 14, c.knobRows, skin::kVolume, 15, 422);
            }
            // below the knob, or everywhere without one: the slider itself
            ExpectCopied(frame, 109 + 2 * v, 58 + c.knobRows, 14, 11 - c.knobRows, skin::kVolume,
                         2 + 2 * v, 15 * v + 1 + c.knobRows);
            // With no balance picture the row still follows 30 pixels a step: 30 * (20 - 13) =
            // 210, now in the volume picture.
            ExpectCopied(frame, 177, 57, 38, 1, skin::kVolume, 9, 30 * (p - 13));
        }
    }
    // The dragged knob looks comes from column 0, and the slider stays in
    // "main" for the next full redraw.
    ASSERT_TRUE(Load(testsupport::StandardProbePictures()));
    ProbeFrame frame(275, 116);
    // With no RastPort to draw to, the slider goes into the skin's main picture alone. The redraw
    // at volume 21 must leave it there, so main still has the dragged knob at 109 + 2 * 5 = 119.
    skin::DrawSkinVolumeSlider(loaded, nullptr, 5, true);
    skin::DrawSkinMainWindow(loaded, frame.rp.get(), 21, 13, skin::SkinPlayState::Stopped);
    ProbeFrame main(275, 116);
    gui::BltBitMapRastPort(loaded.pictures.slots[skin::kMain].bitMap.get(), 0, 0, main.rp.get(), 0, 0, 275, 116);
    ExpectCopied(main, 119, 58, 14, 11, skin::kVolume, 0, 422);
}

TEST_F(SkinMainDrawTest, PositionBar)
{
    // The knob travels 220 pixels over the track's length. The position is in milliseconds and the
    // length in seconds: 25000 of 100 seconds is a quarter, so 55.
    struct Case {
        const char *what;
        std::uint32_t ms, lengthSec;
        bool seekable, stream, dragged;
        int knobX; // -1: no knob
    } cases[] = {
        {"no length: left end", 5000, 0, true, false, false, 0},
        {"half way", 50000, 100, true, false, false, 110},
        {"past the end is clamped", 500000, 100, true, false, false, 220},
        {"dragged look", 25000, 100, true, false, true, 55},
        {"not seekable: bar only", 50000, 100, false, false, false, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(Load(testsupport::StandardProbePictures()));
        ProbeFrame frame(275, 116);
        skin::DrawSkinPosition(loaded, frame.rp.get(), c.ms, c.lengthSec, c.seekable, c.stream, c.dragged);
        if (c.knobX >= 0) {
            // The knob at the right end reaches one pixel past the bar's copy.
            ExpectCopied(frame, 16 + c.knobX, 72, std::min(29, 248 - c.knobX), 10, skin::kPosBar,
                         c.dragged ? 278 : 248, 0);
            if (c.knobX > 0)
                ExpectCopied(frame, 16, 72, c.knobX, 10, skin::kPosBar, 0, 0);
        } else {
            ExpectCopied(frame, 16, 72, 248, 10, skin::kPosBar, 0, 0);
        }
    }
    ProbeFrame frame(275, 116);
    // For a stream nothing is drawn, not even the bar, although a length is given and seeking is
    // allowed.
    skin::DrawSkinPosition(loaded, frame.rp.get(), 1000, 10, true, true, false);
    ExpectUntouched(frame, 0, 0, 275, 116);
}

TEST_F(SkinMainDrawTest, PlayStatusLampsAndToggles)
{
    struct Status {
        skin::SkinPlayState state;
        // While playing, levels 1 and 3 show the lamp at 39, level 4 the one at 36, and levels 0
        // and 2 draw no lamp. Paused or stopped, the strip is drawn whatever the level.
        int level;
        int lampX; // what 24,28 3x9 shows: -1 untouched, 27 the strip (2 wide)
        int statusX;
    } statuses[] = {
        {skin::SkinPlayState::Playing, 1, 39, 0}, {skin::SkinPlayState::Playing, 3, 39, 0},
        {skin::SkinPlayState::Playing, 4, 36, 0}, {skin::SkinPlayState::Playing, 0, -1, 0},
        {skin::SkinPlayState::Playing, 2, -1, 0}, {skin::SkinPlayState::Paused, 4, 27, 9},
        {skin::SkinPlayState::Stopped, 0, 27, 18},
    };
    for (const Status &s : statuses) {
        SCOPED_TRACE(s.level);
        ProbeFrame frame(275, 116);
        skin::DrawSkinPlayStatus(loaded, frame.rp.get(), s.state, s.level);
        // A 3-pixel lamp covers the status's first column.
        const int covered = s.lampX == 36 || s.lampX == 39 ? 1 : 0;
        ExpectCopied(frame, 26 + covered, 28, 9 - covered, 9, skin::kPlayPaus, s.statusX + covered, 0);
        if (s.lampX < 0)
            ExpectUntouched(frame, 24, 28, 2, 9);
        else
            ExpectCopied(frame, 24, 28, s.lampX == 27 ? 2 : 3, 9, skin::kPlayPaus, s.lampX, 0);
    }

    // The recording blink: top rows of the full lamp, rows 31-33 kept, the
    // foot alternating between 39,6 and 39,0.
    bool blink = false;
    for (int tick = 0; tick < 3; ++tick) {
        // The call flips `blink` through its reference, so the ticks give true, false, true. A new
        // frame each time shows by its marker that the lamp's middle rows are skipped.
        ProbeFrame frame(275, 116);
        skin::DrawSkinBufferIndicator(loaded, frame.rp.get(), 4, true, blink);
        EXPECT_EQ(blink, tick % 2 == 0);
        ExpectCopied(frame, 24, 28, 3, 3, skin::kPlayPaus, 36, 0);
        ExpectUntouched(frame, 24, 31, 3, 3);
        ExpectCopied(frame, 24, 34, 3, 3, skin::kPlayPaus, 39, blink ? 6 : 0);
    }

    struct Lamps {
        // With 0 here both lamps stay dark, at row 12, whatever the stereo flag says; otherwise
        // exactly one of them is lit, at row 0.
        int current;
        bool stereo;
        int monoY, stereoY;
    } lamps[] = {{0, true, 12, 12}, {1, true, 12, 0}, {3, false, 0, 12}};
    for (const Lamps &l : lamps) {
        ProbeFrame frame(275, 116);
        skin::DrawSkinChannelLamps(loaded, frame.rp.get(), l.current, l.stereo);
        ExpectCopied(frame, 212, 41, 27, 12, skin::kMonoSter, 29, l.monoY);
        ExpectCopied(frame, 239, 41, 29, 12, skin::kMonoSter, 0, l.stereoY);
    }

    ProbeFrame frame(275, 116);
    loaded.hitRects[6].state = 1;
    loaded.hitRects[9].state = 1;
    skin::DrawSkinToggleButtons(loaded, frame.rp.get());
    ExpectCopied(frame, 164, 89, 46, 15, skin::kShufRep, 28, 30);
    ExpectCopied(frame, 210, 89, 28, 15, skin::kShufRep, 0, 0);
    ExpectCopied(frame, 219, 58, 23, 12, skin::kShufRep, 0, 61);
    ExpectCopied(frame, 242, 58, 23, 12, skin::kShufRep, 23, 73);
    ExpectUntouched(frame, 16, 88, 100, 18); // transport buttons are not toggles
}

TEST_F(SkinMainDrawTest, TitleBarsAndEmptyAreas)
{
    for (bool inactive : {false, true}) {
        ProbeFrame frame(275, 116);
        skin::DrawSkinMainTitleBar(loaded, frame.rp.get(), inactive);
        // Both title bars go to the same rows of the frame, so this one must be checked before the
        // equaliser's is drawn over it.
        ExpectCopied(frame, 0, 0, 275, 14, skin::kTitleBar, 27, inactive ? 15 : 0);
        skin::DrawSkinEqTitleBar(loaded, frame.rp.get(), inactive);
        ExpectCopied(frame, 0, 0, 275, 14, skin::kEqMain, 0, inactive ? 149 : 134);
    }
    struct Column {
        int x, sourceX;
    };
    // The bar has 25 columns at each end, a title of 100 in the middle, and a 25-column tile from
    // 127 repeated between them. At width 275 that leaves 125 columns, 62 on the left and 63 on
    // the right; at 276 each side has 63, so the title starts at 88 instead of 87.
    struct Case {
        int width;
        std::vector<Column> columns;
    } cases[] = {
        {275, {{0, 0}, {24, 24}, {25, 127}, {86, 127 + 61 % 25}, {87, 26}, {186, 125}, {187, 127},
               {249, 127 + 62 % 25}, {250, 153}, {274, 177}}},
        {276, {{87, 127 + 62 % 25}, {88, 26}, {187, 125}, {188, 127}, {250, 127 + 62 % 25}, {251, 153}}},
        {400, {{25, 127}, {149, 127 + 124 % 25}, {150, 26}, {250, 127}, {374, 127 + 124 % 25}, {375, 153}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.width);
        for (bool inactive : {false, true}) {
            ProbeFrame frame(c.width, 30);
            skin::DrawSkinPlaylistTitleBar(loaded, frame.rp.get(), c.width, inactive);
            for (const Column &col : c.columns)
                ExpectCopied(frame, col.x, 0, 1, 20, skin::kPlEdit, col.sourceX, inactive ? 21 : 0);
        }
    }
    ProbeFrame frame(275, 116);
    skin::ClearSkinTickerArea(loaded, frame.rp.get());
    // The ticker's background is taken one column to the left of where it is shown: window column
    // 111 gets column 110 of main.
    ExpectCopied(frame, 111, 25, 156, 11, skin::kMain, 110, 25);
    skin::RestoreSkinAnalyserArea(loaded, frame.rp.get());
    // All 77 columns the analyser frames cover.
    ExpectCopied(frame, 24, 43, 77, 16, skin::kMain, 24, 43);
}

TEST_F(SkinMainDrawTest, SkinTextCellsOffsetAndCodePage)
{
    // A pixel that is not from the font gives -1,-1, which matches no expected cell, so a missing
    // glyph fails the comparison.
    const auto cellOf = [&](const ProbeFrame &frame, int x, int y) {
        const auto s = frame.SourceAt(x, y);
        return s && s->picture == skin::kText ? skin::FontCell{std::int16_t(s->x), std::int16_t(s->y)}
                                              : skin::FontCell{-1, -1};
    };
    {
        ProbeFrame frame(275, 116);
        skin::DrawSkinText(loaded, frame.rp.get(), "", 0, 10, 20, 6, 0);
        for (int i = 0; i < 6; ++i)
            ExpectCopied(frame, 10 + 5 * i, 20, 5, 6, skin::kText, 145, 0);
        ExpectUntouched(frame, 40, 20, 5, 6);
    }
    {
        // "ABCDEFGH" in 3 cells shifted by 3: window pixels 0..14 are staged pixels 3..17.
        ProbeFrame frame(275, 116);
        skin::DrawSkinText(loaded, frame.rp.get(), "ABCDEFGH", 0, 10, 20, 3, 3);
        // Pixel 0 is column 3 of the A and pixel 14 is column 2 of the D: three cells of window
        // show parts of four letters.
        for (int j = 0; j < 15; ++j) {
            const int staged = 3 + j;
            EXPECT_EQ(frame.SourceAt(10 + j, 22), (ProbeSource{skin::kText, 5 * (staged / 5) + staged % 5, 2})) << j;
        }
        ExpectUntouched(frame, 25, 20, 5, 6);
    }
    // Letters stand 5 pixels apart in row 0 and digits in row 6, so z is at 25 * 5 = 125 and 7 at
    // 35,6. Codes such as 208 fall on a plain letter's cell, and which one depends on the code
    // page.
    struct Case {
        std::uint8_t c;
        int codePage;
        skin::FontCell cell;
    } cases[] = {
        {208, 9, {30, 0}}, {221, 9, {40, 0}}, {222, 9, {90, 0}}, {208, 0, {15, 0}},
        {221, 0, {120, 0}}, {222, 0, {120, 0}}, {'a', 0, {0, 0}}, {'z', 0, {125, 0}},
        {'7', 0, {35, 6}}, {'$', 0, {146, 6}}, {'?', 0, {15, 12}}, {200, 0, {20, 0}},
        {215, 0, {70, 0}}, {255, 0, {90, 0}}, {127, 0, {145, 0}}, {' ', 0, {145, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.c));
        EXPECT_EQ(skin::SkinFontCell(c.c, c.codePage), c.cell);
        ProbeFrame frame(40, 10);
        const char text[2] = {char(c.c), 0};
        skin::DrawSkinText(loaded, frame.rp.get(), text, c.codePage, 0, 0, 1, 0);
        EXPECT_EQ(cellOf(frame, 0, 0), c.cell);
    }
}

TEST(SkinTickerTexts, PitchVolumePanningSeekAndLink)
{
    // The pitch counts sixteenths from 192: 227 is 35 of them, so 2 3/16, and fractions are
    // reduced, so 172 gives 1 1/4. Whole numbers keep two trailing spaces.
    const struct {
        int step;
        const char *text;
    } pitch[] = {{192, "Pitch: 0"},      {193, "Pitch: + 1/16"}, {200, "Pitch: + 1/2"},
                 {208, "Pitch: + 1  "},  {184, "Pitch: - 1/2"},  {172, "Pitch: - 1 1/4"},
                 {0, "Pitch: - 12  "},   {190, "Pitch: - 1/8"},  {227, "Pitch: + 2 3/16"},
                 {384, "Pitch: + 12  "}};
    for (const auto &p : pitch)
        EXPECT_EQ(skin::SkinPitchText(p.step), p.text) << p.step;

    // A step is 1.5 dB with 21 as 0 dB, so volume 1 is -20 * 1.5 = -30 dB. Volume 0 has a word of
    // its own.
    const struct {
        int volume;
        const char *text;
    } volume[] = {{0, "Volume: muted"}, {1, "Volume: -30.0 dB"}, {20, "Volume: -1.5 dB"},
                  {21, "Volume: 0.0 dB"}, {22, "Volume: 1.5 dB"}, {25, "Volume: 6.0 dB"}};
    for (const auto &v : volume)
        EXPECT_EQ(skin::SkinVolumeText(v.volume), v.text) << v.volume;

    // Each step from the centre counts 8%: twelve steps give 96%, and the thirteenth reads 100%,
    // not 104%.
    const struct {
        int panning;
        const char *text;
    } panning[] = {{0, "Panning: 100% Left"}, {12, "Panning: 8% Left"}, {1, "Panning: 96% Left"},
                   {13, "Panning: Center"},   {14, "Panning: 8% Right"}, {26, "Panning: 100% Right"}};
    for (const auto &p : panning)
        EXPECT_EQ(skin::SkinPanningText(p.panning), p.text) << p.panning;

    EXPECT_EQ(skin::SkinSeekText(3725000, 7384), "Seek to 01:02:05/02:03:04");

    // The partner's value falls as the own volume rises: 40 less the volume, at most 25, so 10
    // gives 25 and 24 gives 16. With the limit it is 37 less the volume, so 20 gives 17. At the
    // top, 25 or limited 22, it is 0.
    const struct {
        int volume;
        bool limit;
        int value;
    } link[] = {{0, false, 25}, {10, false, 25}, {15, false, 25}, {20, false, 20}, {24, false, 16},
                {25, false, 0}, {15, true, 22},  {20, true, 17},  {21, true, 16},  {22, true, 0}};
    for (const auto &l : link)
        EXPECT_EQ(skin::SkinVolumeLinkValue(l.volume, l.limit), l.value) << l.volume << " " << l.limit;
}

TEST_F(SkinMainDrawTest, TheBaseSkinDrawsTheWholeWindow)
{
    skin::UnloadSkin(loaded);
    ASSERT_EQ(skin::LoadSkin({"<Base Skin>", "", ""}, loaded), 1);
    ProbeFrame frame(275, 116);
    // The full redraw comes first, since the fields after it are drawn over its picture and would
    // be lost under a later one.
    skin::DrawSkinMainWindow(loaded, frame.rp.get(), 18, 10, skin::SkinPlayState::Playing);
    skin::SkinDisplayCache cache;
    skin::DrawSkinTimeCells(loaded, frame.rp.get(), "012:34", false, cache);
    skin::DrawSkinRateFields(loaded, frame.rp.get(), "44", "128", 0);
    skin::DrawSkinChannelLamps(loaded, frame.rp.get(), 1, true);
    skin::DrawSkinPosition(loaded, frame.rp.get(), 60000, 240, true, false, false);
    skin::DrawSkinText(loaded, frame.rp.get(), "TARNVALE - THE BASE SKIN (1:23)", 0, 112, 27, 30, 0);
    ExpectUntouched(frame, 0, 0, 0, 0);
    // Looks at the top byte of each pixel, its alpha: one that is not fully opaque counts as
    // undrawn.
    int undrawn = 0;
    for (int y = 0; y < 116; ++y)
        for (int x = 0; x < 275; ++x)
            undrawn += (frame.At(x, y) >> 24) != 0xFF;
    EXPECT_EQ(undrawn, 0);
    // Kept beside the build for a look.
    const std::string artefacts = std::string(TARNVALE_BUILD_DIR) + "/test-artefacts";
    std::filesystem::create_directories(artefacts);
    EXPECT_TRUE(datatypes::WritePng(artefacts + "/base-skin-main.png", 275, 116, frame.bitMap->pixels));
}
