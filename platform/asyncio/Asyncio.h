// Buffered file reading and writing with a background worker per file.
//
// The buffer given at open is split in two halves. Reading: while the
// caller takes bytes from one half, the worker reads the next part of the
// file into the other (read-ahead). Writing: while the worker writes one
// full half, the caller fills the other. Positions are 32-bit as the
// callers pass them; a position that does not fit fails with -1. A handle
// is used by one thread at a time; different handles are independent.
#pragma once

#include <cstdint>

namespace asyncio {

struct AsyncFile;

// Open modes.
inline constexpr int32_t MODE_READ = 0;
inline constexpr int32_t MODE_WRITE = 1;  // created or emptied
inline constexpr int32_t MODE_APPEND = 2; // created or continued at its end

// Seek origins.
inline constexpr int32_t MODE_START = -1;
inline constexpr int32_t MODE_CURRENT = 0;
inline constexpr int32_t MODE_END = 1;

// The service as an optional library: "asyncio.library" version 50 with
// its "main" interface, for OpenLibrary/GetInterface. Start-up registers it.
inline constexpr const char *kLibraryName = "asyncio.library";
inline constexpr uint16_t kLibraryVersion = 50;
bool RegisterAsyncioLibrary() noexcept;

// Names go through the dos assign table (a volume such as "T:" works).
// Null when the file cannot be opened, the mode is unknown or bufferSize
// is not positive.
[[nodiscard]] AsyncFile *OpenAsync(const char *name, int32_t mode, int32_t bufferSize) noexcept;

// Writes what is buffered, stops the worker and closes. Returns 0, or -1
// when a write failed (the file is closed all the same). Null gives -1.
int32_t CloseAsync(AsyncFile *file) noexcept;

// Bytes delivered: fewer than asked at the end of the file, 0 at its end,
// -1 on a read error or for a write handle.
[[nodiscard]] int32_t ReadAsync(AsyncFile *file, void *buffer, int32_t count) noexcept;

// count on success, -1 when this or an earlier write failed or for a read
// handle.
[[nodiscard]] int32_t WriteAsync(AsyncFile *file, const void *buffer, int32_t count) noexcept;

// Moves to position relative to the origin and returns the previous
// position, or -1 (position unchanged) for a bad origin or a target before
// the start or beyond 2 GiB. Seeking past the end is allowed; reads there
// deliver 0. SeekAsync(file, 0, MODE_CURRENT) tells the position.
[[nodiscard]] int32_t SeekAsync(AsyncFile *file, int32_t position, int32_t mode) noexcept;

} // namespace asyncio
