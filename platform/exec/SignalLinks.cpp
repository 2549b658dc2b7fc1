// Shared descriptors and signals between programs over a socket pair.
#include "platform/exec/ExecInternal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace exec {

// Takes over fd and shares it by reference count: copies of the result use the same descriptor,
// and the deleter closes it when the last copy goes. A negative fd gives an empty SharedFd, so the
// result of a failed system call can be passed in directly.
SharedFd SharedFd::Adopt(int fd) noexcept
{
    SharedFd out;
    if (fd < 0) {
        return out;
    }
    try {
        out.fd_ = std::shared_ptr<const int>(new int(fd), [](const int *p) {
            close(*p);
            delete p;
        });
    } catch (...) {
        close(fd);
    }
    return out;
}

// The duplicate belongs to the caller, who must close it. It refers to the same open file but is
// not counted by fd_, so it stays open after the last SharedFd copy has gone.
int SharedFd::Dup() const noexcept
{
    return fd_ ? fcntl(*fd_, F_DUPFD_CLOEXEC, 0) : -1;
}

// SOCK_SEQPACKET keeps record boundaries, so two words sent in a row arrive as two records and are
// never merged or split. Both ends close on exec.
bool MakeSignalLink(SharedFd &mine, SharedFd &theirs) noexcept
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) {
        return false;
    }
    mine = SharedFd::Adopt(sv[0]);
    theirs = SharedFd::Adopt(sv[1]);
    return mine && theirs;
}

// Checks a descriptor of unknown origin by asking the kernel for its domain, its type and whether
// it has a peer. An unconnected or listening socket of the right type fails at getpeername.
bool IsSignalLink(int fd) noexcept
{
    int domain = 0;
    int type = 0;
    socklen_t len = sizeof domain;
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0 || domain != AF_UNIX) {
        return false;
    }
    // getsockopt overwrites len with the size it stored, so it is set again before each use.
    len = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_SEQPACKET) {
        return false;
    }
    sockaddr_storage peer{};
    socklen_t plen = sizeof peer;
    return getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &plen) == 0;
}

// Sends one word in host byte order without blocking. Full means nothing was queued and the caller
// may try again; Gone covers other errors, including a closed peer.
LinkResult SendLinkWord(int fd, uint32_t word) noexcept
{
    for (;;) {
        // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE
        // that could end the process.
        const ssize_t n = send(fd, &word, sizeof word, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n == static_cast<ssize_t>(sizeof word)) {
            return LinkResult::Ok;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)) {
            return LinkResult::Full;
        }
        return LinkResult::Gone;
    }
}

namespace {

// One record off the link: Ok with a word, Timeout when none is waiting
// (or it had the wrong size), Gone at the end.
LinkResult TakeWord(int fd, uint32_t &word) noexcept
{
    for (;;) {
        // The buffer is larger than a word so that an oversized record shows its wrong length.
        // With room for only 4 bytes, an 8-byte record would be cut to 4 and pass as a word.
        char buf[16];
        const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == static_cast<ssize_t>(sizeof word)) {
            std::memcpy(&word, buf, sizeof word);
            return LinkResult::Ok;
        }
        if (n > 0) {
            continue; // not ours: skip it
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return LinkResult::Timeout;
        }
        return LinkResult::Gone;
    }
}

// Rounds down to whole milliseconds, so 0.4 ms left counts as 0, which the caller treats as
// expired. The cap of 1 << 30 ms, about 12 days, keeps the value inside poll's int; a longer wait
// simply goes round the caller's loop again.
int MillisUntil(std::chrono::steady_clock::time_point deadline) noexcept
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

} // namespace

LinkResult ReceiveLinkWord(int fd, uint32_t &word, std::chrono::milliseconds limit) noexcept
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // The link is read before the time is checked, so a limit of 0 still picks up a word that
        // is already waiting.
        const LinkResult got = TakeWord(fd, word);
        if (got != LinkResult::Timeout) {
            return got;
        }
        pollfd p{fd, POLLIN, 0};
        const int left = MillisUntil(deadline);
        if (left == 0) {
            return LinkResult::Timeout;
        }
        const int ready = poll(&p, 1, left);
        if (ready < 0 && errno != EINTR) {
            return LinkResult::Gone;
        }
        // POLLHUP is not tested here: the next TakeWord first hands out words still queued and
        // reports Gone only after them.
        if (ready > 0 && (p.revents & POLLNVAL)) {
            return LinkResult::Gone;
        }
    }
}

// Asks for no events, since poll reports hang-up and errors regardless. It reads nothing, so
// queued words stay on the link. An interrupted poll counts as still open.
bool LinkClosed(int fd) noexcept
{
    pollfd p{fd, 0, 0};
    if (poll(&p, 1, 0) < 0) {
        return errno != EINTR;
    }
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// ---------------------------------------------------------------------------

struct SignalReceiver::State {
    SharedFd link;
    // An eventfd that the destructor writes to end Loop. It is never read, so once written it
    // stays readable.
    int stopFd = -1;
    Task *task = nullptr;
    std::array<uint32_t, 32> bitMap{};
    uint32_t hangup = 0;
    WordHook onWords;
    std::atomic<bool> hungUp{false};
    std::thread thread;

    ~State()
    {
        if (stopFd >= 0) {
            close(stopFd);
        }
    }

    // Maps each set bit of a link word to the local signals listed for it. With bitMap[0] = 0x10
    // and bitMap[2] = 0x300, the word 5 (bits 0 and 2) becomes 0x310.
    uint32_t Translate(uint32_t word) const noexcept
    {
        uint32_t out = 0;
        for (int i = 0; i < 32; ++i) {
            if (word & (1u << i)) {
                out |= bitMap[static_cast<std::size_t>(i)];
            }
        }
        return out;
    }

    void Loop() noexcept
    {
        NameThisThread("signal link");
        for (;;) {
            pollfd fds[2] = {{stopFd, POLLIN, 0}, {link.Get(), POLLIN, 0}};
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            // A requested stop leaves at once, without setting hungUp or sending the hangup
            // signals. Those are for a lost link or a failed poll.
            if (fds[0].revents) {
                return;
            }
            // Everything waiting becomes one wake-up.
            uint32_t words = 0;
            uint32_t word = 0;
            LinkResult got;
            while ((got = TakeWord(link.Get(), word)) == LinkResult::Ok) {
                words |= word;
            }
            // The hook runs on this thread and before the task is signalled, so a task woken by
            // these words finds the hook's work already done.
            if (words && onWords) {
                try {
                    onWords(words);
                } catch (...) {
                }
            }
            // Words read just before the link closed are still delivered here, ahead of the hangup
            // signals. With no words the mask is 0 and Signal does nothing.
            Signal(task, Translate(words));
            if (got == LinkResult::Gone) {
                break;
            }
        }
        // The flag is set before the signal, so a task woken by the hangup signals already sees
        // HungUp() return true.
        hungUp = true;
        Signal(task, hangup);
    }
};

SignalReceiver::SignalReceiver(std::unique_ptr<State> state) noexcept : state_(std::move(state)) {}

// Starts the thread that turns link words into signals for task. The task is held as a plain
// pointer, so its record must outlive the receiver.
std::unique_ptr<SignalReceiver> SignalReceiver::Start(SharedFd link, Task *task,
                                                      const std::array<uint32_t, 32> &bitMap,
                                                      uint32_t hangupSignals, WordHook onWords) noexcept
{
    if (!link || !task) {
        return nullptr;
    }
    try {
        auto state = std::make_unique<State>();
        state->link = std::move(link);
        state->task = task;
        state->bitMap = bitMap;
        state->hangup = hangupSignals;
        state->onWords = std::move(onWords);
        state->stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (state->stopFd < 0) {
            return nullptr;
        }
        // The thread keeps a raw pointer to the State. Moving the unique_ptr into the receiver
        // does not move the object, so the pointer stays valid until the destructor has joined the
        // thread.
        State *raw = state.get();
        state->thread = std::thread([raw] { raw->Loop(); });
        return std::unique_ptr<SignalReceiver>(new SignalReceiver(std::move(state)));
    } catch (...) {
        return nullptr;
    }
}

// Wakes the thread through stopFd and joins it before the State, with both descriptors, is
// destroyed. It must not run inside the onWords hook, because the thread would then be joining
// itself.
SignalReceiver::~SignalReceiver()
{
    if (!state_) {
        return;
    }
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(state_->stopFd, &one, sizeof one);
    if (state_->thread.joinable()) {
        state_->thread.join();
    }
}

bool SignalReceiver::HungUp() const noexcept
{
    return state_->hungUp.load();
}

int SignalReceiver::Link() const noexcept
{
    return state_->link.Get();
}

} // namespace exec
