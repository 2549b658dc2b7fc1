// Files, locks, examining and pattern searches over POSIX calls.
#include "platform/dos/DosInternal.h"
#include "platform/utility/Utility.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dos {

namespace {

// Returns false so that a bool function can set the error and leave in one statement.
bool Fail(int32_t code)
{
    SetIoErr(code);
    return false;
}

EntryType TypeOf(const struct stat &st)
{
    if (S_ISREG(st.st_mode))
        return EntryType::File;
    if (S_ISDIR(st.st_mode))
        return EntryType::Drawer;
    return EntryType::Other;
}

ExamineData FromStat(std::string_view name, const struct stat &st)
{
    ExamineData d;
    d.name = std::string(name);
    d.type = TypeOf(st);
    // st_size of a drawer or device is not a content length, so they report 0.
    d.size = d.type == EntryType::File ? static_cast<uint64_t>(st.st_size) : 0;
    d.modifiedSeconds = st.st_mtim.tv_sec;
    d.date = ToDateStamp(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    return d;
}

// The last component of a Linux path, ignoring trailing slashes.
std::string_view LastComponent(std::string_view path)
{
    // "/tmp/a//" shrinks to "/tmp/a" and yields "a". At least one character is kept, so "/" stays
    // the root.
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    if (path == "/")
        return path;
    return FilePart(path);
}

} // namespace

FileHandle &FileHandle::operator=(FileHandle &&other) noexcept
{
    // Without this test, assigning a handle to itself would close the descriptor it is about to
    // keep.
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = other.Release();
    }
    return *this;
}

// An error from this close is lost; call Close to learn whether it failed.
FileHandle::~FileHandle()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// A lock is just a path and a type. It holds no descriptor, so the object can still be renamed or
// deleted by others.
FileLock MakeLock(std::string path, EntryType type) noexcept
{
    FileLock lock;
    lock.path_ = std::move(path);
    lock.type_ = type;
    return lock;
}

FileHandle Open(std::string_view name, int32_t mode) noexcept
{
    // Close-on-exec keeps the descriptor from leaking into programs started later.
    int flags = O_CLOEXEC;
    switch (mode) {
    case MODE_OLDFILE: flags |= O_RDONLY; break;
    case MODE_NEWFILE: flags |= O_RDWR | O_CREAT | O_TRUNC; break;
    // Unlike MODE_NEWFILE, this keeps what an existing file contains.
    case MODE_READWRITE: flags |= O_RDWR | O_CREAT; break;
    default:
        SetIoErr(ERROR_ACTION_NOT_KNOWN);
        return {};
    }
    const std::string path = ResolvePath(name);
    if (path.empty())
        return {};
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        SetIoErr(ErrnoToIoErr(errno));
        return {};
    }
    // Owning the descriptor from here on closes it on the early return below.
    FileHandle file(fd);
    struct stat st{};
    // open succeeds on a directory when it is read-only, so that case has to be caught here.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        SetIoErr(ERROR_OBJECT_WRONG_TYPE);
        return {};
    }
    return file;
}

bool Close(FileHandle &file) noexcept
{
    // Releasing first leaves the handle empty whatever close reports, so its destructor cannot
    // close the number a second time. An empty handle counts as closed.
    const int fd = file.Release();
    if (fd < 0)
        return true;
    // On Linux the descriptor is gone even after EINTR; a retry could close one another thread has
    // just opened.
    if (::close(fd) != 0 && errno != EINTR)
        return Fail(ErrnoToIoErr(errno));
    return true;
}

// Repeats short reads until length bytes are in, so a smaller count means end of file or an error
// after some data. In the error case IoErr is set although the result is not -1.
int64_t Read(const FileHandle &file, void *buffer, size_t length) noexcept
{
    if (!file) {
        SetIoErr(ERROR_INVALID_LOCK);
        return -1;
    }
    auto *out = static_cast<char *>(buffer);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::read(file.Fd(), out + done, length - done);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            SetIoErr(ErrnoToIoErr(errno));
            return done > 0 ? static_cast<int64_t>(done) : -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

// Repeats short writes until everything is out. A failure gives -1 even when part of the data has
// been written, so the file may have grown.
int64_t Write(const FileHandle &file, const void *buffer, size_t length) noexcept
{
    if (!file) {
        SetIoErr(ERROR_INVALID_LOCK);
        return -1;
    }
    const auto *in = static_cast<const char *>(buffer);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(file.Fd(), in + done, length - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            SetIoErr(ErrnoToIoErr(errno));
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

int64_t Seek(const FileHandle &file, int64_t offset, int32_t mode) noexcept
{
    int whence = SEEK_SET;
    switch (mode) {
    case OFFSET_BEGINNING: whence = SEEK_SET; break;
    case OFFSET_CURRENT: whence = SEEK_CUR; break;
    case OFFSET_END: whence = SEEK_END; break;
    default:
        SetIoErr(ERROR_SEEK_ERROR);
        return -1;
    }
    // The result is the position before the move, which must be asked for first. From 10, an
    // offset of 4 with OFFSET_CURRENT returns 10 and leaves the file at 14. A pipe has no position
    // and fails here.
    const off_t old = lseek(file.Fd(), 0, SEEK_CUR);
    if (old < 0 || lseek(file.Fd(), offset, whence) < 0) {
        SetIoErr(ERROR_SEEK_ERROR);
        return -1;
    }
    return old;
}

bool DeleteFile(std::string_view name) noexcept
{
    const std::string path = ResolvePath(name);
    if (path.empty())
        return false;
    struct stat st{};
    // lstat does not follow a link, so a link to a drawer goes to unlink and its target stays.
    // rmdir refuses a drawer that is not empty.
    if (lstat(path.c_str(), &st) != 0)
        return Fail(ErrnoToIoErr(errno));
    const int r = S_ISDIR(st.st_mode) ? rmdir(path.c_str()) : unlink(path.c_str());
    if (r != 0)
        return Fail(errno == EACCES || errno == EPERM ? ERROR_DELETE_PROTECTED : ErrnoToIoErr(errno));
    return true;
}

FileLock Lock(std::string_view name, int32_t mode) noexcept
{
    (void)mode; // locks are never exclusive here
    const std::string path = ResolvePath(name);
    if (path.empty())
        return {};
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) {
        SetIoErr(ErrnoToIoErr(errno));
        return {};
    }
    // The absolute path without links keeps the lock meaningful after the current directory
    // changes. realpath allocates the result here, hence the free below.
    char *real = realpath(path.c_str(), nullptr);
    if (real == nullptr) {
        SetIoErr(ErrnoToIoErr(errno));
        return {};
    }
    std::string canonical(real);
    std::free(real);
    return MakeLock(std::move(canonical), TypeOf(st));
}

void UnLock(FileLock &lock) noexcept
{
    lock = FileLock();
}

bool NameFromLock(const FileLock &lock, char *buffer, size_t size) noexcept
{
    if (!lock)
        return Fail(ERROR_INVALID_LOCK);
    // The name is refused rather than cut: "/home" needs 6 bytes with its NUL. Adding 1 on the
    // left also keeps a size of 0 from wrapping round.
    if (buffer == nullptr || lock.Path().size() + 1 > size)
        return Fail(ERROR_LINE_TOO_LONG);
    std::memcpy(buffer, lock.Path().c_str(), lock.Path().size() + 1);
    return true;
}

std::string NameFromLock(const FileLock &lock) noexcept
{
    if (!lock)
        SetIoErr(ERROR_INVALID_LOCK);
    return lock.Path();
}

// Swaps the stored directory under one guard and returns the previous one, so a caller can restore
// it later. An unset lock stores an empty path, which GetCurrentDirName answers with the process's
// working directory.
FileLock CurrentDir(FileLock lock) noexcept
{
    auto guard = LockedState();
    std::string old = std::move(State().currentDir);
    State().currentDir = lock ? lock.Path() : std::string();
    return old.empty() ? FileLock() : MakeLock(std::move(old), EntryType::Drawer);
}

std::string GetCurrentDirName() noexcept
{
    {
        auto guard = LockedState();
        if (!State().currentDir.empty())
            return State().currentDir;
    }
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof buffer) == nullptr) {
        SetIoErr(ErrnoToIoErr(errno));
        return {};
    }
    return buffer;
}

std::optional<ExamineData> ExamineObject(std::string_view name) noexcept
{
    const std::string path = ResolvePath(name);
    if (path.empty())
        return std::nullopt;
    struct stat st{};
    // Follows links, so a link is reported under its own name with its target's type, size and
    // date.
    if (stat(path.c_str(), &st) != 0) {
        SetIoErr(ErrnoToIoErr(errno));
        return std::nullopt;
    }
    return FromStat(LastComponent(path), st);
}

std::optional<ExamineData> ExamineObject(const FileLock &lock) noexcept
{
    if (!lock) {
        SetIoErr(ERROR_INVALID_LOCK);
        return std::nullopt;
    }
    // Examines by path again, so the result is the present state, and an object deleted since the
    // lock was made fails.
    return ExamineObject(lock.Path());
}

namespace {

std::optional<std::vector<ExamineData>> ListDirectory(const std::string &path)
{
    const int dirFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        SetIoErr(ErrnoToIoErr(errno));
        return std::nullopt;
    }
    DIR *dir = fdopendir(dirFd);
    // After success dir owns dirFd and closedir closes it; after a failure it must be closed by
    // hand.
    if (dir == nullptr) {
        SetIoErr(ErrnoToIoErr(errno));
        ::close(dirFd);
        return std::nullopt;
    }
    std::vector<ExamineData> entries;
    while (dirent *e = readdir(dir)) {
        if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
            continue;
        struct stat st{};
        // A dangling link still lists, as "other".
        if (fstatat(dirFd, e->d_name, &st, 0) != 0 && fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        entries.push_back(FromStat(e->d_name, st));
    }
    closedir(dir);
    // readdir gives no fixed order. Comparison is by bytes, so "B" comes before "a"; Expand
    // returns its matches in this order.
    std::sort(entries.begin(), entries.end(),
              [](const ExamineData &a, const ExamineData &b) { return a.name < b.name; });
    return entries;
}

// Builds the name the caller will see: "Work:" and "a" give "Work:a", then "b" gives "Work:a/b".
// ChildPath builds the matching Linux path alongside.
std::string JoinName(const std::string &prefix, std::string_view name)
{
    if (prefix.empty() || prefix.back() == ':' || prefix.back() == '/')
        return prefix + std::string(name);
    return prefix + "/" + std::string(name);
}

// real is "" for the current directory.
std::string ChildPath(const std::string &real, std::string_view name)
{
    if (real.empty())
        return std::string(name);
    if (real.back() == '/')
        return real + std::string(name);
    return real + "/" + std::string(name);
}

// Splits at "/" that no "'" escapes.
std::vector<std::string_view> SplitComponents(std::string_view text)
{
    // The parts are views into text, so text must outlive them, and escapes stay in for the
    // pattern parser. "a'/b" is one part; "a//b" gives a and b, as empty parts are dropped.
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\'') {
            ++i;
        } else if (text[i] == '/') {
            if (i > start)
                parts.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    if (start < text.size())
        parts.push_back(text.substr(start));
    return parts;
}

// Walks the components from (prefix, real); returns false on a bad pattern.
bool Expand(const std::vector<std::string_view> &parts, size_t index, const std::string &prefix,
            const std::string &real, std::vector<std::string> &out)
{
    if (index == parts.size()) {
        out.push_back(prefix);
        return true;
    }
    const bool last = index + 1 == parts.size();
    Pattern pattern;
    const int32_t kind = ParsePatternNoCase(parts[index], pattern);
    if (kind < 0)
        return false;
    const std::string literal = kind == 0 ? UnescapePattern(parts[index]) : std::string();
    // An empty path cannot be opened, so "." is listed instead, while the names found stay free of
    // "./".
    const std::string base = real.empty() ? std::string(".") : real;
    // A literal part is tried first exactly as spelled, without listing the drawer. If that fails,
    // the loop below compares without case, so "docs" can still find "Docs".
    if (kind == 0) {
        struct stat st{};
        const std::string exact = ChildPath(real, literal);
        if (stat(exact.c_str(), &st) == 0 && (last || S_ISDIR(st.st_mode)))
            return Expand(parts, index + 1, JoinName(prefix, literal), exact, out);
    }
    const auto entries = ListDirectory(base);
    // A drawer that cannot be listed counts as having no matches, so the walk goes on with its
    // siblings. False is kept for a bad pattern.
    if (!entries)
        return true;
    for (const ExamineData &e : *entries) {
        // Before the last part just drawers can lead further; links to drawers count as such,
        // since ListDirectory follows them.
        if (!last && e.type != EntryType::Drawer)
            continue;
        const bool hit = kind == 0 ? utility::Stricmp(e.name, literal) == 0 : MatchPatternNoCase(pattern, e.name);
        if (!hit)
            continue;
        if (!Expand(parts, index + 1, JoinName(prefix, e.name), ChildPath(real, e.name), out))
            return false;
        if (kind == 0)
            break; // a literal name stands for one object
    }
    return true;
}

int32_t LoadMatch(AnchorPath &anchor)
{
    while (anchor.next < anchor.matches.size()) {
        // next moves on before the name is examined, so one that cannot be examined, perhaps
        // deleted since MatchFirst, is skipped and not tried again.
        const std::string &name = anchor.matches[anchor.next++];
        if (auto info = ExamineObject(name)) {
            anchor.fullName = name;
            anchor.info = std::move(*info);
            return 0;
        }
    }
    anchor.fullName.clear();
    anchor.info = ExamineData();
    SetIoErr(ERROR_NO_MORE_ENTRIES);
    return ERROR_NO_MORE_ENTRIES;
}

} // namespace

std::optional<std::vector<ExamineData>> ExamineDir(std::string_view name) noexcept
{
    const std::string path = ResolvePath(name);
    if (path.empty())
        return std::nullopt;
    return ListDirectory(path);
}

int32_t MatchFirst(std::string_view pattern, AnchorPath &anchor) noexcept
{
    // Clears an earlier search, so an anchor can be used again without calling MatchEnd first.
    MatchEnd(anchor);
    std::string prefix;
    std::string real;
    std::string_view rest = pattern;
    const size_t colon = pattern.find(':');
    const size_t slash = pattern.find('/');
    // A colon marks a volume or assign just when it comes before the first slash: "Work:a/b"
    // splits after "Work:", while "a/b:c" is a relative path.
    if (!HasUrlScheme(pattern) && colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
        prefix = std::string(pattern.substr(0, colon + 1));
        real = ResolvePath(prefix);
        if (real.empty())
            return IoErr();
        rest = pattern.substr(colon + 1);
    } else if (!pattern.empty() && pattern.front() == '/') {
        prefix = "/";
        real = "/";
    } else {
        auto guard = LockedState();
        // If no directory was set this is empty, which Expand takes as the process's own. The
        // prefix stays empty, so matches are relative names.
        real = State().currentDir;
    }
    const auto parts = SplitComponents(rest);
    // A pattern such as "Work:" or "/" has no parts to walk and stands for that root itself.
    if (parts.empty()) {
        anchor.matches.push_back(prefix.empty() ? std::string(pattern) : prefix);
    } else if (!Expand(parts, 0, prefix, real, anchor.matches)) {
        SetIoErr(ERROR_BAD_TEMPLATE);
        return ERROR_BAD_TEMPLATE;
    }
    // LoadMatch reports the end of the list; on the first call that means nothing was found, so
    // the code is replaced.
    if (LoadMatch(anchor) != 0) {
        SetIoErr(ERROR_OBJECT_NOT_FOUND);
        return ERROR_OBJECT_NOT_FOUND;
    }
    return 0;
}

int32_t MatchNext(AnchorPath &anchor) noexcept
{
    // The names were collected by MatchFirst, so objects created since do not appear, but the
    // details are read afresh.
    return LoadMatch(anchor);
}

void MatchEnd(AnchorPath &anchor) noexcept
{
    anchor.fullName.clear();
    anchor.info = ExamineData();
    anchor.matches.clear();
    // Has to go with clearing matches, or the next search would start partway through its list.
    anchor.next = 0;
}

} // namespace dos
