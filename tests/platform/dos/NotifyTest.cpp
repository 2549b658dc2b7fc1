/*
 * Exercises file change notification end to end: a request names a file, and a change to it
 * reaches the caller as a message on a port or as a task signal. The fixture starts two requests
 * on one shared port, one for the file under test (user data 7) and one for a barrier file (99). A
 * test changes the first file, then writes the barrier and collects messages until 99 turns up.
 * That gives a definite end to the wait, so a test can also prove that nothing was sent. Both
 * files must exist before the in-place writes.
 */
#include "platform/dos/Dos.h"
#include "platform/dos/DosTestEnv.h"
#include "platform/exec/ExecPorts.h"
#include "platform/exec/ExecTasks.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;
using dostest::DosTestEnv;

namespace {

// Only against a hang: a notification normally arrives at once.
constexpr std::chrono::seconds kHangLimit{30};

// Takes the next notify message (nullptr when none came), replying it.
struct Received {
    uintptr_t userData = 0;
    dos::NotifyRequest *request = nullptr;
    uint32_t klass = 0;
};

// Waits for a message before fetching it, so an empty result means the time limit ran out and not
// merely that the port was empty for a moment.
std::optional<Received> Next(exec::MsgPort *port)
{
    if (exec::WaitPortFor(port, testsupport::HangLimit(kHangLimit)) == nullptr)
        return std::nullopt;
    auto *msg = static_cast<dos::NotifyMessage *>(exec::GetMsg(port));
    // The fields are copied out before the reply, because a replied message belongs to its sender
    // again and may no longer be read.
    Received r{msg->nm_UserData, msg->nm_NReq, msg->nm_Class};
    exec::ReplyMsg(msg);
    return r;
}

// Mode "r+" neither creates nor truncates the file: "x" written over "b\n" leaves "x\n". A missing
// file fails the assertion, which returns from this helper only, not from the calling test.
void WriteInPlace(const std::string &path, const std::string &text)
{
    std::FILE *f = std::fopen(path.c_str(), "r+");
    ASSERT_NE(f, nullptr) << path;
    std::fputs(text.c_str(), f);
    std::fclose(f);
}

// The text is complete under another name before the rename puts it in place, so the watched name
// changes in one step.
void WriteByRename(const std::string &path, const std::string &text)
{
    testsupport::WriteFile(path + ".new", text);
    fs::rename(path + ".new", path);
}

class NotifyTest : public testing::Test {
protected:
    void SetUp() override
    {
        port_ = exec::MakeMsgPort();
        ASSERT_TRUE(port_);
        envDir_ = dos::ResolvePath("ENV:");
        testsupport::WriteFile(envDir_ + "/Tarnvale.prefs", "one\n");
        testsupport::WriteFile(envDir_ + "/Barrier", "b\n");
        prefs_.nr_Name = "ENV:Tarnvale.prefs";
        prefs_.nr_UserData = 7;
        prefs_.nr_Flags = dos::NRF_SEND_MESSAGE;
        prefs_.nr_Port = port_.get();
        // Copied before either request is started, so the barrier does not inherit the state of an
        // active request.
        barrier_ = prefs_;
        barrier_.nr_Name = "ENV:Barrier";
        barrier_.nr_UserData = 99;
        ASSERT_TRUE(dos::StartNotify(&prefs_));
        ASSERT_TRUE(dos::StartNotify(&barrier_));
    }
    // Both requests hold a plain pointer to the port, so they are ended here, before the members
    // and with them the port are destroyed.
    void TearDown() override
    {
        dos::EndNotify(&prefs_);
        dos::EndNotify(&barrier_);
    }

    // Events are read in order by one thread, so once the barrier's message
    // is here every earlier change has been delivered (or dropped).
    std::vector<uintptr_t> DrainUpToBarrier()
    {
        WriteInPlace(envDir_ + "/Barrier", "x");
        std::vector<uintptr_t> seen;
        while (auto r = Next(port_.get())) {
            // The barrier's own 99 is kept in the list: {99} means no other change was reported,
            // {7, 99} exactly one.
            seen.push_back(r->userData);
            if (r->userData == 99)
                return seen;
        }
        ADD_FAILURE() << "the barrier's message never came";
        return seen;
    }

    // Declared first and so destroyed last, after the port and the requests that were used inside
    // this environment.
    DosTestEnv env_;
    exec::MsgPortPtr port_;
    std::string envDir_;
    dos::NotifyRequest prefs_;
    dos::NotifyRequest barrier_;
};

TEST_F(NotifyTest, WriteInPlaceIsSeen)
{
    WriteInPlace(envDir_ + "/Tarnvale.prefs", "two\n");
    const auto r = Next(port_.get());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->userData, 7u);
    EXPECT_EQ(r->request, &prefs_);
    EXPECT_EQ(r->klass, dos::NOTIFY_CLASS);
    EXPECT_EQ(DrainUpToBarrier(), (std::vector<uintptr_t>{99}));
}

TEST_F(NotifyTest, SaveByRenameAndDeleteAreSeen)
{
    WriteByRename(envDir_ + "/Tarnvale.prefs", "three\n");
    const auto r = Next(port_.get());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->userData, 7u);
    EXPECT_EQ(DrainUpToBarrier(), (std::vector<uintptr_t>{99})) << "one message per save";

    // The deletion alone must add one 7 ahead of the barrier.
    ASSERT_TRUE(dos::DeleteFile("ENV:Tarnvale.prefs"));
    EXPECT_EQ(DrainUpToBarrier(), (std::vector<uintptr_t>{7, 99}));

    // Other files in the drawer say nothing; a variable set by rename does.
    testsupport::WriteFile(envDir_ + "/Other", "x");
    ASSERT_TRUE(dos::SetVar("Tarnvale.prefs", "four", 0));
    EXPECT_EQ(DrainUpToBarrier(), (std::vector<uintptr_t>{7, 99}));
}

TEST_F(NotifyTest, NothingArrivesAfterEndNotify)
{
    // Changes made just before the end: whether or not the watcher has
    // delivered them yet, none may be left afterwards.
    for (int i = 0; i < 3; ++i)
        WriteInPlace(envDir_ + "/Tarnvale.prefs", "x");
    dos::EndNotify(&prefs_);
    WriteByRename(envDir_ + "/Tarnvale.prefs", "after\n");
    EXPECT_EQ(DrainUpToBarrier(), (std::vector<uintptr_t>{99}));

    // The request can be started again.
    ASSERT_TRUE(dos::StartNotify(&prefs_));
    // A second start of a running request is refused, and the write below still yields a single 7.
    EXPECT_FALSE(dos::StartNotify(&prefs_)) << "already active";
    WriteInPlace(envDir_ + "/Tarnvale.prefs", "again");
    EXPECT_EQ(DrainUpToBarrier(), (std::vector<uintptr_t>{7, 99}));
}

TEST_F(NotifyTest, SignalAndFailures)
{
    const int bit = exec::AllocSignal(-1);
    ASSERT_GE(bit, 0);
    dos::NotifyRequest signal;
    // This request gives the resolved host path where the fixture's uses the ENV: name; both must
    // see the same write.
    signal.nr_Name = envDir_ + "/Tarnvale.prefs";
    signal.nr_Flags = dos::NRF_SEND_SIGNAL;
    signal.nr_Task = exec::FindTask(nullptr);
    signal.nr_SignalNum = static_cast<uint8_t>(bit);
    ASSERT_TRUE(dos::StartNotify(&signal));
    WriteInPlace(envDir_ + "/Tarnvale.prefs", "sig");
    EXPECT_EQ(exec::WaitFor(1u << bit, testsupport::HangLimit(kHangLimit)), 1u << bit);
    dos::EndNotify(&signal);
    exec::FreeSignal(bit);
    DrainUpToBarrier(); // the message request saw the same write

    dos::NotifyRequest missing = prefs_;
    // The copy was taken from a running request. With the flag left set, the start could fail as
    // already active and not because of the path.
    missing.active = false;
    missing.nr_Name = "T:no/such/drawer/file";
    EXPECT_FALSE(dos::StartNotify(&missing));
    EXPECT_EQ(dos::IoErr(), dos::ERROR_DIR_NOT_FOUND);
    dos::NotifyRequest noPort;
    noPort.nr_Name = "ENV:x";
    noPort.nr_Flags = dos::NRF_SEND_MESSAGE;
    EXPECT_FALSE(dos::StartNotify(&noPort));
}

TEST_F(NotifyTest, QuitEndsEveryRequest)
{
    WriteInPlace(envDir_ + "/Tarnvale.prefs", "x");
    DrainUpToBarrier();
    // No barrier follows this write, so its message may be queued or still on its way when the
    // quit comes. Neither may leave anything on the port.
    WriteInPlace(envDir_ + "/Tarnvale.prefs", "y");
    dos::DosQuit();
    EXPECT_FALSE(prefs_.active);
    EXPECT_TRUE(exec::PortIsEmpty(port_.get()) || exec::GetMsg(port_.get()) == nullptr);
}

} // namespace
