// The player program opens its skinned main window on a real X display
// (Xvfb, the SDL backend): with the built-in base skin and with a packed
// skin made here. A picture of each goes to build/test-artefacts for a
// look. Skipped where Xvfb is not installed.
#include "main/PlayerProgramSupport.h"

#include "player/skin/BaseSkin.h"
#include "player/skin/SkinFormat.h"
#include "player/skin/SkinLoad.h"
#include "support/ArchiveWriter.h"
#include "support/ProbeSkin.h"
#include "support/XvfbSupport.h"
#include "support/RequiredTools.h"

#include <cctype>
#include <cstdio>

namespace {

using namespace playerprogram;

constexpr int kLeft = 30, kTop = 40;

class SkinPlayerXvfbTest : public PlayerProgramFixture {
protected:
    // The settings the player starts with: where the window goes and which
    // skin it shows.
    // ENV: as well as ENVARC:, since a player before this one left its own
    // settings in ENV:.
    void WriteSettings(const std::string &skinPath, const std::string &skinName)
    {
        const std::string text = "[Tarnvale Config File]\nMainWinX = " + std::to_string(kLeft) +
                                 "\nMainWinY = " + std::to_string(kTop) + "\nSkinPath = " + skinPath +
                                 "\nSkinName = " + skinName + "\n";
        const fs::path envarc = root_.Path() / "cfg" / "tarnvale";
        const fs::path env = fs::path(std::getenv("XDG_RUNTIME_DIR")) / "tarnvale" / "env";
        for (const fs::path &dir : {envarc, env}) {
            fs::create_directories(dir);
            fs::permissions(dir, fs::perms::owner_all);
            testsupport::WriteFile(dir / "Tarnvale.prefs", text);
        }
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

} // namespace
