// The menu strip of each interface on a real X display (Xvfb at 1600x1200,
// the SDL backend, no window manager), the player's main window at each
// corner of the screen in turn: every menu of the strip, and the Edit
// menu's Repeat sub-menu, lies inside the screen; and with the sub-menu
// open, each window the menu shows is one of its columns drawn whole, with
// no part of it left undrawn (black) over what lies beneath. Skipped where
// Xvfb is not installed.
#include "main/PlayerProgramSupport.h"

#include "platform/gui/Menus.h"
#include "player/reaction/MainMenus.h"
#include "player/skin/SkinMenus.h"
#include "support/XvfbSupport.h"

#include <cstdio>
#include <sstream>

namespace {

using namespace playerprogram;

constexpr int kMenuScreenWidth = 1600, kMenuScreenHeight = 1200;
constexpr const char *kMenuTitleLit = "6688BB";

// A top-level window as the X server has it.
struct ShownWindow {
    int x = 0, y = 0, w = 0, h = 0;
    bool menu = false; // outside the window manager: a menu's own
    std::string name;
    bool Inside(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
    std::string Text() const
    {
        return std::to_string(w) + "x" + std::to_string(h) + " at " + std::to_string(x) + "," + std::to_string(y);
    }
};

// The mapped top-level windows, bottom to top.
std::vector<ShownWindow> ShownWindows(const std::string &xprobe)
{
    std::vector<ShownWindow> all;
    std::istringstream lines(testsupport::RunToEnd({xprobe, "windows"}));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string tag, kind;
        ShownWindow w;
        if (!(words >> tag >> w.x >> w.y >> w.w >> w.h >> kind) || tag != "WINDOW")
            continue;
        w.menu = kind == "menu";
        std::getline(words >> std::ws, w.name);
        all.push_back(w);
    }
    return all;
}

std::vector<ShownWindow> MenuWindowsOf(const std::vector<ShownWindow> &all)
{
    std::vector<ShownWindow> menus;
    for (const ShownWindow &w : all)
        if (w.menu)
            menus.push_back(w);
    return menus;
}

// A column of a menu as the player draws it: its size and pixels ("RRGGBB").
struct DrawnColumn {
    int w = 0, h = 0;
    std::vector<std::string> pixels;
};

// The interface's strip laid out as on the display, in the screen's font,
// and what its Edit menu draws with Repeat lit: the menu's column and the
// sub-menu's.
class DisplayedStrip {
public:
    explicit DisplayedStrip(bool skinned)
    {
        strip_ = gui::CreateMenus(skinned ? skin::BuildSkinMenuEntries(skin::SkinMenuState{}, labels_)
                                          : BuildMainMenuEntries(MainMenuState{}, labels_));
        font_ = gui::OpenScalableFont({"DejaVuSans.font", 13, 0, 0});
        if (!strip_ || !font_)
            return;
        gui::LayoutMenuStrip(strip_.get(), font_);
        for (std::size_t m = 0; m < strip_->menus.size(); ++m)
            if (strip_->menus[m].title == "Edit")
                for (std::size_t i = 0; i < strip_->menus[m].items.size(); ++i)
                    if (strip_->menus[m].items[i].label == "Repeat") {
                        edit_ = std::uint16_t(m);
                        repeat_ = std::uint16_t(i);
                    }
    }
    ~DisplayedStrip() { gui::CloseFont(font_); }
    DisplayedStrip(const DisplayedStrip &) = delete;
    DisplayedStrip &operator=(const DisplayedStrip &) = delete;

    bool Ready() const { return strip_ && font_ && edit_ != gui::NOMENU; }
    const std::vector<gui::Menu> &Menus() const { return strip_->menus; }
    std::uint16_t Edit() const { return edit_; }
    // Repeat's row in the Edit menu's column, from the column's corner.
    gui::MenuBox RepeatInColumn() const
    {
        const gui::Menu &edit = strip_->menus[edit_];
        gui::MenuBox row = edit.items[repeat_].box;
        row.left -= edit.panel.left;
        row.top -= edit.panel.top;
        return row;
    }
    std::vector<DrawnColumn> RepeatColumns() const
    {
        const std::vector<gui::MenuView> views =
            gui::MenuSnapshot(strip_.get(), edit_, gui::FULLMENUNUM(edit_, repeat_, gui::NOSUB));
        // A column: a panel and the rows that lie wholly on it.
        std::vector<std::vector<gui::MenuView>> columns;
        for (const gui::MenuView &v : views)
            if (v.panel)
                columns.push_back({v});
        for (const gui::MenuView &v : views)
            for (std::vector<gui::MenuView> &column : columns) {
                const gui::MenuBox &p = column.front().box;
                if (!v.panel && !v.title && v.box.left >= p.left && v.box.top >= p.top &&
                    v.box.left + v.box.width <= p.left + p.width && v.box.top + v.box.height <= p.top + p.height)
                    column.push_back(v);
            }
        std::vector<DrawnColumn> drawn;
        for (const std::vector<gui::MenuView> &column : columns) {
            const gui::MenuBox panel = column.front().box;
            gui::BitMapPtr picture = gui::AllocBitMap(panel.width, panel.height, 32, gui::BMF_CLEAR, nullptr);
            gui::RenderMenuViews(column, picture.get(), panel.left, panel.top, font_);
            DrawnColumn c{panel.width, panel.height, {}};
            for (const gui::Argb p : picture->pixels) {
                char text[8];
                std::snprintf(text, sizeof text, "%06X", p & 0xFFFFFFu);
                c.pixels.push_back(text);
            }
            drawn.push_back(std::move(c));
        }
        return drawn;
    }

private:
    std::vector<std::string> labels_;
    gui::MenuStripPtr strip_;
    gui::TextFont *font_ = nullptr;
    std::uint16_t edit_ = gui::NOMENU, repeat_ = 0;
};

struct MenuCorner {
    const char *name;
    bool right, bottom;
};
// Top left first: the main window's size is learnt there.
constexpr MenuCorner kMenuCorners[] = {
    {"top left", false, false}, {"top right", true, false}, {"bottom left", false, true}, {"bottom right", true, true}};

struct MenuInterface {
    const char *name;
    bool skinned;
    int pressX, pressY; // in the main window, away from its pop-up areas
};

class MenuWindowsXvfbTest : public PlayerProgramFixture, public ::testing::WithParamInterface<MenuInterface> {
protected:
    void WriteMainWindowPlace(int left, int top)
    {
        const std::string text = std::string("[Tarnvale Config File]\nSkinDisplay = ") +
                                 (GetParam().skinned ? "TRUE" : "FALSE") +
                                 "\nShowEQ = FALSE\nShowPL = FALSE\nMainWinX = " + std::to_string(left) +
                                 "\nMainWinY = " + std::to_string(top) + "\n";
        WriteStartSettings(text);
    }

    std::string Probe(const std::string &command, int x, int y, const char *button = nullptr) const
    {
        std::vector<std::string> args{xprobe_, command, std::to_string(x), std::to_string(y)};
        if (button)
            args.push_back(button);
        return testsupport::RunToEnd(args);
    }

    // Hovers the menu's title and waits until the title shows lit: the
    // menu's windows went up with it.
    bool OpenMenu(const ShownWindow &main, const gui::Menu &menu) const
    {
        const gui::MenuBox &t = menu.box;
        if (Probe("move", main.x + t.left + t.width / 2, main.y + t.top + t.height / 2) != "OK\n")
            return false;
        return testsupport::PixelOnceItIs(xprobe_, main.x + t.left + 1, main.y + t.top + 1, kMenuTitleLit) ==
               kMenuTitleLit;
    }

    // What the menu windows show, each against the columns: "" when each
    // is one of them, drawn whole (where no later window covers it).
    std::string ColumnsShown(const std::vector<ShownWindow> &menus, const std::vector<DrawnColumn> &columns) const
    {
        std::string faults;
        if (menus.size() != columns.size())
            faults += "\n  " + std::to_string(menus.size()) + " menu windows for " + std::to_string(columns.size()) +
                      " columns";
        for (std::size_t n = 0; n < menus.size(); ++n) {
            const ShownWindow &w = menus[n];
            const DrawnColumn *column = nullptr;
            for (const DrawnColumn &c : columns)
                if (c.w == w.w && c.h == w.h)
                    column = &c;
            // Only what lies on the screen can be read.
            const int x0 = std::max(w.x, 0), y0 = std::max(w.y, 0);
            const int x1 = std::min(w.x + w.w, kMenuScreenWidth), y1 = std::min(w.y + w.h, kMenuScreenHeight);
            if (x1 <= x0 || y1 <= y0)
                continue;
            std::istringstream shot(testsupport::RunToEnd({xprobe_, "shot", std::to_string(x0), std::to_string(y0),
                                                          std::to_string(x1 - x0), std::to_string(y1 - y0)}));
            int wrong = 0, black = 0;
            for (int y = y0; y < y1; ++y)
                for (int x = x0; x < x1; ++x) {
                    std::string px;
                    shot >> px;
                    bool covered = false;
                    for (std::size_t later = n + 1; later < menus.size(); ++later)
                        covered = covered || menus[later].Inside(x, y);
                    if (covered)
                        continue;
                    black += px == "000000";
                    if (column)
                        wrong += px != column->pixels[std::size_t(y - w.y) * std::size_t(w.w) + std::size_t(x - w.x)];
                }
            if (!column)
                faults += "\n  a menu window of " + w.Text() + " is no column of the menu (" + std::to_string(black) +
                          " black pixels)";
            else if (wrong > 0)
                faults += "\n  the menu window of " + w.Text() + ": " + std::to_string(wrong) + " pixels not its column's (" +
                          std::to_string(black) + " black)";
        }
        return faults;
    }

    static std::string OffTheScreen(const std::vector<ShownWindow> &menus)
    {
        std::string off;
        for (const ShownWindow &w : menus)
            if (w.x < 0 || w.y < 0 || w.x + w.w > kMenuScreenWidth || w.y + w.h > kMenuScreenHeight)
                off += " " + w.Text();
        return off;
    }

    std::string xprobe_ = testsupport::TestProgramPath("XProbe");
};

TEST_P(MenuWindowsXvfbTest, EveryMenuLiesInsideTheScreenAndItsColumnsAreDrawnWhole)
{
    testsupport::XvfbSession x(std::to_string(kMenuScreenWidth) + "x" + std::to_string(kMenuScreenHeight) + "x24");
    if (x.Display().empty())
        TARNVALE_MISSING(x.Missing());
    const DisplayedStrip strip(GetParam().skinned);
    ASSERT_TRUE(strip.Ready());
    const std::vector<DrawnColumn> columns = strip.RepeatColumns();
    ASSERT_EQ(columns.size(), 2u);
    int width = 0, height = 0; // the main window's, once it showed
    for (const MenuCorner &corner : kMenuCorners) {
        SCOPED_TRACE(corner.name);
        const int left = corner.right ? kMenuScreenWidth - width : 0;
        const int top = corner.bottom ? kMenuScreenHeight - height : 0;
        WriteMainWindowPlace(left, top);
        std::unique_ptr<Program> player = Start();
        ShownWindow main;
        ASSERT_TRUE(testsupport::Eventually([&] {
            for (const ShownWindow &w : ShownWindows(xprobe_))
                if (!w.menu && w.x == left && w.y == top)
                    main = w;
            return main.w > 0;
        }, 60s)) << "no main window at " << left << "," << top << "; " << player->Err();
        width = main.w;
        height = main.h;

        // The right button held in the window shows the strip. The window
        // may show a moment before it carries its strip: a press then opens
        // nothing, and is let go and made again.
        const int pressX = main.x + GetParam().pressX, pressY = main.y + GetParam().pressY;
        const auto opened = [&] {
            EXPECT_EQ(Probe("press", pressX, pressY, "3"), "OK\n");
            if (OpenMenu(main, strip.Menus().front()))
                return true;
            EXPECT_EQ(Probe("release", pressX, pressY, "3"), "OK\n");
            return false;
        };
        ASSERT_TRUE(testsupport::Eventually(opened, 60s)) << "no strip; " << player->Err();
        for (const gui::Menu &menu : strip.Menus()) {
            SCOPED_TRACE(menu.title);
            ASSERT_TRUE(OpenMenu(main, menu));
            const std::vector<ShownWindow> menus = MenuWindowsOf(ShownWindows(xprobe_));
            EXPECT_EQ(OffTheScreen(menus), "") << "menu windows past the screen's edge";
        }

        // Edit, then Repeat in its column: the sub-menu opens beside it.
        ASSERT_TRUE(OpenMenu(main, strip.Menus()[strip.Edit()]));
        std::vector<ShownWindow> menus = MenuWindowsOf(ShownWindows(xprobe_));
        ASSERT_EQ(menus.size(), 1u) << "the Edit menu's column";
        const gui::MenuBox repeat = strip.RepeatInColumn();
        EXPECT_EQ(Probe("move", menus.front().x + repeat.left + repeat.width / 2,
                        menus.front().y + repeat.top + repeat.height / 2),
                  "OK\n");
        std::string faults;
        const bool whole = testsupport::Eventually([&] {
            menus = MenuWindowsOf(ShownWindows(xprobe_));
            faults = ColumnsShown(menus, columns);
            return faults.empty();
        }, 10s);
        int x0 = kMenuScreenWidth, y0 = kMenuScreenHeight, x1 = 0, y1 = 0;
        for (const ShownWindow &w : menus) {
            x0 = std::min(x0, std::max(w.x, 0)), y0 = std::min(y0, std::max(w.y, 0));
            x1 = std::max(x1, std::min(w.x + w.w, kMenuScreenWidth)), y1 = std::max(y1, std::min(w.y + w.h, kMenuScreenHeight));
        }
        if (x1 > x0 && y1 > y0) {
            const std::string picture = std::string("xvfb-menu-repeat-") + GetParam().name + "-" +
                                        std::to_string(&corner - kMenuCorners) + ".png";
            EXPECT_EQ(testsupport::SaveScreenArtefact(xprobe_, x0, y0, x1 - x0, y1 - y0, picture), "OK\n");
        }
        EXPECT_TRUE(whole) << "the menu's windows with Repeat open:" << faults;
        EXPECT_EQ(OffTheScreen(menus), "") << "menu windows past the screen's edge with Repeat open";

        // Let go over the title: nothing picked.
        const gui::MenuBox &title = strip.Menus()[strip.Edit()].box;
        EXPECT_EQ(Probe("release", main.x + title.left + title.width / 2, main.y + title.top + title.height / 2, "3"),
                  "OK\n");
        player->Kill(SIGTERM);
        EXPECT_EQ(player->Wait(), 0) << player->Err();
    }
}

INSTANTIATE_TEST_SUITE_P(Interfaces, MenuWindowsXvfbTest,
                         ::testing::Values(MenuInterface{"System", false, 150, 60},
                                           MenuInterface{"Skinned", true, 150, 40}),
                         [](const ::testing::TestParamInfo<MenuInterface> &info) { return info.param.name; });

} // namespace
