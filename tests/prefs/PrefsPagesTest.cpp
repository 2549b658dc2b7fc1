// The editor draws only the page it shows: a Program-page check box that
// makes the GUI page's skin gadgets change their state leaves every pixel
// but its own as it was, with the skinned interface chosen or the system
// style, clicked or worked from the keyboard, before and after the GUI page
// was looked at.
#include "prefs/PrefsEditorFixture.h"

#include "platform/datatypes/DataTypes.h"
#include "platform/gui/GuiInternal.h"

namespace {

using namespace prefstest;

constexpr std::uint16_t kPagesRawTab = 0x42, kPagesRawSpace = 0x40;

class PrefsPagesTest : public PrefsEditorFixture {
protected:
    std::vector<gui::Argb> Frame()
    {
        std::lock_guard lock(host_->lock);
        return host_->frame.pixels;
    }
    // The window's picture under build/test-artefacts, for a look.
    void Keep(const std::string &name)
    {
        const fs::path dir = fs::path(TARNVALE_BUILD_DIR) / "test-artefacts";
        fs::create_directories(dir);
        const gui::WindowBox b = gui::GetWindowBox(host_);
        std::vector<gui::Argb> pixels = Frame();
        for (gui::Argb &p : pixels)
            p |= 0xFF000000u;
        (void)datatypes::WritePng((dir / name).string(), b.width, b.height, pixels);
    }
    Object *Focus()
    {
        ToolkitGuard g(Toolkit().lock);
        return window_->window->focus;
    }
    // The gadget's box with its focus ring around it.
    Box Around(PrefsGadgetId id)
    {
        const Box b = BoxOf(G(id));
        const std::int32_t ring = style::kFocus + 1;
        return {b.left - ring, b.top - ring, b.width + 2 * ring, b.height + 2 * ring};
    }
};

TEST_F(PrefsPagesTest, AProgramPageCheckBoxDrawsNoOtherPage)
{
    enum class Way { Click, Keys };
    struct Case {
        bool skinned, guiPageSeen;
        Way way;
    } cases[] = {
        {true, false, Way::Click}, {true, true, Way::Click}, {true, false, Way::Keys},
        {false, false, Way::Click}, {false, true, Way::Click}, {false, false, Way::Keys},
    };
    for (const Case &c : cases) {
        const std::string name = std::string(c.skinned ? "skinned" : "system") + (c.guiPageSeen ? "-gui-seen" : "") +
                                 (c.way == Way::Keys ? "-keys" : "-click");
        SCOPED_TRACE(name);
        PrefsSettings s = testsupport::DefaultPrefs();
        s.SkinDisplay = c.skinned ? 1 : 0;
        WritePrefs("ENV:Tarnvale.prefs", s);
        Start();
        if (c.guiPageSeen) {
            ShowPage(GID_MainTabs, 1);
            ShowPage(GID_MainTabs, 0);
        }
        // Read ID3 Tag changes nothing else: once it has turned, the editor
        // has done all it was given before.
        Toggle(GID_LoadTagInfo);
        if (c.way == Way::Keys)
            for (int i = 0; i < 60 && Focus() != G(GID_Shuffle); ++i) {
                Object *was = Focus();
                Key(kPagesRawTab);
                ASSERT_TRUE(testsupport::Eventually([&] { return Focus() != was; }));
            }
        const std::vector<gui::Argb> before = Frame();
        const bool shuffled = GetAttrNumber(GA_Selected, G(GID_Shuffle)) != 0;
        if (c.way == Way::Keys) {
            ASSERT_EQ(Focus(), G(GID_Shuffle));
            Key(kPagesRawSpace);
        } else {
            Click(GID_Shuffle);
        }
        ASSERT_TRUE(testsupport::Eventually([&] { return (GetAttrNumber(GA_Selected, G(GID_Shuffle)) != 0) != shuffled; }));
        Toggle(GID_LoadTagInfo);
        const std::vector<gui::Argb> after = Frame();
        const std::int32_t width = gui::GetWindowBox(host_).width;
        const Box tabs = BoxOf(G(GID_MainTabs));
        const Box own[] = {Around(GID_Shuffle), Around(GID_LoadTagInfo)};
        std::string changed, aboveTabs;
        for (std::size_t i = 0; i < after.size() && i < before.size(); ++i) {
            const std::int32_t x = std::int32_t(i) % width, y = std::int32_t(i) / width;
            if (after[i] == before[i] || own[0].Contains(x, y) || own[1].Contains(x, y))
                continue;
            const std::string at = std::to_string(x) + "," + std::to_string(y);
            if (changed.empty())
                changed = at;
            if (y < tabs.top && aboveTabs.empty())
                aboveTabs = at;
        }
        EXPECT_EQ(after.size(), before.size());
        EXPECT_EQ(aboveTabs, "") << "above the tab strip";
        EXPECT_EQ(changed, "") << "beside the check boxes";
        Keep("Tarnvale-Prefs-Program-" + name + ".png");
        Click(GID_Cancel);
        EXPECT_EQ(Finish(), 0);
    }
}

} // namespace
