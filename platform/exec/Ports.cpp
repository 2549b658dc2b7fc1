// Message ports, messages and the in-program table of public ports.
#include "platform/exec/ExecInternal.h"

namespace exec {

MsgPort *CreateMsgPort() noexcept
{
    const int bit = AllocSignal(-1);
    if (bit < 0) {
        return nullptr;
    }
    auto *port = new (std::nothrow) MsgPort();
    if (!port) {
        FreeSignal(bit);
        return nullptr;
    }
    port->mp_SigBit = static_cast<int8_t>(bit);
    port->mp_SigTask = FindTask(nullptr);
    return port;
}

void DeleteMsgPort(MsgPort *port) noexcept
{
    if (!port) {
        return;
    }
    RemPort(port);
    // Also waits out a putter still inside the port's lock.
    ReplyQueuedPackets(port);
    if (port->mp_SigBit >= 0) {
        FreeTaskSignal(port->mp_SigTask, port->mp_SigBit);
    }
    delete port;
}

namespace {

// A reply is marked, queued and signalled under one hold of the port's lock:
// a waiter that sees the mark (CheckIO, WaitIO) then finds the message on the
// port, so it can send it again at once without the old reply arriving later,
// and it may delete the port at once: the putter no longer touches it.
void Deliver(MsgPort *port, Message *msg, bool reply) noexcept
{
    std::function<void(Message *)> hook;
    {
        std::lock_guard g(port->mp_Lock);
        if (reply) {
            msg->ln_Type = NT_REPLYMSG;
        }
        if (port->mp_Hook) {
            hook = port->mp_Hook;
        } else {
            if (msg->ln_Type != NT_REPLYMSG) {
                msg->ln_Type = NT_MESSAGE;
            }
            AddTail(&port->mp_MsgList, msg);
            if (port->mp_Flags == PA_SIGNAL && port->mp_SigBit >= 0) {
                Signal(port->mp_SigTask, 1u << port->mp_SigBit);
            }
        }
    }
    if (hook) {
        // A hooked port takes the message itself (the reply side of a
        // packet); it runs in the putter's thread.
        hook(msg);
    }
}

} // namespace

void PutMsg(MsgPort *port, Message *msg) noexcept
{
    Deliver(port, msg, false);
}

Message *GetMsg(MsgPort *port) noexcept
{
    std::lock_guard g(port->mp_Lock);
    return static_cast<Message *>(static_cast<Node *>(RemHead(&port->mp_MsgList)));
}

void ReplyMsg(Message *msg) noexcept
{
    if (!msg) {
        return;
    }
    MsgPort *reply = msg->mn_ReplyPort;
    if (!reply) {
        msg->ln_Type = NT_FREEMSG;
        return;
    }
    Deliver(reply, msg, true);
}

Message *WaitPort(MsgPort *port) noexcept
{
    for (;;) {
        {
            std::lock_guard g(port->mp_Lock);
            if (Node *n = GetHead(&port->mp_MsgList)) {
                return static_cast<Message *>(n);
            }
        }
        Wait(PortSignalMask(port));
    }
}

Message *WaitPortFor(MsgPort *port, std::chrono::microseconds limit) noexcept
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        {
            std::lock_guard g(port->mp_Lock);
            if (Node *n = GetHead(&port->mp_MsgList)) {
                return static_cast<Message *>(n);
            }
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return nullptr;
        }
        WaitFor(PortSignalMask(port), std::chrono::duration_cast<std::chrono::microseconds>(deadline - now));
    }
}

bool PortIsEmpty(MsgPort *port) noexcept
{
    std::lock_guard g(port->mp_Lock);
    return IsListEmpty(&port->mp_MsgList);
}

bool AddPort(MsgPort *port, std::string_view name) noexcept
{
    if (!port) {
        return false;
    }
    ExecState &st = State();
    std::lock_guard g(st.portLock);
    if (port->mp_Public) {
        return false;
    }
    try {
        std::string n(name.empty() ? std::string_view(port->ln_Name ? port->ln_Name : "") : name);
        if (n.empty() || st.ports.count(n)) {
            return false;
        }
        auto it = st.ports.emplace(n, port).first;
        if (!StartPortServer(port, n, nullptr)) {
            st.ports.erase(it);
            return false;
        }
        port->mp_Name = std::move(n);
        port->ln_Name = port->mp_Name.c_str();
        port->mp_Public = true;
    } catch (...) {
        return false;
    }
    return true;
}

void RemPort(MsgPort *port) noexcept
{
    if (!port) {
        return;
    }
    ExecState &st = State();
    {
        std::lock_guard g(st.portLock);
        if (!port->mp_Public) {
            return;
        }
        st.ports.erase(port->mp_Name);
        port->mp_Public = false;
    }
    StopPortServer(port);
}

MsgPort *FindPort(std::string_view name) noexcept
{
    ExecState &st = State();
    std::lock_guard g(st.portLock);
    auto it = st.ports.find(name);
    return it == st.ports.end() ? nullptr : it->second;
}

bool SafePutToPort(Message *msg, std::string_view name) noexcept
{
    ExecState &st = State();
    std::lock_guard g(st.portLock);
    auto it = st.ports.find(name);
    if (it == st.ports.end()) {
        return false;
    }
    PutMsg(it->second, msg);
    return true;
}

std::string ClaimPublicPort(MsgPort *port, std::string_view base) noexcept
{
    try {
        for (int i = 0; i < 100; ++i) {
            std::string name(base);
            if (i > 0) {
                name += '.';
                name += std::to_string(i);
            }
            if (AddPort(port, name)) {
                return name;
            }
            if (!port || port->mp_Public) {
                return {};
            }
        }
    } catch (...) {
    }
    return {};
}

} // namespace exec
