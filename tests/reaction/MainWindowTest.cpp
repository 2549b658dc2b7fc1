// The system-style main window driven by injected input: every button,
// the scroller, the volume column and every menu item change the player as
// a user expects; its setters, its life cycle and its build.
#include "SystemWindowFixture.h"

#include "player/main/commands/PlayerWindows.h"
#include "player/main/commands/InputDispatch.h"
#include "player/main/commands/MenuLists.h"
#include "player/main/commands/PlaybackControl.h"
#include "player/playback/PlayTask.h"
#include "player/main/state/SymbolFont.h"
#include "player/reaction/EqWindow.h"
#include "player/reaction/FindWindow.h"
#include "player/reaction/MainMenus.h"
#include "player/skin/SkinMenus.h"
#include "player/playback/NetworkStream.h"
#include "support/CommandSpy.h"
#include "support/PlayerTestEnvironment.h"
#include "support/ProbePlugins.h"
#include "support/PlatformSeams.h"
#include "support/ScriptedRequesters.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

using namespace systemwindows;
using testsupport::Eventually;

// 44100 * 5 = 220500, five seconds of sound at the 44100 rate the tracks are written with. The
// position scroller test relies on that length: it seeks past the third second.
constexpr uint32_t kFiveSeconds = 44100 * 5;

// Starts each test with three tracks of five seconds and a running play task. Input is posted to
// the window's port and takes effect when a test calls HandleMainWindow, so nothing happens
// between two drains.
class MainWindowTest : public SystemWindowFixture {
protected:
    void SetUp() override
    {
        SystemWindowFixture::SetUp();
        for (const char *name : {"one.wav", "two.wav", "three.wav"})
            AddWav(name, 44100, 2, kFiveSeconds);
        Playback.EntryCount = 3;
        // The play task has to run before any transport test: those tests wait for PlayState or
        // CurrentIndex to change. If the start fails, the ASSERT ends SetUp and the test body does
        // not run.
        ASSERT_TRUE(StartPlayTask(Config.Current));
    }

    // Drains the window as the dispatch does, until the condition holds.
    bool DriveUntil(const std::function<bool()> &done)
    {
        // Each poll drains first and tests the condition second. The result is ORed into quit_, so
        // a quit answered in one poll is still there when the condition comes true in a later one.
        return Eventually([&] {
            quit_ |= HandleMainWindow();
            return done();
        });
    }

    // Reads the text back from the gadget itself, so the window object must exist when this is
    // called.
    std::string VolumeButtonText() const
    {
        return reaction::GetAttr(reaction::GA_Text, MainWin.gadgets[kGadVolumeButton])->text;
    }

    // Stays set once a drain has asked to quit. Tests that run several rows clear it themselves
    // where a row may set it.
    uint32_t quit_ = 0;
};

// Each row prepares a state, posts input to the open window and then drains until its condition
// holds. The loop resets what an earlier row may have left, so the rows do not depend on each
// other's results.
TEST_F(MainWindowTest, EveryButtonAndSliderChangesThePlayer)
{
    struct Row {
        const char *name;
        std::function<void()> before;
        std::function<void(gui::Window *)> act;
        std::function<bool()> done;
    };
    // The gadget is looked up when the row runs, not when the table is built: at that time no
    // window has been opened yet and MainWin.gadgets has nothing to click.
    const auto click = [](uint16_t id) {
        return [id](gui::Window *w) { ClickGadget(w, MainWin.gadgets[id]); };
    };
    // Waits until the play task reports that it is playing, because Pause, Stop and the track
    // buttons are tested from that state.
    const auto playing = [] {
        PlayOrRestart();
        ASSERT_TRUE(Eventually([] { return Playback.PlayState == kPlayPlaying; }));
    };
    // Each row starts at entry 1 of 3, so Next must give 2. The Previous row first moves on by a
    // track, so that the button has somewhere to go back to and ends at 1 again.
    const Row rows[] = {
        {"Play", [] {}, click(kGadPlay), [] { return Playback.PlayState == kPlayPlaying && Playback.CurrentIndex == 1; }},
        {"Pause", playing, click(kGadPause), [] { return Playback.PlayState == kPlayPaused; }},
        {"Stop", playing, click(kGadStop), [] { return Playback.PlayState == kPlayStopped && Control.KeepPlaying == 0; }},
        {"Next", playing, click(kGadNext), [] { return Playback.CurrentIndex == 2; }},
        {"Previous",
         [&] {
             playing();
             NextTrack();
         },
         click(kGadPrevious), [] { return Playback.CurrentIndex == 1; }},
        {"Position scroller: a seek to where it is let go",
         [&] {
             // Playback must run for the seek to have a position to change. The range is set by
             // hand to 5, one step for each second of the track, so that the click does not depend
             // on when the player sets it.
             playing();
             SetPositionRange(5, 1);
         },
         [](gui::Window *w) {
             const GadgetBox b = BoxOf(MainWin.gadgets[kGadPosition]);
             // Three pixels in from the right edge lands near the end of the range. The condition
             // asks for 3000 ms or more rather than an exact place, since the knob's width shifts
             // the result.
             Click(w, b.left + b.width - 3, b.CentreY());
         },
         [] { return PlayGlobals.PlayPositionMs >= 3000; }},
        {"Equalizer opens the equaliser window", [] {}, click(kGadEqualizer), [] { return EqWindow() != nullptr; }},
        {"Volume button mutes", [] {}, click(kGadVolumeButton),
         [this] { return Config.Current.Mute == 1 && PlayConfig.Mute == 1 && VolumeButtonText() == "M"; }},
        {"Volume slider dragged to the top",
         [] {
             // The setting and the slider both start at 3, so reaching 25 proves that the drag
             // moved them.
             Config.Current.Volume = 3;
             SetVolumeSlider(3);
         },
         [](gui::Window *w) {
             const GadgetBox b = BoxOf(MainWin.gadgets[kGadVolume]);
             // The press lands two pixels above the bottom edge, the pointer passes the centre and
             // is let go 40 pixels above the gadget. A pointer beyond the end must give the
             // highest level, 25, and not a larger one.
             gui::PostMouseButton(w, gui::MouseButton::Left, true, b.CentreX(), b.top + b.height - 2);
             gui::PostMouseMove(w, b.CentreX(), b.CentreY());
             gui::PostMouseMove(w, b.CentreX(), b.top - 40);
             gui::PostMouseButton(w, gui::MouseButton::Left, false, b.CentreX(), b.top - 40);
         },
         [this] {
             // The level must arrive in three places: the stored setting, the player's volume as
             // looked up in kVolumeTable, and the button's text.
             return Config.Current.Volume == 25 && Playback.CurrentVolume == kVolumeTable[25] &&
                    VolumeButtonText() == "25";
         }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        StopPlayback(0);
        Playback.CurrentIndex = 1;
        // The mute row leaves Mute at 1. Without this reset the slider row after it would find "M"
        // on the button where it expects "25".
        Config.Current.Mute = 0;
        // The equaliser button toggles, so its row needs the window shut beforehand to see it
        // open.
        CloseEqWindow();
        gui::Window *w = OpenMain();
        ASSERT_NE(w, nullptr);
        // Runs with the window open, because some rows set the range or level of its gadgets. The
        // menu test below does this the other way round.
        row.before();
        row.act(w);
        EXPECT_TRUE(DriveUntil(row.done));
        EXPECT_EQ(quit_, 0u);
    }
    // The equaliser button shuts what it opened.
    gui::Window *w = MainWindow();
    // The last pass of the loop closed the equaliser window, so this first click opens it and the
    // second one shuts it.
    ClickGadget(w, MainWin.gadgets[kGadEqualizer]);
    EXPECT_TRUE(DriveUntil([] { return EqWindow() != nullptr; }));
    ClickGadget(w, MainWin.gadgets[kGadEqualizer]);
    EXPECT_TRUE(DriveUntil([] { return EqWindow() == nullptr; }));
    // The close gadget asks to quit.
    gui::PostCloseWindow(w);
    EXPECT_TRUE(DriveUntil([&] { return quit_ == 1; }));
}

// Picks each listed item by its number in the strip and waits for the effect. The numbers are
// positions, so moving an item in the menu table means changing them here as well.
TEST_F(MainWindowTest, EveryMenuItemChangesThePlayer)
{
    struct Row {
        const char *name;
        // Menu, item and sub-item, counted from 0: FULLMENUNUM(1, 4, 2) is the third sub-item of
        // the fifth item in the second menu. Items without sub-items carry NOSUB.
        uint16_t code;
        std::function<void()> before;
        std::function<bool()> done;
    };
    const auto playing = [] {
        PlayOrRestart();
        ASSERT_TRUE(Eventually([] { return Playback.PlayState == kPlayPlaying; }));
    };
    using gui::FULLMENUNUM;
    constexpr uint16_t kNone = gui::NOSUB;
    // The play mode rows AND the stored flags, the play task's flags and the mode's bit together.
    // The result is nonzero only if both copies have the bit; a mode set in one copy alone gives 0
    // and the row fails.
    const Row rows[] = {
        {"Iconify", FULLMENUNUM(0, 6, kNone), [] {}, [] { return Deferred.IconifyRequest == 1; }},
        {"Quit", FULLMENUNUM(0, 7, kNone), [] {}, [this] { return quit_ == 1; }},
        {"Play", FULLMENUNUM(1, 0, kNone), [] {}, [] { return Playback.PlayState == kPlayPlaying; }},
        {"Stop", FULLMENUNUM(1, 1, kNone), playing, [] { return Playback.PlayState == kPlayStopped; }},
        {"Pause", FULLMENUNUM(1, 2, kNone), playing, [] { return Playback.PlayState == kPlayPaused; }},
        {"Record", FULLMENUNUM(1, 3, kNone), [] {}, [] { return Control.Recording == 1 && Recording == 1; }},
        // The play modes reach the play task's copy, which decides what plays next.
        {"Repeat All", FULLMENUNUM(1, 4, 0), [] {},
         [] { return (Config.Current.Flags & PlayConfig.Flags.load() & ConfigFlags::Repeat) != 0; }},
        {"Repeat Track", FULLMENUNUM(1, 4, 1), [] {},
         [] { return (Config.Current.Flags & PlayConfig.Flags.load() & ConfigFlags::RepeatTrack) != 0; }},
        {"Shuffle", FULLMENUNUM(1, 4, 2), [] {},
         [] { return (Config.Current.Flags & PlayConfig.Flags.load() & ConfigFlags::Shuffle) != 0; }},
        {"Previous", FULLMENUNUM(1, 5, kNone), [] { Playback.CurrentIndex = 2; }, [] { return Playback.CurrentIndex == 1; }},
        {"Next", FULLMENUNUM(1, 6, kNone), [] {}, [] { return Playback.CurrentIndex == 2; }},
        {"Equalizer", FULLMENUNUM(2, 1, kNone), [] {}, [] { return EqWindow() != nullptr; }},
        {"Snapshot stores the window's place", FULLMENUNUM(2, 4, kNone),
         [] {
             // Writes a file with MainWinX at 1 beforehand. The row then passes only when the file
             // holds the window's real position and that is not 1, so old contents cannot satisfy
             // it.
             ConfigRecord r = Config.Current;
             r.MainWinX = 1;
             ConfigTexts t = Config.Texts;
             ASSERT_TRUE(WriteConfigFile(r, t, Config.EnvName));
         },
         [] {
             // Reads the file into a fresh record instead of looking at Config, since the item has
             // to store the position and not just note it in memory.
             ConfigRecord r{};
             ConfigTexts t;
             int32_t x = 0, y = 0;
             return ReadConfigFile(Config.EnvName, r, t) == 1 && Ui().WindowPosition(kBoxMain, x, y) && r.MainWinX == x &&
                    x != 1;
         }},
        {"<rescan> asks for a rebuild", FULLMENUNUM(3, 0, kNone), [] {}, [] { return Deferred.MenuRebuildRequest == 1; }},
    };
    // Must be set before the loop: the Snapshot row writes and reads the file named here, which
    // keeps it inside the fixture's directory.
    Config.EnvName = (dir_.Path() / "Tarnvale.prefs").string();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        StopPlayback(0);
        Playback.CurrentIndex = 1;
        // Both copies are cleared before the strip is built, so the mode items start unticked and
        // a pick turns them on. A flag left over from an earlier row would tick the item and the
        // pick would turn it off.
        Config.Current.Flags = 0;
        PlayConfig.Flags = 0;
        Control.Recording = 0;
        ResetDeferredFlags();
        // Needed after the Quit row, whose answer would otherwise carry over into the rows that
        // follow.
        quit_ = 0;
        CloseEqWindow();
        // A fresh strip each time: its check marks and disabled items
        // come from the state of the moment.
        CloseMainWindow();
        // Runs before the window opens, unlike in the button test, because the strip takes its
        // disabled items from the state at that time. With CurrentIndex still at 1, Previous would
        // be disabled and could not be picked.
        row.before();
        gui::Window *w = OpenMain();
        ASSERT_NE(w, nullptr);
        // The callback drains the window while the pick is being made, keeping any quit answer it
        // gets.
        PickMenu(w, row.code, [this] { quit_ |= HandleMainWindow(); });
        EXPECT_TRUE(DriveUntil(row.done));
    }
}

TEST_F(MainWindowTest, MenuShortcutsFollowTheStyleGuideOption)
{
    struct Row {
        bool nonStyleGuide;
        uint16_t raw; // the letter's raw key
        std::function<bool()> done;
    };
    constexpr uint16_t kRawI = 0x17, kRawH = 0x25, kRawQ = 0x10;
    const Row rows[] = {
        {false, kRawI, [] { return Deferred.IconifyRequest == 1; }},
        {true, kRawH, [] { return Deferred.IconifyRequest == 1; }},
        {false, kRawQ, [this] { return quit_ == 1; }},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.raw);
        ResetDeferredFlags();
        quit_ = 0;
        CloseMainWindow();
        // Set between closing and opening, since the strip and its shortcuts are made anew with
        // the window. Changing the option on an open window would leave the old keys in place for
        // this test.
        Main.NonStyleGuideMenus = row.nonStyleGuide;
        gui::Window *w = OpenMain();
        ASSERT_NE(w, nullptr);
        CommandKey(w, row.raw);
        EXPECT_TRUE(DriveUntil(row.done));
    }
    // Main outlives the test, so the option is put back for the tests that run after this one.
    Main.NonStyleGuideMenus = false;
}

TEST_F(MainWindowTest, MenuStripTableAndChecks)
{
    // The three keys expected for one layout; nullptr stands for an item without a shortcut.
    struct Row {
        bool alt;
        const char *iconifyKey, *infoKey, *prefsKey;
    };
    for (const Row &row : {Row{false, "I", "N", nullptr}, Row{true, "H", "I", "P"}}) {
        std::vector<std::string> labels;
        const std::vector<std::string> plugins = {"Lumaband", "Panoglow"};
        MainMenuState state{row.alt, false, 0, 1, 1, plugins};
        const auto entries = BuildMainMenuEntries(state, labels);
        // The fixed entries, one for each of the two plugins, and the NM_END entry that ends the
        // table.
        ASSERT_EQ(entries.size(), kMainMenuFixedEntries + plugins.size() + 1);
        EXPECT_EQ(entries.back().type, gui::NM_END);
        // Gives "" for an item without a shortcut and "?" for a label that is not in the table.
        // Keeping the two apart means that a missing "Prefs..." fails even in the layout where it
        // has no key.
        const auto key = [&](const char *label) -> std::string {
            for (const gui::NewMenu &e : entries)
                if (e.label && std::string_view(e.label) == label)
                    return e.commKey ? e.commKey : "";
            return "?";
        };
        EXPECT_EQ(key("Iconify"), row.iconifyKey);
        EXPECT_EQ(key("Info..."), row.infoKey);
        EXPECT_EQ(key("Prefs..."), row.prefsKey ? row.prefsKey : "");
        // One entry, index 1: both Previous and Next are disabled.
        auto strip = gui::CreateMenus(entries);
        ASSERT_TRUE(strip);
        EXPECT_EQ(gui::ItemFlags(strip.get(), gui::FULLMENUNUM(1, 5, gui::NOSUB)) & gui::ITEMENABLED, 0);
        EXPECT_EQ(gui::ItemFlags(strip.get(), gui::FULLMENUNUM(1, 6, gui::NOSUB)) & gui::ITEMENABLED, 0);
        // The plugin entries follow directly after the fixed ones, in the order they were given.
        EXPECT_EQ(std::string_view(entries[kMainMenuFixedEntries].label), "Lumaband");
    }
}

// Works on the strip directly, without window input. MenuApplyPick changes the ticks as the menu
// system would, and HandleMainMenuPick then reads them, so the two must be called in this order.
TEST_F(MainWindowTest, PickChainsRunInOrderAndQuitStays)
{
    // Set before the window opens, so that the strip is built with both items ticked.
    Config.Current.Flags = ConfigFlags::Repeat | ConfigFlags::Shuffle;
    gui::Window *w = OpenMain();
    ASSERT_NE(w, nullptr);
    gui::MenuStrip *strip = MainMenuStrip();
    ASSERT_NE(strip, nullptr);
    // Track picked while All and Shuffle are ticked: the menu system unticks
    // both, and the handler takes Track's new state.
    const uint16_t all = gui::FULLMENUNUM(1, 4, 0), track = gui::FULLMENUNUM(1, 4, 1), shuffle = gui::FULLMENUNUM(1, 4, 2);
    // The last argument is the pick this one is chained to; MENUNULL means that it stands alone or
    // begins a chain.
    ASSERT_TRUE(gui::MenuApplyPick(strip, track, gui::MENUNULL));
    EXPECT_FALSE(HandleMainMenuPick(strip, track));
    EXPECT_EQ(Config.Current.Flags & (ConfigFlags::Repeat | ConfigFlags::Shuffle | ConfigFlags::RepeatTrack),
              ConfigFlags::RepeatTrack);
    EXPECT_EQ(gui::ItemFlags(strip, all) & gui::CHECKED, 0);
    EXPECT_EQ(gui::ItemFlags(strip, shuffle) & gui::CHECKED, 0);
    // All picked while Track is ticked: Repeat comes on, Track goes.
    ASSERT_TRUE(gui::MenuApplyPick(strip, all, gui::MENUNULL));
    EXPECT_FALSE(HandleMainMenuPick(strip, all));
    EXPECT_EQ(Config.Current.Flags & (ConfigFlags::Repeat | ConfigFlags::RepeatTrack), ConfigFlags::Repeat);
    // A chain: Record, Quit, then Next; all run, and the result stays true.
    const uint16_t record = gui::FULLMENUNUM(1, 3, gui::NOSUB), quit = gui::FULLMENUNUM(0, 7, gui::NOSUB),
                   next = gui::FULLMENUNUM(1, 6, gui::NOSUB);
    Playback.CurrentIndex = 1;
    // Opens the window again with entry 1 of 3 current, so that the strip is built with Next
    // enabled. The old strip goes with the window, hence the new MainMenuStrip call.
    CloseMainWindow();
    OpenMain();
    strip = MainMenuStrip();
    // Each call names the pick before it, which links Record to Quit to Next. The handler is then
    // given the first pick and follows the links from there.
    ASSERT_TRUE(gui::MenuApplyPick(strip, record, gui::MENUNULL));
    ASSERT_TRUE(gui::MenuApplyPick(strip, quit, record));
    ASSERT_TRUE(gui::MenuApplyPick(strip, next, quit));
    // Next comes after Quit and does not ask to quit itself, yet the answer must stay true. That
    // it ran at all shows in CurrentIndex going from 1 to 2.
    EXPECT_TRUE(HandleMainMenuPick(strip, record));
    EXPECT_EQ(Control.Recording, 1);
    EXPECT_EQ(Playback.CurrentIndex, 2u);
}

// The symbol font joins the font list with the main window's images and
// leaves it at the interface's end; a second run adds it anew.
TEST_F(MainWindowTest, SymbolFontIsListedUntilTheInterfaceEnds)
{
    const gui::TextAttr attr{kSymbolFontName, 8, 0, 0x61};
    RemoveSymbolFont(); // what the windows of earlier tests left
    EXPECT_EQ(gui::OpenFont(attr), nullptr);
    // The second run shows that removing the font leaves nothing behind that would keep it from
    // being added again.
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        LoadMainWindowImages(Resources.Screen);
        gui::TextFont *font = gui::OpenFont(attr);
        ASSERT_NE(font, nullptr);
        // Gives back the font opened for the check before the images and the list entry go.
        gui::CloseFont(font);
        FreeMainWindowImages();
        RemoveSymbolFont();
        EXPECT_EQ(gui::OpenFont(attr), nullptr);
    }
}

TEST_F(MainWindowTest, AboutShowsTheProgramsNameVersionAndMaker)
{
    gui::Window *w = OpenMain();
    ASSERT_NE(w, nullptr);
    gui::MenuStrip *strip = MainMenuStrip();
    ASSERT_NE(strip, nullptr);
    // Installed before the pick, so that the requester is recorded with its text and buttons and
    // the test can go on without an answer from a user.
    InstallRequesterSpy();
    const uint16_t about = gui::FULLMENUNUM(0, 5, gui::NOSUB);
    ASSERT_TRUE(gui::MenuApplyPick(strip, about, gui::MENUNULL));
    EXPECT_FALSE(HandleMainMenuPick(strip, about));
    EXPECT_EQ(RequesterSpy.Calls, 1);
    EXPECT_EQ(RequesterSpy.LastText, "Tarnvale v3.35 (OS4 native)\nTarnvale v3.35 by Kestrin");
    EXPECT_EQ(RequesterSpy.LastButtons, "_OK");
}

// The Plugins menu lists the programs of PluginPath; picking one starts
// that program, and only it, with its own full name as the whole argument
// vector. The probe program records how it was started.
TEST_F(MainWindowTest, PickedPluginProgramsStartWithTheirArgumentVector)
{
    namespace fs = std::filesystem;
    // The fourth name must not become a menu item. In name order it would sit between Lumaband and
    // Nebulith and push Nebulith from item 4 to 5, so the pick of item 4 below would start the
    // wrong thing.
    const testsupport::ProbePlugins probes(dir_.Path(), {"Nebulith", "Flarix", "Lumaband", "Lumaband.readme"});
    const fs::path &plugins = probes.Drawer(), &records = probes.Records();

    // Items 2, 3, 4 of the Plugins menu: the programs in name order.
    const struct {
        // The picks are made out of menu order, so a program started by its place in the sequence
        // instead of its item number would be noticed.
        uint16_t item;
        const char *program;
    } picks[] = {{3, "Lumaband"}, {2, "Flarix"}, {4, "Nebulith"}};
    for (const auto &pick : picks) {
        SCOPED_TRACE(pick.program);
        CloseMainWindow();
        gui::Window *w = OpenMain();
        ASSERT_NE(w, nullptr);
        PickMenu(w, gui::FULLMENUNUM(3, pick.item, gui::NOSUB), [this] { quit_ |= HandleMainWindow(); });
        const fs::path record = records / pick.program;
        // The program runs on its own and writes its record some time after the pick, so the test
        // keeps draining until the file is there.
        EXPECT_TRUE(DriveUntil([&] { return fs::exists(record); }));
        // One line with the full path as the single argument, then one saying that standard input
        // was the null device.
        EXPECT_EQ(testsupport::ReadFile(record), (plugins / pick.program).string() + "\nstdin=null\n");
        // Only the program picked: no other has started by now.
        std::size_t started = 0;
        for ([[maybe_unused]] const auto &entry : fs::directory_iterator(records))
            ++started;
        // Records stay in place between picks, so their number must equal the picks made so far:
        // 1, 2, then 3. The loop variable is a reference into the array, which is what makes its
        // address usable as an index.
        EXPECT_EQ(started, std::size_t(&pick - picks + 1));
    }
    EXPECT_EQ(quit_, 0u);
    CloseMainWindow();
}

// Input for a system-style window that comes after that window's own
// drain, while a window drained later in the same pass is served (here:
// during the Find window's search), waits on the shared port for the next
// pass, whose signal it brings; none of it is lost.
TEST_F(MainWindowTest, InputComingAfterItsWindowsDrainWaitsForTheNextPass)
{
    struct Row {
        const char *name;
        // Called from inside the Find window's search, when the drains of the main and equaliser
        // windows are already over for that pass.
        std::function<void()> post;
        std::function<bool()> done;
    };
    const Row rows[] = {
        {"main window: the volume button", [] { ClickGadget(MainWindow(), MainWin.gadgets[kGadVolumeButton]); },
         [] { return Config.Current.Mute == 1; }},
        {"main window: the close gadget", [] { gui::PostCloseWindow(MainWindow()); },
         [] { return Deferred.QuitRequest == 1; }},
        {"equaliser window: the close gadget", [] { gui::PostCloseWindow(EqWindow()); },
         [] { return Deferred.CloseEqRequest == 1; }},
    };
    // Takes the spy out again on any way out of the test, including an ASSERT that returns early.
    struct SpyHold {
        SpyHold() { InstallCommandSpy(); }
        ~SpyHold() { RemoveCommandSpy(); }
    } spy;
    const uint32_t portSignal = exec::PortSignalMask(Resources.WindowPort);
    // Side by side, so that each click lands in its own window.
    Config.Current.EQWinX = 20;
    Config.Current.EQWinY = 420;
    Config.Current.FindWinX = 640;
    Config.Current.FindWinY = 420;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Config.Current.Mute = 0;
        ResetDeferredFlags();
        ASSERT_NE(OpenMain(), nullptr);
        CreateEqWindow(Resources.Screen, nullptr, false);
        CreateFindWindow(Resources.Screen, Resources.Catalog, true);
        ASSERT_NE(EqWindow(), nullptr);
        ASSERT_NE(FindWindow(), nullptr);
        // Opening three windows puts messages of their own on the shared port. A few passes clear
        // them, so that what arrives later comes from the row.
        for (int i = 0; i < 3; ++i)
            HandleWindowMessages();
        ASSERT_TRUE(exec::PortIsEmpty(Resources.WindowPort));

        CommandSpy.Calls.clear();
        // The hook stands in for a slow search during which the user goes on clicking.
        CommandSpy.Find = [&row](std::string_view, bool) { row.post(); };
        ClickGadget(FindWindow(), FindWin.gadgets[kFindNext]);
        (void)exec::SetSignal(0, portSignal);
        // The port's signal was cleared after the click on Find, which is still waiting as a
        // message. Any signal seen after this pass was therefore raised during it.
        HandleWindowMessages();
        ASSERT_EQ(CommandSpy.Calls.size(), 1u) << "the search ran in this pass";
        // A row already served in this pass needs no wake-up. Otherwise the signal has to be
        // pending, or the main loop would sleep with the input still on the port.
        if (!row.done()) {
            // SetSignal with an empty mask changes nothing and just returns the signals now set.
            EXPECT_NE(exec::SetSignal(0, 0) & portSignal, 0u) << "the main loop comes back for it";
        }
        HandleWindowMessages();
        EXPECT_TRUE(row.done());
        EXPECT_TRUE(exec::PortIsEmpty(Resources.WindowPort));

        // The hook refers to the current row and would post its input again on another search, so
        // it goes before the windows are closed.
        CommandSpy.Find = nullptr;
        CloseFindWindow();
        CloseEqWindow();
        CloseMainWindow();
    }
    ResetDeferredFlags();
}

// A pick is read with the layout of the strip that made it: the same
// number is Quit in the system-style strip and Iconify in the skinned one.
TEST_F(MainWindowTest, PicksAreDecodedWithTheStripThatMadeThem)
{
    ASSERT_NE(OpenMain(), nullptr);
    const uint16_t code = gui::FULLMENUNUM(0, 7, gui::NOSUB);
    ResetDeferredFlags();
    // True is the answer for Quit. IconifyRequest staying 0 shows that the number was not read
    // with the other layout.
    EXPECT_TRUE(HandleWindowMenuPick(MainWin.object, code));
    EXPECT_EQ(Deferred.IconifyRequest, 0);

    std::vector<std::string> labels;
    const auto entries = skin::BuildSkinMenuEntries(skin::SkinMenuState{}, labels);
    gui::MenuStripPtr skinned = gui::CreateMenus(entries);
    ASSERT_TRUE(skinned);
    // The object gets a plain pointer to the strip, which skinned still owns. It is disposed of at
    // the end of the test, before the strip is freed.
    reaction::Object *other = reaction::NewObject(reaction::ClassId::Window, {{reaction::WINDOW_MenuStrip, skinned.get()}});
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(HandleWindowMenuPick(other, code));
    EXPECT_EQ(Deferred.IconifyRequest, 1);
    reaction::DisposeObject(other);
}

TEST_F(MainWindowTest, CloseInTheSamePassAsAMenuPickStillQuits)
{
    gui::Window *w = OpenMain();
    ASSERT_NE(w, nullptr);
    // The close comes first and the harmless pick second, so a handler that kept just the last
    // answer would lose the quit.
    gui::PostCloseWindow(w);
    constexpr uint16_t kRawE = 0x12; // Pause: a pick that does not quit
    CommandKey(w, kRawE);
    uint32_t quit = 0;
    EXPECT_TRUE(Eventually([&] {
        quit |= HandleMainWindow();
        // Also waits for the port to be empty, so that the pick behind the close has been handled
        // when the answer is checked.
        return quit == 1 && exec::PortIsEmpty(Resources.WindowPort);
    }));
}

TEST_F(MainWindowTest, TimeFieldClickAndHeldGadgetsStopTheScroller)
{
    gui::Window *w = OpenMain();
    ASSERT_NE(w, nullptr);
    const GadgetBox t = BoxOf(MainWin.gadgets[kGadTime]);
    // Points on and just beyond each edge. The field covers left to left + width - 1: with left 10
    // and width 50, x = 10 and x = 59 are inside while 9 and 60 are not. The same holds from top
    // to bottom.
    struct Hit {
        int32_t x, y;
        bool inside;
    } hits[] = {{t.left, t.top, true},
                {t.left + t.width - 1, t.top + t.height - 1, true},
                {t.left - 1, t.CentreY(), false},
                {t.left + t.width, t.CentreY(), false},
                {t.CentreX(), t.top - 1, false},
                {t.CentreX(), t.top + t.height, false}};
    for (const Hit &h : hits)
        EXPECT_EQ(TimeFieldHit(h.x, h.y), h.inside) << h.x << "," << h.y;

    // While a gadget is held, the draw task's position updates are ignored.
    SetPositionRange(100, 1);
    SetPositionScroller(10);
    const GadgetBox s = BoxOf(MainWin.gadgets[kGadPosition]);
    gui::PostMouseButton(w, gui::MouseButton::Left, true, s.left + 1, s.CentreY());
    ASSERT_TRUE(Eventually([&] {
        (void)HandleMainWindow();
        // Pressing a gadget sets positionUpdate to 0, and letting it go sets it back to 1.
        return MainWin.positionUpdate == 0;
    }));
    // Read after the press, because the press itself may have moved the knob away from 10.
    const int64_t held = reaction::GetAttrNumber(reaction::SCROLLER_Top, MainWin.gadgets[kGadPosition]);
    SetPositionScroller(50);
    EXPECT_EQ(reaction::GetAttrNumber(reaction::SCROLLER_Top, MainWin.gadgets[kGadPosition]), held);
    gui::PostMouseButton(w, gui::MouseButton::Left, false, s.left + 1, s.CentreY());
    ASSERT_TRUE(Eventually([&] {
        (void)HandleMainWindow();
        return MainWin.positionUpdate == 1;
    }));
    // The same call that was ignored while the gadget was held takes effect now.
    SetPositionScroller(50);
    EXPECT_EQ(reaction::GetAttrNumber(reaction::SCROLLER_Top, MainWin.gadgets[kGadPosition]), 50);
}

TEST_F(MainWindowTest, PollStopsOnStopOrCloseAndAppliesTheVolumeColumn)
{
    EXPECT_EQ(PollMainWindowAbort(), 0) << "no window";
    gui::Window *w = OpenMain();
    ASSERT_NE(w, nullptr);
    // The volume button is carried out, a menu pick is dropped, Stop ends the wait.
    constexpr uint16_t kRawQ = 0x10;
    // The three inputs are queued in this order, with the Quit pick between two gadgets, so the
    // poll has to get past it to reach Stop.
    ClickGadget(w, MainWin.gadgets[kGadVolumeButton]);
    CommandKey(w, kRawQ);
    ClickGadget(w, MainWin.gadgets[kGadStop]);
    int answer = 0;
    // The answer is ORed over the polls, since the mute and the Stop may be seen in different
    // ones.
    EXPECT_TRUE(Eventually([&] { return (answer |= PollMainWindowAbort()) == 1 && Config.Current.Mute == 1; }));
    uint32_t quit = 0;
    // A pick left on the port would be answered in one of these drains.
    for (int i = 0; i < 3; ++i)
        quit |= HandleMainWindow();
    EXPECT_EQ(quit, 0u) << "the Quit pick was dropped by the poll";
    // The close gadget stops the open and still ends the program afterwards.
    gui::PostCloseWindow(w);
    answer = 0;
    EXPECT_TRUE(Eventually([&] { return (answer |= PollMainWindowAbort()) == 1; }));
    // The poll has taken the close message off the port, so the wish to quit has to survive in the
    // deferred flag.
    EXPECT_EQ(Deferred.QuitRequest, 1u);
}

TEST_F(MainWindowTest, SettersLifeCycleAndMutedButton)
{
    // Setters without an object do nothing and getters keep their outputs.
    SetTimeField("01:00");
    SetVolumeSlider(4);
    // A value the getters would not produce by chance as a size; it must still be there after both
    // of them answer false.
    int32_t x = -7, y = -7;
    EXPECT_FALSE(Ui().WindowSize(kBoxMain, x, y));
    EXPECT_FALSE(Ui().WindowPosition(kBoxMain, x, y));
    EXPECT_EQ(x, -7);
    EXPECT_EQ(y, -7);
    EXPECT_EQ(PollMainWindowAbort(), 0);
    EXPECT_EQ(HandleMainWindow(), 0u);

    gui::Window *w = OpenMain();
    ASSERT_NE(w, nullptr);
    reaction::Object *object = MainWin.object;
    CreateMainWindow(Resources.Screen, nullptr);
    EXPECT_EQ(MainWin.object, object) << "a second build makes no second object";
    EXPECT_TRUE(Ui().WindowSize(kBoxMain, x, y));
    EXPECT_GT(x, 0);
    EXPECT_TRUE(Ui().WindowPosition(kBoxMain, x, y));

    // Set while hidden, shown on reopening.
    HideMainWindow();
    EXPECT_EQ(MainWindow(), nullptr);
    // With this flag the time counts as remaining, and SetTimeField("03:25") shows as "-03:25".
    Config.Current.Flags |= ConfigFlags::ShowRemain;
    SetTimeField("03:25");
    SetFrequencyField("44.1 kHz");
    SetBitrateField("128 kbps");
    SetLayerField("Layer III");
    Config.Current.Volume = 7;
    SetVolumeSlider(7);
    ASSERT_NE(ShowMainWindow(), nullptr);
    const auto text = [](uint16_t id) { return reaction::GetAttr(reaction::STRINGA_TextVal, MainWin.gadgets[id])->text; };
    EXPECT_EQ(text(kGadTime), "-03:25");
    EXPECT_EQ(text(kGadFrequency), "44.1 kHz");
    EXPECT_EQ(text(kGadBitrate), "128 kbps");
    EXPECT_EQ(text(kGadFormat), "Layer III");
    EXPECT_EQ(reaction::GetAttrNumber(reaction::SLIDER_Level, MainWin.gadgets[kGadVolume]), 7);
    EXPECT_EQ(VolumeButtonText(), "7");

    // Muted, the button keeps "M" while the slider moves the volume.
    Config.Current.Mute = 1;
    RefreshVolumeButton(1);
    EXPECT_EQ(VolumeButtonText(), "M");
    // The level goes into the settings although the button does not show it, so it is there once
    // the mute ends.
    ApplyVolumeLevel(12);
    EXPECT_EQ(Config.Current.Volume, 12);
    EXPECT_EQ(VolumeButtonText(), "M");

    CloseMainWindow();
    EXPECT_EQ(MainWin.object, nullptr);
    SetTimeField("00:01"); // nothing to set any more
}

// The draw, play and scan tasks set texts while the main process opens,
// hides and closes the windows: a closed window is never touched (run
// under ASan and TSan).
TEST_F(MainWindowTest, OtherTasksSettersRaceWithClosing)
{
    std::atomic<bool> stop{false};
    // Stands for the other tasks: it calls the setters without pause and without knowing whether
    // the windows are open, hidden or gone.
    std::thread other([&] {
        while (!stop) {
            SetTimeField("00:01");
            SetPositionScroller(3);
            SetMainWindowTitle("Tarnvale: connecting");
            SetMainWindowScreenTitle("screen");
            SetEqWindowScreenTitle("screen");
        }
    });
    // Each round takes both windows through build, hide, show and close, so the setters can fall
    // into any of these steps.
    for (int i = 0; i < 20; ++i) {
        ASSERT_NE(OpenMain(), nullptr);
        CreateEqWindow(Resources.Screen, nullptr, false);
        HideMainWindow();
        HideEqWindow();
        (void)ShowMainWindow();
        (void)ShowEqWindow();
        CloseEqWindow();
        CloseMainWindow();
    }
    stop = true;
    // Joined before the checks, so that they read the objects with no other task running.
    other.join();
    EXPECT_EQ(MainWin.object, nullptr);
    EXPECT_EQ(EqWin.object, nullptr);
}

TEST(MainWindowTexts, TimeFieldAndToolbarHints)
{
    EXPECT_EQ(FormatTimeField("03:25", true), "-03:25");
    EXPECT_EQ(FormatTimeField("03:25", false), "03:25");
    // The field holds nine characters, and the minus counts as one of them: nine digits fit
    // without it, eight with it.
    EXPECT_EQ(FormatTimeField("1234567890", false), "123456789");
    EXPECT_EQ(FormatTimeField("1234567890", true), "-12345678");
    struct Hint {
        // The underscore marks the key, which is shown in upper case behind the text; without one
        // there is no key. With two, the later one counts: "_a_b" gives "ab (B)". The letter 0xD6,
        // an O with umlaut, gives the plain key O. Its string is split because the f after it
        // would be read as part of the hex escape.
        std::string label, hint, key;
    } hints[] = {{"_Open", "Open (O)", "O"},      {"File info", "File info", ""},
                 {"P_revious", "Previous (R)", "R"}, {"Sor_t", "Sort (T)", "T"},
                 {"_\xD6" "ffnen", "\xD6" "ffnen (O)", "O"}, {"_a_b", "ab (B)", "B"}};
    for (const Hint &h : hints) {
        const ToolbarHint got = MakeToolbarHint(h.label);
        EXPECT_EQ(got.hint, h.hint) << h.label;
        EXPECT_EQ(got.key, h.key) << h.label;
    }
}

TEST_F(MainWindowTest, ForcedBuildFailurePrintsItsLineAndLeavesNothing)
{
    // Taking away one gadget class makes the build fail after it has begun, which is where
    // something could be left behind.
    testsupport::SetClassAvailable("gadgets/scroller.gadget", false);
    testing::internal::CaptureStdout();
    CreateMainWindow(Resources.Screen, nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    // Put back before the checks, so that later tests find the class whatever the outcome here.
    testsupport::SetClassAvailable("gadgets/scroller.gadget", true);
    EXPECT_EQ(out, "Error: Failed to allocate GUI resources!\n");
    EXPECT_EQ(MainWin.object, nullptr);
    EXPECT_EQ(MainWindow(), nullptr);
    // The pop-up of the Open button is made apart from the window object, so it is checked
    // separately.
    EXPECT_EQ(MainWin.openPopup, nullptr);
}

TEST_F(MainWindowTest, PicturesOrGlyphsAndAScreenshot)
{
    // Without AISS 4 the toolbar shows the glyphs; Open keeps its key and pop-up.
    gui::Window *w = OpenMain();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(reaction::GetAttr(reaction::GA_Text, MainWin.gadgets[kGadOpen])->text, "e");
    EXPECT_EQ(reaction::GetAttr(reaction::GA_Text, MainWin.gadgets[kGadFileInfo])->text, "i");
    SetMainWindowTitle("Tarnvale: one.wav");
    SetTimeField("00:42");
    SetFrequencyField("44.1 kHz");
    SetBitrateField("1411 kbps");
    SetLayerField("WAV");
    Snapshot(w, "system-main-glyphs.png");
    CloseMainWindow();

    // With AISS 4 our own pictures come from "tbimages:".
    UseToolbarPictures();
    // The version and the picture drawer must both be set before the images are loaded, and the
    // images before the window opens, since the toolbar is built with what is loaded by then.
    Main.AissMajor = 4;
    LoadMainWindowImages(Resources.Screen);
    for (reaction::Object *picture : MainWin.pictures)
        EXPECT_NE(picture, nullptr);
    w = OpenMain();
    ASSERT_NE(w, nullptr);
    SetTimeField("00:42");
    Snapshot(w, "system-main-pictures.png");
    // The Open button's pop-up: "Open File..." picked.
    testsupport::ScriptPopupPick(kOpenFileItem);
    const GadgetBox open = BoxOf(MainWin.gadgets[kGadOpen]);
    gui::PostMouseButton(w, gui::MouseButton::Right, true, open.CentreX(), open.CentreY());
    gui::PostMouseButton(w, gui::MouseButton::Right, false, open.CentreX(), open.CentreY());
    uint32_t quit = 0;
    for (int i = 0; i < 5; ++i)
        quit |= HandleMainWindow();
    EXPECT_EQ(quit, 0u);
}

} // namespace
