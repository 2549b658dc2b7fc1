// The player's windows in either interface: busy pointer, requester input, the Edit
// menu's enabled items, keeping the docked skinned windows together in
// depth, and iconifying to an application icon and back. Headless, with
// the real windows of both interfaces; the window spy watches the calls
// into them.
#include "player/main/commands/PlayerWindows.h"

#include "player/main/state/Config.h"
#include "player/main/state/DeferredFlags.h"
#include "player/main/tasks/Resources.h"
#include "player/main/program/Startup.h"
#include "player/main/state/TrackInfoTexts.h"
#include "player/main/state/PlayerInterface.h"
#include "player/reaction/SystemWindows.h"
#include "player/skin/SkinServices.h"
#include "player/playback/PlayTask.h"
#include "player/skin/SkinMenus.h"
#include "player/skin/SkinState.h"
#include "platform/gui/GuiInternal.h"
#include "platform/application/Application.h"
#include "platform/gui/InputFunnel.h"
#include "support/HeldPlayerScreen.h"
#include "support/PlayerTestEnvironment.h"
#include "support/WindowSpy.h"
#include "player/core/MainServices.h"
#include "tests/support/StateRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

class PlayerWindowsTest : public ::testing::Test {
protected:
    // The GUI has to be up before anything else here, and the configuration defaults have to be in
    // place before their window bits are cleared. A test therefore starts with neither the
    // equaliser nor the playlist asked for.
    void SetUp() override
    {
        ASSERT_TRUE(gui::GuiInit());
        InstallWindowSpy();
        InstallRequesterSpy();
        ResetDeferredFlags();
        ResetPlayerWindows();
        SkinState.Group = {};
        SetConfigDefaults(Config.Current);
        // The equaliser and playlist windows the tests stand in for
        // themselves; the real ones open only where a test asks.
        Config.Current.Flags &= ~(ConfigFlags::ShowEQ | ConfigFlags::ShowPL);
        // Held in an optional so that TearDown can release it before gui::GuiQuit; a plain member
        // would live on until the fixture is destroyed, after the GUI has gone.
        screen_.emplace();
        Main.SkinFlag = 1;
    }
    void TearDown() override
    {
        const auto standIn = [this](gui::Window *w) {
            return std::find(extra_.begin(), extra_.end(), w) != extra_.end();
        };
        if (standIn(SkinState.EqWindow.load()))
            SkinState.EqWindow = nullptr;
        if (standIn(SkinState.PlaylistWindow.load()))
            SkinState.PlaylistWindow = nullptr;
        CloseSkinEqWindow();
        CloseSkinPlaylistWindow();
        SkinState.Dock = {};
        for (gui::Window *w : extra_)
            gui::CloseWindow(w);
        RemovePlayerAppIcon();
        // Both interfaces are closed, because a failed ASSERT can end a test with either one still
        // open and SkinFlag at either value.
        Main.SkinFlag = 1;
        ClosePlayerWindows();
        Main.SkinFlag = 0;
        ClosePlayerWindows();
        screen_.reset();
        Playback.CurrentIndex = 0;
        Playback.EntryCount = 0;
        PlayGlobals.StreamKind = 0;
        ResetPlayerWindows();
        gui::GuiQuit();
    }

    gui::Window *Open(int32_t left, int32_t top)
    {
        gui::NewWindow nw;
        nw.left = left;
        nw.top = top;
        nw.width = 275;
        nw.height = 116;
        nw.autoAdjust = false;
        gui::Window *w = gui::OpenWindow(nw);
        extra_.push_back(w);
        return w;
    }

    std::optional<testsupport::HeldPlayerScreen> screen_;
    std::vector<gui::Window *> extra_;
};

TEST_F(PlayerWindowsTest, BusyPointerNests)
{
    ASSERT_EQ(OpenPlayerWindows(), 0);
    gui::Window *main = SkinMainWindow();
    ASSERT_NE(main, nullptr);
    SetBusyPointer();
    // The first call took BusyCount from 0 to 1. The Invisible pointer set next is a marker: were
    // the second call to set the pointer again, the marker would be overwritten.
    EXPECT_EQ(gui::GetWindowPointer(main), gui::PointerKind::Busy);
    // Only the 0 -> 1 step sets the pointer.
    gui::SetWindowPointer(main, gui::PointerKind::Invisible);
    SetBusyPointer();
    EXPECT_EQ(gui::GetWindowPointer(main), gui::PointerKind::Invisible);
    // Busy is put back by hand so that the next check can tell a clear from 2 to 1, which must
    // leave it, from the one from 1 to 0, which restores Normal.
    gui::SetWindowPointer(main, gui::PointerKind::Busy);
    ClearBusyPointer();
    EXPECT_EQ(PlayerWindows.BusyCount, 1);
    EXPECT_EQ(gui::GetWindowPointer(main), gui::PointerKind::Busy);
    ClearBusyPointer();
    EXPECT_EQ(PlayerWindows.BusyCount, 0);
    EXPECT_EQ(gui::GetWindowPointer(main), gui::PointerKind::Normal);
    // One clear too many: the count stays at 0 instead of going below it, so the next
    // SetBusyPointer is again a 0 to 1 step.
    ClearBusyPointer();
    EXPECT_EQ(PlayerWindows.BusyCount, 0);
}

// The message classes a window takes while a requester is open, and what a
// user's input then does: the wheel is held back, keys still come, and the
// wheel comes again once the requester has gone.
TEST_F(PlayerWindowsTest, RequesterInputWordsOfEachInterface)
{
    // The classes of the messages waiting at the window's port, replied.
    const auto arrived = [](gui::Window *w) {
        std::vector<uint32_t> classes;
        exec::MsgPort *port = gui::WindowUserPort(w);
        if (!port)
            return classes;
        while (exec::Message *m = exec::GetMsg(port)) {
            // The window and class are read before ReplyMsg, since a replied message belongs to
            // its sender again. Messages for another window on the same port are drained and
            // replied too, but not counted.
            const auto *im = static_cast<gui::IntuiMessage *>(m);
            if (im->window == w)
                classes.push_back(im->cls);
            exec::ReplyMsg(m);
        }
        return classes;
    };
    const auto has = [](const std::vector<uint32_t> &classes, uint32_t cls) {
        return std::find(classes.begin(), classes.end(), cls) != classes.end();
    };
    // Wheel and a key while restricted, then the wheel after.
    const auto userInput = [&](gui::Window *w) {
        (void)arrived(w);
        Ui().RestrictInput(true, false);
        gui::PostWheel(w, 0, 1);
        gui::PostRawKey(w, 0x20, true);
        gui::PostRawKey(w, 0x20, false);
        const std::vector<uint32_t> during = arrived(w);
        EXPECT_FALSE(has(during, gui::IDCMP_EXTENDEDMOUSE)) << "the wheel came through the requester";
        EXPECT_TRUE(has(during, gui::IDCMP_RAWKEY)) << "keys are held back too";
        Ui().RestrictInput(false, false);
        gui::PostWheel(w, 0, 1);
        EXPECT_TRUE(has(arrived(w), gui::IDCMP_EXTENDEDMOUSE)) << "the wheel stays held back";
    };
    struct Case {
        // The values are whole masks, so a class gained or lost by accident fails as well. For the
        // skinned window 0x1a0d2718 and 0x120d0718 differ by 0x08002000; for the other, 0x18010770
        // and 0x10010770 differ by 0x08000000 alone.
        uint16_t skinned;
        uint32_t during, after;
    } cases[] = {{1, 0x120d0718, 0x1a0d2718}, {0, 0x10010770, 0x18010770}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.skinned);
        Main.SkinFlag = c.skinned;
        ASSERT_EQ(OpenPlayerWindows(), 0);
        gui::Window *main = c.skinned ? SkinMainWindow() : MainWindow();
        ASSERT_NE(main, nullptr);
        Ui().RestrictInput(true, false);
        EXPECT_EQ(gui::GetIDCMP(main), c.during);
        Ui().RestrictInput(false, false);
        EXPECT_EQ(gui::GetIDCMP(main), c.after);
        // userInput reads this port, and without it both lists would be empty and the failure
        // would look like lost keys.
        ASSERT_NE(gui::WindowUserPort(main), nullptr);
        userInput(main);
        ClosePlayerWindows();
    }
    // The skinned playlist window too.
    Main.SkinFlag = 1;
    SkinState.PlaylistWindow = Open(0, 116);
    Ui().RestrictInput(true, false);
    EXPECT_EQ(gui::GetIDCMP(SkinState.PlaylistWindow), 0x120c071au);
    Ui().RestrictInput(false, false);
    EXPECT_EQ(gui::GetIDCMP(SkinState.PlaylistWindow), 0x1a0c271au);
    if (gui::WindowUserPort(SkinState.PlaylistWindow))
        userInput(SkinState.PlaylistWindow);
}

TEST_F(PlayerWindowsTest, EditMenuFollowsTheListAndTheStream)
{
    for (uint16_t skinned : {1, 0}) {
        SCOPED_TRACE(skinned);
        Main.SkinFlag = skinned;
        ASSERT_EQ(OpenPlayerWindows(), 0);
        gui::Window *main = skinned ? SkinMainWindow() : MainWindow();
        ASSERT_NE(main, nullptr);
        skin::SkinMenuState state;
        gui::VisualInfo *visual = gui::GetVisualInfo(Resources.Screen);
        gui::MenuStripPtr strip = skin::CreateSkinMenus(visual, state);
        ASSERT_TRUE(strip);
        ASSERT_TRUE(gui::SetMenuStrip(main, strip.get()));
        // Reads the flag from the strip itself, so the strip must be the one attached to the
        // window that UpdateMenuStates works on.
        auto enabled = [&](uint16_t code) { return (gui::ItemFlags(strip.get(), code) & gui::ITEMENABLED) != 0; };
        // The index counts from 1: at 1 of 5 there is no previous entry, at 5 of 5 no next one,
        // and at 1 of 1 neither. A stream kind other than 0 turns the repeat items off but leaves
        // the other two to the list, as 2 of 3 with kind 1 shows.
        struct Case {
            uint32_t index, count, streamKind;
            bool previous, next, repeat;
        } cases[] = {
            {1, 5, 0, false, true, true}, {3, 5, 0, true, true, true},  {5, 5, 0, true, false, true},
            {1, 1, 0, false, false, true}, {2, 3, 1, true, true, false}, {0, 0, 2, false, false, false},
            {4, 9, 0, true, true, true},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.index << "/" << c.count << " kind " << c.streamKind);
            Playback.CurrentIndex = c.index;
            Playback.EntryCount = c.count;
            PlayGlobals.StreamKind = c.streamKind;
            UpdateMenuStates();
            // Menu numbers count from 0, so these are items 5 and 6 of the second menu. The three
            // subitems of item 4 are switched together.
            EXPECT_EQ(enabled(gui::FULLMENUNUM(1, 5, gui::NOSUB)), c.previous);
            EXPECT_EQ(enabled(gui::FULLMENUNUM(1, 6, gui::NOSUB)), c.next);
            for (uint16_t sub = 0; sub < 3; ++sub)
                EXPECT_EQ(enabled(gui::FULLMENUNUM(1, 4, sub)), c.repeat);
            // The items around them are left alone.
            EXPECT_TRUE(enabled(gui::FULLMENUNUM(1, 0, gui::NOSUB)));
        }
        // The strip is detached before it is freed, so the window never refers to a dead menu, and
        // the visual info it was made with is freed after it.
        gui::ClearMenuStrip(main);
        strip.reset();
        gui::FreeVisualInfo(visual);
        ClosePlayerWindows();
    }
}

// Main at the top, the equaliser docked below it and the playlist free,
// both overlapping the main window and covered by it.
class WindowGroupTest : public PlayerWindowsTest {
protected:
    // Main covers rows 0 to 115; the equaliser starts at row 100 and the playlist at row 50, so
    // both overlap it. Without the overlap WindowLayerInFront would report nothing in front,
    // whatever the depth order.
    void SetUp() override
    {
        PlayerWindowsTest::SetUp();
        ASSERT_EQ(OpenPlayerWindows(), 0);
        main_ = SkinMainWindow();
        ASSERT_NE(main_, nullptr);
        gui::ChangeWindowBox(main_, 0, 0, 275, 116);
        // Each window is kept twice: SkinState is what the player's code looks at, the member is
        // what the test checks. TearDown recognises them by extra_ and unhooks them.
        SkinState.EqWindow = eq_ = Open(0, 100);
        SkinState.PlaylistWindow = list_ = Open(0, 50);
        SkinState.Dock.equalizer = 2;
        SkinState.Dock.playlist = 0;
        Cover();
    }
    // Puts main over the other two again and proves it, so a later "not in front" can only come
    // from the call under test.
    void Cover()
    {
        gui::WindowToFront(main_);
        ASSERT_TRUE(gui::WindowLayerInFront(eq_));
        ASSERT_TRUE(gui::WindowLayerInFront(list_));
    }

    gui::Window *main_ = nullptr, *eq_ = nullptr, *list_ = nullptr;
};

TEST_F(WindowGroupTest, DockedEqualiserFollowsAndOurEchoIsSwallowed)
{
    // Stamps are made up rather than taken from the clock, so the distance between two changes is
    // exact and no test has to wait.
    const uint32_t stamp = WindowGroupStamp(1000, 0);
    // A first argument of 0 reports a depth change of the given window; the title bar test passes
    // 1 and no window.
    RaiseWindowGroupAt(0, main_, stamp);
    EXPECT_FALSE(gui::WindowLayerInFront(eq_));
    EXPECT_TRUE(gui::WindowLayerInFront(list_)); // not docked: stays
    // The raise is noted here so that the report it causes can be told from a change made by the
    // user.
    EXPECT_EQ(SkinState.Group.RaisedEq, 1);
    // The layer reports our raise of the equaliser back: swallowed, so
    // the main window is not raised over it again.
    RaiseWindowGroupAt(0, eq_, stamp + 1);
    // The note is used up by one report; a further change of the equaliser would count as a real
    // one.
    EXPECT_EQ(SkinState.Group.RaisedEq, 0);
    EXPECT_TRUE(gui::WindowLayerInFront(main_));

    // Undocked both: a depth change moves nothing else.
    SkinState.Dock.equalizer = 0;
    // The equaliser ended up in front above, so it has to be covered again before the undocked
    // case can show anything.
    Cover();
    RaiseWindowGroupAt(0, main_, stamp + 2);
    EXPECT_TRUE(gui::WindowLayerInFront(eq_));
}

TEST_F(WindowGroupTest, TenthChangeInOneStampWindowIsIgnored)
{
    const uint32_t stamp = WindowGroupStamp(77, 500000);
    // Calls 1 to 9 bring the equaliser out; from call 10 on it stays covered. Two rounds past the
    // limit show that the block holds and isn't just a single skipped call.
    for (uint32_t n = 1; n <= 12; ++n) {
        SCOPED_TRACE(n);
        // Needed in each round: once raised, the equaliser would stay in front and an ignored call
        // would look like one that worked.
        Cover();
        RaiseWindowGroupAt(0, main_, stamp + n * 1000);
        EXPECT_EQ(gui::WindowLayerInFront(eq_), n >= 10);
    }
    // A stamp past the window starts counting anew.
    Cover();
    // The last call was at stamp + 12000, so this one comes 15001 later. The count begins again,
    // and this call is its first, hence Actions is 1.
    RaiseWindowGroupAt(0, main_, stamp + 12000 + 15001);
    EXPECT_FALSE(gui::WindowLayerInFront(eq_));
    EXPECT_EQ(SkinState.Group.Actions, 1);
}

TEST_F(WindowGroupTest, TitleBarClicksAlternateBackAndFront)
{
    const uint32_t stamp = WindowGroupStamp(5, 0);
    // Opened last at the same place, so it lies over main and partly over the equaliser until the
    // group is brought forward.
    gui::Window *other = Open(0, 0); // a window of someone else, over all
    EXPECT_EQ(SkinState.Group.GroupInFront, 1);
    // GroupInFront decides the direction, not the actual depth: the flag is 1, so this click sends
    // the group back although a foreign window already covers it.
    RaiseWindowGroupAt(1, nullptr, stamp);
    EXPECT_EQ(SkinState.Group.GroupInFront, 0);
    EXPECT_TRUE(gui::WindowLayerInFront(main_));
    EXPECT_TRUE(gui::WindowLayerInFront(eq_));
    RaiseWindowGroupAt(1, nullptr, stamp + 1);
    EXPECT_EQ(SkinState.Group.GroupInFront, 1);
    // Both came forward over the other window; the equaliser last.
    EXPECT_FALSE(gui::WindowLayerInFront(eq_));
    // Moves everything but the playlist off main, which spans columns 0 to 274 and rows 0 to 115:
    // this window now starts at column 300 and the equaliser at row 200. What is left to cover
    // main is the undocked playlist at row 50, so the last check shows main came out above that
    // too.
    gui::ChangeWindowBox(other, 300, 0, 275, 116);
    gui::ChangeWindowBox(eq_, 0, 200, 275, 116);
    EXPECT_FALSE(gui::WindowLayerInFront(main_));
}

TEST_F(PlayerWindowsTest, IconifyClosesTheWindowsAndUniconifyBringsThemBack)
{
    for (uint16_t skinned : {1, 0}) {
        SCOPED_TRACE(skinned);
        Main.SkinFlag = skinned;
        ASSERT_EQ(OpenPlayerWindows(), 0);
        // A function rather than a stored pointer, because iconifying closes the window and
        // bringing the player back opens another.
        auto main = [skinned] { return skinned ? SkinMainWindow() : MainWindow(); };
        ASSERT_NE(main(), nullptr);
        // Stale bits are rewritten from what is open: nothing besides main.
        Config.Current.Flags |= ConfigFlags::ShowPL | ConfigFlags::ShowTE;
        IconifyPlayer();
        EXPECT_EQ(main(), nullptr);
        EXPECT_TRUE(PlayerIconified());
        EXPECT_NE(PlayerWindows.AppIcon, nullptr);
        // The screen is given up along with the windows and must be obtained again on the way
        // back.
        EXPECT_EQ(Resources.Screen, nullptr);
        // The flags double as the memory of what to reopen, so a stale bit left set would open a
        // window the user never had.
        EXPECT_EQ(Config.Current.Flags & (ConfigFlags::ShowEQ | ConfigFlags::ShowPL | ConfigFlags::ShowTE |
                                          ConfigFlags::ShowFI),
                  0);
        UniconifyPlayer();
        EXPECT_NE(main(), nullptr);
        EXPECT_FALSE(PlayerIconified());
        EXPECT_NE(Resources.Screen, nullptr);
        ClosePlayerWindows();
    }
}

TEST_F(PlayerWindowsTest, UniconifyReopensExactlyTheWindowsThatWereOpen)
{
    ASSERT_EQ(OpenPlayerWindows(), 0);
    Ui().ShowEqualizer();
    Ui().OpenFindWindow(true);
    ASSERT_NE(SkinEqWindow(), nullptr);
    ASSERT_NE(FindWindow(), nullptr);
    IconifyPlayer();
    EXPECT_EQ(SkinMainWindow(), nullptr);
    EXPECT_EQ(SkinEqWindow(), nullptr);
    EXPECT_EQ(FindWindow(), nullptr);
    // Compared as a whole, so the bits of the closed playlist and info windows must be clear, not
    // just these two set.
    EXPECT_EQ(Config.Current.Flags & (ConfigFlags::ShowEQ | ConfigFlags::ShowPL | ConfigFlags::ShowTE |
                                      ConfigFlags::ShowFI),
              ConfigFlags::ShowEQ | ConfigFlags::ShowFI);
    UniconifyPlayer();
    EXPECT_NE(SkinMainWindow(), nullptr);
    EXPECT_NE(SkinEqWindow(), nullptr);
    EXPECT_NE(FindWindow(), nullptr);
    EXPECT_EQ(SkinPlaylistWindow(), nullptr);
    EXPECT_EQ(InfoWindow(), nullptr);
    // TearDown has no call for the find window, so the test closes what it opened.
    Ui().CloseEqualizer();
    CloseFindWindow();
}

TEST_F(PlayerWindowsTest, SkinnedPlaylistBoxIsItsWindowsWhileOpen)
{
    RemoveWindowSpy();
    ASSERT_EQ(OpenPlayerWindows(), 0);
    // -7 marks the outputs as untouched: a closed window must return false and write nothing, so a
    // caller's values survive.
    int32_t x = -7, y = -7, width = -7, height = -7;
    EXPECT_FALSE(Ui().WindowPosition(kBoxPlaylist, x, y));
    EXPECT_FALSE(Ui().WindowSize(kBoxPlaylist, width, height));
    EXPECT_EQ(std::vector<int32_t>({x, y, width, height}), std::vector<int32_t>({-7, -7, -7, -7}));

    Ui().ShowPlaylist(true, true);
    gui::Window *list = SkinPlaylistWindow();
    ASSERT_NE(list, nullptr);
    gui::ChangeWindowBox(list, 37, 53, 420, 260);
    // The size is compared with what the window reports, not with 420 by 260, so the test doesn't
    // depend on the window taking that size unchanged. The position must be exactly the one asked
    // for.
    const gui::WindowBox box = gui::GetWindowBox(list);
    ASSERT_TRUE(Ui().WindowPosition(kBoxPlaylist, x, y));
    ASSERT_TRUE(Ui().WindowSize(kBoxPlaylist, width, height));
    EXPECT_EQ(std::vector<int32_t>({x, y, width, height}),
              std::vector<int32_t>({box.left, box.top, box.width, box.height}));
    EXPECT_EQ(std::vector<int32_t>({box.left, box.top}), std::vector<int32_t>({37, 53}));

    Ui().ClosePlaylist();
    EXPECT_FALSE(Ui().WindowPosition(kBoxPlaylist, x, y));
    EXPECT_FALSE(Ui().WindowSize(kBoxPlaylist, width, height));
}

// The skinned main and equaliser windows' places are their windows' while
// open; a closed equaliser leaves the outputs alone.
TEST_F(PlayerWindowsTest, SkinnedMainAndEqualiserPlacesAreTheirWindows)
{
    RemoveWindowSpy();
    ASSERT_EQ(OpenPlayerWindows(), 0);
    Ui().ShowEqualizer();
    // The window pointers are taken when the table is built, so the equaliser must already be open
    // at this point.
    const struct {
        const char *name;
        gui::Window *window;
        int box;
        int32_t left, top;
    } rows[] = {
        {"main", SkinMainWindow(), kBoxMain, 41, 29},
        {"equaliser", SkinEqWindow(), kBoxEqualizer, 63, 171},
    };
    for (const auto &row : rows) {
        ASSERT_NE(row.window, nullptr) << row.name;
        const gui::WindowBox before = gui::GetWindowBox(row.window);
        // Keeps the window's own size, so only its place changes.
        gui::ChangeWindowBox(row.window, row.left, row.top, before.width, before.height);
        const gui::WindowBox box = gui::GetWindowBox(row.window);
        int32_t x = -7, y = -7;
        ASSERT_TRUE(Ui().WindowPosition(row.box, x, y)) << row.name;
        // Two checks: the answer matches the window, and the window really moved. The first alone
        // would pass if the move had done nothing.
        EXPECT_EQ(std::vector<int32_t>({x, y}), std::vector<int32_t>({box.left, box.top})) << row.name;
        EXPECT_EQ(std::vector<int32_t>({x, y}), std::vector<int32_t>({row.left, row.top})) << row.name;
    }

    Ui().CloseEqualizer();
    ASSERT_EQ(SkinEqWindow(), nullptr);
    int32_t x = -7, y = -7;
    EXPECT_FALSE(Ui().WindowPosition(kBoxEqualizer, x, y));
    EXPECT_EQ(std::vector<int32_t>({x, y}), std::vector<int32_t>({-7, -7}));
}

std::pair<std::string, std::string> TitlesOf(gui::Window *w)
{
    // The titles are copied under the window's lock; the pair is complete before the guard lets
    // go, so the caller compares stable strings.
    std::lock_guard<std::mutex> g(w->lock);
    return {w->title, w->screenTitle};
}

// At start the skinned windows are named "Tarnvale: no file" (also those
// opened before the first track) with the program's screen title, and the
// ticker shows the program's title line; a stream's title line later
// reaches every skinned window as its screen title.
TEST_F(PlayerWindowsTest, StartTitlesNameTheSkinnedWindowsAndFillTheTicker)
{
    ResetTrackTexts();
    FormatProgramScreenTitle();
    EXPECT_STREQ(TrackTexts.ScreenTitle, " Tarnvale v3.35 by Kestrin");
    ASSERT_EQ(OpenPlayerWindows(), 0);
    gui::Window *main = SkinMainWindow();
    ASSERT_NE(main, nullptr);
    ShowStartTitles();
    using Titles = std::pair<std::string, std::string>;
    const Titles start{"Tarnvale: no file", " Tarnvale v3.35 by Kestrin"};
    EXPECT_EQ(TitlesOf(main), start);
    EXPECT_STREQ(TrackTexts.MainTitleText, "Tarnvale: no file");
    EXPECT_EQ(DisplayTitle(), "Tarnvale v3.35 (OS4 native)");
    EXPECT_EQ(SkinState.Ticker.text, "Tarnvale v3.35 (OS4 native)");

    // Opened after ShowStartTitles, so these windows must pick up the titles as they open rather
    // than from that call.
    Ui().ShowEqualizer();
    ASSERT_NE(SkinEqWindow(), nullptr);
    EXPECT_EQ(TitlesOf(SkinEqWindow()), start);
    ASSERT_EQ(Ui().ShowPlaylist(false, false), 1);
    ASSERT_NE(SkinPlaylistWindow(), nullptr);
    EXPECT_EQ(TitlesOf(SkinPlaylistWindow()), start);

    const std::string line = " Tarnvale v3.35 playing Radio One (50%)";
    // Only the screen title changes; the window title of all three stays at the start text.
    Ui().SetScreenTitles(line.c_str());
    for (gui::Window *w : {main, SkinEqWindow(), SkinPlaylistWindow()})
        EXPECT_EQ(TitlesOf(w), Titles("Tarnvale: no file", line));
    // The texts are global and TearDown doesn't touch them, so the stream's line would reach later
    // tests.
    ResetTrackTexts();
}

TEST_F(PlayerWindowsTest, RequestersShowWhereAWindowIs)
{
    // The program's requester is the facade's; with no window open the
    // message still shows (on the default screen).
    SetRequesterHandler(ShowPlayerRequester);
    using sv = std::string_view;
    EXPECT_EQ(ShowRequester(sv("No window yet"), sv("_OK")), 0);
    ASSERT_EQ(OpenPlayerWindows(), 0);
    EXPECT_EQ(ShowRequester(sv("Over the main window"), sv("_Yes|_No")), 0);
    // The pointers come back as they were.
    EXPECT_EQ(gui::GetWindowPointer(SkinMainWindow()), gui::PointerKind::Normal);
    // Busy is set first so that a requester which simply put Normal back, instead of the earlier
    // pointer, would be caught.
    SetBusyPointer();
    (void)ShowRequester(sv("While busy"), sv("_OK"));
    EXPECT_EQ(gui::GetWindowPointer(SkinMainWindow()), gui::PointerKind::Busy);
    ClearBusyPointer();
    // The real handler took the spy's place above; it is put back so that the following texts are
    // recorded.
    InstallRequesterSpy();

    ShowNeedAtLeast("faad.library v2");
    EXPECT_EQ(RequesterSpy.LastText, "Need at least faad.library v2.");
    // A name is never a format.
    ShowNeedAtLeast("%s%n%s");
    // Used as a format, this name would read arguments that were never passed and write through
    // one for %n. It has to come out letter for letter.
    EXPECT_EQ(RequesterSpy.LastText, "Need at least %s%n%s.");
    EXPECT_EQ(ShowEasyRequester(sv("50% of %s"), sv("OK")), RequesterSpy.Answer);
    EXPECT_EQ(RequesterSpy.LastText, "50% of %s");
}

} // namespace
