// One fuzz entry for packed and module data read by our own code:
// PowerPacker decrunching, the XPK reader and the tracker-module check
// (also of what the two unpack to). Built as a libFuzzer target with clang
// (TARNVALE_FUZZ=ON) and replayed over its corpus by the tests.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/xpk/Xpk.h"
#include "player/core/PowerPacker.h"
#include "player/decoders/ModSupport.h"

namespace {

// PowerPacker sizes are taken from the data (up to 16 MB). Clearing that
// much for every short input made this entry spend nine tenths of its time
// in memset; the decruncher's bounds are the same at any size.
constexpr std::uint32_t kMaxUnpacked = 64u << 10;

}  // namespace

// The test build gives each entry a name of its own.
#ifndef FUZZ_ENTRY
#define FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int FUZZ_ENTRY(const uint8_t* data, size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    (void)IsModuleData(bytes);
    if (const std::uint32_t unpacked = PowerPackedSize(bytes); unpacked != 0 && unpacked <= kMaxUnpacked) {
        std::vector<std::uint8_t> out(unpacked);
        if (DecrunchPowerPacker(bytes, out)) (void)IsModuleData(out);
    }
    xpk::XpkInfo info;
    if (xpk::XpkExamine(bytes, info) == xpk::XpkError::None) {
        // As the module loader: room for what stored chunks can fill, and
        // a little more.
        std::vector<std::uint8_t> out(std::min<std::size_t>(info.unpackedLength, size) + 64);
        std::uint32_t produced = 0;
        const xpk::XpkError error = xpk::XpkUnpack(bytes, out, produced);
        if (produced > out.size()) __builtin_trap();
        (void)xpk::XpkErrorText(error, info);
        if (error == xpk::XpkError::None) (void)IsModuleData(std::span(out).first(produced));
    }
    return 0;
}
