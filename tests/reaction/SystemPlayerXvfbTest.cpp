// The player program started with the skinned interface off opens its
// system-style main and equaliser windows on a real X display (Xvfb, the
// SDL backend). A picture of each goes to build/test-artefacts for a look.
// Skipped where Xvfb is not installed.
#include "main/PlayerProgramSupport.h"

#include "support/XvfbSupport.h"
#include "support/RequiredTools.h"

namespace {

using namespace playerprogram;

constexpr int kMainLeft = 30, kMainTop = 40, kEqLeft = 30, kEqTop = 270;

class SystemPlayerXvfbTest : public PlayerProgramFixture {
protected:
    void WriteSettings()
    {
        const std::string text = "[Tarnvale Config File]\nSkinDisplay = FALSE\nShowEQ = TRUE\nShowPL = FALSE\n"
                                 "MainWinX = " + std::to_string(kMainLeft) + "\nMainWinY = " + std::to_string(kMainTop) +
                                 "\nEQWinX = " + std::to_string(kEqLeft) + "\nEQWinY = " + std::to_string(kEqTop) + "\n";
        WriteStartSettings(text);
    }
};

TEST_F(SystemPlayerXvfbTest, OpensTheSystemStyleMainAndEqualiserWindows)
{
    testsupport::XvfbSession x;
    if (x.Display().empty())
        TARNVALE_MISSING(x.Missing());
    WriteSettings();
    const std::string xprobe = std::string(TARNVALE_TEST_BIN) + "/XProbe";
    std::unique_ptr<Program> player = Start();
    // The window background of the system style shows at both windows' corners.
    const std::string background = "F6F5F4";
    std::string got;
    EXPECT_TRUE(testsupport::Eventually(
        [&] { return (got = testsupport::PixelOnceItIs(xprobe, kMainLeft + 3, kMainTop + 3, background)) == background; },
        120s))
        << got << "; " << player->Err();
    EXPECT_TRUE(testsupport::Eventually(
        [&] { return (got = testsupport::PixelOnceItIs(xprobe, kEqLeft + 3, kEqTop + 3, background)) == background; },
        120s))
        << got << "; " << player->Err();
    // The stack names the windows by their titles; the main window's says
    // "Init...." until the start has ended.
    std::string stack;
    EXPECT_TRUE(testsupport::Eventually(
        [&] {
            stack = testsupport::RunToEnd({xprobe, "stack"});
            return stack.find("Tarnvale: no file") != std::string::npos &&
                   stack.find("Tarnvale Equalizer") != std::string::npos;
        },
        60s))
        << stack;
    const fs::path artefacts = fs::path(TARNVALE_BUILD_DIR) / "test-artefacts";
    fs::create_directories(artefacts);
    for (auto [left, top, width, height, name] :
         {std::tuple{kMainLeft, kMainTop, 520, 200, "xvfb-system-main.png"},
          std::tuple{kEqLeft, kEqTop, 520, 200, "xvfb-system-equalizer.png"}}) {
        const std::string shot = (artefacts / name).string();
        EXPECT_EQ(testsupport::RunToEnd({xprobe, "save", std::to_string(left), std::to_string(top),
                                         std::to_string(width), std::to_string(height), shot}),
                  "OK\n");
        EXPECT_TRUE(fs::exists(shot));
    }
    // The right button held over the main window shows its menu strip; over
    // "Project" the menu opens. A picture of it for a look, then let go
    // over the title, which picks nothing.
    const auto at = [](int x, int y) { return std::vector<std::string>{std::to_string(x), std::to_string(y)}; };
    const auto probe = [&](const std::string &command, std::vector<std::string> where, const char *more = nullptr) {
        where.insert(where.begin(), {xprobe, command});
        if (more)
            where.push_back(more);
        return testsupport::RunToEnd(where);
    };
    EXPECT_EQ(probe("press", at(kMainLeft + 150, kMainTop + 60), "3"), "OK\n");
    EXPECT_EQ(probe("move", at(kMainLeft + 10, kMainTop + 5)), "OK\n");
    EXPECT_EQ(testsupport::PixelOnceItIs(xprobe, kMainLeft + 3, kMainTop + 30, "FFFFFF"), "FFFFFF")
        << "the Project menu shows";
    EXPECT_EQ(testsupport::SaveScreenArtefact(xprobe, kMainLeft, kMainTop, 260, 230, "xvfb-system-main-menu.png"),
              "OK\n");
    EXPECT_EQ(probe("release", at(kMainLeft + 10, kMainTop + 5), "3"), "OK\n");
    // The close gadget of the main window ends the program.
    EXPECT_EQ(testsupport::RunToEnd({xprobe, "close", "Tarnvale: no file"}), "OK\n");
    EXPECT_EQ(player->Wait(), 0) << player->Err();
}

} // namespace
