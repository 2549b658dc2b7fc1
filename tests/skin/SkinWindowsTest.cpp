// The skinned equaliser and playlist windows on the headless display: open,
// close and reopen with their places kept in the settings, gadgets, pop-up
// menus and backdrop; docking and snapping of all three windows by dragged
// title bars, with the input injected through the funnel and handed to the
// windows' handlers as the main loop does; the equaliser's shape; and closes
// racing a drawing task.
#include "player/skin/SkinWindows.h"

#include "platform/datatypes/DataTypes.h"
#include "platform/dos/DosTestEnv.h"
#include "platform/gui/InputFunnel.h"
#include "player/core/Semaphores.h"
#include "player/main/state/Config.h"
#include "player/main/commands/MenuLists.h"
#include "player/main/tasks/PluginPort.h"
#include "player/main/state/TrackInfoTexts.h"
#include "player/playback/PlayTask.h"
#include "player/main/tasks/Resources.h"
#include "player/main/state/PlayerInterface.h"
#include "player/reaction/SystemWindows.h"
#include "player/skin/SkinServices.h"
#include "player/skin/SkinInterface.h"
#include "player/skin/BaseSkin.h"
#include "player/skin/SkinState.h"
#include "support/ProbeSkin.h"
#include "support/TestPluginClient.h"
#include "support/TestSupport.h"
#include "support/TaskRecords.h"
#include "support/ScriptedRequesters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using testsupport::DecodeProbe;
using testsupport::ProbeSource;

namespace {

// The main window's fixed place. At 275 x 116 it covers x 300 to 575 and y 300 to 416, far from
// the places SetUp gives the other two windows, so nothing docks unless a test brings it about.
constexpr std::int32_t kMainX = 300, kMainY = 300;
constexpr std::uint32_t kMainIdcmp = 0x1A0D2718;

// The defaulted comparison lets a whole box be checked in one EXPECT_EQ, and the stream operator
// below makes a failed check print it as "40,700 275x116".
struct Box {
    std::int32_t x, y, w, h;
    bool operator==(const Box &) const = default;
};
std::ostream &operator<<(std::ostream &os, const Box &b)
{
    return os << b.x << "," << b.y << " " << b.w << "x" << b.h;
}

Box BoxOf(gui::Window *window)
{
    const gui::WindowBox b = gui::GetWindowBox(window);
    return {b.left, b.top, b.width, b.height};
}

bool HasGadget(gui::Window *window, std::uint16_t id)
{
    // The gadget list belongs to the window and is read only under its lock; the lock is released
    // on return, so the answer holds for the moment of the call.
    std::lock_guard<std::mutex> g(window->lock);
    for (const gui::Gadget *gadget : window->gadgets)
        if (gadget->gadgetID == id)
            return true;
    return false;
}

std::uint32_t FlagsOf(gui::Window *window)
{
    std::lock_guard<std::mutex> g(window->lock);
    return window->flags;
}

// Tells which skin picture, and which pixel of it, a window pixel was drawn from, as the probe
// skin's colours can be decoded back to their source. An empty result equals no ProbeSource: it
// fails an EXPECT_EQ and passes an EXPECT_NE.
std::optional<ProbeSource> PixelSource(gui::Window *window, int x, int y)
{
    return DecodeProbe(gui::ReadPixelColour(gui::WindowRastPort(window), x, y));
}

class SkinWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gui::GuiInit());
        Resources.Screen = gui::LockPubScreen("");
        ASSERT_NE(Resources.Screen, nullptr);
        // The port must exist before a window opens: Pump reads the messages of all three windows
        // from this one port.
        Resources.WindowPort = exec::CreateMsgPort();
        ASSERT_NE(Resources.WindowPort, nullptr);
        ASSERT_TRUE(CreateSemaphores());
        Main.SkinFlag = 1;
        // Settings, dock modes and the backdrop choice are globals that outlive a test, so each is
        // put back to a known value before the probe skin is loaded.
        Config.Current = ConfigRecord{};
        Config.Current.MainWinX = kMainX;
        Config.Current.MainWinY = kMainY;
        Config.Current.EQWinX = 40;
        Config.Current.EQWinY = 700;
        Config.Current.PLWinX = 800;
        Config.Current.PLWinY = 40;
        Config.Current.PLWinW = 275;
        Config.Current.PLWinH = 203;
        SkinState.Dock = {};
        SetSkinBackdrop(false);
        ASSERT_TRUE(testsupport::LoadProbeSkin(dir.Path() / "probe", testsupport::StandardProbePictures(),
                                               SkinState.Loaded));
    }
    void TearDown() override
    {
        // The order matters. The windows go first, while the skin, the pens and the semaphores
        // they use still exist, and Pump then empties the port before it is deleted. The screen is
        // unlocked only after its pens are freed, and GuiQuit comes last.
        CloseSkinPlaylistWindow();
        CloseSkinEqWindow();
        CloseSkinMainWindow();
        Pump();
        FreeSkinPens(Resources.Screen);
        skin::UnloadSkin(SkinState.Loaded);
        // A test may read regions straight into the loaded skin, so they are cleared here by hand
        // and cannot shape the windows of the next test.
        SkinState.Loaded.regions = {};
        SkinState.Dock = {};
        Main.SkinFlag = 0;
        FreeSemaphores();
        exec::DeleteMsgPort(Resources.WindowPort);
        Resources.WindowPort = nullptr;
        gui::UnlockPubScreen(Resources.Screen);
        Resources.Screen = nullptr;
        gui::GuiQuit();
    }

    // The main window at kMainX, kMainY with its input classes.
    gui::Window *OpenMain()
    {
        // EXPECT rather than ASSERT, as a function that returns a value cannot use the fatal form.
        // If the window fails to open the caller gets null, so tests that use the pointer check it
        // themselves.
        EXPECT_EQ(OpenSkinGUI(), 0);
        gui::Window *main = SkinMainWindow();
        if (main) {
            // The box is set outright so that dock places can be worked out from kMainX and kMainY
            // whatever the opening did. The Pump below then handles the messages this causes
            // before the test starts.
            gui::ChangeWindowBox(main, kMainX, kMainY, 275, 116);
            gui::ModifyIDCMP(main, kMainIdcmp);
        }
        Pump();
        return main;
    }

    // The main loop's part: each message copied and replied, then handled.
    // Moves of the playlist window are counted.
    void Pump()
    {
        while (exec::Message *m = exec::GetMsg(Resources.WindowPort)) {
            // The message may not be touched once it is replied, so the handlers work on this
            // copy. The loop runs until the port is empty, which includes messages the handlers
            // themselves bring about.
            const gui::IntuiMessage copy = *static_cast<gui::IntuiMessage *>(m);
            exec::ReplyMsg(m);
            // Counted before the handler runs. It counts change messages and not pixels, so a
            // window that opens in place and is left there adds nothing.
            if (copy.cls == gui::IDCMP_CHANGEWINDOW && copy.window == SkinPlaylistWindow())
                ++playlistMoves;
            // A closed window's pointer is null too, so without this test a message with no window
            // would match the first closed window below. A message for a window that has since
            // closed matches none of the three and is dropped.
            if (copy.window == nullptr)
                continue;
            if (copy.window == SkinMainWindow())
                HandleSkinMainWindow(copy);
            else if (copy.window == SkinEqWindow())
                HandleSkinEqWindow(copy);
            else if (copy.window == SkinPlaylistWindow())
                HandleSkinPlaylistWindow(copy);
        }
    }

    // Presses the title bar at grabX, grabY, moves the pointer so that the
    // window would stand at x, y, and lets go.
    void DragTitle(gui::Window *window, std::int32_t x, std::int32_t y, std::int32_t grabX = 100,
                   std::int32_t grabY = 6)
    {
        // Pointer positions are relative to the window. To bring a window from 40,700 to 500,500
        // with the grab at 100,6, the move goes to 500 + 100 - 40 = 560 and 500 + 6 - 700 = -194.
        gui::PostMouseButton(window, gui::MouseButton::Left, true, grabX, grabY);
        Pump();
        const Box from = BoxOf(window);
        gui::PostMouseMove(window, x + grabX - from.x, y + grabY - from.y);
        Pump();
        // The window has usually moved by now, so the release is worked out again to keep the
        // pointer at the same spot on the screen. If a drag to 302,419 snapped to 300,416, the
        // release falls at 102,9 inside the window instead of 100,6.
        const Box now = BoxOf(window);
        gui::PostMouseButton(window, gui::MouseButton::Left, false, x + grabX - now.x, y + grabY - now.y);
        Pump();
    }

    // The fixture's members are built before SetUp and destroyed after TearDown, so the directory
    // the probe skin is loaded from outlasts every use of the skin.
    dostest::DosTestEnv env;
    testsupport::TempDir dir;
    int playlistMoves = 0;
};

} // namespace

TEST_F(SkinWindowsTest, EqualizerOpensAtItsStoredPlaceKeepsItOnCloseAndOpensThereAgain)
{
    OpenMain();
    ASSERT_EQ(OpenSkinEqWindow(), 1);
    gui::Window *eq = SkinEqWindow();
    ASSERT_NE(eq, nullptr);
    EXPECT_EQ(BoxOf(eq), (Box{40, 700, 275, 116}));
    EXPECT_EQ(gui::GetIDCMP(eq), 0x1A0C0718u);
    // The mask keeps other flags the window may carry out of the comparison; within it the named
    // flags must all be set.
    EXPECT_EQ(FlagsOf(eq) & 0x00201A00u, gui::WFLG_BORDERLESS | gui::WFLG_REPORTMOUSE | gui::WFLG_ACTIVATE |
                                             gui::WFLG_NEWLOOKMENUS);
    EXPECT_TRUE(HasGadget(eq, 100));
    ASSERT_TRUE(SkinState.PresetsPopup);
    EXPECT_EQ(SkinState.PresetsPopup->items.size(), 5u);
    // An item's id is not its place in the list: the fifth entry, index 4, carries id 3.
    EXPECT_EQ(SkinState.PresetsPopup->items[4].id, 3u);
    // The background and the active title bar come from "eqmain".
    EXPECT_EQ(PixelSource(eq, 60, 50), (ProbeSource{skin::kEqMain, 60, 50}));
    // The active title bar starts at row 134 of the picture, so window row 5 comes from row 139.
    // The inactive one starts at row 149.
    EXPECT_EQ(PixelSource(eq, 30, 5), (ProbeSource{skin::kEqMain, 30, 134 + 5}));

    // Opening it again changes nothing; its pop-up stays.
    EXPECT_EQ(OpenSkinEqWindow(), 1);
    EXPECT_EQ(SkinEqWindow(), eq);
    EXPECT_TRUE(SkinState.PresetsPopup);

    // No message is handled between this move and the close, so the close itself must take the
    // place from the window and store it.
    gui::ChangeWindowBox(eq, 620, 640, 275, 116);
    CloseSkinEqWindow();
    EXPECT_EQ(SkinEqWindow(), nullptr);
    EXPECT_FALSE(SkinState.PresetsPopup);
    EXPECT_EQ(Config.Current.EQWinX, 620);
    EXPECT_EQ(Config.Current.EQWinY, 640);
    CloseSkinEqWindow(); // closed: nothing

    ASSERT_EQ(OpenSkinEqWindow(), 1);
    EXPECT_EQ(BoxOf(SkinEqWindow()), (Box{620, 640, 275, 116}));
}

TEST_F(SkinWindowsTest, PlaylistOpensAtLeastClassicSizeAndStoresItsBoxOnClose)
{
    OpenMain();
    // Both below the smallest size. Opening raises them to 275 x 116 and writes the raised size
    // back to the settings, not just to the window.
    Config.Current.PLWinW = 200;
    Config.Current.PLWinH = 80;
    SkinState.Loaded.colours.normalBg = 0x123456;
    // The list draws with the pens of the skin's colours.
    AllocSkinPens(Resources.Screen);
    ASSERT_EQ(OpenSkinPlaylistWindow(), 1);
    gui::Window *list = SkinPlaylistWindow();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(BoxOf(list), (Box{800, 40, 275, 116}));
    EXPECT_EQ(Config.Current.PLWinW, 275);
    EXPECT_EQ(Config.Current.PLWinH, 116);
    EXPECT_EQ(gui::GetIDCMP(list), 0x1A0C271Au);
    EXPECT_TRUE(FlagsOf(list) & gui::WFLG_GIMMEZEROZERO);
    EXPECT_TRUE(HasGadget(list, 100));
    EXPECT_TRUE(HasGadget(list, 103));
    ASSERT_TRUE(SkinState.SortPopup && SkinState.MiscPopup && SkinState.RemovePopup && SkinState.LoadListPopup);
    EXPECT_EQ(SkinState.SortPopup->items.size(), 7u); // title, bar, three, bar, "Shuffle"
    EXPECT_EQ(SkinState.SortPopup->items[6].id, 4u);

    // 325 x 261 is larger than the classic size both ways, so that the frame has to repeat its
    // middle pieces. The checks below count from the right and bottom edges for this reason.
    gui::ChangeWindowBox(list, 810, 60, 325, 261);
    gui::Window *same = list;
    DrawSkinPlaylistWindow();
    // The frame from "pledit" around a list area in NormalBG.
    EXPECT_EQ(PixelSource(same, 5, 5), (ProbeSource{skin::kPlEdit, 5, 5}));
    // The title bar takes 20 rows and the side pieces start at row 42 of the picture, so window
    // row 30 comes from 42 + (30 - 20) = 52.
    EXPECT_EQ(PixelSource(same, 3, 30), (ProbeSource{skin::kPlEdit, 3, 52}));
    EXPECT_EQ(PixelSource(same, 325 - 21 + 4, 30), (ProbeSource{skin::kPlEdit, 34, 52}));
    // The bottom bar is 38 rows high and starts at row 72 of the picture. Its last row, 261 - 1,
    // therefore comes from 72 + 37 = 109.
    EXPECT_EQ(PixelSource(same, 10, 261 - 38), (ProbeSource{skin::kPlEdit, 10, 72}));
    EXPECT_EQ(PixelSource(same, 325 - 150, 261 - 1), (ProbeSource{skin::kPlEdit, 126, 72 + 37}));
    // The colour is compared without its alpha byte, as normalBg holds only red, green and blue.
    EXPECT_EQ(gui::ReadPixelColour(gui::WindowRastPort(same), 100, 50) & 0xFFFFFFu,
              SkinState.Loaded.colours.normalBg);

    CloseSkinPlaylistWindow();
    EXPECT_EQ(SkinPlaylistWindow(), nullptr);
    EXPECT_FALSE(SkinState.SortPopup || SkinState.MiscPopup || SkinState.RemovePopup || SkinState.LoadListPopup);
    EXPECT_EQ(Config.Current.PLWinX, 810);
    EXPECT_EQ(Config.Current.PLWinY, 60);
    EXPECT_EQ(Config.Current.PLWinW, 325);
    EXPECT_EQ(Config.Current.PLWinH, 261);
    ASSERT_EQ(OpenSkinPlaylistWindow(), 1);
    EXPECT_EQ(BoxOf(SkinPlaylistWindow()), (Box{810, 60, 325, 261}));
}

// Boxes the system style left (SystemBoxes: a playlist 333 pixels wide,
// windows apart) and a damaged size come back docked as the default places
// are, the playlist's size within its limits; the skinned windows' own
// boxes stay as the user left them, of any size, docked or not.
TEST_F(SkinWindowsTest, BoxesFromTheSystemStyleComeBackDockedAndOwnBoxesStay)
{
    // Each case starts from stored settings and dock modes and gives the boxes and modes expected
    // after opening. The default docking puts the equaliser below main at 300,416 and the playlist
    // right of it at 575,300. The last two cases show that an odd size alone, 300 x 232 or 310 x
    // 130, does not bring the defaults back.
    struct Case {
        const char *what;
        bool systemBoxes;
        std::int32_t width, height;
        skin::SkinDockModes dock, dockAfter;
        Box eq, playlist;
    } cases[] = {
        {"the system style's playlist", true, 333, 300, {}, skin::kDefaultDockModes,
         {kMainX, kMainY + 116, 275, 116}, {kMainX + 275, kMainY, 333, 300}},
        {"a damaged size", false, 0, -40, {}, skin::kDefaultDockModes, {kMainX, kMainY + 116, 275, 116},
         {kMainX + 275, kMainY, 275, 116}},
        {"a skinned playlist of its own", false, 300, 232, {}, {}, {40, 700, 275, 116}, {800, 40, 300, 232}},
        {"a skinned playlist of 310 x 130 docked right of main", false, 310, 130, {0, 4}, {0, 4},
         {40, 700, 275, 116}, {kMainX + 275, kMainY, 310, 130}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Config.Current.Flags = c.systemBoxes ? ConfigFlags::SystemBoxes : 0;
        Config.Current.PLWinW = c.width;
        Config.Current.PLWinH = c.height;
        SkinState.Dock = c.dock;
        // Opened anew for each case, as the whole interface has to start with the case's flags and
        // sizes already in the settings.
        OpenMain();
        ASSERT_EQ(OpenSkinEqWindow(), 1);
        ASSERT_EQ(OpenSkinPlaylistWindow(), 1);
        Pump();
        EXPECT_EQ(BoxOf(SkinEqWindow()), c.eq);
        EXPECT_EQ(BoxOf(SkinPlaylistWindow()), c.playlist);
        EXPECT_EQ(SkinState.Dock.equalizer, c.dockAfter.equalizer);
        EXPECT_EQ(SkinState.Dock.playlist, c.dockAfter.playlist);
        // Ours from now on: the next start of the interface (an uniconify)
        // leaves them alone.
        EXPECT_EQ(Config.Current.Flags & ConfigFlags::SystemBoxes, 0);
        CloseSkinPlaylistWindow();
        CloseSkinEqWindow();
        CloseSkinMainWindow();
        Pump();
        // Kept as they were shown.
        EXPECT_EQ(Config.Current.PLWinW, c.playlist.w);
        EXPECT_EQ(Config.Current.PLWinH, c.playlist.h);
        // The closes above stored the places the windows were shown at. Without this the later
        // cases, which expect 40,700 and 800,40, would start from the docked places of an earlier
        // one.
        Config.Current.EQWinX = 40;
        Config.Current.EQWinY = 700;
        Config.Current.PLWinX = 800;
        Config.Current.PLWinY = 40;
    }
}

// A new size is kept as it was asked for, and the frame is drawn for it:
// the bottom bar's filler and the sides cut where the size ends between
// their pieces, the right-hand pieces at the right edge.
TEST_F(SkinWindowsTest, AResizedPlaylistKeepsItsSizeAndDrawsItsFrameForIt)
{
    OpenMain();
    ASSERT_EQ(OpenSkinPlaylistWindow(), 1);
    gui::Window *list = SkinPlaylistWindow();
    // The sizes mix widths and heights that end inside a repeated piece with the classic 275 x
    // 116, where the pieces fit exactly.
    const struct {
        std::int32_t w, h;
    } sizes[] = {{340, 180}, {310, 130}, {275, 116}, {513, 301}};
    for (const auto &size : sizes) {
        const std::int32_t w = size.w, h = size.h;
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        gui::ChangeWindowBox(list, 800, 40, w, h);
        Pump();
        EXPECT_EQ(BoxOf(list), (Box{800, 40, w, h}));
        EXPECT_EQ(SkinState.PlaylistSeenWidth, w);
        EXPECT_EQ(SkinState.PlaylistSeenHeight, h);
        // Row h - 39 is the last one above the bottom bar. The side piece is 29 rows high, starts
        // at picture row 42 and repeats from window row 20. For h = 180 that is (180 - 59) % 29 =
        // 5, so row 47; for h = 116 it is 28, the last row of a whole piece.
        const int side = 42 + (h - 39 - 20) % 29;
        EXPECT_EQ(PixelSource(list, 3, h - 39), (ProbeSource{skin::kPlEdit, 3, side}));
        EXPECT_EQ(PixelSource(list, w - 21 + 4, h - 39), (ProbeSource{skin::kPlEdit, 34, side}));
        // The left piece of the bottom bar is 125 wide and the right one 150, so at 275 they meet
        // and there is no filler to check. Otherwise column w - 151 is the filler's last: the
        // piece is 25 wide from picture column 179, so w = 340 gives 179 + 64 % 25 = 193.
        if (w > 275) {
            EXPECT_EQ(PixelSource(list, w - 151, h - 38 + 5),
                      (ProbeSource{skin::kPlEdit, 179 + (w - 151 - 125) % 25, 5}));
        }
        // The right-hand pieces are placed from the right edge. The 150 columns from w - 150 to w
        // - 1 come from picture columns 126 to 275 whatever the width is.
        EXPECT_EQ(PixelSource(list, w - 150, h - 38), (ProbeSource{skin::kPlEdit, 126, 72}));
        EXPECT_EQ(PixelSource(list, w - 1, h - 1), (ProbeSource{skin::kPlEdit, 275, 109}));
        EXPECT_EQ(PixelSource(list, w - 1, 5), (ProbeSource{skin::kPlEdit, 177, 5}));
    }
    gui::ChangeWindowBox(list, 800, 40, 340, 180);
    Pump();
    CloseSkinPlaylistWindow();
    EXPECT_EQ(Config.Current.PLWinW, 340);
    EXPECT_EQ(Config.Current.PLWinH, 180);
    ASSERT_EQ(OpenSkinPlaylistWindow(), 1);
    EXPECT_EQ(BoxOf(SkinPlaylistWindow()), (Box{800, 40, 340, 180}));
}

TEST_F(SkinWindowsTest, ReopenKeepsWhichWindowsWereOpen)
{
    // All four combinations, as a reopen must neither lose an open window nor open one that was
    // closed. The main window has to come back in each.
    struct Case {
        bool eq, playlist;
    } cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    OpenMain();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "eq " << c.eq << " playlist " << c.playlist);
        if (c.eq) {
            ASSERT_EQ(OpenSkinEqWindow(), 1);
        }
        if (c.playlist) {
            ASSERT_EQ(OpenSkinPlaylistWindow(), 1);
        }
        ReopenSkinWindows();
        Pump();
        EXPECT_NE(SkinMainWindow(), nullptr);
        EXPECT_EQ(SkinEqWindow() != nullptr, c.eq);
        EXPECT_EQ(SkinPlaylistWindow() != nullptr, c.playlist);
        // Both closes run in every case, also for a window that was not opened, so the next case
        // starts with the two closed.
        CloseSkinEqWindow();
        CloseSkinPlaylistWindow();
    }
}

TEST_F(SkinWindowsTest, SizingGadgetFollowsFixedPos)
{
    OpenMain();
    Config.Current.Flags = ConfigFlags::FixedPos;
    ASSERT_EQ(OpenSkinPlaylistWindow(), 1);
    gui::Window *list = SkinPlaylistWindow();
    EXPECT_TRUE(HasGadget(list, 100));
    EXPECT_FALSE(HasGadget(list, 103));
    // Called twice on purpose: the second call must find the gadget there and add no other, which
    // the count of two below proves (100 and 103).
    AddSkinPlaylistSizeGadget();
    AddSkinPlaylistSizeGadget();
    EXPECT_TRUE(HasGadget(list, 103));
    {
        std::lock_guard<std::mutex> g(list->lock);
        EXPECT_EQ(list->gadgets.size(), 2u);
    }
    // The gadget sizes the window from its bottom-right corner, to the size
    // the pointer asks for.
    gui::PostMouseButton(list, gui::MouseButton::Left, true, 275 - 5, 200 - 5);
    // The grab at 270,195 is moved to 295,225, which is 25 right and 30 down, so 275 x 203 becomes
    // 300 x 233. The window's top left corner stays where it is, so the release needs no new
    // reckoning as a title drag does.
    gui::PostMouseMove(list, 275 + 20, 200 + 25);
    gui::PostMouseButton(list, gui::MouseButton::Left, false, 275 + 20, 200 + 25);
    Pump();
    EXPECT_EQ(BoxOf(list), (Box{800, 40, 300, 233}));
    // Removing is as repeatable as adding, and it takes gadget 103 only; the other one must
    // survive both calls.
    RemoveSkinPlaylistSizeGadget();
    EXPECT_FALSE(HasGadget(list, 103));
    RemoveSkinPlaylistSizeGadget();
    EXPECT_TRUE(HasGadget(list, 100));
    CloseSkinPlaylistWindow();
    AddSkinPlaylistSizeGadget(); // closed: nothing
    Config.Current.Flags = 0;
    ASSERT_EQ(OpenSkinPlaylistWindow(), 1);
    EXPECT_TRUE(HasGadget(SkinPlaylistWindow(), 103));
}

TEST_F(SkinWindowsTest, BackdropTakesEffectAtTheNextOpen)
{
    OpenMain();
    ASSERT_EQ(OpenSkinEqWindow(), 1);
    ASSERT_EQ(OpenSkinPlaylistWindow(), 1);
    // The choice is only noted here; windows already open keep the flag they were opened with. The
    // equaliser takes it up when it is closed and opened by itself, the playlist when all windows
    // are reopened.
    SetSkinBackdrop(true);
    EXPECT_FALSE(FlagsOf(SkinEqWindow()) & gui::WFLG_BACKDROP);
    EXPECT_FALSE(FlagsOf(SkinPlaylistWindow()) & gui::WFLG_BACKDROP);
    CloseSkinEqWindow();
    ASSERT_EQ(OpenSkinEqWindow(), 1);
    EXPECT_TRUE(FlagsOf(SkinEqWindow()) & gui::WFLG_BACKDROP);
    ReopenSkinWindows();
    EXPECT_TRUE(FlagsOf(SkinPlaylistWindow()) & gui::WFLG_BACKDROP);
    SetSkinBackdrop(false);
    ReopenSkinWindows();
    EXPECT_FALSE(FlagsOf(SkinEqWindow()) & gui::WFLG_BACKDROP);
    EXPECT_FALSE(FlagsOf(SkinPlaylistWindow()) & gui::WFLG_BACKDROP);
}

// A reopen closes and opens three windows under the window locks; the
// plug-ins hear of it once, after the locks are free, so a plug-in slow to
// answer never holds the draw task.
TEST_F(SkinWindowsTest, AReopenTellsThePluginsOnceAfterTheWindowLocks)
{
    testsupport::TempDir runtime;
    // This local hides the fixture's member of the same name. It has to be set before
    // OpenPluginPort, and being declared after the directory it is destroyed before it.
    testsupport::ScopedEnv env{"XDG_RUNTIME_DIR", runtime.Path().string()};
    ASSERT_TRUE(OpenPluginPort());
    OpenMain();
    ASSERT_EQ(OpenSkinEqWindow(), 1);
    ASSERT_EQ(OpenSkinPlaylistWindow(), 1);
    // This test thread has to play the player's side of the port. Each call waits at most 10 ms
    // for a signal and then handles what is there, so it can be called again and again while
    // waiting for the client.
    const auto serveOnce = [] {
        (void)exec::WaitFor(PluginPortSignalMask(), std::chrono::milliseconds(10));
        HandlePluginPort();
    };
    // Started only after all windows are open, so those openings do not add to its count: the
    // first window event it sees describes the state it finds on joining.
    testsupport::TestPluginClient client(plugport::kWantWindowState);
    client.Start();
    ASSERT_TRUE(testsupport::Eventually([&] {
        serveOnce();
        return client.Answered();
    }));
    ASSERT_TRUE(client.Registered());
    ASSERT_TRUE(testsupport::Eventually([&] { return client.Snapshot().windowEvents == 1; }));
    ReopenSkinWindows();
    // Sent and answered before the reopen returns: its count is final.
    EXPECT_EQ(plugport::LoadWord(PluginSegment(), PluginSegmentLayout().Variables(client.Slot()) +
                                                      plugport::variables::kWindowSequence),
              2u);
    ASSERT_TRUE(testsupport::Eventually([&] { return client.Snapshot().windowEvents == 2; }));
    EXPECT_EQ(client.Snapshot().windowFlags, PluginWindowFlags());
    client.Stop();
    // The client can end only if its leaving is handled on this side, so the port is served until
    // it reports its end, and only then is it joined and the port closed.
    EXPECT_TRUE(testsupport::Eventually([&] {
        serveOnce();
        return client.Snapshot().ended;
    }));
    EXPECT_TRUE(client.Join());
    ClosePluginPort();
}

TEST_F(SkinWindowsTest, SortPopupGivesThePickedItemAndNothingWithoutAChoice)
{
    EXPECT_EQ(ShowSkinSortPopup(), 0); // no window, no menu
    OpenMain();
    ASSERT_EQ(OpenSkinPlaylistWindow(), 1);
    // The pick is scripted beforehand, as showing the menu does not return until a choice is made.
    // Zero stands for "nothing chosen" in all three ways it can come about here: no window, no
    // pick, or no menu.
    testsupport::ScriptPopupPick(2u);
    EXPECT_EQ(ShowSkinSortPopup(), 2);
    testsupport::ScriptPopupPick(std::nullopt);
    EXPECT_EQ(ShowSkinSortPopup(), 0);
    SkinState.SortPopup.reset();
    EXPECT_EQ(ShowSkinSortPopup(), 0);
}

TEST_F(SkinWindowsTest, DockedWindowsOpenAtTheirDockPlaces)
{
    OpenMain();
    // Modes 1 to 4 put a window above, below, left and right of main; 5 to 8 do the same against
    // the other of the two windows; 0 is free. With 3/6 the equaliser stands at 25,300 and the
    // playlist below it at 25,416.
    struct Case {
        std::uint8_t eqMode, playlistMode;
        Box eq, playlist;
    } cases[] = {
        {4, 0, {kMainX + 275, kMainY, 275, 116}, {800, 40, 275, 203}},
        {1, 2, {kMainX, kMainY - 116, 275, 116}, {kMainX, kMainY + 116, 275, 203}},
        {3, 6, {kMainX - 275, kMainY, 275, 116}, {kMainX - 275, kMainY + 116, 275, 203}},
        {2, 6, {kMainX, kMainY + 116, 275, 116}, {kMainX, kMainY + 232, 275, 203}},
        {2, 8, {kMainX, kMainY + 116, 275, 116}, {kMainX + 275, kMainY + 116, 275, 203}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "modes " << int(c.eqMode) << "/" << int(c.playlistMode));
        SkinState.Dock = {c.eqMode, c.playlistMode};
        // The equaliser opens first because playlist modes 6 and 8 take their place from it. A
        // docked window ignores its stored place; only the free playlist of the first case opens
        // at 800,40.
        ASSERT_EQ(OpenSkinEqWindow(), 1);
        ASSERT_EQ(OpenSkinPlaylistWindow(), 1);
        EXPECT_EQ(BoxOf(SkinEqWindow()), c.eq);
        EXPECT_EQ(BoxOf(SkinPlaylistWindow()), c.playlist);
        EXPECT_EQ(SkinState.Dock.equalizer, c.eqMode);
        EXPECT_EQ(SkinState.Dock.playlist, c.playlistMode);
        CloseSkinPlaylistWindow();
        CloseSkinEqWindow();
        Config.Current.EQWinX = 40;
        Config.Current.EQWinY = 700;
        Config.Current.PLWinX = 800;
        Config.Current.PLWinY = 40;
    }
}

TEST_F(SkinWindowsTest, PlaylistMetExactlyOnOpenOnlyRecordsItsMode)
{
    OpenMain();
    struct Case {
        std::int32_t dx, dy;
        bool moves;
    } cases[] = {{0, 0, false}, {4, 0, true}, {0, -4, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
        // The window starts out free but with a stored place at or near main's lower edge, so the
        // open itself has to notice the neighbour and set mode 2.
        SkinState.Dock = {};
        Config.Current.PLWinX = kMainX + c.dx;
        Config.Current.PLWinY = kMainY + 116 + c.dy;
        // Messages left from the case before are handled first, so that the count set to zero next
        // covers this open alone. A place 4 pixels off is corrected by a move; an exact one must
        // cause none.
        Pump();
        playlistMoves = 0;
        ASSERT_EQ(OpenSkinPlaylistWindow(), 1);
        Pump();
        EXPECT_EQ(SkinState.Dock.playlist, 2);
        EXPECT_EQ(BoxOf(SkinPlaylistWindow()), (Box{kMainX, kMainY + 116, 275, 203}));
        EXPECT_EQ(playlistMoves > 0, c.moves);
        CloseSkinPlaylistWindow();
    }
}

TEST_F(SkinWindowsTest, DraggedTitleBarsDockSnapAndUndock)
{
    gui::Window *main = OpenMain();
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(OpenSkinEqWindow(), 1);
    ASSERT_EQ(OpenSkinPlaylistWindow(), 1);
    gui::Window *eq = SkinEqWindow();
    gui::Window *list = SkinPlaylistWindow();
    enum Which { kEq, kPlaylist };
    // Each drag starts from what the one before left.
    struct Step {
        const char *what;
        Which window;
        std::int32_t x, y; // where the drag would put the window
        std::uint8_t eqMode, playlistMode;
        Box eq, playlist;
    } steps[] = {
        {"equaliser 2,3 px off below main snaps", kEq, kMainX + 2, kMainY + 116 + 3, 2, 0,
         {kMainX, kMainY + 116, 275, 116}, {800, 40, 275, 203}},
        {"playlist 4 px off below the equaliser snaps", kPlaylist, kMainX - 4, kMainY + 232 + 1, 2, 6,
         {kMainX, kMainY + 116, 275, 116}, {kMainX, kMainY + 232, 275, 203}},
        {"playlist dragged away comes loose", kPlaylist, 700, 600, 2, 0,
         {kMainX, kMainY + 116, 275, 116}, {700, 600, 275, 203}},
        {"playlist straight onto right of main docks there", kPlaylist, kMainX + 275, kMainY, 2, 4,
         {kMainX, kMainY + 116, 275, 116}, {kMainX + 275, kMainY, 275, 203}},
        {"equaliser 6 px off stays free", kEq, kMainX - 275 - 6, kMainY, 0, 4,
         {kMainX - 275 - 6, kMainY, 275, 116}, {kMainX + 275, kMainY, 275, 203}},
        {"equaliser 5 px off left of main snaps", kEq, kMainX - 275 + 5, kMainY - 5, 3, 4,
         {kMainX - 275, kMainY, 275, 116}, {kMainX + 275, kMainY, 275, 203}},
        {"equaliser right of the playlist docks to it", kEq, kMainX + 550 + 3, kMainY + 1, 8, 4,
         {kMainX + 550, kMainY, 275, 116}, {kMainX + 275, kMainY, 275, 203}},
        {"equaliser dragged away comes loose", kEq, 100, 800, 0, 4, {100, 800, 275, 116},
         {kMainX + 275, kMainY, 275, 203}},
        {"playlist above the equaliser docks to it", kPlaylist, 100 + 2, 800 - 203 - 2, 0, 5,
         {100, 800, 275, 116}, {100, 597, 275, 203}},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.what);
        // Aimed at 302,419 the equaliser must end at 300,416. Both windows are checked after each
        // drag, so a drag that disturbed the other one would show.
        DragTitle(s.window == kEq ? eq : list, s.x, s.y);
        EXPECT_EQ(SkinState.Dock.equalizer, s.eqMode);
        EXPECT_EQ(SkinState.Dock.playlist, s.playlistMode);
        EXPECT_EQ(BoxOf(eq), s.eq);
        EXPECT_EQ(BoxOf(list), s.playlist);
        EXPECT_EQ(BoxOf(main), (Box{kMainX, kMainY, 275, 116})); // the main window never snaps
    }
}

TEST_F(SkinWindowsTest, DraggingTheMainWindowTakesTheDockedWindowsAlong)
{
    gui::Window *main = OpenMain();
    ASSERT_NE(main, nullptr);
    // The first and last cases chain the windows: one hangs on main and the other on that one, so
    // the move has to reach a window that is not docked to main itself.
    struct Case {
        const char *what;
        std::uint8_t eqMode, playlistMode;
        std::int32_t dx, dy;
        bool eqFollows, playlistFollows;
    } cases[] = {
        {"equaliser below, playlist below it", 2, 6, 40, 30, true, true},
        {"equaliser right, playlist free", 4, 0, -25, 10, true, false},
        {"equaliser free, playlist left", 0, 3, 15, -20, false, true},
        {"playlist below, equaliser left of it", 7, 2, 5, 5, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The drag of the case before left main elsewhere. It is put back before the others open,
        // as their dock places are taken from where main stands at that moment.
        gui::ChangeWindowBox(main, kMainX, kMainY, 275, 116);
        SkinState.Dock = {c.eqMode, c.playlistMode};
        // A window docked to the other opens after it.
        if (c.eqMode >= 5) {
            ASSERT_EQ(OpenSkinPlaylistWindow(), 1);
            ASSERT_EQ(OpenSkinEqWindow(), 1);
        } else {
            ASSERT_EQ(OpenSkinEqWindow(), 1);
            ASSERT_EQ(OpenSkinPlaylistWindow(), 1);
        }
        Pump();
        // Taken from the windows rather than written into the cases, since a free window opens
        // where the case before closed it.
        const Box eqBefore = BoxOf(SkinEqWindow()), listBefore = BoxOf(SkinPlaylistWindow());
        DragTitle(main, kMainX + c.dx, kMainY + c.dy);
        EXPECT_EQ(BoxOf(main), (Box{kMainX + c.dx, kMainY + c.dy, 275, 116}));
        const Box eqAfter = BoxOf(SkinEqWindow()), listAfter = BoxOf(SkinPlaylistWindow());
        const Box eqMoved{eqBefore.x + c.dx, eqBefore.y + c.dy, 275, 116};
        EXPECT_EQ(eqAfter, c.eqFollows ? eqMoved : eqBefore);
        const Box listMoved{listBefore.x + c.dx, listBefore.y + c.dy, 275, 203};
        EXPECT_EQ(listAfter, c.playlistFollows ? listMoved : listBefore);
        EXPECT_EQ(SkinState.Dock.equalizer, c.eqMode);
        EXPECT_EQ(SkinState.Dock.playlist, c.playlistMode);
        CloseSkinPlaylistWindow();
        CloseSkinEqWindow();
    }
}

TEST_F(SkinWindowsTest, TitleDragsNeedTheTitleBarAndAreOffWithFixedPos)
{
    gui::Window *main = OpenMain();
    ASSERT_EQ(OpenSkinEqWindow(), 1);
    gui::Window *eq = SkinEqWindow();
    // Below the title bar: no drag.
    DragTitle(eq, 500, 500, 100, 20);
    EXPECT_EQ(BoxOf(eq), (Box{40, 700, 275, 116}));
    Config.Current.Flags = ConfigFlags::FixedPos;
    DragTitle(eq, 500, 500);
    EXPECT_EQ(BoxOf(eq), (Box{40, 700, 275, 116}));
    DragTitle(main, 10, 10);
    EXPECT_EQ(BoxOf(main), (Box{kMainX, kMainY, 275, 116}));
    Config.Current.Flags = 0;
    // The same drag as the one refused above now works, which shows that it was the flag and not
    // the grab point that held the window.
    DragTitle(eq, 500, 500);
    EXPECT_EQ(BoxOf(eq), (Box{500, 500, 275, 116}));
    // Moves after the release move nothing.
    gui::PostMouseMove(eq, 150, 50);
    Pump();
    EXPECT_EQ(BoxOf(eq), (Box{500, 500, 275, 116}));
}

TEST_F(SkinWindowsTest, EqualizerRegionBecomesTheWindowsAlphaMask)
{
    // A window with two corners cut, and a second polygon partly off it.
    skin::ReadSkinRegions("[Normal]\nNumPoints=4\nPointList=0,0,275,0,275,116,0,116\n"
                          "[Equalizer]\nNumPoints = 6, 4\n"
                          "PointList = 3,0, 275,0, 275,113, 272,116, 0,116, 0,3,\n"
                          "            260,-10 300,-10 300,5 260,5\n",
                          SkinState.Loaded.regions);
    OpenMain();
    ASSERT_EQ(OpenSkinEqWindow(), 1);
    gui::Window *eq = SkinEqWindow();
    std::vector<std::uint8_t> shape;
    {
        // The mask is copied under the window's lock and then examined without it. It holds one
        // byte for each pixel, row by row, so 137,58 is at 58 * 275 + 137 = 16087.
        std::lock_guard<std::mutex> g(eq->lock);
        shape = eq->shape;
    }
    ASSERT_EQ(shape.size(), 275u * 116u);
    const auto at = [&](int x, int y) { return int(shape[std::size_t(y) * 275 + x]); };
    EXPECT_EQ(at(0, 0), 0);
    // The cut runs from 3,0 to 0,3, so in the top row pixels 0 to 2 are outside and 3 is the first
    // inside. The corner at the bottom right is cut the same way.
    EXPECT_EQ(at(2, 0), 0);
    EXPECT_EQ(at(3, 0), 255);
    EXPECT_EQ(at(0, 3), 255);
    EXPECT_EQ(at(274, 115), 0);
    EXPECT_EQ(at(271, 115), 255);
    EXPECT_EQ(at(137, 58), 255);
    // The pixels drawn follow the mask: the background inside, nothing outside.
    EXPECT_EQ(PixelSource(eq, 60, 58), (ProbeSource{skin::kEqMain, 60, 58}));
    // Also met by a pixel that decodes to no picture at all, which is what a corner left undrawn
    // may give.
    EXPECT_NE(PixelSource(eq, 0, 0), (ProbeSource{skin::kEqMain, 0, 134}));
    EXPECT_NE(PixelSource(eq, 274, 115), (ProbeSource{skin::kEqMain, 274, 115}));

    // A skin without the section shows the whole window once reshaped.
    SkinState.Loaded.regions.equalizer = {};
    ApplySkinEqShape();
    {
        std::lock_guard<std::mutex> g(eq->lock);
        shape = eq->shape;
    }
    ASSERT_EQ(shape.size(), 275u * 116u);
    EXPECT_EQ(std::count(shape.begin(), shape.end(), 255), 275 * 116);
    // Changing the mask does not bring back pixels that were never drawn, so the window is drawn
    // again before the two former corners are checked.
    DrawSkinEqWindow();
    EXPECT_EQ(PixelSource(eq, 0, 0), (ProbeSource{skin::kEqMain, 0, 134})); // the title bar
    EXPECT_EQ(PixelSource(eq, 274, 115), (ProbeSource{skin::kEqMain, 274, 115}));
}

TEST_F(SkinWindowsTest, ClosingNeverLeavesAWindowToADrawingTask)
{
    OpenMain();
    std::atomic<bool> stop{false};
    // Shared with the thread below, hence atomic. The thread only counts and the test judges the
    // totals after it has ended.
    std::atomic<int> drawn{0}, closedSeen{0};
    // What the draw task does: under DisplayLock, take the pointer and draw.
    // A window it is given must not have been closed yet.
    std::thread drawer([&] {
        while (!stop) {
            // The lock is held from fetching the pointers to the last use of them. A close that
            // did not wait for it could free a window in between, and FindWindowShared would then
            // no longer know the pointer.
            ObtainDisplayLock();
            for (gui::Window *w : {SkinEqWindow(), SkinPlaylistWindow()}) {
                if (w) {
                    if (!gui::FindWindowShared(w))
                        ++closedSeen;
                    gui::RastPort *rp = gui::WindowRastPort(w);
                    gui::SetAPenColor(rp, 0xFF102030);
                    gui::RectFill(rp, 20, 20, 40, 40);
                    ++drawn;
                }
            }
            // Called whether or not the windows are open, so the title bar routines must cope with
            // a window that has gone.
            DrawSkinEqTitleBar(1);
            DrawSkinPlaylistTitleBar(1);
            ReleaseDisplayLock();
            std::this_thread::yield();
        }
    });
    for (int round = 0; round < 40; ++round) {
        ASSERT_EQ(OpenSkinEqWindow(), 1);
        ASSERT_EQ(OpenSkinPlaylistWindow(), 1);
        // Every fourth round, ten of the forty, also closes and opens all windows in one go, so
        // that path is raced as well as the single closes.
        if (round % 4 == 3)
            ReopenSkinWindows();
        CloseSkinEqWindow();
        CloseSkinPlaylistWindow();
        EXPECT_EQ(SkinEqWindow(), nullptr);
        EXPECT_EQ(SkinPlaylistWindow(), nullptr);
        Pump();
    }
    // Let the drawer see at least one open window before the end.
    ASSERT_EQ(OpenSkinEqWindow(), 1);
    EXPECT_TRUE(testsupport::Eventually([&] { return drawn.load() > 0; }));
    // The thread uses the locals of this test by reference, so it has to be joined before they go
    // out of scope, and before TearDown takes away the semaphores it locks.
    stop = true;
    drawer.join();
    EXPECT_EQ(closedSeen.load(), 0);
}

TEST_F(SkinWindowsTest, TitleBarsShowWhetherTheirWindowIsActive)
{
    OpenMain();
    ASSERT_EQ(OpenSkinEqWindow(), 1);
    ASSERT_EQ(OpenSkinPlaylistWindow(), 1);
    gui::Window *eq = SkinEqWindow();
    gui::Window *list = SkinPlaylistWindow();
    // The cases build on one another. Making the playlist active must also turn the equaliser's
    // bar inactive, and the last case leaves neither active. The playlist's inactive bar starts at
    // picture row 21, its active one at row 0.
    struct Case {
        gui::Window *window;
        bool active;
        ProbeSource eq, playlist;
    } cases[] = {
        {eq, true, {skin::kEqMain, 30, 134 + 5}, {skin::kPlEdit, 5, 21 + 5}},
        {list, true, {skin::kEqMain, 30, 149 + 5}, {skin::kPlEdit, 5, 5}},
        {list, false, {skin::kEqMain, 30, 149 + 5}, {skin::kPlEdit, 5, 21 + 5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.window == eq ? "equaliser " : "playlist ") << c.active);
        gui::PostActive(c.window, c.active);
        Pump();
        EXPECT_EQ(PixelSource(eq, 30, 5), c.eq);
        EXPECT_EQ(PixelSource(list, 5, 5), c.playlist);
    }
    // Called directly, with the window closed too.
    DrawSkinEqTitleBar(0);
    EXPECT_EQ(PixelSource(eq, 30, 5), (ProbeSource{skin::kEqMain, 30, 134 + 5}));
    CloseSkinEqWindow();
    // The equaliser is closed, so this must do nothing; the playlist, still open, can then be
    // drawn as active although it was last told it is not.
    DrawSkinEqTitleBar(1);
    DrawSkinPlaylistTitleBar(0);
    EXPECT_EQ(PixelSource(list, 5, 5), (ProbeSource{skin::kPlEdit, 5, 5}));
}

// A new skin reaches the open playlist window's frame at once (it kept the
// old skin's until reopened), and the rate fields of a playing track stay
// filled in the new skin's main window.
TEST_F(SkinWindowsTest, ASkinChangeRedrawsThePlaylistFrameAndKeepsThePlayingTracksRates)
{
    OpenMain();
    ASSERT_EQ(OpenSkinPlaylistWindow(), 1);
    gui::Window *list = SkinPlaylistWindow();
    gui::Window *main = SkinMainWindow();
    // The left side at (5, 30) comes from pledit (5, 42 + 10).
    ASSERT_EQ(PixelSource(list, 5, 30), (ProbeSource{skin::kPlEdit, 5, 52}));
    // The play state is shared by the whole program, so it is changed only for the reload and put
    // back right after it.
    const std::uint32_t state = Playback.PlayState;
    Playback.PlayState = kPlayPlaying;
    std::snprintf(TrackTexts.BitrateText, sizeof TrackTexts.BitrateText, "%s", "128 kbps");
    std::snprintf(TrackTexts.FrequencyText, sizeof TrackTexts.FrequencyText, "%s", "44.1 kHz");
    ReloadPlayerSkin(skin::kBaseSkinName);
    Playback.PlayState = state;
    ASSERT_TRUE(SkinState.Loaded.baseSkin);
    const gui::BitMap *pledit = SkinState.Loaded.pictures.slots[skin::kPlEdit].bitMap.get();
    const gui::BitMap *mainPicture = SkinState.Loaded.pictures.slots[skin::kMain].bitMap.get();
    ASSERT_TRUE(pledit && mainPicture);
    // The built-in skin's colours do not tell their source as the probe's do, so the expected
    // pixel is read from its picture at column 5, row 52. Both sides get a full alpha byte, so
    // only the colour counts.
    EXPECT_EQ(gui::ReadPixelColour(gui::WindowRastPort(list), 5, 30) | 0xFF000000u,
              pledit->pixels[std::size_t(52) * std::size_t(pledit->width) + 5] | 0xFF000000u);
    // Text in the kbps (112, 43) and kHz (156, 43) fields: pixels other
    // than the empty picture's.
    for (const int left : {112, 156}) {
        // Counts the pixels in a 10 x 6 patch that differ from the bare main picture at the same
        // place. Zero would mean that the field was left empty after the change.
        int drawn = 0;
        for (int y = 43; y < 49; ++y)
            for (int x = left; x < left + 10; ++x)
                drawn += (gui::ReadPixelColour(gui::WindowRastPort(main), x, y) | 0xFF000000u) !=
                         (mainPicture->pixels[std::size_t(y) * std::size_t(mainPicture->width) + std::size_t(x)] |
                          0xFF000000u);
        EXPECT_GT(drawn, 0) << left;
    }
}

// The built-in skin's playlist at 333 pixels, the narrowest the system
// style's playlist allows and so a width the skinned one often takes: the
// bottom bar between MISC and the time panel runs on as the bar, each of
// its columns as a column of the bar between two mini buttons shows it
// (the frame's top and bottom edges, the face between).
TEST_F(SkinWindowsTest, TheBaseSkinsBottomBarRunsOnAcrossAWidePlaylist)
{
    // kBarColumn is a column of the bar between two mini buttons, used as the pattern for all the
    // others.
    constexpr int kW = 333, kH = 232, kBarColumn = 39;
    Config.Current.PLWinW = kW;
    Config.Current.PLWinH = kH;
    OpenMain();
    ASSERT_EQ(OpenSkinPlaylistWindow(), 1);
    ReloadPlayerSkin(skin::kBaseSkinName);
    ASSERT_TRUE(SkinState.Loaded.baseSkin);
    gui::Window *list = SkinPlaylistWindow();
    ASSERT_EQ(BoxOf(list).w, kW);
    const auto colour = [list](int x, int y) {
        return gui::ReadPixelColour(gui::WindowRastPort(list), x, y) | 0xFF000000u;
    };
    // Guards the comparison below: on a bar of one flat colour every column would match and the
    // test would prove nothing.
    ASSERT_NE(colour(kBarColumn, kH - 38), colour(kBarColumn, kH - 20)) << "the bar has an edge";
    int plain = 0;
    std::string first;
    // From the end of the 125 wide left piece to the start of the 150 wide right one: columns 125
    // to 182, or 58 columns of 38 rows. That is two whole filler pieces of 25 and a cut one of 8.
    for (int x = 125; x < kW - 150; ++x)
        for (int y = kH - 38; y < kH; ++y)
            if (colour(x, y) != colour(kBarColumn, y) && plain++ == 0)
                first = std::to_string(x) + "," + std::to_string(y);
    EXPECT_EQ(plain, 0) << "pixels unlike the bar's, the first at " << first;
    std::vector<gui::Argb> shot;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            shot.push_back(colour(x, y));
    // The picture is written even when the comparison failed, as that check does not end the test,
    // so the bar can be looked at. The pixels were gathered row by row, and the colour helper has
    // made them opaque.
    const std::string artefacts = std::string(TARNVALE_BUILD_DIR) + "/test-artefacts";
    std::filesystem::create_directories(artefacts);
    EXPECT_TRUE(datatypes::WritePng(artefacts + "/base-skin-playlist-333.png", kW, kH, shot));
}
