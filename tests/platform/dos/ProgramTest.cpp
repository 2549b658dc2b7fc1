/*
 * Runs real child processes to check how programs are started, what they are given and how their
 * end is reported. RunProgram waits and returns an exit code, while StartProgram returns at once,
 * so those tests poll for files the child writes and then for the child to be reaped. Helper
 * programs record their arguments, the bytes handed to them or the break they received, and the
 * test compares these files. Handed bytes travel in a sealed memory file whose descriptor number
 * stands in an environment variable. The last test covers the clock and the delay.
 */
#include "platform/dos/Dos.h"
#include "platform/dos/DosTestEnv.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;
using dostest::DosTestEnv;

namespace {

// Blanks, quotes, escapes, an empty string and shell operators: each would be altered, split or
// lost if the arguments were joined into a command line and parsed again.
const std::vector<std::string> kTrickyArguments = {
    "two words", R"(say "hi" 'there')", "*n*e**", "", "$HOME;ls|wc `id` >x", "back\\slash\ttab",
};

// A zero byte ends a part rather than separating two, so "a\0\0" gives "a" and "", which keeps the
// empty argument visible. Bytes after the last zero are dropped.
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
    // The condition is tested before the clock, so one that already holds succeeds without any
    // sleep.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool NoChildLeft()
{
    siginfo_t info{};
    // WNOWAIT leaves an ended child waitable, so this check cannot take the exit status away from
    // the code that should reap it. A running child or a zombie makes the call succeed; only
    // ECHILD means that none is left.
    return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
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
    // The assign makes "Bin:" stand for the directory of test programs, so this start also goes
    // through volume name resolution.
    DosTestEnv env("Bin=" TARNVALE_TEST_BIN);
    const std::string out = (env.Root() / "async.out").string();
    std::vector<std::string> argv = {"Bin:ArgvDump", out};
    argv.insert(argv.end(), kTrickyArguments.begin(), kTrickyArguments.end());
    ASSERT_TRUE(dos::StartProgram(argv));
    ASSERT_TRUE(WaitFor([&] { return fs::exists(out); }));
    EXPECT_EQ(SplitNul(testsupport::ReadFile(out)), kTrickyArguments);
    // Reaped: no child of ours is left, not even a zombie.
    EXPECT_TRUE(WaitFor(NoChildLeft));
}

TEST(ProgramTest, ExitCodesAndFailures)
{
    DosTestEnv env;
    const std::vector<std::string> exit3 = {"sh", "-c", "exit 3"};
    EXPECT_EQ(dos::RunProgram(exit3), 3);
    const std::vector<std::string> killed = {"sh", "-c", "kill -TERM $$"};
    // Death by a signal is reported the way shells do it: SIGTERM is 15, so the result is 143.
    EXPECT_EQ(dos::RunProgram(killed), 128 + SIGTERM);
    // With an empty standard input the read meets the end of file at once, x stays empty and the
    // test exits with 0.
    const std::vector<std::string> readsNil = {"sh", "-c", "read x; test -z \"$x\""};
    EXPECT_EQ(dos::RunProgram(readsNil), 0) << "standard input is NIL:";

    const std::vector<std::string> missing = {"/nonexistent/program"};
    // -1 lies outside the exit codes 0 to 255, so a program that could not be started is told
    // apart from one that failed.
    EXPECT_EQ(dos::RunProgram(missing), -1);
    EXPECT_EQ(dos::IoErr(), dos::ERROR_OBJECT_NOT_FOUND);
    EXPECT_FALSE(dos::StartProgram(missing));
    const std::vector<std::string> noVolume = {"NOVOLUME:prog"};
    EXPECT_FALSE(dos::StartProgram(noVolume));
    EXPECT_FALSE(dos::StartProgram(std::vector<std::string>{}));
}

// What a started program is handed arrives whole (every byte value, line
// ends and zero bytes among them), and a second take finds nothing.
TEST(ProgramTest, HandedBytesReachTheStartedProgramOnce)
{
    DosTestEnv env;
    std::string bytes;
    // 7 and 256 share no factor, so every 256 steps pass through all byte values: 0, 7, ... 252,
    // then 259, which wraps to 3.
    for (int i = 0; i < 300000; ++i)
        bytes += static_cast<char>(i * 7);
    const std::string peer = testsupport::TestProgramPath("StartedPeer");
    const struct {
        const char *name;
        std::string handed;
        std::string want;
    } cases[] = {
        {"whole", bytes, bytes},
        {"none", "", "<none>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string out = (env.Root() / c.name).string();
        const std::vector<std::string> argv{peer, "handed", out};
        ASSERT_TRUE(dos::StartProgram(argv, dos::ProgramStart{dos::ProgramOutput::Inherit, false, c.handed}));
        ASSERT_TRUE(WaitFor([&] { return fs::exists(out); }));
        // Compared inside EXPECT_TRUE so that a failure prints 40 bytes and not two texts of
        // 300000.
        EXPECT_TRUE(testsupport::ReadFile(out) == c.want) << testsupport::ReadFile(out).substr(0, 40);
        // Reaped before the service ends with the test.
        EXPECT_TRUE(WaitFor(NoChildLeft));
    }
}

// Only the sealed memory file a starter makes is taken (and closed); what
// else the variable may name is neither read nor closed.
TEST(ProgramTest, OnlyASealedMemoryFileIsTakenAsHandedBytes)
{
    DosTestEnv env;
    const auto memoryFile = [](bool sealed) {
        const int fd = static_cast<int>(memfd_create("handed-test", MFD_CLOEXEC | MFD_ALLOW_SEALING));
        EXPECT_EQ(write(fd, "abc", 3), 3);
        if (sealed) {
            // The seals fix both size and contents, and F_SEAL_SEAL fixes the set of seals itself.
            EXPECT_EQ(fcntl(fd, F_ADD_SEALS, F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE), 0);
        }
        return fd;
    };
    testsupport::WriteFile(env.Root() / "plain", "abc");
    const struct {
        const char *name;
        int fd;
        // The limit is inclusive: the three bytes "abc" pass with 3 and are refused with 2. A
        // refused sealed file is still closed.
        std::uint64_t limit;
        std::optional<std::string> want;
        bool closed;
    } cases[] = {
        {"sealed", memoryFile(true), 3, "abc", true},
        {"larger than the limit", memoryFile(true), 2, std::nullopt, true},
        {"not sealed", memoryFile(false), 3, std::nullopt, false},
        {"a plain file", open((env.Root() / "plain").c_str(), O_RDONLY | O_CLOEXEC), 3, std::nullopt, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ScopedEnv named("TARNVALE_HANDED_FD", std::to_string(c.fd));
        EXPECT_EQ(dos::TakeHandedBytes(c.limit), c.want);
        EXPECT_EQ(std::getenv("TARNVALE_HANDED_FD"), nullptr) << "taken once";
        // F_GETFD fails on a descriptor that is no longer open, which shows whether the call
        // closed it. Those left open are closed here.
        EXPECT_EQ(fcntl(c.fd, F_GETFD) < 0, c.closed);
        if (!c.closed)
            close(c.fd);
    }
    // An empty text, a word, a negative number and a number with a tail: none names a descriptor,
    // so nothing may be taken.
    for (const char *text : {"", "abc", "-3", "3x"}) {
        testsupport::ScopedEnv named("TARNVALE_HANDED_FD", text);
        EXPECT_EQ(dos::TakeHandedBytes(3), std::nullopt) << text;
    }
    EXPECT_EQ(dos::TakeHandedBytes(3), std::nullopt);
}

// A program started tied to its starter gets the break when the starter is
// killed; its sibling started untied runs on.
TEST(ProgramTest, ATiedProgramEndsWithItsStarter)
{
    DosTestEnv env;
    const std::string peer = testsupport::TestProgramPath("StartedPeer");
    const std::string out = (env.Root() / "peer").string();
    const pid_t starter = fork();
    if (starter == 0) {
        execl(peer.c_str(), peer.c_str(), "starter", out.c_str(), static_cast<char *>(nullptr));
        // Reached only if execl fails. _exit leaves without running the test program's own cleanup
        // a second time in the forked copy.
        _exit(127);
    }
    ASSERT_GT(starter, 0);
    // All three files must be there before the kill, otherwise the starter could die before it has
    // started both programs. The result is asserted only after the starter has been killed and
    // reaped, so a timeout leaves no starter behind.
    const bool started = WaitFor([&] {
        return fs::exists(out) && fs::exists(out + ".tied.pid") && fs::exists(out + ".free.pid");
    });
    kill(starter, SIGKILL);
    waitpid(starter, nullptr, 0);
    ASSERT_TRUE(started);
    const pid_t untied = static_cast<pid_t>(std::stol(testsupport::ReadFile(out + ".free.pid")));
    EXPECT_TRUE(WaitFor([&] { return testsupport::ReadFile(out + ".tied") == "break"; }));
    EXPECT_FALSE(fs::exists(out + ".free"));
    // A successful kill shows the process still exists, and the same signal ends it so that it
    // does not outlive the test.
    ASSERT_EQ(kill(untied, SIGTERM), 0) << "the untied one runs on";
    EXPECT_TRUE(WaitFor([&] { return testsupport::ReadFile(out + ".free") == "break"; }));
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
        // Days, minutes and ticks are joined into one count so that a midnight between the stamps
        // does no harm. 16000 days alone are 69120000000 ticks, hence the 64-bit arithmetic.
        return (int64_t{d.days} * 1440 + d.minute) * 3000 + d.tick;
    };
    EXPECT_GE(total(after), total(before) + 1);
}

} // namespace
