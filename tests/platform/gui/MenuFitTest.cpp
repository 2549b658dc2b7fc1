// A strip's menus open where they lie on the screen, wherever the window
// is: below the strip's bar, above it where the screen ends below, moved
// left at the right edge, and a sub-menu left of its column where there is
// no room on its right; the pointer finds every row where it is drawn.
#include "platform/gui/Menus.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace gui;

const NewMenu kFitMenus[] = {
    {NM_TITLE, "Project", nullptr, 0, 0, nullptr},  {NM_ITEM, "Open...", "O", 0, 0, nullptr},
    {NM_ITEM, "About...", nullptr, 0, 0, nullptr},  {NM_ITEM, "Quit", "Q", 0, 0, nullptr},
    {NM_TITLE, "Edit", nullptr, 0, 0, nullptr},     {NM_ITEM, "Play", "P", 0, 0, nullptr},
    {NM_ITEM, "Stop", "S", 0, 0, nullptr},          {NM_ITEM, "Repeat", nullptr, 0, 0, nullptr},
    {NM_SUB, "All", nullptr, CHECKIT, 0, nullptr},  {NM_SUB, "Track", nullptr, CHECKIT, 0, nullptr},
    {NM_SUB, "Shuffle", nullptr, CHECKIT, 0, nullptr}, {NM_ITEM, NM_BARLABEL, nullptr, 0, 0, nullptr},
    {NM_ITEM, "Find...", "F", 0, 0, nullptr},       {NM_ITEM, "Find next", ".", 0, 0, nullptr},
    {NM_TITLE, "Plugins", nullptr, 0, 0, nullptr},  {NM_ITEM, "<rescan>", nullptr, 0, 0, nullptr},
    {NM_ITEM, "Nebulith", nullptr, 0, 0, nullptr},  {NM_END, nullptr, nullptr, 0, 0, nullptr},
};

struct FitCase {
    const char *name;
    WindowBox window;
    std::int32_t screenWidth, screenHeight;
    bool above;     // the columns open above the bar
    bool subOnLeft; // Repeat's sub-menu opens left of its column
};

bool Within(const MenuBox &inner, const MenuBox &outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.left + inner.width <= outer.left + outer.width &&
           inner.top + inner.height <= outer.top + outer.height;
}

TEST(MenuFitTest, EveryColumnLiesOnTheScreenAndThePointerFindsEveryRow)
{
    constexpr FitCase cases[] = {
        {"top left", {0, 0, 150, 60}, 400, 300, false, false},
        {"bottom left", {0, 260, 150, 40}, 400, 300, true, false},
        {"top right", {250, 0, 150, 60}, 400, 300, false, true},
        {"bottom right", {250, 260, 150, 40}, 400, 300, true, true},
        {"no room above nor below", {0, 20, 150, 60}, 400, 90, false, false},
    };
    MenuStripPtr strip = CreateMenus(kFitMenus);
    ASSERT_NE(strip, nullptr);
    for (const FitCase &c : cases) {
        SCOPED_TRACE(c.name);
        FitMenuStrip(strip.get(), c.window, c.screenWidth, c.screenHeight);
        const MenuBox screen{-c.window.left, -c.window.top, c.screenWidth, c.screenHeight}; // in the window's terms
        for (std::uint16_t m = 0; m < strip->menus.size(); ++m) {
            const Menu &menu = strip->menus[m];
            SCOPED_TRACE(menu.title);
            EXPECT_TRUE(Within(menu.panel, screen));
            EXPECT_EQ(menu.panel.top + menu.panel.height == 0, c.above) << "above the bar, touching it";
            for (std::uint16_t i = 0; i < menu.items.size(); ++i) {
                const MenuItem &item = menu.items[i];
                EXPECT_TRUE(Within(item.box, menu.panel)) << item.label;
                if (!item.bar) {
                    EXPECT_EQ(MenuHit(strip.get(), m, item.box.left + item.box.width / 2,
                                      item.box.top + item.box.height / 2),
                              FULLMENUNUM(m, i, NOSUB))
                        << item.label;
                }
                if (item.subs.empty())
                    continue;
                EXPECT_TRUE(Within(item.subPanel, screen));
                EXPECT_EQ(item.subPanel.left < menu.panel.left, c.subOnLeft);
                EXPECT_EQ(item.subs.front().box.top, item.box.top) << "level with its item where it can be";
                for (std::uint16_t s = 0; s < item.subs.size(); ++s) {
                    const MenuBox &b = item.subs[s].box;
                    EXPECT_TRUE(Within(b, item.subPanel));
                    EXPECT_EQ(MenuHit(strip.get(), m, b.left + b.width / 2, b.top + b.height / 2),
                              FULLMENUNUM(m, i, s));
                }
            }
        }
    }
}

// The funnel fits the strip as its menu session begins: a window at the foot
// of the screen gets its menus above it, and a pick there is the item shown.
TEST(MenuFitTest, TheMenusOfAWindowAtTheScreensFootOpenAboveIt)
{
    ASSERT_TRUE(GuiInit());
    exec::MsgPortPtr port = exec::MakeMsgPort();
    ASSERT_NE(port, nullptr);
    const ScreenInfo screen = GetScreenInfo(nullptr);
    NewWindow nw;
    nw.left = 20;
    nw.top = screen.height - 60;
    nw.width = 200;
    nw.height = 60;
    nw.flags = WFLG_BORDERLESS;
    nw.idcmp = IDCMP_MENUPICK;
    nw.port = port.get();
    Window *window = OpenWindow(nw);
    ASSERT_NE(window, nullptr);
    MenuStripPtr strip = CreateMenus(kFitMenus);
    ASSERT_TRUE(SetMenuStrip(window, strip.get()));
    const std::uint16_t find = FULLMENUNUM(1, 5, NOSUB);
    MenuBox title, item;
    ASSERT_TRUE(MenuBoxOf(strip.get(), FULLMENUNUM(1, NOITEM, NOSUB), title));
    PostMouseButton(window, MouseButton::Right, true, title.left + 2, title.top + 2);
    ASSERT_TRUE(FunnelMenuSession().open);
    ASSERT_TRUE(MenuBoxOf(strip.get(), find, item));
    EXPECT_LT(item.top + item.height, 0) << "Find... above the window";
    PostMouseMove(window, item.left + item.width / 2, item.top + item.height / 2);
    PostMouseButton(window, MouseButton::Right, false, item.left + item.width / 2, item.top + item.height / 2);
    exec::Message *m = exec::GetMsg(port.get());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(static_cast<IntuiMessage *>(m)->cls, IDCMP_MENUPICK);
    EXPECT_EQ(static_cast<IntuiMessage *>(m)->code, find);
    exec::ReplyMsg(m);
    ClearMenuStrip(window);
    CloseWindow(window);
    GuiQuit();
}

} // namespace
