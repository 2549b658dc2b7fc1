// Keys, media keys and menu picks turned into player commands, watched
// through the player's state with the play task running; and the dispatch
// of the windows' shared port.
#include "player/main/commands/MenuLists.h"
#include "player/main/commands/InputDispatch.h"

#include "PlaybackTestSupport.h"
#include "player/main/commands/GuiFacade.h"
#include "player/main/tasks/Resources.h"
#include "player/playback/NetworkStream.h"
#include "player/skin/SkinMenus.h"
#include "player/skin/SkinState.h"
#include "platform/gui/InputFunnel.h"
#include "platform/gui/Menus.h"
#include "support/PlayerTestEnvironment.h"

#include <functional>

namespace {

using playbacktest::PlaybackRun;

// The two shift keys are kept apart because the handler treats them differently: with the left one
// pad plus moves the pitch by 1, from 192 to 193, while with the right one it still moves by 4,
// from 192 to 196.
constexpr uint16_t kLShift = gui::IEQUALIFIER_LSHIFT, kRShift = gui::IEQUALIFIER_RSHIFT;

// Gives key and menu tests known starting values for the pitch, volume and volume limit. These
// live in globals that the handlers change directly, so tests read them back instead of a return
// value.
class InputRun : public PlaybackRun {
protected:
    void SetUp() override
    {
        // The base class sets up first, so that the values below are the ones a test starts from.
        PlaybackRun::SetUp();
        Playback.PitchIndex = kPitchNormal;
        Config.Current.Volume = 21;
        Config.Current.LimitVolume = 0;
        TrackTexts.TrackLengthSeconds = 0;
    }

    // Three entries of 5 s; the second one is current and open, stopped.
    void ThreeEntriesSecondOpen()
    {
        // 8000 frames a second in one channel, times 5, makes 5 seconds. Three entries leave one
        // on either side of the current one, so a step either way lands on a real entry.
        AddWav("a.wav", 8000, 1, 8000 * 5);
        AddWav("b.wav", 8000, 1, 8000 * 5);
        AddWav("c.wav", 8000, 1, 8000 * 5);
        // Entries count from 1, so 2 is the second file. A previous gives 1 and a next gives 3.
        Playback.CurrentIndex = 2;
        // The play task must run before the entry is loaded and before a test sends keys, since
        // play, pause and seek are carried out by that task.
        ASSERT_TRUE(StartPlayTask(Config.Current));
        ASSERT_TRUE(LoadCurrentEntry());
        ASSERT_EQ(PlayGlobals.EntryOpen, 1);
    }
};

// One row of the key table: before prepares the globals, the four values go to HandleKeyboard in
// the order raw, qualifier, count, mapped, and check looks at the result.
struct KeyCase {
    const char *name;
    std::function<void()> before;
    // A raw code with 0x80 added is the release of that key: Z is 0x31 when pressed and 0xB1 when
    // released. The letter commands Z, X, C, V and B act on the release, while the cursor and pad
    // keys act on the press.
    uint16_t raw, qualifier;
    // How many characters the key produced. The space and p rows act with a count of 1, and the
    // same space with a count of 2 must do nothing.
    int count;
    char mapped;
    std::function<void()> check;
};

// The rows run in order against one player, and those with an empty before start from what the row
// above left. The current entry goes 2, 1, 2, 3, 2, and the play state goes playing, paused,
// playing, paused, stopped, playing. Inserting or moving a row there changes what the later rows
// must expect.
TEST_F(InputRun, KeyTable)
{
    ThreeEntriesSecondOpen();
    const KeyCase cases[] = {
        {"pad plus from 380 five times stops at 384",
         [] {
             // Four presses are made here and the fifth by the loop below. The first already takes
             // 380 to 384, the top of the range, so the other four prove that the index stays
             // there instead of running past it.
             Playback.PitchIndex = 380;
             for (int i = 0; i < 4; ++i)
                 HandleKeyboard(0x5E, 0, 0, 0);
         },
         0x5E, 0, 0, 0, [] { EXPECT_EQ(Playback.PitchIndex, 384); }},
        {"pad minus with left shift at 0 stays 0", [] { Playback.PitchIndex = 0; }, 0x4A, kLShift, 0, 0,
         [] { EXPECT_EQ(Playback.PitchIndex, 0); }},
        {"pad minus steps 4", [] { Playback.PitchIndex = 200; }, 0x4A, 0, 0, 0,
         [] { EXPECT_EQ(Playback.PitchIndex, 196); }},
        {"pad plus with left shift steps 1", [] { Playback.PitchIndex = 192; }, 0x5E, kLShift, 0, 0,
         [] { EXPECT_EQ(Playback.PitchIndex, 193); }},
        {"pad plus with right shift steps 4", [] { Playback.PitchIndex = 192; }, 0x5E, kRShift, 0, 0,
         [] { EXPECT_EQ(Playback.PitchIndex, 196); }},
        {"pad star is normal speed", [] { Playback.PitchIndex = 17; }, 0x5D, 0, 0, 0,
         [] { EXPECT_EQ(Playback.PitchIndex, 192); }},
        {"control held: nothing", [] { Playback.PitchIndex = 192; }, 0x5E, gui::IEQUALIFIER_CONTROL, 0, 0,
         [] { EXPECT_EQ(Playback.PitchIndex, 192); }},
        {"alt held: nothing", [] { Config.Current.Volume = 10; }, 0x4C, gui::IEQUALIFIER_RALT, 0, 0,
         [] { EXPECT_EQ(Config.Current.Volume, 10); }},
        {"amiga held: nothing", [] { Config.Current.Volume = 10; }, 0x4D, gui::IEQUALIFIER_LCOMMAND, 0, 0,
         [] { EXPECT_EQ(Config.Current.Volume, 10); }},
        {"cursor up raises the volume", [] { Config.Current.Volume = 20; }, 0x4C, 0, 0, 0,
         [] {
             EXPECT_EQ(Config.Current.Volume, 21);
             // The setting and the level derived from it are checked separately: a handler that
             // stored 21 without looking the level up in kVolumeTable would pass the first check
             // and fail this one.
             EXPECT_EQ(Playback.CurrentVolume, kVolumeTable[21]);
         }},
        {"cursor up stops at 21 with the limit",
         [] {
             Config.Current.Volume = 21;
             Config.Current.LimitVolume = 1;
         },
         0x4C, 0, 0, 0,
         [] {
             EXPECT_EQ(Config.Current.Volume, 21);
             // The limit is switched off again because Config outlives the row. The next row
             // starts at 25 and is about the upper end without the limit.
             Config.Current.LimitVolume = 0;
         }},
        {"cursor up stops at 25", [] { Config.Current.Volume = 25; }, 0x4C, 0, 0, 0,
         [] { EXPECT_EQ(Config.Current.Volume, 25); }},
        {"cursor down lowers the volume", [] { Config.Current.Volume = 1; }, 0x4D, 0, 0, 0,
         [] {
             EXPECT_EQ(Config.Current.Volume, 0);
             EXPECT_EQ(Playback.CurrentVolume, 0);
         }},
        {"cursor down stops at 0", [] { Config.Current.Volume = 0; }, 0x4D, 0, 0, 0,
         [] { EXPECT_EQ(Config.Current.Volume, 0); }},
        {"Z pressed does nothing", [] {}, 0x31, 0, 1, 'z', [] { EXPECT_EQ(Playback.CurrentIndex, 2u); }},
        {"Z released: previous", [] {}, 0xB1, 0, 0, 0, [] { EXPECT_EQ(Playback.CurrentIndex, 1u); }},
        {"B released: next", [] {}, 0xB5, 0, 0, 0, [] { EXPECT_EQ(Playback.CurrentIndex, 2u); }},
        {"cursor right with shift: next", [] {}, 0x4E, kRShift, 0, 0,
         [] { EXPECT_EQ(Playback.CurrentIndex, 3u); }},
        {"cursor left with shift: previous", [] {}, 0x4F, kLShift, 0, 0,
         [] { EXPECT_EQ(Playback.CurrentIndex, 2u); }},
        {"X released plays", [] {}, 0xB2, 0, 0, 0, [] { EXPECT_EQ(Playback.PlayState, kPlayPlaying); }},
        {"C released pauses and keeps playing", [] { Control.KeepPlaying = 0; }, 0xB3, 0, 0, 0,
         [] {
             // The row clears KeepPlaying beforehand, so a 1 here can only come from the pause
             // itself. Stop, two rows of transport keys later, must clear it again.
             EXPECT_EQ(Playback.PlayState, kPlayPaused);
             EXPECT_EQ(Control.KeepPlaying, 1);
         }},
        {"p resumes", [] {}, 0x19, 0, 1, 'p', [] { EXPECT_EQ(Playback.PlayState, kPlayPlaying); }},
        {"space pauses", [] {}, 0x40, 0, 1, ' ', [] { EXPECT_EQ(Playback.PlayState, kPlayPaused); }},
        {"V released stops", [] {}, 0xB4, 0, 0, 0,
         [] {
             EXPECT_EQ(Playback.PlayState, kPlayStopped);
             EXPECT_EQ(Control.KeepPlaying, 0);
         }},
        {"space when stopped plays", [] {}, 0x40, 0, 1, ' ', [] { EXPECT_EQ(Playback.PlayState, kPlayPlaying); }},
        {"space with control does nothing", [] {}, 0x40, gui::IEQUALIFIER_CONTROL, 1, ' ',
         [] { EXPECT_EQ(Playback.PlayState, kPlayPlaying); }},
        {"a key of two characters does nothing", [] {}, 0x40, 0, 2, ' ',
         [] { EXPECT_EQ(Playback.PlayState, kPlayPlaying); }},
    };
    for (const KeyCase &c : cases) {
        // Names the row in a failure message, as the checks sit in lambdas shared by no other row
        // and a bare line number says little about the state that led there.
        SCOPED_TRACE(c.name);
        c.before();
        HandleKeyboard(c.raw, c.qualifier, c.count, c.mapped);
        c.check();
    }
    // The last rows leave the player playing, so it is stopped before the fixture is torn down.
    StopPlayback(0);
}

// The cursor keys seek 10 s the way FFWD and REW do; near the end of a
// 3-minute track the forward seek goes to its last second.
TEST_F(InputRun, CursorKeysSeek)
{
    AddWav("long.wav", 8000, 1, 8000 * 180);
    Playback.CurrentIndex = 1;
    ASSERT_TRUE(StartPlayTask(Config.Current));
    ASSERT_TRUE(LoadCurrentEntry());
    ASSERT_EQ(PlayGlobals.EntryOpen, 1);
    // The forward seek is cut off by this length, and SetUp set it to 0. Checking it here tells a
    // wrong length apart from a wrong seek.
    ASSERT_EQ(TrackTexts.TrackLengthSeconds, 180u);
    struct Case {
        // Forward from 175 s would be 185 s, past the end, so it becomes 179 s, the last second of
        // 180. From 169999 ms the whole second is 169, and 169 + 10 gives 179 without any cut.
        // Backward, 100 s gives 90 s, while 10 s and 5 s both end at 0.
        uint32_t positionMs;
        uint16_t raw;
        uint32_t expectedMs; // the play task marks a seek to s as s * 1000 + 1
    } cases[] = {
        {175000, 0x4E, 179001}, {100000, 0x4E, 110001}, {169999, 0x4E, 179001},
        {100000, 0x4F, 90001},  {10000, 0x4F, 0},       {5000, 0x4F, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.positionMs);
        // Seeks take whole seconds, so 169999 ms starts the row at 169 s. A seek to 0 is the
        // exception to the marking: it shows as 0, not 1.
        const uint32_t at = c.positionMs / 1000;
        SendPlayCommand(PlayCommandCode::Seek, static_cast<int32_t>(at));
        // The seek is carried out by another task, so the starting position has to be seen before
        // the key is sent. Otherwise the handler could add its 10 s to the position left by the
        // previous row.
        ASSERT_TRUE(testsupport::Eventually([&] { return PlayGlobals.PlayPositionMs == (at ? at * 1000 + 1 : 0); }));
        HandleKeyboard(c.raw, 0, 0, 0);
        // The play task replied on receipt; it sets the position as it acts.
        EXPECT_TRUE(testsupport::Eventually([&] { return PlayGlobals.PlayPositionMs == c.expectedMs; }));
    }
}

// These rows also build on each other: the entry goes 3, then 2, the play/pause key plays, pauses
// and resumes in turn, and the volume goes from the 21 of SetUp to 20 and back.
TEST_F(InputRun, MediaKeyTable)
{
    ThreeEntriesSecondOpen();
    Main.SkinFlag = 1;
    struct Case {
        const char *name;
        // Class 2 is the one acted on. The same usage codes with class 1, a release, or class 3
        // must change nothing, or one press of a key would count twice.
        uint16_t keyClass, usage;
        std::function<void()> check;
    } cases[] = {
        {"next", 2, 181, [] { EXPECT_EQ(Playback.CurrentIndex, 3u); }},
        {"previous", 2, 182, [] { EXPECT_EQ(Playback.CurrentIndex, 2u); }},
        {"another class is ignored", 3, 181, [] { EXPECT_EQ(Playback.CurrentIndex, 2u); }},
        {"play/pause plays when stopped", 2, 205, [] { EXPECT_EQ(Playback.PlayState, kPlayPlaying); }},
        {"play/pause pauses", 2, 205, [] { EXPECT_EQ(Playback.PlayState, kPlayPaused); }},
        {"play/pause resumes", 2, 205, [] { EXPECT_EQ(Playback.PlayState, kPlayPlaying); }},
        {"stop", 2, 183, [] { EXPECT_EQ(Playback.PlayState, kPlayStopped); }},
        {"volume down", 2, 234, [] { EXPECT_EQ(Config.Current.Volume, 20); }},
        {"volume up", 2, 233, [] { EXPECT_EQ(Config.Current.Volume, 21); }},
        {"a release is ignored", 1, 233, [] { EXPECT_EQ(Config.Current.Volume, 21); }},
        {"mute", 2, 226,
         [] {
             // Mute sets the volume itself to 0 but remembers the old one: the next row sends the
             // same key and must get 21 back.
             EXPECT_EQ(Config.Current.Volume, 0);
             EXPECT_EQ(Playback.CurrentVolume, 0);
         }},
        {"mute again restores", 2, 226, [] { EXPECT_EQ(Config.Current.Volume, 21); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        HandleMediaKey(c.keyClass, c.usage);
        c.check();
    }
    // The flag is global, so it is put back for the tests that follow.
    Main.SkinFlag = 0;
}

// The skinned menu strip, with check marks set as a pick would have set
// them before the handler sees it.
class MenuRun : public InputRun {
protected:
    void SetUp() override
    {
        InputRun::SetUp();
        ASSERT_TRUE(gui::GuiInit());
        // The order matters: the screen needs the GUI running, the visual info needs the screen,
        // and the strip needs the visual info. TearDown undoes them in reverse.
        skin::SkinMenuState state;
        state.skins = {"One", "Two"};
        screen_ = gui::LockPubScreen({});
        visual_ = gui::GetVisualInfo(screen_);
        strip_ = skin::CreateSkinMenus(visual_, state);
        ASSERT_TRUE(strip_);
    }
    void TearDown() override
    {
        // The strip was made with the visual info, so it goes before that is freed, and the screen
        // lock is released only after both.
        strip_.reset();
        gui::FreeVisualInfo(visual_);
        gui::UnlockPubScreen(screen_);
        gui::GuiQuit();
        ResetDeferredFlags();
        InputRun::TearDown();
    }

    // Sets the check mark before calling the handler, which reads the item's new state from the
    // strip instead of toggling a flag. The answer is 1 when the pick asks to quit and 0
    // otherwise.
    int Pick(uint16_t code, bool checked = false)
    {
        gui::SetItemChecked(strip_.get(), code, checked);
        return HandleMenuPick(strip_.get(), code);
    }

    gui::Screen *screen_ = nullptr;
    gui::VisualInfo *visual_ = nullptr;
    gui::MenuStripPtr strip_;
};

// Builds a menu code from positions counted from 0. Without a third argument it names an item with
// no submenu; Item(1, 4, 2) is the third entry below the fifth item of the second menu.
uint16_t Item(uint16_t menu, uint16_t item, uint16_t sub = gui::NOSUB)
{
    return gui::FULLMENUNUM(menu, item, sub);
}

// Flags, play state and current entry carry over from row to row. Shuffle is still on when repeat
// all is set, so both must show; repeat track then clears the two, and repeat all in turn clears
// repeat track.
TEST_F(MenuRun, MenuTable)
{
    ThreeEntriesSecondOpen();
    using F = ConfigFlags;
    struct Case {
        const char *name;
        uint16_t code;
        bool checked;
        int quit;
        std::function<void()> check;
    } cases[] = {
        {"Quit", Item(0, 8), false, 1, [] {}},
        {"About", Item(0, 6), false, 0,
         [] {
             EXPECT_EQ(RequesterSpy.Calls, 1);
             EXPECT_EQ(RequesterSpy.LastText, "Tarnvale v3.35 (OS4 native)\nTarnvale v3.35 by Kestrin");
             EXPECT_EQ(RequesterSpy.LastButtons, "_OK");
         }},
        {"Iconify", Item(0, 7), false, 0, [] { EXPECT_EQ(Deferred.IconifyRequest, 1); }},
        {"Play", Item(1, 0), false, 0, [] { EXPECT_EQ(Playback.PlayState, kPlayPlaying); }},
        {"Pause", Item(1, 2), false, 0, [] { EXPECT_EQ(Playback.PlayState, kPlayPaused); }},
        {"Stop", Item(1, 1), false, 0,
         [] {
             EXPECT_EQ(Playback.PlayState, kPlayStopped);
             EXPECT_EQ(Control.KeepPlaying, 0);
         }},
        {"Next", Item(1, 6), false, 0, [] { EXPECT_EQ(Playback.CurrentIndex, 3u); }},
        {"Previous", Item(1, 5), false, 0, [] { EXPECT_EQ(Playback.CurrentIndex, 2u); }},
        {"Record on", Item(1, 3), true, 0, [] { EXPECT_EQ(Recording.load(), 1); }},
        {"Record off", Item(1, 3), false, 0, [] { EXPECT_EQ(Recording.load(), 0); }},
        {"Shuffle on", Item(1, 4, 2), true, 0, [] { EXPECT_EQ(Config.Current.Flags & (F::Shuffle | F::RepeatTrack), F::Shuffle); }},
        {"Repeat all on", Item(1, 4, 0), true, 0,
         [] { EXPECT_EQ(Config.Current.Flags & (F::Repeat | F::RepeatTrack | F::Shuffle), F::Repeat | F::Shuffle); }},
        {"Repeat track clears repeat and shuffle", Item(1, 4, 1), true, 0,
         [] { EXPECT_EQ(Config.Current.Flags & (F::Repeat | F::RepeatTrack | F::Shuffle), F::RepeatTrack); }},
        {"Repeat all clears repeat track", Item(1, 4, 0), true, 0,
         [] { EXPECT_EQ(Config.Current.Flags & (F::Repeat | F::RepeatTrack), F::Repeat); }},
        {"Repeat all off", Item(1, 4, 0), false, 0, [] { EXPECT_EQ(Config.Current.Flags & F::Repeat, 0); }},
        {"Backdrop", Item(2, 3), true, 0,
         [] {
             EXPECT_NE(Config.Current.Flags & F::Backdrop, 0);
             // Changing the backdrop setting cannot take effect in an open window here: the
             // handler only asks for a reopen, which is left to whoever serves the deferred flags.
             EXPECT_EQ(Deferred.SkinReopenRequest, 1);
         }},
        {"Backdrop off", Item(2, 3), false, 0, [] { EXPECT_EQ(Config.Current.Flags & F::Backdrop, 0); }},
        {"Immovable", Item(2, 4), true, 0, [] { EXPECT_NE(Config.Current.Flags & F::FixedPos, 0); }},
        {"Movable", Item(2, 4), false, 0, [] { EXPECT_EQ(Config.Current.Flags & F::FixedPos, 0); }},
        {"Skins rescan", Item(3, 0), false, 0, [] { EXPECT_EQ(Deferred.MenuRebuildRequest, 1); }},
        {"Base skin", Item(3, 1), false, 0,
         [] {
             // The count is not reset between rows. The next row picks a skin past the end and
             // expects it still to be 1, which shows that nothing was loaded.
             EXPECT_EQ(WindowSpy.SkinReloads, 1);
             EXPECT_EQ(WindowSpy.LastSkinPath, kBaseSkinName);
         }},
        {"a skin past the end of the list", Item(3, 40), false, 0, [] { EXPECT_EQ(WindowSpy.SkinReloads, 1); }},
        {"Plugins rescan", Item(4, 0), false, 0, [] { EXPECT_EQ(Deferred.MenuRebuildRequest, 1); }},
        {"no menu", gui::MENUNULL, false, 0, [] {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The deferred flags and the requester spy start afresh for each row, so a request left by
        // an earlier pick cannot satisfy a later check.
        ResetDeferredFlags();
        InstallRequesterSpy();
        EXPECT_EQ(Pick(c.code, c.checked), c.quit);
        c.check();
    }
    // Both recording switches are globals and are cleared here, so that a failed row cannot leave
    // recording on for another test.
    Recording = 0;
    Control.Recording = 0;
}

TEST_F(MenuRun, SkinItemsLoadTheListedSkins)
{
    // The strip only holds names; the path comes from this list. The listed skins start at item 3,
    // so item 4 is index 1, "Two", and item 5 is index 2, one past the last.
    MenuLists.SkinList = {{"One", "/skins/One"}, {"Two", "/skins/Two.wsz"}};
    EXPECT_EQ(Pick(Item(3, 4)), 0);
    EXPECT_EQ(WindowSpy.SkinReloads, 1);
    EXPECT_EQ(WindowSpy.LastSkinPath, "/skins/Two.wsz");
    // "Skin..." asks with the requester: no path.
    EXPECT_EQ(Pick(Item(0, 2)), 0);
    EXPECT_EQ(WindowSpy.SkinReloads, 2);
    EXPECT_EQ(WindowSpy.LastSkinPath, "");
    // Past the list's end nothing happens.
    EXPECT_EQ(Pick(Item(3, 5)), 0);
    EXPECT_EQ(WindowSpy.SkinReloads, 2);
    FreeMenuLists();
}

TEST_F(MenuRun, ChainOfPicksRunsEach)
{
    ThreeEntriesSecondOpen();
    // Iconify, then Next, then Quit: one message carries all three.
    const uint16_t iconify = Item(0, 7), next = Item(1, 6), quit = Item(0, 8);
    // The handler follows nextSelect from item to item. Had it stopped after Iconify, the answer
    // would be 0 and the entry still 2; the 1 comes from Quit at the end of the chain.
    gui::ItemAddress(strip_.get(), iconify)->nextSelect = next;
    gui::ItemAddress(strip_.get(), next)->nextSelect = quit;
    EXPECT_EQ(HandleMenuPick(strip_.get(), iconify), 1);
    EXPECT_EQ(Deferred.IconifyRequest, 1);
    EXPECT_EQ(Playback.CurrentIndex, 3u);
}

// The shared port: the skinned interim main window and windows that stand
// for the skinned equaliser and playlist windows, all on one port.
class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gui::GuiInit());
        InstallWindowSpy();
        InstallRequesterSpy();
        ResetDeferredFlags();
        ResetGuiFacade();
        port_ = exec::CreateMsgPort();
        replies_ = exec::CreateMsgPort();
        ASSERT_TRUE(port_ && replies_);
        savedPort_ = Resources.WindowPort;
        // The port must be in place before the player's windows are opened, as they are to deliver
        // their messages to it. The old port and screen are kept so that TearDown can put them
        // back.
        Resources.WindowPort = port_;
        savedScreen_ = Resources.Screen;
        Resources.Screen = gui::LockPubScreen({});
        Main.SkinFlag = 1;
        // The equaliser and playlist windows are the test's own below.
        Config.Current.Flags &= ~(ConfigFlags::ShowEQ | ConfigFlags::ShowPL);
        ASSERT_EQ(OpenPlayerWindows(), 0);
        main_ = SkinMainWindow();
        ASSERT_NE(main_, nullptr);
        eq_ = OpenOnPort(0, 116);
        list_ = OpenOnPort(0, 232);
        // The dispatcher tells windows apart by these pointers. Setting them makes the two plain
        // windows count as the equaliser and the playlist.
        SkinState.EqWindow = eq_;
        SkinState.PlaylistWindow = list_;
    }
    void TearDown() override
    {
        // The pointers are cleared before the windows are closed, so the player's own closing code
        // below never meets a window that the test has already closed.
        SkinState.EqWindow = nullptr;
        SkinState.PlaylistWindow = nullptr;
        gui::CloseWindow(eq_);
        gui::CloseWindow(list_);
        ClosePlayerWindows();
        CloseMainWindow();
        // Messages still queued are replied to before the port is deleted, once no window is left
        // to send more.
        while (exec::Message *m = exec::GetMsg(port_))
            exec::ReplyMsg(m);
        Resources.WindowPort = savedPort_;
        if (Resources.Screen)
            gui::UnlockPubScreen(Resources.Screen);
        Resources.Screen = savedScreen_;
        exec::DeleteMsgPort(replies_);
        exec::DeleteMsgPort(port_);
        Main.SkinFlag = 0;
        ResetDeferredFlags();
        gui::GuiQuit();
    }

    gui::Window *OpenOnPort(int32_t left, int32_t top)
    {
        gui::NewWindow nw;
        nw.left = left;
        nw.top = top;
        nw.width = 275;
        nw.height = 116;
        nw.idcmp = gui::IDCMP_CLOSEWINDOW | gui::IDCMP_RAWKEY | gui::IDCMP_CHANGEWINDOW;
        // The window uses the shared port instead of one of its own. Put places messages on that
        // port directly, so tests can also send classes that are not asked for here, such as mouse
        // moves.
        nw.port = port_;
        return gui::OpenWindow(nw);
    }

    // A message of ours on the shared port, replied to replies_.
    void Put(gui::IntuiMessage &msg, gui::Window *window, uint32_t cls, uint16_t code = 0)
    {
        // The message is lent, not copied: the port holds a pointer to the caller's variable. It
        // must have come back on replies_ before that variable goes out of scope.
        msg.cls = cls;
        msg.code = code;
        msg.window = window;
        msg.mn_ReplyPort = replies_;
        exec::PutMsg(port_, &msg);
    }

    exec::MsgPort *port_ = nullptr, *replies_ = nullptr, *savedPort_ = nullptr;
    gui::Screen *savedScreen_ = nullptr;
    gui::Window *main_ = nullptr, *eq_ = nullptr, *list_ = nullptr;
};

TEST_F(DispatchTest, QuitAndCloseRequestsOfOnePassAreCombined)
{
    // A break served earlier in the pass, and a close asked for before.
    Deferred.QuitRequest = 1;
    // Both flags are set before the pass, and none of the messages below asks for either. They
    // must still be 1 afterwards, so answers have to be added to the flags and not written over
    // them.
    Deferred.CloseEqRequest = 1;
    gui::IntuiMessage key, move, listClose;
    Put(key, main_, gui::IDCMP_RAWKEY, 0x40);
    Put(move, eq_, gui::IDCMP_MOUSEMOVE);
    Put(listClose, list_, gui::IDCMP_CLOSEWINDOW);
    HandleWindowMessages();
    EXPECT_EQ(Deferred.QuitRequest, 1u);
    EXPECT_EQ(Deferred.CloseEqRequest, 1u);
    EXPECT_EQ(Deferred.ClosePlaylistRequest, 1u);
    // Every message went back at once.
    EXPECT_EQ(exec::GetMsg(replies_), &key);
    EXPECT_EQ(exec::GetMsg(replies_), &move);
    EXPECT_EQ(exec::GetMsg(replies_), &listClose);
    EXPECT_EQ(exec::GetMsg(port_), nullptr);

    // The system-style main window's handler answers 0: a quit already
    // asked for stays.
    ResetDeferredFlags();
    // The skinned windows are closed before the flag changes which kind is opened. From here on
    // messages go to MainWindow(), no longer to main_.
    ClosePlayerWindows();
    Main.SkinFlag = 0;
    ASSERT_EQ(OpenPlayerWindows(), 0);
    ASSERT_NE(MainWindow(), nullptr);
    Deferred.QuitRequest = 1;
    gui::IntuiMessage systemKey;
    Put(systemKey, MainWindow(), gui::IDCMP_RAWKEY, 0x40);
    HandleWindowMessages();
    EXPECT_EQ(Deferred.QuitRequest, 1u);
    EXPECT_EQ(exec::GetMsg(replies_), &systemKey);
}

TEST_F(DispatchTest, SkinnedMainWindowPassesMenusKeysWheelAndMediaKeys)
{
    // The quit row needs the window's menu strip, so its absence is reported here instead of as a
    // failed pick.
    ASSERT_TRUE(SkinState.Menus);
    Config.Current.LimitVolume = 0;
    struct Case {
        const char *name;
        uint32_t cls;
        uint16_t code;
        // Only the direction of the wheel counts: -1 raises the volume by one step, and 3 lowers
        // it by one step, not three.
        int16_t wheelY;
        uint16_t usage;
        int32_t volumeStep;
        uint32_t quit;
    } cases[] = {
        {"cursor up", gui::IDCMP_RAWKEY, 0x4C, 0, 0, +1, 0},
        {"cursor down", gui::IDCMP_RAWKEY, 0x4D, 0, 0, -1, 0},
        {"wheel away", gui::IDCMP_EXTENDEDMOUSE, gui::IMSGCODE_INTUIWHEELDATA, -1, 0, +1, 0},
        {"wheel towards", gui::IDCMP_EXTENDEDMOUSE, gui::IMSGCODE_INTUIWHEELDATA, 3, 0, -1, 0},
        {"media volume up", gui::IDCMP_EXTENDEDKEYBOARD, gui::IMSGCODE_EXTKEY, 0, 233, +1, 0},
        {"media volume down", gui::IDCMP_EXTENDEDKEYBOARD, gui::IMSGCODE_EXTKEY, 0, 234, -1, 0},
        {"Quit from the menu", gui::IDCMP_MENUPICK, gui::FULLMENUNUM(0, 8, 0x1F), 0, 0, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ResetDeferredFlags();
        Config.Current.Volume = 10;
        gui::IntuiMessage msg;
        msg.wheel.wheelY = c.wheelY;
        msg.key.keyClass = gui::IEKEYCLASS_PRESS;
        msg.key.usage = c.usage;
        Put(msg, main_, c.cls, c.code);
        HandleWindowMessages();
        EXPECT_EQ(Config.Current.Volume, 10 + c.volumeStep);
        EXPECT_EQ(Deferred.QuitRequest, c.quit);
        EXPECT_EQ(exec::GetMsg(replies_), &msg);
    }
}

TEST_F(DispatchTest, CloseGadgetsAskForTheirRequests)
{
    struct Case {
        const char *name;
        gui::Window *window;
        // A pointer to the flag that the row's window must set, so one loop can serve three
        // different requests.
        uint32_t DeferredFlags::*flag;
    } cases[] = {
        {"main", main_, &DeferredFlags::QuitRequest},
        {"equaliser", eq_, &DeferredFlags::CloseEqRequest},
        {"playlist", list_, &DeferredFlags::ClosePlaylistRequest},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ResetDeferredFlags();
        gui::IntuiMessage close;
        Put(close, c.window, gui::IDCMP_CLOSEWINDOW);
        HandleWindowMessages();
        EXPECT_EQ(Deferred.*c.flag, 1u);
        // With the expected flag known to be 1, a sum of 1 proves that the other two stayed 0.
        EXPECT_EQ(Deferred.QuitRequest + Deferred.CloseEqRequest + Deferred.ClosePlaylistRequest, 1u);
        EXPECT_EQ(exec::GetMsg(replies_), &close);
    }
}

TEST_F(DispatchTest, DepthChangeOfMainRaisesTheDockedEqualiser)
{
    // Only the equaliser is docked. Both windows are moved to overlap the main window, which is
    // then brought to the front and covers them; afterwards the equaliser must be uncovered and
    // the undocked playlist still covered.
    SkinState.Dock.equalizer = 2;
    SkinState.Dock.playlist = 0;
    gui::ChangeWindowBox(eq_, 0, 100, 275, 116);
    gui::ChangeWindowBox(list_, 0, 50, 275, 116);
    gui::WindowToFront(main_);
    ASSERT_TRUE(gui::WindowLayerInFront(eq_));
    // What the layer sent about our own restacking goes first.
    while (exec::Message *m = exec::GetMsg(port_))
        exec::ReplyMsg(m);
    gui::IntuiMessage depth;
    Put(depth, main_, gui::IDCMP_CHANGEWINDOW, gui::CWCODE_DEPTH);
    HandleWindowMessages();
    // Taken back before it goes out of scope.
    EXPECT_EQ(exec::GetMsg(replies_), &depth);
    EXPECT_FALSE(gui::WindowLayerInFront(eq_));
    EXPECT_TRUE(gui::WindowLayerInFront(list_));
    SkinState.Dock = {};
}

TEST_F(DispatchTest, MenuVerifyOverAPopupAreaIsCancelled)
{
    gui::IntuiMessage elsewhere;
    elsewhere.mouseX = 150;
    elsewhere.mouseY = 10;
    Put(elsewhere, main_, gui::IDCMP_MENUVERIFY, gui::MENUHOT);
    HandleWindowMessages();
    ASSERT_EQ(exec::GetMsg(replies_), &elsewhere);
    // Away from a popup area the code comes back untouched, so the menu may open. The system reads
    // the decision from the replied message, which is why the code is checked after the reply.
    EXPECT_EQ(elsewhere.code, gui::MENUHOT);

    // Confirms that this point lies in a popup area before relying on it for the cancelled case.
    ASSERT_EQ(SkinMainPopupArea(50, 50), 1);
    gui::IntuiMessage analyser;
    analyser.mouseX = 50;
    analyser.mouseY = 50;
    Put(analyser, main_, gui::IDCMP_MENUVERIFY, gui::MENUHOT);
    HandleWindowMessages();
    ASSERT_EQ(exec::GetMsg(replies_), &analyser);
    EXPECT_EQ(analyser.code, gui::MENUCANCEL);
}

TEST_F(DispatchTest, OpenAbortDrainsThePortAndOrsTheAnswers)
{
    // Messages of a window that is none of the player's are taken without
    // effect, also a close.
    gui::Window *other = OpenOnPort(300, 300);
    ASSERT_NE(other, nullptr);
    gui::IntuiMessage otherClose, move;
    Put(otherClose, other, gui::IDCMP_CLOSEWINDOW);
    Put(move, main_, gui::IDCMP_MOUSEMOVE);
    // Starts at a value that is no valid outcome here, so the -1 below shows that the call sets it
    // even when nothing was picked.
    int32_t picked = 5;
    EXPECT_EQ(PollOpenAbort(picked), 0);
    EXPECT_EQ(picked, -1);
    EXPECT_EQ(Deferred.QuitRequest, 0u);
    EXPECT_EQ(exec::GetMsg(replies_), &otherClose);
    EXPECT_EQ(exec::GetMsg(replies_), &move);
    gui::CloseWindow(other);

    gui::IntuiMessage esc;
    esc.cls = gui::IDCMP_RAWKEY;
    esc.code = 0x45;
    esc.window = main_;
    ASSERT_EQ(IsSkinMainAbortEvent(esc), 1);
    struct Case {
        const char *name;
        uint32_t cls;
        uint16_t code;
    } cases[] = {
        {"Esc pressed", gui::IDCMP_RAWKEY, 0x45},
        {"V released", gui::IDCMP_RAWKEY, 0xB4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The abort sits between two harmless messages. The one after it must not wipe out the
        // answer, and finding it among the replies shows that the port is emptied even once an
        // abort has been seen.
        gui::IntuiMessage before, abort, after;
        Put(before, main_, gui::IDCMP_MOUSEMOVE);
        Put(abort, main_, c.cls, c.code);
        Put(after, eq_, gui::IDCMP_RAWKEY, 0x40);
        EXPECT_NE(PollOpenAbort(picked), 0);
        EXPECT_EQ(exec::GetMsg(replies_), &before);
        EXPECT_EQ(exec::GetMsg(replies_), &abort);
        EXPECT_EQ(exec::GetMsg(replies_), &after);
        EXPECT_EQ(exec::GetMsg(port_), nullptr);
    }
}

} // namespace
