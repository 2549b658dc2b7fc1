#include "platform/utility/PrivateFolder.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const std::string &path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

} // namespace

// Without XDG_RUNTIME_DIR the folder under the temporary drawer is used
// only when it is a private folder of ours; a name that someone else holds
// (a link, a file, another user's folder) moves us to the next fixed name.
TEST(PrivateFolder, UsesOnlyAFolderOfOurOwn)
{
    const uid_t uid = ::geteuid();
    const std::string name = "tarnvale-" + std::to_string(uid);
    struct Case {
        const char *what;
        void (*prepare)(const fs::path &taken);
        bool movesOn;
    };
    const Case cases[] = {
        {"missing: made private", [](const fs::path &) {}, false},
        {"ours but open to others",
         [](const fs::path &taken) {
             fs::create_directory(taken);
             ::chmod(taken.c_str(), 0777);
         },
         true},
        {"a link to a folder",
         [](const fs::path &taken) {
             fs::create_directory(taken.string() + ".target");
             fs::create_directory_symlink(taken.string() + ".target", taken);
         },
         true},
        {"a file", [](const fs::path &taken) { testsupport::WriteFile(taken, "x"); }, true},
        {"another user's folder",
         [](const fs::path &taken) {
             fs::create_directory(taken);
             if (::geteuid() == 0)
                 (void)::chown(taken.c_str(), 65534, 65534);
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "another user's folder" && uid != 0)
            continue; // only root can give a folder away
        testsupport::TempDir tmp;
        const fs::path taken = tmp.Path() / name;
        c.prepare(taken);
        std::string why;
        const std::string got = utility::PrivateRuntimeFolder(tmp.Path().string(), uid, &why, "");
        const fs::path want = c.movesOn ? tmp.Path() / (name + "-1") : taken;
        EXPECT_EQ(got, want.string());
        EXPECT_EQ(ModeOf(got), 0700u);
        // Every program of the user comes to the same folder.
        EXPECT_EQ(utility::PrivateRuntimeFolder(tmp.Path().string(), uid, nullptr, ""), got);
    }
}

namespace {

// Another user's squat of all eight fixed names (links and files will do
// for a user who cannot give folders away).
void SquatFixedNames(const fs::path &tmp)
{
    const std::string base = (tmp / ("tarnvale-" + std::to_string(::geteuid()))).string();
    testsupport::WriteFile(base, "x");
    for (int n = 1; n <= 7; ++n)
        fs::create_directory_symlink(tmp, base + "-" + std::to_string(n));
}

} // namespace

// With every fixed name taken, a folder of a name nobody can guess is made
// and recorded, and every later program of the user finds it through the
// record; a record or folder that is not ours alone is not trusted.
TEST(PrivateFolder, SquattedNamesLeadToARecordedRandomFolder)
{
    const uid_t uid = ::geteuid();
    testsupport::TempDir tmp;
    testsupport::TempDir config;
    SquatFixedNames(tmp.Path());
    const std::string record = (config.Path() / "tarnvale" / "runtime-folder").string();
    std::string why;
    const std::string got = utility::PrivateRuntimeFolder(tmp.Path().string(), uid, &why, record);
    ASSERT_FALSE(got.empty()) << why;
    const std::string prefix = (tmp.Path() / ("tarnvale-" + std::to_string(uid) + "-")).string();
    EXPECT_EQ(got.rfind(prefix, 0), 0u) << got;
    EXPECT_EQ(got.size(), prefix.size() + 6) << got;
    EXPECT_EQ(ModeOf(got), 0700u);
    EXPECT_EQ(testsupport::ReadFile(record), got + "\n");
    EXPECT_EQ(ModeOf(record), 0600u);
    EXPECT_EQ(utility::PrivateRuntimeFolder(tmp.Path().string(), uid, nullptr, record), got);

    // The recorded folder opened to others: a new one, recorded anew.
    ::chmod(got.c_str(), 0777);
    const std::string second = utility::PrivateRuntimeFolder(tmp.Path().string(), uid, nullptr, record);
    EXPECT_NE(second, got);
    EXPECT_EQ(second.rfind(prefix, 0), 0u) << second;
    EXPECT_EQ(testsupport::ReadFile(record), second + "\n");

    // A record naming a folder elsewhere is not followed.
    testsupport::WriteFile(record, tmp.Path().string() + "\n");
    const std::string third = utility::PrivateRuntimeFolder(tmp.Path().string(), uid, nullptr, record);
    EXPECT_EQ(third.rfind(prefix, 0), 0u) << third;

    // A record that others may write, or that is a link, is not used at all.
    ::chmod(record.c_str(), 0666);
    EXPECT_EQ(utility::PrivateRuntimeFolder(tmp.Path().string(), uid, &why, record), "");
    EXPECT_NE(why.find("not a file of ours alone"), std::string::npos) << why;
    fs::remove(record);
    fs::create_symlink(tmp.Path() / "elsewhere", record);
    EXPECT_EQ(utility::PrivateRuntimeFolder(tmp.Path().string(), uid, &why, record), "");
}

// Programs starting together agree on one folder.
TEST(PrivateFolder, ProgramsStartingTogetherShareTheRecordedFolder)
{
    testsupport::TempDir tmp;
    testsupport::TempDir config;
    SquatFixedNames(tmp.Path());
    const std::string record = (config.Path() / "runtime-folder").string();
    std::vector<std::string> got(8);
    std::vector<std::thread> starts;
    for (std::size_t i = 0; i < got.size(); ++i)
        starts.emplace_back([&, i] { got[i] = utility::PrivateRuntimeFolder(tmp.Path().string(), ::geteuid(), nullptr, record); });
    for (auto &t : starts)
        t.join();
    ASSERT_FALSE(got[0].empty());
    for (const auto &g : got)
        EXPECT_EQ(g, got[0]);
}

TEST(PrivateFolder, SaysWhyWhenEveryNameIsTaken)
{
    testsupport::TempDir tmp;
    const std::string base = (tmp.Path() / ("tarnvale-" + std::to_string(::geteuid()))).string();
    SquatFixedNames(tmp.Path());
    std::string why;
    EXPECT_EQ(utility::PrivateRuntimeFolder(tmp.Path().string(), ::geteuid(), &why, ""), "");
    EXPECT_NE(why.find(base + ": it is not a folder"), std::string::npos) << why;
    EXPECT_NE(why.find("no record"), std::string::npos) << why;
}

// A record lost (or naming nothing of ours any more) does not make a folder
// more each start: a random folder of ours made for the lost record serves
// again. What is not ours alone is neither taken nor touched.
TEST(PrivateFolder, ALostRecordReusesTheFolderItNamed)
{
    const uid_t uid = ::geteuid();
    testsupport::TempDir tmp;
    testsupport::TempDir config;
    SquatFixedNames(tmp.Path());
    const std::string record = (config.Path() / "runtime-folder").string();
    const std::string prefix = (tmp.Path() / ("tarnvale-" + std::to_string(uid) + "-")).string();
    // Names of the random form that are not ours alone, sorted before ours.
    fs::create_directory(prefix + "000aaa");
    ::chmod((prefix + "000aaa").c_str(), 0777);
    fs::create_directory_symlink(tmp.Path(), prefix + "000bbb");
    testsupport::WriteFile(prefix + "000ccc", "x");

    const std::string made = utility::PrivateRuntimeFolder(tmp.Path().string(), uid, nullptr, record);
    ASSERT_EQ(made.rfind(prefix, 0), 0u) << made;
    testsupport::WriteFile(fs::path(made) / "kept", "x");
    const auto randomFolders = [&] {
        int n = 0;
        for (const auto &e : fs::directory_iterator(tmp.Path()))
            n += e.path().string().rfind(prefix, 0) == 0 ? 1 : 0;
        return n;
    };
    const int before = randomFolders();
    for (const char *lost : {"removed", "empty", "naming another"}) {
        SCOPED_TRACE(lost);
        fs::remove(record);
        if (std::string(lost) == "empty")
            testsupport::WriteFile(record, "");
        if (std::string(lost) == "naming another")
            testsupport::WriteFile(record, prefix + "zzzzzz\n");
        EXPECT_EQ(utility::PrivateRuntimeFolder(tmp.Path().string(), uid, nullptr, record), made);
        EXPECT_EQ(testsupport::ReadFile(record), made + "\n");
        EXPECT_EQ(randomFolders(), before);
    }
    EXPECT_TRUE(fs::exists(fs::path(made) / "kept"));
    EXPECT_EQ(ModeOf(prefix + "000aaa"), 0777u);
    EXPECT_TRUE(fs::is_symlink(prefix + "000bbb"));
    EXPECT_TRUE(fs::is_regular_file(prefix + "000ccc"));
}

namespace {

// The runtime folder as rx, the editor and the player find it, with
// XDG_RUNTIME_DIR, TMPDIR and the record pointed into a test folder.
class RuntimeFolderEnv {
public:
    explicit RuntimeFolderEnv(const std::string &xdg)
        : xdg_("XDG_RUNTIME_DIR", xdg), tmp_("TMPDIR", (dir_.Path() / "tmp").string()),
          config_("XDG_CONFIG_HOME", (dir_.Path() / "cfg").string())
    {
        fs::create_directories(dir_.Path() / "tmp");
    }
    fs::path Tmp() const { return dir_.Path() / "tmp"; }

private:
    testsupport::TempDir dir_;
    testsupport::ScopedEnv xdg_, tmp_, config_;
};

} // namespace

// A session runtime folder that cannot hold ours (missing, a file,
// read-only, another user's as after su) is passed over as an unset one
// is: the same private folder, told once. A usable one is used.
TEST(PrivateFolder, AnUnusableRuntimeFolderFallsBackAsAnUnsetOne)
{
    const uid_t uid = ::geteuid();
    testsupport::TempDir outside;
    const struct {
        const char *what;
        std::string (*make)(const fs::path &at); // the XDG_RUNTIME_DIR value
        const char *why;                        // "": the session folder is used
    } cases[] = {
        {"unset", [](const fs::path &) { return std::string(); }, ""},
        {"usable", [](const fs::path &at) { fs::create_directory(at); ::chmod(at.c_str(), 0700); return at.string(); },
         ""},
        {"missing", [](const fs::path &at) { return at.string(); }, "No such file or directory"},
        {"a file", [](const fs::path &at) { testsupport::WriteFile(at, "x"); return at.string(); }, "not a folder"},
        {"relative", [](const fs::path &) { return std::string("run/user"); }, "not an absolute name"},
        // Mode 0500: read-only for its owner, root included, whatever the
        // kernel would let root do.
        {"read-only", [](const fs::path &at) { fs::create_directory(at); ::chmod(at.c_str(), 0500); return at.string(); },
         "read-only"},
        {"another user's",
         [](const fs::path &at) {
             fs::create_directory(at);
             ::chmod(at.c_str(), 0700);
             if (::geteuid() == 0)
                 (void)::chown(at.c_str(), 65534, 65534);
             return at.string();
         },
         "belongs to user"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (std::string(c.what) == "another user's" && uid != 0)
            continue; // only root can give a folder away; read-only stands for it
        const fs::path at = outside.Path() / c.what;
        RuntimeFolderEnv env(c.make(at));
        testing::internal::CaptureStderr();
        std::string why;
        const std::string got = utility::UserRuntimeFolder(&why);
        const std::string again = utility::UserRuntimeFolder(nullptr);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(again, got) << "every program comes to the same folder";
        const bool session = std::string(c.what) == "usable";
        const fs::path fallback = env.Tmp() / ("tarnvale-" + std::to_string(uid));
        EXPECT_EQ(got, session ? (at / "tarnvale").string() : fallback.string()) << why;
        EXPECT_EQ(ModeOf(got), 0700u);
        if (*c.why == '\0') {
            EXPECT_EQ(err, "");
            continue;
        }
        // Told once, with why and where instead.
        EXPECT_NE(err.find("Tarnvale: XDG_RUNTIME_DIR "), std::string::npos) << err;
        EXPECT_NE(err.find(c.why), std::string::npos) << err;
        EXPECT_NE(err.find(fallback.string() + " serves instead"), std::string::npos) << err;
        EXPECT_EQ(err.find("XDG_RUNTIME_DIR", err.find("XDG_RUNTIME_DIR") + 1), std::string::npos) << err;
        std::error_code ec;
        EXPECT_FALSE(fs::exists(at / "tarnvale", ec));
        ::chmod(at.c_str(), 0700);
    }
}
