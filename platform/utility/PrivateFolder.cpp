#include "platform/utility/PrivateFolder.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace utility {
namespace {

constexpr int kOtherNames = 7;

// Empty when path is ours to use, else why not.
std::string Refusal(const std::string &path, uid_t uid)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return std::strerror(errno);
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

} // namespace

std::string PrivateRuntimeFolder(const std::string &tmp, uid_t uid, std::string *why) noexcept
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
        if (why != nullptr)
            *why = first + ", and " + base + "-1 to -" + std::to_string(kOtherNames) + " cannot be used either";
    } catch (...) {
    }
    return {};
}

} // namespace utility
