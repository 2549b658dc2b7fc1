// Tasks, signals, message ports, IO requests, lists, memory, semaphores and
// optional services for the player, the editor and the plug-in programs.
//
// A task is a thread with a record: a name, an advisory priority and 32
// signal bits. Threads not started here (the main thread, test threads) get a
// record the first time they call into this layer. No thread is ever killed:
// tasks end by returning from their entry function, and every wait can be
// woken by a signal.
//
// Everything here may be called from any thread unless a comment says
// otherwise. The layer initialises itself on first use; ExecInit() is only
// needed by the main program to turn SIGINT/SIGTERM into the break signal.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace exec {

// ---------------------------------------------------------------------------
// Node types, signal bits, memory flags

constexpr uint8_t NT_UNKNOWN = 0;
constexpr uint8_t NT_TASK = 1;
constexpr uint8_t NT_DEVICE = 3;
constexpr uint8_t NT_MSGPORT = 4;
constexpr uint8_t NT_MESSAGE = 5;
constexpr uint8_t NT_FREEMSG = 6;
constexpr uint8_t NT_REPLYMSG = 7;
constexpr uint8_t NT_LIBRARY = 9;
constexpr uint8_t NT_FONT = 12;
constexpr uint8_t NT_PROCESS = 13;
constexpr uint8_t NT_SIGNALSEM = 15;
constexpr uint8_t NT_USER = 254;

// The break signals. CTRL_C is what SIGINT/SIGTERM deliver to the main task.
constexpr uint32_t SIGBREAKB_CTRL_C = 12;
constexpr uint32_t SIGBREAKF_CTRL_C = 1u << 12;
constexpr uint32_t SIGBREAKF_CTRL_D = 1u << 13;
constexpr uint32_t SIGBREAKF_CTRL_E = 1u << 14;
constexpr uint32_t SIGBREAKF_CTRL_F = 1u << 15;
// Bits AllocSignal(-1) may hand out; bits 0-15 are the layer's own.
constexpr uint32_t kUserSignalMask = 0xFFFF0000u;

constexpr uint32_t MEMF_ANY = 0;
constexpr uint32_t MEMF_PUBLIC = 1u << 0;
constexpr uint32_t MEMF_PRIVATE = 1u << 11;
constexpr uint32_t MEMF_SHARED = 1u << 12;
constexpr uint32_t MEMF_CLEAR = 1u << 16;

// ---------------------------------------------------------------------------
// Lists
//
// Doubly linked lists with two sentinels inside the list record, so a list
// must not be copied or moved while it holds nodes. Records derive from Node
// (or MinNode) and are cast back by the owner. Nothing here locks: the
// owner guards a shared list with a semaphore.

struct MinNode {
    MinNode *mln_Succ = nullptr;
    MinNode *mln_Pred = nullptr;
};

struct Node : MinNode {
    uint8_t ln_Type = NT_UNKNOWN;
    int8_t ln_Pri = 0;
    const char *ln_Name = nullptr;
};

struct MinList {
    MinList() noexcept { NewList(); }
    MinList(const MinList &) = delete;
    MinList &operator=(const MinList &) = delete;
    // Empties the list without touching the nodes it held.
    void NewList() noexcept
    {
        head_.mln_Succ = &tail_;
        head_.mln_Pred = nullptr;
        tail_.mln_Succ = nullptr;
        tail_.mln_Pred = &head_;
    }
    MinNode head_;
    MinNode tail_;
};

struct List : MinList {
    uint8_t lh_Type = NT_UNKNOWN;
};

inline void NewList(MinList *list) noexcept { list->NewList(); }

// True when the list holds no node.
[[nodiscard]] inline bool IsListEmpty(const MinList *list) noexcept
{
    return list->head_.mln_Succ == &list->tail_;
}

void AddHead(MinList *list, MinNode *node) noexcept;
void AddTail(MinList *list, MinNode *node) noexcept;
// Unlinks the node from whatever list holds it.
void Remove(MinNode *node) noexcept;
// Unlink and return the first/last node, or nullptr when empty.
MinNode *RemHead(MinList *list) noexcept;
MinNode *RemTail(MinList *list) noexcept;
// Inserts after `pred`; a null `pred` inserts at the head.
void Insert(MinList *list, MinNode *node, MinNode *pred) noexcept;
// Inserts by ln_Pri, behind nodes of the same priority.
void Enqueue(List *list, Node *node) noexcept;
// First node after `start` (or from the head when `start` is the list) whose
// ln_Name equals `name` exactly; nullptr when none.
[[nodiscard]] Node *FindName(List *list, std::string_view name) noexcept;
[[nodiscard]] Node *FindName(Node *start, std::string_view name) noexcept;

// Walking: first/last node or nullptr; the next/previous node or nullptr at
// the end. Safe to call GetSucc before removing the current node.
[[nodiscard]] inline MinNode *GetHead(const MinList *list) noexcept
{
    MinNode *n = list->head_.mln_Succ;
    return n->mln_Succ ? n : nullptr;
}
[[nodiscard]] inline MinNode *GetTail(const MinList *list) noexcept
{
    MinNode *n = list->tail_.mln_Pred;
    return n->mln_Pred ? n : nullptr;
}
[[nodiscard]] inline MinNode *GetSucc(const MinNode *node) noexcept
{
    MinNode *n = node->mln_Succ;
    return n && n->mln_Succ ? n : nullptr;
}
[[nodiscard]] inline MinNode *GetPred(const MinNode *node) noexcept
{
    MinNode *n = node->mln_Pred;
    return n && n->mln_Pred ? n : nullptr;
}
[[nodiscard]] inline Node *GetHead(const List *list) noexcept
{
    return static_cast<Node *>(GetHead(static_cast<const MinList *>(list)));
}
[[nodiscard]] inline Node *GetTail(const List *list) noexcept
{
    return static_cast<Node *>(GetTail(static_cast<const MinList *>(list)));
}
[[nodiscard]] inline Node *GetSucc(const Node *node) noexcept
{
    return static_cast<Node *>(GetSucc(static_cast<const MinNode *>(node)));
}
[[nodiscard]] inline Node *GetPred(const Node *node) noexcept
{
    return static_cast<Node *>(GetPred(static_cast<const MinNode *>(node)));
}

// Range-for over a list as records of type T (which derives from the node
// type): `for (Entry *e : Nodes<Entry>(&list))`. The next node is read before
// the loop body runs, so the body may Remove() the current one.
template <typename T, typename L = List>
class NodeRange {
public:
    explicit NodeRange(const L *list) noexcept : list_(list) {}
    class Iterator {
    public:
        explicit Iterator(MinNode *n) noexcept : cur_(n), next_(n ? GetSucc(n) : nullptr) {}
        T *operator*() const noexcept { return static_cast<T *>(cur_); }
        Iterator &operator++() noexcept
        {
            cur_ = next_;
            next_ = cur_ ? GetSucc(cur_) : nullptr;
            return *this;
        }
        bool operator!=(const Iterator &o) const noexcept { return cur_ != o.cur_; }

    private:
        MinNode *cur_;
        MinNode *next_;
    };
    Iterator begin() const noexcept { return Iterator(GetHead(static_cast<const MinList *>(list_))); }
    Iterator end() const noexcept { return Iterator(nullptr); }

private:
    const L *list_;
};
template <typename T = Node>
[[nodiscard]] NodeRange<T, List> Nodes(const List *list) noexcept { return NodeRange<T, List>(list); }
template <typename T = MinNode>
[[nodiscard]] NodeRange<T, MinList> MinNodes(const MinList *list) noexcept { return NodeRange<T, MinList>(list); }

// ---------------------------------------------------------------------------
// Tasks and signals

struct Task; // the layer's record; reached only through the functions below
using Process = Task;

using TaskEntry = std::function<void()>;

// The calling task (name == nullptr) or the first live task with that name.
// A thread not started by CreateTask gets a record on its first call; the
// main thread's record is called "Tarnvale" until SetTaskName changes it.
[[nodiscard]] Task *FindTask(const char *name) noexcept;

// Starts `entry` on a new thread with a task record named `name` (any
// length). Returns nullptr when the thread cannot be started. The record
// stays valid until JoinTask succeeds; the starter must join (or abandon) it.
[[nodiscard]] Task *CreateTask(std::string_view name, int priority, TaskEntry entry) noexcept;
[[nodiscard]] inline Task *CreateNewProc(std::string_view name, int priority, TaskEntry entry) noexcept
{
    return CreateTask(name, priority, std::move(entry));
}

// Waits up to `limit` for the task's entry to return. True: the thread is
// joined and the record freed (the pointer is dead). False: still running.
[[nodiscard]] bool JoinTask(Task *task, std::chrono::milliseconds limit) noexcept;
// True once the task's entry function has returned.
[[nodiscard]] bool TaskHasEnded(const Task *task) noexcept;
// Gives up on a task that did not end in time: the thread is detached and its
// record kept for good, so late signals to it stay harmless.
void AbandonTask(Task *task) noexcept;

[[nodiscard]] std::string TaskName(const Task *task);
// Renames the record; when it is the calling task's own, the thread too.
void SetTaskName(Task *task, std::string_view name) noexcept;
// Names the calling thread for the system's tools (top -H, ps -L,
// debuggers): the first 15 bytes of name, all that Linux keeps. Every
// thread of the layer and every task is named this way.
void NameThisThread(std::string_view name) noexcept;
// Advisory priority; returns the previous one.
int SetTaskPri(Task *task, int priority) noexcept;
[[nodiscard]] int TaskPri(const Task *task) noexcept;

// The task that called ExecInit (the program's main thread when it did),
// which receives SIGBREAKF_CTRL_C on SIGINT/SIGTERM.
[[nodiscard]] Task *MainTask() noexcept;

// Reserves a signal bit of the calling task: `bit` -1 takes any free bit of
// kUserSignalMask, else exactly that bit. Returns the bit or -1 when none is
// free. A new bit starts cleared.
[[nodiscard]] int AllocSignal(int bit) noexcept;
// Releases a bit of the calling task; -1 is ignored.
void FreeSignal(int bit) noexcept;
// Frees a bit of another task (used when a port owner's port is deleted by
// someone else). Prefer FreeSignal.
void FreeTaskSignal(Task *task, int bit) noexcept;

// Sets the bits of `mask` in the task's pending signals and wakes it if it
// waits on any of them. Thread-safe; a null task is ignored.
void Signal(Task *task, uint32_t mask) noexcept;

// Blocks the calling task until at least one bit of `mask` is pending;
// returns the pending bits within `mask` and clears exactly those. Pending
// bits outside `mask` stay pending. A zero mask returns 0 at once.
uint32_t Wait(uint32_t mask) noexcept;
// Wait with a time limit: 0 when nothing in `mask` arrived in time.
uint32_t WaitFor(uint32_t mask, std::chrono::microseconds limit) noexcept;

// Replaces the bits of `mask` in the calling task's pending signals by those
// of `newSignals`; returns the pending signals before the change.
// SetSignal(0, 0) just reads them.
uint32_t SetSignal(uint32_t newSignals, uint32_t mask) noexcept;
// Reads a task's pending signals (for tests and diagnostics).
[[nodiscard]] uint32_t PendingSignals(const Task *task) noexcept;

// Sets up the layer for the program: the calling thread becomes the main
// task, and SIGINT/SIGTERM deliver SIGBREAKF_CTRL_C to it (through a watcher
// thread; the handler itself only writes to a pipe). False when the watcher
// cannot be started. Calling it again is harmless.
[[nodiscard]] bool ExecInit() noexcept;
// Undoes ExecInit: restores the signal handlers, stops the watcher and the
// listeners of public ports, and drops every record. Tasks must have ended
// and ports, open devices and signal bits must be given back before.
void ExecQuit() noexcept;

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

// ---------------------------------------------------------------------------
// Semaphores
//
// Exclusive obtains nest for the owning thread; shared obtains are granted
// while no other thread holds the semaphore exclusively (the owner may also
// take it shared). Each obtain needs one release.

struct SignalSemaphore : Node {
    SignalSemaphore() noexcept { ln_Type = NT_SIGNALSEM; }
    SignalSemaphore(const SignalSemaphore &) = delete;
    SignalSemaphore &operator=(const SignalSemaphore &) = delete;

    // The layer's own.
    std::mutex ss_Lock;
    std::condition_variable ss_Changed;
    std::thread::id ss_Owner;   // exclusive owner, or none
    int ss_NestCount = 0;       // exclusive nesting of the owner
    int ss_SharedCount = 0;     // shared holders (not counting the owner's)
    int ss_OwnerSharedCount = 0;
};

void InitSemaphore(SignalSemaphore *sem) noexcept;
void ObtainSemaphore(SignalSemaphore *sem) noexcept;
void ObtainSemaphoreShared(SignalSemaphore *sem) noexcept;
// Non-blocking forms: true when obtained.
[[nodiscard]] bool AttemptSemaphore(SignalSemaphore *sem) noexcept;
[[nodiscard]] bool AttemptSemaphoreShared(SignalSemaphore *sem) noexcept;
void ReleaseSemaphore(SignalSemaphore *sem) noexcept;

// Holds a semaphore for a scope.
class SemaphoreLock {
public:
    explicit SemaphoreLock(SignalSemaphore *sem, bool shared = false) noexcept : sem_(sem)
    {
        if (sem_) {
            shared ? ObtainSemaphoreShared(sem_) : ObtainSemaphore(sem_);
        }
    }
    ~SemaphoreLock()
    {
        if (sem_) {
            ReleaseSemaphore(sem_);
        }
    }
    SemaphoreLock(const SemaphoreLock &) = delete;
    SemaphoreLock &operator=(const SemaphoreLock &) = delete;

private:
    SignalSemaphore *sem_;
};

// One lock for the whole program, for the rare "check and claim" that has
// no finer lock. Nests.
void Forbid() noexcept;
void Permit() noexcept;

// ---------------------------------------------------------------------------
// Memory

// A block of `size` bytes (a zero size gives a valid, empty block), cleared
// when MEMF_CLEAR is set; nullptr when memory runs out or the allocation hook
// refuses. MEMF_SHARED/MEMF_PRIVATE change nothing inside one program.
[[nodiscard]] void *AllocVec(std::size_t size, uint32_t flags) noexcept;
// As AllocVec; `clearWithValue` >= 0 fills the block with that byte.
[[nodiscard]] void *AllocVecTags(std::size_t size, uint32_t memType, int clearWithValue = -1) noexcept;
// Frees a block of AllocVec/AllocVecTags; nullptr is ignored.
void FreeVec(void *block) noexcept;

// Test seam: called before every AllocVec with the size; returning false
// makes that allocation fail. An empty hook removes it.
void SetAllocationHook(std::function<bool(std::size_t)> hook) noexcept;
// Convenience over the hook: the n-th AllocVec from now fails (1 = the next
// one), the others succeed; 0 removes the hook.
void FailAllocationNumber(int n) noexcept;

// ---------------------------------------------------------------------------
// Atomic request words: a poster ORs bits in, the handler takes them all.

using RequestWord = std::atomic<uint32_t>;
inline void PostRequest(RequestWord &word, uint32_t bits) noexcept
{
    word.fetch_or(bits, std::memory_order_acq_rel);
}
[[nodiscard]] inline uint32_t TakeRequests(RequestWord &word) noexcept
{
    return word.exchange(0, std::memory_order_acq_rel);
}

// ---------------------------------------------------------------------------
// Optional services ("libraries") and their interfaces
//
// Services register under a name with a version; OpenLibrary hands out the
// record when it is registered, available and new enough, else nullptr, and
// the caller goes on without the feature.

struct Library : Node {
    uint16_t lib_Version = 0;
    uint16_t lib_Revision = 0;
    void *lib_Data = nullptr; // the service's own record or function table
    int lib_OpenCnt = 0;      // guarded by the registry
};

struct Interface {
    Library *Data_LibBase = nullptr;
    std::string Data_Name;
    uint32_t Data_Version = 0;
    void *Data_Functions = nullptr;
};

// Registers (or updates) a service. Returns false on bad arguments.
bool RegisterLibrary(std::string_view name, uint16_t version, uint16_t revision, void *data) noexcept;
// Adds an interface (e.g. "main", version 1) with its function table.
bool RegisterInterface(std::string_view libName, std::string_view ifaceName, uint32_t version,
                       void *functions) noexcept;
// Test seam: an unavailable service is not handed out by OpenLibrary.
void SetLibraryAvailable(std::string_view name, bool available) noexcept;

[[nodiscard]] Library *OpenLibrary(std::string_view name, uint32_t minVersion) noexcept;
void CloseLibrary(Library *lib) noexcept;
// The named interface of an open library with at least `version`, or nullptr.
[[nodiscard]] Interface *GetInterface(Library *lib, std::string_view name, uint32_t version) noexcept;
void DropInterface(Interface *iface) noexcept;

// ---------------------------------------------------------------------------
// IO requests and devices
//
// A request is a message sent to a device. SendIO starts it; the device
// replies it to its reply port when done (io_Error 0 or an IOERR_* value).

constexpr int8_t IOERR_OPENFAIL = -1;
constexpr int8_t IOERR_ABORTED = -2;
constexpr int8_t IOERR_NOCMD = -3;
constexpr int8_t IOERR_BADLENGTH = -4;
constexpr int8_t IOERR_BADADDRESS = -5;
constexpr int8_t IOERR_UNITBUSY = -6;

constexpr uint16_t CMD_INVALID = 0;
constexpr uint16_t CMD_RESET = 1;
constexpr uint16_t CMD_READ = 2;
constexpr uint16_t CMD_WRITE = 3;
constexpr uint16_t CMD_UPDATE = 4;
constexpr uint16_t CMD_CLEAR = 5;
constexpr uint16_t CMD_STOP = 6;
constexpr uint16_t CMD_START = 7;
constexpr uint16_t CMD_FLUSH = 8;
constexpr uint16_t CMD_NONSTD = 9;

constexpr uint8_t IOF_QUICK = 1;

struct Device;

struct IORequest : Message {
    Device *io_Device = nullptr;
    void *io_Unit = nullptr;    // the device's own per-open record
    uint32_t io_UnitNumber = 0;
    uint16_t io_Command = CMD_INVALID;
    uint8_t io_Flags = 0;
    int8_t io_Error = 0;
};

struct IOStdReq : IORequest {
    uint32_t io_Actual = 0;
    uint32_t io_Length = 0;
    void *io_Data = nullptr;
    uint32_t io_Offset = 0;
};

// What a device plugs in. `beginIO` starts a request and arranges for it to
// be replied (ReplyMsg) when done, from any thread; `abortIO` makes a request
// in flight finish early with IOERR_ABORTED (it may be called for a request
// that has just finished). `open` returns 0 or an IOERR_* value. `expunge`
// stops the device's threads when the layer quits.
struct DeviceOps {
    int (*open)(IORequest *req, uint32_t unit, uint32_t flags) = nullptr;
    void (*close)(IORequest *req) = nullptr;
    void (*beginIO)(IORequest *req) = nullptr;
    void (*abortIO)(IORequest *req) = nullptr;
    void (*expunge)() = nullptr;
};

struct Device : Library {
    DeviceOps dd_Ops;
};

// Registers a device under its name ("timer.device", "ahi.device", ...).
bool AddDevice(std::string_view name, uint16_t version, const DeviceOps &ops) noexcept;

// A request record of `size` bytes (at least sizeof(IORequest)) bound to a
// reply port; `size` is checked against T. Free with DeleteIORequest.
template <typename T = IOStdReq>
[[nodiscard]] T *CreateIORequest(MsgPort *replyPort) noexcept
{
    T *req = new (std::nothrow) T();
    if (req) {
        req->mn_ReplyPort = replyPort;
        req->mn_Length = static_cast<uint16_t>(sizeof(T) > 0xFFFF ? 0xFFFF : sizeof(T));
    }
    return req;
}
template <typename T>
void DeleteIORequest(T *req) noexcept
{
    delete req;
}

// 0 on success (the request then names the device), else IOERR_OPENFAIL.
[[nodiscard]] int OpenDevice(std::string_view name, uint32_t unit, IORequest *req, uint32_t flags) noexcept;
void CloseDevice(IORequest *req) noexcept;
// Starts the request; it comes back on its reply port.
void SendIO(IORequest *req) noexcept;
// Starts the request and waits for it; returns io_Error.
int DoIO(IORequest *req) noexcept;
// True when the request is done (replied) or was never sent.
[[nodiscard]] bool CheckIO(IORequest *req) noexcept;
// Owner of the reply port only: waits for the request to complete, removes
// it from the reply port (also when it already arrived) and returns io_Error.
int WaitIO(IORequest *req) noexcept;
// Asks the device to finish the request early; collect it with WaitIO.
void AbortIO(IORequest *req) noexcept;

// ---------------------------------------------------------------------------
// Descriptors shared between holders

// A file descriptor closed when the last copy goes. Copies share the one
// descriptor; use Dup for one of your own.
class SharedFd {
public:
    SharedFd() noexcept = default;
    // Takes `fd` over; -1 (or no memory, which closes it) gives an empty one.
    [[nodiscard]] static SharedFd Adopt(int fd) noexcept;
    [[nodiscard]] int Get() const noexcept { return fd_ ? *fd_ : -1; }
    explicit operator bool() const noexcept { return fd_ != nullptr; }
    void Reset() noexcept { fd_.reset(); }
    // A new close-on-exec descriptor for the same file, or -1.
    [[nodiscard]] int Dup() const noexcept;

private:
    std::shared_ptr<const int> fd_;
};

// ---------------------------------------------------------------------------
// Messages between programs
//
// A public port (AddPort/ClaimPublicPort) also listens on a Unix-domain
// socket. A packet from another program arrives on the port as a
// PacketMessage like any local message; when the owner replies it, the
// reply goes back. In-process senders get exactly the same message.
// Descriptors travel with packets and replies (SCM_RIGHTS); the receiver
// gets its own copies.

// At most this many descriptors ride on one packet or reply.
constexpr std::size_t kMaxPortDescriptors = 4;

struct PortPacket {
    uint32_t kind = 0;                 // what the packet means to the port
    std::string command;               // e.g. an ARexx command line
    std::vector<std::string> strings;  // further string fields
    std::vector<int64_t> numbers;      // further number fields
    std::vector<SharedFd> fds;         // descriptors handed over
};

struct PortReply {
    int32_t rc = 0;
    int32_t rc2 = 0;
    std::string result;
    std::vector<std::pair<std::string, std::string>> vars; // assignments
    std::vector<int64_t> numbers;      // further results
    std::vector<SharedFd> fds;         // descriptors handed back
};

struct PacketRoute; // where the reply goes; the layer's own

struct PacketMessage : Message {
    PortPacket packet; // filled by the sender
    PortReply reply;   // filled by the port's owner before ReplyMsg
    int senderPid = 0; // the sending program
    std::shared_ptr<PacketRoute> route;
};

// The message as a PacketMessage, or nullptr when it is some other kind.
[[nodiscard]] PacketMessage *AsPacketMessage(Message *msg) noexcept;

enum class PortCallResult {
    Ok,       // replied; `reply` holds the results
    NoPort,   // no such port here or in a live program
    Timeout,  // no reply within the limit (the port may still handle it)
    Failed,   // refused, broken connection, bad reply or no memory
};

// Sends the packet to the public port `name`, in this program or another,
// and waits up to `limit` for the reply.
[[nodiscard]] PortCallResult SendToPublicPort(std::string_view name, const PortPacket &packet,
                                              PortReply &reply,
                                              std::chrono::milliseconds limit) noexcept;
// True when a port of that name exists here or in a live program.
[[nodiscard]] bool PublicPortExists(std::string_view name) noexcept;

// The per-user directory of port sockets: $XDG_RUNTIME_DIR/tarnvale/ports,
// else /tmp/tarnvale-<uid>/ports; made 0700 and checked to be ours.
// "" when it cannot be made safe.
[[nodiscard]] std::string PublicPortDirectory() noexcept;

// ---------------------------------------------------------------------------
// Signals to a task of another program
//
// A signal link is a connected pair of AF_UNIX SOCK_SEQPACKET sockets, one
// end in each program. Each record is one 32-bit word in host byte order;
// a record is sent whole or not at all, so a full link drops words instead
// of blocking the sender. On the receiving side a SignalReceiver turns the
// bits of each word into signal bits of a task, so the task's Wait() wakes.

enum class LinkResult {
    Ok,      // sent / received
    Full,    // the link's buffer is full: the word was dropped
    Timeout, // nothing arrived in time
    Gone,    // the other end is closed or the descriptor is no link
};

// A fresh link: both ends close-on-exec. False when none can be made.
[[nodiscard]] bool MakeSignalLink(SharedFd &mine, SharedFd &theirs) noexcept;
// True when fd is a connected AF_UNIX SOCK_SEQPACKET socket.
[[nodiscard]] bool IsSignalLink(int fd) noexcept;
// Never blocks.
LinkResult SendLinkWord(int fd, uint32_t word) noexcept;
// Waits up to `limit` for one word; records of another size are skipped.
LinkResult ReceiveLinkWord(int fd, uint32_t &word, std::chrono::milliseconds limit) noexcept;
// True when the other end has gone (never blocks).
[[nodiscard]] bool LinkClosed(int fd) noexcept;

// Listens on a link from its own thread: bit i of every word that arrives
// raises bitMap[i] in `task`; when the other end goes, `hangupSignals` is
// raised once and the listener ends. `onWords`, when given, sees the bits
// of each wake-up first, on the listener's thread (for answers that must
// not wait for the task). Destroying it stops the listener.
class SignalReceiver {
public:
    using WordHook = std::function<void(uint32_t words)>;
    [[nodiscard]] static std::unique_ptr<SignalReceiver> Start(SharedFd link, Task *task,
                                                               const std::array<uint32_t, 32> &bitMap,
                                                               uint32_t hangupSignals,
                                                               WordHook onWords = {}) noexcept;
    ~SignalReceiver();
    SignalReceiver(const SignalReceiver &) = delete;
    SignalReceiver &operator=(const SignalReceiver &) = delete;
    // True once the other end has gone.
    [[nodiscard]] bool HungUp() const noexcept;
    // The link itself (for words going the other way).
    [[nodiscard]] int Link() const noexcept;

    struct State;

private:
    explicit SignalReceiver(std::unique_ptr<State> state) noexcept;
    std::unique_ptr<State> state_;
};

// ---------------------------------------------------------------------------
// Shared-memory segments
//
// The owner maps a segment read-write and hands out its descriptor; the
// segment is sealed, so through that descriptor it can only be mapped
// read-only and never changes size. A mapping outlives the owner.

class SharedSegment {
public:
    // A cleared segment of `size` bytes; nullptr when it cannot be made.
    [[nodiscard]] static std::unique_ptr<SharedSegment> Create(std::string_view name, std::size_t size) noexcept;
    ~SharedSegment();
    SharedSegment(const SharedSegment &) = delete;
    SharedSegment &operator=(const SharedSegment &) = delete;
    [[nodiscard]] uint8_t *Data() const noexcept { return data_; }
    [[nodiscard]] std::size_t Size() const noexcept { return size_; }
    // What others map (read-only).
    [[nodiscard]] const SharedFd &Descriptor() const noexcept { return fd_; }

private:
    SharedSegment(SharedFd fd, uint8_t *data, std::size_t size) noexcept : fd_(std::move(fd)), data_(data), size_(size) {}
    SharedFd fd_;
    uint8_t *data_;
    std::size_t size_;
};

// A read-only mapping of a segment another program handed over.
class SegmentView {
public:
    // Maps the whole segment; nullptr when fd is no sealed segment (one
    // that could shrink under us, and so fault our reads, is refused).
    [[nodiscard]] static std::unique_ptr<SegmentView> Map(int fd) noexcept;
    ~SegmentView();
    SegmentView(const SegmentView &) = delete;
    SegmentView &operator=(const SegmentView &) = delete;
    [[nodiscard]] const uint8_t *Data() const noexcept { return data_; }
    [[nodiscard]] std::size_t Size() const noexcept { return size_; }

private:
    SegmentView(const uint8_t *data, std::size_t size) noexcept : data_(data), size_(size) {}
    const uint8_t *data_;
    std::size_t size_;
};

} // namespace exec
