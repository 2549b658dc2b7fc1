// The skin and plug-in program lists, switching skins and starting plug-in
// programs.
#include "player/main/commands/MenuLists.h"

#include "player/core/MainServices.h"
#include "player/core/Semaphores.h"
#include "player/main/state/BufferGuards.h"
#include "player/main/state/Config.h"
#include "player/main/commands/ListCommands.h"
#include "player/main/tasks/Resources.h"
#include "player/main/program/Startup.h"
#include "player/main/state/PlayerInterface.h"
#include "player/reaction/SystemWindows.h"
#include "player/skin/SkinServices.h"
#include "player/skin/SkinState.h"
#include "platform/asl/AslInternal.h"
#include "platform/dos/Dos.h"
#include "support/ProbeSkin.h"
#include "support/TestSupport.h"
#include "support/WindowSpy.h"
#include "support/ScriptedRequesters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Builds skin and plug-in drawers in a temporary directory, scans them into the global MenuLists
// and compares the names and paths found. Two fixtures extend the basic one. The first copies a
// probe program into the plug-in drawer and learns from the record file it leaves whether and how
// it was started; the second reloads skins with scripted requester answers and counts the error
// requesters. Lists, configuration and requesters are global, so the fixtures bring them into a
// known state before a test runs.
std::vector<std::string> Names(const NodeList &list)
{
    std::vector<std::string> names;
    for (const NameNode &node : list)
        names.push_back(node.name);
    return names;
}

class MenuListsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Quit comes before init so that the test starts with a fresh DOS layer, whatever state an
        // earlier test left it in.
        dos::DosQuit();
        dos::DosInit();
        ResetConfigState();
        FreeMenuLists();
        testsupport::ResetAsl();
        // Both scans read their drawer from the configuration, so these two texts keep them inside
        // the temporary directory.
        Config.Texts.SkinPath = (dir_.Path() / "Skins").string();
        Config.Texts.PluginPath = (dir_.Path() / "Plugins").string();
        fs::create_directories(dir_.Path() / "Skins");
        fs::create_directories(dir_.Path() / "Plugins");
    }
    void TearDown() override
    {
        FreeMenuLists();
        testsupport::ResetAsl();
        dos::DosQuit();
    }
    fs::path Skins() const { return dir_.Path() / "Skins"; }
    fs::path Plugins() const { return dir_.Path() / "Plugins"; }

    testsupport::TempDir dir_;
};

TEST_F(MenuListsTest, SkinsAreDrawersWithAMainPictureAndPackedArchives)
{
    // The table holds the rule by its edges: a drawer counts with a main picture in PNG or BMP
    // form, in either case, but not with a TGA one, and not when its own name ends in .info. A
    // plain file counts only with the .wsz ending.
    const struct {
        const char *entry;   // "name/" makes a drawer
        const char *picture; // in the drawer; null for a file entry
        bool listed;
    } cases[] = {
        {"beta/", "MAIN.PNG", true},  {"Alpha/", "main.bmp", true}, {"Tga/", "main.tga", false},
        {"Empty/", nullptr, false},   {"Classic.WSZ", nullptr, true}, {"a.wsz", nullptr, true},
        {"notes.txt", nullptr, false}, {"x.info", nullptr, false},   {"Iconic.info/", "main.png", false},
    };
    for (const auto &c : cases) {
        const std::string entry = c.entry;
        if (entry.back() == '/') {
            fs::create_directories(Skins() / entry);
            if (c.picture)
                testsupport::WriteFile(Skins() / entry / c.picture, "picture");
        } else {
            testsupport::WriteFile(Skins() / entry, "archive");
        }
    }
    ScanSkinDirectory();
    // Names are ordered without regard to case, and an archive is listed without its ending:
    // "a.wsz" becomes "a" and "Classic.WSZ" becomes "Classic". The path below still has the
    // ending, since it must lead to the real file.
    EXPECT_EQ(Names(MenuLists.SkinList), (std::vector<std::string>{"a", "Alpha", "beta", "Classic"}));
    EXPECT_EQ(MenuLists.SkinList[1].path, (Skins() / "Alpha").string());
    EXPECT_EQ(MenuLists.SkinList[3].path, (Skins() / "Classic.WSZ").string());
    EXPECT_EQ(SkinMenuNames(), Names(MenuLists.SkinList));
}

TEST_F(MenuListsTest, BothListsStopAt64)
{
    // Seventy of each is six more than the limit, so both scans have to stop early. Counting from
    // 100 keeps the numbers at three digits.
    for (int i = 0; i < 70; ++i) {
        testsupport::WriteFile(Skins() / ("s" + std::to_string(100 + i) + ".wsz"), "archive");
        testsupport::WriteFile(Plugins() / ("P" + std::to_string(100 + i)), "program");
    }
    RescanMenuLists();
    EXPECT_EQ(MenuLists.SkinList.size(), kMenuListLimit);
    EXPECT_EQ(MenuLists.PluginList.size(), kMenuListLimit);
    // A second scan must replace the first one's nodes; if it added to them, the size would pass
    // the limit.
    RescanMenuLists();
    EXPECT_EQ(MenuLists.SkinList.size(), kMenuListLimit);
    FreeMenuLists();
    EXPECT_TRUE(MenuLists.SkinList.empty());
    EXPECT_TRUE(MenuLists.PluginList.empty());
    // A null list is accepted and nothing happens.
    FreeNodeList(nullptr);
}

TEST_F(MenuListsTest, PluginsArePlainFilesWithoutDotOrReadme)
{
    for (const char *name : {"Flarix", "readme.txt", "Flarix.info", "Flarix_readme", "ReadMe", "nebulith", "Lumaband"})
        testsupport::WriteFile(Plugins() / name, "program");
    fs::create_directories(Plugins() / "Drawer");
    ScanPluginDirectory();
    // "readme" rules a file out anywhere in its name and in either case, so "Flarix_readme" and
    // "ReadMe" both go. A drawer is no program and is skipped as well.
    EXPECT_EQ(Names(MenuLists.PluginList), (std::vector<std::string>{"Flarix", "Lumaband", "nebulith"}));
    EXPECT_EQ(MenuLists.PluginList[0].path, (Plugins() / "Flarix").string());
    EXPECT_EQ(PluginMenuNames(), Names(MenuLists.PluginList));
}

// The full names pass through the guarded path buffer; one too long for it
// is left out rather than cut into another name, and the guard holds.
TEST_F(MenuListsTest, FullNamesGoThroughTheGuardedPathBuffer)
{
    testsupport::WriteFile(Plugins() / "Flarix", "program");
    fs::path deep = Plugins();
    // Drawer levels of 60 characters are added until the path alone is longer than the buffer, so
    // that no file below it can fit. Splitting it up keeps each single name short enough for the
    // file system.
    while (deep.string().size() < kTempFullPathSize + 5)
        deep /= std::string(60, 'd');
    fs::create_directories(deep);
    std::memset(MainBuffers.TempFullPath, 0, sizeof MainBuffers.TempFullPath);
    ScanPluginDirectory();
    ASSERT_EQ(MenuLists.PluginList.size(), 1u);
    // The buffer still holds the one listed program's full name, which shows that the scan built
    // it there.
    EXPECT_STREQ(MainBuffers.TempFullPath, (Plugins() / "Flarix").string().c_str());

    testsupport::WriteFile(deep / "Far", "program");
    Config.Texts.PluginPath = deep.string();
    FreeMenuLists();
    ScanPluginDirectory();
    EXPECT_TRUE(MenuLists.PluginList.empty());
    // The last byte is the guard. It has to stay zero even after a name that was too long was
    // tried.
    EXPECT_EQ(MainBuffers.TempFullPath[kTempFullPathSize - 1], 0);
    FreeMenuLists();
}

TEST(MenuListsOrder, AnEqualNameGoesInFront)
{
    NodeList list;
    // Step by step: beta; Alpha, beta; gamma goes last; ALPHA equals Alpha without case and goes
    // before it; Beta goes before beta in the same way.
    for (const char *name : {"beta", "Alpha", "gamma", "ALPHA", "Beta"})
        InsertNodeSorted(list, {name, std::string("/") + name});
    EXPECT_EQ(Names(list), (std::vector<std::string>{"ALPHA", "Alpha", "Beta", "beta", "gamma"}));
}

class PluginStartTest : public MenuListsTest {
protected:
    void SetUp() override
    {
        MenuListsTest::SetUp();
        fs::create_directories(records_);
    }
    // The probe program copied into the plug-in drawer under name.
    std::string Install(const std::string &name)
    {
        const fs::path target = Plugins() / name;
        // Each installed program is the same executable, so only the file name tells the records
        // apart.
        fs::copy_file(testsupport::TestProgramPath("StartProbe"), target, fs::copy_options::overwrite_existing);
        fs::permissions(target, fs::perms::owner_all);
        return target.string();
    }
    // What the program of that name recorded once started ("" when it
    // did not start in time).
    std::string Record(const std::string &name)
    {
        const fs::path record = records_ / name;
        std::string text;
        (void)testsupport::Eventually([&] {
            if (!fs::exists(record))
                return false;
            text = testsupport::ReadFile(record);
            return true;
        });
        return text;
    }
    // Looks once and does not wait. A false answer means something only after Record has seen a
    // program that was started later.
    bool Started(const std::string &name) const { return fs::exists(records_ / name); }

    // Both members are built from the base fixture's dir_, which exists by then, and the
    // environment variable is set before SetUp creates the drawer it names.
    fs::path records_ = dir_.Path() / "records";
    testsupport::ScopedEnv probe_{"TARNVALE_START_PROBE", (dir_.Path() / "records").string()};
};

TEST_F(PluginStartTest, AResolvedPathStartsAsItStands)
{
    // Pattern characters in the name: a resolved path is no pattern, so
    // the file that the name would match as one stays unstarted.
    const std::string program = Install("Glow[1](#?)");
    Install("Glow1x");
    StartPluginProgram(program);
    EXPECT_EQ(Record("Glow[1](#?)"), program + "\nstdin=null\n");
    EXPECT_FALSE(Started("Glow1x"));
}

TEST_F(PluginStartTest, ListedProgramsAndTheRequesterStartThem)
{
    const std::string program = Install("Lumaband");
    ScanPluginDirectory();
    ASSERT_EQ(Names(MenuLists.PluginList), (std::vector<std::string>{"Lumaband"}));
    StartPluginProgram(MenuLists.PluginList[0].path);
    EXPECT_EQ(Record("Lumaband"), program + "\nstdin=null\n");
    // The first record has to go, or the second start would seem to have worked when it had not.
    fs::remove(records_ / "Lumaband");

    asl::FileRequesterTags tags;
    tags.initialPattern = "~(#?.#?)";
    Resources.PluginRequester = asl::AllocAslRequest(asl::ASL_FileRequest, tags);
    testsupport::ScriptAslAnswer({true, Plugins().string(), {"Lumaband"}, ""});
    // An empty name asks the plug-in requester, and its drawer and file together give the same
    // path as the list did.
    StartPluginProgram({});
    EXPECT_EQ(Record("Lumaband"), program + "\nstdin=null\n");
    asl::FreeAslRequest(Resources.PluginRequester);
    Resources.PluginRequester = nullptr;
}

TEST_F(PluginStartTest, WhatDoesNotResolveStartsNothing)
{
    Install("Real");
    fs::create_directories(Plugins() / "Drawer");
    const std::string tooLong = (Plugins() / std::string(1200, 'x')).string();
    // One name for each way to fail: no such file, a pattern that would match Real, a drawer, and
    // a name of 1200 characters.
    for (const std::string &name : {(Plugins() / "Missing").string(), (Plugins() / "R#?").string(),
                                    (Plugins() / "Drawer").string(), tooLong})
        StartPluginProgram(name);
    // Without a requester nothing either.
    StartPluginProgram({});
    // A start after them is seen; none of them started the program.
    Install("Marker");
    StartPluginProgram((Plugins() / "Marker").string());
    EXPECT_FALSE(Record("Marker").empty());
    EXPECT_FALSE(Started("Real"));
}

int32_t gRequesters = 0;
std::string gRequesterText;
// Takes the place of the real requester so that no test waits for a click. It keeps the last text
// for the checks and answers 0.
int32_t RecordRequester(std::string_view text, std::string_view) noexcept
{
    ++gRequesters;
    gRequesterText = std::string(text);
    return 0;
}

class SkinReloadTest : public MenuListsTest {
protected:
    void SetUp() override
    {
        MenuListsTest::SetUp();
        ASSERT_TRUE(CreateSemaphores());
        // The real windows, whatever an earlier test installed.
        RemoveWindowSpy();
        // ReloadSkin does nothing while this flag is 0, as the last test of this fixture shows.
        Main.SkinFlag = 1;
        SetRequesterHandler(RecordRequester);
        gRequesters = 0;
        // A known name, so that a test can tell a setting left alone from one written anew.
        Config.Texts.SkinName = "Before";
        asl::FileRequesterTags tags;
        Resources.SkinRequester = asl::AllocAslRequest(asl::ASL_FileRequest, tags);
    }
    void TearDown() override
    {
        // The requester is freed before the base fixture resets the requester layer, and the
        // semaphores go only after the skin is unloaded.
        asl::FreeAslRequest(Resources.SkinRequester);
        Resources.SkinRequester = nullptr;
        UnloadSkin();
        SkinState.RequestedSkinPath.clear();
        SetRequesterHandler(nullptr);
        Main.SkinFlag = 0;
        FreeSemaphores();
        MenuListsTest::TearDown();
    }
};

TEST_F(SkinReloadTest, ALoadedSkinNamesTheSetting)
{
    testsupport::WriteProbeSkin(Skins() / "Probe", testsupport::StandardProbePictures());
    Ui().ReloadSkin((Skins() / "Probe").string());
    EXPECT_EQ(gRequesters, 0) << gRequesterText;
    EXPECT_EQ(Config.Texts.SkinName, "Probe");
    EXPECT_FALSE(SkinState.Loaded.baseSkin);
    // Through the requester; a cancel changes nothing.
    testsupport::ScriptAslAnswer({false, {}, {}, {}});
    Ui().ReloadSkin({});
    EXPECT_EQ(Config.Texts.SkinName, "Probe");
    testsupport::WriteProbeSkin(Skins() / "Second", testsupport::StandardProbePictures());
    testsupport::ScriptAslAnswer({true, (Skins() / "Second").string(), {}, {}});
    Ui().ReloadSkin({});
    EXPECT_EQ(Config.Texts.SkinName, "Second");
    // The base skin is asked for by its name, not by a path, and that name is then stored like any
    // other.
    Ui().ReloadSkin(kBaseSkinName);
    EXPECT_EQ(Config.Texts.SkinName, kBaseSkinName);
    EXPECT_TRUE(SkinState.Loaded.baseSkin);
}

TEST_F(SkinReloadTest, AFailedSkinFallsBackToTheBaseSkin)
{
    // Leaving out picture 0 makes the load fail, and the requester's text must name the picture
    // that is missing.
    testsupport::WriteProbeSkin(Skins() / "Broken", testsupport::ProbePicturesWithout({0}));
    Ui().ReloadSkin((Skins() / "Broken").string());
    EXPECT_EQ(gRequesters, 1);
    EXPECT_NE(gRequesterText.find("cbuttons"), std::string::npos) << gRequesterText;
    EXPECT_TRUE(SkinState.Loaded.baseSkin);
    // The setting keeps the earlier name although the base skin is now shown, so a failed load
    // does not overwrite the user's choice.
    EXPECT_EQ(Config.Texts.SkinName, "Before");
    // Not while the system-style interface is active.
    Main.SkinFlag = 0;
    gRequesters = 0;
    Ui().ReloadSkin((Skins() / "Broken").string());
    EXPECT_EQ(gRequesters, 0);
}

} // namespace
