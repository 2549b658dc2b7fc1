// Events made by injected input: clicks, drags, keys, the wheel and
// double-clicks, through the funnel as a user's would come.
#include "ReactionTestSupport.h"

#include "platform/gui/Menus.h"
#include "support/TestSupport.h"
#include "support/ScriptedRequesters.h"

#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

using namespace reaction;
using testsupport::Event;
using testsupport::ReactionFixture;

// These are press codes. A release is the same code with 0x80 set, so Return, 0x44, is released as
// 0xC4.
constexpr std::uint16_t kRawA = 0x20, kRawB = 0x35, kRawReturn = 0x44, kRawTab = 0x42, kRawShift = 0x60,
                        kRawSpace = 0x40, kRawBackspace = 0x41, kRawP = 0x19;

// The window and its host come from the fixture. A test that disposes of its window early also
// sets the pointer to null, so that no stale one is left behind.
class GadgetInputTest : public ReactionFixture {};

TEST_F(GadgetInputTest, ButtonsAndCheckBoxesReportAtRelease)
{
    // GA_TabCycle is what puts this button in reach of the Tab key further down; the other two
    // gadgets are made without it.
    Object *play = NewObject(ClassId::Button, {{GA_ID, 3}, {GA_Text, "_Play"}, {GA_TabCycle, true}});
    Object *off = NewObject(ClassId::Button, {{GA_ID, 4}, {GA_Text, "Off"}, {GA_Disabled, true}});
    Object *on = NewObject(ClassId::CheckBox, {{GA_ID, 7}, {GA_Text, "On"}, {GA_Selected, true}});
    ASSERT_NE(Open(NewObject(ClassId::Layout, {{LAYOUT_AddChild, play}, {LAYOUT_AddChild, off}, {LAYOUT_AddChild, on}})),
              nullptr);
    const Box p = BoxOf(play), o = BoxOf(off), c = BoxOf(on);
    Click(p.left + 2, p.top + 2);
    Click(o.left + 2, o.top + 2);
    Click(c.left + 2, c.top + 2);
    Click(c.left + 2, c.top + 2);
    // The disabled button leaves no event at all. The check box starts selected, so its first
    // click reports its new state 0 and its second reports 1.
    EXPECT_EQ(Drain(), (std::vector<Event>{{WMHI_GADGETUP | 3, 0}, {WMHI_GADGETUP | 7, 0}, {WMHI_GADGETUP | 7, 1}}));
    // Pressed on the button, let go elsewhere: nothing.
    gui::PostMouseButton(host, gui::MouseButton::Left, true, p.left + 2, p.top + 2);
    gui::PostMouseButton(host, gui::MouseButton::Left, false, p.left - 5, p.top + 2);
    EXPECT_TRUE(Drain().empty());
    // The underlined letter, and Space on the focused button (Tab reaches it).
    Key(kRawP);
    Key(kRawTab);
    Key(kRawSpace);
    // One event is from P and the other from Space; Tab moves the focus and adds no gadget event
    // of its own.
    EXPECT_EQ(DrainGadgetEvents(), (std::vector<Event>{{WMHI_GADGETUP | 3, 0}, {WMHI_GADGETUP | 3, 0}}));
    // Other keys reach the program as raw keys, releases included.
    Key(kRawB);
    // Key sends a press and a release: 0x35, then 0x35 | 0x80 = 0xB5. The code stands both in the
    // low bits of the result and in the event's code.
    EXPECT_EQ(Drain(), (std::vector<Event>{{WMHI_RAWKEY | kRawB, kRawB}, {WMHI_RAWKEY | (kRawB | 0x80), kRawB | 0x80}}));
}

// The player narrows its windows' classes around each file requester and
// widens them after, to words without the mouse-button class: the gadgets
// still take their clicks, before, during (once the requester is gone) and after.
TEST_F(GadgetInputTest, ButtonsTakeClicksWhateverClassesTheProgramLeavesTheWindow)
{
    Object *play = NewObject(ClassId::Button, {{GA_ID, 3}, {GA_Text, "Play"}});
    ASSERT_NE(Open(NewObject(ClassId::Layout, {{LAYOUT_AddChild, play}})), nullptr);
    const Box p = BoxOf(play);
    // Each word is set on the same open window, so a gadget that lost its clicks under one of them
    // would fail at that pass. The last, 0, leaves no class at all.
    for (const std::uint32_t classes : {0x10010770u, 0x18010770u, 0x10000772u, 0x18000772u, 0u}) {
        gui::ModifyIDCMP(host, classes);
        Click(p.left + 2, p.top + 2);
        EXPECT_EQ(DrainGadgetEvents(), (std::vector<Event>{{WMHI_GADGETUP | 3, 0}})) << std::hex << classes;
    }
}

TEST_F(GadgetInputTest, SlidersReportWhileDraggedAndAlwaysAtRelease)
{
    // The left or top end of the track is level 0 unless the slider is inverted. The inverted
    // vertical case therefore starts at 25 on top and ends at 0 at the bottom.
    struct Case {
        bool vertical, invert;
        std::int32_t pressLevel; // the level under the first press (track end)
    } cases[] = {{false, false, 0}, {true, false, 0}, {true, true, 25}};
    for (const Case &k : cases) {
        // GA_Immediate asks for an event at the press too. The starting level 10 is neither end of
        // the range, so the press and the drag must both change it to pass.
        Object *slider = NewObject(ClassId::Slider, {{GA_ID, 9}, {GA_Immediate, true}, {SLIDER_Min, 0}, {SLIDER_Max, 25},
                                                     {SLIDER_Level, 10}, {SLIDER_Orientation, k.vertical ? SORIENT_VERT : SORIENT_HORIZ},
                                                     {SLIDER_Invert, k.invert}});
        ASSERT_NE(Open(NewObject(ClassId::Layout, {{LAYOUT_AddChild, slider}, {CHILD_MinHeight, 200}}), 300, 240), nullptr);
        const Box b = BoxOf(slider);
        // Press at the start of the track, drag to its end, let go outside the window.
        const std::int32_t x0 = k.vertical ? b.left + b.width / 2 : b.left + 2, y0 = k.vertical ? b.top + 2 : b.top + b.height / 2;
        // The end point lies 50 pixels past the gadget along its axis, so the level has to stop at
        // the end of its range instead of running on.
        const std::int32_t x1 = k.vertical ? x0 : b.left + b.width + 50, y1 = k.vertical ? b.top + b.height + 50 : y0;
        gui::PostMouseButton(host, gui::MouseButton::Left, true, x0, y0);
        gui::PostMouseMove(host, (x0 + x1) / 2, (y0 + y1) / 2);
        gui::PostMouseMove(host, x1, y1);
        // The release is 400 pixels further off in both directions. The slider must hold on to the
        // mouse until then, and the sideways distance must not change its level.
        gui::PostMouseButton(host, gui::MouseButton::Left, false, x1 + 400, y1 + 400);
        const std::vector<Event> got = Drain();
        // A down, at least one move and an up must come. The number of moves is left open, so only
        // the first two events and the last are looked at.
        ASSERT_GE(got.size(), 3u);
        EXPECT_EQ(got.front(), (Event{WMHI_GADGETDOWN | 9, std::uint16_t(k.pressLevel)}));
        EXPECT_EQ(got[1].result, WMHI_MOUSEMOVE | 9);
        // The far end of the track is 25, or 0 when inverted. The release event and the gadget's
        // own attribute must agree on it.
        const std::uint16_t last = std::uint16_t(k.invert ? 0 : 25);
        EXPECT_EQ(got.back(), (Event{WMHI_GADGETUP | 9, last}));
        EXPECT_EQ(GetAttrNumber(SLIDER_Level, slider), last);
        // The next pass opens a window of its own, so this one has to go first.
        DisposeObject(window);
        window = nullptr;
    }
}

TEST_F(GadgetInputTest, ScrollerPagesAndReportsItsTop)
{
    // With 100 in total and 10 visible, the knob covers only the start of the track while the top
    // is 0. A click near the right end therefore falls beside it.
    Object *s = NewObject(ClassId::Scroller, {{GA_ID, 5}, {GA_Immediate, true}, {SCROLLER_Total, 100},
                                              {SCROLLER_Visible, 10}, {SCROLLER_Top, 0}});
    ASSERT_NE(Open(NewObject(ClassId::Layout, {{LAYOUT_AddChild, s}})), nullptr);
    const Box b = BoxOf(s);
    // Its track shows beyond the knob, along the whole length.
    EXPECT_EQ(Pixel(b.left + b.width - 2, b.top + b.height / 2), style::kBorder);
    // The track is a strip along the middle of the gadget; just under the top edge the window's
    // own colour shows.
    EXPECT_EQ(Pixel(b.left + b.width - 2, b.top + 1), style::kWindow);
    Click(b.left + b.width - 3, b.top + b.height / 2);
    // A click beyond the knob moves by one visible page, 0 + 10 = 10, not to the place clicked.
    // The page turns at the press, and the release repeats the value without turning another.
    EXPECT_EQ(Drain(), (std::vector<Event>{{WMHI_GADGETDOWN | 5, 10}, {WMHI_GADGETUP | 5, 10}}));
    EXPECT_EQ(GetAttrNumber(SCROLLER_Top, s), 10);
}

TEST_F(GadgetInputTest, StringEditingEndsWithReturnAndItsReleaseStillComes)
{
    // The id is 0, so this gadget's events are the bare class with nothing in the low bits.
    Object *find = NewObject(ClassId::String, {{GA_ID, 0}, {STRINGA_MaxChars, 5}, {GA_TabCycle, true}});
    Object *label = NewObject(ClassId::Label, {{LABEL_Text, "_Find"}});
    ASSERT_NE(Open(NewObject(ClassId::Layout, {{LAYOUT_AddChild, find}, {CHILD_Label, label}})), nullptr);
    // The label's key focuses the field; typing stops at the maximum.
    Key(0x23); // f
    // Seven presses against a maximum of five leave "aaaaa". Backspace makes that "aaaa", which
    // leaves room for the shifted B: "aaaaB".
    for (int i = 0; i < 7; ++i)
        Key(kRawA);
    Key(kRawBackspace);
    Key(kRawB, kRawShift);
    (void)Drain();
    gui::PostRawKey(host, kRawReturn, true);
    gui::PostRawKey(host, kRawReturn, false);
    // The press of Return ends the editing and is used up by the field, so it shows as the
    // gadget's event. By the time of the release nothing edits, and it goes to the program as a
    // raw key.
    EXPECT_EQ(Drain(), (std::vector<Event>{{WMHI_GADGETUP | 0, 0}, {WMHI_RAWKEY | 0xC4, 0xC4}}));
    EXPECT_EQ(GetAttr(STRINGA_TextVal, find)->text, "aaaaB");
    // Not editing any more: keys go to the program.
    Key(kRawA);
    // The two events are the key's press and its release.
    EXPECT_EQ(Drain().size(), 2u);
    // A read-only field never takes the focus.
    EXPECT_EQ(SetAttrs(find, {{GA_ReadOnly, true}}), 1u);
    const Box b = BoxOf(find);
    Click(b.left + 3, b.top + 3);
    Key(kRawA);
    // The click adds nothing, and both halves of the key come through, which shows that the field
    // did not take the focus.
    EXPECT_EQ(Drain().size(), 2u);
}

// While a field edits, every key is the field's: a button's letter is
// typed, not pressed. Home and End go to the ends of the text; Ctrl+A and
// a third click in a row select it all, and typing or Backspace replaces
// the selection. A file gadget's field edits as well and tells a typed
// text (code 1) from its button (code 0).
TEST_F(GadgetInputTest, TextFieldsGoToTheirEndsAndSelectAll)
{
    constexpr std::uint16_t kRawS = 0x21, kRawX = 0x32, kRawHome = 0x70, kRawEnd = 0x71, kRawCtrl = 0x63;
    Object *field = NewObject(ClassId::String, {{GA_ID, 1}, {GA_TabCycle, true}, {STRINGA_TextVal, "ab"}});
    Object *save = NewObject(ClassId::Button, {{GA_ID, 3}, {GA_Text, "_Save"}});
    Object *file = NewObject(ClassId::GetFile, {{GA_ID, 2}, {GA_RelVerify, true}, {GETFILE_Drawer, "/x"}});
    ASSERT_NE(Open(NewObject(ClassId::Layout, {{LAYOUT_AddChild, field}, {LAYOUT_AddChild, save},
                                               {LAYOUT_AddChild, file}})),
              nullptr);
    // Handles what came, keeping the events; then the field's text.
    std::vector<Event> events;
    // The order matters: queued input takes effect while it is drained, so reading the text first
    // would give it as it was before the keys.
    const auto text = [&](Object *o) {
        for (const Event &e : Drain())
            events.push_back(e);
        return GetAttr(STRINGA_TextVal, o)->text;
    };
    const Box f = BoxOf(field);
    // The clicks carry times of their own, so whether they count as in a row does not depend on
    // how fast the test runs. Only the distances between them matter.
    const std::uint64_t t = 3'000'000'000'000ull;
    // A click at the left edge puts the cursor before the "a", so the S typed next gives "sab".
    Click(f.left + 2, f.top + f.height / 2, t);
    Key(kRawS);
    EXPECT_EQ(text(field), "sab");
    // End and X make "sabx"; Home and B then put the "b" in front.
    Key(kRawEnd);
    Key(kRawX);
    Key(kRawHome);
    Key(kRawB);
    EXPECT_EQ(text(field), "bsabx");
    // The whole text is selected here, so S replaces all five characters instead of being added to
    // them.
    Key(kRawA, kRawCtrl);
    Key(kRawS);
    EXPECT_EQ(text(field), "s");
    // X is added after the "s", then everything is selected and removed by one Backspace. The
    // empty field must still take the two letters that follow.
    Key(kRawX);
    Key(kRawA, kRawCtrl);
    Key(kRawBackspace);
    EXPECT_EQ(text(field), "");
    Key(kRawA);
    Key(kRawB);
    EXPECT_EQ(text(field), "ab");
    // S, the letter of the Save button, was typed twice by now, so a button that listened during
    // editing would have left its event here.
    for (const Event &e : events)
        EXPECT_NE(e.result & WMHI_CLASSMASK, WMHI_GADGETUP) << "a key reached the button: " << e;
    // Two clicks place the cursor; the third in a row selects all.
    Click(f.left + 2, f.top + f.height / 2, t + 5'000'000);
    // The clicks are 100,000 apart, close enough to count as in a row, but two of them select
    // nothing. X therefore goes in before "ab".
    Click(f.left + 2, f.top + f.height / 2, t + 5'100'000);
    Key(kRawX);
    EXPECT_EQ(text(field), "xab");
    // This comes 3,900,000 after the last click, so a new row of clicks begins. The third one
    // below selects "xab", and S replaces it.
    Click(f.left + 2, f.top + f.height / 2, t + 9'000'000);
    Click(f.left + 2, f.top + f.height / 2, t + 9'100'000);
    Click(f.left + 2, f.top + f.height / 2, t + 9'200'000);
    Key(kRawS);
    EXPECT_EQ(text(field), "s");

    // The file gadget: its text part edits, Return tells the text.
    const Box g = BoxOf(file);
    // The left end of the file gadget is its text part. With the cursor sent to the end, "/x"
    // becomes "/xs".
    Click(g.left + 2, g.top + g.height / 2, t + 20'000'000);
    Key(kRawEnd);
    Key(kRawS);
    (void)Drain();
    gui::PostRawKey(host, kRawReturn, true);
    EXPECT_EQ(DrainGadgetEvents(), (std::vector<Event>{{WMHI_GADGETUP | 2, 1}}));
    EXPECT_EQ(GetAttr(GETFILE_Drawer, file)->text, "/xs");
    // The release is sent only after the check, so the event above is known to come from the
    // press.
    gui::PostRawKey(host, kRawReturn, false);
    // Its button still reports code 0.
    Click(g.left + g.width - 2, g.top + g.height / 2, t + 30'000'000);
    EXPECT_EQ(DrainGadgetEvents(), (std::vector<Event>{{WMHI_GADGETUP | 2, 0}}));
}

TEST_F(GadgetInputTest, ListSelectsWithShiftReportsRowsAndDoubleClicks)
{
    // The list gadget only points at these nodes; the test owns them and frees them at the end.
    exec::List labels;
    // Each LBNA_Column names the column that the tags after it belong to, so one call fills both
    // cells of a row.
    for (int i = 0; i < 50; ++i)
        exec::AddTail(&labels, AllocListBrowserNode(2, {{LBNA_Column, 0}, {LBNCA_Text, "Track " + std::to_string(i)},
                                                        {LBNA_Column, 1}, {LBNCA_Text, "3:0" + std::to_string(i % 10)},
                                                        {LBNCA_HorizJustify, LCJ_RIGHT}}));
    const std::vector<ColumnInfo> columns{{100, false, {}}, {60, true, {}}};
    Object *list = NewObject(ClassId::ListBrowser, {{GA_ID, 2}, {LISTBROWSER_Labels, &labels},
                                                    {LISTBROWSER_ColumnInfo, &columns}, {LISTBROWSER_MultiSelect, true},
                                                    {LISTBROWSER_ShowSelected, true}, {LISTBROWSER_VerticalProp, true}});
    ASSERT_NE(Open(NewObject(ClassId::Layout, {{LAYOUT_AddChild, list}, {CHILD_MinHeight, 200}})), nullptr);
    const Box b = BoxOf(list);
    std::int32_t rh;
    {
        // The toolkit's lock is held just for reading the row height, and the scope lets go of it
        // before any input is posted.
        ToolkitGuard g(Toolkit().lock);
        rh = RowHeight(*list);
    }
    // This is the middle of a row, past the list's one-pixel edge. Rows are counted from the top
    // of the view, so the number equals the index in the list only while nothing is scrolled.
    auto rowY = [&](int row) { return b.top + 1 + row * rh + rh / 2; };
    // Reads the selection from the nodes themselves and returns the indices in list order,
    // whatever order they were clicked in.
    auto selected = [&] {
        std::vector<int> out;
        int i = 0;
        for (exec::Node *n : exec::Nodes(&labels)) {
            if (static_cast<ListBrowserNode *>(n)->selected)
                out.push_back(i);
            ++i;
        }
        return out;
    };
    const std::uint64_t t = 2'000'000'000'000ull;
    // The clicks are 2,000,000 apart, too far for a double-click. Row 1 is selected, then row 4 in
    // its place; with Shift, row 2 is added and row 4, clicked again, is taken out. Only row 2
    // remains.
    Click(b.left + 20, rowY(1), t);
    Click(b.left + 20, rowY(4), t + 2'000'000);
    gui::PostRawKey(host, kRawShift, true);
    Click(b.left + 20, rowY(2), t + 4'000'000);
    Click(b.left + 20, rowY(4), t + 6'000'000);
    gui::PostRawKey(host, kRawShift, false);
    // The event's code is the row clicked, also when that click takes the row out of the
    // selection.
    EXPECT_EQ(DrainGadgetEvents(), (std::vector<Event>{{WMHI_GADGETUP | 2, 1}, {WMHI_GADGETUP | 2, 4}, {WMHI_GADGETUP | 2, 2},
                                           {WMHI_GADGETUP | 2, 4}}));
    EXPECT_EQ(selected(), (std::vector<int>{2}));
    // A plain click selects one row; the same row again soon is a double-click.
    Click(b.left + 20, rowY(3), t + 8'000'000);
    (void)Drain();
    EXPECT_EQ(GetAttrNumber(LISTBROWSER_RelEvent, list), LBRE_NORMAL);
    // It is the same row only 200,000 later. The event looks like that of a single click; the
    // difference is in LISTBROWSER_RelEvent, which has to be read after the event.
    Click(b.left + 20, rowY(3), t + 8'200'000);
    EXPECT_EQ(Drain(), (std::vector<Event>{{WMHI_GADGETUP | 2, 3}}));
    EXPECT_EQ(GetAttrNumber(LISTBROWSER_RelEvent, list), LBRE_DOUBLECLICK);
    EXPECT_EQ(selected(), (std::vector<int>{3}));

    // The wheel scrolls; make-visible and top move the view; detached, clicks do nothing.
    gui::PostWheel(host, 0, 2);
    (void)Drain();
    // Two wheel steps move the view by three rows each, from 0 to 6.
    EXPECT_EQ(GetAttrNumber(LISTBROWSER_Top, list), 6);
    EXPECT_EQ(SetAttrs(list, {{LISTBROWSER_MakeVisible, 49}}), 1u);
    // Row 49 is the last of the 50, so the view stops with it at the bottom.
    EXPECT_EQ(GetAttrNumber(LISTBROWSER_Bottom, list), 49);
    // The labels must be detached before they are freed, since the gadget lives on until its
    // window goes.
    EXPECT_EQ(SetAttrs(list, {{LISTBROWSER_Labels, nullptr}}), 1u);
    Click(b.left + 20, rowY(0));
    EXPECT_TRUE(Drain().empty());
    FreeListBrowserList(&labels);
}

TEST_F(GadgetInputTest, ChooserAndContextMenuPicks)
{
    exec::List labels;
    for (const char *text : {"16 KB", "32 KB", "64 KB"})
        exec::AddTail(&labels, AllocChooserNode({{CNA_Text, text}}));
    Object *item1 = NewObject(ClassId::Menu, {{MA_Type, T_ITEM}, {MA_Label, "One row"}, {MA_ID, 1}});
    Object *item2 = NewObject(ClassId::Menu, {{MA_Type, T_ITEM}, {MA_Label, "Two rows"}, {MA_ID, 2}});
    Object *menu = NewObject(ClassId::Menu, {{MA_Type, T_MENU}, {MA_Label, "Button rows"}, {MA_AddChild, item1},
                                             {MA_AddChild, item2}});
    Object *root = NewObject(ClassId::Menu, {{MA_Type, T_ROOT}, {MA_AddChild, menu}});
    Object *chooser = NewObject(ClassId::Chooser, {{GA_ID, 6}, {CHOOSER_Labels, &labels}, {CHOOSER_Selected, 0}});
    Object *button = NewObject(ClassId::Button, {{GA_ID, 8}, {GA_Text, "Open"}, {BUTTON_ContextMenu, root}});
    ASSERT_NE(Open(NewObject(ClassId::Layout, {{LAYOUT_AddChild, chooser}, {LAYOUT_AddChild, button}})), nullptr);
    // The script answers the popup in place of a user. For the chooser, 2 means the third label,
    // "64 KB", as labels count from 0.
    testsupport::ScriptPopupPick(2u);
    const Box c = BoxOf(chooser);
    Click(c.left + 3, c.top + 3);
    EXPECT_EQ(Drain(), (std::vector<Event>{{WMHI_GADGETUP | 6, 2}}));
    EXPECT_EQ(GetAttrNumber(CHOOSER_Selected, chooser), 2);

    testsupport::ScriptPopupPick(2u);
    const Box b = BoxOf(button);
    gui::PostMouseButton(host, gui::MouseButton::Right, true, b.left + 3, b.top + 3);
    gui::PostMouseButton(host, gui::MouseButton::Right, false, b.left + 3, b.top + 3);
    // The event does not say what was picked. The program takes the menu from WINDOW_MenuSource
    // and walks it with MenuNextSelect, starting from kNoMenuId and stopping when kNoMenuId comes
    // back. Here the walk gives the id of "Two rows" and then ends.
    EXPECT_EQ(Drain(), (std::vector<Event>{{WMHI_MENUPICK | gui::MENUNULL, gui::MENUNULL}}));
    EXPECT_EQ(GetAttr(WINDOW_MenuSource, window)->pointer, root);
    EXPECT_EQ(MenuNextSelect(root, kNoMenuId), 2u);
    EXPECT_EQ(MenuNextSelect(root, 2), kNoMenuId);
    // The window goes first because its gadgets still point at the menu and at the labels. The
    // menu tree is disposed of by itself, and the label nodes come last.
    DisposeObject(window);
    window = nullptr;
    DisposeObject(root);
    while (exec::MinNode *n = exec::RemHead(&labels))
        FreeChooserNode(static_cast<ChooserNode *>(n));
}

// A chooser's list drops from the chooser itself, wherever the pointer is,
// and its rows are in the window's font, not the built-in one.
TEST_F(GadgetInputTest, ChooserListOpensUnderItsGadgetInTheWindowsFont)
{
    // The list has to open as a real window and wait for input, so that its place and pixels can
    // be looked at; no pick is scripted here.
    testsupport::SetInteractivePopups(true);
    exec::List labels;
    for (const char *text : {"16 KB", "32 KB", "64 KB"})
        exec::AddTail(&labels, AllocChooserNode({{CNA_Text, text}}));
    // The button on top keeps the chooser away from the window's upper edge, so a list placed by
    // the window instead of the gadget would show.
    Object *above = NewObject(ClassId::Button, {{GA_ID, 8}, {GA_Text, "Above"}});
    Object *chooser = NewObject(ClassId::Chooser, {{GA_ID, 6}, {CHOOSER_Labels, &labels}, {CHOOSER_Selected, 0}});
    ASSERT_NE(Open(NewObject(ClassId::Layout, {{LAYOUT_Orientation, LAYOUT_ORIENT_VERT}, {LAYOUT_AddChild, above},
                                               {LAYOUT_AddChild, chooser}})),
              nullptr);
    gui::TextFont *font = window->window->font;
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->ySize, gui::BuiltinFont()->ySize) << "the test needs a window font unlike the built-in one";
    const Box c = BoxOf(chooser);
    const gui::WindowBox w = gui::GetWindowBox(host);
    // The press comes from the chooser's right end, far from where the list goes.
    std::future<std::vector<Event>> running = std::async(std::launch::async, [&] {
        // Drain does not return while the list is open, so it runs on a thread of its own and this
        // one looks at the list meanwhile.
        Click(c.left + c.width - 3, c.top + c.height - 2);
        return Drain();
    });
    std::vector<gui::PopupRow> rows;
    (void)testsupport::Eventually([&] { return !(rows = gui::PopupRows()).empty(); }, 10s);
    ASSERT_EQ(rows.size(), 3u);
    // The open list holds the funnel's grab, which is how the test gets at its window.
    gui::Window *list = gui::FunnelGrabWindow();
    ASSERT_NE(list, nullptr);
    const gui::WindowBox l = gui::GetWindowBox(list);
    // Gadget boxes are relative to their window and window boxes to the screen, hence the sum.
    EXPECT_EQ(l.left, w.left + c.left);
    EXPECT_EQ(l.top, w.top + c.top + c.height) << "right under the chooser";
    EXPECT_GE(l.width, c.width);
    for (const gui::PopupRow &r : rows) {
        SCOPED_TRACE(r.label);
        EXPECT_EQ(r.box.height, font->ySize + 2);
        // The label's ink spans its width in the window's font.
        std::int32_t first = -1, last = -1;
        // Columns are walked from left to right, so the first hit stays the leftmost and the last
        // ends as the rightmost. Row boxes are in screen coordinates, and taking off the list's
        // own corner gives its pixels. Anything but plain white counts as ink.
        for (std::int32_t x = r.box.left; x < r.box.left + r.box.width; ++x)
            for (std::int32_t y = r.box.top; y < r.box.top + r.box.height; ++y)
                if (gui::ReadPixelColour(gui::WindowRastPort(list), x - l.left, y - l.top) != 0xFFFFFFFF) {
                    last = x;
                    if (first < 0)
                        first = x;
                }
        ASSERT_GE(first, 0);
        // Both end columns count: ink from 10 to 49 is 40 wide. The 2 pixels of slack allow for
        // blank space at the sides of the letters.
        EXPECT_NEAR(last - first + 1, gui::FontTextLength(font, r.label), 2);
    }
    // Esc ends it without a pick.
    gui::PostRawKey(host, 0x45, true);
    // Once the result is ready the other thread is done with the window, so it can be disposed of
    // below.
    ASSERT_EQ(running.wait_for(30s), std::future_status::ready);
    EXPECT_TRUE(running.get().empty());
    EXPECT_EQ(GetAttrNumber(CHOOSER_Selected, chooser), 0);
    DisposeObject(window);
    window = nullptr;
    while (exec::MinNode *n = exec::RemHead(&labels))
        FreeChooserNode(static_cast<ChooserNode *>(n));
}

TEST_F(GadgetInputTest, ClickTabSwitchesItsPageAndHooksSeeTheirClasses)
{
    exec::List tabs;
    exec::AddTail(&tabs, AllocClickTabNode({{TNA_Text, "General"}, {TNA_Number, 0}}));
    exec::AddTail(&tabs, AllocClickTabNode({{TNA_Text, "Display"}, {TNA_Number, 1}}));
    Object *first = NewObject(ClassId::Button, {{GA_ID, 20}, {GA_Text, "First"}});
    Object *second = NewObject(ClassId::Button, {{GA_ID, 21}, {GA_Text, "Second"}});
    Object *pages = NewObject(ClassId::Page, {{PAGE_Add, NewObject(ClassId::Layout, {{LAYOUT_AddChild, first}})},
                                              {PAGE_Add, NewObject(ClassId::Layout, {{LAYOUT_AddChild, second}})}});
    Object *tab = NewObject(ClassId::ClickTab, {{GA_ID, 1}, {CLICKTAB_Labels, &tabs}, {CLICKTAB_PageGroup, pages}});
    ASSERT_NE(Open(NewObject(ClassId::Layout, {{LAYOUT_AddChild, tab}}), 300, 150), nullptr);
    std::vector<HookMessage> heard;
    WindowHook hook = [&](const HookMessage &m) { heard.push_back(m); };
    // Both attributes are accepted, hence 2. The bits limit the hook to changes of the window's
    // box, so the clicks below are not what it is there to hear.
    EXPECT_EQ(SetAttrs(window, {{WINDOW_IDCMPHook, &hook}, {WINDOW_IDCMPHookBits, gui::IDCMP_CHANGEWINDOW}}), 2u);
    const Box t = BoxOf(tab);
    // The first tab is as wide as its text plus an edge on either side; 5 pixels more land inside
    // "Display".
    Click(t.left + gui::FontTextLength(FontOf(*tab), "General") + 2 * style::kEdge + 5, t.top + 5);
    EXPECT_EQ(Drain(), (std::vector<Event>{{WMHI_GADGETUP | 1, 1}}));
    EXPECT_EQ(GetAttrNumber(PAGE_Current, pages), 1);
    // The box is asked for only after the page has turned, since a gadget on a page not yet shown
    // has none.
    const Box s = BoxOf(second);
    Click(s.left + 3, s.top + 3);
    EXPECT_EQ(Drain(), (std::vector<Event>{{WMHI_GADGETUP | 21, 0}}));
    gui::ChangeWindowBox(host, 80, 90, 320, 160);
    (void)Drain();
    ASSERT_FALSE(heard.empty());
    // More than one message may come from the change, so only the last is checked.
    EXPECT_EQ(heard.back().cls, gui::IDCMP_CHANGEWINDOW);
    EXPECT_EQ(heard.back().code, 0);
    while (exec::MinNode *n = exec::RemHead(&tabs))
        FreeClickTabNode(static_cast<ClickTabNode *>(n));
}

// A page set is as large as its largest page: the window opened on a
// narrow page still holds the wide one.
TEST_F(GadgetInputTest, PageSetIsAsLargeAsItsLargestPage)
{
    Object *narrow = NewObject(ClassId::Button, {{GA_ID, 30}, {GA_Text, "A"}});
    Object *wide = NewObject(ClassId::Button, {{GA_ID, 31}, {GA_Text, std::string(60, 'W')}});
    Object *pages = NewObject(ClassId::Page, {{PAGE_Add, NewObject(ClassId::Layout, {{LAYOUT_AddChild, narrow}})},
                                              {PAGE_Add, NewObject(ClassId::Layout, {{LAYOUT_AddChild, wide}})}});
    // The width of 40 asked for is far too small for sixty letters, so the hidden page has to
    // widen the window when it opens.
    ASSERT_NE(Open(NewObject(ClassId::Layout, {{LAYOUT_AddChild, pages}}), 40, 0), nullptr);
    (void)SetAttrs(pages, {{PAGE_Current, 1}});
    // The page was changed by the program, so the window is laid out again before the button's box
    // is read.
    WindowRethink(window);
    const Box w = BoxOf(wide);
    EXPECT_GT(w.width, 0);
    EXPECT_LE(w.left + w.width, gui::GetWindowBox(host).width);
}

TEST_F(GadgetInputTest, InfoRequesterAnswersByButtonOrScript)
{
    // The octal escapes end after three digits, so the "b" and "n" behind them are the letters
    // that turn bold on and off. The bar in the gadget text parts the two buttons.
    Object *req = NewObject(ClassId::Requester, {{REQ_Type, REQTYPE_INFO}, {REQ_TitleText, "Tarnvale"},
                                                 {REQ_BodyText, "Restart \033bnow\033n?"}, {REQ_GadgetText, "_Now|_Later"}});
    ASSERT_NE(req, nullptr);
    // Headless, the window layer's script answers.
    testsupport::ScriptRequesterAnswer(1);
    // The first button counts as 1 and the last as 0. The script covers one opening only; the
    // second, with nothing scripted, gives 0.
    EXPECT_EQ(OpenRequester(req, nullptr), 1);
    EXPECT_EQ(OpenRequester(req, nullptr), 0);
    DisposeObject(req);
}

} // namespace

namespace {

// The host's minimise button is the iconify gadget: it reports iconify only
// where the window has that gadget, and the program decides what follows.
TEST_F(GadgetInputTest, MinimiseReportsIconifyOnlyWithTheGadget)
{
    for (const bool gadget : {true, false}) {
        Object *b = NewObject(ClassId::Button, {{GA_ID, 3}, {GA_Text, "Play"}});
        ASSERT_NE(Open(NewObject(ClassId::Layout, {{LAYOUT_AddChild, b}})), nullptr);
        SetAttrs(window, {{WINDOW_IconifyGadget, gadget}});
        gui::PostIconifyGadget(host);
        const std::vector<Event> got = Drain();
        // Without the gadget the request is dropped altogether and does not turn into some other
        // event.
        ASSERT_EQ(got.size(), gadget ? 1u : 0u);
        if (gadget) {
            EXPECT_EQ(got[0].result, WMHI_ICONIFY);
        }
        DisposeObject(window);
        window = nullptr;
    }
}

} // namespace
