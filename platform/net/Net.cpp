// Name lookup, connect and the plain socket reads and writes.
#include "platform/net/NetInternal.h"

#include "platform/exec/ExecTasks.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace net {

// Turns a host name into a connected non-blocking socket, with the waits bounded by a deadline and
// a stop word. Resolve hands the lookup to a detached thread and waits on a Lookup record both of
// them own; the addresses it returns are what ConnectAddresses tries in order under one common
// deadline. PollSliced is the wait beneath that connect. The lookup function comes from a
// replaceable record behind an atomic pointer, and the count of running lookup threads lives in
// one static made at the first call here.
NetState &State() noexcept
{
    static NetState state;
    return state;
}

// A word that starts non-zero gets an eventfd with count 1, so its descriptor is readable from the
// beginning, as after a Store.
StopWord::StopWord(int16_t value) noexcept : word_(value)
{
    fd_ = eventfd(value != 0 ? 1 : 0, EFD_CLOEXEC | EFD_NONBLOCK);
}

StopWord::~StopWord() noexcept
{
    if (fd_ >= 0)
        close(fd_);
}

void StopWord::Store(int16_t value) noexcept
{
    // The word changes before the descriptor does, so a waiter woken by the descriptor already
    // finds the word raised.
    word_.store(value);
    if (fd_ < 0)
        return;
    if (value != 0) {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(fd_, &one, sizeof one);
    } else {
        // One read takes the whole count: after three raises it returns 3 and leaves 0. With
        // nothing to take it fails at once, since the descriptor is non-blocking.
        uint64_t count = 0;
        [[maybe_unused]] const ssize_t n = read(fd_, &count, sizeof count);
        // A raise from another thread that crossed this clear stays seen.
        if (word_.load() != 0) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t w = write(fd_, &one, sizeof one);
        }
    }
}

int PollSliced(int fd, short events, std::chrono::steady_clock::time_point deadline,
               const StopWord *stop) noexcept
{
    const int stopFd = stop != nullptr ? stop->WakeFd() : -1;
    // The stop is looked at before the deadline, so a raised word gives -1 even when the time has
    // run out too.
    for (;;) {
        if (StopRaised(stop))
            return -1;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return 0;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        // Without the stop's descriptor the word is looked at in slices.
        const auto wait = stop != nullptr && stopFd < 0 ? std::min(left, kStopSlice) : left;
        pollfd p[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
        // The cast to milliseconds rounds down, and the added 1 makes up for it: with 0.4 ms left,
        // poll sleeps up to 1 ms instead of spinning on a zero wait.
        const int n = poll(p, stopFd >= 0 ? 2 : 1, static_cast<int>(wait.count()) + 1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        // poll also reports POLLERR and POLLHUP unasked, so a positive result means that something
        // happened on fd, not that the requested event did.
        if (p[0].revents != 0)
            return p[0].revents;
        // A raise is seen at the top; a descriptor left readable by a clear
        // that crossed a raise is emptied so that it does not spin.
        if (p[1].revents != 0 && !StopRaised(stop)) {
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t r = read(stopFd, &count, sizeof count);
        }
    }
}

namespace {

// What the lookup thread and its waiter share; whoever lets go last frees it.
struct Lookup {
    std::mutex lock;
    std::condition_variable done;
    // The condition the waiter tests, under lock; result and addresses hold an answer only once it
    // is true.
    bool finished = false;
    int result = 0;
    std::vector<Address> addresses;
};

// "[::1]" becomes "::1"; a lone bracket is left alone, and "[]" becomes empty, which Resolve turns
// down.
std::string Unbracket(std::string_view host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    return std::string(host);
}

std::string NoExtraCaFile() noexcept { return {}; }

constexpr NetServices kSystemServices{LookUpAddresses, NoExtraCaFile};
std::atomic<const NetServices *> gServices{&kSystemServices};

void RunLookup(const std::shared_ptr<Lookup> &lookup, const std::string &host, uint16_t port)
{
    std::vector<Address> found;
    // The resolver may block for long, so it runs before the lock is taken; otherwise the waiter
    // could not wake to see its stop word or deadline.
    const int rc = InstalledNetServices().lookUp(host, port, found);
    std::lock_guard guard(lookup->lock);
    lookup->result = rc;
    lookup->addresses = std::move(found);
    lookup->finished = true;
    lookup->done.notify_all();
}

} // namespace

int LookUpAddresses(const std::string &host, uint16_t port, std::vector<Address> &found) noexcept
{
    found.clear();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo *list = nullptr;
    try {
        const std::string service = std::to_string(port);
        int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
        if (rc == EAI_BADFLAGS || (rc != 0 && rc != EAI_NONAME)) {
            // AI_ADDRCONFIG hides loopback on hosts without other addresses.
            hints.ai_flags = 0;
            rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
        }
        if (rc == 0) {
            for (addrinfo *a = list; a != nullptr; a = a->ai_next) {
                // The length test keeps the copy below within storage.
                if ((a->ai_family != AF_INET && a->ai_family != AF_INET6) ||
                    a->ai_addrlen > sizeof(sockaddr_storage))
                    continue;
                Address address;
                std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
                address.length = a->ai_addrlen;
                address.family = a->ai_family;
                found.push_back(address);
            }
            freeaddrinfo(list);
        }
        return rc;
    } catch (...) {
        // Growing the vector can throw while the list is still held, so it is freed here and the
        // partial result dropped.
        if (list != nullptr)
            freeaddrinfo(list);
        found.clear();
        return EAI_MEMORY;
    }
}

void InstallNetServices(const NetServices *services) noexcept
{
    // The release store pairs with the acquire load in InstalledNetServices, so a thread that sees
    // the new pointer also sees the record's fields filled in.
    gServices.store(services ? services : &kSystemServices, std::memory_order_release);
}

const NetServices &InstalledNetServices() noexcept { return *gServices.load(std::memory_order_acquire); }

NetStatus Resolve(std::string_view host, uint16_t port, std::chrono::milliseconds limit,
                  const StopWord *stop, std::vector<Address> &out, std::string &error) noexcept
{
    out.clear();
    const std::string name = Unbracket(host);
    // A NUL inside the name would cut it short at c_str(), and another host would be looked up.
    if (name.empty() || name.find('\0') != std::string::npos) {
        error = "Host not found";
        return NetStatus::LookupFailed;
    }
    auto lookup = std::make_shared<Lookup>();
    NetState &s = State();
    try {
        // Counted before the thread exists, so its own decrement cannot come first; a failed start
        // takes the count back.
        s.lookupsRunning.fetch_add(1);
        // Everything is captured by value because the thread may outlive this call after a stop or
        // time-out.
        std::thread([lookup, name, port]() {
            exec::NameThisThread("name lookup");
            RunLookup(lookup, name, port);
            State().lookupsRunning.fetch_sub(1);
        }).detach();
    } catch (...) {
        s.lookupsRunning.fetch_sub(1);
        error = "Cannot start the name lookup";
        return NetStatus::LookupFailed;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::unique_lock guard(lookup->lock);
    while (!lookup->finished) {
        if (StopRaised(stop)) {
            error = "Stopped";
            return NetStatus::Stopped;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            error = "Timed out looking up " + name;
            return NetStatus::TimedOut;
        }
        // Raising the stop word does not signal this condition, hence the cap: with 50 ms left it
        // sleeps at most 20, with 5 left at most 5.
        lookup->done.wait_for(guard, std::min<std::chrono::steady_clock::duration>(
                                         deadline - now, kStopSlice));
    }
    if (lookup->result != 0 || lookup->addresses.empty()) {
        error = "Host not found: " + name;
        return NetStatus::LookupFailed;
    }
    out = std::move(lookup->addresses);
    return NetStatus::Ok;
}

Connection::Connection(Connection &&other) noexcept : fd_(other.fd_), ssl_(other.ssl_)
{
    // The source is emptied so that its destructor does not close what now belongs here.
    other.fd_ = -1;
    other.ssl_ = nullptr;
}

Connection &Connection::operator=(Connection &&other) noexcept
{
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        ssl_ = other.ssl_;
        other.fd_ = -1;
        other.ssl_ = nullptr;
    }
    return *this;
}

NetStatus ConnectAddresses(Connection &connection, std::span<const Address> addresses,
                           std::chrono::milliseconds limit, const StopWord *stop,
                           std::string &error) noexcept
{
    connection.Close();
    // One deadline covers all addresses, so a slow one uses up time meant for the later ones, and
    // running out ends the whole attempt.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    NetStatus status = NetStatus::ConnectFailed;
    // Stands when the span is empty; otherwise the last address's failure replaces it.
    error = "No address to connect to";
    for (const Address &address : addresses) {
        const int fd = socket(address.family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            error = std::string("Cannot make a socket: ") + std::strerror(errno);
            continue;
        }
        int rc = connect(fd, reinterpret_cast<const sockaddr *>(&address.storage), address.length);
        if (rc != 0 && errno != EINPROGRESS) {
            error = std::string("Cannot connect: ") + std::strerror(errno);
            close(fd);
            continue;
        }
        if (rc != 0) {
            const int events = PollSliced(fd, POLLOUT, deadline, stop);
            if (events <= 0) {
                close(fd);
                if (StopRaised(stop)) {
                    error = "Stopped";
                    return NetStatus::Stopped;
                }
                error = "Timed out while connecting";
                return NetStatus::TimedOut;
            }
            // Writable only means that the attempt is over; SO_ERROR tells how it went, with 0 for
            // connected.
            int soError = 0;
            socklen_t len = sizeof soError;
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) != 0)
                soError = errno;
            if (soError != 0) {
                error = std::string("Cannot connect: ") + std::strerror(soError);
                close(fd);
                continue;
            }
        }
        const int one = 1;
        (void)setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        connection.fd_ = fd;
        error.clear();
        return NetStatus::Ok;
    }
    return status;
}

} // namespace net
