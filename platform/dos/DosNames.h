// State, errors, names and assigns (part of Dos.h).
#pragma once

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
// Ends notifications, removes the private T: directory and forgets the
// assign table and local variables (RAM: stays).
void DosQuit() noexcept;
// Removes the T: directories that killed runs left in the temporary
// drawer: only folders (not links) of the calling user named
// "tarnvale-t-<pid>-XXXXXX" whose process is gone. The number removed.
int RemoveStaleTempFolders() noexcept;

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

} // namespace dos
