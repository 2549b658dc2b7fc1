// The skinned playlist's layout arithmetic and list edits: rows that fit,
// the thumb, the redraw plan with its pixel reuse, the time cells, the
// mini menus, removals with the current entry kept, the selection rule and
// block moves of selected entries.
#include "player/skin/SkinPlaylistEdit.h"
#include "player/skin/SkinPlaylistLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks pure functions against tables of worked numbers, with no window or skin loaded. Row
// counts, scroll positions, redraw plans and menu places go in as plain integers and come back as
// values or small structs. The list tests build a real Playlist through ListOf, change it with one
// or more edit calls and read it back as a single string through Names, so order and selection are
// compared together. List and menu results count from 1, with 0 for none, while rows in a redraw
// plan count from 0.
TEST(SkinPlaylistLayout, RowsTopAndThumb)
{
    // Part of the height is not for rows: 116 / 8 would give 14, but only 7 fit. A height too
    // small for that part gives 0, not a negative count.
    EXPECT_EQ(skin::PlaylistVisibleRows(116, 8), 7);
    EXPECT_EQ(skin::PlaylistVisibleRows(200, 10), 14);
    EXPECT_EQ(skin::PlaylistVisibleRows(50, 8), 0);

    struct Clamp {
        // The last allowed top is count - visible, so 95 of 100 entries with 10 visible becomes
        // 90. With 4 entries and 10 rows that limit would be negative, and the top is 0.
        std::int32_t top, count, visible, expected;
    } clamps[] = {{-3, 100, 10, 0}, {45, 100, 10, 45}, {95, 100, 10, 90}, {5, 4, 10, 0}, {0, 0, 7, 0}};
    for (const Clamp &c : clamps)
        EXPECT_EQ(skin::ClampListTop(c.top, c.count, c.visible), c.expected) << c.top << " of " << c.count;

    const std::int32_t h = 200;
    // The thumb travels h - 76 = 124 pixels while the top runs from 0 to 100 - 10 = 90, so top 45
    // lands halfway, at 62.
    EXPECT_EQ(skin::PlaylistThumbOffset(45, 100, 10, h), 45 * (h - 76) / 90);
    EXPECT_EQ(skin::PlaylistThumbOffset(90, 100, 10, h), h - 76);
    // All 5 entries fit in 10 rows, so there is nothing to scroll and the thumb stays at the
    // start.
    EXPECT_EQ(skin::PlaylistThumbOffset(0, 5, 10, h), 0);

    // The thumb's lowest place shows the last page, its highest the first.
    EXPECT_EQ(skin::PlaylistThumbTop(h - 48, h, 10000, 14), 10000 - 14);
    // Positions beyond either end of the travel are clamped: 250 gives the same top as 152, and 3
    // the same as 28.
    EXPECT_EQ(skin::PlaylistThumbTop(h + 50, h, 10000, 14), 10000 - 14);
    EXPECT_EQ(skin::PlaylistThumbTop(28, h, 10000, 14), 0);
    EXPECT_EQ(skin::PlaylistThumbTop(3, h, 10000, 14), 0);
    // The inverse of the offset: 62 of 124 pixels, with a last top of 101 - 1 = 100, gives 50.
    EXPECT_EQ(skin::PlaylistThumbTop(28 + 62, h, 101, 1), 50);
    EXPECT_EQ(skin::PlaylistThumbTop(150, h, 5, 14), 0);
}

TEST(SkinPlaylistLayout, RedrawPlanReusesTheRowsThatOnlyMoved)
{
    // A scroll by d rows moves the pixels that stay visible and draws only first to last. Three
    // rows down of 7 keeps four, so rows 4 to 6 are new. At d >= visible nothing can be reused,
    // and the plan is the full one.
    struct Case {
        const char *name;
        // Modes below -1 widen the redrawn edge: -3 excludes 2 rows from the pixel move. Down by
        // one, this gives first = 7 - 1 - 2 = 4; up by one, last = 1 + 2 - 1 = 2. A mode of 0 or
        // more, as in the last case, names the one row to draw.
        std::int32_t mode, top, lastTop, visible;
        skin::PlaylistRedraw plan;
    } cases[] = {
        {"full", skin::kPlaylistFullRedraw, 5, 2, 7, {0, 0, 0, 6, -1}},
        {"unmoved", -1, 5, 5, 7, {0, 0, 0, 6, -1}},
        {"one row down: the new last row only", -1, 6, 5, 7, {1, 0, 6, 6, -1}},
        {"three rows down", -1, 8, 5, 7, {3, 0, 4, 6, -1}},
        {"one row up: the new first row only", -1, 4, 5, 7, {-1, 0, 0, 0, -1}},
        {"a page or more: everything", -1, 20, 5, 7, {0, 0, 0, 6, -1}},
        {"moved down, two rows at the edge drawn anew", -3, 6, 5, 7, {1, 2, 4, 6, -1}},
        {"moved up, two rows at the edge drawn anew", -3, 4, 5, 7, {-1, 2, 0, 2, -1}},
        {"one row", 3, 5, 5, 7, {0, 0, 0, 6, 3}},
    };
    for (const Case &c : cases) {
        // Names the failing case, since the field checks below would otherwise show only numbers.
        SCOPED_TRACE(c.name);
        const skin::PlaylistRedraw p = skin::PlanPlaylistRedraw(c.mode, c.top, c.lastTop, c.visible);
        EXPECT_EQ(p.scrollRows, c.plan.scrollRows);
        EXPECT_EQ(p.excludeRows, c.plan.excludeRows);
        EXPECT_EQ(p.first, c.plan.first);
        EXPECT_EQ(p.last, c.plan.last);
        EXPECT_EQ(p.only, c.plan.only);
    }
}

TEST(SkinPlaylistLayout, TimeCellsAndMiniMenus)
{
    skin::PlaylistMetrics m;
    m.digitCell = 6;
    m.colonWidth = 2;
    skin::PlacePlaylistTimeCells(m, 275);
    // Five digit cells of 6 and one colon of 2 make 32, the distance of the first cell from 275 -
    // 22. The colon sits at index 3, so the step from there to index 4 is 2 instead of 6.
    EXPECT_EQ(m.timeX, (std::array<std::int32_t, 6>{275 - 22 - 32, 275 - 22 - 26, 275 - 22 - 20, 275 - 22 - 14,
                                                    275 - 22 - 12, 275 - 22 - 6}));
    EXPECT_EQ(m.titleLimit, 275 - 39 - 30 - 2);

    // Measured against a width of 275, the window is 125 wider. Only the last menu is checked with
    // that shift, as it follows the right edge; the first keeps dx 14.
    const skin::MiniMenus menus = skin::PlaceMiniMenus(400, 216);
    EXPECT_EQ(menus[0].items[0].dy, 186);
    EXPECT_EQ(menus[0].items[0].dx, 14);
    EXPECT_EQ(menus[4].items[2].dx, 231 + 125);
    EXPECT_EQ(menus[4].barDx, 228 + 125);
    // Items are 18 apart, going up from 186: the fourth is at 186 - 3 * 18 = 132.
    EXPECT_EQ(menus[1].items[3].dy, 132);
    EXPECT_EQ(menus[1].items[0].psx, 77);

    // The edges are exclusive: for the first button x 14 and 36 miss while 15 hits, and y hits
    // from 187 to 203 but not at 186 or 204.
    struct Hit {
        std::int32_t x, y;
        int button;
    } hits[] = {{25, 195, 1}, {14, 195, 0}, {15, 195, 1}, {36, 195, 0}, {50, 195, 2}, {80, 195, 3},
                {110, 195, 4}, {360, 195, 5}, {25, 186, 0}, {25, 187, 1}, {25, 203, 1}, {25, 204, 0}};
    for (const Hit &h : hits)
        EXPECT_EQ(skin::MiniMenuButtonAt(h.x, h.y, 400, 216), h.button) << h.x << "," << h.y;
    // Items stack upward from the button.
    EXPECT_EQ(skin::MiniMenuItemAt(menus[0], 20, 190), 1);
    EXPECT_EQ(skin::MiniMenuItemAt(menus[0], 20, 170), 2);
    EXPECT_EQ(skin::MiniMenuItemAt(menus[0], 20, 150), 3);
    // Menu 0 ends after its third item, so y 140, where menu 1 has its fourth, is a miss.
    EXPECT_EQ(skin::MiniMenuItemAt(menus[0], 20, 140), 0);
    EXPECT_EQ(skin::MiniMenuItemAt(menus[0], 40, 190), 0);
    EXPECT_EQ(skin::MiniMenuItemAt(menus[1], 50, 135), 4);
}

// A list of n entries named "1".."n"; sel marks the selected ones (1-based).
Playlist ListOf(int n, std::vector<int> sel = {}, int current = 0)
{
    Playlist list;
    for (int i = 1; i <= n; ++i) {
        EntryPtr e = NewEntry();
        e->name = std::to_string(i);
        AppendEntry(list, std::move(e));
    }
    // Selection comes after all entries exist, because the numbers in sel index the finished list.
    for (int s : sel)
        SelectEntry(list.entries[std::size_t(s - 1)].get());
    SetCurrentEntry(list, std::uint32_t(current));
    return list;
}

std::string Names(const Playlist &list)
{
    std::string s;
    for (const EntryPtr &e : list.entries)
        s += (s.empty() ? "" : " ") + e->name + (e->listSelected ? "*" : "");
    return s;
}

TEST(SkinPlaylistEdit, RemovingKeepsTheCurrentEntry)
{
    // The new number is the old one less the entries removed up to and including it: 5 - 2 = 3
    // when 3 and 4 go, and 3 - 1 = 2 when the current entry itself goes.
    struct Case {
        const char *name;
        int n;
        std::vector<int> selected;
        std::uint32_t current;
        bool removeSelected;
        std::uint32_t expectedCurrent;
        std::string left;
    } cases[] = {
        {"third and fourth before the fifth", 6, {3, 4}, 5, true, 3, "1 2 5 6"},
        {"ten before the eleventh", 12, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 11, true, 1, "11 12"},
        {"the current one goes to the one before", 5, {3}, 3, true, 2, "1 2 4 5"},
        {"after the current one", 5, {4, 5}, 2, true, 2, "1 2 3"},
        {"the unselected ones", 5, {2, 4}, 4, false, 2, "2* 4*"},
        {"no current entry", 4, {1}, 0, true, 0, "2 3 4"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Playlist list = ListOf(c.n, c.selected, int(c.current));
        std::uint32_t current = c.current;
        const bool selected = c.removeSelected;
        // One predicate serves both directions: with removeSelected false it matches the entries
        // that are not selected. The function updates current in place.
        skin::RemoveListEntries(list, current,
                                [selected](const PlaylistEntry &e) { return e.listSelected == selected; });
        EXPECT_EQ(current, c.expectedCurrent);
        EXPECT_EQ(Names(list), c.left);
    }
}

TEST(SkinPlaylistEdit, SelectionRuleAndBlockMoves)
{
    Playlist list = ListOf(5, {2});
    // Each call works on the selection the one before left. With true, entry 2 stays selected and
    // 4 joins it; with false below, both are dropped and only 5 remains.
    skin::SelectByRule(list, 3, true);
    EXPECT_EQ(Names(list), "1 2* 3 4* 5");
    skin::SelectByRule(list, 4, false);
    EXPECT_EQ(Names(list), "1 2 3 4 5*");
    skin::InvertSelection(list);
    EXPECT_EQ(Names(list), "1* 2* 3* 4* 5");
    skin::SelectAllEntries(list, false);
    EXPECT_EQ(Names(list), "1 2 3 4 5");

    struct Case {
        const char *name;
        int n;
        std::vector<int> selected;
        // A negative count moves up, but moved is the distance without sign. The selected entry
        // nearest the edge limits the whole move: entry 3 of 5 asked for 5 steps goes 2, and an
        // entry already at the edge stops all blocks, which keeps their spacing.
        int steps;
        std::int32_t moved;
        std::string after;
    } cases[] = {
        {"a block of two three rows down", 8, {2, 3}, 3, 3, "1 4 5 6 2* 3* 7 8"},
        {"the last entry selected: nothing moves down", 5, {3, 5}, 2, 0, "1 2 3* 4 5*"},
        {"the first entry selected: nothing moves up", 5, {1, 4}, -1, 0, "1* 2 3 4* 5"},
        {"two blocks up", 8, {3, 6, 7}, -2, 2, "3* 1 2 6* 7* 4 5 8"},
        {"stops at the end", 5, {3}, 5, 2, "1 2 4 5 3*"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Playlist moving = ListOf(c.n, c.selected);
        EXPECT_EQ(skin::MoveSelection(moving, c.steps), c.moved);
        EXPECT_EQ(Names(moving), c.after);
    }

    // The current entry is followed by its number.
    Playlist withCurrent = ListOf(6, {2}, 2);
    EXPECT_EQ(skin::MoveSelection(withCurrent, 3), 3);
    // The current entry was number 2 and moved 3 rows, so the number read from the list must be 5.
    EXPECT_EQ(CurrentEntryIndex(withCurrent), 5u);
}

} // namespace
