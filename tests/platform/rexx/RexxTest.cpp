/*
 * Runs REXX macros directly, through the macro server's port and through the rx program, and
 * checks what comes back. Macros written to a temporary directory send commands to a Host task,
 * which answers with return codes, a result string or an assigned variable; the macro's own return
 * value then carries that answer to the check. A Host has to have its port before a macro
 * addresses it, and the server has to be started before a command is sent to its port.
 */
#include "platform/rexx/RexxInternal.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <cstdio>

namespace {

using testsupport::TempDir;
using testsupport::WriteFile;

// A host that answers every command on its public port: RESULT is
// "got:<command line>", and "SETVAR name value" assigns a variable instead;
// "FAIL" answers RC 10, RC2 115.
class Host {
public:
    // Returns only after the task has tried to add its port, so a macro can address the name at
    // once when Ok() is true.
    explicit Host(std::string name) : name_(std::move(name))
    {
        // The task writes this local by reference, which works because the constructor spins until
        // it is true and the task does not touch it afterwards. ok_ is stored first, so its value
        // is settled when the spin ends.
        std::atomic<bool> ready{false};
        task_ = exec::CreateTask("test host", 0, [this, &ready] {
            exec::MsgPortPtr port = exec::MakeMsgPort();
            ok_ = port && exec::AddPort(port.get(), name_);
            ready = true;
            if (!ok_)
                return;
            const uint32_t mask = exec::PortSignalMask(port.get());
            while (!(exec::Wait(mask | exec::SIGBREAKF_CTRL_C) & exec::SIGBREAKF_CTRL_C)) {
                // Empties the port on each wake, since one signal can stand for several queued
                // messages.
                while (exec::Message *m = exec::GetMsg(port.get()))
                    Serve(rexx::AsRexxMsg(m), m);
            }
            exec::RemPort(port.get());
        });
        while (!ready)
            std::this_thread::yield();
    }
    ~Host()
    {
        // The task uses this object's members, so it is told to end and waited for, up to ten
        // seconds, before they are destroyed.
        exec::Signal(task_, exec::SIGBREAKF_CTRL_C);
        (void)exec::JoinTask(task_, std::chrono::seconds(10));
    }
    bool Ok() const { return ok_; }

private:
    static void Serve(rexx::RexxMsg *msg, exec::Message *m)
    {
        // A message that is not a REXX one still gets a reply, or its sender would go on waiting.
        if (msg == nullptr)
            return exec::ReplyMsg(m);
        const std::string &cmd = msg->packet.command;
        if (cmd.rfind("SETVAR ", 0) == 0) {
            // The name starts at index 7, just after "SETVAR ". For "SETVAR T.SECONDS 7" the next
            // space is at 16, so the name is the 9 characters "T.SECONDS" and the value is
            // everything from 17, "7".
            const size_t sp = cmd.find(' ', 7);
            EXPECT_EQ(rexx::SetRexxVarFromMsg(cmd.substr(7, sp - 7), cmd.substr(sp + 1), msg), 0);
        } else if (cmd == "FAIL") {
            msg->reply.rc = 10;
            msg->reply.rc2 = 115;
        } else {
            msg->reply.result = "got:" + cmd;
        }
        // Comes last: the reply fields and the variable must be set while the macro is still
        // waiting for this message.
        exec::ReplyMsg(msg);
    }

    std::string name_;
    exec::Task *task_ = nullptr;
    std::atomic<bool> ok_{false};
};

class RexxTest : public ::testing::Test {
protected:
    // Puts a comment in front of the body, as REXX programs traditionally begin, and returns the
    // full path, which callers use as the start of a command line.
    std::string Macro(const std::string &name, const std::string &body)
    {
        const std::string path = dir_ / name;
        WriteFile(path, "/* test macro */\n" + body);
        return path;
    }

    TempDir dir_;
    // Declared after dir_ because its initializer reads that path; it is also destroyed before the
    // directory.
    testsupport::ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_.Path().string()};
};

TEST_F(RexxTest, MacroCommandsReachTheHostAndSeeItsAnswers)
{
    Host host("RXHOST");
    ASSERT_TRUE(host.Ok());
    struct Case {
        const char *body;
        // When true, the macro's value comes back as text with rc 0, so EXIT 7 gives "7". When
        // false, EXIT 7 gives rc 7 and no text, while the non-numeric 'text' still arrives as the
        // result with rc 0.
        bool wantResult;
        int rc;
        const char *result;
    };
    // An absent host acts like a failing command: RC is 20, and SIGNAL ON ERROR catches it just as
    // it catches the host's 10.
    const Case cases[] = {
        {"ADDRESS RXHOST 'HELLO a b'\nRETURN result", true, 0, "got:HELLO a b"},
        {"ADDRESS RXHOST\n'SETVAR X 42'\nRETURN x", true, 0, "42"},
        {"ADDRESS RXHOST\n'SETVAR T.SECONDS 7'\nRETURN t.seconds", true, 0, "7"},
        {"ADDRESS RXHOST\n'FAIL'\nRETURN rc rc2", true, 0, "10 115"},
        {"SIGNAL ON ERROR\nADDRESS RXHOST\n'FAIL'\nRETURN 'missed'\nERROR: RETURN 'caught' rc", true, 0, "caught 10"},
        {"ADDRESS NOSUCHHOST 'X'\nRETURN rc", true, 0, "20"},
        {"SIGNAL ON ERROR\nADDRESS NOSUCHHOST 'X'\nRETURN 'missed'\nERROR: RETURN 'caught' rc", true, 0, "caught 20"},
        {"PARSE ARG a b\nRETURN b a", true, 0, "two one"},
        {"EXIT 7", true, 0, "7"},
        {"EXIT 7", false, 7, ""},
        {"RETURN 'text'", false, 0, "text"},
    };
    int n = 0;
    for (const Case &c : cases) {
        const std::string path = Macro("m" + std::to_string(n++) + ".rexx", c.body);
        // Every case gets the arguments "one two", though only the PARSE ARG case reads them,
        // returning them swapped.
        const rexx::MacroOutcome out = rexx::RunMacro(path + " one two", "REXX", "", c.wantResult);
        EXPECT_EQ(out.rc, c.rc) << c.body;
        EXPECT_EQ(out.result, c.result) << c.body;
    }
}

TEST_F(RexxTest, MissingMacroAndBrokenMacroFail)
{
    const rexx::MacroOutcome missing = rexx::RunMacro(dir_ / "nothere", "REXX", "", true);
    EXPECT_EQ(missing.rc, 5);
    EXPECT_EQ(missing.rc2, rexx::kErrorProgramNotFound);

    // The unclosed parenthesis makes this a macro that is found but cannot run, hence rc 20 rather
    // than the 5 of a missing one.
    const rexx::MacroOutcome broken = rexx::RunMacro(Macro("bad.rexx", "x = (1 +\n"), "REXX", "", true);
    EXPECT_EQ(broken.rc, 20);
    EXPECT_NE(broken.rc2, 0);
}

TEST_F(RexxTest, MacroNameIsFoundWithExtensionInDrawerAndAssigns)
{
    Macro("hello.tarnvale", "RETURN 'ext'");
    Macro("plain.rexx", "RETURN 'rexx'");
    // Joining with an empty name leaves a trailing separator, so a bare macro name can be appended
    // directly.
    const std::string base = (dir_.Path() / "").string();
    EXPECT_EQ(rexx::FindMacro(base + "hello", "TARNVALE"), base + "hello.tarnvale");
    EXPECT_EQ(rexx::FindMacro(base + "plain", "TARNVALE"), base + "plain.rexx");
    EXPECT_EQ(rexx::FindMacro(base + "none", "TARNVALE"), "");
    // With the REXX assign pointing at the directory, "plain" is found without a path.
    testsupport::ScopedEnv assigns("TARNVALE_ASSIGNS", "REXX=" + dir_.Path().string());
    EXPECT_EQ(rexx::RunMacro("plain", "REXX", "", true).result, "rexx");
}

// Started in two halves: the port is there once the start is waited for, a
// second launch keeps the server there, and one still starting ends cleanly
// when stopped.
TEST_F(RexxTest, ServerStartedInTwoHalves)
{
    ASSERT_TRUE(rexx::LaunchRexxServer());
    EXPECT_TRUE(rexx::LaunchRexxServer()); // the same one
    ASSERT_TRUE(rexx::RexxServerReady());
    EXPECT_TRUE(exec::PublicPortExists(rexx::kServerPort));
    EXPECT_TRUE(rexx::RexxServerReady());
    rexx::StopRexxServer();
    EXPECT_FALSE(exec::PublicPortExists(rexx::kServerPort));
    EXPECT_FALSE(rexx::RexxServerReady());

    ASSERT_TRUE(rexx::LaunchRexxServer());
    // No wait for readiness here, so the stop may meet a server that is still starting; the start
    // below shows that a new one can follow.
    rexx::StopRexxServer();
    EXPECT_FALSE(exec::PublicPortExists(rexx::kServerPort));
    ASSERT_TRUE(rexx::StartRexxServer());
    rexx::StopRexxServer();
}

TEST_F(RexxTest, ServerRunsMacrosSentToItAndAnswersLater)
{
    ASSERT_TRUE(rexx::StartRexxServer());
    Host host("RXHOST2");
    // The macro runs in the server but sends its command back to the Host in this test. With
    // argument 5 it sends "PING 5" and returns "got:PING 5".
    const std::string path = Macro("srv.rexx", "PARSE ARG x\nADDRESS RXHOST2 'PING' x\nRETURN result");

    exec::PortReply reply;
    ASSERT_EQ(rexx::SendRexxCommand(rexx::kServerPort, path + " 5", reply, std::chrono::seconds(30)),
              exec::PortCallResult::Ok);
    EXPECT_EQ(reply.rc, 0);
    EXPECT_EQ(reply.result, "got:PING 5");

    // The asynchronous form: the answer comes back to our port.
    exec::MsgPortPtr port = exec::MakeMsgPort();
    exec::PortPacket packet;
    // RXFF_RESULT asks for the result string, which the check on the answer below needs.
    packet.kind = rexx::RXCOMM | rexx::RXFF_RESULT;
    packet.command = path + " 6";
    // Only the address matters: it has to come back unchanged as userData, which is how a sender
    // can match an answer to its request.
    int tag = 0;
    ASSERT_TRUE(rexx::SendRexxCommandAsync(rexx::kServerPort, packet, port.get(), &tag, std::chrono::seconds(30)));
    // Waiting leaves the message on the port, so GetMsg has to take it off before it is freed.
    exec::Message *m = exec::WaitPortFor(port.get(), std::chrono::seconds(30));
    ASSERT_NE(m, nullptr);
    (void)exec::GetMsg(port.get());
    rexx::RexxReplyMessage *answer = rexx::AsRexxReply(m);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->status, exec::PortCallResult::Ok);
    EXPECT_EQ(answer->userData, &tag);
    EXPECT_EQ(answer->reply.result, "got:PING 6");
    rexx::FreeRexxReply(answer);

    // An unknown macro comes back with a failure code, not silence.
    ASSERT_EQ(rexx::SendRexxCommand(rexx::kServerPort, "nosuchmacro", reply, std::chrono::seconds(30)),
              exec::PortCallResult::Ok);
    // The send itself reports Ok because an answer arrived; the macro's failure shows only in rc.
    EXPECT_NE(reply.rc, 0);
    rexx::CancelRexxReplies(port.get());
    rexx::StopRexxServer();
}

// rx from another process: what users and scripts do.
TEST_F(RexxTest, RxToolSendsOneCommandAndPrintsResult)
{
    Host host("RXHOST3");
    const std::string rx = std::string(TARNVALE_BUILD_DIR) + "/bin/rx";
    struct Case {
        std::string args;
        int status;
        std::string out;
    };
    // The host's RC becomes the exit status and a missing port gives 20. A result is printed with
    // a newline, and without one nothing is printed. The last case passes a macro's path in place
    // of a port and command.
    const Case cases[] = {
        {"RXHOST3 HELLO there", 0, "got:HELLO there\n"},
        {"RXHOST3 FAIL", 10, ""},
        {"NOPORT HELLO", 20, ""},
        {Macro("r.rexx", "RETURN 'from macro'"), 0, "from macro\n"},
    };
    for (const Case &c : cases) {
        const std::string cmd = rx + " " + c.args + " 2>/dev/null";
        FILE *p = popen(cmd.c_str(), "r");
        ASSERT_NE(p, nullptr);
        std::string out;
        char buf[256];
        // Reads until end of file before pclose, so that rx can finish writing and its real exit
        // status is collected.
        while (size_t n = fread(buf, 1, sizeof(buf), p))
            out.append(buf, n);
        const int status = pclose(p);
        EXPECT_EQ(WEXITSTATUS(status), c.status) << c.args;
        EXPECT_EQ(out, c.out) << c.args;
    }
}

} // namespace
