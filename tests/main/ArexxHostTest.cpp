#include "player/main/commands/ArexxHost.h"

#include "player/main/commands/ArexxMacros.h"
#include "player/main/state/Config.h"
#include "player/main/state/DeferredFlags.h"
#include "platform/dos/Dos.h"
#include "platform/rexx/Rexx.h"
#include "support/RequiredTools.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <iterator>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kWithResult = kRXCOMM | kRXFF_RESULT;

std::string VarOf(const exec::PortReply &reply, std::string_view name)
{
    for (auto &[n, v] : reply.vars)
        if (n == name)
            return v;
    return "<unset>";
}

class ArexxHostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (exec::PublicPortDirectory().empty())
            TARNVALE_MISSING("public ports between programs (no private runtime directory)");
        ResetDeferredFlags();
        ResetConfigState();
        host_ = InitARexx("", nullptr);
        ASSERT_NE(host_, nullptr);
    }
    void TearDown() override
    {
        FreeARexx(host_);
        ResetConfigState();
    }

    // Sends one command from another thread while this one serves the port.
    exec::PortReply Send(std::string_view line, uint32_t kind = kWithResult, void (*serve)(ARexxHost *) = HandleARexx)
    {
        exec::PortReply reply;
        std::atomic<bool> done{false};
        exec::PortCallResult result = exec::PortCallResult::Failed;
        std::thread sender([&] {
            exec::PortPacket packet;
            packet.kind = kind;
            packet.command = std::string(line);
            result = exec::SendToPublicPort(host_->name, packet, reply, 30s);
            done = true;
        });
        while (!done) {
            (void)exec::WaitFor(exec::PortSignalMask(host_->port), 20ms);
            serve(host_);
        }
        sender.join();
        EXPECT_EQ(result, exec::PortCallResult::Ok) << line;
        return reply;
    }

    // Sends a command from a thread of its own that waits for its answer;
    // the caller serves the port meanwhile and joins the thread.
    std::thread SendAside(const char *command, exec::PortReply &reply, std::atomic<int> &answered)
    {
        return std::thread([this, command, &reply, &answered] {
            exec::PortPacket packet;
            packet.kind = kWithResult;
            packet.command = command;
            EXPECT_EQ(exec::SendToPublicPort(host_->name, packet, reply, 30s), exec::PortCallResult::Ok);
            ++answered;
        });
    }

    testsupport::TempDir runtime_;
    testsupport::ScopedEnv env_{"XDG_RUNTIME_DIR", runtime_.Path().string()};
    ARexxHost *host_ = nullptr;
};

TEST_F(ArexxHostTest, AnswersCommandsWithTheirCodes)
{
    struct Case {
        const char *line;
        uint32_t kind;
        int32_t rc;
        int32_t rc2;          // the number in the reply (no result asked)
        const char *rc2Var;   // RC2 set in the sender, or "<unset>"
        const char *result;
    };
    const Case cases[] = {
        {"QUIT", kWithResult, 0, 0, "<unset>", ""},
        {"VOLUME abc", kWithResult, 10, 0, "115", ""},  // bad number, from the parser
        {"VOLUME abc", kRXCOMM, 10, 115, "<unset>", ""},
        {"VOLUME", kWithResult, 10, 0, "0", ""},        // the handler's refusal
        {"VOLUME 1 2", kWithResult, 10, 0, "118", ""},  // too many arguments
        {"play", kWithResult, 20, 0, "236", ""},        // forwarded; no macro server
        {"GETTIME", kWithResult, 0, 0, "<unset>", "0 0"},
        {"GETTIME", kRXCOMM, 0, 0, "<unset>", ""},      // no result unless asked
        {"GETTITLE", kWithResult, 1, 0, "0", ""},       // nothing open: a warning, no result
        {"STATUS", kWithResult, 0, 0, "<unset>", "STOP"},
        {"GETTIME extra", kWithResult, 10, 0, "118", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        exec::PortReply reply = Send(c.line, c.kind);
        EXPECT_EQ(reply.rc, c.rc);
        EXPECT_EQ(reply.rc2, c.rc2);
        EXPECT_EQ(VarOf(reply, "RC2"), c.rc2Var);
        EXPECT_EQ(reply.result, c.result);
    }
    EXPECT_EQ(Deferred.QuitRequest, 1u);
}

// While a requester waits for the user, a script still gets its answer to
// a query at once; every other command waits, in its order, and runs once
// the requester has gone (a macro's word is forwarded as ever).
TEST_F(ArexxHostTest, WhileARequesterWaitsQueriesAreAnsweredAndOtherCommandsWaitInOrder)
{
    struct Case {
        const char *line;
        int32_t rc;
        const char *rc2Var;
        const char *result;
    };
    const Case queries[] = {
        {"STATUS", 0, "<unset>", "STOP"},
        {"GETTIME", 0, "<unset>", "0 0"},
        {"GETTIME STEM t.", 0, "<unset>", ""},
        {"play", 20, "236", ""}, // not ours: forwarded as ever
    };
    // Sent one by one: each is held before the next is sent.
    const char *const commands[] = {"VOLUME 5", "VOLUME abc", "QUIT", "VOLUME 7"};
    std::vector<std::thread> senders;
    std::vector<exec::PortReply> replies(std::size(commands));
    std::atomic<int> answered{0};
    for (std::size_t i = 0; i < std::size(commands); ++i) {
        senders.push_back(SendAside(commands[i], replies[i], answered));
        ASSERT_TRUE(testsupport::Eventually([&] {
            (void)exec::WaitFor(exec::PortSignalMask(host_->port), 20ms);
            HandleARexxWhileModal(host_);
            return ARexxCommandsHeld() == i + 1;
        }));
    }
    for (const Case &c : queries) {
        SCOPED_TRACE(c.line);
        exec::PortReply reply = Send(c.line, kWithResult, HandleARexxWhileModal);
        EXPECT_EQ(reply.rc, c.rc);
        EXPECT_EQ(VarOf(reply, "RC2"), c.rc2Var);
        EXPECT_EQ(reply.result, c.result);
    }
    EXPECT_EQ(answered.load(), 0);
    EXPECT_EQ(Deferred.QuitRequest, 0u);
    // The requester has gone: the held commands run in their order.
    HandleARexx(host_);
    for (std::thread &t : senders)
        t.join();
    EXPECT_EQ(ARexxCommandsHeld(), 0u);
    EXPECT_EQ(replies[0].rc, 0);
    EXPECT_EQ(replies[1].rc, 10);
    EXPECT_EQ(replies[2].rc, 0);
    EXPECT_EQ(replies[3].rc, 0);
    EXPECT_EQ(Deferred.QuitRequest, 1u);
    EXPECT_EQ(Config.Current.Volume, 7);
}

// While an entry opens: questions and the commands that leave what plays
// alone run at once; a command that changes the list waits for the open,
// one that changes what plays ends it; either is held, in order.
TEST_F(ArexxHostTest, WhileAnEntryOpensOnlyCommandsThatChangeWhatPlaysEndTheOpen)
{
    struct Case {
        const char *line;
        OpenServe outcome;
    };
    const Case cases[] = {
        {"STATUS", OpenServe::Served},       {"VOLUME 9", OpenServe::Served},
        {"INCVOLUME", OpenServe::Served},    {"DECVOLUME", OpenServe::Served},
        {"SELECT", OpenServe::Served},       {"RECORD OFF", OpenServe::Served},
        {"REPEAT ON", OpenServe::Served},    {"SINGLE ON", OpenServe::Served},
        {"play", OpenServe::Served},         {"ADD x.wav", OpenServe::CommandWaits},
        {"SHUFFLE", OpenServe::CommandWaits}, {"STOP", OpenServe::EndsOpen},
        {"PLAY", OpenServe::EndsOpen},       {"PAUSE", OpenServe::EndsOpen},
        {"NEXT", OpenServe::EndsOpen},       {"PREVIOUS", OpenServe::EndsOpen},
        {"OPEN x.wav", OpenServe::EndsOpen}, {"CLEAR", OpenServe::EndsOpen},
        {"SEEK 3", OpenServe::EndsOpen},     {"QUIT", OpenServe::EndsOpen},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        exec::PortReply reply;
        std::atomic<bool> done{false};
        std::thread sender([&] {
            exec::PortPacket packet;
            packet.kind = kWithResult;
            packet.command = c.line;
            EXPECT_EQ(exec::SendToPublicPort(host_->name, packet, reply, 30s), exec::PortCallResult::Ok);
            done = true;
        });
        OpenServe outcome = OpenServe::Served;
        ASSERT_TRUE(testsupport::Eventually([&] {
            (void)exec::WaitFor(exec::PortSignalMask(host_->port), 20ms);
            outcome = ServeARexxWhileOpening(host_);
            return done || outcome != OpenServe::Served;
        }));
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(done.load(), c.outcome == OpenServe::Served);
        // What stayed is held for the main loop; a host that closes answers it.
        EXPECT_EQ(ARexxCommandsHeld(), done ? 0u : 1u);
        if (!done) {
            FreeARexx(host_);
            host_ = InitARexx("", nullptr);
            ASSERT_NE(host_, nullptr);
        }
        sender.join();
        EXPECT_EQ(reply.rc, c.line == std::string("play") || c.outcome != OpenServe::Served ? 20 : 0);
    }
    EXPECT_EQ(Config.Current.Volume, 9);
}

// While an entry opens, a question is answered however many commands wait
// before it; those keep their order, and the first says what becomes of
// the open.
TEST_F(ArexxHostTest, WhileAnEntryOpensQuestionsAreAnsweredBehindHeldCommands)
{
    const char *const commands[] = {"SHUFFLE", "OPEN x.wav", "VOLUME 9"};
    const int32_t volume = Config.Current.Volume;
    std::vector<std::thread> senders;
    std::vector<exec::PortReply> replies(std::size(commands));
    std::atomic<int> answered{0};
    for (std::size_t i = 0; i < std::size(commands); ++i) {
        senders.push_back(SendAside(commands[i], replies[i], answered));
        OpenServe outcome = OpenServe::Served;
        ASSERT_TRUE(testsupport::Eventually([&] {
            (void)exec::WaitFor(exec::PortSignalMask(host_->port), 20ms);
            outcome = ServeARexxWhileOpening(host_);
            return ARexxCommandsHeld() == i + 1;
        }));
        // SHUFFLE, first, waits for the open; the OPEN behind it does not end it.
        EXPECT_EQ(outcome, OpenServe::CommandWaits);
    }
    for (int i = 0; i < 3; ++i) {
        exec::PortReply reply = Send("STATUS", kWithResult, [](ARexxHost *host) {
            EXPECT_EQ(ServeARexxWhileOpening(host), OpenServe::CommandWaits);
        });
        EXPECT_EQ(reply.result, "STOP");
    }
    // VOLUME, which an open leaves alone, kept its place behind the others.
    EXPECT_EQ(answered.load(), 0);
    EXPECT_EQ(Config.Current.Volume, volume);
    FreeARexx(host_);
    host_ = nullptr;
    for (std::thread &t : senders)
        t.join();
    for (const exec::PortReply &reply : replies)
        EXPECT_EQ(VarOf(reply, "RC2"), std::string(kHostClosingText));
}

// Commands held when the host closes are answered, not lost.
TEST_F(ArexxHostTest, HeldCommandsAreAnsweredWhenTheHostCloses)
{
    exec::PortReply reply;
    std::thread sender([&] {
        exec::PortPacket packet;
        packet.kind = kWithResult;
        packet.command = "PLAY";
        EXPECT_EQ(exec::SendToPublicPort(host_->name, packet, reply, 30s), exec::PortCallResult::Ok);
    });
    ASSERT_TRUE(testsupport::Eventually([&] {
        (void)exec::WaitFor(exec::PortSignalMask(host_->port), 20ms);
        HandleARexxWhileModal(host_);
        return ARexxCommandsHeld() == 1;
    }));
    FreeARexx(host_);
    host_ = nullptr;
    sender.join();
    EXPECT_EQ(reply.rc, 20);
    EXPECT_EQ(VarOf(reply, "RC2"), std::string(kHostClosingText));
}

TEST_F(ArexxHostTest, ResultsGoToVarAndStem)
{
    exec::PortReply stem = Send("GETTIME STEM t.");
    EXPECT_EQ(stem.rc, 0);
    EXPECT_EQ(stem.result, "");
    EXPECT_EQ(VarOf(stem, "T.SECONDS"), "0");
    EXPECT_EQ(VarOf(stem, "T.POSITION"), "0");

    exec::PortReply var = Send("GETTIME VAR x");
    EXPECT_EQ(var.result, "");
    EXPECT_EQ(VarOf(var, "X"), "0 0");

    exec::PortReply empty = Send("STATUS VAR \"\"");
    EXPECT_EQ(VarOf(empty, "RESULT"), "STOP");

    // VAR wins over STEM.
    exec::PortReply both = Send("STATUS VAR y STEM s.");
    EXPECT_EQ(VarOf(both, "Y"), "STOP");
    EXPECT_EQ(VarOf(both, "S.DRIVEMODE"), "<unset>");
}

TEST_F(ArexxHostTest, OverlongWordsAndStemsAreCut)
{
    exec::PortReply word = Send(std::string(400, 'A'));
    EXPECT_EQ(word.rc, 20);
    EXPECT_EQ(VarOf(word, "RC2"), "236");

    exec::PortReply stem = Send("GETTIME STEM " + std::string(700, 's'));
    EXPECT_EQ(stem.rc, 0);
    ASSERT_EQ(stem.vars.size(), 2u);
    for (auto &[name, value] : stem.vars)
        EXPECT_LT(name.size(), 524u);
}

TEST_F(ArexxHostTest, OtherMessagesAreRepliedUnchanged)
{
    exec::PortReply other = Send("QUIT", 0x02000000u);
    EXPECT_EQ(other.rc, 0);
    EXPECT_TRUE(other.vars.empty());
    EXPECT_EQ(Deferred.QuitRequest, 0u);
    exec::PortReply empty = Send("");
    EXPECT_EQ(empty.rc, 0);
}

TEST_F(ArexxHostTest, SecondHostTakesTheNextNameAndFiles)
{
    EXPECT_EQ(host_->name, "TARNVALE");
    EXPECT_EQ(ArexxHostRecord.instanceNumber, 0);
    ARexxHost *second = InitARexx("", nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->name, "TARNVALE.1");
    EXPECT_EQ(ArexxHostRecord.instanceNumber, 1);
    EXPECT_EQ(Config.EnvName, "ENV:Tarnvale.prefs1");
    EXPECT_EQ(Config.EnvarcName, "ENVARC:Tarnvale.prefs1");
    ARexxHost *third = InitARexx("", nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->name, "TARNVALE.2");
    EXPECT_EQ(Config.EnvName, "ENV:Tarnvale.prefs2");
    FreeARexx(third);
    FreeARexx(second);
    EXPECT_FALSE(exec::PublicPortExists("TARNVALE.1"));
}

TEST_F(ArexxHostTest, ClosingAnswersEveryQueuedCommand)
{
    exec::PortReply replies[2];
    std::thread senders[2];
    for (int i = 0; i < 2; ++i) {
        senders[i] = std::thread([&, i] {
            exec::PortPacket packet;
            packet.kind = kWithResult;
            packet.command = "PLAY";
            (void)exec::SendToPublicPort("TARNVALE", packet, replies[i], 30s);
        });
    }
    // Both commands queue; nobody serves the port until it closes.
    int queued = 0;
    while (queued < 2) {
        ASSERT_NE(exec::WaitPortFor(host_->port, 30s), nullptr);
        queued = 0;
        std::lock_guard lock(host_->port->mp_Lock);
        for (exec::Node *n = exec::GetHead(&host_->port->mp_MsgList); n; n = exec::GetSucc(n))
            ++queued;
    }
    FreeARexx(host_);
    host_ = nullptr;
    for (auto &t : senders)
        t.join();
    for (const exec::PortReply &reply : replies) {
        EXPECT_EQ(reply.rc, 20);
        EXPECT_EQ(VarOf(reply, "RC2"), "Host closing down");
    }
    EXPECT_FALSE(exec::PublicPortExists("TARNVALE"));
}

TEST_F(ArexxHostTest, SendsBetweenInstancesNeverTargetTheOwnPort)
{
    EXPECT_EQ(SendCommandToInstance("TARNVALE", "QUIT"), std::nullopt);
    EXPECT_EQ(Deferred.QuitRequest, 0u);
    EXPECT_EQ(SendCommandToInstance("TARNVALE.5", "QUIT"), std::nullopt);
}

TEST(ArexxPorts, PrivatePortsCarryNameAndPriority)
{
    exec::MsgPort *port = CreatePort("Tarnvale reply", 5);
    ASSERT_NE(port, nullptr);
    EXPECT_STREQ(port->ln_Name, "Tarnvale reply");
    EXPECT_EQ(port->ln_Pri, 5);
    EXPECT_EQ(exec::FindPort("Tarnvale reply"), nullptr);
    DeletePort(port);
    exec::MsgPort *anonymous = CreatePort(nullptr, 0);
    ASSERT_NE(anonymous, nullptr);
    EXPECT_EQ(anonymous->ln_Name, nullptr);
    DeletePort(anonymous);
    DeletePort(nullptr);
}

} // namespace

namespace {

// Unknown words run as macros of the "REXX" server, which may talk back.
class ArexxMacroTest : public ArexxHostTest {
protected:
    void SetUp() override
    {
        testsupport::WriteFile(macros_.Path() / "status.tarnvale",
                               "/* asks the player and hands back what it said */\n"
                               "OPTIONS RESULTS\n"
                               "ADDRESS TARNVALE 'STATUS'\n"
                               "RETURN 'player is' RESULT\n");
        testsupport::WriteFile(macros_.Path() / "fails.rexx", "/* a syntax error */\nSAY (\n");
        dos::DosQuit();
        dos::DosInit();
        ArexxHostTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(rexx::StartRexxServer());
    }
    void TearDown() override
    {
        ArexxHostTest::TearDown();
        rexx::StopRexxServer();
        dos::DosQuit();
    }

    testsupport::TempDir macros_;
    testsupport::ScopedEnv assigns_{"TARNVALE_ASSIGNS", "REXX=" + macros_.Path().string()};
};

TEST_F(ArexxMacroTest, MacroTalksBackAndItsResultReachesTheSender)
{
    exec::PortReply reply = Send("status");
    EXPECT_EQ(reply.rc, 0);
    EXPECT_EQ(reply.result, "player is STOP");
    EXPECT_EQ(host_->outstanding, 0);
}

TEST_F(ArexxMacroTest, FailedOrMissingMacrosAreNotImplemented)
{
    for (const char *line : {"fails", "nosuchmacro 1 2"}) {
        SCOPED_TRACE(line);
        exec::PortReply reply = Send(line);
        EXPECT_EQ(reply.rc, 20);
        EXPECT_EQ(VarOf(reply, "RC2"), "236");
    }
}

// A command word is a macro's name, looked up in the macro drawers; one
// that names a path (a drawer or a volume) is not run from there.
TEST_F(ArexxMacroTest, CommandWordsAreNamesNotPaths)
{
    const std::filesystem::path elsewhere = macros_.Path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    testsupport::WriteFile(elsewhere / "status.tarnvale", "RETURN 'ran from a path'\n");
    for (const std::string &line : {elsewhere.string() + "/status", std::string("REXX:status"),
                                   std::string("elsewhere/status"), std::string("../status")}) {
        SCOPED_TRACE(line);
        exec::PortReply reply = Send(line);
        EXPECT_EQ(reply.rc, 20);
        EXPECT_EQ(VarOf(reply, "RC2"), "236");
        EXPECT_EQ(reply.result, "");
    }
    EXPECT_EQ(Send("status").result, "player is STOP");
    EXPECT_EQ(host_->outstanding, 0);
}

TEST_F(ArexxMacroTest, ClosingWaitsForTheMacroThenAnswersTheRest)
{
    exec::PortReply waiting;
    std::thread sender([&] {
        exec::PortPacket packet;
        packet.kind = kWithResult;
        packet.command = "status";
        (void)exec::SendToPublicPort("TARNVALE", packet, waiting, 30s);
    });
    // Serve until the macro is under way, then close at once.
    while (host_->outstanding == 0) {
        (void)exec::WaitFor(exec::PortSignalMask(host_->port), 20ms);
        HandleARexx(host_);
    }
    FreeARexx(host_);
    host_ = nullptr;
    sender.join();
    // The macro's own command back was refused, but the macro ended and its
    // answer went to the waiting sender.
    EXPECT_EQ(waiting.rc, 0);
    EXPECT_EQ(waiting.result.rfind("player is", 0), 0u) << waiting.result;
}

} // namespace
