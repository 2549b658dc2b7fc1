// Program start with posix_spawn from an argument vector (never a shell).
// Asynchronous children are handed to one reaper thread that waits on
// their pidfds, so none is left a zombie and no SIGCHLD handler (nor a
// waitpid(-1) that could steal another unit's child) is needed.
//
// What a child gets besides its arguments travels in two variables of its
// own environment only: the starter's pid, which the child compares with
// its parent before it asks for the parent-death signal, and the number of
// an inherited memory file sealed against any change, which the child reads
// only when it is exactly that.
#include "platform/dos/DosInternal.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <unistd.h>

extern char **environ;

namespace dos {

namespace {

constexpr std::string_view kStarterEnv = "TARNVALE_STARTER_PID";
constexpr std::string_view kHandedFileEnv = "TARNVALE_HANDED_FD";
constexpr unsigned kHandedSeals = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;

// A memory file holding bytes, sealed so that neither side can change it;
// empty (errno set) on failure.
FileHandle MakeHandedFile(std::string_view bytes) noexcept
{
    FileHandle fd(static_cast<int>(memfd_create("tarnvale-handed", MFD_CLOEXEC | MFD_ALLOW_SEALING)));
    if (!fd || Write(fd, bytes.data(), bytes.size()) != static_cast<int64_t>(bytes.size()) ||
        fcntl(fd.Fd(), F_ADD_SEALS, kHandedSeals) != 0) {
        // The caller reports errno: the close must not change it.
        const int error = errno;
        {
            const FileHandle failed = std::move(fd);
        }
        errno = error;
        return {};
    }
    return fd;
}

// A variable's value as a positive decimal number, 0 when it is not one.
long long PositiveNumber(const char *text) noexcept
{
    if (text == nullptr || *text < '0' || *text > '9')
        return 0;
    char *end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 10);
    return errno == 0 && *end == '\0' && value > 0 ? value : 0;
}

} // namespace

struct ReaperState {
    std::mutex mutex;
    std::vector<std::pair<pid_t, int>> children; // pid, pidfd
    int wakeFd = -1;
    bool stop = false;
    std::thread thread;
};

namespace {

int PidfdOpen(pid_t pid)
{
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

void ReaperLoop(ReaperState *r)
{
    exec::NameThisThread("child reaper");
    for (;;) {
        std::vector<pollfd> fds;
        {
            std::lock_guard<std::mutex> guard(r->mutex);
            if (r->stop)
                return;
            fds.push_back({r->wakeFd, POLLIN, 0});
            for (const auto &child : r->children)
                fds.push_back({child.second, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            return;
        if (fds[0].revents & POLLIN) {
            uint64_t value = 0;
            [[maybe_unused]] const ssize_t n = read(r->wakeFd, &value, sizeof value);
        }
        std::lock_guard<std::mutex> guard(r->mutex);
        for (size_t i = 1; i < fds.size(); ++i) {
            if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            for (auto it = r->children.begin(); it != r->children.end(); ++it) {
                if (it->second != fds[i].fd)
                    continue;
                int status = 0;
                while (waitpid(it->first, &status, 0) < 0 && errno == EINTR) {
                }
                close(it->second);
                r->children.erase(it);
                break;
            }
        }
    }
}

void Wake(ReaperState *r)
{
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(r->wakeFd, &one, sizeof one);
}

// Hands an asynchronous child to the reaper.
void Adopt(pid_t pid)
{
    const int pidfd = PidfdOpen(pid);
    if (pidfd < 0) {
        // No pidfds on this kernel: a waiting thread per child.
        std::thread([pid] {
        exec::NameThisThread("child reaper");
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
        return;
    }
    ReaperState *r = nullptr;
    {
        auto guard = LockedState();
        if (State().reaper == nullptr) {
            auto *fresh = new ReaperState;
            fresh->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
            if (fresh->wakeFd < 0) {
                delete fresh;
                close(pidfd);
                std::thread([pid] {
        exec::NameThisThread("child reaper");
                    int status = 0;
                    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                    }
                }).detach();
                return;
            }
            fresh->thread = std::thread(ReaperLoop, fresh);
            State().reaper = fresh;
        }
        r = State().reaper;
        std::lock_guard<std::mutex> childGuard(r->mutex);
        r->children.emplace_back(pid, pidfd);
    }
    Wake(r);
}

bool NamesVariable(const char *entry, std::string_view name) noexcept
{
    return std::strncmp(entry, name.data(), name.size()) == 0 && entry[name.size()] == '=';
}

// Spawns argv with NIL: input; -1 (IoErr set) on failure.
pid_t Spawn(std::span<const std::string> argv, const ProgramStart &start)
{
    const ProgramOutput output = start.output;
    if (argv.empty() || argv[0].empty()) {
        SetIoErr(ERROR_OBJECT_NOT_FOUND);
        return -1;
    }
    const bool search = argv[0].find_first_of(":/") == std::string::npos;
    const std::string program = search ? argv[0] : ResolvePath(argv[0]);
    if (program.empty())
        return -1;
    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output == ProgramOutput::Nil)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The caller's threads may block signals (the break signal is taken
    // by a thread); the child starts with a clean mask and defaults.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGINT, SIGTERM, SIGPIPE, SIGCHLD, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2})
        sigaddset(&defaults, sig);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // The child's own variables; the caller's of the same names never pass.
    std::vector<std::string> own;
    if (start.endsWithCaller)
        own.push_back(std::string(kStarterEnv) + "=" + std::to_string(getpid()));
    FileHandle handed = start.handedBytes.empty() ? FileHandle{} : MakeHandedFile(start.handedBytes);
    if (!start.handedBytes.empty()) {
        if (!handed) {
            SetIoErr(ErrnoToIoErr(errno));
            posix_spawn_file_actions_destroy(&actions);
            posix_spawnattr_destroy(&attr);
            return -1;
        }
        // A dup2 onto itself clears close-on-exec in the child alone.
        posix_spawn_file_actions_adddup2(&actions, handed.Fd(), handed.Fd());
        own.push_back(std::string(kHandedFileEnv) + "=" + std::to_string(handed.Fd()));
    }
    std::vector<char *> env;
    for (std::string &entry : own)
        env.push_back(entry.data());
    for (char **entry = environ; *entry != nullptr; ++entry) {
        if (!NamesVariable(*entry, kStarterEnv) && !NamesVariable(*entry, kHandedFileEnv))
            env.push_back(*entry);
    }
    env.push_back(nullptr);

    pid_t pid = -1;
    const int error = search ? posix_spawnp(&pid, program.c_str(), &actions, &attr, args.data(), env.data())
                             : posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (error != 0) {
        SetIoErr(error == ENOENT ? ERROR_OBJECT_NOT_FOUND : ERROR_NOT_EXECUTABLE);
        return -1;
    }
    return pid;
}

} // namespace

void StopReaper() noexcept
{
    ReaperState *r = nullptr;
    {
        std::lock_guard<std::mutex> guard(State().mutex);
        r = State().reaper;
        State().reaper = nullptr;
    }
    if (r == nullptr)
        return;
    {
        std::lock_guard<std::mutex> guard(r->mutex);
        r->stop = true;
    }
    Wake(r);
    if (r->thread.joinable())
        r->thread.join();
    // Children still running are left to init once this program ends.
    for (const auto &child : r->children) {
        int status = 0;
        waitpid(child.first, &status, WNOHANG);
        close(child.second);
    }
    close(r->wakeFd);
    delete r;
}

bool StartProgram(std::span<const std::string> argv, ProgramOutput output) noexcept
{
    return StartProgram(argv, ProgramStart{output, false, {}});
}

bool StartProgram(std::span<const std::string> argv, const ProgramStart &start) noexcept
{
    pid_t pid = -1;
    try {
        pid = Spawn(argv, start);
    } catch (...) {
        SetIoErr(ERROR_NO_FREE_STORE);
    }
    if (pid < 0)
        return false;
    Adopt(pid);
    return true;
}

bool EndWithStarter() noexcept
{
    const long long starter = PositiveNumber(std::getenv(kStarterEnv.data()));
    if (starter == 0)
        return true;
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0)
        return true;
    // Asked after the request: a starter that ended before it made this
    // program another's child, and no signal will come.
    return getppid() == static_cast<pid_t>(starter);
}

std::optional<std::string> TakeHandedBytes(std::uint64_t limit) noexcept
{
    const long long number = PositiveNumber(std::getenv(kHandedFileEnv.data()));
    unsetenv(kHandedFileEnv.data());
    if (number == 0 || number > INT32_MAX)
        return std::nullopt;
    const int fd = static_cast<int>(number);
    // Only the sealed memory file a starter made is read (and closed); any
    // other descriptor the number may name is left alone.
    const int seals = fcntl(fd, F_GET_SEALS);
    struct stat info {};
    if (seals < 0 || (static_cast<unsigned>(seals) & kHandedSeals) != kHandedSeals || fstat(fd, &info) != 0 ||
        !S_ISREG(info.st_mode) || info.st_uid != getuid())
        return std::nullopt;
    const FileHandle owned(fd);
    if (info.st_size < 0 || static_cast<std::uint64_t>(info.st_size) > limit)
        return std::nullopt;
    try {
        std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = pread(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return std::nullopt;
            done += static_cast<std::size_t>(n);
        }
        return bytes;
    } catch (...) {
        return std::nullopt;
    }
}

int32_t RunProgram(std::span<const std::string> argv, ProgramOutput output) noexcept
{
    pid_t pid = -1;
    try {
        pid = Spawn(argv, ProgramStart{output, false, {}});
    } catch (...) {
        SetIoErr(ERROR_NO_FREE_STORE);
    }
    if (pid < 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

} // namespace dos
