/*
 * Drives the title ticker tick by tick and reads the result from the pixels it drew. The probe
 * skin gives each source pixel its own colour, so a pixel in the frame tells which picture and
 * position it was copied from; Shown and ShownOffset turn that back into a character and a shift.
 * Each test sets a text, calls ScrollSkinTicker a counted number of times and checks both the
 * ticker record and the frame. Tick counts matter throughout: one text or message leaves its
 * waiting state for the next step.
 */
#include "player/skin/SkinTicker.h"
#include "player/skin/SkinText.h"

#include "platform/dos/DosTestEnv.h"
#include "support/ProbeSkin.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

using testsupport::ProbeFrame;

namespace {

// Holds a loaded probe skin and a 275 x 116 frame to draw in. The view only points at both, so
// they must outlive each ticker call.
class SkinTickerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skin that fails to load ends the set-up here, and the test body is then skipped.
        ASSERT_TRUE(testsupport::LoadProbeSkin(dir.Path() / "skin", testsupport::StandardProbePictures(), loaded));
        view.skin = &loaded;
        view.rp = frame.rp.get();
    }
    void TearDown() override { skin::UnloadSkin(loaded); }

    // The character shown in ticker cell i, read back from the probe colours
    // (lower case letters come back upper case; '?' for anything else).
    char Shown(int i) const
    {
        // Ticker cells are 5 pixels wide from x = 112, and one pixel of each is enough to identify
        // its source.
        const auto s = frame.SourceAt(112 + 5 * i, 27);
        if (!s || s->picture != skin::kText)
            return '?';
        // A shifted text shows a cell from one of its inner columns.
        const skin::FontCell cell{std::int16_t(s->x / 5 * 5), std::int16_t(s->y)};
        // Upper case codes come before lower case ones, so a cell shared by both is reported as
        // upper case.
        for (int c = 32; c < 127; ++c)
            if (skin::SkinFontCell(std::uint8_t(c), 0) == cell)
                return char(c);
        return '?';
    }
    std::string ShownText(int cells) const
    {
        std::string s;
        for (int i = 0; i < cells; ++i)
            s += Shown(i);
        return s;
    }
    // The pixel shift of the text now shown: the column of the first cell's
    // source within its 5-pixel cell.
    int ShownOffset() const
    {
        const auto s = frame.SourceAt(112, 27);
        // -1 marks a pixel that did not come from the skin and cannot be mistaken for a shift of 0
        // to 4.
        return s ? s->x % 5 : -1;
    }

    dostest::DosTestEnv env;
    testsupport::TempDir dir;
    skin::LoadedSkin loaded;
    ProbeFrame frame{275, 116};
    skin::TickerView view;
    skin::TitleTicker ticker;
};

} // namespace

TEST_F(SkinTickerTest, ThirtyCharactersStandStillThirtyOneScrollAfterFiftyTicks)
{
    const std::string thirty(30, 'A');
    skin::SetSkinTickerText(ticker, thirty.c_str(), view);
    EXPECT_EQ(ticker.text, thirty);
    EXPECT_EQ(ShownText(5), "AAAAA");
    // 100 ticks go well past the 50 a long title waits, so this tells a still title from a waiting
    // one.
    for (int tick = 0; tick < 100; ++tick)
        skin::ScrollSkinTicker(ticker, view);
    EXPECT_EQ(ticker.text, thirty);
    EXPECT_EQ(ticker.offset, 0);

    const std::string title = "ABCDEFGHIJKLMNOPQRSTUVWXYZ01234"; // 31
    skin::SetSkinTickerText(ticker, title.c_str(), view);
    // A title that scrolls gets a five character separator between its end and its start: 31 + 5 =
    // 36.
    EXPECT_EQ(ticker.text, title + " --- ");
    EXPECT_EQ(ticker.text.size(), 36u);
    for (int tick = 1; tick <= 50; ++tick) {
        skin::ScrollSkinTicker(ticker, view);
        ASSERT_EQ(ticker.offset, 0) << tick;
    }
    // Tick 51 is the first that moves.
    skin::ScrollSkinTicker(ticker, view);
    EXPECT_EQ(ticker.offset, 1);
    EXPECT_EQ(ShownOffset(), 1);
}

TEST_F(SkinTickerTest, FiveSkinFontTicksMoveOneWholeCharacter)
{
    const std::string title = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    skin::SetSkinTickerText(ticker, title.c_str(), view);
    // Uses up the waiting time, so the next tick is the first step.
    for (int tick = 0; tick < 50; ++tick)
        skin::ScrollSkinTicker(ticker, view);
    for (int expected : {1, 2, 3, 4}) {
        skin::ScrollSkinTicker(ticker, view);
        EXPECT_EQ(ticker.offset, expected);
        EXPECT_EQ(ShownOffset(), expected);
        // Up to a shift of 4 the first pixel still comes from the cell of 'A', only from a later
        // column.
        EXPECT_EQ(Shown(0), 'A');
    }
    // The fifth step completes a cell: instead of reaching 5 the offset returns to 0 and the first
    // character moves to the end of the text, behind the separator.
    skin::ScrollSkinTicker(ticker, view);
    EXPECT_EQ(ticker.offset, 0);
    EXPECT_EQ(ticker.text.substr(0, 3), "BCD");
    EXPECT_EQ(ticker.text.back(), 'A');
    EXPECT_EQ(ShownText(3), "BCD");
}

TEST_F(SkinTickerTest, MessagesGiveWayToTheTitle)
{
    // A short title is drawn again at the ninth tick after a message.
    skin::SetSkinTickerText(ticker, "SHORT", view);
    skin::ShowSkinTickerMessage(ticker, "VOLUME", view);
    EXPECT_EQ(ShownText(6), "VOLUME");
    for (int tick = 1; tick <= 8; ++tick) {
        skin::ScrollSkinTicker(ticker, view);
        ASSERT_EQ(ShownText(6), "VOLUME") << tick;
    }
    skin::ScrollSkinTicker(ticker, view);
    // The sixth cell must be blank, or the E of "VOLUME" would be left behind the shorter title.
    EXPECT_EQ(ShownText(6), "SHORT ");

    // A scrolling title moves on at the tenth.
    const std::string title = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    skin::SetSkinTickerText(ticker, title.c_str(), view);
    // Two ticks more than the wait of 50, so the message arrives while the title is shifted.
    for (int tick = 0; tick < 52; ++tick)
        skin::ScrollSkinTicker(ticker, view);
    const std::uint16_t offset = ticker.offset;
    ASSERT_GT(offset, 0);
    skin::ShowSkinTickerMessage(ticker, "PITCH", view);
    // The message is drawn whole, from its first pixel, whatever shift the
    // scrolling title had ("OLUME" with its V cut, before).
    EXPECT_EQ(ShownOffset(), 0);
    EXPECT_EQ(ShownText(5), "PITCH");
    for (int tick = 1; tick <= 9; ++tick) {
        skin::ScrollSkinTicker(ticker, view);
        ASSERT_EQ(ticker.offset, offset) << tick;
    }
    skin::ScrollSkinTicker(ticker, view);
    // One step on from the saved offset: the message delayed the title but did not restart it.
    EXPECT_EQ(ticker.offset, offset + 1);
    EXPECT_EQ(Shown(0), 'A');
}

TEST_F(SkinTickerTest, NullAndOverlongTitlesAndAClosedWindow)
{
    skin::SetSkinTickerText(ticker, "KEEP", view);
    // Marks the frame, so any drawing by the next call would show at the ticker's first pixel.
    frame.Fill(testsupport::kProbeMarker);
    skin::SetSkinTickerText(ticker, nullptr, view);
    EXPECT_EQ(ticker.text, "KEEP");
    EXPECT_EQ(frame.At(112, 27), testsupport::kProbeMarker);

    const std::string longTitle(300, 'x');
    skin::SetSkinTickerText(ticker, longTitle.c_str(), view);
    // The text is cut to 255 characters, which leaves no room for a separator. The 250 character
    // title below fits with it exactly: 250 + 5 = 255.
    EXPECT_EQ(ticker.text.size(), 255u);
    EXPECT_EQ(ticker.text, std::string(255, 'x'));
    const std::string title250 = std::string(250, 'y');
    skin::SetSkinTickerText(ticker, title250.c_str(), view);
    EXPECT_EQ(ticker.text, title250 + " --- ");

    // With the window closed only the record changes.
    skin::TickerView closed;
    // Only the skin is set, not rp, so there is nothing to draw into.
    closed.skin = &loaded;
    frame.Fill(testsupport::kProbeMarker);
    skin::SetSkinTickerText(ticker, "CLOSED", closed);
    skin::ShowSkinTickerMessage(ticker, "MSG", closed);
    // 20 ticks cover the ninth, at which a short title would be drawn again after a message.
    for (int tick = 0; tick < 20; ++tick)
        skin::ScrollSkinTicker(ticker, closed);
    EXPECT_EQ(ticker.text, "CLOSED");
    EXPECT_EQ(frame.At(112, 27), testsupport::kProbeMarker);
}

TEST_F(SkinTickerTest, WindowFontScrollsThePixelsAndRedrawsOncePerCharacter)
{
    gui::TextAttr attr{"fixed.font", 10, 0, 0};
    gui::TextFont *font = gui::OpenFont(attr);
    ASSERT_NE(font, nullptr);
    // The font must be set before the text, because the ticker measures its first character then.
    gui::SetFont(frame.rp.get(), font);
    view.windowFont = true;
    view.normalPen = 2;
    view.normalBgPen = 1;
    const std::string title = "A long title that will scroll along the ticker";
    skin::SetSkinTickerText(ticker, title.c_str(), view);
    const int width = gui::TextLength(frame.rp.get(), "A");
    EXPECT_EQ(ticker.firstCharWidth, width);
    for (int tick = 0; tick < 50; ++tick)
        skin::ScrollSkinTicker(ticker, view);
    // The width of 'A' takes the place of the fixed 5 pixels: width - 1 steps only shift.
    for (int step = 1; step < width; ++step) {
        skin::ScrollSkinTicker(ticker, view);
        EXPECT_EQ(ticker.offset, step);
        EXPECT_EQ(ticker.text[0], 'A');
    }
    // The last step drops the 'A', so the text now starts with the blank that followed it.
    skin::ScrollSkinTicker(ticker, view);
    EXPECT_EQ(ticker.offset, 0);
    EXPECT_EQ(ticker.text[0], ' ');
    // The area right of the text is NormalBG.
    const gui::Argb bg = gui::GetPenColour(nullptr, 1);
    EXPECT_EQ(frame.At(264, 30) & 0xFFFFFF, bg & 0xFFFFFF);
    gui::CloseFont(font);
}
