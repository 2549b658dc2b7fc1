// Forwarding of unknown command words to the macro server.
#include "player/main/ArexxMacros.h"

#include "player/main/ArexxHost.h"
#include "platform/dos/Dos.h"

bool SetRexxVarFromMsg(exec::PacketMessage *msg, std::string_view name, std::string_view value) noexcept
{
    if (!msg)
        return false;
    try {
        msg->reply.vars.emplace_back(std::string(name), std::string(value));
        return true;
    } catch (...) {
        return false;
    }
}

// FIXME(5): through the macro server once it is there; until then no
// server answers.
ForwardResult ForwardToRexx(ARexxHost *, exec::PacketMessage *) noexcept
{
    return ForwardResult::NoServer;
}

bool HandleRexxReply(ARexxHost *, exec::Message *) noexcept
{
    return false;
}

void AbandonRexxForwards(ARexxHost *host) noexcept
{
    if (!host)
        return;
    for (auto &[id, command] : host->waiting)
        ReplyARexxMsg(command, -20, kHostClosingText);
    host->waiting.clear();
    host->outstanding = 0;
}
