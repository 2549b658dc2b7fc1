// Guarded allocation and guarded string copies.
//
// Every block carries a 32-byte header (magic, the allocating unit's name,
// line and size) in front of the caller's data and the bytes DE AD BE EF
// directly behind it, so a block takes size + 36 bytes. Releasing a block
// checks both and prints a warning on stdout naming the releasing and the
// allocating place; the block is released all the same. Two families exist
// and must not be mixed: DebugAllocVec/DebugFreeVec and DebugMalloc/DebugFree.
// All functions may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kDebugBlockMagic = 0x410C8A5E;
inline constexpr size_t kDebugHeaderSize = 32;
inline constexpr size_t kDebugTrailerSize = 4;
inline constexpr size_t kDebugNameSize = 20;

// The header as it lies in front of the data; no padding.
struct DebugBlockHeader {
    uint32_t magic;
    char name[kDebugNameSize];
    int32_t line;
    uint32_t size;
};
static_assert(sizeof(DebugBlockHeader) == kDebugHeaderSize);

// A cleared block of `size` bytes of the given exec memory type
// (MEMF_SHARED or MEMF_PRIVATE), or null when memory is short (no message).
[[nodiscard]] void *DebugAllocVec(uint32_t size, uint32_t memType, const char *name, int32_t line) noexcept;

// Releases a block of DebugAllocVec. Null is ignored silently. Prints
// "Corrupted header" when the magic is damaged and "Buffer overflow" when the
// trailer is. A pointer that is no live block of this family is reported as
// a corrupted header and left alone, since releasing it could only do harm.
void DebugFreeVec(void *data, const char *name, int32_t line) noexcept;

// The same over malloc/free; the data is not cleared.
[[nodiscard]] void *DebugMalloc(uint32_t size, const char *name, int32_t line) noexcept;
void DebugFree(void *data, const char *name, int32_t line) noexcept;

// Strlcpy/Strlcat with a look-ahead: when the destination lies in a live
// guarded block that ends before the stated size, a warning names the stated
// size and the real end, and the copy is limited to the real end. Other
// destinations are copied as stated. Returns what Strlcpy/Strlcat return
// (the source length, or the attempted total), so truncation stays visible.
size_t DebugStrlcpy(char *dst, const char *src, long size, const char *name, int32_t line) noexcept;
size_t DebugStrlcat(char *dst, const char *src, long size, const char *name, int32_t line) noexcept;
