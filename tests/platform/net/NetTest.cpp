/*
 * Runs the network layer against small servers on the loopback address: lookup, connect, TLS
 * handshake, sending, receiving and waiting. A test usually starts a LoopbackServer with a
 * handler, connects a net::Connection to its port and then compares statuses and bytes. The stop
 * tests raise a StopWord from a second thread while a call with a limit of an hour is under way,
 * so only the stop can explain a quick return. Where order matters, client and server keep in step
 * through a mutex, a condition variable and a flag or counter.
 */
#include "platform/net/NetInternal.h"

#include "support/LoopbackServer.h"
#include "support/PlatformSeams.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using testsupport::LoopbackServer;
using testsupport::ServerConnection;

// Resets the network state before and after each test, since some tests set an extra CA file and
// do not take it back themselves.
class NetTest : public ::testing::Test {
protected:
    void SetUp() override { testsupport::NetReset(); }
    void TearDown() override { testsupport::NetReset(); }

    // Connects to 127.0.0.1:port; Ok or the failure.
    net::NetStatus ConnectTo(net::Connection &c, uint16_t port, std::string &error)
    {
        std::vector<net::Address> addresses;
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this method
        // must return a status.
        EXPECT_EQ(net::Resolve("127.0.0.1", port, 10s, nullptr, addresses, error), net::NetStatus::Ok);
        return net::ConnectAddresses(c, addresses, 30s, nullptr, error);
    }

    // Reads until n bytes came or the peer ended.
    std::string ReceiveAll(net::Connection &c, std::size_t n)
    {
        // Asking for more than the peer sends reads up to its end. The result can also be longer
        // than n, as a single read takes up to 256 bytes. A wait that times out is simply
        // repeated, so a silent peer that stays connected would hold the test here.
        std::string got;
        uint8_t buffer[256];
        while (got.size() < n) {
            const net::IoResult r = net::Receive(c, buffer);
            if (r.status == net::NetStatus::Ok)
                got.append(reinterpret_cast<char *>(buffer), static_cast<std::size_t>(r.bytes));
            else if (r.status == net::NetStatus::WouldBlock)
                (void)net::WaitReadable(c, 1s, nullptr);
            else
                break;
        }
        return got;
    }

    // Send may take just a part, so each round offers what is left from sent onwards. The fatal
    // assertions need a void method, and they leave this helper but not the test that called it.
    void SendAll(net::Connection &c, std::string_view text)
    {
        std::size_t sent = 0;
        while (sent < text.size()) {
            const net::IoResult r = net::Send(
                c, std::span(reinterpret_cast<const uint8_t *>(text.data()) + sent, text.size() - sent));
            ASSERT_NE(r.status, net::NetStatus::Error);
            ASSERT_NE(r.status, net::NetStatus::Closed);
            sent += static_cast<std::size_t>(r.bytes);
        }
    }
};

// Answers "pong:" + the request's first line.
void PongHandler(ServerConnection &c)
{
    const std::string request = c.ReadRequest();
    // "GET / HTTP/1.0" with its line ends comes back as "pong:GET / HTTP/1.0" and a newline. An
    // empty request gets no answer.
    if (!request.empty())
        c.Send("pong:" + request.substr(0, request.find('\r')) + "\n");
}

TEST_F(NetTest, ResolvesLiteralsAndLocalhost)
{
    struct Case {
        const char *host;
        int family;
    };
    // Family 0 means that either is accepted, since localhost may resolve to IPv4 or IPv6 first.
    std::vector<Case> cases = {{"127.0.0.1", AF_INET}, {"localhost", 0}};
    // A system without IPv6 cannot create this socket, and the IPv6 literals are then left out.
    const int probe = socket(AF_INET6, SOCK_STREAM, 0);
    if (probe >= 0) {
        close(probe);
        cases.push_back({"::1", AF_INET6});
        cases.push_back({"[::1]", AF_INET6});
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.host);
        std::vector<net::Address> out;
        std::string error;
        ASSERT_EQ(net::Resolve(c.host, 8000, 10s, nullptr, out, error), net::NetStatus::Ok) << error;
        ASSERT_FALSE(out.empty());
        if (c.family != 0) {
            EXPECT_EQ(out.front().family, c.family);
        }
        const auto *in = reinterpret_cast<const sockaddr_in *>(&out.front().storage);
        EXPECT_EQ(ntohs(in->sin_port), 8000); // same offset for IPv6
    }
    std::vector<net::Address> out;
    std::string error;
    EXPECT_EQ(net::Resolve("", 80, 1s, nullptr, out, error), net::NetStatus::LookupFailed);
}

TEST_F(NetTest, PlainRoundTripAndPeerEnd)
{
    LoopbackServer server(PongHandler);
    ASSERT_TRUE(server.Ok());
    net::Connection c;
    std::string error;
    ASSERT_EQ(ConnectTo(c, server.Port(), error), net::NetStatus::Ok) << error;
    EXPECT_FALSE(c.IsTls());
    SendAll(c, "GET / HTTP/1.0\r\n\r\n");
    // The answer is 20 bytes, so asking for 100 makes ReceiveAll run into the server's close.
    EXPECT_EQ(ReceiveAll(c, 100), "pong:GET / HTTP/1.0\n");
    // The server closed after its answer.
    uint8_t buffer[16];
    net::IoResult r;
    do {
        (void)net::WaitReadable(c, 1s, nullptr);
        r = net::Receive(c, buffer);
    } while (r.status == net::NetStatus::WouldBlock);
    // ReceiveAll stops alike on a close and on an error; this tells them apart, and shows that
    // asking again after the end still reports the close.
    EXPECT_EQ(r.status, net::NetStatus::Closed);
}

TEST_F(NetTest, RefusedPortFailsAtOnce)
{
    // A port that was just free: bind, read it, close.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // The port is left at 0, so the kernel picks a free one and getsockname reads it back. Nothing
    // listens on it, so the connect is refused.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
    ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len), 0);
    close(fd);
    net::Connection c;
    std::string error;
    EXPECT_EQ(ConnectTo(c, ntohs(a.sin_port), error), net::NetStatus::ConnectFailed);
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(c.IsOpen());
}

// One handshake: which certificate the server shows, which host name the client expects, whether
// the test CA is known, and the status and part of the message that must result.
struct TlsCase {
    const char *name;
    const char *certificate; // server's
    const char *host;        // asked for
    bool trustTestCa;
    net::NetStatus expected;
    const char *messagePart;
};

// NetTest already derives from gtest's Test, so just the parameter interface is added;
// TestWithParam would bring in a second Test base.
class NetTlsTest : public NetTest, public ::testing::WithParamInterface<TlsCase> {};

TEST_P(NetTlsTest, VerifiesAuthorityAndHostName)
{
    const TlsCase &tc = GetParam();
    const std::string &dir = testsupport::StreamFixtureDir();
    ASSERT_FALSE(dir.empty()) << "fixture tools failed";
    LoopbackServer server(PongHandler, dir + "/" + tc.certificate + ".pem", dir + "/" + tc.certificate + ".key");
    ASSERT_TRUE(server.Ok());
    // Must come before StartTls, which is where the server's certificate is judged.
    if (tc.trustTestCa)
        testsupport::SetExtraCaFile(dir + "/ca.pem");
    net::Connection c;
    std::string error;
    ASSERT_EQ(ConnectTo(c, server.Port(), error), net::NetStatus::Ok);
    // The connection itself went to 127.0.0.1. tc.host is used for the check of the certificate's
    // name, so tarnvale.test needs no lookup.
    const net::NetStatus status = net::StartTls(c, tc.host, 30s, nullptr, error);
    EXPECT_EQ(status, tc.expected) << error;
    EXPECT_NE(error.find(tc.messagePart), std::string::npos) << error;
    if (status == net::NetStatus::Ok) {
        EXPECT_TRUE(c.IsTls());
        SendAll(c, "GET /x HTTP/1.0\r\n\r\n");
        EXPECT_EQ(ReceiveAll(c, 100), "pong:GET /x HTTP/1.0\n");
    }
}

// Each failing case differs from TrustedByName in one value: the trust, the certificate or the
// host. That value is therefore the cause of the failure.
INSTANTIATE_TEST_SUITE_P(
    Cases, NetTlsTest,
    ::testing::Values(
        TlsCase{"TrustedByName", "server", "localhost", true, net::NetStatus::Ok, ""},
        TlsCase{"TrustedByAddress", "server", "127.0.0.1", true, net::NetStatus::Ok, ""},
        TlsCase{"UnknownAuthority", "server", "localhost", false, net::NetStatus::CertificateRejected,
                "not trusted"},
        TlsCase{"OtherHostsCertificate", "other", "localhost", true, net::NetStatus::HostMismatch,
                "not valid for localhost"},
        TlsCase{"NameNotInCertificate", "server", "tarnvale.test", true, net::NetStatus::HostMismatch,
                "not valid for tarnvale.test"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(NetTest, MissingCaFileIsAClearError)
{
    LoopbackServer server(PongHandler);
    testsupport::SetExtraCaFile("/nonexistent/ca.pem");
    net::Connection c;
    std::string error;
    ASSERT_EQ(ConnectTo(c, server.Port(), error), net::NetStatus::Ok);
    // A CA file that cannot be read fails the handshake instead of being passed over, and the
    // message names the file.
    EXPECT_EQ(net::StartTls(c, "localhost", 5s, nullptr, error), net::NetStatus::TlsFailed);
    EXPECT_NE(error.find("/nonexistent/ca.pem"), std::string::npos) << error;
}

TEST_F(NetTest, StopEndsAHandshakeThatGetsNoAnswer)
{
    // A server that accepts and stays silent.
    LoopbackServer server([](ServerConnection &c) { c.WaitForClose(); });
    net::Connection c;
    std::string error;
    ASSERT_EQ(ConnectTo(c, server.Port(), error), net::NetStatus::Ok);
    net::StopWord stop{0};
    // Waits until the server has counted the connection, so that the stop is not raised before
    // there is one.
    std::thread stopper([&] {
        while (server.Connections() == 0)
            std::this_thread::sleep_for(5ms);
        stop = 1;
    });
    // No limit but the stop word can end this.
    EXPECT_EQ(net::StartTls(c, "localhost", 3600s, &stop, error), net::NetStatus::Stopped);
    stopper.join();
}

TEST_F(NetTest, StopEndsAWaitForDataAndAClearedStopDoesNot)
{
    std::mutex m;
    std::condition_variable cv;
    bool answer = false;
    LoopbackServer server([&](ServerConnection &c) {
        std::unique_lock lock(m);
        // The server's own stop is not announced on cv: look at it now and then.
        while (!answer && !c.Stopping())
            cv.wait_for(lock, 10ms);
        // Sending needs no lock, and holding it could make the test thread wait for the network.
        lock.unlock();
        (void)c.Send("late");
        // Keeps the connection open, so the readable state seen by the client comes from the data
        // and not from a close.
        c.WaitForClose();
    });
    net::Connection c;
    std::string error;
    ASSERT_EQ(ConnectTo(c, server.Port(), error), net::NetStatus::Ok) << error;
    net::StopWord stop{0};
    // Raised while the wait is under way: the wait ends though no limit
    // but the stop can end it.
    std::thread stopper([&] {
        while (server.Connections() == 0)
            std::this_thread::sleep_for(5ms);
        stop = 1;
    });
    // False here means that the wait ended without data: the server sends nothing until answer is
    // set.
    EXPECT_FALSE(net::WaitReadable(c, 3600s, &stop));
    stopper.join();
    // Cleared, the word no longer ends waits: this one sees the data.
    stop = 0;
    {
        std::lock_guard lock(m);
        answer = true;
    }
    cv.notify_all();
    EXPECT_TRUE(net::WaitReadable(c, 3600s, &stop));
    // The wait reads the stop word and must not change it.
    EXPECT_EQ(stop.load(), 0);
}

TEST_F(NetTest, AWaitForBytesEndsWhenThatManyCameOrTheEnd)
{
    std::mutex m;
    std::condition_variable cv;
    int go = 0;
    // Waits until the test has called next() step times. It returns false if the server is being
    // stopped first, so that a failed test does not leave the handler waiting.
    const auto waitFor = [&](ServerConnection &c, int step) {
        std::unique_lock lock(m);
        while (go < step && !c.Stopping())
            cv.wait_for(lock, 10ms);
        return go >= step;
    };
    // Sends 100 bytes, after the first step 200 more, and after the second returns, which ends the
    // connection.
    LoopbackServer server([&](ServerConnection &c) {
        if (!c.Send(std::string(100, 'a')) || !waitFor(c, 1) || !c.Send(std::string(200, 'b')))
            return;
        (void)waitFor(c, 2); // then the end
    });
    const auto next = [&] {
        {
            std::lock_guard lock(m);
            ++go;
        }
        cv.notify_all();
    };
    net::Connection c;
    std::string error;
    ASSERT_EQ(ConnectTo(c, server.Port(), error), net::NetStatus::Ok) << error;
    // Makes sure that some bytes have arrived before the wait for 300 is tried with its short
    // limit.
    ASSERT_TRUE(net::WaitReadable(c, 30s, nullptr));
    // 100 of 300 bytes: not yet, and the limit ends the wait.
    EXPECT_FALSE(net::WaitReadableBytes(c, 300, 200ms, nullptr));
    // Other waits are as before: the 100 bytes count for them.
    EXPECT_TRUE(net::WaitReadable(c, 5s, nullptr));
    next();
    EXPECT_TRUE(net::WaitReadableBytes(c, 300, 30s, nullptr));
    EXPECT_EQ(ReceiveAll(c, 300), std::string(100, 'a') + std::string(200, 'b'));
    // The end counts, however many bytes were asked for.
    next();
    // All 300 bytes were taken above, so no data is left and the close alone satisfies the wait.
    EXPECT_TRUE(net::WaitReadableBytes(c, 1000, 30s, nullptr));
    uint8_t buffer[16];
    EXPECT_EQ(net::Receive(c, buffer).status, net::NetStatus::Closed);
}

TEST_F(NetTest, StopEndsALookupThatHangs)
{
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    bool entered = false;
    // Holds the lookup inside the hook until release is set, which stands for a name server that
    // does not answer.
    testsupport::SetBeforeLookupHook([&] {
        std::unique_lock lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
    });
    net::StopWord stop{0};
    // Waits until the lookup is inside the hook, so the stop hits one that is really under way.
    // Both threads wait on the same cv, so each checks its own flag and the wake-ups use
    // notify_all.
    std::thread stopper([&] {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return entered; });
        stop = 1;
    });
    std::vector<net::Address> out;
    std::string error;
    // Resolve returns while the hook is still blocked, so it does not wait for the lookup it gives
    // up.
    EXPECT_EQ(net::Resolve("localhost", 80, 3600s, &stop, out, error), net::NetStatus::Stopped);
    stopper.join();
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    // The abandoned lookup ends by itself.
    while (net::State().lookupsRunning.load() != 0)
        std::this_thread::sleep_for(5ms);
    // The hook refers to this test's local mutex, cv and flags. It is removed, and the test may
    // end, after the loop above has seen the last lookup finish.
    testsupport::SetBeforeLookupHook(nullptr);
}

} // namespace
