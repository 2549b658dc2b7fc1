// The macro server: the stand-in for the system's ARexx server. It owns the
// public port "REXX"; every command sent there names a macro, which runs on
// a thread of its own so that it can send commands back to its sender.
// A packet's strings are [host name, file extension], both optional.
#include "platform/rexx/RexxInternal.h"

#include <future>
#include <list>
#include <memory>
#include <mutex>

namespace rexx {
namespace {

// How long the server waits for a halted macro to end before leaving it.
constexpr std::chrono::seconds kMacroEndLimit(5);

struct Worker {
    exec::Task *task = nullptr;
    MacroControl control;
};

struct ServerState {
    std::mutex lock;
    exec::Task *task = nullptr;
    std::future<bool> starting; // the task's answer, until RexxServerReady
    std::list<Worker> workers;  // guarded by lock
};

ServerState &Server()
{
    static ServerState state;
    return state;
}

void Answer(RexxMsg *msg, const MacroOutcome &outcome)
{
    msg->reply.rc = outcome.rc;
    msg->reply.rc2 = outcome.rc2;
    msg->reply.result = outcome.result;
    exec::ReplyMsg(msg);
}

void StartMacro(ServerState &s, RexxMsg *msg)
{
    const std::string host = msg->packet.strings.size() > 0 ? msg->packet.strings[0] : std::string();
    const std::string ext = msg->packet.strings.size() > 1 ? msg->packet.strings[1] : std::string();
    std::lock_guard lock(s.lock);
    std::erase_if(s.workers, [](Worker &w) {
        return exec::TaskHasEnded(w.task) && exec::JoinTask(w.task, std::chrono::milliseconds(0));
    });
    Worker &worker = s.workers.emplace_back();
    MacroControl *control = &worker.control;
    worker.task = exec::CreateTask("REXX macro", 0, [msg, host, ext, control] {
        Answer(msg, RunMacroControlled(msg->packet.command, host, ext,
                                         (RexxAction(msg) & RXFF_RESULT) != 0, control));
    });
    if (worker.task == nullptr) {
        s.workers.pop_back();
        Answer(msg, {20, kErrorNoFreeStore, {}});
    }
}

void ServeUntilBreak(exec::MsgPort *port)
{
    ServerState &s = Server();
    const uint32_t portMask = exec::PortSignalMask(port);
    for (;;) {
        const uint32_t got = exec::Wait(portMask | exec::SIGBREAKF_CTRL_C);
        if (got & exec::SIGBREAKF_CTRL_C)
            break;
        while (exec::Message *m = exec::GetMsg(port)) {
            RexxMsg *msg = AsRexxMsg(m);
            if (msg == nullptr)
                exec::ReplyMsg(m);
            else if ((RexxAction(msg) & RXCODEMASK) != RXCOMM)
                Answer(msg, {20, kErrorNotImplemented, {}});
            else
                StartMacro(s, msg);
        }
    }
    exec::RemPort(port);
    // Macros still running are asked to halt; their answers go out as usual.
    std::list<Worker> workers;
    {
        std::lock_guard lock(s.lock);
        workers.swap(s.workers);
    }
    for (Worker &w : workers)
        w.control.halt = true;
    for (Worker &w : workers)
        if (!exec::JoinTask(w.task, kMacroEndLimit))
            exec::AbandonTask(w.task);
    while (exec::Message *m = exec::GetMsg(port)) {
        if (RexxMsg *msg = AsRexxMsg(m))
            Answer(msg, {20, kErrorNotImplemented, {}});
        else
            exec::ReplyMsg(m);
    }
}

} // namespace

bool LaunchRexxServer() noexcept
{
    ServerState &s = Server();
    if (s.task != nullptr)
        return true;
    if (exec::PublicPortExists(kServerPort))
        return false;
    try {
        auto started = std::make_shared<std::promise<bool>>();
        std::future<bool> ready = started->get_future();
        s.task = exec::CreateTask("REXX", 0, [started] {
            exec::MsgPortPtr port = exec::MakeMsgPort();
            if (!port || !exec::AddPort(port.get(), kServerPort)) {
                started->set_value(false);
                return;
            }
            started->set_value(true);
            ServeUntilBreak(port.get());
        });
        if (s.task == nullptr)
            return false;
        s.starting = std::move(ready);
        return true;
    } catch (...) {
        return false;
    }
}

bool RexxServerReady() noexcept
{
    ServerState &s = Server();
    if (s.task == nullptr)
        return false;
    if (!s.starting.valid())
        return true;
    bool ready = false;
    try {
        ready = s.starting.get();
    } catch (...) {
    }
    if (!ready) {
        (void)exec::JoinTask(s.task, std::chrono::seconds(5));
        s.task = nullptr;
    }
    return ready;
}

bool StartRexxServer() noexcept
{
    return LaunchRexxServer() && RexxServerReady();
}

void StopRexxServer() noexcept
{
    ServerState &s = Server();
    if (s.task == nullptr)
        return;
    s.starting = {};
    exec::Signal(s.task, exec::SIGBREAKF_CTRL_C);
    if (!exec::JoinTask(s.task, kMacroEndLimit * 2))
        exec::AbandonTask(s.task);
    s.task = nullptr;
    // Senders whose answers nobody waits for any more end once the macros
    // have been answered.
    JoinUnclaimedSenders(kMacroEndLimit);
}

} // namespace rexx
