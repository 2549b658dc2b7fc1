// The play-side glue around the internal engine: the input with its
// read-ahead, the track's figures in TrackInfo, the gapless start and end,
// the per-call job with the analysis buffers, and seeking by byte position.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "platform/dos/Dos.h"
#include "player/decoders/MpegSupportInternal.h"
#include "player/decoders/SpectrumAnalysis.h"
#include "player/core/Helpers.h"
#include "player/core/StreamSupport.h"

MpegModuleState MpegModule;

namespace {

struct FlatGains {
    float values[576];
    FlatGains() noexcept { std::fill(std::begin(values), std::end(values), 1.0f); }
};
const FlatGains kFlatGains;
std::atomic<const float*> gLeftGains{kFlatGains.values};
std::atomic<const float*> gRightGains{kFlatGains.values};
// The play task's copy of the published tables for one decode call: the
// main process rewrites them at any time, line by line.
float gGainCopy[2][576];

const float* CopyGains(const std::atomic<const float*>& published, float* copy) noexcept {
    const float* from = published.load(std::memory_order_acquire);
    for (int i = 0; i < 576; ++i)
        copy[i] = std::atomic_ref<float>(const_cast<float&>(from[i])).load(std::memory_order_relaxed);
    return copy;
}

// The engine's only source of bytes. Frame bodies and headers are small,
// so most calls are served from the read-ahead.
long EngineInputRead(void* context, uint8_t* buffer, long bytes) {
    auto& m = *static_cast<MpegModuleState*>(context);
    if (m.input == nullptr || bytes <= 0) return 0;
    long done = 0;
    while (done < bytes) {
        if (m.aheadPos < m.aheadLen) {
            const long take = std::min<long>(bytes - done, m.aheadLen - m.aheadPos);
            std::memcpy(buffer + done, m.ahead + m.aheadPos, size_t(take));
            m.aheadPos += int(take);
            done += take;
            continue;
        }
        if (bytes - done >= kMpegReadAhead) {
            const int64_t got = StreamRead(m.input, buffer + done, bytes - done);
            return got > 0 ? done + long(got) : done;
        }
        const int64_t got = StreamRead(m.input, m.ahead, kMpegReadAhead);
        m.aheadPos = 0;
        m.aheadLen = got > 0 ? int(got) : 0;
        if (m.aheadLen == 0) break;
    }
    return done;
}

uint64_t ExaminedSize(const char* path) noexcept {
    const auto data = dos::ExamineObject(path);
    return data ? uint64_t(data->size) : 0;
}

void FillTrackInfo(TrackInfo& info, const MpegFileInfo& f) noexcept {
    info.channels = f.mode == 3 ? 1 : 2;
    info.version = f.version;
    info.crc = f.crc;
    info.emphasis = f.emphasis;
    info.privateBit = f.privateBit;
    info.copyright = f.copyright;
    info.original = f.original;
    info.frameBytes = f.rate ? uint32_t(f.bitrate) * 144000u / f.rate : 0;
    info.length = f.playTime * 1000u;
    info.layer = f.layer;
    info.mode = f.mode;
    info.bitrate = f.bitrate;
    info.size = uint32_t(f.fileSize);
    info.dataOffset = uint32_t(f.dataOffset);
    info.rate = f.rate;
}

void KeepFigures(MpegModuleState& m, const MpegFileInfo& f) noexcept {
    m.figures.rate = f.rate;
    m.figures.layer = f.layer;
    m.figures.channels = f.mode == 3 ? 1 : 2;
    m.figures.bitrate = int16_t(f.bitrate);
}

void ResetModule(MpegModuleState& m) noexcept {
    m.input = nullptr;
    m.network = false;
    m.file = false;
    m.decodeStart = m.dataOffset = m.fileSize = 0;
    m.xingFound = 0;
    m.xing = XingInfo{};
    m.vbri.found = false;
    m.delay = m.padding = 0;
    m.endFlag = 0;
    m.figures = {};
    m.aheadPos = m.aheadLen = 0;
    m.carryFrames = 0;
}

void AttachEngine(MpegModuleState& m) noexcept {
    EngineSetInput(*m.engine, {EngineInputRead, &m});
    EngineReset(*m.engine, m.delay, m.padding);
}

// How many frames a network ring can feed now: every frame body must be
// buffered before the engine reads it, or a dry ring would read as the end
// of data. One frame is kept back for VBR frames larger than the first.
uint32_t NetworkFramesAvailable(const MpegModuleState& m, const TrackInfo& info) noexcept {
    const int64_t buffered = int64_t(std::max<int32_t>(StreamFillLevel(), 0)) + (m.aheadLen - m.aheadPos);
    const int64_t frameBytes = std::max<int64_t>(info.frameBytes, 96) + 4;
    const int64_t frames = buffered / frameBytes - 1;
    return frames > 0 ? uint32_t(frames) : 0;
}

EngineJob MakeJob(TrackInfo& info, const MpegDecodeCall& call, int16_t* output, uint32_t perBlock,
                  uint32_t channels) noexcept {
    AnalysisBuffers& a = Analysis;
    const uint32_t first = call.bufferIndex * call.blocks;
    // Unseen, the engine sums no magnitudes and feeds nothing.
    const bool analyse = BeginFillAnalysis();
    const bool buffers = analyse && a.left && a.right && a.frameRing && a.factor == call.blocks;
    EngineJob job;
    job.output = output;
    job.granulesPerBlock = perBlock * 2;
    job.blocks = call.blocks;
    if (analyse) {
        job.leftAccumulator = a.magnitudes[0];
        job.rightAccumulator = a.magnitudes[1];
    }
    if (call.equaliserOn) {
        job.leftGains = CopyGains(gLeftGains, gGainCopy[0]);
        job.rightGains = CopyGains(gRightGains, gGainCopy[1]);
    }
    if (buffers) {
        job.analyserBackground = a.background;
        job.analyserFrameSlot = AnalyserFrame(first);
        job.pens = a.pens;
        job.barHeights = a.bars;
        job.peakHeights = a.peaks;
        job.leftSpectrum = AnalysisSlot(0, first);
        job.rightSpectrum = AnalysisSlot(1, first);
        job.drawFrames = a.drawFrames.load(std::memory_order_relaxed);
        job.visMode = a.visMode.load(std::memory_order_relaxed);
        job.visResolution = a.visResolution.load(std::memory_order_relaxed);
        job.visColorMode = a.visColorMode.load(std::memory_order_relaxed);
    }
    job.trackLayer = info.layer;
    job.trackChannels = int(channels);
    job.trackInfo = &info;
    return job;
}

}  // namespace

uint32_t DeliverHeldBack(MpegModuleState& m, int16_t* out, uint32_t room, const int16_t* fresh,
                         uint32_t freshFrames, uint32_t channels, uint32_t trim, bool ended) noexcept {
    // Out: the carried frames, then the new ones, less what is held back.
    const uint32_t total = m.carryFrames + freshFrames;
    const uint32_t keep = std::min(total, trim);
    const uint32_t count = std::min(total - keep, room);
    const uint32_t fromCarry = std::min(count, m.carryFrames);
    std::memcpy(out, m.carry, size_t(fromCarry) * channels * 2);
    if (count > fromCarry) std::memcpy(out + size_t(fromCarry) * channels, fresh, size_t(count - fromCarry) * channels * 2);
    // What remains of the carry and the new frames becomes the carry.
    const uint32_t carried = m.carryFrames - fromCarry;
    std::memmove(m.carry, m.carry + size_t(fromCarry) * channels, size_t(carried) * channels * 2);
    const uint32_t rest = freshFrames - (count - fromCarry);
    if (rest > 0)
        std::memcpy(m.carry + size_t(carried) * channels, fresh + size_t(count - fromCarry) * channels,
                    size_t(rest) * channels * 2);
    m.carryFrames = carried + rest;
    if (ended) m.carryFrames = 0; // the padding: never played
    return count;
}

bool MpegInputSeek(uint64_t offset) noexcept {
    MpegModule.aheadPos = MpegModule.aheadLen = 0;
    return MpegModule.input != nullptr && StreamSeek(MpegModule.input, int64_t(offset), kStreamSeekStart) == 0;
}

bool StartMpegEngine() noexcept {
#if defined(__SSE__) || defined(__x86_64__)
    // Decaying filter histories turn subnormal after a fade; keep them off
    // the slow path. Accuracy at 16 bits is unaffected.
    _mm_setcsr(_mm_getcsr() | 0x8040);
#endif
    MpegModuleState& m = MpegModule;
    if (!m.engine) m.engine = EngineCreate();
    m.engineStarted = m.engine && EngineInit(*m.engine);
    if (!m.engineStarted) m.engine.reset();
    return m.engineStarted;
}

void StopMpegEngine() noexcept {
    MpegModuleState& m = MpegModule;
    if (m.engine) EngineFree(*m.engine);
    m.engine.reset();
    m.engineStarted = false;
}

bool MpegEngineStarted() noexcept { return MpegModule.engineStarted; }

void SetMpegEngineGains(const float* left, const float* right) noexcept {
    gLeftGains.store(left ? left : kFlatGains.values, std::memory_order_release);
    gRightGains.store(right ? right : kFlatGains.values, std::memory_order_release);
}

bool OpenMpegEngineFile(TrackInfo& info, const char* path, OpenErrorText* errorText,
                        uint32_t readBufferBytes) noexcept {
    MpegModuleState& m = MpegModule;
    CloseMpegEngine();
    if (!m.engineStarted || path == nullptr || IsURL(path)) return false;
    const uint64_t size = ExaminedSize(path);
    if (size == 0) return false;
    StreamHandle* input = StreamOpen(path, errorText, kStreamModeRead, 0, readBufferBytes);
    if (input == nullptr) return false;
    MpegFileInfo f;
    if (!OpenMpegFile(input, size, f, m.xing, &m.vbri)) {
        StreamClose(input);
        m.xing = XingInfo{};
        return false;
    }
    m.input = input;
    m.file = true;
    FillTrackInfo(info, f);
    info.seekable = 1;
    m.fileSize = size;
    m.dataOffset = f.dataOffset;
    m.xingFound = f.xingFound;
    m.decodeStart = f.dataOffset + f.xingFrameLength;
    m.delay = f.delay;
    m.padding = f.padding;
    KeepFigures(m, f);
    if (!MpegInputSeek(m.decodeStart)) {
        CloseMpegEngine();
        return false;
    }
    AttachEngine(m);
    return true;
}

bool OpenMpegEngineStream(TrackInfo& info, StreamHandle* stream) noexcept {
    MpegModuleState& m = MpegModule;
    CloseMpegEngine();
    if (!m.engineStarted || stream == nullptr) return false;
    MpegFileInfo f;
    if (!SyncMpegStream(stream, f)) return false;
    m.input = stream;
    m.network = GetStreamKind(stream) == StreamKind::Network;
    FillTrackInfo(info, f);
    info.size = 0;
    info.length = 0;
    info.dataOffset = 0;
    info.seekable = 0;
    KeepFigures(m, f);
    AttachEngine(m);
    return true;
}

uint32_t DecodeMpegEngine(TrackInfo& info, const MpegDecodeCall& call) noexcept {
    MpegModuleState& m = MpegModule;
    if (!m.engineStarted || m.input == nullptr || call.out == nullptr || call.blocks == 0) return 0;
    const uint32_t channels = info.channels == 0 ? 1 : info.channels > 2 ? 2 : info.channels;
    const uint32_t samplesPerFrame = (info.version == 3 || info.layer == 2) ? 1152 : 576;
    // The output lacks the 528 samples of the start skip, so the last
    // padding - 528 of it are padding; without gapless information none are.
    const uint32_t trim = m.padding > kEngineStartSkip ? m.padding - kEngineStartSkip : 0;
    const bool holdBack = m.file && trim <= MpegModuleState::kMaxCarryFrames;
    // The engine writes whole frames; the count follows the file's own
    // frame size so that MPEG-2 layer III fills the buffer as well.
    uint32_t frames = call.frames / samplesPerFrame;
    if (m.network) frames = std::min(frames, NetworkFramesAvailable(m, info));
    const uint32_t perBlock = frames / call.blocks;
    int16_t* target = call.out;
    if (holdBack) {
        // Decode behind the carried frames in a buffer of our own.
        const size_t need = size_t(perBlock) * call.blocks * samplesPerFrame * channels;
        if (m.scratch.size() < need) {
            try {
                m.scratch.resize(need);
            } catch (...) {
                return 0;
            }
        }
        target = m.scratch.data();
    }
    uint32_t delivered = 0;
    if (perBlock > 0) {
        EngineJob job = MakeJob(info, call, target, perBlock, channels);
        delivered = EngineDecode(*m.engine, job) / 2 / channels;
        m.endFlag = EngineAtEnd(*m.engine) ? 1 : 0;
    }
    if (!m.file) return delivered;
    if (!holdBack) {
        if (m.endFlag) delivered = trim > delivered ? 0 : delivered - trim;
        return delivered;
    }
    return DeliverHeldBack(m, call.out, call.frames, target, delivered, channels, trim, m.endFlag != 0);
}

void SeekMpegEngine(TrackInfo& info, uint32_t seconds) noexcept {
    MpegModuleState& m = MpegModule;
    if (m.input == nullptr || m.network) return;
    const double t = seconds == 0 ? 0.0 : double(seconds) * 1000.0 + 1.0;
    int64_t offset = 0;
    if (m.xingFound && XingHasSeekInfo(m.xing)) {
        // A length of 0 gives an infinite percentage, which maps to 0.
        const float percent = float(t / double(info.length.load()) * 100.0);
        offset = XingSeekPosition(m.xing, percent);
    } else if (m.vbri.found) {
        offset = VbriSeekPosition(m.vbri, t, info.rate, (info.version == 3 || info.layer == 2) ? 1152 : 576);
    } else {
        offset = int64_t(t * double(info.bitrate.load()) / 8.0);
    }
    offset = std::max<int64_t>(offset, 0);
    // A position that cannot be reached leaves the track playing where it was.
    if (!MpegInputSeek(m.decodeStart + uint64_t(offset)))
        return;
    m.endFlag = 0;
    m.carryFrames = 0;
}

void CloseMpegEngine() noexcept {
    MpegModuleState& m = MpegModule;
    if (m.input != nullptr) StreamClose(m.input);
    ResetModule(m);
}

bool MpegAtEnd() noexcept { return MpegModule.endFlag != 0; }

bool MpegInfo(const char* path, std::span<char> message, TrackTags& tags, bool wantTags) noexcept {
    if (path == nullptr || IsURL(path)) return false;
    const uint64_t size = ExaminedSize(path);
    if (size == 0) return false;
    OpenErrorText text{};
    StreamPtr stream(StreamOpen(path, &text, kStreamModeRead, 0, 1024));
    if (!stream) {
        if (!message.empty()) {
            const size_t n = std::min(message.size() - 1, std::strlen(text.data()));
            std::memcpy(message.data(), text.data(), n);
            message[n] = '\0';
        }
        return false;
    }
    MpegFileInfo f;
    XingInfo xing;
    xing.copyToc = false;
    if (!OpenMpegFile(stream.get(), size, f, xing)) return false;
    stream.reset();
    if (wantTags) (void)ReadMpegTags(path, tags);
    tags.length = f.playTime;
    return true;
}
