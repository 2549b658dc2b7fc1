// The service's state record, errors and fault texts, time.
#include "platform/dos/DosInternal.h"
#include "platform/utility/Utility.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace dos {

namespace {

// Holds the one DosState of the process and the small services around it: error codes and their
// texts, program paths, and time. The state is filled on the first LockedState call, from the
// environment and the built-in assigns, and emptied by DosQuit, after which the next LockedState
// fills it again. Its mutex guards the filling and the emptying, while the error code is kept per
// thread and needs no lock.
constexpr const char *kAssignsVariable = "TARNVALE_ASSIGNS";

thread_local int32_t tlsIoErr = 0;

// Quit from the static destructor too, so that a program that forgets
// DosQuit still leaves no T: directory behind.
struct StateHolder {
    // Outlives the destructor's body, so DosQuit can still lock the mutex inside it.
    DosState state;
    // After an explicit DosQuit this second call finds an empty tempDir and removes nothing,
    // unless the state was filled again in between.
    ~StateHolder() { DosQuit(); }
};

StateHolder gHolder;

// Only absolute paths count: a relative XDG_CONFIG_HOME is passed over for HOME, so HOME=/root
// gives /root/.config. Empty when neither variable serves, and FillState then leaves envArcDir
// empty too.
std::string ConfigHome()
{
    const char *xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return xdg;
    const char *home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.config";
    return {};
}

// Keeps names unique without regard to case: "sys" replaces the entry "SYS" in place, kind
// included, while a new name goes to the end.
void AddOrReplace(std::vector<Assign> &assigns, Assign entry)
{
    for (auto &a : assigns) {
        if (utility::Stricmp(a.name, entry.name) == 0) {
            a = std::move(entry);
            return;
        }
    }
    assigns.push_back(std::move(entry));
}

// "NAME=dir;NAME=dir"; entries without a name or a "=" are skipped.
void ParseAssignVariable(std::vector<Assign> &assigns, std::string_view text)
{
    while (!text.empty()) {
        const size_t end = text.find(';');
        std::string_view entry = text.substr(0, end);
        // The last entry has no ";" after it; emptying text there ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const size_t eq = entry.find('=');
        // Ruling out eq == 0 also makes sure that name.back() below has a character to look at.
        if (eq == std::string_view::npos || eq == 0)
            continue;
        std::string_view name = entry.substr(0, eq);
        // "WORK:=/w" is taken like "WORK=/w". A name of just ":" becomes empty here and is skipped
        // by the next test.
        if (name.back() == ':')
            name.remove_suffix(1);
        if (name.empty() || name.find_first_of(":/") != std::string_view::npos)
            continue;
        // Only the first "=" splits the entry, so "A=b=c" assigns "b=c" to A.
        AddOrReplace(assigns, Assign{std::string(name), AssignKind::Path, std::string(entry.substr(eq + 1))});
    }
}

// Must run with the state's mutex held, as LockedState does, since it rewrites the assign list and
// the directories.
void FillState(DosState &s)
{
    s.progDir = ProgramDirectory();
    const std::string config = ConfigHome();
    s.envArcDir = config.empty() ? std::string() : config + "/tarnvale";
    s.assigns = {
        {"PROGDIR", AssignKind::Path, s.progDir},
        {"ENVARC", AssignKind::EnvArc, {}},
        {"ENV", AssignKind::Env, {}},
        {"T", AssignKind::Temp, {}},
        {"RAM", AssignKind::Ram, {}},
        {"NIL", AssignKind::Nil, {}},
        {"SYS", AssignKind::Path, s.progDir},
        {"REXX", AssignKind::Path, "ENVARC:rexx"},
        {"tbimages", AssignKind::Path, "SYS:Prefs/Presets/tbimages"},
    };
    // Comes after the built-in list, so that the variable can replace those entries; for a name
    // given twice the later one wins. Replacing SYS or PROGDIR leaves s.progDir as it was.
    if (const char *extra = std::getenv(kAssignsVariable))
        ParseAssignVariable(s.assigns, extra);
    s.initialised = true;
}

struct FaultEntry {
    int32_t code;
    const char *text;
};

constexpr FaultEntry kFaults[] = {
    {ERROR_NO_FREE_STORE, "not enough memory"},
    {ERROR_BAD_TEMPLATE, "bad template"},
    {ERROR_BAD_NUMBER, "bad number"},
    {ERROR_REQUIRED_ARG_MISSING, "required argument missing"},
    {ERROR_KEY_NEEDS_ARG, "value after keyword missing"},
    {ERROR_TOO_MANY_ARGS, "wrong number of arguments"},
    {ERROR_UNMATCHED_QUOTES, "unmatched quotes"},
    {ERROR_LINE_TOO_LONG, "argument line invalid or too long"},
    {ERROR_FILE_NOT_OBJECT, "file is not executable"},
    {ERROR_OBJECT_IN_USE, "object is in use"},
    {ERROR_OBJECT_EXISTS, "object already exists"},
    {ERROR_DIR_NOT_FOUND, "directory not found"},
    {ERROR_OBJECT_NOT_FOUND, "object not found"},
    {ERROR_OBJECT_TOO_LARGE, "object too large"},
    {ERROR_ACTION_NOT_KNOWN, "packet request type unknown"},
    {ERROR_INVALID_COMPONENT_NAME, "object name invalid"},
    {ERROR_INVALID_LOCK, "invalid object lock"},
    {ERROR_OBJECT_WRONG_TYPE, "object is not of required type"},
    {ERROR_DISK_WRITE_PROTECTED, "disk is write-protected"},
    {ERROR_RENAME_ACROSS_DEVICES, "rename across devices attempted"},
    {ERROR_DIRECTORY_NOT_EMPTY, "directory not empty"},
    {ERROR_TOO_MANY_LEVELS, "too many levels"},
    {ERROR_DEVICE_NOT_MOUNTED, "device (or volume) is not mounted"},
    {ERROR_SEEK_ERROR, "seek error"},
    {ERROR_DISK_FULL, "disk is full"},
    {ERROR_DELETE_PROTECTED, "object is protected from deletion"},
    {ERROR_WRITE_PROTECTED, "file is write protected"},
    {ERROR_READ_PROTECTED, "file is read protected"},
    {ERROR_NO_MORE_ENTRIES, "no more entries in directory"},
    {ERROR_NOT_IMPLEMENTED, "function not implemented"},
    {ERROR_BUFFER_OVERFLOW, "buffer overflow"},
    {ERROR_BREAK, "***Break"},
    {ERROR_NOT_EXECUTABLE, "file is not executable"},
};

} // namespace

// Neither locks nor fills the state. Use LockedState to read or change its fields, unless the
// mutex is already held.
DosState &State() noexcept
{
    return gHolder.state;
}

// The caller owns the returned lock, and the state stays filled and guarded for as long as it
// lives. The mutex is not recursive, so a thread still holding the lock must not call this again.
// Testing initialised under the lock lets only one thread do the filling.
std::unique_lock<std::mutex> LockedState() noexcept
{
    std::unique_lock<std::mutex> guard(State().mutex);
    if (!State().initialised)
        FillState(State());
    return guard;
}

// Takes the lock and drops it at once, just to have the state filled now instead of at first use.
void DosInit() noexcept
{
    auto guard = LockedState();
}

// Stops the notifications and the reaper before taking the mutex, then empties the state under it.
// A repeated call does no harm, as tempDir is empty by then.
void DosQuit() noexcept
{
    StopNotifications();
    StopReaper();
    std::string tempDir;
    {
        std::lock_guard<std::mutex> guard(State().mutex);
        DosState &s = State();
        // The path is taken out under the lock but the tree is removed after it is released, so
        // other threads do not wait for the disk. A moved-from string has no certain content,
        // hence the clear that follows.
        tempDir = std::move(s.tempDir);
        s.tempDir.clear();
        s.ramDir.clear();
        s.initialised = false;
        s.assigns.clear();
        s.progDir.clear();
        s.envArcDir.clear();
        s.envArcMade = false;
        s.envDir.clear();
        s.currentDir.clear();
        s.localVars.clear();
    }
    if (!tempDir.empty())
        RemoveTree(tempDir);
}

int32_t IoErr() noexcept
{
    return tlsIoErr;
}

// Returns the previous code, so a caller can put it back after work that might change it.
int32_t SetIoErr(int32_t code) noexcept
{
    const int32_t old = tlsIoErr;
    tlsIoErr = code;
    return old;
}

// Only translates: neither errno nor the thread's IoErr changes. Several errors share one code, so
// the way back is not unique.
int32_t ErrnoToIoErr(int error) noexcept
{
    switch (error) {
    case ENOENT: return ERROR_OBJECT_NOT_FOUND;
    case ENOTDIR: return ERROR_DIR_NOT_FOUND;
    case EEXIST: return ERROR_OBJECT_EXISTS;
    case ENOTEMPTY: return ERROR_DIRECTORY_NOT_EMPTY;
    case EISDIR: return ERROR_OBJECT_WRONG_TYPE;
    case EACCES:
    case EPERM: return ERROR_READ_PROTECTED;
    case EROFS: return ERROR_DISK_WRITE_PROTECTED;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENOMEM: return ERROR_NO_FREE_STORE;
    case EXDEV: return ERROR_RENAME_ACROSS_DEVICES;
    case ENAMETOOLONG: return ERROR_LINE_TOO_LONG;
    case ELOOP: return ERROR_TOO_MANY_LEVELS;
    case EBUSY:
    case ETXTBSY: return ERROR_OBJECT_IN_USE;
    case EFBIG: return ERROR_OBJECT_TOO_LARGE;
    case ESPIPE:
    case EINVAL: return ERROR_SEEK_ERROR;
    case ENOEXEC: return ERROR_NOT_EXECUTABLE;
    default: return ERROR_ACTION_NOT_KNOWN;
    }
}

// Code 0 gives an empty string even with a header. An unlisted code such as 9999 reads "Error
// 9999", and a header "Copy" puts "Copy: " in front.
std::string Fault(int32_t code, std::string_view header) noexcept
{
    if (code == 0)
        return {};
    std::string text;
    for (const FaultEntry &f : kFaults) {
        if (f.code == code) {
            text = f.text;
            break;
        }
    }
    // Empty text means that no entry matched, so a table entry must not have an empty text.
    if (text.empty())
        text = "Error " + std::to_string(code);
    if (header.empty())
        return text;
    return std::string(header) + ": " + text;
}

bool PrintFault(int32_t code, std::string_view header) noexcept
{
    if (code == 0)
        return false;
    // Built as one string and written in one call, so that output from other threads does not land
    // inside the line.
    const std::string line = Fault(code, header) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
    return true;
}

// Follows the link to the running executable, so the result does not depend on how the program was
// started. If the link cannot be read, the current directory stands in.
std::string ProgramDirectory() noexcept
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::filesystem::current_path(ec).string();
    return exe.parent_path().string();
}

// The full path of the executable, not just its last part; empty when the link cannot be read.
std::string GetProgramName() noexcept
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.string();
}

// Errors are dropped, and a path that does not exist counts as done. Symbolic links inside the
// tree are removed, not followed.
void RemoveTree(const std::string &path) noexcept
{
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

DateStampValue ToDateStamp(int64_t unixSeconds, int64_t nanoseconds) noexcept
{
    // Seconds from 1970-01-01 to 1978-01-01.
    constexpr int64_t kEpochOffset = 252460800;
    std::tm local{};
    const time_t t = static_cast<time_t>(unixSeconds);
    localtime_r(&t, &local);
    // Local time is counted, so days and minutes turn over at local midnight.
    const int64_t seconds = unixSeconds + local.tm_gmtoff - kEpochOffset;
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    // Division rounds towards zero, so times before the epoch need a step back: -1 second gives
    // day 0 and rest -1, corrected to day -1 and rest 86399, which is minute 1439.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    DateStampValue v;
    v.days = static_cast<int32_t>(days);
    v.minute = static_cast<int32_t>(rest / 60);
    // Ticks count from the start of the minute, not of the second. 20000000 ns is a fiftieth of a
    // second, so half a second adds 25.
    v.tick = static_cast<int32_t>((rest % 60) * TICKS_PER_SECOND + nanoseconds / 20000000);
    return v;
}

DateStampValue DateStamp() noexcept
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return ToDateStamp(now.tv_sec, now.tv_nsec);
}

void Delay(int32_t ticks) noexcept
{
    // Widened to 64 bits first, because ticks * 1000 would overflow 32 bits above 2147483 ticks.
    // Zero or negative ticks return at once.
    if (ticks > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(int64_t{ticks} * 1000 / TICKS_PER_SECOND));
}

} // namespace dos
