// The listener side of a public port.
//
// A listener thread per port reads framed packets, turns each into a
// PacketMessage on the port, and the owner's ReplyMsg sends the reply back
// from the owner's thread through the packet reply port's hook.
#include "platform/exec/PublicPortInternal.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

namespace exec {

namespace {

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

} // namespace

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

namespace {

void WakeListener(const std::shared_ptr<Fd> &wake) noexcept
{
    if (wake && *wake) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(wake->Get(), &one, sizeof one);
    }
}

MsgPort &PacketReplyPort() noexcept;

} // namespace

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

PacketRoute::~PacketRoute()
{
    if (conn) {
        gHeldBytes.fetch_sub(held);
        conn->inFlight.fetch_sub(1);
        WakeListener(conn->wake);
    }
}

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

// The owner never waits for a client: what the socket does not take now,
// the listener sends as the client reads, or drops the client that does not
// read within its limit.
void SendToClient(Connection &conn, Outgoing o)
{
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
        try {
            SendToClient(*route->conn, Outgoing{Frame(EncodeReply(route->id, static_cast<int>(status), pm->reply)),
                                                0, std::move(pm->reply.fds)});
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

void KeepSenderWaiting(Message *msg) noexcept
{
    PacketMessage *pm = AsPacketMessage(msg);
    if (!pm || !pm->route) {
        return;
    }
    PacketRoute &route = *pm->route;
    if (route.call) {
        std::lock_guard g(route.call->lock);
        ++route.call->heldSigns;
        route.call->done.notify_all();
    } else if (route.conn) {
        try {
            SendToClient(*route.conn, Outgoing{Frame(EncodeHeld(route.id)), 0, {}});
        } catch (...) {
        }
    }
}

PacketMessage *AsPacketMessage(Message *msg) noexcept
{
    return msg && msg->ln_Name == kPacketMessageTag ? static_cast<PacketMessage *>(msg) : nullptr;
}

} // namespace exec
