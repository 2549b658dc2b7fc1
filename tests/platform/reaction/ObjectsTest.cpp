// The class table, attribute round trips, disposal of trees, setters from
// other threads, and the boxes layouts give their children.
#include "ReactionTestSupport.h"
#include "support/PlatformSeams.h"

#include <thread>

namespace {

using namespace reaction;
using testsupport::ReactionFixture;

// Makes objects through NewObject and checks them through the public getters, the toolkit's own
// liveness check and the boxes of a laid-out window. Cases about attributes alone work on a bare
// object and dispose it themselves. Cases about layout, closing or ownership hand a root layout to
// Open, after which disposing the window takes the tree with it. Expected positions are built from
// the style constants and measured text, with 12 pixels of edge around the window's contents.
class ObjectsTest : public ReactionFixture {};

TEST_F(ObjectsTest, ClassesOpenByNameAndCanBeMadeUnavailable)
{
    const char *names[] = {"window.class", "requester.class", "arexx.class", "gadgets/layout.gadget",
                           "gadgets/space.gadget", "images/label.image", "images/bitmap.image",
                           "gadgets/button.gadget", "gadgets/checkbox.gadget", "gadgets/slider.gadget",
                           "gadgets/string.gadget", "gadgets/texteditor.gadget", "gadgets/chooser.gadget",
                           "gadgets/scroller.gadget", "gadgets/listbrowser.gadget", "gadgets/clicktab.gadget",
                           "gadgets/page.gadget", "gadgets/getfile.gadget", "gadgets/integer.gadget",
                           "popupmenu.class", "menuclass"};
    for (const char *name : names) {
        IClass *cls = nullptr;
        ClassBase *base = OpenClass(name, 52, &cls);
        EXPECT_NE(base, nullptr) << name;
        EXPECT_NE(cls, nullptr) << name;
        // The exact counts hold only while nothing else has the class open, so each pass closes
        // what it opened before the next name.
        EXPECT_EQ(testsupport::ClassOpenCount(ClassOf(cls)), 1) << name;
        CloseClass(base);
        EXPECT_EQ(testsupport::ClassOpenCount(ClassOf(cls)), 0) << name;
    }
    // Starts from a pointer that is not null, so the check below shows that a failed open writes
    // null instead of leaving the variable alone.
    IClass *cls = reinterpret_cast<IClass *>(1);
    EXPECT_EQ(OpenClass("gadgets/nothing.gadget", 52, &cls), nullptr);
    EXPECT_EQ(cls, nullptr);
    // The version asked for is a minimum: 52 is met above, one more than the classes have is
    // refused.
    EXPECT_EQ(OpenClass("window.class", kClassVersion + 1, &cls), nullptr);
    // Version and revision compare as one number: 45 and 11 make 4511, the least that passes, and
    // 46 and 0 make 4600.
    EXPECT_GE(kClassVersion * 100 + kClassRevision, 4511u);

    // Switching a class off stops both ways in, opening by name and making an object by its id. It
    // is switched on again before the last check, which shows the name opens once more.
    testsupport::SetClassAvailable("gadgets/listbrowser.gadget", false);
    EXPECT_EQ(OpenClass("gadgets/listbrowser.gadget", 52, &cls), nullptr);
    EXPECT_EQ(NewObject(ClassId::ListBrowser, {}), nullptr);
    testsupport::SetClassAvailable("gadgets/listbrowser.gadget", true);
    EXPECT_NE(OpenClass("gadgets/listbrowser.gadget", 52, &cls), nullptr);
}

TEST_F(ObjectsTest, AttributesRoundTripWithinTheirLimits)
{
    // The tags in made set the limits at creation, then one SetAttrs puts set into tag and
    // expected is read back. A scroller of 100 with 10 visible stops at 100 - 10 = 90, so a top of
    // 95 reads 90 while 50 stays 50.
    struct Case {
        const char *what;
        ClassId cls;
        TagList made;
        Tag tag;
        TagData set;
        std::int64_t expected;
    } cases[] = {
        {"slider level", ClassId::Slider, {{SLIDER_Min, 0}, {SLIDER_Max, 25}}, SLIDER_Level, 12, 12},
        {"slider level above max", ClassId::Slider, {{SLIDER_Min, 0}, {SLIDER_Max, 25}}, SLIDER_Level, 40, 25},
        {"slider level below min", ClassId::Slider, {{SLIDER_Min, 3}, {SLIDER_Max, 25}}, SLIDER_Level, -4, 3},
        {"scroller top", ClassId::Scroller, {{SCROLLER_Total, 100}, {SCROLLER_Visible, 10}}, SCROLLER_Top, 50, 50},
        {"scroller top past the end", ClassId::Scroller, {{SCROLLER_Total, 100}, {SCROLLER_Visible, 10}},
         SCROLLER_Top, 95, 90},
        {"scroller top negative", ClassId::Scroller, {{SCROLLER_Total, 100}, {SCROLLER_Visible, 10}}, SCROLLER_Top,
         -3, 0},
        {"checkbox", ClassId::CheckBox, {}, GA_Selected, true, 1},
        {"disabled", ClassId::Button, {}, GA_Disabled, true, 1},
        {"id", ClassId::Button, {}, GA_ID, 51, 51},
        {"integer", ClassId::Integer, {{INTEGER_Minimum, 0}, {INTEGER_Maximum, 99}}, INTEGER_Number, 120, 99},
        // A chooser keeps an index beyond its entries: the caller's value survives unchanged.
        {"chooser beyond its entries", ClassId::Chooser, {}, CHOOSER_Selected, 6, 6},
        {"clicktab", ClassId::ClickTab, {}, CLICKTAB_Current, 2, 2},
        {"orientation", ClassId::Layout, {}, LAYOUT_Orientation, LAYOUT_ORIENT_VERT, LAYOUT_ORIENT_VERT},
    };
    for (const Case &c : cases) {
        Object *o = NewObject(c.cls, c.made);
        ASSERT_NE(o, nullptr) << c.what;
        // A value pulled back to its limit still counts as taken: level 40 against a maximum of 25
        // returns 1 and stores 25.
        EXPECT_EQ(SetAttrs(o, {{c.tag, c.set}}), 1u) << c.what;
        // The fallback -999 is no case's expected value, so an attribute that cannot be read fails
        // here instead of matching by chance.
        EXPECT_EQ(GetAttrNumber(c.tag, o, -999), c.expected) << c.what;
        DisposeObject(o);
    }
}

TEST_F(ObjectsTest, TextsAreCopiedAndBoundedByMaxChars)
{
    std::string text = "http://example.org/stream";
    Object *s = NewObject(ClassId::String, {{STRINGA_MaxChars, 10}, {STRINGA_TextVal, text}});
    ASSERT_NE(s, nullptr);
    text[0] = 'X';
    EXPECT_EQ(GetAttr(STRINGA_TextVal, s)->text, "http://exa");
    EXPECT_EQ(SetAttrs(s, {{STRINGA_TextVal, "short"}}), 1u);
    EXPECT_EQ(GetAttr(STRINGA_TextVal, s)->text, "short");
    DisposeObject(s);
    // A dead object takes nothing and reads as nothing.
    EXPECT_EQ(SetAttrs(s, {{STRINGA_TextVal, "late"}}), 0u);
    EXPECT_FALSE(GetAttr(STRINGA_TextVal, s).has_value());
}

TEST_F(ObjectsTest, ListNodesKeepAZeroedRecordOfTheGivenSize)
{
    struct Case {
        std::int64_t size;
        // False means the allocation must return null, as for a negative size or 2^40 bytes. Size
        // 0 is valid and makes a node without a record.
        bool made;
    } cases[] = {{0, true}, {1, true}, {60, true}, {4096, true}, {-1, false}, {std::int64_t(1) << 40, false}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.size);
        ListBrowserNode *n = AllocListBrowserNode(2, {{LBNA_NodeSize, k.size}, {LBNA_Column, 1}, {LBNCA_Text, "3:20"}});
        ASSERT_EQ(n != nullptr, k.made);
        if (!n)
            continue;
        ASSERT_EQ(ListBrowserNodeRecordSize(n), std::size_t(k.size));
        auto *bytes = static_cast<unsigned char *>(ListBrowserNodeRecord(n));
        // With size 0 the record pointer is null, not a pointer to no bytes.
        ASSERT_EQ(bytes != nullptr, k.size > 0);
        for (std::int64_t i = 0; i < k.size; ++i)
            ASSERT_EQ(bytes[i], 0) << i;
        // Any record type fits: the record is aligned for it, and it is the program's to write.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes) % alignof(std::max_align_t), 0u);
        // Writes the last byte of the record, index 59 for size 60. Size 0 is kept out, as it has
        // no record and the index would be -1. The column text read next must be untouched by the
        // write.
        if (k.size > 0)
            bytes[k.size - 1] = 0xA5;
        EXPECT_STREQ(n->columns[1].text, "3:20");
        FreeListBrowserNode(n);
    }
    EXPECT_EQ(ListBrowserNodeRecord(nullptr), nullptr);
}

TEST_F(ObjectsTest, BitmapFromAMissingFileIsNoObject)
{
    // A picture that cannot be loaded fails the whole creation: the caller gets null, not a bitmap
    // object without pixels.
    EXPECT_EQ(NewObject(ClassId::Bitmap, {{BITMAP_SourceFile, "/nonexistent/picture.png"}}), nullptr);
}

TEST_F(ObjectsTest, AWindowDisposesItsTreeButNotImagesOrMenusGivenToGadgets)
{
    Object *image = NewObject(ClassId::Bitmap, {{BITMAP_Width, 8}, {BITMAP_Height, 8}});
    Object *menu = NewObject(ClassId::Menu, {{MA_Type, T_ROOT}});
    // The button only refers to the image and the menu, while the label below goes to its layout
    // through CHILD_Label and dies with the tree.
    Object *button = NewObject(ClassId::Button, {{GA_Image, image}, {BUTTON_ContextMenu, menu}});
    Object *label = NewObject(ClassId::Label, {{LABEL_Text, "_Name"}});
    Object *field = NewObject(ClassId::String, {});
    Object *inner = NewObject(ClassId::Layout, {{LAYOUT_AddChild, field}, {CHILD_Label, label}});
    Object *root = NewObject(ClassId::Layout, {{LAYOUT_AddChild, button}, {LAYOUT_AddChild, inner}});
    ASSERT_NE(Open(root), nullptr);
    DisposeObject(window);
    window = nullptr;
    // Held to the end of the test, over the Alive checks and both DisposeLocked calls.
    ToolkitGuard g(Toolkit().lock);
    for (Object *gone : {root, inner, button, label, field})
        EXPECT_FALSE(Alive(gone));
    EXPECT_TRUE(Alive(image));
    EXPECT_TRUE(Alive(menu));
    // The window left these two to the program, so the test has to dispose them itself.
    DisposeLocked(image);
    DisposeLocked(menu);
}

TEST_F(ObjectsTest, SettersFromOtherThreadsRaceSafelyWithDispose)
{
    Object *field = NewObject(ClassId::String, {{GA_ReadOnly, true}});
    Object *slider = NewObject(ClassId::Slider, {{SLIDER_Max, 100}});
    ASSERT_NE(Open(NewObject(ClassId::Layout, {{LAYOUT_AddChild, field}, {LAYOUT_AddChild, slider}})), nullptr);
    std::atomic<bool> stop{false};
    // The handle as the setter's thread holds it, apart from the fixture's
    // member that this thread clears.
    Object *const target = window;
    // The handles are captured by value and go on being used after the objects are gone. The
    // results are ignored because a set on a dead object returns 0, which is expected here.
    std::thread setter([&stop, field, slider, target] {
        for (int i = 0; !stop; ++i) {
            (void)SetAttrs(field, {{STRINGA_TextVal, "00:" + std::to_string(i % 60)}});
            (void)SetAttrs(slider, {{SLIDER_Level, i % 100}});
            (void)SetAttrs(target, {{WA_ScreenTitle, "Playing " + std::to_string(i)}});
        }
    });
    // Closing and reopening twenty times lets the sets fall on an open window as well as on a
    // closed one.
    for (int i = 0; i < 20; ++i) {
        WindowClose(window);
        ASSERT_NE(WindowOpen(window), nullptr);
    }
    // Disposed while the setter still runs; stop is raised only afterwards, so that sets can also
    // meet the disposal itself and dead handles.
    DisposeObject(window);
    window = nullptr;
    stop = true;
    // The thread reads stop by reference, so it must end before stop goes out of scope.
    setter.join();
}

TEST_F(ObjectsTest, ClosingKeepsTheObjectAndItsLastBox)
{
    Object *field = NewObject(ClassId::String, {{STRINGA_TextVal, "kept"}});
    ASSERT_NE(Open(NewObject(ClassId::Layout, {{LAYOUT_AddChild, field}}), 320), nullptr);
    // Differs from the 320 the window was opened with, so the 360 read after closing can only come
    // from this change.
    gui::ChangeWindowBox(host, 50, 60, 360, 120);
    WindowClose(window);
    EXPECT_EQ(GetAttr(WINDOW_Window, window)->pointer, nullptr);
    EXPECT_EQ(GetAttrNumber(WA_InnerWidth, window), 360);
    EXPECT_EQ(GetAttrNumber(WA_Left, window), 50);
    EXPECT_EQ(SetAttrs(field, {{STRINGA_TextVal, "set while closed"}}), 1u);
    // Opening again gives a new host window, so the fixture's host must be replaced before its box
    // is read.
    host = WindowOpen(window);
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(gui::GetWindowBox(host).width, 360);
    EXPECT_EQ(GetAttr(STRINGA_TextVal, field)->text, "set while closed");
    EXPECT_NE(GetAttrNumber(WINDOW_SigMask, window), 0);
}

// Three buttons in a 300-pixel row (inner 276 after the 12-pixel edges):
// weights 0, 100 and 300 share what is left after their minimums; a maximum
// stops the third, and the second takes the rest.
TEST_F(ObjectsTest, LayoutSharesRoomByWeightWithinMinimumsAndMaximums)
{
    Object *a = NewObject(ClassId::Button, {{GA_Text, "A"}});
    Object *b = NewObject(ClassId::Button, {{GA_Text, "B"}});
    Object *c = NewObject(ClassId::Button, {{GA_Text, "C"}});
    Object *d = NewObject(ClassId::Space, {});
    Object *label = NewObject(ClassId::Label, {{LABEL_Text, "Name"}});
    Object *field = NewObject(ClassId::String, {});
    // A CHILD_ tag applies to the LAYOUT_AddChild before it, so the order of the tags matters: a
    // gets weight 0 and minimum 40, b weight 100, c weight 300 and maximum 60.
    Object *row = NewObject(ClassId::Layout, {{LAYOUT_AddChild, a}, {CHILD_WeightedWidth, 0}, {CHILD_MinWidth, 40},
                                              {LAYOUT_AddChild, b}, {CHILD_WeightedWidth, 100},
                                              {LAYOUT_AddChild, c}, {CHILD_WeightedWidth, 300}, {CHILD_MaxWidth, 60}});
    // Weight 0 keeps the row and the field at their own heights, so the space between them is the
    // one child that can grow.
    Object *root = NewObject(ClassId::Layout, {{LAYOUT_Orientation, LAYOUT_ORIENT_VERT}, {LAYOUT_AddChild, row},
                                               {CHILD_WeightedHeight, 0}, {LAYOUT_AddChild, d},
                                               {LAYOUT_AddChild, field}, {CHILD_Label, label},
                                               {CHILD_WeightedHeight, 0}});
    ASSERT_NE(Open(root, 300, 200), nullptr);
    const Box ba = BoxOf(a), bb = BoxOf(b), bc = BoxOf(c), bd = BoxOf(d), bf = BoxOf(field);
    const Box br = BoxOf(row);
    EXPECT_EQ(ba.left, br.left);
    EXPECT_EQ(ba.width, 40);
    EXPECT_EQ(bc.width, 60);
    EXPECT_EQ(bb.left, ba.left + ba.width + style::kSpacing);
    // Three buttons have two gaps. A row of 276 would leave b 276 - 40 - 60 = 176 less those gaps;
    // the label column makes this row narrower, so its real width is used.
    EXPECT_EQ(bb.width, br.width - 40 - 60 - 2 * style::kSpacing);
    EXPECT_EQ(bc.left + bc.width, br.left + br.width);
    EXPECT_EQ(br.left + br.width, 300 - 12);
    // The space takes the height the fixed rows leave.
    EXPECT_EQ(bd.top, ba.top + ba.height + style::kSpacing);
    EXPECT_EQ(bf.top + bf.height, 200 - 12);
    EXPECT_EQ(bd.height, bf.top - style::kSpacing - bd.top);
    // The label column pushes every child of the vertical group right.
    const std::int32_t labelWidth = gui::FontTextLength(FontOf(*label), "Name");
    EXPECT_EQ(bf.left, 12 + labelWidth + style::kSpacing);
    EXPECT_EQ(BoxOf(row).left, bf.left);

    // A re-layout after a change of orientation.
    EXPECT_EQ(SetAttrs(row, {{LAYOUT_Orientation, LAYOUT_ORIENT_VERT}}), 1u);
    // The new boxes are read only after the window has been laid out again; b then stands below a
    // at the same left edge.
    WindowRethink(window);
    EXPECT_EQ(BoxOf(b).left, BoxOf(a).left);
    EXPECT_GT(BoxOf(b).top, BoxOf(a).top);
}

TEST_F(ObjectsTest, WindowMinimumComesFromTheLayout)
{
    Object *list = NewObject(ClassId::ListBrowser, {});
    Object *frame = NewObject(ClassId::Layout, {{LAYOUT_Label, "Properties"}, {LAYOUT_AddChild, list},
                                                {CHILD_MinHeight, 100}, {CHILD_MinWidth, 150}});
    // Asks for 10 by 10, far below what the list needs, so the size that results comes from the
    // layout's minimum.
    ASSERT_NE(Open(frame, 10, 10), nullptr);
    const gui::WindowBox b = gui::GetWindowBox(host);
    // The list's 150, 12 pixels of edge on both sides, and one pixel plus kPad on both sides
    // inside the labelled group: 176 + 2 * kPad. The height check below counts only the list and
    // the edges, 124, and so is a looser bound.
    EXPECT_GE(b.width, 150 + 2 * 12 + 2 * (1 + style::kPad));
    EXPECT_GE(b.height, 100 + 2 * 12);
    const Box lb = BoxOf(list);
    // A large enough window is not sufficient: the list itself must also receive its minimum.
    EXPECT_GE(lb.width, 150);
    EXPECT_GE(lb.height, 100);
}

} // namespace
