#include "platform/timer/TimerInternal.h"
#include "support/TestSupport.h"
#include "support/VirtualClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using namespace timer;

namespace {

// A reply port and an open timer request, closed when the holder goes.
struct OpenTimer {
    explicit OpenTimer(uint32_t unit)
    {
        port = exec::MakeMsgPort();
        req.mn_ReplyPort = port.get();
        error = TimerInit() ? exec::OpenDevice(TIMERNAME, unit, &req, 0) : -1;
    }
    ~OpenTimer()
    {
        if (error == 0) {
            if (!exec::CheckIO(&req)) {
                exec::AbortIO(&req);
                exec::WaitIO(&req);
            }
            exec::CloseDevice(&req);
        }
    }
    void Start(TimeVal tv)
    {
        req.io_Command = TR_ADDREQUEST;
        req.tr_time = tv;
        exec::SendIO(&req);
    }
    exec::MsgPortPtr port;
    TimeRequest req;
    int error = -1;
};

// The virtual clock for one test, real again afterwards.
struct VirtualTime {
    explicit VirtualTime(TimeVal start) { testsupport::UseVirtualClock(start); }
    ~VirtualTime() { testsupport::UseRealClock(); }
};

uint64_t EClockTicks()
{
    EClockVal ev;
    ReadEClock(&ev);
    return (uint64_t(ev.ev_hi) << 32) | ev.ev_lo;
}

} // namespace

TEST(Timer, ARequestSignalsItsReplyPortWhenDue)
{
    OpenTimer t(UNIT_MICROHZ);
    ASSERT_EQ(t.error, 0);
    t.Start({0, 1000});
    const uint32_t mask = exec::PortSignalMask(t.port.get());
    EXPECT_EQ(exec::Wait(mask | exec::SIGBREAKF_CTRL_C), mask);
    EXPECT_TRUE(exec::CheckIO(&t.req));
    EXPECT_EQ(exec::WaitIO(&t.req), 0);
    EXPECT_EQ(exec::GetMsg(t.port.get()), nullptr); // WaitIO took it off the port
}

struct DueCase {
    uint32_t unit;
    TimeVal time;    // as put in the request (relative to the start for WAITUNTIL)
    int64_t dueUs;   // when it must complete, after the start
    int64_t slackUs = 1; // an absolute E-clock value is due within a tick
};

class TimerUnits : public ::testing::TestWithParam<DueCase> {};

TEST_P(TimerUnits, CompleteExactlyWhenTheVirtualClockReachesThem)
{
    const DueCase c = GetParam();
    VirtualTime vt({1000000, 500000});
    OpenTimer t(c.unit);
    ASSERT_EQ(t.error, 0);
    TimeVal tv = c.time;
    if (c.unit == UNIT_WAITUNTIL) {
        TimeVal now;
        GetSysTime(&now);
        tv.tv_micro += now.tv_micro;
        tv.tv_secs += now.tv_secs + tv.tv_micro / 1000000;
        tv.tv_micro %= 1000000;
    } else if (c.unit == UNIT_WAITECLOCK) {
        const uint64_t at = EClockTicks() + ((uint64_t(c.time.tv_secs) << 32) | c.time.tv_micro);
        tv = {static_cast<uint32_t>(at >> 32), static_cast<uint32_t>(at)};
    }
    t.Start(tv);
    if (c.dueUs > c.slackUs) {
        testsupport::AdvanceVirtualClock(std::chrono::microseconds(c.dueUs - c.slackUs));
        EXPECT_FALSE(exec::CheckIO(&t.req));
        testsupport::AdvanceVirtualClock(std::chrono::microseconds(c.slackUs));
    } else {
        testsupport::AdvanceVirtualClock(std::chrono::microseconds(c.dueUs));
    }
    EXPECT_TRUE(exec::CheckIO(&t.req));
    EXPECT_EQ(exec::WaitIO(&t.req), 0);
    EXPECT_EQ(testsupport::PendingTimerRequests(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Units, TimerUnits,
    ::testing::Values(DueCase{UNIT_MICROHZ, {10, 0}, 10000000}, DueCase{UNIT_MICROHZ, {0, 1}, 1},
                      DueCase{UNIT_VBLANK, {0, 10001}, 20000}, DueCase{UNIT_VBLANK, {1, 0}, 1000000},
                      DueCase{UNIT_ECLOCK, {0, 2 * kEClockFrequency}, 2000000},
                      DueCase{UNIT_ECLOCK, {0, kEClockFrequency / 50}, 19999},
                      DueCase{UNIT_WAITUNTIL, {5, 250000}, 5250000},
                      DueCase{UNIT_WAITECLOCK, {0, kEClockFrequency}, 1000000, 2}));

TEST(Timer, ARequestAlreadyDueOnTheVirtualClockCompletesAtOnce)
{
    VirtualTime vt({0, 0});
    OpenTimer t(UNIT_MICROHZ);
    t.Start({0, 0});
    EXPECT_TRUE(exec::CheckIO(&t.req));
    EXPECT_EQ(exec::WaitIO(&t.req), 0);
}

TEST(Timer, AbortEndsAPendingRequestWithAborted)
{
    OpenTimer t(UNIT_MICROHZ);
    ASSERT_EQ(t.error, 0);
    t.Start({3600, 0});
    EXPECT_FALSE(exec::CheckIO(&t.req));
    exec::AbortIO(&t.req);
    EXPECT_EQ(exec::WaitIO(&t.req), exec::IOERR_ABORTED);
    EXPECT_EQ(testsupport::PendingTimerRequests(), 0u);
    exec::AbortIO(&t.req); // aborting a finished request changes nothing
    EXPECT_EQ(t.req.io_Error, exec::IOERR_ABORTED);
    EXPECT_TRUE(exec::CheckIO(&t.req));
}

TEST(Timer, SystemTimeAndEClockFollowTheVirtualClock)
{
    VirtualTime vt({1700000000, 999999});
    TimeVal now;
    GetSysTime(&now);
    EXPECT_EQ(now.tv_secs, 1700000000u);
    EXPECT_EQ(now.tv_micro, 999999u);

    OpenTimer t(UNIT_MICROHZ);
    t.req.io_Command = TR_GETSYSTIME;
    EXPECT_EQ(exec::DoIO(&t.req), 0);
    EXPECT_EQ(t.req.tr_time.tv_secs, 1700000000u);

    const uint64_t before = EClockTicks();
    EXPECT_EQ(ReadEClock(nullptr), kEClockFrequency);
    testsupport::AdvanceVirtualClock(3s);
    EXPECT_EQ(EClockTicks() - before, 3u * kEClockFrequency);
    GetSysTime(&now);
    EXPECT_EQ(now.tv_secs, 1700000003u);
    EXPECT_EQ(now.tv_micro, 999999u);
}

TEST(Timer, BadUnitsCommandsAndTimesAreRefused)
{
    OpenTimer bad(7);
    EXPECT_EQ(bad.error, exec::IOERR_OPENFAIL);

    OpenTimer t(UNIT_MICROHZ);
    t.req.io_Command = exec::CMD_WRITE;
    EXPECT_EQ(exec::DoIO(&t.req), exec::IOERR_NOCMD);
    t.req.io_Command = TR_ADDREQUEST;
    t.req.tr_time = {0, 1000000};
    EXPECT_EQ(exec::DoIO(&t.req), exec::IOERR_BADADDRESS);
}

TEST(Timer, TheDeviceComesBackAfterQuitAndInit)
{
    ASSERT_TRUE(exec::ExecInit());
    {
        OpenTimer t(UNIT_MICROHZ);
        ASSERT_EQ(t.error, 0);
        t.Start({3600, 0}); // still pending at quit: the holder aborts it first
    }
    exec::ExecQuit();
    ASSERT_TRUE(exec::ExecInit());
    {
        OpenTimer t(UNIT_MICROHZ);
        ASSERT_EQ(t.error, 0);
        t.Start({0, 100});
        EXPECT_EQ(exec::WaitIO(&t.req), 0);
    }
    exec::ExecQuit();
}

namespace {

// The process's threads named like the device's worker.
int TimerWorkerThreads()
{
    int count = 0;
    std::error_code error;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream comm(entry.path() / "comm");
        std::string name;
        std::getline(comm, name);
        count += name == "timer.device" ? 1 : 0;
    }
    return count;
}

} // namespace

// A task waiting for its own timer is woken once, by its own wait at the
// request's time: no worker thread wakes in between (one wake per tick of
// the draw task, not three).
TEST(Timer, ARequestOfTheWaitingTaskIsRepliedByItsOwnWaitWithoutAWorker)
{
    ASSERT_EQ(TimerWorkerThreads(), 0) << "this test wants a process whose device has not served a request yet";
    OpenTimer t(UNIT_ECLOCK);
    ASSERT_EQ(t.error, 0);
    const uint32_t mask = exec::PortSignalMask(t.port.get());
    for (int tick = 0; tick < 5; ++tick) {
        const auto start = std::chrono::steady_clock::now();
        t.Start({0, kEClockFrequency / 50}); // 20 ms
        EXPECT_EQ(exec::Wait(mask | exec::SIGBREAKF_CTRL_C), mask);
        EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
        EXPECT_EQ(exec::WaitIO(&t.req), 0);
    }
    EXPECT_EQ(TimerWorkerThreads(), 0);
    EXPECT_EQ(testsupport::PendingTimerRequests(), 0u);
}

// Served on the way: a wait for other signals still replies the request on
// time, and an aborted request leaves no wake behind.
TEST(Timer, ARequestIsRepliedWhileItsTaskWaitsForOtherSignalsAndAbortEndsIt)
{
    OpenTimer t(UNIT_MICROHZ);
    ASSERT_EQ(t.error, 0);
    t.Start({0, 10000});
    EXPECT_EQ(exec::WaitFor(exec::SIGBREAKF_CTRL_F, 200ms), 0u);
    EXPECT_TRUE(exec::CheckIO(&t.req));
    EXPECT_EQ(exec::WaitIO(&t.req), 0);

    t.Start({5, 0});
    exec::AbortIO(&t.req);
    EXPECT_EQ(exec::WaitIO(&t.req), exec::IOERR_ABORTED);
    t.Start({0, 1000});
    EXPECT_EQ(exec::WaitIO(&t.req), 0);
}

// A request whose reply port belongs to another task is the worker's: the
// sender does not wait for it.
TEST(Timer, ARequestForAnotherTasksPortIsRepliedByTheWorker)
{
    std::promise<exec::MsgPort *> portReady;
    std::promise<void> done, released;
    std::thread waiter([&] {
        exec::MsgPortPtr port = exec::MakeMsgPort();
        portReady.set_value(port.get());
        const uint32_t mask = exec::PortSignalMask(port.get());
        EXPECT_EQ(exec::WaitFor(mask, testsupport::HangLimit(10s)), mask);
        done.set_value();
        // The port stays until the sender has looked at its request.
        released.get_future().wait();
    });
    TimeRequest req;
    req.mn_ReplyPort = portReady.get_future().get();
    ASSERT_TRUE(TimerInit());
    ASSERT_EQ(exec::OpenDevice(TIMERNAME, UNIT_MICROHZ, &req, 0), 0);
    req.io_Command = TR_ADDREQUEST;
    req.tr_time = {0, 5000};
    exec::SendIO(&req);
    EXPECT_EQ(done.get_future().wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(exec::CheckIO(&req));
    released.set_value();
    waiter.join();
    exec::CloseDevice(&req);
}
