// TLS over OpenSSL, and the reads and writes that go through it when a
// session is up.
#include "platform/net/NetInternal.h"
#include "platform/late/LateFunctions.h"
#include "platform/late/LateLibrary.h"
#include "platform/late/LateSonames.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <memory>
#include <algorithm>

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net {

namespace {

// OpenSSL (libssl, with the libcrypto it brings), mapped at the first TLS
// handshake: only https streams need it.
struct SslFunctions {
    // The same function list is expanded here into members and in LoadSsl into lookups, so an
    // entry added to the list reaches both.
    TARNVALE_SSL_FUNCTIONS(TARNVALE_LATE_MEMBER)
};

// Gives null when the library cannot be used, which StartTls checks before anything else calls
// OpenSsl(). In the lambda, ok can change only inside the expanded macro, so its name and those of
// the parameters have to match what the macro expects.
const SslFunctions *LoadSsl() noexcept
{
    return late::Load<SslFunctions>(late::kSonameSsl, [](void *handle, SslFunctions &t) {
        bool ok = true;
        TARNVALE_SSL_FUNCTIONS(TARNVALE_LATE_LOOKUP)
        return ok;
    });
}

// Once StartTls found the table: every other use follows a session.
const SslFunctions &OpenSsl() noexcept
{
    return *LoadSsl();
}

// OpenSSL writes with write(2), which raises SIGPIPE on a closed peer. The
// signal is held back on this thread for the call and a pending one is
// taken away afterwards, so no process-wide handler is changed.
class SigPipeGuard {
public:
    SigPipeGuard() noexcept
    {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        // Noted before blocking: a SIGPIPE that was already pending belongs to someone else and
        // must not be swallowed by the destructor.
        wasPending_ = sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;
        blocked_ = pthread_sigmask(SIG_BLOCK, &pipe_, &old_) == 0;
    }
    ~SigPipeGuard() noexcept
    {
        if (!blocked_)
            return;
        // The signal has to be drained while it is still blocked, since restoring the mask first
        // would deliver it. The zero timeout makes sigtimedwait return at once when nothing is
        // pending.
        if (!wasPending_) {
            const timespec zero{0, 0};
            while (sigtimedwait(&pipe_, nullptr, &zero) > 0) {
            }
        }
        // Puts the caller's whole mask back, so a SIGPIPE that was blocked before the guard stays
        // blocked.
        pthread_sigmask(SIG_SETMASK, &old_, nullptr);
    }
    SigPipeGuard(const SigPipeGuard &) = delete;
    SigPipeGuard &operator=(const SigPipeGuard &) = delete;

private:
    sigset_t pipe_{};
    sigset_t old_{};
    bool wasPending_ = false;
    bool blocked_ = false;
};

struct CtxFree {
    void operator()(SSL_CTX *ctx) const noexcept { OpenSsl().SSL_CTX_free(ctx); }
};
struct SslFree {
    void operator()(SSL *ssl) const noexcept { OpenSsl().SSL_free(ssl); }
};

// Reports the oldest queued error and empties the rest of this thread's queue, so that nothing
// stale colours a later call. An empty queue gives the general text alone.
std::string OpenSslErrorText()
{
    const unsigned long code = OpenSsl().ERR_get_error();
    OpenSsl().ERR_clear_error();
    if (code == 0)
        return "TLS handshake failed";
    char text[256];
    OpenSsl().ERR_error_string_n(code, text, sizeof text);
    return std::string("TLS handshake failed: ") + text;
}

bool IsAddressLiteral(const std::string &host)
{
    unsigned char buffer[sizeof(in6_addr)];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

} // namespace

// TLS goes first because its shutdown message still needs the open socket. Both members are reset,
// so a second call, such as the destructor's after an explicit close, does nothing.
void Connection::Close() noexcept
{
    if (ssl_ != nullptr) {
        {
            SigPipeGuard guard;
            // One attempt at a polite end; the socket is non-blocking.
            (void)OpenSsl().SSL_shutdown(ssl_);
        }
        // SSL_set_fd does not hand the descriptor over, so freeing the session leaves the socket
        // open for the close below.
        OpenSsl().SSL_free(ssl_);
        ssl_ = nullptr;
        OpenSsl().ERR_clear_error();
    }
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

// The session stays in a local owner until the handshake is complete and only then moves into the
// connection. Every earlier return therefore frees it and leaves ssl_ null and the socket open.
NetStatus StartTls(Connection &connection, std::string_view hostView,
                   std::chrono::milliseconds limit, const StopWord *stop,
                   std::string &error) noexcept
{
    if (!connection.IsOpen() || connection.ssl_ != nullptr) {
        error = "TLS handshake failed: no connection";
        return NetStatus::TlsFailed;
    }
    if (LoadSsl() == nullptr) {
        error = "TLS handshake failed: OpenSSL is not available";
        return NetStatus::TlsFailed;
    }
    std::string host(hostView);
    // Neither the literal test nor the certificate check takes the bracketed form of an IPv6
    // address.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    OpenSsl().ERR_clear_error();
    std::unique_ptr<SSL_CTX, CtxFree> ctx(OpenSsl().SSL_CTX_new(OpenSsl().TLS_client_method()));
    if (!ctx) {
        error = OpenSslErrorText();
        return NetStatus::TlsFailed;
    }
    (void)OpenSsl().SSL_CTX_ctrl(ctx.get(), SSL_CTRL_SET_MIN_PROTO_VERSION, TLS1_2_VERSION, nullptr);
    // With no callback given, OpenSSL's own verdict stands: a chain that fails verification makes
    // SSL_connect fail.
    OpenSsl().SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    (void)OpenSsl().SSL_CTX_set_default_verify_paths(ctx.get());
    const std::string extra = InstalledNetServices().extraCaFile();
    // These authorities are added to the default ones. A named file that cannot be loaded ends the
    // attempt rather than going on without it.
    if (!extra.empty() && OpenSsl().SSL_CTX_load_verify_locations(ctx.get(), extra.c_str(), nullptr) != 1) {
        OpenSsl().ERR_clear_error();
        error = "Cannot read the CA file " + extra;
        return NetStatus::TlsFailed;
    }
    // The session keeps its own reference to the context, so ctx can be freed when this function
    // returns while the session lives on.
    std::unique_ptr<SSL, SslFree> ssl(OpenSsl().SSL_new(ctx.get()));
    if (!ssl || OpenSsl().SSL_set_fd(ssl.get(), connection.fd_) != 1) {
        error = OpenSslErrorText();
        return NetStatus::TlsFailed;
    }
    (void)OpenSsl().SSL_ctrl(ssl.get(), SSL_CTRL_MODE, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER,
                         nullptr);
    bool named = false;
    // An address is matched against the certificate's IP entries and sent without SNI, which
    // carries only DNS names. For a name both calls must succeed: the first asks the server for
    // the right certificate, the second makes verification check it.
    if (IsAddressLiteral(host)) {
        named = OpenSsl().X509_VERIFY_PARAM_set1_ip_asc(OpenSsl().SSL_get0_param(ssl.get()), host.c_str()) == 1;
    } else {
        named = OpenSsl().SSL_ctrl(ssl.get(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                               const_cast<char *>(host.c_str())) == 1 &&
                OpenSsl().SSL_set1_host(ssl.get(), host.c_str()) == 1;
    }
    if (!named) {
        error = OpenSslErrorText();
        return NetStatus::TlsFailed;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Each turn advances the handshake as far as the socket allows, then waits for the direction
    // OpenSSL asks for and calls SSL_connect again.
    for (;;) {
        int rc = 0;
        int reason = 0;
        {
            SigPipeGuard guard;
            // SSL_get_error also looks at this thread's error queue, so the queue must be empty
            // before the call and the reason fetched straight after it.
            OpenSsl().ERR_clear_error();
            rc = OpenSsl().SSL_connect(ssl.get());
            reason = rc == 1 ? SSL_ERROR_NONE : OpenSsl().SSL_get_error(ssl.get(), rc);
        }
        if (rc == 1)
            break;
        short events = 0;
        if (reason == SSL_ERROR_WANT_READ)
            events = POLLIN;
        else if (reason == SSL_ERROR_WANT_WRITE)
            events = POLLOUT;
        if (events == 0) {
            // No direction to wait for means the handshake has failed. The verify result separates
            // certificate trouble from the rest, and a mismatch is tested first because it also
            // differs from X509_V_OK and would otherwise be reported as untrusted.
            const long verify = OpenSsl().SSL_get_verify_result(ssl.get());
            if (verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH) {
                OpenSsl().ERR_clear_error();
                error = "The server's certificate is not valid for " + host;
                return NetStatus::HostMismatch;
            }
            if (verify != X509_V_OK) {
                OpenSsl().ERR_clear_error();
                error = std::string("The server's certificate is not trusted: ") +
                        OpenSsl().X509_verify_cert_error_string(verify);
                return NetStatus::CertificateRejected;
            }
            error = OpenSslErrorText();
            return NetStatus::TlsFailed;
        }
        // The guard's scope has ended by now, so SIGPIPE is held back only around the OpenSSL
        // calls and not during the wait.
        const int got = PollSliced(connection.fd_, events, deadline, stop);
        if (got <= 0) {
            OpenSsl().ERR_clear_error();
            if (StopRaised(stop)) {
                error = "Stopped";
                return NetStatus::Stopped;
            }
            error = "Timed out during the TLS handshake";
            return NetStatus::TimedOut;
        }
    }
    // Ownership passes to the connection, and Close frees the session from here on.
    connection.ssl_ = ssl.release();
    error.clear();
    return NetStatus::Ok;
}

IoResult Send(Connection &connection, std::span<const uint8_t> bytes) noexcept
{
    if (!connection.IsOpen())
        return {0, NetStatus::Error};
    // Ok promises at least one byte, so an empty span cannot return it.
    if (bytes.empty())
        return {0, NetStatus::WouldBlock};
    if (SSL *ssl = IoAccess::Ssl(connection)) {
        SigPipeGuard guard;
        OpenSsl().ERR_clear_error();
        // SSL_write takes an int length, so one call offers at most 1 << 30 bytes, or 1073741824;
        // of a larger span the caller sends the remainder in later calls, going by the returned
        // count.
        const int n = OpenSsl().SSL_write(ssl, bytes.data(), static_cast<int>(std::min<size_t>(bytes.size(), 1 << 30)));
        if (n > 0)
            return {n, NetStatus::Ok};
        const int reason = OpenSsl().SSL_get_error(ssl, n);
        OpenSsl().ERR_clear_error();
        // Either direction can hold up a write, since TLS may have to read a protocol message
        // before it can go on.
        if (reason == SSL_ERROR_WANT_READ || reason == SSL_ERROR_WANT_WRITE)
            return {0, NetStatus::WouldBlock};
        return {0, reason == SSL_ERROR_ZERO_RETURN ? NetStatus::Closed : NetStatus::Error};
    }
    const ssize_t n = send(connection.Fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0)
        return {n, NetStatus::Ok};
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return {0, NetStatus::WouldBlock};
    return {0, errno == EPIPE || errno == ECONNRESET ? NetStatus::Closed : NetStatus::Error};
}

IoResult Receive(Connection &connection, std::span<uint8_t> buffer) noexcept
{
    if (!connection.IsOpen())
        return {0, NetStatus::Error};
    if (buffer.empty())
        return {0, NetStatus::WouldBlock};
    if (SSL *ssl = IoAccess::Ssl(connection)) {
        SigPipeGuard guard;
        OpenSsl().ERR_clear_error();
        const int n = OpenSsl().SSL_read(ssl, buffer.data(), static_cast<int>(std::min<size_t>(buffer.size(), 1 << 30)));
        if (n > 0)
            return {n, NetStatus::Ok};
        const int reason = OpenSsl().SSL_get_error(ssl, n);
        // Saved before the queue is cleared, so that nothing done in between can change the errno
        // the SSL_ERROR_SYSCALL case judges by.
        const int savedErrno = errno;
        OpenSsl().ERR_clear_error();
        switch (reason) {
        case SSL_ERROR_WANT_READ:
        case SSL_ERROR_WANT_WRITE:
            return {0, NetStatus::WouldBlock};
        case SSL_ERROR_ZERO_RETURN:
            return {0, NetStatus::Closed};
        case SSL_ERROR_SYSCALL:
            if (savedErrno == EAGAIN || savedErrno == EWOULDBLOCK || savedErrno == EINTR)
                return {0, NetStatus::WouldBlock};
            return {0, NetStatus::Closed};
        default:
            // An end without close_notify shows up here too.
            return {0, NetStatus::Closed};
        }
    }
    const ssize_t n = recv(connection.Fd(), buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (n > 0)
        return {n, NetStatus::Ok};
    // The buffer is known not to be empty here, so 0 can only mean that the peer has finished
    // sending.
    if (n == 0)
        return {0, NetStatus::Closed};
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return {0, NetStatus::WouldBlock};
    return {0, errno == ECONNRESET ? NetStatus::Closed : NetStatus::Error};
}

bool WaitReadable(Connection &connection, std::chrono::milliseconds limit,
                  const StopWord *stop) noexcept
{
    if (!connection.IsOpen())
        return false;
    // Bytes OpenSSL has already decrypted have left the kernel, so poll would not report them and
    // the wait could run to its limit with data at hand.
    if (SSL *ssl = IoAccess::Ssl(connection); ssl != nullptr && OpenSsl().SSL_pending(ssl) > 0)
        return true;
    // An error or hang-up counts as readable too, so the next Receive reports it; a time-out or a
    // stop gives false.
    return PollSliced(connection.Fd(), POLLIN, std::chrono::steady_clock::now() + limit, stop) > 0;
}

bool WaitReadableBytes(Connection &connection, std::size_t bytes, std::chrono::milliseconds limit,
                       const StopWord *stop) noexcept
{
    if (!connection.IsOpen())
        return false;
    if (SSL *ssl = IoAccess::Ssl(connection); ssl != nullptr && OpenSsl().SSL_pending(ssl) > 0)
        return true;
    // A request for 0 bytes becomes 1, and the upper bound keeps the value within the int the
    // option takes. On a TLS connection the mark counts encrypted bytes, as the kernel sees them.
    const int low = static_cast<int>(std::clamp<std::size_t>(bytes, 1, 1u << 30));
    // Without the mark the wait is the plain one: sooner, never later.
    const bool marked = setsockopt(connection.Fd(), SOL_SOCKET, SO_RCVLOWAT, &low, sizeof low) == 0;
    // The result is kept so that the mark can be reset on each outcome, whether data, time-out or
    // stop. Left in place, it would hold back a later WaitReadable until that many bytes had come.
    const bool readable = PollSliced(connection.Fd(), POLLIN, std::chrono::steady_clock::now() + limit, stop) > 0;
    if (marked) {
        // Back to the default, for every other wait and read on the socket.
        const int one = 1;
        (void)setsockopt(connection.Fd(), SOL_SOCKET, SO_RCVLOWAT, &one, sizeof one);
    }
    return readable;
}

} // namespace net
