/*
 * Checks tasks, signals, ports, semaphores, lists, memory and libraries by calling them as a
 * program would, with the test's own thread acting as one task and short-lived tasks or threads as
 * the others. Signals belong to a task, so several tests first clear what an earlier one may have
 * left pending on the shared test thread. Helper tasks run lambdas that capture the test's locals
 * by reference: flags polled while both sides run are atomic, and plain results are read after the
 * join. Tests that call ExecInit end with ExecQuit, because both change state of the whole
 * process.
 */
#include "platform/exec/ExecInternal.h"

#include "support/TestSupport.h"
#include "support/PlatformSeams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <cstring>
#include <string>

using namespace exec;
using namespace std::chrono_literals;

namespace {

// A task that runs `entry` and is joined when the holder goes.
struct ScopedTask {
    // task is null when CreateTask fails, which is why the destructor tests it before joining.
    explicit ScopedTask(std::string_view name, TaskEntry entry) : task(CreateTask(name, 0, std::move(entry))) {}
    // Declare the holder after the locals its lambda captures: it is then destroyed first, and the
    // join here ends the task before those locals go.
    ~ScopedTask()
    {
        // A test that joins the task itself sets the member to null afterwards, or this would join
        // the same handle twice.
        if (task) {
            EXPECT_TRUE(JoinTask(task, 30s));
        }
    }
    Task *task;
};

// Waits (without a timed test) until `task` is blocked on its signals: the
// caller only needs the signal to be sent at some point, so polling is fine.
bool WaitUntil(const std::function<bool()> &cond)
{
    // 30000 rounds of at least 1 ms each give 30 s or more before false. cond is tried before the
    // first sleep, so a condition that already holds costs no delay.
    for (int i = 0; i < 30000; ++i) {
        if (cond()) {
            return true;
        }
        std::this_thread::sleep_for(1ms);
    }
    return false;
}

} // namespace

// --- signals ---------------------------------------------------------------

struct WaitCase {
    // Bits the calling task sends itself before it waits. They must share at least one bit with
    // mask, or Wait would block for good.
    uint32_t pending;
    uint32_t mask;
    // Equals pending & mask.
    uint32_t returned;
    // Equals pending & ~mask: what Wait must leave for a later call.
    uint32_t left;
};

class WaitTable : public ::testing::TestWithParam<WaitCase> {};

// Signals the calling task and then waits in the same thread, which works because a sent bit stays
// pending until a wait takes it. In the third row 0x00031000 is pending and the mask is
// 0x00011000: Wait returns 0x00011000 and 0x00020000 stays behind.
TEST_P(WaitTable, ReturnsAndClearsExactlyTheReceivedBitsOfTheMask)
{
    const WaitCase c = GetParam();
    // The second argument selects the bits to change and the first gives their new values, so this
    // clears the whole set. The call returns the set as it was before, which the last check here
    // uses to read what is left.
    SetSignal(0, 0xFFFFFFFFu);
    Signal(FindTask(nullptr), c.pending);
    EXPECT_EQ(Wait(c.mask), c.returned);
    EXPECT_EQ(SetSignal(0, 0xFFFFFFFFu), c.left);
}

// The last row waits for three bits of which two are pending: Wait returns those two at once and
// does not hold out for the third.
INSTANTIATE_TEST_SUITE_P(Signals, WaitTable,
                         ::testing::Values(WaitCase{0x00010000, 0x00010000, 0x00010000, 0},
                                           WaitCase{0x00030000, 0x00010000, 0x00010000, 0x00020000},
                                           WaitCase{0x00031000, 0x00011000, 0x00011000, 0x00020000},
                                           WaitCase{0x80000001, 0xFFFFFFFF, 0x80000001, 0},
                                           WaitCase{0x00050000, 0x00070000, 0x00050000, 0}));

TEST(Signals, ZeroMaskReturnsAtOnceAndTimedWaitReportsNothing)
{
    SetSignal(0, 0xFFFFFFFFu);
    Signal(FindTask(nullptr), 0x00100000);
    // No signal could ever satisfy an empty mask, so Wait has to return 0 here instead of
    // blocking.
    EXPECT_EQ(Wait(0), 0u);
    // Bit 21 is not sent, so this runs into its 1 ms limit; 0 is how a timed wait reports that.
    EXPECT_EQ(WaitFor(0x00200000, 1ms), 0u);
    // Bit 20 is still pending, so neither wait took a bit outside its mask. The same call clears
    // it for the tests that follow.
    EXPECT_EQ(SetSignal(0, 0x00100000), 0x00100000u);
}

TEST(Signals, AllocSignalHandsOutEachUserBitOnceAndStartsItCleared)
{
    std::vector<int> bits;
    SetSignal(0, 0xFFFFFFFFu);
    // Runs in a task of its own, so using up its signal bits leaves those of the test thread
    // alone.
    ScopedTask t("alloc", [&bits] {
        // Sets the upper 16 bits before they are allocated; a bit that AllocSignal did not clear
        // would show up in the check after the loop.
        Signal(FindTask(nullptr), 0xFFFF0000u);
        // -1 asks for whichever bit is free, and a negative answer means none is left, which ends
        // the loop.
        for (int b; (b = AllocSignal(-1)) >= 0;) {
            bits.push_back(b);
        }
        // An empty change mask alters nothing, so this just reads the pending set.
        EXPECT_EQ(SetSignal(0, 0), 0u); // every new bit started cleared
        EXPECT_EQ(AllocSignal(12), -1);  // the break bit is reserved
        // Once freed, bit 20 can be asked for by number; asking again while it is taken gives -1.
        FreeSignal(20);
        EXPECT_EQ(AllocSignal(20), 20);
        EXPECT_EQ(AllocSignal(20), -1);
    });
    // bits is a plain vector filled by the task, so it may be read only after this join.
    EXPECT_TRUE(JoinTask(t.task, 30s));
    t.task = nullptr;
    // The 16 bits are 16 to 31, the half that the Signal call in the task had set.
    ASSERT_EQ(bits.size(), 16u);
    for (int b : bits) {
        EXPECT_GE(b, 16);
    }
}

TEST(Signals, SignalWakesAWaitingTaskOnlyForItsMask)
{
    std::atomic<uint32_t> got{0};
    std::atomic<bool> ready{false};
    ScopedTask t("waiter", [&] {
        ready = true;
        got = Wait(SIGBREAKF_CTRL_C | 0x00010000u);
    });
    // ready says that the task runs, not that it is already waiting. That is enough, as a signal
    // sent before the wait stays pending and ends it.
    ASSERT_TRUE(WaitUntil([&] { return ready.load(); }));
    Signal(t.task, 0x00020000u); // not in the mask: stays pending
    Signal(t.task, SIGBREAKF_CTRL_C);
    ASSERT_TRUE(JoinTask(t.task, 30s));
    t.task = nullptr;
    // The result holds just the break bit: the other bit sent was outside the mask and must not be
    // reported.
    EXPECT_EQ(got.load(), SIGBREAKF_CTRL_C);
}

TEST(Tasks, FindByNameAndPriorityAndCallingTask)
{
    std::atomic<bool> go{false};
    // Written by the task and compared after the join, so it needs no atomic.
    Task *self = nullptr;
    ScopedTask t("Tarnvale PlayTask with a long name", [&] {
        self = FindTask(nullptr);
        Wait(SIGBREAKF_CTRL_C);
    });
    ASSERT_NE(t.task, nullptr);
    // The lookup goes by the full name, although Linux keeps only 15 characters for the thread
    // itself.
    EXPECT_EQ(FindTask("Tarnvale PlayTask with a long name"), t.task);
    EXPECT_EQ(TaskName(t.task), "Tarnvale PlayTask with a long name");
    // SetTaskPri returns the priority it replaces: first the 0 given at creation, then the 5 set
    // here.
    EXPECT_EQ(SetTaskPri(t.task, 5), 0);
    EXPECT_EQ(SetTaskPri(t.task, -1), 5);
    EXPECT_EQ(FindTask("no such task"), nullptr);
    // The task still sits in its Wait, so this join times out. A failed join leaves the handle
    // valid: it is signalled and joined again below.
    EXPECT_FALSE(JoinTask(t.task, 1ms));
    EXPECT_FALSE(TaskHasEnded(t.task));
    Signal(t.task, SIGBREAKF_CTRL_C);
    ASSERT_TRUE(JoinTask(t.task, 30s));
    EXPECT_EQ(self, t.task);
    t.task = nullptr;
    // A joined task is no longer found by name.
    EXPECT_EQ(FindTask("Tarnvale PlayTask with a long name"), nullptr);
    (void)go;
}

struct ThreadNameCase {
    const char *given;
    const char *shown; // what the system keeps
};

class ThreadNameTable : public ::testing::TestWithParam<ThreadNameCase> {};

// Linux keeps 15 characters and a terminator for a thread name: "Tarnvale HTTP-Streaming" is cut
// after 9 + 6 characters to "Tarnvale HTTP-S".
TEST_P(ThreadNameTable, TasksCarryTheirNameCutToWhatLinuxKeeps)
{
    const ThreadNameCase &tc = GetParam();
    std::string shown;
    std::string renamed;
    ScopedTask t(tc.given, [&] {
        // pthread_getname_np needs room for at least 16 bytes, and the zero fill leaves an empty
        // string if it fails.
        char name[32] = {};
        (void)pthread_getname_np(pthread_self(), name, sizeof name);
        shown = name;
        // The task renames itself while running, and the thread's name must follow.
        SetTaskName(FindTask(nullptr), "renamed");
        (void)pthread_getname_np(pthread_self(), name, sizeof name);
        renamed = name;
    });
    ASSERT_NE(t.task, nullptr);
    ASSERT_TRUE(JoinTask(t.task, 30s));
    t.task = nullptr;
    EXPECT_EQ(shown, tc.shown);
    EXPECT_EQ(renamed, "renamed");
}

// The empty name matters because a new Linux thread starts with its creator's name: it shows as
// empty only if the name is really set.
INSTANTIATE_TEST_SUITE_P(Names, ThreadNameTable,
                         ::testing::Values(ThreadNameCase{"short", "short"},
                                           ThreadNameCase{"exactly 15 char", "exactly 15 char"},
                                           ThreadNameCase{"Tarnvale HTTP-Streaming", "Tarnvale HTTP-S"},
                                           ThreadNameCase{"", ""}));

TEST(Tasks, ThreadsNotStartedHereGetARecordOfTheirOwn)
{
    Task *main = FindTask(nullptr);
    Task *other = nullptr;
    // A std::thread does not come from CreateTask, so FindTask has to give it a record when it
    // first asks.
    std::thread th([&] { other = FindTask(nullptr); });
    th.join();
    EXPECT_NE(main, nullptr);
    EXPECT_NE(other, nullptr);
    // The other thread has ended, so its pointer is just compared and not followed.
    EXPECT_NE(main, other);
    EXPECT_EQ(FindTask(nullptr), main);
}

// SIGINT and then SIGTERM, sent to the process, each reach the calling
// (main) task's wait as the break signal.
// The race checker's own background thread blocks no signal, and a signal
// the kernel hands to it is never run: there alone the test sends again.
uint32_t SendBreak(int sig)
{
#if defined(__SANITIZE_THREAD__)
    // Up to 20 sends with 3 s of waiting each, so about a minute before the 0 that fails the
    // caller's check.
    for (int tries = 0; tries < 20; ++tries) {
        if (kill(getpid(), sig) != 0)
            return 0;
        if (const uint32_t got = WaitFor(SIGBREAKF_CTRL_C, 3s))
            return got;
    }
    return 0;
#else
    if (kill(getpid(), sig) != 0)
        return 0;
    // Has no time limit: it returns when the break arrives.
    return Wait(SIGBREAKF_CTRL_C);
#endif
}

void ExpectBreaksReachTheMainTask()
{
    // Drops a break left from earlier, which would otherwise end the wait before the new signal
    // arrived.
    SetSignal(0, SIGBREAKF_CTRL_C);
    EXPECT_EQ(SendBreak(SIGINT), SIGBREAKF_CTRL_C);
    // Cleared again because a repeated SIGINT may have left a second break, which would pass for
    // the SIGTERM.
    SetSignal(0, SIGBREAKF_CTRL_C);
    EXPECT_EQ(SendBreak(SIGTERM), SIGBREAKF_CTRL_C);
}

TEST(Break, SigintReachesTheMainTasksWait)
{
    // Must come before the signals are sent: the default action of SIGINT and SIGTERM ends the
    // process.
    ASSERT_TRUE(ExecInit());
    EXPECT_EQ(MainTask(), FindTask(nullptr));
    ExpectBreaksReachTheMainTask();
    ExecQuit();
}

bool ThreadBlocks(int signal)
{
    sigset_t mask;
    // With a null new set the call changes nothing and reads the mask of the calling thread, so
    // the answer holds for that thread alone.
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    return sigismember(&mask, signal) == 1;
}

// Only the watcher takes a break: a handler left to a busy thread may be
// held back (a race checker does so) and is lost if that thread ends.
TEST(Break, OnlyTheWatcherTakesTheSignals)
{
    // If the signal were blocked beforehand, the checks after ExecInit would prove nothing.
    ASSERT_FALSE(ThreadBlocks(SIGINT));
    ASSERT_TRUE(ExecInit());
    EXPECT_TRUE(ThreadBlocks(SIGINT));
    EXPECT_TRUE(ThreadBlocks(SIGTERM));
    std::atomic<bool> taskBlocks{false};
    // The lambda looks at the task's own mask, which a POSIX thread inherits from the one that
    // created it.
    Task *task = CreateTask("Blocks", 0, [&] { taskBlocks = ThreadBlocks(SIGINT) && ThreadBlocks(SIGTERM); });
    ASSERT_NE(task, nullptr);
    ASSERT_TRUE(JoinTask(task, testsupport::HangLimit(10s)));
    EXPECT_TRUE(taskBlocks);
    // With every thread here blocking them, the watcher still takes both.
    ExpectBreaksReachTheMainTask();
    ExecQuit();
    // ExecQuit must unblock the signals again.
    EXPECT_FALSE(ThreadBlocks(SIGINT));
    EXPECT_FALSE(ThreadBlocks(SIGTERM));
}

TEST(State, InitQuitInitGivesFreshRecords)
{
    ASSERT_TRUE(ExecInit());
    Task *before = FindTask(nullptr);
    // Not freed on purpose: getting the same bit after the second ExecInit then shows that the
    // record is new.
    const int bit = AllocSignal(-1);
    EXPECT_GE(bit, 16);
    ASSERT_TRUE(RegisterLibrary("quitcheck.library", 1, 0, nullptr));
    ExecQuit();
    ASSERT_TRUE(ExecInit());
    Task *after = FindTask(nullptr);
    EXPECT_EQ(MainTask(), after);
    EXPECT_EQ(AllocSignal(bit), bit); // the new record has every bit free
    FreeSignal(bit);
    // The registration made before ExecQuit must not outlive it.
    EXPECT_EQ(OpenLibrary("quitcheck.library", 0), nullptr);
    ExecQuit();
    (void)before;
}

// --- messages and ports ------------------------------------------------------

struct Ping : Message {
    // The server doubles this in place, so the sender finds the answer in its own object.
    int value = 0;
};

TEST(Ports, MessageRoundTripBetweenTwoTasks)
{
    MsgPortPtr reply = MakeMsgPort();
    ASSERT_TRUE(reply);
    // The server makes its port itself, because a port signals the task that made it, and
    // publishes the pointer here.
    std::atomic<MsgPort *> serverPort{nullptr};
    ScopedTask server("server", [&] {
        MsgPortPtr port = MakeMsgPort();
        serverPort = port.get();
        for (int handled = 0; handled < 3;) {
            Wait(PortSignalMask(port.get()));
            // A signal is one bit and may stand for several messages, so the port is emptied
            // before the next Wait; taking one per wake-up could leave the rest unseen.
            while (Message *m = GetMsg(port.get())) {
                static_cast<Ping *>(m)->value *= 2;
                // The sender may use the message again from here on, so its value is set before.
                ReplyMsg(m);
                ++handled;
            }
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return serverPort.load() != nullptr; }));
    // Messages are queued by address and not copied, so these must live until their replies are
    // back.
    Ping pings[3];
    for (int i = 0; i < 3; ++i) {
        pings[i].mn_ReplyPort = reply.get();
        pings[i].mn_Length = sizeof(Ping);
        pings[i].value = i + 1;
        PutMsg(serverPort, &pings[i]);
    }
    for (int i = 0; i < 3; ++i) {
        // WaitPort returns the first message but leaves it queued; GetMsg takes it off and must
        // give the same one.
        auto *back = static_cast<Ping *>(WaitPort(reply.get()));
        ASSERT_EQ(GetMsg(reply.get()), back);
        EXPECT_EQ(back->ln_Type, NT_REPLYMSG);
        // back - pings is the index: for the second ping (1 + 1) * 2 = 4, twice the 2 it was sent
        // with.
        EXPECT_EQ(back->value, (back - pings + 1) * 2);
        EXPECT_EQ(back, &pings[i]); // FIFO
    }
    EXPECT_EQ(GetMsg(reply.get()), nullptr);
}

TEST(Ports, ReplyWithoutReplyPortMarksFreeAndWaitPortForTimesOut)
{
    MsgPortPtr port = MakeMsgPort();
    Message m;
    // m has no reply port to return to, so ReplyMsg just marks it as free.
    ReplyMsg(&m);
    EXPECT_EQ(m.ln_Type, NT_FREEMSG);
    EXPECT_EQ(WaitPortFor(port.get(), 1ms), nullptr);
    PutMsg(port.get(), &m);
    EXPECT_EQ(WaitPortFor(port.get(), 1ms), &m);
    EXPECT_EQ(GetMsg(port.get()), &m);
}

TEST(Ports, DeletingAPortFreesItsSignalBit)
{
    int first;
    {
        MsgPortPtr port = MakeMsgPort();
        first = port->mp_SigBit;
        EXPECT_EQ(port->mp_SigTask, FindTask(nullptr));
    }
    // Asking for this very number succeeds only if the port gave its bit back.
    EXPECT_EQ(AllocSignal(first), first);
    FreeSignal(first);
}

TEST(Ports, PublicNamesInsideOneProgram)
{
    testsupport::TempDir runtime;
    // A fresh directory keeps the name from meeting the port of another running program.
    testsupport::ScopedEnv env("XDG_RUNTIME_DIR", runtime.Path().string());
    MsgPortPtr a = MakeMsgPort();
    MsgPortPtr b = MakeMsgPort();
    ASSERT_TRUE(AddPort(a.get(), "exec-test-in-program"));
    EXPECT_EQ(FindPort("exec-test-in-program"), a.get());
    EXPECT_FALSE(AddPort(b.get(), "exec-test-in-program"));
    Message m;
    // Finds the port by name and queues the message in one call; false means that the message was
    // not queued.
    EXPECT_TRUE(SafePutToPort(&m, "exec-test-in-program"));
    EXPECT_EQ(GetMsg(a.get()), &m);
    RemPort(a.get());
    EXPECT_EQ(FindPort("exec-test-in-program"), nullptr);
    EXPECT_FALSE(SafePutToPort(&m, "exec-test-in-program"));
}

// --- semaphores ---------------------------------------------------------------

TEST(Semaphores, NestingBlocksOthersUntilTheLastRelease)
{
    SignalSemaphore sem;
    InitSemaphore(&sem);
    ObtainSemaphore(&sem);
    ObtainSemaphore(&sem);
    ObtainSemaphoreShared(&sem); // the owner may also take it shared
    std::atomic<bool> taken{false};
    std::atomic<bool> started{false};
    std::thread other([&] {
        started = true;
        EXPECT_FALSE(AttemptSemaphore(&sem));
        ObtainSemaphore(&sem);
        taken = true;
        ReleaseSemaphore(&sem);
    });
    ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
    ReleaseSemaphore(&sem);
    ReleaseSemaphore(&sem);
    EXPECT_FALSE(taken.load());
    // Third release for three obtains, the shared one included; with one still open the other
    // thread cannot get in.
    ReleaseSemaphore(&sem);
    other.join();
    EXPECT_TRUE(taken.load());
    // A successful attempt counts as an obtain and needs its own release.
    EXPECT_TRUE(AttemptSemaphore(&sem));
    ReleaseSemaphore(&sem);
}

TEST(Semaphores, SharedHoldersShareAndKeepWritersOut)
{
    SignalSemaphore sem;
    InitSemaphore(&sem);
    ObtainSemaphoreShared(&sem);
    std::atomic<bool> sharedOk{false};
    // Starts as the opposite of the expected value, so a thread that set nothing would fail the
    // check.
    std::atomic<bool> exclusiveOk{true};
    std::thread other([&] {
        sharedOk = AttemptSemaphoreShared(&sem);
        exclusiveOk = AttemptSemaphore(&sem);
        if (sharedOk) {
            ReleaseSemaphore(&sem);
        }
    });
    other.join();
    EXPECT_TRUE(sharedOk.load());
    EXPECT_FALSE(exclusiveOk.load());
    std::atomic<bool> writer{false};
    std::thread w([&] {
        ObtainSemaphore(&sem);
        writer = true;
        ReleaseSemaphore(&sem);
    });
    // Holds whether or not the writer has started, as this thread's shared hold keeps it out.
    EXPECT_FALSE(writer.load());
    ReleaseSemaphore(&sem);
    w.join();
    EXPECT_TRUE(writer.load());
}

// --- lists ----------------------------------------------------------------------

namespace {
std::string Names(const List &list)
{
    std::string s;
    // Joins the names from head to tail, so the string shows the order; each node needs a name.
    for (Node *n : Nodes(&list)) {
        s += n->ln_Name;
    }
    return s;
}
} // namespace

TEST(Lists, AddRemoveAndInsert)
{
    List list;
    Node a, b, c, d;
    a.ln_Name = "a";
    b.ln_Name = "b";
    c.ln_Name = "c";
    d.ln_Name = "d";
    EXPECT_TRUE(IsListEmpty(&list));
    EXPECT_EQ(RemHead(&list), nullptr);
    AddTail(&list, &b);
    // A null predecessor puts the node at the head.
    Insert(&list, &a, nullptr);
    AddTail(&list, &d);
    // Goes in directly after b, which leaves d at the tail.
    Insert(&list, &c, &b);
    EXPECT_EQ(Names(list), "abcd");
    Remove(&b);
    EXPECT_EQ(Names(list), "acd");
    Remove(&d);
    EXPECT_EQ(RemHead(&list), &a);
    EXPECT_EQ(Names(list), "c");
    Insert(&list, &a, nullptr);
    EXPECT_EQ(Names(list), "ac");
    for (Node *n : Nodes(&list)) {
        Remove(n); // removing the current node while walking
    }
    EXPECT_TRUE(IsListEmpty(&list));
}

// --- memory -----------------------------------------------------------------------

TEST(Memory, ClearedBlocksAndFailingTheNthAllocation)
{
    auto *p = static_cast<unsigned char *>(AllocVec(64, MEMF_SHARED | MEMF_CLEAR));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(p[i], 0);
    }
    FreeVec(p);
    auto *q = static_cast<unsigned char *>(AllocVecTags(8, MEMF_PRIVATE, 0xAB));
    ASSERT_NE(q, nullptr);
    // The last of the 8 bytes shows that the fill value reaches the end of the block.
    EXPECT_EQ(q[7], 0xAB);
    FreeVec(q);
    FreeVec(nullptr);
    // A size of 0 still yields a block that has to be freed.
    void *zero = AllocVec(0, MEMF_ANY);
    EXPECT_NE(zero, nullptr);
    FreeVec(zero);

    // Counting starts here: the second allocation fails and the third works again.
    testsupport::FailAllocationNumber(2);
    void *first = AllocVec(4, MEMF_ANY);
    void *second = AllocVec(4, MEMF_ANY);
    void *third = AllocVec(4, MEMF_ANY);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    // 0 switches the forced failure off for later tests.
    testsupport::FailAllocationNumber(0);
    FreeVec(first);
    FreeVec(third);
}

TEST(RequestWords, PostOrsAndTakeEmpties)
{
    RequestWord w{0};
    PostRequest(w, 1);
    PostRequest(w, 4);
    // The posted bits are merged, 1 | 4 = 5, and taking them resets the word to 0.
    EXPECT_EQ(TakeRequests(w), 5u);
    EXPECT_EQ(TakeRequests(w), 0u);
}

TEST(Libraries, VersionsAvailabilityAndInterfaces)
{
    int table = 0;
    ASSERT_TRUE(RegisterLibrary("asyncio.library", 50, 3, nullptr));
    ASSERT_TRUE(RegisterInterface("asyncio.library", "main", 1, &table));
    EXPECT_EQ(OpenLibrary("missing.library", 0), nullptr);
    // The number is the lowest version accepted: 51 is too new for a library of version 50, while
    // 50 and 0 both open it.
    EXPECT_EQ(OpenLibrary("asyncio.library", 51), nullptr);
    Library *lib = OpenLibrary("asyncio.library", 50);
    ASSERT_NE(lib, nullptr);
    EXPECT_EQ(lib->lib_Version, 50);
    EXPECT_EQ(lib->lib_Revision, 3);
    Interface *iface = GetInterface(lib, "main", 1);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->Data_Functions, &table);
    EXPECT_EQ(GetInterface(lib, "main", 2), nullptr);
    EXPECT_EQ(GetInterface(lib, "application", 1), nullptr);
    DropInterface(iface);
    CloseLibrary(lib);
    // Hides the library without undoing its registration, so it opens again once made available.
    testsupport::SetLibraryAvailable("asyncio.library", false);
    EXPECT_EQ(OpenLibrary("asyncio.library", 0), nullptr);
    testsupport::SetLibraryAvailable("asyncio.library", true);
    lib = OpenLibrary("asyncio.library", 0);
    EXPECT_NE(lib, nullptr);
    CloseLibrary(lib);
}
