// The skinned main window through the player's own operations: opened by
// the interface start from a probe skin, drawn by the display operations,
// shaped by the skin's region file, its pop-ups and its abort test.
#include "player/core/MainServices.h"
#include "player/core/Semaphores.h"
#include "player/core/StreamSupport.h"
#include "player/decoders/SpectrumAnalysis.h"
#include "player/main/state/SettingsChange.h"
#include "player/main/commands/ArexxHost.h"
#include "player/main/state/Config.h"
#include "player/main/state/DeferredFlags.h"
#include "player/main/tasks/Resources.h"
#include "player/main/program/Startup.h"
#include "player/main/state/TrackInfoTexts.h"
#include "player/main/state/PlayerInterface.h"
#include "player/reaction/SystemWindows.h"
#include "player/skin/SkinServices.h"
#include "player/playback/NetworkStream.h"
#include "player/playback/PlayTask.h"
#include "player/main/state/PlayModes.h"
#include "player/skin/SkinMenus.h"
#include "player/skin/SkinProgress.h"
#include "player/skin/SkinState.h"

#include "platform/dos/DosTestEnv.h"
#include "platform/gui/GuiInternal.h"
#include "support/PlatformSeams.h"
#include "support/PlaybackRecords.h"
#include "support/PlayerTestEnvironment.h"
#include "support/ProbeSkin.h"
#include "support/RequiredTools.h"
#include "support/TestSupport.h"
#include "support/ScriptedRequesters.h"
#include "tests/support/StateRecords.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using testsupport::ProbeSource;

namespace {

using namespace std::chrono_literals;

// These numbers must agree with the picture numbers that the probe pixels carry, since the tests
// compare the two directly. BlankCells writes the font's number, 7, as a plain figure, so it has
// to follow any change of the order here.
enum Pic : int {
    kCButtons = 0, kMain, kMonoSter, kNumbers, kPlayPaus, kPosBar, kShufRep, kText, kTitleBar, kVolume,
    kAnim, kEqMain, kPlEdit, kBalance,
};

// A rectangle of the window and the picture rectangle it must come from.
struct Copied {
    int dx, dy, w, h;
    int picture, sx, sy;
};

// Ticker cells first..last (0-29) showing the skin font's blank.
std::vector<Copied> BlankCells(int first, int last)
{
    // Cell i starts at 112 + 5 * i, so the last one, 29, covers columns 257 to 261. If first is
    // greater than last the list is empty.
    std::vector<Copied> cells;
    for (int i = first; i <= last; ++i)
        cells.push_back({112 + 5 * i, 27, 5, 6, 7, 145, 0});
    return cells;
}

// Takes the first list by value and appends to that copy, so the caller's list stays as it was.
std::vector<Copied> Joined(std::vector<Copied> a, const std::vector<Copied> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The player keeps its state in globals such as Config, Playback, Resources and SkinState, which
// outlive a test. SetUp therefore puts the ones used here to known values, and TearDown gives back
// in turn what was made.
class SkinMainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        InstallRequesterSpy();
        ASSERT_TRUE(CreateSemaphores());
        ASSERT_TRUE(AllocateAnalysisBuffers(1));
        Resources.Screen = gui::LockPubScreen({});
        Resources.WindowPort = exec::CreateMsgPort();
        ASSERT_NE(Resources.Screen, nullptr);
        ASSERT_NE(Resources.WindowPort, nullptr);
        ResetDeferredFlags();
        ResetTrackTexts();
        ResetPlaybackWords();
        SetStreamBufferLevel(0);
        RecordingActive = 0;
        // The defaults come first, as they would overwrite the fields set below. PublishSettings
        // follows the last of these changes, so that what it publishes includes them.
        SetConfigDefaults(Config.Current);
        Config.Current.MainWinX = 10;
        Config.Current.MainWinY = 20;
        Config.Current.Volume = 10;
        Config.Current.Panning = 13;
        Config.Current.LimitVolume = 0;
        Config.Current.SkinSysFont = 0;
        Config.Current.Flags = 0;
        Main.SkinFlag = 1;
        PublishSettings();
        InitSkinState();
        // Only writes the files and notes the path. The skin is loaded when the window opens, so a
        // test can still choose another skin or other settings before Open.
        WriteSkin(testsupport::StandardProbePictures());
    }

    void TearDown() override
    {
        // The order matters: the window goes before the skin it draws from, the pens while the
        // screen is still locked, and the port and the screen after the window that used them.
        CloseSkinMainWindow();
        UnloadSkin();
        FreeSkinPens(Resources.Screen);
        SkinState.RequestedSkinPath.clear();
        Main.SkinFlag = 0;
        exec::DeleteMsgPort(Resources.WindowPort);
        Resources.WindowPort = nullptr;
        gui::UnlockPubScreen(Resources.Screen);
        Resources.Screen = nullptr;
        FreeAnalysisBuffers();
        FreeSemaphores();
        // A test may have put in a requester handler of its own; this puts the spy back, even if
        // that test ended early.
        InstallRequesterSpy();
        // The display thread ends with the test, not with the program's
        // static objects.
        gui::GuiQuit();
    }

    // Each call makes a folder of its own and points the request at it; a skin already loaded
    // stays in use until it is unloaded. With an empty region text no region file is written.
    void WriteSkin(const std::vector<testsupport::ProbePicture> &pictures, const std::string &region = "")
    {
        const std::filesystem::path skin = dir_.Path() / ("skin" + std::to_string(++skins_));
        testsupport::WriteProbeSkin(skin, pictures);
        if (!region.empty())
            testsupport::WriteFile(skin / "Region.TXT", region);
        SkinState.RequestedSkinPath = skin.string();
    }

    // Returns a value, so it can only note a failure and not end the test; callers must check the
    // pointer themselves before they touch the window.
    gui::Window *Open()
    {
        EXPECT_EQ(OpenSkinGUI(), 0);
        return SkinMainWindow();
    }

    // Reads the pixel back from the live window, so the window must be open. A colour that does
    // not decode as a probe pixel has no source and so equals none of the expected ones.
    std::optional<ProbeSource> SourceAt(int x, int y) const
    {
        return testsupport::DecodeProbe(gui::ReadPixelColour(gui::WindowRastPort(SkinMainWindow()), x, y));
    }

    void ExpectCopied(const Copied &c) const
    {
        int wrong = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                if (SourceAt(c.dx + x, c.dy + y) != ProbeSource{c.picture, c.sx + x, c.sy + y} && wrong++ == 0)
                    ADD_FAILURE() << "at " << c.dx + x << "," << c.dy + y << " expected picture " << c.picture
                                  << " " << c.sx + x << "," << c.sy + y;
        EXPECT_EQ(wrong, 0) << "rectangle " << c.dx << "," << c.dy << " " << c.w << "x" << c.h;
    }

    dostest::DosTestEnv env_;
    testsupport::TempDir dir_;
    int skins_ = 0;
};

// Each case changes the state through the player's operations and names
// the rectangles it must show; the cases run in turn on one open window.
TEST_F(SkinMainWindowTest, EveryElementComesFromItsSourceInEachState)
{
    ASSERT_NE(Open(), nullptr);
    // `act` brings about the state and draws it, then the rectangles are compared. What a case
    // sets remains for the ones after it.
    struct Case {
        const char *name;
        std::function<void()> act;
        std::vector<Copied> expect;
    };
    // The first case does nothing and so has to stay first: it checks what opening alone has
    // drawn. In the ticker, character n stands at 112 + 5 * n, so in the pitch text the plus,
    // character 7, is at 147 and the 1, character 9, at 157.
    const std::vector<Case> cases = {
        {"opened: stopped, volume 10, balance centred", [] {},
         Joined({{0, 14, 275, 11, kMain, 0, 14},
          {0, 0, 275, 14, kTitleBar, 27, 0},
          {26, 28, 9, 9, kPlayPaus, 18, 0},
          {107, 57, 68, 1, kVolume, 0, 150},
          {129, 58, 14, 11, kVolume, 15, 422},
          {177, 57, 38, 1, kBalance, 9, 0},
          {189, 58, 14, 11, kBalance, 15, 422},
          {212, 41, 27, 12, kMonoSter, 29, 12},
          {239, 41, 29, 12, kMonoSter, 0, 12},
          {16, 72, 248, 10, kPosBar, 0, 0},
          {111, 25, 1, 2, kMain, 110, 25},
          {16, 88, 23, 18, kCButtons, 0, 0},
          {85, 88, 23, 18, kCButtons, 69, 0},
          {136, 89, 22, 16, kCButtons, 114, 0},
          {164, 89, 46, 15, kShufRep, 28, 0},
          {210, 89, 28, 15, kShufRep, 0, 0},
          {219, 58, 23, 12, kShufRep, 0, 61},
          {242, 58, 23, 12, kShufRep, 23, 61}},
                BlankCells(0, 29))},
        {"playing a file", [] {
             Playback.PlayState = kPlayPlaying;
             SetStreamBufferLevel(0);
             DrawSkinPlayStatus();
         },
         {{26, 28, 9, 9, kPlayPaus, 0, 0}}},
        {"playing a stream, the buffer full", [] {
             // The lamp is three pixels wide from column 24 and covers the first column of the
             // play status at 26. The status is therefore compared from 27 on, against source
             // column 1.
             SetStreamBufferLevel(4);
             DrawSkinPlayStatus();
         },
         {{24, 28, 3, 9, kPlayPaus, 36, 0}, {27, 28, 8, 9, kPlayPaus, 1, 0}}},
        {"the buffer refilling", [] {
             SetStreamBufferLevel(1);
             DrawSkinBufferIndicator();
         },
         {{24, 28, 3, 9, kPlayPaus, 39, 0}}},
        {"the buffer full while recording: the lamp's foot blinks", [] {
             // While recording, only the lamp's upper and lower three rows are drawn. Rows 31 to
             // 33 still show the lamp of the refilling case before, hence the source 39,3 there.
             SetStreamBufferLevel(4);
             RecordingActive = 1;
             DrawSkinBufferIndicator();
         },
         {{24, 28, 3, 3, kPlayPaus, 36, 0}, {24, 31, 3, 3, kPlayPaus, 39, 3}, {24, 34, 3, 3, kPlayPaus, 39, 6}}},
        {"and blinks back", [] {
             // The second draw takes the other foot. Recording and level are put back only after
             // it, so that the cases below draw without the blink.
             DrawSkinBufferIndicator();
             RecordingActive = 0;
             SetStreamBufferLevel(0);
         },
         {{24, 28, 3, 3, kPlayPaus, 36, 0}, {24, 34, 3, 3, kPlayPaus, 39, 0}}},
        {"paused, with the strip", [] {
             Playback.PlayState = kPlayPaused;
             DrawSkinPlayStatus();
         },
         {{26, 28, 9, 9, kPlayPaus, 9, 0}, {24, 28, 2, 9, kPlayPaus, 27, 0}}},
        {"stopped", [] {
             Playback.PlayState = kPlayStopped;
             DrawSkinPlayStatus();
         },
         {{26, 28, 9, 9, kPlayPaus, 18, 0}, {24, 28, 2, 9, kPlayPaus, 27, 0}}},
        {"a mono track: lamps, kHz and kbps", [] {
             // The lamps need a current track: with index 0 both would stay dark. A null argument
             // leaves its field alone, so here only the two rate fields are written.
             Playback.CurrentIndex = 1;
             TrackTexts.StereoDisplay = 0;
             DrawSkinTime(nullptr, "44", "128", nullptr);
         },
         {{212, 41, 27, 12, kMonoSter, 29, 0},
          {239, 41, 29, 12, kMonoSter, 0, 12},
          {156, 43, 5, 6, kText, 20, 6},
          {161, 43, 5, 6, kText, 20, 6},
          {112, 43, 5, 6, kText, 5, 6},
          {117, 43, 5, 6, kText, 10, 6},
          {122, 43, 5, 6, kText, 40, 6}}},
        {"a stereo track", [] {
             TrackTexts.StereoDisplay = 1;
             DrawSkinTime(nullptr, "48", nullptr, nullptr);
         },
         {{212, 41, 27, 12, kMonoSter, 29, 12}, {239, 41, 29, 12, kMonoSter, 0, 0}}},
        {"time 123:45", [] { DrawSkinTime("123:45", nullptr, nullptr, nullptr); },
         {{36, 26, 9, 13, kNumbers, 9, 0},
          {48, 26, 9, 13, kNumbers, 18, 0},
          {60, 26, 9, 13, kNumbers, 27, 0},
          {78, 26, 9, 13, kNumbers, 36, 0},
          {90, 26, 9, 13, kNumbers, 45, 0}}},
        {"time 000:07 elapsed: the first cell bare", [] { DrawSkinTime("000:07", nullptr, nullptr, nullptr); },
         {{36, 26, 9, 13, kMain, 36, 26},
          {48, 26, 9, 13, kNumbers, 0, 0},
          {78, 26, 9, 13, kNumbers, 0, 0},
          {90, 26, 9, 13, kNumbers, 63, 0}}},
        {"time 000:08 remaining: the bar of the 2 as minus", [] {
             // DrawSkinTime has no argument for remaining time; it goes by the setting, so the
             // flag is changed first. It stays set for the rest of the cases.
             ChangeSettingFlags(ConfigFlags::ShowRemain, 0);
             ResetVisPeaks();
             DrawSkinTime("000:08", nullptr, nullptr, nullptr);
         },
         {{36, 26, 9, 6, kMain, 36, 26}, {36, 32, 9, 1, kNumbers, 18, 6}, {90, 26, 9, 13, kNumbers, 72, 0}}},
        {"volume 25", [] { DrawSkinVolume(25, 0); },
         {{107, 57, 68, 1, kVolume, 0, 375}, {159, 58, 14, 11, kVolume, 15, 422}}},
        {"volume 0", [] { DrawSkinVolume(0, 0); },
         {{107, 57, 68, 1, kVolume, 0, 0}, {109, 58, 14, 11, kVolume, 15, 422}}},
        {"balance left", [] { DrawSkinBalance(0); },
         {{177, 57, 38, 1, kBalance, 9, 390}, {176, 58, 14, 11, kBalance, 15, 422}}},
        {"balance right", [] { DrawSkinBalance(26); },
         {{177, 57, 38, 1, kBalance, 9, 390}, {202, 58, 14, 11, kBalance, 15, 422}}},
        {"a ticker title", [] { DrawSkinTime(nullptr, nullptr, nullptr, "AB"); },
         Joined({{112, 27, 5, 6, kText, 0, 0}, {117, 27, 5, 6, kText, 5, 0}}, BlankCells(2, 29))},
        {"a ticker message", [] { ShowSkinTickerMessage("Z"); },
         Joined({{112, 27, 5, 6, kText, 125, 0}}, BlankCells(1, 29))},
        {"the pitch", [] { ShowSkinPitch(208); },
         {{112, 27, 5, 6, kText, 75, 0}, {147, 27, 5, 6, kText, 95, 6}, {157, 27, 5, 6, kText, 5, 6}}},
        {"the empty ticker area", [] { ClearSkinTickerArea(); }, {{111, 25, 156, 11, kMain, 110, 25}}},
        {"shuffle and PL on", [] {
             // The states are stored first and drawn together afterwards. PL lit comes from row 61
             // + 12 = 73, while its unlit neighbour stays at row 61.
             SetSkinButtonState(6, 1);
             SetSkinButtonState(9, 1);
             DrawSkinToggleButtons();
         },
         {{164, 89, 46, 15, kShufRep, 28, 30},
          {210, 89, 28, 15, kShufRep, 0, 0},
          {219, 58, 23, 12, kShufRep, 0, 61},
          {242, 58, 23, 12, kShufRep, 23, 73}}},
        {"the title bar inactive", [] { DrawSkinMainTitleBar(1); }, {{0, 0, 275, 14, kTitleBar, 27, 15}}},
        {"the analyser cleared", [] {
             // In mode 0 the cleared analyser shows the main picture again; modes 2 to 4 could
             // leave a background there, as the next test shows.
             ChangeSetting(ConfigKey::VisMode, 0);
             ClearVis();
         },
         {{24, 43, 76, 16, kMain, 24, 43}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        for (const Copied &rect : c.expect)
            ExpectCopied(rect);
    }
}

// The analyser of modes 2 to 4 keeps its background while playback is
// active, paused included; stopped, it shows the main picture's area.
TEST_F(SkinMainWindowTest, ClearedAnalyserKeepsItsBackgroundWhilePlaybackIsActive)
{
    ASSERT_NE(Open(), nullptr);
    ChangeSetting(ConfigKey::VisMode, 2);
    const int32_t freeze = Config.Current.VisFreeze;
    ChangeSetting(ConfigKey::VisFreeze, 0); // a frozen picture is left as it is
    // Stopped comes up twice, so that the main picture is also seen to return after a background
    // has been drawn.
    const struct {
        const char *name;
        std::uint32_t state;
        bool background;
    } cases[] = {{"stopped", kPlayStopped, false},
                 {"paused", kPlayPaused, true},
                 {"stopped again", kPlayStopped, false},
                 {"playing", kPlayPlaying, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Playback.PlayState = c.state;
        ClearVis();
        // The point 30,50 lies inside the analyser. If it decodes as main's own pixel there is no
        // background, so the comparison must be the opposite of the flag.
        EXPECT_EQ(SourceAt(30, 50) == (ProbeSource{kMain, 30, 50}), !c.background);
    }
    Playback.PlayState = kPlayStopped;
    ChangeSetting(ConfigKey::VisFreeze, freeze);
}

TEST_F(SkinMainWindowTest, RegionFileIsTheWindowsAlphaMask)
{
    // A band over the top and a block below it, with nothing in between.
    WriteSkin(testsupport::StandardProbePictures(), "[Normal]\nNumPoints = 4, 4 ; two\n"
                                                    "PointList = 0,0, 275,0, 275,20, 0,20,  "
                                                    "10,30, 100,30, 100,116, 10,116\n");
    gui::Window *window = Open();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(gui::WindowShapesSupported());
    // The shape is copied under the window's lock and compared afterwards, so the lock is not held
    // during the long loop.
    std::vector<std::uint8_t> shape;
    {
        std::lock_guard lock(window->lock);
        shape = window->shape;
    }
    ASSERT_EQ(shape.size(), 275u * 116u);
    int wrong = 0;
    for (int y = 0; y < 116; ++y)
        for (int x = 0; x < 275; ++x) {
            // The right and lower edges of a polygon are outside it: with points at 275,20 row 19
            // shows and row 20 does not, and the block from 10 to 100 ends at column 99.
            const bool visible = y < 20 || (y >= 30 && x >= 10 && x < 100);
            if ((shape[std::size_t(y) * 275 + x] != 0) != visible && wrong++ == 0)
                ADD_FAILURE() << "at " << x << "," << y << " expected " << (visible ? "visible" : "clear");
        }
    EXPECT_EQ(wrong, 0);
    // What lies outside the shape is not drawn.
    EXPECT_NE(SourceAt(150, 25), (ProbeSource{kMain, 149, 25}));
    // This point lies in the gap between the band and the block. The check before it names column
    // 149 for window column 150, because the ticker's background is copied one column over; with
    // 150 it would pass even if the pixel were drawn.
    EXPECT_NE(SourceAt(5, 22), (ProbeSource{kMain, 5, 22}));
    EXPECT_EQ(SourceAt(50, 50), (ProbeSource{kMain, 50, 50}));

    // Without a region file the whole window shows.
    CloseSkinMainWindow();
    // Closing the window keeps the skin loaded, and the next opening would use it again with its
    // region. It must be unloaded for the new request to count.
    UnloadSkin();
    WriteSkin(testsupport::StandardProbePictures());
    window = Open();
    ASSERT_NE(window, nullptr);
    std::lock_guard lock(window->lock);
    // No clear pixel may be found. An empty shape satisfies this as well as one that is visible
    // throughout.
    EXPECT_EQ(std::count(window->shape.begin(), window->shape.end(), 0), 0);
}

TEST_F(SkinMainWindowTest, OpenAndCloseKeepThePositionAndFailCleanly)
{
    gui::Window *window = Open();
    ASSERT_NE(window, nullptr);
    const gui::WindowBox box = gui::GetWindowBox(window);
    EXPECT_EQ(box.width, 275);
    EXPECT_EQ(box.height, 116);
    EXPECT_NE(gui::WindowMenuStrip(window), nullptr);
    // Pins the whole set of event classes the window asks for, so adding or dropping one has to be
    // matched here.
    EXPECT_EQ(gui::GetIDCMP(window), 0x1A0D2718u);
    // The window is moved behind the player's back. Closing must read its place and store it in
    // the settings, from which the next opening takes it.
    gui::ChangeWindowBox(window, 40, 50, 275, 116);
    CloseSkinMainWindow();
    EXPECT_EQ(SkinMainWindow(), nullptr);
    EXPECT_EQ(Config.Current.MainWinX, 40);
    EXPECT_EQ(Config.Current.MainWinY, 50);
    // Drawing while it is closed does nothing.
    DrawSkinTime("001:02", "44", "128", "title");
    ClearVis();
    ScrollSkinTicker();
    // Reopened where it was, the skin still loaded.
    window = Open();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(gui::GetWindowBox(window).left, 40);
    EXPECT_EQ(SourceAt(5, 50), (ProbeSource{kMain, 5, 50}));
    // Window and skin both go, so that the openings below start from nothing and reach the steps
    // that are meant to fail.
    CloseSkinMainWindow();
    UnloadSkin();

    // The failures leave nothing open and say why.
    testsupport::FailNextAllocationOnThisThread();
    RequesterSpy = {};
    EXPECT_EQ(OpenSkinGUI(), 1);
    // Takes the hook out again before the next attempt, which is to fail because of its path and
    // not for lack of memory.
    testsupport::SetAllocationHook({});
    EXPECT_EQ(SkinMainWindow(), nullptr);
    EXPECT_EQ(RequesterSpy.LastText, "GetVisualInfo() failed!");
    RequesterSpy = {};
    SkinState.RequestedSkinPath = (dir_.Path() / "no-such-skin").string();
    EXPECT_EQ(OpenSkinGUI(), 1);
    EXPECT_EQ(SkinMainWindow(), nullptr);
    EXPECT_NE(RequesterSpy.LastText.find("main: "), std::string::npos);
    // A failure later in the opening must also give back what the earlier steps had obtained.
    EXPECT_EQ(SkinState.VisualInfo, nullptr);
}

// A path skin loading while the main window is open writes LOADING SKIN
// over the analyser and a dot row that grows with the steps; a failed load
// leaves them there for the report.
TEST_F(SkinMainWindowTest, ALoadShowsLoadingSkinAndItsStepsInTheMainWindow)
{
    gui::Window *window = Open();
    ASSERT_NE(window, nullptr);
    // The folder exists but holds no pictures, so the load gets through some of its steps before
    // it fails and returns 0.
    const std::filesystem::path empty = dir_.Path() / "empty";
    std::filesystem::create_directories(empty);
    SkinState.RequestedSkinPath = empty.string();
    EXPECT_EQ(LoadSkin(Resources.Screen), 0);
    EXPECT_EQ(skin::SkinProgressRecord.window, nullptr);
    gui::RastPort *rp = gui::WindowRastPort(window);
    // The ink colour is read from the pattern's first pixel. That works only if this pixel is set
    // in the pattern, which the next line makes sure of.
    const gui::Argb ink = gui::ReadPixelColour(rp, 26, 45);
    ASSERT_TRUE(skin::LoadingPatternPixel(0, 0));
    int inked = 0, wrong = 0;
    for (int y = 0; y < skin::kLoadingPatternHeight; ++y)
        for (int x = 0; x < skin::kLoadingPatternWidth; ++x) {
            const bool on = gui::ReadPixelColour(rp, 26 + x, 45 + y) == ink;
            inked += skin::LoadingPatternPixel(x, y);
            wrong += on != skin::LoadingPatternPixel(x, y);
        }
    // Guards the comparison itself: a pattern with hardly any set pixels could match without
    // proving that the words were drawn.
    EXPECT_GT(inked, 100);
    EXPECT_EQ(wrong, 0);
    // Steps up to 9 of 13: dots at even x from 26 below 98, three rows.
    for (int y = 54; y <= 56; ++y) {
        // Nine steps give the 36 dots from 26 to 96, four a step. Column 27 is a gap between dots,
        // and 98 is where the tenth step would begin.
        for (int x = 26; x < 98; x += 2)
            EXPECT_EQ(gui::ReadPixelColour(rp, x, y), ink) << x << "," << y;
        EXPECT_NE(gui::ReadPixelColour(rp, 27, y), ink);
        EXPECT_NE(gui::ReadPixelColour(rp, 98, y), ink);
    }
}

// The base skin made ahead (while the display opens) is what the first
// load of the base skin takes, pixel for pixel the one a load makes; a skin
// of files is neither made ahead nor replaced by it.
TEST_F(SkinMainWindowTest, ABaseSkinMadeAheadServesOnlyALoadOfTheBaseSkin)
{
    SkinState.RequestedSkinPath = std::string(kBaseSkinName);
    ASSERT_EQ(LoadSkin(Resources.Screen), 1);
    // Keeps copies of the pixels, as the bitmaps go with UnloadSkin. A slot without a bitmap gets
    // an empty list, so the indexes still match the slots below.
    std::vector<std::vector<gui::Argb>> made;
    for (const skin::SkinSlot &slot : SkinState.Loaded.pictures.slots)
        made.push_back(slot.bitMap ? slot.bitMap->pixels : std::vector<gui::Argb>());
    UnloadSkin();

    PrepareBaseSkin();
    ASSERT_NE(SkinState.Prepared, nullptr);
    ASSERT_EQ(LoadSkin(Resources.Screen), 1);
    // The load has taken the prepared skin over, so it can serve once only.
    EXPECT_EQ(SkinState.Prepared, nullptr);
    EXPECT_TRUE(SkinState.Loaded.baseSkin);
    for (std::size_t i = 0; i < made.size(); ++i) {
        const skin::SkinSlot &slot = SkinState.Loaded.pictures.slots[i];
        EXPECT_EQ(slot.bitMap ? slot.bitMap->pixels : std::vector<gui::Argb>(), made[i]) << "slot " << i;
    }
    UnloadSkin();

    PrepareBaseSkin();
    ASSERT_NE(SkinState.Prepared, nullptr);
    WriteSkin(testsupport::StandardProbePictures());
    ASSERT_EQ(LoadSkin(Resources.Screen), 1);
    EXPECT_FALSE(SkinState.Loaded.baseSkin);
    // A load from files passes the prepared skin by and leaves it waiting. Only the next
    // PrepareBaseSkin, finding a skin of files requested, drops it.
    EXPECT_NE(SkinState.Prepared, nullptr);
    // Asked for a skin of files, nothing is made ahead.
    PrepareBaseSkin();
    EXPECT_EQ(SkinState.Prepared, nullptr);
}

std::atomic<bool> gProgressShown{false};
// Share of the window's width that has the bar's colour, in percent: 180 of 200 columns give 90.
// It is 0 without a window or a visible bar.
std::atomic<int> gProgressFilled{0};

// Called for the requester that reports the failed load, while LoadSkin has not yet returned. That
// is the moment to look at the progress window, which is gone afterwards.
int32_t ProgressWatchingRequester(std::string_view, std::string_view) noexcept
{
    gui::Window *w = skin::SkinProgressRecord.window;
    gProgressShown = w != nullptr;
    gProgressFilled = 0;
    if (w) {
        // The bar's row, three quarters down the window: after the last step
        // it spans nearly the whole box.
        const gui::WindowBox box = gui::GetWindowBox(w);
        gui::RastPort *rp = gui::WindowRastPort(w);
        // Takes the middle of the row as the bar's colour, so a bar that has not reached the
        // middle is not recognised. If that colour equals the one near the corner, only background
        // was hit and the result is 0.
        const gui::Argb bar = gui::ReadPixelColour(rp, box.width / 2, box.height * 21 / 30);
        int filled = 0;
        for (int x = 0; x < box.width; ++x)
            filled += gui::ReadPixelColour(rp, x, box.height * 21 / 30) == bar;
        gProgressFilled = bar != gui::ReadPixelColour(rp, 1, 1) ? filled * 100 / box.width : 0;
    }
    return 0;
}

// With SKINPROGRESS and no main window, a path skin's load shows the
// progress window, filled by the end; it is gone when the load returns.
TEST_F(SkinMainWindowTest, SkinProgressOptionShowsTheProgressWindowWhileNoMainWindowIsOpen)
{
    const std::filesystem::path empty = dir_.Path() / "empty";
    std::filesystem::create_directories(empty);
    SkinState.RequestedSkinPath = empty.string();
    SetRequesterHandler(ProgressWatchingRequester);
    for (bool option : {false, true}) {
        SCOPED_TRACE(option);
        Main.SkinProgress = option;
        // Cleared before each load, so that a requester that never appears cannot pass with the
        // answer of the round before.
        gProgressShown = false;
        EXPECT_EQ(LoadSkin(Resources.Screen), 0);
        EXPECT_EQ(gProgressShown.load(), option);
        if (option) {
            EXPECT_GE(gProgressFilled.load(), 85);
        }
        EXPECT_EQ(skin::SkinProgressRecord.window, nullptr);
    }
    Main.SkinProgress = false;
    InstallRequesterSpy();
}

TEST_F(SkinMainWindowTest, SettingsSetTheButtonsAtOpen)
{
    // Written before the window opens, because opening is what carries the flags over to the
    // buttons. Repeating one track lights the same repeat button as repeating all.
    Config.Current.Flags = ConfigFlags::RepeatTrack | ConfigFlags::Shuffle | ConfigFlags::EqOn;
    ASSERT_NE(Open(), nullptr);
    ExpectCopied({164, 89, 46, 15, kShufRep, 28, 30});
    ExpectCopied({210, 89, 28, 15, kShufRep, 0, 30});
    EXPECT_NE(SkinState.Loaded.hitRects[10].state, 0);
}

TEST_F(SkinMainWindowTest, PopupAreasAndAbortEvents)
{
    struct Area {
        int x, y, popup;
    };
    // The points sit on both sides of the borders: the analyser's area runs from 21,45 to 99,59
    // with both corners inside, and the repeat area ends at 237,103. No window is open yet, so the
    // answer depends on the coordinates alone.
    for (const Area &a : {Area{21, 45, 1}, Area{99, 59, 1}, Area{100, 59, 0}, Area{20, 50, 0}, Area{60, 44, 0},
                          Area{211, 90, 2}, Area{237, 103, 2}, Area{238, 103, 0}, Area{220, 104, 0}})
        EXPECT_EQ(SkinMainPopupArea(a.x, a.y), a.popup) << a.x << "," << a.y;

    ASSERT_NE(Open(), nullptr);
    struct Event {
        const char *name;
        std::uint32_t cls;
        std::uint16_t code;
        std::int16_t x, y;
        int abort;
        bool quit;
    };
    // A raw key code has 0x80 added when the key is let go, so 0x45 becomes 0xC5. Esc aborts when
    // pressed, V when let go, and the mouse only on a release inside the stop button, whose column
    // 85 no longer counts. Closing is the one event that also asks the program to quit.
    const Event events[] = {
        {"close", gui::IDCMP_CLOSEWINDOW, 0, 0, 0, 1, true},
        {"Esc pressed", gui::IDCMP_RAWKEY, 0x45, 0, 0, 1, false},
        {"Esc let go", gui::IDCMP_RAWKEY, 0xC5, 0, 0, 0, false},
        {"V let go", gui::IDCMP_RAWKEY, 0xB4, 0, 0, 1, false},
        {"V pressed", gui::IDCMP_RAWKEY, 0x34, 0, 0, 0, false},
        {"release inside stop", gui::IDCMP_MOUSEBUTTONS, gui::SELECTUP, 86, 89, 1, false},
        {"release at stop's far corner", gui::IDCMP_MOUSEBUTTONS, gui::SELECTUP, 107, 105, 1, false},
        {"release on stop's edge", gui::IDCMP_MOUSEBUTTONS, gui::SELECTUP, 85, 95, 0, false},
        {"press on stop", gui::IDCMP_MOUSEBUTTONS, gui::SELECTDOWN, 90, 95, 0, false},
        {"release on play", gui::IDCMP_MOUSEBUTTONS, gui::SELECTUP, 50, 95, 0, false},
        {"release left of the window", gui::IDCMP_MOUSEBUTTONS, gui::SELECTUP, -5, 95, 0, false},
    };
    for (const Event &e : events) {
        // Cleared for each event, so that a request left by the close event is not credited to the
        // next one.
        Deferred.QuitRequest = 0;
        gui::IntuiMessage msg;
        msg.cls = e.cls;
        msg.code = e.code;
        msg.mouseX = e.x;
        msg.mouseY = e.y;
        msg.window = SkinMainWindow();
        EXPECT_EQ(IsSkinMainAbortEvent(msg), e.abort) << e.name;
        EXPECT_EQ(Deferred.QuitRequest != 0, e.quit) << e.name;
    }
    Deferred.QuitRequest = 0;
}

TEST_F(SkinMainWindowTest, PopupsApplyTheirPicksAndFollowTheSettings)
{
    Config.Current.VisMode = 4;
    Config.Current.VisResolution = 2;
    Config.Current.VisColorMode = 1;
    Config.Current.VisSpeed = 1;
    Config.Current.Flags = ConfigFlags::Shuffle | ConfigFlags::Repeat;
    ASSERT_NE(Open(), nullptr);
    ASSERT_TRUE(SkinState.AnalyserPopup && SkinState.RepeatPopup);
    // An unknown id counts as not checked, so a missing item fails where a tick is expected but
    // passes where none is.
    const auto checked = [](gui::PopupMenu &menu, std::uint32_t id) {
        gui::PopupItem *item = gui::FindPopupItem(menu, id);
        return item != nullptr && item->checked;
    };
    gui::PopupMenu &analyser = *SkinState.AnalyserPopup;
    gui::PopupMenu &repeat = *SkinState.RepeatPopup;
    // The ids follow the settings: modes 0 to 4 are items 1 to 5 and resolutions 0 to 2 are items
    // 6 to 8, so mode 4 ticks item 5 and resolution 2 item 8. The colour modes run the other way,
    // 1 being item 9 and 0 item 10.
    EXPECT_TRUE(checked(analyser, 5) && checked(analyser, 8) && checked(analyser, 9) && checked(analyser, 11));
    EXPECT_FALSE(checked(analyser, 1) || checked(analyser, 6) || checked(analyser, 10) || checked(analyser, 12));
    EXPECT_TRUE(checked(repeat, 1));
    EXPECT_FALSE(checked(repeat, 2));

    struct Pick {
        std::uint32_t id;
        std::int32_t ConfigRecord::*field;
        std::int32_t value;
    };
    // Switching the mode off comes last, since the empty analyser is checked right after the loop.
    for (const Pick &p : {Pick{3, &ConfigRecord::VisMode, 2}, Pick{6, &ConfigRecord::VisResolution, 0},
                          Pick{10, &ConfigRecord::VisColorMode, 0}, Pick{12, &ConfigRecord::VisSpeed, 2},
                          Pick{9, &ConfigRecord::VisColorMode, 1}, Pick{1, &ConfigRecord::VisMode, 0}}) {
        // The pick is laid down beforehand, because the handler opens the menu and takes the
        // answer within one call.
        testsupport::ScriptPopupPick(p.id);
        HandleSkinPopupMenu(1);
        EXPECT_EQ(Config.Current.*(p.field), p.value) << "item " << p.id;
    }
    // Mode "All off" restores the empty analyser.
    ExpectCopied({24, 43, 76, 16, kMain, 24, 43});
    // Nothing picked: nothing changes.
    testsupport::ScriptPopupPick(std::nullopt);
    HandleSkinPopupMenu(1);
    EXPECT_EQ(Config.Current.VisMode, 0);

    // "Track" keeps the shuffle and lights the repeat button.
    testsupport::ScriptPopupPick(2);
    HandleSkinPopupMenu(2);
    EXPECT_EQ(Config.Current.Flags & (ConfigFlags::Repeat | ConfigFlags::RepeatTrack | ConfigFlags::Shuffle),
              ConfigFlags::RepeatTrack | ConfigFlags::Shuffle);
    ExpectCopied({210, 89, 28, 15, kShufRep, 0, 30});
    gui::MenuStrip *strip = gui::WindowMenuStrip(SkinMainWindow());
    // The pick must reach the menu strip as well: the tick moves from item 0x81 to item 0x881.
    EXPECT_NE(gui::ItemFlags(strip, 0x881) & gui::CHECKED, 0);
    EXPECT_EQ(gui::ItemFlags(strip, 0x81) & gui::CHECKED, 0);
    testsupport::ScriptPopupPick(1);
    HandleSkinPopupMenu(2);
    EXPECT_EQ(Config.Current.Flags & (ConfigFlags::Repeat | ConfigFlags::RepeatTrack), ConfigFlags::Repeat);
    // Another type does nothing.
    HandleSkinPopupMenu(3);
}

// Play modes changed from elsewhere (ARexx, the editor) tick the skinned
// strip's items as a pick would.
TEST_F(SkinMainWindowTest, PlayModesChangedElsewhereShowInTheMenuChecks)
{
    Config.Current.Flags = 0;
    ASSERT_NE(Open(), nullptr);
    gui::MenuStrip *strip = gui::WindowMenuStrip(SkinMainWindow());
    ASSERT_NE(strip, nullptr);
    // One digit each for repeat all, repeat track and shuffle, in that order, so 101 means repeat
    // all with shuffle.
    const auto ticks = [strip] {
        std::string t;
        for (std::uint16_t code : {skin::kMenuRepeatAll, skin::kMenuRepeatTrack, skin::kMenuShuffle})
            t += (gui::ItemFlags(strip, code) & gui::CHECKED) ? '1' : '0';
        return t;
    };
    // Repeat track and shuffle exclude each other here: switching one on clears the other, unlike
    // the pop-up's pick, which keeps the shuffle. Repeat all goes with shuffle but not with repeat
    // track, and switching repeat track off brings nothing back.
    SetRepeatTrackMode(true);
    EXPECT_EQ(ticks(), "010");
    SetShuffleMode(true);
    EXPECT_EQ(ticks(), "001");
    SetRepeatMode(true);
    EXPECT_EQ(ticks(), "101");
    SetRepeatTrackMode(true);
    EXPECT_EQ(ticks(), "010");
    SetRepeatTrackMode(false);
    EXPECT_EQ(ticks(), "000");
}

TEST_F(SkinMainWindowTest, VolumeAndPanningTextsAndThePartnerLink)
{
    if (exec::PublicPortDirectory().empty())
        TARNVALE_MISSING("public ports between programs (no private runtime directory)");
    ASSERT_NE(Open(), nullptr);
    // The partner instance's port, served here.
    exec::MsgPort *partner = exec::CreateMsgPort();
    ASSERT_NE(partner, nullptr);
    ASSERT_TRUE(exec::AddPort(partner, "SKINPARTNER"));
    SetPartnerPortName("SKINPARTNER");
    std::vector<std::string> received;
    std::mutex receivedLock;
    std::atomic<bool> stop{false};
    std::thread server([&] {
        while (!stop) {
            // The wait ends after 50 ms even without a message, so that the thread notices `stop`.
            // One wake-up may stand for several messages, hence the inner loop.
            if (exec::WaitPortFor(partner, 50ms) == nullptr)
                continue;
            while (exec::Message *m = exec::GetMsg(partner)) {
                if (exec::PacketMessage *p = exec::AsPacketMessage(m)) {
                    std::lock_guard g(receivedLock);
                    received.push_back(p->packet.command);
                }
                // Every message is answered, whatever its kind. The command is copied before that,
                // since the message belongs to its sender again after the reply.
                exec::ReplyMsg(m);
            }
        }
    });
    struct Step {
        // `volume` is what the slider asks for and `stored` what the settings keep: under the
        // limit 25 becomes 21. The partner is told only when `flags` is 1.
        std::uint16_t volume;
        std::uint32_t flags;
        bool limit;
        std::int32_t stored;
        const char *sent; // null: nothing
    };
    const Step steps[] = {
        {20, 1, false, 20, "VOLUME 20"}, {10, 1, false, 10, "VOLUME 25"}, {25, 1, false, 25, "VOLUME 0"},
        {20, 1, true, 20, "VOLUME 17"},  {25, 1, true, 21, "VOLUME 0"},   {15, 0, false, 15, nullptr},
    };
    for (const Step &s : steps) {
        Config.Current.LimitVolume = s.limit ? 1 : 0;
        {
            std::lock_guard g(receivedLock);
            received.clear();
        }
        // As the slider does: the record through the change path, then
        // the slider drawn and the partner told.
        (void)StoreVolume(s.volume);
        // The received commands are checked straight after this call, without waiting. The check
        // therefore counts on the call returning only once the partner has replied, by which time
        // the server has noted the command.
        DrawSkinVolume(s.volume, s.flags);
        EXPECT_EQ(Config.Current.Volume, s.stored);
        EXPECT_EQ(Playback.CurrentVolume.load(), kVolumeTable[std::size_t(s.stored)]);
        std::lock_guard g(receivedLock);
        if (s.sent)
            EXPECT_EQ(received, std::vector<std::string>{s.sent}) << s.volume;
        else
            EXPECT_TRUE(received.empty()) << s.volume;
    }
    // The thread must have ended before the port is taken from the list and deleted, because it
    // waits on that port until then.
    stop = true;
    server.join();
    exec::RemPort(partner);
    exec::DeleteMsgPort(partner);
    SetPartnerPortName("");

    // Panning: stored, in force and shown.
    ChangeSetting(ConfigKey::Panning, 3);
    DrawSkinBalance(3);
    EXPECT_EQ(Config.Current.Panning, 3);
    EXPECT_EQ(Playback.CurrentPan.load(), kPanTable[3]);
}

// The draw task and the play task draw while the main task closes and
// reopens the window: every drawing finds the window whole or not at all.
TEST_F(SkinMainWindowTest, DrawingTasksMeetClosingAndReopening)
{
    ASSERT_NE(Open(), nullptr);
    Config.Current.VisMode = 2;
    // The title has to be longer than the ticker's 30 cells, otherwise ScrollSkinTicker would have
    // nothing to move.
    DrawSkinTime(nullptr, nullptr, nullptr, "A title long enough to scroll through the ticker");
    std::atomic<bool> stop{false};
    std::atomic<int> drawPasses{0}, playPasses{0};
    std::thread drawTask([&] {
        static const char *const kTimes[] = {"001:23", "001:24", "012:05", "123:59"};
        // Another time on each pass, so the cells really have to be drawn instead of being skipped
        // as unchanged.
        for (int i = 0; !stop; ++i) {
            DrawSkinTime(kTimes[i % 4], "44", "128", nullptr);
            ScrollSkinTicker();
            DrawSkinBufferIndicator();
            ++drawPasses;
        }
    });
    std::thread playTask([&] {
        while (!stop) {
            ClearVis();
            DrawSkinPlayStatus();
            DrawSkinTime(nullptr, nullptr, nullptr, "Closing... 3 ");
            ++playPasses;
        }
    });
    for (int round = 0; round < 20; ++round) {
        // Each round lets both tasks through at least once.
        const int draws = drawPasses, plays = playPasses;
        // Both counters must pass the values read just before, so neither task can sit out a round
        // while the window is open. The limit of 30 seconds turns a deadlock into a failure.
        EXPECT_TRUE(testsupport::Eventually([&] { return drawPasses > draws && playPasses > plays; }, 30s));
        CloseSkinMainWindow();
        // Drawn on purpose between closing and opening, when there is no window; the call has to
        // do nothing.
        ShowSkinTickerMessage("closed");
        ASSERT_EQ(OpenSkinGUI(), 0);
        // The remainders keep the values in range: volume has 26 steps, 0 to 25, and balance 27, 0
        // to 26.
        DrawSkinVolume(std::uint16_t(round % 26), 0);
        DrawSkinBalance(round % 27);
    }
    // Both threads use the counters and the flag on this function's stack, so they must be joined
    // before it ends.
    stop = true;
    drawTask.join();
    playTask.join();
    EXPECT_NE(SkinMainWindow(), nullptr);
}

} // namespace
