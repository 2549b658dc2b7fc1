// Public ports between programs (socket side).
#include "platform/exec/ExecInternal.h"

#include <unistd.h>

namespace exec {

struct PacketRoute {
};

struct PortServer {
};

bool StartPortServer(MsgPort *, const std::string &, std::string *) noexcept
{
    return true;
}

void StopPortServer(MsgPort *) noexcept {}

void StopAllPortServers() noexcept {}

bool PeerAllowed(uid_t peerUid, uid_t ownUid) noexcept
{
    return peerUid == ownUid;
}

PacketMessage *AsPacketMessage(Message *) noexcept
{
    return nullptr;
}

PortCallResult SendToPublicPort(std::string_view, const PortPacket &, PortReply &,
                                std::chrono::milliseconds) noexcept
{
    return PortCallResult::Failed;
}

bool PublicPortExists(std::string_view name) noexcept
{
    return FindPort(name) != nullptr;
}

std::string PublicPortDirectory() noexcept
{
    return {};
}

} // namespace exec
