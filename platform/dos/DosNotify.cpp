// File notification over inotify. Each request watches its file's drawer
// rather than the file, so that a save by rename (which replaces the inode)
// is seen like a write in place. One thread reads the events and delivers
// under the state's lock; EndNotify takes the same lock and then removes
// undelivered messages from the port, so nothing arrives after it returns.
#include "platform/dos/DosInternal.h"

#include <cerrno>
#include <climits>
#include <filesystem>
#include <map>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace dos {

namespace {

// There is no IN_CREATE, so a new file written in place is reported when its writer closes it, not
// while it is still empty. IN_ONLYDIR makes adding the watch fail when the parent path is not a
// directory.
constexpr uint32_t kWatchMask = IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR;

// Replied notify messages come back here and are freed in the replier's
// thread. It outlives every state record, so late replies stay safe.
exec::MsgPort &ReplyPort()
{
    static exec::MsgPort *port = [] {
        static exec::MsgPort p;
        p.mp_Flags = exec::PA_IGNORE;
        // The downcast holds because Deliver, which names this port as reply port, does so only on
        // a NotifyMessage it allocated.
        p.mp_Hook = [](exec::Message *msg) { delete static_cast<NotifyMessage *>(msg); };
        return &p;
    }();
    return *port;
}

} // namespace

// The descriptors are set before the thread starts and closed after it is joined, so the thread
// reads them without the lock; stop and watches need mutex.
struct NotifyState {
    std::mutex mutex;
    int inotifyFd = -1;
    int wakeFd = -1;
    bool stop = false;
    std::thread thread;
    struct Watch {
        // Shared by all requests in one drawer, since inotify returns the same descriptor for a
        // directory it already watches.
        int wd;
        std::string fileName;
        NotifyRequest *request;
    };
    std::vector<Watch> watches; // guarded by mutex
};

namespace {

// Caller holds state.mutex.
void Deliver(NotifyRequest *request)
{
    if ((request->nr_Flags & NRF_SEND_MESSAGE) && request->nr_Port != nullptr) {
        auto *msg = new (std::nothrow) NotifyMessage;
        if (msg == nullptr)
            return;
        msg->mn_ReplyPort = &ReplyPort();
        msg->mn_Length = sizeof(NotifyMessage);
        msg->nm_NReq = request;
        msg->nm_UserData = request->nr_UserData;
        exec::PutMsg(request->nr_Port, msg);
    }
    // The bound keeps the shift inside 32 bits; signal number 5 gives the mask 0x20.
    if ((request->nr_Flags & NRF_SEND_SIGNAL) && request->nr_Task != nullptr && request->nr_SignalNum < 32)
        exec::Signal(request->nr_Task, 1u << request->nr_SignalNum);
}

void WatcherLoop(NotifyState *state)
{
    exec::NameThisThread("dos notify");
    // Room for at least 16 events with the longest name; the alignment lets the bytes be read in
    // place as inotify_event.
    alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
    for (;;) {
        pollfd fds[2] = {{state->inotifyFd, POLLIN, 0}, {state->wakeFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        {
            // Checked before any read, so a wake through wakeFd ends the loop. That is why wakeFd
            // is never drained.
            std::lock_guard<std::mutex> guard(state->mutex);
            if (state->stop)
                return;
        }
        if (!(fds[0].revents & POLLIN))
            continue;
        const ssize_t n = read(state->inotifyFd, buffer, sizeof buffer);
        if (n <= 0)
            continue;
        // Held for the whole batch, so no request can be removed, and its pointer go stale,
        // between the match and Deliver.
        std::lock_guard<std::mutex> guard(state->mutex);
        for (ssize_t off = 0; off < n;) {
            const auto *event = reinterpret_cast<const inotify_event *>(buffer + off);
            // len counts the name with its NUL padding: a 16-byte header with len 16 moves off by
            // 32. Advancing before the checks below keeps a skipped event from being parsed again.
            off += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // Events without a name concern the drawer itself or the queue, so no file name can
            // match.
            if (event->len == 0)
                continue;
            const std::string_view name(event->name);
            for (const auto &w : state->watches)
                if (w.wd == event->wd && w.fileName == name)
                    Deliver(w.request);
        }
    }
}

NotifyState *StartWatcher()
{
    auto *state = new (std::nothrow) NotifyState;
    if (state == nullptr)
        return nullptr;
    state->inotifyFd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    state->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->inotifyFd >= 0 && state->wakeFd >= 0) {
        try {
            // Started last, as the loop uses both descriptors at once. If the thread cannot be
            // created, control falls through to the cleanup below.
            state->thread = std::thread(WatcherLoop, state);
            return state;
        } catch (...) {
        }
    }
    if (state->inotifyFd >= 0)
        close(state->inotifyFd);
    if (state->wakeFd >= 0)
        close(state->wakeFd);
    delete state;
    return nullptr;
}

// Caller holds state.mutex: drops the request's queued messages.
void PurgeMessages(NotifyRequest *request)
{
    exec::MsgPort *port = request->nr_Port;
    if (port == nullptr)
        return;
    std::vector<NotifyMessage *> dropped;
    {
        std::lock_guard<std::mutex> portGuard(port->mp_Lock);
        exec::Node *node = exec::GetHead(&port->mp_MsgList);
        while (node != nullptr) {
            exec::Node *next = exec::GetSucc(node);
            auto *msg = static_cast<exec::Message *>(node);
            // The reply port marks the message as a NotifyMessage, which must be known before the
            // downcast; other senders' messages stay queued.
            if (msg->mn_ReplyPort == &ReplyPort() && static_cast<NotifyMessage *>(msg)->nm_NReq == request) {
                exec::Remove(node);
                dropped.push_back(static_cast<NotifyMessage *>(msg));
            }
            node = next;
        }
    }
    for (NotifyMessage *msg : dropped)
        delete msg;
}

// Caller holds state.mutex.
void RemoveRequest(NotifyState *state, NotifyRequest *request)
{
    int wd = -1;
    for (auto it = state->watches.begin(); it != state->watches.end(); ++it) {
        if (it->request == request) {
            wd = it->wd;
            state->watches.erase(it);
            break;
        }
    }
    bool stillUsed = false;
    for (const auto &w : state->watches)
        stillUsed = stillUsed || w.wd == wd;
    // With two requests in one drawer, ending the first keeps the kernel watch for the second;
    // only the last one removes it.
    if (wd >= 0 && !stillUsed)
        inotify_rm_watch(state->inotifyFd, wd);
    PurgeMessages(request);
    request->active = false;
}

NotifyState *Watcher()
{
    auto guard = LockedState();
    if (State().notify == nullptr)
        State().notify = StartWatcher();
    return State().notify;
}

} // namespace

bool StartNotify(NotifyRequest *request) noexcept
{
    if (request == nullptr || request->active || request->nr_Name.empty()) {
        SetIoErr(ERROR_OBJECT_IN_USE);
        return false;
    }
    if (!(request->nr_Flags & (NRF_SEND_MESSAGE | NRF_SEND_SIGNAL)) ||
        ((request->nr_Flags & NRF_SEND_MESSAGE) && request->nr_Port == nullptr) ||
        ((request->nr_Flags & NRF_SEND_SIGNAL) && request->nr_Task == nullptr)) {
        SetIoErr(ERROR_ACTION_NOT_KNOWN);
        return false;
    }
    const std::string path = ResolvePath(request->nr_Name);
    if (path.empty())
        return false;
    std::error_code ec;
    // Made absolute so that a bare name has a parent to watch: "prefs" in /home/x gives the drawer
    // /home/x and the file name "prefs".
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    const std::string fileName = full.filename().string();
    if (ec || fileName.empty()) {
        SetIoErr(ERROR_OBJECT_WRONG_TYPE);
        return false;
    }
    NotifyState *state = Watcher();
    if (state == nullptr) {
        SetIoErr(ERROR_NO_FREE_STORE);
        return false;
    }
    std::lock_guard<std::mutex> guard(state->mutex);
    // Added under the mutex, so an event arriving at once waits until the entry is in watches. The
    // file itself need not exist, only its drawer.
    const int wd = inotify_add_watch(state->inotifyFd, full.parent_path().c_str(), kWatchMask);
    if (wd < 0) {
        SetIoErr(errno == ENOENT ? ERROR_DIR_NOT_FOUND : ErrnoToIoErr(errno));
        return false;
    }
    // Only the pointer is kept, so the request must stay alive and in place until EndNotify or
    // StopNotifications.
    state->watches.push_back({wd, fileName, request});
    request->active = true;
    return true;
}

void EndNotify(NotifyRequest *request) noexcept
{
    if (request == nullptr || !request->active)
        return;
    NotifyState *state = nullptr;
    {
        auto guard = LockedState();
        state = State().notify;
    }
    if (state == nullptr) {
        request->active = false;
        return;
    }
    std::lock_guard<std::mutex> guard(state->mutex);
    RemoveRequest(state, request);
}

void StopNotifications() noexcept
{
    NotifyState *state = nullptr;
    {
        // Taken directly rather than through LockedState, which would fill the state again during
        // shutdown.
        std::lock_guard<std::mutex> guard(State().mutex);
        state = State().notify;
        State().notify = nullptr;
    }
    if (state == nullptr)
        return;
    {
        std::lock_guard<std::mutex> guard(state->mutex);
        state->stop = true;
        // Ends because each call erases one entry: a request is listed at most once, as
        // StartNotify refuses an active one.
        while (!state->watches.empty())
            RemoveRequest(state, state->watches.back().request);
    }
    const uint64_t one = 1;
    // Sent after stop is set and the mutex released: the woken thread needs that mutex to see
    // stop, so joining while holding it would deadlock.
    [[maybe_unused]] const ssize_t n = write(state->wakeFd, &one, sizeof one);
    if (state->thread.joinable())
        state->thread.join();
    close(state->inotifyFd);
    close(state->wakeFd);
    delete state;
}

} // namespace dos
