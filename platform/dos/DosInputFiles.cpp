// Opening files named by outside input, and the settings and state the
// programs read: regular files of a bounded size, and never a wait on what a
// name turns out to be.
#include "platform/dos/DosInternal.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dos {

FileHandle OpenInputPath(const std::string &path, uint64_t maxBytes, uint64_t *size, bool followLinks) noexcept
{
    if (size != nullptr)
        *size = 0;
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer (and
    // a device with a blocking open is not waited on); it is refused below.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLinks ? 0 : O_NOFOLLOW);
    FileHandle file(::open(path.c_str(), flags));
    if (!file) {
        // A socket's name cannot be opened at all; a link not followed is
        // no plain file either.
        SetIoErr(errno == ENXIO || errno == ELOOP ? ERROR_OBJECT_WRONG_TYPE : ErrnoToIoErr(errno));
        return {};
    }
    struct stat st{};
    if (fstat(file.Fd(), &st) != 0) {
        SetIoErr(ErrnoToIoErr(errno));
        return {};
    }
    if (!S_ISREG(st.st_mode)) {
        SetIoErr(ERROR_OBJECT_WRONG_TYPE);
        return {};
    }
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        SetIoErr(ERROR_OBJECT_TOO_LARGE);
        return {};
    }
    const int status = fcntl(file.Fd(), F_GETFL);
    if (status < 0 || fcntl(file.Fd(), F_SETFL, status & ~O_NONBLOCK) != 0) {
        SetIoErr(ErrnoToIoErr(errno));
        return {};
    }
    if (size != nullptr)
        *size = static_cast<uint64_t>(st.st_size);
    return file;
}

FileHandle OpenInputFile(std::string_view name, uint64_t maxBytes, uint64_t *size) noexcept
{
    if (size != nullptr)
        *size = 0;
    try {
        const std::string path = ResolvePath(name);
        if (path.empty())
            return {};
        return OpenInputPath(path, maxBytes, size, true);
    } catch (...) {
        SetIoErr(ERROR_NO_FREE_STORE);
        return {};
    }
}

std::optional<std::vector<uint8_t>> ReadInputFile(std::string_view name, uint64_t maxBytes) noexcept
{
    uint64_t size = 0;
    const FileHandle file = OpenInputFile(name, maxBytes, &size);
    if (!file)
        return std::nullopt;
    try {
        std::vector<uint8_t> bytes(static_cast<size_t>(size));
        const int64_t got = Read(file, bytes.data(), bytes.size());
        if (got < 0)
            return std::nullopt;
        bytes.resize(static_cast<size_t>(got));
        return bytes;
    } catch (...) {
        SetIoErr(ERROR_NO_FREE_STORE);
        return std::nullopt;
    }
}

std::string InputRefusal(std::string_view name, int32_t code) noexcept
{
    try {
        if (code == ERROR_OBJECT_NOT_FOUND || code == 0)
            return {};
        std::string path = ResolvePath(name);
        if (path.empty())
            path = std::string(name);
        struct stat st{};
        const bool known = ::stat(path.c_str(), &st) == 0;
        if (code == ERROR_OBJECT_TOO_LARGE && known)
            return path + " is too large (" + std::to_string(static_cast<long long>(st.st_size)) + " bytes)";
        if (code == ERROR_OBJECT_WRONG_TYPE) {
            const char *kind = "not a plain file";
            if (known && S_ISFIFO(st.st_mode))
                kind = "a FIFO, not a plain file";
            else if (known && S_ISDIR(st.st_mode))
                kind = "a folder, not a plain file";
            else if (known && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)))
                kind = "a device, not a plain file";
            else if (known && S_ISSOCK(st.st_mode))
                kind = "a socket, not a plain file";
            return path + " is " + kind;
        }
        return Fault(code, path);
    } catch (...) {
        return {};
    }
}

bool TellInputRefusal(std::string_view program, std::string_view name, int32_t code) noexcept
{
    const std::string why = InputRefusal(name, code);
    if (why.empty())
        return false;
    std::fprintf(stderr, "%.*s: %s, and was not read\n", static_cast<int>(program.size()), program.data(), why.c_str());
    return true;
}

} // namespace dos
