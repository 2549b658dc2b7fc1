/*
 * Runs the request calls against a small in-memory device, registered at the start of each test. A
 * request goes through SendIO or DoIO to TestBegin, which replies at once or parks it in gHeld,
 * and comes back through ReplyMsg to its reply port, where WaitIO takes it off. gHeld is shared
 * between threads and guarded by gHeldLock; whoever removes a request from it sends the one reply.
 */
#include "platform/exec/ExecInternal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace exec;

namespace {

// A device that completes CMD_READ at once and keeps CMD_WRITE until it is
// aborted, which is all the request machinery needs to show.
std::mutex gHeldLock;
// Borrowed pointers: a request must stay alive until it has been replied.
std::vector<IORequest *> gHeld;

int TestOpen(IORequest *req, uint32_t unit, uint32_t) noexcept
{
    if (unit != 0) {
        return IOERR_OPENFAIL;
    }
    // A known address, so the test can see that the open reached this device.
    req->io_Unit = &gHeld;
    return 0;
}

void TestBegin(IORequest *req) noexcept
{
    // Valid because the tests here send IOStdReq objects.
    auto *std = static_cast<IOStdReq *>(req);
    switch (req->io_Command) {
    case CMD_READ:
        // Set before the reply, since the sender may reuse the request after it.
        std->io_Actual = std->io_Length;
        ReplyMsg(req);
        return;
    case CMD_WRITE: {
        std::lock_guard g(gHeldLock);
        gHeld.push_back(req);
        return;
    }
    default:
        req->io_Error = IOERR_NOCMD;
        ReplyMsg(req);
        return;
    }
}

void TestAbort(IORequest *req) noexcept
{
    {
        std::lock_guard g(gHeldLock);
        auto it = std::find(gHeld.begin(), gHeld.end(), req);
        if (it == gHeld.end()) {
            // Not held means already replied, so a late abort must not send a second reply.
            return;
        }
        gHeld.erase(it);
    }
    // Runs after the lock is released, so no other thread has to wait for gHeldLock during the
    // reply.
    req->io_Error = IOERR_ABORTED;
    ReplyMsg(req);
}

void AddTestDevice()
{
    DeviceOps ops;
    ops.open = TestOpen;
    ops.beginIO = TestBegin;
    ops.abortIO = TestAbort;
    (void)AddDevice("test.device", 1, ops);
}

} // namespace

TEST(IORequests, OpenFindsRegisteredDevicesOnly)
{
    AddTestDevice();
    MsgPortPtr port = MakeMsgPort();
    IOStdReq *req = CreateIORequest<IOStdReq>(port.get());
    ASSERT_NE(req, nullptr);
    EXPECT_EQ(req->mn_ReplyPort, port.get());
    EXPECT_EQ(OpenDevice("missing.device", 0, req, 0), IOERR_OPENFAIL);
    // A failed open must leave no device in the request.
    EXPECT_EQ(req->io_Device, nullptr);
    EXPECT_EQ(OpenDevice("test.device", 3, req, 0), IOERR_OPENFAIL);
    ASSERT_EQ(OpenDevice("test.device", 0, req, 0), 0);
    EXPECT_NE(GetInterface(req->io_Device, "main", 1), nullptr);
    EXPECT_EQ(req->io_Unit, &gHeld);
    CloseDevice(req);
    EXPECT_EQ(req->io_Device, nullptr);
    DeleteIORequest(req);
}

TEST(IORequests, DoIOCompletesAndWaitIOTakesAnArrivedReplyOffThePort)
{
    AddTestDevice();
    MsgPortPtr port = MakeMsgPort();
    IOStdReq req;
    req.mn_ReplyPort = port.get();
    ASSERT_EQ(OpenDevice("test.device", 0, &req, 0), 0);
    req.io_Command = CMD_READ;
    req.io_Length = 77;
    // DoIO also takes the reply off, so the port is empty afterwards.
    EXPECT_EQ(DoIO(&req), 0);
    EXPECT_EQ(req.io_Actual, 77u);
    EXPECT_TRUE(PortIsEmpty(port.get()));

    SendIO(&req); // completes at once; the reply waits on the port
    EXPECT_FALSE(PortIsEmpty(port.get()));
    EXPECT_TRUE(CheckIO(&req));
    EXPECT_EQ(WaitIO(&req), 0);
    EXPECT_TRUE(PortIsEmpty(port.get()));

    // TestBegin has no case for this command, so its default branch answers with IOERR_NOCMD.
    req.io_Command = CMD_FLUSH;
    EXPECT_EQ(DoIO(&req), IOERR_NOCMD);
    CloseDevice(&req);
}

TEST(IORequests, AbortEndsARequestInFlight)
{
    AddTestDevice();
    MsgPortPtr port = MakeMsgPort();
    IOStdReq req;
    req.mn_ReplyPort = port.get();
    ASSERT_EQ(OpenDevice("test.device", 0, &req, 0), 0);
    req.io_Command = CMD_WRITE;
    SendIO(&req);
    EXPECT_FALSE(CheckIO(&req));
    // A parked write sends no reply, so the wait times out.
    EXPECT_EQ(WaitPortFor(port.get(), std::chrono::microseconds(1000)), nullptr);
    AbortIO(&req);
    EXPECT_TRUE(CheckIO(&req));
    EXPECT_EQ(WaitIO(&req), IOERR_ABORTED);
    AbortIO(&req); // finished: nothing happens
    EXPECT_TRUE(PortIsEmpty(port.get()));
    CloseDevice(&req);
}

TEST(IORequests, ARequestCompletedByAnotherThreadWakesTheWaiter)
{
    AddTestDevice();
    MsgPortPtr port = MakeMsgPort();
    IOStdReq req;
    req.mn_ReplyPort = port.get();
    ASSERT_EQ(OpenDevice("test.device", 0, &req, 0), 0);
    req.io_Command = CMD_WRITE;
    SendIO(&req);
    // The abort may come before or after WaitIO starts to wait; both orders must end it.
    std::thread other([&req] { AbortIO(&req); });
    EXPECT_EQ(WaitIO(&req), IOERR_ABORTED);
    other.join();
    CloseDevice(&req);
}

// A request sent again as soon as WaitIO returns, while another thread
// completes each one: every reply is on the port by the time its mark is
// seen, so none arrives late and stays behind on the port.
TEST(IORequests, ARequestSentAgainAtOnceLeavesNoLateReply)
{
    AddTestDevice();
    MsgPortPtr port = MakeMsgPort();
    IOStdReq req;
    req.mn_ReplyPort = port.get();
    ASSERT_EQ(OpenDevice("test.device", 0, &req, 0), 0);
    std::atomic<bool> stop{false};
    std::thread completer([&stop] {
        while (!stop) {
            IORequest *held = nullptr;
            {
                std::lock_guard g(gHeldLock);
                if (!gHeld.empty()) {
                    held = gHeld.front();
                    gHeld.erase(gHeld.begin());
                }
            }
            // Replies outside the lock, as the sender may at once send the request again and
            // TestBegin then needs gHeldLock.
            if (held)
                ReplyMsg(held);
            else
                std::this_thread::yield();
        }
    });
    int late = 0;
    for (int i = 0; i < 20000 && late == 0; ++i) {
        req.io_Command = CMD_WRITE;
        SendIO(&req);
        (void)WaitIO(&req);
        // WaitIO has taken the one reply, so a message found here is a second or late one; the
        // loop stops at the first.
        if (GetMsg(port.get()) != nullptr)
            ++late;
    }
    // Set after the last WaitIO has returned, so no request is left parked without a completer.
    stop = true;
    completer.join();
    EXPECT_EQ(late, 0);
    EXPECT_EQ(GetMsg(port.get()), nullptr);
    CloseDevice(&req);
}
