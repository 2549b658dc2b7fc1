// Descriptors, messages, signals and shared memory between programs (part of Exec.h).
#pragma once

#include "platform/exec/ExecDevices.h"

namespace exec {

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
// and waits up to `limit` for the reply. While the port's owner says it
// holds the packet (KeepSenderWaiting), the limit counts from its last word.
[[nodiscard]] PortCallResult SendToPublicPort(std::string_view name, const PortPacket &packet,
                                              PortReply &reply,
                                              std::chrono::milliseconds limit) noexcept;
// For the port's owner: tells the sender of a packet message it has taken
// and not yet replied that it still holds it, so a sender waiting in
// SendToPublicPort waits a whole limit more. An owner that holds a packet
// for long says so again well within its senders' limits; one that stops
// (it hangs, or its program ends) leaves them to give up as before. Other
// messages are ignored; never blocks.
void KeepSenderWaiting(Message *msg) noexcept;
// True when a port of that name exists here or in a live program.
[[nodiscard]] bool PublicPortExists(std::string_view name) noexcept;

// The per-user directory of port sockets: "ports" in
// utility::UserRuntimeFolder() ($XDG_RUNTIME_DIR/tarnvale when that can be
// used, else $TMPDIR/tarnvale-<uid>), made 0700 and checked to be ours.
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
