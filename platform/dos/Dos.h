// The dos service: names, files, locks, patterns, variables, arguments and
// program start, over POSIX.
//
// Names are Linux paths; a leading "/" is the root (never "parent"). A
// leading "NAME:" is looked up in the assign table (case-insensitively):
//   PROGDIR:  the directory of the running program
//   ENVARC:   $XDG_CONFIG_HOME/tarnvale (default ~/.config/tarnvale)
//   ENV:      $XDG_RUNTIME_DIR/tarnvale/env (else a private 0700 directory
//             under $TMPDIR for the user); filled from ENVARC: when made
//   T:, RAM:  one private directory (mode 0700) removed by DosQuit
//   NIL:      /dev/null
//   SYS:      the program's directory; REXX: ENVARC:rexx;
//   tbimages: SYS:Prefs/Presets/tbimages
// TARNVALE_ASSIGNS ("NAME=dir;NAME=dir") adds entries or replaces them.
// "scheme://..." (a URL) is never a volume.
//
// Every call may be made from any thread. Failures set the calling thread's
// IoErr() to an AmigaDOS error number.
#pragma once

#include "platform/exec/Exec.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dos {

// ---- State --------------------------------------------------------------

// Reads the environment (XDG_*, TMPDIR, TARNVALE_ASSIGNS) and builds the
// assign table. Other calls do this on first use; tests call DosQuit and
// then DosInit after changing the environment.
void DosInit() noexcept;
// Ends notifications, removes the private T:/RAM: directory and forgets
// the assign table and local variables.
void DosQuit() noexcept;

// ---- Errors -------------------------------------------------------------

inline constexpr int32_t ERROR_NO_FREE_STORE = 103;
inline constexpr int32_t ERROR_BAD_TEMPLATE = 114;
inline constexpr int32_t ERROR_BAD_NUMBER = 115;
inline constexpr int32_t ERROR_REQUIRED_ARG_MISSING = 116;
inline constexpr int32_t ERROR_KEY_NEEDS_ARG = 117;
inline constexpr int32_t ERROR_TOO_MANY_ARGS = 118;
inline constexpr int32_t ERROR_UNMATCHED_QUOTES = 119;
inline constexpr int32_t ERROR_LINE_TOO_LONG = 120;
inline constexpr int32_t ERROR_FILE_NOT_OBJECT = 121;
inline constexpr int32_t ERROR_OBJECT_IN_USE = 202;
inline constexpr int32_t ERROR_OBJECT_EXISTS = 203;
inline constexpr int32_t ERROR_DIR_NOT_FOUND = 204;
inline constexpr int32_t ERROR_OBJECT_NOT_FOUND = 205;
inline constexpr int32_t ERROR_OBJECT_TOO_LARGE = 207;
inline constexpr int32_t ERROR_ACTION_NOT_KNOWN = 209;
inline constexpr int32_t ERROR_INVALID_COMPONENT_NAME = 210;
inline constexpr int32_t ERROR_INVALID_LOCK = 211;
inline constexpr int32_t ERROR_OBJECT_WRONG_TYPE = 212;
inline constexpr int32_t ERROR_DISK_WRITE_PROTECTED = 214;
inline constexpr int32_t ERROR_RENAME_ACROSS_DEVICES = 215;
inline constexpr int32_t ERROR_DIRECTORY_NOT_EMPTY = 216;
inline constexpr int32_t ERROR_TOO_MANY_LEVELS = 217;
inline constexpr int32_t ERROR_DEVICE_NOT_MOUNTED = 218;
inline constexpr int32_t ERROR_SEEK_ERROR = 219;
inline constexpr int32_t ERROR_DISK_FULL = 221;
inline constexpr int32_t ERROR_DELETE_PROTECTED = 222;
inline constexpr int32_t ERROR_WRITE_PROTECTED = 223;
inline constexpr int32_t ERROR_READ_PROTECTED = 224;
inline constexpr int32_t ERROR_NO_MORE_ENTRIES = 232;
inline constexpr int32_t ERROR_NOT_IMPLEMENTED = 236;
inline constexpr int32_t ERROR_BUFFER_OVERFLOW = 303;
inline constexpr int32_t ERROR_BREAK = 304;
inline constexpr int32_t ERROR_NOT_EXECUTABLE = 305;

// The calling thread's last error (0 when none was set).
[[nodiscard]] int32_t IoErr() noexcept;
// Sets it and returns the previous value.
int32_t SetIoErr(int32_t code) noexcept;

// "header: text" for code ("text" with an empty header); an unknown code
// gives "Error <code>". Code 0 gives "".
[[nodiscard]] std::string Fault(int32_t code, std::string_view header) noexcept;
// Writes Fault(code, header) and a line feed to standard error; returns
// false for code 0 (nothing written).
bool PrintFault(int32_t code, std::string_view header) noexcept;

// ---- Names and assigns ---------------------------------------------------

// The Linux path for an Amiga-style name: the volume part is resolved
// through the assign table (case-insensitively, assigns may point at other
// assigns), a relative name is taken against CurrentDir() when one was set.
// A URL comes back unchanged. Returns "" and sets IoErr
// (ERROR_DEVICE_NOT_MOUNTED) for an unknown volume or a volume that cannot
// be made (ENV:, T:). ENV:, ENVARC: and T: directories are made on first use.
[[nodiscard]] std::string ResolvePath(std::string_view name) noexcept;

// True when name ("tbimages" or "tbimages:") is in the assign table.
[[nodiscard]] bool FindAssign(std::string_view name) noexcept;
// Points name at target (an Amiga-style name or a Linux path); an empty
// target removes the assign. Resolution happens at use, so AssignLate is
// the same operation.
bool AssignPath(std::string_view name, std::string_view target) noexcept;
bool AssignLate(std::string_view name, std::string_view target) noexcept;

// Joins name onto dir in place. A name containing ':' or starting with "/"
// is absolute and replaces dir; otherwise a "/" is put between unless dir
// is empty or ends in ":" or "/". Returns false, with dir unchanged, when
// the result plus its NUL would not fit in size bytes.
[[nodiscard]] bool AddPart(std::string &dir, std::string_view name, size_t size) noexcept;
// The same on a NUL-terminated buffer of size bytes.
[[nodiscard]] bool AddPart(char *dir, std::string_view name, size_t size) noexcept;
// The part after the last "/" or ":" ("" for "dir/" and "vol:").
[[nodiscard]] std::string_view FilePart(std::string_view path) noexcept;
// The part before FilePart, without the separating "/"; keeps "vol:" and a
// leading root "/" ("/a" -> "/", "vol:a" -> "vol:", "a" -> "").
[[nodiscard]] std::string_view PathPart(std::string_view path) noexcept;

// ---- Files ---------------------------------------------------------------

inline constexpr int32_t MODE_READWRITE = 1004; // existing or new, not cut
inline constexpr int32_t MODE_OLDFILE = 1005;   // existing, read only
inline constexpr int32_t MODE_NEWFILE = 1006;   // new or cut to 0, read and write

inline constexpr int32_t OFFSET_BEGINNING = -1;
inline constexpr int32_t OFFSET_CURRENT = 0;
inline constexpr int32_t OFFSET_END = 1;

// An open file; closes on destruction. Moved, never copied.
class FileHandle {
public:
    FileHandle() noexcept = default;
    explicit FileHandle(int fd) noexcept : fd_(fd) {}
    FileHandle(FileHandle &&other) noexcept : fd_(other.Release()) {}
    FileHandle &operator=(FileHandle &&other) noexcept;
    FileHandle(const FileHandle &) = delete;
    FileHandle &operator=(const FileHandle &) = delete;
    ~FileHandle();

    explicit operator bool() const noexcept { return fd_ >= 0; }
    int Fd() const noexcept { return fd_; }
    int Release() noexcept
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

// Opens name in mode (MODE_*). "NIL:" gives a null device handle. A drawer
// fails with ERROR_OBJECT_WRONG_TYPE, a missing file with
// ERROR_OBJECT_NOT_FOUND.
[[nodiscard]] FileHandle Open(std::string_view name, int32_t mode) noexcept;
// Closes the handle (it becomes empty); false when the close reported an
// error (data may be lost).
bool Close(FileHandle &file) noexcept;
// Bytes read (0 at the end) or -1.
[[nodiscard]] int64_t Read(const FileHandle &file, void *buffer, size_t length) noexcept;
// Bytes written (all of them unless an error stopped it) or -1.
[[nodiscard]] int64_t Write(const FileHandle &file, const void *buffer, size_t length) noexcept;
// Moves to offset from mode (OFFSET_*); returns the previous position or -1.
int64_t Seek(const FileHandle &file, int64_t offset, int32_t mode) noexcept;

// Deletes a file or an empty drawer.
[[nodiscard]] bool DeleteFile(std::string_view name) noexcept;
// Renames; fails with ERROR_OBJECT_EXISTS when newName exists.
[[nodiscard]] bool Rename(std::string_view oldName, std::string_view newName) noexcept;

// ---- Locks and examining -------------------------------------------------

inline constexpr int32_t SHARED_LOCK = -2;
inline constexpr int32_t EXCLUSIVE_LOCK = -1;
inline constexpr int32_t ACCESS_READ = SHARED_LOCK;
inline constexpr int32_t ACCESS_WRITE = EXCLUSIVE_LOCK;

enum class EntryType { File, Drawer, Other };

// A lock on an existing file or drawer: its canonical path at the time it
// was taken. Locks are never exclusive here.
class FileLock {
public:
    FileLock() noexcept = default;
    explicit operator bool() const noexcept { return !path_.empty(); }
    const std::string &Path() const noexcept { return path_; }
    EntryType Type() const noexcept { return type_; }

private:
    friend FileLock MakeLock(std::string path, EntryType type) noexcept;
    std::string path_;
    EntryType type_ = EntryType::Other;
};

[[nodiscard]] FileLock Lock(std::string_view name, int32_t mode) noexcept;
void UnLock(FileLock &lock) noexcept;
[[nodiscard]] FileLock DupLock(const FileLock &lock) noexcept;
// The drawer holding the object; an empty lock for "/" (IoErr 0) or on failure.
[[nodiscard]] FileLock ParentDir(const FileLock &lock) noexcept;
// Makes a drawer and returns a lock on it.
[[nodiscard]] FileLock CreateDir(std::string_view name) noexcept;
// The full path of the lock into buffer (size bytes with the NUL); false
// (ERROR_LINE_TOO_LONG) when it does not fit.
[[nodiscard]] bool NameFromLock(const FileLock &lock, char *buffer, size_t size) noexcept;
[[nodiscard]] std::string NameFromLock(const FileLock &lock) noexcept;
// Makes lock the current directory for relative names (an empty lock
// goes back to the process's working directory) and returns the previous.
FileLock CurrentDir(FileLock lock) noexcept;
// The current directory's full name.
[[nodiscard]] std::string GetCurrentDirName() noexcept;

// The timestamp of AmigaDOS: days since 1 January 1978, minutes in the day,
// ticks (1/50 s) in the minute.
struct DateStampValue {
    int32_t days = 0;
    int32_t minute = 0;
    int32_t tick = 0;
};

struct ExamineData {
    std::string name; // the file part
    EntryType type = EntryType::Other;
    uint64_t size = 0;
    DateStampValue date;
    int64_t modifiedSeconds = 0; // Unix time of the last change
};

// Examines a name (links followed) or a lock.
[[nodiscard]] std::optional<ExamineData> ExamineObject(std::string_view name) noexcept;
[[nodiscard]] std::optional<ExamineData> ExamineObject(const FileLock &lock) noexcept;
// The entries of a drawer ("." and ".." left out), sorted by name. Empty
// optional when the drawer cannot be read.
[[nodiscard]] std::optional<std::vector<ExamineData>> ExamineDir(std::string_view name) noexcept;

// ---- Patterns ------------------------------------------------------------

// A parsed AmigaDOS wildcard pattern: #? any text, ? one character, #x any
// number of x, (a|b) alternatives, ~x anything x does not match, [a-z] and
// [~a-z] classes, % nothing, 'x the character x.
struct PatternNode {
    enum class Kind { Char, Any, Class, Repeat, Group, Not, Empty };
    Kind kind = Kind::Empty;
    char c = 0;                                    // Char
    bool negated = false;                          // Class
    std::vector<std::pair<char, char>> ranges;     // Class
    std::vector<std::vector<PatternNode>> groups;  // Repeat/Not: one; Group: each alternative
};
struct PatternProgram; // the tree made ready for matching, once per parse
struct Pattern {
    std::vector<std::vector<PatternNode>> alternatives; // top level "a|b"
    bool noCase = false;
    bool parsed = false;
    std::shared_ptr<const PatternProgram> program;
};

// Return 1 when the source has wildcards, 0 when it matches only itself,
// -1 on a syntax error (IoErr ERROR_BAD_TEMPLATE; out is left unparsed).
[[nodiscard]] int32_t ParsePattern(std::string_view source, Pattern &out) noexcept;
[[nodiscard]] int32_t ParsePatternNoCase(std::string_view source, Pattern &out) noexcept;
// Whole-string match. The NoCase form (or a pattern parsed NoCase) ignores
// ASCII case. An unparsed pattern matches nothing.
[[nodiscard]] bool MatchPattern(const Pattern &pattern, std::string_view text) noexcept;
[[nodiscard]] bool MatchPatternNoCase(const Pattern &pattern, std::string_view text) noexcept;

// A pattern search over "dir/pattern" (wildcards allowed in any component,
// case ignored; a literal component is found whatever its case when the
// exact name does not exist). Each match gives its full name as built from
// the given directory part, and its examination. Matches come sorted.
struct AnchorPath {
    std::string fullName;
    ExamineData info;
    std::vector<std::string> matches; // internal
    size_t next = 0;                  // internal
};
// 0 with the first match in anchor, or an error (ERROR_OBJECT_NOT_FOUND
// when nothing matches, ERROR_BAD_TEMPLATE for a bad pattern).
[[nodiscard]] int32_t MatchFirst(std::string_view pattern, AnchorPath &anchor) noexcept;
// 0 with the next match, or ERROR_NO_MORE_ENTRIES.
[[nodiscard]] int32_t MatchNext(AnchorPath &anchor) noexcept;
void MatchEnd(AnchorPath &anchor) noexcept;

// ---- Variables -----------------------------------------------------------

inline constexpr uint32_t GVF_GLOBAL_ONLY = 0x100;
inline constexpr uint32_t GVF_LOCAL_ONLY = 0x200;
inline constexpr uint32_t GVF_BINARY_VAR = 0x400;
inline constexpr uint32_t GVF_DONT_NULL_TERM = 0x800;
inline constexpr uint32_t GVF_SAVE_VAR = 0x1000;

// Local variables live in this program; global ones are files under ENV:
// (names may hold "/", never "..", ":" or a leading "/"). Flags 0 looks
// local then global. A text variable ends at its first line feed unless
// GVF_BINARY_VAR. The value is cut to size - 1 and NUL-terminated; returns
// the characters stored, or -1 (IoErr ERROR_OBJECT_NOT_FOUND). IoErr holds
// the full length after success.
[[nodiscard]] int32_t GetVar(std::string_view name, char *buffer, int32_t size, uint32_t flags) noexcept;
[[nodiscard]] std::optional<std::string> GetVar(std::string_view name, uint32_t flags) noexcept;
// Sets a variable (global unless GVF_LOCAL_ONLY); GVF_SAVE_VAR also writes
// it under ENVARC:. Files are replaced whole (write then rename).
[[nodiscard]] bool SetVar(std::string_view name, std::string_view value, uint32_t flags) noexcept;
// Deletes it; GVF_SAVE_VAR also deletes the ENVARC: copy.
bool DeleteVar(std::string_view name, uint32_t flags) noexcept;

// ---- Notification --------------------------------------------------------

inline constexpr uint32_t NRF_SEND_MESSAGE = 1u << 0;
inline constexpr uint32_t NRF_SEND_SIGNAL = 1u << 1;
inline constexpr uint32_t NOTIFY_CLASS = 0x40000000;
inline constexpr uint16_t NOTIFY_CODE = 0x1234;

// What to watch and whom to tell. The caller owns it and keeps it alive
// (and unmoved) from StartNotify until EndNotify.
struct NotifyRequest {
    std::string nr_Name;              // the file (Amiga-style or Linux name)
    uintptr_t nr_UserData = 0;        // handed back in each message
    uint32_t nr_Flags = 0;            // NRF_SEND_MESSAGE or NRF_SEND_SIGNAL
    exec::MsgPort *nr_Port = nullptr; // NRF_SEND_MESSAGE
    exec::Task *nr_Task = nullptr;    // NRF_SEND_SIGNAL
    uint8_t nr_SignalNum = 0;         // NRF_SEND_SIGNAL
    bool active = false;              // the service's own
};

// Put on nr_Port for each change; the receiver replies it (ReplyMsg), which
// frees it.
struct NotifyMessage : exec::Message {
    uint32_t nm_Class = NOTIFY_CLASS;
    uint16_t nm_Code = NOTIFY_CODE;
    NotifyRequest *nm_NReq = nullptr;
    uintptr_t nm_UserData = 0; // a copy of nm_NReq->nr_UserData
};

// Watches the file's drawer, so that a write in place (on close), a save by
// rename onto the name, and a delete or rename away are all seen. One
// watcher thread serves every request. False (IoErr set) when the drawer
// does not exist, the request is already active or has no target.
[[nodiscard]] bool StartNotify(NotifyRequest *request) noexcept;
// Stops the request. When it returns, no message for it arrives any more:
// messages still queued on nr_Port and not yet taken are removed and freed.
void EndNotify(NotifyRequest *request) noexcept;

// ---- Arguments -----------------------------------------------------------

// One template entry's result.
struct ArgValue {
    bool given = false;             // appeared on the line (or /M got any)
    std::string text;               // plain, /K, /A, /F values
    bool on = false;                // /S
    int32_t number = 0;             // /N
    std::vector<std::string> list;  // /M
    std::vector<int32_t> numbers;   // /M/N
};

// The parsed arguments, one value per template entry in template order.
// Owns every string; FreeArgs or destruction releases them.
struct RDArgs {
    struct Item {
        std::vector<std::string> names; // "AQ", "AutoQuit"
        bool always = false, keyword = false, isSwitch = false;
        bool isNumber = false, multi = false, rest = false;
    };
    std::vector<Item> items;
    std::vector<ArgValue> values;

    // Accessors by template position; null/false/empty when not given.
    const char *Text(size_t index) const noexcept;
    bool Switch(size_t index) const noexcept;
    const int32_t *Number(size_t index) const noexcept;
    const std::vector<std::string> &Multi(size_t index) const noexcept;
    // Template position of a keyword (any alias, any case) or -1.
    int Find(std::string_view keyword) const noexcept;
};

// Parses an argument line (as a shell, ARexx or a tool type gives it; it
// ends at the first line feed) against a template such as
// "Name/M,UNIT=AhiUnit/K,AQ=AutoQuit/S". Quoted items may hold blanks and
// the escapes *" *N *E **. On failure returns nothing and sets IoErr
// (114-120).
[[nodiscard]] std::optional<RDArgs> ReadArgs(std::string_view tmpl, std::string_view line) noexcept;
// The same over an argument vector already split by a shell: each element
// is one item, taken literally (no quotes, no escapes); "KEY=value" in one
// element still names a keyword.
[[nodiscard]] std::optional<RDArgs> ReadArgs(std::string_view tmpl, std::span<const std::string> argv) noexcept;
void FreeArgs(RDArgs &args) noexcept;

// ---- Programs and time ---------------------------------------------------

enum class ProgramOutput { Nil, Inherit };

// Starts argv[0] with the arguments unchanged (no shell): a name with ":"
// or "/" goes through ResolvePath, a bare name is searched in PATH.
// Standard input is NIL:, standard output NIL: or the caller's, standard
// error the caller's. Returns at once; the child is reaped when it ends.
// False (with IoErr) when it could not be started.
[[nodiscard]] bool StartProgram(std::span<const std::string> argv, ProgramOutput output = ProgramOutput::Nil) noexcept;
// Starts and waits; the exit code, 128+signal when killed, -1 when it
// could not be started.
[[nodiscard]] int32_t RunProgram(std::span<const std::string> argv, ProgramOutput output = ProgramOutput::Nil) noexcept;

// The running program's own full path (for a restart), "" when unknown.
[[nodiscard]] std::string GetProgramName() noexcept;

inline constexpr int32_t TICKS_PER_SECOND = 50;
// Sleeps ticks fiftieths of a second.
void Delay(int32_t ticks) noexcept;
// The current time (local time zone) as a DateStampValue.
[[nodiscard]] DateStampValue DateStamp() noexcept;

} // namespace dos
