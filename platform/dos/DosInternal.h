// Shared by the dos service's own units and its tests only.
#pragma once

#include "platform/dos/Dos.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace dos {

enum class AssignKind { Path, EnvArc, Env, Temp, Ram, Nil };

struct Assign {
    std::string name; // without the colon
    AssignKind kind = AssignKind::Path;
    std::string target; // for Path
};

struct NotifyState;
struct ReaperState;

// Every global of the service, under one mutex (the watcher and reaper
// records have locks of their own and are owned here so that DosQuit,
// which also runs at exit, finds them alive).
struct DosState {
    std::mutex mutex;
    bool initialised = false;
    std::vector<Assign> assigns;
    std::string progDir;
    std::string envArcDir; // made on first use
    bool envArcMade = false;
    std::string envDir; // made (and filled from ENVARC:) on first use
    std::string tempDir; // T:, mkdtemp on first use, removed by DosQuit
    std::string ramDir; // RAM:, made on first use in the runtime folder, kept
    std::string currentDir; // "" = the process's working directory
    std::map<std::string, std::string> localVars; // keys upper-cased
    NotifyState *notify = nullptr; // made by the first StartNotify
    ReaperState *reaper = nullptr; // made by the first StartProgram
};

DosState &State() noexcept;
// Takes the state's mutex and fills it when needed.
std::unique_lock<std::mutex> LockedState() noexcept;

// ResolvePath with the depth of assigns already followed.
std::string ResolveAt(std::string_view name, int depth);

// A file under ENV: or ENVARC: (a variable, a settings file) larger than
// this is refused rather than read or copied whole.
inline constexpr uint64_t kMaxEnvFileBytes = 16 * 1024 * 1024;

// OpenInputFile on a host path; followLinks false refuses a link
// (ERROR_OBJECT_WRONG_TYPE) where a copy must not reach out of its tree.
FileHandle OpenInputPath(const std::string &path, uint64_t maxBytes, uint64_t *size, bool followLinks) noexcept;

// The text a pattern without wildcards stands for ("'" escapes removed).
std::string UnescapePattern(std::string_view source);

FileLock MakeLock(std::string path, EntryType type) noexcept;
// IoErr value for an errno.
int32_t ErrnoToIoErr(int error) noexcept;
// "scheme://...": a name no volume or path resolution touches (any scheme;
// whether the player can stream it is the player's question).
bool HasUrlScheme(std::string_view name) noexcept;
// The directory the running program was started from.
std::string ProgramDirectory() noexcept;
// Removes a tree (no link followed).
void RemoveTree(const std::string &path) noexcept;
DateStampValue ToDateStamp(int64_t unixSeconds, int64_t nanoseconds) noexcept;

// Notification and the child reaper are stopped by DosQuit.
void StopNotifications() noexcept;
void StopReaper() noexcept;

} // namespace dos
