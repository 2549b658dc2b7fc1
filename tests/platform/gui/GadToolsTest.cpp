// Buttons and sliders of the GadTools kind: messages through the funnel with
// the gadget and its level, drawing into the framebuffer, attribute changes.
#include "platform/gui/GadTools.h"
#include "platform/gui/InputFunnel.h"

#include <gtest/gtest.h>

namespace {

using namespace gui;

// Drives a slider and a button in an open window by posting mouse and key input, then checks the
// messages left on the port and the pixels in the framebuffer. The fixture makes a new port,
// gadget list and window for a test and takes them down afterwards. A test posts input and then
// calls Drain, which copies the messages into plain records and replies them, so that the next
// Drain shows just what later input caused. Positions are in window pixels, and the expected
// numbers follow from the gadget boxes set in SetUp.
struct Got {
    std::uint32_t cls;
    std::uint16_t code;
    const Gadget *gadget;
};

class GadToolsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(GuiInit());
        screen = LockPubScreen("");
        ASSERT_NE(screen, nullptr);
        vi = GetVisualInfo(screen);
        ASSERT_NE(vi, nullptr);
        port = exec::CreateMsgPort();
        ASSERT_NE(port, nullptr);
        Gadget *previous = CreateContext(&glist);
        ASSERT_NE(previous, nullptr);
        NewGadget ng;
        ng.visualInfo = vi;
        ng.left = 100, ng.top = 20, ng.width = 150, ng.height = 12, ng.gadgetID = 0;
        ng.gadgetText = "Fade speed:";
        // The slider is passed on as the button's previous gadget before it is checked. That works
        // because a failed creation gives null, and a null previous gadget makes the next creation
        // fail too, so the checks can wait for the end of the chain.
        slider = CreateGadget(SLIDER_KIND, previous, ng, {.min = 0, .max = 65, .level = 45});
        ng.left = 10, ng.top = 60, ng.width = 60, ng.height = 12, ng.gadgetID = 14;
        ng.gadgetText = "Load";
        button = CreateGadget(BUTTON_KIND, slider, ng);
        ASSERT_NE(slider, nullptr);
        ASSERT_NE(button, nullptr);
        NewWindow nw;
        nw.left = 20, nw.top = 20, nw.width = 280, nw.height = 100;
        nw.idcmp = SLIDERIDCMP | BUTTONIDCMP | IDCMP_RAWKEY;
        nw.port = port;
        nw.gadgetList = glist;
        window = OpenWindow(nw);
        ASSERT_NE(window, nullptr);
        // Whatever opening the window queued is taken here, so that the tests can expect exact
        // message counts.
        Drain();
    }
    void TearDown() override
    {
        // The window goes before the gadget list it uses, and the port goes last because the
        // window sends to it.
        CloseWindow(window);
        FreeGadgets(glist);
        FreeVisualInfo(vi);
        UnlockPubScreen(screen);
        GuiQuit();
        exec::DeleteMsgPort(port);
    }
    // Empties the port but keeps just the messages of the fixture's window. Fields are copied
    // before the reply, which gives the message back to its sender; the gadget pointers stay
    // usable because the gadgets live until TearDown.
    std::vector<Got> Drain()
    {
        std::vector<Got> got;
        while (IntuiMessage *m = GT_GetIMsg(port)) {
            if (m->window == window)
                got.push_back({m->cls, m->code, m->gadget});
            GT_ReplyIMsg(m);
        }
        return got;
    }
    Argb Pixel(std::int32_t x, std::int32_t y) { return ReadPixelColour(WindowRastPort(window), x, y); }
    Argb PenArgb(std::uint32_t pen) { return GetPenColour(GetColorMap(screen), pen) | 0xFF000000u; }
    // -1 marks a gadget that has no level; it lies outside the slider's range, so it cannot pass
    // for a real one.
    std::int16_t Level() { return GT_GetGadgetAttrs(slider).level.value_or(-1); }

    Screen *screen = nullptr;
    VisualInfo *vi = nullptr;
    exec::MsgPort *port = nullptr;
    Gadget *glist = nullptr, *slider = nullptr, *button = nullptr;
    Window *window = nullptr;
};

// The knob of a 150-pixel slider over 0..65 is 6 pixels wide and travels
// 140 pixels from x 102, so level 45 puts it at 198..203.
TEST_F(GadToolsTest, SliderDragReportsLevelsWithTheGadgetAndReleaseAnywhere)
{
    PostMouseButton(window, MouseButton::Left, true, 200, 25);
    std::vector<Got> got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].cls, IDCMP_GADGETDOWN);
    EXPECT_EQ(got[0].code, 45);
    EXPECT_EQ(got[0].gadget, slider);

    PostMouseMove(window, 200, 25); // no change of level: no message
    EXPECT_TRUE(Drain().empty());
    // The knob follows by 22 pixels, which is 22 * 65 / 140 = 10.2 levels, so 45 becomes 55. The
    // slider's rows end at y 31, yet the drag goes on at y 40.
    PostMouseMove(window, 222, 40);
    got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].cls, IDCMP_MOUSEMOVE);
    EXPECT_EQ(got[0].gadget, slider);
    EXPECT_EQ(got[0].code, 55);
    EXPECT_EQ(Level(), 55);

    // Far outside the window the level stops at the maximum.
    PostMouseMove(window, 5000, -300);
    got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].code, 65);
    PostMouseButton(window, MouseButton::Left, false, 5000, -300);
    got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].cls, IDCMP_GADGETUP);
    EXPECT_EQ(got[0].code, 65);
    EXPECT_EQ(got[0].gadget, slider);

    // Beside the knob (now at the right end) a click steps once towards the pointer.
    PostMouseButton(window, MouseButton::Left, true, 110, 25);
    // This press did not take hold of the knob, so the move must neither change the level again
    // nor send a message: two messages in all.
    PostMouseMove(window, 120, 25);
    PostMouseButton(window, MouseButton::Left, false, 120, 25);
    got = Drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].cls, IDCMP_GADGETDOWN);
    EXPECT_EQ(got[0].code, 64);
    EXPECT_EQ(got[1].cls, IDCMP_GADGETUP);
    EXPECT_EQ(got[1].code, 64);
}

TEST_F(GadToolsTest, ButtonReportsOnlyAReleaseOverIt)
{
    PostMouseButton(window, MouseButton::Left, true, 30, 65);
    EXPECT_EQ(Pixel(10, 60), PenArgb(1)); // pressed: recessed, shadow at the top-left
    PostMouseButton(window, MouseButton::Left, false, 31, 66);
    std::vector<Got> got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].cls, IDCMP_GADGETUP);
    EXPECT_EQ(got[0].code, 0);
    ASSERT_NE(got[0].gadget, nullptr);
    EXPECT_EQ(got[0].gadget->gadgetID, 14);
    EXPECT_EQ(Pixel(10, 60), PenArgb(2)); // raised again

    PostMouseButton(window, MouseButton::Left, true, 30, 65);
    PostMouseMove(window, 200, 90);
    // 200,90 is outside the button's box of x 10 to 69 and y 60 to 71, so the press is dropped
    // without a message.
    PostMouseButton(window, MouseButton::Left, false, 200, 90);
    EXPECT_TRUE(Drain().empty());

    // A disabled button takes no clicks; the press goes to the window.
    GT_SetGadgetAttrs(button, window, nullptr, {.disabled = true});
    PostMouseButton(window, MouseButton::Left, true, 30, 65);
    PostMouseButton(window, MouseButton::Left, false, 30, 65);
    for (const Got &g : Drain())
        EXPECT_NE(g.cls, IDCMP_GADGETUP);
}

// Windows sharing a port: what comes for the windows kept stays on the
// port, in its order, for them to take; the others' messages are taken.
TEST_F(GadToolsTest, MessagesOfKeptWindowsStayOnTheSharedPort)
{
    NewWindow nw;
    nw.left = 320, nw.top = 20, nw.width = 100, nw.height = 60;
    nw.idcmp = IDCMP_RAWKEY;
    nw.port = port;
    Window *other = OpenWindow(nw);
    ASSERT_NE(other, nullptr);
    (void)Drain();
    constexpr std::uint16_t kRawA = 0x20, kRawB = 0x35;
    // Posting in turn queues other A, window A, other B, window B, so both getters below have to
    // pick their messages from a mixed queue.
    for (std::uint16_t raw : {kRawA, kRawB}) {
        PostRawKey(other, raw, true);
        PostRawKey(window, raw, true);
    }
    using Taken = std::vector<std::pair<Window *, std::uint16_t>>;
    const auto take = [](auto get) {
        Taken taken;
        while (IntuiMessage *m = get()) {
            taken.emplace_back(m->window, m->code);
            GT_ReplyIMsg(m);
        }
        return taken;
    };
    Window *const keep[] = {nullptr, other};
    EXPECT_EQ(take([&] { return GT_GetIMsgExcept(port, keep); }), (Taken{{window, kRawA}, {window, kRawB}}));
    EXPECT_FALSE(exec::PortIsEmpty(port));
    EXPECT_EQ(take([&] { return GT_GetIMsg(port); }), (Taken{{other, kRawA}, {other, kRawB}}));
    EXPECT_EQ(GT_GetIMsgExcept(nullptr, keep), nullptr);
    CloseWindow(other);
}

TEST_F(GadToolsTest, SetAttrsClampsTheLevelAndMovesTheKnob)
{
    struct Case {
        std::int16_t asked, kept;
        std::int32_t knobX;
    };
    // The knob stands at 102 + level * 140 / 65, so 13 gives 102 + 28 = 130. Levels past an end
    // are kept at that end. The case 13 has to come last, because the narrowing after the loop
    // starts from it.
    for (const Case c : {Case{0, 0, 102}, Case{65, 65, 242}, Case{90, 65, 242}, Case{-4, 0, 102}, Case{13, 13, 130}}) {
        GT_SetGadgetAttrs(slider, window, nullptr, {.level = c.asked});
        EXPECT_EQ(Level(), c.kept) << c.asked;
        EXPECT_EQ(Pixel(c.knobX + 3, 26), PenArgb(3)) << c.asked;
        // A sample of the track well clear of the knob: x 110 when the knob is at 242, x 200 when
        // it is at 102 or 130.
        const std::int32_t away = c.knobX > 150 ? 110 : 200;
        EXPECT_EQ(Pixel(away, 26), PenArgb(0)) << c.asked;
    }
    // Narrowing the range keeps the level inside it.
    GT_SetGadgetAttrs(slider, window, nullptr, {.min = 20, .max = 30});
    // The level was 13, below the new minimum, so it rises to 20.
    const GadgetAttrs attrs = GT_GetGadgetAttrs(slider);
    EXPECT_EQ(attrs.level, 20);
    EXPECT_EQ(attrs.min, 20);
    EXPECT_EQ(attrs.max, 30);
    EXPECT_FALSE(GT_GetGadgetAttrs(nullptr).level.has_value());
}

TEST_F(GadToolsTest, GadgetsAreDrawnAtOpenAndByRefresh)
{
    // The button's raised frame and its centred label are there without a refresh.
    EXPECT_EQ(Pixel(10, 60), PenArgb(2));
    EXPECT_EQ(Pixel(69, 71), PenArgb(1));
    bool label = false;
    // The searched area keeps away from the button's edges, because the frame also uses pen 1 and
    // would count as a label.
    for (std::int32_t x = 25; x < 55; ++x)
        for (std::int32_t y = 62; y < 70; ++y)
            label = label || Pixel(x, y) == PenArgb(1);
    EXPECT_TRUE(label);
    // The slider's label stands left of it.
    bool sliderLabel = false;
    for (std::int32_t x = 20; x < 96; ++x)
        for (std::int32_t y = 20; y < 32; ++y)
            sliderLabel = sliderLabel || Pixel(x, y) == PenArgb(1);
    EXPECT_TRUE(sliderLabel);

    RastPort *rp = WindowRastPort(window);
    SetAPen(rp, 0);
    RectFill(rp, 0, 0, 279, 99);
    GT_RefreshWindow(window, nullptr);
    EXPECT_EQ(Pixel(10, 60), PenArgb(2));
    // This fill needs pen 0 to be still set, so the refresh has to leave the window's drawing pen
    // as it found it.
    RectFill(rp, 0, 0, 279, 99);
    RefreshGList(button, window, nullptr, 1);
    EXPECT_EQ(Pixel(10, 60), PenArgb(2));
    EXPECT_EQ(Pixel(100, 20), PenArgb(0)); // the slider was not in the range
}

TEST_F(GadToolsTest, CreationFailsCleanlyDownAChain)
{
    NewGadget ng;
    ng.width = 20, ng.height = 10;
    EXPECT_EQ(CreateGadget(BUTTON_KIND, button, ng), nullptr); // no visual info
    ng.visualInfo = vi;
    EXPECT_EQ(CreateGadget(BUTTON_KIND, nullptr, ng), nullptr);
    EXPECT_EQ(CreateGadget(GENERIC_KIND, button, ng), nullptr);
    EXPECT_EQ(CreateContext(nullptr), nullptr);
    FreeGadgets(nullptr);
    // The button ends the list, and the refused creations must not have linked anything behind it.
    EXPECT_EQ(button->nextGadget, nullptr);
}

TEST_F(GadToolsTest, PrintITextDrawsAtTheTopLeftLikeTextAtTheBaseline)
{
    BitMapPtr a = AllocBitMap(120, 40, 32, BMF_CLEAR, nullptr);
    BitMapPtr b = AllocBitMap(120, 40, 32, BMF_CLEAR, nullptr);
    RastPortPtr ra = CreateRastPort(a.get()), rb = CreateRastPort(b.get());
    IntuiText second{.frontPen = 3, .backPen = 0, .drawMode = JAM1, .leftEdge = 0, .topEdge = 12, .text = "Peaks"};
    IntuiText first{.frontPen = 1, .backPen = 2, .drawMode = JAM2, .leftEdge = 4, .topEdge = 2, .text = "Main",
                    .nextText = &second};
    // The offset 10,5 is added to the edges of both texts: the first lands at 14,7 and the second
    // at 10,17, not at a place relative to the first.
    PrintIText(ra.get(), &first, 10, 5);

    const std::int32_t baseline = GetFont(rb.get())->baseline;
    SetAPen(rb.get(), 1);
    SetBPen(rb.get(), 2);
    SetDrMd(rb.get(), JAM2);
    Move(rb.get(), 14, 7 + baseline);
    Text(rb.get(), "Main");
    SetAPen(rb.get(), 3);
    SetDrMd(rb.get(), JAM1);
    Move(rb.get(), 10, 17 + baseline);
    Text(rb.get(), "Peaks");
    EXPECT_EQ(a->pixels, b->pixels);
    EXPECT_GT(IntuiTextLength(&first), 0);
    // The length covers the one text passed in. If the chained text counted too, the first could
    // not come out shorter than the second.
    EXPECT_LT(IntuiTextLength(&first), IntuiTextLength(&second));
}

} // namespace
