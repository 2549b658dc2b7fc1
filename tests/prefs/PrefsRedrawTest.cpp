// The editor's gadgets redrawn in place, in the window's own DejaVu font:
// what a gadget drew before (a focus ring, an old level text) is gone
// afterwards, wherever it reached past the gadget's box.
#include "prefs/PrefsEditorFixture.h"

#include "platform/datatypes/DataTypes.h"

#include <sstream>

namespace {

using namespace prefstest;

class PrefsRedrawTest : public PrefsEditorFixture {
protected:
    struct Picture {
        Box area;
        std::vector<gui::Argb> argb;
    };
    Picture Take(const Box &area)
    {
        Picture p{area, {}};
        for (std::int32_t y = area.top; y < area.top + area.height; ++y)
            for (std::int32_t x = area.left; x < area.left + area.width; ++x)
                p.argb.push_back(gui::ReadPixelColour(gui::WindowRastPort(host_), x, y) | 0xFF000000u);
        return p;
    }
    // The first pixel that differs, or "" when none does.
    static std::string Differs(const Picture &got, const Picture &want)
    {
        for (std::size_t i = 0; i < got.argb.size() && i < want.argb.size(); ++i)
            if (got.argb[i] != want.argb[i]) {
                std::ostringstream s;
                s << std::hex << got.argb[i] << " for " << want.argb[i] << std::dec << " at "
                  << got.area.left + std::int32_t(i) % got.area.width << ","
                  << got.area.top + std::int32_t(i) / got.area.width;
                return s.str();
            }
        return got.argb.size() == want.argb.size() ? "" : "sizes";
    }
    // Pictures under build/test-artefacts for a look.
    static void Keep(const std::string &name, const Picture &p)
    {
        const fs::path dir = fs::path(TARNVALE_BUILD_DIR) / "test-artefacts";
        fs::create_directories(dir);
        (void)datatypes::WritePng((dir / name).string(), p.area.width, p.area.height, p.argb);
    }
    // The gadgets the shown page lets the keyboard reach, in their order.
    std::vector<Object *> Reachable()
    {
        ToolkitGuard g(Toolkit().lock);
        std::vector<Object *> all;
        CollectGadgets(*window_->window->layout, all);
        return all;
    }
    Object *Focus()
    {
        ToolkitGuard g(Toolkit().lock);
        return window_->window->focus;
    }
    // Until the editor has dealt with all input so far (a click on a tab
    // the page of which is up is not waited for), and done what it does
    // about it: a click on the window's edge takes the focus away, and two
    // Shift+Tabs after it bring it to the last gadget but one.
    void Settle()
    {
        ClickAt(2, 2);
        Key(0x42, kShift);
        Key(0x42, kShift);
        ASSERT_TRUE(testsupport::Eventually([&] { return Focus() == G(GID_Use); }));
    }
    static std::string Level(Object *slider)
    {
        ToolkitGuard g(Toolkit().lock);
        return LevelText(*slider);
    }
    static Box Grown(const Box &b, std::int32_t by) { return {b.left - by, b.top - by, b.width + 2 * by, b.height + 2 * by}; }
};

// Each check box of the pages where a ring was seen left behind: focused,
// then left with Tab, it looks as it did before it had the focus.
TEST_F(PrefsRedrawTest, ACheckBoxThatLosesTheFocusKeepsNothingOfItsRing)
{
    Start();
    struct Page {
        const char *name;
        std::int32_t main, gui;
    };
    const Page pages[] = {{"Program", 0, -1}, {"GUI-Windows", 1, 0}, {"GUI-Visualization", 1, 1},
                          {"Audio", 2, -1}, {"System", 3, -1}};
    int checked = 0;
    for (const Page &p : pages) {
        SCOPED_TRACE(p.name);
        ShowPage(GID_MainTabs, p.main);
        if (p.gui >= 0)
            ShowPage(GID_GuiTabs, p.gui);
        for (Object *box : Reachable()) {
            if (ClassOf(box) != ClassId::CheckBox || GetAttrNumber(GA_Disabled, box))
                continue; // a disabled one takes no focus
            // The focus far away, and the window drawn afresh.
            ASSERT_NO_FATAL_FAILURE(Settle());
            {
                ToolkitGuard g(Toolkit().lock);
                RenderWindow(*window_);
            }
            const Box area = Grown(BoxOf(box), 6);
            const Picture before = Take(area);
            ASSERT_TRUE(ActivateLayoutGadget(window_, box));
            ASSERT_NE(Differs(Take(area), before), "") << "the ring shows";
            Key(0x42); // Tab
            ASSERT_TRUE(testsupport::Eventually([&] { return Focus() != box; }));
            const Picture after = Take(area);
            const std::string diff = Differs(after, before);
            EXPECT_EQ(diff, "") << GetAttr(GA_Text, box)->text;
            if (checked == 0 || !diff.empty()) {
                Keep("PrefsRedraw-ring-before-" + std::to_string(checked) + ".png", before);
                Keep("PrefsRedraw-ring-after-" + std::to_string(checked) + ".png", after);
            }
            ++checked;
        }
    }
    EXPECT_GE(checked, 10);
    Click(GID_Cancel);
    EXPECT_EQ(Finish(), 0);
}

// A level text changed in place looks as a fresh draw of the window shows
// the new text: nothing of the old one is left, not even where a glyph of
// it reached past the slider.
TEST_F(PrefsRedrawTest, ALevelTextChangedInPlaceLeavesNothingOfTheOldText)
{
    Start();
    ShowPage(GID_MainTabs, 2);
    ASSERT_NO_FATAL_FAILURE(Settle());
    struct Case {
        PrefsGadgetId slider;
        std::int32_t from, to;
        const char *was, *is;
    };
    const Case cases[] = {
        {GID_Panning, 13, 0, "<C>", "L13"},
        {GID_Panning, 13, 26, "<C>", "R13"},
        {GID_Panning, 13, 1, "<C>", "L12"},
        {GID_Panning, 0, 13, "L13", "<C>"},
        {GID_Volume, 0, 12, "<MUTE>", "-13.5 dB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.was) + " to " + c.is);
        Object *slider = G(c.slider);
        // The slider's row with room on either side for any overhang.
        const Box b = BoxOf(slider);
        const Box area{b.left - 12, b.top - 4, b.width + 24, b.height + 8};
        SetGadgetAttrs(slider, host_, {{SLIDER_Level, c.from}});
        ASSERT_EQ(Level(slider), c.was);
        SetGadgetAttrs(slider, host_, {{SLIDER_Level, c.to}});
        ASSERT_EQ(Level(slider), c.is);
        const Picture inPlace = Take(area);
        {
            ToolkitGuard g(Toolkit().lock);
            RenderWindow(*window_);
        }
        const Picture fresh = Take(area);
        EXPECT_EQ(Differs(inPlace, fresh), "");
        {
            const std::string name = std::string("PrefsRedraw-level-") + std::to_string(c.slider) + "-" +
                                     std::to_string(c.from) + "-" + std::to_string(c.to);
            Keep(name + "-in-place.png", inPlace);
            Keep(name + "-fresh.png", fresh);
        }
    }
    Click(GID_Cancel);
    EXPECT_EQ(Finish(), 0);
}

} // namespace
