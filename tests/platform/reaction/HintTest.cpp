// Gadget help: the hint of the gadget under the resting pointer shows as a
// tip after the pause, and goes at the next move, click or key with the
// window as it was. Input carries its own times, so the pause is measured
// in them here; the last case lets the toolkit's own timer bring the tip.
#include "ReactionTestSupport.h"

#include "support/TestSupport.h"

namespace {

using namespace reaction;
using testsupport::Event;
using testsupport::ReactionFixture;

constexpr std::uint16_t kPlayId = 3, kStopId = 4, kRawKeyB = 0x35;
constexpr std::uint64_t kPause = 60'000'000; // longer than any test runs: only input times show the tip
constexpr std::uint64_t kT0 = 1'000'000'000'000;

class HintTest : public ReactionFixture {
protected:
    void OpenWithHelp(bool help)
    {
        play = NewObject(ClassId::Button, {{GA_ID, kPlayId}, {GA_RelVerify, true}, {GA_Text, "Play"}});
        stop = NewObject(ClassId::Button, {{GA_ID, kStopId}, {GA_RelVerify, true}, {GA_Text, "Stop"}});
        Object *root = NewObject(ClassId::Layout, {{LAYOUT_Orientation, LAYOUT_ORIENT_VERT}, {LAYOUT_AddChild, play},
                                                   {LAYOUT_AddChild, stop}, {CHILD_MinHeight, 60}});
        window = NewObject(ClassId::Window, {{WA_Left, 40}, {WA_Top, 30}, {WA_InnerWidth, 260}, {WA_InnerHeight, 0},
                                             {WINDOW_SharedPort, port}, {WINDOW_HintInfo, &hints},
                                             {WINDOW_GadgetHelp, help}, {WINDOW_Layout, root}});
        ASSERT_NE(window, nullptr);
        host = WindowOpen(window);
        ASSERT_NE(host, nullptr);
        (void)Drain();
    }
    void Move(std::int32_t x, std::int32_t y, std::uint64_t time)
    {
        gui::PostMouseMove(host, x, y, time);
        (void)Drain();
    }
    std::vector<gui::Argb> Pixels()
    {
        const gui::WindowBox b = gui::GetWindowBox(host);
        std::vector<gui::Argb> out;
        for (std::int32_t y = 0; y < b.height; ++y)
            for (std::int32_t x = 0; x < b.width; ++x)
                out.push_back(Pixel(x, y));
        return out;
    }
    // The tip's face at its corner and some of its text in white.
    bool TipDrawn(const Box &b)
    {
        if (Pixel(b.left + 1, b.top + 1) != style::kTip)
            return false;
        for (std::int32_t y = b.top; y < b.top + b.height; ++y)
            for (std::int32_t x = b.left; x < b.left + b.width; ++x)
                if (Pixel(x, y) == style::kOnTip)
                    return true;
        return false;
    }

    std::vector<std::pair<std::uint16_t, std::string>> hints{{kPlayId, "Plays the track"}};
    Object *play = nullptr, *stop = nullptr;
};

TEST_F(HintTest, ShowsAfterThePauseAndGoesAtAMoveAClickOrAKey)
{
    testsupport::SetHintDelay(kPause);
    OpenWithHelp(true);
    const Box p = BoxOf(play);
    const std::int32_t x = p.left + p.width / 2, y = p.top + p.height / 2;

    // Not before the pause is over.
    Move(x, y, kT0);
    const std::vector<gui::Argb> before = Pixels();
    Move(x, y, kT0 + kPause - 1);
    EXPECT_FALSE(WindowHint(window));
    EXPECT_EQ(Pixels(), before);
    Move(x, y, kT0 + kPause);
    std::optional<ShownHint> tip = WindowHint(window);
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->text, "Plays the track");
    EXPECT_GT(tip->box.top, y); // below the pointer
    EXPECT_TRUE(TipDrawn(tip->box));
    Keep("HintTip.png");

    // A move takes it away and gives the window back as it was.
    Move(x + 1, y, kT0 + kPause + 1);
    EXPECT_FALSE(WindowHint(window));
    EXPECT_EQ(Pixels(), before);

    // A click: the button still reports.
    Move(x, y, kT0 + 2 * kPause);
    Move(x, y, kT0 + 3 * kPause);
    ASSERT_TRUE(WindowHint(window));
    gui::PostMouseButton(host, gui::MouseButton::Left, true, x, y, kT0 + 3 * kPause + 1);
    gui::PostMouseButton(host, gui::MouseButton::Left, false, x, y, kT0 + 3 * kPause + 2);
    EXPECT_EQ(Drain(), (std::vector<Event>{{WMHI_GADGETUP | kPlayId, 0}}));
    EXPECT_FALSE(WindowHint(window));

    // A key.
    Move(x + 2, y, kT0 + 4 * kPause);
    Move(x + 2, y, kT0 + 5 * kPause);
    ASSERT_TRUE(WindowHint(window));
    Key(kRawKeyB);
    (void)Drain();
    EXPECT_FALSE(WindowHint(window));

    // A gadget without a hint has no tip.
    const Box s = BoxOf(stop);
    Move(s.left + 4, s.top + 4, kT0 + 6 * kPause);
    Move(s.left + 4, s.top + 4, kT0 + 7 * kPause);
    EXPECT_FALSE(WindowHint(window));
}

TEST_F(HintTest, OnlyWhileTheWindowsGadgetHelpIsOn)
{
    testsupport::SetHintDelay(kPause);
    OpenWithHelp(false);
    const Box p = BoxOf(play);
    Move(p.left + 4, p.top + 4, kT0);
    Move(p.left + 4, p.top + 4, kT0 + kPause);
    EXPECT_FALSE(WindowHint(window));
    EXPECT_EQ(SetAttrs(window, {{WINDOW_GadgetHelp, true}}), 1u);
    Move(p.left + 5, p.top + 4, kT0 + 2 * kPause);
    Move(p.left + 5, p.top + 4, kT0 + 3 * kPause);
    ASSERT_TRUE(WindowHint(window));
    EXPECT_EQ(WindowHint(window)->text, "Plays the track");
}

TEST_F(HintTest, TheTimerShowsTheTipWhileTheProgramSleeps)
{
    testsupport::SetHintDelay(20'000);
    OpenWithHelp(true);
    const Box p = BoxOf(play);
    Move(p.left + 4, p.top + 4, 0);
    // Nothing more is drained: the tip comes by itself.
    ASSERT_TRUE(testsupport::Eventually([&] { return WindowHint(window).has_value(); }));
    EXPECT_TRUE(TipDrawn(WindowHint(window)->box));
}

} // namespace
