// The MPEG engine, laid out in pipeline order: tables, header search,
// reservoir, the decode loop, layer II, layer III, synthesis and output.
//
// All arithmetic is 32-bit float with precomputed tables; the only integer
// step is the final truncation to 16 bits. Deliberate departures from
// ISO/IEC 11172-3 are marked "deliberate" where they happen.
#include "player/decoders/MpegEngine.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "player/decoders/MpegEngineInternal.h"
#include "platform/exec/ExecLists.h"
#include "platform/exec/ExecSemaphores.h"
#include "player/decoders/MpegTables.h"

namespace {

// ---------------------------------------------------------------- tables

constexpr int kEngineBitrates[2][3][16] = {
    // MPEG-2 and 2.5: layer III, II, I (index by layer code - 1)
    {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0}},
    // MPEG-1
    {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}},
};
constexpr int kEngineRates[3][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}, {11025, 12000, 8000}};

// The largest quantised magnitude a granule can code: 15 plus 13 linbits.
// Encoders do reach past 8191 on loud tones, so the x^(4/3) table covers
// every legal value rather than clamping at 8191.
constexpr int kL3MaxMagnitude = 15 + 8191;

struct EngineTables {
    float pow43[kL3MaxMagnitude + 1];
    float pow2q[256];  // 2^((e)/4) for e = -127 + i; e < -127 gives 0
    float synthCoef[16][32];  // window coefficient of each tap and output line
    float dctScale[32];  // 1 / (2 cos((2k+1) pi / 2N)) for N = 32, 16, 8, 4, 2
    float imdctWindow[4][36];
    float shortWindow[12];
    float cos36[18][18];  // independent outputs 0..8 and 18..26
    float cos12[12][6];
    float cs[8];
    float ca[8];
    float analysisWindow[1024];
};

EngineTables BuildEngineTables() noexcept {
    EngineTables t{};
    for (int i = 0; i <= kL3MaxMagnitude; ++i) t.pow43[i] = static_cast<float>(std::pow(double(i), 4.0 / 3.0));
    for (int i = 0; i < 256; ++i) {
        int e = i - 127;
        t.pow2q[i] = static_cast<float>(std::ldexp(std::pow(2.0, (e & 3) / 4.0), e >> 2));
    }
    // Window coefficients with their signs and the output scale folded in:
    // output line j sums, over taps i = 0..7, the values of age 2i times
    // D[j + 64i] and of age 2i + 1 times D[j + 64i + 32]; see SynthPolyphase.
    for (int j = 0; j < 32; ++j) {
        const float signA = j <= 16 ? 1.0f : -1.0f;
        for (int i = 0; i < 8; ++i) {
            t.synthCoef[2 * i][j] = kMpegSynthWindow[j + 64 * i] * signA * kEngineOutputScale;
            t.synthCoef[2 * i + 1][j] = -kMpegSynthWindow[j + 64 * i + 32] * kEngineOutputScale;
        }
    }
    int k = 0;
    for (int n = 32; n >= 2; n /= 2)
        for (int i = 0; i < n / 2; ++i)
            t.dctScale[k++] = static_cast<float>(0.5 / std::cos((2 * i + 1) * M_PI / (2.0 * n)));
    for (int i = 0; i < 36; ++i) {
        t.imdctWindow[0][i] = static_cast<float>(std::sin((i + 0.5) * M_PI / 36));
        t.imdctWindow[1][i] = i < 18   ? t.imdctWindow[0][i]
                              : i < 24 ? 1.0f
                              : i < 30 ? static_cast<float>(std::sin((i - 18 + 0.5) * M_PI / 12))
                                       : 0.0f;
        t.imdctWindow[3][i] = i < 6    ? 0.0f
                              : i < 12 ? static_cast<float>(std::sin((i - 6 + 0.5) * M_PI / 12))
                              : i < 18 ? 1.0f
                                       : t.imdctWindow[0][i];
    }
    for (int i = 0; i < 12; ++i) t.shortWindow[i] = static_cast<float>(std::sin((i + 0.5) * M_PI / 12));
    for (int i = 0; i < 18; ++i) {
        int out = i < 9 ? i : i + 9;  // outputs 0..8 and 18..26
        for (int m = 0; m < 18; ++m)
            t.cos36[i][m] = static_cast<float>(std::cos(M_PI / 72 * (2 * out + 1 + 18) * (2 * m + 1)));
    }
    for (int i = 0; i < 12; ++i)
        for (int m = 0; m < 6; ++m)
            t.cos12[i][m] = static_cast<float>(std::cos(M_PI / 24 * (2 * i + 1 + 6) * (2 * m + 1)));
    constexpr double kAlias[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
    for (int i = 0; i < 8; ++i) {
        double sq = std::sqrt(1.0 + kAlias[i] * kAlias[i]);
        t.cs[i] = static_cast<float>(1.0 / sq);
        t.ca[i] = static_cast<float>(kAlias[i] / sq);
    }
    const float a = 0.0061359233f;
    for (int i = 0; i < 1024; ++i) {
        float fi = static_cast<float>(i);
        t.analysisWindow[i] = 0.40217f - 0.49703f * std::cos(a * fi) + 0.09392f * std::cos(2.0f * a * fi) -
                              0.00183f * std::cos(3.0f * a * fi);
    }
    return t;
}

// Built on first use, once per run: a second EngineInit never scales the
// window again.
const EngineTables& Tables() noexcept {
    static const EngineTables* tables = new (std::nothrow) EngineTables(BuildEngineTables());
    return *tables;
}

struct HuffFastTables;
const HuffFastTables& HuffFast() noexcept;

uint32_t LoadBe32(const uint8_t* p) noexcept {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

uint64_t LoadBe64(const uint8_t* p) noexcept {
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
    return v;
}

long InputRead(EngineState& e, uint8_t* buffer, long n) noexcept {
    if (!e.input.read) return 0;
    return e.input.read(e.input.context, buffer, n);
}

}  // namespace

// ---------------------------------------------------------------- header

int FrameHeaderRate(const FrameHeader& h) noexcept {
    int row = h.mpeg25 ? 2 : h.versionId;
    return kEngineRates[row][std::clamp(h.rateIndex, 0, 2)];
}

int FrameHeaderKbps(const FrameHeader& h) noexcept {
    return kEngineBitrates[h.versionId & 1][std::clamp(h.layerCode, 1, 3) - 1][h.bitrateIndex & 15];
}

int FrameHeaderBytes(const FrameHeader& h) noexcept {
    int kbps = FrameHeaderKbps(h);
    switch (h.layerCode) {
        case 3:
            return (12000 * kbps / FrameHeaderRate(h) + h.padding) * 4;
        case 2:  // layer II ignores the 2.5 flag for its rate row
            return 144000 * kbps / kEngineRates[h.versionId & 1][h.rateIndex] + h.padding;
        default:
            return (h.versionId ? 144000 : 72000) * kbps / FrameHeaderRate(h) + h.padding;
    }
}

namespace {

// Parses the 32 header bits; false for a header the engine never accepts.
bool HeaderValid(uint32_t w, FrameHeader& h) noexcept {
    uint32_t sync = w >> 20;
    if (sync != 0xFFF && sync != 0xFFE) return false;
    h.mpeg25 = sync == 0xFFE;
    h.versionId = (w >> 19) & 1;
    h.layerCode = (w >> 17) & 3;
    h.protection = (w >> 16) & 1;
    h.bitrateIndex = (w >> 12) & 15;
    h.rateIndex = (w >> 10) & 3;
    h.padding = (w >> 9) & 1;
    h.privateBit = (w >> 8) & 1;
    h.mode = (w >> 6) & 3;
    h.modeExtension = h.mode == 0 ? 0 : (w >> 4) & 3;
    h.copyright = (w >> 3) & 1;
    h.original = (w >> 2) & 1;
    h.emphasis = w & 3;
    if (h.layerCode == 0 || h.bitrateIndex == 15 || h.rateIndex == 3) return false;
    if (h.versionId == 1 && h.layerCode == 3 && h.protection == 1) return false;  // a run of 0xFF
    // The reserved version (0xFFE sync with ID 1) is rejected, as common
    // decoders do; it is junk far more often than audio.
    if (h.mpeg25 && h.versionId == 1) return false;
    return true;
}

}  // namespace

EngineCode EngineFindHeader(EngineState& e, FrameHeader& out) noexcept {
    e.headerPos = 0;
    long got = InputRead(e, e.headerBytes, 4);
    if (got < 0) return EngineCode::ReadError;
    if (got < 4) return EngineCode::EndOfData;
    for (;;) {
        FrameHeader h;
        if (HeaderValid(LoadBe32(e.headerBytes), h)) {
            if (h.layerCode == 3) return EngineCode::LayerOne;
            if (h.bitrateIndex == 0) return EngineCode::FreeFormat;
            out = h;
            e.headerPos = 32;
            return EngineCode::Accepted;
        }
        std::memmove(e.headerBytes, e.headerBytes + 1, 3);
        got = InputRead(e, e.headerBytes + 3, 1);
        if (got < 0) return EngineCode::ReadError;
        if (got < 1) return EngineCode::EndOfData;
    }
}

uint32_t HeaderGetBits(EngineState& e, int n) noexcept {
    if (n <= 0) return 0;
    int byte = std::min(e.headerPos >> 3, int(sizeof e.headerBytes) - 4);
    uint32_t w = LoadBe32(e.headerBytes + byte) << (e.headerPos & 7);
    e.headerPos += n;
    return w >> (32 - n);
}

// ---------------------------------------------------------------- reservoir

int ReservoirFill(EngineState& e, int n) noexcept {
    BitReservoir& r = e.reservoir;
    constexpr int kLimit = kReservoirSize + kReservoirOverflow - 1;
    if (n < 0 || r.write > kLimit || r.write + n > kLimit) return 1;
    long got = n > 0 ? InputRead(e, r.bytes + r.write, n) : 0;
    int result = got < 0 ? 1 : got < n ? 48 : 0;
    int end = r.write + n;
    if (end > kReservoirSize - 1) {
        int c = end - kReservoirSize;
        std::memmove(r.bytes, r.bytes + kReservoirSize, size_t(c));
        r.write = c;
    } else {
        r.write = end;
    }
    // Refresh the mirror after every fill: a fill that starts at byte 1..7
    // rewrites mirrored bytes too.
    std::memcpy(r.bytes + kReservoirSize, r.bytes, kReservoirMirror);
    return result;
}

uint32_t ReservoirGetBits(EngineState& e, int n) noexcept {
    if (n <= 0) return 0;
    BitReservoir& r = e.reservoir;
    uint32_t w = LoadBe32(r.bytes + (r.read >> 3)) << (r.read & 7);
    r.read = (r.read + uint32_t(n)) & 32767;
    return w >> (32 - n);
}

namespace {

uint64_t ReservoirPeek64(const EngineState& e, uint32_t bitPos) noexcept {
    bitPos &= 32767;
    return LoadBe64(e.reservoir.bytes + (bitPos >> 3)) << (bitPos & 7);
}

}  // namespace

// ---------------------------------------------------------------- engine life

void EngineStateDeleter::operator()(EngineState* state) const noexcept { delete state; }

EngineStatePtr EngineCreate() noexcept { return EngineStatePtr(new (std::nothrow) EngineState()); }

void EngineSetInput(EngineState& engine, EngineInput input) noexcept { engine.input = input; }


void EngineBlockDeleter::operator()(float* block) const noexcept { exec::FreeVec(block); }

namespace {

EngineBlock AllocEngineBlock(uint32_t flags) noexcept {
    return EngineBlock(static_cast<float*>(exec::AllocVec(sizeof(float) * 1024, flags)));
}

}  // namespace

bool EngineInit(EngineState& engine) noexcept {
    if (&Tables() == nullptr) return false;
    // The kernel table and the Huffman tables are ready before the first
    // decode, which then builds nothing.
    (void)EngineActiveKernels();
    (void)HuffFast();
    EngineFree(engine);
    engine.analysisWindow = AllocEngineBlock(exec::MEMF_SHARED);
    engine.workBlock1 = AllocEngineBlock(exec::MEMF_SHARED | exec::MEMF_CLEAR);
    engine.workBlock2 = AllocEngineBlock(exec::MEMF_SHARED | exec::MEMF_CLEAR);
    if (!engine.analysisWindow || !engine.workBlock1 || !engine.workBlock2) {
        // Free what was taken so that nobody uses half a set of blocks.
        EngineFree(engine);
        return false;
    }
    std::memcpy(engine.analysisWindow.get(), Tables().analysisWindow, sizeof(float) * 1024);
    return true;
}

void EngineFree(EngineState& engine) noexcept {
    engine.analysisWindow.reset();
    engine.workBlock1.reset();
    engine.workBlock2.reset();
}

const float* EngineAnalysisWindow(const EngineState& engine) noexcept { return engine.analysisWindow.get(); }

float* EngineWorkBlock(EngineState& engine, int which) noexcept {
    return which == 1 ? engine.workBlock1.get() : which == 2 ? engine.workBlock2.get() : nullptr;
}

void EngineReset(EngineState& engine, int delay, int padding) noexcept {
    (void)padding;
    engine.channels = 0;
    engine.reservoir.write = 0;
    engine.reservoir.read = 0;
    engine.startGate = true;
    engine.gateBytes = 0;
    std::memset(engine.overlap, 0, sizeof engine.overlap);
    std::memset(engine.imdctOut, 0, sizeof engine.imdctOut);
    engine.leftGains = nullptr;
    engine.rightGains = nullptr;
    engine.out = nullptr;
    engine.outputSkip = std::max(0, delay) + kEngineStartSkip;
}

bool EngineAtEnd(const EngineState& engine) noexcept { return engine.endFlag != 0; }

// ---------------------------------------------------------------- decode loop

namespace {

void Accumulate(EngineState& e, const EngineJob& job, int layer) noexcept {
    if (!job.leftAccumulator || !job.rightAccumulator) return;
    const EngineKernels& kernels = EngineActiveKernels();
    if (layer == 2) {
        // Summed in the samples' own order; the block's end turns them into
        // the accumulators' order (FlushLayer2Magnitudes).
        for (int ch = 0; ch < e.channels; ++ch) kernels.addSubbandMagnitudes(e.l2Magnitudes[ch], e.l2Samples[ch]);
        return;
    }
    kernels.addMagnitudes(job.leftAccumulator, e.xr[0], 576);
    if (e.channels == 2) kernels.addMagnitudes(job.rightAccumulator, e.xr[1], 576);
    else std::memcpy(job.rightAccumulator, job.leftAccumulator, sizeof(float) * 576);
}

// The block's layer II sums as the accumulators hold them: subbands 0..15
// of 36 samples each, 576 values in subband order.
void FlushLayer2Magnitudes(const EngineState& e, const EngineJob& job) noexcept {
    if (!job.leftAccumulator || !job.rightAccumulator) return;
    for (int sb = 0; sb < 16; ++sb)
        for (int k = 0; k < 36; ++k) {
            job.leftAccumulator[sb * 36 + k] = e.l2Magnitudes[0][k][sb];
            job.rightAccumulator[sb * 36 + k] = e.l2Magnitudes[e.channels == 2 ? 1 : 0][k][sb];
        }
}

}  // namespace

uint32_t EngineDecode(EngineState& e, const EngineJob& job) noexcept {
    e.out = job.output;
    e.outCount = 0;
    e.endFlag = 0;
    e.leftGains = job.leftGains;
    e.rightGains = job.rightGains;
    if (job.blocks == 0 || !job.output) return 0;
    const uint32_t framesPerBlock = job.granulesPerBlock / 2;
    int badFrames = 0;
    for (uint32_t block = 0; block < job.blocks; ++block) {
        if (job.leftAccumulator && job.rightAccumulator) {
            std::memset(job.leftAccumulator, 0, sizeof(float) * 576);
            std::memset(job.rightAccumulator, 0, sizeof(float) * 576);
            std::memset(e.l2Magnitudes, 0, sizeof e.l2Magnitudes);
        }
        const uint32_t blockStart = e.outCount;
        bool lastDecoded = false;
        for (uint32_t frame = 0; frame < framesPerBlock; ++frame) {
            FrameHeader h;
            EngineCode code = EngineFindHeader(e, h);
            lastDecoded = false;
            if (code == EngineCode::EndOfData) {
                e.endFlag = 1;
                break;
            }
            bool bad = code != EngineCode::Accepted;
            if (!bad) {
                e.header = h;
                if (h.protection == 0) {
                    long got = InputRead(e, e.headerBytes + 4, 2);
                    (void)got;  // the CRC is skipped, never checked
                    e.headerPos += 16;
                }
                int layer = 4 - h.layerCode;
                int channels = h.mode == 3 ? 1 : 2;
                if (channels != job.trackChannels || layer != job.trackLayer) {
                    bad = true;
                } else {
                    int result = layer == 2 ? DecodeLayer2Frame(e, h) : DecodeLayer3Frame(e, h);
                    Accumulate(e, job, layer);
                    lastDecoded = true;
                    bad = result != 0;
                }
            }
            if (bad) {
                lastDecoded = false;
                ++badFrames;
                e.outCount = 0;
                e.out = job.output;
                if (badFrames > 10) {
                    e.endFlag = 1;
                    break;
                }
                frame = 0;  // the bad frame counts as the block's first
            }
        }
        if (job.trackLayer == 2) FlushLayer2Magnitudes(e, job);
        EngineAnalyserFeed(e, job, block, lastDecoded, std::min(blockStart, e.outCount));
    }
    return e.outCount;
}

// ---------------------------------------------------------------- output

void EmitGranule(EngineState& e) noexcept {
    const int ch = e.channels;
    if (e.tap.granule) {
        float scaled[576 * 2];
        for (int i = 0; i < 576; ++i)
            for (int c = 0; c < ch; ++c) scaled[i * ch + c] = e.pcmFloat[c][i] / kEngineOutputScale;
        e.tap.granule(e.tap.context, scaled, 576, ch);
    }
    if (e.outputSkip >= 576) {
        e.outputSkip -= 576;
        return;
    }
    if (!e.out) {
        e.outputSkip = 0;
        return;
    }
    int frames = 576 - e.outputSkip;
    // Truncation toward zero, deliberate.
    EngineActiveKernels().toPcm16(e.pcmFloat[0] + e.outputSkip, e.pcmFloat[1] + e.outputSkip, e.out, frames, ch);
    e.out += frames * ch;
    e.outCount += uint32_t(frames * ch * 2);
    e.outputSkip = 0;
}

// ---------------------------------------------------------------- synthesis

// The standard's V vector of a slot is 64 values of the matrixing; all of
// them are +-X[m] of one 32-point DCT: V[i] = X[i+16] (i <= 16), -X[48-i]
// (17..48), -X[i-48] (48..63). So only X is kept, in a ring of slots per
// channel, and the window sums read X[16 + j] or X[48 - j] (even ages) and
// X[16 - j] or X[j - 16] (odd ages) with the signs in the coefficients.
void SynthPolyphase(EngineState& e, int ch, const float (*in)[32]) noexcept {
    const EngineTables& t = Tables();
    const SynthTables tables{t.dctScale, t.synthCoef};
    EngineActiveKernels().synth18(in, e.synthHist[ch], &e.synthPos[ch], tables, e.pcmFloat[ch]);
}

// ---------------------------------------------------------------- equaliser

void EngineEqualize(EngineState& e, int mode) noexcept {
    const float* gl = e.leftGains;
    const float* gr = e.rightGains;
    if (!gl || !gr) return;
    if (mode == 2) {
        for (int s = 0; s < 36; ++s)
            for (int sb = 0; sb < 32; ++sb) {
                e.l2Samples[0][s][sb] *= gl[13 * sb];
                if (e.channels == 2) e.l2Samples[1][s][sb] *= gr[13 * sb];
            }
    } else if (mode == 3) {
        for (int i = 0; i < 576; ++i) e.xr[0][i] *= gl[i];
        if (e.channels == 2)
            for (int i = 0; i < 576; ++i) e.xr[1][i] *= std::sqrt(gr[i]);
    }
}

// ---------------------------------------------------------------- layer II

namespace {

struct L2Class {
    uint8_t group;  // 3, 5 or 9 levels per codeword group, else 0
    uint8_t bits;   // bits per codeword (grouped) or per sample
    uint8_t width;  // b of the fraction 2v / 2^b - 1
    float c;
    float d;
};

// Table 3-B.4, classes 1..17 (index 0 unused).
constexpr L2Class kL2Classes[18] = {
    {0, 0, 0, 0.0f, 0.0f},
    {3, 5, 2, 1.33333333333f, 0.50000000000f},
    {5, 7, 3, 1.60000000000f, 0.50000000000f},
    {0, 3, 3, 1.14285714286f, 0.25000000000f},
    {9, 10, 4, 1.77777777777f, 0.50000000000f},
    {0, 4, 4, 1.06666666666f, 0.12500000000f},
    {0, 5, 5, 1.03225806452f, 0.06250000000f},
    {0, 6, 6, 1.01587301587f, 0.03125000000f},
    {0, 7, 7, 1.00787401575f, 0.01562500000f},
    {0, 8, 8, 1.00392156863f, 0.00781250000f},
    {0, 9, 9, 1.00195694716f, 0.00390625000f},
    {0, 10, 10, 1.00097751711f, 0.00195312500f},
    {0, 11, 11, 1.00048851979f, 0.00097656250f},
    {0, 12, 12, 1.00024420024f, 0.00048828125f},
    {0, 13, 13, 1.00012208522f, 0.00024414063f},
    {0, 14, 14, 1.00006103888f, 0.00012207031f},
    {0, 15, 15, 1.00003051851f, 0.00006103516f},
    {0, 16, 16, 1.00001525902f, 0.00003051758f},
};

// 2 / 2^b per class, exact in float; 0 for class 0, so that a subband
// without allocation dequantises whatever value to zero.
constexpr auto kL2Steps = [] {
    std::array<float, 18> steps{};
    for (int i = 1; i < 18; ++i) steps[size_t(i)] = 2.0f / float(1u << kL2Classes[i].width);
    return steps;
}();

// Subband rows of the allocation tables: field width, then the class of
// each allocation value 1..15 (levels 3,5,7,9,15,31,...,65535 are classes
// 1..17).
struct L2Row {
    uint8_t bits;
    uint8_t classes[16];
};
constexpr L2Row kL2RowA = {4, {0, 1, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}};  // 3,7,15,..
constexpr L2Row kL2RowB = {4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 17}};
constexpr L2Row kL2RowC = {3, {0, 1, 2, 3, 4, 5, 6, 17}};
constexpr L2Row kL2RowD = {2, {0, 1, 2, 17}};
constexpr L2Row kL2RowE = {4, {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};  // B.2c/d low
constexpr L2Row kL2RowF = {3, {0, 1, 2, 4, 5, 6, 7, 8}};                               // 3..127
constexpr L2Row kL2RowLsfHigh = {4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};
constexpr L2Row kL2RowLsfMid = {3, {0, 1, 2, 4, 5, 6, 7, 8}};
constexpr L2Row kL2RowLsfLow = {2, {0, 1, 2, 4}};

const L2Row* L2RowFor(int table, int sb) noexcept {
    switch (table) {
        case 0:
        case 1:  // B.2a (27 subbands) and B.2b (30)
            return sb < 3 ? &kL2RowA : sb < 11 ? &kL2RowB : sb < 23 ? &kL2RowC : &kL2RowD;
        case 2:
        case 3:  // B.2c (8) and B.2d (12)
            return sb < 2 ? &kL2RowE : &kL2RowF;
        default:  // low sampling frequencies
            return sb < 4 ? &kL2RowLsfHigh : sb < 11 ? &kL2RowLsfMid : &kL2RowLsfLow;
    }
}

float L2ScaleFactor(uint32_t index) noexcept {
    if (index >= 63) return 1e-20f;
    return static_cast<float>(2.0 * std::pow(2.0, -double(index) / 3.0));
}

struct L2ScaleTable {
    float v[64];
};
const L2ScaleTable& L2Scales() noexcept {
    static const L2ScaleTable table = [] {
        L2ScaleTable s{};
        for (uint32_t i = 0; i < 64; ++i) s.v[i] = L2ScaleFactor(i);
        return s;
    }();
    return table;
}

// The three values of every codeword of the grouped classes, so that a
// grouped sample costs no division.
struct L2GroupTable {
    uint8_t v3[32][3];
    uint8_t v5[128][3];
    uint8_t v9[1024][3];
};
const L2GroupTable& L2Groups() noexcept {
    static const L2GroupTable table = [] {
        L2GroupTable g{};
        auto fill = [](uint8_t (*out)[3], int codes, int levels) {
            for (int code = 0; code < codes; ++code) {
                int x = code;
                for (int k = 0; k < 3; ++k) {
                    out[code][k] = uint8_t(x % levels);
                    x /= levels;
                }
            }
        };
        fill(g.v3, 32, 3);
        fill(g.v5, 128, 5);
        fill(g.v9, 1024, 9);
        return g;
    }();
    return table;
}

// Reads the frame body, which layer II keeps at the start of the
// reservoir, without the reservoir's wrap bookkeeping.
struct L2Bits {
    const uint8_t* bytes;
    uint32_t pos;
    uint32_t Get(int n) noexcept {
        const uint32_t w = LoadBe32(bytes + (pos >> 3)) << (pos & 7);
        pos += uint32_t(n);
        return w >> (32 - n);
    }
    // At least 57 bits from the position on, left-aligned.
    uint64_t Peek() const noexcept { return LoadBe64(bytes + (pos >> 3)) << (pos & 7); }
};

}  // namespace

int L2ChooseTable(const FrameHeader& h, int channels, int* table) noexcept {
    if (h.versionId == 0) {
        *table = 4;
        return 30;
    }
    int kbps = FrameHeaderKbps(h) / (channels == 2 ? 2 : 1);
    int rate = kEngineRates[1][h.rateIndex];
    *table = 0;
    if (kbps == 32 || kbps == 48) {
        *table = rate == 32000 ? 3 : 2;
        return rate == 32000 ? 12 : 8;
    }
    if (rate == 48000) {
        if (kbps >= 56 && kbps <= 192) return 27;
    } else if (kbps == 56 || kbps == 64 || kbps == 80) {
        return 27;
    } else if (kbps >= 96 && kbps <= 192) {
        *table = 1;
        return 30;
    }
    return 0;  // a combination the standard does not allow: silence
}

namespace {

// The allocation of every subband and channel, then which scale factors
// each allocated one sends. Subbands from `shared` on carry one allocation
// for both channels.
void L2ReadAllocation(EngineState& e, int nch, int table, int sblimit, int shared) noexcept {
    for (int sb = 0; sb < sblimit; ++sb) {
        const L2Row* row = L2RowFor(table, sb);
        if (sb < shared) {
            for (int ch = 0; ch < nch; ++ch) e.l2Alloc[ch][sb] = row->classes[ReservoirGetBits(e, row->bits)];
        } else {
            e.l2Alloc[0][sb] = e.l2Alloc[1][sb] = row->classes[ReservoirGetBits(e, row->bits)];
        }
    }
    for (int sb = 0; sb < sblimit; ++sb)
        for (int ch = 0; ch < nch; ++ch)
            if (e.l2Alloc[ch][sb]) e.l2Scfsi[ch][sb] = static_cast<uint8_t>(ReservoirGetBits(e, 2));
}

// The three scale factors of each part of the frame, shared as scfsi says.
void L2ReadScaleFactors(EngineState& e, int nch, int sblimit) noexcept {
    const L2ScaleTable& sf = L2Scales();
    for (int sb = 0; sb < sblimit; ++sb) {
        for (int ch = 0; ch < nch; ++ch) {
            float* s = e.l2Scale[ch][sb];
            if (!e.l2Alloc[ch][sb]) {
                s[0] = s[1] = s[2] = 0.0f;
                continue;
            }
            switch (e.l2Scfsi[ch][sb]) {
                case 0:
                    s[0] = sf.v[ReservoirGetBits(e, 6)];
                    s[1] = sf.v[ReservoirGetBits(e, 6)];
                    s[2] = sf.v[ReservoirGetBits(e, 6)];
                    break;
                case 1:
                    s[0] = s[1] = sf.v[ReservoirGetBits(e, 6)];
                    s[2] = sf.v[ReservoirGetBits(e, 6)];
                    break;
                case 2:
                    s[0] = s[1] = s[2] = sf.v[ReservoirGetBits(e, 6)];
                    break;
                default:
                    s[0] = sf.v[ReservoirGetBits(e, 6)];
                    s[1] = s[2] = sf.v[ReservoirGetBits(e, 6)];
                    break;
            }
        }
    }
}

// Each channel's dequantisation for one pass over all subbands.
void L2PrepareDequantisation(const EngineState& e, int nch, int sblimit, L2Dequantisation* dq) noexcept {
    for (int ch = 0; ch < nch; ++ch) {
        for (int sb = 0; sb < 32; ++sb) {
            const int cls = sb < sblimit ? e.l2Alloc[ch][sb] : 0;
            const L2Class& c = kL2Classes[cls];
            dq[ch].c[sb] = c.c;
            dq[ch].d[sb] = c.d;
            dq[ch].step[sb] = kL2Steps[cls];
            for (int part = 0; part < 3; ++part) dq[ch].scale[part][sb] = sb < sblimit ? e.l2Scale[ch][sb][part] : 0.0f;
        }
    }
}

// The 12 x 3 values of every subband and channel, as read.
void L2ReadSamples(EngineState& e, int nch, int sblimit, int shared) noexcept {
    // How each subband and channel reads its three values: one grouped
    // codeword through its digit table (which covers every codeword of its
    // width, damaged ones included), three plain codewords, or nothing. A
    // subband without allocation dequantises any value to zero.
    struct Reader {
        const uint8_t (*digits)[3];
        int bits;
    };
    const L2GroupTable& groups = L2Groups();
    Reader readers[2][32];
    for (int sb = 0; sb < sblimit; ++sb)
        for (int ch = 0; ch < nch; ++ch) {
            const L2Class& c = kL2Classes[e.l2Alloc[ch][sb]];
            readers[ch][sb] = Reader{c.group == 3   ? groups.v3
                                     : c.group == 5 ? groups.v5
                                     : c.group == 9 ? groups.v9
                                                    : nullptr,
                                     c.bits};
        }
    // A frame body ends before byte 6144 of the reservoir, and even a damaged
    // frame reads fewer than 4900 bytes: all inside the buffer.
    L2Bits bits{e.reservoir.bytes, e.reservoir.read};
    auto read = [&bits](const Reader& r, uint16_t* row, int sb) {
        if (r.digits) {
            const uint8_t* d = r.digits[bits.Get(r.bits)];
            row[sb] = d[0], row[32 + sb] = d[1], row[64 + sb] = d[2];
        } else if (r.bits) {
            // Three codewords of at most 16 bits from one 57-bit peek.
            const int n = r.bits;
            const uint64_t w = bits.Peek();
            bits.pos += uint32_t(3 * n);
            row[sb] = uint16_t(w >> (64 - n));
            row[32 + sb] = uint16_t((w << n) >> (64 - n));
            row[64 + sb] = uint16_t((w << (2 * n)) >> (64 - n));
        }
    };
    for (int gr = 0; gr < 12; ++gr) {
        uint16_t* left = e.l2Codes[0][gr * 3];
        uint16_t* right = e.l2Codes[1][gr * 3];
        for (int sb = 0; sb < shared; ++sb) {
            read(readers[0][sb], left, sb);
            if (nch == 2) read(readers[1][sb], right, sb);
        }
        for (int sb = shared; sb < sblimit; ++sb) {
            read(readers[0][sb], left, sb);
            if (nch == 2)
                for (int k = 0; k < 3; ++k) right[32 * k + sb] = left[32 * k + sb];
        }
    }
    e.reservoir.read = bits.pos & 32767;
}

}  // namespace

int DecodeLayer2Frame(EngineState& e, const FrameHeader& h) noexcept {
    const int nch = h.mode == 3 ? 1 : 2;
    e.channels = nch;
    const int bound = h.mode == 3 ? 32 : h.mode == 1 ? 4 * (h.modeExtension + 1) : 32;
    const int body = FrameHeaderBytes(h) - (h.protection == 0 ? 6 : 4);
    e.reservoir.write = 0;
    e.reservoir.read = 0;
    if (ReservoirFill(e, body) != 0) return 1;

    int table = 0;
    const int sblimit = L2ChooseTable(h, nch, &table);
    const int shared = std::min(bound, sblimit);
    L2ReadAllocation(e, nch, table, sblimit, shared);
    L2ReadScaleFactors(e, nch, sblimit);
    // First the values as read; then each channel's dequantisation in one
    // pass over all subbands.
    L2Dequantisation dq[2];
    L2PrepareDequantisation(e, nch, sblimit, dq);
    L2ReadSamples(e, nch, sblimit, shared);
    for (int ch = 0; ch < nch; ++ch) EngineActiveKernels().l2Dequantize(e.l2Codes[ch], e.l2Samples[ch], dq[ch]);
    EngineEqualize(e, 2);
    for (int half = 0; half < 2; ++half) {
        for (int ch = 0; ch < nch; ++ch) SynthPolyphase(e, ch, e.l2Samples[ch] + half * 18);
        EmitGranule(e);
    }
    return 0;
}

// ---------------------------------------------------------------- layer III

namespace {

// Scale-factor band widths by band row (0 MPEG-2, 1 MPEG-1, 2 MPEG 2.5) and
// sampling-frequency index. MPEG 2.5 has bands of its own: its 8 kHz
// bands are twice as wide as MPEG-2's, and decoding it with MPEG-2's
// misplaces every scale factor.
constexpr uint8_t kLongWidths[3][3][22] = {
    {{6, 6, 6, 6, 6, 6, 8, 10, 12, 14, 16, 20, 24, 28, 32, 38, 46, 52, 60, 68, 58, 54},
     {6, 6, 6, 6, 6, 6, 8, 10, 12, 14, 16, 18, 22, 26, 32, 38, 46, 54, 62, 70, 76, 36},
     {6, 6, 6, 6, 6, 6, 8, 10, 12, 14, 16, 20, 24, 28, 32, 38, 46, 52, 60, 68, 58, 54}},
    {{4, 4, 4, 4, 4, 4, 6, 6, 8, 8, 10, 12, 16, 20, 24, 28, 34, 42, 50, 54, 76, 158},
     {4, 4, 4, 4, 4, 4, 6, 6, 6, 8, 10, 12, 16, 18, 22, 28, 34, 40, 46, 54, 54, 192},
     {4, 4, 4, 4, 4, 4, 6, 6, 8, 10, 12, 16, 20, 24, 30, 38, 46, 56, 68, 84, 102, 26}},
    {{6, 6, 6, 6, 6, 6, 8, 10, 12, 14, 16, 20, 24, 28, 32, 38, 46, 52, 60, 68, 58, 54},
     {6, 6, 6, 6, 6, 6, 8, 10, 12, 14, 16, 20, 24, 28, 32, 38, 46, 52, 60, 68, 58, 54},
     {12, 12, 12, 12, 12, 12, 16, 20, 24, 28, 32, 40, 48, 56, 64, 76, 90, 2, 2, 2, 2, 2}},
};
constexpr uint8_t kShortWidths[3][3][13] = {
    {{4, 4, 4, 6, 6, 8, 10, 14, 18, 26, 32, 42, 18},
     {4, 4, 4, 6, 8, 10, 12, 14, 18, 24, 32, 44, 12},
     {4, 4, 4, 6, 8, 10, 12, 14, 18, 24, 30, 40, 18}},
    {{4, 4, 4, 4, 6, 8, 10, 12, 14, 18, 22, 30, 56},
     {4, 4, 4, 4, 6, 6, 10, 12, 14, 16, 20, 26, 66},
     {4, 4, 4, 4, 6, 8, 12, 16, 20, 26, 34, 42, 12}},
    {{4, 4, 4, 6, 8, 10, 12, 14, 18, 24, 30, 40, 18},
     {4, 4, 4, 6, 8, 10, 12, 14, 18, 24, 30, 40, 18},
     {8, 8, 8, 12, 16, 20, 24, 28, 36, 2, 2, 2, 26}},
};

constexpr bool AllWidthsSumTo(const auto& rows, int total) {
    for (const auto& rates : rows)
        for (const auto& w : rates) {
            int s = 0;
            for (int v : w) s += v;
            if (s != total) return false;
        }
    return true;
}
static_assert(AllWidthsSumTo(kLongWidths, 576) && AllWidthsSumTo(kShortWidths, 192));

constexpr uint8_t kPretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};
constexpr uint8_t kSlen[2][16] = {{0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4},
                                  {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3}};
// Scale factors per partition for MPEG-2: [row][long, short, mixed][part].
constexpr uint8_t kLsfPartitions[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},    {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}}, {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},  {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};

int LongStart(int row, int rate, int band) noexcept {
    int s = 0;
    for (int i = 0; i < band && i < 22; ++i) s += kLongWidths[row][rate][i];
    return s;
}

int ShortStart(int row, int rate, int band) noexcept {
    int s = 0;
    for (int i = 0; i < band && i < 13; ++i) s += kShortWidths[row][rate][i];
    return s;
}

bool IsShort(const L3GranuleChannel& gc) noexcept { return gc.windowSwitching && gc.blockType == 2; }

int BandRow(const FrameHeader& h) noexcept { return h.mpeg25 ? 2 : h.versionId & 1; }

}  // namespace

void L3BuildBands(const FrameHeader& h, const L3GranuleChannel& gc, L3BandList& out) noexcept {
    const int row = BandRow(h);
    const int rate = std::clamp(h.rateIndex, 0, 2);
    out.count = 0;
    out.firstShort = 40;
    int line = 0;
    auto add = [&](int band, int width, int window) {
        out.bands[out.count++] = L3Band{int16_t(line), int16_t(width), int8_t(band), int8_t(window)};
        line += width;
    };
    if (!IsShort(gc)) {
        for (int b = 0; b < 22; ++b) add(b, kLongWidths[row][rate][b], -1);
        return;
    }
    int firstShortBand = 0;
    if (gc.mixedBlock) {
        const int longBands = row == 1 ? 8 : 6;
        for (int b = 0; b < longBands; ++b) add(b, kLongWidths[row][rate][b], -1);
        firstShortBand = 3;
    }
    out.firstShort = out.count;
    for (int b = firstShortBand; b < 13; ++b)
        for (int w = 0; w < 3; ++w) add(b, kShortWidths[row][rate][b], w);
}

namespace {

void L3ReadSideInfo(EngineState& e, const FrameHeader& h, int nch) noexcept {
    L3SideInfo& si = e.side;
    const bool mpeg1 = h.versionId == 1;
    si.mainDataBegin = int(HeaderGetBits(e, mpeg1 ? 9 : 8));
    (void)HeaderGetBits(e, mpeg1 ? (nch == 1 ? 5 : 3) : (nch == 1 ? 1 : 2));
    if (mpeg1)
        for (int ch = 0; ch < nch; ++ch)
            for (int g = 0; g < 4; ++g) si.scfsi[ch][g] = int(HeaderGetBits(e, 1));
    const int granules = mpeg1 ? 2 : 1;
    for (int gr = 0; gr < granules; ++gr) {
        for (int ch = 0; ch < nch; ++ch) {
            L3GranuleChannel& g = si.gr[gr][ch];
            g.part23Length = int(HeaderGetBits(e, 12));
            g.bigValues = int(HeaderGetBits(e, 9));
            g.globalGain = int(HeaderGetBits(e, 8));
            g.scalefacCompress = int(HeaderGetBits(e, mpeg1 ? 4 : 9));
            g.windowSwitching = int(HeaderGetBits(e, 1));
            if (g.windowSwitching) {
                g.blockType = int(HeaderGetBits(e, 2));
                g.mixedBlock = int(HeaderGetBits(e, 1));
                g.tableSelect[0] = int(HeaderGetBits(e, 5));
                g.tableSelect[1] = int(HeaderGetBits(e, 5));
                g.tableSelect[2] = 0;
                for (int w = 0; w < 3; ++w) g.subblockGain[w] = int(HeaderGetBits(e, 3));
                g.region0Count = 0;
                g.region1Count = 0;
            } else {
                g.blockType = 0;
                g.mixedBlock = 0;
                for (int r = 0; r < 3; ++r) g.tableSelect[r] = int(HeaderGetBits(e, 5));
                for (int w = 0; w < 3; ++w) g.subblockGain[w] = 0;
                g.region0Count = int(HeaderGetBits(e, 4));
                g.region1Count = int(HeaderGetBits(e, 3));
            }
            g.preflag = mpeg1 ? int(HeaderGetBits(e, 1)) : 0;
            g.scalefacScale = int(HeaderGetBits(e, 1));
            g.count1Table = int(HeaderGetBits(e, 1));
        }
    }
}

// Returns the bits used (part 2).
int L3ReadScaleFactors(EngineState& e, const FrameHeader& h, int gr, int ch, L3GranuleChannel& gc) noexcept {
    uint8_t* sl = e.scaleLong[ch];
    uint8_t(*ss)[3] = e.scaleShort[ch];
    int bits = 0;
    auto read = [&](int n) -> uint8_t {
        bits += n;
        return static_cast<uint8_t>(ReservoirGetBits(e, n));
    };
    if (h.versionId == 1) {
        const int slen1 = kSlen[0][gc.scalefacCompress & 15];
        const int slen2 = kSlen[1][gc.scalefacCompress & 15];
        if (IsShort(gc)) {
            int b = 0;
            if (gc.mixedBlock) {
                for (; b < 8; ++b) sl[b] = read(slen1);
                b = 3;
            }
            for (; b < 12; ++b)
                for (int w = 0; w < 3; ++w) ss[b][w] = read(b < 6 ? slen1 : slen2);
            ss[12][0] = ss[12][1] = ss[12][2] = 0;
        } else {
            constexpr int kGroups[5] = {0, 6, 11, 16, 21};
            for (int g = 0; g < 4; ++g) {
                if (gr == 1 && e.side.scfsi[ch][g]) continue;  // kept from granule 0
                for (int b = kGroups[g]; b < kGroups[g + 1]; ++b) sl[b] = read(g < 2 ? slen1 : slen2);
            }
            sl[21] = 0;
        }
        return bits;
    }
    // MPEG-2 and 2.5
    const bool intensityRight = ch == 1 && h.mode == 1 && (h.modeExtension & 1);
    int sfc = gc.scalefacCompress;
    int slen[4] = {0, 0, 0, 0};
    int rowIndex;
    if (!intensityRight) {
        if (sfc < 400) {
            slen[0] = (sfc >> 4) / 5;
            slen[1] = (sfc >> 4) % 5;
            slen[2] = (sfc & 15) >> 2;
            slen[3] = sfc & 3;
            rowIndex = 0;
        } else if (sfc < 500) {
            sfc -= 400;
            slen[0] = (sfc >> 2) / 5;
            slen[1] = (sfc >> 2) % 5;
            slen[2] = sfc & 3;
            rowIndex = 1;
        } else {
            sfc -= 500;
            slen[0] = sfc / 3;
            slen[1] = sfc % 3;
            rowIndex = 2;
            gc.preflag = 1;
        }
    } else {
        e.isScale = sfc & 1;
        int isc = sfc >> 1;
        if (isc < 180) {
            slen[0] = isc / 36;
            slen[1] = (isc % 36) / 6;
            slen[2] = (isc % 36) % 6;
            rowIndex = 3;
        } else if (isc < 244) {
            isc -= 180;
            slen[0] = (isc & 63) >> 4;
            slen[1] = (isc & 15) >> 2;
            slen[2] = isc & 3;
            rowIndex = 4;
        } else {
            isc -= 244;
            slen[0] = isc / 3;
            slen[1] = isc % 3;
            rowIndex = 5;
        }
    }
    const int kind = !IsShort(gc) ? 0 : gc.mixedBlock ? 2 : 1;
    uint8_t values[40] = {};
    uint8_t limits[40] = {};
    int k = 0;
    for (int p = 0; p < 4; ++p) {
        for (int n = 0; n < kLsfPartitions[rowIndex][kind][p] && k < 40; ++n, ++k) {
            values[k] = read(slen[p]);
            limits[k] = static_cast<uint8_t>((1 << slen[p]) - 1);
        }
    }
    std::memset(sl, 0, 22);
    std::memset(ss, 0, 13 * 3);
    if (intensityRight) {
        std::memset(e.isLimitLong, 0, sizeof e.isLimitLong);
        std::memset(e.isLimitShort, 0, sizeof e.isLimitShort);
    }
    int i = 0;
    if (kind == 0) {
        for (int b = 0; b < 21; ++b, ++i) {
            sl[b] = values[i];
            if (intensityRight) e.isLimitLong[b] = limits[i];
        }
    } else {
        int b = 0;
        if (kind == 2) {
            for (; b < 6; ++b, ++i) {
                sl[b] = values[i];
                if (intensityRight) e.isLimitLong[b] = limits[i];
            }
            b = 3;
        }
        for (; b < 12; ++b)
            for (int w = 0; w < 3; ++w, ++i) {
                ss[b][w] = values[i];
                if (intensityRight) e.isLimitShort[b][w] = limits[i];
            }
    }
    return bits;
}

}  // namespace

namespace {

// Walks the packed lookup of a code table from the top bits of v; returns
// the entry (length in bits 8.., values in bits 7..0) and adds the bits of
// the walk's upper levels to *used.
int HuffWalk(const int16_t* base, int rootBits, uint64_t& v, int& used) noexcept {
    int width = rootBits;
    int entry = base[v >> (64 - width)];
    while (entry < 0) {
        used += width;
        v <<= width;
        const int sub = -entry;
        width = sub & 15;
        entry = base[(sub >> 4) + int(v >> (64 - width))];
    }
    return entry;
}

// A direct table over the next kHuffFastBits bits of every big-value code:
// one lookup decodes most pairs whole, sign bits included.
constexpr int kHuffFastBits = 10;

struct HuffFastEntry {
    int8_t x;
    int8_t y;
    uint8_t bits;      // bits consumed; 0: the code is longer, walk the lookup
    uint8_t complete;  // 1: x and y are final (signed, no linbits to read)
};

// The same for the count1 quadruples: complete entries hold the four
// signed values; the others only the code's length (walk the lookup).
struct QuadFastEntry {
    int8_t v[4];
    uint8_t bits;
    uint8_t complete;
};

struct HuffFastTables {
    // By the offset of the code table in kMpegHuffLookup: tables sharing a
    // code share an entry set.
    HuffFastEntry entries[16][1 << kHuffFastBits];
    int16_t indexOf[32];
    QuadFastEntry quads[2][1 << kHuffFastBits];
};

// Built once per run, in static storage.
const HuffFastTables& HuffFast() noexcept {
    static HuffFastTables tables;
    static const bool built = [] {
        HuffFastTables* t = &tables;
        int next = 0;
        int offsets[16] = {};
        for (int sel = 0; sel < 32; ++sel) {
            const MpegHuffTable& tab = kMpegHuffTables[sel];
            t->indexOf[sel] = -1;
            if (tab.rootBits == 0) continue;
            int found = -1;
            for (int i = 0; i < next; ++i)
                if (offsets[i] == tab.offset) found = i;
            if (found >= 0) {
                t->indexOf[sel] = int16_t(found);
                continue;
            }
            if (next == 16) continue;
            offsets[next] = tab.offset;
            t->indexOf[sel] = int16_t(next);
            for (uint32_t prefix = 0; prefix < (1u << kHuffFastBits); ++prefix) {
                uint64_t v = uint64_t(prefix) << (64 - kHuffFastBits);
                int used = 0;
                const int entry = HuffWalk(kMpegHuffLookup + tab.offset, tab.rootBits, v, used);
                used += entry >> 8;
                HuffFastEntry& f = t->entries[next][prefix];
                if (used > kHuffFastBits) continue;  // bits stays 0: walk
                const int x = (entry >> 4) & 15, y = entry & 15;
                const int signs = (x != 0) + (y != 0);
                if (x < 15 && y < 15 && used + signs <= kHuffFastBits) {
                    int sx = x, sy = y;
                    int pos = used;
                    if (x && ((prefix >> (kHuffFastBits - 1 - pos++)) & 1)) sx = -x;
                    if (y && ((prefix >> (kHuffFastBits - 1 - pos++)) & 1)) sy = -y;
                    f = HuffFastEntry{int8_t(sx), int8_t(sy), uint8_t(pos), 1};
                } else {
                    f = HuffFastEntry{int8_t(x), int8_t(y), uint8_t(used), 0};
                }
            }
            ++next;
        }
        for (int q = 0; q < 2; ++q) {
            const MpegHuffTable& tab = kMpegCount1Tables[q];
            for (uint32_t prefix = 0; prefix < (1u << kHuffFastBits); ++prefix) {
                uint64_t v = uint64_t(prefix) << (64 - kHuffFastBits);
                int used = 0;
                const int entry = HuffWalk(kMpegHuffLookup + tab.offset, tab.rootBits, v, used);
                used += entry >> 8;
                QuadFastEntry& f = t->quads[q][prefix];
                int flags[4];
                int signs = 0;
                for (int k = 0; k < 4; ++k) signs += flags[k] = (entry >> (3 - k)) & 1;
                if (used + signs > kHuffFastBits) continue;  // complete stays 0: walk
                int pos = used;
                for (int k = 0; k < 4; ++k)
                    f.v[k] = int8_t(flags[k] ? (((prefix >> (kHuffFastBits - 1 - pos++)) & 1) ? -1 : 1) : 0);
                f.bits = uint8_t(pos);
                f.complete = 1;
            }
        }
        return true;
    }();
    (void)built;
    return tables;
}

}  // namespace

int L3Huffman(EngineState& e, int ch, const L3GranuleChannel& gc, int part2Bits) noexcept {
    int* out = e.huff[ch];
    const HuffFastTables& fastTables = HuffFast();
    const uint32_t start = e.reservoir.read;
    const int available = std::max(0, gc.part23Length - part2Bits);
    const int bigEnd = std::min(gc.bigValues * 2, 576);
    int r1, r2;
    const int row = BandRow(e.header);
    const int rate = std::clamp(e.header.rateIndex, 0, 2);
    if (gc.windowSwitching) {
        // Short blocks: three windows of short bands 0..2 (line 36, or 72
        // with the wide 8 kHz bands).
        r1 = (gc.blockType == 2 && !gc.mixedBlock) ? 3 * ShortStart(row, rate, 3) : LongStart(row, rate, 8);
        r2 = 576;
    } else {
        int b1 = gc.region0Count + 1;
        int b2 = gc.region0Count + gc.region1Count + 2;
        r1 = b1 >= 22 ? 576 : LongStart(row, rate, b1);
        r2 = b2 >= 22 ? 576 : LongStart(row, rate, b2);
    }
    r1 = std::min(r1, bigEnd);
    r2 = std::min(std::max(r2, r1), bigEnd);
    uint32_t pos = 0;
    int line = 0;
    const int ends[3] = {r1, r2, bigEnd};
    for (int region = 0; region < 3; ++region) {
        const MpegHuffTable& tab = kMpegHuffTables[gc.tableSelect[region] & 31];
        const int end = ends[region];
        if (tab.rootBits == 0) {
            for (; line < end; ++line) out[line] = 0;
            continue;
        }
        const int16_t* base = kMpegHuffLookup + tab.offset;
        const int linbits = tab.linbits;
        const HuffFastEntry* fast = fastTables.entries[std::max<int>(0, fastTables.indexOf[gc.tableSelect[region] & 31])];
        for (; line < end; line += 2) {
            uint64_t v = ReservoirPeek64(e, start + pos);
            const HuffFastEntry& f = fast[v >> (64 - kHuffFastBits)];
            if (f.complete) {
                out[line] = f.x;
                out[line + 1] = f.y;
                pos += f.bits;
                continue;
            }
            int used = 0;
            int x, y;
            if (f.bits) {
                used = f.bits;
                x = f.x;
                y = f.y;
            } else {
                const int entry = HuffWalk(base, tab.rootBits, v, used);
                used += entry >> 8;
                x = (entry >> 4) & 15;
                y = entry & 15;
            }
            v = ReservoirPeek64(e, start + pos + uint32_t(used));
            if (linbits && x == 15) {
                x += int(v >> (64 - linbits));
                v <<= linbits;
                used += linbits;
            }
            if (x) {
                if (v >> 63) x = -x;
                v <<= 1;
                ++used;
            }
            if (linbits && y == 15) {
                y += int(v >> (64 - linbits));
                v <<= linbits;
                used += linbits;
            }
            if (y) {
                if (v >> 63) y = -y;
                ++used;
            }
            out[line] = x;
            out[line + 1] = y;
            pos += uint32_t(used);
        }
    }
    const MpegHuffTable& quad = kMpegCount1Tables[gc.count1Table & 1];
    const int16_t* qbase = kMpegHuffLookup + quad.offset;
    const QuadFastEntry* quadFast = fastTables.quads[gc.count1Table & 1];
    while (int(pos) < available && line < 576) {
        uint64_t v = ReservoirPeek64(e, start + pos);
        const QuadFastEntry& f = quadFast[v >> (64 - kHuffFastBits)];
        if (f.complete) {
            // Lines 576 and 577 are the spare entries.
            for (int k = 0; k < 4; ++k) out[line + k] = f.v[k];
            line += 4;
            pos += f.bits;
            continue;
        }
        int used = 0;
        const int entry = HuffWalk(qbase, quad.rootBits, v, used);
        const int len = entry >> 8;
        used += len;
        v <<= len;
        for (int k = 0; k < 4; ++k) {
            int val = (entry >> (3 - k)) & 1;
            if (val) {
                if (v >> 63) val = -1;
                v <<= 1;
                ++used;
            }
            out[line + k] = val;  // lines 576 and 577 are the spare entries
        }
        line += 4;
        pos += uint32_t(used);
        // A quadruple that runs past the granule's last bit is kept
        // (deliberate); the read position is set back below.
    }
    const int nonzero = std::min(line, 576);
    for (int i = nonzero; i < 576; ++i) out[i] = 0;
    e.nonzero[ch] = nonzero;
    e.reservoir.read = (start + uint32_t(available)) & 32767;
    return nonzero;
}

void L3Dequantize(EngineState& e, int ch, const L3GranuleChannel& gc, const L3BandList& bands) noexcept {
    const EngineTables& t = Tables();
    const int* in = e.huff[ch];
    float* xr = e.xr[ch];
    const int shift = 1 + gc.scalefacScale;
    const int nonzero = e.nonzero[ch];
    for (int i = 0; i < bands.count; ++i) {
        const L3Band& b = bands.bands[i];
        if (b.start >= nonzero) {
            std::fill(xr + b.start, xr + 576, 0.0f);
            break;
        }
        int exponent;
        if (b.window < 0) {
            int sf = e.scaleLong[ch][b.band] + gc.preflag * kPretab[b.band];
            exponent = gc.globalGain - 210 - (sf << shift);
        } else {
            exponent = gc.globalGain - 210 - 8 * gc.subblockGain[b.window] -
                       (e.scaleShort[ch][b.band][b.window] << shift);
        }
        const float scale = exponent < -127 ? 0.0f : t.pow2q[std::min(exponent, 128) + 127];
        const int end = b.start + b.width;
        // No branch per line: 0 gives pow43[0] = 0, and the sign goes in as
        // the float's sign bit.
        for (int k = b.start; k < end; ++k) {
            const int v = in[k];
            const uint32_t sign = uint32_t(v) & 0x80000000u;
            const int mag = std::min(v < 0 ? -v : v, kL3MaxMagnitude);
            xr[k] = std::bit_cast<float>(std::bit_cast<uint32_t>(t.pow43[mag] * scale) ^ sign);
        }
    }
}

namespace {

// The intensity position of a band of the right channel and whether the
// band can carry one.
bool IntensityPosition(const EngineState& e, const FrameHeader& h, const L3Band& b, int* pos) noexcept {
    const bool shortBand = b.window >= 0;
    const int p = shortBand ? e.scaleShort[1][b.band][b.window] : e.scaleLong[1][b.band];
    *pos = p;
    // Positions past 6 would divide by zero in the ratio; like 7 they
    // mark a band without intensity coding.
    if (h.versionId == 1) return p < 7;
    const int limit = shortBand ? e.isLimitShort[b.band][b.window] : e.isLimitLong[b.band];
    return p != limit;
}

}  // namespace

void L3Stereo(EngineState& e, const FrameHeader& h, const L3GranuleChannel& right,
              const L3BandList& bands) noexcept {
    float* l = e.xr[0];
    float* r = e.xr[1];
    const bool ms = h.modeExtension & 2;
    const bool is = h.modeExtension & 1;
    bool intensity[40] = {};
    if (is) {
        // The intensity region starts past the right channel's last non-zero
        // value: per window for short bands, in long bands otherwise.
        const int* rq = e.huff[1];
        int lastLong = -1;
        int lastShort[3] = {-1, -1, -1};
        bool anyShort = false;
        for (int i = 0; i < bands.count; ++i) {
            const L3Band& b = bands.bands[i];
            bool nz = false;
            for (int k = b.start; k < b.start + b.width; ++k)
                if (rq[k]) {
                    nz = true;
                    break;
                }
            if (!nz) continue;
            if (b.window < 0) {
                lastLong = i;
            } else {
                lastShort[b.window] = b.band;
                anyShort = true;
            }
        }
        for (int i = 0; i < bands.count; ++i) {
            const L3Band& b = bands.bands[i];
            if (b.window < 0) intensity[i] = !anyShort && i > lastLong;
            else intensity[i] = b.band > lastShort[b.window];
        }
        (void)right;
    }
    const float io = e.isScale ? 0.70710678118654752f : 0.84089641525371454f;
    // Middle/side runs over consecutive bands in one kernel call; past both
    // channels' last value every line is zero and stays so.
    const int msLimit = std::max(e.nonzero[0], e.nonzero[1]);
    int msFrom = -1;
    auto flushMiddleSide = [&](int to) {
        const int end = std::min(to, msLimit);
        if (msFrom >= 0 && end > msFrom) EngineActiveKernels().midSide(l + msFrom, r + msFrom, end - msFrom);
        msFrom = -1;
    };
    for (int i = 0; i < bands.count; ++i) {
        const L3Band& b = bands.bands[i];
        const int end = b.start + b.width;
        int pos = 0;
        if (intensity[i] && IntensityPosition(e, h, b, &pos)) {
            flushMiddleSide(b.start);
            if (h.versionId == 1) {
                float kl, kr;
                if (pos == 6) {
                    kl = 1.0f;
                    kr = 0.0f;
                } else {
                    const double ratio = std::tan(pos * M_PI / 12.0);
                    kr = static_cast<float>(1.0 / (1.0 + ratio));
                    kl = 1.0f - kr;
                }
                for (int k = b.start; k < end; ++k) {
                    const float x = l[k];
                    l[k] = x * kl;
                    r[k] = x * kr;
                }
            } else {
                const float f = pos == 0 ? 1.0f : std::pow(io, float((pos + 1) / 2));
                for (int k = b.start; k < end; ++k) {
                    const float x = l[k];
                    if (pos & 1) {
                        l[k] = x * f;
                        r[k] = x;
                    } else {
                        r[k] = x * f;
                    }
                }
            }
            continue;
        }
        if (ms && msFrom < 0) msFrom = b.start;
    }
    flushMiddleSide(576);
}

void L3Reorder(EngineState& e, int ch, const L3GranuleChannel& gc, const L3BandList& bands) noexcept {
    if (!IsShort(gc)) return;
    float* xr = e.xr[ch];
    float tmp[576];
    const int from = bands.bands[bands.firstShort].start;
    std::memcpy(tmp, xr, sizeof tmp);
    // Bitstream order is band, window, line; the IMDCT wants subband,
    // window, line: frequency f of window w goes to (f/6)*18 + w*6 + f%6.
    int line = from;
    for (int i = bands.firstShort; i < bands.count; i += 3) {
        const L3Band& b = bands.bands[i];
        const int freqStart = line / 3;
        for (int w = 0; w < 3; ++w)
            for (int j = 0; j < b.width; ++j) {
                const int f = freqStart + j;
                xr[(f / 6) * 18 + w * 6 + f % 6] = tmp[line + w * b.width + j];
            }
        line += 3 * b.width;
    }
}

void L3Antialias(EngineState& e, int ch, const L3GranuleChannel& gc) noexcept {
    // Deliberate: no alias reduction at all for block type 2, mixed blocks
    // included (the standard treats the long part of a mixed block).
    if (IsShort(gc)) return;
    const EngineTables& t = Tables();
    float* xr = e.xr[ch];
    const int limit = std::min(31, (e.transformCount[ch]));
    for (int sb = 1; sb <= limit; ++sb) {
        float* p = xr + 18 * sb;
        for (int i = 0; i < 8; ++i) {
            const float a = p[-1 - i], b = p[i];
            p[-1 - i] = a * t.cs[i] - b * t.ca[i];
            p[i] = b * t.cs[i] + a * t.ca[i];
        }
    }
}

namespace {

void Imdct12x3(const float* in, float* out) noexcept {
    const EngineTables& t = Tables();
    std::fill_n(out, 36, 0.0f);
    for (int w = 0; w < 3; ++w) {
        const float* X = in + 6 * w;
        for (int i = 0; i < 12; ++i) {
            float s = 0.0f;
            for (int m = 0; m < 6; ++m) s += t.cos12[i][m] * X[m];
            out[6 + 6 * w + i] += s * t.shortWindow[i];
        }
    }
}

}  // namespace

void L3Imdct(EngineState& e, int ch, const L3GranuleChannel& gc) noexcept {
    const EngineTables& t = Tables();
    const float* xr = e.xr[ch];
    // Lines past the transform count are zero, and a zero subband through
    // the transform passes its overlap on just as the pass-on below does;
    // whole groups of 8 suit the vector paths.
    const int count = std::min(32, (e.transformCount[ch] + 7) & ~7);
    float (*ov)[32] = e.overlap[ch];
    const bool shortBlocks = gc.windowSwitching && gc.blockType == 2;
    // Long blocks of one window type go through the kernel together; the
    // first two subbands of a mixed block use type 0.
    const EngineKernels& k = EngineActiveKernels();
    const int mixedEnd = gc.windowSwitching && gc.mixedBlock ? std::min(2, count) : 0;
    k.imdctLong(xr, 0, mixedEnd, t.imdctWindow[0], t.cos36, ov, e.imdctOut);
    int sb = mixedEnd;
    if (!shortBlocks) {
        k.imdctLong(xr, sb, count, t.imdctWindow[gc.windowSwitching ? gc.blockType : 0], t.cos36, ov, e.imdctOut);
        sb = count;
    }
    for (; sb < 32; ++sb) {
        if (sb >= count) {
            for (int i = 0; i < 18; ++i) {
                e.imdctOut[i][sb] = ov[i][sb];
                ov[i][sb] = 0.0f;
            }
            continue;
        }
        float raw[36];
        Imdct12x3(xr + 18 * sb, raw);
        for (int i = 0; i < 18; ++i) {
            e.imdctOut[i][sb] = raw[i] + ov[i][sb];
            ov[i][sb] = raw[18 + i];
        }
    }
    // Frequency inversion of the odd subbands; the overlap stays unnegated.
    for (int i = 1; i < 18; i += 2)
        for (int s = 1; s < 32; s += 2) e.imdctOut[i][s] = -e.imdctOut[i][s];
}

int DecodeLayer3Frame(EngineState& e, const FrameHeader& h) noexcept {
    const int nch = h.mode == 3 ? 1 : 2;
    e.channels = nch;
    const bool mpeg1 = h.versionId == 1;
    const int sideBytes = mpeg1 ? (nch == 2 ? 32 : 17) : (nch == 2 ? 17 : 9);
    const int crcBytes = h.protection == 0 ? 2 : 0;
    e.headerPos = 0;
    (void)InputRead(e, e.headerBytes, sideBytes);  // a short read decodes from old bytes
    L3ReadSideInfo(e, h, nch);

    const int mainBytes = std::max(0, FrameHeaderBytes(h) - 4 - crcBytes - sideBytes);
    const int writeBefore = e.reservoir.write;
    (void)ReservoirFill(e, mainBytes);
    if (e.startGate) {
        if (e.side.mainDataBegin > e.gateBytes) {
            e.gateBytes += mainBytes;
            return 0;
        }
        e.startGate = false;
        e.gateBytes = 0;
    }
    e.reservoir.read = uint32_t((writeBefore - e.side.mainDataBegin) * 8) & 32760u;

    const int granules = mpeg1 ? 2 : 1;
    for (int gr = 0; gr < granules; ++gr) {
        L3BandList bands[2];
        for (int ch = 0; ch < nch; ++ch) {
            L3GranuleChannel& gc = e.side.gr[gr][ch];
            const uint32_t granuleStart = e.reservoir.read;
            const int part2 = L3ReadScaleFactors(e, h, gr, ch, gc);
            (void)L3Huffman(e, ch, gc, part2);
            e.reservoir.read = (granuleStart + uint32_t(gc.part23Length)) & 32767;
            L3BuildBands(h, gc, bands[ch]);
            L3Dequantize(e, ch, gc, bands[ch]);
        }
        if (nch == 2 && h.mode == 1 && h.modeExtension != 0)
            L3Stereo(e, h, e.side.gr[gr][1], bands[1]);
        int sbNonzero = 0;
        for (int ch = 0; ch < nch; ++ch) {
            sbNonzero = std::max(sbNonzero, (e.nonzero[ch] + 17) / 18);
            L3Reorder(e, ch, e.side.gr[gr][ch], bands[ch]);
        }
        for (int ch = 0; ch < nch; ++ch) {
            const L3GranuleChannel& gc = e.side.gr[gr][ch];
            // Every line at or past the transform count is zero, after alias
            // reduction too; those subbands only pass their overlap on.
            e.transformCount[ch] = IsShort(gc) ? 32 : std::min(32, sbNonzero + 1);
            L3Antialias(e, ch, gc);
            EngineEqualize(e, 3);
            L3Imdct(e, ch, gc);
            SynthPolyphase(e, ch, e.imdctOut);
        }
        EmitGranule(e);
    }
    return 0;
}
