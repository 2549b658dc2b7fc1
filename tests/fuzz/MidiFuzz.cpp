// One fuzz entry for MIDI files: the player's opener (detection of a bare
// or RIFF "RMID" song, the load through the mid_* wrapper into WildMIDI),
// a render at read sizes the input picks (as fills after a track change
// ask for odd sizes), a seek and the scanner's length query. Needs the
// freepats patches; without them the entry only detects. Built as a
// libFuzzer target with clang (TARNVALE_FUZZ=ON) and replayed over its
// corpus by the tests.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/timidity/Timidity.h"
#include "player/decoders/FormatDetect.h"
#include "player/decoders/MidiSupport.h"
#include "tests/fuzz/FuzzFile.h"

namespace {

// Bounded work per input: a damaged song may say "end" only after hours.
constexpr int kReads = 6;
constexpr uint32_t kMaxReadFrames = 2304 * 8;

// Loaded once, and a song of every program held for the whole run: the
// patches stay loaded, so an input pays for its own rendering only.
bool Ready() {
    static const bool ready = [] {
        if (!InitMidi()) return false;
        std::vector<uint8_t> song = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k', 0, 0, 0, 0};
        for (int program = 0; program < 128; ++program)
            for (int ch = 0; ch < 16; ++ch) {
                song.insert(song.end(), {0, uint8_t(0xC0 | ch), uint8_t(program)});
                song.insert(song.end(), {0, uint8_t(0x90 | ch), uint8_t(60), uint8_t(1)});
            }
        song.insert(song.end(), {0, 0xFF, 0x2F, 0});
        const uint32_t length = uint32_t(song.size() - 22);
        for (int i = 0; i < 4; ++i) song[18 + i] = uint8_t(length >> (24 - 8 * i));
        static timidity::IStreamPtr stream(timidity::mid_istream_open_mem(song.data(), song.size()));
        static timidity::MidSongOptions options;
        static timidity::SongPtr anchor(timidity::mid_song_load(stream.get(), &options));
        return true;
    }();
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
    TrackTags tags{};
    char message[64];
    (void)MidiInfo(file.Path(), message, tags, false);
    return 0;
}
