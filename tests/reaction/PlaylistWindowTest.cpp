// The system-style playlist window, headless: ten thousand entries shown in
// place, selection, moves, removal, double-click play, the toolbar's
// commands and pop-ups, the Button rows menu, the poll during a slow open,
// the margin rule, and the list read only under PlaylistLock while other
// tasks change it.
#include "player/reaction/PlaylistWindow.h"
#include "ListWindowFixture.h"
#include "platform/dos/Dos.h"
#include "support/ScriptedRequesters.h"

#include <atomic>
#include <thread>

namespace {

using namespace reaction;
using testsupport::ListWindowTest;

constexpr uint16_t kRawShiftKey = 0x60, kRawReturn = 0x44, kRawEnter = 0x43, kRawA = 0x20;
constexpr uint64_t kT0 = 2'000'000'000'000ull;

class PlaylistWindowTest : public ListWindowTest {
protected:
    gui::Window *Open(std::size_t entries, uint32_t current = 0)
    {
        Fill(entries);
        MakeCurrent(current);
        Config.Current.PLWinW = 360;
        Config.Current.PLWinH = 300;
        CreatePlaylistWindow(Resources.Screen, Resources.Catalog, true);
        gui::Window *w = PlaylistWindow();
        if (w) {
            list = PlaylistWin.list;
            box = BoxOf(list);
            ToolkitGuard g(Toolkit().lock);
            rowHeight = RowHeight(*list);
        }
        return w;
    }
    int32_t RowY(int32_t visibleRow) const { return box.top + 1 + visibleRow * rowHeight + rowHeight / 2; }
    uint32_t Handle()
    {
        uint32_t quit = 0;
        closed = HandlePlaylistWindow(quit);
        return quit;
    }
    void Press(uint16_t id)
    {
        const Box b = BoxOf(PlaylistWin.buttons[id]);
        Click(PlaylistWindow(), b.left + b.width / 2, b.top + b.height / 2);
    }
    int32_t Top() { return int32_t(GetAttrNumber(LISTBROWSER_Top, list)); }
    // The 1-based current entry, marked in the list as the player does.
    void MakeCurrent(uint32_t n)
    {
        PlaylistHold hold;
        SetCurrentEntry(*list_, n);
        Playback.CurrentIndex = n;
    }

    Object *list = nullptr;
    Box box;
    int32_t rowHeight = 0;
    int closed = 0;
};

TEST_F(PlaylistWindowTest, TenThousandEntriesSelectMoveRemoveAndPlay)
{
    gui::Window *w = Open(10000, 1);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(GetAttrNumber(LISTBROWSER_TotalNodes, list), 10000);
    // Select row 2, add row 4 with Shift: the entries carry the selection.
    Click(w, box.left + 20, RowY(2), kT0);
    gui::PostRawKey(w, kRawShiftKey, true);
    Click(w, box.left + 20, RowY(4), kT0 + 2'000'000);
    gui::PostRawKey(w, kRawShiftKey, false);
    Handle();
    EXPECT_EQ(Selected(), (std::vector<int>{2, 4}));
    EXPECT_EQ(PlaylistWin.cursor.load(), 4);

    // Up moves both one place; the current entry (1) stays where it is.
    Press(kButtonUp);
    Handle();
    EXPECT_EQ(Selected(), (std::vector<int>{1, 3}));
    EXPECT_EQ(NameAt(1), "Entry 2");
    EXPECT_EQ(NameAt(2), "Entry 1");
    EXPECT_EQ(Playback.CurrentIndex.load(), 1u);
    // Down twice: below where they started.
    Press(kButtonDown);
    Press(kButtonDown);
    Handle();
    EXPECT_EQ(Selected(), (std::vector<int>{3, 5}));
    EXPECT_EQ(NameAt(3), "Entry 2");

    // Far down the list: row 9000 shown and clicked, then removed.
    MakePlaylistEntryVisible(9000);
    const int32_t top = Top();
    EXPECT_LE(top, 9000);
    Click(w, box.left + 20, RowY(9000 - top), kT0 + 4'000'000);
    Handle();
    EXPECT_EQ(Selected(), (std::vector<int>{9000}));
    MakeCurrent(9500);
    Press(kButtonRemove);
    Handle();
    EXPECT_EQ(CountEntries(*list_), 9999u);
    EXPECT_EQ(Playback.EntryCount.load(), 9999u);
    EXPECT_EQ(Playback.CurrentIndex.load(), 9499u);
    EXPECT_EQ(GetAttrNumber(LISTBROWSER_TotalNodes, list), 9999);
    EXPECT_EQ(NameAt(9000), "Entry 9001");

    // A double-click plays its row, once the batch is done.
    Click(w, box.left + 20, RowY(3), kT0 + 10'000'000);
    Click(w, box.left + 20, RowY(3), kT0 + 10'100'000);
    Handle();
    EXPECT_EQ(CommandSpy.Calls, (std::vector<std::string>{"PlayEntry " + std::to_string(top + 3)}));
    EXPECT_EQ(closed, 0);
    testsupport::ListWindowTest::Keep("PlaylistWindow.png", w);
}

TEST_F(PlaylistWindowTest, RemoveNeverInventsACurrentEntry)
{
    struct Case {
        std::vector<int> select; // 0-based
        uint32_t current;
        std::size_t entries;
        uint32_t currentAfter;
        std::size_t countAfter;
    } cases[] = {
        {{0, 2}, 3, 5, 1, 3},       // entries 1 and 3 with 3 current: lowered by 2
        {{0, 1, 2}, 3, 5, 1, 2},    // everything up to the current one
        {{3, 4}, 2, 5, 2, 3},       // after the current one
        {{}, 3, 5, 3, 5},           // nothing selected
        {{}, 0, 5, 0, 5},           // no current entry stays none
        {{0, 1}, 0, 5, 0, 3},       // nor becomes one
        {{0, 1, 2}, 2, 3, 0, 0},    // the list emptied
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.current);
        {
            PlaylistHold hold;
            FreeAllEntries(*list_);
        }
        ClosePlaylistWindow();
        ASSERT_NE(Open(c.entries, c.current), nullptr);
        {
            PlaylistHold hold;
            for (int i : c.select)
                SelectEntry(FindEntry(*list_, std::size_t(i)));
        }
        Press(kButtonRemove);
        Handle();
        EXPECT_EQ(Playback.CurrentIndex.load(), c.currentAfter);
        EXPECT_EQ(Playback.EntryCount.load(), c.countAfter);
    }
}

TEST_F(PlaylistWindowTest, ToolbarAndPopupsCallTheirCommands)
{
    gui::Window *w = Open(0);
    ASSERT_NE(w, nullptr);
    // An empty list: Open... asks to replace without its pop-up.
    Press(kButtonOpen);
    Handle();
    EXPECT_EQ(CommandSpy.Calls, (std::vector<std::string>{"LoadPlaylistRequest 1"}));
    ClosePlaylistWindow();
    CommandSpy.Calls.clear();
    ASSERT_NE((w = Open(3)), nullptr);
    // Return released plays the selected entry; keypad Enter too.
    Key(w, kRawReturn);
    Key(w, kRawEnter);
    Handle();
    EXPECT_EQ(CommandSpy.Calls, (std::vector<std::string>{"PlaySelectedEntry", "PlaySelectedEntry"}));
    struct Case {
        uint16_t button;
        std::optional<uint32_t> pick;
        const char *call;
    } cases[] = {
        {kButtonAdd, kAddFile, "AddFilesRequest"},
        {kButtonAdd, kAddDirectory, "AddDirectoryRequest"},
        {kButtonAdd, kAddUrl, "AddUrl"},
        {kButtonAdd, std::nullopt, nullptr},
        {kButtonOpen, kLoadReplace, "LoadPlaylistRequest 1"},
        {kButtonOpen, kLoadAppend, "LoadPlaylistRequest 0"},
        {kButtonOpen, std::nullopt, nullptr},
        {kButtonSort, std::nullopt, "SortPlaylist"},
        {kButtonShuffle, std::nullopt, "ShufflePlaylist"},
        {kButtonSave, std::nullopt, "SavePlaylistAs"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.button);
        CommandSpy.Calls.clear();
        testsupport::ScriptPopupPick(c.pick);
        Press(c.button);
        Handle();
        EXPECT_EQ(CommandSpy.Calls, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
    }
    // Sort and Shuffle go grey while a stream plays.
    SetPlaylistButtonsDisabled(true);
    EXPECT_EQ(GetAttrNumber(GA_Disabled, PlaylistWin.buttons[kButtonSort]), 1);
    EXPECT_EQ(GetAttrNumber(GA_Disabled, PlaylistWin.buttons[kButtonShuffle]), 1);
    EXPECT_EQ(GetAttrNumber(GA_Disabled, PlaylistWin.buttons[kButtonUp]), 0);
    // The close gadget.
    gui::PostCloseWindow(w);
    Handle();
    EXPECT_EQ(closed, 1);
}

TEST_F(PlaylistWindowTest, TwoDoubleClicksPlayTheLaterRowOnceAfterTheBatch)
{
    gui::Window *w = Open(20);
    ASSERT_NE(w, nullptr);
    Click(w, box.left + 20, RowY(2), kT0);
    Click(w, box.left + 20, RowY(2), kT0 + 100'000);
    Press(kButtonSort);
    Click(w, box.left + 20, RowY(5), kT0 + 5'000'000);
    Click(w, box.left + 20, RowY(5), kT0 + 5'100'000);
    Handle();
    EXPECT_EQ(CommandSpy.Calls, (std::vector<std::string>{"SortPlaylist", "PlayEntry 5"}));
    EXPECT_EQ(PlaylistWin.cursor.load(), 5);
}

// A double-click leaves no press behind: the pointer moved on over four
// rows with no button held moves, selects and scrolls nothing, and the
// played row stays where it was.
TEST_F(PlaylistWindowTest, PointerMovedOnAfterADoubleClickLeavesTheListAlone)
{
    gui::Window *w = Open(20, 1);
    ASSERT_NE(w, nullptr);
    Click(w, box.left + 20, RowY(4), kT0);
    Click(w, box.left + 20, RowY(4), kT0 + 80'000);
    Handle();
    EXPECT_EQ(CommandSpy.Calls, (std::vector<std::string>{"PlayEntry 4"}));
    for (int32_t row = 5; row <= 8; ++row)
        gui::PostMouseMove(w, box.left + 20, RowY(row));
    Handle();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(NameAt(i), "Entry " + std::to_string(i));
    EXPECT_EQ(Selected(), (std::vector<int>{4}));
    EXPECT_EQ(Top(), 0);
    EXPECT_EQ(Playback.CurrentIndex.load(), 1u);
}

TEST_F(PlaylistWindowTest, PollFindsDoubleClicksAndDropsTheRest)
{
    gui::Window *w = Open(20);
    ASSERT_NE(w, nullptr);
    uint16_t word = 99;
    Click(w, box.left + 20, RowY(1), kT0);
    Key(w, kRawA);
    Press(kButtonSort);
    EXPECT_EQ(PollPlaylistWindowAbort(word), 0);
    EXPECT_EQ(word, 99); // untouched
    Handle();
    EXPECT_TRUE(CommandSpy.Calls.empty());
    Click(w, box.left + 20, RowY(6), kT0 + 5'000'000);
    Click(w, box.left + 20, RowY(6), kT0 + 5'100'000);
    EXPECT_EQ(PollPlaylistWindowAbort(word), 1);
    EXPECT_EQ(word, 6);
    Handle();
    EXPECT_TRUE(CommandSpy.Calls.empty());
}

TEST_F(PlaylistWindowTest, MarginRuleTable)
{
    struct Case {
        int32_t n, t, bottom, height, font, inner, top;
    } cases[] = {
        {21, 20, 29, 200, 10, 300, 19}, // two rows above
        {28, 20, 29, 200, 10, 300, 21}, // two rows below
        {22, 20, 29, 200, 10, 300, 20}, {27, 20, 29, 200, 10, 300, 20},
        {0, 20, 29, 200, 10, 300, 0},
        {5, 0, 2, 200, 10, 300, 4},     // three rows or fewer: n - 1
        {5, 0, 0, 200, 0, 300, 4},      // no font height yet
        {0, 0, 0, 200, 0, 300, 0},
        {30, 0, 0, 124, 10, 300, 23},   // rows from the height: 120 / 12 = 10
        {30, 0, 0, 0, 10, 300, 12},     // from the window: 300 - 40 = 260 / 12 = 21
        {30, 0, 0, 32, 10, 300, 29},    // 3h >= g: n - 1
    };
    for (const Case &c : cases)
        EXPECT_EQ(PlaylistTopFor(c.n, c.t, c.bottom, c.height, c.font, c.inner), c.top)
            << c.n << " " << c.t << " " << c.bottom << " " << c.height;
}

// Built with its current entry anywhere (as after a restart), the window
// shows that entry with two rows of margin where the list allows, and
// every row that fits from its first: four entries with the fourth current
// show all four, not the fourth alone over blank rows.
TEST_F(PlaylistWindowTest, ABuildShowsTheCurrentEntryWithItsMarginAndEveryRowThatFits)
{
    struct Case {
        std::size_t entries;
        uint32_t current;
    } cases[] = {{4, 4}, {4, 1}, {12, 12}, {50, 1}, {50, 30}, {50, 50}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.current) + " of " + std::to_string(c.entries));
        gui::Window *w = Open(c.entries, c.current);
        ASSERT_NE(w, nullptr);
        int32_t visible;
        {
            ToolkitGuard g(Toolkit().lock);
            visible = VisibleRows(*list);
        }
        ASSERT_GT(visible, 5);
        const int32_t count = int32_t(c.entries), row = int32_t(c.current) - 1, top = Top();
        const int32_t last = std::max(0, count - visible);
        EXPECT_LE(top, last);
        EXPECT_TRUE(top == 0 || row - top >= 2) << "top " << top;
        EXPECT_TRUE(top == last || top + visible - 1 - row >= 2) << "top " << top;
        // The rows drawn whole: bands of pixel lines in the list body with
        // more than the row's background in them.
        int32_t bands = 0;
        bool inRow = false;
        for (int32_t y = box.top + 1; y < box.top + 1 + visible * rowHeight; ++y) {
            const gui::Argb back = Pixel(w, box.left + 2, y);
            bool ink = false;
            for (int32_t x = box.left + 2; x < box.left + box.width - 1 - style::kScrollBar && !ink; ++x)
                ink = Pixel(w, x, y) != back;
            bands += ink && !inRow;
            inRow = ink;
        }
        EXPECT_EQ(bands, std::min(visible, count - top));
        ClosePlaylistWindow();
        PlaylistHold hold;
        FreeAllEntries(*list_);
        Playback.EntryCount = 0;
        Playback.CurrentIndex = 0;
    }
}

TEST_F(PlaylistWindowTest, WithoutAnObjectEveryOperationDoesNothing)
{
    int32_t x = 7, y = 8;
    EXPECT_FALSE(GetSystemPlaylistWindowPosition(x, y));
    EXPECT_FALSE(GetSystemPlaylistWindowSize(x, y));
    EXPECT_EQ(x, 7);
    EXPECT_EQ(y, 8);
    uint32_t quit = 0;
    EXPECT_EQ(HandlePlaylistWindow(quit), 0);
    uint16_t word = 5;
    EXPECT_EQ(PollPlaylistWindowAbort(word), 0);
    SetPlaylistLabels(list_.get());
    MakePlaylistEntryVisible(3);
    ShowPlaylistEntry(3);
    SetPlaylistButtonsDisabled(true);
    SetPlaylistWindowScreenTitle("x");
    HidePlaylistWindow();
    ClosePlaylistWindow();
    ApplyPlaylistButtonRows();
    EXPECT_EQ(OpenPlaylistWindow(), nullptr);
    EXPECT_EQ(PlaylistWindow(), nullptr);
    EXPECT_TRUE(CommandSpy.Calls.empty());
}

TEST_F(PlaylistWindowTest, HideShowAndCloseKeepTheBoxAndColumns)
{
    gui::Window *w = Open(12, 3);
    ASSERT_NE(w, nullptr);
    // The time column: six of the widest digit, right-aligned.
    gui::TextFont *font = gui::GetScreenInfo(Resources.Screen).font;
    int32_t widest = 0;
    for (const char *c : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "-", " "})
        widest = std::max(widest, gui::FontTextLength(font, c));
    ASSERT_EQ(PlaylistWin.columns.size(), 2u);
    EXPECT_EQ(PlaylistWin.columns[1].width, 6 * widest);
    EXPECT_TRUE(PlaylistWin.columns[1].fixedWidth);
    HidePlaylistWindow();
    EXPECT_EQ(PlaylistWindow(), nullptr);
    SetPlaylistLabels(list_.get()); // on the object only
    ASSERT_NE(OpenPlaylistWindow(), nullptr);
    int32_t width = 0, height = 0;
    ASSERT_TRUE(GetSystemPlaylistWindowSize(width, height));
    ClosePlaylistWindow();
    EXPECT_EQ(Config.Current.PLWinW, width);
    EXPECT_EQ(Config.Current.PLWinH, height);
    EXPECT_EQ(PlaylistWin.list, nullptr);
}

TEST_F(PlaylistWindowTest, PicturesAndButtonRows)
{
    // Our own small pictures under "tbimages:".
    testsupport::TempDir dir;
    for (const char *name : {"list_outgoing", "list_incoming", "list_add", "list_remove", "list_text", "list_undo",
                             "list_drawer", "list_save"}) {
        std::vector<gui::Argb> px(16 * 16, 0xFF3584E4u);
        ASSERT_TRUE(datatypes::WritePng(dir / name, 16, 16, px));
    }
    testsupport::ScopedEnv assigns("TARNVALE_ASSIGNS", "tbimages=" + dir.Path().string());
    dos::DosQuit();
    dos::DosInit();
    struct Case {
        int32_t major, minor;
        bool aiss;
        int32_t plWinR;
        bool pictures;
        int32_t rows;
    } cases[] = {
        {4, 11, true, 1, true, 1},   // grouped, one row
        {4, 11, true, 2, true, 2},
        {4, 11, false, 0, false, 2}, // grouped, text buttons
        {4, 10, true, 1, false, 2},  // fixed two rows, PLWinR ignored
        {5, 0, true, 1, false, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        Main.AissMajor = c.major;
        Main.AissMinor = c.minor;
        Config.Current.ReActionAISS = c.aiss;
        Config.Current.PLWinR = c.plWinR;
        PlaylistButtonRows = 1;
        LoadPlaylistImages(Resources.Screen);
        EXPECT_EQ(PlaylistWin.pictures[0] != nullptr, c.pictures);
        ASSERT_NE(Open(4), nullptr);
        EXPECT_EQ(GetPlaylistButtonRows(), c.rows);
        EXPECT_EQ(GetAttr(GA_Text, PlaylistWin.buttons[kButtonSort])->text, c.pictures ? "" : "Sor_t");
        if (c.pictures) {
            ASSERT_EQ(PlaylistWin.hintTable.size(), 8u);
            EXPECT_EQ(PlaylistWin.hintTable[4].second, "Sort (T)");
            EXPECT_EQ(PlaylistWin.hintTable[5].second, "Shuffle (H)");
        }
        ClosePlaylistWindow();
        FreeAllEntries(*list_);
        FreePlaylistImages();
    }
}

TEST_F(PlaylistWindowTest, TwoRowsPickedFromTheContextMenuLaysOutAgain)
{
    testsupport::TempDir dir;
    for (const char *name : {"list_outgoing", "list_incoming", "list_add", "list_remove", "list_text", "list_undo",
                             "list_drawer", "list_save"}) {
        std::vector<gui::Argb> px(16 * 16, 0xFF3584E4u);
        ASSERT_TRUE(datatypes::WritePng(dir / name, 16, 16, px));
    }
    testsupport::ScopedEnv assigns("TARNVALE_ASSIGNS", "tbimages=" + dir.Path().string());
    dos::DosQuit();
    dos::DosInit();
    Main.AissMajor = 4;
    Main.AissMinor = 11;
    Config.Current.ReActionAISS = 1;
    Config.Current.PLWinR = 1;
    LoadPlaylistImages(Resources.Screen);
    gui::Window *w = Open(4);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(GetPlaylistButtonRows(), 1);
    const Box up = BoxOf(PlaylistWin.buttons[kButtonUp]), down = BoxOf(PlaylistWin.buttons[kButtonDown]);
    EXPECT_EQ(up.top, down.top); // one row
    testsupport::ScriptPopupPick(kTwoRows);
    gui::PostMouseButton(w, gui::MouseButton::Right, true, up.left + 4, up.top + 4, 0);
    gui::PostMouseButton(w, gui::MouseButton::Right, false, up.left + 4, up.top + 4, 0);
    Handle();
    EXPECT_EQ(GetPlaylistButtonRows(), 2);
    const Box up2 = BoxOf(PlaylistWin.buttons[kButtonUp]), down2 = BoxOf(PlaylistWin.buttons[kButtonDown]);
    EXPECT_LT(up2.top, down2.top); // two rows
    EXPECT_EQ(up2.left, down2.left);
}

// Other tasks change the list and attach it again under PlaylistLock while
// the window draws, scrolls and takes clicks; under the sanitizers a row
// read outside the lock shows as a use after free or a race.
TEST_F(PlaylistWindowTest, ListReadOnlyUnderPlaylistLockWhileOtherTasksChangeIt)
{
    gui::Window *w = Open(2000);
    ASSERT_NE(w, nullptr);
    std::atomic<bool> stop{false};
    std::thread scanner([&] {
        uint32_t n = 0;
        while (!stop) {
            PlaylistHold hold;
            if (n % 2 == 0) {
                for (int i = 0; i < 20; ++i)
                    (void)UnlinkEntry(*list_, FindEntry(*list_, 0));
            } else {
                for (int i = 0; i < 20; ++i) {
                    EntryPtr e = NewEntry();
                    SetEntryInfo(*e, "/music/new.mp3", ("New " + std::to_string(n)).c_str(), 61);
                    AppendEntry(*list_, std::move(e));
                }
            }
            for (auto &e : list_->entries)
                SetEntryTime(*e, 60 + n % 50);
            SetPlaylistLabels(list_.get());
            ++n;
        }
    });
    std::thread drawer([&] {
        for (uint32_t n = 0; !stop; ++n)
            SetPlaylistWindowScreenTitle("Tarnvale " + std::to_string(n));
    });
    for (int round = 0; round < 80; ++round) {
        Click(w, box.left + 20, RowY(round % 8), kT0 + uint64_t(round) * 3'000'000);
        gui::PostMouseMove(w, box.left + 20, RowY(2));
        gui::PostWheel(w, 0, round % 2 ? 3 : -3);
        Handle();
        MakePlaylistEntryVisible(round * 7 % 1500);
    }
    stop = true;
    scanner.join();
    drawer.join();
    Handle();
    EXPECT_EQ(GetAttrNumber(LISTBROWSER_TotalNodes, list), int64_t(CountEntries(*list_)));
}

} // namespace
