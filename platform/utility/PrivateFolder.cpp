#include "platform/utility/PrivateFolder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace utility {
namespace {

constexpr int kOtherNames = 7;
constexpr std::size_t kRecordLimit = 4096;

// Empty when path is a folder that is ours alone, else why not.
std::string Unusable(const std::string &path, uid_t uid)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return std::strerror(errno);
    if (S_ISLNK(st.st_mode))
        return "it is a link";
    if (!S_ISDIR(st.st_mode))
        return "it is not a folder";
    if (st.st_uid != uid)
        return "it belongs to user " + std::to_string(st.st_uid);
    // Others may have put links in it while it was open.
    if ((st.st_mode & 077) != 0)
        return "it is open to others";
    return {};
}

// Empty when path is ours to use (made when missing), else why not.
std::string Refusal(const std::string &path, uid_t uid)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return std::strerror(errno);
    return Unusable(path, uid);
}

class RecordFile {
public:
    explicit RecordFile(int fd) noexcept : fd_(fd) {}
    ~RecordFile()
    {
        if (fd_ >= 0)
            ::close(fd_); // drops the lock too
    }
    RecordFile(const RecordFile &) = delete;
    RecordFile &operator=(const RecordFile &) = delete;
    int Get() const noexcept { return fd_; }

private:
    int fd_;
};

bool MakeParents(const std::string &file)
{
    const std::size_t slash = file.rfind('/');
    if (slash == std::string::npos || slash == 0)
        return true;
    const std::string dir = file.substr(0, slash);
    for (std::size_t i = 1; i <= dir.size(); ++i) {
        if (i != dir.size() && dir[i] != '/')
            continue;
        if (::mkdir(dir.substr(0, i).c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// The random folder through the record; empty (and why) when there is none.
std::string RecordedFolder(const std::string &tmp, uid_t uid, const std::string &record, std::string &why)
{
    if (record.empty()) {
        why = "no record of a folder of our own ($HOME unset)";
        return {};
    }
    if (!MakeParents(record)) {
        why = record + ": " + std::strerror(errno);
        return {};
    }
    RecordFile file(::open(record.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    struct stat st {};
    if (file.Get() < 0 || ::fstat(file.Get(), &st) != 0) {
        why = record + ": " + std::strerror(errno);
        return {};
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != uid || (st.st_mode & 022) != 0) {
        why = record + ": not a file of ours alone";
        return {};
    }
    if (::flock(file.Get(), LOCK_EX) != 0) {
        why = record + ": " + std::strerror(errno);
        return {};
    }
    const std::string prefix = tmp + "/tarnvale-" + std::to_string(uid) + "-";
    char text[kRecordLimit];
    const ssize_t n = ::pread(file.Get(), text, sizeof text, 0);
    std::string named = n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
    while (!named.empty() && (named.back() == '\n' || named.back() == '\r'))
        named.pop_back();
    const bool formed = named.size() == prefix.size() + 6 && named.compare(0, prefix.size(), prefix) == 0 &&
                        named.find('/', prefix.size()) == std::string::npos;
    if (formed && Unusable(named, uid).empty())
        return named;
    std::string made = prefix + "XXXXXX";
    if (::mkdtemp(made.data()) == nullptr) {
        why = made + ": " + std::strerror(errno);
        return {};
    }
    const std::string line = made + "\n";
    if (::ftruncate(file.Get(), 0) != 0 ||
        ::pwrite(file.Get(), line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) {
        why = record + ": " + std::strerror(errno);
        ::rmdir(made.c_str());
        return {};
    }
    return made;
}

} // namespace

std::string PrivateRuntimeFolder(const std::string &tmp, uid_t uid, std::string *why, const std::string &record) noexcept
{
    try {
        const std::string base = tmp + "/tarnvale-" + std::to_string(uid);
        std::string first;
        for (int n = 0; n <= kOtherNames; ++n) {
            const std::string path = n == 0 ? base : base + "-" + std::to_string(n);
            const std::string refusal = Refusal(path, uid);
            if (refusal.empty())
                return path;
            if (n == 0)
                first = path + ": " + refusal;
        }
        // Someone holds all the fixed names: a name nobody can guess, which
        // the user's other programs learn from the record.
        std::string recordWhy;
        std::string recorded = RecordedFolder(tmp, uid, record, recordWhy);
        if (!recorded.empty())
            return recorded;
        if (why != nullptr)
            *why = first + ", " + base + "-1 to -" + std::to_string(kOtherNames) + " cannot be used either, and " +
                   recordWhy;
    } catch (...) {
    }
    return {};
}

std::string RuntimeFolderRecord() noexcept
{
    try {
        const char *config = std::getenv("XDG_CONFIG_HOME");
        if (config != nullptr && config[0] == '/')
            return std::string(config) + "/tarnvale/runtime-folder";
        const char *home = std::getenv("HOME");
        if (home != nullptr && home[0] == '/')
            return std::string(home) + "/.config/tarnvale/runtime-folder";
    } catch (...) {
    }
    return {};
}

} // namespace utility
