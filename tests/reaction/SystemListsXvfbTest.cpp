// The playlist, file-information and Find windows on the SDL backend under
// Xvfb, with the toolbar pictures the player finds: each shows, its picture
// is kept under build/test-artefacts, and the cover and the selected rows
// are where they belong. Skipped where Xvfb is not installed.
#include "platform/datatypes/DataTypes.h"
#include "support/XvfbSupport.h"
#include "support/RequiredTools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using testsupport::Child;
using testsupport::ReadLine;
using testsupport::RunToEnd;

using Box = testsupport::ProbeBox;

// The probe with its windows opening, the cover (40x40 pixels) in the
// information window, once it said "READY sdl"; null (a failure told)
// otherwise. Its SYS: is the player's program drawer, so that "tbimages:"
// leads it to the pictures the build put there, as it leads the player.
std::unique_ptr<Child> StartProbe(const testsupport::TempDir &dir, const std::vector<gui::Argb> &cover)
{
    const std::string file = dir / "cover.png";
    if (!datatypes::WritePng(file, 40, 40, cover)) {
        ADD_FAILURE() << "no cover written";
        return nullptr;
    }
    testsupport::ScopedEnv assigns("TARNVALE_ASSIGNS", std::string("SYS=") + TARNVALE_BUILD_DIR + "/bin");
    auto probe = std::make_unique<Child>(std::vector<std::string>{testsupport::TestProgramPath("SystemListsProbe"), file},
                                         true);
    std::string line;
    if (!probe->Started() || !ReadLine(probe->Out(), line, 30s) || line != "READY sdl") {
        ADD_FAILURE() << "the probe did not start: " << line;
        return nullptr;
    }
    return probe;
}

TEST(SystemListsXvfb, EachWindowShowsOnTheDisplay)
{
    // Room for the three windows side by side.
    testsupport::XvfbSession x("1280x800x24");
    if (x.Display().empty())
        TARNVALE_MISSING(x.Missing());
    testsupport::TempDir dir;
    std::vector<gui::Argb> px(40 * 40);
    for (std::size_t i = 0; i < px.size(); ++i)
        px[i] = i < px.size() / 2 ? 0xFFFF00FFu : 0xFF00C0FFu;
    const std::string xprobe = testsupport::TestProgramPath("XProbe");
    const std::unique_ptr<Child> started = StartProbe(dir, px);
    ASSERT_TRUE(started);
    Child &probe = *started;
    std::string line;
    // Eight playlist buttons and four Find buttons show pictures.
    ASSERT_TRUE(ReadLine(probe.Out(), line, 30s));
    EXPECT_EQ(line, "PICTURES 12");
    std::map<std::string, Box> boxes = testsupport::ReadProbeBoxes(probe.Out(), line);
    ASSERT_EQ(line, "SHOWN");
    ASSERT_EQ(boxes.size(), 3u);

    const std::filesystem::path artefacts = std::filesystem::path(TARNVALE_BUILD_DIR) / "test-artefacts";
    std::filesystem::create_directories(artefacts);
    auto at = [](int v) { return std::to_string(v); };
    for (const auto &[name, b] : boxes) {
        SCOPED_TRACE(name);
        // Drawn: the window's background in its corner.
        EXPECT_EQ(testsupport::PixelOnceItIs(xprobe, b.x + 3, b.y + 3, "F6F5F4"), "F6F5F4");
        // Taken into our own directory and checked there; the artefact is
        // replaced whole, so that runs side by side never read a half one.
        const std::string file = "SystemLists-" + name + "-Xvfb.png", shot = dir / file;
        ASSERT_EQ(RunToEnd({xprobe, "save", at(b.x), at(b.y), at(b.w), at(b.h), shot}), "OK\n");
        const datatypes::Picture picture = datatypes::LoadPicture(shot);
        ASSERT_NE(picture.bitMap, nullptr);
        const std::filesystem::path part = artefacts / (file + "." + std::to_string(getpid()));
        std::filesystem::copy_file(shot, part, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::rename(part, artefacts / file);
        EXPECT_EQ(picture.width, b.w);
        // The cover's two colours in the information window.
        if (name == "info") {
            bool top = false, bottom = false;
            for (gui::Argb p : picture.bitMap->pixels) {
                top = top || (p & 0xFFFFFF) == 0xFF00FF;
                bottom = bottom || (p & 0xFFFFFF) == 0x00C0FF;
            }
            EXPECT_TRUE(top && bottom);
        }
        // The selected rows in the accent in the playlist window.
        if (name == "playlist") {
            bool accent = false;
            for (gui::Argb p : picture.bitMap->pixels)
                accent = accent || (p & 0xFFFFFF) == 0x3584E4;
            EXPECT_TRUE(accent);
        }
        // The toolbars show our pictures: the green of Add in the playlist
        // window, the red of Cancel in the Find window.
        const std::map<std::string, gui::Argb> pictureColours = {{"playlist", 0x26A269}, {"find", 0xC01C28}};
        if (const auto colour = pictureColours.find(name); colour != pictureColours.end()) {
            bool shown = false;
            for (gui::Argb p : picture.bitMap->pixels)
                shown = shown || (p & 0xFFFFFF) == colour->second;
            EXPECT_TRUE(shown);
        }
    }
    EXPECT_EQ(probe.Finish(), 0);
}

// Under a window manager that keeps to the hints, as a user meets them:
// each resizable window tells it its layout's minimum, and a resize asked
// below that (xdotool, as a frame's handle would) ends at the minimum with
// every gadget whole.
TEST(SystemListsXvfb, ResizableWindowsTellTheirLayoutsMinimumAndStayWholeBelowIt)
{
    testsupport::XvfbSession x("1280x800x24");
    if (x.Display().empty())
        TARNVALE_MISSING(x.Missing());
    testsupport::WindowManager wm;
    if (!wm.Missing().empty())
        TARNVALE_MISSING(wm.Missing());
    testsupport::TempDir dir;
    const std::string xprobe = testsupport::TestProgramPath("XProbe");
    const std::unique_ptr<Child> started = StartProbe(dir, std::vector<gui::Argb>(40 * 40, 0xFF00C0FFu));
    ASSERT_TRUE(started);
    Child &probe = *started;
    std::string line;
    (void)testsupport::ReadProbeBoxes(probe.Out(), line);
    ASSERT_EQ(line, "SHOWN");

    const std::pair<const char *, const char *> windows[] = {
        {"playlist", "Tarnvale playlist"}, {"info", "File info"}, {"find", "Find..."}};
    for (const auto &[name, title] : windows) {
        SCOPED_TRACE(name);
        const std::string id = testsupport::WindowIdNamed(title);
        ASSERT_FALSE(id.empty());
        const std::string ask = "layout " + std::string(name);
        const testsupport::LaidOut open = testsupport::AskProbeLayout(probe, ask);
        ASSERT_GT(open.minWidth, 0);
        const testsupport::SizeHints hints = testsupport::NormalHints(id);
        EXPECT_EQ(hints.minWidth, open.minWidth);
        EXPECT_EQ(hints.minHeight, open.minHeight);

        // Far below the minimum.
        testsupport::ProbeBox host;
        EXPECT_EQ(testsupport::ShrinkToMinimum(id, 120, 60, open.minWidth, open.minHeight,
                                               [&] { return testsupport::AskProbeLayout(probe, ask); }, host),
                  "");
        EXPECT_EQ(testsupport::SaveScreenArtefact(xprobe, host.x, host.y, host.w, host.h,
                                                  "SystemLists-" + std::string(name) + "-Shrunk-Xvfb.png"),
                  "OK\n");
    }
    EXPECT_EQ(probe.Finish(), 0);
}

} // namespace
