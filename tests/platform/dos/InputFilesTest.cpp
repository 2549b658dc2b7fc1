// Files named by outside input: only regular files within the caller's
// limit, and nothing that waits on what the name turns out to be.
#include "platform/dos/Dos.h"
#include "platform/dos/DosTestEnv.h"
#include "support/FifoRelease.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;
using dostest::DosTestEnv;

namespace {

struct InputFilesCase {
    const char *name;
    uint64_t limit;
    int32_t error; // 0: opens
};

// The kinds a hostile folder can hold, each under its own name in root.
void MakeInputFilesKinds(const fs::path &root)
{
    testsupport::WriteFile(root / "plain", "0123456789");
    fs::create_symlink(root / "plain", root / "link-to-plain");
    ASSERT_EQ(mkfifo((root / "fifo").c_str(), 0600), 0);
    fs::create_symlink(root / "fifo", root / "link-to-fifo");
    fs::create_directory(root / "drawer");
    fs::create_symlink("/dev/zero", root / "link-to-zero");
    fs::create_symlink(root / "nowhere", root / "dangling");
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string socketPath = (root / "socket").string();
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    close(s);
}

TEST(InputFilesTest, OnlyRegularFilesWithinTheLimitOpen)
{
    DosTestEnv env;
    const fs::path root = env.Root() / "kinds";
    fs::create_directory(root);
    MakeInputFilesKinds(root);
    const InputFilesCase cases[] = {
        {"plain", 10, 0},
        {"plain", 1000, 0},
        {"link-to-plain", 10, 0},
        {"plain", 9, dos::ERROR_OBJECT_TOO_LARGE},
        {"fifo", 1000, dos::ERROR_OBJECT_WRONG_TYPE},
        {"link-to-fifo", 1000, dos::ERROR_OBJECT_WRONG_TYPE},
        {"drawer", 1000, dos::ERROR_OBJECT_WRONG_TYPE},
        {"link-to-zero", UINT64_MAX, dos::ERROR_OBJECT_WRONG_TYPE},
        {"socket", 1000, dos::ERROR_OBJECT_WRONG_TYPE},
        {"missing", 1000, dos::ERROR_OBJECT_NOT_FOUND},
        {"dangling", 1000, dos::ERROR_OBJECT_NOT_FOUND},
    };
    for (const InputFilesCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = (root / c.name).string();
        uint64_t size = 99;
        dos::SetIoErr(0);
        dos::FileHandle file = dos::OpenInputFile(name, c.limit, &size);
        const std::optional<std::vector<uint8_t>> bytes = dos::ReadInputFile(name, c.limit);
        if (c.error != 0) {
            EXPECT_FALSE(file);
            EXPECT_EQ(size, 0u);
            EXPECT_FALSE(bytes);
            EXPECT_EQ(dos::IoErr(), c.error);
            continue;
        }
        ASSERT_TRUE(file);
        EXPECT_EQ(size, 10u);
        // The handle reads blocking again, as any other.
        char head[4] = {};
        EXPECT_EQ(dos::Read(file, head, sizeof head), 4);
        EXPECT_EQ(std::string(head, 4), "0123");
        ASSERT_TRUE(bytes);
        EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "0123456789");
    }
}

// What a refusal tells: the kind that stood in the way, or the size.
TEST(InputFilesTest, ARefusalSaysWhatStoodInTheName)
{
    DosTestEnv env;
    const fs::path root = env.Root() / "kinds";
    fs::create_directory(root);
    MakeInputFilesKinds(root);
    const struct {
        const char *name;
        uint64_t limit;
        const char *told; // after the path; "" for nothing to tell
    } cases[] = {
        {"fifo", 1000, " is a FIFO, not a plain file"},
        {"link-to-fifo", 1000, " is a FIFO, not a plain file"},
        {"drawer", 1000, " is a folder, not a plain file"},
        {"link-to-zero", 1000, " is a device, not a plain file"},
        {"socket", 1000, " is a socket, not a plain file"},
        {"plain", 9, " is too large (10 bytes)"},
        {"missing", 1000, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = (root / c.name).string();
        dos::SetIoErr(0);
        EXPECT_FALSE(dos::OpenInputFile(name, c.limit));
        const std::string told = dos::InputRefusal(name, dos::IoErr());
        EXPECT_EQ(told, *c.told ? name + c.told : std::string());
    }
}

// Global variables are files under ENV:; one that is a FIFO or a device is
// refused at once and says why, and ENV: is not filled with one when made.
TEST(InputFilesTest, VariablesThatAreNoPlainFilesAreRefusedAtOnce)
{
    DosTestEnv env;
    fs::create_directories(env.EnvArc());
    ASSERT_EQ(mkfifo((env.EnvArc() / "Saved").c_str(), 0600), 0);
    const std::string envDir = dos::ResolvePath("ENV:");
    ASSERT_FALSE(envDir.empty());
    EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(envDir) / "Saved")));
    ASSERT_EQ(mkfifo((fs::path(envDir) / "Charset").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", fs::path(envDir) / "AISS");
    for (const char *name : {"Charset", "AISS"}) {
        SCOPED_TRACE(name);
        std::optional<std::string> value;
        int32_t error = 0;
        char buffer[32] = "x";
        int32_t stored = 0;
        EXPECT_TRUE(testsupport::ReturnsWithoutAWriter(fs::path(envDir) / name, [&] {
            value = dos::GetVar(name, dos::GVF_GLOBAL_ONLY);
            error = dos::IoErr();
            stored = dos::GetVar(name, buffer, sizeof buffer, 0);
        }));
        EXPECT_FALSE(value);
        EXPECT_EQ(error, dos::ERROR_OBJECT_WRONG_TYPE);
        EXPECT_EQ(stored, -1);
        EXPECT_STREQ(buffer, "");
    }
    dos::SetIoErr(0);
    EXPECT_FALSE(dos::GetVar("Missing", dos::GVF_GLOBAL_ONLY));
    EXPECT_EQ(dos::IoErr(), dos::ERROR_OBJECT_NOT_FOUND);
}

// Volume names resolve as for Open; an empty file reads as no bytes.
TEST(InputFilesTest, VolumeNamesAndEmptyFiles)
{
    DosTestEnv env;
    {
        dos::FileHandle out = dos::Open("T:empty", dos::MODE_NEWFILE);
        ASSERT_TRUE(out);
    }
    const std::optional<std::vector<uint8_t>> bytes = dos::ReadInputFile("T:empty", 0);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(bytes->empty());
    EXPECT_FALSE(dos::ReadInputFile("NOSUCHVOLUME:empty", 100));
}

} // namespace
