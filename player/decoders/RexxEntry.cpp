// ARexx script entries through platform/rexx. The command goes out on a
// sender of the rexx service, and its answer comes back to our reply port;
// the play task sees its signal.
#include "player/decoders/RexxEntry.h"

#include "platform/dos/Dos.h"
#include "platform/exec/ExecInterProcess.h"
#include "platform/exec/ExecPorts.h"
#include "platform/rexx/Rexx.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

// A command (RXCOMM) with the flag bits the entry has always been sent with.
constexpr std::uint32_t kEntryAction = 0x01200000;
static_assert((kEntryAction & rexx::RXCODEMASK) == rexx::RXCOMM);

// A script entry may run as long as it likes; past this its answer is
// given up and the entry ends.
constexpr std::chrono::hours kScriptLimit(24);
// How long a quitting play task waits for a running script's answer.
constexpr std::chrono::milliseconds kQuitWait(250);

struct RexxEntryState {
    exec::MsgPortPtr replyPort; // null while no script runs
    std::atomic<bool> running{false}; // also asked from other tasks
};

RexxEntryState gRexx;

// Takes every answer off the reply port; true when one came.
bool TakeAnswers(exec::MsgPort *port) noexcept
{
    bool answered = false;
    while (exec::Message *m = exec::GetMsg(port)) {
        if (rexx::RexxReplyMessage *reply = rexx::AsRexxReply(m)) {
            rexx::FreeRexxReply(reply);
            answered = true;
        }
    }
    return answered;
}

void ReleasePort() noexcept
{
    rexx::CancelRexxReplies(gRexx.replyPort.get());
    (void)TakeAnswers(gRexx.replyPort.get());
    gRexx.replyPort.reset();
    gRexx.running = false;
}

} // namespace

std::uint32_t StartRexxEntry(const char *path) noexcept
{
    if (gRexx.replyPort || path == nullptr || *path == '\0')
        return 0;
    if (std::strpbrk(path, " \t\r\n") != nullptr)
        return 0;
    try {
        exec::PortPacket packet;
        packet.kind = kEntryAction;
        // The server may run in another program, with another current drawer.
        std::error_code error;
        const std::string resolved = dos::ResolvePath(path);
        const std::filesystem::path absolute = std::filesystem::absolute(resolved, error);
        packet.command = error ? resolved : absolute.string();
        if (packet.command.find_first_of(" \t\r\n") != std::string::npos)
            return 0;

        exec::MsgPortPtr port = exec::MakeMsgPort();
        if (!port)
            return 0;
        if (!exec::PublicPortExists(rexx::kServerPort))
            return 0;
        if (!rexx::SendRexxCommandAsync(rexx::kServerPort, packet, port.get(), nullptr, kScriptLimit))
            return 0;
        gRexx.replyPort = std::move(port);
        gRexx.running = true;
        return exec::PortSignalMask(gRexx.replyPort.get());
    } catch (...) {
        return 0;
    }
}

void EndRexxEntry() noexcept
{
    if (!gRexx.replyPort)
        return;
    if (TakeAnswers(gRexx.replyPort.get()))
        ReleasePort();
}

void AbortRexxEntry() noexcept
{
    if (!gRexx.replyPort)
        return;
    if (exec::WaitPortFor(gRexx.replyPort.get(), kQuitWait) != nullptr)
        (void)TakeAnswers(gRexx.replyPort.get());
    ReleasePort();
}

bool RexxEntryRunning() noexcept { return gRexx.running; }
