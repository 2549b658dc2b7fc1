// One fuzz entry for sound files (WAV, AIFF, 8SVX, AU and the rest that
// libsndfile reads through our I/O callbacks): format detection from the
// first bytes, the open that fills the track record, a few blocks decoded
// (mixed down when there are more than two channels), a seek and the
// scanner's length query. Built as a libFuzzer target with clang
// (TARNVALE_FUZZ=ON) and replayed over its corpus by the tests.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "player/core/StreamSupport.h"
#include "player/decoders/FormatDetect.h"
#include "player/decoders/SoundFileSupport.h"
#include "tests/fuzz/FuzzFile.h"

namespace {

// Bounded work per input: a few blocks show every path of the decode loop.
constexpr uint32_t kBlocks = 3;
// The smallest read buffer the player takes: inputs are far shorter, so it
// reads them as the default does, and it stays clear of the sanitizer's
// mapped allocations, which cost most of each run at the default 256 KB.
constexpr uint32_t kReadBuffer = 16384;

void Detect(std::span<const uint8_t> bytes) {
    StreamHandle* stream = StreamOpenMemory(bytes);
    if (stream == nullptr) return;
    (void)DetectStreamFormat(kDetectForScan, "fuzz.wav", stream);
    StreamClose(stream);
}

void Play(const char* path) {
    static TrackInfo info;
    if (!OpenSndFile(info, path, kReadBuffer)) return;
    if (info.channels == 0 || info.channels > kSndFileMaxChannels || info.rate == 0) __builtin_trap();
    static std::vector<int16_t> out(size_t{kSndFileBlockFrames} * kSndFileMaxChannels * kBlocks);
    for (uint32_t turn = 0; turn < 2; ++turn) {
        const uint32_t frames = DecodeSndFile(info, out.data(), kSndFileBlockFrames * kBlocks);
        if (frames > kSndFileBlockFrames * kBlocks) __builtin_trap();
        SeekSndFile(info, turn);
    }
    CloseSndFile();
}

}  // namespace

// The test build gives each entry a name of its own.
#ifndef FUZZ_ENTRY
#define FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int FUZZ_ENTRY(const uint8_t* data, size_t size) {
    Detect(std::span<const uint8_t>(data, size));
    static const FuzzFile file(".snd");
    if (!file.Write(data, size)) return 0;
    Play(file.Path());
    static TrackTags tags;
    char message[64];
    (void)SndFileInfo(file.Path(), message, tags, false);
    return 0;
}
