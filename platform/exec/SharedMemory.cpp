// Sealed shared-memory segments (memfd).
#include "platform/exec/ExecInternal.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace exec {

namespace {

// Through the handed-out descriptor: no writes, no writable shared
// mapping, no size change, no further seal changes. Our own writable
// mapping, made before, keeps working.
constexpr int kSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_FUTURE_WRITE | F_SEAL_SEAL;

} // namespace

// Makes an anonymous file of the given size, maps it writable for this process, then seals it. A
// failure at the descriptor, size, mapping or sealing step gives null. A size of 0 is refused up
// front, because mmap rejects an empty mapping.
std::unique_ptr<SharedSegment> SharedSegment::Create(std::string_view name, std::size_t size) noexcept
{
    if (size == 0) {
        return nullptr;
    }
    try {
        const std::string label(name);
        SharedFd fd = SharedFd::Adopt(memfd_create(label.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING));
        if (!fd || ftruncate(fd.Get(), static_cast<off_t>(size)) != 0) {
            return nullptr;
        }
        void *data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd.Get(), 0);
        if (data == MAP_FAILED) {
            return nullptr;
        }
        // The seals must come after mmap: F_SEAL_FUTURE_WRITE spares mappings that exist already
        // but would refuse a writable shared one made now.
        if (fcntl(fd.Get(), F_ADD_SEALS, kSeals) != 0) {
            munmap(data, size);
            return nullptr;
        }
        return std::unique_ptr<SharedSegment>(new SharedSegment(std::move(fd), static_cast<uint8_t *>(data), size));
    } catch (...) {
        return nullptr;
    }
}

SharedSegment::~SharedSegment()
{
    munmap(data_, size_);
}

// Maps a received segment read-only at the full length of its file. The caller keeps ownership of
// fd and may close it afterwards, since a mapping outlives its descriptor.
std::unique_ptr<SegmentView> SegmentView::Map(int fd) noexcept
{
    // The seals are checked before the size is read. Once shrinking is sealed off, the length from
    // fstat cannot fall later, which would make reads past the new end raise SIGBUS. A descriptor
    // without seal support gives -1 here.
    const int seals = fcntl(fd, F_GET_SEALS);
    if (seals < 0 || (seals & (F_SEAL_SHRINK | F_SEAL_SEAL)) != (F_SEAL_SHRINK | F_SEAL_SEAL)) {
        return nullptr;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || st.st_size <= 0) {
        return nullptr;
    }
    const auto size = static_cast<std::size_t>(st.st_size);
    void *data = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) {
        return nullptr;
    }
    try {
        return std::unique_ptr<SegmentView>(new SegmentView(static_cast<const uint8_t *>(data), size));
    } catch (...) {
        munmap(data, size);
        return nullptr;
    }
}

SegmentView::~SegmentView()
{
    munmap(const_cast<uint8_t *>(data_), size_);
}

} // namespace exec
