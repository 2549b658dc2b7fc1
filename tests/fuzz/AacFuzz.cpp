// One fuzz entry for the AAC side: the MP4 container parser (full and
// meta-only walks, tracks, sample tables, tags) and the ADTS header parser
// with the decode of ADTS frames. Built as a libFuzzer target with clang
// (TARNVALE_FUZZ=ON) and replayed over a corpus by the decoder tests.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "player/decoders/AacSupport.h"
#include "player/decoders/Mp4Parser.h"
#include "player/core/StreamSupport.h"

namespace {

// Bounded work per input: a damaged file may never say "end".
constexpr int kMaxDecodeCalls = 200;
constexpr std::uint32_t kMaxSamples = 64;

struct Memory {
    std::span<const uint8_t> bytes;
    std::uint64_t pos = 0;
    static std::uint32_t Read(void* user, void* buffer, std::uint32_t length) {
        auto* m = static_cast<Memory*>(user);
        if (m->pos >= m->bytes.size()) return 0;
        const std::uint32_t n = std::uint32_t(std::min<std::uint64_t>(length, m->bytes.size() - m->pos));
        std::memcpy(buffer, m->bytes.data() + m->pos, n);
        m->pos += n;
        return n;
    }
    static bool Seek(void* user, std::uint64_t position) {
        auto* m = static_cast<Memory*>(user);
        if (position > m->bytes.size()) return false;
        m->pos = position;
        return true;
    }
};

void WalkMp4(std::span<const uint8_t> bytes, bool metaOnly) {
    Memory memory{bytes, 0};
    Mp4Callbacks callbacks;
    callbacks.read = Memory::Read;
    callbacks.seek = Memory::Seek;
    callbacks.user = &memory;
    std::unique_ptr<Mp4File> file = metaOnly ? Mp4OpenReadMetaOnly(callbacks) : Mp4OpenRead(callbacks);
    if (!file) return;
    std::string value;
    for (const char* name : {"\xA9nam", "\xA9" "ART", "gnre", "cover", "iTunSMPB"}) (void)Mp4GetTag(*file, name, value);
    const int tracks = std::min(Mp4TrackCount(*file), 8);
    std::vector<std::uint8_t> data;
    for (int t = 0; t < tracks; ++t) {
        (void)Mp4TimeScale(*file, t);
        (void)Mp4TrackDuration(*file, t);
        (void)Mp4AvgBitrate(*file, t);
        (void)Mp4GetDecoderConfig(*file, t, data);
        const std::uint32_t samples = std::uint32_t(std::max(Mp4SampleCount(*file, t), 0));
        for (std::uint32_t s = 0; s < std::min(samples, kMaxSamples); ++s) (void)Mp4ReadSample(*file, t, s, data);
        if (samples > 0) (void)Mp4ReadSample(*file, t, samples - 1, data);
    }
}

void DecodeAdts(std::span<const uint8_t> bytes) {
    for (size_t i = 0; i + 7 <= bytes.size(); ++i)
        if (IsAdtsHeader(bytes.data() + i)) (void)ParseAdtsHeader(bytes.data() + i);
    (void)FindAdtsFrameStart(bytes);
    static const bool faad = OpenFaad();
    if (!faad) return;
    StreamHandle* stream = StreamOpenMemory(bytes);
    if (stream == nullptr) return;
    TrackInfo info{};
    if (OpenAacFileStream(info, stream)) {
        static std::vector<std::int16_t> out(2 * 4096);
        for (int call = 0; call < kMaxDecodeCalls; ++call) {
            if (DecodeAac(info, out.data(), 2048) == 0 && !AacFormatChanged()) break;
            if (call == 2) SeekAac(info, 1);
        }
        CloseAac();
    } else {
        StreamClose(stream);
    }
}

}  // namespace

// The test build gives each entry a name of its own.
#ifndef FUZZ_ENTRY
#define FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int FUZZ_ENTRY(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    WalkMp4(bytes, false);
    WalkMp4(bytes, true);
    DecodeAdts(bytes);
    return 0;
}
