// Panoglow without a display: its screen and window, the picture at its
// place, the title line, the keys, idling, and its tool types from the
// icon and the command line.
#include "plugins/panoglow/PanoglowProgram.h"
#include "plugins/PluginSlots.h"

#include "support/TestSupport.h"

#include "platform/dos/Dos.h"
#include "platform/gui/GuiInternal.h"
#include "platform/gui/InputFunnel.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

const char *const kNoArgs[] = {"Panoglow"};

class PanoglowWindow : public ::testing::Test {
protected:
    // The gui layer must be up before PanoglowInit opens its screen and window on it; TearDown
    // goes in the reverse order.
    void SetUp() override
    {
        ASSERT_TRUE(gui::GuiInit());
        ASSERT_TRUE(PanoglowInit(1, kNoArgs));
    }
    void TearDown() override
    {
        PanoglowCleanup();
        gui::GuiQuit();
    }
    gui::Argb Pixel(int x, int y) { return gui::ReadPixelColour(gui::WindowRastPort(Panoglow.window), x, y) & 0xFFFFFFu; }
    // A pen is a number in the screen's colour map, not a colour, so it has to be looked up there.
    // The top byte is masked off here and in Pixel so that both compare as plain 0xRRGGBB.
    gui::Argb PenColour(std::uint8_t pen)
    {
        return gui::GetPenColour(gui::GetColorMap(Panoglow.screen), pen) & 0xFFFFFFu;
    }
    // Only queues the key press. Nothing changes until PanoglowHandleWindow takes the message.
    void Key(std::uint16_t code) { gui::PostRawKey(Panoglow.window, code, true); }
};

TEST_F(PanoglowWindow, CoversItsOwnScreenWithoutAPointer)
{
    const gui::ScreenInfo screen = gui::GetScreenInfo(Panoglow.screen);
    EXPECT_EQ(screen.width, 640);
    EXPECT_EQ(screen.height, 480);
    const gui::WindowBox box = gui::GetWindowBox(Panoglow.window);
    EXPECT_EQ(box.width, 640);
    EXPECT_EQ(box.height, 480);
    EXPECT_EQ(gui::GetWindowPointer(Panoglow.window), gui::PointerKind::Invisible);
    EXPECT_EQ(Pixel(0, 0), 0x000000u);
    EXPECT_EQ(Pixel(639, 479), 0x000000u);
    EXPECT_EQ(PenColour(Panoglow.pens[0]), 0xFF0000u);
    EXPECT_EQ(PenColour(Panoglow.pens[127]), 0xFFFFFCu);
}

TEST_F(PanoglowWindow, ThePictureStandsAt64By100)
{
    plugtest::Slot left{}, right{};
    // Entry 255 is picture column 1, and picture row 130, the base line, is window row 230. A
    // height of 10 puts the peak at picture row 120.
    plugtest::SetEntry(left, 256 - 1, 10);
    PanoglowDrawData({left.data(), right.data(), nullptr});
    EXPECT_EQ(Pixel(64 + 1, 100 + 130), PenColour(Panoglow.pens[0]));
    EXPECT_EQ(Pixel(64 + 1, 100 + 131), PenColour(Panoglow.pens[128]));
    EXPECT_EQ(Pixel(64 + 1, 100 + 120), 0xFFFFFFu) << "peak at 10";
    EXPECT_EQ(Pixel(64 + 3, 100 + 130), 0xFFFFFFu) << "a silent column's peak";
    EXPECT_EQ(Pixel(64 + 2, 100 + 130), 0x000000u) << "F2 skips even columns";
}

TEST_F(PanoglowWindow, KeysChooseTheColumnsAndEscEnds)
{
    struct Case {
        std::uint16_t code;
        int step, offset;
        bool ends;
    };
    // The cases share one window, so their order matters. F1 and F3 come before F2 because F2's
    // layout is also the starting one and would pass without any effect. Esc, the last, must leave
    // F2's layout as it is.
    const Case cases[] = {{0x50, 1, 0, false}, {0x52, 4, 1, false}, {0x51, 2, 1, false}, {0x45, 2, 1, true}};
    for (const Case &c : cases) {
        Key(c.code);
        EXPECT_EQ(PanoglowHandleWindow(), c.ends) << c.code;
        EXPECT_EQ(Panoglow.columns.step, c.step);
        EXPECT_EQ(Panoglow.columns.offset, c.offset);
    }
}

TEST_F(PanoglowWindow, IdlesWhileInactiveOnlyWithAutoIdle)
{
    // Relies on autoIdle being on when neither the command line nor an icon says otherwise.
    gui::PostActive(Panoglow.window, false);
    (void)PanoglowHandleWindow();
    EXPECT_FALSE(Panoglow.running);
    gui::PostActive(Panoglow.window, true);
    (void)PanoglowHandleWindow();
    EXPECT_TRUE(Panoglow.running);
    // Running is still true here, so the last check shows that losing the focus no longer clears
    // it.
    Panoglow.settings.autoIdle = false;
    gui::PostActive(Panoglow.window, false);
    (void)PanoglowHandleWindow();
    EXPECT_TRUE(Panoglow.running) << "every message sets it";
}

TEST_F(PanoglowWindow, TitleLineCentredAtTopOrBottomOrNone)
{
    gui::RastPort *rp = gui::WindowRastPort(Panoglow.window);
    // The title drawn is the given name behind a fixed prefix. The test measures the same full
    // text with the window's own font to learn which columns it covers.
    const std::string text = "Tarnvale: Song";
    const gui::TextExtentInfo e = gui::TextExtent(rp, text);
    ASSERT_GT(e.width, 0);
    const int x = (640 - e.width) / 2;
    // Takes any white pixel within the text's columns for text. That holds because no frame is
    // drawn in this test; the peaks of the picture are white too.
    auto bandHasText = [&](int top, int bottom) {
        for (int y = top; y <= bottom; ++y)
            for (int px = x; px < x + e.width; ++px)
                if (Pixel(px, y) == 0xFFFFFFu)
                    return true;
        return false;
    };
    PanoglowDrawTitle("Song");
    EXPECT_TRUE(bandHasText(0, e.height + 5));
    EXPECT_FALSE(bandHasText(470 - e.height, 479));
    // Left of the text the band is cleared.
    EXPECT_EQ(Pixel(x - 1, 6), 0x000000u);

    Panoglow.settings.titlePosition = TITLE_Bottom;
    PanoglowDrawTitle("Song");
    EXPECT_TRUE(bandHasText(470 - e.height, 479));

    // Too wide for the screen: "Tarnvale" alone.
    rp = gui::WindowRastPort(Panoglow.window);
    // Blackens the whole window first, as the titles drawn above would otherwise count as white
    // pixels outside the short text.
    gui::SetAPen(rp, 1);
    gui::RectFill(rp, 0, 0, 639, 479);
    PanoglowDrawTitle(std::string(300, 'W'));
    const gui::TextExtentInfo alone = gui::TextExtent(rp, "Tarnvale");
    const int ax = (640 - alone.width) / 2;
    bool lit = false, outside = false;
    // The title position is still the bottom, so only the last 40 rows are searched. White within
    // the columns of the short text sets lit, white in other columns sets outside.
    for (int y = 440; y < 480; ++y)
        for (int px = 0; px < 640; ++px)
            if (Pixel(px, y) == 0xFFFFFFu)
                (px >= ax && px < ax + alone.width ? lit : outside) = true;
    EXPECT_TRUE(lit);
    EXPECT_FALSE(outside);

    Panoglow.settings.titlePosition = TITLE_Off;
    gui::SetAPen(rp, 1);
    gui::RectFill(rp, 0, 0, 639, 479);
    PanoglowDrawTitle("Song");
    for (int y = 0; y < 480; y += 1)
        for (int px = 0; px < 640; px += 7)
            ASSERT_EQ(Pixel(px, y), 0x000000u);
}

TEST(PanoglowToolTypes, TheCommandLineDecidesWhereItHasWords)
{
    testsupport::TempDir dir;
    // Both values differ from the defaults, so each case shows whether a setting came from the
    // icon or from a default.
    testsupport::WriteFile(dir.Path() / "Panoglow.info", "AUTOIDLE=no\nTRACKINFO=bottom\n");
    testsupport::ScopedEnv assigns("TARNVALE_ASSIGNS", "PROGDIR=" + dir.Path().string());
    // Comes after the variable is set, so that the next use of the dos layer starts with the new
    // PROGDIR. The call at the end keeps the temporary directory from lasting into later tests.
    dos::DosQuit();
    struct Case {
        std::vector<const char *> argv;
        bool autoIdle;
        int position;
    };
    // A missing word and an unknown value are not the same. With only TRACKINFO=off given,
    // autoIdle takes its default, yes, although the icon says no; with AUTOIDLE=maybe the icon's
    // no stays. Upper and lower case are equal in values, as YES and Top show.
    const Case cases[] = {
        {{"Panoglow"}, false, TITLE_Bottom},                           // the icon alone
        {{"Panoglow", "TRACKINFO=off"}, true, TITLE_Off},               // words: missing ones take defaults
        {{"Panoglow", "AUTOIDLE=YES", "TRACKINFO=Top"}, true, TITLE_Top},
        {{"Panoglow", "AUTOIDLE=maybe", "TRACKINFO=sideways"}, false, TITLE_Bottom}, // unknown: unchanged
    };
    for (const Case &c : cases) {
        // The vector has no null pointer at its end, so the count passed is the only limit on
        // reading the words.
        const PanoglowSettings s = ReadPanoglowToolTypes(int(c.argv.size()), c.argv.data());
        EXPECT_EQ(s.autoIdle, c.autoIdle) << c.argv.size();
        EXPECT_EQ(s.titlePosition, c.position) << c.argv.size();
    }
    dos::DosQuit();
}

} // namespace
