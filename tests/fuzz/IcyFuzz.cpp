// One fuzz entry for the metadata a station interleaves with its audio: the
// splitter that takes the blocks out of the byte stream, fed in pieces of
// varying size into a small output, and the StreamTitle search in every
// block. The first two bytes give the interval, the rest is the stream.
// Built as a libFuzzer target with clang (TARNVALE_FUZZ=ON) and replayed
// over its corpus by the tests.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "player/playback/IcyParser.h"

// The test build gives each entry a name of its own.
#ifndef FUZZ_ENTRY
#define FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int FUZZ_ENTRY(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    static auto state = std::make_unique<IcyParserState>();
    IcyReset(*state, int32_t(data[0] | (data[1] & 0x7F) << 8));
    std::span<const uint8_t> in(data + 2, size - 2);
    uint8_t out[97];
    std::string title;
    // Piece sizes vary with the stream's own bytes, so the splitter sees
    // blocks and lengths cut at every place.
    size_t piece = 1;
    while (!in.empty()) {
        const std::span<const uint8_t> now = in.first(std::min(in.size(), piece));
        size_t consumed = 0;
        const size_t written = IcySplit(*state, now, std::span(out, 1 + now[0] % sizeof out), consumed);
        if (consumed > now.size() || written > sizeof out) __builtin_trap();
        in = in.subspan(consumed);
        const std::span<const uint8_t> block = IcyTakeBlock(*state);
        // With room in out and nothing waiting, every call must move on.
        if (consumed == 0 && block.empty()) __builtin_trap();
        if (!block.empty()) (void)IcyStreamTitle(block, title);
        piece = 1 + (piece * 7 + now[0]) % 300;
    }
    (void)IcyStreamTitle(std::span(data, size), title);
    return 0;
}
