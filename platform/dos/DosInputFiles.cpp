// Opening files named by outside input: regular files of a bounded size,
// and never a wait on what a name turns out to be.
#include "platform/dos/DosInternal.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dos {

FileHandle OpenInputFile(std::string_view name, uint64_t maxBytes, uint64_t *size) noexcept
{
    if (size != nullptr)
        *size = 0;
    const std::string path = ResolvePath(name);
    if (path.empty())
        return {};
    // O_NONBLOCK: a FIFO opens at once instead of waiting for a writer (and
    // a device with a blocking open is not waited on); it is refused below.
    FileHandle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file) {
        // A socket's name cannot be opened at all.
        SetIoErr(errno == ENXIO ? ERROR_OBJECT_WRONG_TYPE : ErrnoToIoErr(errno));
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
    const int flags = fcntl(file.Fd(), F_GETFL);
    if (flags < 0 || fcntl(file.Fd(), F_SETFL, flags & ~O_NONBLOCK) != 0) {
        SetIoErr(ErrnoToIoErr(errno));
        return {};
    }
    if (size != nullptr)
        *size = static_cast<uint64_t>(st.st_size);
    return file;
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

} // namespace dos
