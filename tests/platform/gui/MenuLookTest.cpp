// How an open menu strip's column looks, as the backends draw it: a border
// in the style's border colour all round, a margin above the first item and
// below the last, and the shortcuts well clear of the right edge.
#include "platform/gui/Menus.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace gui;

constexpr Argb kMenuLookBorder = 0xFFC0BFBC, kMenuLookPaper = 0xFFFFFFFF, kMenuLookInk = 0xFF000000;
// The grid of the style: a margin is a step of it, a shortcut ends two steps in.
constexpr std::int32_t kMenuLookStep = 4;

struct MenuLookColumn {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0; // inclusive
};

class MenuLookTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(GuiInit());
        screen = LockPubScreen("");
        visualInfo = GetVisualInfo(screen);
        ASSERT_NE(visualInfo, nullptr);
    }
    void TearDown() override
    {
        FreeVisualInfo(visualInfo);
        UnlockPubScreen(screen);
        GuiQuit();
    }
    // The strip with menu 0 open, drawn into a picture of the window's size
    // in the screen's font, which LayoutMenus lays it out for.
    void Draw(MenuStrip *strip)
    {
        picture = AllocBitMap(kWidth, kHeight, 32, BMF_CLEAR, nullptr);
        ASSERT_NE(picture, nullptr);
        std::vector<MenuView> views = MenuSnapshot(strip, 0, MENUNULL);
        RenderMenuViews(views, picture.get(), 0, 0, GetScreenInfo(screen).font);
    }
    Argb At(std::int32_t x, std::int32_t y) const
    {
        return picture->pixels[std::size_t(y) * std::size_t(kWidth) + std::size_t(x)];
    }
    // What the strip drew below its titles: the open menu's column.
    MenuLookColumn Drawn(std::int32_t below) const
    {
        MenuLookColumn c{kWidth, kHeight, -1, -1};
        for (std::int32_t y = below; y < kHeight; ++y)
            for (std::int32_t x = 0; x < kWidth; ++x)
                if (At(x, y) >> 24) {
                    c.left = std::min(c.left, x);
                    c.top = std::min(c.top, y);
                    c.right = std::max(c.right, x);
                    c.bottom = std::max(c.bottom, y);
                }
        return c;
    }

    static constexpr std::int32_t kWidth = 300, kHeight = 200;
    Screen *screen = nullptr;
    VisualInfo *visualInfo = nullptr;
    BitMapPtr picture;
};

TEST_F(MenuLookTest, AStripsColumnHasABorderMarginsAndShortcutsClearOfItsEdge)
{
    const NewMenu entries[] = {
        {NM_TITLE, "Project", nullptr, 0, 0, nullptr}, {NM_ITEM, "Open...", "O", 0, 0, nullptr},
        {NM_ITEM, "Record", "R", 0, 0, nullptr},       {NM_ITEM, NM_BARLABEL, nullptr, 0, 0, nullptr},
        {NM_ITEM, "About...", nullptr, 0, 0, nullptr}, {NM_ITEM, "Quit", "Q", 0, 0, nullptr},
        {NM_TITLE, "Play", nullptr, 0, 0, nullptr},    {NM_ITEM, "Stop", "S", 0, 0, nullptr},
        {NM_END, nullptr, nullptr, 0, 0, nullptr},
    };
    MenuStripPtr strip = CreateMenus(entries);
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(LayoutMenus(strip.get(), visualInfo));
    ASSERT_NO_FATAL_FAILURE(Draw(strip.get()));
    MenuBox title, first, last;
    ASSERT_TRUE(MenuBoxOf(strip.get(), FULLMENUNUM(0, NOITEM, NOSUB), title));
    ASSERT_TRUE(MenuBoxOf(strip.get(), FULLMENUNUM(0, 0, NOSUB), first));
    ASSERT_TRUE(MenuBoxOf(strip.get(), FULLMENUNUM(0, 4, NOSUB), last));
    const MenuLookColumn c = Drawn(title.top + title.height);
    ASSERT_GE(c.right, c.left);

    // The border, all round.
    int off = 0;
    for (std::int32_t x = c.left; x <= c.right; ++x)
        off += (At(x, c.top) != kMenuLookBorder) + (At(x, c.bottom) != kMenuLookBorder);
    for (std::int32_t y = c.top; y <= c.bottom; ++y)
        off += (At(c.left, y) != kMenuLookBorder) + (At(c.right, y) != kMenuLookBorder);
    EXPECT_EQ(off, 0) << "pixels of the column's edge not in the border colour";
    // A margin of paper inside the border above the first item and below the last.
    EXPECT_GE(first.top - (c.top + 1), kMenuLookStep);
    EXPECT_GE((c.bottom - 1) - (last.top + last.height - 1), kMenuLookStep);
    for (std::int32_t y = last.top + last.height; y < c.bottom; ++y)
        for (std::int32_t x = c.left + 1; x < c.right; ++x)
            ASSERT_EQ(At(x, y), kMenuLookPaper) << x << "," << y << " under the last item";
    // Each shortcut's ink ends two steps of the grid inside the border.
    for (std::uint16_t item : {0, 1, 4}) {
        MenuBox row;
        ASSERT_TRUE(MenuBoxOf(strip.get(), FULLMENUNUM(0, item, NOSUB), row));
        std::int32_t ink = -1;
        for (std::int32_t y = row.top; y < row.top + row.height; ++y)
            for (std::int32_t x = row.left; x < row.left + row.width; ++x)
                if (At(x, y) == kMenuLookInk)
                    ink = std::max(ink, x);
        EXPECT_GE(ink, row.left + row.width / 2) << item << ": its shortcut is drawn";
        EXPECT_GE(c.right - 1 - ink, 2 * kMenuLookStep) << item;
    }
}

} // namespace
