/*
 * Checks the skinned player's menus from two sides: the flat list of entries built from a
 * SkinMenuState, and the live strip made from the same kind of state. Positions numbers the list
 * by counting, while Code packs the same numbers into the codes used to query a strip, so a
 * shifted entry shows up in both. Each Strip starts the window layer itself and shuts it down
 * again, so tests share no state.
 */
#include "player/skin/SkinMenus.h"

#include "player/core/ConfigRecord.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Position = std::tuple<int, int, int>; // menu, item, sub (-1 none)

// The label at each position, as the menu handler numbers them.
std::map<Position, std::string> Positions(const std::vector<gui::NewMenu> &entries)
{
    std::map<Position, std::string> at;
    // Counting starts at -1 so that the first title becomes menu 0 and the first entry under it
    // item 0. A title resets both lower counters and an item resets sub, so numbering restarts
    // below each parent.
    int menu = -1, item = -1, sub = -1;
    for (const gui::NewMenu &e : entries) {
        switch (e.type) {
        case gui::NM_TITLE: ++menu; item = -1; sub = -1; break;
        // A separator has a null label but still takes an item number; it is stored as "---" so
        // that gaps in the numbering can be checked too.
        case gui::NM_ITEM: ++item; sub = -1; at[{menu, item, -1}] = e.label ? e.label : "---"; break;
        case gui::NM_SUB: ++sub; at[{menu, item, sub}] = e.label ? e.label : "---"; break;
        case gui::NM_END: return at;
        }
    }
    return at;
}

std::uint16_t Code(int menu, int item, int sub = gui::NOSUB)
{
    return gui::FULLMENUNUM(std::uint16_t(menu), std::uint16_t(item), std::uint16_t(sub));
}

// The window layer runs for as long as a strip is tested, and stops after.
struct Strip {
    // Members are initialised in the order they are declared: the layer must run before the screen
    // is locked, and the strip needs visualInfo. Reordering these lines would pass an unset
    // pointer on.
    bool started = gui::GuiInit();
    gui::Screen *screen = gui::LockPubScreen("");
    gui::VisualInfo *visualInfo = gui::GetVisualInfo(screen);
    gui::MenuStripPtr strip;
    explicit Strip(const skin::SkinMenuState &state) : strip(skin::CreateSkinMenus(visualInfo, state)) {}
    ~Strip()
    {
        // Members are destroyed only after this body has run, so without the explicit reset the
        // strip would outlive its visual info and the window layer. The rest is released in
        // reverse order of creation.
        strip.reset();
        gui::FreeVisualInfo(visualInfo);
        gui::UnlockPubScreen(screen);
        gui::GuiQuit();
    }
    bool Enabled(std::uint16_t code) const { return gui::ItemFlags(strip.get(), code) & gui::ITEMENABLED; }
    bool Checked(std::uint16_t code) const { return gui::ItemFlags(strip.get(), code) & gui::CHECKED; }
};

} // namespace

TEST(SkinMenus, SkinsAndPluginsFollowTheFixedItems)
{
    skin::SkinMenuState state;
    state.skins = {"Aqua", "Brushed", "Classic"};
    std::vector<std::string> labels;
    const auto at = Positions(skin::BuildSkinMenuEntries(state, labels));
    EXPECT_EQ(at.at({3, 0, -1}), "<rescan>");
    EXPECT_EQ(at.at({3, 1, -1}), "<Base Skin>");
    EXPECT_EQ(at.at({3, 2, -1}), "---");
    EXPECT_EQ(at.at({3, 4, -1}), "Brushed"); // menu 3, item 4: skin 4 - 3 = 1 of the list
    // Three skins after the rescan, base and separator items fill items 3 to 5, so item 6 must not
    // exist.
    EXPECT_EQ(at.count({3, 6, -1}), 0u);
    EXPECT_EQ(at.at({4, 0, -1}), "<rescan>");
    EXPECT_EQ(at.at({4, 1, -1}), "---");
    EXPECT_EQ(at.count({4, 2, -1}), 0u);
    EXPECT_EQ(at.at({0, 8, -1}), "Quit");
    EXPECT_EQ(at.at({1, 4, 2}), "Shuffle");
    EXPECT_EQ(at.at({2, 6, -1}), "Snapshot");

    Strip s(state);
    ASSERT_NE(s.strip, nullptr);
    EXPECT_NE(gui::ItemAddress(s.strip.get(), Code(3, 5)), nullptr);
    EXPECT_EQ(gui::ItemAddress(s.strip.get(), Code(3, 6)), nullptr);
    EXPECT_NE(gui::ItemAddress(s.strip.get(), Code(4, 1)), nullptr);
    EXPECT_EQ(gui::ItemAddress(s.strip.get(), Code(4, 2)), nullptr);
}

TEST(SkinMenus, ChecksAndDisabledItemsAsATable)
{
    // The current entry counts from 1, with 0 for none. The rows expect previous when current is
    // above 1 and next when current is below count: 5 of 5 gives only previous, 0 of 3 only next.
    struct Case {
        const char *what;
        std::int32_t flags;
        std::int32_t current, count;
        bool all, track, shuffle, previous, next;
    } cases[] = {
        {"repeat and shuffle", ConfigFlags::Repeat | ConfigFlags::Shuffle, 2, 5, true, false, true, true, true},
        {"repeat track", ConfigFlags::RepeatTrack, 5, 5, false, true, false, true, false},
        {"entry 1 of 1", 0, 1, 1, false, false, false, false, false},
        {"no entry", 0, 0, 3, false, false, false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        skin::SkinMenuState state;
        // Backdrop is added to every row, so the last three checks hold whatever the repeat and
        // shuffle flags are.
        state.configFlags = c.flags | ConfigFlags::Backdrop;
        state.currentIndex = c.current;
        state.entryCount = c.count;
        state.record = true;
        Strip s(state);
        ASSERT_NE(s.strip, nullptr);
        EXPECT_EQ(s.Checked(skin::kMenuRepeatAll), c.all);
        EXPECT_EQ(s.Checked(skin::kMenuRepeatTrack), c.track);
        EXPECT_EQ(s.Checked(skin::kMenuShuffle), c.shuffle);
        EXPECT_EQ(s.Enabled(Code(1, 5)), c.previous);
        EXPECT_EQ(s.Enabled(Code(1, 6)), c.next);
        EXPECT_TRUE(s.Checked(Code(1, 3)));  // Record
        EXPECT_TRUE(s.Checked(Code(2, 3)));  // Backdrop
        EXPECT_FALSE(s.Checked(Code(2, 4))); // Immovable
    }
}

TEST(SkinMenus, PackedNumbersShortcutsAndTheOtherInterface)
{
    // 0x881 is 0x800 + 0x80 + 1: the menu sits in the low five bits, the item (4 << 5 = 0x80) in
    // the next six and the sub-item from bit 11 up.
    EXPECT_EQ(gui::MENUNUM(0x881), 1);
    EXPECT_EQ(gui::ITEMNUM(0x881), 4);
    EXPECT_EQ(gui::SUBNUM(0x881), 1);
    EXPECT_EQ(gui::FULLMENUNUM(1, 4, 1), 0x881);
    EXPECT_EQ(gui::FULLMENUNUM(1, 4, 0), skin::kMenuRepeatAll);
    EXPECT_EQ(gui::FULLMENUNUM(1, 4, 2), skin::kMenuShuffle);

    for (bool alt : {false, true}) {
        skin::SkinMenuState state;
        state.nonStyleGuideMenus = alt;
        std::vector<std::string> labels;
        const auto entries = skin::BuildSkinMenuEntries(state, labels);
        std::map<std::string, std::string> keys;
        for (const gui::NewMenu &e : entries)
            if (e.label)
                keys[e.label] = e.commKey ? e.commKey : "";
        EXPECT_EQ(keys["Open URL..."], alt ? "S" : "U");
        EXPECT_EQ(keys["Plugin..."], alt ? "P" : "");
        EXPECT_EQ(keys["About..."], alt ? "H" : "?");
        EXPECT_EQ(keys["Info..."], alt ? "I" : "N");
        EXPECT_EQ(keys["Find next"], ".");
    }

    skin::SkinMenuState reaction;
    reaction.skinnedInterface = false;
    Strip s(reaction);
    EXPECT_EQ(s.strip, nullptr);
}

TEST(SkinMenus, MoreSkinsThanTheItemFieldAddressesAreTrimmed)
{
    skin::SkinMenuState state;
    for (int i = 0; i < 70; ++i) {
        state.skins.push_back("Skin " + std::to_string(i));
        state.plugins.push_back("Plugin " + std::to_string(i));
    }
    std::vector<std::string> labels;
    const auto at = Positions(skin::BuildSkinMenuEntries(state, labels));
    // Item 62 is the last usable number. Skins start at item 3, so 62 - 3 = 59 is the last one
    // kept; plugins start at item 2, which leaves room for one more, up to 60.
    EXPECT_EQ(at.at({3, 62, -1}), "Skin 59");
    EXPECT_EQ(at.count({3, 63, -1}), 0u);
    EXPECT_EQ(at.at({4, 62, -1}), "Plugin 60");
    EXPECT_EQ(at.count({4, 63, -1}), 0u);
    Strip s(state);
    ASSERT_NE(s.strip, nullptr);
    EXPECT_NE(gui::ItemAddress(s.strip.get(), Code(3, 62)), nullptr);
}

TEST(SkinMenus, CheckMarksSetAndClearedOnAWindowsStrip)
{
    skin::SkinMenuState state;
    Strip s(state);
    ASSERT_NE(s.strip, nullptr);
    gui::NewWindow nw;
    nw.flags = gui::WFLG_BORDERLESS;
    gui::Window *window = gui::OpenWindow(nw);
    ASSERT_NE(window, nullptr);
    // The check functions are given only the window, so the strip must be attached first;
    // s.Checked then reads the result from the strip itself.
    ASSERT_TRUE(gui::SetMenuStrip(window, s.strip.get()));
    skin::CheckSkinMenuItem(window, skin::kMenuRepeatTrack);
    EXPECT_TRUE(s.Checked(skin::kMenuRepeatTrack));
    skin::UncheckSkinMenuItem(window, skin::kMenuRepeatTrack);
    EXPECT_FALSE(s.Checked(skin::kMenuRepeatTrack));
    skin::CheckSkinMenuItem(window, Code(3, 40)); // no such item: nothing
    skin::CheckSkinMenuItem(nullptr, skin::kMenuRepeatAll);
    // The strip is detached while both still exist, since s frees it only when the test returns,
    // after the window has closed.
    gui::ClearMenuStrip(window);
    gui::CloseWindow(window);
}
