// The player program opens its skinned main window on a real X display
// (Xvfb, the SDL backend): with the built-in base skin and with a packed
// skin made here. A picture of each goes to build/test-artefacts for a
// look. Skipped where Xvfb is not installed.
#include "main/PlayerProgramSupport.h"

#include "platform/datatypes/DataTypes.h"
#include "platform/gui/Menus.h"
#include "player/skin/BaseSkin.h"
#include "player/skin/SkinMenus.h"
#include "player/skin/SkinFormat.h"
#include "player/skin/SkinLoad.h"
#include "support/ArchiveWriter.h"
#include "support/ProbeSkin.h"
#include "support/TiledRegion.h"
#include "support/XvfbSupport.h"
#include "support/RequiredTools.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

namespace {

using namespace playerprogram;

constexpr int kLeft = 30, kTop = 40;

// What the WAV sink wrote so far, read on from where the last look ended:
// the stereo frames that carry sound and their loudest sample.
struct HeardSound {
    fs::path wav;
    std::size_t at = 0;
    std::size_t frames = 0;
    int peak = 0;

    void ReadOn()
    {
        std::error_code error;
        const std::size_t size = fs::file_size(wav, error);
        const std::size_t data = error ? 0 : testsupport::WavDataOffset(wav);
        if (data == 0)
            return;
        at = std::max(at, data);
        std::ifstream in(wav, std::ios::binary);
        in.seekg(std::streamoff(at));
        std::vector<std::int16_t> block(2 * 4096);
        while (at + 4 <= size) {
            const std::size_t bytes = std::min(block.size() * 2, (size - at) / 4 * 4);
            if (!in.read(reinterpret_cast<char *>(block.data()), std::streamsize(bytes)))
                return;
            for (std::size_t i = 0; i < bytes / 2; i += 2) {
                frames += block[i] != 0 || block[i + 1] != 0;
                peak = std::max({peak, std::abs(int(block[i])), std::abs(int(block[i + 1]))});
            }
            at += bytes;
        }
    }
};

class SkinPlayerXvfbTest : public PlayerProgramFixture {
protected:
    // The settings the player starts with: where the window goes and which
    // skin it shows.
    void WriteSettings(const std::string &skinPath, const std::string &skinName, const std::string &more = "")
    {
        const std::string text = "[Tarnvale Config File]\nMainWinX = " + std::to_string(kLeft) +
                                 "\nMainWinY = " + std::to_string(kTop) + "\nSkinPath = " + skinPath +
                                 "\nSkinName = " + skinName + "\n" + more;
        WriteStartSettings(text);
    }

    // One XProbe command at a point of the screen (a button, for press and
    // release), and what it printed.
    static std::string Probe(const std::string &xprobe, const std::string &command, std::pair<int, int> where,
                             const std::string &more)
    {
        std::vector<std::string> args{xprobe, command, std::to_string(where.first), std::to_string(where.second)};
        if (!more.empty())
            args.push_back(more);
        return testsupport::RunToEnd(args);
    }

    // Of the strip's pixels in want (an empty one: the strip draws none
    // there), how many the main window shows otherwise; covered counts
    // those looked at. -1 when XProbe read no whole window.
    static int WrongStripPixels(const std::string &xprobe, const std::vector<std::string> &want, int *covered = nullptr)
    {
        std::istringstream in(testsupport::RunToEnd({xprobe, "shot", std::to_string(kLeft), std::to_string(kTop),
                                                     "275", "116"}));
        std::vector<std::string> shown;
        for (std::string w; in >> w;)
            shown.push_back(w);
        if (shown.size() != want.size())
            return -1;
        int wrong = 0, looked = 0;
        for (std::size_t i = 0; i < want.size(); ++i)
            if (!want[i].empty()) {
                ++looked;
                wrong += shown[i] != want[i];
            }
        if (covered != nullptr)
            *covered = looked;
        return wrong;
    }

    static std::string Hex(gui::Argb colour)
    {
        char text[8];
        std::snprintf(text, sizeof text, "%06X", colour & 0xFFFFFFu);
        return text;
    }

    // Starts the player, waits until the window shows want at x,y (window
    // coordinates), saves a picture of it and ends the player cleanly.
    void ShowAndShoot(const std::string &xprobe, int x, int y, const std::string &want, const std::string &picture)
    {
        std::unique_ptr<Program> player = Start();
        std::string got;
        EXPECT_TRUE(testsupport::Eventually(
            [&] { return (got = testsupport::PixelOnceItIs(xprobe, kLeft + x, kTop + y, want)) == want; }, 120s))
            << got << " shown, " << want << " wanted; " << player->Err();
        const fs::path artefacts = fs::path(TARNVALE_BUILD_DIR) / "test-artefacts";
        fs::create_directories(artefacts);
        const std::string shot = (artefacts / picture).string();
        EXPECT_EQ(testsupport::RunToEnd({xprobe, "save", std::to_string(kLeft), std::to_string(kTop), "275", "116",
                                         shot}),
                  "OK\n");
        EXPECT_TRUE(fs::exists(shot));
        player->Kill(SIGTERM);
        EXPECT_EQ(player->Wait(), 0) << player->Err();
    }
};

TEST_F(SkinPlayerXvfbTest, OpensTheSkinnedMainWindowWithTheBaseSkinAndAPackedSkin)
{
    // The base skin's own background shows left of the buttons; read before
    // the display is set, so that this process keeps to its framebuffers.
    skin::LoadedSkin base;
    ASSERT_EQ(skin::LoadSkin({std::string(skin::kBaseSkinName), "", ""}, base), 1);
    const gui::BitMap *main = base.pictures.slots[skin::kMain].bitMap.get();
    ASSERT_NE(main, nullptr);
    const std::string baseColour = Hex(main->pixels[std::size_t(60) * std::size_t(main->width) + 6]);
    skin::UnloadSkin(base);

    testsupport::XvfbSession x;
    if (x.Display().empty())
        TARNVALE_MISSING(x.Missing());
    const std::string xprobe = testsupport::TestProgramPath("XProbe");
    WriteSettings("PROGDIR:Skins", std::string(skin::kBaseSkinName));
    ShowAndShoot(xprobe, 6, 60, baseColour, "Tarnvale-skin-base.png");

    // A packed skin: the base skin's pictures in a folder of the archive
    // under other cases, a probe picture for "main" and a region that cuts
    // the corners.
    std::vector<testsupport::ArchiveEntrySpec> entries;
    const fs::path baseDir = fs::path(TARNVALE_SOURCE_DIR) / "player" / "skin" / "base";
    for (const auto &file : fs::directory_iterator(baseDir)) {
        std::string name = file.path().filename().string();
        if (name == "main.png")
            continue;
        name[0] = char(std::toupper(static_cast<unsigned char>(name[0])));
        entries.emplace_back("Packed/" + name, testsupport::ReadFile(file.path()));
    }
    entries.emplace_back("Packed/MAIN.bmp", testsupport::ProbePictureBytes({skin::kMain, "MAIN.bmp", 275, 116}));
    entries.emplace_back("Packed/region.txt", "[Normal]\nNumPoints=8\n"
                                              "PointList=8,0, 267,0, 275,8, 275,108, 267,116, 8,116, 0,108, 0,8\n");
    const fs::path skins = Work() / "Skins";
    fs::create_directories(skins);
    ASSERT_TRUE(testsupport::WriteArchive(skins / "Packed.wsz", testsupport::ArchiveKind::Zip, entries));
    WriteSettings(skins.string(), "Packed.wsz");
    ShowAndShoot(xprobe, 6, 60, Hex(testsupport::ProbeColour(skin::kMain, 6, 60)), "Tarnvale-skin-packed.png");
}

// A skin whose outline is 200 small polygons over most of the main window
// (and one for the equaliser): the X server's shape of each window, read
// through the shape extension, covers exactly their pixels, and every one
// of those pixels shows the skin while every other shows what lies below.
TEST_F(SkinPlayerXvfbTest, AnOutlineOfTwoHundredPolygonsShapesTheWindowsWhole)
{
    testsupport::XvfbSession x;
    if (x.Display().empty())
        TARNVALE_MISSING(x.Missing());
    const std::string xprobe = testsupport::TestProgramPath("XProbe");
    // Probe pictures: no pixel of them is black or white, as the bare
    // screen's are; the buttons one flat colour (a probe's corner is black).
    const fs::path folder = Work() / "Skins" / "Tiles";
    std::vector<testsupport::ProbePicture> pictures = testsupport::ProbePicturesWithout({skin::kCButtons});
    testsupport::WriteProbeSkin(folder, pictures);
    ASSERT_TRUE(datatypes::WritePng((folder / "cbuttons.png").string(), 136, 36,
                                    std::vector<std::uint32_t>(136 * 36, 0xFF336699u)));
    const testsupport::TiledRegion tiles = testsupport::MakeTiledRegion();
    ASSERT_GT(tiles.points, 128);
    testsupport::WriteFile(folder / "region.txt", "; many polygons\n[Normal]\nNumPoints = " + tiles.numPoints +
                                                      "\nPointList = " + tiles.pointList +
                                                      "\n[Equalizer]\nNumPoints = 4\n"
                                                      "PointList = 5,0, 270,0, 270,116, 5,116\n");
    // The bare screen where the main window will be.
    const std::string bare = testsupport::RunToEnd({xprobe, "shot", std::to_string(kLeft), std::to_string(kTop),
                                                    "275", "116"});
    WriteSettings((Work() / "Skins").string(), "Tiles",
                  "ShowEQ = TRUE\nShowPL = FALSE\nEQWinX = " + std::to_string(kLeft) +
                      "\nEQWinY = " + std::to_string(kTop + 116) + "\nPLWinW = 275\nPLWinH = 232\n");
    std::unique_ptr<Program> player = Start();

    // Each window's shape as the X server has it, once it has the full one.
    const auto shape = [&](int x, int y) {
        std::istringstream words(testsupport::RunToEnd({xprobe, "shape", std::to_string(x), std::to_string(y)}));
        std::string tag;
        long rectangles = 0, pixels = 0;
        words >> tag >> rectangles >> pixels;
        return tag == "SHAPE" ? pixels : -1L;
    };
    long mainPixels = -1, eqPixels = -1;
    EXPECT_TRUE(testsupport::Eventually([&] { return (mainPixels = shape(kLeft + 5, kTop + 6)) == tiles.pixels; },
                                        120s))
        << mainPixels << " pixels shaped, " << tiles.pixels << " in the polygons; windows shown: "
        << testsupport::RunToEnd({xprobe, "stack"}) << player->Err();
    EXPECT_TRUE(testsupport::Eventually(
        [&] { return (eqPixels = shape(kLeft + 137, kTop + 116 + 58)) == 265 * 116; }, 60s))
        << eqPixels << " pixels shaped; " << player->Err();

    // The window's pixels: the skin inside every polygon, the bare screen
    // elsewhere.
    const auto words = [](const std::string &text) {
        std::vector<std::string> all;
        std::istringstream in(text);
        for (std::string w; in >> w;)
            all.push_back(w);
        return all;
    };
    const std::vector<std::string> before = words(bare);
    ASSERT_EQ(before.size(), 275u * 116u);
    std::vector<std::string> shown;
    int wrong = 0;
    EXPECT_TRUE(testsupport::Eventually(
        [&] {
            shown = words(testsupport::RunToEnd({xprobe, "shot", std::to_string(kLeft), std::to_string(kTop),
                                                 "275", "116"}));
            if (shown.size() != before.size())
                return false;
            wrong = 0;
            for (int y = 0; y < 116; ++y)
                for (int x = 0; x < 275; ++x) {
                    const std::size_t i = std::size_t(y) * 275 + std::size_t(x);
                    wrong += tiles.Inside(x, y) == (shown[i] == before[i]);
                }
            return wrong == 0;
        },
        60s))
        << wrong << " pixels wrong";
    player->Kill(SIGTERM);
    EXPECT_EQ(player->Wait(), 0) << player->Err();
}

// The player's strip, laid out as on a display: in the screen's font.
struct SkinStripOnDisplay {
    std::vector<std::string> labels;
    gui::MenuStripPtr strip = gui::CreateMenus(skin::BuildSkinMenuEntries(skin::SkinMenuState{}, labels));
    gui::TextFont *font = gui::OpenScalableFont({"DejaVuSans.font", 13, 0, 0});
    SkinStripOnDisplay() { gui::LayoutMenuStrip(strip.get(), font); }
    ~SkinStripOnDisplay() { gui::CloseFont(font); }
    SkinStripOnDisplay(const SkinStripOnDisplay &) = delete;
    SkinStripOnDisplay &operator=(const SkinStripOnDisplay &) = delete;
};

// The skinned menu strip as the player draws it over a window's top-left
// corner with menu openMenu open and highlight lit: the colour of each
// pixel of the main window that it covers ("RRGGBB"), "" where it draws
// nothing.
std::vector<std::string> SkinStripPixels(std::uint16_t openMenu, std::uint16_t highlight)
{
    const SkinStripOnDisplay shown;
    gui::BitMapPtr picture = gui::AllocBitMap(275, 116, 32, gui::BMF_CLEAR, nullptr);
    std::vector<std::string> pixels(275 * 116);
    if (!shown.strip || !shown.font || !picture)
        return pixels;
    const std::vector<gui::MenuView> views = gui::MenuSnapshot(shown.strip.get(), openMenu, highlight);
    gui::RenderMenuViews(views, picture.get(), 0, 0, shown.font);
    for (const gui::MenuView &v : views)
        for (int y = std::max(v.box.top, 0); y < std::min(v.box.top + v.box.height, 116); ++y)
            for (int x = std::max(v.box.left, 0); x < std::min(v.box.left + v.box.width, 275); ++x) {
                const std::size_t i = std::size_t(y) * 275 + std::size_t(x);
                char text[8];
                std::snprintf(text, sizeof text, "%06X", picture->pixels[i] & 0xFFFFFFu);
                pixels[i] = text;
            }
    return pixels;
}

// The menu strip opened by the right button over a main window cut into
// 200 polygons shows whole: every pixel of its titles, and of the menu the
// pointer opens, is the strip's, also where the window's shape has none;
// once it closes, the window has its own shape again.
TEST_F(SkinPlayerXvfbTest, TheMenuStripShowsWholeOverAShapedWindow)
{
    testsupport::XvfbSession x;
    if (x.Display().empty())
        TARNVALE_MISSING(x.Missing());
    const std::string xprobe = testsupport::TestProgramPath("XProbe");
    const fs::path folder = Work() / "Skins" / "Tiles";
    testsupport::WriteProbeSkin(folder, testsupport::StandardProbePictures());
    const testsupport::TiledRegion tiles = testsupport::MakeTiledRegion();
    testsupport::WriteFile(folder / "region.txt", "[Normal]\nNumPoints = " + tiles.numPoints +
                                                      "\nPointList = " + tiles.pointList + "\n");
    WriteSettings((Work() / "Skins").string(), "Tiles", "ShowEQ = FALSE\nShowPL = FALSE\n");
    std::unique_ptr<Program> player = Start();
    const auto shapePixels = [&] {
        std::istringstream words(testsupport::RunToEnd({xprobe, "shape", std::to_string(kLeft + 5),
                                                        std::to_string(kTop + 6)}));
        std::string tag;
        long rectangles = 0, pixels = 0;
        words >> tag >> rectangles >> pixels;
        return tag == "SHAPE" ? pixels : -1L;
    };
    long shaped = -1;
    ASSERT_TRUE(testsupport::Eventually([&] { return (shaped = shapePixels()) == tiles.pixels; }, 120s))
        << shaped << " pixels shaped, " << tiles.pixels << " in the polygons; " << player->Err();

    const auto at = [](int x, int y) { return std::pair{kLeft + x, kTop + y}; };
    const auto run = [&](const std::string &command, std::pair<int, int> where, const std::string &more = "") {
        return Probe(xprobe, command, where, more);
    };
    // Pressed over a polygon away from the pop-up areas; the strip opens
    // with no menu, then the pointer opens "Project" on its title.
    ASSERT_TRUE(tiles.Inside(150, 40));
    const auto shownMatches = [&](const std::vector<std::string> &want, int &wrong, int &covered) {
        const int found = WrongStripPixels(xprobe, want, &covered);
        if (found < 0)
            return false;
        wrong = found;
        return wrong == 0;
    };
    const fs::path artefacts = fs::path(TARNVALE_BUILD_DIR) / "test-artefacts";
    fs::create_directories(artefacts);
    const struct {
        const char *what;
        int x, y;
        std::uint16_t openMenu, highlight;
        const char *picture;
    } steps[] = {
        {"the strip", 150, 40, gui::NOMENU, gui::MENUNULL, "Tarnvale-skin-menu-strip.png"},
        {"the Project menu", 10, 5, 0, gui::FULLMENUNUM(0, gui::NOITEM, gui::NOSUB), "Tarnvale-skin-menu-project.png"},
    };
    // The window may show its shape a moment before it carries its strip: a
    // press then opens nothing, and is let go and made again.
    const std::vector<std::string> bare = SkinStripPixels(gui::NOMENU, gui::MENUNULL);
    const auto opened = [&] {
        int wrong = -1, covered = 0;
        EXPECT_EQ(run("press", at(150, 40), "3"), "OK\n");
        if (testsupport::Eventually([&] { return shownMatches(bare, wrong, covered); }, 5s))
            return true;
        EXPECT_EQ(run("release", at(150, 40), "3"), "OK\n");
        return false;
    };
    EXPECT_TRUE(testsupport::Eventually(opened, 60s)) << "no whole strip; " << player->Err();
    for (const auto &step : steps) {
        SCOPED_TRACE(step.what);
        EXPECT_EQ(run("move", at(step.x, step.y)), "OK\n");
        const std::vector<std::string> want = SkinStripPixels(step.openMenu, step.highlight);
        int wrong = -1, covered = 0;
        EXPECT_TRUE(testsupport::Eventually([&] { return shownMatches(want, wrong, covered); }, 60s))
            << wrong << " of the strip's " << covered << " pixels not shown; " << player->Err();
        EXPECT_EQ(testsupport::RunToEnd({xprobe, "save", std::to_string(kLeft), std::to_string(kTop), "275", "116",
                                         (artefacts / step.picture).string()}),
                  "OK\n");
    }
    // Let go over the title: nothing picked, the strip closes.
    EXPECT_EQ(run("release", at(10, 5), "3"), "OK\n");
    EXPECT_TRUE(testsupport::Eventually([&] { return (shaped = shapePixels()) == tiles.pixels; }, 60s))
        << shaped << " pixels shaped after the strip closed, " << tiles.pixels << " in the polygons";
    player->Kill(SIGTERM);
    EXPECT_EQ(player->Wait(), 0) << player->Err();
}

// The editor's processes in a group (the player's: it stays there when the
// player has gone).
bool EditorRunsInGroup(pid_t group)
{
    const auto programs = ProgramsInGroup(group);
    return std::any_of(programs.begin(), programs.end(),
                       [](const auto &p) { return p.second.find("Tarnvale-Prefs") != std::string::npos; });
}

// The editor opened from the menu is a program of its own: the player's
// QUIT, a crash or its own RESTART leaves it open, and three seconds later
// it still saves what it holds. Its Save key (S, from its "_Save" button)
// is typed over its window.
TEST_F(SkinPlayerXvfbTest, TheEditorOpenedFromTheMenuOutlivesItsPlayerAndSaves)
{
    testsupport::XvfbSession x;
    if (x.Display().empty())
        TARNVALE_MISSING(x.Missing());
    const std::string xprobe = testsupport::TestProgramPath("XProbe");
    const auto at = [](int x, int y) { return std::pair{kLeft + x, kTop + y}; };
    const auto run = [&](const std::string &command, std::pair<int, int> where, const std::string &more = "") {
        return Probe(xprobe, command, where, more);
    };
    // The main window shows the strip's pixels of want wherever it draws.
    const auto shows = [&](const std::vector<std::string> &want) { return WrongStripPixels(xprobe, want) == 0; };
    // Where "Prefs..." lies in the Project menu.
    constexpr std::uint16_t kPrefsItem = gui::FULLMENUNUM(0, 4, gui::NOSUB);
    gui::MenuBox prefs{};
    {
        const SkinStripOnDisplay shown;
        ASSERT_TRUE(shown.strip);
        ASSERT_NE(shown.font, nullptr);
        for (const gui::MenuView &v : gui::MenuSnapshot(shown.strip.get(), 0, kPrefsItem))
            if (!v.title && v.code == kPrefsItem && v.label == "Prefs...")
                prefs = v.box;
        ASSERT_GT(prefs.width, 0);
    }
    const std::vector<std::string> strip = SkinStripPixels(gui::NOMENU, gui::MENUNULL);
    const std::vector<std::string> lit = SkinStripPixels(0, kPrefsItem);
    const fs::path envarc = root_.Path() / "cfg" / "tarnvale" / "Tarnvale.prefs";

    for (const char *end : {"QUIT", "killed", "RESTART"}) {
        SCOPED_TRACE(end);
        WriteSettings("PROGDIR:Skins", std::string(skin::kBaseSkinName), "ShowEQ = FALSE\nShowPL = FALSE\n");
        std::unique_ptr<Program> player = Start({}, std::string("player-") + end);
        ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
        // The window may show before it carries its strip: a press then
        // opens nothing, and is let go and made again.
        const auto opened = [&] {
            EXPECT_EQ(run("press", at(150, 40), "3"), "OK\n");
            if (testsupport::Eventually([&] { return shows(strip); }, 5s))
                return true;
            EXPECT_EQ(run("release", at(150, 40), "3"), "OK\n");
            return false;
        };
        ASSERT_TRUE(testsupport::Eventually(opened, 60s)) << "no strip; " << player->Err();
        EXPECT_EQ(run("move", at(10, 5)), "OK\n");
        EXPECT_EQ(run("move", at(prefs.left + prefs.width / 2, prefs.top + prefs.height / 2)), "OK\n");
        EXPECT_TRUE(testsupport::Eventually([&] { return shows(lit); }, 60s)) << "Prefs... not lit";
        EXPECT_EQ(run("release", at(prefs.left + prefs.width / 2, prefs.top + prefs.height / 2), "3"), "OK\n");
        ASSERT_TRUE(testsupport::Eventually([&] { return EditorRunsInGroup(player->Pid()); }, 60s)) << player->Err();

        if (std::string_view(end) == "killed") {
            player->Kill(SIGKILL);
            player->Reap();
        } else {
            EXPECT_EQ(Send(end).rc, 0);
            EXPECT_EQ(player->Wait(), 0) << player->Err();
        }
        if (std::string_view(end) == "RESTART") {
            // The new player comes up beside the editor and quits.
            ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
            EXPECT_EQ(Send("QUIT").rc, 0);
            EXPECT_TRUE(testsupport::Eventually([&] { return !exec::PublicPortExists("TARNVALE"); }, 60s));
        }
        // What the player left saved goes: a save must make the file anew.
        fs::remove(envarc);
        std::this_thread::sleep_for(3s);
        if (!EditorRunsInGroup(player->Pid())) {
            ADD_FAILURE() << "the editor ended with its player";
            continue;
        }
        // Centred on the screen, which the player's window did not reach.
        EXPECT_EQ(testsupport::RunToEnd({xprobe, "move", "320", "240"}), "OK\n");
        EXPECT_EQ(testsupport::RunToEnd({xprobe, "key", "s", "Tarnvale Preferences"}), "OK\n");
        EXPECT_TRUE(testsupport::Eventually([&] { return !EditorRunsInGroup(player->Pid()); }, 60s))
            << "the editor did not end on its Save";
        const std::string saved = testsupport::ReadFile(envarc);
        EXPECT_EQ(saved.rfind("[Tarnvale Config File]\n", 0), 0u) << saved;
        EXPECT_NE(saved.find("SkinName = <Base Skin>\n"), std::string::npos) << saved;
    }
}

// Every skinned window's X title names the track once it plays, the same
// in all three.
TEST_F(SkinPlayerXvfbTest, TheSkinnedWindowsTitlesNameThePlayingTrack)
{
    testsupport::XvfbSession x;
    if (x.Display().empty())
        TARNVALE_MISSING(x.Missing());
    const std::string xprobe = testsupport::TestProgramPath("XProbe");
    const std::string tone = (Work() / "Quiet Tone.wav").string();
    ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 '" + tone + "' synth 60 sine 440 vol 0.1").c_str()), 0);
    WriteSettings("PROGDIR:Skins", std::string(skin::kBaseSkinName),
                  "ShowEQ = TRUE\nShowPL = TRUE\nEQWinX = 30\nEQWinY = 156\nPLWinX = 305\nPLWinY = 40\n"
                  "PLWinW = 275\nPLWinH = 232\n");
    std::unique_ptr<Program> player = Start({tone});
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    EXPECT_EQ(Send("PLAY").rc, 0);
    EXPECT_TRUE(testsupport::Eventually([&] { return Send("STATUS").result == "PLAY"; }, 60s)) << player->Err();
    std::vector<std::string> names;
    const auto named = [&] {
        names.clear();
        std::istringstream lines(testsupport::RunToEnd({xprobe, "stack"}));
        for (std::string line; std::getline(lines, line);)
            names.push_back(line);
        if (names.size() != 3)
            return false;
        for (const std::string &name : names)
            if (name != names[0] || name.find("Quiet Tone") == std::string::npos)
                return false;
        return true;
    };
    EXPECT_TRUE(testsupport::Eventually(named, 60s)) << testing::PrintToString(names) << "; " << player->Err();
    player->Kill(SIGTERM);
    EXPECT_EQ(player->Wait(), 0) << player->Err();
}

// The skinned playlist under real clicks (xdotool: the X server's own
// event order and times). A double click on the fifth row, a station that
// answers only after the clicks, plays it; its release comes while the
// station opens. The pointer moved on four rows with no button held moves
// nothing. A drag of another entry past the playing one moves it while the
// button is held, and GETTRACKNUMBER and GETFILENAME name the playing
// entry all along.
TEST_F(SkinPlayerXvfbTest, ADoubleClickedRowPlaysAndStaysWhereItIsWhenThePointerMovesOn)
{
    std::string mp3;
    ASSERT_NO_FATAL_FAILURE(ReadStreamTone(mp3));
    testsupport::XvfbSession x;
    if (x.Display().empty())
        TARNVALE_MISSING(x.Missing());
    const std::string xdotool = testsupport::FindOnPath("xdotool");
    if (xdotool.empty())
        TARNVALE_MISSING("xdotool (not installed)");
    const std::string xprobe = testsupport::TestProgramPath("XProbe");
    std::string audio;
    for (int i = 0; i < 40; ++i)
        audio += mp3;
    std::atomic<bool> clicked{false};
    testsupport::LoopbackServer station([&](testsupport::ServerConnection &c) {
        if (c.ReadRequest().empty())
            return;
        // The release after the double click reaches the player first; the
        // pause only gives it the time to, and nothing is judged by it.
        while (!clicked.load())
            if (!c.Pause(20))
                return;
        if (!c.Pause(300) || !c.Send("ICY 200 OK\r\nicy-name: Row Five\r\ncontent-type: audio/mpeg\r\n\r\n"))
            return;
        for (int i = 0; i < 4 && c.Send(audio); ++i) {
        }
    });
    ASSERT_TRUE(station.Ok());
    // Nine names of one quiet tone, which repeats: nothing ends meanwhile.
    const fs::path tone = Work() / "tone.wav";
    ASSERT_EQ(std::system(("sox -n -r 8000 -c 1 '" + tone.string() + "' synth 120 sine 440 vol 0.05").c_str()), 0);
    std::vector<std::string> entries;
    for (int i = 1; i <= 10; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Tone %02d.wav", i);
        if (i == 5) {
            entries.push_back(station.Url("five"));
            continue;
        }
        fs::create_hard_link(tone, Work() / name);
        entries.push_back((Work() / name).string());
    }
    constexpr int kListX = 305, kListY = 40, kListW = 275, kListH = 232;
    WriteSettings("PROGDIR:Skins", std::string(skin::kBaseSkinName),
                  "ShowEQ = FALSE\nShowPL = TRUE\nPLWinX = " + std::to_string(kListX) +
                      "\nPLWinY = " + std::to_string(kListY) + "\nPLWinW = " + std::to_string(kListW) +
                      "\nPLWinH = " + std::to_string(kListH) + "\n");
    std::unique_ptr<Program> player = Start(entries);
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    EXPECT_EQ(Send("REPEAT1 ON").rc, 0);
    EXPECT_EQ(Send("PLAY").rc, 0);
    ASSERT_TRUE(testsupport::Eventually([&] { return Send("STATUS").result == "PLAY"; }, 60s)) << player->Err();
    const auto run = [&](std::vector<std::string> words) {
        words.insert(words.begin(), xdotool);
        return testsupport::RunToEnd(words);
    };
    // The playlist's title bar, active or not, once it shows.
    ASSERT_TRUE(testsupport::Eventually(
        [&] {
            const std::string bar = testsupport::ScreenPixel(xprobe, kListX + 60, kListY + 5);
            return bar == "3584E4" || bar == "DEDDDA";
        },
        60s))
        << player->Err();
    // The row height from the first row selected: the selection's colour
    // runs down the list's left edge (x 11) over exactly one row.
    const int edgeX = kListX + 11, firstRowY = kListY + 21;
    const std::string normal = testsupport::ScreenPixel(xprobe, edgeX, firstRowY + 1);
    run({"mousemove", std::to_string(kListX + 100), std::to_string(firstRowY + 3), "click", "1"});
    std::string selected;
    ASSERT_TRUE(testsupport::Eventually(
        [&] { return (selected = testsupport::ScreenPixel(xprobe, edgeX, firstRowY + 1)) != normal; }, 60s))
        << player->Err();
    int rowHeight = 0;
    {
        std::istringstream column(testsupport::RunToEnd(
            {xprobe, "shot", std::to_string(edgeX), std::to_string(firstRowY), "1", "60"}));
        for (std::string pixel; column >> pixel && pixel == selected;)
            ++rowHeight;
    }
    ASSERT_GT(rowHeight, 4);
    const auto rowY = [&](int row) { return std::to_string(firstRowY + row * rowHeight + rowHeight / 2); };
    const auto rowSelected = [&](int row) {
        return testsupport::ScreenPixel(xprobe, edgeX, firstRowY + row * rowHeight + 1) == selected;
    };
    const auto playing = [&] {
        std::string file = Send("GETFILENAME").result;
        file = file.substr(file.rfind('/') + 1);
        return Send("GETTRACKNUMBER").result + " " + file;
    };
    const std::string listX = std::to_string(kListX + 100);

    // Press, release, press, release, 80 ms apart: the fifth row plays.
    run({"mousemove", listX, rowY(4), "mousedown", "1", "sleep", "0.08", "mouseup", "1", "sleep", "0.08",
         "mousedown", "1", "sleep", "0.08", "mouseup", "1"});
    clicked = true;
    std::string now;
    EXPECT_TRUE(testsupport::Eventually([&] { return (now = playing()) == "5 five"; }, 60s))
        << now << "; " << player->Err();
    // On four rows with no button held, then Down in the playlist: once
    // the row below the cursor shows selected, the moves before it were
    // taken.
    for (int row = 5; row <= 8; ++row)
        run({"mousemove", listX, rowY(row)});
    std::string window = run({"getmouselocation", "--shell"});
    window = window.substr(window.find("WINDOW=") + 7);
    window = window.substr(0, window.find('\n'));
    run({"windowfocus", window, "key", "Down"});
    EXPECT_TRUE(testsupport::Eventually([&] { return rowSelected(5) && !rowSelected(4); }, 60s)) << player->Err();
    EXPECT_EQ(playing(), "5 five");

    // The third entry dragged down past the playing one, which moves up a
    // place while the button is still held (a pause after the click: the
    // press is no second click of a double click).
    run({"mousemove", listX, rowY(2), "click", "1", "sleep", "0.7", "mousedown", "1"});
    for (int row = 3; row <= 6; ++row)
        run({"mousemove", listX, rowY(row)});
    EXPECT_TRUE(testsupport::Eventually([&] { return (now = playing()) == "4 five"; }, 60s))
        << now << "; " << player->Err();
    run({"mouseup", "1"});
    EXPECT_TRUE(testsupport::Eventually([&] { return rowSelected(6) && !rowSelected(2); }, 60s)) << player->Err();
    EXPECT_EQ(playing(), "4 five");
    EXPECT_EQ(testsupport::SaveScreenArtefact(xprobe, kListX, kListY, kListW, kListH, "skin-playlist-dragged.png"),
              "OK\n");
    EXPECT_EQ(Send("QUIT").rc, 0);
    EXPECT_EQ(player->Wait(), 0) << player->Err();
}

// A station opened and played the moment the port answers, while the
// skinned windows are still being made and shaped: ten starts, and each
// plays the station's tone, with no X request refused on the way.
TEST_F(SkinPlayerXvfbTest, AStationOpenedAsTheSkinnedPlayerStartsPlays)
{
    std::string mp3;
    ASSERT_NO_FATAL_FAILURE(ReadStreamTone(mp3));
    testsupport::XvfbSession x;
    if (x.Display().empty())
        TARNVALE_MISSING(x.Missing());
    // Far more than a start hears: the station never runs dry.
    std::string body = "ICY 200 OK\r\nicy-name: Start Radio\r\ncontent-type: audio/mpeg\r\n\r\n";
    for (int i = 0; i < 40; ++i)
        body += mp3;
    testsupport::LoopbackServer station([&body](testsupport::ServerConnection &c) {
        if (!c.ReadRequest().empty() && c.Send(body))
            c.WaitForClose();
    });
    ASSERT_TRUE(station.Ok());
    WriteSettings("PROGDIR:Skins", std::string(skin::kBaseSkinName));
    constexpr int kStarts = 10;
    for (int start = 1; start <= kStarts; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        HeardSound heard{Work() / "station.wav"};
        testsupport::ScopedEnv sink("TARNVALE_AHI", "wav:" + heard.wav.string());
        std::unique_ptr<Program> player = Start();
        ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
        EXPECT_EQ(Send("OPEN " + station.Url("live")).rc, 0);
        EXPECT_EQ(Send("PLAY").rc, 0);
        // A second of the tone (two sines at half scale).
        EXPECT_TRUE(testsupport::Eventually(
            [&] {
                heard.ReadOn();
                return heard.frames >= 44100;
            },
            60s))
            << heard.frames << " frames of sound; " << PortAnswer("STATUS", 10s).value_or(exec::PortReply{}).result
            << "; " << player->Err();
        EXPECT_GT(heard.peak, 8192);
        EXPECT_EQ(Send("QUIT").rc, 0);
        EXPECT_EQ(player->Wait(), 0) << player->Err();
        EXPECT_EQ(player->Err().find("X error"), std::string::npos) << player->Err();
        fs::remove(heard.wav);
        if (HasFailure())
            break;
    }
}

} // namespace
