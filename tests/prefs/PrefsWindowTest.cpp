// The window's build, its lists, texts and menu, and every setting shown in
// its gadget and written back unchanged.
#include "prefs/PrefsEditorFixture.h"

#include "prefs/PrefsGadgetValues.h"
#include "prefs/PrefsTexts.h"
#include "prefs/SkinChooser.h"
#include "platform/gui/Menus.h"

#include <set>

namespace {

using namespace prefstest;
using testsupport::ChangedPrefs;
using testsupport::DefaultPrefs;

// Checks the preferences window at two levels. PrefsWindowBuild creates the window alone and reads
// its gadgets, lists and menu through the PrefsGadgets and PrefsWindow globals. PrefsRoundTrip
// instead writes a settings file, starts the editor on it, compares the gadgets, clicks Use and
// reads the file again. Labels and ExpectShown turn lists and gadgets into values that can be
// compared. A round trip depends on its order: the file is written before Start, and Finish comes
// before the result is read.
std::vector<std::string> Labels(const exec::List *list)
{
    std::vector<std::string> out;
    // A null text marks the end of the list: with three entries, indexes 0 to 2 give text and
    // index 3 stops the loop.
    for (std::int32_t i = 0; const char *text = ChooserLabelText(list, i); ++i)
        out.emplace_back(text);
    return out;
}

// The window built directly, without the program around it.
class PrefsWindowBuild : public PrefsEditorFixture {
protected:
    void SetUp() override
    {
        PrefsEditorFixture::SetUp();
        screen_ = gui::LockPubScreen("");
        ASSERT_NE(screen_, nullptr);
        built_ = CreatePrefsWindow(screen_, nullptr, "");
        ASSERT_NE(built_, nullptr);
    }
    void TearDown() override
    {
        // Reverse of SetUp: the window goes before the screen it was created on is unlocked.
        DisposePrefsWindow(built_);
        gui::UnlockPubScreen(screen_);
        PrefsEditorFixture::TearDown();
    }
    // Both stay null until SetUp fills them; a failed ASSERT there keeps the test body from
    // running.
    gui::Screen *screen_ = nullptr;
    Object *built_ = nullptr;
};

TEST_F(PrefsWindowBuild, EverySlotIsFilledAndReportsItsNumber)
{
    for (std::size_t id = 0; id < kPrefsGadgetCount; ++id) {
        SCOPED_TRACE(id);
        ASSERT_NE(PrefsGadgets[id], nullptr);
        // These three containers are left out of the number check, but they must still be
        // non-null, which the ASSERT above has already settled.
        if (id == GID_MainPages || id == GID_GuiPages || id == GID_SkinGroup)
            continue;
        // The -1 passed here equals no slot number, whereas 0 would match the first slot.
        EXPECT_EQ(GetAttrNumber(GA_ID, PrefsGadgets[id], -1), std::int64_t(id));
    }
    EXPECT_EQ(ClassOf(G(GID_MainPages)), ClassId::Page);
    EXPECT_EQ(ClassOf(G(GID_SkinGroup)), ClassId::Layout);
    EXPECT_EQ(GetAttrNumber(CLICKTAB_Current, G(GID_MainTabs)), 0);
    EXPECT_EQ(GetAttrNumber(CLICKTAB_Current, G(GID_GuiTabs)), 0);
    EXPECT_EQ(GetAttr(WA_Title, built_)->text, "Tarnvale Preferences");
    // Panning has 27 positions, 0 to 26, with the centre at 13; FormatPanLabel's texts depend on
    // the same range.
    EXPECT_EQ(GetAttrNumber(SLIDER_Max, G(GID_Panning)), 26);
    EXPECT_EQ(GetAttrNumber(SLIDER_Min, G(GID_MainPriority)), -25);
    EXPECT_EQ(GetAttrNumber(SLIDER_Max, G(GID_AhiUnit)), 3);
}

TEST_F(PrefsWindowBuild, ListsHoldTheBuiltInTexts)
{
    const auto &l = PrefsWindow.Lists;
    EXPECT_EQ(Labels(l[LIST_ColourMode]), (std::vector<std::string>{"Fire", "Normal"}));
    EXPECT_EQ(Labels(l[LIST_PlayBuf]), (std::vector<std::string>{"1/20 s", "1/10 s", "1/5 s", "1/2 s", "1 s"}));
    EXPECT_EQ(Labels(l[LIST_LoadBuf]),
              (std::vector<std::string>{"16 KB", "32 KB", "64 KB", "128 KB", "256 KB", "As File"}));
    EXPECT_EQ(Labels(l[LIST_VisMode]),
              (std::vector<std::string>{"Off", "Scroll Text Only", "Level Meters", "Spectrum", "Spectrum + Peaks"}));
    EXPECT_EQ(Labels(l[LIST_MpegEngine]), (std::vector<std::string>{"mpega", "internal"}));
    EXPECT_EQ(Labels(l[LIST_ScanMethod]).size(), 4u);
    std::vector<std::pair<std::string, std::int32_t>> tabs;
    // The cast is valid because the nodes of a tab list are ClickTabNode. Text and number are
    // compared together, so moving a tab without renumbering it fails here.
    for (exec::Node *n = exec::GetHead(l[LIST_MainTabs]); n; n = exec::GetSucc(n))
        tabs.emplace_back(static_cast<ClickTabNode *>(n)->text, static_cast<ClickTabNode *>(n)->number);
    EXPECT_EQ(tabs, (std::vector<std::pair<std::string, std::int32_t>>{
                        {"Program", 0}, {"GUI", 1}, {"Audio", 2}, {"System", 3}, {"Decoder", 4}}));
    EXPECT_STREQ(ChooserLabelText(l[LIST_DoubleClick], 0), "Loads File");
    // A null list gives a null text, the same answer as an index past the end.
    EXPECT_EQ(ChooserLabelText(nullptr, 0), nullptr);
}

// An action is the item's position plus one, and separator bars carry 0. "Save Settings" is at
// position 3, so its action is 4; the bar before it at position 2 uses up a number without having
// an action. Inserting or moving an item therefore shifts the actions of those after it.
TEST_F(PrefsWindowBuild, MenuActionsAreTheItemPositions)
{
    gui::MenuStrip *strip = PrefsWindow.Menu;
    ASSERT_NE(strip, nullptr);
    std::vector<std::uintptr_t> actions;
    std::vector<std::string> labels;
    for (std::uint16_t item = 0; item < 10; ++item) {
        const std::uint16_t code = gui::FULLMENUNUM(0, item, gui::NOSUB);
        // The user data is a small integer stored in a pointer, so it is converted back and must
        // not be dereferenced.
        actions.push_back(reinterpret_cast<std::uintptr_t>(gui::ItemUserData(strip, code)));
        gui::MenuItem *i = gui::ItemAddress(strip, code);
        // An item with a command key is written as label, slash, key, such as "Quit/Q"; a bar
        // becomes "-".
        labels.push_back(i && !i->bar ? i->label + (i->commKey ? std::string("/") + i->commKey : "") : "-");
    }
    EXPECT_EQ(actions, (std::vector<std::uintptr_t>{1, 2, 0, 4, 5, 0, 7, 0, 9, 10}));
    EXPECT_EQ(labels, (std::vector<std::string>{"Restore Saved Settings", "Reset To Defaults", "-", "Save Settings/S",
                                                "Use Settings/U", "-", "About.../?", "-", "Iconify/I", "Quit/Q"}));
    EXPECT_EQ(strip->menus.at(0).title, "Project");
}

// The result 0 stands both for the first entry and for "not found", so an unknown name falls back
// to the built-in skin. Case is ignored: "BETA" finds "beta" at index 2. An empty or null list
// also gives 0.
TEST(PrefsChooserLabels, FindComparesFromTheSecondEntryOn)
{
    exec::List *list = new exec::List;
    EXPECT_EQ(FindChooserLabel(list, "x"), 0);
    ASSERT_NE(AddChooserLabel(list, "<Base Skin>"), nullptr);
    EXPECT_EQ(FindChooserLabel(list, "<Base Skin>"), 0);
    ASSERT_NE(AddChooserLabel(list, "alpha"), nullptr);
    ASSERT_NE(AddChooserLabel(list, "beta"), nullptr);
    EXPECT_EQ(FindChooserLabel(list, "BETA"), 2);
    EXPECT_EQ(FindChooserLabel(list, "alpha"), 1);
    EXPECT_EQ(FindChooserLabel(list, "<base skin>"), 0);
    EXPECT_EQ(FindChooserLabel(list, "gamma"), 0);
    EXPECT_EQ(FindChooserLabel(nullptr, "beta"), 0);
    EXPECT_STREQ(ChooserLabelText(list, 0), "<Base Skin>");
    EXPECT_EQ(ChooserLabelText(list, 3), nullptr);
    // The list came from new and is handed over here with no delete after it, so it must not be
    // used past this call.
    FreeChooserLabels(list);
}

TEST(PrefsLevelTexts, VolumeAndPanning)
{
    // Level 0 is mute; above it the text is (level - 21) * 1.5 dB. Level 1 gives -20 * 1.5 = -30.0
    // dB, and level 25 gives 4 * 1.5 = 6.0 dB.
    const std::pair<std::int32_t, const char *> volume[] = {
        {0, "<MUTE>"}, {1, "-30.0 dB"}, {2, "-28.5 dB"}, {20, "-1.5 dB"}, {21, "0.0 dB"}, {22, "1.5 dB"}, {25, "6.0 dB"}};
    for (auto [level, text] : volume)
        EXPECT_EQ(FormatVolumeLabel(level), text) << level;
    // The text counts steps away from 13: level 12 is one step left, "L1", and level 26 is
    // thirteen steps right, "R13".
    const std::pair<std::int32_t, const char *> pan[] = {{0, "L13"}, {12, "L1"}, {13, "<C>"}, {14, "R1"}, {26, "R13"}};
    for (auto [level, text] : pan)
        EXPECT_EQ(FormatPanLabel(level), text) << level;
}

// Each gadget shows its field of a record with every key changed.
void ExpectShown(const PrefsSettings &s)
{
    auto sel = [](PrefsGadgetId id) { return GetAttrNumber(GA_Selected, PrefsGadgets[id]); };
    auto idx = [](PrefsGadgetId id) { return GetAttrNumber(CHOOSER_Selected, PrefsGadgets[id]); };
    auto lvl = [](PrefsGadgetId id) { return GetAttrNumber(SLIDER_Level, PrefsGadgets[id]); };
    auto dir = [](PrefsGadgetId id) { return GetAttr(GETFILE_Drawer, PrefsGadgets[id])->text; };
    // Reduces a masked bit to 0 or 1, because the gadgets report 1 for selected whatever the bit's
    // position in Flags.
    auto flag = [&](uint32_t bit) { return std::int64_t((s.Flags & bit) != 0); };
    EXPECT_EQ(sel(GID_MultipleInstances), s.MultipleInstances);
    EXPECT_EQ(idx(GID_DoubleClick), s.DblClickPlay);
    EXPECT_EQ(idx(GID_SaveFormat), s.ListSaveFormat);
    EXPECT_EQ(idx(GID_ScanMethod), s.ListScanMethod);
    EXPECT_EQ(sel(GID_FileAutoPlay), s.FileAutoPlay);
    EXPECT_EQ(sel(GID_ListAutoPlay), s.ListAutoPlay);
    EXPECT_EQ(sel(GID_Shuffle), flag(SettingsFlags::Shuffle));
    EXPECT_EQ(sel(GID_Repeat), flag(SettingsFlags::Repeat));
    EXPECT_EQ(sel(GID_RepeatTrack), flag(SettingsFlags::RepeatTrack));
    EXPECT_EQ(sel(GID_LoadTagInfo), s.LoadTagInfo);
    // This flag is shown in a chooser, not a check box, so the bit serves as the index 0 or 1.
    EXPECT_EQ(idx(GID_TimeDisplay), flag(SettingsFlags::ShowRemain));
    EXPECT_EQ(lvl(GID_Volume), s.Volume);
    // Level 21 is 0.0 dB, so the limit removes the four amplifying steps up to 25.
    EXPECT_EQ(GetAttrNumber(SLIDER_Max, PrefsGadgets[GID_Volume]), s.LimitVolume ? 21 : 25);
    EXPECT_EQ(lvl(GID_Panning), s.Panning);
    EXPECT_EQ(sel(GID_LimitVolume), s.LimitVolume);
    EXPECT_EQ(sel(GID_UseEq), flag(SettingsFlags::EqOn));
    EXPECT_EQ(lvl(GID_AhiUnit), s.AHIUnit);
    EXPECT_EQ(sel(GID_KeepAhiOpen), s.KeepAHIOpen);
    EXPECT_EQ(sel(GID_SwapChannels), s.SwapAHIChannels);
    EXPECT_EQ(sel(GID_UseSkin), s.SkinDisplay);
    EXPECT_EQ(sel(GID_SysFont), s.SkinSysFont);
    EXPECT_EQ(sel(GID_MoreAiss), s.ReActionAISS);
    EXPECT_EQ(sel(GID_ShowEq), flag(SettingsFlags::ShowEQ));
    EXPECT_EQ(sel(GID_ShowPl), flag(SettingsFlags::ShowPL));
    EXPECT_EQ(sel(GID_Backdrop), flag(SettingsFlags::Backdrop));
    EXPECT_EQ(sel(GID_FixedPos), flag(SettingsFlags::FixedPos));
    EXPECT_EQ(idx(GID_VisMode), s.VisMode);
    EXPECT_EQ(idx(GID_VisResolution), s.VisResolution);
    // The stored speed counts from 1 and the chooser from 0, so speed 1 is shown as index 0.
    EXPECT_EQ(idx(GID_VisSpeed), s.VisSpeed - 1);
    EXPECT_EQ(idx(GID_VisColour), s.VisColorMode);
    EXPECT_EQ(sel(GID_VisKeep), s.VisKeep);
    EXPECT_EQ(sel(GID_VisFreeze), s.VisFreeze);
    EXPECT_EQ(idx(GID_LoadBuf), s.LoadBuf);
    EXPECT_EQ(idx(GID_PlayBuf), s.PlayBuf);
    EXPECT_EQ(sel(GID_AsyncIo), s.AsyncIO);
    EXPECT_EQ(lvl(GID_MainPriority), s.MainPriority);
    EXPECT_EQ(lvl(GID_PlayPriority), s.PlayPriority);
    EXPECT_EQ(lvl(GID_VisPriority), s.VisPriority);
    EXPECT_EQ(dir(GID_PluginPath), s.PluginPath);
    EXPECT_EQ(dir(GID_FilePath), s.FilePath);
    EXPECT_EQ(dir(GID_RecPath), s.RecPath);
    EXPECT_EQ(dir(GID_SkinPath), s.SkinPath);
    EXPECT_EQ(GetAttr(STRINGA_TextVal, PrefsGadgets[GID_FilePattern])->text, s.FilePattern);
    EXPECT_EQ(idx(GID_MpegEngine), s.MpegEngine);
    const std::int64_t skin = idx(GID_SkinName);
    // Index 0 would mean the name was not found, so the caller must place the skin in SkinPath
    // before Start. A failure here leaves this function but not the calling test, and skips the
    // checks below.
    ASSERT_GT(skin, 0);
    EXPECT_STREQ(ChooserLabelText(PrefsWindow.Lists[LIST_Skins], std::int32_t(skin)), s.SkinName.c_str());
    // The skin rule follows SkinDisplay.
    for (PrefsGadgetId id : {GID_Backdrop, GID_FixedPos, GID_SysFont, GID_SkinGroup, GID_SkinName})
        EXPECT_EQ(GetAttrNumber(GA_Disabled, PrefsGadgets[id]), s.SkinDisplay == 0) << id;
    // Enabled exactly when the skin gadgets above are disabled.
    EXPECT_EQ(GetAttrNumber(GA_Disabled, PrefsGadgets[GID_MoreAiss]), s.SkinDisplay != 0);
}

class PrefsRoundTrip : public PrefsEditorFixture {
protected:
    std::string VolumeText()
    {
        // The editor is running when this is called, so the lock is held while the gadget is read
        // directly.
        ToolkitGuard g(Toolkit().lock);
        return LevelText(*G(GID_Volume));
    }
};

// Every key changed, for the first instance and the further ones: shown in
// the gadgets and, after Use, written back byte for byte.
TEST_F(PrefsRoundTrip, EveryKeyIsShownAndWrittenBackUnchanged)
{
    const fs::path skins = root_.Path() / "skins";
    fs::create_directories(skins);
    for (int n = 0; n <= 9; ++n) {
        SCOPED_TRACE(n);
        // The first instance uses the plain file name; the others append their number, 1 to 9,
        // which CONFIGNUM also passes to the editor.
        const std::string suffix = n == 0 ? "" : std::to_string(n);
        PrefsSettings s = ChangedPrefs(n);
        s.SkinPath = skins.string();
        // An entry with this name must exist in the drawer, or the chooser would fall back to the
        // built-in skin and the name would not survive.
        testsupport::WriteFile(skins / (s.SkinName + ".wsz"), "PK");
        WritePrefs("ENV:Tarnvale.prefs" + suffix, s);
        // The saved copy holds different settings, so the last check of the pass would notice if
        // Use wrote there too.
        WritePrefs("ENVARC:Tarnvale.prefs" + suffix, DefaultPrefs());
        // Taken before Start, because Use writes to this same file.
        const std::string bytes = testsupport::ReadFile(HostPath("ENV:Tarnvale.prefs" + suffix));
        Start(n == 0 ? std::vector<std::string>{} : std::vector<std::string>{"CONFIGNUM=" + suffix});
        ExpectShown(s);
        Click(GID_Use);
        EXPECT_EQ(Finish(), 0);
        EXPECT_EQ(testsupport::ReadFile(HostPath("ENV:Tarnvale.prefs" + suffix)), bytes);
        EXPECT_EQ(ReadPrefs("ENVARC:Tarnvale.prefs" + suffix), DefaultPrefs());
    }
}

// PlayBuf 5 and 6 have no entry in the list; they are written back as they
// were unless the user picks another entry.
TEST_F(PrefsRoundTrip, PlaybackBufferBeyondTheListSurvives)
{
    PrefsSettings s = DefaultPrefs();
    // The list ends at index 4, "1 s", so the chooser's own selection cannot carry this value.
    s.PlayBuf = 6;
    WritePrefs("ENV:Tarnvale.prefs", s);
    Start();
    Click(GID_Use);
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(ReadPrefs("ENV:Tarnvale.prefs").PlayBuf, 6);
}

// The volume limit: a level above 21 comes down to 21 with the limit on.
TEST_F(PrefsRoundTrip, VolumeLimitLowersTheShownVolume)
{
    PrefsSettings s = DefaultPrefs();
    s.LimitVolume = 1;
    s.Volume = 25;
    WritePrefs("ENV:Tarnvale.prefs", s);
    Start();
    EXPECT_EQ(GetAttrNumber(SLIDER_Max, G(GID_Volume)), 21);
    EXPECT_EQ(GetAttrNumber(SLIDER_Level, G(GID_Volume)), 21);
    EXPECT_EQ(VolumeText(), "0.0 dB");
    Click(GID_Use);
    EXPECT_EQ(Finish(), 0);
    // The lowered level is written even though the slider was not touched.
    EXPECT_EQ(ReadPrefs("ENV:Tarnvale.prefs").Volume, 21);

    // The record still holds volume 25, so this replaces the 21 just written; without the limit
    // the full level is shown.
    s.LimitVolume = 0;
    WritePrefs("ENV:Tarnvale.prefs", s);
    Start();
    EXPECT_EQ(GetAttrNumber(SLIDER_Max, G(GID_Volume)), 25);
    EXPECT_EQ(VolumeText(), "6.0 dB");
    gui::PostCloseWindow(host_);
    EXPECT_EQ(Finish(), 0);
}

// A skin name not in the skin drawer selects the built-in skin and is
// written as "<Base Skin>"; a listed one in another case is written as
// listed.
TEST_F(PrefsRoundTrip, SkinSelectionFollowsTheList)
{
    const fs::path skins = root_.Path() / "skins";
    // A drawer holding a main picture counts as a skin, so the list becomes "<Base Skin>",
    // "Classic".
    MakeFile(skins / "Classic" / "main.bmp");
    struct Case {
        const char *stored, *written;
        std::int64_t index;
    };
    // "CLASSIC" matches index 1 without regard to case, and the label's own spelling is what gets
    // written.
    const Case cases[] = {{"Nowhere", "<Base Skin>", 0}, {"CLASSIC", "Classic", 1}, {"<Base Skin>", "<Base Skin>", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        PrefsSettings s = DefaultPrefs();
        s.SkinPath = skins.string();
        s.SkinName = c.stored;
        WritePrefs("ENV:Tarnvale.prefs", s);
        Start();
        EXPECT_EQ(GetAttrNumber(CHOOSER_Selected, G(GID_SkinName)), c.index);
        Click(GID_Use);
        EXPECT_EQ(Finish(), 0);
        EXPECT_EQ(ReadPrefs("ENV:Tarnvale.prefs").SkinName, c.written);
    }
}

} // namespace
