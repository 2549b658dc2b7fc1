// The sample window on the SDL backend under Xvfb: it shows, takes clicks
// and keys that the X server's XTEST extension
// sends as a user's, and closes when asked as a window manager would.
// Skipped where Xvfb is not installed.
#include "platform/datatypes/DataTypes.h"
#include "support/PixelCompare.h"
#include "support/SampleWindow.h"
#include "support/XvfbSupport.h"
#include "support/RequiredTools.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>

namespace {

using namespace std::chrono_literals;
using testsupport::Child;
using testsupport::ReadLine;
using testsupport::RunToEnd;

using Box = testsupport::ProbeBox;

testsupport::PixelImage Load(const std::string &path)
{
    testsupport::PixelImage image;
    datatypes::Picture pic = datatypes::LoadPicture(path);
    if (pic.bitMap == nullptr)
        return image;
    image.width = pic.width;
    image.height = pic.height;
    for (gui::Argb px : pic.bitMap->pixels)
        image.argb.push_back(px | 0xFF000000u);
    return image;
}

// The next line of the probe that starts with the word; other lines are
// kept out of the way (none is expected between).
std::string Expect(Child &probe, const std::string &word)
{
    std::string line;
    while (ReadLine(probe.Out(), line, 30s))
        if (line.rfind(word, 0) == 0)
            return line;
    return "(nothing)";
}

bool Title(const std::string &xprobe, const std::string &title)
{
    std::istringstream lines(RunToEnd({xprobe, "stack"}));
    for (std::string name; std::getline(lines, name);)
        if (name == title)
            return true;
    return false;
}

TEST(SampleWindowXvfb, ShowsTakesClicksAndKeysAndCloses)
{
    testsupport::XvfbSession x;
    if (x.Display().empty())
        TARNVALE_MISSING(x.Missing());
    const std::string xprobe = testsupport::TestProgramPath("XProbe");
    Child probe({testsupport::TestProgramPath("ReactionProbe"), "sample", "Every class"}, true);
    ASSERT_TRUE(probe.Started());
    std::string line;
    ASSERT_TRUE(ReadLine(probe.Out(), line, 30s));
    ASSERT_EQ(line, "READY sdl");
    int rowHeight = 0;
    std::map<std::string, Box> boxes = testsupport::ReadProbeBoxes(probe.Out(), line, [&](const std::string &other) {
        std::istringstream words(other);
        std::string tag;
        int value = 0;
        if (words >> tag >> value && tag == "ROWH")
            rowHeight = value;
    });
    ASSERT_EQ(line, "SHOWN");
    ASSERT_EQ(boxes.size(), 5u);
    ASSERT_GT(rowHeight, 0);
    const Box win = boxes["window"];
    // The layout's minimum may grow the window past the size asked (the
    // picture compared below holds it to the headless one).
    EXPECT_EQ(win.w, testsupport::SampleWindow::kWidth);
    EXPECT_GE(win.h, testsupport::SampleWindow::kHeight);
    auto at = [](int v) { return std::to_string(v); };

    // Mapped and drawn: the window's background at its edge, where the
    // pointer then rests (keys go to the window under it).
    EXPECT_EQ(testsupport::PixelOnceItIs(xprobe, win.x + 4, win.y + 4, "F6F5F4"), "F6F5F4");
    EXPECT_EQ(RunToEnd({xprobe, "move", at(win.x + 4), at(win.y + 4)}), "OK\n");
    // Tab gives the number field the focus ring; the window's picture is
    // kept under build/test-artefacts for a look.
    EXPECT_EQ(RunToEnd({xprobe, "key", "Tab"}), "OK\n");
    const std::filesystem::path artefacts = std::filesystem::path(TARNVALE_BUILD_DIR) / "test-artefacts";
    std::filesystem::create_directories(artefacts);
    const std::string shot = (artefacts / "SampleWindowXvfb.png").string();
    const Box number = boxes["number"];
    // The ring (the field's edge in the accent) shows once the key is taken.
    EXPECT_EQ(testsupport::PixelOnceItIs(xprobe, number.x, number.y + number.h / 2, "3584E4"), "3584E4");
    ASSERT_EQ(RunToEnd({xprobe, "save", at(win.x), at(win.y), at(win.w), at(win.h), shot}), "OK\n");
    const testsupport::PixelImage picture = Load(shot);
    ASSERT_EQ(picture.width, win.w);
    // The selected row (the third) in the accent, the field in the view colour.
    const Box list0 = boxes["list"], number0 = boxes["number"];
    EXPECT_EQ(picture.argb[std::size_t((list0.y - win.y + 1 + 2 * rowHeight + rowHeight / 2) * win.w + list0.x - win.x + 4)],
              0xFF3584E4u);
    EXPECT_EQ(picture.argb[std::size_t((number0.y - win.y + number0.h / 2) * win.w + number0.x - win.x + number0.w - 8)],
              0xFFFFFFFFu);
    // The same pixels as headless: the look test's picture, drawn without a
    // display in the same state (focus on the number field).
    const testsupport::PixelImage headless =
        Load(std::string(TARNVALE_SOURCE_DIR) + "/tests/platform/reaction/expected/SampleWindow.png");
    EXPECT_TRUE(testsupport::ComparePixels("SampleWindowXvfb", picture, headless, 8));

    // Clicks: the button, the check box (on to off), a list row.
    const Box play = boxes["play"], check = boxes["check"], list = boxes["list"];
    EXPECT_EQ(RunToEnd({xprobe, "click", at(play.x + play.w / 2), at(play.y + play.h / 2), "1"}), "OK\n");
    EXPECT_EQ(Expect(probe, "GADGETUP"), "GADGETUP 1 0");
    EXPECT_EQ(RunToEnd({xprobe, "click", at(check.x + 6), at(check.y + check.h / 2), "1"}), "OK\n");
    EXPECT_EQ(Expect(probe, "GADGETUP"), "GADGETUP 3 0");
    EXPECT_EQ(RunToEnd({xprobe, "click", at(list.x + 20), at(list.y + 1 + 4 * rowHeight + rowHeight / 2), "1"}),
              "OK\n");
    EXPECT_EQ(Expect(probe, "GADGETUP"), "GADGETUP 4 4");
    // Keys: the play button's key, then a new number typed into its field.
    EXPECT_EQ(RunToEnd({xprobe, "move", at(win.x + 4), at(win.y + 4)}), "OK\n");
    EXPECT_EQ(RunToEnd({xprobe, "key", "p"}), "OK\n");
    EXPECT_EQ(Expect(probe, "GADGETUP"), "GADGETUP 1 0");
    EXPECT_EQ(RunToEnd({xprobe, "click", at(number.x + number.w / 2), at(number.y + number.h / 2), "1"}), "OK\n");
    for (const char *key : {"BackSpace", "BackSpace", "7", "Return"})
        EXPECT_EQ(RunToEnd({xprobe, "key", key}), "OK\n") << key;
    EXPECT_EQ(Expect(probe, "GADGETUP").rfind("GADGETUP 2 ", 0), 0u);
    ASSERT_TRUE(probe.Send("number"));
    EXPECT_EQ(Expect(probe, "NUMBER"), "NUMBER 7");

    // Closed as a window manager's close button asks; the host window goes.
    EXPECT_EQ(RunToEnd({xprobe, "close", "Every class"}), "OK\n");
    EXPECT_EQ(Expect(probe, "CLOSED"), "CLOSED");
    EXPECT_TRUE(testsupport::Eventually([&] { return !Title(xprobe, "Every class"); }));
    EXPECT_EQ(probe.Finish(), 0);
}

// The pointer leaves the window straight from a gadget that shows a tip: the
// host reports no move outside its window, yet the tip goes.
TEST(SampleWindowXvfb, TipGoesWhenThePointerLeavesItsGadgetAndTheWindow)
{
    testsupport::XvfbSession x;
    if (x.Display().empty())
        TARNVALE_MISSING(x.Missing());
    const std::string xprobe = testsupport::TestProgramPath("XProbe");
    Child probe({testsupport::TestProgramPath("ReactionProbe"), "sample", "Tips", "help"}, true);
    ASSERT_TRUE(probe.Started());
    std::string line;
    ASSERT_TRUE(ReadLine(probe.Out(), line, 30s));
    ASSERT_EQ(line, "READY sdl");
    std::map<std::string, Box> boxes = testsupport::ReadProbeBoxes(probe.Out(), line);
    ASSERT_EQ(line, "SHOWN");
    const Box win = boxes["window"], play = boxes["play"];
    auto at = [](int v) { return std::to_string(v); };
    auto hint = [&] {
        probe.Send("hint");
        return Expect(probe, "HINT");
    };

    // At rest on the button: its tip shows, drawn on the screen.
    EXPECT_EQ(testsupport::PixelOnceItIs(xprobe, win.x + 4, win.y + 4, "F6F5F4"), "F6F5F4");
    EXPECT_EQ(RunToEnd({xprobe, "move", at(play.x + play.w / 2), at(play.y + play.h / 2)}), "OK\n");
    std::string shown;
    ASSERT_TRUE(testsupport::Eventually([&] { return (shown = hint()) != "HINT none"; }, 30s));
    Box tip;
    std::string text;
    {
        std::istringstream words(shown.substr(5));
        words >> tip.x >> tip.y >> tip.w >> tip.h;
        std::getline(words >> std::ws, text);
    }
    EXPECT_EQ(text, "Plays the track");
    const std::string face = testsupport::ScreenPixel(xprobe, tip.x + 1, tip.y + 1);
    EXPECT_NE(face, "F6F5F4");

    // Straight out of the window, to the right of it.
    const int outX = win.x + win.w + 30, outY = play.y + play.h / 2;
    ASSERT_LT(outX, 640);
    EXPECT_EQ(RunToEnd({xprobe, "move", at(outX), at(outY)}), "OK\n");
    EXPECT_TRUE(testsupport::Eventually([&] { return hint() == "HINT none"; }, 30s));
    EXPECT_NE(testsupport::PixelOnceNot(xprobe, tip.x + 1, tip.y + 1, face), face) << "the tip is still on the screen";
    probe.Finish();
}

} // namespace
