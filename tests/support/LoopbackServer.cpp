/*
 * Serves scripted network answers to a test from a listening socket on the loopback address. An
 * accept thread starts another thread for each client, which does the TLS handshake when there is
 * a certificate, runs the test's handler and closes the socket. The handler talks through Recv and
 * Send, whose 50 ms socket timeouts bring it back to the stop flag. One mutex guards the recorded
 * requests and the list of client threads. Further helpers pace a stream, build the fixtures and
 * mix metadata into audio.
 */
#include "LoopbackServer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

bool WaitFd(int fd, short events, int ms)
{
    pollfd p{fd, events, 0};
    return poll(&p, 1, ms) > 0;
}

} // namespace

LoopbackServer::LoopbackServer(ServerHandler handler, const std::string &certificate,
                               const std::string &key)
    : handler_(std::move(handler))
{
    // Each early return below leaves listenFd_ at -1, so Ok() is false and no thread runs; the
    // destructor frees whatever was made.
    if (!certificate.empty()) {
        ctx_ = SSL_CTX_new(TLS_server_method());
        if (ctx_ == nullptr || SSL_CTX_use_certificate_chain_file(ctx_, certificate.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM) != 1) {
            ERR_clear_error();
            return;
        }
    }
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // The port stays zero, so the system picks a free one and getsockname reads it back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        close(fd);
        return;
    }
    port_ = ntohs(address.sin_port);
    listenFd_ = fd;
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

// The accept thread goes first, so that threads_ can't grow any more. The client threads are
// joined outside the lock because ReadRequest takes it, and a join that held it could wait
// forever. The socket and the TLS context are released once no thread can use them.
LoopbackServer::~LoopbackServer()
{
    stop_ = true;
    if (acceptThread_.joinable())
        acceptThread_.join();
    std::vector<std::thread> threads;
    {
        std::lock_guard guard(lock_);
        threads.swap(threads_);
    }
    for (std::thread &t : threads)
        t.join();
    if (listenFd_ >= 0)
        close(listenFd_);
    if (ctx_ != nullptr)
        SSL_CTX_free(ctx_);
}

std::string LoopbackServer::Url(std::string_view path, std::string_view host) const
{
    return std::string(ctx_ != nullptr ? "https://" : "http://") + std::string(host) + ":" +
           std::to_string(port_) + "/" + std::string(path);
}

std::vector<std::string> LoopbackServer::Requests() const
{
    std::lock_guard guard(lock_);
    return requests_;
}

void LoopbackServer::AcceptLoop()
{
    while (!stop_) {
        if (!WaitFd(listenFd_, POLLIN, 50))
            continue;
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const int index = connections_.fetch_add(1);
        std::lock_guard guard(lock_);
        threads_.emplace_back([this, fd, index] { Serve(fd, index); });
    }
}

void LoopbackServer::Serve(int fd, int index)
{
    timeval slice{0, 50000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &slice, sizeof slice);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &slice, sizeof slice);
    ServerConnection connection;
    connection.server_ = this;
    connection.fd_ = fd;
    connection.index_ = index;
    bool ready = true;
    if (ctx_ != nullptr) {
        connection.ssl_ = SSL_new(ctx_);
        SSL_set_fd(connection.ssl_, fd);
        ready = false;
        // Patient enough that the client's own time limit decides a slow handshake.
        for (int tries = 0; tries < 800 && !stop_; ++tries) {
            // A silent client costs 50 ms a try, so 800 tries come to about 40 seconds.
            const int rc = SSL_accept(connection.ssl_);
            if (rc == 1) {
                ready = true;
                break;
            }
            const int reason = SSL_get_error(connection.ssl_, rc);
            if (reason != SSL_ERROR_WANT_READ && reason != SSL_ERROR_WANT_WRITE &&
                !(reason == SSL_ERROR_SYSCALL && (errno == EAGAIN || errno == EWOULDBLOCK)))
                break;
        }
        // The error queue belongs to the thread and SSL_get_error looks at it, so leftovers could
        // spoil the result of a later call.
        ERR_clear_error();
    }
    if (ready)
        handler_(connection);
    if (connection.ssl_ != nullptr) {
        SSL_shutdown(connection.ssl_);
        SSL_free(connection.ssl_);
        ERR_clear_error();
    }
    close(fd);
}

bool ServerConnection::Stopping() const { return server_->stop_.load(); }

int ServerConnection::Recv(char *buffer, int size)
{
    if (ssl_ != nullptr) {
        const int n = SSL_read(ssl_, buffer, size);
        if (n > 0)
            return n;
        const int reason = SSL_get_error(ssl_, n);
        // Saved at once, because clearing the error queue may change errno.
        const int saved = errno;
        ERR_clear_error();
        if (reason == SSL_ERROR_WANT_READ ||
            (reason == SSL_ERROR_SYSCALL && (saved == EAGAIN || saved == EWOULDBLOCK)))
            return -1;
        return 0;
    }
    const ssize_t n = recv(fd_, buffer, static_cast<size_t>(size), 0);
    if (n > 0)
        return static_cast<int>(n);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return -1;
    return 0;
}

// A timeout only goes round again. Bytes that came in the same read after the blank line stay in
// the result. The size is checked before each read, so a head can grow from 16383 to 16895 bytes;
// one without its blank line is dropped unrecorded.
std::string ServerConnection::ReadRequest()
{
    std::string head;
    char c[512];
    while (!Stopping() && head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
        const int n = Recv(c, sizeof c);
        if (n == 0)
            return {};
        if (n > 0)
            head.append(c, static_cast<size_t>(n));
    }
    if (head.find("\r\n\r\n") == std::string::npos)
        return {};
    std::lock_guard guard(server_->lock_);
    server_->requests_.push_back(head);
    return head;
}

bool ServerConnection::Send(std::string_view bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        if (Stopping())
            return false;
        if (ssl_ != nullptr) {
            // After a timeout the same pointer and length are passed again, as OpenSSL requires
            // when a write is repeated.
            const int n = SSL_write(ssl_, bytes.data() + sent, static_cast<int>(bytes.size() - sent));
            if (n > 0) {
                sent += static_cast<size_t>(n);
                continue;
            }
            const int reason = SSL_get_error(ssl_, n);
            const int saved = errno;
            ERR_clear_error();
            if (reason == SSL_ERROR_WANT_WRITE ||
                (reason == SSL_ERROR_SYSCALL && (saved == EAGAIN || saved == EWOULDBLOCK)))
                continue;
            return false;
        }
        // MSG_NOSIGNAL makes a closed client an EPIPE error here rather than a SIGPIPE that ends
        // the program.
        const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        return false;
    }
    return true;
}

void ServerConnection::WaitForClose()
{
    char c[4096];
    while (!Stopping()) {
        if (Recv(c, sizeof c) == 0)
            return;
    }
}

// A stretch's end counts from the start of bytes, not of the stretch. With 16000 bytes over one
// second, 4000 are due after 0.25 s; a start two seconds in the past makes that whole stretch due
// at once.
bool SendPaced(ServerConnection &c, std::string_view bytes, const std::vector<PacedStretch> &stretches,
               std::chrono::steady_clock::time_point start, int stepMs)
{
    std::size_t sent = 0;
    for (const PacedStretch &stretch : stretches) {
        const std::size_t from = sent;
        const double rate = stretch.seconds > 0 ? (stretch.end - from) / stretch.seconds : 0;
        while (sent < stretch.end) {
            const std::chrono::duration<double> since = std::chrono::steady_clock::now() - start;
            const std::size_t due =
                rate > 0 ? std::min(stretch.end, from + static_cast<std::size_t>(rate * since.count())) : stretch.end;
            if (due > sent && !c.Send(bytes.substr(sent, due - sent)))
                return false;
            sent = std::max(sent, due);
            if (sent < stretch.end && !c.Pause(stepMs))
                return false;
        }
        // The next stretch counts from the planned end of this one, so late wake-ups don't add up.
        start += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(stretch.seconds));
    }
    return true;
}

bool ServerConnection::Pause(int ms)
{
    for (int waited = 0; waited < ms; waited += 10) {
        if (Stopping())
            return false;
        if (WaitFd(fd_, POLLIN, 10)) {
            char c;
            // Peeking leaves the byte for a later Recv; zero bytes means the client closed.
            const ssize_t n = recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n == 0)
                return false;
        }
    }
    return !Stopping();
}

const std::string &StreamFixtureDir()
{
    // The script runs on the first call only, and a failure is kept too: later calls get the same
    // empty string.
    static const std::string dir = [] {
        const std::string out = std::string(TARNVALE_BUILD_DIR) + "/fixtures/radio";
        const std::string script = std::string(TARNVALE_SOURCE_DIR) + "/tools/fixtures/MakeStreamFixtures.sh";
        const std::string command = "sh '" + script + "' '" + out + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0)
            return std::string();
        return out;
    }();
    return dir;
}

// The interval must be above zero, or the loop never advances. Ten bytes at an interval of 4 give
// pieces of 4, 4 and 2, with a block after the first two; a short last piece gets none.
std::string InterleaveIcy(std::string_view audio, std::size_t interval,
                          const std::function<std::string(std::size_t)> &block)
{
    std::string out;
    std::size_t n = 0;
    for (std::size_t at = 0; at < audio.size(); at += interval) {
        out.append(audio.substr(at, interval));
        if (at + interval > audio.size())
            break;
        std::string text = block(n++);
        // Rounded up to units of 16: 20 characters make 2 units, so 12 zero bytes are added and
        // the length byte is 2. That single byte limits a text to 255 units, 4080 bytes.
        const std::size_t units = (text.size() + 15) / 16;
        text.resize(units * 16, '\0');
        out.push_back(static_cast<char>(units));
        out.append(text);
    }
    return out;
}

} // namespace testsupport
