// Environment variables: local ones in memory, global ones as files under
// ENV: (and ENVARC: when saved).
#include "platform/dos/DosInternal.h"
#include "platform/utility/Utility.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dos {

namespace {

// Relative, no volume, no "." or ".." components, nothing empty.
bool ValidName(std::string_view name)
{
    // An embedded NUL is refused because the path later goes through c_str(), which would stop
    // there and reach a different file than the name checked here.
    if (name.empty() || name.find(':') != std::string_view::npos || name.find('\0') != std::string_view::npos)
        return false;
    size_t start = 0;
    // The test is <= so that a trailing slash is caught: for "a/" the second pass starts at 2,
    // equal to the size, and finds an empty part. A leading or doubled slash gives an empty part
    // in the same way.
    while (start <= name.size()) {
        const size_t slash = name.find('/', start);
        const std::string_view part = name.substr(start, slash == std::string_view::npos ? slash : slash - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return true;
}

// Keys for the local map only, so locals match whatever their case; the global files are opened
// under the name as given.
std::string UpperKey(std::string_view name)
{
    std::string key(name);
    for (char &c : key)
        c = utility::ToUpper(c);
    return key;
}

// A variable's file as any settings file: a FIFO or a device there is
// refused, never waited on.
std::optional<std::string> ReadWhole(const std::string &path)
{
    uint64_t size = 0;
    const FileHandle file = OpenInputPath(path, kMaxEnvFileBytes, &size, true);
    if (!file)
        return std::nullopt;
    std::string data(static_cast<size_t>(size), '\0');
    const int64_t got = Read(file, data.data(), data.size());
    if (got < 0)
        return std::nullopt;
    // The file may have become shorter since its size was taken, so the string is cut to the bytes
    // really read.
    data.resize(static_cast<size_t>(got));
    return data;
}

bool MakeParents(const std::string &path)
{
    // Starts at 1 to pass over the root slash, and makes only what stands before a slash: "/a/b/c"
    // makes "/a" and "/a/b" but not "c". On failure errno is left for the caller to translate.
    for (size_t i = 1; i < path.size(); ++i) {
        if (path[i] != '/')
            continue;
        const std::string part = path.substr(0, i);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

// Written beside the target and renamed over it, so a reader never sees
// half a value.
bool WriteVariableFile(const std::string &volume, std::string_view name, std::string_view value)
{
    const std::string base = ResolvePath(volume);
    if (base.empty())
        return false;
    const std::string path = base + "/" + std::string(name);
    if (!MakeParents(path)) {
        SetIoErr(ErrnoToIoErr(errno));
        return false;
    }
    // In the target's own directory, since rename cannot cross file systems; mkostemp fills in the
    // X's in place.
    std::string temp = path + ".tmp-XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        SetIoErr(ErrnoToIoErr(errno));
        return false;
    }
    FileHandle file(fd);
    const bool written = Write(file, value.data(), value.size()) == static_cast<int64_t>(value.size());
    // Close comes first so that the descriptor is released even after a short write, and a failed
    // close also keeps the old value from being replaced.
    if (!Close(file) || !written || rename(temp.c_str(), path.c_str()) != 0) {
        // A code already set is kept; this relies on SetVar clearing IoErr first, or a stale one
        // would hide errno.
        if (IoErr() == 0)
            SetIoErr(ErrnoToIoErr(errno));
        unlink(temp.c_str());
        return false;
    }
    return true;
}

// A local hides a global of the same name. The lock covers only the map search, so no file is read
// while it is held. With both scope flags set neither place is searched and the result is "not
// found".
std::optional<std::string> Lookup(std::string_view name, uint32_t flags)
{
    if (!ValidName(name)) {
        SetIoErr(ERROR_INVALID_COMPONENT_NAME);
        return std::nullopt;
    }
    if (!(flags & GVF_GLOBAL_ONLY)) {
        auto guard = LockedState();
        const auto &locals = State().localVars;
        const auto it = locals.find(UpperKey(name));
        if (it != locals.end())
            return it->second;
    }
    if (!(flags & GVF_LOCAL_ONLY)) {
        const std::string base = ResolvePath("ENV:");
        if (!base.empty()) {
            if (auto value = ReadWhole(base + "/" + std::string(name)))
                return value;
            // A file that is there but refused says why (InputRefusal).
            if (IoErr() == ERROR_OBJECT_WRONG_TYPE || IoErr() == ERROR_OBJECT_TOO_LARGE)
                return std::nullopt;
        }
    }
    SetIoErr(ERROR_OBJECT_NOT_FOUND);
    return std::nullopt;
}

} // namespace

std::optional<std::string> GetVar(std::string_view name, uint32_t flags) noexcept
{
    auto value = Lookup(name, flags);
    if (value && !(flags & GVF_BINARY_VAR)) {
        const size_t newline = value->find('\n');
        if (newline != std::string::npos)
            value->resize(newline);
    }
    // On success IoErr carries the length after the newline cut, not an error: "abc\ndef" gives 3,
    // or 7 with GVF_BINARY_VAR.
    if (value)
        SetIoErr(static_cast<int32_t>(value->size()));
    return value;
}

int32_t GetVar(std::string_view name, char *buffer, int32_t size, uint32_t flags) noexcept
{
    if (buffer == nullptr || size <= 0) {
        SetIoErr(ERROR_BAD_NUMBER);
        return -1;
    }
    const auto value = GetVar(name, flags);
    if (!value) {
        buffer[0] = '\0';
        return -1;
    }
    const bool terminate = !(flags & GVF_DONT_NULL_TERM);
    // With size 4 and the value "hello", room is 3: "hel" and a terminator are stored, 3 is
    // returned and IoErr is 5. An IoErr above the result thus tells the caller the value was cut.
    const size_t room = static_cast<size_t>(size) - (terminate ? 1 : 0);
    const size_t n = value->size() < room ? value->size() : room;
    std::memcpy(buffer, value->data(), n);
    if (terminate)
        buffer[n] = '\0';
    SetIoErr(static_cast<int32_t>(value->size()));
    return static_cast<int32_t>(n);
}

bool SetVar(std::string_view name, std::string_view value, uint32_t flags) noexcept
{
    if (!ValidName(name)) {
        SetIoErr(ERROR_INVALID_COMPONENT_NAME);
        return false;
    }
    SetIoErr(0);
    // GVF_LOCAL_ONLY is tested first, so GVF_SAVE_VAR has no effect beside it.
    if (flags & GVF_LOCAL_ONLY) {
        auto guard = LockedState();
        State().localVars[UpperKey(name)] = std::string(value);
        return true;
    }
    if (!WriteVariableFile("ENV:", name, value))
        return false;
    // ENV: is already updated here, so a false result from this step leaves the new value in ENV:
    // without the saved copy.
    if (flags & GVF_SAVE_VAR)
        return WriteVariableFile("ENVARC:", name, value);
    return true;
}

bool DeleteVar(std::string_view name, uint32_t flags) noexcept
{
    if (!ValidName(name)) {
        SetIoErr(ERROR_INVALID_COMPONENT_NAME);
        return false;
    }
    bool deleted = false;
    if (!(flags & GVF_GLOBAL_ONLY)) {
        auto guard = LockedState();
        deleted = State().localVars.erase(UpperKey(name)) > 0;
        if (flags & GVF_LOCAL_ONLY)
            return deleted || (SetIoErr(ERROR_OBJECT_NOT_FOUND), false);
        // Without GVF_SAVE_VAR one call removes one layer: the local goes first and the global
        // file stays, to be found by the next lookup. With it, the local and both files are
        // removed.
        if (deleted && !(flags & GVF_SAVE_VAR))
            return true;
    }
    const std::string envFile = ResolvePath("ENV:");
    if (!envFile.empty() && unlink((envFile + "/" + std::string(name)).c_str()) == 0)
        deleted = true;
    if (flags & GVF_SAVE_VAR) {
        const std::string arcFile = ResolvePath("ENVARC:");
        if (!arcFile.empty() && unlink((arcFile + "/" + std::string(name)).c_str()) == 0)
            deleted = true;
    }
    // Removing any one of the copies counts as success, so a missing file matters only when
    // nothing else was deleted.
    if (!deleted)
        SetIoErr(ERROR_OBJECT_NOT_FOUND);
    return deleted;
}

} // namespace dos
