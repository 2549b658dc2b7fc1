// Task records, signals and the break watcher.
#include "platform/exec/ExecInternal.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace exec {

namespace {

// Which record the calling thread has, and from which generation of the
// state (ExecQuit bumps it, so a cached record from before is never used).
struct ThreadSlot {
    Task *task = nullptr;
    uint64_t generation = 0;
    ~ThreadSlot();
};
thread_local ThreadSlot tSlot;

// Records of abandoned tasks live for good: their threads may still touch
// them. Reachable from here so leak checkers stay quiet.
std::vector<std::unique_ptr<Task>> *gAbandoned = new std::vector<std::unique_ptr<Task>>;
// Guards gAbandoned only; the registry of live tasks has its own lock in ExecState.
std::mutex gAbandonedLock;

// The write end of the break pipe, read by the signal handler.
std::atomic<int> gBreakWriteFd{-1};
struct sigaction gOldInt;
struct sigaction gOldTerm;
// A break is taken by the watcher alone: the thread that installs it, and
// every thread it starts from then on, block both signals. So the handler
// never lands in a thread that is busy or about to end (a race checker
// holds a handler back in such a thread, and drops it if the thread ends).
sigset_t gOldMask;
// The thread whose signal mask ExecInit changed. A mask belongs to one thread, so ExecQuit can put
// gOldMask back only when it runs on this same thread.
std::thread::id gBlockingThread;

sigset_t BreakSignals() noexcept
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

// The flag is set and announced under the task's lock, the one JoinTask holds while testing it, so
// a joiner cannot miss the change between its test and its sleep.
void MarkEnded(Task *task) noexcept
{
    std::lock_guard g(task->lock);
    task->ended = true;
    task->endedChanged.notify_all();
}

ThreadSlot::~ThreadSlot()
{
    // An adopted thread leaves: its record stays (others may still signal
    // it) but is no longer found by name.
    if (task && generation == State().generation.load() && !task->created) {
        MarkEnded(task);
    }
}

// Registers a thread that CreateTask did not start. The process's first thread, whose thread id
// equals the process id, also becomes the main task if none is set yet.
Task *Adopt() noexcept
{
    ExecState &st = State();
    auto task = std::make_unique<Task>();
    Task *raw = task.get();
    std::lock_guard g(st.lock);
    raw->generation = st.generation.load();
    raw->name = "Thread";
    if (gettid() == getpid()) {
        raw->name = "Tarnvale";
        if (!st.mainTask) {
            st.mainTask = raw;
        }
    }
    st.tasks.push_back(std::move(task));
    return raw;
}

// Runs in signal context, so it does no more than load an atomic and write one byte, and it puts
// errno back for the interrupted code. In this pipe a byte of 1 means a break and 0 means stop.
void BreakHandler(int) noexcept
{
    const int saved = errno;
    const int fd = gBreakWriteFd.load();
    if (fd >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t n = write(fd, &byte, 1);
    }
    errno = saved;
}

void BreakWatcherLoop(int readFd) noexcept
{
    NameThisThread("break watcher");
    const sigset_t breaks = BreakSignals();
    // The watcher inherited the blocked mask from the thread in ExecInit that started it.
    // Unblocking here makes it the thread that takes both signals.
    pthread_sigmask(SIG_UNBLOCK, &breaks, nullptr);
    for (;;) {
        pollfd p{readFd, POLLIN, 0};
        if (poll(&p, 1, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        char buf[16];
        const ssize_t n = read(readFd, buf, sizeof buf);
        if (n <= 0) {
            if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            return;
        }
        bool stop = false;
        bool brk = false;
        // One read may hold several bytes. For 1, 1, 0 the main task gets a single break signal
        // and then the loop ends, so a break queued before the stop is not lost.
        for (ssize_t i = 0; i < n; ++i) {
            (buf[i] == 0 ? stop : brk) = true;
        }
        if (brk) {
            Task *main = MainTask();
            Signal(main, SIGBREAKF_CTRL_C);
        }
        if (stop) {
            return;
        }
    }
}

} // namespace

// The state is never deleted, so threads still running at process exit, and their thread_local
// destructors, can go on using it.
ExecState &State() noexcept
{
    static ExecState *state = new ExecState;
    return *state;
}

// A null name means the calling thread, which gets a record on first use. Otherwise the first live
// task with that name is returned, so of two equal names the one registered earlier wins. The
// pointer does not keep the record alive.
Task *FindTask(const char *name) noexcept
{
    ExecState &st = State();
    if (!name) {
        if (tSlot.task && tSlot.generation == st.generation.load()) {
            return tSlot.task;
        }
        tSlot.task = Adopt();
        // The record's own generation is cached, not the current one. If ExecQuit bumps the
        // counter in between, the slot then counts as stale instead of matching a removed record.
        tSlot.generation = tSlot.task->generation;
        return tSlot.task;
    }
    std::lock_guard g(st.lock);
    for (auto &t : st.tasks) {
        // The registry lock is taken first and a task's lock inside it. Code that holds a task's
        // lock must not ask for the registry lock, or the two could deadlock.
        std::lock_guard tg(t->lock);
        if (!t->ended && t->name == name) {
            return t.get();
        }
    }
    return nullptr;
}

// Registers the record before starting the thread, so the entry can be found by name from its
// first instruction. If the thread cannot start, the record is taken out again and the result is
// null.
Task *CreateTask(std::string_view name, int priority, TaskEntry entry) noexcept
{
    ExecState &st = State();
    std::unique_ptr<Task> task;
    try {
        task = std::make_unique<Task>();
        task->name.assign(name);
    } catch (...) {
        return nullptr;
    }
    Task *raw = task.get();
    raw->priority = priority;
    raw->created = true;
    {
        std::lock_guard g(st.lock);
        raw->generation = st.generation.load();
        try {
            st.tasks.push_back(std::move(task));
        } catch (...) {
            return nullptr;
        }
    }
    try {
        // The thread member is set under the registry lock so that JoinTask
        // and ExecQuit, which read it under that lock, see it.
        std::lock_guard g(st.lock);
        raw->thread = std::thread([raw, name = std::string(name), entry = std::move(entry)]() mutable {
            NameThisThread(name);
            // With the slot filled in, FindTask(nullptr) inside the entry returns this record
            // instead of adopting the thread as a new task.
            tSlot.task = raw;
            tSlot.generation = raw->generation;
            try {
                if (entry) {
                    entry();
                }
            } catch (...) {
                // A task must not take the program down with it.
            }
            // Destroys what the entry captured before the task is marked ended, so whoever sees it
            // ended knows those objects are gone too.
            entry = nullptr;
            MarkEnded(raw);
        });
    } catch (...) {
        // The lock taken in the try block was released when the exception left it, so it can be
        // taken again here.
        std::lock_guard g(st.lock);
        st.tasks.erase(std::remove_if(st.tasks.begin(), st.tasks.end(),
                                      [raw](const auto &t) { return t.get() == raw; }),
                       st.tasks.end());
        return nullptr;
    }
    return raw;
}

bool TaskHasEnded(const Task *task) noexcept
{
    if (!task) {
        return true;
    }
    auto *t = const_cast<Task *>(task);
    std::lock_guard g(t->lock);
    return t->ended;
}

// Waits for the ended flag, as std::thread has no join with a time limit, then removes the record
// and joins. False means the limit passed and nothing changed. After true for a registered task
// the record is destroyed and the pointer must not be used. A task joining itself runs into the
// limit, since ended is set only after its entry returns.
bool JoinTask(Task *task, std::chrono::milliseconds limit) noexcept
{
    if (!task) {
        return true;
    }
    {
        std::unique_lock g(task->lock);
        if (!task->endedChanged.wait_for(g, limit, [task] { return task->ended; })) {
            return false;
        }
    }
    ExecState &st = State();
    std::unique_ptr<Task> owned;
    {
        std::lock_guard g(st.lock);
        auto it = std::find_if(st.tasks.begin(), st.tasks.end(),
                               [task](const auto &t) { return t.get() == task; });
        if (it != st.tasks.end()) {
            owned = std::move(*it);
            st.tasks.erase(it);
        }
    }
    // Joined outside the registry lock, so other users of the registry are not held up. The entry
    // has returned by now, so only the thread's own exit is left to wait for.
    if (owned && owned->thread.joinable()) {
        owned->thread.join();
    }
    return true;
}

// Gives up on a task without waiting for it: the record leaves the registry, so its name is no
// longer found, but it moves to gAbandoned and pointers to it stay valid.
void AbandonTask(Task *task) noexcept
{
    if (!task) {
        return;
    }
    ExecState &st = State();
    std::unique_ptr<Task> owned;
    {
        std::lock_guard g(st.lock);
        auto it = std::find_if(st.tasks.begin(), st.tasks.end(),
                               [task](const auto &t) { return t.get() == task; });
        if (it == st.tasks.end()) {
            return;
        }
        owned = std::move(*it);
        st.tasks.erase(it);
        if (owned->thread.joinable()) {
            // Detached because destroying or overwriting a std::thread that is still joinable ends
            // the program.
            owned->thread.detach();
        }
    }
    std::lock_guard g(gAbandonedLock);
    try {
        gAbandoned->push_back(std::move(owned));
    } catch (...) {
        (void)owned.release(); // keep it alive whatever happens
    }
}

// Returns a copy made under the registry lock. That lock, not the task's own, guards names, and
// SetTaskName takes it as well.
std::string TaskName(const Task *task)
{
    if (!task) {
        return {};
    }
    std::lock_guard g(State().lock);
    return task->name;
}

void SetTaskName(Task *task, std::string_view name) noexcept
{
    if (!task) {
        return;
    }
    {
        std::lock_guard g(State().lock);
        try {
            task->name.assign(name);
        } catch (...) {
        }
    }
    // The system's thread name follows only when a task renames itself, because NameThisThread
    // acts on the calling thread.
    if (task == tSlot.task)
        NameThisThread(name);
}

void NameThisThread(std::string_view name) noexcept
{
    // Linux refuses names of more than 15 bytes rather than cutting them.
    char cut[16] = {};
    // Copies at most 15 bytes and leaves the last zero in place. "break watcher" has 13 and fits;
    // a name of 20 bytes keeps its first 15.
    name.copy(cut, sizeof cut - 1);
    (void)pthread_setname_np(pthread_self(), cut);
}

// Returns the previous priority, or 0 for null. The value is only stored in the record; no call
// here passes it to the system scheduler.
int SetTaskPri(Task *task, int priority) noexcept
{
    return task ? task->priority.exchange(priority) : 0;
}

int TaskPri(const Task *task) noexcept
{
    return task ? task->priority.load() : 0;
}

Task *MainTask() noexcept
{
    ExecState &st = State();
    std::lock_guard g(st.lock);
    return st.mainTask;
}

// Reserves a signal bit for the calling task. A negative argument picks the highest free bit in
// kUserSignalMask: if 31 and 30 both belong to it and 31 is taken, the result is 30. A given bit
// is tested only for range and for being free. Failure is -1.
int AllocSignal(int bit) noexcept
{
    Task *me = FindTask(nullptr);
    std::lock_guard g(me->lock);
    if (bit < 0) {
        for (int b = 31; b >= 0; --b) {
            const uint32_t m = 1u << b;
            if ((kUserSignalMask & m) && !(me->sigAlloc & m)) {
                me->sigAlloc |= m;
                // Drops a signal left over from the bit's earlier use, which would otherwise end
                // the new owner's first Wait at once.
                me->sigRecvd &= ~m;
                return b;
            }
        }
        return -1;
    }
    if (bit > 31) {
        return -1;
    }
    const uint32_t m = 1u << bit;
    if (me->sigAlloc & m) {
        return -1;
    }
    me->sigAlloc |= m;
    me->sigRecvd &= ~m;
    return bit;
}

// Takes the task as an argument so that another thread can free a bit for it. Bits outside
// kUserSignalMask are ignored. A pending signal on the bit stays until AllocSignal clears it on
// reuse.
void FreeTaskSignal(Task *task, int bit) noexcept
{
    if (!task || bit < 0 || bit > 31) {
        return;
    }
    const uint32_t m = 1u << bit;
    if (!(kUserSignalMask & m)) {
        return;
    }
    std::lock_guard g(task->lock);
    task->sigAlloc &= ~m;
}

void FreeSignal(int bit) noexcept
{
    FreeTaskSignal(FindTask(nullptr), bit);
}

// Adds bits to the task's pending set and wakes it. Bits are not counted: two signals of the same
// bit before a Wait are received as one. A null task or an empty mask does nothing, which callers
// here rely on.
void Signal(Task *task, uint32_t mask) noexcept
{
    if (!task || !mask) {
        return;
    }
    std::lock_guard g(task->lock);
    task->sigRecvd |= mask;
    task->wake.notify_all();
    // A task blocked in poll does not see the condition variable, so the descriptor, where there
    // is one, is written as well.
    if (task->wakeFd >= 0) {
        const uint64_t one = 1;
        [[maybe_unused]] ssize_t n = write(task->wakeFd, &one, sizeof one);
    }
}

namespace {

std::atomic<TaskAlarmHandler> gAlarmHandler{nullptr};

// Sleeps until a signal of `mask` or `limit` (max: none), serving the
// task's alarm on the way; the received bits of `mask`, cleared.
uint32_t WaitUntil(Task *me, uint32_t mask, std::chrono::steady_clock::time_point limit) noexcept
{
    using SteadyClock = std::chrono::steady_clock;
    std::unique_lock g(me->lock);
    while ((me->sigRecvd & mask) == 0) {
        // Worked out afresh on each pass, because SetTaskAlarm may have brought the alarm forward
        // and woken this wait.
        const SteadyClock::time_point until = std::min(me->alarm, limit);
        if (until == SteadyClock::time_point::max()) {
            me->wake.wait(g);
            continue;
        }
        me->wake.wait_until(g, until);
        if ((me->sigRecvd & mask) != 0)
            break;
        const SteadyClock::time_point now = SteadyClock::now();
        if (me->alarm <= now) {
            // The alarm is cleared before the handler runs. SetTaskAlarm accepts only an earlier
            // time, so without this a handler could not set the next one.
            me->alarm = SteadyClock::time_point::max();
            if (const TaskAlarmHandler handler = gAlarmHandler.load()) {
                // Signal and SetTaskAlarm take this same lock, so a handler that calls them for
                // this task would deadlock if it were still held.
                g.unlock();
                handler(me);
                g.lock();
            }
            // Signals are tested again first, as one may have come in while the lock was open. A
            // limit that has passed is noticed on the next pass.
            continue;
        }
        if (limit <= now)
            break;
    }
    const uint32_t got = me->sigRecvd & mask;
    // Only the bits handed back are cleared. With 0x1100 pending and a mask of 0x1000, the caller
    // gets 0x1000 and 0x0100 stays for a later Wait.
    me->sigRecvd &= ~got;
    return got;
}

} // namespace

void SetAlarmHandler(TaskAlarmHandler handler) noexcept
{
    gAlarmHandler = handler;
}

// Can only bring the alarm forward; a later time than the one set is ignored. The notify makes a
// sleeping task work out its wake-up time again.
void SetTaskAlarm(Task *task, std::chrono::steady_clock::time_point due) noexcept
{
    if (!task) {
        return;
    }
    std::lock_guard g(task->lock);
    if (due < task->alarm) {
        task->alarm = due;
        task->wake.notify_all();
    }
}

uint32_t Wait(uint32_t mask) noexcept
{
    if (!mask) {
        return 0;
    }
    return WaitUntil(FindTask(nullptr), mask, std::chrono::steady_clock::time_point::max());
}

// Returns the bits received, or 0 when the time runs out. A limit of 0 tests the pending signals
// without sleeping, though an alarm that is due may still be served.
uint32_t WaitFor(uint32_t mask, std::chrono::microseconds limit) noexcept
{
    if (!mask) {
        return 0;
    }
    const auto now = std::chrono::steady_clock::now();
    // A limit of 365 days or more means no limit. This also keeps huge values from overflowing the
    // addition to now.
    const auto until = limit >= std::chrono::hours(24 * 365) ? std::chrono::steady_clock::time_point::max() : now + limit;
    return WaitUntil(FindTask(nullptr), mask, until);
}

// Replaces the calling task's pending bits under mask and returns the whole old set. With 6
// pending, newSignals 1 and mask 3, bit 2 is kept, bit 1 is cleared and bit 0 is set: 5 is stored
// and 6 returned. A mask of 0 only reads.
uint32_t SetSignal(uint32_t newSignals, uint32_t mask) noexcept
{
    Task *me = FindTask(nullptr);
    std::lock_guard g(me->lock);
    const uint32_t old = me->sigRecvd;
    me->sigRecvd = (old & ~mask) | (newSignals & mask);
    return old;
}

uint32_t PendingSignals(const Task *task) noexcept
{
    if (!task) {
        return 0;
    }
    auto *t = const_cast<Task *>(task);
    std::lock_guard g(t->lock);
    return t->sigRecvd;
}

// Makes the caller the main task and, the first time, sets up the break pipe, its watcher and the
// handlers. A second call before ExecQuit changes only the main task.
bool ExecInit() noexcept
{
    ExecState &st = State();
    // Called before the registry lock is taken, because Adopt takes that lock itself.
    Task *me = FindTask(nullptr);
    std::lock_guard g(st.lock);
    st.mainTask = me;
    if (st.breakInstalled) {
        return true;
    }
    if (pipe2(st.breakPipe, O_CLOEXEC) != 0) {
        return false;
    }
    // Only the write end is non-blocking, so the handler cannot hang on a full pipe. A byte
    // dropped then does no harm, as unread breaks are already waiting.
    fcntl(st.breakPipe[1], F_SETFL, O_NONBLOCK);
    const sigset_t breaks = BreakSignals();
    // Blocked before the watcher starts, because a new thread inherits its creator's mask. Threads
    // that existed earlier keep their own.
    pthread_sigmask(SIG_BLOCK, &breaks, &gOldMask);
    gBlockingThread = std::this_thread::get_id();
    try {
        st.breakWatcher = std::thread(BreakWatcherLoop, st.breakPipe[0]);
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &gOldMask, nullptr);
        gBlockingThread = {};
        close(st.breakPipe[0]);
        close(st.breakPipe[1]);
        st.breakPipe[0] = st.breakPipe[1] = -1;
        return false;
    }
    // Published before the handlers are installed, so the first signal already finds a pipe to
    // write to.
    gBreakWriteFd = st.breakPipe[1];
    struct sigaction sa {};
    sa.sa_handler = BreakHandler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGINT, &sa, &gOldInt);
    sigaction(SIGTERM, &sa, &gOldTerm);
    st.breakInstalled = true;
    return true;
}

// Shuts down in order of dependence: port servers, the break watcher, devices, then task records.
// Each group is taken out under the registry lock and stopped outside it.
void ExecQuit() noexcept
{
    ExecState &st = State();
    StopAllPortServers();
    {
        std::unique_lock g(st.lock);
        if (st.breakInstalled) {
            // The old handlers come back first, so no new break is sent to a pipe that is about to
            // close.
            sigaction(SIGINT, &gOldInt, nullptr);
            sigaction(SIGTERM, &gOldTerm, nullptr);
            gBreakWriteFd = -1;
            const char stop = 0;
            [[maybe_unused]] ssize_t n = write(st.breakPipe[1], &stop, 1);
            std::thread watcher = std::move(st.breakWatcher);
            // The watcher may be in MainTask waiting for this lock; joining it while holding the
            // lock would deadlock. The pipe is closed only after the join, so the watcher never
            // reads a closed descriptor.
            g.unlock();
            if (watcher.joinable()) {
                watcher.join();
            }
            g.lock();
            close(st.breakPipe[0]);
            close(st.breakPipe[1]);
            st.breakPipe[0] = st.breakPipe[1] = -1;
            st.breakInstalled = false;
            if (gBlockingThread == std::this_thread::get_id()) {
                pthread_sigmask(SIG_SETMASK, &gOldMask, nullptr);
            }
            gBlockingThread = {};
        }
    }
    // Devices stop their threads before the records they use go.
    std::vector<std::unique_ptr<DeviceRecord>> devices;
    {
        std::lock_guard g(st.lock);
        devices = std::move(st.devices);
        st.devices.clear();
    }
    // Expunge runs without the registry lock, so a device thread that needs the lock to finish can
    // still get it.
    for (auto &d : devices) {
        if (d->dev->dd_Ops.expunge) {
            d->dev->dd_Ops.expunge();
        }
    }
    devices.clear();

    std::vector<std::unique_ptr<Task>> tasks;
    {
        std::lock_guard g(st.lock);
        tasks = std::move(st.tasks);
        st.tasks.clear();
        st.libraries.clear();
        st.mainTask = nullptr;
        // Makes the record cached in every thread's slot stale, so a thread that goes on after
        // this gets a new record instead of using a freed one.
        st.generation.fetch_add(1);
    }
    for (auto &t : tasks) {
        // An adopted thread is not ours to join. Its record is freed by the clear below, and its
        // slot is already stale.
        if (!t->created) {
            continue;
        }
        bool ended;
        {
            std::lock_guard g(t->lock);
            ended = t->ended;
        }
        if (ended) {
            // A task that has ended needs no more than a short join; one still running is detached
            // instead, so quitting does not wait for it.
            if (t->thread.joinable()) {
                t->thread.join();
            }
        } else {
            // Still running: it keeps its record.
            if (t->thread.joinable()) {
                t->thread.detach();
            }
            std::lock_guard g(gAbandonedLock);
            gAbandoned->push_back(std::move(t));
        }
    }
    tasks.clear();
    InstallAllocationCheck(nullptr);
    InstallLibraryOpener(nullptr);
}

// Holds out other callers of Forbid, not threads that never ask for the lock. The thread that
// called it must also call Permit.
void Forbid() noexcept
{
    State().forbid.lock();
}

void Permit() noexcept
{
    State().forbid.unlock();
}

} // namespace exec
