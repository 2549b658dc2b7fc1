// The editor driven with injected input: each page's gadgets change the
// written file, the ways of leaving, the menu, the dependent gadgets, and
// the application's messages.
#include "prefs/PrefsEditorFixture.h"

#include "platform/application/Application.h"
#include "support/LayoutFaults.h"
#include "support/ScriptedRequesters.h"

namespace {

using namespace prefstest;
using testsupport::ChangedPrefs;
using testsupport::DefaultPrefs;

using PrefsLoopTest = PrefsEditorFixture;

// How the editor is left, and what it writes then.
TEST_F(PrefsLoopTest, WaysOfLeaving)
{
    enum class Writes { Nothing, Env, Both };
    struct Case {
        const char *what;
        std::function<void(PrefsLoopTest &)> act;
        Writes writes;
    };
    const Case cases[] = {
        {"close gadget", [](PrefsLoopTest &t) { gui::PostCloseWindow(t.host_); }, Writes::Nothing},
        {"Cancel", [](PrefsLoopTest &t) { t.Click(GID_Cancel); }, Writes::Nothing},
        {"Esc", [](PrefsLoopTest &t) { t.Key(kEsc); }, Writes::Nothing},
        {"Quit menu", [](PrefsLoopTest &t) { t.Key(0x10, kAmiga); }, Writes::Nothing},
        {"Ctrl-C", [](PrefsLoopTest &) { exec::Signal(PrefsProgram.Task.load(), exec::SIGBREAKF_CTRL_C); },
         Writes::Nothing},
        {"quit message",
         [](PrefsLoopTest &) { application::SendApplicationMessage(PrefsProgram.AppId, application::APPLIBMT_Quit); },
         Writes::Nothing},
        {"quit-at-once message",
         [](PrefsLoopTest &) { application::SendApplicationMessage(PrefsProgram.AppId, application::APPLIBMT_ForceQuit); },
         Writes::Nothing},
        {"Use button", [](PrefsLoopTest &t) { t.Click(GID_Use); }, Writes::Env},
        {"Use menu", [](PrefsLoopTest &t) { t.Key(0x16, kAmiga); }, Writes::Env},
        {"Save button", [](PrefsLoopTest &t) { t.Click(GID_Save); }, Writes::Both},
        {"Save menu", [](PrefsLoopTest &t) { t.Key(0x21, kAmiga); }, Writes::Both},
        {"Use from the pointer's menu", [](PrefsLoopTest &t) { t.PickMenu({MENU_Use}); }, Writes::Env},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(HostPath("ENV:Tarnvale.prefs"));
        fs::remove(HostPath("ENVARC:Tarnvale.prefs"));
        Start();
        EXPECT_NE(PrefsProgram.AppId, 0u);
        c.act(*this);
        EXPECT_EQ(Finish(), 0);
        EXPECT_EQ(Exists("ENV:Tarnvale.prefs"), c.writes != Writes::Nothing);
        EXPECT_EQ(Exists("ENVARC:Tarnvale.prefs"), c.writes == Writes::Both);
    }
}

// Esc with a qualifier held does nothing.
TEST_F(PrefsLoopTest, EscWithShiftDoesNothing)
{
    Start();
    Key(kEsc, kShift);
    Toggle(GID_MultipleInstances);
    Click(GID_Use);
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(ReadPrefs("ENV:Tarnvale.prefs").MultipleInstances, 1);
}

// Program page.
TEST_F(PrefsLoopTest, ProgramPageGadgetsChangeTheFile)
{
    Start();
    Toggle(GID_MultipleInstances);
    Choose(GID_DoubleClick, 0);
    Choose(GID_SaveFormat, 1);
    Choose(GID_ScanMethod, 3);
    Toggle(GID_FileAutoPlay);
    Toggle(GID_ListAutoPlay);
    Toggle(GID_Shuffle);
    Toggle(GID_Repeat);
    Toggle(GID_LoadTagInfo);
    Click(GID_Save);
    EXPECT_EQ(Finish(), 0);
    PrefsSettings expected = DefaultPrefs();
    expected.MultipleInstances = 1;
    expected.DblClickPlay = 0;
    expected.ListSaveFormat = 1;
    expected.ListScanMethod = 3;
    expected.FileAutoPlay = 1;
    expected.ListAutoPlay = 1;
    expected.Flags |= SettingsFlags::Shuffle | SettingsFlags::Repeat;
    expected.LoadTagInfo = 0;
    EXPECT_EQ(ReadPrefs("ENV:Tarnvale.prefs"), expected);
    EXPECT_EQ(ReadPrefs("ENVARC:Tarnvale.prefs"), expected);
}

// Repeat Track excludes Repeat Playlist and Shuffle; those two exclude only it.
TEST_F(PrefsLoopTest, RepeatTrackExcludesTheOtherModes)
{
    Start();
    Toggle(GID_Shuffle);
    Toggle(GID_Repeat);
    Toggle(GID_RepeatTrack);
    ASSERT_TRUE(testsupport::Eventually([&] {
        return GetAttrNumber(GA_Selected, G(GID_Shuffle)) == 0 && GetAttrNumber(GA_Selected, G(GID_Repeat)) == 0;
    }));
    Toggle(GID_Shuffle);
    ASSERT_TRUE(testsupport::Eventually([&] { return GetAttrNumber(GA_Selected, G(GID_RepeatTrack)) == 0; }));
    EXPECT_EQ(GetAttrNumber(GA_Selected, G(GID_Repeat)), 0);
    Click(GID_Use);
    EXPECT_EQ(Finish(), 0);
    const uint32_t modes = SettingsFlags::Repeat | SettingsFlags::Shuffle | SettingsFlags::RepeatTrack;
    EXPECT_EQ(ReadPrefs("ENV:Tarnvale.prefs").Flags & modes, SettingsFlags::Shuffle);
}

// GUI page, Windows: the switches, the skin rule, the skin drawer and name.
TEST_F(PrefsLoopTest, WindowsPageGadgetsChangeTheFile)
{
    const fs::path skins = root_.Path() / "skins";
    MakeFile(skins / "Neon.wsz");
    MakeFile(skins / "Classic" / "main.png");
    Start();
    ShowPage(GID_MainTabs, 1);
    EXPECT_EQ(GetAttrNumber(GA_Disabled, G(GID_MoreAiss)), 1);
    Toggle(GID_ShowEq);
    Toggle(GID_ShowPl);
    Toggle(GID_Backdrop);
    Toggle(GID_FixedPos);
    // A new skin drawer lists its skins and selects the built-in one.
    testsupport::ScriptAslAnswer({true, skins.string(), {}, ""});
    Click(GID_SkinPath);
    ASSERT_TRUE(testsupport::Eventually([&] { return GetAttr(GETFILE_Drawer, G(GID_SkinPath))->text == skins.string(); }));
    // The editor handles its input in order: once this toggle shows, the
    // skin list it rebuilt for the drawer is complete and safe to read.
    Toggle(GID_SysFont);
    EXPECT_EQ(CountChooserLabels(PrefsWindow.Lists[LIST_Skins]), 3);
    EXPECT_EQ(GetAttrNumber(CHOOSER_Selected, G(GID_SkinName)), 0);
    ASSERT_FALSE(testsupport::AslRequestsSeen().empty());
    EXPECT_TRUE(testsupport::AslRequestsSeen().back().drawersOnly);
    EXPECT_EQ(testsupport::AslRequestsSeen().back().titleText, "Select Path");
    Choose(GID_SkinName, 2);
    // Use Skin off: the skin gadgets are disabled, "Use more AISS" enabled.
    Toggle(GID_UseSkin);
    ASSERT_TRUE(testsupport::Eventually([&] { return GetAttrNumber(GA_Disabled, G(GID_MoreAiss)) == 0; }));
    for (PrefsGadgetId id : {GID_Backdrop, GID_FixedPos, GID_SysFont, GID_SkinName, GID_SkinPath})
        EXPECT_EQ(GetAttrNumber(GA_Disabled, G(id)), 1) << id;
    Toggle(GID_MoreAiss);
    Click(GID_Use);
    EXPECT_EQ(Finish(), 0);
    PrefsSettings expected = DefaultPrefs();
    expected.Flags = SettingsFlags::Backdrop | SettingsFlags::FixedPos;
    expected.SkinSysFont = 1;
    expected.SkinPath = skins.string();
    expected.SkinName = "Neon";
    expected.SkinDisplay = 0;
    expected.ReActionAISS = 0;
    EXPECT_EQ(ReadPrefs("ENV:Tarnvale.prefs"), expected);
}

// A path typed into Skin Path stays in the field: "s" (Save's key) and
// Return belong to the field while it edits. Return lists the drawer's
// skins; the editor stays open until Use, which keeps the typed path.
TEST_F(PrefsLoopTest, SkinPathTakesATypedPathWithShortcutLettersInIt)
{
    const fs::path skins = root_.Path() / "skins";
    MakeFile(skins / "Neon.wsz");
    Start();
    ShowPage(GID_MainTabs, 1);
    const Box b = BoxOf(G(GID_SkinPath));
    ClickAt(b.left + 4, b.top + b.height / 2);
    Key(0x20, kCtrl); // select all: typing replaces it
    for (const char c : skins.string()) {
        const std::pair<std::uint16_t, bool> key = RawKeyFor(c);
        ASSERT_NE(key.first, 0xFF) << c;
        Key(key.first, key.second ? kShift : 0xFF);
    }
    Key(0x44);
    // The editor handles its input in order: once this toggle shows, every
    // key has been handled and the skin list it rebuilt is safe to read.
    ASSERT_NE(PrefsProgram.Window.load(), nullptr) << "the editor ended";
    Toggle(GID_SysFont);
    ASSERT_NE(PrefsProgram.Window.load(), nullptr) << "the editor ended";
    EXPECT_EQ(CountChooserLabels(PrefsWindow.Lists[LIST_Skins]), 2);
    EXPECT_EQ(GetAttr(GETFILE_Drawer, G(GID_SkinPath))->text, skins.string());
    EXPECT_TRUE(testsupport::AslRequestsSeen().empty());
    Click(GID_Use);
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(ReadPrefs("ENV:Tarnvale.prefs").SkinPath, skins.string());
}

// GUI page, Visualization.
TEST_F(PrefsLoopTest, VisualizationPageGadgetsChangeTheFile)
{
    Start();
    ShowPage(GID_MainTabs, 1);
    ShowPage(GID_GuiTabs, 1);
    Choose(GID_VisMode, 4);
    Choose(GID_VisResolution, 2);
    Choose(GID_VisSpeed, 1);
    Choose(GID_VisColour, 0);
    Choose(GID_TimeDisplay, 1);
    Toggle(GID_VisKeep);
    Toggle(GID_VisFreeze);
    Click(GID_Use);
    EXPECT_EQ(Finish(), 0);
    PrefsSettings expected = DefaultPrefs();
    expected.VisMode = 4;
    expected.VisResolution = 2;
    expected.VisSpeed = 2;
    expected.VisColorMode = 0;
    expected.Flags |= SettingsFlags::ShowRemain;
    expected.VisKeep = 0;
    expected.VisFreeze = 0;
    EXPECT_EQ(ReadPrefs("ENV:Tarnvale.prefs"), expected);
}

// Audio page, with the volume limit moving the slider's maximum.
TEST_F(PrefsLoopTest, AudioPageGadgetsChangeTheFile)
{
    Start();
    ShowPage(GID_MainTabs, 2);
    Slide(GID_Volume, 24);
    Toggle(GID_LimitVolume);
    ASSERT_TRUE(testsupport::Eventually([&] { return GetAttrNumber(SLIDER_Max, G(GID_Volume)) == 21; }));
    EXPECT_EQ(GetAttrNumber(SLIDER_Level, G(GID_Volume)), 21);
    Toggle(GID_LimitVolume);
    ASSERT_TRUE(testsupport::Eventually([&] { return GetAttrNumber(SLIDER_Max, G(GID_Volume)) == 25; }));
    Toggle(GID_LimitVolume);
    // The slide is aimed at the knob and scale of the limited slider.
    ASSERT_TRUE(testsupport::Eventually([&] { return GetAttrNumber(SLIDER_Max, G(GID_Volume)) == 21; }));
    Slide(GID_Volume, 9);
    Slide(GID_Panning, 20);
    Slide(GID_AhiUnit, 2);
    Toggle(GID_UseEq);
    Toggle(GID_KeepAhiOpen);
    Toggle(GID_SwapChannels);
    Click(GID_Use);
    EXPECT_EQ(Finish(), 0);
    PrefsSettings expected = DefaultPrefs();
    expected.Volume = 9;
    expected.LimitVolume = 1;
    expected.Panning = 20;
    expected.AHIUnit = 2;
    expected.Flags |= SettingsFlags::EqOn;
    expected.KeepAHIOpen = 0;
    expected.SwapAHIChannels = 1;
    EXPECT_EQ(ReadPrefs("ENV:Tarnvale.prefs"), expected);
}

// System page: buffers, priorities, the three drawers and the pattern.
TEST_F(PrefsLoopTest, SystemPageGadgetsChangeTheFile)
{
    Start();
    ShowPage(GID_MainTabs, 3);
    Choose(GID_LoadBuf, 5);
    Choose(GID_PlayBuf, 0);
    Toggle(GID_AsyncIo);
    Slide(GID_MainPriority, -7);
    Slide(GID_PlayPriority, 25);
    Slide(GID_VisPriority, 0);
    testsupport::ScriptAslAnswer({true, "/plugins/here", {}, ""});
    Click(GID_PluginPath);
    ASSERT_TRUE(testsupport::Eventually([&] { return GetAttr(GETFILE_Drawer, G(GID_PluginPath))->text == "/plugins/here"; }));
    testsupport::ScriptAslAnswer({false, "/not/taken", {}, ""});
    Click(GID_FilePath);
    testsupport::ScriptAslAnswer({true, "/recordings", {}, ""});
    Click(GID_RecPath);
    ASSERT_TRUE(testsupport::Eventually([&] { return GetAttr(GETFILE_Drawer, G(GID_RecPath))->text == "/recordings"; }));
    EXPECT_EQ(testsupport::AslRequestsSeen().size(), 3u);
    // The pattern: the end of the text, nine back spaces, then "mp".
    const Box b = BoxOf(G(GID_FilePattern));
    ClickAt(b.left + b.width - 4, b.top + b.height / 2);
    for (int i = 0; i < 9; ++i)
        Key(0x41);
    Key(0x37);
    Key(0x19);
    Key(0x44);
    ASSERT_TRUE(testsupport::Eventually([&] { return GetAttr(STRINGA_TextVal, G(GID_FilePattern))->text == "mp"; }));
    Click(GID_Use);
    EXPECT_EQ(Finish(), 0);
    PrefsSettings expected = DefaultPrefs();
    expected.LoadBuf = 5;
    expected.PlayBuf = 0;
    expected.AsyncIO = 1;
    expected.MainPriority = -7;
    expected.PlayPriority = 25;
    expected.VisPriority = 0;
    expected.PluginPath = "/plugins/here";
    expected.RecPath = "/recordings";
    expected.FilePattern = "mp";
    EXPECT_EQ(ReadPrefs("ENV:Tarnvale.prefs"), expected);
}

// Decoder page.
TEST_F(PrefsLoopTest, DecoderPageGadgetChangesTheFile)
{
    Start();
    ShowPage(GID_MainTabs, 4);
    Choose(GID_MpegEngine, 0);
    Click(GID_Use);
    EXPECT_EQ(Finish(), 0);
    PrefsSettings expected = DefaultPrefs();
    expected.MpegEngine = 0;
    EXPECT_EQ(ReadPrefs("ENV:Tarnvale.prefs"), expected);
}

// Restore: without a saved file an error, answered Cancel nothing, OK the
// saved settings; Reset: the defaults.
TEST_F(PrefsLoopTest, RestoreAndReset)
{
    PrefsSettings env = ChangedPrefs(1);
    WritePrefs("ENV:Tarnvale.prefs", env);
    env.SkinName = "<Base Skin>";
    Start();
    testing::internal::CaptureStderr();
    PickMenu({MENU_Restore});
    ASSERT_TRUE(testsupport::Eventually([&] {
        return GetAttrNumber(WINDOW_BusyPointer, window_) == 0 && PrefsWindow.Menu != nullptr;
    }));
    Toggle(GID_MultipleInstances);
    Toggle(GID_MultipleInstances);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error: No saved settings found! [_OK]"), std::string::npos) << err;
    EXPECT_EQ(GetAttrNumber(SLIDER_Level, G(GID_Volume)), env.Volume);

    PrefsSettings saved = ChangedPrefs(7);
    saved.SkinName = "<Base Skin>";
    WritePrefs("ENVARC:Tarnvale.prefs", saved);
    testsupport::ScriptRequesterAnswer(0);
    PickMenu({MENU_Restore});
    Toggle(GID_MultipleInstances);
    Toggle(GID_MultipleInstances);
    EXPECT_EQ(GetAttrNumber(SLIDER_Level, G(GID_Volume)), env.Volume) << "cancelled";

    testsupport::ScriptRequesterAnswer(1);
    PickMenu({MENU_Restore});
    // The file pattern is among the last gadgets filled.
    ASSERT_TRUE(testsupport::Eventually([&] { return GetAttr(STRINGA_TextVal, G(GID_FilePattern))->text == saved.FilePattern; }));
    EXPECT_EQ(GetAttrNumber(SLIDER_Level, G(GID_Volume)), saved.Volume);
    EXPECT_EQ(GetAttr(GETFILE_Drawer, G(GID_RecPath))->text, saved.RecPath);

    // Reset and Use in one menu operation: both, in order.
    testsupport::ScriptRequesterAnswer(1);
    PickMenu({MENU_Reset, MENU_Use});
    EXPECT_EQ(Finish(), 0);
    PrefsSettings defaults = DefaultPrefs();
    // Fields without a gadget stay as Restore read them.
    PrefsSettings expected = defaults;
    EXPECT_EQ(ReadPrefs("ENV:Tarnvale.prefs"), expected);
    EXPECT_EQ(ReadPrefs("ENVARC:Tarnvale.prefs"), saved);
}

// About shows its text and changes nothing.
TEST_F(PrefsLoopTest, AboutChangesNothing)
{
    Start();
    testing::internal::CaptureStderr();
    PickMenu({MENU_About});
    Toggle(GID_MultipleInstances);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("About: Tarnvale Preferences 1.19\n(14.11.2022)\n\nAn editor"), std::string::npos) << err;
    Click(GID_Cancel);
    EXPECT_EQ(Finish(), 0);
    EXPECT_FALSE(Exists("ENV:Tarnvale.prefs"));
}

// Iconify from the menu and back through the application's show message;
// the edited values survive.
TEST_F(PrefsLoopTest, IconifyAndBack)
{
    Start();
    Toggle(GID_MultipleInstances);
    Key(0x17, kAmiga);
    ASSERT_TRUE(testsupport::Eventually([&] { return application::ApplicationHidden(PrefsProgram.AppId); }));
    EXPECT_EQ(GetAttr(WINDOW_Window, window_)->pointer, nullptr);
    application::SendApplicationMessage(PrefsProgram.AppId, application::APPLIBMT_Unhide);
    ASSERT_TRUE(testsupport::Eventually([&] { return !application::ApplicationHidden(PrefsProgram.AppId); }));
    host_ = static_cast<gui::Window *>(GetAttr(WINDOW_Window, window_)->pointer);
    ASSERT_NE(host_, nullptr);
    application::SendApplicationMessage(PrefsProgram.AppId, application::APPLIBMT_Hide);
    ASSERT_TRUE(testsupport::Eventually([&] { return application::ApplicationHidden(PrefsProgram.AppId); }));
    application::SendApplicationMessage(PrefsProgram.AppId, application::APPLIBMT_ToFront);
    ASSERT_TRUE(testsupport::Eventually([&] { return !application::ApplicationHidden(PrefsProgram.AppId); }));
    host_ = static_cast<gui::Window *>(GetAttr(WINDOW_Window, window_)->pointer);
    Click(GID_Use);
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(ReadPrefs("ENV:Tarnvale.prefs").MultipleInstances, 1);
}

// A host that shrinks the editor below its layout's minimum (a window
// manager that ignores the hints, or none) has it back at that minimum, the
// largest page's, with every gadget of the page shown whole.
TEST_F(PrefsLoopTest, HostShrinkEndsAtTheLayoutsMinimumOnEveryPage)
{
    Start();
    const testsupport::WindowSizes first = testsupport::SizesOf(window_);
    ASSERT_GT(first.minWidth, 0);
    {
        std::lock_guard g(host_->lock);
        EXPECT_EQ(host_->minWidth, first.minWidth);
        EXPECT_EQ(host_->minHeight, first.minHeight);
    }
    const std::pair<std::int32_t, std::int32_t> pages[] = {{0, -1}, {1, 0}, {1, 1}, {2, -1}, {3, -1}, {4, -1}};
    for (const auto &[main, sub] : pages) {
        SCOPED_TRACE("page " + std::to_string(main) + "/" + std::to_string(sub));
        ShowPage(GID_MainTabs, main);
        if (sub >= 0)
            ShowPage(GID_GuiTabs, sub);
        const gui::WindowBox b = gui::GetWindowBox(host_);
        gui::PostHostBox(host_, b.left, b.top, 380, 300);
        testsupport::WindowSizes shrunk;
        std::vector<std::string> faults;
        EXPECT_TRUE(testsupport::Eventually([&] {
            shrunk = testsupport::SizesOf(window_);
            faults = testsupport::LayoutFaults(window_);
            return shrunk.width == first.minWidth && shrunk.height == first.minHeight && faults.empty();
        })) << shrunk.width << "x" << shrunk.height << " for " << first.minWidth << "x" << first.minHeight << "\n  "
            << testing::PrintToString(faults);
        // Back above the minimum, for the next page's shrink.
        gui::PostHostBox(host_, b.left, b.top, first.minWidth + 100, first.minHeight + 80);
        EXPECT_TRUE(testsupport::Eventually([&] { return testsupport::SizesOf(window_).width == first.minWidth + 100; }));
    }
    gui::PostCloseWindow(host_); // wherever a button may have gone
    EXPECT_EQ(Finish(), 0);
}

} // namespace
