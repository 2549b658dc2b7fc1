// One fuzz entry for everything MPEG reads from outside: frame headers, the
// Xing/LAME and VBRI headers, ID3v1/ID3v2 tags and the engine's whole decode
// from bytes. Built as a libFuzzer target with clang (TARNVALE_FUZZ=ON) and
// replayed over a corpus by the decoder tests.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "player/decoders/MpegEngine.h"
#include "player/decoders/MpegSupport.h"
#include "player/core/StreamSupport.h"

namespace {

// The longest a frame can be (layer II, 384 kbps at 32 kHz, padded).
constexpr size_t kMaxFrame = 2881;
// Bounded work per input: a damaged file may never say "end".
constexpr int kMaxDecodeCalls = 400;

struct Memory {
    const uint8_t* data;
    size_t size;
    size_t pos;
    static long Read(void* context, uint8_t* buffer, long bytes) {
        auto* m = static_cast<Memory*>(context);
        const size_t n = std::min<size_t>(static_cast<size_t>(bytes), m->size - m->pos);
        std::memcpy(buffer, m->data + m->pos, n);
        m->pos += n;
        return static_cast<long>(n);
    }
};

void ParseHeaders(std::span<const uint8_t> bytes) {
    // Every offset that could start a frame: the frame's own parsers take
    // the rest of the input (at most one frame) as their bounds.
    for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
        if (bytes[i] != 0xFF) continue;
        MpegFrameHeader header{};
        if (!ParseMpegFrameHeader(bytes.data() + i, header)) continue;
        const std::span<const uint8_t> frame = bytes.subspan(i, std::min(kMaxFrame, bytes.size() - i));
        XingInfo xing{};
        (void)ParseXingHeader(frame, xing);
        if (XingHasSeekInfo(xing)) (void)XingSeekPosition(xing, 50.0f);
        XingLameInfo lame{};
        (void)ParseXingLameHeader(lame, frame);
        static VbriInfo vbri;
        vbri = VbriInfo{};
        if (ParseVbriHeader(frame, vbri) != 0) (void)VbriSeekPosition(vbri, 1000.0, 44100, 1152);
    }
    MpegStreamFigures figures{44100, 3, 2, 128};
    (void)FindMpegFrameStart(bytes, figures);
}

void ParseTags(std::span<const uint8_t> bytes) {
    if (bytes.size() >= 10 && ID3v2TagSize(bytes.first(10), 0) != 0) {
        TrackTags tags{};
        (void)ParseID3v2Tag(bytes.first(10), bytes.subspan(10), tags);
        ClearTrackTags(tags);
        uint16_t delay = 0, padding = 0;
        ParseITunSmpb(bytes.subspan(10), delay, padding);
    }
    if (bytes.size() >= 128) {
        TrackTags tags{};
        (void)ParseID3v1Tag(bytes.last(128), tags);
        ClearTrackTags(tags);
    }
}

void MeasureFile(std::span<const uint8_t> bytes) {
    StreamHandle* stream = StreamOpenMemory(bytes);
    if (stream == nullptr) return;
    MpegFileInfo info{};
    XingInfo xing{};
    static VbriInfo vbri;
    vbri = VbriInfo{};
    (void)OpenMpegFile(stream, bytes.size(), info, xing, &vbri);
    StreamClose(stream);
}

void Decode(std::span<const uint8_t> bytes) {
    static EngineStatePtr engine = [] {
        EngineStatePtr e = EngineCreate();
        if (e && !EngineInit(*e)) e.reset();
        return e;
    }();
    if (!engine) return;
    Memory in{bytes.data(), bytes.size(), 0};
    EngineSetInput(*engine, {Memory::Read, &in});
    EngineReset(*engine, 0, 0);
    static std::vector<int16_t> out(2 * 4 / 2 * 1152 * 2);
    static float left[576], right[576];
    EngineJob job;
    job.output = out.data();
    job.granulesPerBlock = 4;
    job.blocks = 2;
    job.leftAccumulator = left;
    job.rightAccumulator = right;
    // The first frame's figures, as the glue takes them.
    for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
        MpegFrameHeader header{};
        if (bytes[i] == 0xFF && ParseMpegFrameHeader(bytes.data() + i, header)) {
            job.trackLayer = header.layer;
            job.trackChannels = header.channels;
            break;
        }
    }
    for (int call = 0; call < kMaxDecodeCalls; ++call) {
        (void)EngineDecode(*engine, job);
        if (EngineAtEnd(*engine)) break;
    }
}

}  // namespace

// The test build gives each entry a name of its own.
#ifndef FUZZ_ENTRY
#define FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int FUZZ_ENTRY(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    ParseHeaders(bytes);
    ParseTags(bytes);
    MeasureFile(bytes);
    Decode(bytes);
    return 0;
}
