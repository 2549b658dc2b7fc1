// Message ports, in this program and public (part of Exec.h).
#pragma once

#include "platform/exec/ExecTasks.h"

namespace exec {

// ---------------------------------------------------------------------------
// Messages and ports

struct MsgPort;

struct Message : Node {
    MsgPort *mn_ReplyPort = nullptr;
    uint16_t mn_Length = 0;
};

// What PutMsg does to the owner: signal it (the normal case) or nothing.
constexpr uint8_t PA_SIGNAL = 0;
constexpr uint8_t PA_IGNORE = 2;

struct MsgPort : Node {
    MsgPort() noexcept { ln_Type = NT_MSGPORT; }
    MsgPort(const MsgPort &) = delete;
    MsgPort &operator=(const MsgPort &) = delete;

    uint8_t mp_Flags = PA_SIGNAL;
    int8_t mp_SigBit = -1;
    Task *mp_SigTask = nullptr;

    // Below: the layer's own; use the functions.
    std::mutex mp_Lock;
    List mp_MsgList;                       // guarded by mp_Lock
    std::string mp_Name;                   // storage for a public name
    std::function<void(Message *)> mp_Hook; // replaces signalling when set
    bool mp_Public = false;
};

// The port's signal mask (0 when it has no bit).
[[nodiscard]] inline uint32_t PortSignalMask(const MsgPort *port) noexcept
{
    return port && port->mp_SigBit >= 0 ? (1u << port->mp_SigBit) : 0u;
}

// A private port owned by the calling task, with one of its signal bits.
// nullptr when no bit is free or memory runs out.
[[nodiscard]] MsgPort *CreateMsgPort() noexcept;
// Frees the port and its signal bit. A public port is removed first.
// Messages still queued are left to their senders (not replied).
void DeleteMsgPort(MsgPort *port) noexcept;

struct MsgPortDeleter {
    void operator()(MsgPort *port) const noexcept { DeleteMsgPort(port); }
};
using MsgPortPtr = std::unique_ptr<MsgPort, MsgPortDeleter>;
[[nodiscard]] inline MsgPortPtr MakeMsgPort() noexcept { return MsgPortPtr(CreateMsgPort()); }

// Appends the message (marked NT_MESSAGE) and signals the port's owner.
void PutMsg(MsgPort *port, Message *msg) noexcept;
// Takes the first message, or nullptr. Never blocks.
[[nodiscard]] Message *GetMsg(MsgPort *port) noexcept;
// Returns the message to its reply port marked NT_REPLYMSG; without a
// reply port it is only marked NT_FREEMSG. The replier must not touch the
// message afterwards.
void ReplyMsg(Message *msg) noexcept;
// Owner only: blocks until the port holds a message and returns the first
// one without removing it.
Message *WaitPort(MsgPort *port) noexcept;
// WaitPort with a time limit: nullptr when nothing came in time.
Message *WaitPortFor(MsgPort *port, std::chrono::microseconds limit) noexcept;
// True when the message is queued on no port and not yet replied.
[[nodiscard]] bool PortIsEmpty(MsgPort *port) noexcept;

// ---------------------------------------------------------------------------
// Public ports inside this program

// Makes the port public under `name` (or its ln_Name when `name` is empty):
// FindPort finds it here, and other programs of this user reach it through a
// socket in the runtime directory (see PublicPortDirectory). False when the
// name is already public here or held by a live program.
[[nodiscard]] bool AddPort(MsgPort *port, std::string_view name = {}) noexcept;
// Withdraws the name. After it returns nobody puts a message on the port
// through its name; messages already queued stay.
void RemPort(MsgPort *port) noexcept;
// The public port of this program with that name, or nullptr. The result is
// only safe to use while the owner keeps it; prefer SafePutToPort.
[[nodiscard]] MsgPort *FindPort(std::string_view name) noexcept;
// Finds the port by name and puts the message on it as one step, so the
// port cannot vanish in between. False when no such port exists here.
[[nodiscard]] bool SafePutToPort(Message *msg, std::string_view name) noexcept;
// Makes the port public under the first free name of `base`, "base.1",
// "base.2", ... (here and among live programs) and returns that name; ""
// when none could be claimed (bad directory, more than 99 in use).
[[nodiscard]] std::string ClaimPublicPort(MsgPort *port, std::string_view base) noexcept;

} // namespace exec
