// One fuzz entry for MIDI files: the player's opener (detection of a bare
// or RIFF "RMID" song, the load through the mid_* wrapper into WildMIDI),
// a render at read sizes the input picks (as fills after a track change
// ask for odd sizes), a seek and, for some inputs, the scanner's length
// query. Needs the freepats patches; without them the entry only detects.
// Built as a libFuzzer target with clang (TARNVALE_FUZZ=ON) and replayed
// over its corpus by the tests.
#include <algorithm>
#include <cstddef>
#include <cstdint>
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
    // The scanner's length query loads the song again the same way. Under
    // the sanitizer a load is dear (WildMIDI's song state and event list
    // are each mapped and unmapped, over 128 KB, far more than the mixing
    // costs), so one input in eight, picked by its bytes, asks it too.
    if (size < 3 || (data[size - 3] & 7) == 0) {
        TrackTags tags{};
        char message[64];
        (void)MidiInfo(file.Path(), message, tags, false);
    }
    return 0;
}
