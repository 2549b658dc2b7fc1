/*
 * Reads a configuration file whole, and writes one so that the old contents keep their name until
 * the new ones are complete. A write fills a temporary file and then renames it over the target.
 * The temporary name carries the writer's process number, which the cleanup reads back to delete
 * what ended processes left behind, so the writer and the cleanup must agree on the form of that
 * name.
 */
#include "shared/ConfigFileIo.h"

#include "platform/dos/Dos.h"
#include "shared/ConfigKeys.h"
#include "shared/UrlNames.h"

#include <atomic>
#include <tuple>
#include <utility>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string HostPath(std::string_view name)
{
    return dos::ResolvePath(name);
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int Get() const noexcept { return fd_; }
    // Closes now, reporting the result: a late write error shows here.
    bool Close() noexcept
    {
        // The member is cleared first so that the destructor does not close the same number again,
        // which may by then belong to another file.
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

} // namespace

bool ReadConfigBytes(std::string_view name, std::string &bytes) noexcept
{
    if (IsURL(name))
        return false;
    // Cleared so that the code handed to the refusal report does not stem from an earlier call.
    dos::SetIoErr(0);
    const std::optional<std::vector<uint8_t>> read = dos::ReadInputFile(name, kConfigMaxFileSize);
    if (!read) {
        // Missing is the first start's case and says nothing; a FIFO, a
        // device or a folder put in the file's place is told.
        (void)dos::TellInputRefusal("Tarnvale", name, dos::IoErr());
        return false;
    }
    try {
        bytes.assign(read->begin(), read->end());
    } catch (...) {
        return false;
    }
    return true;
}

namespace {

// The drawer part (with its "/", empty for none) and the file part of a path.
std::pair<std::string, std::string> SplitPath(const std::string &path)
{
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return {std::string(), path};
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// The writer's process number of a temporary name ".<base>.<pid>.<n>.tmp",
// or 0 when the name is not one of base's.
pid_t TempFileOwner(std::string_view entry, std::string_view base) noexcept
{
    const std::string_view tail = ".tmp";
    if (entry.size() < base.size() + 2 + tail.size() || entry[0] != '.' || entry.substr(1, base.size()) != base ||
        entry[base.size() + 1] != '.' || entry.substr(entry.size() - tail.size()) != tail)
        return 0;
    // For base "a.cfg" the entry ".a.cfg.812.3.tmp" leaves "812.3" here: the dot is at 3 and the
    // owner is 812. An empty part, a second dot or any other non-digit gives 0.
    std::string_view middle = entry.substr(base.size() + 2, entry.size() - base.size() - 2 - tail.size());
    const std::size_t dot = middle.find('.');
    if (dot == 0 || dot == std::string_view::npos || dot + 1 == middle.size())
        return 0;
    long pid = 0;
    for (std::size_t i = 0; i < middle.size(); ++i) {
        const char c = middle[i];
        if (i == dot)
            continue;
        if (c < '0' || c > '9')
            return 0;
        if (i < dot && (pid = pid * 10 + (c - '0')) > 0x3FFFFFFF)
            return 0;
    }
    return static_cast<pid_t>(pid);
}

} // namespace

void RemoveStaleTempFiles(std::string_view name) noexcept
{
    try {
        const std::string path = HostPath(name);
        if (path.empty())
            return;
        const auto [drawer, base] = SplitPath(path);
        DIR *dir = ::opendir(drawer.empty() ? "." : drawer.c_str());
        if (dir == nullptr)
            return;
        while (const dirent *entry = ::readdir(dir)) {
            const pid_t owner = TempFileOwner(entry->d_name, base);
            // Signal 0 sends nothing and only tests whether the process exists. Errors other than
            // ESRCH, such as EPERM, do not prove it gone, so the file stays. This process's own
            // files are skipped because a write may be under way in another thread.
            if (owner > 0 && owner != ::getpid() && ::kill(owner, 0) != 0 && errno == ESRCH)
                (void)::unlinkat(::dirfd(dir), entry->d_name, 0);
        }
        ::closedir(dir);
    } catch (...) {
    }
}

bool WriteFileReplacing(std::string_view name, std::string_view bytes) noexcept
{
    static std::atomic<unsigned> counter{0};
    const std::string path = HostPath(name);
    if (path.empty())
        return false;
    std::string drawer, base;
    try {
        std::tie(drawer, base) = SplitPath(path);
    } catch (...) {
        return false;
    }
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".%d.%u.tmp", static_cast<int>(::getpid()), counter++);
    // The same drawer as the target keeps the rename within one directory; the counter gives two
    // writes in one process different names.
    const std::string temp = drawer + "." + base + suffix;

    FileDescriptor file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (file.Get() < 0)
        return false;
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        ssize_t put = ::write(file.Get(), bytes.data() + done, bytes.size() - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(put);
    }
    // The data is flushed before the rename, so that a crash does not leave the target's name on
    // contents that never reached the disk.
    ok = ok && ::fsync(file.Get()) == 0;
    // Close stands first so that it also runs after a failed write.
    ok = file.Close() && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}
