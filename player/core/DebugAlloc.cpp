#include "player/core/DebugAlloc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/exec/ExecSemaphores.h"
#include "platform/utility/Utility.h"

namespace {

constexpr unsigned char kTrailer[kDebugTrailerSize] = {0xDE, 0xAD, 0xBE, 0xEF};

enum class Family { Vec, Malloc };

struct LiveBlock {
    uint32_t size;
    Family family;
};

// Live blocks by data address. Reading a header or a trailer is only safe
// for memory we made, so every check asks here first; it also gives the
// true size when the header has been overwritten.
struct DebugAllocState {
    std::mutex lock;
    std::map<uintptr_t, LiveBlock> blocks;
};

DebugAllocState &State() noexcept
{
    // Never destroyed: blocks may still be released while statics go away.
    static DebugAllocState *state = new DebugAllocState;
    return *state;
}

const char *FamilyName(Family family) noexcept
{
    switch (family) {
    case Family::Vec:
        return "FreeVec()";
    case Family::Malloc:
        return "free()";
    }
    return "";
}

void *MakeBlock(void *raw, uint32_t size, const char *name, int32_t line, Family family) noexcept
{
    if (raw == nullptr)
        return nullptr;
    auto *bytes = static_cast<unsigned char *>(raw);
    DebugBlockHeader header{};
    header.magic = kDebugBlockMagic;
    // A bounded copy of 20 bytes whose last byte is then cleared: 19 kept.
    if (name != nullptr)
        std::memcpy(header.name, name, strnlen(name, kDebugNameSize));
    header.name[kDebugNameSize - 1] = '\0';
    header.line = line;
    header.size = size;
    std::memcpy(bytes, &header, sizeof header);
    unsigned char *data = bytes + kDebugHeaderSize;
    for (size_t i = 0; i < kDebugTrailerSize; ++i)
        data[size + i] = kTrailer[i];
    {
        auto &state = State();
        std::lock_guard guard(state.lock);
        state.blocks[reinterpret_cast<uintptr_t>(data)] = LiveBlock{size, family};
    }
    return data;
}

// Checks a block about to be released and reports what is wrong. Returns
// false when the pointer is no live block of the family, which must then
// not be released at all.
bool CheckBlock(void *data, const char *name, int32_t line, Family family) noexcept
{
    const char *releaser = name != nullptr ? name : "";
    LiveBlock block{};
    bool known = false;
    {
        auto &state = State();
        std::lock_guard guard(state.lock);
        auto it = state.blocks.find(reinterpret_cast<uintptr_t>(data));
        if (it != state.blocks.end() && it->second.family == family) {
            block = it->second;
            state.blocks.erase(it);
            known = true;
        }
    }
    if (!known) {
        std::printf("Warning! %s at %s line %d: Corrupted header.\n", FamilyName(family), releaser, line);
        return false;
    }
    auto *bytes = static_cast<unsigned char *>(data);
    DebugBlockHeader header;
    std::memcpy(&header, bytes - kDebugHeaderSize, sizeof header);
    if (header.magic != kDebugBlockMagic)
        std::printf("Warning! %s at %s line %d: Corrupted header.\n", FamilyName(family), releaser, line);
    // The recorded size may be damaged; the registry's is not.
    if (std::memcmp(bytes + block.size, kTrailer, kDebugTrailerSize) != 0) {
        char owner[kDebugNameSize];
        std::memcpy(owner, header.name, kDebugNameSize);
        owner[kDebugNameSize - 1] = '\0';
        std::printf("Warning! %s at %s line %d: Buffer overflow at memory allocated at %s line %d\n",
                    FamilyName(family), releaser, line, owner, static_cast<int>(header.line));
    }
    return true;
}

// The usable bytes from dst to the end of the live guarded block holding
// it, or -1 when dst lies in no such block.
long GuardedRoom(const char *dst) noexcept
{
    auto address = reinterpret_cast<uintptr_t>(dst);
    auto &state = State();
    std::lock_guard guard(state.lock);
    auto it = state.blocks.upper_bound(address);
    if (it == state.blocks.begin())
        return -1;
    --it;
    uintptr_t end = it->first + it->second.size;
    if (address > end)
        return -1;
    return static_cast<long>(end - address);
}

long CheckCopy(char *dst, long size, const char *what, const char *name, int32_t line) noexcept
{
    if (size <= 0)
        return 0;
    long room = GuardedRoom(dst);
    if (room >= 0 && room < size) {
        std::printf("Warning! Buffer overflow during %s at %s line %d: Length is %ld but buffer ends at %ld\n", what,
                    name != nullptr ? name : "", line, size, room);
        return room;
    }
    return size;
}

} // namespace

void *DebugAllocVec(uint32_t size, uint32_t memType, const char *name, int32_t line) noexcept
{
    void *raw = exec::AllocVecTags(size_t{size} + kDebugHeaderSize + kDebugTrailerSize, memType, 0);
    return MakeBlock(raw, size, name, line, Family::Vec);
}

void DebugFreeVec(void *data, const char *name, int32_t line) noexcept
{
    if (data == nullptr)
        return;
    if (CheckBlock(data, name, line, Family::Vec))
        exec::FreeVec(static_cast<unsigned char *>(data) - kDebugHeaderSize);
}

void *DebugMalloc(uint32_t size, const char *name, int32_t line) noexcept
{
    void *raw = std::malloc(size_t{size} + kDebugHeaderSize + kDebugTrailerSize);
    return MakeBlock(raw, size, name, line, Family::Malloc);
}

void DebugFree(void *data, const char *name, int32_t line) noexcept
{
    if (data == nullptr)
        return;
    if (CheckBlock(data, name, line, Family::Malloc))
        std::free(static_cast<unsigned char *>(data) - kDebugHeaderSize);
}

size_t DebugStrlcpy(char *dst, const char *src, long size, const char *name, int32_t line) noexcept
{
    long limit = CheckCopy(dst, size, "Strlcpy()", name, line);
    return utility::Strlcpy(dst, src, static_cast<size_t>(limit));
}

size_t DebugStrlcat(char *dst, const char *src, long size, const char *name, int32_t line) noexcept
{
    long limit = CheckCopy(dst, size, "Strlcat()", name, line);
    return utility::Strlcat(dst, src, static_cast<size_t>(limit));
}
