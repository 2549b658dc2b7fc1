// Sockets and TLS for the streaming task: name lookup, a non-blocking
// connect, TLS with certificate and host-name checks, and non-blocking
// reads and writes.
//
// Every wait here is bounded in time and checks a stop word between short
// slices, so a caller that raises its stop word sees the call return soon;
// no thread is ever killed. A Connection is used by one thread at a time.
// Failures come back as a NetStatus with a text for the user.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <sys/socket.h>

typedef struct ssl_st SSL;

namespace net {

// Non-zero asks every wait to give up. Raising it ends a wait under way
// at once (the waits watch its descriptor besides their socket), so they
// need no slices to notice it. Any thread may raise or clear it.
class StopWord {
public:
    explicit StopWord(int16_t value = 0) noexcept;
    ~StopWord() noexcept;
    StopWord(const StopWord &) = delete;
    StopWord &operator=(const StopWord &) = delete;

    StopWord &operator=(int16_t value) noexcept
    {
        Store(value);
        return *this;
    }
    void Store(int16_t value) noexcept;
    [[nodiscard]] int16_t load() const noexcept { return word_.load(); }
    // Readable while the word is raised; -1 when none could be made (the
    // waits then look at the word in slices).
    [[nodiscard]] int WakeFd() const noexcept { return fd_; }

private:
    std::atomic<int16_t> word_;
    int fd_ = -1;
};

enum class NetStatus {
    Ok,
    Stopped,             // the stop word was raised
    LookupFailed,        // the host name has no address
    ConnectFailed,       // refused, unreachable, or no socket
    TimedOut,            // a wait ran out of time
    CertificateRejected, // not signed by a trusted authority, expired, ...
    HostMismatch,        // the certificate is for another host
    TlsFailed,           // any other TLS failure
    WouldBlock,          // nothing to read or no room to write yet
    Closed,              // the peer ended the connection
    Error,               // a socket error while reading or writing
};

// A resolved address, ready for connect.
struct Address {
    sockaddr_storage storage{};
    socklen_t length = 0;
    int family = 0;
};

// A connected socket, with its TLS session once StartTls succeeded.
// Move-only; closing shuts TLS down and closes the socket.
class Connection {
public:
    Connection() noexcept = default;
    ~Connection() noexcept { Close(); }
    Connection(Connection &&other) noexcept;
    Connection &operator=(Connection &&other) noexcept;
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    [[nodiscard]] bool IsOpen() const noexcept { return fd_ >= 0; }
    [[nodiscard]] bool IsTls() const noexcept { return ssl_ != nullptr; }
    [[nodiscard]] int Fd() const noexcept { return fd_; }
    void Close() noexcept;

private:
    friend NetStatus ConnectAddresses(Connection &, std::span<const Address>,
                                      std::chrono::milliseconds, const StopWord *,
                                      std::string &) noexcept;
    friend NetStatus StartTls(Connection &, std::string_view, std::chrono::milliseconds,
                              const StopWord *, std::string &) noexcept;
    friend struct IoAccess;
    int fd_ = -1;
    SSL *ssl_ = nullptr;
};

// Looks host up (a name, an IPv4 or an IPv6 literal; brackets around IPv6
// are allowed) for a TCP port: IPv4 and IPv6 addresses in the resolver's
// order. The lookup runs on a helper thread so that the stop word and the
// limit can end the wait; a lookup given up on ends by itself later.
[[nodiscard]] NetStatus Resolve(std::string_view host, uint16_t port,
                                std::chrono::milliseconds limit, const StopWord *stop,
                                std::vector<Address> &out, std::string &error) noexcept;

// Tries the addresses in turn with a non-blocking connect until one
// answers, within limit in all. On Ok the connection holds a non-blocking
// socket.
[[nodiscard]] NetStatus ConnectAddresses(Connection &connection,
                                         std::span<const Address> addresses,
                                         std::chrono::milliseconds limit, const StopWord *stop,
                                         std::string &error) noexcept;

// Runs a TLS client handshake over the connected socket: SNI with host
// (unless it is an address), the system's trusted authorities plus the
// extra CA file when one is set, and the certificate must name host.
// Anything short of a verified session fails and leaves the socket as it
// was (the caller closes it).
[[nodiscard]] NetStatus StartTls(Connection &connection, std::string_view host,
                                 std::chrono::milliseconds limit, const StopWord *stop,
                                 std::string &error) noexcept;

// One non-blocking attempt each. bytes > 0 with Ok; otherwise WouldBlock,
// Closed or Error and bytes 0. Writing never raises SIGPIPE.
struct IoResult {
    int64_t bytes = 0;
    NetStatus status = NetStatus::Ok;
};
[[nodiscard]] IoResult Send(Connection &connection, std::span<const uint8_t> bytes) noexcept;
[[nodiscard]] IoResult Receive(Connection &connection, std::span<uint8_t> buffer) noexcept;

// Waits until a read may deliver something (data, the end, an error), at
// most limit, checking the stop word. True when readable.
[[nodiscard]] bool WaitReadable(Connection &connection, std::chrono::milliseconds limit,
                                const StopWord *stop) noexcept;

// As WaitReadable, but a plain socket counts as readable only once at least
// `bytes` have come (or the end, an error): the kernel holds the wake back
// until then (SO_RCVLOWAT), so a reader that can wait gathers several of
// the sender's bursts per wake. TLS data already decrypted counts at once.
// False at the limit, with what came meanwhile still there to read.
[[nodiscard]] bool WaitReadableBytes(Connection &connection, std::size_t bytes, std::chrono::milliseconds limit,
                                     const StopWord *stop) noexcept;


} // namespace net
