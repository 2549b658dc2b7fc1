// Public ports between programs.
//
// Each public port holds an exclusive flock on "<name>.lock" in the per-user
// port directory for as long as it is public, and listens on the socket
// "<name>.port" beside it. The lock makes a claim atomic and tells a live
// holder from a dead one (the kernel drops the lock with the process), so a
// stale socket of a dead program is simply replaced. The holder unlinks its
// lock file before it lets go; a claimer that got a lock on a file no longer
// at the path (unlinked meanwhile) lets go and tries again, so two programs
// never hold "the" lock on different files.
//
// A listener thread per port reads framed packets, turns each into a
// PacketMessage on the port, and the owner's ReplyMsg sends the reply back
// from the owner's thread through the packet reply port's hook.
#include "platform/exec/ExecInternal.h"
#include "platform/utility/PrivateFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <optional>

namespace exec {

namespace {

constexpr std::size_t kMaxFrame = 16u << 20;
constexpr const char *kPacketMessageTag = "exec packet";
// What one program's clients may make us hold: frames of up to kSmallFrame
// are always read; a bigger one is read only while the bytes held for all
// connections (buffers being filled, packets not yet replied) stay within
// kMaxHeldBytes. A connection has at most kMaxInFlight packets unreplied;
// past that, and while its unread replies pass kSmallFrame, it is not read.
constexpr std::size_t kSmallFrame = 64u << 10;
constexpr std::size_t kMaxHeldBytes = 64u << 20;
constexpr int kMaxInFlight = 16;

// How long a client may leave a reply unread before it is dropped.
std::atomic<int64_t> gReplyLimitMillis{2000};
std::atomic<std::size_t> gHeldBytes{0};

enum ReplyStatus : uint32_t {
    kReplyOk = 0,
    kReplyPortGone = 1,
    kReplyBadPacket = 2,
};

// A descriptor closed when the holder goes.
class Fd {
public:
    Fd() noexcept = default;
    explicit Fd(int fd) noexcept : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(Fd &&o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd &operator=(Fd &&o) noexcept
    {
        if (this != &o) {
            Reset(std::exchange(o.fd_, -1));
        }
        return *this;
    }
    int Get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    void Reset(int fd = -1) noexcept
    {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

using FdQueue = std::deque<SharedFd>;
using Clock = std::chrono::steady_clock;

// A reply on its way out; its descriptors ride on its first byte.
struct Outgoing {
    std::string bytes;
    std::size_t sent = 0;
    std::vector<SharedFd> fds;
};

struct Connection {
    std::mutex lock;
    Fd fd;               // closed only by the listener (or its stopper)
    bool broken = false; // guarded by lock
    std::deque<Outgoing> out;       // guarded by lock: replies not yet sent
    std::size_t outBytes = 0;       // guarded by lock
    Clock::time_point outMoved{};   // guarded by lock: the last progress of out
    std::shared_ptr<Fd> wake;       // the listener's wake
    std::atomic<int> inFlight{0};   // packets on the port, not yet replied
    pid_t pid = 0;
    std::string inbuf;   // listener thread only
    std::size_t held = 0; // listener thread only: inbuf's part of gHeldBytes
    FdQueue fds;         // listener thread only: received, not yet claimed
};

void WakeListener(const std::shared_ptr<Fd> &wake) noexcept
{
    if (wake && *wake) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wake->Get(), &one, sizeof one);
    }
}

struct LocalCall {
    std::mutex lock;
    std::condition_variable done;
    bool replied = false; // guarded by lock
    uint32_t status = kReplyOk;
    PortReply reply;
};

int MillisLeft(Clock::time_point deadline) noexcept
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Sends bytes, the descriptors riding on the first of them.
ssize_t SendWithFds(int fd, std::string_view bytes, const std::vector<SharedFd> *fds) noexcept
{
    if (!fds || fds->empty()) {
        return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    iovec iov{const_cast<char *>(bytes.data()), bytes.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxPortDescriptors)] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = CMSG_SPACE(sizeof(int) * fds->size());
    cmsghdr *c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int) * fds->size());
    for (std::size_t i = 0; i < fds->size(); ++i) {
        const int one = (*fds)[i].Get();
        std::memcpy(CMSG_DATA(c) + i * sizeof(int), &one, sizeof one);
    }
    return sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Receives bytes; descriptors that came with them join `queue`. -2: the
// descriptors did not all fit (the stream is no longer trustworthy).
ssize_t RecvWithFds(int fd, char *buf, std::size_t size, FdQueue &queue) noexcept
{
    iovec iov{buf, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxPortDescriptors * 2)];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0) {
        return n;
    }
    bool lost = (msg.msg_flags & MSG_CTRUNC) != 0;
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) {
            continue;
        }
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int one = -1;
            std::memcpy(&one, CMSG_DATA(c) + i * sizeof(int), sizeof one);
            SharedFd held = SharedFd::Adopt(one);
            try {
                queue.push_back(std::move(held));
            } catch (...) {
                lost = true;
            }
        }
    }
    if (lost || queue.size() > kMaxPortDescriptors * 4) {
        errno = EBADMSG;
        return -2;
    }
    return n;
}

// Writes all bytes before the deadline on a non-blocking socket; the
// descriptors go with the first bytes that leave.
bool WriteAll(int fd, std::string_view bytes, Clock::time_point deadline,
              const std::vector<SharedFd> *fds = nullptr) noexcept
{
    while (!bytes.empty()) {
        const ssize_t n = SendWithFds(fd, bytes, fds);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            fds = nullptr;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            const int left = MillisLeft(deadline);
            if (left == 0 || poll(&p, 1, left) <= 0) {
                return false;
            }
            continue;
        }
        return false;
    }
    return true;
}

// --- wire format ----------------------------------------------------------
// A frame is a 32-bit length and the payload; numbers are little-endian.

void PutU32(std::string &out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

void PutU64(std::string &out, uint64_t v)
{
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    }
}

void PutStr(std::string &out, std::string_view s)
{
    PutU32(out, static_cast<uint32_t>(s.size()));
    out.append(s);
}

struct Reader {
    std::string_view in;
    bool ok = true;

    uint64_t Get(int bytes) noexcept
    {
        if (in.size() < static_cast<std::size_t>(bytes)) {
            ok = false;
            return 0;
        }
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) {
            v |= uint64_t(static_cast<unsigned char>(in[i])) << (8 * i);
        }
        in.remove_prefix(static_cast<std::size_t>(bytes));
        return v;
    }
    uint32_t U32() noexcept { return static_cast<uint32_t>(Get(4)); }
    std::string Str()
    {
        const uint32_t len = U32();
        if (!ok || in.size() < len) {
            ok = false;
            return {};
        }
        std::string s(in.substr(0, len));
        in.remove_prefix(len);
        return s;
    }
    // A count of items of at least `minSize` bytes each that can still be in
    // the input, so a damaged count cannot make us allocate wildly.
    uint32_t Count(std::size_t minSize) noexcept
    {
        const uint32_t n = U32();
        if (!ok || n > in.size() / minSize) {
            ok = false;
            return 0;
        }
        return n;
    }
};

std::string Frame(std::string payload)
{
    std::string out;
    out.reserve(payload.size() + 4);
    PutU32(out, static_cast<uint32_t>(payload.size()));
    out += payload;
    return out;
}

// Takes one complete frame off the front of `buf`. 1: got one, 0: need
// more bytes, -1: the stream is damaged.
int TakeFrame(std::string &buf, std::string &payload)
{
    if (buf.size() < 4) {
        return 0;
    }
    Reader r{std::string_view(buf).substr(0, 4)};
    const uint32_t len = r.U32();
    if (len > kMaxFrame) {
        return -1;
    }
    if (buf.size() < 4 + std::size_t{len}) {
        return 0;
    }
    payload.assign(buf, 4, len);
    buf.erase(0, 4 + std::size_t{len});
    return 1;
}

// --- where the replies go ---------------------------------------------------

MsgPort &PacketReplyPort() noexcept;

PacketMessage *NewPacketMessage(const PortPacket &packet, std::shared_ptr<PacketRoute> route, int pid)
{
    auto *pm = new PacketMessage();
    pm->ln_Name = kPacketMessageTag;
    pm->mn_ReplyPort = &PacketReplyPort();
    pm->mn_Length = sizeof(PacketMessage) > 0xFFFF ? 0xFFFF : sizeof(PacketMessage);
    pm->packet = packet;
    pm->senderPid = pid;
    pm->route = std::move(route);
    return pm;
}

} // namespace

struct PacketRoute {
    std::shared_ptr<Connection> conn; // a packet from another program
    uint32_t id = 0;
    std::size_t held = 0;             // the packet's part of gHeldBytes
    std::shared_ptr<LocalCall> call;  // a packet from this program
    bool portGone = false;            // replied by DeleteMsgPort, not the owner

    PacketRoute() = default;
    PacketRoute(const PacketRoute &) = delete;
    PacketRoute &operator=(const PacketRoute &) = delete;
    // However the packet ends, its connection may take the next one.
    ~PacketRoute()
    {
        if (conn) {
            gHeldBytes.fetch_sub(held);
            conn->inFlight.fetch_sub(1);
            WakeListener(conn->wake);
        }
    }
};

struct PortServer {
    MsgPort *port = nullptr;
    std::string sockPath;
    std::string lockPath;
    Fd lockFd;
    Fd listenFd;
    std::shared_ptr<Fd> wakeFd; // shared with the connections, which outlive it
    std::atomic<bool> stop{false};
    std::thread thread;
    std::vector<std::shared_ptr<Connection>> conns; // listener thread, then the stopper
};

namespace {

// Sends what the socket takes now of the queued replies; false when the
// connection is broken. The caller holds conn.lock.
bool FlushReplies(Connection &conn) noexcept
{
    while (!conn.out.empty()) {
        Outgoing &o = conn.out.front();
        const ssize_t n = SendWithFds(conn.fd.Get(), std::string_view(o.bytes).substr(o.sent),
                                      o.fds.empty() ? nullptr : &o.fds);
        if (n > 0) {
            o.sent += static_cast<std::size_t>(n);
            o.fds.clear();
            conn.outBytes -= static_cast<std::size_t>(n);
            conn.outMoved = Clock::now();
            if (o.sent == o.bytes.size()) {
                conn.out.pop_front();
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

void DropConnection(Connection &conn) noexcept
{
    conn.broken = true;
    conn.out.clear();
    conn.outBytes = 0;
    if (conn.fd) {
        shutdown(conn.fd.Get(), SHUT_RDWR);
    }
}

void DeliverReply(Message *msg) noexcept
{
    auto *pm = static_cast<PacketMessage *>(msg);
    std::shared_ptr<PacketRoute> route = std::move(pm->route);
    const uint32_t status = route && route->portGone ? kReplyPortGone : kReplyOk;
    if (route && route->call) {
        LocalCall &call = *route->call;
        std::lock_guard g(call.lock);
        call.status = status;
        call.reply = std::move(pm->reply);
        call.replied = true;
        call.done.notify_all();
    } else if (route && route->conn) {
        // The owner never waits for a client: what the socket does not take
        // now, the listener sends as the client reads, or drops the client
        // that does not read within its limit.
        Connection &conn = *route->conn;
        try {
            Outgoing o{Frame(EncodeReply(route->id, static_cast<int>(status), pm->reply)), 0,
                       std::move(pm->reply.fds)};
            std::lock_guard g(conn.lock);
            if (!conn.broken && conn.fd) {
                if (conn.out.empty()) {
                    conn.outMoved = Clock::now();
                }
                conn.outBytes += o.bytes.size();
                conn.out.push_back(std::move(o));
                if (!FlushReplies(conn)) {
                    DropConnection(conn);
                }
            }
        } catch (...) {
        }
    }
    delete pm;
}

MsgPort &PacketReplyPort() noexcept
{
    static MsgPort *port = [] {
        auto *p = new MsgPort();
        p->mp_Flags = PA_IGNORE;
        p->mp_Hook = DeliverReply;
        return p;
    }();
    return *port;
}

bool EnsurePrivateDir(const std::string &path) noexcept
{
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        return false;
    }
    if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) {
        return false;
    }
    return true;
}

bool MakeAddress(const std::string &path, sockaddr_un &addr) noexcept
{
    addr = {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool PeerIsTrusted(int fd, pid_t *pid) noexcept
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
        return false;
    }
    if (pid) {
        *pid = cred.pid;
    }
    return PeerAllowed(cred.uid, geteuid());
}

// Connects to a port socket; the result tells a missing port from a failure.
// A local socket has no connect in progress: with the listener's backlog
// full a non-blocking connect fails at once (EAGAIN), so a connect with
// time left blocks, up to the deadline, through the send timeout.
Fd ConnectTo(const std::string &path, Clock::time_point deadline, PortCallResult &why) noexcept
{
    sockaddr_un addr;
    if (!MakeAddress(path, addr)) {
        why = PortCallResult::Failed;
        return {};
    }
    for (;;) {
        const int left = MillisLeft(deadline);
        Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (left == 0 ? SOCK_NONBLOCK : 0), 0));
        if (!fd) {
            why = PortCallResult::Failed;
            return {};
        }
        if (left > 0) {
            timeval tv{left / 1000, (left % 1000) * 1000};
            (void)setsockopt(fd.Get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        }
        if (connect(fd.Get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            const int err = errno;
            if (err == EINTR && MillisLeft(deadline) > 0) {
                continue; // a fresh socket: an interrupted one may be half done
            }
            if (err == EAGAIN || err == EINPROGRESS || err == EINTR) {
                why = PortCallResult::Timeout;
            } else {
                why = (err == ENOENT || err == ECONNREFUSED) ? PortCallResult::NoPort : PortCallResult::Failed;
            }
            return {};
        }
        const int flags = fcntl(fd.Get(), F_GETFL);
        if (flags < 0 || fcntl(fd.Get(), F_SETFL, flags | O_NONBLOCK) != 0 || !PeerIsTrusted(fd.Get(), nullptr)) {
            why = PortCallResult::Failed;
            return {};
        }
        why = PortCallResult::Ok;
        return fd;
    }
}

// Counts the connection's buffer as `bytes` in the total; false (nothing
// counted) when a buffer past kSmallFrame would take the total over its bound.
bool HoldInput(Connection &conn, std::size_t bytes) noexcept
{
    if (bytes > conn.held && bytes > kSmallFrame && gHeldBytes.load() + (bytes - conn.held) > kMaxHeldBytes) {
        return false;
    }
    gHeldBytes.fetch_add(bytes);
    gHeldBytes.fetch_sub(conn.held);
    conn.held = bytes;
    return true;
}

void CloseConnection(Connection &conn) noexcept
{
    {
        std::lock_guard g(conn.lock);
        conn.broken = true;
        conn.out.clear();
        conn.outBytes = 0;
        conn.fd.Reset();
    }
    conn.inbuf = std::string();
    (void)HoldInput(conn, 0);
}

// The bytes of the first frame in buf with its length word (0 while unknown).
std::size_t FirstFrameBytes(const std::string &buf) noexcept
{
    if (buf.size() < 4) {
        return 0;
    }
    Reader r{std::string_view(buf).substr(0, 4)};
    const uint32_t len = r.U32();
    return len > kMaxFrame ? 0 : 4 + std::size_t{len};
}

// Reads what is there; false when the connection is finished.
bool ReadAvailable(Connection &conn) noexcept
{
    char buf[4096];
    for (;;) {
        const ssize_t n = RecvWithFds(conn.fd.Get(), buf, sizeof buf, conn.fds);
        if (n > 0) {
            try {
                const std::size_t need = std::max(conn.inbuf.size() + static_cast<std::size_t>(n),
                                                  FirstFrameBytes(conn.inbuf));
                if (need > conn.inbuf.capacity()) {
                    // A big frame's room is taken once, and only within the bound.
                    if (!HoldInput(conn, need)) {
                        return false;
                    }
                    conn.inbuf.reserve(need);
                }
                conn.inbuf.append(buf, static_cast<std::size_t>(n));
                (void)HoldInput(conn, conn.inbuf.capacity());
            } catch (...) {
                return false;
            }
            if (conn.inbuf.size() > kMaxFrame + 4) {
                break;
            }
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        return false; // end of stream or error
    }
    return true;
}

// Turns the complete frames of a connection into messages on the port.
bool DispatchFrames(PortServer &srv, const std::shared_ptr<Connection> &conn) noexcept
{
    try {
        std::string payload;
        while (conn->inFlight.load() < kMaxInFlight) {
            const int got = TakeFrame(conn->inbuf, payload);
            if (got < 0) {
                return false;
            }
            if (got == 0) {
                // Descriptors with no frame to claim them: a confused peer.
                return !(conn->inbuf.empty() && !conn->fds.empty());
            }
            uint32_t id = 0;
            PortPacket packet;
            if (!DecodePacket(payload, id, packet, &conn->fds)) {
                // One try at telling why: the listener waits for no client.
                const std::string bytes = Frame(EncodeReply(id, kReplyBadPacket, PortReply{}));
                std::lock_guard g(conn->lock);
                WriteAll(conn->fd.Get(), bytes, Clock::now());
                return false;
            }
            auto route = std::make_shared<PacketRoute>();
            route->id = id;
            route->held = payload.size();
            gHeldBytes.fetch_add(route->held);
            conn->inFlight.fetch_add(1);
            route->conn = conn;
            PutMsg(srv.port, NewPacketMessage(packet, std::move(route), conn->pid));
        }
        return true;
    } catch (...) {
        return false;
    }
}

// When the oldest unsent reply of a connection has waited its limit.
std::optional<Clock::time_point> ReplyDeadline(Connection &conn) noexcept
{
    std::lock_guard g(conn.lock);
    if (conn.out.empty() || conn.broken) {
        return std::nullopt;
    }
    return conn.outMoved + std::chrono::milliseconds(gReplyLimitMillis.load());
}

void ListenerLoop(PortServer *srv) noexcept
{
    NameThisThread("port listener");
    std::vector<pollfd> fds;
    while (!srv->stop.load()) {
        fds.clear();
        fds.push_back({srv->wakeFd->Get(), POLLIN, 0});
        fds.push_back({srv->listenFd.Get(), POLLIN, 0});
        int timeout = -1;
        for (auto &c : srv->conns) {
            short events = 0;
            std::size_t unsent = 0;
            {
                std::lock_guard g(c->lock);
                unsent = c->outBytes;
            }
            // A client that asks faster than it reads waits for its answers.
            if (c->inFlight.load() < kMaxInFlight && unsent < kSmallFrame) {
                events |= POLLIN;
            }
            if (const auto due = ReplyDeadline(*c)) {
                events |= POLLOUT;
                const int left = MillisLeft(*due);
                timeout = timeout < 0 ? left : std::min(timeout, left);
            }
            fds.push_back({c->fd.Get(), events, 0});
        }
        if (poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (fds[0].revents) {
            uint64_t v;
            [[maybe_unused]] ssize_t n = read(srv->wakeFd->Get(), &v, sizeof v);
        }
        // Connections first (their indexes match fds[2..]), then new ones.
        std::vector<std::shared_ptr<Connection>> keep;
        for (std::size_t i = 0; i < srv->conns.size(); ++i) {
            auto &c = srv->conns[i];
            bool alive = true;
            const short revents = fds[i + 2].revents;
            if (revents & (POLLIN | POLLHUP | POLLERR)) {
                alive = ReadAvailable(*c);
            }
            // Frames read before the end of the stream still count, and
            // frames held back wait only for the connection's replies.
            if (!c->inbuf.empty() && c->inFlight.load() < kMaxInFlight) {
                alive = DispatchFrames(*srv, c) && alive;
                if (c->inbuf.empty() && c->inbuf.capacity() > kSmallFrame) {
                    c->inbuf = std::string();
                }
                (void)HoldInput(*c, c->inbuf.capacity());
            }
            {
                std::lock_guard g(c->lock);
                if ((revents & POLLOUT) && !c->broken && !FlushReplies(*c)) {
                    DropConnection(*c);
                }
                const auto limit = std::chrono::milliseconds(gReplyLimitMillis.load());
                if (!c->out.empty() && Clock::now() - c->outMoved >= limit) {
                    DropConnection(*c); // a client that does not read its replies
                }
                alive = alive && !c->broken;
            }
            if (alive) {
                keep.push_back(std::move(c));
            } else {
                CloseConnection(*c);
            }
        }
        srv->conns = std::move(keep);
        if (fds[1].revents & POLLIN) {
            Fd fd(accept4(srv->listenFd.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
            pid_t pid = 0;
            if (fd && PeerIsTrusted(fd.Get(), &pid)) {
                try {
                    auto conn = std::make_shared<Connection>();
                    conn->fd = std::move(fd);
                    conn->pid = pid;
                    conn->wake = srv->wakeFd;
                    srv->conns.push_back(std::move(conn));
                } catch (...) {
                }
            }
        }
    }
}

std::string PortPath(const std::string &dir, std::string_view name, const char *suffix)
{
    return dir + "/" + PortFileName(name) + suffix;
}

void WarnNoFolderOnce(const std::string &why) noexcept
{
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true))
        std::fprintf(stderr, "Tarnvale: no private runtime folder (%s)\n", why.c_str());
}

void WarnNoDirectoryOnce() noexcept
{
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true)) {
        std::fprintf(stderr, "Tarnvale: no private runtime directory; public ports stay inside this program\n");
    }
}

} // namespace

void SetPortReplyLimit(std::chrono::milliseconds limit) noexcept
{
    gReplyLimitMillis = limit.count();
}

std::size_t PortBytesHeld() noexcept
{
    return gHeldBytes.load();
}

bool PeerAllowed(uid_t peerUid, uid_t ownUid) noexcept
{
    return peerUid == ownUid;
}

bool PeerCredentialsTrusted(int fd) noexcept
{
    return PeerIsTrusted(fd, nullptr);
}

std::string PortFileName(std::string_view name)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '_' || c == '-' || c == ' ' || (c == '.' && i > 0);
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string PublicPortDirectory() noexcept
{
    try {
        std::string base;
        const char *xdg = std::getenv("XDG_RUNTIME_DIR");
        if (xdg && xdg[0] == '/') {
            base = std::string(xdg) + "/tarnvale";
        } else {
            std::string why;
            base = utility::PrivateRuntimeFolder("/tmp", geteuid(), &why, utility::RuntimeFolderRecord());
            if (base.empty()) {
                WarnNoFolderOnce(why);
                return {};
            }
        }
        const std::string dir = base + "/ports";
        if (!EnsurePrivateDir(base) || !EnsurePrivateDir(dir)) {
            return {};
        }
        return dir;
    } catch (...) {
        return {};
    }
}

namespace {

// An exclusive lock on the file at path, which is still that file once
// locked (a holder that let go may have unlinked the one opened).
bool ClaimLockFile(const std::string &path, Fd &fd) noexcept
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        fd = Fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd || flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
            fd.Reset();
            return false;
        }
        struct stat held {}, named {};
        if (fstat(fd.Get(), &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            return true;
        }
        fd.Reset();
    }
    return false;
}

} // namespace

bool StartPortServer(MsgPort *port, const std::string &name, std::string *error) noexcept
{
    try {
        const std::string dir = PublicPortDirectory();
        if (dir.empty()) {
            WarnNoDirectoryOnce();
            if (error) {
                *error = "no private runtime directory";
            }
            return true;
        }
        auto srv = std::make_shared<PortServer>();
        srv->port = port;
        srv->sockPath = PortPath(dir, name, ".port");
        sockaddr_un addr;
        if (!MakeAddress(srv->sockPath, addr)) {
            if (error) {
                *error = "port directory path too long";
            }
            return false;
        }
        srv->lockPath = PortPath(dir, name, ".lock");
        if (!ClaimLockFile(srv->lockPath, srv->lockFd)) {
            return false; // held by a live program
        }
        // A socket that still answers belongs to someone who skipped the
        // lock; leave it alone. One that refuses is stale.
        PortCallResult why;
        if (ConnectTo(srv->sockPath, Clock::now(), why)) {
            return false;
        }
        unlink(srv->sockPath.c_str());
        srv->listenFd = Fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!srv->listenFd || bind(srv->listenFd.Get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
            listen(srv->listenFd.Get(), 64) != 0) {
            return false;
        }
        srv->wakeFd = std::make_shared<Fd>(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        if (!*srv->wakeFd) {
            unlink(srv->sockPath.c_str());
            return false;
        }
        srv->thread = std::thread(ListenerLoop, srv.get());
        ExecState &st = State();
        // The caller (AddPort) holds portLock.
        st.servers[port] = std::move(srv);
        return true;
    } catch (...) {
        return false;
    }
}

namespace {

void Stop(const std::shared_ptr<PortServer> &srv) noexcept
{
    srv->stop = true;
    WakeListener(srv->wakeFd);
    if (srv->thread.joinable()) {
        srv->thread.join();
    }
    unlink(srv->sockPath.c_str());
    srv->listenFd.Reset();
    for (auto &c : srv->conns) {
        CloseConnection(*c);
    }
    srv->conns.clear();
    // Unlinked while still held: a claimer can only lock a file at the path.
    if (srv->lockFd) {
        unlink(srv->lockPath.c_str());
    }
    srv->lockFd.Reset(); // releases the claim
}

} // namespace

void StopPortServer(MsgPort *port) noexcept
{
    ExecState &st = State();
    std::shared_ptr<PortServer> srv;
    {
        std::lock_guard g(st.portLock);
        auto it = st.servers.find(port);
        if (it == st.servers.end()) {
            return;
        }
        srv = std::move(it->second);
        st.servers.erase(it);
    }
    Stop(srv);
}

void StopAllPortServers() noexcept
{
    ExecState &st = State();
    std::map<MsgPort *, std::shared_ptr<PortServer>> servers;
    {
        std::lock_guard g(st.portLock);
        servers.swap(st.servers);
        for (auto &[name, port] : st.ports) {
            port->mp_Public = false;
        }
        st.ports.clear();
    }
    for (auto &[port, srv] : servers) {
        Stop(srv);
    }
}

void ReplyQueuedPackets(MsgPort *port) noexcept
{
    std::vector<PacketMessage *> gone;
    {
        std::lock_guard g(port->mp_Lock);
        for (Node *n = GetHead(&port->mp_MsgList); n;) {
            Node *next = GetSucc(n);
            if (n->ln_Name == kPacketMessageTag) {
                Remove(n);
                gone.push_back(static_cast<PacketMessage *>(n));
            }
            n = next;
        }
    }
    for (PacketMessage *pm : gone) {
        if (pm->route) {
            pm->route->portGone = true;
        }
        ReplyMsg(pm);
    }
}

PacketMessage *AsPacketMessage(Message *msg) noexcept
{
    return msg && msg->ln_Name == kPacketMessageTag ? static_cast<PacketMessage *>(msg) : nullptr;
}

namespace {

// A packet and a reply both end in their numbers and the count of the
// descriptors that travel beside the frame.
void PutTail(std::string &out, const std::vector<int64_t> &numbers, std::size_t fds)
{
    PutU32(out, static_cast<uint32_t>(numbers.size()));
    for (int64_t v : numbers) {
        PutU64(out, static_cast<uint64_t>(v));
    }
    PutU32(out, static_cast<uint32_t>(fds));
}

} // namespace

std::string EncodePacket(uint32_t id, const PortPacket &packet)
{
    std::string out;
    out.push_back('P');
    PutU32(out, id);
    PutU32(out, packet.kind);
    PutStr(out, packet.command);
    PutU32(out, static_cast<uint32_t>(packet.strings.size()));
    for (const auto &s : packet.strings) {
        PutStr(out, s);
    }
    PutTail(out, packet.numbers, packet.fds.size());
    return out;
}

namespace {

// Takes the frame's descriptors off the front of the queue.
bool ClaimFds(uint32_t count, FdQueue *queue, std::vector<SharedFd> &out)
{
    if (count > kMaxPortDescriptors || (count > 0 && (!queue || queue->size() < count))) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        out.push_back(std::move(queue->front()));
        queue->pop_front();
    }
    return true;
}

// The tail PutTail writes; false when the frame is short or longer than
// that, or its descriptors are not there.
bool ReadTail(Reader &r, std::vector<int64_t> &numbers, FdQueue *fds, std::vector<SharedFd> &claimed)
{
    const uint32_t nn = r.Count(8);
    for (uint32_t i = 0; i < nn && r.ok; ++i) {
        numbers.push_back(static_cast<int64_t>(r.Get(8)));
    }
    const uint32_t nf = r.U32();
    return r.ok && r.in.empty() && ClaimFds(nf, fds, claimed);
}

} // namespace

bool DecodePacket(std::string_view bytes, uint32_t &id, PortPacket &packet, FdQueue *fds)
{
    if (bytes.empty() || bytes[0] != 'P') {
        return false;
    }
    Reader r{bytes.substr(1)};
    id = r.U32();
    PortPacket p;
    p.kind = r.U32();
    p.command = r.Str();
    const uint32_t ns = r.Count(4);
    for (uint32_t i = 0; i < ns && r.ok; ++i) {
        p.strings.push_back(r.Str());
    }
    if (!ReadTail(r, p.numbers, fds, p.fds)) {
        return false;
    }
    packet = std::move(p);
    return true;
}

std::string EncodeReply(uint32_t id, int status, const PortReply &reply)
{
    std::string out;
    out.push_back('R');
    PutU32(out, id);
    PutU32(out, static_cast<uint32_t>(status));
    PutU32(out, static_cast<uint32_t>(reply.rc));
    PutU32(out, static_cast<uint32_t>(reply.rc2));
    PutStr(out, reply.result);
    PutU32(out, static_cast<uint32_t>(reply.vars.size()));
    for (const auto &[name, value] : reply.vars) {
        PutStr(out, name);
        PutStr(out, value);
    }
    PutTail(out, reply.numbers, reply.fds.size());
    return out;
}

bool DecodeReply(std::string_view bytes, uint32_t &id, int &status, PortReply &reply, FdQueue *fds)
{
    if (bytes.empty() || bytes[0] != 'R') {
        return false;
    }
    Reader r{bytes.substr(1)};
    id = r.U32();
    status = static_cast<int>(r.U32());
    PortReply p;
    p.rc = static_cast<int32_t>(r.U32());
    p.rc2 = static_cast<int32_t>(r.U32());
    p.result = r.Str();
    const uint32_t nv = r.Count(8);
    for (uint32_t i = 0; i < nv && r.ok; ++i) {
        std::string name = r.Str();
        std::string value = r.Str();
        p.vars.emplace_back(std::move(name), std::move(value));
    }
    if (!ReadTail(r, p.numbers, fds, p.fds)) {
        return false;
    }
    reply = std::move(p);
    return true;
}

namespace {

PortCallResult SendLocal(MsgPort *port, const PortPacket &packet, PortReply &reply,
                         Clock::time_point deadline, std::unique_lock<std::mutex> &portLock)
{
    auto call = std::make_shared<LocalCall>();
    auto route = std::make_shared<PacketRoute>();
    route->call = call;
    PutMsg(port, NewPacketMessage(packet, std::move(route), getpid()));
    portLock.unlock();
    std::unique_lock g(call->lock);
    if (!call->done.wait_until(g, deadline, [&] { return call->replied; })) {
        return PortCallResult::Timeout; // the reply, when it comes, is dropped
    }
    if (call->status == kReplyPortGone) {
        return PortCallResult::NoPort;
    }
    reply = std::move(call->reply);
    return PortCallResult::Ok;
}

PortCallResult SendRemote(std::string_view name, const PortPacket &packet, PortReply &reply,
                          Clock::time_point deadline)
{
    const std::string dir = PublicPortDirectory();
    if (dir.empty()) {
        return PortCallResult::NoPort;
    }
    PortCallResult why = PortCallResult::Failed;
    Fd fd = ConnectTo(PortPath(dir, name, ".port"), deadline, why);
    if (!fd) {
        return why;
    }
    const uint32_t id = 1;
    if (!WriteAll(fd.Get(), Frame(EncodePacket(id, packet)), deadline, &packet.fds)) {
        return MillisLeft(deadline) == 0 ? PortCallResult::Timeout : PortCallResult::Failed;
    }
    std::string buf;
    std::string payload;
    FdQueue fds;
    for (;;) {
        const int got = TakeFrame(buf, payload);
        if (got < 0) {
            return PortCallResult::Failed;
        }
        if (got > 0) {
            break;
        }
        pollfd p{fd.Get(), POLLIN, 0};
        const int left = MillisLeft(deadline);
        const int ready = left == 0 ? 0 : poll(&p, 1, left);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return ready == 0 ? PortCallResult::Timeout : PortCallResult::Failed;
        }
        char chunk[4096];
        const ssize_t n = RecvWithFds(fd.Get(), chunk, sizeof chunk, fds);
        if (n < 0 && n != -2 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n <= 0) {
            return PortCallResult::Failed; // the peer went away
        }
        buf.append(chunk, static_cast<std::size_t>(n));
    }
    uint32_t gotId = 0;
    int status = 0;
    PortReply r;
    if (!DecodeReply(payload, gotId, status, r, &fds) || gotId != id) {
        return PortCallResult::Failed;
    }
    switch (status) {
    case kReplyOk:
        reply = std::move(r);
        return PortCallResult::Ok;
    case kReplyPortGone:
        return PortCallResult::NoPort;
    default:
        return PortCallResult::Failed;
    }
}

} // namespace

PortCallResult SendToPublicPort(std::string_view name, const PortPacket &packet, PortReply &reply,
                                std::chrono::milliseconds limit) noexcept
{
    const auto deadline = Clock::now() + limit;
    try {
        ExecState &st = State();
        std::unique_lock g(st.portLock);
        auto it = st.ports.find(name);
        if (it != st.ports.end()) {
            return SendLocal(it->second, packet, reply, deadline, g);
        }
        g.unlock();
        return SendRemote(name, packet, reply, deadline);
    } catch (...) {
        return PortCallResult::Failed;
    }
}

bool PublicPortExists(std::string_view name) noexcept
{
    if (FindPort(name)) {
        return true;
    }
    try {
        const std::string dir = PublicPortDirectory();
        if (dir.empty()) {
            return false;
        }
        PortCallResult why;
        return static_cast<bool>(ConnectTo(PortPath(dir, name, ".port"), Clock::now() + std::chrono::seconds(1), why));
    } catch (...) {
        return false;
    }
}

} // namespace exec
