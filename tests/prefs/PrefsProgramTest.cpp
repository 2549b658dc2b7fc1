// The editor's start: the instance's files, loading, start-up failures,
// and which files Use, Save and the ways of leaving write.
#include "prefs/PrefsEditorFixture.h"

#include "prefs/PrefsGadgetValues.h"
#include "support/PlatformSeams.h"
#include "platform/exec/ExecDevices.h"

namespace {

using namespace prefstest;
using testsupport::ChangedPrefs;
using testsupport::DefaultPrefs;

TEST(PrefsFileNames, ArgumentsChooseTheInstance)
{
    struct Case {
        std::vector<const char *> argv;
        uint32_t instance;
        const char *env, *envarc;
    };
    const Case cases[] = {
        {{"Tarnvale-Prefs"}, 0, "ENV:Tarnvale.prefs", "ENVARC:Tarnvale.prefs"},
        {{"Tarnvale-Prefs", "CONFIGNUM=0"}, 0, "ENV:Tarnvale.prefs", "ENVARC:Tarnvale.prefs"},
        {{"Tarnvale-Prefs", "CONFIGNUM=-1"}, 0, "ENV:Tarnvale.prefs", "ENVARC:Tarnvale.prefs"},
        {{"Tarnvale-Prefs", "CONFIGNUM=3"}, 3, "ENV:Tarnvale.prefs3", "ENVARC:Tarnvale.prefs3"},
        // The player numbers every further instance, so the editor does too.
        {{"Tarnvale-Prefs", "CONFIGNUM=10"}, 10, "ENV:Tarnvale.prefs10", "ENVARC:Tarnvale.prefs10"},
        {{"Tarnvale-Prefs", "configNum=3"}, 0, "ENV:Tarnvale.prefs", "ENVARC:Tarnvale.prefs"},
        {{"Tarnvale-Prefs", "CONFIGNUM=3", "more"}, 0, "ENV:Tarnvale.prefs", "ENVARC:Tarnvale.prefs"},
        {{"Tarnvale-Prefs", "CONFIGNUM="}, 0, "ENV:Tarnvale.prefs", "ENVARC:Tarnvale.prefs"},
        {{"Tarnvale-Prefs", "CONFIGNUM=99999999999"}, 0, "ENV:Tarnvale.prefs", "ENVARC:Tarnvale.prefs"},
        // A start from the desktop.
        {{"Tarnvale-Prefs.info"}, 0, "ENV:Tarnvale.prefs", "ENVARC:Tarnvale.prefs"},
    };
    for (const Case &c : cases) {
        const int argc = c.argv.size() == 1 && std::string_view(c.argv[0]).ends_with(".info") ? 0 : int(c.argv.size());
        SCOPED_TRACE(c.argv.back());
        const PrefsFiles files = PrefsFileNames(argc, c.argv.data());
        EXPECT_EQ(files.Instance, c.instance);
        EXPECT_EQ(files.Env, c.env);
        EXPECT_EQ(files.Envarc, c.envarc);
    }
}

using PrefsProgramTest = PrefsEditorFixture;

// Each service and class that cannot be opened ends the start with its own
// line and 20, with everything opened before closed again.
TEST_F(PrefsProgramTest, StartupFailuresPrintTheirLineAndEndWith20)
{
    struct Case {
        const char *library; // or null for a class
        const char *cls;
        const char *item;
    };
    const Case cases[] = {
        {"intuition.library", nullptr, "intuition.library"},
        {"application.library", nullptr, "application.library"},
        {"gadtools.library", nullptr, "gadtools.library"},
        {"icon.library", nullptr, "icon.library"},
        {"locale.library", nullptr, "locale.library"},
        {nullptr, "window.class", "window.class"},
        {nullptr, "requester.class", "requester.class"},
        {nullptr, "gadgets/layout.gadget", "layout.gadget"},
        {nullptr, "gadgets/button.gadget", "button.gadget"},
        {nullptr, "gadgets/checkbox.gadget", "checkbox.gadget"},
        {nullptr, "gadgets/chooser.gadget", "chooser.gadget"},
        {nullptr, "gadgets/clicktab.gadget", "clicktab.gadget"},
        {nullptr, "gadgets/slider.gadget", "slider.gadget"},
        {nullptr, "gadgets/string.gadget", "string.gadget"},
        {nullptr, "gadgets/integer.gadget", "integer.gadget"},
        {nullptr, "gadgets/getfile.gadget", "getfile.gadget"},
        {nullptr, "images/label.image", "label.image"},
    };
    const char *libraries[] = {"intuition.library", "application.library", "gadtools.library", "icon.library",
                               "locale.library"};
    auto openCounts = [&] {
        std::vector<int> counts;
        for (const char *name : libraries) {
            exec::Library *lib = exec::OpenLibrary(name, 0);
            counts.push_back(lib ? lib->lib_OpenCnt - 1 : -1);
            exec::CloseLibrary(lib);
        }
        for (std::size_t c = 0; c < kClassCount; ++c)
            counts.push_back(testsupport::ClassOpenCount(ClassId(c)));
        return counts;
    };
    const std::vector<int> before = openCounts();
    const char *argv[] = {"Tarnvale-Prefs", nullptr};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.item);
        if (c.library)
            testsupport::SetLibraryAvailable(c.library, false);
        else
            testsupport::SetClassAvailable(c.cls, false);
        testing::internal::CaptureStdout();
        const int code = PrefsMain(1, argv);
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.library)
            testsupport::SetLibraryAvailable(c.library, true);
        else
            testsupport::SetClassAvailable(c.cls, true);
        EXPECT_EQ(code, 20);
        EXPECT_EQ(out, std::string("Error: Failed to open ") + c.item + " (version 52 or newer required)!\n");
        EXPECT_EQ(openCounts(), before) << "what was opened is closed once";
        EXPECT_FALSE(Exists("ENV:Tarnvale.prefs"));
    }
}

// Where the settings come from, and which files each way of leaving writes.
TEST_F(PrefsProgramTest, LoadsEnvThenEnvarcThenDefaultsAndWritesAsChosen)
{
    const PrefsSettings saved = ChangedPrefs(4);
    WritePrefs("ENVARC:Tarnvale.prefs", saved);
    const std::string savedBytes = testsupport::ReadFile(HostPath("ENVARC:Tarnvale.prefs"));

    // ENV: missing: the saved settings are shown; Use makes the ENV: file.
    Start();
    EXPECT_EQ(GetAttrNumber(SLIDER_Level, G(GID_Volume)), saved.Volume);
    EXPECT_EQ(GetAttr(GETFILE_Drawer, G(GID_RecPath))->text, saved.RecPath);
    Click(GID_Use);
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(testsupport::ReadFile(HostPath("ENVARC:Tarnvale.prefs")), savedBytes);
    PrefsSettings used = ReadPrefs("ENV:Tarnvale.prefs");
    EXPECT_EQ(used.Volume, saved.Volume);
    EXPECT_EQ(used.RecPath, saved.RecPath);

    // ENV: present wins over ENVARC:.
    PrefsSettings env = DefaultPrefs();
    env.Panning = 2;
    WritePrefs("ENV:Tarnvale.prefs", env);
    Start();
    EXPECT_EQ(GetAttrNumber(SLIDER_Level, G(GID_Panning)), 2);
    // Cancel, Esc, the close gadget and Quit write nothing.
    Click(GID_Cancel);
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(ReadPrefs("ENV:Tarnvale.prefs"), env);
    EXPECT_EQ(testsupport::ReadFile(HostPath("ENVARC:Tarnvale.prefs")), savedBytes);
}

TEST_F(PrefsProgramTest, WithoutFilesTheDefaultsAreShownAndSaveMakesBoth)
{
    Start({"CONFIGNUM=2"});
    EXPECT_EQ(GetAttrNumber(SLIDER_Level, G(GID_Volume)), 21);
    EXPECT_EQ(GetAttrNumber(CHOOSER_Selected, G(GID_VisSpeed)), 0);
    EXPECT_EQ(GetAttr(STRINGA_TextVal, G(GID_FilePattern))->text, "<Default>");
    Click(GID_Save);
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(ReadPrefs("ENV:Tarnvale.prefs2"), DefaultPrefs());
    EXPECT_EQ(ReadPrefs("ENVARC:Tarnvale.prefs2"), DefaultPrefs());
    EXPECT_FALSE(Exists("ENV:Tarnvale.prefs"));
    EXPECT_FALSE(Exists("ENVARC:Tarnvale.prefs"));
}

// An ENV: file that exists but cannot be read whole is passed over with a
// warning, so that Save cannot write defaults over the saved settings.
TEST_F(PrefsProgramTest, UnreadableEnvFileFallsBackToEnvarc)
{
    fs::create_directories(HostPath("ENV:Tarnvale.prefs"));
    const PrefsSettings saved = ChangedPrefs(6);
    WritePrefs("ENVARC:Tarnvale.prefs", saved);
    testing::internal::CaptureStdout();
    Start();
    EXPECT_EQ(GetAttrNumber(SLIDER_Level, G(GID_Volume)), saved.Volume);
    gui::PostCloseWindow(host_);
    EXPECT_EQ(Finish(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("could not be read"), std::string::npos) << out;
    EXPECT_EQ(ReadPrefs("ENVARC:Tarnvale.prefs"), saved);
}

TEST_F(PrefsProgramTest, AnEmptyFileGivesTheDefaults)
{
    testsupport::WriteFile(HostPath("ENV:Tarnvale.prefs"), "");
    Start();
    EXPECT_EQ(GetAttrNumber(SLIDER_Level, G(GID_Panning)), 13);
    Click(GID_Use);
    EXPECT_EQ(Finish(), 0);
    EXPECT_EQ(ReadPrefs("ENV:Tarnvale.prefs"), DefaultPrefs());
}

// A write that cannot be made is reported and leaves the old file whole.
TEST_F(PrefsProgramTest, FailedWriteIsReportedAndKeepsTheOldFile)
{
    const PrefsSettings saved = ChangedPrefs(2);
    WritePrefs("ENVARC:Tarnvale.prefs", saved);
    // The ENV: name is a drawer holding a file: it cannot be replaced.
    fs::create_directories(HostPath("ENV:Tarnvale.prefs"));
    testsupport::WriteFile(HostPath("ENV:Tarnvale.prefs") + "/keep", "x");
    testing::internal::CaptureStdout();
    Start();
    Toggle(GID_MultipleInstances);
    Click(GID_Save);
    EXPECT_EQ(Finish(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Error: Failed to write ENV:Tarnvale.prefs!"), std::string::npos) << out;
    // ENVARC: is still written after the failed ENV: write.
    PrefsSettings expected = saved;
    expected.MultipleInstances = 0;
    expected.SkinName = "<Base Skin>"; // not in its skin drawer
    EXPECT_EQ(ReadPrefs("ENVARC:Tarnvale.prefs"), expected);
    EXPECT_TRUE(fs::is_directory(HostPath("ENV:Tarnvale.prefs")));
}

} // namespace
