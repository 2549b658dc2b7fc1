// Shared by the public-port units only (PublicPort*.cpp): the descriptor
// holder, the frames, the socket calls and the records a reply travels by.
#pragma once

#include "platform/exec/ExecInternal.h"

#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace exec {

inline constexpr std::size_t kMaxFrame = 16u << 20;

enum ReplyStatus : uint32_t {
    kReplyOk = 0,
    kReplyPortGone = 1,
    kReplyBadPacket = 2,
};

// A descriptor closed when the holder goes.
class Fd {
public:
    Fd() noexcept = default;
    explicit Fd(int fd) noexcept : fd_(fd) {}
    ~Fd() { Reset(); }
    Fd(Fd &&o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    Fd &operator=(Fd &&o) noexcept
    {
        if (this != &o) {
            Reset(std::exchange(o.fd_, -1));
        }
        return *this;
    }
    int Get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    void Reset(int fd = -1) noexcept
    {
        if (fd_ >= 0) {
            close(fd_);
        }
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

using FdQueue = std::deque<SharedFd>;
using Clock = std::chrono::steady_clock;

struct LocalCall {
    std::mutex lock;
    std::condition_variable done;
    bool replied = false; // guarded by lock
    uint64_t heldSigns = 0; // guarded by lock: KeepSenderWaiting's count
    uint32_t status = kReplyOk;
    PortReply reply;
};

struct Connection; // a client of one of our ports (PublicPortServer.cpp)

struct PacketRoute {
    std::shared_ptr<Connection> conn; // a packet from another program
    uint32_t id = 0;
    std::size_t held = 0;             // the packet's part of gHeldBytes
    std::shared_ptr<LocalCall> call;  // a packet from this program
    bool portGone = false;            // replied by DeleteMsgPort, not the owner

    PacketRoute() = default;
    PacketRoute(const PacketRoute &) = delete;
    PacketRoute &operator=(const PacketRoute &) = delete;
    // However the packet ends, its connection may take the next one.
    ~PacketRoute();
};

// --- socket calls (PublicPortSockets.cpp) ---------------------------------
int MillisLeft(Clock::time_point deadline) noexcept;
ssize_t SendWithFds(int fd, std::string_view bytes, const std::vector<SharedFd> *fds) noexcept;
ssize_t RecvWithFds(int fd, char *buf, std::size_t size, FdQueue &queue) noexcept;
bool WriteAll(int fd, std::string_view bytes, Clock::time_point deadline,
              const std::vector<SharedFd> *fds = nullptr) noexcept;
bool MakeAddress(const std::string &path, sockaddr_un &addr) noexcept;
bool PeerIsTrusted(int fd, pid_t *pid) noexcept;
Fd ConnectTo(const std::string &path, Clock::time_point deadline, PortCallResult &why) noexcept;

// --- frames (PublicPortWire.cpp) -------------------------------------------
std::string Frame(std::string payload);
int TakeFrame(std::string &buf, std::string &payload);
std::size_t FirstFrameBytes(const std::string &buf) noexcept;

// --- where ports live (PublicPortFolder.cpp) --------------------------------
std::string PortPath(const std::string &dir, std::string_view name, const char *suffix);
bool ClaimLockFile(const std::string &path, Fd &fd) noexcept;

// --- the listener side (PublicPortServer.cpp) -------------------------------
PacketMessage *NewPacketMessage(const PortPacket &packet, std::shared_ptr<PacketRoute> route, int pid);

} // namespace exec
