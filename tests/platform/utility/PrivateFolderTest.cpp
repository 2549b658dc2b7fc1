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
