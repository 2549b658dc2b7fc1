// The three skinned windows driven by injected input, handed out by the
// main loop's own dispatch: each script is checked by what it did to the
// player (settings, playback words, the list, the commands asked for) and
// by pixels of the probe skin.
#include "platform/dos/DosTestEnv.h"
#include "platform/gui/GuiInternal.h"
#include "platform/gui/InputFunnel.h"
#include "platform/gui/Menus.h"
#include "player/core/MainRequests.h"
#include "player/core/Semaphores.h"
#include "player/main/state/Config.h"
#include "player/main/state/DeferredFlags.h"
#include "player/main/state/EqualizerSettings.h"
#include "player/main/commands/InputDispatch.h"
#include "player/main/commands/MenuLists.h"
#include "player/main/commands/PlaybackControl.h"
#include "player/main/commands/PrefsExchange.h"
#include "player/main/state/SettingsChange.h"
#include "player/main/tasks/Resources.h"
#include "player/main/program/Startup.h"
#include "player/main/state/TrackInfoTexts.h"
#include "player/main/state/PlayerInterface.h"
#include "player/reaction/SystemWindows.h"
#include "player/skin/SkinServices.h"
#include "player/decoders/SpectrumAnalysis.h"
#include "player/playback/Equalizer.h"
#include "player/playback/EqualizerCurve.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayTask.h"
#include "player/skin/SkinHitTests.h"
#include "player/skin/SkinState.h"
#include "player/skin/SkinWindows.h"
#include "support/CommandSpy.h"
#include "support/PlaybackRecords.h"
#include "support/ProbePlugins.h"
#include "support/PlayerTestEnvironment.h"
#include "support/ProbeSkin.h"
#include "support/TestSupport.h"
#include "support/ScriptedRequesters.h"
#include "tests/support/StateRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using testsupport::DecodeProbe;
using testsupport::ProbeSource;

namespace {

using Cmd = std::pair<int, int>;
// Two numberings of keys are in play: Hold posts these usage numbers through PostKey, while Key
// takes raw codes such as 0x4D through PostRawKey. A number from one set passed to the other
// helper names a different key.
constexpr std::uint32_t kLShiftUsage = 225, kLAltUsage = 226;
// The list window's size is put into the configuration before the window opens, and the tests then
// measure from its right and bottom edges with it. kListW - 12 is x 288 and kListH - 34 is y 198,
// so a changed size moves those points along with the controls.
constexpr std::int32_t kListW = 300, kListH = 232;

// Each test starts with the three windows open on the probe skin, an empty playlist and a cleared
// command spy. Input goes in through the gui::Post calls and is handed out by Pump, so an
// expectation written after a helper sees the finished effect. The state behind it is global,
// which is why SetUp and TearDown both reset it.
class SkinInputScript : public ::testing::Test {
protected:
    // A fatal failure in here skips the test body, but TearDown still runs. The order matters: the
    // GUI and the semaphores come first, then the screen and the message port, then the settings,
    // the list and the skin path, and only then the windows that are opened from them.
    void SetUp() override
    {
        InstallRequesterSpy();
        ResetCommandSpy();
        testsupport::ResetScripts();
        ASSERT_TRUE(gui::GuiInit());
        ASSERT_TRUE(CreateSemaphores());
        Resources.Screen = gui::LockPubScreen({});
        Resources.WindowPort = exec::CreateMsgPort();
        ASSERT_NE(Resources.Screen, nullptr);
        ASSERT_NE(Resources.WindowPort, nullptr);
        ResetDeferredFlags();
        ResetPlaybackWords();
        ResetTrackTexts();
        ResetPlaybackControl();
        (void)TakeMainRequests();
        // The defaults come first and the fields below override them. Flags at 0 is the start that
        // later checks count on, for example that the equaliser is off until its button is clicked
        // and that no repeat or shuffle flag is left over.
        SetConfigDefaults(Config.Current);
        Config.Current.MainWinX = 300;
        Config.Current.MainWinY = 300;
        Config.Current.EQWinX = 40;
        Config.Current.EQWinY = 700;
        Config.Current.PLWinX = 800;
        Config.Current.PLWinY = 40;
        Config.Current.PLWinW = kListW;
        Config.Current.PLWinH = kListH;
        Config.Current.Flags = 0;
        Config.Current.ListScanMethod = 0;
        Config.MainTaskPriority = 0;
        Main.SkinFlag = 1;
        list_ = NewEntryList();
        // Playback only borrows the list; list_ owns it. The pointer therefore has to be taken
        // back in TearDown before list_ is reset.
        Playback.List = list_.get();
        InitSkinState();
        SkinState.Dock = {};
        SkinState.Playlist = {};
        // The skin is written to the temporary directory and its path requested before
        // OpenSkinGUI, which has to find the pictures there. Their pixels can be decoded back to a
        // picture and a position in it, and Source relies on that.
        testsupport::WriteProbeSkin(dir_.Path() / "probe", testsupport::StandardProbePictures());
        SkinState.RequestedSkinPath = (dir_.Path() / "probe").string();
        ASSERT_EQ(OpenSkinGUI(), 0);
        main_ = SkinMainWindow();
        ASSERT_NE(main_, nullptr);
        ASSERT_EQ(OpenSkinEqWindow(), 1);
        ASSERT_EQ(OpenSkinPlaylistWindow(), 1);
        eq_ = SkinEqWindow();
        list_window_ = SkinPlaylistWindow();
        Pump();
        // The spy is cleared a second time because opening the windows and the first Pump may have
        // recorded commands. A test that compares the whole command list must see only what its
        // own input caused.
        ResetCommandSpy();
    }

    // This takes down in roughly the reverse order of SetUp: waiting messages are handed out while
    // their windows still exist, the windows close before the skin and its pens go, and the GUI
    // ends last.
    void TearDown() override
    {
        Pump();
        CloseSkinPlaylistWindow();
        CloseSkinEqWindow();
        CloseSkinMainWindow();
        // The ticker's double press opens the information window for real.
        CloseInfoWindow();
        UnloadSkin();
        FreeSkinPens(Resources.Screen);
        SkinState.RequestedSkinPath.clear();
        SkinState.Playlist = {};
        // The texts the player showed stay with the ticker, not the window.
        SkinState.Ticker = {};
        SkinState.DragState = skin::kDragNone;
        ResetTrackTexts();
        ResetPlaybackControl();
        ResetEqualizer();
        PlayGlobals.EntryOpen = 0;
        PlayGlobals.UsesInternalMpegEngine = 0;
        {
            // The hold lasts only for this block, so the shared pointer is cleared under it and
            // the hold is gone again before list_.reset() destroys the playlist.
            PlaylistHold hold;
            Playback.List = nullptr;
        }
        list_.reset();
        ResetPlaybackWords();
        Main.SkinFlag = 0;
        exec::DeleteMsgPort(Resources.WindowPort);
        Resources.WindowPort = nullptr;
        gui::UnlockPubScreen(Resources.Screen);
        Resources.Screen = nullptr;
        FreeSemaphores();
        testsupport::ResetScripts();
        InstallRequesterSpy();
        ResetDeferredFlags();
        gui::GuiQuit();
    }

    // The main loop's dispatch of every message waiting.
    void Pump() { HandleWindowMessages(); }

    // The coordinates are relative to the window. The time stamp matters only where two presses
    // are to count as a double click or must not, and the tests then give explicit microseconds:
    // 5'000'000 and 5'100'000 are a tenth of a second apart.
    void Press(gui::Window *w, int x, int y, std::uint64_t micros = 0)
    {
        gui::PostMouseButton(w, gui::MouseButton::Left, true, x, y, micros);
        Pump();
    }
    // The release carries its own position, and that position counts: a slider let go at another
    // place than the last move takes the value of the release point.
    void Release(gui::Window *w, int x, int y)
    {
        gui::PostMouseButton(w, gui::MouseButton::Left, false, x, y);
        Pump();
    }
    void MoveTo(gui::Window *w, int x, int y)
    {
        gui::PostMouseMove(w, x, y);
        Pump();
    }
    void Click(gui::Window *w, int x, int y, std::uint64_t micros = 0)
    {
        Press(w, x, y, micros);
        Release(w, x, y);
    }
    // Both the down and the up event are queued before the single Pump, so a key cannot stay held
    // between two calls. Modifiers that must stay down go through Hold instead.
    void Key(gui::Window *w, std::uint16_t raw)
    {
        gui::PostRawKey(w, raw, true);
        gui::PostRawKey(w, raw, false);
        Pump();
    }
    // Every Hold with true needs its partner with false, or the modifier stays down for the clicks
    // and keys that follow.
    void Hold(gui::Window *w, std::uint32_t usage, bool down)
    {
        gui::PostKey(w, usage, down);
        Pump();
    }

    // This gives the skin picture and the position in it that a window pixel was copied from, so a
    // test can tell which image was drawn and not just that something was. The result is optional,
    // and an empty one is unequal to any ProbeSource: an EXPECT_EQ then fails, while an EXPECT_NE
    // passes.
    std::optional<ProbeSource> Source(gui::Window *w, int x, int y)
    {
        return DecodeProbe(gui::ReadPixelColour(gui::WindowRastPort(w), x, y));
    }
    // The top byte is masked off so that the result compares directly with plain 24-bit colours
    // such as 0x0C0C0C.
    gui::Argb Colour(gui::Window *w, int x, int y)
    {
        return gui::ReadPixelColour(gui::WindowRastPort(w), x, y) & 0xFFFFFFu;
    }

    // Entry i is named "Entry i", lasts i % 600 seconds and is scanned.
    void FillList(int n)
    {
        // The count is set to n and not added to, so the list must be empty beforehand; a test
        // that fills it twice calls ClearPlaylist in between. The names count from 0, whereas
        // Playback.CurrentIndex counts from 1 and uses 0 for none, so "Entry 2" playing reads as
        // 3.
        PlaylistHold hold;
        for (int i = 0; i < n; ++i) {
            EntryPtr e = NewEntry();
            char name[32];
            std::snprintf(name, sizeof name, "Entry %d", i);
            SetEntryInfo(*e, name, name, 0);
            SetEntryTime(*e, std::uint32_t(i % 600));
            e->scanned = 1;
            AppendEntry(*list_, std::move(e));
        }
        Playback.EntryCount = std::uint32_t(n);
    }

    std::vector<int> Selected()
    {
        // The result holds indices from 0 in list order, whatever order the rows were selected in,
        // so it can be compared with a sorted literal.
        std::vector<int> s;
        PlaylistHold hold;
        for (std::size_t i = 0; i < list_->entries.size(); ++i)
            if (list_->entries[i]->listSelected)
                s.push_back(int(i));
        return s;
    }
    std::string NameAt(int i)
    {
        // The returned string is built before the hold is released, as locals are destroyed only
        // after the return value exists. Returning a reference instead would let the caller read
        // the entry without the hold.
        PlaylistHold hold;
        return list_->entries[std::size_t(i)]->name;
    }

    std::int32_t RowHeight() const { return SkinState.Playlist.metrics.rowHeight; }
    // The rows start at y 21, and the extra 1 puts the point inside the row and not on its edge.
    // The row counts from the top of the window's list, so it equals an entry's index only while
    // ListTop is 0; that is why a test that has scrolled goes Home before clicking.
    int RowY(int row) const { return 21 + row * RowHeight() + 1; }

    // Members are destroyed in reverse order, so the DOS environment outlives the temporary
    // directory and the playlist.
    dostest::DosTestEnv env_;
    testsupport::TempDir dir_;
    std::unique_ptr<Playlist> list_;
    // These are borrowed from the skin code, not owned. A window that is closed and opened again
    // needs its pointer fetched anew, as the test of the mode buttons does for eq_.
    gui::Window *main_ = nullptr, *eq_ = nullptr, *list_window_ = nullptr;
};

// ---- Main window -------------------------------------------------------------------

TEST_F(SkinInputScript, MainWindowSlidersFollowTheDragAndSeekOnlyAtTheRelease)
{
    // The volume moves one step for about two pixels: 25 pixels to the right of the press at 116
    // give 13. The knob is drawn at 109 + 2 * 13, and the probe pixel is taken one further in,
    // hence the + 26 + 1. The background picture has one strip of 15 rows for each volume, so
    // volume 25 shows row 375.
    Press(main_, 116, 63);
    EXPECT_EQ(Config.Current.Volume, 0);
    MoveTo(main_, 141, 80); // the y does not matter during a drag
    EXPECT_EQ(Config.Current.Volume, 13);
    EXPECT_EQ(Source(main_, 109 + 26 + 1, 59), (ProbeSource{skin::kVolume, 1, 423})); // pressed knob
    // The last move left the volume at 13; the release at 171 alone brings it to 25, so the
    // release position is applied and not merely the end of the drag noted.
    Release(main_, 171, 63);
    EXPECT_EQ(Config.Current.Volume, 25);
    EXPECT_EQ(SkinState.DragState.load(), skin::kDragNone);
    EXPECT_EQ(Source(main_, 107, 57), (ProbeSource{skin::kVolume, 0, 15 * 25}));

    Press(main_, 194, 63);
    EXPECT_EQ(Config.Current.Panning, 12);
    Release(main_, 214, 63);
    EXPECT_EQ(Config.Current.Panning, 26);
    EXPECT_EQ(Source(main_, 177, 57), (ProbeSource{skin::kBalance, 9, 30 * 13}));

    // Not seekable: the bar takes no press.
    TrackTexts.TrackLengthSeconds = 300;
    Click(main_, 139, 76);
    EXPECT_TRUE(CommandSpy.PlayCommands.empty());

    Playback.SeekableWord = 1;
    // The knob travels 220 pixels from x 16. At 260 it has reached the end of that way, while no
    // command has been sent yet. The release goes back to 139, which puts the knob at 110 of 220,
    // half the way, and half of 300 seconds is the 150 asked for; the place last dragged to plays
    // no part.
    Press(main_, 139, 76);
    MoveTo(main_, 260, 76);
    EXPECT_EQ(Source(main_, 16 + 220 + 1, 73), (ProbeSource{skin::kPosBar, 279, 1})); // dragged knob
    EXPECT_TRUE(CommandSpy.PlayCommands.empty());
    Release(main_, 139, 76);
    EXPECT_EQ(CommandSpy.PlayCommands, (std::vector<Cmd>{{int(PlayCommandCode::Seek), 150}}));
    EXPECT_EQ(Source(main_, 16 + 110 + 1, 73), (ProbeSource{skin::kPosBar, 249, 1}));
}

TEST_F(SkinInputScript, MainWindowButtonsActWhereTheyAreReleased)
{
    // The table is indexed by button number: 1 is play and 2 is pause here, and 6 to 10 appear
    // below as shuffle, repeat, the two window buttons and the equaliser's switch. The + 1 on both
    // the window and the picture side samples one pixel inside the button's corner.
    const skin::SkinButton &play = skin::kSkinButtonTable[1], &pause = skin::kSkinButtonTable[2];
    Playback.PlayState = kPlayPlaying;
    // Play pressed, moved onto pause: the pressed look follows.
    Press(main_, 45, 95);
    EXPECT_EQ(Source(main_, play.x + 1, play.y + 1), (ProbeSource{0, play.onPressedX + 1, play.onPressedY + 1}));
    MoveTo(main_, 70, 95);
    EXPECT_EQ(Source(main_, play.x + 1, play.y + 1), (ProbeSource{0, play.offX + 1, play.offY + 1}));
    EXPECT_EQ(Source(main_, pause.x + 1, pause.y + 1), (ProbeSource{0, pause.onPressedX + 1, pause.onPressedY + 1}));
    // The press began on play, yet the release on pause pauses and play sends nothing: the button
    // under the pointer at the release decides.
    Release(main_, 70, 95);
    EXPECT_EQ(Playback.PlayState.load(), kPlayPaused);
    EXPECT_EQ(CommandSpy.PlayCommands, (std::vector<Cmd>{{int(PlayCommandCode::Pause), 0}}));
    EXPECT_EQ(Source(main_, pause.x + 1, pause.y + 1), (ProbeSource{0, pause.offX + 1, pause.offY + 1}));

    // Moved off every button: nothing, and all are released.
    ResetCommandSpy();
    Press(main_, 45, 95);
    MoveTo(main_, 60, 50);
    Release(main_, 60, 50);
    EXPECT_TRUE(CommandSpy.PlayCommands.empty());
    EXPECT_EQ(Playback.PlayState.load(), kPlayPaused);
    EXPECT_EQ(Source(main_, play.x + 1, play.y + 1), (ProbeSource{0, play.offX + 1, play.offY + 1}));

    // Play resumes, stop stops.
    Click(main_, 45, 95);
    EXPECT_EQ(Playback.PlayState.load(), kPlayPlaying);
    Click(main_, 95, 95);
    EXPECT_EQ(Playback.PlayState.load(), kPlayStopped);
    EXPECT_EQ(CommandSpy.PlayCommands,
              (std::vector<Cmd>{{int(PlayCommandCode::Resume), 0}, {int(PlayCommandCode::Stop), 0},
                                {int(PlayCommandCode::Seek), 0}}));
}

TEST_F(SkinInputScript, MainWindowModeAndWindowButtons)
{
    const skin::SkinButton &repeat = skin::kSkinButtonTable[7], &shuffle = skin::kSkinButtonTable[6];
    // Repeat, off: pressed shows the on-pressed look; let go elsewhere it
    // stays off.
    Press(main_, 220, 95);
    EXPECT_EQ(Source(main_, repeat.x + 1, repeat.y + 1), (ProbeSource{6, repeat.onPressedX + 1, repeat.onPressedY + 1}));
    MoveTo(main_, 100, 50);
    Release(main_, 100, 50);
    EXPECT_EQ(GetSkinButtonState(7), 0);
    EXPECT_EQ(Config.Current.Flags & ConfigFlags::Repeat, 0);
    EXPECT_EQ(Source(main_, repeat.x + 1, repeat.y + 1), (ProbeSource{6, repeat.offX + 1, repeat.offY + 1}));

    // Shuffle and repeat track are set by hand so that the click has something to clear. Repeat
    // ends up as the only one of the three flags, but button 6 keeps the state given to it here,
    // so for the moment button and flag disagree.
    Config.Current.Flags = ConfigFlags::Shuffle | ConfigFlags::RepeatTrack;
    SetSkinButtonState(6, 1);
    Click(main_, 220, 95);
    EXPECT_EQ(GetSkinButtonState(7), 1);
    EXPECT_EQ(Config.Current.Flags & (ConfigFlags::Repeat | ConfigFlags::Shuffle | ConfigFlags::RepeatTrack),
              ConfigFlags::Repeat);
    EXPECT_EQ(GetSkinButtonState(6), 1) << "the shuffle button is left as it is";
    EXPECT_EQ(Source(main_, repeat.x + 1, repeat.y + 1), (ProbeSource{6, repeat.onX + 1, repeat.onY + 1}));

    // Shuffle toggles off, then on again, each time starting the played
    // marks afresh.
    Click(main_, 180, 95);
    EXPECT_EQ(GetSkinButtonState(6), 0);
    Click(main_, 180, 95);
    EXPECT_EQ(Config.Current.Flags & (ConfigFlags::Repeat | ConfigFlags::Shuffle), ConfigFlags::Shuffle);
    EXPECT_EQ(CommandCalls("ResetPlayedMarks"), 2);
    EXPECT_EQ(Source(main_, shuffle.x + 1, shuffle.y + 1), (ProbeSource{6, shuffle.onX + 1, shuffle.onY + 1}));

    // EQ and PL: on shows the window, off asks the main loop to close it.
    SetSkinButtonState(8, 1);
    Click(main_, 230, 63);
    EXPECT_EQ(GetSkinButtonState(8), 0);
    EXPECT_EQ(Deferred.CloseEqRequest, 1u);
    SetSkinButtonState(9, 1);
    Click(main_, 253, 63);
    EXPECT_EQ(Deferred.ClosePlaylistRequest, 1u);
    // The test closes the window itself, since a raised request alone leaves it open. Only then
    // can the next click show the other direction, in which the window is opened at once. The old
    // eq_ is invalid from here until it is fetched again.
    CloseSkinEqWindow();
    Click(main_, 230, 63);
    EXPECT_NE(SkinEqWindow(), nullptr);
    EXPECT_EQ(GetSkinButtonState(8), 1);
    eq_ = SkinEqWindow();
}

TEST_F(SkinInputScript, MainWindowAreasAnalyserTimeTickerAndTitle)
{
    // Each case sets one setting to its highest value and expects the click to bring it to 0: mode
    // 4, resolution 2, style 1. The same point is clicked each time, so only the held key selects
    // which of the three changes.
    struct Case {
        const char *name;
        std::uint32_t holdKey; // 0 none
        std::function<void()> before;
        std::function<void()> check;
    } cases[] = {
        {"mode 4 wraps to 0 and the analyser is empty again", 0, [] { Config.Current.VisMode = 4; },
         [&] {
             EXPECT_EQ(Config.Current.VisMode, 0);
             EXPECT_EQ(Source(main_, 50, 50), (ProbeSource{skin::kMain, 50, 50}));
         }},
        {"with Shift the resolution", kLShiftUsage, [] { Config.Current.VisResolution = 2; },
         [] { EXPECT_EQ(Config.Current.VisResolution, 0); }},
        {"with Alt the style", kLAltUsage, [] { Config.Current.VisColorMode = 1; },
         [] { EXPECT_EQ(Config.Current.VisColorMode, 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.before();
        if (c.holdKey)
            Hold(main_, c.holdKey, true);
        // The modifier is pressed before and let go after the click, with a Pump each time, so it
        // is down for both halves of the click and gone before the check and the next case.
        Click(main_, 60, 50);
        if (c.holdKey)
            Hold(main_, c.holdKey, false);
        c.check();
    }

    // The time display toggles the remaining time only while seekable.
    Config.Current.Flags = ConfigFlags::ShowRemain;
    Click(main_, 60, 30);
    EXPECT_EQ(Config.Current.Flags & ConfigFlags::ShowRemain, 0);
    Playback.SeekableWord = 1;
    Click(main_, 60, 30);
    EXPECT_NE(Config.Current.Flags & ConfigFlags::ShowRemain, 0);
    // The digits are not read here; the stale mark in the time cache stands for them, showing that
    // what was drawn before no longer counts as current.
    EXPECT_EQ(SkinState.Cache.time[0], skin::kStale);

    // Two presses in the ticker within the interval: the information
    // window; the second press starts no drag.
    Click(main_, 150, 30, 5'000'000);
    EXPECT_EQ(CommandCalls("GuiOpenInfoWindow"), 0);
    // A Press and not a Click, so that buttonDown can be looked at before the release. Were it
    // still set, later pointer moves would be taken for a drag.
    Press(main_, 150, 30, 5'100'000);
    EXPECT_EQ(CommandCalls("GuiOpenInfoWindow"), 1);
    EXPECT_FALSE(SkinState.MainInput.buttonDown);
    Release(main_, 150, 30);

    Click(main_, 247, 6);
    EXPECT_EQ(Deferred.IconifyRequest, 1u);

    // The about area shows the program's name, version and maker at the
    // release; just outside it nothing.
    InstallRequesterSpy();
    // The two misses bracket the area: x 246 is just left of it and y 106 just below it, while
    // 255, 95 is inside. Each miss shares one coordinate with the hit, so only the other can be
    // the reason it fails.
    Click(main_, 246, 95);
    Click(main_, 255, 106);
    EXPECT_EQ(RequesterSpy.Calls, 0);
    Click(main_, 255, 95);
    EXPECT_EQ(RequesterSpy.Calls, 1);
    EXPECT_EQ(RequesterSpy.LastText, "Tarnvale v3.35 (OS4 native)\nTarnvale v3.35 by Kestrin");
    EXPECT_EQ(RequesterSpy.LastButtons, "_OK");

    // This message is made by hand and passed straight to the window's handler; neither the input
    // funnel nor Pump takes part.
    gui::IntuiMessage disk;
    disk.cls = gui::IDCMP_DISKREMOVED;
    HandleSkinMainWindow(disk);
    EXPECT_EQ(CommandCalls("RevalidateFileRequester"), 1);
}

// Media keys and menu picks mean the same in all three windows.
TEST_F(SkinInputScript, MediaKeysAreReadAlikeInEveryWindow)
{
    for (gui::Window *w : {main_, eq_, list_window_}) {
        // The volume is put back to 10 for each window, so every window has to make the step to 11
        // itself.
        Config.Current.Volume = 10;
        gui::PostMediaKey(w, 233); // volume up
        Pump();
        EXPECT_EQ(Config.Current.Volume, 11);
    }
    for (gui::Window *w : {eq_, list_window_}) {
        ResetDeferredFlags();
        // The pick is made by hand and given to the handler belonging to the window. The flags are
        // reset on each pass, so the second window's quit request cannot be the first one's left
        // standing.
        gui::IntuiMessage quit;
        quit.cls = gui::IDCMP_MENUPICK;
        quit.code = gui::FULLMENUNUM(0, 8, 0x1F);
        quit.window = w;
        w == eq_ ? HandleSkinEqWindow(quit) : HandleSkinPlaylistWindow(quit);
        EXPECT_EQ(Deferred.QuitRequest, 1u);
    }
}

// The editor's Use with another volume and balance: the knobs move at once,
// as a direct drawing of the new values shows them.
TEST_F(SkinInputScript, UseInTheEditorMovesTheVolumeAndBalanceKnobs)
{
    ResetPrefsState();
    // The file name points into the temporary directory before anything is written, so the test's
    // settings file is the one ApplyChangedPrefs reads back.
    Config.EnvName = (dir_.Path() / "Tarnvale.prefs").string();
    Config.Current.Volume = 21;
    Config.Current.Panning = 13;
    DrawSkinVolume(21, 0);
    DrawSkinBalance(13);
    EXPECT_EQ(Source(main_, 107, 57), (ProbeSource{skin::kVolume, 0, 15 * 21}));
    // Two direct drawings supply the expected pixels: one for the old balance of 13 and one for
    // the new one of 4. The balance is then drawn at 13 again, so the display holds the old knob
    // when the change is applied. The assertion makes sure that this pixel can tell the two apart
    // at all.
    const auto balanceBefore = Source(main_, 177, 57);
    DrawSkinBalance(4);
    const auto balanceAfter = Source(main_, 177, 57);
    DrawSkinBalance(13);
    ASSERT_NE(balanceBefore, balanceAfter);

    // The edit is made on a copy and reaches the program only through the file. Config.Current
    // still holds 21 and 13 at that time, so there is a difference for ApplyChangedPrefs to find.
    ConfigRecord edited = Config.Current;
    edited.Volume = 7;
    edited.Panning = 4;
    ConfigTexts texts = Config.Texts;
    ASSERT_TRUE(WriteConfigFile(edited, texts, Config.EnvName));
    ApplyChangedPrefs(ConfigFileKind::Env);
    EXPECT_EQ(Config.Current.Volume, 7);
    EXPECT_EQ(Source(main_, 107, 57), (ProbeSource{skin::kVolume, 0, 15 * 7}));
    EXPECT_EQ(Source(main_, 177, 57), balanceAfter);
}

// Every setting a menu, a button, a key, ARexx, a preset or the editor can
// change, changed the one way: the play task's copy, the words the draw task
// reads, the analysis and the sound words, and the skinned displays (probe
// skin pixels) all show the new value.
TEST_F(SkinInputScript, EveryChangeableSettingReachesTheTasksAndTheDisplays)
{
    using F = ConfigFlags;
    const auto playFlags = [] { return PlayConfig.Flags.load(); };
    const auto shownFlags = [] { return PublishedSettings.Flags.load(); };
    // One change made through ChangeSetting and the places where it must show afterwards. The rows
    // run in order on the same state and are not independent.
    struct Row {
        const char *name;
        ConfigKey key;
        int32_t value;
        std::function<void()> check;
    };
    // The order carries meaning. Repeat is still set when Shuffle is added, so both flags are
    // expected; Repeat Track then clears both and turns button 6 off. The volume limit is switched
    // on by a row without a check of its own, and only because of it does the next row's 25 end at
    // 21. Moving or removing a row changes what later ones should expect.
    std::vector<Row> rows = {
        {"Repeat", ConfigKey::Repeat, 1, [&] {
             EXPECT_NE(playFlags() & F::Repeat, 0);
             EXPECT_NE(shownFlags() & F::Repeat, 0);
             EXPECT_EQ(GetSkinButtonState(7), 1);
         }},
        {"Shuffle", ConfigKey::Shuffle, 1, [&] {
             EXPECT_EQ(playFlags() & (F::Shuffle | F::Repeat), F::Shuffle | F::Repeat);
             EXPECT_EQ(GetSkinButtonState(6), 1);
         }},
        {"Repeat Track", ConfigKey::RepeatTrack, 1, [&] {
             EXPECT_EQ(playFlags() & (F::Repeat | F::Shuffle | F::RepeatTrack), F::RepeatTrack);
             EXPECT_EQ(shownFlags() & (F::Repeat | F::Shuffle | F::RepeatTrack), F::RepeatTrack);
             EXPECT_EQ(GetSkinButtonState(7), 1);
             EXPECT_EQ(GetSkinButtonState(6), 0);
         }},
        {"Repeat Track off", ConfigKey::RepeatTrack, 0, [&] {
             EXPECT_EQ(playFlags() & (F::Repeat | F::Shuffle | F::RepeatTrack), 0);
             EXPECT_EQ(GetSkinButtonState(7), 0);
         }},
        {"EQ on", ConfigKey::EqOn, 1, [&] {
             EXPECT_NE(playFlags() & F::EqOn, 0);
             EXPECT_EQ(GetSkinButtonState(10), 1);
         }},
        {"EQ off", ConfigKey::EqOn, 0, [&] {
             EXPECT_EQ(playFlags() & F::EqOn, 0);
             EXPECT_EQ(GetSkinButtonState(10), 0);
         }},
        {"volume", ConfigKey::Volume, 7, [&] {
             EXPECT_EQ(Playback.CurrentVolume.load(), kVolumeTable[7]);
             EXPECT_EQ(PublishedSettings.Volume.load(), 7);
             EXPECT_EQ(Source(main_, 107, 57), (ProbeSource{skin::kVolume, 0, 15 * 7}));
         }},
        {"volume above the limit", ConfigKey::LimitVolume, 1, [&] {}},
        {"volume capped", ConfigKey::Volume, 25, [&] {
             EXPECT_EQ(Config.Current.Volume, 21);
             EXPECT_EQ(Playback.CurrentVolume.load(), kVolumeTable[21]);
             EXPECT_EQ(Source(main_, 107, 57), (ProbeSource{skin::kVolume, 0, 15 * 21}));
         }},
        {"panning", ConfigKey::Panning, 20, [&] {
             EXPECT_EQ(Playback.CurrentPan.load(), kPanTable[20]);
             EXPECT_EQ(PublishedSettings.Panning.load(), 20);
         }},
        {"analyser mode", ConfigKey::VisMode, 2, [&] {
             EXPECT_EQ(Analysis.visMode.load(), 2);
             EXPECT_EQ(PublishedSettings.VisMode.load(), 2);
         }},
        {"analyser resolution", ConfigKey::VisResolution, 2, [&] { EXPECT_EQ(Analysis.visResolution.load(), 2); }},
        {"analyser style", ConfigKey::VisColorMode, 0, [&] { EXPECT_EQ(Analysis.visColorMode.load(), 0); }},
        {"analyser speed", ConfigKey::VisSpeed, 2, [&] { EXPECT_EQ(PublishedSettings.VisSpeed.load(), 2); }},
        {"analyser kept", ConfigKey::VisKeep, 0, [&] { EXPECT_EQ(PublishedSettings.VisKeep.load(), 0); }},
        {"analyser frozen", ConfigKey::VisFreeze, 0, [&] { EXPECT_EQ(PublishedSettings.VisFreeze.load(), 0); }},
        {"remaining time", ConfigKey::ShowRemain, 1, [&] { EXPECT_TRUE(PublishedSettings.ShowRemain()); }},
        {"ticker font", ConfigKey::SkinSysFont, 1, [&] { EXPECT_EQ(PublishedSettings.SkinSysFont.load(), 1); }},
        {"play priority", ConfigKey::PlayPriority, 3, [&] { EXPECT_EQ(PlayConfig.PlayPriority.load(), 3); }},
        {"scan method", ConfigKey::ListScanMethod, 2, [&] { EXPECT_EQ(PublishedSettings.ListScanMethod.load(), 2); }},
    };
    const ConfigKey eqKeys[] = {ConfigKey::EqPre, ConfigKey::Eq060, ConfigKey::Eq170, ConfigKey::Eq310,
                                ConfigKey::Eq600, ConfigKey::Eq1k0, ConfigKey::Eq3k0, ConfigKey::Eq6k0,
                                ConfigKey::Eq12k, ConfigKey::Eq14k, ConfigKey::Eq16k};
    // Index 0 is the preamp and 1 to 10 are the bands, so i = 4, the 600 key, belongs to slider
    // kDragFirstBand + 3. The values run from 30 to 40, a different one for each slider, so a
    // value that lands on the wrong slider shows up.
    for (int i = 0; i < 11; ++i) {
        const int slider = i == 0 ? skin::kDragPreamp : skin::kDragFirstBand + i - 1;
        const int32_t value = 30 + i;
        // The slider and its value are captured by copy, because the check runs after this loop,
        // when its variables are gone. The knob's top is at 89 - value, so 30 puts it at y 59. The
        // knob starts one pixel right of the slider's column, which lets the pixel at x itself
        // show the background frame even behind it.
        rows.push_back({ConfigKeyInfoOf(eqKeys[i]).name.data(), eqKeys[i], value, [this, slider, value] {
                            const int32_t x = skin::EqSliderX(slider);
                            EXPECT_EQ(Source(eq_, x + 2, 89 - value + 1), (ProbeSource{skin::kEqMain, 1, 165}))
                                << "the knob";
                            EXPECT_EQ(Source(eq_, x, 38), (ProbeSource{skin::kEqMain, skin::EqSliderFrame(value).x,
                                                                        skin::EqSliderFrame(value).y}));
                            int32_t current[10];
                            // The wanted gains are worked out from all the sliders as they stand
                            // when the row is checked, so the settings of the rows before it are
                            // included. A gain of 0 dB gives 0 in the filters' form, and +12 dB
                            // gives about 2.98.
                            CurrentEqBands(current);
                            EqBandValues bands{};
                            std::copy(std::begin(current), std::end(current), bands.begin());
                            const EqBandGains want = EqBandGainsDb(Config.Current.EqPre, bands, EqScale::Skinned);
                            for (std::size_t k = 0; k < want.size(); ++k)
                                // The filters take the gain as 10^(dB/20) - 1.
                                EXPECT_NEAR(Equalizer.gains[0][k].load(), std::pow(10.0f, want[k] / 20.0f) - 1.0f, 0.001)
                                    << "the sound, band " << k;
                        }});
    }
    // The gains are cleared and the internal engine's flag raised before the rows, as in the
    // slider test below. Both are put back after the loop, so the state of this test does not
    // reach the next.
    ResetEqualizer();
    PlayGlobals.UsesInternalMpegEngine = 1;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ChangeSetting(row.key, row.value);
        Pump();
        row.check();
    }
    PlayGlobals.UsesInternalMpegEngine = 0;
    ResetEqualizer();
}

// ---- Equaliser window -----------------------------------------------------------

TEST_F(SkinInputScript, EqualiserSlidersFollowTheDragChangeTheSoundAndTheCurve)
{
    // The values fit 93 - y, held to 0 to 51: y 50 gives 43, 41 would give 52 and stays at 51, and
    // 96 would give -3 and becomes 0. Around the middle the slider catches: 68 and 69 would give
    // 25 and 24 but are both pulled to 26.
    struct Drag {
        int y, value;
    } preamp[] = {{67, 26}, {68, 26}, {69, 26}, {41, 51}, {30, 51}, {96, 0}, {120, 0}, {50, 43}};
    Press(eq_, 27, 67);
    for (const Drag &d : preamp) {
        MoveTo(eq_, 27, d.y);
        EXPECT_EQ(Config.Current.EqPre, d.value) << "y " << d.y;
        EXPECT_EQ(Source(eq_, 23, 89 - d.value + 1), (ProbeSource{skin::kEqMain, 1, 177})) << "pressed knob";
        EXPECT_EQ(Source(eq_, 21, 38), (ProbeSource{skin::kEqMain, skin::EqSliderFrame(d.value).x,
                                                   skin::EqSliderFrame(d.value).y}));
    }
    Release(eq_, 27, 67);
    EXPECT_EQ(Config.Current.EqPre, 26);
    EXPECT_EQ(Source(eq_, 23, 89 - 26 + 1), (ProbeSource{skin::kEqMain, 1, 165})) << "normal knob";
    // Taking the requests also empties them, so the same check after the next drag can be met only
    // by that drag.
    EXPECT_NE(TakeMainRequests() & (1u << kRequestEqualizer), 0u);

    // The fourth band dragged up: its value, the sound's gain, the curve.
    ResetEqualizer();
    PlayGlobals.UsesInternalMpegEngine = 1;
    // The same scale holds for the bands: 93 - 60 is the 33 expected at the press, and 93 - 42 is
    // 51, the top of the range.
    Press(eq_, 136, 60);
    EXPECT_EQ(Config.Current.Eq600, 33);
    MoveTo(eq_, 136, 42);
    EXPECT_EQ(Config.Current.Eq600, 51);
    Release(eq_, 136, 42);
    ASSERT_NE(TakeMainRequests() & (1u << kRequestEqualizer), 0u);
    // The drag only asks for the equaliser to be recalculated. No main loop is acting on that
    // request here, so the test makes the call itself, and the gains can be read only after it.
    // The first band was not touched and must stay at 0.
    ApplyCurrentEqSettings();
    EXPECT_GT(Equalizer.gains[0][3].load(), 2.9f) << "about +12 dB";
    EXPECT_FLOAT_EQ(Equalizer.gains[0][0].load(), 0.0f);
    PlayGlobals.UsesInternalMpegEngine = 0;

    int32_t bands[10];
    CurrentEqBands(bands);
    EqBandValues values{};
    std::copy(std::begin(bands), std::end(bands), values.begin());
    // The expected curve is calculated from the current bands, and then one pixel is checked in
    // every column of the graph. Its colour comes from column 115 of the picture at row 277 + y,
    // so it depends on the height alone and a point drawn one row off also has the wrong colour.
    const EqGraphRows rows = EqGraphCurveRows(values, EqScale::Skinned);
    int curvePixels = 0;
    for (int c = 0; c < kEqGraphColumns; ++c) {
        const int y = EqGraphRowY(rows[std::size_t(c)]);
        EXPECT_EQ(Source(eq_, 88 + c, y), (ProbeSource{skin::kEqMain, 115, 277 + y})) << "column " << c;
        ++curvePixels;
    }
    EXPECT_EQ(curvePixels, kEqGraphColumns);
    // A smaller y is higher up in the window, so less than 26 means raised.
    EXPECT_LT(EqGraphRowY(rows[35]), 26) << "the curve rises over the fourth band";

    // The wheel: down over the fourth band lowers it; beside the columns
    // nothing.
    gui::PostMouseMove(eq_, 136, 60);
    gui::PostWheel(eq_, 0, 1);
    Pump();
    EXPECT_EQ(Config.Current.Eq600, 50);
    gui::PostMouseMove(eq_, 31, 60);
    gui::PostWheel(eq_, 0, -1);
    Pump();
    EXPECT_EQ(Config.Current.EqPre, 26);
}

TEST_F(SkinInputScript, EqualiserButtonsAndPresets)
{
    const skin::SkinButton &on = skin::kSkinButtonTable[10];
    // The press shows the on-pressed picture before anything is decided. As the release happens
    // away from the button, the flag and the picture both go back to off; only the full click
    // below switches the equaliser on, in the play task's copy as well.
    Press(eq_, 20, 22);
    EXPECT_EQ(Source(eq_, on.x + 1, on.y + 1), (ProbeSource{skin::kEqMain, on.onPressedX + 1, on.onPressedY + 1}));
    MoveTo(eq_, 150, 10);
    Release(eq_, 150, 10);
    EXPECT_EQ(Config.Current.Flags & ConfigFlags::EqOn, 0);
    EXPECT_EQ(Source(eq_, on.x + 1, on.y + 1), (ProbeSource{skin::kEqMain, on.offX + 1, on.offY + 1}));
    Click(eq_, 20, 22);
    EXPECT_NE(Config.Current.Flags & ConfigFlags::EqOn, 0);
    EXPECT_NE(PlayConfig.Flags.load() & ConfigFlags::EqOn, 0);
    EXPECT_EQ(Source(eq_, on.x + 1, on.y + 1), (ProbeSource{skin::kEqMain, on.onX + 1, on.onY + 1}));

    // Presets: load and save go to their commands; dismissing resets to
    // the saved values as "Reset" does.
    Config.SavedEqValues = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // The answer has to be scripted before the click, because the pop-up opens and is answered
    // inside that click's Pump. Each scripted pick serves one pop-up: 1 loads, 2 saves, and
    // nullopt stands for dismissing it.
    testsupport::ScriptPopupPick(1u);
    Click(eq_, 230, 22);
    testsupport::ScriptPopupPick(2u);
    Click(eq_, 230, 22);
    EXPECT_EQ(CommandSpy.Calls, (std::vector<std::string>{"LoadEqfRequest", "SaveEqfPreset"}));
    (void)TakeMainRequests();
    testsupport::ScriptPopupPick(std::nullopt);
    Click(eq_, 230, 22);
    EXPECT_EQ(Config.Current.Eq060, 1);
    EXPECT_EQ(Config.Current.Eq16k, 10);
    EXPECT_EQ(Config.Current.EqPre, 11);
    EXPECT_NE(TakeMainRequests() & (1u << kRequestEqualizer), 0u);
    EXPECT_EQ(Source(eq_, 21, 38), (ProbeSource{skin::kEqMain, skin::EqSliderFrame(11).x, skin::EqSliderFrame(11).y}));
}

// ---- Playlist window ------------------------------------------------------------

TEST_F(SkinInputScript, TenThousandEntriesScrollSelectMoveAndGo)
{
    FillList(10000);
    DrawSkinPlaylistWindow();
    // The number of visible rows is read back and not assumed, as the row height can vary. The
    // checks below need more than three of them.
    const std::int32_t visible = SkinState.VisibleRows.load();
    ASSERT_GT(visible, 3);
    const gui::Argb selectedBg = SkinState.Loaded.colours.selectedBg, normalBg = SkinState.Loaded.colours.normalBg;

    Key(list_window_, 0x71); // End
    EXPECT_EQ(SkinState.ListTop.load(), 10000 - visible);
    Key(list_window_, 0x70); // Home
    EXPECT_EQ(SkinState.ListTop.load(), 0);
    gui::PostMouseMove(list_window_, 100, 60);
    for (int i = 0; i < 3; ++i)
        gui::PostWheel(list_window_, 0, 1);
    Pump();
    EXPECT_EQ(SkinState.ListTop.load(), 3);
    // A page is one row less than what is visible, so one row stays in view: from 3 the top moves
    // to 3 + visible - 1. The arrow then takes one off, which leaves 1 + visible.
    Key(list_window_, 0x49); // Page down
    EXPECT_EQ(SkinState.ListTop.load(), 3 + visible - 1);
    Click(list_window_, kListW - 12, kListH - 34); // up arrow
    EXPECT_EQ(SkinState.ListTop.load(), 1 + visible);

    // The thumb to its lowest place shows the last page.
    Press(list_window_, kListW - 12, 30);
    MoveTo(list_window_, kListW - 12, kListH - 40);
    EXPECT_EQ(Source(list_window_, kListW - 15, 20 + kListH - 76), (ProbeSource{skin::kPlEdit, 61, 53}));
    Release(list_window_, kListW - 12, kListH - 40);
    EXPECT_EQ(SkinState.ListTop.load(), 10000 - visible);
    EXPECT_EQ(Source(list_window_, kListW - 15, 20 + kListH - 76), (ProbeSource{skin::kPlEdit, 52, 53}));
    Key(list_window_, 0x70);

    // A click selects one row; Shift+Down extends; Down alone narrows.
    Click(list_window_, 100, RowY(2));
    EXPECT_EQ(Selected(), (std::vector<int>{2}));
    EXPECT_EQ(Colour(list_window_, 12, RowY(2)), selectedBg);
    EXPECT_EQ(Colour(list_window_, 12, RowY(1)), normalBg);
    Hold(list_window_, kLShiftUsage, true);
    for (int i = 0; i < 3; ++i)
        Key(list_window_, 0x4D);
    Hold(list_window_, kLShiftUsage, false);
    EXPECT_EQ(Selected(), (std::vector<int>{2, 3, 4, 5}));
    EXPECT_EQ(Colour(list_window_, 12, RowY(5)), selectedBg);

    // The block dragged three rows down keeps its order.
    Press(list_window_, 100, RowY(3));
    MoveTo(list_window_, 100, RowY(6));
    Release(list_window_, 100, RowY(6));
    EXPECT_EQ(Selected(), (std::vector<int>{5, 6, 7, 8}));
    EXPECT_EQ(NameAt(5), "Entry 2");
    EXPECT_EQ(NameAt(8), "Entry 5");
    EXPECT_EQ(NameAt(2), "Entry 6");

    // Del removes them; the cursor stays on a row of the list.
    Key(list_window_, 0x46);
    EXPECT_EQ(Playback.EntryCount.load(), 9996u);
    EXPECT_EQ(NameAt(5), "Entry 9");
    EXPECT_EQ(Selected().size(), 1u);

    // Down alone: the next row only.
    const std::int32_t cursor = SkinState.Playlist.cursor;
    Key(list_window_, 0x4D);
    EXPECT_EQ(Selected(), (std::vector<int>{cursor + 1}));

    // A press on a selected row let go unmoved leaves only that one.
    Hold(list_window_, kLShiftUsage, true);
    Click(list_window_, 100, RowY(0));
    Hold(list_window_, kLShiftUsage, false);
    EXPECT_EQ(Selected().size(), 2u);
    Click(list_window_, 100, RowY(0));
    EXPECT_EQ(Selected(), (std::vector<int>{0}));
}

TEST_F(SkinInputScript, ReturnAndDoubleClickPlayTheCursorRow)
{
    FillList(5);
    DrawSkinPlaylistWindow();
    // No cursor row yet: Return does nothing.
    Key(list_window_, 0x44);
    EXPECT_TRUE(CommandSpy.PlayCommands.empty());
    EXPECT_EQ(Playback.CurrentIndex.load(), 0u);

    // Playback is marked as running with an entry open, so playing another row has to end the old
    // one first. That is why the commands start with Stop and close before they open and start.
    Playback.PlayState = kPlayPlaying;
    PlayGlobals.EntryOpen = 1;
    Click(list_window_, 100, RowY(2), 1'000'000);
    Key(list_window_, 0x44);
    EXPECT_EQ(Playback.CurrentIndex.load(), 3u);
    EXPECT_EQ(Playback.PlayState.load(), kPlayPlaying);
    EXPECT_EQ(CommandSpy.PlayCommands,
              (std::vector<Cmd>{{int(PlayCommandCode::Stop), 1},
                                {int(PlayCommandCode::Seek), 0},
                                {int(PlayCommandCode::Close), 0},
                                {int(PlayCommandCode::Open), 0},
                                {int(PlayCommandCode::Start), 0}}));
    // The current row is drawn in the Current pen.
    {
        PlaylistHold hold;
        EXPECT_NE(list_->entries[2]->current, 0);
    }

    // A double click on a row that is not the cursor's does nothing.
    ResetCommandSpy();
    // The clicks are only a tenth of a second apart but on different rows, so the second merely
    // moves the cursor to row 1. The third falls on that row again within the interval and makes
    // the pair, giving index 2 for row 1.
    Click(list_window_, 100, RowY(4), 3'000'000);
    Click(list_window_, 100, RowY(1), 3'100'000);
    EXPECT_TRUE(CommandSpy.PlayCommands.empty());
    // On the cursor's row it plays.
    Click(list_window_, 100, RowY(1), 3'200'000);
    EXPECT_EQ(Playback.CurrentIndex.load(), 2u);

    // After the list emptied, Return stays quiet.
    ResetCommandSpy();
    // The cursor was on a row before the list was cleared. Only the absence of Open is checked,
    // since other commands may come from clearing while playing.
    ClearPlaylist();
    Key(list_window_, 0x44);
    EXPECT_TRUE(std::find(CommandSpy.PlayCommands.begin(), CommandSpy.PlayCommands.end(),
                          Cmd{int(PlayCommandCode::Open), 0}) == CommandSpy.PlayCommands.end());
}

// A double click plays the row and ends the press: the pointer moved
// afterwards with no button held moves no entry, whether the release came
// to the window or was read by the open's wait for an abort (a real
// double click lets go while the entry opens).
TEST_F(SkinInputScript, ADoubleClickPlaysTheRowAndEndsThePress)
{
    // The second case starts at 60 seconds, long after the first case's last press at 6, so no
    // press of one case can pair with a press of the other.
    const struct {
        const char *name;
        bool releaseDuringOpen;
        std::uint64_t at; // the first press, in microseconds
    } cases[] = {{"release read by the open's wait", true, 1'000'000},
                 {"release read by the window", false, 60'000'000}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // FillList only appends and sets the count, so the rows left by the case before have to go
        // first.
        ClearPlaylist();
        FillList(10);
        DrawSkinPlaylistWindow();
        Playback.PlayState = kPlayPlaying;
        PlayGlobals.EntryOpen = 1;
        Click(list_window_, 100, RowY(4), c.at);
        Press(list_window_, 100, RowY(4), c.at + 80'000);
        EXPECT_EQ(Playback.CurrentIndex.load(), 5u);
        // The release is posted without a Pump, as it is still waiting when the open's wait looks
        // at the messages. PollWindowsForAbort then takes it from the queue in place of the normal
        // dispatch, and the answer 0 says that a release is no abort.
        gui::PostMouseButton(list_window_, gui::MouseButton::Left, false, 100, RowY(4));
        if (c.releaseDuringOpen) {
            std::int32_t picked = -1;
            EXPECT_EQ(PollWindowsForAbort(picked), 0);
        } else {
            Pump();
        }
        // These moves come with no button held. If the press were still taken as active, Entry 4
        // would travel with the pointer, and the names, the current index and the selection below
        // would all change.
        for (int row = 5; row <= 8; ++row)
            MoveTo(list_window_, 100, RowY(row));
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(NameAt(i), "Entry " + std::to_string(i));
        EXPECT_EQ(Playback.CurrentIndex.load(), 5u);
        {
            PlaylistHold hold;
            EXPECT_EQ(CurrentEntryIndex(*list_), 5u);
        }
        EXPECT_EQ(Selected(), (std::vector<int>{4}));
        // A later drag moves entries only while the button is held.
        Press(list_window_, 100, RowY(4), c.at + 5'000'000);
        MoveTo(list_window_, 100, RowY(6));
        Release(list_window_, 100, RowY(6));
        MoveTo(list_window_, 100, RowY(9));
        EXPECT_EQ(NameAt(6), "Entry 4");
        EXPECT_EQ(Playback.CurrentIndex.load(), 7u);
    }
}

// Entries dragged past the playing one, and the playing one dragged: the
// current entry stays the playing one at every step of the drag, not only
// once the button is let go.
TEST_F(SkinInputScript, TheCurrentEntryFollowsTheDragAtEveryStep)
{
    FillList(10);
    DrawSkinPlaylistWindow();
    Playback.PlayState = kPlayPlaying;
    PlayGlobals.EntryOpen = 1;
    Click(list_window_, 100, RowY(3), 1'000'000);
    Click(list_window_, 100, RowY(3), 1'100'000); // plays Entry 3
    ASSERT_EQ(Playback.CurrentIndex.load(), 4u);
    // The current entry is recorded twice, as a mark on the entry and as Playback.CurrentIndex.
    // The first value returned is the position of the mark, the second the name found through the
    // index, so a step that updated only one of them is caught. FindEntry counts from 0, hence the
    // - 1.
    const auto playing = [&] {
        PlaylistHold hold;
        const std::uint32_t index = Playback.CurrentIndex.load();
        const PlaylistEntry *e = index != 0 ? FindEntry(*list_, index - 1) : nullptr;
        return std::make_pair(CurrentEntryIndex(*list_), e ? e->name : std::string("none"));
    };
    // Dragging Entry 6 from row 6 to row 1 passes the playing entry and pushes it from row 3 to
    // row 4. The second drag relies on that and takes hold of row 4.
    const struct {
        const char *name;
        int from, to;
        std::uint64_t at;
    } drags[] = {{"another entry past it", 6, 1, 10'000'000},
                 {"the playing entry (now the fifth)", 4, 8, 30'000'000}};
    for (const auto &d : drags) {
        SCOPED_TRACE(d.name);
        Click(list_window_, 100, RowY(d.from), d.at);
        // The press comes ten seconds after the click on the same row, so the two are not a double
        // click and the press starts a drag.
        Press(list_window_, 100, RowY(d.from), d.at + 10'000'000);
        const int step = d.to > d.from ? 1 : -1;
        // The pointer goes one row at a time and the target row is included, in either direction.
        // Both records of the current entry are compared after each row, with the button still
        // held.
        for (int row = d.from + step; row != d.to + step; row += step) {
            MoveTo(list_window_, 100, RowY(row));
            const auto [flagged, name] = playing();
            EXPECT_EQ(flagged, Playback.CurrentIndex.load()) << "at row " << row;
            EXPECT_EQ(name, "Entry 3") << "at row " << row;
        }
        Release(list_window_, 100, RowY(d.to));
        EXPECT_EQ(playing().second, "Entry 3");
    }
}

TEST_F(SkinInputScript, MiniMenusRunTheItemUnderThePointerAtTheRelease)
{
    FillList(6);
    DrawSkinPlaylistWindow();
    const skin::MiniMenus &menus = SkinState.Playlist.menus;
    // Menus and items are numbered from 1 here and from 0 in the arrays. dx and dy are the item's
    // place in the window, and 11 and 9 lead from its corner to about its middle.
    auto itemCentre = [&](int menu, int item) {
        const skin::MiniMenuItem &i = menus[std::size_t(menu - 1)].items[std::size_t(item - 1)];
        return std::pair<int, int>{i.dx + 11, i.dy + 9};
    };
    // One unbroken press, move and release. The first item lies where the menu's button is, so its
    // centre also serves to open the menu. Item 0 means letting go at 150, 40, which is outside
    // the items and must run nothing.
    auto gesture = [&](int menu, int item) {
        const auto button = itemCentre(menu, 1);
        Press(list_window_, button.first, button.second);
        const auto at = item ? itemCentre(menu, item) : std::pair<int, int>{150, 40};
        MoveTo(list_window_, at.first, at.second);
        Release(list_window_, at.first, at.second);
    };

    // ADD: the press shows the menu with its first item pressed.
    const auto add = itemCentre(1, 1);
    Press(list_window_, add.first, add.second);
    const skin::MiniMenuItem &first = menus[0].items[0], &third = menus[0].items[2];
    EXPECT_EQ(Source(list_window_, first.dx + 1, first.dy + 1), (ProbeSource{skin::kPlEdit, first.psx + 1, first.psy + 1}));
    EXPECT_EQ(Source(list_window_, third.dx + 1, third.dy + 1), (ProbeSource{skin::kPlEdit, third.sx + 1, third.sy + 1}));
    // The pressed look follows the pointer: psx and psy are the pressed picture of an item, sx and
    // sy the normal one. The command comes only with the release, on whichever item is under it
    // then.
    MoveTo(list_window_, third.dx + 5, third.dy + 5);
    EXPECT_EQ(Source(list_window_, third.dx + 1, third.dy + 1), (ProbeSource{skin::kPlEdit, third.psx + 1, third.psy + 1}));
    Release(list_window_, third.dx + 5, third.dy + 5);
    EXPECT_EQ(CommandSpy.Calls, (std::vector<std::string>{"AddUrl"}));
    EXPECT_NE(Source(list_window_, third.dx + 1, third.dy + 1), (ProbeSource{skin::kPlEdit, third.sx + 1, third.sy + 1}))
        << "the menu is gone";
    gesture(1, 0);
    EXPECT_EQ(CommandSpy.Calls.size(), 1u) << "let go outside the items";

    struct Case {
        int menu, item;
        std::vector<std::string> calls;
    } commands[] = {
        {1, 1, {"AddFilesRequest"}}, {1, 2, {"AddDirectoryRequest"}}, {4, 3, {"SortPlaylist"}},
        {4, 2, {"GuiOpenInfoWindow"}}, {5, 2, {"SavePlaylistAs"}},
    };
    for (const Case &c : commands) {
        SCOPED_TRACE(std::to_string(c.menu) + "/" + std::to_string(c.item));
        ResetCommandSpy();
        gesture(c.menu, c.item);
        EXPECT_EQ(CommandSpy.Calls, c.calls);
    }

    // Select all, none, invert; remove selected, unselected.
    gesture(3, 1);
    EXPECT_EQ(Selected().size(), 6u);
    gesture(3, 2);
    EXPECT_TRUE(Selected().empty());
    Click(list_window_, 100, RowY(1));
    gesture(3, 3);
    EXPECT_EQ(Selected(), (std::vector<int>{0, 2, 3, 4, 5}));
    gesture(2, 2);
    EXPECT_EQ(Playback.EntryCount.load(), 5u);
    Click(list_window_, 100, RowY(0));
    gesture(2, 1);
    EXPECT_EQ(Playback.EntryCount.load(), 4u);
    EXPECT_EQ(NameAt(0), "Entry 2");

    // Load list: a list with entries asks replace or append.
    ResetCommandSpy();
    // The second choice appends, recorded as 0. Dismissing the next pop-up records nothing, so a
    // single call stands for both gestures. With the list empty, at the end of this test, no pick
    // is scripted and the call carries 1.
    testsupport::ScriptPopupPick(2u);
    gesture(5, 1);
    testsupport::ScriptPopupPick(std::nullopt);
    gesture(5, 1);
    EXPECT_EQ(CommandSpy.Calls, (std::vector<std::string>{"LoadPlaylistRequest 0"}));

    // Misc: rescan all.
    testsupport::ScriptPopupPick(2u);
    gesture(4, 1);
    {
        // FillList marked every entry as scanned, so a 0 on each can come only from this menu
        // pick.
        PlaylistHold hold;
        for (const EntryPtr &e : list_->entries)
            EXPECT_EQ(e->scanned, 0);
    }
    // Clear the list.
    gesture(5, 3);
    EXPECT_EQ(Playback.EntryCount.load(), 0u);
    ResetCommandSpy();
    gesture(5, 1);
    EXPECT_EQ(CommandSpy.Calls, (std::vector<std::string>{"LoadPlaylistRequest 1"})) << "an empty list replaces";
}

TEST_F(SkinInputScript, RemoveFilesTakesOnlyDeadEntriesAndDeletesConfirmedOnes)
{
    const std::filesystem::path kept = dir_.Path() / "kept.wav", doomed = dir_.Path() / "doomed.wav";
    testsupport::WriteFile(kept, "x");
    testsupport::WriteFile(doomed, "x");
    {
        // Five entries for the different cases: a file that exists, one that does not, a stream
        // without an error, a stream with one, and a file to be deleted. With no name given, a
        // file entry shows the last part of its path and a stream its full address.
        PlaylistHold hold;
        for (const std::string &path : {kept.string(), (dir_.Path() / "missing.wav").string(),
                                        std::string("http://radio.invalid/stream"),
                                        std::string("http://radio.invalid/failed"), doomed.string()}) {
            EntryPtr e = NewEntry();
            SetEntryInfo(*e, path.c_str(), nullptr, 0);
            e->scanned = 1;
            AppendEntry(*list_, std::move(e));
        }
        SetEntryError(list_->entries[3].get(), "Could not connect");
    }
    Playback.EntryCount = 5;
    DrawSkinPlaylistWindow();
    const skin::MiniMenuItem &remove = SkinState.Playlist.menus[1].items[3];
    const skin::MiniMenuItem &button = SkinState.Playlist.menus[1].items[0];
    auto removeFiles = [&] {
        Press(list_window_, button.dx + 11, button.dy + 9);
        MoveTo(list_window_, remove.dx + 11, remove.dy + 9);
        Release(list_window_, remove.dx + 11, remove.dy + 9);
    };
    // The first choice removes the missing file and the stream that carries an error, taking five
    // entries to three. No file on disk is touched by it.
    testsupport::ScriptPopupPick(1u);
    removeFiles();
    ASSERT_EQ(Playback.EntryCount.load(), 3u);
    EXPECT_EQ(NameAt(0), "kept.wav");
    EXPECT_EQ(NameAt(1), "http://radio.invalid/stream") << "a stream never tried stays";
    EXPECT_EQ(NameAt(2), "doomed.wav");

    // Deleting asks first; "Cancel" keeps everything.
    Click(list_window_, 100, RowY(2));
    RequesterSpy.Answer = 0;
    testsupport::ScriptPopupPick(2u);
    removeFiles();
    EXPECT_TRUE(std::filesystem::exists(doomed));
    RequesterSpy.Answer = 1;
    testsupport::ScriptPopupPick(2u);
    removeFiles();
    EXPECT_EQ(RequesterSpy.LastText, "Really DELETE selected files?");
    EXPECT_FALSE(std::filesystem::exists(doomed));
    EXPECT_TRUE(std::filesystem::exists(kept));
    EXPECT_EQ(Playback.EntryCount.load(), 2u);
}

TEST_F(SkinInputScript, PlaylistAbortTestAndTransportButtons)
{
    // The messages are made by hand and only judged, not acted on. A key counts when it is let go
    // too: 0xB4 is the raw code 0x34 with the up bit 0x80. With the mouse it must be the press,
    // and only on the stop button; its release and a press on play answer 0.
    struct Case {
        const char *name;
        std::uint32_t cls;
        std::uint16_t code;
        int x, y;
        int answer;
    } cases[] = {
        {"Esc", gui::IDCMP_RAWKEY, 0x45, 0, 0, 1},
        {"V let go", gui::IDCMP_RAWKEY, 0xB4, 0, 0, 1},
        {"another key", gui::IDCMP_RAWKEY, 0x44, 0, 0, 0},
        {"a press on stop", gui::IDCMP_MOUSEBUTTONS, gui::SELECTDOWN, kListW - 112, kListH - 12, 1},
        {"a release on stop", gui::IDCMP_MOUSEBUTTONS, gui::SELECTUP, kListW - 112, kListH - 12, 0},
        {"a press on play", gui::IDCMP_MOUSEBUTTONS, gui::SELECTDOWN, kListW - 130, kListH - 12, 0},
    };
    for (const Case &c : cases) {
        gui::IntuiMessage m;
        m.cls = c.cls;
        m.code = c.code;
        m.mouseX = std::int16_t(c.x);
        m.mouseY = std::int16_t(c.y);
        m.window = list_window_;
        EXPECT_EQ(IsSkinPlaylistAbortEvent(m), c.answer) << c.name;
    }

    // The bottom bar's pause and stop act on playback.
    Playback.PlayState = kPlayPlaying;
    Click(list_window_, kListW - 122, kListH - 12);
    EXPECT_EQ(Playback.PlayState.load(), kPlayPaused);
    Click(list_window_, kListW - 112, kListH - 12);
    EXPECT_EQ(Playback.PlayState.load(), kPlayStopped);

    // A new size redraws the frame for it.
    gui::ChangeWindowBox(list_window_, 800, 40, 400, 290);
    Pump();
    EXPECT_EQ(SkinState.PlaylistSeenWidth, 400);
    EXPECT_EQ(Source(list_window_, 400 - 150, 290 - 38), (ProbeSource{skin::kPlEdit, 126, 72}));
}

} // namespace

namespace {

// The list area's pixels, for comparing one drawing with another.
std::vector<gui::Argb> ListArea(gui::Window *w, int width, int height)
{
    // The bounds leave out the frame and the scroll bar, so only what the rows draw is compared.
    // For a window of 300 by 232 that is x 11 to 280 and y 21 to 193.
    std::vector<gui::Argb> pixels;
    for (int y = 21; y <= height - 39; ++y)
        for (int x = 11; x <= width - 20; ++x)
            pixels.push_back(gui::ReadPixelColour(gui::WindowRastPort(w), x, y));
    return pixels;
}

TEST_F(SkinInputScript, ScrolledRowsReusedShowWhatAFullRedrawShows)
{
    FillList(100);
    DrawSkinPlaylistWindow();
    const std::int32_t visible = SkinState.VisibleRows.load();
    // The steps are one row down, three down, one up, then more than a page, where no row drawn
    // before can be used again, and back to the top. After each one the drawing with -1 has to
    // equal the full drawing with -32767, pixel for pixel.
    for (const std::int32_t top : {1, 4, 3, 3 + visible + 2, 0}) {
        SCOPED_TRACE(top);
        SetSkinPlaylistTop(top);
        DrawSkinPlaylist(-1);
        const std::vector<gui::Argb> reused = ListArea(list_window_, kListW, kListH);
        DrawSkinPlaylist(-32767);
        EXPECT_TRUE(ListArea(list_window_, kListW, kListH) == reused);
    }

    // The current entry's time cells alone, as the draw task refreshes them.
    Playback.CurrentIndex = 3;
    {
        PlaylistHold hold;
        SetCurrentEntry(*list_, 3);
    }
    // The list is drawn in full before the time changes, so the new time is the only thing out of
    // date on screen. If DrawSkinPlaylistTime left part of the old digits or touched another cell,
    // the full drawing after it would differ.
    DrawSkinPlaylist(-32767);
    {
        PlaylistHold hold;
        SetEntryTime(*list_->entries[2], 125);
    }
    DrawSkinPlaylistTime();
    const std::vector<gui::Argb> timeOnly = ListArea(list_window_, kListW, kListH);
    DrawSkinPlaylist(-32767);
    EXPECT_TRUE(ListArea(list_window_, kListW, kListH) == timeOnly);

    // An entry found elsewhere is scrolled into view as the last row, or
    // the first.
    ShowSkinPlaylistEntry(50);
    EXPECT_EQ(SkinState.ListTop.load(), 50 - visible + 1);
    ShowSkinPlaylistEntry(10);
    EXPECT_EQ(SkinState.ListTop.load(), 10);
    ShowSkinPlaylistEntry(-1);
    EXPECT_EQ(SkinState.ListTop.load(), 10);
}

} // namespace

namespace {

// The previous and next buttons of the main window and of the playlist's
// bottom bar change the current entry; the playlist's play and the
// remaining-time field and scroll arrows act as their main-window fellows.
// The skin's list colours are drawn exactly as its "pledit.txt" gives them:
// near black is not black, and two near colours stay two.
TEST_F(SkinInputScript, PlaylistColoursOfTheSkinAreDrawnExactly)
{
    // Some of these colours are close on purpose of the check: #081008 differs from #0c0c0c by 4
    // in each part. Any rounding to a coarser palette would merge or shift them, and the exact
    // comparisons below would fail.
    testsupport::WriteFile(dir_.Path() / "probe" / "pledit.txt", "[Text]\nNormal=#805B3B\nCurrent=#081008\n"
                                                                 "NormalBG=#0c0c0c\nSelectedBG=#8C6343\n");
    // The skin was loaded in SetUp without this file. It is unloaded and its pens are freed first,
    // so that the load that follows reads the colours afresh and takes new pens for them.
    UnloadSkin();
    FreeSkinPens(Resources.Screen);
    ASSERT_EQ(LoadSkin(Resources.Screen), 1);
    FillList(3);
    {
        // One row for each case: row 0 is plain, row 1 selected, row 2 current. The marks are set
        // directly on the entries, with no click or playback involved.
        PlaylistHold hold;
        list_->entries[1]->listSelected = 1;
        list_->entries[2]->current = 1;
    }
    DrawSkinPlaylistWindow();
    const std::int32_t rowHeight = SkinState.Playlist.metrics.rowHeight;
    // The two columns left of each row's text take its background.
    const std::uint32_t backgrounds[] = {0x0C0C0C, 0x8C6343, 0x0C0C0C};
    const std::uint32_t texts[] = {0x805B3B, 0x805B3B, 0x081008};
    for (int row = 0; row < 3; ++row) {
        SCOPED_TRACE(row);
        const int top = 21 + row * rowHeight;
        EXPECT_EQ(Colour(list_window_, 11, top + rowHeight / 2), backgrounds[row]);
        // Where the letters fall depends on the font, so no single pixel can be named. It is
        // enough that some pixel of the row has exactly the text colour; a colour only close to it
        // counts for nothing.
        int textPixels = 0;
        for (int y = top; y < top + rowHeight; ++y)
            for (int x = 13; x < 60; ++x)
                textPixels += Colour(list_window_, x, y) == texts[row];
        EXPECT_GT(textPixels, 0);
    }
    // Below the rows, the list's background.
    EXPECT_EQ(Colour(list_window_, 100, kListH - 45), 0x0C0C0Cu);
}

TEST_F(SkinInputScript, TrackButtonsOfBothWindows)
{
    FillList(30);
    DrawSkinPlaylistWindow();
    struct Case {
        const char *name;
        bool inMain;
        int x, y;
        std::uint32_t from, to;
    } cases[] = {
        {"main previous", true, 25, 95, 2, 1},
        {"main next", true, 115, 95, 2, 3},
        {"playlist previous", false, kListW - 141, kListH - 12, 3, 2},
        {"playlist next", false, kListW - 104, kListH - 12, 3, 4},
    };
    // The entries "open" at once, as no play task runs.
    PlayGlobals.EntryOpen = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The index is set directly, so each case starts from its own track. Playback is not
        // running here, so the change stops at Close and Open and sends no Start, unlike a row
        // played by double click while playing.
        Playback.CurrentIndex = c.from;
        ResetCommandSpy();
        Click(c.inMain ? main_ : list_window_, c.x, c.y);
        EXPECT_EQ(Playback.CurrentIndex.load(), c.to);
        EXPECT_EQ(CommandSpy.PlayCommands,
                  (std::vector<Cmd>{{int(PlayCommandCode::Close), 0}, {int(PlayCommandCode::Open), 0}}));
    }

    ResetCommandSpy();
    Click(list_window_, kListW - 131, kListH - 12);
    EXPECT_EQ(Playback.PlayState.load(), kPlayPlaying);
    EXPECT_EQ(CommandSpy.PlayCommands, (std::vector<Cmd>{{int(PlayCommandCode::Start), 0}}));
    PlayGlobals.EntryOpen = 0;

    // The flag goes from clear to set while the track can seek. With the seekable word back at 0
    // the same click clears it, as the main window's time display does.
    Config.Current.Flags = 0;
    Playback.SeekableWord = 1;
    Click(list_window_, kListW - 70, kListH - 12);
    EXPECT_NE(Config.Current.Flags & ConfigFlags::ShowRemain, 0);
    Playback.SeekableWord = 0;
    Click(list_window_, kListW - 70, kListH - 12);
    EXPECT_EQ(Config.Current.Flags & ConfigFlags::ShowRemain, 0) << "a stream that cannot seek only clears it";

    SetSkinPlaylistTop(0);
    DrawSkinPlaylist(-1);
    // The two arrows lie only six pixels apart in height, at kListH - 28 and kListH - 34. Two
    // clicks down and one up from 0 give 2 and then 1, so each click is one row.
    Click(list_window_, kListW - 12, kListH - 28); // down arrow
    Click(list_window_, kListW - 12, kListH - 28);
    EXPECT_EQ(SkinState.ListTop.load(), 2);
    Click(list_window_, kListW - 12, kListH - 34); // up arrow
    EXPECT_EQ(SkinState.ListTop.load(), 1);
}

} // namespace

namespace {

// The Plugins menu of the skinned strip lists the programs of PluginPath;
// the one picked with the menu button starts, and only it, with its own
// full name as the whole argument vector (the probe program records how it
// was started).
TEST_F(SkinInputScript, PickedPluginProgramsStartWithTheirArgumentVector)
{
    namespace fs = std::filesystem;
    // The names are given out of order, so the menu's sorting shows: Flarix comes before Lumaband,
    // and the later item must be Lumaband. The object lives to the end of the test, longer than
    // the rebuilt menus, which are freed in its last step.
    const testsupport::ProbePlugins probes(dir_.Path(), {"Lumaband", "Flarix"});
    const fs::path &plugins = probes.Drawer(), &records = probes.Records();
    // The menus from SetUp were made before the probe programs existed, so they are freed and
    // created again to list them. The strip is fetched only afterwards, as the old one is gone.
    FreeSkinMenus();
    CreateSkinMenus();
    gui::MenuStrip *strip = gui::WindowMenuStrip(main_);
    ASSERT_NE(strip, nullptr);

    // Menu 4, item 3: the second program in name order.
    const std::uint16_t code = gui::FULLMENUNUM(4, 3, gui::NOSUB);
    gui::MenuBox title, item;
    ASSERT_TRUE(gui::MenuBoxOf(strip, gui::FULLMENUNUM(4, gui::NOITEM, gui::NOSUB), title));
    ASSERT_TRUE(gui::MenuBoxOf(strip, code, item));
    // The menu button held inside the window, away from its pop-up areas,
    // moved over the menu's title, let go over the item.
    gui::PostMouseButton(main_, gui::MouseButton::Right, true, 150, 30);
    // The menu does not have to open with the first message, so this keeps pumping until the
    // session is open. Moves posted earlier might not reach the menu.
    ASSERT_TRUE(testsupport::Eventually([&] {
        Pump();
        return gui::FunnelMenuSession().open;
    }));
    // The title comes first, because the pointer has to open that menu before it can be over one
    // of its items. The release over the item is the pick.
    gui::PostMouseMove(main_, title.left + title.width / 2, title.top + title.height / 2);
    gui::PostMouseMove(main_, item.left + item.width / 2, item.top + item.height / 2);
    gui::PostMouseButton(main_, gui::MouseButton::Right, false, item.left + item.width / 2, item.top + item.height / 2);
    Pump();
    const fs::path record = records / "Lumaband";
    // The program runs on its own, so its record appears at some later time and has to be waited
    // for. Its first line is the full path and nothing follows but the line about the input, so no
    // other argument was passed.
    EXPECT_TRUE(testsupport::Eventually([&] { return fs::exists(record); }));
    EXPECT_EQ(testsupport::ReadFile(record), (plugins / "Lumaband").string() + "\nstdin=null\n");
    EXPECT_FALSE(fs::exists(records / "Flarix"));
    EXPECT_EQ(Deferred.QuitRequest, 0u);

    FreeSkinMenus();
}

} // namespace
