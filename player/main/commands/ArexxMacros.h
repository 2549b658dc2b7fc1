// The host's side of the "REXX" macro server: command words the table does
// not know are run as macros of that name, and the waiting command is
// answered when the macro has ended. Also the action bits of command
// messages and the variables set in the sender.
#pragma once

#include "platform/exec/ExecInterProcess.h"
#include "platform/exec/ExecPorts.h"
#include "platform/rexx/Rexx.h"

#include <chrono>

#include <cstdint>
#include <string_view>

struct ARexxHost;

inline constexpr uint32_t kRXActionClassMask = rexx::RXCODEMASK;
inline constexpr uint32_t kRXCOMM = rexx::RXCOMM;
inline constexpr uint32_t kRXFF_RESULT = rexx::RXFF_RESULT;
inline constexpr uint32_t kRXFF_NOIO = rexx::RXFF_NOIO;

// How long a forwarded macro may run before its command is answered 20/236.
inline constexpr std::chrono::minutes kMacroRunLimit{5};

// Sets a variable in the sending program (sent back with the answer).
// False when it could not be stored.
[[nodiscard]] bool SetRexxVarFromMsg(exec::PacketMessage *msg, std::string_view name,
                                     std::string_view value) noexcept;

enum class ForwardResult { Sent, NoServer, NotAName, NoMemory };

// Hands the command line to the macro server as a macro to run (with the
// host's port as its host and "TARNVALE" as the file extension) and counts
// it as outstanding; the command is answered later by HandleRexxReply.
// NoServer when no program serves "REXX"; NotAName when the command word
// holds a drawer or volume (macros are found by name only).
[[nodiscard]] ForwardResult ForwardToRexx(ARexxHost *host, exec::PacketMessage *command) noexcept;

// True when msg is the server's answer to a forwarded macro: the waiting
// command got its answer (RC 0 passes the macro's result through, any
// other RC becomes 20/236) and msg is freed.
[[nodiscard]] bool HandleRexxReply(ARexxHost *host, exec::Message *msg) noexcept;

// At the end: commands still waiting for a macro that did not end in time
// are answered 20 "Host closing down"; a late answer is dropped.
void AbandonRexxForwards(ARexxHost *host) noexcept;
