// One fuzz entry for pictures: the BMP reader of our own and the picture
// loading path (format choice, the decoders beneath, the bitmap). Built as
// a libFuzzer target with clang (TARNVALE_FUZZ=ON) and replayed over its
// corpus by the tests.
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/datatypes/DataTypes.h"

// The test build gives each entry a name of its own.
#ifndef FUZZ_ENTRY
#define FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int FUZZ_ENTRY(const uint8_t* data, size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    if (auto pixels = datatypes::DecodeBmp(bytes)) {
        if (pixels->argb.size() != size_t(pixels->width) * size_t(pixels->height)) __builtin_trap();
    }
    (void)datatypes::LoadPictureMemory(bytes);
    return 0;
}
