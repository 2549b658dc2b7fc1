// Forwarding of unknown command words to the macro server.
#include "player/main/commands/ArexxMacros.h"

#include "player/main/commands/ArexxHost.h"
#include "platform/dos/Dos.h"

namespace {

constexpr std::string_view kMacroExtension = "TARNVALE";

uint64_t KeyOf(const exec::PacketMessage *command) noexcept
{
    return reinterpret_cast<uintptr_t>(command);
}

// The command word names a macro of the macro drawers; a word with a
// drawer or a volume in it would run whatever file it points at.
bool IsMacroName(std::string_view line) noexcept
{
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos)
        return true;
    const std::string_view word = line.substr(start, line.find_first_of(" \t\n", start) - start);
    return word.find_first_of("/:") == std::string_view::npos;
}

} // namespace

bool SetRexxVarFromMsg(exec::PacketMessage *msg, std::string_view name, std::string_view value) noexcept
{
    return msg && rexx::SetRexxVarFromMsg(name, value, msg) == 0;
}

ForwardResult ForwardToRexx(ARexxHost *host, exec::PacketMessage *command) noexcept
{
    if (!host || !command)
        return ForwardResult::NoServer;
    if (!exec::PublicPortExists(rexx::kServerPort))
        return ForwardResult::NoServer;
    if (!IsMacroName(command->packet.command))
        return ForwardResult::NotAName;
    try {
        exec::PortPacket packet;
        packet.kind = rexx::RXCOMM | rexx::RXFF_RESULT;
        packet.command = command->packet.command;
        packet.strings = {host->name, std::string(kMacroExtension)};
        host->waiting.emplace(KeyOf(command), command);
        if (!rexx::SendRexxCommandAsync(rexx::kServerPort, packet, host->port, command,
                                        kMacroRunLimit)) {
            host->waiting.erase(KeyOf(command));
            return ForwardResult::NoMemory;
        }
        ++host->outstanding;
        return ForwardResult::Sent;
    } catch (...) {
        host->waiting.erase(KeyOf(command));
        return ForwardResult::NoMemory;
    }
}

bool HandleRexxReply(ARexxHost *host, exec::Message *msg) noexcept
{
    rexx::RexxReplyMessage *answer = rexx::AsRexxReply(msg);
    if (!answer)
        return false;
    auto *command = static_cast<exec::PacketMessage *>(answer->userData);
    // An answer for a command given up at closing is only freed.
    if (host && host->waiting.erase(KeyOf(command)) > 0) {
        --host->outstanding;
        // A macro that failed or could not be found is "not implemented"
        // to the sender; RC 0 passes the macro's result through.
        if (answer->status == exec::PortCallResult::Ok && answer->reply.rc == 0)
            ReplyARexxMsg(command, 0, 0, answer->reply.result.c_str());
        else
            ReplyARexxMsg(command, 20, dos::ERROR_NOT_IMPLEMENTED, nullptr);
    }
    rexx::FreeRexxReply(answer);
    return true;
}

void AbandonRexxForwards(ARexxHost *host) noexcept
{
    if (!host)
        return;
    rexx::CancelRexxReplies(host->port);
    for (auto &[key, command] : host->waiting)
        ReplyARexxMsg(command, -20, kHostClosingText);
    host->waiting.clear();
    host->outstanding = 0;
}
