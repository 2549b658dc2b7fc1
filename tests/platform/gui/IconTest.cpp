// Icons as tool type files beside a program, argument arrays from the
// command line, and application icons that open on a double click and take
// drops.
#include "platform/gui/Icon.h"
#include "platform/gui/InputFunnel.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace gui;

TEST(IconTest, ToolTypesComeFromTheInfoFileWithKeysInAnyCase)
{
    testsupport::TempDir dir;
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
    ASSERT_EQ(mkfifo((dir / "Pipe.info").c_str(), 0600), 0);
    EXPECT_EQ(GetDiskObject(dir / "Pipe"), nullptr); // and no wait for a writer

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
    EXPECT_NE(GetWindowBox(AppIconWindow(b)).left, GetWindowBox(AppIconWindow(c)).left);
    EXPECT_EQ(AddAppIcon(4, nullptr, "D", nullptr, nullptr), nullptr);
    EXPECT_TRUE(RemoveAppIcon(c));
    EXPECT_TRUE(RemoveAppIcon(b));
    EXPECT_TRUE(RemoveAppIcon(a));
}

} // namespace
