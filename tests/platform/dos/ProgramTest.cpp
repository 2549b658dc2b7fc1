#include "platform/dos/Dos.h"
#include "platform/dos/DosTestEnv.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;
using dostest::DosTestEnv;

namespace {

const std::vector<std::string> kTrickyArguments = {
    "two words", R"(say "hi" 'there')", "*n*e**", "", "$HOME;ls|wc `id` >x", "back\\slash\ttab",
};

std::vector<std::string> SplitNul(const std::string &text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\0') {
            parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

// A generous bound only against a hang; the wait normally ends at once.
bool WaitFor(const std::function<bool()> &done)
{
    const auto deadline = std::chrono::steady_clock::now() + testsupport::HangLimit(std::chrono::seconds(30));
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(ProgramTest, RunPassesArgumentsUnchanged)
{
    DosTestEnv env;
    const std::string out = (env.Root() / "argv.out").string();
    std::vector<std::string> argv = {testsupport::TestProgramPath("ArgvDump"), out};
    argv.insert(argv.end(), kTrickyArguments.begin(), kTrickyArguments.end());
    EXPECT_EQ(dos::RunProgram(argv), 0);
    EXPECT_EQ(SplitNul(testsupport::ReadFile(out)), kTrickyArguments);
    EXPECT_FALSE(fs::exists(env.Root() / "x")) << "no shell ran";
}

TEST(ProgramTest, StartIsAsynchronousAndReapsTheChild)
{
    DosTestEnv env("Bin=" TARNVALE_TEST_BIN);
    const std::string out = (env.Root() / "async.out").string();
    std::vector<std::string> argv = {"Bin:ArgvDump", out};
    argv.insert(argv.end(), kTrickyArguments.begin(), kTrickyArguments.end());
    ASSERT_TRUE(dos::StartProgram(argv));
    ASSERT_TRUE(WaitFor([&] { return fs::exists(out); }));
    EXPECT_EQ(SplitNul(testsupport::ReadFile(out)), kTrickyArguments);
    // Reaped: no child of ours is left, not even a zombie.
    EXPECT_TRUE(WaitFor([] {
        siginfo_t info{};
        return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
    }));
}

TEST(ProgramTest, ExitCodesAndFailures)
{
    DosTestEnv env;
    const std::vector<std::string> exit3 = {"sh", "-c", "exit 3"};
    EXPECT_EQ(dos::RunProgram(exit3), 3);
    const std::vector<std::string> killed = {"sh", "-c", "kill -TERM $$"};
    EXPECT_EQ(dos::RunProgram(killed), 128 + SIGTERM);
    const std::vector<std::string> readsNil = {"sh", "-c", "read x; test -z \"$x\""};
    EXPECT_EQ(dos::RunProgram(readsNil), 0) << "standard input is NIL:";

    const std::vector<std::string> missing = {"/nonexistent/program"};
    EXPECT_EQ(dos::RunProgram(missing), -1);
    EXPECT_EQ(dos::IoErr(), dos::ERROR_OBJECT_NOT_FOUND);
    EXPECT_FALSE(dos::StartProgram(missing));
    const std::vector<std::string> noVolume = {"NOVOLUME:prog"};
    EXPECT_FALSE(dos::StartProgram(noVolume));
    EXPECT_FALSE(dos::StartProgram(std::vector<std::string>{}));
}

TEST(ProgramTest, DateStampAndDelay)
{
    const dos::DateStampValue before = dos::DateStamp();
    dos::Delay(1);
    const dos::DateStampValue after = dos::DateStamp();
    EXPECT_GT(before.days, 16000);
    EXPECT_GE(before.minute, 0);
    EXPECT_LT(before.minute, 24 * 60);
    EXPECT_LT(before.tick, 60 * dos::TICKS_PER_SECOND);
    const auto total = [](const dos::DateStampValue &d) {
        return (int64_t{d.days} * 1440 + d.minute) * 3000 + d.tick;
    };
    EXPECT_GE(total(after), total(before) + 1);
}

} // namespace
