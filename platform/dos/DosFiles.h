// Files, locks, examining and patterns (part of Dos.h).
#pragma once

#include "platform/dos/DosNames.h"

namespace dos {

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

// ---- Files named by outside input ----------------------------------------

// Opens for reading a file whose name came from outside (a list, a skin, a
// drop, a command, a drawer's contents), only when it is a regular file
// (links followed) of at most maxBytes. Nothing here waits: a FIFO without
// a writer is opened without blocking and refused, as are devices, sockets
// and drawers (ERROR_OBJECT_WRONG_TYPE), a larger file
// (ERROR_OBJECT_TOO_LARGE) and a missing one (ERROR_OBJECT_NOT_FOUND). Type
// and size are those of the opened descriptor, so a name swapped after
// someone looked at it gains nothing. The handle then reads as Open's do;
// size, when given, receives the file's size at the open.
[[nodiscard]] FileHandle OpenInputFile(std::string_view name, uint64_t maxBytes,
                                       uint64_t *size = nullptr) noexcept;
// The whole of such a file; nothing when OpenInputFile refuses it or a read
// fails. A file that changes while read gives at most its size at the open.
[[nodiscard]] std::optional<std::vector<uint8_t>> ReadInputFile(std::string_view name, uint64_t maxBytes) noexcept;
// Settings and state files (ENV:, ENVARC:, catalogs, a program's own
// settings) are opened the same way: a FIFO or a device put there must not
// hold a program that reads it at start or on a change.
//
// Why such a name was refused, for a message: "<path> is a FIFO, not a plain
// file", "<path> is too large (N bytes)", else the fault text; code is the
// IoErr the refusal set. Empty for a missing name (nothing to tell).
[[nodiscard]] std::string InputRefusal(std::string_view name, int32_t code) noexcept;
// Tells it on stderr as "<program>: <InputRefusal>, and was not read"; false
// (nothing told) for a missing name.
bool TellInputRefusal(std::string_view program, std::string_view name, int32_t code) noexcept;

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

} // namespace dos
