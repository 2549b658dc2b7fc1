// One fuzz entry for equaliser preset files (EQF libraries): the preset
// image read into a settings record, whose every band must come out in the
// slider's range. Built as a libFuzzer target with clang (TARNVALE_FUZZ=ON)
// and replayed over its corpus by the tests.
#include <cstddef>
#include <cstdint>
#include <span>

#include "player/core/ConfigRecord.h"
#include "player/main/commands/EqfPresets.h"

// The test build gives each entry a name of its own.
#ifndef FUZZ_ENTRY
#define FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int FUZZ_ENTRY(const uint8_t* data, size_t size) {
    static ConfigRecord record;
    record = ConfigRecord{};
    if (!ParseEqfPreset(std::span<const uint8_t>(data, size), record)) return 0;
    for (const int32_t value : {record.Eq060, record.Eq170, record.Eq310, record.Eq600, record.Eq1k0, record.Eq3k0,
                                record.Eq6k0, record.Eq12k, record.Eq14k, record.Eq16k, record.EqPre})
        if (value < 0 || value > 51) __builtin_trap();
    return 0;
}
