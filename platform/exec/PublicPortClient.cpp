// The sending side of the public ports: a packet to a port of this program
// or of another, and whether a port is there.
#include "platform/exec/PublicPortInternal.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace exec {

namespace {

// Entered with portLock held, so RemPort, and with it DeleteMsgPort, cannot get past the table
// before the message is queued. From then on a deleted port still answers it, through
// ReplyQueuedPackets.
PortCallResult SendLocal(MsgPort *port, const PortPacket &packet, PortReply &reply,
                         std::chrono::milliseconds limit, std::unique_lock<std::mutex> &portLock)
{
    // Shared with the route inside the message: a reply that comes after a timeout still writes to
    // live memory.
    auto call = std::make_shared<LocalCall>();
    auto route = std::make_shared<PacketRoute>();
    route->call = call;
    PutMsg(port, NewPacketMessage(packet, std::move(route), getpid()));
    // Released before the wait, since the owner may need portLock to remove the port while the
    // sender sleeps.
    portLock.unlock();
    std::unique_lock g(call->lock);
    auto deadline = Clock::now() + limit;
    for (uint64_t signs = 0;;) {
        // A changed heldSigns wakes the wait without a reply and restarts the whole limit: with
        // 2000 ms, a sign at 1500 ms moves the deadline to 3500 ms. Signs that pile up before the
        // wake count as one.
        if (!call->done.wait_until(g, deadline, [&] { return call->replied || call->heldSigns != signs; })) {
            return PortCallResult::Timeout; // the reply, when it comes, is dropped
        }
        if (call->replied) {
            break;
        }
        signs = call->heldSigns;
        deadline = Clock::now() + limit;
    }
    if (call->status == kReplyPortGone) {
        return PortCallResult::NoPort;
    }
    reply = std::move(call->reply);
    return PortCallResult::Ok;
}

// Uses one connection for one packet. A single deadline covers connecting, writing and waiting,
// and only a held frame for this packet extends it.
PortCallResult SendRemote(std::string_view name, const PortPacket &packet, PortReply &reply,
                          std::chrono::milliseconds limit)
{
    auto deadline = Clock::now() + limit;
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
        // Buffered bytes are parsed before polling, because one read may bring a held frame and
        // the reply together.
        const int got = TakeFrame(buf, payload);
        if (got < 0) {
            return PortCallResult::Failed;
        }
        if (got > 0) {
            uint32_t heldId = 0;
            if (!DecodeHeld(payload, heldId)) {
                break;
            }
            // The owner still holds the packet: the limit counts from here.
            if (heldId == id) {
                deadline = Clock::now() + limit;
            }
            continue;
        }
        pollfd p{fd.Get(), POLLIN, 0};
        const int left = MillisLeft(deadline);
        // With no time left the poll is skipped and 0 stands for a timeout.
        const int ready = left == 0 ? 0 : poll(&p, 1, left);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            return ready == 0 ? PortCallResult::Timeout : PortCallResult::Failed;
        }
        char chunk[4096];
        const ssize_t n = RecvWithFds(fd.Get(), chunk, sizeof chunk, fds);
        // A result of -2 fails at once, whatever errno holds.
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
    // kReplyBadPacket ends here too.
    default:
        return PortCallResult::Failed;
    }
}

} // namespace

// A port of this program is tried first and handed over under the same lock that found it.
// Exceptions become Failed.
PortCallResult SendToPublicPort(std::string_view name, const PortPacket &packet, PortReply &reply,
                                std::chrono::milliseconds limit) noexcept
{
    try {
        ExecState &st = State();
        std::unique_lock g(st.portLock);
        auto it = st.ports.find(name);
        if (it != st.ports.end()) {
            return SendLocal(it->second, packet, reply, limit, g);
        }
        // Connecting and waiting can take the full limit, so other users of the port table must
        // not be held up.
        g.unlock();
        return SendRemote(name, packet, reply, limit);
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
        // The connection is only a probe: it closes at once and carries no packet.
        return static_cast<bool>(ConnectTo(PortPath(dir, name, ".port"), Clock::now() + std::chrono::seconds(1), why));
    } catch (...) {
        return false;
    }
}

} // namespace exec
