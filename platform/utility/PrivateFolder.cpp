#include "platform/utility/PrivateFolder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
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

// "<prefix>XXXXXX" as mkdtemp makes it: six letters or digits.
bool IsRandomName(const std::string &path, const std::string &prefix)
{
    if (path.size() != prefix.size() + 6 || path.compare(0, prefix.size(), prefix) != 0)
        return false;
    return std::all_of(path.begin() + static_cast<std::ptrdiff_t>(prefix.size()), path.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; });
}

// The first by name of the random folders under tmp that are ours alone
// (Unusable's checks: a folder, no link, uid's, closed to others); empty when
// there is none. Nothing else there is touched.
std::string OwnRandomFolder(const std::string &tmp, const std::string &prefix, uid_t uid)
{
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(tmp.c_str()), ::closedir);
    if (!dir)
        return {};
    std::string first;
    while (const dirent *entry = ::readdir(dir.get())) {
        const std::string path = tmp + "/" + entry->d_name;
        if (!IsRandomName(path, prefix) || (!first.empty() && path >= first))
            continue;
        if (Unusable(path, uid).empty())
            first = path;
    }
    return first;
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
    if (IsRandomName(named, prefix) && Unusable(named, uid).empty())
        return named;
    // A record lost or spoilt: a folder of ours made for an earlier record
    // serves again, so that none piles up beside it.
    std::string made = OwnRandomFolder(tmp, prefix, uid);
    if (made.empty()) {
        made = prefix + "XXXXXX";
        if (::mkdtemp(made.data()) == nullptr) {
            why = made + ": " + std::strerror(errno);
            return {};
        }
    }
    const std::string line = made + "\n";
    if (::ftruncate(file.Get(), 0) != 0 ||
        ::pwrite(file.Get(), line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) {
        why = record + ": " + std::strerror(errno);
        ::rmdir(made.c_str()); // only when empty: a reused one stays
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

std::string TemporaryFolder() noexcept
{
    try {
        const char *tmp = std::getenv("TMPDIR");
        if (tmp != nullptr && tmp[0] == '/')
            return tmp;
        return "/tmp";
    } catch (...) {
        return {};
    }
}

namespace {

// Empty when the session's runtime folder can hold ours, else why not. Its
// mode decides, not only what the kernel allows: root may write a folder
// that is read-only, and a folder of another user (as after su) is never
// taken over.
std::string RuntimeDirRefusal(const char *xdg, uid_t uid)
{
    struct stat st {};
    if (::stat(xdg, &st) != 0)
        return std::strerror(errno);
    if (!S_ISDIR(st.st_mode))
        return "it is not a folder";
    if (st.st_uid != uid)
        return "it belongs to user " + std::to_string(st.st_uid);
    if ((st.st_mode & (S_IWUSR | S_IXUSR)) != (S_IWUSR | S_IXUSR))
        return "it is read-only";
    // A read-only mount or an ACL; checked for the effective user.
    if (::faccessat(AT_FDCWD, xdg, W_OK | X_OK, AT_EACCESS) != 0)
        return std::strerror(errno);
    return {};
}

// Our folder in the session's runtime folder, made when missing; empty (and
// why) when it cannot be ours.
std::string SessionFolder(const char *xdg, uid_t uid, std::string &why)
{
    why = RuntimeDirRefusal(xdg, uid);
    if (!why.empty())
        return {};
    const std::string base = std::string(xdg) + "/tarnvale";
    if (::mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) {
        why = base + ": " + std::strerror(errno);
        return {};
    }
    struct stat st {};
    if (::lstat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != uid) {
        why = base + ": not a folder of ours";
        return {};
    }
    // Only we could have opened it, inside a folder of ours alone.
    if ((st.st_mode & 077) != 0 && ::chmod(base.c_str(), 0700) != 0) {
        why = base + ": " + std::strerror(errno);
        return {};
    }
    return base;
}

void TellFallbackOnce(const std::string &text)
{
    static std::mutex lock;
    static std::string told;
    std::lock_guard<std::mutex> hold(lock);
    if (told == text)
        return;
    told = text;
    std::fprintf(stderr, "%s\n", text.c_str());
}

} // namespace

std::string UserRuntimeFolder(std::string *why) noexcept
{
    try {
        const uid_t uid = ::geteuid();
        const char *xdg = std::getenv("XDG_RUNTIME_DIR");
        std::string sessionWhy;
        if (xdg != nullptr && xdg[0] != '\0') {
            if (xdg[0] != '/') {
                sessionWhy = "it is not an absolute name";
            } else if (std::string folder = SessionFolder(xdg, uid, sessionWhy); !folder.empty()) {
                return folder;
            }
        }
        std::string privateWhy;
        const std::string folder = PrivateRuntimeFolder(TemporaryFolder(), uid, &privateWhy, RuntimeFolderRecord());
        if (folder.empty()) {
            if (why != nullptr)
                *why = sessionWhy.empty() ? privateWhy
                                          : "XDG_RUNTIME_DIR " + std::string(xdg) + ": " + sessionWhy + "; " + privateWhy;
            return {};
        }
        if (!sessionWhy.empty())
            TellFallbackOnce("Tarnvale: XDG_RUNTIME_DIR " + std::string(xdg) + " cannot be used (" + sessionWhy +
                             "); " + folder + " serves instead");
        return folder;
    } catch (...) {
        return {};
    }
}

} // namespace utility
