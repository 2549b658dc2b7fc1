// The clocks and timer.device. On the real clock a request whose reply port
// signals the task that sent it is replied by that task itself: its Wait
// sleeps until the request's time (an exec task alarm) and replies it, so
// the tick wakes one thread once. Other requests are replied by one worker
// thread when they fall due; on a clock that does not move alone, by
// ServeDueRequests.
#include "platform/timer/TimerInternal.h"

#include "platform/exec/ExecInternal.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

namespace timer {

TimerState &State() noexcept
{
    static TimerState *state = new TimerState;
    return *state;
}

namespace {

using Micros = std::chrono::microseconds;

Micros RealSteady() noexcept
{
    return std::chrono::duration_cast<Micros>(std::chrono::steady_clock::now().time_since_epoch());
}

Micros RealSys() noexcept
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return Micros(int64_t(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000);
}

constexpr Clock kRealClock{RealSteady, RealSys, true};

// Callers hold the lock.
const Clock &ClockLocked(const TimerState &st) noexcept
{
    return st.clock ? *st.clock : kRealClock;
}

bool HeldClockLocked(const TimerState &st) noexcept
{
    return !ClockLocked(st).movesAlone;
}

Micros SteadyLocked(const TimerState &st) noexcept
{
    return ClockLocked(st).steady();
}

Micros SysLocked(const TimerState &st) noexcept
{
    return ClockLocked(st).system();
}

Micros TicksToMicros(uint64_t ticks) noexcept
{
    return Micros(static_cast<int64_t>(ticks / kEClockFrequency * 1000000 +
                                       (ticks % kEClockFrequency) * 1000000 / kEClockFrequency));
}

uint64_t MicrosToTicks(Micros us) noexcept
{
    const uint64_t u = static_cast<uint64_t>(std::max<int64_t>(0, us.count()));
    return u / 1000000 * kEClockFrequency + (u % 1000000) * kEClockFrequency / 1000000;
}

TimeVal ToTimeVal(Micros us) noexcept
{
    const int64_t u = std::max<int64_t>(0, us.count());
    return TimeVal{static_cast<uint32_t>(u / 1000000), static_cast<uint32_t>(u % 1000000)};
}

Micros FromTimeVal(const TimeVal &tv) noexcept
{
    return Micros(int64_t(tv.tv_secs) * 1000000 + tv.tv_micro);
}

std::chrono::steady_clock::time_point SteadyPoint(Micros steady) noexcept
{
    return std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(steady));
}

void ReplyNow(exec::IORequest *req, int8_t error) noexcept
{
    req->io_Error = error;
    exec::ReplyMsg(req);
}

// The task the request's reply port signals, when the caller is that task:
// it will wait for the reply itself.
exec::Task *ReplyingTask(const TimeRequest *req) noexcept
{
    exec::MsgPort *port = req->mn_ReplyPort;
    if (port == nullptr || port->mp_Flags != exec::PA_SIGNAL || port->mp_Hook || port->mp_SigTask == nullptr) {
        return nullptr;
    }
    return port->mp_SigTask == exec::FindTask(nullptr) ? port->mp_SigTask : nullptr;
}

void WorkerLoop() noexcept;

// Queues a request (lock held). Returns false when it is due already on a
// clock that does not move alone: the caller replies it at once, because
// only the clock's owner moves it and ServeDueRequests would not come.
bool Enqueue(TimerState &st, TimeRequest *req, Micros due, exec::Task *owner)
{
    const bool held = HeldClockLocked(st);
    if (held && due <= SteadyLocked(st)) {
        return false;
    }
    auto it = std::upper_bound(st.queue.begin(), st.queue.end(), due,
                               [](Micros d, const Pending &p) { return d < p.due; });
    st.queue.insert(it, Pending{due, req, held ? nullptr : owner});
    if (owner != nullptr && !held) {
        exec::SetTaskAlarm(owner, SteadyPoint(due));
        return true;
    }
    if (!st.running) {
        st.stop = false;
        st.worker = std::thread(WorkerLoop);
        st.running = true;
    }
    st.changed.notify_all();
    return true;
}

// Takes the requests that are due (lock held): all of them, or only those
// the worker serves (workerOnly), or only those of one owner.
void TakeDue(TimerState &st, Micros now, std::vector<TimeRequest *> &due, bool workerOnly = false,
             exec::Task *owner = nullptr)
{
    due.clear();
    for (auto it = st.queue.begin(); it != st.queue.end() && it->due <= now;) {
        const bool take = owner != nullptr ? it->owner == owner : !workerOnly || it->owner == nullptr;
        if (take) {
            due.push_back(it->req);
            it = st.queue.erase(it);
        } else {
            ++it;
        }
    }
}

// The earliest request the worker serves (lock held).
const Pending *FirstForWorker(const TimerState &st)
{
    for (const Pending &p : st.queue) {
        if (p.owner == nullptr) {
            return &p;
        }
    }
    return nullptr;
}

// An owner's alarm came: reply its requests that are due, on its thread,
// and set its next alarm.
void ServeTaskAlarm(exec::Task *task) noexcept
{
    TimerState &st = State();
    // Kept from alarm to alarm: a tick allocates nothing.
    thread_local std::vector<TimeRequest *> due;
    due.clear();
    {
        std::lock_guard g(st.lock);
        if (HeldClockLocked(st)) {
            return;
        }
        try {
            TakeDue(st, SteadyLocked(st), due, false, task);
        } catch (...) {
        }
        for (const Pending &p : st.queue) {
            if (p.owner == task) {
                exec::SetTaskAlarm(task, SteadyPoint(p.due));
                break;
            }
        }
    }
    for (TimeRequest *r : due) {
        ReplyNow(r, 0);
    }
}

void WorkerLoop() noexcept
{
    exec::NameThisThread("timer.device");
    TimerState &st = State();
    std::unique_lock g(st.lock);
    while (!st.stop) {
        if (HeldClockLocked(st)) {
            // That clock moves only with ServeDueRequests, which replies.
            st.changed.wait(g);
            continue;
        }
        const Micros now = SteadyLocked(st);
        std::vector<TimeRequest *> due;
        TakeDue(st, now, due, true);
        if (!due.empty()) {
            g.unlock();
            for (TimeRequest *r : due) {
                r->io_Error = 0;
                exec::ReplyMsg(r);
            }
            g.lock();
            continue;
        }
        if (const Pending *first = FirstForWorker(st)) {
            st.changed.wait_for(g, first->due - now);
        } else {
            st.changed.wait(g);
        }
    }
}

int DeviceOpen(exec::IORequest *req, uint32_t unit, uint32_t) noexcept
{
    if (unit > UNIT_WAITECLOCK) {
        return exec::IOERR_OPENFAIL;
    }
    req->io_Unit = nullptr;
    return 0;
}

void DeviceBeginIO(exec::IORequest *ioReq) noexcept
{
    auto *req = static_cast<TimeRequest *>(ioReq);
    TimerState &st = State();
    switch (req->io_Command) {
    case TR_GETSYSTIME: {
        std::unique_lock g(st.lock);
        req->tr_time = ToTimeVal(SysLocked(st));
        g.unlock();
        ReplyNow(req, 0);
        return;
    }
    case TR_ADDREQUEST:
        break;
    default:
        ReplyNow(req, exec::IOERR_NOCMD);
        return;
    }
    std::unique_lock g(st.lock);
    const Micros now = SteadyLocked(st);
    Micros due = now;
    const uint64_t eclock = (uint64_t(req->tr_time.tv_secs) << 32) | req->tr_time.tv_micro;
    if (req->tr_time.tv_micro >= 1000000 &&
        (req->io_UnitNumber == UNIT_MICROHZ || req->io_UnitNumber == UNIT_VBLANK ||
         req->io_UnitNumber == UNIT_WAITUNTIL)) {
        g.unlock();
        ReplyNow(req, exec::IOERR_BADADDRESS);
        return;
    }
    switch (req->io_UnitNumber) {
    case UNIT_MICROHZ:
        due = now + FromTimeVal(req->tr_time);
        break;
    case UNIT_VBLANK: {
        // Rounded up to whole 1/50 s frames.
        const int64_t frame = 20000;
        const int64_t us = FromTimeVal(req->tr_time).count();
        due = now + Micros((us + frame - 1) / frame * frame);
        break;
    }
    case UNIT_ECLOCK:
        due = now + TicksToMicros(eclock);
        break;
    case UNIT_WAITUNTIL:
        due = now + (FromTimeVal(req->tr_time) - SysLocked(st));
        break;
    case UNIT_WAITECLOCK:
        // Rounded up: due once the E-clock has reached the value.
        due = TicksToMicros(eclock) + Micros(MicrosToTicks(TicksToMicros(eclock)) < eclock ? 1 : 0);
        break;
    default:
        g.unlock();
        ReplyNow(req, exec::IOERR_OPENFAIL);
        return;
    }
    try {
        if (!Enqueue(st, req, due, ReplyingTask(req))) {
            g.unlock();
            ReplyNow(req, 0);
        }
    } catch (...) {
        g.unlock();
        ReplyNow(req, exec::IOERR_UNITBUSY);
    }
}

void DeviceAbortIO(exec::IORequest *ioReq) noexcept
{
    TimerState &st = State();
    bool found = false;
    {
        std::lock_guard g(st.lock);
        auto it = std::find_if(st.queue.begin(), st.queue.end(),
                               [ioReq](const Pending &p) { return p.req == ioReq; });
        if (it != st.queue.end()) {
            st.queue.erase(it);
            found = true;
        }
    }
    // Not found: it is being replied right now and completes normally.
    if (found) {
        ReplyNow(ioReq, exec::IOERR_ABORTED);
    }
}

void DeviceExpunge() noexcept
{
    TimerState &st = State();
    {
        std::lock_guard g(st.addLock);
        st.added = false;
    }
    std::thread worker;
    {
        std::lock_guard g(st.lock);
        st.stop = true;
        st.changed.notify_all();
        worker = std::move(st.worker);
        st.running = false;
        // The owners of requests still queued are gone with the layer.
        st.queue.clear();
    }
    if (worker.joinable()) {
        worker.join();
    }
}

} // namespace

bool TimerInit() noexcept
{
    static const bool handlerSet = [] {
        exec::SetAlarmHandler(ServeTaskAlarm);
        return true;
    }();
    (void)handlerSet;
    static const exec::DeviceOps ops{DeviceOpen, nullptr, DeviceBeginIO, DeviceAbortIO, DeviceExpunge};
    TimerState &st = State();
    if (st.added.load())
        return true;
    std::lock_guard g(st.addLock);
    if (!st.added.load())
        st.added = exec::AddDevice(TIMERNAME, 50, ops);
    return st.added.load();
}

void GetSysTime(TimeVal *tv) noexcept
{
    TimerState &st = State();
    std::lock_guard g(st.lock);
    *tv = ToTimeVal(SysLocked(st));
}

uint32_t ReadEClock(EClockVal *ev) noexcept
{
    TimerState &st = State();
    uint64_t ticks;
    {
        std::lock_guard g(st.lock);
        ticks = MicrosToTicks(SteadyLocked(st));
    }
    if (ev) {
        ev->ev_hi = static_cast<uint32_t>(ticks >> 32);
        ev->ev_lo = static_cast<uint32_t>(ticks);
    }
    return kEClockFrequency;
}

void InstallClock(const Clock *clock) noexcept
{
    TimerState &st = State();
    std::lock_guard g(st.lock);
    const Clock &next = clock ? *clock : kRealClock;
    const bool leavingHeld = HeldClockLocked(st) && next.movesAlone;
    if (leavingHeld) {
        // Requests keep their remaining time on the clock that moves alone.
        const Micros shift = next.steady() - SteadyLocked(st);
        for (Pending &p : st.queue) {
            p.due += shift;
        }
    }
    st.clock = clock;
    st.changed.notify_all();
    if (!next.movesAlone) {
        return;
    }
    // Requests queued under a held clock stay with the worker; those of
    // owners from before it wake their owners again.
    for (const Pending &p : st.queue) {
        if (p.owner != nullptr) {
            exec::SetTaskAlarm(p.owner, SteadyPoint(p.due));
        }
    }
}

void ServeDueRequests() noexcept
{
    TimerState &st = State();
    std::vector<TimeRequest *> due;
    {
        std::lock_guard g(st.lock);
        if (!HeldClockLocked(st)) {
            return;
        }
        try {
            TakeDue(st, SteadyLocked(st), due);
        } catch (...) {
        }
    }
    // Replied here, so that the requests are done when this returns.
    for (TimeRequest *r : due) {
        ReplyNow(r, 0);
    }
}

} // namespace timer
