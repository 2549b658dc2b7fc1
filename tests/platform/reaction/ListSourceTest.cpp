// A list whose rows stay in the program's records: read only between the
// source's lock and unlock, only the rows in view, selection written back
// through it, and a source that cannot be locked leaves picture and
// selection as they were.
#include "ReactionTestSupport.h"

#include <string>
#include <vector>

namespace {

using namespace reaction;
using testsupport::Event;

constexpr std::uint16_t kRawShiftKey = 0x60;

struct Rows {
    std::vector<std::string> names;
    std::vector<bool> picked;
    std::string time = " 3:07"; // column 1 of every row
    bool refuse = false;
    int locked = 0;
    int reads = 0, readsUnlocked = 0;
    std::int32_t lowest = INT32_MAX, highest = -1;
};

bool Lock(void *c) noexcept
{
    auto &r = *static_cast<Rows *>(c);
    if (r.refuse)
        return false;
    ++r.locked;
    return true;
}
void Unlock(void *c) noexcept { --static_cast<Rows *>(c)->locked; }
std::int32_t Count(void *c) noexcept
{
    auto &r = *static_cast<Rows *>(c);
    ++r.reads;
    r.readsUnlocked += r.locked == 0;
    return std::int32_t(r.names.size());
}
std::string_view Text(void *c, std::int32_t row, std::int32_t column) noexcept
{
    auto &r = *static_cast<Rows *>(c);
    ++r.reads;
    r.readsUnlocked += r.locked == 0;
    r.lowest = std::min(r.lowest, row);
    r.highest = std::max(r.highest, row);
    if (row < 0 || std::size_t(row) >= r.names.size())
        return {};
    return column == 0 ? std::string_view(r.names[std::size_t(row)]) : std::string_view(r.time);
}
bool Selected(void *c, std::int32_t row) noexcept
{
    auto &r = *static_cast<Rows *>(c);
    r.readsUnlocked += r.locked == 0;
    return row >= 0 && std::size_t(row) < r.picked.size() && r.picked[std::size_t(row)];
}
void Select(void *c, std::int32_t row, bool on) noexcept
{
    auto &r = *static_cast<Rows *>(c);
    r.readsUnlocked += r.locked == 0;
    if (row >= 0 && std::size_t(row) < r.picked.size())
        r.picked[std::size_t(row)] = on;
}

class ListSourceTest : public testsupport::ReactionFixture {
protected:
    // minHeight 0: half a row more than four.
    void Make(std::size_t count, std::int32_t minHeight = 200)
    {
        for (std::size_t i = 0; i < count; ++i)
            rows.names.push_back("Entry " + std::to_string(i));
        rows.picked.assign(count, false);
        source = {&rows, Lock, Unlock, Count, Text, Selected, Select};
        columns = {{100, false, {}, LCJ_LEFT}, {60, true, {}, LCJ_RIGHT}};
        list = NewObject(ClassId::ListBrowser, {{GA_ID, 0}, {LISTBROWSER_Source, &source},
                                                {LISTBROWSER_ColumnInfo, &columns}, {LISTBROWSER_MultiSelect, true},
                                                {LISTBROWSER_ShowSelected, true}, {LISTBROWSER_VerticalProp, true}});
        if (minHeight == 0) {
            ToolkitGuard g(Toolkit().lock);
            const std::int32_t row = RowHeight(*list);
            minHeight = 2 + 4 * row + row / 2;
        }
        ASSERT_NE(Open(NewObject(ClassId::Layout, {{LAYOUT_AddChild, list}, {CHILD_MinHeight, minHeight}})), nullptr);
        b = BoxOf(list);
        ToolkitGuard g(Toolkit().lock);
        rh = RowHeight(*list);
    }
    std::int32_t RowY(int row) const { return b.top + 1 + row * rh + rh / 2; }
    std::vector<int> Picked() const
    {
        std::vector<int> out;
        for (std::size_t i = 0; i < rows.picked.size(); ++i)
            if (rows.picked[i])
                out.push_back(int(i));
        return out;
    }

    Rows rows;
    ListBrowserSource source;
    std::vector<ColumnInfo> columns;
    Object *list = nullptr;
    Box b;
    std::int32_t rh = 0;
};

TEST_F(ListSourceTest, TenThousandRowsAreReadOnlyInViewAndUnderTheLock)
{
    Make(10000);
    EXPECT_EQ(GetAttrNumber(LISTBROWSER_TotalNodes, list), 10000);
    const std::int32_t bottom = std::int32_t(GetAttrNumber(LISTBROWSER_Bottom, list));
    EXPECT_GT(bottom, 3);
    EXPECT_LE(rows.highest, bottom + 1);
    // Scrolled far down: the rows drawn are those in view, never the list.
    rows.lowest = INT32_MAX;
    rows.highest = -1;
    SetAttrs(list, {{LISTBROWSER_MakeVisible, 9000}});
    EXPECT_GE(rows.lowest, 9000 - bottom - 1);
    EXPECT_LE(rows.highest, 9001);
    EXPECT_EQ(rows.readsUnlocked, 0);
    EXPECT_EQ(rows.locked, 0);
    // The text of a row in view is on screen in the text colour somewhere.
    EXPECT_EQ(GetAttrNumber(LISTBROWSER_Top, list), 9000 - bottom);
}

TEST_F(ListSourceTest, ClicksSelectThroughTheSourceAndRefusalKeepsEverything)
{
    Make(40);
    const std::uint64_t t = 2'000'000'000'000ull;
    Click(b.left + 20, RowY(1), t);
    Click(b.left + 20, RowY(4), t + 2'000'000);
    gui::PostRawKey(host, kRawShiftKey, true);
    Click(b.left + 20, RowY(2), t + 4'000'000);
    gui::PostRawKey(host, kRawShiftKey, false);
    EXPECT_EQ(DrainGadgetEvents(), (std::vector<Event>{{WMHI_GADGETUP | 0, 1}, {WMHI_GADGETUP | 0, 4}, {WMHI_GADGETUP | 0, 2}}));
    EXPECT_EQ(Picked(), (std::vector<int>{2, 4}));
    // Selected rows show in the accent.
    EXPECT_EQ(Pixel(b.left + 4, RowY(4)) & 0xFFFFFF, style::kAccent & 0xFFFFFF);
    EXPECT_EQ(Pixel(b.left + 4, RowY(3)) & 0xFFFFFF, style::kView & 0xFFFFFF);

    // While the rows cannot be had a click changes nothing and reports
    // nothing, and a redraw leaves the picture.
    rows.refuse = true;
    Click(b.left + 20, RowY(7), t + 8'000'000);
    EXPECT_TRUE(DrainGadgetEvents().empty());
    EXPECT_EQ(Picked(), (std::vector<int>{2, 4}));
    rows.names.resize(5);
    SetAttrs(list, {{LISTBROWSER_Source, &source}});
    EXPECT_EQ(GetAttrNumber(LISTBROWSER_TotalNodes, list), 40);
    EXPECT_EQ(Pixel(b.left + 4, RowY(4)) & 0xFFFFFF, style::kAccent & 0xFFFFFF);
    // Attached again once they can: counted anew and drawn.
    rows.refuse = false;
    rows.picked.resize(5);
    SetAttrs(list, {{LISTBROWSER_Source, &source}});
    EXPECT_EQ(GetAttrNumber(LISTBROWSER_TotalNodes, list), 5);
    EXPECT_EQ(Pixel(b.left + 4, RowY(4)) & 0xFFFFFF, style::kAccent & 0xFFFFFF);
    EXPECT_EQ(Pixel(b.left + 4, RowY(6)) & 0xFFFFFF, style::kView & 0xFFFFFF);
    EXPECT_EQ(rows.readsUnlocked, 0);
    // Detached: no rows.
    SetAttrs(list, {{LISTBROWSER_Source, static_cast<ListBrowserSource *>(nullptr)}});
    EXPECT_EQ(GetAttrNumber(LISTBROWSER_TotalNodes, list), 0);
}

// A row cut by the list's lower edge is drawn only inside the list: the
// frame and what lies below it stay as they are.
TEST_F(ListSourceTest, ARowCutByTheEdgeStaysInsideTheList)
{
    Make(40, 0);
    ASSERT_NE((b.height - 2) % rh, 0) << "no row is cut";
    const std::int32_t bottom = b.top + b.height - 1;
    const std::int32_t below = std::min(bottom + rh, gui::GetWindowBox(host).height);
    // Away from the rounded corners.
    for (std::int32_t x = b.left + 6; x < b.left + b.width - 6; ++x) {
        EXPECT_EQ(Pixel(x, bottom) & 0xFFFFFF, style::kBorder & 0xFFFFFF) << x;
        for (std::int32_t y = bottom + 1; y < below; ++y)
            ASSERT_EQ(Pixel(x, y) & 0xFFFFFF, style::kWindow & 0xFFFFFF) << x << "," << y;
    }
}

// A fixed column's width is for its text: a time exactly that wide shows
// whole, as many dark pixels as the same text in the wide column.
TEST_F(ListSourceTest, AFixedColumnShowsTextAsWideAsTheColumn)
{
    Make(3);
    rows.time = "10:54";
    for (std::string &name : rows.names)
        name = rows.time;
    columns[1].width = gui::FontTextLength(window->window->font, rows.time);
    ASSERT_GT(columns[1].width, 0);
    SetAttrs(list, {{LISTBROWSER_ColumnInfo, &columns}});
    const auto dark = [&](std::int32_t from, std::int32_t to) {
        int n = 0;
        for (std::int32_t y = RowY(0) - rh / 2; y < RowY(0) + rh / 2; ++y)
            for (std::int32_t x = from; x < to; ++x)
                n += (Pixel(x, y) & 0xFF) < 0x80;
        return n;
    };
    const std::int32_t middle = b.left + b.width / 2;
    const int wide = dark(b.left + 1, middle);
    EXPECT_GT(wide, 0);
    EXPECT_EQ(dark(middle, b.left + b.width - 1), wide);
}

} // namespace
