// Socket calls of the public ports: descriptors riding on the bytes,
// deadlines, connecting and the peer check.
#include "platform/exec/PublicPortInternal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace exec {

int MillisLeft(Clock::time_point deadline) noexcept
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

// Sends bytes, the descriptors riding on the first of them.
ssize_t SendWithFds(int fd, std::string_view bytes, const std::vector<SharedFd> *fds) noexcept
{
    if (!fds || fds->empty()) {
        return send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    iovec iov{const_cast<char *>(bytes.data()), bytes.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxPortDescriptors)] = {};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = CMSG_SPACE(sizeof(int) * fds->size());
    cmsghdr *c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int) * fds->size());
    for (std::size_t i = 0; i < fds->size(); ++i) {
        const int one = (*fds)[i].Get();
        std::memcpy(CMSG_DATA(c) + i * sizeof(int), &one, sizeof one);
    }
    return sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
}

// Receives bytes; descriptors that came with them join `queue`. -2: the
// descriptors did not all fit (the stream is no longer trustworthy).
ssize_t RecvWithFds(int fd, char *buf, std::size_t size, FdQueue &queue) noexcept
{
    iovec iov{buf, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxPortDescriptors * 2)];
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    const ssize_t n = recvmsg(fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0) {
        return n;
    }
    bool lost = (msg.msg_flags & MSG_CTRUNC) != 0;
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) {
            continue;
        }
        const std::size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int one = -1;
            std::memcpy(&one, CMSG_DATA(c) + i * sizeof(int), sizeof one);
            SharedFd held = SharedFd::Adopt(one);
            try {
                queue.push_back(std::move(held));
            } catch (...) {
                lost = true;
            }
        }
    }
    if (lost || queue.size() > kMaxPortDescriptors * 4) {
        errno = EBADMSG;
        return -2;
    }
    return n;
}

// Writes all bytes before the deadline on a non-blocking socket; the
// descriptors go with the first bytes that leave.
bool WriteAll(int fd, std::string_view bytes, Clock::time_point deadline, const std::vector<SharedFd> *fds) noexcept
{
    while (!bytes.empty()) {
        const ssize_t n = SendWithFds(fd, bytes, fds);
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            fds = nullptr;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            const int left = MillisLeft(deadline);
            if (left == 0 || poll(&p, 1, left) <= 0) {
                return false;
            }
            continue;
        }
        return false;
    }
    return true;
}

bool MakeAddress(const std::string &path, sockaddr_un &addr) noexcept
{
    addr = {};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) {
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool PeerIsTrusted(int fd, pid_t *pid) noexcept
{
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
        return false;
    }
    if (pid) {
        *pid = cred.pid;
    }
    return PeerAllowed(cred.uid, geteuid());
}

// Connects to a port socket; the result tells a missing port from a failure.
// A local socket has no connect in progress: with the listener's backlog
// full a non-blocking connect fails at once (EAGAIN), so a connect with
// time left blocks, up to the deadline, through the send timeout.
Fd ConnectTo(const std::string &path, Clock::time_point deadline, PortCallResult &why) noexcept
{
    sockaddr_un addr;
    if (!MakeAddress(path, addr)) {
        why = PortCallResult::Failed;
        return {};
    }
    for (;;) {
        const int left = MillisLeft(deadline);
        Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | (left == 0 ? SOCK_NONBLOCK : 0), 0));
        if (!fd) {
            why = PortCallResult::Failed;
            return {};
        }
        if (left > 0) {
            timeval tv{left / 1000, (left % 1000) * 1000};
            (void)setsockopt(fd.Get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        }
        if (connect(fd.Get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            const int err = errno;
            if (err == EINTR && MillisLeft(deadline) > 0) {
                continue; // a fresh socket: an interrupted one may be half done
            }
            if (err == EAGAIN || err == EINPROGRESS || err == EINTR) {
                why = PortCallResult::Timeout;
            } else {
                why = (err == ENOENT || err == ECONNREFUSED) ? PortCallResult::NoPort : PortCallResult::Failed;
            }
            return {};
        }
        const int flags = fcntl(fd.Get(), F_GETFL);
        if (flags < 0 || fcntl(fd.Get(), F_SETFL, flags | O_NONBLOCK) != 0 || !PeerIsTrusted(fd.Get(), nullptr)) {
            why = PortCallResult::Failed;
            return {};
        }
        why = PortCallResult::Ok;
        return fd;
    }
}

bool PeerAllowed(uid_t peerUid, uid_t ownUid) noexcept
{
    return peerUid == ownUid;
}

bool PeerCredentialsTrusted(int fd) noexcept
{
    return PeerIsTrusted(fd, nullptr);
}

} // namespace exec
