#include "platform/utility/PrivateFolder.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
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
        const std::string got = utility::PrivateRuntimeFolder(tmp.Path().string(), uid, &why);
        const fs::path want = c.movesOn ? tmp.Path() / (name + "-1") : taken;
        EXPECT_EQ(got, want.string());
        EXPECT_EQ(ModeOf(got), 0700u);
        // Every program of the user comes to the same folder.
        EXPECT_EQ(utility::PrivateRuntimeFolder(tmp.Path().string(), uid, nullptr), got);
    }
}

TEST(PrivateFolder, SaysWhyWhenEveryNameIsTaken)
{
    testsupport::TempDir tmp;
    const std::string base = (tmp.Path() / ("tarnvale-" + std::to_string(::geteuid()))).string();
    testsupport::WriteFile(base, "x");
    for (int n = 1; n <= 7; ++n)
        fs::create_directory_symlink(tmp.Path(), base + "-" + std::to_string(n));
    std::string why;
    EXPECT_EQ(utility::PrivateRuntimeFolder(tmp.Path().string(), ::geteuid(), &why), "");
    EXPECT_NE(why.find(base + ": it is not a folder"), std::string::npos) << why;
}
