// The Find window, headless, in both interfaces: typing and Return or the
// buttons hand the text to the find commands, which here select the
// matching entries as the playlist's own search does; the kept search
// text, the keys, the width and place rules and the stored box.
#include "player/reaction/FindWindow.h"
#include "player/reaction/InfoWindow.h"
#include "player/reaction/MainMenus.h"
#include "player/reaction/PlaylistWindow.h"
#include "player/main/state/DeferredFlags.h"
#include "player/main/commands/WindowServices.h"
#include "player/reaction/SystemWindows.h"
#include "player/skin/SkinServices.h"
#include "player/skin/SkinState.h"
#include "ListWindowFixture.h"

#include "platform/dos/Dos.h"

namespace {

using namespace reaction;
using testsupport::ListWindowTest;

// These are USB HID key usages. The letters are numbered in alphabetical order from 0x04, which
// lets Type and the picture button test reach a letter by adding its distance from 'a'.
constexpr uint32_t kHidA = 0x04, kHidReturn = 0x28, kHidEnter = 0x58, kHidEscape = 0x29, kHidShift = 0xE1;

// Runs the Find window against a real playlist without the real find commands. A test posts keys
// or clicks, calls Handle to have the window work them off, then reads the outcome from two
// places: the texts in CommandSpy.Calls, and the selection that the search installed in SetUp
// leaves in list_.
class FindWindowTest : public ListWindowTest {
protected:
    void SetUp() override
    {
        ListWindowTest::SetUp();
        // The kept text survives closing the window, so without this a test would open with
        // whatever an earlier one typed.
        FindWin.searchText.clear();
        // The find commands' part: the playlist's own search, shown.
        CommandSpy.Find = [this](std::string_view text, bool forward) {
            // One hold covers both the search, which changes the selection, and the relabelling
            // that shows it.
            PlaylistHold hold;
            // A string_view need not end in a zero byte, but the search takes a C string, hence
            // the copy.
            const std::string t(text);
            (void)(forward ? FindNextEntry(*list_, t.c_str()) : FindPreviousEntry(*list_, t.c_str()));
            SetPlaylistLabels(list_.get());
        };
    }
    // Appends one entry per name. Path and length are the same for all, so a match can only come
    // from the name.
    void Names(std::initializer_list<const char *> names)
    {
        PlaylistHold hold;
        for (const char *name : names) {
            EntryPtr e = NewEntry();
            SetEntryInfo(*e, "/music/x.mp3", name, 100);
            AppendEntry(*list_, std::move(e));
        }
        // The entries went straight into the list, so the separate count has to be brought into
        // step here.
        Playback.EntryCount = uint32_t(CountEntries(*list_));
    }
    // Posts the key going down and coming up, because some keys of this window act on release.
    static void Press(gui::Window *w, uint32_t hid)
    {
        gui::PostKey(w, hid, true);
        gui::PostKey(w, hid, false);
    }
    // Takes lower-case a to z only, since there is no mapping for anything else: "bea" becomes
    // 0x05, 0x08, 0x04.
    static void Type(gui::Window *w, std::string_view text)
    {
        for (char c : text)
            Press(w, kHidA + uint32_t(c - 'a'));
    }
    // Clicks the middle of the gadget stored under this id. The window must be open, and nothing
    // reaches the find commands until Handle runs.
    void PressButton(uint16_t id)
    {
        const Box b = BoxOf(FindWin.gadgets[id]);
        Click(FindWindow(), b.left + b.width / 2, b.top + b.height / 2);
    }
    // Gives 1 when the window asks to be closed and 0 otherwise. The window is still there after a
    // 1; the caller has to call CloseFindWindow.
    int Handle()
    {
        uint32_t quit = 0;
        return HandleFindWindow(quit);
    }
};

TEST_F(FindWindowTest, TypingNarrowsToTheMatchingEntriesInBothInterfaces)
{
    // Counted from 0, "bea" is in entries 1, 2, 4 and 5, whatever its case and also inside a word,
    // as in "Sunbeam". The walk below is therefore 1, 2, 4 (past "Lake"), 5, and back to 4.
    Names({"Sea Song", "Bear Dance", "Beach", "Lake", "Beast", "Sunbeam"});
    for (uint16_t skinned : {0, 1}) {
        SCOPED_TRACE(skinned ? "skinned" : "system-style");
        Main.SkinFlag = skinned;
        {
            // The first pass ends with entry 4 selected. Searching on from there would give 5 in
            // the second pass, not the expected 1.
            PlaylistHold hold;
            for (auto &e : list_->entries)
                DeselectEntry(e.get());
        }
        // Only the system-style pass reads pixels from the playlist window, so only that pass
        // opens it.
        if (!skinned)
            CreatePlaylistWindow(Resources.Screen, Resources.Catalog, false);
        CreateFindWindow(Resources.Screen, Resources.Catalog, true);
        gui::Window *w = FindWindow();
        ASSERT_NE(w, nullptr);
        // Typed into the field, which has the keys; Return searches forward.
        Type(w, "bea");
        Press(w, kHidReturn);
        EXPECT_EQ(Handle(), 0);
        EXPECT_EQ(Selected(), (std::vector<int>{1}));
        Press(w, kHidReturn);
        Handle();
        EXPECT_EQ(Selected(), (std::vector<int>{2}));
        PressButton(kFindNext);
        Handle();
        EXPECT_EQ(Selected(), (std::vector<int>{4}));
        PressButton(kFindNext);
        Handle();
        EXPECT_EQ(Selected(), (std::vector<int>{5}));
        PressButton(kFindPrevious);
        Handle();
        EXPECT_EQ(Selected(), (std::vector<int>{4}));
        if (!skinned) {
            // The system-style list shows the match as selected.
            const Box lb = BoxOf(PlaylistWin.list);
            int32_t rh;
            {
                // The row height is read under the toolkit's lock, and the inner scope lets the
                // lock go before the pixels are read.
                ToolkitGuard g(Toolkit().lock);
                rh = RowHeight(*PlaylistWin.list);
            }
            // Samples the middle of row 4, the match, and then of row 3, "Lake", which must have
            // the plain background. The mask drops the alpha byte from the style colours.
            EXPECT_EQ(Pixel(PlaylistWindow(), lb.left + 4, lb.top + 1 + 4 * rh + rh / 2), style::kAccent & 0xFFFFFF);
            EXPECT_EQ(Pixel(PlaylistWindow(), lb.left + 4, lb.top + 1 + 3 * rh + rh / 2), style::kView & 0xFFFFFF);
            Keep("FindWindow.png", w);
        }
        // Return and the Next button end in the same command, and the field keeps its text between
        // searches, so each call carries the whole "bea".
        EXPECT_EQ(CommandSpy.Calls,
                  (std::vector<std::string>{"FindNextMatch bea", "FindNextMatch bea", "FindNextMatch bea",
                                            "FindNextMatch bea", "FindPreviousMatch bea"}));
        CommandSpy.Calls.clear();
        PressButton(kFindPlay);
        Handle();
        EXPECT_EQ(CommandSpy.Calls, (std::vector<std::string>{"PlaySelectedEntry"}));
        CommandSpy.Calls.clear();
        CloseFindWindow();
        ClosePlaylistWindow();
        // Otherwise the second pass would open with "bea" already in the field and type another
        // one into it.
        FindWin.searchText.clear();
    }
}

// In the skinned interface the information and Find windows carry the
// skinned windows' strip, and their picks are its commands; a rebuilt strip
// replaces it on them and a freed one leaves them.
TEST_F(FindWindowTest, InfoAndFindWindowsCarryTheSkinnedStrip)
{
    Main.SkinFlag = 1;
    SkinState.Screen = Resources.Screen;
    // Both windows open before a strip exists, so the checks after CreateSkinMenus prove that it
    // reaches windows that are already open.
    CreateFindWindow(Resources.Screen, Resources.Catalog, false);
    OpenInfoWindow(Resources.Screen, Resources.Catalog, false);
    ASSERT_NE(FindWindow(), nullptr);
    ASSERT_NE(InfoWindow(), nullptr);
    EXPECT_EQ(gui::WindowMenuStrip(FindWindow()), nullptr);
    CreateSkinMenus();
    gui::MenuStrip *strip = SkinMenuStrip();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(gui::WindowMenuStrip(FindWindow()), strip);
    EXPECT_EQ(gui::WindowMenuStrip(InfoWindow()), strip);

    // Project, Iconify (item 7) of the skinned strip, picked in either window.
    const uint16_t iconify = gui::FULLMENUNUM(0, 7, gui::NOSUB);
    for (reaction::Object *window : {FindWin.object, InfoWin.object}) {
        // Cleared for each window, so that the first window's pick cannot pass for the second's.
        Deferred.IconifyRequest = 0;
        EXPECT_FALSE(HandleWindowMenuPick(window, iconify));
        EXPECT_EQ(Deferred.IconifyRequest, 1);
    }
    Deferred.IconifyRequest = 0;

    // The windows must drop the strip when it is freed, or they would be left pointing at memory
    // that is gone.
    FreeSkinMenus();
    EXPECT_EQ(gui::WindowMenuStrip(FindWindow()), nullptr);
    EXPECT_EQ(gui::WindowMenuStrip(InfoWindow()), nullptr);
    CreateSkinMenus();
    EXPECT_EQ(gui::WindowMenuStrip(FindWindow()), SkinMenuStrip());
    CloseInfoWindow();
    CloseFindWindow();
    FreeSkinMenus();
    // Screen and SkinFlag are global and would carry over into the tests that follow.
    SkinState.Screen = nullptr;
    Main.SkinFlag = 0;
}

TEST_F(FindWindowTest, SearchTextOutlivesTheWindowAndKeysActOnRelease)
{
    CreateFindWindow(Resources.Screen, Resources.Catalog, true);
    gui::Window *w = FindWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(GetAttr(STRINGA_TextVal, FindWin.gadgets[kFindField])->text, "");
    Type(w, "lake");
    // Keypad Enter ends the typing and does nothing else.
    Press(w, kHidEnter);
    EXPECT_EQ(Handle(), 0);
    EXPECT_TRUE(CommandSpy.Calls.empty());
    // Cancel closes; the text stays for the next opening.
    PressButton(kFindCancel);
    EXPECT_EQ(Handle(), 1);
    CloseFindWindow();
    EXPECT_EQ(FindWin.searchText, "lake");
    CreateFindWindow(Resources.Screen, Resources.Catalog, true);
    w = FindWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(GetAttr(STRINGA_TextVal, FindWin.gadgets[kFindField])->text, "lake");
    // Esc released closes, also with Shift held.
    gui::PostKey(w, kHidShift, true);
    Press(w, kHidEscape);
    gui::PostKey(w, kHidShift, false);
    EXPECT_EQ(Handle(), 1);
    // An emptied field searches for the empty text.
    const Box field = BoxOf(FindWin.gadgets[kFindField]);
    // A click near the right edge puts the cursor behind the text, so four Backspaces remove all
    // of "lake".
    Click(w, field.left + field.width - 4, field.top + field.height / 2);
    for (int i = 0; i < 4; ++i)
        Press(w, 0x2A); // Backspace
    PressButton(kFindNext);
    Handle();
    // The log was not cleared in this test, so the single entry also shows that typing, Enter,
    // Cancel and Esc started no search. The blank at its end is followed by the empty text.
    EXPECT_EQ(CommandSpy.Calls, (std::vector<std::string>{"FindNextMatch "}));
    // The close gadget.
    gui::PostCloseWindow(w);
    EXPECT_EQ(Handle(), 1);
}

TEST_F(FindWindowTest, WidthAndPlaceRules)
{
    gui::TextFont *font = gui::GetScreenInfo(Resources.Screen).font;
    int32_t widest = 0;
    for (const char *label : {"_Next", "P_revious", "_Play", "_Cancel"})
        widest = std::max(widest, gui::FontTextLength(font, label));
    // Four buttons as wide as the widest label, plus 160: a widest label of 60 gives 400.
    EXPECT_EQ(FindWindowDefaultWidth(font, Resources.Catalog), 4 * widest + 160);

    // A place of -1 or 65535 in either coordinate centres the window, and the same values as a
    // width mean the default. The two are judged apart: the third case is centred because of its Y
    // but keeps its width of 300.
    struct Case {
        int32_t x, y, w;
        int32_t wantWidth; // 0: the default
        bool centred;
    } cases[] = {
        {-1, -1, -1, 0, true}, {65535, 40, 65535, 0, true}, {40, 65535, 300, 300, true},
        {40, 50, 300, 300, false}, {40, 50, 500, 500, false},
    };
    const gui::ScreenInfo screen = gui::GetScreenInfo(Resources.Screen);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.w));
        Config.Current.FindWinX = c.x;
        Config.Current.FindWinY = c.y;
        Config.Current.FindWinW = c.w;
        CreateFindWindow(Resources.Screen, Resources.Catalog, false);
        ASSERT_NE(FindWin.object, nullptr);
        const int32_t want = c.wantWidth ? c.wantWidth : 4 * widest + 160;
        // Opening writes the width it settled on back to the settings, so a stored -1 or 65535 is
        // replaced by the real default.
        EXPECT_EQ(Config.Current.FindWinW, want);
        int32_t x = 0, y = 0;
        EXPECT_TRUE(GetFindWindowPosition(x, y));
        if (c.centred) {
            const gui::WindowBox b = gui::GetWindowBox(FindWindow());
            // On an 800 wide screen a 400 wide window belongs at 200; up to 16 pixels either way
            // are accepted.
            EXPECT_NEAR(x, (screen.width - b.width) / 2, 16);
        } else {
            EXPECT_EQ(x, c.x);
            EXPECT_EQ(y, c.y);
        }
        CloseFindWindow();
    }
    // 65534 is a width as given.
    Config.Current.FindWinW = 65534;
    CreateFindWindow(Resources.Screen, Resources.Catalog, false);
    EXPECT_EQ(Config.Current.FindWinW, 65534);
    // Hiding keeps the object, so showing can open the window again. After CloseFindWindow there
    // is no object left, and the same call at the end of the test gives nullptr.
    HideFindWindow();
    EXPECT_EQ(FindWindow(), nullptr);
    EXPECT_NE(ShowFindWindow(), nullptr);
    CloseFindWindow();
    // Without an object: the stored box, result 0.
    Config.Current.FindWinX = 12;
    Config.Current.FindWinY = 34;
    int32_t x = 0, y = 0;
    // The result is false, yet x and y are still filled in, from the settings.
    EXPECT_FALSE(GetFindWindowPosition(x, y));
    EXPECT_EQ(x, 12);
    EXPECT_EQ(y, 34);
    uint32_t quit = 0;
    EXPECT_EQ(HandleFindWindow(quit), 0);
    HideFindWindow();
    EXPECT_EQ(ShowFindWindow(), nullptr);
}

TEST_F(FindWindowTest, PictureButtonsCarryHintsAndKeys)
{
    testsupport::TempDir dir;
    for (const char *name : {"list_mailforwarded", "list_mailreplied", "list_sound", "list_cancel"}) {
        std::vector<gui::Argb> px(16 * 16, 0xFF26A269u);
        ASSERT_TRUE(datatypes::WritePng(dir / name, 16, 16, px));
    }
    testsupport::ScopedEnv assigns("TARNVALE_ASSIGNS", "tbimages=" + dir.Path().string());
    // Dos is restarted so that it picks up the assign just put into the environment.
    dos::DosQuit();
    dos::DosInit();
    Main.AissMajor = 4;
    Main.AissMinor = 11;
    Config.Current.ReActionAISS = 1;
    // The pictures have to be loaded before the window is created, as its buttons are made from
    // them.
    LoadFindWindowImages(Resources.Screen);
    CreateFindWindow(Resources.Screen, Resources.Catalog, true);
    ASSERT_NE(FindWindow(), nullptr);
    // A picture has no underlined letter, so the hint names the key instead: "P_revious" becomes
    // "Previous (R)".
    EXPECT_EQ(FindWin.hintTable, (std::vector<std::pair<uint16_t, std::string>>{
                                     {kFindNext, "Next (N)"}, {kFindPrevious, "Previous (R)"},
                                     {kFindPlay, "Play (P)"}, {kFindCancel, "Cancel (C)"}}));
    // The key of a picture button presses it once the field lets the keys go.
    Press(FindWindow(), kHidEscape);
    // The result is ignored on purpose: the window stays open until CloseFindWindow, so the next
    // key still reaches it.
    Handle();
    gui::PostKey(FindWindow(), kHidA + ('r' - 'a'), true);
    gui::PostKey(FindWindow(), kHidA + ('r' - 'a'), false);
    Handle();
    EXPECT_EQ(CommandSpy.Calls, (std::vector<std::string>{"FindPreviousMatch "}));
    // Too old an AISS: text buttons.
    CloseFindWindow();
    Main.AissMinor = 10;
    LoadFindWindowImages(Resources.Screen);
    // The earlier load had filled this slot, so loading again also clears pictures that no longer
    // apply.
    EXPECT_EQ(FindWin.pictures[0], nullptr);
}

TEST_F(FindWindowTest, EverySetOfOurPicturesLoadsForBothListWindows)
{
    // The pictures the build puts where "tbimages:" points by default.
    ASSERT_TRUE(dos::AssignPath("tbimages", std::string(TARNVALE_BUILD_DIR) + "/bin/Prefs/Presets/tbimages"));
    Main.AissMajor = 4;
    Config.Current.ReActionAISS = 1;
    // The minor version picks between the plain and the 21 sets, the font height between small and
    // large, which makes four combinations.
    const struct {
        int32_t minor;
        uint16_t fontHeight;
        PictureSet set;
    } cases[] = {{11, 0, PictureSet::Small}, {11, 20, PictureSet::Large}, {22, 0, PictureSet::Small21},
                 {22, 20, PictureSet::Large21}};
    for (const auto &c : cases) {
        SCOPED_TRACE(int(c.set));
        Main.AissMinor = c.minor;
        // The font height must be set before loading, because the loaders choose the picture set
        // by it.
        PlaylistWin.fontHeight = c.fontHeight;
        FindWin.fontHeight = c.fontHeight;
        LoadPlaylistImages(Resources.Screen);
        LoadFindWindowImages(Resources.Screen);
        EXPECT_EQ(PlaylistWin.pictureSet, c.set);
        EXPECT_EQ(FindWin.pictureSet, c.set);
        for (reaction::Object *picture : PlaylistWin.pictures)
            EXPECT_NE(picture, nullptr);
        for (reaction::Object *picture : FindWin.pictures)
            EXPECT_NE(picture, nullptr);
        // Freed in each pass, so the next pass cannot find pictures left over from this one.
        FreePlaylistImages();
        FreeFindWindowImages();
    }
    // The window state is global; a height left at 20 would make later tests load the large
    // pictures.
    PlaylistWin.fontHeight = 0;
    FindWin.fontHeight = 0;
}

} // namespace
