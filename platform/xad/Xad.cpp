// libarchive behind a deliberately narrow door: see Xad.h for what passes.
#include "platform/xad/Xad.h"

#include "platform/dos/Dos.h"
#include "platform/late/LateFunctions.h"
#include "platform/late/LateLibrary.h"
#include "platform/late/LateSonames.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

namespace xad {

namespace {

// libarchive, mapped at the first archive rather than at the start: it
// brings a dozen compression and XML libraries of its own.
struct ArchiveFunctions {
    TARNVALE_ARCHIVE_FUNCTIONS(TARNVALE_LATE_MEMBER)
};

const ArchiveFunctions *LoadArchive() noexcept
{
    return late::Load<ArchiveFunctions>(late::kSonameArchive, [](void *handle, ArchiveFunctions &t) {
        bool ok = true;
        TARNVALE_ARCHIVE_FUNCTIONS(TARNVALE_LATE_LOOKUP)
        return ok;
    });
}

struct ArchiveCloser {
    void operator()(archive *a) const noexcept { LoadArchive()->archive_read_free(a); }
};
using ArchivePtr = std::unique_ptr<archive, ArchiveCloser>;

class Fd {
public:
    explicit Fd(int fd) noexcept : fd_(fd) {}
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    ~Fd()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    int Get() const noexcept { return fd_; }
    // Closes now; false when the close reports a failed write.
    bool Close() noexcept
    {
        const int fd = std::exchange(fd_, -1);
        return fd < 0 || close(fd) == 0;
    }

private:
    int fd_;
};

bool WriteAll(int fd, const char *data, std::size_t size) noexcept
{
    while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

bool IsRegularFileEntry(const ArchiveFunctions &lib, archive_entry *entry) noexcept
{
    // A tar hard link carries the regular type; a symlink may too in some
    // formats, so both link names are checked as well.
    return lib.archive_entry_filetype(entry) == AE_IFREG && lib.archive_entry_hardlink(entry) == nullptr &&
           lib.archive_entry_symlink(entry) == nullptr;
}

} // namespace

struct ExtractAccess {
    // Writes one entry's data to name inside dir; false (nothing left behind)
    // when it is over the caps or cannot be written.
    static bool WriteEntry(ExtractDir &dir, archive *a, std::string_view name,
                           const ExtractLimits &limits, std::uint64_t &total) noexcept
    {
        const std::string file(name);
        // A same-named file of ours from an earlier entry gives way; anything
        // else by that name is not ours, and O_EXCL then refuses it.
        const bool ours = std::find(dir.files_.begin(), dir.files_.end(), file) != dir.files_.end();
        if (ours)
            unlinkat(dir.dirFd_, file.c_str(), 0);
        Fd out(openat(dir.dirFd_, file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (out.Get() < 0) {
            if (ours)
                dir.files_.erase(std::find(dir.files_.begin(), dir.files_.end(), file));
            return false;
        }
        std::uint64_t written = 0;
        bool ok = true;
        char buffer[16384];
        for (;;) {
            const la_ssize_t n = LoadArchive()->archive_read_data(a, buffer, sizeof buffer);
            if (n == 0)
                break;
            // The header's size may lie, so the caps count what really comes.
            if (n < 0 || written + std::uint64_t(n) > limits.maxEntryBytes ||
                total + written + std::uint64_t(n) > limits.maxTotalBytes ||
                !WriteAll(out.Get(), buffer, std::size_t(n))) {
                ok = false;
                break;
            }
            written += std::uint64_t(n);
        }
        ok = out.Close() && ok;
        if (!ok) {
            unlinkat(dir.dirFd_, file.c_str(), 0);
            if (ours)
                dir.files_.erase(std::find(dir.files_.begin(), dir.files_.end(), file));
            return false;
        }
        total += written;
        if (!ours)
            dir.files_.push_back(file);
        return true;
    }
};

ExtractDir::ExtractDir(ExtractDir &&other) noexcept
    : dirFd_(std::exchange(other.dirFd_, -1)), path_(std::move(other.path_)),
      files_(std::move(other.files_))
{
}

ExtractDir &ExtractDir::operator=(ExtractDir &&other) noexcept
{
    if (this != &other) {
        Remove();
        dirFd_ = std::exchange(other.dirFd_, -1);
        path_ = std::move(other.path_);
        files_ = std::move(other.files_);
    }
    return *this;
}

ExtractDir::~ExtractDir()
{
    Remove();
}

bool ExtractDir::Make(const std::string &parent, std::string_view prefix) noexcept
{
    Remove();
    if (parent.empty())
        return false;
    std::string pattern = parent;
    if (pattern.back() != '/')
        pattern += '/';
    pattern.append(prefix);
    pattern += "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return false;
    const int fd = open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        rmdir(pattern.c_str());
        return false;
    }
    dirFd_ = fd;
    path_ = std::move(pattern);
    return true;
}

void ExtractDir::Remove() noexcept
{
    if (dirFd_ < 0)
        return;
    // Only what we wrote: a stranger's file keeps the folder, and both stay.
    for (const std::string &file : files_)
        unlinkat(dirFd_, file.c_str(), 0);
    files_.clear();
    close(dirFd_);
    dirFd_ = -1;
    rmdir(path_.c_str());
    path_.clear();
}

std::string_view SafeEntryFilePart(std::string_view name) noexcept
{
    if (name.empty() || name.front() == '/' || name.front() == '\\')
        return {};
    if (name.size() >= 2 && name[1] == ':')
        return {}; // "C:\..." names a drive
    std::string_view last;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = name.find_first_of("/\\", start);
        const std::string_view part = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (part == "..")
            return {};
        last = part;
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    if (last.empty() || last == ".")
        return {};
    return last;
}

ExtractResult ExtractWanted(const std::string &archivePath, const WantedName &wanted, ExtractDir &dir,
                            const ExtractLimits &limits,
                            const std::function<void(std::uint32_t)> &onEntry) noexcept
{
    ExtractResult result;
    if (!dir.Valid()) {
        result.error = XadError::NoDirectory;
        return result;
    }
    // Only a plain file within the cap: an archive named by a user or a
    // download may be a pipe or a device, which would be read for ever.
    // Opened before the reader, so that it closes after the reader is done.
    const dos::FileHandle file = dos::OpenInputFile(archivePath, limits.maxArchiveBytes);
    // Without the library no archive is known.
    const ArchiveFunctions *lib = LoadArchive();
    ArchivePtr a(lib ? lib->archive_read_new() : nullptr);
    if (!a) {
        result.error = XadError::NotRecognised;
        return result;
    }
    lib->archive_read_support_filter_all(a.get());
    lib->archive_read_support_format_all(a.get());
    if (!file || lib->archive_read_open_fd(a.get(), file.Fd(), 16384) != ARCHIVE_OK) {
        result.error = XadError::NotRecognised;
        return result;
    }
    std::uint64_t total = 0;
    for (;;) {
        archive_entry *entry = nullptr;
        const int status = lib->archive_read_next_header(a.get(), &entry);
        if (status == ARCHIVE_EOF) {
            // libarchive takes an empty file for an empty archive; we do not.
            if (result.entries == 0 && lib->archive_format(a.get()) == ARCHIVE_FORMAT_EMPTY)
                result.error = XadError::NotRecognised;
            break;
        }
        if (status == ARCHIVE_FATAL || entry == nullptr) {
            // Nothing readable at all means we do not know the type.
            result.error = result.entries == 0 ? XadError::NotRecognised : XadError::Damaged;
            break;
        }
        ++result.entries;
        if (onEntry)
            onEntry(result.entries);
        if (result.entries > limits.maxEntries) {
            result.error = XadError::Damaged;
            break;
        }
        const char *rawName = lib->archive_entry_pathname(entry);
        const std::string_view name = rawName ? rawName : "";
        const std::string_view filePart = SafeEntryFilePart(name);
        if (filePart.empty() || !IsRegularFileEntry(*lib, entry)) {
            ++result.refused;
            continue;
        }
        if (!wanted || !wanted(filePart))
            continue;
        if (lib->archive_entry_size_is_set(entry) && lib->archive_entry_size(entry) >= 0 &&
            std::uint64_t(lib->archive_entry_size(entry)) > limits.maxEntryBytes) {
            ++result.refused;
            continue;
        }
        if (ExtractAccess::WriteEntry(dir, a.get(), filePart, limits, total))
            ++result.extracted;
        else
            ++result.refused;
    }
    return result;
}

} // namespace xad
