/*
 * Checks how volume names such as PROGDIR:, ENV:, T: and RAM: become host paths, and what happens
 * to the folders behind them from one start to the next. Tests that touch dos state first build a
 * DosTestEnv, then resolve names and compare the answers with the file system. Where a second
 * program run is needed, DosQuit and then DosInit stand in for it, so files still found afterwards
 * outlived the first run. The last test works on path text alone.
 */
#include "platform/dos/Dos.h"
#include "platform/dos/DosTestEnv.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using dostest::DosTestEnv;

namespace {

// The record of the random runtime folder.
std::string RuntimeFolderRecordFile()
{
    // DosTestEnv points this variable at its own config folder, so the record is looked up there
    // and not in the user's real configuration.
    const char *config = std::getenv("XDG_CONFIG_HOME");
    return std::string(config ? config : "") + "/tarnvale/runtime-folder";
}

mode_t ModeOf(const std::string &path)
{
    // lstat reports on a link itself and not on its target. The mask also keeps setuid, setgid and
    // sticky, so comparing with 0700 rules those out too. If lstat fails, the zeroed st gives 0.
    struct stat st{};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

TEST(AssignTest, ProgdirIsTheProgramsDirectory)
{
    DosTestEnv env;
    const std::string dir = fs::read_symlink("/proc/self/exe").parent_path().string();
    EXPECT_EQ(dos::ResolvePath("PROGDIR:"), dir);
    EXPECT_EQ(dos::GetProgramName(), fs::read_symlink("/proc/self/exe").string());
    EXPECT_EQ(dos::ResolvePath("progdir:Tarnvale-Prefs"), dir + "/Tarnvale-Prefs");
    EXPECT_EQ(dos::ResolvePath("PROGDIR:Plugins/Flarix"), dir + "/Plugins/Flarix");
    EXPECT_EQ(dos::ResolvePath("SYS:x"), dir + "/x");
    EXPECT_EQ(dos::ResolvePath("tbimages:nav_east"), dir + "/Prefs/Presets/tbimages/nav_east");
}

TEST(AssignTest, EnvIsFilledFromEnvarcWhenFirstMade)
{
    DosTestEnv env;
    // The files must be in ENVARC: before ENV: is first resolved, since that first use makes the
    // folder and copies them. DosTestEnv does not create the tarnvale folder itself.
    fs::create_directories(env.EnvArc() / "AppDir");
    testsupport::WriteFile(env.EnvArc() / "Tarnvale.prefs", "saved\n");
    testsupport::WriteFile(env.EnvArc() / "AppDir" / "Tarnvale", "/opt/t");
    fs::create_symlink("/etc/passwd", env.EnvArc() / "link");

    const std::string envDir = dos::ResolvePath("ENV:");
    EXPECT_EQ(envDir, (env.Root() / "run" / "tarnvale" / "env").string());
    EXPECT_EQ(ModeOf(envDir), 0700u);
    EXPECT_EQ(testsupport::ReadFile(envDir + "/Tarnvale.prefs"), "saved\n");
    EXPECT_EQ(dos::GetVar("AppDir/Tarnvale", dos::GVF_GLOBAL_ONLY), "/opt/t");
    EXPECT_FALSE(fs::exists(fs::symlink_status(envDir + "/link"))) << "links are not copied";

    // Made already: a later start does not copy again.
    testsupport::WriteFile(env.EnvArc() / "Tarnvale.prefs", "changed\n");
    dos::DosQuit();
    dos::DosInit();
    // The ENV: folder under run outlives DosQuit, so its old copy still counts although ENVARC:
    // has changed.
    EXPECT_EQ(testsupport::ReadFile(dos::ResolvePath("ENV:Tarnvale.prefs")), "saved\n");
    EXPECT_EQ(dos::ResolvePath("ENVARC:Tarnvale.prefs"), (env.EnvArc() / "Tarnvale.prefs").string());
}

TEST(AssignTest, EnvWithoutRuntimeDirIsPrivateUnderTmp)
{
    DosTestEnv env("", false);
    const std::string base = (env.Root() / "tmp" / ("tarnvale-" + std::to_string(getuid()))).string();
    EXPECT_EQ(dos::ResolvePath("ENV:x"), base + "/env/x");
    EXPECT_EQ(ModeOf(base), 0700u);

    // Someone else's (or an open) directory in its place is refused: the
    // next fixed name serves, and with all of them taken a folder of a
    // random name, recorded in the user's configuration folder.
    fs::remove_all(base);
    fs::create_directories(base);
    fs::permissions(base, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
    dos::DosQuit();
    dos::DosInit();
    EXPECT_EQ(dos::ResolvePath("ENV:x"), base + "-1/env/x");
    EXPECT_EQ(ModeOf(base + "-1"), 0700u);
    // Plain files block the suffixes -1 to -7, and the folder -1 left by the previous start has to
    // go first. With base itself, eight fixed names are taken.
    for (int n = 1; n <= 7; ++n) {
        fs::remove_all(base + "-" + std::to_string(n));
        testsupport::WriteFile(base + "-" + std::to_string(n), "taken");
    }
    fs::remove_all(base);
    testsupport::WriteFile(base, "taken");
    dos::DosQuit();
    dos::DosInit();
    const std::string x = dos::ResolvePath("ENV:x");
    const std::string record = testsupport::ReadFile(RuntimeFolderRecordFile());
    ASSERT_EQ(x.rfind(base + "-", 0), 0u) << x;
    // The 7 is a hyphen plus a random part of six characters, so the folder's name ends at
    // base.size() + 7 and /env/x follows.
    EXPECT_EQ(x.size(), base.size() + 7 + std::strlen("/env/x")) << x;
    EXPECT_EQ(record, x.substr(0, base.size() + 7) + "\n");
    EXPECT_EQ(ModeOf(x.substr(0, base.size() + 7)), 0700u);
}

TEST(AssignTest, TemporaryFoldersOfKilledRunsAreRemovedAtTheNextStart)
{
    DosTestEnv env;
    const fs::path tmp = env.Root() / "tmp";
    // A process that has ended: its pid names no process now.
    const pid_t gone = fork();
    // The child leaves through _exit, so it runs no exit handlers or destructors that belong to
    // the test process.
    if (gone == 0)
        _exit(0);
    ASSERT_GT(gone, 0);
    int status = 0;
    // An ended child keeps its pid as a zombie until it is reaped; without this wait the pid would
    // still name a process.
    ASSERT_EQ(waitpid(gone, &status, 0), gone);
    const std::string deadName = "tarnvale-t-" + std::to_string(gone) + "-AbC123";
    fs::create_directories(tmp / deadName / "skin");
    testsupport::WriteFile(tmp / deadName / "skin" / "main.bmp", "x");
    const struct {
        std::string name;
        bool kept;
    } others[] = {
        {"tarnvale-t-" + std::to_string(getpid()) + "-Live00", true}, // a live run's
        {"tarnvale-t-Old123", true},                                   // no pid in it
        {"tarnvale-x-" + std::to_string(gone) + "-AbC123", true},      // not our name
    };
    for (const auto &o : others)
        fs::create_directories(tmp / o.name);
    // A link of that form is not followed or removed.
    fs::create_directories(tmp / "target");
    testsupport::WriteFile(tmp / "target" / "keep", "x");
    // The form is right and the pid is dead, so being a link is what sets this name apart from
    // deadName.
    const std::string linkName = "tarnvale-t-" + std::to_string(gone) + "-Link00";
    fs::create_directory_symlink(tmp / "target", tmp / linkName);
    // Resolving T: makes this run's own folder before the sweep, so the last check can show that
    // it survives.
    const std::string t = dos::ResolvePath("T:");

    EXPECT_EQ(dos::RemoveStaleTempFolders(), 1);
    EXPECT_FALSE(fs::exists(tmp / deadName));
    for (const auto &o : others)
        EXPECT_EQ(fs::exists(tmp / o.name), o.kept) << o.name;
    EXPECT_TRUE(fs::exists(tmp / "target" / "keep"));
    EXPECT_TRUE(fs::is_symlink(tmp / linkName));
    EXPECT_TRUE(fs::exists(t)) << "our own T: stays";
}

TEST(AssignTest, TemporaryDirectoryIsPrivateAndRemovedAtQuit)
{
    DosTestEnv env;
    const std::string t = dos::ResolvePath("T:");
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(fs::path(t).parent_path(), env.Root() / "tmp");
    EXPECT_EQ(ModeOf(t), 0700u);
    EXPECT_EQ(dos::ResolvePath("t:Tarnvale.ICYdebug"), t + "/Tarnvale.ICYdebug");
    testsupport::WriteFile(t + "/file", "x");
    // The destructor of DosTestEnv quits again, so DosQuit has to cope with two calls in a row.
    dos::DosQuit();
    EXPECT_FALSE(fs::exists(t));
}

// RAM: stands for a RAM disk: what a program writes there, a drawer too,
// outlives it for the next program to find, in the session's runtime
// folder or in the private folder that stands in for it. T: stays each
// run's own.
TEST(AssignTest, RamKeepsWhatIsWrittenThereAfterQuit)
{
    for (const bool withRuntime : {true, false}) {
        SCOPED_TRACE(withRuntime ? "runtime folder" : "no runtime folder");
        DosTestEnv env("", withRuntime);
        const fs::path base =
            withRuntime ? env.Root() / "run" / "tarnvale" : env.Root() / "tmp" / ("tarnvale-" + std::to_string(getuid()));
        const std::string ram = dos::ResolvePath("RAM:");
        EXPECT_EQ(ram, (base / "ram").string());
        EXPECT_EQ(ModeOf(ram), 0700u);
        EXPECT_TRUE(dos::AssignLate("RSRC", "RAM:"));
        EXPECT_EQ(dos::ResolvePath("RSRC:x"), ram + "/x");
        const std::string t = dos::ResolvePath("T:");
        ASSERT_FALSE(t.empty());
        EXPECT_NE(t, ram);
        fs::create_directory(ram + "/Radio");
        testsupport::WriteFile(dos::ResolvePath("RAM:Radio/rec.mp3"), "recorded");
        // This one quit must remove T: and leave the contents of RAM: alone.
        dos::DosQuit();
        EXPECT_FALSE(fs::exists(t));
        dos::DosInit();
        EXPECT_EQ(testsupport::ReadFile(dos::ResolvePath("ram:Radio/rec.mp3")), "recorded");
    }
}

TEST(AssignTest, NamesAndTheTable)
{
    // Semicolons separate name=path entries. The entry without an equals sign and the one without
    // a name are passed over, and Deep after them still counts. deep:f becomes skins:inner/f and
    // then /x/skins/inner/f.
    DosTestEnv env("Skins=/x/skins;PROGDIR=/opt/t;bad;=y;Deep=skins:inner");
    const struct {
        const char *name;
        const char *path; // "" = failure
    } cases[] = {
        {"skins:a.wsz", "/x/skins/a.wsz"},
        {"SKINS:", "/x/skins"},
        {"deep:f", "/x/skins/inner/f"},
        {"PROGDIR:Tarnvale-Prefs", "/opt/t/Tarnvale-Prefs"},
        {"NIL:", "/dev/null"},
        {"/abs/path:with/colon", "/abs/path:with/colon"},
        {"/", "/"},
        {"http://host:8000/stream", "http://host:8000/stream"},
        {"HTTPS://host/x.pls", "HTTPS://host/x.pls"},
        // Any scheme passes through, whether or not the player streams it.
        {"ftp://host/a.mp3", "ftp://host/a.mp3"},
        {"svn+ssh://host/x", "svn+ssh://host/x"},
        {"skins://x", "skins://x"},
        {"sk_ins://x", ""},
        {"relative/name.mp3", "relative/name.mp3"},
        {"UNKNOWN:x", ""},
        {"bad:x", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(dos::ResolvePath(c.name), c.path) << c.name;
    // The last case of the loop failed too, so the error is cleared to show that the code below
    // comes from this call.
    dos::SetIoErr(0);
    EXPECT_EQ(dos::ResolvePath("UNKNOWN:x"), "");
    EXPECT_EQ(dos::IoErr(), dos::ERROR_DEVICE_NOT_MOUNTED);

    EXPECT_TRUE(dos::FindAssign("skins:"));
    EXPECT_FALSE(dos::FindAssign("Fonts"));
    EXPECT_TRUE(dos::AssignPath("Fonts", "/usr/share/fonts"));
    EXPECT_EQ(dos::ResolvePath("fonts:a.ttf"), "/usr/share/fonts/a.ttf");
    EXPECT_TRUE(dos::AssignPath("Fonts", ""));
    EXPECT_FALSE(dos::FindAssign("Fonts"));
    EXPECT_FALSE(dos::AssignPath("a/b", "/x"));

    // A target need not be assigned yet, so a ring can be built: LoopA:y leads to LoopB:, that to
    // LoopA:x, and so on until resolving gives up.
    EXPECT_TRUE(dos::AssignPath("LoopA", "LoopB:"));
    EXPECT_TRUE(dos::AssignPath("LoopB", "LoopA:x"));
    EXPECT_EQ(dos::ResolvePath("LoopA:y"), "");
    EXPECT_EQ(dos::IoErr(), dos::ERROR_TOO_MANY_LEVELS);
}

TEST(AssignTest, AddPartFilePartPathPart)
{
    // The size counts the closing NUL: dir/file has 8 characters, so 9 is enough, while 8 is
    // refused and leaves dir as it was. A name with a leading slash or a volume replaces dir.
    const struct {
        const char *dir;
        const char *name;
        size_t size;
        bool ok;
        const char *result;
    } adds[] = {
        {"dir", "file", 64, true, "dir/file"},
        {"dir/", "file", 64, true, "dir/file"},
        {"PROGDIR:", "Skins", 64, true, "PROGDIR:Skins"},
        {"", "file", 64, true, "file"},
        {"dir", "", 64, true, "dir"},
        {"dir", "/abs/file", 64, true, "/abs/file"},
        {"dir", "ENV:x", 64, true, "ENV:x"},
        {"/", "etc", 64, true, "/etc"},
        {"dir", "file", 9, true, "dir/file"},
        {"dir", "file", 8, false, "dir"},
        {"dir", "/abs", 4, false, "dir"},
    };
    for (const auto &c : adds) {
        std::string dir = c.dir;
        EXPECT_EQ(dos::AddPart(dir, c.name, c.size), c.ok) << c.dir << " + " << c.name;
        EXPECT_EQ(dir, c.result) << c.dir << " + " << c.name;
        // The character buffer form must agree with the string form; the zeroed last byte keeps
        // the copy terminated.
        char buffer[64] = {};
        std::strncpy(buffer, c.dir, sizeof buffer - 1);
        EXPECT_EQ(dos::AddPart(buffer, c.name, c.size), c.ok);
        EXPECT_STREQ(buffer, c.result);
    }

    // The slash between the parts is dropped, but a root slash or a volume's colon stays, as the
    // folder would change its meaning without it: /c.mp3 gives /.
    const struct {
        const char *path;
        const char *file;
        const char *dir;
    } parts[] = {
        {"a/b/c.mp3", "c.mp3", "a/b"},
        {"c.mp3", "c.mp3", ""},
        {"/c.mp3", "c.mp3", "/"},
        {"/", "", "/"},
        {"vol:c.mp3", "c.mp3", "vol:"},
        {"vol:", "", "vol:"},
        {"vol:a/c", "c", "vol:a"},
        {"vol:/c", "c", "vol:/"},
        {"dir/", "", "dir"},
        {"http://host/x.mp3", "x.mp3", "http://host"},
        {"", "", ""},
    };
    for (const auto &c : parts) {
        EXPECT_EQ(dos::FilePart(c.path), c.file) << c.path;
        EXPECT_EQ(dos::PathPart(c.path), c.dir) << c.path;
    }
}

} // namespace
