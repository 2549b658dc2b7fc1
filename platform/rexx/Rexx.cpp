/*
 * Sends commands to public ports, either on the caller's thread or on a task whose answer comes
 * back as a message on a reply port. Such a task shares a Route with the process-wide list in
 * Senders, which holds it until the task is joined. FreeRexxReply joins a sender that delivered
 * its answer, and ReapFinishedSenders joins the others once they end. Where both locks are needed,
 * the list's is taken before the route's.
 */
#include "platform/rexx/Rexx.h"
#include "platform/rexx/RexxInternal.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace rexx {
namespace {

// Tells a sender whether its reply port still wants the answer.
struct Route {
    std::mutex lock;
    exec::MsgPort *port = nullptr; // null once cancelled
    exec::Task *task = nullptr;    // the sender, set before it may deliver
    // While this is true the reaper leaves the route alone, so FreeRexxReply can still find it by
    // its task.
    bool delivered = false;        // then FreeRexxReply joins it
};

struct SenderState {
    std::mutex lock;
    std::vector<std::shared_ptr<Route>> routes; // one per sender still to join
};

SenderState &Senders()
{
    static SenderState state;
    return state;
}

// Joins senders that have finished, so that their records do not pile up.
void ReapFinishedSenders(SenderState &s)
{
    std::lock_guard lock(s.lock);
    std::erase_if(s.routes, [](const std::shared_ptr<Route> &r) {
        std::lock_guard routeLock(r->lock);
        // With a zero limit the list is not kept locked for a wait; a join that fails leaves the
        // route for the next pass.
        return !r->delivered && exec::TaskHasEnded(r->task) && exec::JoinTask(r->task, std::chrono::milliseconds(0));
    });
}

} // namespace

int SetRexxVarFromMsg(std::string_view name, std::string_view value, RexxMsg *msg) noexcept
{
    if (msg == nullptr || name.empty())
        return 1;
    try {
        // Assignments are appended, so a name given twice is kept twice, in the order of the
        // calls.
        msg->reply.vars.emplace_back(std::string(name), std::string(value));
    } catch (...) {
        return 1;
    }
    return 0;
}

RexxReplyMessage *AsRexxReply(exec::Message *msg) noexcept
{
    if (msg == nullptr || msg->ln_Type != exec::NT_REPLYMSG || msg->ln_Name == nullptr)
        return nullptr;
    // The cast rests on this name, so no other kind of message may carry it as a reply.
    return std::string_view(msg->ln_Name) == "rexx reply" ? static_cast<RexxReplyMessage *>(msg) : nullptr;
}

void FreeRexxReply(RexxReplyMessage *msg) noexcept
{
    if (msg == nullptr)
        return;
    exec::Task *task = msg->sender;
    delete msg;
    if (task == nullptr)
        return;
    // The sender ends right after delivering; join it unless a reaper has.
    SenderState &s = Senders();
    std::shared_ptr<Route> route;
    {
        std::lock_guard lock(s.lock);
        const auto it = std::find_if(s.routes.begin(), s.routes.end(), [task](const std::shared_ptr<Route> &r) {
            std::lock_guard routeLock(r->lock);
            return r->task == task;
        });
        if (it == s.routes.end())
            return;
        // Whoever takes the route out under the lock is the one to join, and the wait runs with
        // the list unlocked.
        route = std::move(*it);
        s.routes.erase(it);
    }
    if (!exec::JoinTask(task, std::chrono::seconds(10))) {
        // Left to the reaper.
        std::lock_guard lock(s.lock);
        std::lock_guard routeLock(route->lock);
        // Clearing the flag makes the reaper's test accept this route again.
        route->delivered = false;
        s.routes.push_back(std::move(route));
    }
}

bool SendRexxCommandAsync(std::string_view port, const exec::PortPacket &packet, exec::MsgPort *replyPort,
                          void *userData, std::chrono::milliseconds limit) noexcept
{
    SenderState &s = Senders();
    ReapFinishedSenders(s);
    try {
        auto route = std::make_shared<Route>();
        route->port = replyPort;
        auto answer = std::make_unique<RexxReplyMessage>();
        answer->ln_Name = "rexx reply";
        answer->userData = userData;
        auto job = [route, target = std::string(port), packet, limit, answer = answer.release()]() mutable {
            // Owns the answer from here on, so the early return for a cancelled route frees it.
            std::unique_ptr<RexxReplyMessage> owned(answer);
            owned->status = exec::SendToPublicPort(target, packet, owned->reply, limit);
            // Held through PutMsg, so once CancelRexxReplies returns, no sender can still put an
            // answer on that port.
            std::lock_guard lock(route->lock);
            if (route->port == nullptr)
                return;
            // It is the answer to a message the owner sent: it arrives as a reply.
            owned->ln_Type = exec::NT_REPLYMSG;
            owned->sender = route->task;
            route->delivered = true;
            exec::PutMsg(route->port, owned.release());
        };
        std::lock_guard lock(s.lock);
        // The job needs this lock to deliver, so even an instant answer waits until route->task is
        // set.
        std::unique_lock routeLock(route->lock);
        exec::Task *task = exec::CreateTask("Tarnvale ARexx sender", 0, std::move(job));
        if (task == nullptr)
            return false;
        route->task = task;
        routeLock.unlock();
        // The list is still locked, so FreeRexxReply cannot search it before the route is in.
        s.routes.push_back(std::move(route));
        return true;
    } catch (...) {
        return false;
    }
}

void CancelRexxReplies(exec::MsgPort *replyPort) noexcept
{
    SenderState &s = Senders();
    {
        std::lock_guard lock(s.lock);
        for (auto &route : s.routes) {
            std::lock_guard routeLock(route->lock);
            if (route->port == replyPort)
                route->port = nullptr;
        }
    }
    // Answers already queued are the owner's to take and free.
    ReapFinishedSenders(s);
}

void JoinUnclaimedSenders(std::chrono::milliseconds limit) noexcept
{
    SenderState &s = Senders();
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        ReapFinishedSenders(s);
        bool waiting = false;
        {
            std::lock_guard lock(s.lock);
            for (const auto &route : s.routes) {
                std::lock_guard routeLock(route->lock);
                // A route whose port is still set is not waited for, since its answer goes to an
                // owner who frees it.
                waiting = waiting || (route->port == nullptr && !route->delivered);
            }
        }
        // Tested after a pass, so a limit of zero still reaps once.
        if (!waiting || std::chrono::steady_clock::now() >= deadline)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

exec::PortCallResult SendRexxCommand(std::string_view port, std::string_view command, exec::PortReply &reply,
                                     std::chrono::milliseconds limit) noexcept
{
    exec::PortPacket packet;
    packet.kind = RXCOMM | RXFF_RESULT;
    try {
        packet.command = std::string(command);
    } catch (...) {
        return exec::PortCallResult::Failed;
    }
    return exec::SendToPublicPort(port, packet, reply, limit);
}

} // namespace rexx
