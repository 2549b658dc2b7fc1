// Where a list stands: its first row is never past the point where its last
// row meets the bottom, and a row made visible before the list had a size is
// in view once it has one, with every row below it that fits drawn.
#include "ReactionTestSupport.h"

#include <string>

namespace {

using namespace reaction;

class ListScrollTest : public testsupport::ReactionFixture {
protected:
    void TearDown() override
    {
        Reset();
        testsupport::ReactionFixture::TearDown();
    }
    // Window, list and rows gone, for the next case.
    void Reset()
    {
        DisposeObject(window);
        window = nullptr;
        host = nullptr;
        list = nullptr;
        FreeListBrowserList(&labels);
    }
    // A list of count rows, unsized; tags go with its making.
    Object *Make(std::int32_t count, TagList tags = {})
    {
        for (std::int32_t i = 0; i < count; ++i)
            exec::AddTail(&labels, AllocListBrowserNode(1, {{LBNA_Column, 0}, {LBNCA_Text, "Row " + std::to_string(i)}}));
        tags.insert(tags.begin(), {{LISTBROWSER_Labels, &labels}, {LISTBROWSER_VerticalProp, true}});
        list = NewObject(ClassId::ListBrowser, tags);
        return list;
    }
    // A row's height in the window's font, from a window of its own.
    void SetUp() override
    {
        testsupport::ReactionFixture::SetUp();
        Object *probe = NewObject(ClassId::ListBrowser, {});
        ASSERT_NE(Open(NewObject(ClassId::Layout, {{LAYOUT_AddChild, probe}})), nullptr);
        {
            ToolkitGuard g(Toolkit().lock);
            rowHeight = RowHeight(*probe);
        }
        Reset();
    }
    // Opens the window with room for exactly `rows` rows.
    void Show(std::int32_t rows)
    {
        ASSERT_NE(Open(NewObject(ClassId::Layout, {{LAYOUT_AddChild, list}, {CHILD_MinHeight, 2 + rows * rowHeight}}), 300, 0),
                  nullptr);
        ToolkitGuard g(Toolkit().lock);
        ASSERT_EQ(VisibleRows(*list), rows);
    }
    std::int32_t Top() { return std::int32_t(GetAttrNumber(LISTBROWSER_Top, list)); }
    // The rows of the list body that hold text, counted as bands of pixel
    // lines with anything but the row's background in them.
    std::int32_t InkedRows()
    {
        const Box b = BoxOf(list);
        std::int32_t bands = 0;
        bool inRow = false;
        for (std::int32_t y = b.top + 1; y < b.top + b.height - 1; ++y) {
            const gui::Argb back = Pixel(b.left + 2, y);
            bool ink = false;
            for (std::int32_t x = b.left + 2; x < b.left + b.width - 1 - style::kScrollBar && !ink; ++x)
                ink = Pixel(x, y) != back;
            bands += ink && !inRow;
            inRow = ink;
        }
        return bands;
    }

    exec::List labels;
    Object *list = nullptr;
    std::int32_t rowHeight = 0;
};

struct TopCase {
    std::int32_t count, visible, set, top;
};
constexpr TopCase kTopCases[] = {
    {50, 10, 45, 40}, {50, 10, 49, 40}, {50, 10, 1000, 40}, {50, 10, 40, 40}, {50, 10, 39, 39},
    {50, 10, -3, 0},  {11, 10, 5, 1},   {10, 10, 5, 0},     {4, 10, 3, 0},    {0, 10, 5, 0},
};

// Set while the list shows: held where the last row meets the bottom.
TEST_F(ListScrollTest, TopSetPastTheEndStopsWhereTheLastRowMeetsTheBottom)
{
    for (const TopCase &c : kTopCases) {
        SCOPED_TRACE(std::to_string(c.count) + " rows, " + std::to_string(c.visible) + " in view, top " +
                     std::to_string(c.set));
        Make(c.count);
        Show(c.visible);
        EXPECT_EQ(SetAttrs(list, {{LISTBROWSER_Top, c.set}}), 1u);
        EXPECT_EQ(Top(), c.top);
        EXPECT_EQ(GetAttrNumber(LISTBROWSER_Bottom, list), std::min(c.count, c.top + c.visible) - 1);
        EXPECT_EQ(InkedRows(), std::min(c.visible, c.count - c.top));
        Reset();
    }
}

// Set before the list had a size: held once it has one.
TEST_F(ListScrollTest, TopSetBeforeTheListHasASizeIsHeldOnceItHasOne)
{
    for (const TopCase &c : kTopCases) {
        SCOPED_TRACE(std::to_string(c.count) + " rows, " + std::to_string(c.visible) + " in view, top " +
                     std::to_string(c.set));
        Make(c.count, {{LISTBROWSER_Top, c.set}});
        Show(c.visible);
        EXPECT_EQ(Top(), c.top);
        EXPECT_EQ(InkedRows(), std::min(c.visible, c.count - c.top));
        Reset();
    }
}

// A list scrolled to its end and then given more room shows more rows
// above, not blank ones below.
TEST_F(ListScrollTest, AListMadeTallerAtItsEndShowsMoreRowsAbove)
{
    Make(50);
    Show(10);
    (void)SetAttrs(list, {{LISTBROWSER_Top, 40}});
    const gui::WindowBox w = gui::GetWindowBox(host);
    gui::ChangeWindowBox(host, w.left, w.top, w.width, w.height + 10 * rowHeight);
    (void)Drain();
    {
        ToolkitGuard g(Toolkit().lock);
        ASSERT_EQ(VisibleRows(*list), 20);
    }
    EXPECT_EQ(Top(), 30);
    EXPECT_EQ(InkedRows(), 20);
}

// A row made visible while the list has no size yet (as a window is built)
// is in view once the window opens, and the list shows from its first row
// when the row fits there. Attaching the labels again meanwhile (as a
// program refreshing its list does) keeps the request.
TEST_F(ListScrollTest, ARowMadeVisibleBeforeTheListHasASizeIsInViewOnceItHasOne)
{
    struct Case {
        std::int32_t count, visible, row, top;
        bool reattach;
    } cases[] = {
        {4, 10, 3, 0, false},  {4, 10, 3, 0, true},   {10, 10, 9, 0, false}, {12, 10, 11, 2, false},
        {50, 10, 30, 21, false}, {50, 10, 30, 21, true}, {50, 10, 0, 0, false},  {50, 10, 49, 40, false},
        {50, 10, 80, 40, false}, {50, 10, -5, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " rows, " + std::to_string(c.visible) + " in view, row " +
                     std::to_string(c.row) + (c.reattach ? ", labels again" : ""));
        Make(c.count, {{LISTBROWSER_MakeVisible, c.row}});
        if (c.reattach) {
            EXPECT_EQ(SetAttrs(list, {{LISTBROWSER_Labels, &labels}}), 1u);
        }
        Show(c.visible);
        EXPECT_EQ(Top(), c.top);
        EXPECT_EQ(InkedRows(), std::min(c.visible, c.count - c.top));
        Reset();
    }
}

} // namespace
