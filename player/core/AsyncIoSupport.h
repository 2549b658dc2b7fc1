// AsyncFile: the player's own file handle for decoders that read through
// callbacks and for stream recordings. One record reads a file in one of
// three ways, chosen at open: a copy of the whole file in memory, the
// asyncio service (when UseAsyncIO is set), or 64-bit stdio. Exactly one of
// stdioFile, asyncHandle and wholeFile is set. A handle is used by one
// thread at a time.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/asyncio/Asyncio.h"

struct AsyncFile {
    std::FILE *stdioFile;
    asyncio::AsyncFile *asyncHandle;
    uint64_t size;      // as examined at open; 0 for write handles
    uint8_t *wholeFile; // a DebugAllocVec block in whole-file mode
    uint64_t position;  // whole-file mode only
};

// Set at start-up when the AsyncIO setting is on and the asyncio service
// can be had; read by every open.
extern std::atomic<uint16_t> UseAsyncIO;

// Whole-file mode is kept below this size; larger files are buffered.
inline constexpr uint64_t kWholeFileLimit = uint64_t{1} << 32;
// The buffer of the buffered fallback of whole-file mode.
inline constexpr uint32_t kFallbackBufferSize = 262144;

// bufferSize 0 asks for whole-file mode, which falls back to buffered mode
// (262144 bytes) for an empty or unexaminable file, one of 4 GiB or more,
// or when memory or the file fails. Buffered mode uses asyncio with the
// buffer size when UseAsyncIO is set, else stdio. Null on failure, with
// nothing left open.
[[nodiscard]] AsyncFile *OpenAsyncFile(const char *name, uint32_t bufferSize) noexcept;

// Creates or empties the file: asyncio with the buffer when UseAsyncIO is
// set, else stdio.
[[nodiscard]] AsyncFile *OpenAsyncFileWrite(const char *name, uint32_t bufferSize) noexcept;

// Bytes delivered (fewer at the end, 0 there), or -1 for an asyncio error.
[[nodiscard]] int64_t ReadAsyncFile(void *buffer, size_t count, AsyncFile *file) noexcept;

// Bytes written, or -1 (asyncio) / a short count (stdio) on failure.
[[nodiscard]] int64_t WriteAsyncFile(const void *buffer, size_t count, AsyncFile *file) noexcept;

// Origin 0 from the start, 1 from the position, 2 from the end. Returns 0,
// or non-zero with the position unchanged. Whole-file mode: a target before
// the start fails; past the end is allowed and reads nothing. asyncio mode
// passes the low 32 bits of the offset.
[[nodiscard]] int SeekAsyncFile(int64_t offset, int origin, AsyncFile *file) noexcept;

// The 64-bit position (-1 when asyncio cannot tell it).
[[nodiscard]] int64_t TellAsyncFile(AsyncFile *file) noexcept;

[[nodiscard]] uint64_t AsyncFileSize(const AsyncFile *file) noexcept;

// Frees the copy or closes the file, then the record. Null is ignored.
void CloseAsyncFile(AsyncFile *file) noexcept;
