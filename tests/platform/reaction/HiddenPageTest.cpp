// A page set behind click tabs draws only the page it shows: a program
// setting a hidden page's gadgets, and keys meant for a field on a page
// turned away, leave the window as it was, whether the hidden page was
// shown before (its gadgets keep the boxes they had) or never (they have
// none).
#include "ReactionTestSupport.h"

#include <string>
#include <vector>

namespace {

using namespace reaction;

constexpr std::uint16_t kHiddenPageRawX = 0x32, kHiddenPageRawBackspace = 0x41;

class HiddenPageTest : public testsupport::ReactionFixture {
protected:
    void SetUp() override
    {
        testsupport::ReactionFixture::SetUp();
        for (const char *text : {"General", "Skins"})
            exec::AddTail(&tabNames, AllocClickTabNode({{TNA_Text, text}}));
        for (const char *text : {"<Base Skin>", "Neon"})
            exec::AddTail(&skinNames, AllocChooserNode({{CNA_Text, text}}));
        shuffle = NewObject(ClassId::CheckBox, {{GA_ID, 1}, {GA_Text, "_Shuffle"}, {GA_RelVerify, true}});
        name = NewObject(ClassId::String, {{GA_ID, 2}, {STRINGA_TextVal, "first page"}, {GA_TabCycle, true}});
        chooser = NewObject(ClassId::Chooser, {{GA_ID, 3}, {CHOOSER_Labels, &skinNames}, {CHOOSER_Selected, 0}});
        path = NewObject(ClassId::String, {{GA_ID, 4}, {STRINGA_TextVal, "Skins/"}, {GA_TabCycle, true}});
        sysFont = NewObject(ClassId::CheckBox, {{GA_ID, 5}, {GA_Text, "System font"}});
        skins = NewObject(ClassId::Layout, {{LAYOUT_Orientation, LAYOUT_ORIENT_VERT}, {LAYOUT_Label, "Skins"},
                                            {LAYOUT_AddChild, chooser},
                                            {CHILD_Label, NewObject(ClassId::Label, {{LABEL_Text, "Skin"}})},
                                            {LAYOUT_AddChild, path},
                                            {CHILD_Label, NewObject(ClassId::Label, {{LABEL_Text, "Path"}})},
                                            {LAYOUT_AddChild, sysFont}});
        Object *pages = NewObject(ClassId::Page, {
            {PAGE_Add, NewObject(ClassId::Layout, {{LAYOUT_Orientation, LAYOUT_ORIENT_VERT},
                                                   {LAYOUT_AddChild, shuffle}, {LAYOUT_AddChild, name}})},
            {PAGE_Add, NewObject(ClassId::Layout, {{LAYOUT_Orientation, LAYOUT_ORIENT_VERT}, {LAYOUT_AddChild, skins}})}});
        tabs = NewObject(ClassId::ClickTab, {{GA_ID, 9}, {CLICKTAB_Labels, &tabNames}, {CLICKTAB_PageGroup, pages}});
        ASSERT_NE(Open(NewObject(ClassId::Layout, {{LAYOUT_AddChild, tabs}}), 360, 260), nullptr);
    }
    void TearDown() override
    {
        DisposeObject(window);
        window = nullptr;
        testsupport::ReactionFixture::TearDown();
        while (exec::MinNode *n = exec::RemHead(&tabNames))
            FreeClickTabNode(static_cast<ClickTabNode *>(n));
        while (exec::MinNode *n = exec::RemHead(&skinNames))
            FreeChooserNode(static_cast<ChooserNode *>(n));
    }
    void Turn(std::int32_t page)
    {
        (void)SetAttrs(tabs, {{CLICKTAB_Current, page}});
        (void)Drain();
        ASSERT_EQ(GetAttrNumber(CLICKTAB_Current, tabs), page);
    }
    std::vector<gui::Argb> Frame()
    {
        std::lock_guard lock(host->lock);
        return host->frame.pixels;
    }
    // The first pixel that differs, as "x,y", or empty.
    std::string Changed(const std::vector<gui::Argb> &before)
    {
        const std::vector<gui::Argb> now = Frame();
        const std::int32_t width = gui::GetWindowBox(host).width;
        for (std::size_t i = 0; i < now.size() && i < before.size(); ++i)
            if (now[i] != before[i])
                return std::to_string(std::int32_t(i) % width) + "," + std::to_string(std::int32_t(i) / width);
        return now.size() == before.size() ? std::string() : std::string("size");
    }

    exec::List tabNames, skinNames;
    Object *tabs = nullptr, *shuffle = nullptr, *name = nullptr, *skins = nullptr, *chooser = nullptr,
           *path = nullptr, *sysFont = nullptr;
};

// What a program sets on the hidden page's gadgets shows once that page is
// turned to, and not before.
TEST_F(HiddenPageTest, SetsOnAHiddenPageDrawNothing)
{
    for (const bool shownBefore : {false, true}) {
        SCOPED_TRACE(shownBefore ? "the page was shown before" : "the page was never shown");
        if (shownBefore) {
            Turn(1);
            Turn(0);
        }
        const std::vector<gui::Argb> before = Frame();
        (void)SetAttrs(skins, {{GA_Disabled, true}});
        (void)SetAttrs(skins, {{GA_Disabled, false}});
        (void)SetGadgetAttrs(chooser, host, {{CHOOSER_Selected, 1}});
        (void)RefreshSetGadgetAttrs(path, host, {{STRINGA_TextVal, "Other/"}});
        (void)SetAttrs(sysFont, {{GA_Selected, true}});
        EXPECT_EQ(Changed(before), "");
        Keep(std::string("HiddenPage-sets-") + (shownBefore ? "shown" : "never") + ".png");
        Turn(1);
        EXPECT_EQ(GetAttrNumber(CHOOSER_Selected, chooser), 1);
        EXPECT_NE(Changed(before), "");
        Turn(0);
        (void)SetAttrs(chooser, {{CHOOSER_Selected, 0}});
        (void)SetAttrs(sysFont, {{GA_Selected, false}});
    }
}

// A field that had the keyboard when the program turned its page away
// takes no more keys: they neither draw it nor change its text.
TEST_F(HiddenPageTest, KeysForAFieldOnAPageTurnedAwayDoNothing)
{
    Turn(1);
    const Box p = BoxOf(path);
    Click(p.left + 4, p.top + p.height / 2);
    (void)Drain();
    Turn(0);
    const std::vector<gui::Argb> before = Frame();
    Key(kHiddenPageRawBackspace);
    Key(kHiddenPageRawX);
    (void)Drain();
    EXPECT_EQ(Changed(before), "");
    EXPECT_EQ(GetAttr(STRINGA_TextVal, path)->text, "Skins/");
}

} // namespace
