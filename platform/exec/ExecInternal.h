// Shared by exec's own units and its tests only.
#pragma once

#include "platform/exec/Exec.h"

#include <sys/types.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace exec {

struct Task {
    std::mutex lock;
    std::condition_variable wake;
    uint32_t sigRecvd = 0;           // guarded by lock
    uint32_t sigAlloc = 0x0000FFFFu; // guarded by lock; bits 0-15 are reserved
    int wakeFd = -1;                 // guarded by lock; written on Signal when set
    bool ended = false;              // guarded by lock
    // The next timed wake (SetTaskAlarm); max when none. Guarded by lock.
    std::chrono::steady_clock::time_point alarm = std::chrono::steady_clock::time_point::max();
    std::condition_variable endedChanged;

    std::string name; // guarded by the registry lock
    std::atomic<int> priority{0};
    bool created = false; // started by CreateTask (else adopted)
    std::thread thread;
    uint64_t generation = 0;
};

struct LibraryRecord {
    std::unique_ptr<Library> lib;
    std::string name;
    std::vector<std::unique_ptr<Interface>> interfaces;
};

struct DeviceRecord {
    std::unique_ptr<Device> dev;
    std::string name;
    Interface mainInterface; // what GetInterface(device, "main", 1) gives
};

struct PortServer; // the socket side of a public port (PublicPortServer.cpp)

struct ExecState {
    std::mutex lock; // registry of tasks, libraries and devices
    std::vector<std::unique_ptr<Task>> tasks;
    Task *mainTask = nullptr;
    std::atomic<uint64_t> generation{1};
    std::vector<std::unique_ptr<LibraryRecord>> libraries;
    std::vector<std::unique_ptr<DeviceRecord>> devices;

    // Public ports of this program. Held while putting through a name, so a
    // port cannot be removed in between.
    std::mutex portLock;
    std::map<std::string, MsgPort *, std::less<>> ports;
    std::map<MsgPort *, std::shared_ptr<PortServer>> servers; // guarded by portLock

    // Break watcher
    bool breakInstalled = false;
    int breakPipe[2] = {-1, -1};
    std::thread breakWatcher;

    std::recursive_mutex forbid;
};

// The one state record; never destroyed, so late threads never see it go.
ExecState &State() noexcept;

// The default library opener: the registered library with at least
// minVersion, counted as opened; null for none.
[[nodiscard]] Library *OpenRegisteredLibrary(std::string_view name, uint32_t minVersion) noexcept;

// Public ports: socket side.
bool StartPortServer(MsgPort *port, const std::string &name, std::string *error) noexcept;
void StopPortServer(MsgPort *port) noexcept;
void StopAllPortServers() noexcept;
// Replies the packets still queued on a port that is going away, so their
// senders learn at once that the port is gone.
void ReplyQueuedPackets(MsgPort *port) noexcept;
// Whether a peer of that uid may talk to our ports (only our own uid).
bool PeerAllowed(uid_t peerUid, uid_t ownUid) noexcept;
// The check the listener makes on an accepted socket (SO_PEERCRED).
bool PeerCredentialsTrusted(int fd) noexcept;
// The socket file name for a port name (unsafe characters escaped).
std::string PortFileName(std::string_view name);
// How long a client may leave a reply unread before it is dropped (2 s).
void SetPortReplyLimit(std::chrono::milliseconds limit) noexcept;
// The bytes our ports hold for clients: frames being read, packets not yet
// replied.
[[nodiscard]] std::size_t PortBytesHeld() noexcept;

// A service's timed wake of a task (timer.device): while the task sleeps in
// Wait or WaitFor it sleeps at most until its alarm; at the alarm it calls
// the alarm handler on its own thread, outside every lock, and then looks at
// its signals again. So a task woken by a timer wakes once, with no thread
// in between. One alarm per task; an earlier one replaces a later one, and
// the handler sets the next. SetAlarmHandler is called once, by the
// built-in timer.device.
using TaskAlarmHandler = void (*)(Task *task);
void SetAlarmHandler(TaskAlarmHandler handler) noexcept;
void SetTaskAlarm(Task *task, std::chrono::steady_clock::time_point due) noexcept;


// Packet (de)serialisation, exposed for tests.
// Descriptors are not in the bytes, only their count: a decoder takes that
// many off the front of `fds` (received with the bytes) and fails when they
// are missing.
std::string EncodePacket(uint32_t id, const PortPacket &packet);
bool DecodePacket(std::string_view bytes, uint32_t &id, PortPacket &packet,
                  std::deque<SharedFd> *fds = nullptr);
std::string EncodeReply(uint32_t id, int status, const PortReply &reply);
bool DecodeReply(std::string_view bytes, uint32_t &id, int &status, PortReply &reply,
                 std::deque<SharedFd> *fds = nullptr);
// The owner's word that it still holds packet `id` (KeepSenderWaiting).
std::string EncodeHeld(uint32_t id);
bool DecodeHeld(std::string_view bytes, uint32_t &id);

} // namespace exec
