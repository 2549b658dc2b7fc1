// One fuzz entry for MIDI files: the player's opener (detection of a bare
// or RIFF "RMID" song, the load through the mid_* wrapper into WildMIDI),
// a render at read sizes the input picks (as fills after a track change
// ask for odd sizes), a seek and, for some inputs, the scanner's length
// query. Needs the freepats patches; without them the entry only detects.
// Built as a libFuzzer target with clang (TARNVALE_FUZZ=ON) and replayed
// over its corpus by the tests.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "player/decoders/FormatDetect.h"
#include "player/decoders/MidiSupport.h"
#include "tests/fuzz/FuzzFile.h"

namespace {

// Bounded work per input: a damaged song may say "end" only after hours.
// Reads of up to 4 608 frames still cross the renderer's 16 KB step; more
// only mix more of the same song.
constexpr int kReads = 3;
constexpr uint32_t kMaxReadFrames = 2304 * 2;

// Loaded once; the renderer holds its patches from then on.
bool Ready() {
    static const bool ready = InitMidi();
    return ready;
}

}  // namespace

// The test build gives each entry a name of its own.
#ifndef FUZZ_ENTRY

// Every load makes WildMIDI's song state (328 488 bytes) and event list
// (327 680 bytes). The sanitizer maps each block over 128 KB on its own and
// at its free unmaps it and releases its shadow: two page table flushes a
// block, 2 to 3 ms a load on this machine, against 0.03 ms for the load
// itself. This program parks the last eight such blocks when freed,
// poisoned, so that any touch of them (from our code or a library's copy
// through the sanitizer) is still reported, and hands one back to the next
// request of exactly its size (from then on a stale pointer into it goes
// unseen, as with any block out of the quarantine). Everything else goes
// to the sanitizer as before. Only the fuzz program has this; the tests'
// replay does not.
#include <sanitizer/allocator_interface.h>
#include <sanitizer/asan_interface.h>

extern "C" void *__interceptor_malloc(size_t size);
extern "C" void *__interceptor_calloc(size_t count, size_t size);
extern "C" void *__interceptor_realloc(void *block, size_t size);
extern "C" void __interceptor_free(void *block);

namespace {

constexpr size_t kLargeBlock = size_t{128} << 10; // the sanitizer's own limit
constexpr unsigned kParkedBlocks = 8;
// What the sanitizer writes into a new block's first bytes.
constexpr size_t kMallocFill = 4096;

struct ParkedBlock {
    void *block;
    size_t size;
};

struct Parking {
    ParkedBlock blocks[kParkedBlocks];
    unsigned next;
    std::atomic_flag busy;
};
constinit Parking parking{};

// The fuzzer's own thread allocates too; these run before the sanitizer is
// set up, so no instrumentation and no library locks.
#define PARKING_ENTRY extern "C" __attribute__((no_sanitize("address", "coverage")))

struct [[nodiscard]] ParkingHold {
    __attribute__((no_sanitize("address", "coverage"))) ParkingHold() {
        while (parking.busy.test_and_set(std::memory_order_acquire)) {}
    }
    __attribute__((no_sanitize("address", "coverage"))) ~ParkingHold() {
        parking.busy.clear(std::memory_order_release);
    }
};

[[noreturn]] __attribute__((no_sanitize("address", "coverage"))) void ParkingFault(const char *what, void *block) {
    std::fprintf(stderr, "==MidiFuzz== %s of a freed block %p\n", what, block);
    std::abort();
}

__attribute__((no_sanitize("address", "coverage"))) void *Unpark(size_t size) {
    if (size < kLargeBlock) return nullptr;
    const ParkingHold hold;
    for (ParkedBlock &parked : parking.blocks) {
        if (parked.block != nullptr && parked.size == size) {
            void *block = parked.block;
            parked = {};
            ASAN_UNPOISON_MEMORY_REGION(block, size);
            return block;
        }
    }
    return nullptr;
}

}  // namespace

PARKING_ENTRY void *malloc(size_t size) {
    if (void *block = Unpark(size)) {
        std::memset(block, 0xbe, kMallocFill);
        return block;
    }
    return __interceptor_malloc(size);
}

PARKING_ENTRY void *calloc(size_t count, size_t size) {
    size_t bytes = 0;
    if (__builtin_mul_overflow(count, size, &bytes)) return __interceptor_calloc(count, size);
    if (void *block = Unpark(bytes)) {
        std::memset(block, 0, bytes);
        return block;
    }
    return __interceptor_calloc(count, size);
}

PARKING_ENTRY void free(void *block) {
    // A block the sanitizer does not hold (freed already, or never its own)
    // goes to it, which reports it.
    if (block == nullptr || !__sanitizer_get_ownership(block)) return __interceptor_free(block);
    const size_t size = __sanitizer_get_allocated_size(block);
    if (size < kLargeBlock) return __interceptor_free(block);
    const ParkingHold hold;
    for (const ParkedBlock &parked : parking.blocks)
        if (parked.block == block) ParkingFault("double free", block);
    ParkedBlock &slot = parking.blocks[parking.next++ % kParkedBlocks];
    if (slot.block != nullptr) {
        ASAN_UNPOISON_MEMORY_REGION(slot.block, slot.size);
        __interceptor_free(slot.block);
    }
    slot = {block, size};
    ASAN_POISON_MEMORY_REGION(block, size);
}

PARKING_ENTRY void *realloc(void *block, size_t size) {
    if (block != nullptr) {
        const ParkingHold hold;
        for (const ParkedBlock &parked : parking.blocks)
            if (parked.block == block) ParkingFault("realloc", block);
    }
    return __interceptor_realloc(block, size);
}

#undef PARKING_ENTRY

#define FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int FUZZ_ENTRY(const uint8_t* data, size_t size) {
    static const FuzzFile file(".mid");
    if (!file.Write(data, size)) return 0;
    (void)DetectFileFormat(kDetectForScan, file.Path());
    if (!Ready()) return 0;
    // The read sizes come from the last bytes, so that the fuzzer varies them.
    uint32_t seed = size >= 4 ? uint32_t(data[size - 1]) | uint32_t(data[size - 2]) << 8 : 7;
    static std::vector<int16_t> out(size_t{kMaxReadFrames} * 2);
    TrackInfo info;
    if (OpenMidi(info, file.Path(), kMaxReadFrames * 4, nullptr)) {
        for (int read = 0; read < kReads; ++read) {
            seed = seed * 1664525u + 1013904223u;
            const uint32_t frames = 1 + (seed >> 8) % kMaxReadFrames;
            if (DecodeMidi(info, out.data(), frames) > frames) __builtin_trap();
            if (read == kReads / 2) SeekMidi(seed % 3);
        }
        CloseMidi();
    }
    // The scanner's length query loads the song again the same way. A
    // load is still most of an input's time, so one input in eight, picked
    // by its bytes, asks it too.
    if (size < 3 || (data[size - 3] & 7) == 0) {
        TrackTags tags{};
        char message[64];
        (void)MidiInfo(file.Path(), message, tags, false);
    }
    return 0;
}
