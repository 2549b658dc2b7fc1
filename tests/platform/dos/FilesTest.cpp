/*
 * Exercises file handles, deletion, locks, directory listing, pattern search and variables against
 * real files. The tests make their files through dos calls or directly at the host path that T:
 * resolves to, then check results from the other side, so both views must agree. Failing calls are
 * followed at once by IoErr, because the error code is shared state that a later call may replace.
 * Handles and locks are objects that test false once closed, unlocked or not obtained.
 */
#include "platform/dos/Dos.h"
#include "platform/dos/DosTestEnv.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;
using dostest::DosTestEnv;

namespace {

TEST(FilesTest, OpenReadWriteSeekClose)
{
    DosTestEnv env;
    {
        dos::FileHandle out = dos::Open("T:data", dos::MODE_NEWFILE);
        ASSERT_TRUE(out);
        EXPECT_EQ(dos::Write(out, "hello world", 11), 11);
        EXPECT_TRUE(dos::Close(out));
        EXPECT_FALSE(out);
    }
    dos::FileHandle in = dos::Open("t:data", dos::MODE_OLDFILE);
    ASSERT_TRUE(in);
    char buffer[32] = {};
    // Seek returns the position before the move, so this gives 0 and leaves the file at 6. Below,
    // -5 from the end of 11 bytes gives 11 and lands on 6, which the next call, moving nowhere,
    // reports.
    EXPECT_EQ(dos::Seek(in, 6, dos::OFFSET_BEGINNING), 0);
    EXPECT_EQ(dos::Read(in, buffer, sizeof buffer), 5);
    EXPECT_EQ(std::string(buffer, 5), "world");
    EXPECT_EQ(dos::Read(in, buffer, sizeof buffer), 0);
    EXPECT_EQ(dos::Seek(in, -5, dos::OFFSET_END), 11);
    EXPECT_EQ(dos::Seek(in, 0, dos::OFFSET_CURRENT), 6);
    EXPECT_EQ(dos::Seek(in, -100, dos::OFFSET_CURRENT), -1);
    EXPECT_EQ(dos::IoErr(), dos::ERROR_SEEK_ERROR);
    EXPECT_EQ(dos::Write(in, "x", 1), -1) << "MODE_OLDFILE is for reading";

    // MODE_READWRITE keeps the contents; MODE_NEWFILE cuts them.
    dos::FileHandle rw = dos::Open("T:data", dos::MODE_READWRITE);
    ASSERT_TRUE(rw);
    EXPECT_EQ(dos::Write(rw, "J", 1), 1);
    // Assigning an empty handle lets go of the open one before the file is read back through its
    // host path.
    rw = dos::FileHandle();
    EXPECT_EQ(testsupport::ReadFile(dos::ResolvePath("T:data")), "Jello world");
    dos::FileHandle cut = dos::Open("T:data", dos::MODE_NEWFILE);
    ASSERT_TRUE(cut);
    EXPECT_EQ(dos::ExamineObject("T:data")->size, 0u);

    dos::FileHandle nil = dos::Open("NIL:", dos::MODE_OLDFILE);
    ASSERT_TRUE(nil);
    EXPECT_EQ(dos::Read(nil, buffer, sizeof buffer), 0);

    EXPECT_FALSE(dos::Open("T:missing", dos::MODE_OLDFILE));
    EXPECT_EQ(dos::IoErr(), dos::ERROR_OBJECT_NOT_FOUND);
    EXPECT_FALSE(dos::Open("T:", dos::MODE_OLDFILE));
    EXPECT_EQ(dos::IoErr(), dos::ERROR_OBJECT_WRONG_TYPE);
    EXPECT_FALSE(dos::Open("NOVOLUME:x", dos::MODE_OLDFILE));
    EXPECT_EQ(dos::IoErr(), dos::ERROR_DEVICE_NOT_MOUNTED);
    EXPECT_FALSE(dos::Open("T:data", 1234));
    EXPECT_EQ(dos::IoErr(), dos::ERROR_ACTION_NOT_KNOWN);
}

TEST(FilesTest, DeleteFilesAndDrawers)
{
    DosTestEnv env;
    const std::string t = dos::ResolvePath("T:");
    fs::create_directory(t + "/drawer");
    dos::FileLock dir = dos::Lock("T:drawer", dos::SHARED_LOCK);
    ASSERT_TRUE(dir);
    EXPECT_EQ(dir.Type(), dos::EntryType::Drawer);
    testsupport::WriteFile(t + "/drawer/inner", "x");
    EXPECT_FALSE(dos::DeleteFile("T:drawer"));
    EXPECT_EQ(dos::IoErr(), dos::ERROR_DIRECTORY_NOT_EMPTY);
    EXPECT_TRUE(dos::DeleteFile("T:drawer/inner"));
    // The lock in dir is still held here; it does not keep the drawer from being deleted.
    EXPECT_TRUE(dos::DeleteFile("T:drawer"));
    EXPECT_FALSE(dos::DeleteFile("T:drawer"));
    EXPECT_EQ(dos::IoErr(), dos::ERROR_OBJECT_NOT_FOUND);
}

TEST(FilesTest, LocksNamesAndExamine)
{
    DosTestEnv env;
    const std::string t = dos::ResolvePath("T:");
    fs::create_directories(t + "/music/sub");
    testsupport::WriteFile(t + "/music/b.mp3", "12345");
    testsupport::WriteFile(t + "/music/a.mp3", "");
    // A sparse file past 4 GiB keeps its true size.
    {
        dos::FileHandle big = dos::Open("T:music/big.bin", dos::MODE_NEWFILE);
        ASSERT_TRUE(big);
        // Sets the length to 5368709120 bytes without writing data, more than 32 bits can hold.
        ASSERT_EQ(ftruncate(big.Fd(), int64_t{5} << 30), 0);
    }

    dos::FileLock lock = dos::Lock("T:music", dos::SHARED_LOCK);
    ASSERT_TRUE(lock);
    EXPECT_EQ(dos::NameFromLock(lock), fs::canonical(t + "/music").string());
    char small[8];
    EXPECT_FALSE(dos::NameFromLock(lock, small, sizeof small));
    EXPECT_EQ(dos::IoErr(), dos::ERROR_LINE_TOO_LONG);
    std::vector<char> enough(dos::NameFromLock(lock).size() + 1);
    EXPECT_TRUE(dos::NameFromLock(lock, enough.data(), enough.size()));
    EXPECT_EQ(std::string(enough.data()), dos::NameFromLock(lock));

    dos::FileLock copy = dos::Lock("T:music", dos::SHARED_LOCK);
    // UnLock empties the handle it is given; the second lock on the same drawer stays usable and
    // is examined below.
    dos::UnLock(lock);
    EXPECT_FALSE(lock);
    EXPECT_TRUE(copy);
    EXPECT_FALSE(dos::Lock("T:nothing", dos::SHARED_LOCK));
    EXPECT_EQ(dos::IoErr(), dos::ERROR_OBJECT_NOT_FOUND);

    const auto big = dos::ExamineObject("T:music/big.bin");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->size, uint64_t{5} << 30);
    EXPECT_EQ(big->type, dos::EntryType::File);
    EXPECT_EQ(big->name, "big.bin");
    const auto drawer = dos::ExamineObject(copy);
    ASSERT_TRUE(drawer);
    EXPECT_EQ(drawer->type, dos::EntryType::Drawer);
    EXPECT_EQ(drawer->name, "music");
    EXPECT_GT(drawer->date.days, 16000) << "days since 1978";
    EXPECT_FALSE(dos::ExamineObject("T:none"));

    const auto list = dos::ExamineDir("T:music");
    ASSERT_TRUE(list);
    std::vector<std::string> names;
    for (const auto &e : *list)
        names.push_back(e.name + (e.type == dos::EntryType::Drawer ? "/" : ""));
    // The entries come sorted by name and not in the order they were made: sub was made first and
    // stands last.
    EXPECT_EQ(names, (std::vector<std::string>{"a.mp3", "b.mp3", "big.bin", "sub/"}));
    EXPECT_FALSE(dos::ExamineDir("T:none"));

    // Relative names follow CurrentDir.
    dos::FileLock old = dos::CurrentDir(dos::Lock("T:music", dos::SHARED_LOCK));
    EXPECT_EQ(dos::GetCurrentDirName(), fs::canonical(t + "/music").string());
    EXPECT_EQ(dos::ExamineObject("b.mp3")->size, 5u);
    dos::FileLock back = dos::CurrentDir(std::move(old));
    EXPECT_EQ(back.Path(), fs::canonical(t + "/music").string());
    EXPECT_EQ(dos::GetCurrentDirName(), fs::current_path().string());
}

TEST(FilesTest, MatchFirstNextEnd)
{
    DosTestEnv env;
    const std::string t = dos::ResolvePath("T:");
    fs::create_directories(t + "/sub/deeper");
    for (const char *name : {"a.mp3", "B.MP3", "c.txt", "x(1).mp3", "sub/d.mp3", "sub/deeper/e.mp3", "sub/README"})
        testsupport::WriteFile(t + "/" + name, "x");

    // Runs a whole search: MatchFirst, MatchNext until it returns a nonzero code, then MatchEnd,
    // with the anchor carrying the state between calls. Drawers get a trailing slash so the lists
    // show the type.
    auto collect = [](const std::string &pattern) {
        std::vector<std::string> found;
        dos::AnchorPath anchor;
        int32_t r = dos::MatchFirst(pattern, anchor);
        while (r == 0) {
            found.push_back(anchor.fullName + (anchor.info.type == dos::EntryType::Drawer ? "/" : ""));
            r = dos::MatchNext(anchor);
        }
        dos::MatchEnd(anchor);
        return found;
    };
    using V = std::vector<std::string>;
    // Matching ignores case but sorting does not, so B.MP3 comes before a.mp3. A pattern covers
    // one folder level: sub/d.mp3 is not found here, and #?/#?.mp3 below finds it but not
    // sub/deeper/e.mp3.
    EXPECT_EQ(collect("T:#?.mp3"), (V{"T:B.MP3", "T:a.mp3", "T:x(1).mp3"}));
    EXPECT_EQ(collect("T:~(#?.#?)"), (V{"T:sub/"}));
    EXPECT_EQ(collect("T:x'(1').mp3"), (V{"T:x(1).mp3"}));
    EXPECT_EQ(collect("T:SUB/D.MP3"), (V{"T:sub/d.mp3"})) << "a literal name found whatever its case";
    EXPECT_EQ(collect("T:#?/#?.mp3"), (V{"T:sub/d.mp3"}));
    EXPECT_EQ(collect("T:sub/#?/e.mp3"), (V{"T:sub/deeper/e.mp3"}));
    // The tilde negates the group. d.mp3 falls to the first alternative and README, whatever its
    // case, to the second, so deeper is left. The host path stays in front of the result.
    EXPECT_EQ(collect(t + "/sub/~(#?.#?|#?readme#?)"), (V{t + "/sub/deeper/"}));
    EXPECT_EQ(collect("T:sub"), (V{"T:sub/"}));

    dos::AnchorPath anchor;
    // Finding nothing at all has its own code, distinct from running out after a match, which
    // MatchNext reports below.
    EXPECT_EQ(dos::MatchFirst("T:#?.flac", anchor), dos::ERROR_OBJECT_NOT_FOUND);
    EXPECT_EQ(dos::MatchFirst("T:(a", anchor), dos::ERROR_BAD_TEMPLATE);
    EXPECT_EQ(dos::MatchFirst("T:none/#?", anchor), dos::ERROR_OBJECT_NOT_FOUND);
    ASSERT_EQ(dos::MatchFirst("T:c.txt", anchor), 0);
    EXPECT_EQ(anchor.info.size, 1u);
    EXPECT_EQ(dos::MatchNext(anchor), dos::ERROR_NO_MORE_ENTRIES);
    dos::MatchEnd(anchor);

    // With sub as the current drawer the results carry no volume. The former lock goes back before
    // env ends and the T: folder is removed.
    dos::FileLock old = dos::CurrentDir(dos::Lock("T:sub", dos::SHARED_LOCK));
    EXPECT_EQ(collect("#?.mp3"), (V{"d.mp3"}));
    dos::CurrentDir(std::move(old));
}

TEST(FilesTest, Variables)
{
    DosTestEnv env;
    char buffer[8];
    EXPECT_EQ(dos::GetVar("Charset", buffer, sizeof buffer, dos::GVF_GLOBAL_ONLY), -1);
    EXPECT_EQ(dos::IoErr(), dos::ERROR_OBJECT_NOT_FOUND);
    EXPECT_STREQ(buffer, "");

    ASSERT_TRUE(dos::SetVar("Charset", "ISO-8859-15\nsecond line", 0));
    // The buffer takes 7 characters and the NUL. IoErr then gives 11, the length of the first line
    // ISO-8859-15; the second line is left out unless GVF_BINARY_VAR is set.
    EXPECT_EQ(dos::GetVar("Charset", buffer, sizeof buffer, dos::GVF_GLOBAL_ONLY), 7);
    EXPECT_STREQ(buffer, "ISO-885");
    EXPECT_EQ(dos::IoErr(), 11) << "the full length";
    EXPECT_EQ(dos::GetVar("charset", 0), std::nullopt) << "file names keep their case";
    EXPECT_EQ(dos::GetVar("Charset", dos::GVF_GLOBAL_ONLY), "ISO-8859-15");
    EXPECT_EQ(dos::GetVar("Charset", dos::GVF_GLOBAL_ONLY | dos::GVF_BINARY_VAR), "ISO-8859-15\nsecond line");
    EXPECT_FALSE(fs::exists(env.EnvArc() / "Charset"));

    // GVF_SAVE_VAR writes to ENVARC: as well as ENV: and makes the missing AppDir folder in both.
    // Without it, as for Charset above, ENVARC: stays untouched.
    ASSERT_TRUE(dos::SetVar("AppDir/Tarnvale", "/opt/tarnvale", dos::GVF_SAVE_VAR));
    EXPECT_EQ(testsupport::ReadFile(env.EnvArc() / "AppDir" / "Tarnvale"), "/opt/tarnvale");
    EXPECT_EQ(testsupport::ReadFile(dos::ResolvePath("ENV:AppDir/Tarnvale")), "/opt/tarnvale");

    // Local shadows global unless global only is asked for.
    ASSERT_TRUE(dos::SetVar("Charset", "UTF-8", dos::GVF_LOCAL_ONLY));
    // Local names ignore case, unlike global ones, which are file names.
    EXPECT_EQ(dos::GetVar("CHARSET", 0), "UTF-8");
    EXPECT_EQ(dos::GetVar("Charset", dos::GVF_GLOBAL_ONLY), "ISO-8859-15");
    EXPECT_TRUE(dos::DeleteVar("charset", dos::GVF_LOCAL_ONLY));
    EXPECT_EQ(dos::GetVar("Charset", 0), "ISO-8859-15");

    EXPECT_TRUE(dos::DeleteVar("Charset", dos::GVF_GLOBAL_ONLY));
    EXPECT_FALSE(dos::GetVar("Charset", 0));
    EXPECT_FALSE(dos::DeleteVar("Charset", dos::GVF_GLOBAL_ONLY));
    EXPECT_TRUE(dos::DeleteVar("AppDir/Tarnvale", dos::GVF_GLOBAL_ONLY | dos::GVF_SAVE_VAR));
    EXPECT_FALSE(fs::exists(env.EnvArc() / "AppDir" / "Tarnvale"));

    // Names must be plain relative paths: no empty, . or .. parts, no leading or trailing slash,
    // no volume.
    for (const char *bad : {"", "../escape", "/etc/passwd", "a//b", "ENV:x", "a/./b", "dir/"}) {
        EXPECT_FALSE(dos::SetVar(bad, "x", 0)) << bad;
        EXPECT_EQ(dos::IoErr(), dos::ERROR_INVALID_COMPONENT_NAME) << bad;
        EXPECT_FALSE(dos::GetVar(bad, 0)) << bad;
    }
    // Taken from run/tarnvale/env, ../escape would have landed here.
    EXPECT_FALSE(fs::exists(env.Root() / "run" / "tarnvale" / "escape"));
}

} // namespace
