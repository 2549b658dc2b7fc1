// MPEG through the mpega library, the path taken when the internal engine
// did not start. The library reads through our hooks over the stream
// layer, so measuring, the gapless start and seeking stay the player's own.
#include <algorithm>
#include <cstring>

#include "platform/dos/Dos.h"
#include "platform/mpega/Mpega.h"
#include "player/decoders/MpegSupportInternal.h"
#include "player/decoders/SpectrumAnalysis.h"
#include "player/core/Helpers.h"
#include "player/core/MainServices.h"
#include "player/core/StreamSupport.h"

// Decodes MPEG audio through mpega.library and feeds it from the player's stream layer. Opening
// loads the library and then its decoder, whose Open request reaches a hook here that measures the
// file or syncs the stream and leaves the figures in MpegModule and gMpega. Decoding pulls frames,
// drops the start trim and hands the samples on, while seeking leaves a byte position in gMpega
// for the Seek hook to use. All of this state is global, so one track is open at a time, and both
// open functions close the previous one first.
MpegaRunState MpegaRun;

namespace {

// Calls that bring no samples before the caller gives up for this buffer;
// a library that never ends a track must not hang the play task.
constexpr int kMaxEmptyFrames = 64;

// Links the functions below with the hooks, which receive nothing of the track but the request
// itself.
struct MpegaState {
    mpega::LibraryPtr library;
    mpega::Decoder* decoder = nullptr;
    // Absolute file position for the next Seek request; CommonRequest uses it without looking at a
    // position in the request.
    uint64_t seekTarget = 0;
    uint32_t playTimeMs = 0;
    uint32_t bitrate = 0;
    // Samples per channel still to be dropped at the start; it may take several frames to reach 0.
    uint32_t startTrim = 0;
    OpenErrorText* errorText = nullptr;
    uint32_t readBufferBytes = 131072;
    uint32_t streamBuffer = 0;
    const char* path = nullptr;
    // Room for one frame of 1152 samples per channel, the limit to which DecodeMpegMpega cuts the
    // library's count.
    int16_t left[1152] = {};
    int16_t right[1152] = {};
};

MpegaState gMpega;

uint64_t MpegaExaminedSize(const char* path) noexcept {
    const auto data = dos::ExamineObject(path);
    return data ? uint64_t(data->size) : 0;
}

void TakeFigures(const MpegFileInfo& f) noexcept {
    MpegModuleState& m = MpegModule;
    m.figures.rate = f.rate;
    m.figures.layer = f.layer;
    m.figures.channels = f.mode == 3 ? 1 : 2;
    m.figures.bitrate = int16_t(f.bitrate);
    m.padding = f.padding;
    m.dataOffset = f.dataOffset;
    m.version = f.version;
}

// Serves both hooks for requests other than Open. Success is 0 for Close and Seek, whereas the
// hooks' Open returns 1 for success and 0 for refusal.
intptr_t CommonRequest(mpega::HookRequest& request) noexcept {
    MpegModuleState& m = MpegModule;
    switch (request.function) {
    case mpega::HookFunction::Close:
        if (m.input) StreamClose(m.input);
        // With the pointer cleared, a late Read or Seek gets -1 instead of a closed handle.
        m.input = nullptr;
        return 0;
    case mpega::HookFunction::Read: {
        if (m.input == nullptr || request.buffer == nullptr || request.count <= 0) return -1;
        return intptr_t(StreamRead(m.input, request.buffer, request.count));
    }
    case mpega::HookFunction::Seek: {
        if (m.input == nullptr) return -1;
        uint64_t target = gMpega.seekTarget;
        // A target at or behind the end moves to the last byte: in a file of 1000 bytes, 1200
        // becomes 999.
        if (m.fileSize > 0 && m.fileSize < (uint64_t(1) << 32) && target >= m.fileSize) target = m.fileSize - 1;
        return StreamSeek(m.input, int64_t(target), kStreamSeekStart) == 0 ? 0 : -1;
    }
    case mpega::HookFunction::Open:
        return 0;
    }
    return -1;
}

intptr_t MpegaFileHook(void*, intptr_t, mpega::HookRequest& request) noexcept {
    if (request.function != mpega::HookFunction::Open) return CommonRequest(request);
    MpegModuleState& m = MpegModule;
    m.dataOffset = 0;
    m.padding = 0;
    const char* path = request.name;
    if (path == nullptr || IsURL(path)) return 0;
    const uint64_t size = MpegaExaminedSize(path);
    if (size == 0) return 0;
    // The field is a signed 32-bit number, so larger files report its maximum.
    request.streamSize = int32_t(std::min<uint64_t>(size, 0x7FFFFFFF));
    StreamHandle* stream = StreamOpen(path, gMpega.errorText, kStreamModeRead, 0, gMpega.readBufferBytes);
    if (stream == nullptr) return 0;
    MpegFileInfo f;
    // The stream is fresh, hence at the start as OpenMpegFile needs it. m.input does not own it
    // yet, so each failure from here on closes it locally.
    if (!OpenMpegFile(stream, size, f, m.xing, &m.vbri)) {
        StreamClose(stream);
        return 0;
    }
    m.fileSize = size;
    m.xingFound = f.xingFound;
    m.delay = f.delay;
    TakeFigures(f);
    gMpega.playTimeMs = f.playTime * 1000;
    gMpega.bitrate = f.bitrate;
    // A delay of 576 gives 576 + 528 = 1104 samples to drop; DecodeMpegMpega applies this in
    // gapless mode only.
    gMpega.startTrim = uint32_t(f.delay) + kEngineStartSkip;
    // Without the gapless trims the Info frame is decoded like any other.
    if (MpegaRun.gapless) m.dataOffset += f.xingFrameLength;
    m.decodeStart = m.dataOffset;
    if (StreamSeek(stream, int64_t(m.dataOffset), kStreamSeekStart) != 0) {
        StreamClose(stream);
        return 0;
    }
    // From here the stream belongs to the module and is closed through the Close request.
    m.input = stream;
    m.file = true;
    return 1;
}

intptr_t MpegaStreamHook(void*, intptr_t, mpega::HookRequest& request) noexcept {
    // The stream is the play task's until the open succeeded; closing it is
    // left to CloseMpegMpega.
    if (request.function == mpega::HookFunction::Close) return 0;
    if (request.function != mpega::HookFunction::Open) return CommonRequest(request);
    MpegModuleState& m = MpegModule;
    m.dataOffset = 0;
    m.padding = 0;
    // A live stream has no known length, so the largest one is reported.
    request.streamSize = 0x7FFFFFFF;
    MpegFileInfo f;
    if (m.input == nullptr || !SyncMpegStream(m.input, f)) return 0;
    // Clears what an earlier file may have left.
    m.xingFound = 0;
    TakeFigures(f);
    gMpega.bitrate = f.bitrate;
    gMpega.playTimeMs = 0;
    gMpega.startTrim = 0;
    return 1;
}

mpega::Control MakeControl(bool stream) noexcept {
    mpega::Control c;
    c.hook.entry = stream ? MpegaStreamHook : MpegaFileHook;
    c.checkHeader = stream ? 1 : 0;
    c.streamBuffer = gMpega.streamBuffer;
    return c;
}

bool OpenLibrary(TrackInfo& info, bool detected) noexcept {
    gMpega.library = mpega::OpenLibrary(mpega::kLibraryName, 1);
    if (!gMpega.library) {
        SetTrackError(info, TrackError::Unsupported);
        // The notice appears once per run, and only when the caller passes detected.
        if (detected && !MpegaRun.noticeShown) {
            MpegaRun.noticeShown = true;
            ShowNeedAtLeast("mpega.library");
        }
        return false;
    }
    // Gapless trimming stays on with version 2.4 alone. This must be settled before mpega::Open,
    // because the file hook reads the flag to choose the data offset.
    if (mpega::LibraryVersion(*gMpega.library) != 2 || mpega::LibraryRevision(*gMpega.library) != 4)
        MpegaRun.gapless = false;
    return true;
}

void FillFromDecoder(TrackInfo& info) noexcept {
    const MpegModuleState& m = MpegModule;
    const mpega::DecoderInfo& d = mpega::Info(*gMpega.decoder);
    info.dataOffset = uint32_t(m.dataOffset);
    info.layer = uint8_t(d.layer);
    info.rate = d.rate;
    info.crc = 0;
    info.emphasis = 0;
    info.privateBit = uint8_t(d.privateBit);
    info.copyright = uint8_t(d.copyright);
    info.original = uint8_t(d.original);
    info.channels = d.channels;
    info.mode = uint8_t(d.mode);
    // Zero means not measured and leaves the caller's value as it was.
    if (gMpega.playTimeMs) info.length = gMpega.playTimeMs;
    if (gMpega.bitrate) info.bitrate = uint16_t(gMpega.bitrate);
    // Average frame size, 417 bytes for 128 kbps at 44100 Hz; DecodeMpegMpega judges the network
    // buffer by it.
    info.frameBytes = d.rate ? gMpega.bitrate * 144000u / d.rate : 0;
}

}  // namespace

bool OpenMpegMpegaFile(TrackInfo& info, const char* path, OpenErrorText* errorText, uint32_t readBufferBytes,
                       bool detected) noexcept {
    CloseMpegMpega();
    if (path == nullptr || IsURL(path) || !OpenLibrary(info, detected)) return false;
    gMpega.errorText = errorText;
    gMpega.readBufferBytes = readBufferBytes;
    gMpega.playTimeMs = gMpega.bitrate = 0;
    // An eighth of the read buffer within fixed limits: 131072 bytes give 16384.
    gMpega.streamBuffer = std::clamp<uint32_t>(readBufferBytes / 8, 4096, 32768);
    gMpega.decoder = mpega::Open(*gMpega.library, path, MakeControl(false));
    if (gMpega.decoder == nullptr) return false;
    info.size = uint32_t(MpegModule.fileSize);
    info.version = MpegModule.version;
    info.seekable = 1;
    FillFromDecoder(info);
    // The decoder's own figures replace the measured ones; the bitrate stays as measured.
    MpegModule.figures.layer = info.layer;
    MpegModule.figures.rate = info.rate;
    MpegModule.figures.channels = info.channels;
    return true;
}

bool OpenMpegMpegaStream(TrackInfo& info, StreamHandle* stream) noexcept {
    CloseMpegMpega();
    if (stream == nullptr || !OpenLibrary(info, false)) return false;
    MpegModuleState& m = MpegModule;
    // Must be set before mpega::Open, as the hook syncs on this handle.
    m.input = stream;
    m.network = GetStreamKind(stream) == StreamKind::Network;
    gMpega.readBufferBytes = 131072;
    gMpega.decoder = mpega::Open(*gMpega.library, "Stream", MakeControl(true));
    if (gMpega.decoder == nullptr) {
        // The handle stays the caller's.
        m.input = nullptr;
        m.network = false;
        CloseMpegMpega();
        return false;
    }
    info.size = 0;
    info.length = 0;
    info.version = m.version;
    info.seekable = 0;
    FillFromDecoder(info);
    info.length = 0;
    m.figures.layer = info.layer;
    m.figures.rate = info.rate;
    m.figures.channels = info.channels;
    return true;
}

// Returns the number of samples per channel delivered, which may be 0 without the track being
// over; endFlag tells the end.
uint32_t DecodeMpegMpega(TrackInfo& info, const MpegDecodeCall& call) noexcept {
    MpegModuleState& m = MpegModule;
    if (gMpega.decoder == nullptr || call.out == nullptr) return 0;
    m.endFlag = 0;
    const mpega::DecoderInfo& d = mpega::Info(*gMpega.decoder);
    const uint32_t channels = d.channels == 2 ? 2 : 1;
    const uint32_t r = info.rate <= 1 ? 44100 : info.rate;
    // How far the library lowers the output rate: 44100 against 22050 gives 2, and a frame then
    // brings 576 samples.
    const uint32_t divider = d.frequency ? std::max<uint32_t>(r / d.frequency, 1) : 1;
    const uint32_t u = 1152 / divider;
    // Scales the wanted frames by the track's rate against 44100 and rounds to whole MPEG frames.
    // For 11520 at 48000 Hz this is 12538, rounded to 11 * 1152 = 12672, which the next step cuts
    // back to 11520.
    uint32_t budget = uint32_t(((uint64_t(call.frames) / divider) * (r / 10) / 4410 + u / 2) / u * u);
    // Never more than the caller has room for: the budget of a 48 kHz
    // track is larger than the frames wanted.
    budget = std::min(budget, call.frames / u * u);
    if (m.network) {
        const int64_t frameBytes = std::max<int64_t>(info.frameBytes, 96) + 4;
        // Counts the frames already buffered and keeps one in reserve. A level of 4214 bytes with
        // 417 + 4 per frame gives 10 - 1 = 9 frames.
        const int64_t frames = std::max<int32_t>(StreamFillLevel(), 0) / frameBytes - 1;
        budget = std::min<uint64_t>(budget, uint64_t(std::max<int64_t>(frames, 0)) * u);
    }
    const uint32_t blocks = std::max<uint32_t>(call.blocks, 1);
    const uint32_t perBlock = std::max<uint32_t>(budget / blocks, 1);
    // The output lacks the 528 samples of the start skip, so the last
    // padding - 528 of it are padding; without gapless information none are.
    const uint32_t trim = m.padding > kEngineStartSkip ? m.padding - kEngineStartSkip : 0;
    const bool holdBack = m.file && MpegaRun.gapless && trim <= MpegModuleState::kMaxCarryFrames;
    int16_t* target = call.out;
    if (holdBack) {
        const size_t need = size_t(budget) * channels;
        // The scratch buffer only grows here. A failed allocation must be caught, as the function
        // is noexcept.
        if (m.scratch.size() < need) {
            try {
                m.scratch.resize(need);
            } catch (...) {
                return 0;
            }
        }
        target = m.scratch.data();
    }
    uint32_t total = 0, inBlock = 0, block = 0, empty = 0;
    int16_t* pcm[2] = {gMpega.left, gMpega.right};
    // A decode call can bring a full 1152 samples, so that much room must be left in the output.
    while (budget >= u && total + 1152 <= call.frames && empty < kMaxEmptyFrames) {
        const int32_t got = mpega::DecodeFrame(gMpega.decoder, pcm);
        if (got < 0) {
            m.endFlag = 1;
            break;
        }
        uint32_t k = uint32_t(std::min(got, 1152));
        if (k == 0) {
            ++empty;
            continue;
        }
        uint32_t first = 0;
        // With 1104 samples to drop, a first frame of 1152 leaves 48.
        if (MpegaRun.gapless && gMpega.startTrim > 0) {
            first = std::min(gMpega.startTrim, k);
            gMpega.startTrim -= first;
        }
        // The budget counts decoded samples, including those dropped at the start, so it falls
        // before k is reduced.
        budget -= std::min(budget, k);
        k -= first;
        int16_t* out = target + size_t(total) * channels;
        for (uint32_t i = 0; i < k; ++i) {
            if (channels == 1) {
                out[i] = gMpega.left[first + i];
            } else {
                out[2 * i] = gMpega.left[first + i];
                out[2 * i + 1] = gMpega.right[first + i];
            }
        }
        total += k;
        inBlock += k;
        // Samples left in an unfinished block at the end of the call get no analyser frame.
        if (inBlock >= perBlock) {
            // The block just completed ends at the current output position.
            BuildAnalyserFrame(call.bufferIndex, std::min(block, blocks - 1), blocks,
                               target + size_t(total - inBlock) * channels, inBlock, channels);
            ++block;
            inBlock = 0;
        }
    }
    if (!m.file) return total;
    // The samples lie in the scratch buffer in this case, so the caller's buffer is filled through
    // this call.
    if (holdBack) return DeliverHeldBack(m, call.out, call.frames, target, total, channels, trim, m.endFlag != 0);
    return total;
}

// Picks the byte position from the best source at hand: Xing table, VBRI table, or the average
// bitrate. By bitrate, 10 seconds at 128 kbps give 10001 * 128 / 8 = 160016 bytes.
void SeekMpegMpega(uint32_t seconds) noexcept {
    MpegModuleState& m = MpegModule;
    if (gMpega.decoder == nullptr || m.input == nullptr || m.network) return;
    const double t = seconds == 0 ? 0.0 : double(seconds) * 1000.0 + 1.0;
    int64_t offset = 0;
    if (m.xingFound && XingHasSeekInfo(m.xing))
        offset = XingSeekPosition(m.xing, float(t / double(gMpega.playTimeMs) * 100.0));
    else if (m.vbri.found && MpegaRun.gapless)
        offset = VbriSeekPosition(m.vbri, t, m.figures.rate, m.version == 3 ? 1152 : 576);
    else
        offset = int64_t(t * double(gMpega.bitrate) / 8.0);
    // The offset counts from the audio data, so its start is added. The target must be in place
    // before mpega::Seek, which is what triggers the hook.
    gMpega.seekTarget = m.dataOffset + uint64_t(std::max<int64_t>(offset, 0));
    // Samples held back from before the seek do not belong to the new position.
    m.carryFrames = 0;
    m.endFlag = 0;
    (void)mpega::Seek(gMpega.decoder, int32_t(seconds * 1000));
}

// The decoder goes first because it needs the library still loaded. Calling this with nothing open
// is allowed, and a failed open relies on it for cleaning up.
void CloseMpegMpega() noexcept {
    if (gMpega.decoder) mpega::Close(gMpega.decoder); // closes the input through the hook
    gMpega.decoder = nullptr;
    gMpega.library.reset();
    CloseMpegEngine();
}

// 0 means that no decoder is open.
uint32_t MpegaOutputRate() noexcept { return gMpega.decoder ? mpega::Info(*gMpega.decoder).frequency : 0; }
