// Whole-file reads and safe replacing writes of the configuration files,
// shared by the player and Tarnvale-Prefs. Names may start with an assign
// (ENV:, ENVARC:, PROGDIR:).
#pragma once

#include <string>
#include <string_view>

// Reads a whole regular file of at most kConfigMaxFileSize bytes, never
// waiting on what the name is (dos::ReadInputFile). False for a missing or
// unreadable file or a URL, and, with a message on stderr, for a larger
// file, a FIFO, a device or a folder.
[[nodiscard]] bool ReadConfigBytes(std::string_view name, std::string &bytes) noexcept;

// Writes bytes to a new file in the same drawer and renames it over the
// name, so the old file stays whole until the new one is complete. False,
// with the old file untouched and no temporary file left, on any failure.
[[nodiscard]] bool WriteFileReplacing(std::string_view name, std::string_view bytes) noexcept;

// Removes the temporary files that writes of name left beside it when their
// program was killed before the rename (those of a process that no longer
// runs); those of a running program stay.
void RemoveStaleTempFiles(std::string_view name) noexcept;
