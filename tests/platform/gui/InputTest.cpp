// An input script through the funnel: every message arrives on the shared
// port with the right window, class, code and qualifier.
#include "platform/gui/GuiInternal.h"
#include "platform/gui/Menus.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

using namespace gui;

// Posts mouse, key, wheel, host and drop events to windows that share one port and checks which
// messages come out, in what order and for which window. A test opens windows through the fixture,
// posts events and drains the port between steps, so that a count covers just the events since the
// last drain. The funnel keeps state from one event to the next, such as the active window, the
// window a button went down in, held qualifier keys and an open menu. The order of the posts
// therefore matters, and a press is usually followed by its release.
constexpr std::uint32_t kAll = IDCMP_MOUSEBUTTONS | IDCMP_MOUSEMOVE | IDCMP_RAWKEY | IDCMP_MENUPICK |
                               IDCMP_CLOSEWINDOW | IDCMP_ACTIVEWINDOW | IDCMP_INACTIVEWINDOW |
                               IDCMP_EXTENDEDMOUSE | IDCMP_EXTENDEDKEYBOARD | IDCMP_NEWSIZE |
                               IDCMP_CHANGEWINDOW | IDCMP_GADGETUP;

// A copy of the message fields, which outlives the reply. The window pointer may belong to a
// window closed since, so it serves for comparing.
struct GotInput {
    Window *window;
    std::uint32_t cls;
    std::uint16_t code, qualifier;
    std::int16_t x, y;
    std::uint32_t seconds, micros;
    ExtendedMouse wheel;
    ExtendedKey key;
    const Gadget *gadget;
};

class InputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(GuiInit());
        port = exec::CreateMsgPort();
        ASSERT_NE(port, nullptr);
    }
    void TearDown() override
    {
        // Windows close first, while the port they send to still exists; what is left is then
        // replied before the layer stops. A test that closes a window itself has to take it out of
        // this list, or it would be closed twice.
        for (Window *w : windows)
            CloseWindow(w);
        Drain();
        GuiQuit();
        exec::DeleteMsgPort(port);
    }
    // Opens a window on the shared port and notes it for TearDown. The size limits of 10x10 to
    // 300x200 set here are what the sizing tests run into.
    Window *Open(std::int32_t left, std::int32_t top, std::int32_t w, std::int32_t h, std::uint32_t idcmp = kAll,
                 std::uint32_t flags = WFLG_BORDERLESS)
    {
        NewWindow nw;
        nw.left = left;
        nw.top = top;
        nw.width = w;
        nw.height = h;
        nw.idcmp = idcmp;
        nw.flags = flags;
        nw.port = port;
        nw.minWidth = 10;
        nw.minHeight = 10;
        nw.maxWidth = 300;
        nw.maxHeight = 200;
        Window *win = OpenWindow(nw);
        windows.push_back(win);
        return win;
    }
    // Takes every queued message, replying each.
    std::vector<GotInput> Drain()
    {
        std::vector<GotInput> got;
        while (exec::Message *m = exec::GetMsg(port)) {
            auto *im = static_cast<IntuiMessage *>(m);
            got.push_back({im->window, im->cls, im->code, im->qualifier, im->mouseX, im->mouseY, im->seconds,
                           im->micros, im->wheel, im->key, im->gadget});
            exec::ReplyMsg(m);
        }
        return got;
    }
    // Expects one message of the given class and returns it. The checks are non-fatal because
    // fatal googletest assertions need a void function; with no message a blank record comes back,
    // so the caller's own checks fail instead of reading past an empty list.
    GotInput One(std::uint32_t cls)
    {
        std::vector<GotInput> got = Drain();
        EXPECT_EQ(got.size(), 1u);
        for (const GotInput &g : got)
            EXPECT_EQ(g.cls, cls);
        return got.empty() ? GotInput{} : got.front();
    }
    exec::MsgPort *port = nullptr;
    std::vector<Window *> windows;
};

TEST_F(InputTest, ClicksActivateAndReportButtonsWithQualifiers)
{
    Window *a = Open(100, 100, 50, 40);
    Window *b = Open(300, 100, 50, 40);
    PostMouseButton(a, MouseButton::Left, true, 10, 12);
    std::vector<GotInput> got = Drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].cls, IDCMP_ACTIVEWINDOW);
    EXPECT_EQ(got[0].window, a);
    EXPECT_EQ(got[1].cls, IDCMP_MOUSEBUTTONS);
    EXPECT_EQ(got[1].code, SELECTDOWN);
    EXPECT_EQ(got[1].x, 10);
    EXPECT_EQ(got[1].y, 12);
    EXPECT_TRUE(got[1].qualifier & IEQUALIFIER_LEFTBUTTON);
    PostMouseButton(a, MouseButton::Left, false, 10, 12);
    EXPECT_EQ(One(IDCMP_MOUSEBUTTONS).code, SELECTUP);
    // Pressing in another window sends three messages in a fixed order: the old window goes
    // inactive, the new one becomes active, and then the button is reported.
    PostMouseButton(b, MouseButton::Left, true, 1, 1);
    got = Drain();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].cls, IDCMP_INACTIVEWINDOW);
    EXPECT_EQ(got[0].window, a);
    EXPECT_EQ(got[1].cls, IDCMP_ACTIVEWINDOW);
    EXPECT_EQ(got[1].window, b);
    PostMouseButton(b, MouseButton::Left, false, 1, 1);
    Drain();
    ModifyIDCMP(b, IDCMP_RAWKEY);
    // The window is already active and now asks for raw keys alone, so this press has nothing to
    // send.
    PostMouseButton(b, MouseButton::Left, true, 1, 1);
    EXPECT_TRUE(Drain().empty()) << "classes not asked for are not sent";
    PostMouseButton(b, MouseButton::Left, false, 1, 1);
}

TEST_F(InputTest, DragsReportPositionsOutsideTheWindow)
{
    Window *a = Open(100, 100, 50, 40);
    Window *b = Open(200, 100, 50, 40);
    PostMouseButton(a, MouseButton::Left, true, 5, 5);
    Drain();
    PostMouseMove(a, -7, 60);
    GotInput move = One(IDCMP_MOUSEMOVE);
    EXPECT_EQ(move.window, a);
    EXPECT_EQ(move.x, -7);
    EXPECT_EQ(move.y, 60);
    // Over another window the moves still belong to the one pressed in.
    PostMouseMove(b, 3, 4);
    // The position is converted to the window the press began in: b starts at x 200 and a at x
    // 100, so 3 in b is 203 on the screen and 103 in a. Both start at y 100, so y stays 4.
    move = One(IDCMP_MOUSEMOVE);
    EXPECT_EQ(move.window, a);
    EXPECT_EQ(move.x, 103);
    EXPECT_EQ(move.y, 4);
    PostMouseButton(b, MouseButton::Left, false, 3, 4);
    const GotInput up = One(IDCMP_MOUSEBUTTONS);
    EXPECT_EQ(up.window, a);
    EXPECT_EQ(up.code, SELECTUP);
    EXPECT_EQ(up.x, 103);
    // Without a button and without report-mouse, moves are not sent.
    PostMouseMove(a, 1, 1);
    EXPECT_TRUE(Drain().empty());
}

TEST_F(InputTest, WheelMediaKeysAndRawKeysWithQualifiers)
{
    Window *a = Open(0, 0, 50, 40);
    PostWheel(a, 0, -2);
    GotInput g = One(IDCMP_EXTENDEDMOUSE);
    EXPECT_EQ(g.code, IMSGCODE_INTUIWHEELDATA);
    EXPECT_EQ(g.wheel.wheelY, -2);
    PostMediaKey(a, 205);
    g = One(IDCMP_EXTENDEDKEYBOARD);
    EXPECT_EQ(g.code, IMSGCODE_EXTKEY);
    EXPECT_EQ(g.key.keyClass, IEKEYCLASS_PRESS);
    EXPECT_EQ(g.key.usage, 205);

    struct KeyStep {
        std::uint32_t hid;
        bool down;
        std::uint16_t code, qualifier;
    };
    // The rows run in order and build on each other, since a held shift or control stays in the
    // qualifier of later rows. A modifier's own press already carries its bit, and its release no
    // longer does. A release adds 0x80 to the key's code, so A goes from 0x20 to 0xA0. The last
    // row releases a key that was not pressed here, and it is reported all the same.
    const KeyStep script[] = {
        {225, true, 0x60, IEQUALIFIER_LSHIFT},                          // left shift
        {4, true, 0x20, IEQUALIFIER_LSHIFT},                            // A
        {4, false, 0xA0, IEQUALIFIER_LSHIFT},                           // A up
        {224, true, 0x63, IEQUALIFIER_LSHIFT | IEQUALIFIER_CONTROL},    // control
        {41, true, 0x45, IEQUALIFIER_LSHIFT | IEQUALIFIER_CONTROL},     // Esc
        {225, false, 0xE0, IEQUALIFIER_CONTROL},                        // shift up
        {224, false, 0xE3, 0},                                          // control up
        {86, true, 0x4A, IEQUALIFIER_NUMERICPAD},                       // keypad -
        {82, true, 0x4C, 0},                                            // up arrow
        {25, false, 0xB4, 0},                                           // V released
    };
    for (const KeyStep &k : script) {
        SCOPED_TRACE(k.hid);
        PostKey(a, k.hid, k.down);
        g = One(IDCMP_RAWKEY);
        EXPECT_EQ(g.code, k.code);
        // The mask leaves out qualifier bits that the script does not list.
        EXPECT_EQ(g.qualifier & (kKeyQualifiers | IEQUALIFIER_NUMERICPAD), k.qualifier);
    }
    PostRawKey(a, 0x40, true, true);
    EXPECT_TRUE(One(IDCMP_RAWKEY).qualifier & IEQUALIFIER_REPEAT);
}

TEST_F(InputTest, DoubleClickInsideAndOutsideTheInterval)
{
    Window *a = Open(0, 0, 50, 40);
    // Times are in microseconds, and this one is 1,700,000,000 whole seconds. The presses come 300
    // ms and then 700 ms apart: the first gap is within the default interval, the second is beyond
    // it but within the 800 ms set later.
    const std::uint64_t t0 = 1'700'000'000'000'000ull;
    const std::uint64_t times[] = {t0, t0 + 300'000, t0 + 1'000'000};
    std::vector<GotInput> downs;
    for (std::uint64_t t : times) {
        PostMouseButton(a, MouseButton::Left, true, 4, 4, t);
        PostMouseButton(a, MouseButton::Left, false, 4, 4, t + 50'000);
        // The first press also brings an activation message and each click a release, so the
        // presses are picked out by class and code.
        for (const GotInput &g : Drain())
            if (g.cls == IDCMP_MOUSEBUTTONS && g.code == SELECTDOWN)
                downs.push_back(g);
    }
    ASSERT_EQ(downs.size(), 3u);
    EXPECT_TRUE(DoubleClick(downs[0].seconds, downs[0].micros, downs[1].seconds, downs[1].micros));
    EXPECT_FALSE(DoubleClick(downs[1].seconds, downs[1].micros, downs[2].seconds, downs[2].micros));
    SetDoubleClickInterval(800);
    EXPECT_TRUE(DoubleClick(downs[1].seconds, downs[1].micros, downs[2].seconds, downs[2].micros));
    // A second click that is earlier than the first is no double click, however long the interval.
    EXPECT_FALSE(DoubleClick(downs[1].seconds, downs[1].micros, downs[0].seconds, downs[0].micros));
}

// Numbers count from 0 within a menu, and the separator bar takes one too: Open is 0, the bar 1,
// Loop 2, Mode 3 and Gone 4. In the exclusion masks bit n stands for entry n of the same list, so
// ~1 on Fast excludes all but itself, and ~2 on Slow does likewise. Cut and Paste share the letter
// P in different case, to test which of them a command key picks.
const NewMenu kMenus[] = {
    {NM_TITLE, "Project", nullptr, 0, 0, nullptr},
    {NM_ITEM, "Open", "O", 0, 0, nullptr},
    {NM_ITEM, NM_BARLABEL, nullptr, 0, 0, nullptr},
    {NM_ITEM, "Loop", "L", CHECKIT | MENUTOGGLE, 0, nullptr},
    {NM_ITEM, "Mode", nullptr, 0, 0, nullptr},
    {NM_SUB, "Fast", nullptr, CHECKIT | CHECKED, ~1, nullptr},
    {NM_SUB, "Slow", nullptr, CHECKIT, ~2, nullptr},
    {NM_ITEM, "Gone", "G", NM_ITEMDISABLED, 0, nullptr},
    {NM_TITLE, "Edit", nullptr, 0, 0, nullptr},
    {NM_ITEM, "Cut", "P", 0, 0, nullptr},
    {NM_ITEM, "Paste", "p", 0, 0, nullptr},
    {NM_END, nullptr, nullptr, 0, 0, nullptr},
};

// The centre of an item's box, for pointing at it.
std::pair<int, int> Centre(MenuStrip *strip, std::uint16_t code)
{
    // A failed lookup is reported with the item's code but does not end the test, as this function
    // has to return a position.
    MenuBox box;
    EXPECT_TRUE(MenuBoxOf(strip, code, box)) << code;
    return {box.left + box.width / 2, box.top + box.height / 2};
}

TEST_F(InputTest, MenuPicksChainAndApplyChecksAndExclusion)
{
    Window *a = Open(10, 10, 200, 150);
    MenuStripPtr strip = CreateMenus(kMenus);
    ASSERT_NE(strip, nullptr);
    ASSERT_TRUE(SetMenuStrip(a, strip.get()));
    const std::uint16_t loop = FULLMENUNUM(0, 2, NOSUB), slow = FULLMENUNUM(0, 3, 1), fast = FULLMENUNUM(0, 3, 0);
    auto [tx, ty] = Centre(strip.get(), FULLMENUNUM(0, NOITEM, NOSUB));
    PostMouseButton(a, MouseButton::Right, true, tx, ty);
    EXPECT_TRUE(FunnelMenuSession().open);
    EXPECT_TRUE(Drain().empty()) << "the menu button is the menu's, not a button message";
    auto [lx, ly] = Centre(strip.get(), loop);
    PostMouseMove(a, lx, ly);
    PostMouseButton(a, MouseButton::Left, true, lx, ly); // pick while the menu stays open
    PostMouseButton(a, MouseButton::Left, false, lx, ly);
    // The pointer passes over Mode, item 3, before it goes to Slow, which is one of Mode's
    // sub-items.
    auto [mx, my] = Centre(strip.get(), FULLMENUNUM(0, 3, NOSUB));
    PostMouseMove(a, mx, my);
    auto [sx, sy] = Centre(strip.get(), slow);
    PostMouseMove(a, sx, sy);
    PostMouseButton(a, MouseButton::Right, false, sx, sy);
    const GotInput pick = One(IDCMP_MENUPICK);
    EXPECT_EQ(pick.window, a);
    EXPECT_EQ(pick.code, loop);
    // Two picks make one message. It carries the first code, and the rest is read from the strip:
    // Loop leads to Slow, and Slow ends the chain with MENUNULL.
    EXPECT_EQ(ItemNextSelect(strip.get(), loop), slow);
    EXPECT_EQ(ItemNextSelect(strip.get(), slow), MENUNULL);
    EXPECT_TRUE(ItemFlags(strip.get(), loop) & CHECKED);
    EXPECT_TRUE(ItemFlags(strip.get(), slow) & CHECKED);
    EXPECT_FALSE(ItemFlags(strip.get(), fast) & CHECKED) << "mutual exclusion";
    EXPECT_FALSE(FunnelMenuSession().open);

    // A disabled item gives no pick; a menu released over nothing gives MENUNULL.
    PostMouseButton(a, MouseButton::Right, true, tx, ty);
    auto [gx, gy] = Centre(strip.get(), FULLMENUNUM(0, 4, NOSUB));
    PostMouseMove(a, gx, gy);
    PostMouseButton(a, MouseButton::Right, false, gx, gy);
    EXPECT_EQ(One(IDCMP_MENUPICK).code, MENUNULL);

    // Command keys with an Amiga key make picks, first in strip order wins.
    PostRawKey(a, 0x67, true);
    // The Amiga key sends a raw key message of its own, which is taken here so that One sees the
    // pick alone.
    Drain();
    PostRawKey(a, 0x19, true); // P
    // Cut in menu 1 comes before Paste in the strip, so it gets the key. The letter must not
    // arrive as a raw key as well, or One would find two messages.
    EXPECT_EQ(One(IDCMP_MENUPICK).code, FULLMENUNUM(1, 0, NOSUB));
    PostRawKey(a, 0x28, true); // L toggles Loop off again
    EXPECT_EQ(One(IDCMP_MENUPICK).code, loop);
    EXPECT_FALSE(ItemFlags(strip.get(), loop) & CHECKED);
    PostRawKey(a, 0x24, true); // G: disabled, no pick
    EXPECT_TRUE(Drain().empty());
    PostRawKey(a, 0x67, false);
    Drain();
    // NOITEM names the whole menu, so this turns off Edit with both its P items. The key then
    // makes no pick.
    OffMenu(a, FULLMENUNUM(1, NOITEM, NOSUB));
    PostRawKey(a, 0x67, true);
    PostRawKey(a, 0x19, true);
    std::vector<GotInput> got = Drain();
    EXPECT_EQ(got.size(), 1u) << "only the qualifier key itself";
    PostRawKey(a, 0x67, false);
    ClearMenuStrip(a);
}

TEST_F(InputTest, MenuVerifyWaitsForTheReplyAndHonoursCancel)
{
    Window *a = Open(10, 10, 200, 150, kAll | IDCMP_MENUVERIFY);
    MenuStripPtr strip = CreateMenus(kMenus);
    SetMenuStrip(a, strip.get());
    PostMouseButton(a, MouseButton::Right, true, 5, 5);
    EXPECT_TRUE(FunnelMenuSession().awaitingVerify);
    // Read straight from the port and held without a reply, since the funnel waits for that reply
    // before it decides about the menu.
    auto *m = static_cast<IntuiMessage *>(exec::GetMsg(port));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->cls, IDCMP_MENUVERIFY);
    EXPECT_EQ(m->code, MENUHOT);
    EXPECT_FALSE(FunnelMenuSession().open) << "nothing opens before the reply";
    // The answer goes back in the message itself, so the code has to be changed before ReplyMsg.
    // The decision falls within that call: the session is checked right after it.
    m->code = MENUCANCEL;
    exec::ReplyMsg(m);
    EXPECT_FALSE(FunnelMenuSession().open);
    EXPECT_EQ(FunnelMenuSession().window, nullptr);
    PostMouseButton(a, MouseButton::Right, false, 5, 5);
    EXPECT_TRUE(Drain().empty()) << "a cancelled menu sends no pick";

    // Replied unchanged, the menu opens.
    PostMouseButton(a, MouseButton::Right, true, 5, 5);
    m = static_cast<IntuiMessage *>(exec::GetMsg(port));
    ASSERT_NE(m, nullptr);
    exec::ReplyMsg(m);
    EXPECT_TRUE(FunnelMenuSession().open);
    PostMouseButton(a, MouseButton::Right, false, 5, 5);
    EXPECT_EQ(One(IDCMP_MENUPICK).code, MENUNULL);
}

TEST_F(InputTest, RightButtonIsAButtonWithoutAStripOrWithTrap)
{
    Window *a = Open(0, 0, 50, 40, kAll, WFLG_BORDERLESS | WFLG_RMBTRAP);
    PostMouseButton(a, MouseButton::Right, true, 3, 3);
    // An activation message may come before the button, so the checks look at the last message.
    std::vector<GotInput> got = Drain();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().code, MENUDOWN);
    EXPECT_TRUE(got.back().qualifier & IEQUALIFIER_RBUTTON);
    PostMouseButton(a, MouseButton::Right, false, 3, 3);
    EXPECT_EQ(One(IDCMP_MOUSEBUTTONS).code, MENUUP);
}

TEST_F(InputTest, CloseAndSizingGadgetsAreTheLayers)
{
    Window *a = Open(10, 10, 100, 80);
    Gadget close{0, 0, 19, 14, GFLG_GADGHNONE, GACT_RELVERIFY, GTYP_CLOSE, 100, nullptr};
    // The negative offsets count from the right and bottom edges, so in this 100x80 window the
    // gadget covers the lower right corner, where the press at 95,75 falls.
    Gadget size{-14, -14, 14, 14, GFLG_GADGHNONE | GFLG_RELRIGHT | GFLG_RELBOTTOM, 0, GTYP_SIZING, 103, nullptr};
    AddGadget(a, &close);
    AddGadget(a, &size);
    PostMouseButton(a, MouseButton::Left, true, 5, 5);
    std::vector<GotInput> got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].cls, IDCMP_ACTIVEWINDOW) << "a gadget press is no button message";
    // The close gadget is 19 pixels wide, so x 30 is outside it and the press is given up.
    PostMouseButton(a, MouseButton::Left, false, 30, 5); // released outside: nothing
    EXPECT_TRUE(Drain().empty());
    PostMouseButton(a, MouseButton::Left, true, 5, 5);
    PostMouseButton(a, MouseButton::Left, false, 6, 6);
    EXPECT_EQ(One(IDCMP_CLOSEWINDOW).window, a);

    PostMouseButton(a, MouseButton::Left, true, 95, 75);
    // The pointer moves by 55 and 325 pixels, which asks for 155 by 405; the height is cut to the
    // limit of 200. Messages wait for the release, so nothing is queued during the drag.
    PostMouseMove(a, 150, 400);
    EXPECT_TRUE(Drain().empty());
    PostMouseButton(a, MouseButton::Left, false, 150, 400);
    got = Drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].cls, IDCMP_NEWSIZE);
    EXPECT_EQ(got[1].cls, IDCMP_CHANGEWINDOW);
    EXPECT_EQ(got[1].code, CWCODE_MOVESIZE);
    const WindowBox box = GetWindowBox(a);
    EXPECT_EQ(box.width, 155);
    EXPECT_EQ(box.height, 200) << "kept within the limits";
    RemoveGadget(a, &close);
    PostMouseButton(a, MouseButton::Left, true, 5, 5);
    // Without the close gadget the same spot is plain window again, and the press arrives as a
    // button message.
    EXPECT_EQ(One(IDCMP_MOUSEBUTTONS).code, SELECTDOWN);
    PostMouseButton(a, MouseButton::Left, false, 5, 5);
}

// Every way a window's size changes keeps it within its limits: a request,
// the host's own size (a window manager that ignores the hints, or none:
// the host is then sent back), and new limits, into which the window grows
// or shrinks with a message as for any new size.
TEST_F(InputTest, SizeStaysWithinTheLimitsWhateverChangesIt)
{
    Window *a = Open(10, 10, 100, 80); // limits 10x10 to 300x200
    auto size = [&] {
        const WindowBox b = GetWindowBox(a);
        return std::pair{b.width, b.height};
    };
    // Reads the counter under the window's lock, and gives the lock back before the next call on
    // the window.
    auto generation = [&] {
        std::lock_guard g(a->lock);
        return a->hostGeneration;
    };
    // Width 5 is raised to the minimum 10 and height 500 is cut to the maximum 200.
    ChangeWindowBox(a, 10, 10, 5, 500);
    EXPECT_EQ(size(), (std::pair{10, 200}));
    Drain();

    // The host reports 4 by 400, which is held to the 10 by 200 the window already has. The size
    // stays the same, so the rise of this counter is the sign that the host's box gets corrected.
    const std::uint64_t before = generation();
    PostHostBox(a, 10, 10, 4, 400);
    EXPECT_EQ(size(), (std::pair{10, 200}));
    EXPECT_GT(generation(), before) << "the host is sent back within the limits";
    Drain();
    PostHostBox(a, 10, 10, 250, 150);
    EXPECT_EQ(size(), (std::pair{250, 150}));
    std::vector<GotInput> got = Drain();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].cls, IDCMP_NEWSIZE);

    // A zero leaves that limit as it was, so just the minimum changes here, and the 250x150 window
    // grows to 260x160.
    EXPECT_TRUE(WindowLimits(a, 260, 160, 0, 0));
    EXPECT_EQ(size(), (std::pair{260, 160}));
    got = Drain();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0].cls, IDCMP_NEWSIZE);
    EXPECT_TRUE(WindowLimits(a, 0, 0, 270, 160));
    EXPECT_EQ(size(), (std::pair{260, 160}));
    EXPECT_TRUE(Drain().empty()) << "a size within the new limits stays";
    {
        // Both calls took effect together: the minimum of 260 comes from the first and the maximum
        // of 270x160 from the second.
        std::lock_guard g(a->lock);
        EXPECT_EQ(a->minWidth, 260);
        EXPECT_EQ(a->maxWidth, 270);
        EXPECT_EQ(a->maxHeight, 160);
    }
    ChangeWindowBox(a, 10, 10, 400, 400);
    EXPECT_EQ(size(), (std::pair{270, 160}));
    EXPECT_FALSE(WindowLimits(nullptr, 1, 1, 1, 1));
}

TEST_F(InputTest, TransparentPixelsPassClicksToTheWindowBelow)
{
    Window *below = Open(0, 0, 50, 50);
    // Opened second at the same corner, so it covers the top left 20x20 pixels of the window
    // below.
    Window *above = Open(0, 0, 20, 20);
    BitMapPtr mask = AllocAlphaBitMap(20, 20);
    // The press at 5,5 is posted to the upper window but falls on a transparent pixel, so the
    // lower one gets it. At 0,0 the upper window keeps its press.
    mask->alpha[0] = 255; // only 0,0 is visible
    ASSERT_TRUE(SetWindowShape(above, mask.get()));
    Drain();
    PostMouseButton(above, MouseButton::Left, true, 5, 5);
    std::vector<GotInput> got = Drain();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().window, below);
    EXPECT_EQ(got.back().code, SELECTDOWN);
    PostMouseButton(above, MouseButton::Left, false, 5, 5);
    Drain();
    PostMouseButton(above, MouseButton::Left, true, 0, 0);
    got = Drain();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().window, above);
    PostMouseButton(above, MouseButton::Left, false, 0, 0);
}

TEST_F(InputTest, ClosingAWindowTakesItsMessagesOffTheSharedPort)
{
    Window *a = Open(0, 0, 50, 40);
    Window *b = Open(100, 0, 50, 40);
    PostWheel(a, 0, 1);
    PostWheel(b, 0, 1);
    PostWheel(a, 0, 1);
    CloseWindow(a);
    // The closed window was opened first, so it is the first entry; removing it keeps TearDown
    // from closing it again.
    windows.erase(windows.begin());
    std::vector<GotInput> got = Drain();
    // Both of the closed window's messages are gone, from either side of the one for b, which is
    // still there to take.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].window, b);
}

// A closed window's host may still tell of focus or a press until the
// display thread takes it down (the window lives on until then): the
// funnel keeps nothing of it, so the next move goes to the open window.
TEST_F(InputTest, InputForAWindowAlreadyClosedLeavesNothingBehind)
{
    // With report-mouse set, moves are sent without a held button, so the single move at the end
    // has to produce a message.
    Window *a = Open(0, 0, 50, 40, kAll, WFLG_BORDERLESS | WFLG_REPORTMOUSE);
    Window *b = Open(100, 0, 50, 40, kAll, WFLG_BORDERLESS | WFLG_REPORTMOUSE);
    // This reference keeps the window object alive after CloseWindow, as a host still on the
    // screen would. Without it the posts below could use a pointer to freed memory.
    const std::shared_ptr<Window> hostStillUp = FindWindowShared(a);
    ASSERT_NE(hostStillUp, nullptr);
    CloseWindow(a);
    windows.erase(windows.begin());
    PostActive(a, true);
    // No release follows on purpose. In an open window a held button draws later moves to that
    // window, so if the funnel had noted this press, the move over b would go astray.
    PostMouseButton(a, MouseButton::Left, true, 5, 5);
    (void)Drain();
    PostMouseMove(b, 10, 10);
    const std::vector<GotInput> got = Drain();
    ASSERT_EQ(got.size(), 1u) << "the move went to the closed window";
    EXPECT_EQ(got[0].window, b);
    EXPECT_EQ(got[0].cls, IDCMP_MOUSEMOVE);
}

TEST_F(InputTest, DropsArriveAsAppMessages)
{
    Window *a = Open(0, 0, 50, 40);
    // A port of its own keeps the drop message apart from the window's input messages on the
    // shared port.
    exec::MsgPort *appPort = exec::CreateMsgPort();
    AppWindow *app = AddAppWindow(7, this, a, appPort);
    ASSERT_NE(app, nullptr);
    PostDrop(a, {"/music/one.mp3", "/music/two.flac"}, 3, 4);
    auto *m = static_cast<AppMessage *>(exec::GetMsg(appPort));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->id, 7u);
    EXPECT_EQ(m->userData, this);
    EXPECT_EQ(m->args, (std::vector<std::string>{"/music/one.mp3", "/music/two.flac"}));
    EXPECT_EQ(m->mouseX, 3);
    exec::ReplyMsg(m);
    EXPECT_TRUE(RemoveAppWindow(app));
    PostDrop(a, {"/x"}, 0, 0);
    // Once the registration is removed, a drop on the same window sends nothing to this port,
    // which can then be deleted.
    EXPECT_EQ(exec::GetMsg(appPort), nullptr);
    exec::DeleteMsgPort(appPort);
}

TEST(MapRawKeyTest, GivesAtMostOneCharacter)
{
    struct Case {
        std::uint16_t code, qualifier;
        int count;
        char c;
    };
    // The rows with a count of 0 are keys that give no character, such as the up arrow 0x4C and
    // the left shift 0x60. Releases give none either: 0xA0 is the A key, 0x20, with the release
    // bit 0x80. Shift and caps lock each turn a into A, and the right shift turns the 1 key into
    // an exclamation mark.
    const Case cases[] = {
        {0x20, 0, 1, 'a'}, {0x20, IEQUALIFIER_LSHIFT, 1, 'A'}, {0x20, IEQUALIFIER_CAPSLOCK, 1, 'A'},
        {0x40, 0, 1, ' '}, {0x44, 0, 1, 13}, {0x43, IEQUALIFIER_NUMERICPAD, 1, 13}, {0x46, 0, 1, 127},
        {0x5E, 0, 1, '+'}, {0x4A, 0, 1, '-'}, {0x19, 0, 1, 'p'}, {0x01, IEQUALIFIER_RSHIFT, 1, '!'},
        {0x4C, 0, 0, 0}, {0x48, 0, 0, 0}, {0x70, 0, 0, 0}, {0x71, 0, 0, 0}, {0x50, 0, 0, 0},
        {0xA0, 0, 0, 0}, {0xC4, 0, 0, 0}, {0x60, 0, 0, 0},
    };
    for (const Case &c : cases) {
        // There is room for more than one character, so a key that gave a longer sequence would
        // show in the count and not be cut to fit.
        char buffer[4] = {};
        EXPECT_EQ(MapRawKey(c.code, c.qualifier, buffer, sizeof buffer), c.count) << std::hex << c.code;
        // With a count of 0 there is no character to compare, and the c of such a row is just a
        // filler.
        if (c.count == 1) {
            EXPECT_EQ(buffer[0], c.c) << std::hex << c.code;
        }
    }
}

} // namespace
