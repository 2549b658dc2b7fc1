// The queries a starting player answers before its windows and tasks exist,
// and the ones that wait for its main loop.
#include "player/main/program/Startup.h"

#include "player/main/commands/ArexxHost.h"
#include "player/main/commands/ArexxMacros.h"
#include "player/main/state/Config.h"
#include "player/main/state/DeferredFlags.h"
#include "player/playback/PlayTask.h"
#include "platform/exec/ExecInterProcess.h"
#include "platform/exec/ExecLists.h"
#include "support/RequiredTools.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <memory>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// One command sent from a thread of its own; its answer once it is replied.
struct Sender {
    exec::PortReply reply;
    exec::PortCallResult result = exec::PortCallResult::Failed;
    std::thread thread;
};

class StartQueriesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (exec::PublicPortDirectory().empty())
            TARNVALE_MISSING("public ports between programs (no private runtime directory)");
        Main.FirstStart = false;
        Main.Args = StartArguments{};
        ResetDeferredFlags();
        ResetConfigState();
        Playback.EntryCount = 0;
        host_ = InitARexx("", nullptr);
        ASSERT_NE(host_, nullptr);
        Main.Host = host_;
        // No "start.mp3" where the start looks for one.
        kept_ = fs::current_path();
        fs::current_path(dir_.Path());
    }
    void TearDown() override
    {
        // Whatever is still queued is answered, so that every sender ends.
        while (!senders_.empty()) {
            HandleARexx(host_);
            for (auto it = senders_.begin(); it != senders_.end();) {
                if (Answered(**it)) {
                    if ((*it)->thread.joinable())
                        (*it)->thread.join();
                    it = senders_.erase(it);
                } else {
                    ++it;
                }
            }
            std::this_thread::sleep_for(1ms);
        }
        Main.Host = nullptr;
        FreeARexx(host_);
        fs::current_path(kept_);
        Main.FirstStart = false;
        Main.Args = StartArguments{};
        ResetConfigState();
    }

    int Queued()
    {
        int queued = 0;
        std::lock_guard lock(host_->port->mp_Lock);
        for (exec::Node *n = exec::GetHead(&host_->port->mp_MsgList); n; n = exec::GetSucc(n))
            ++queued;
        return queued;
    }

    // Sends line and waits until it is queued behind the ones before it.
    Sender &Queue(const std::string &line)
    {
        const int before = Queued();
        auto sender = std::make_unique<Sender>();
        Sender *s = sender.get();
        s->thread = std::thread([this, s, line] {
            exec::PortPacket packet;
            packet.kind = kRXCOMM | kRXFF_RESULT;
            packet.command = line;
            s->result = exec::SendToPublicPort(host_->name, packet, s->reply, 30s);
            std::lock_guard lock(answeredLock_);
            answered_.push_back(s);
        });
        senders_.push_back(std::move(sender));
        EXPECT_TRUE(testsupport::Eventually([&] { return Queued() > before; })) << line;
        return *s;
    }

    bool Answered(const Sender &s)
    {
        std::lock_guard lock(answeredLock_);
        return std::find(answered_.begin(), answered_.end(), &s) != answered_.end();
    }

    // Waits for the answer of s (replied already, or by a later serve).
    exec::PortReply AnswerOf(Sender &s)
    {
        EXPECT_TRUE(testsupport::Eventually([&] { return Answered(s); }));
        if (s.thread.joinable())
            s.thread.join();
        EXPECT_EQ(s.result, exec::PortCallResult::Ok);
        return s.reply;
    }

    testsupport::TempDir runtime_;
    testsupport::ScopedEnv env_{"XDG_RUNTIME_DIR", runtime_.Path().string()};
    testsupport::TempDir dir_;
    fs::path kept_;
    ARexxHost *host_ = nullptr;
    std::vector<std::unique_ptr<Sender>> senders_;
    std::mutex answeredLock_;
    std::vector<const Sender *> answered_;
};

// The queries at the head are answered; the first other message stops the
// answers, and it and all after it keep their order for the main loop.
TEST_F(StartQueriesTest, QueriesAtTheHeadAreAnsweredTheRestWaitsInOrder)
{
    Sender &status = Queue("STATUS");
    Sender &file = Queue("GETFILENAME");
    Sender &time = Queue("GETTIME");
    Sender &title = Queue("GETTRACKINFO"); // its text is set later in the start
    Sender &quit = Queue("QUIT");
    Sender &late = Queue("STATUS");
    EXPECT_TRUE(AnswerStartQueries(host_));
    EXPECT_EQ(AnswerOf(status).result, "STOP");
    EXPECT_EQ(AnswerOf(file).rc, 1);
    EXPECT_EQ(AnswerOf(time).result, "0 0");
    EXPECT_EQ(Queued(), 3);
    EXPECT_EQ(Deferred.QuitRequest, 0u);
    EXPECT_FALSE(Answered(title));
    EXPECT_FALSE(Answered(late));

    // Nothing moves while the head waits.
    EXPECT_TRUE(AnswerStartQueries(host_));
    EXPECT_EQ(Queued(), 3);

    HandleARexx(host_);
    EXPECT_EQ(AnswerOf(title).rc, 0);
    EXPECT_EQ(AnswerOf(quit).rc, 0);
    EXPECT_EQ(Deferred.QuitRequest, 1u);
    EXPECT_EQ(AnswerOf(late).result, "STOP");
    EXPECT_FALSE(AnswerStartQueries(host_));
}

// Commands that act and words that are not ours (a macro's name: the REXX
// server may not run yet) wait, whatever follows them.
TEST_F(StartQueriesTest, ActingCommandsAndMacrosWait)
{
    for (const char *line : {"QUIT", "GETTRACKINFO", "mymacro", "status"}) {
        SCOPED_TRACE(line);
        Sender &first = Queue(line);
        Sender &query = Queue("STATUS");
        EXPECT_TRUE(AnswerStartQueries(host_));
        EXPECT_FALSE(Answered(first));
        EXPECT_FALSE(Answered(query));
        EXPECT_EQ(Deferred.QuitRequest, 0u);
        HandleARexx(host_);
        (void)AnswerOf(first);
        EXPECT_EQ(AnswerOf(query).result, "STOP");
        Deferred.QuitRequest = 0;
    }
}

// Early answers only where the start opens no entry: an entry to play (or
// a "start.mp3" to find) changes every query's answer, so then all wait.
TEST_F(StartQueriesTest, AStartThatOpensAnEntryAnswersNothingEarly)
{
    struct Case {
        const char *name;
        uint32_t entries;
        bool startFile;
        bool firstStart;
        bool autoQuit;
        bool early;
    };
    const Case cases[] = {
        {"nothing to open", 0, false, false, false, true},
        {"files given", 2, false, false, false, false},
        {"start.mp3", 0, true, false, false, false},
        {"start.mp3 with AQ", 0, true, false, true, true},
        {"first start with files", 2, true, true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Playback.EntryCount = c.entries;
        Main.FirstStart = c.firstStart;
        Main.Args.AutoQuit = c.autoQuit;
        if (c.startFile)
            testsupport::WriteFile(dir_.Path() / "start.mp3", "x");
        else
            fs::remove(dir_.Path() / "start.mp3");
        Sender &status = Queue("STATUS");
        AllowStartQueries();
        AnswerQueriesDuringStart();
        EXPECT_EQ(Queued(), c.early ? 0 : 1);
        if (c.early)
            EXPECT_TRUE(testsupport::Eventually([&] { return Answered(status); }));
        else
            EXPECT_FALSE(Answered(status));
        HandleARexx(host_);
        EXPECT_EQ(AnswerOf(status).result, "STOP");
    }
    Playback.EntryCount = 0;
}

} // namespace
