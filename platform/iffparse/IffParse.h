// A small IFF reader: FORM, LIST, CAT and PROP groups with their chunks,
// read from a stdio stream or from memory.
//
// The shape is the classic one: allocate a handle, give it a stream, open
// it for reading, declare the chunks of interest (property, collection and
// stop chunks, stop-on-exit groups) and call ParseIFF. In IFFPARSE_SCAN mode
// ParseIFF walks until a stop chunk is entered (0; read it with
// ReadChunkBytes), a stop-on-exit group is left (IFFERR_EOC) or the stream
// ends (IFFERR_EOF). IFFPARSE_STEP returns 0 on entering and IFFERR_EOC on
// leaving every chunk. Properties and collections are kept per group and
// found with FindProp/FindCollection while their group is open (also right
// after IFFERR_EOC for it). A damaged stream gives IFFERR_MANGLED or
// IFFERR_SYNTAX, a stream that is no IFF IFFERR_NOTIFF; nothing is read
// outside the stated sizes. A handle is used by one thread at a time.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>

namespace iffparse {

[[nodiscard]] constexpr uint32_t MakeId(char a, char b, char c, char d) noexcept
{
    return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
           uint32_t(uint8_t(d));
}

inline constexpr uint32_t ID_FORM = MakeId('F', 'O', 'R', 'M');
inline constexpr uint32_t ID_LIST = MakeId('L', 'I', 'S', 'T');
inline constexpr uint32_t ID_CAT = MakeId('C', 'A', 'T', ' ');
inline constexpr uint32_t ID_PROP = MakeId('P', 'R', 'O', 'P');
inline constexpr uint32_t ID_NULL = MakeId(' ', ' ', ' ', ' ');

// ParseIFF results besides 0.
inline constexpr int32_t IFFERR_EOF = -1;
inline constexpr int32_t IFFERR_EOC = -2;
inline constexpr int32_t IFFERR_NOSCOPE = -3;
inline constexpr int32_t IFFERR_NOMEM = -4;
inline constexpr int32_t IFFERR_READ = -5;
inline constexpr int32_t IFFERR_SEEK = -7;
inline constexpr int32_t IFFERR_MANGLED = -8;
inline constexpr int32_t IFFERR_SYNTAX = -9;
inline constexpr int32_t IFFERR_NOTIFF = -10;

inline constexpr int32_t IFFPARSE_SCAN = 0;
inline constexpr int32_t IFFPARSE_STEP = 1;

inline constexpr int32_t IFFF_READ = 0;

struct IffHandle;

// The chunk being read: its id, the type of its group (for a group chunk,
// the group's own type), its size and how much of it has been read.
struct ContextNode {
    uint32_t id;
    uint32_t type;
    uint32_t size;
    uint32_t scan;
};

struct StoredProperty {
    uint32_t size;
    const void *data;
};

// Items of a collection, the most recent first.
struct CollectionItem {
    const CollectionItem *next;
    uint32_t size;
    const void *data;
};

[[nodiscard]] IffHandle *AllocIFF() noexcept;
void FreeIFF(IffHandle *iff) noexcept;

// The stream: a stdio file the caller opened (and closes after CloseIFF),
// or bytes the caller keeps alive until CloseIFF.
void InitIFFasStdio(IffHandle *iff, std::FILE *file) noexcept;
void InitIFFasMemory(IffHandle *iff, std::span<const uint8_t> bytes) noexcept;

// Only reading is offered. Returns 0 or an IFFERR_ value.
[[nodiscard]] int32_t OpenIFF(IffHandle *iff, int32_t mode) noexcept;
void CloseIFF(IffHandle *iff) noexcept;

// Declarations; each returns 0 or IFFERR_NOMEM.
int32_t PropChunk(IffHandle *iff, uint32_t type, uint32_t id) noexcept;
int32_t CollectionChunk(IffHandle *iff, uint32_t type, uint32_t id) noexcept;
int32_t StopChunk(IffHandle *iff, uint32_t type, uint32_t id) noexcept;
int32_t StopOnExit(IffHandle *iff, uint32_t type, uint32_t id) noexcept;

[[nodiscard]] int32_t ParseIFF(IffHandle *iff, int32_t mode) noexcept;

// The innermost open chunk, or null.
[[nodiscard]] const ContextNode *CurrentChunk(const IffHandle *iff) noexcept;

// Reads from the current chunk, never past its end. Returns the bytes read
// (0 at the end of the chunk) or an IFFERR_ value.
[[nodiscard]] int32_t ReadChunkBytes(IffHandle *iff, void *buffer, int32_t count) noexcept;

// The nearest property (innermost group outwards), or null.
[[nodiscard]] const StoredProperty *FindProp(const IffHandle *iff, uint32_t type, uint32_t id) noexcept;
// The collection of the nearest group that has one, or null.
[[nodiscard]] const CollectionItem *FindCollection(const IffHandle *iff, uint32_t type, uint32_t id) noexcept;

// Closes and frees on scope exit.
struct IffDeleter {
    void operator()(IffHandle *iff) const noexcept
    {
        CloseIFF(iff);
        FreeIFF(iff);
    }
};
using IffPtr = std::unique_ptr<IffHandle, IffDeleter>;

} // namespace iffparse
