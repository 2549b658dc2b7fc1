// ARexx: command messages between programs, and the "REXX" macro server.
//
// A command message is an exec PacketMessage: the packet's kind is the
// action word (RXCOMM with RXFF_* flags), its command the first argument (the
// command line). The receiver answers in the message's reply: rc (RC), rc2
// (RC2 as a number), result (RESULT) and variable assignments that the
// sender's macro gets (VAR/STEM results, and RC2 as text).
//
// Macros run in the Regina interpreter. Commands a macro sends to a host
// environment (ADDRESS TARNVALE 'PLAY') go to the public port of that name,
// in this program or another one of the same user.
#pragma once

#include "platform/exec/ExecInterProcess.h"
#include "platform/exec/ExecPorts.h"
#include "platform/exec/ExecTasks.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace rexx {

constexpr uint32_t RXCOMM = 0x01000000;
constexpr uint32_t RXFUNC = 0x02000000;
constexpr uint32_t RXCODEMASK = 0xFF000000;
constexpr uint32_t RXFF_NOIO = 0x00010000;
constexpr uint32_t RXFF_RESULT = 0x00020000;
constexpr uint32_t RXFF_STRING = 0x00040000;

// The macro server's public port.
constexpr const char *kServerPort = "REXX";

// Error numbers an answer can carry in RC2.
constexpr int32_t kErrorNoFreeStore = 103;   // ERROR_NO_FREE_STORE
constexpr int32_t kErrorNotImplemented = 236; // ERROR_NOT_IMPLEMENTED
constexpr int32_t kErrorProgramNotFound = 1;

using RexxMsg = exec::PacketMessage;

// The command message in `msg`, or nullptr when it is another kind.
[[nodiscard]] inline RexxMsg *AsRexxMsg(exec::Message *msg) noexcept { return exec::AsPacketMessage(msg); }
[[nodiscard]] inline uint32_t RexxAction(const RexxMsg *msg) noexcept { return msg->packet.kind; }

// Sets a variable of the sending macro from a command message: the
// assignment travels back with the answer. Returns 0 (as the original call
// does on success), non-zero when the name is empty.
[[nodiscard]] int SetRexxVarFromMsg(std::string_view name, std::string_view value, RexxMsg *msg) noexcept;

// An answer that came back to a command sent with SendRexxCommandAsync: it
// arrives on the reply port given there, marked NT_REPLYMSG.
struct RexxReplyMessage : exec::Message {
    exec::PortCallResult status = exec::PortCallResult::Failed;
    exec::PortReply reply;
    void *userData = nullptr;
    exec::Task *sender = nullptr; // the layer's own: joined by FreeRexxReply
};
[[nodiscard]] RexxReplyMessage *AsRexxReply(exec::Message *msg) noexcept;
// Frees a RexxReplyMessage taken from a reply port (and ends the thread
// that brought it).
void FreeRexxReply(RexxReplyMessage *msg) noexcept;

// Sends a command to the public port `port` without waiting: the answer
// comes back later as a RexxReplyMessage on `replyPort` (also when the port
// is missing, the time limit passes or the sending fails: see its status).
// False when the sending could not even start.
[[nodiscard]] bool SendRexxCommandAsync(std::string_view port, const exec::PortPacket &packet,
                                        exec::MsgPort *replyPort, void *userData,
                                        std::chrono::milliseconds limit) noexcept;
// Forgets every answer still on its way to `replyPort`; called before the
// port is deleted. Senders still waiting are left to finish on their own.
void CancelRexxReplies(exec::MsgPort *replyPort) noexcept;

// Sends one command line and waits for the answer (what `rx` does).
[[nodiscard]] exec::PortCallResult SendRexxCommand(std::string_view port, std::string_view command,
                                                   exec::PortReply &reply,
                                                   std::chrono::milliseconds limit) noexcept;

// Runs a macro. `commandLine` is the macro's name followed by its argument
// string. A name without a drawer is looked for in the current drawer, in
// REXX: and in PROGDIR:, as given, with ".<fileExt>" (lower case) and with
// ".rexx". `host` is the macro's initial ADDRESS environment. When the
// caller asks for a result, what the macro returns is the result; otherwise a
// whole number it returns is the return code.
struct MacroOutcome {
    int32_t rc = 0;
    int32_t rc2 = 0;
    std::string result;
};
[[nodiscard]] MacroOutcome RunMacro(std::string_view commandLine, std::string_view host,
                                    std::string_view fileExt, bool wantResult) noexcept;

// The file a macro name stands for (see RunMacro), or "" when none exists.
[[nodiscard]] std::string FindMacroFile(std::string_view name) noexcept;

// Starts the macro server of this program: a task that owns the public port
// "REXX" and runs each macro it is sent on a thread of its own. False when
// another program already serves "REXX" (its server is used) or it cannot
// start.
[[nodiscard]] bool StartRexxServer() noexcept;
// The same in two halves, so that the caller works on while the server's
// task starts: LaunchRexxServer starts the task (false as above), and
// RexxServerReady waits until it serves "REXX" (false when it could not).
[[nodiscard]] bool LaunchRexxServer() noexcept;
[[nodiscard]] bool RexxServerReady() noexcept;
// Halts running macros, answers what is left with RC 20 and ends the server.
void StopRexxServer() noexcept;

} // namespace rexx
