#include "player/decoders/RexxEntry.h"

#include "platform/exec/ExecLists.h"
#include "platform/exec/ExecPorts.h"
#include "platform/exec/ExecTasks.h"
#include "platform/rexx/Rexx.h"
#include "player/decoders/FormatDetect.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char kMarker[] = "/* Tarnvale ARexx Macro */\n";

// A stand-in for the player's own port: records every command line.
class Player {
public:
    Player()
    {
        std::atomic<bool> ready{false};
        task_ = exec::CreateTask("test player", 0, [this, &ready] {
            exec::MsgPortPtr port = exec::MakeMsgPort();
            ok_ = port && exec::AddPort(port.get(), "TARNVALE");
            ready = true;
            if (!ok_)
                return;
            const uint32_t mask = exec::PortSignalMask(port.get());
            while (!(exec::Wait(mask | exec::SIGBREAKF_CTRL_C) & exec::SIGBREAKF_CTRL_C)) {
                while (exec::Message *m = exec::GetMsg(port.get())) {
                    if (rexx::RexxMsg *msg = rexx::AsRexxMsg(m)) {
                        std::lock_guard hold(lock_);
                        commands_.push_back(msg->packet.command);
                        msg->reply.result = "ok";
                    }
                    exec::ReplyMsg(m);
                }
            }
            exec::RemPort(port.get());
        });
        while (!ready)
            std::this_thread::yield();
    }
    ~Player()
    {
        exec::Signal(task_, exec::SIGBREAKF_CTRL_C);
        (void)exec::JoinTask(task_, std::chrono::seconds(10));
    }
    bool Ok() const { return ok_; }
    std::vector<std::string> Commands()
    {
        std::lock_guard hold(lock_);
        return commands_;
    }

private:
    exec::Task *task_ = nullptr;
    std::atomic<bool> ok_{false};
    std::mutex lock_;
    std::vector<std::string> commands_;
};

class RexxEntry : public ::testing::Test {
protected:
    void TearDown() override
    {
        AbortRexxEntry();
        rexx::StopRexxServer();
    }

    std::string Script(const std::string &name, const std::string &body)
    {
        const std::string path = dir_ / name;
        testsupport::WriteFile(path, kMarker + body);
        return path;
    }

    // Waits (without a time measure of its own) for the entry's answer, as
    // the play task does on its signal.
    static void WaitForEnd(std::uint32_t mask)
    {
        while (RexxEntryRunning()) {
            (void)exec::Wait(mask);
            EndRexxEntry();
        }
    }

    testsupport::TempDir dir_;
    testsupport::ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_.Path().string()};
};

} // namespace

// A marked script runs through the server and sends commands back to the
// player's port; once its answer is collected the next one can start.
TEST_F(RexxEntry, RunsAndTalksToThePlayer)
{
    Player player;
    ASSERT_TRUE(player.Ok());
    ASSERT_TRUE(rexx::StartRexxServer());
    const std::string path = Script("play.rexx", "ADDRESS TARNVALE\n'PLAY'\n'VOLUME 32'\nEXIT 0\n");
    ASSERT_EQ(DetectFileFormat(kDetectForPlay, path.c_str()), FormatIndex::Rexx);

    const std::uint32_t mask = StartRexxEntry(path.c_str());
    ASSERT_NE(mask, 0u);
    EXPECT_EQ(mask & (mask - 1), 0u); // one bit
    EXPECT_TRUE(RexxEntryRunning());
    EXPECT_EQ(StartRexxEntry(path.c_str()), 0u); // one at a time
    WaitForEnd(mask);
    EXPECT_EQ(player.Commands(), (std::vector<std::string>{"PLAY", "VOLUME 32"}));

    // A failing script ends the same way, and then another one runs.
    const std::uint32_t broken = StartRexxEntry(Script("broken.rexx", "SAY (\n").c_str());
    ASSERT_NE(broken, 0u);
    WaitForEnd(broken);
    const std::uint32_t again = StartRexxEntry(Script("again.rexx", "ADDRESS TARNVALE 'STOP'\n").c_str());
    ASSERT_NE(again, 0u);
    WaitForEnd(again);
    EXPECT_EQ(player.Commands().back(), "STOP");
}

// Without the server nothing starts; once it runs a script can start.
TEST_F(RexxEntry, NeedsTheServer)
{
    const std::string path = Script("x.rexx", "EXIT 0\n");
    EXPECT_EQ(StartRexxEntry(path.c_str()), 0u);
    EXPECT_FALSE(RexxEntryRunning());
    EndRexxEntry(); // nothing runs: nothing happens
    ASSERT_TRUE(rexx::StartRexxServer());
    const std::uint32_t mask = StartRexxEntry(path.c_str());
    ASSERT_NE(mask, 0u);
    WaitForEnd(mask);
    EXPECT_EQ(StartRexxEntry(nullptr), 0u);
    EXPECT_EQ(StartRexxEntry(""), 0u);
}

// A path with blanks would reach the server as a shorter name, which could
// be another macro: it is refused, and the other file never runs.
TEST_F(RexxEntry, PathWithBlanksIsRefused)
{
    ASSERT_TRUE(rexx::StartRexxServer());
    const std::string decoy = dir_ / "decoy-ran";
    Script("two.rexx", "CALL LINEOUT '" + decoy + "', 'ran'\n");
    std::filesystem::create_directories(dir_.Path() / "two words");
    const std::string path = Script("two words/x.rexx", "EXIT 0\n");
    EXPECT_EQ(StartRexxEntry(path.c_str()), 0u);
    EXPECT_FALSE(RexxEntryRunning());
    EXPECT_FALSE(std::filesystem::exists(decoy));
}

// Quitting while a script runs: the entry lets go at once, the script runs
// on, and its late answer touches nothing of ours.
TEST_F(RexxEntry, QuitWhileAScriptRuns)
{
    Player player;
    ASSERT_TRUE(player.Ok());
    ASSERT_TRUE(rexx::StartRexxServer());
    const std::string go = dir_ / "go";
    const std::string done = dir_ / "done";
    const std::string path = Script("wait.rexx", "DO WHILE STREAM('" + go + "', 'C', 'QUERY EXISTS') = ''\nEND\n"
                                                 "ADDRESS TARNVALE 'LATE'\nCALL LINEOUT '" + done + "', 'x'\n"
                                                 "CALL LINEOUT '" + done + "'\n");
    const std::uint32_t mask = StartRexxEntry(path.c_str());
    ASSERT_NE(mask, 0u);
    AbortRexxEntry();
    EXPECT_FALSE(RexxEntryRunning());
    // The next script entry is not blocked by the one left running.
    const std::uint32_t next = StartRexxEntry(Script("next.rexx", "ADDRESS TARNVALE 'NEXT'\n").c_str());
    ASSERT_NE(next, 0u);
    WaitForEnd(next);

    testsupport::WriteFile(go, "");
    ASSERT_TRUE(testsupport::Eventually([&] { return std::filesystem::exists(done); }, std::chrono::seconds(30)));
    const std::vector<std::string> commands = player.Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "LATE"), commands.end());
    EXPECT_NE(std::find(commands.begin(), commands.end(), "NEXT"), commands.end());
}
