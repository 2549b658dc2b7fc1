// Icons as tool type files beside a program, argument arrays from the
// command line, and application icons that show their picture, open on a
// double click and take drops.
#include "platform/gui/Icon.h"
#include "platform/gui/InputFunnel.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace gui;

// Checks how icon files become tool types, how command line words are looked up the same way, and
// how application icons behave on the screen. The file tests write small files into a temporary
// directory and load them by the name without its ending. The application icon tests share a
// fixture with one message port: they post clicks or drops to the icon's own window, then drain
// the port to see what the icon sent. Icons are removed within the test, before the fixture shuts
// the layer down and deletes the port.
TEST(IconTest, ToolTypesComeFromTheInfoFileWithKeysInAnyCase)
{
    testsupport::TempDir dir;
    // The text mixes the awkward forms: a carriage return before a newline, a blank line, a key
    // without a value, extra equals signs, a repeated key and a last line without a newline. Five
    // entries remain, since the blank line gives none.
    testsupport::WriteFile(dir / "Flarix.info", "AUTOICONIFY=yes\r\nMAXFPS=60\n\nSCREEN\nPUBSCREEN==x=\nmaxfps=1");
    DiskObject *icon = GetDiskObject(dir / "Flarix");
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->toolTypes.size(), 5u);
    EXPECT_EQ(icon->currentX, NO_ICON_POSITION);
    EXPECT_EQ(icon->currentY, NO_ICON_POSITION);
    struct Case {
        const char *key;
        std::optional<std::string_view> value;
    };
    // The first match wins, so MaxFps finds 60 and not the later 1. A value starts after the first
    // equals sign, which leaves "=x=" for PUBSCREEN. A key without a value gives an empty string,
    // while an absent key gives no value at all; AUTO must not match as a prefix.
    for (const Case &c : {Case{"autoiconify", "yes"}, Case{"MaxFps", "60"}, Case{"SCREEN", ""},
                          Case{"PUBSCREEN", "=x="}, Case{"RESOLUTION", std::nullopt}, Case{"AUTO", std::nullopt},
                          Case{"", std::nullopt}})
        EXPECT_EQ(FindToolType(&icon->toolTypes, c.key), c.value) << c.key;
    FreeDiskObject(icon);
    EXPECT_EQ(FindToolType(nullptr, "SCREEN"), std::nullopt);
}

TEST(IconTest, AbsentOddOrHugeIconsAreNoIcon)
{
    testsupport::TempDir dir;
    EXPECT_EQ(GetDiskObject(dir / "Missing"), nullptr);
    EXPECT_EQ(GetDiskObject(""), nullptr);
    ASSERT_EQ(mkdir((dir / "Drawer.info").c_str(), 0700), 0);
    EXPECT_EQ(GetDiskObject(dir / "Drawer"), nullptr);
    // Opening a pipe for reading normally blocks until a writer comes, so a loader that did so
    // would hang here instead of failing.
    ASSERT_EQ(mkfifo((dir / "Pipe.info").c_str(), 0600), 0);
    EXPECT_EQ(GetDiskObject(dir / "Pipe"), nullptr); // and no wait for a writer

    // Tests the limit from both sides: a file of exactly the maximum size loads as one long entry,
    // and one more byte makes it no icon.
    std::string big(kMaxIconFileBytes, 'A');
    testsupport::WriteFile(dir / "Edge.info", big);
    DiskObject *edge = GetDiskObject(dir / "Edge");
    ASSERT_NE(edge, nullptr);
    EXPECT_EQ(edge->toolTypes.size(), 1u);
    FreeDiskObject(edge);
    testsupport::WriteFile(dir / "Huge.info", big + "\n");
    EXPECT_EQ(GetDiskObject(dir / "Huge"), nullptr);

    testsupport::WriteFile(dir / "Empty.info", "");
    DiskObject *empty = GetDiskObject(dir / "Empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->toolTypes.empty());
    FreeDiskObject(empty);

    if (geteuid() != 0) { // root reads whatever the mode says
        testsupport::WriteFile(dir / "Locked.info", "A=1\n");
        ASSERT_EQ(chmod((dir / "Locked.info").c_str(), 0), 0);
        EXPECT_EQ(GetDiskObject(dir / "Locked"), nullptr);
    }
}

TEST(IconTest, ArgumentArrayIsTheWordsAfterTheCommandWhenThereAreAny)
{
    const char *alone[] = {"Flarix"};
    EXPECT_EQ(ArgArrayInit(1, alone), nullptr);
    EXPECT_EQ(ArgArrayInit(0, nullptr), nullptr);
    EXPECT_EQ(ArgString(nullptr, "AUTOICONIFY", "yes"), "yes");

    const char *words[] = {"Flarix", "autoiconify=no", "TRACKINFO", "MAXFPS=25"};
    ToolTypes *array = ArgArrayInit(4, words);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->size(), 3u);
    EXPECT_EQ(ArgString(array, "AUTOICONIFY", "yes"), "no");
    // The word is present without a value, so the answer is an empty string and not the default
    // "top".
    EXPECT_EQ(ArgString(array, "TrackInfo", "top"), "");
    EXPECT_EQ(ArgString(array, "MAXFPS", "999"), "25");
    EXPECT_EQ(ArgString(array, "AUTOIDLE", "yes"), "yes");
    ArgArrayDone(array);
    ArgArrayDone(nullptr);
}

class AppIconTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(GuiInit());
        port = exec::CreateMsgPort();
        ASSERT_NE(port, nullptr);
    }
    void TearDown() override
    {
        // Messages still queued are replied while the layer is running; the port is deleted after
        // GuiQuit, when the layer no longer sends to it.
        while (exec::Message *m = exec::GetMsg(port))
            exec::ReplyMsg(m);
        GuiQuit();
        exec::DeleteMsgPort(port);
    }
    struct Got {
        std::uint16_t type;
        std::uint32_t id;
        std::vector<std::string> args;
        Window *window;
    };
    std::vector<Got> Drain()
    {
        std::vector<Got> got;
        while (exec::Message *m = exec::GetMsg(port)) {
            auto *am = static_cast<AppMessage *>(m);
            got.push_back({am->type, am->id, am->args, am->window});
            exec::ReplyMsg(m);
        }
        return got;
    }
    // Presses and releases at one point, 1000 microseconds apart. The caller passes the time, so
    // double clicks do not depend on how fast the test runs.
    void Click(Window *w, std::uint64_t at)
    {
        PostMouseButton(w, MouseButton::Left, true, 10, 10, at);
        PostMouseButton(w, MouseButton::Left, false, 10, 10, at + 1000);
    }
    exec::MsgPort *port = nullptr;
};

TEST_F(AppIconTest, DoubleClickOpensAndDropsCarryTheFiles)
{
    int marker = 0;
    AppIcon *icon = AddAppIcon(0, &marker, "Tarnvale", port, nullptr);
    ASSERT_NE(icon, nullptr);
    Window *w = AppIconWindow(icon);
    ASSERT_NE(w, nullptr);
    const WindowBox box = GetWindowBox(w);
    const ScreenInfo screen = GetScreenInfo(nullptr);
    EXPECT_LE(box.top + box.height, screen.height); // along the bottom of the screen
    EXPECT_GT(box.top, screen.height / 2);

    const std::uint64_t t = 1'000'000'000'000ull;
    Click(w, t);
    EXPECT_TRUE(Drain().empty());
    // 0.2 seconds after the first click this makes a double click, which sends one message with no
    // files and no window.
    Click(w, t + 200'000);
    std::vector<Got> got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, AMTYPE_APPICON);
    EXPECT_TRUE(got[0].args.empty());
    EXPECT_EQ(got[0].window, nullptr);

    // Two clicks further apart than the interval open nothing.
    Click(w, t + 5'000'000);
    Click(w, t + 6'000'000);
    EXPECT_TRUE(Drain().empty());

    PostDrop(w, {"/music/a.mp3", "/music/b.ogg"}, 5, 5);
    got = Drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, AMTYPE_APPICON);
    EXPECT_EQ(got[0].args, (std::vector<std::string>{"/music/a.mp3", "/music/b.ogg"}));

    EXPECT_TRUE(RemoveAppIcon(icon));
    // The icon is already gone, so the second removal has to report false.
    EXPECT_FALSE(RemoveAppIcon(icon));
    EXPECT_EQ(FindWindowShared(w), nullptr);
}

TEST_F(AppIconTest, PlacedIconsStandWhereTheIconSays)
{
    DiskObject placed;
    placed.currentX = 40;
    placed.currentY = 30;
    AppIcon *a = AddAppIcon(1, nullptr, "A", port, &placed);
    AppIcon *b = AddAppIcon(2, nullptr, "B", port, nullptr);
    AppIcon *c = AddAppIcon(3, nullptr, "C", port, nullptr);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(GetWindowBox(AppIconWindow(a)).left, 40);
    EXPECT_EQ(GetWindowBox(AppIconWindow(a)).top, 30);
    // Neither icon has a position of its own, so the layer has to give them different places.
    EXPECT_NE(GetWindowBox(AppIconWindow(b)).left, GetWindowBox(AppIconWindow(c)).left);
    EXPECT_EQ(AddAppIcon(4, nullptr, "D", nullptr, nullptr), nullptr);
    EXPECT_TRUE(RemoveAppIcon(c));
    EXPECT_TRUE(RemoveAppIcon(b));
    EXPECT_TRUE(RemoveAppIcon(a));
}

// The window shows the picture pixel for pixel inside its box.
void ExpectShown(const AppIcon *icon, const BitMap &picture)
{
    const WindowBox b = AppIconImageBox(icon);
    // The sizes must agree before the loop, which indexes the picture by the box's width and
    // height. A failed assertion here leaves this helper but not the calling test.
    ASSERT_EQ(b.width, picture.width);
    ASSERT_EQ(b.height, picture.height);
    RastPort *rp = WindowRastPort(AppIconWindow(icon));
    for (std::int32_t y = 0; y < b.height; ++y)
        for (std::int32_t x = 0; x < b.width; ++x)
            ASSERT_EQ(ReadPixelColour(rp, b.left + x, b.top + y),
                      picture.pixels[std::size_t(y * picture.width + x)] | 0xFF000000u)
                << "at " << x << "," << y;
}

std::shared_ptr<const BitMap> Picture(std::int32_t w, std::int32_t h)
{
    BitMapPtr picture = AllocBitMap(w, h, 32, 0, nullptr);
    // Neighbouring pixels get different colours, so a shifted or mixed-up copy shows: pixel 0 is
    // 102030 and pixel 1 is 112233 in hex. The top byte is forced to FF, whatever the sum carries
    // into it.
    for (std::size_t i = 0; picture && i < picture->pixels.size(); ++i)
        picture->pixels[i] = 0xFF000000u | std::uint32_t(i * 0x010203u + 0x102030u);
    return std::shared_ptr<const BitMap>(std::move(picture));
}

TEST_F(AppIconTest, TheIconShowsItsPictureOrTheLayersOwn)
{
    // No icon, or an icon without a picture: the layer's own.
    DiskObject textOnly;
    const DiskObject *const disks[] = {nullptr, &textOnly};
    for (const DiskObject *disk : disks) {
        AppIcon *icon = AddAppIcon(1, nullptr, "Tarnvale", port, disk);
        ASSERT_NE(icon, nullptr);
        const BitMap *own = AppIconImage(icon);
        ASSERT_NE(own, nullptr);
        EXPECT_GT(own->width, 0);
        ExpectShown(icon, *own);
        EXPECT_TRUE(RemoveAppIcon(icon));
    }

    // The icon's picture is copied: the icon may go at once.
    auto *disk = new DiskObject;
    disk->image = Picture(6, 4);
    AppIcon *icon = AddAppIcon(2, nullptr, "Tarnvale", port, disk);
    // Keeps the source pixels alive past FreeDiskObject, so the copy can still be compared with
    // them.
    const std::shared_ptr<const BitMap> original = disk->image;
    FreeDiskObject(disk);
    ASSERT_NE(icon, nullptr);
    const BitMap *shown = AppIconImage(icon);
    ASSERT_NE(shown, nullptr);
    EXPECT_NE(shown, original.get());
    EXPECT_EQ(shown->pixels, original->pixels);
    ExpectShown(icon, *original);
    EXPECT_TRUE(RemoveAppIcon(icon));
    EXPECT_EQ(AppIconImage(nullptr), nullptr);

    // A large one is scaled down into the icon, keeping its proportions.
    DiskObject wide;
    wide.image = Picture(288, 48);
    icon = AddAppIcon(3, nullptr, "Tarnvale", port, &wide);
    ASSERT_NE(icon, nullptr);
    const WindowBox b = AppIconImageBox(icon);
    const WindowBox w = GetWindowBox(AppIconWindow(icon));
    // Compares the proportions without division. The source is 6 to 1, so 48 by 8 would pass with
    // 2304 on both sides, while 50 by 8 would fail with 2400 against 2304.
    EXPECT_EQ(b.width * 48, b.height * 288);
    EXPECT_GE(b.left, 0);
    EXPECT_LE(b.left + b.width, w.width);
    EXPECT_LE(b.top + b.height, w.height);
    EXPECT_EQ(ReadPixelColour(WindowRastPort(AppIconWindow(icon)), b.left, b.top), wide.image->pixels[0]);
    EXPECT_TRUE(RemoveAppIcon(icon));
}

} // namespace
