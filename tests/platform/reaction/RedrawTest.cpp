// Gadgets redrawn in place leave nothing of what they drew before: a focus
// ring taken away, a text changed, wherever either reached past the
// gadget's box. A fresh draw of the whole window is the measure.
#include "ReactionTestSupport.h"

#include "support/SampleWindow.h"

#include <optional>
#include <sstream>

namespace {

using namespace reaction;
using testsupport::ReactionFixture;

class RedrawTest : public ReactionFixture {
protected:
    std::vector<gui::Argb> Picture()
    {
        std::lock_guard lock(host->lock);
        return host->frame.pixels;
    }
    // The first pixel that differs, or "" when none does.
    std::string Differs(const std::vector<gui::Argb> &got, const std::vector<gui::Argb> &want)
    {
        const std::int32_t width = gui::GetWindowBox(host).width;
        for (std::size_t i = 0; i < got.size() && i < want.size(); ++i)
            if (got[i] != want[i]) {
                std::ostringstream s;
                s << std::hex << got[i] << " for " << want[i] << std::dec << " at " << std::int32_t(i) % width << ","
                  << std::int32_t(i) / width;
                return s.str();
            }
        return got.size() == want.size() ? "" : "sizes";
    }
    std::vector<gui::Argb> Fresh()
    {
        {
            ToolkitGuard g(Toolkit().lock);
            RenderWindow(*window);
        }
        return Picture();
    }
    std::vector<Object *> Gadgets()
    {
        ToolkitGuard g(Toolkit().lock);
        std::vector<Object *> all;
        CollectGadgets(*window->window->layout, all);
        return all;
    }
    static ClassId ClassOf(Object *o)
    {
        ToolkitGuard g(Toolkit().lock);
        return o->cls;
    }
    std::optional<testsupport::SampleWindow> sample; // outlives the window, disposed in TearDown
};

// Every gadget that takes the focus, at both scales: focused and then left
// for a click on the window's background, the window looks as before.
TEST_F(RedrawTest, NothingOfAFocusRingStaysWhenTheFocusGoes)
{
    for (const std::int32_t scale : {1, 2}) {
        SCOPED_TRACE(scale);
        DisposeObject(window);
        window = nullptr;
        sample.emplace();
        testsupport::SetStyleScale(scale);
        ASSERT_NE(Open(sample->Build(), testsupport::SampleWindow::kWidth * scale,
                       testsupport::SampleWindow::kHeight * scale),
                  nullptr);
        int rings = 0;
        for (Object *g : Gadgets()) {
            SCOPED_TRACE(int(ClassOf(g)));
            const std::vector<gui::Argb> before = Fresh();
            if (!ActivateLayoutGadget(window, g))
                continue;
            rings += Differs(Picture(), before).empty() ? 0 : 1;
            Click(2, 2);
            (void)Drain();
            EXPECT_EQ(Differs(Picture(), before), "");
        }
        EXPECT_GE(rings, 8) << "the gadgets showed their rings";
    }
}

// Texts changed in place, each wider than its gadget's box and then not:
// the picture is what a fresh draw of the window shows.
TEST_F(RedrawTest, NothingOfAnOldTextStaysWhenATextChanges)
{
    // Level texts of a panning control: the middle one is the widest, so
    // that it reaches past the room measured at the ends.
    const LevelTextFunc pan = [](std::int32_t level) -> std::string {
        return level == 13 ? "<C>" : (level < 13 ? "L" : "R") + std::to_string(level < 13 ? 13 - level : level - 13);
    };
    Object *slider = NewObject(ClassId::Slider, {{SLIDER_Min, 0}, {SLIDER_Max, 26}, {SLIDER_Level, 13},
                                                 {SLIDER_LevelHook, pan}, {SLIDER_LevelMaxLen, 8}});
    Object *check = NewObject(ClassId::CheckBox, {{GA_Text, "On"}});
    Object *button = NewObject(ClassId::Button, {{GA_Text, "Go"}});
    Object *row = NewObject(ClassId::Layout, {{LAYOUT_AddChild, check}, {CHILD_WeightedWidth, 0},
                                              {LAYOUT_AddChild, button}, {CHILD_WeightedWidth, 0},
                                              {LAYOUT_AddChild, NewObject(ClassId::Space, {})}});
    ASSERT_NE(Open(NewObject(ClassId::Layout, {{LAYOUT_Orientation, LAYOUT_ORIENT_VERT},
                                               {LAYOUT_AddChild, slider}, {LAYOUT_AddChild, row}}),
                   400),
              nullptr);
    struct Case {
        const char *what;
        Object *gadget;
        TagList from, to;
    };
    const Case cases[] = {
        {"<C> to L13", slider, {{SLIDER_Level, 13}}, {{SLIDER_Level, 0}}},
        {"<C> to R13", slider, {{SLIDER_Level, 13}}, {{SLIDER_Level, 26}}},
        {"L13 to <C>", slider, {{SLIDER_Level, 0}}, {{SLIDER_Level, 13}}},
        {"a check box's long text", check, {{GA_Text, "On, and on, and on"}}, {{GA_Text, "On"}}},
        {"a button's long text", button, {{GA_Text, "Go on and on and on"}}, {{GA_Text, "Go"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        (void)SetGadgetAttrs(c.gadget, host, c.from);
        (void)SetGadgetAttrs(c.gadget, host, c.to);
        const std::vector<gui::Argb> inPlace = Picture();
        EXPECT_EQ(Differs(inPlace, Fresh()), "");
    }
}

} // namespace
