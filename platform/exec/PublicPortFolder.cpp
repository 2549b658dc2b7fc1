// Where public ports live.
//
// Each public port holds an exclusive flock on "<name>.lock" in the per-user
// port directory for as long as it is public, and listens on the socket
// "<name>.port" beside it. The lock makes a claim atomic and tells a live
// holder from a dead one (the kernel drops the lock with the process), so a
// stale socket of a dead program is simply replaced. The holder unlinks its
// lock file before it lets go; a claimer that got a lock on a file no longer
// at the path (unlinked meanwhile) lets go and tries again, so two programs
// never hold "the" lock on different files.
#include "platform/exec/PublicPortInternal.h"
#include "platform/utility/PrivateFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace exec {

namespace {

bool EnsurePrivateDir(const std::string &path) noexcept
{
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        return false;
    }
    if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) {
        return false;
    }
    return true;
}

void WarnNoFolderOnce(const std::string &why) noexcept
{
    static std::atomic<bool> warned{false};
    if (!warned.exchange(true))
        std::fprintf(stderr, "Tarnvale: no private runtime folder (%s)\n", why.c_str());
}

} // namespace

std::string PortPath(const std::string &dir, std::string_view name, const char *suffix)
{
    return dir + "/" + PortFileName(name) + suffix;
}

std::string PortFileName(std::string_view name)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                           c == '_' || c == '-' || c == ' ' || (c == '.' && i > 0);
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

std::string PublicPortDirectory() noexcept
{
    try {
        std::string why;
        const std::string base = utility::UserRuntimeFolder(&why);
        if (base.empty()) {
            WarnNoFolderOnce(why);
            return {};
        }
        const std::string dir = base + "/ports";
        if (!EnsurePrivateDir(base) || !EnsurePrivateDir(dir)) {
            return {};
        }
        return dir;
    } catch (...) {
        return {};
    }
}

// An exclusive lock on the file at path, which is still that file once
// locked (a holder that let go may have unlinked the one opened).
bool ClaimLockFile(const std::string &path, Fd &fd) noexcept
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        fd = Fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!fd || flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
            fd.Reset();
            return false;
        }
        struct stat held {}, named {};
        if (fstat(fd.Get(), &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino) {
            return true;
        }
        fd.Reset();
    }
    return false;
}

} // namespace exec
