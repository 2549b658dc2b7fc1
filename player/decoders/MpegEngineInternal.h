// The MPEG engine's state record and stage functions, shared by
// MpegEngine.cpp, MpegEngineAnalyser.cpp and their tests only.
#pragma once

#include <cstdint>
#include <memory>

#include "player/decoders/MpegEngine.h"

inline constexpr int kReservoirSize = 4096;
inline constexpr int kReservoirOverflow = 2048;
// Bytes after the reservoir that always mirror its first bytes, so that a
// 64-bit read anywhere below 4096 needs no wrap test.
inline constexpr int kReservoirMirror = 8;

struct BitReservoir {
    uint8_t bytes[kReservoirSize + kReservoirOverflow + kReservoirMirror] = {};
    int write = 0;      // bytes, 0..4095
    uint32_t read = 0;  // bits, wraps at 32768
};

struct L3GranuleChannel {
    int part23Length = 0;
    int bigValues = 0;
    int globalGain = 0;
    int scalefacCompress = 0;
    int windowSwitching = 0;
    int blockType = 0;
    int mixedBlock = 0;
    int tableSelect[3] = {};
    int subblockGain[3] = {};
    int region0Count = 0;
    int region1Count = 0;
    int preflag = 0;
    int scalefacScale = 0;
    int count1Table = 0;
};

struct L3SideInfo {
    int mainDataBegin = 0;
    int scfsi[2][4] = {};
    L3GranuleChannel gr[2][2];
};

// One scale-factor band of a granule in bitstream line order: long bands
// have window -1, short bands one entry per window.
struct L3Band {
    int16_t start;
    int16_t width;
    int8_t band;
    int8_t window;
};

struct L3BandList {
    L3Band bands[40];
    int count = 0;
    int firstShort = 40;  // index of the first short band entry
};

// Rows of the synthesis history: the window reads 16, and a batch of up to
// 8 new slots is stored before its windows run.
inline constexpr int kSynthRing = 32;
inline constexpr int kSynthRowFloats = 72;

// Tables of the polyphase synthesis (MpegEngine.cpp builds them).
struct SynthTables {
    const float* dctScale;  // 1 / (2 cos((2k+1) pi / 2N)) for N = 32, 16, 8, 4, 2
    const float (*coef)[32];  // window coefficients by tap, output scale folded in
};

// The engine's blocks come from exec memory, like the player's other
// buffers, so that a refused allocation reaches EngineInit as it would.
struct EngineBlockDeleter {
    void operator()(float* block) const noexcept;
};
using EngineBlock = std::unique_ptr<float[], EngineBlockDeleter>;

struct EngineState {
    EngineInput input;
    EngineFloatTap tap;
    EngineBlock analysisWindow;
    EngineBlock workBlock1;
    EngineBlock workBlock2;

    int16_t endFlag = 0;
    const float* leftGains = nullptr;
    const float* rightGains = nullptr;
    uint32_t leftHold = 0;
    uint32_t rightHold = 0;
    int outputSkip = 0;
    int16_t* out = nullptr;
    uint32_t outCount = 0;
    FrameHeader header;
    uint8_t headerBytes[48] = {};
    int headerPos = 0;
    BitReservoir reservoir;
    int channels = 0;
    bool startGate = false;
    int gateBytes = 0;
    float pcmFloat[2][576] = {};  // one granule before the 16-bit step, by channel

    // layer II
    uint8_t l2Alloc[2][32] = {};
    uint8_t l2Scfsi[2][32] = {};
    float l2Scale[2][32][3] = {};
    uint16_t l2Codes[2][36][32] = {};  // the values as read, by sample, then subband
    float l2Samples[2][36][32] = {};  // by sample (granule x 3 + k), then subband
    float l2Magnitudes[2][36][16] = {};  // the block's analyser sums of subbands 0..15

    // layer III
    L3SideInfo side;
    uint8_t scaleLong[2][22] = {};
    uint8_t scaleShort[2][13][3] = {};
    uint8_t isLimitLong[22] = {};
    uint8_t isLimitShort[13][3] = {};
    int isScale = 0;
    int huff[2][578] = {};
    int nonzero[2] = {};
    float xr[2][576] = {};
    int transformCount[2] = {};
    float overlap[2][18][32] = {};  // by time slot, then subband
    float imdctOut[18][32] = {};  // time slot major: the synthesis input

    // synthesis history: a ring of matrixed slots per channel, each stored
    // forwards and reversed (see MpegEngineSimd)
    float synthHist[2][kSynthRing][kSynthRowFloats] = {};
    int synthPos[2] = {};
};

// Layer II dequantisation of one channel, per subband: the class's
// multiplier c and offset d, the step 2 / 2^b, and the scale factor of
// each third of the frame.
struct L2Dequantisation {
    float c[32];
    float d[32];
    float step[32];
    float scale[3][32];
};

// The engine's inner loops, one table per instruction set (MpegEngineSimd).
struct EngineKernels {
    const char* name;
    // The polyphase synthesis of 18 slots of one channel into out[576]:
    // per slot a 32-point DCT stored into the history ring, then
    // out[j] = sum over taps a = 0..15, in order, of coef[a][j] x history.
    void (*synth18)(const float (*in)[32], float (*hist)[kSynthRowFloats], int* pos, const SynthTables& t,
                    float* out) noexcept;
    // The windowed 36-point IMDCTs of subbands from..to-1 of the lines xr
    // (18 per subband), their first halves plus the overlap into out, the
    // second halves into the overlap, both time slot major:
    // half[i] = sum over m = 0..17, in order, of cos36[i][m] x line m in
    // the plain path; the vector paths compute the same transform in a
    // fast form, within one LSB of it in the 16-bit output.
    void (*imdctLong)(const float* xr, int from, int to, const float* window, const float (*cos36)[18],
                      float (*overlap)[32], float (*out)[32]) noexcept;
    // Truncation toward zero, clipped to -32768..32767, NaN gives 0;
    // two channels are interleaved.
    void (*toPcm16)(const float* left, const float* right, int16_t* out, int frames, int channels) noexcept;
    // acc[i] += |in[i]|, i = 0..n-1.
    void (*addMagnitudes)(float* acc, const float* in, int n) noexcept;
    // acc[k][sb] += |in[k][sb]|, samples 0..35, subbands 0..15.
    void (*addSubbandMagnitudes)(float (*acc)[16], const float (*in)[32]) noexcept;
    // Each value v read for sample k of subband sb becomes
    // c x (d + (v x step - 1)) x scale[k / 12]. v x step - 1 has at most 17
    // significant bits, so float gives the standard's 2v / 2^b - 1 exactly.
    void (*l2Dequantize)(const uint16_t (*codes)[32], float (*samples)[32], const L2Dequantisation& q) noexcept;
    // Middle/side to left/right: l = (m + s) / sqrt 2, r = (m - s) / sqrt 2.
    void (*midSide)(float* l, float* r, int n) noexcept;
};

enum class EnginePath : int { Plain = 0, Sse2 = 1, Avx2 = 2 };

// The table in use, filled once per run with the machine's best path.
[[nodiscard]] const EngineKernels& EngineActiveKernels() noexcept;
[[nodiscard]] EnginePath EngineBestPath() noexcept;
[[nodiscard]] bool EnginePathAvailable(EnginePath path) noexcept;
// Tests and benchmarks run every path the machine has; false when it
// lacks this one.
bool EngineSelectPath(EnginePath path) noexcept;

// Stages, in pipeline order.
[[nodiscard]] EngineCode EngineFindHeader(EngineState& e, FrameHeader& out) noexcept;
[[nodiscard]] uint32_t HeaderGetBits(EngineState& e, int n) noexcept;
[[nodiscard]] int ReservoirFill(EngineState& e, int n) noexcept;
[[nodiscard]] uint32_t ReservoirGetBits(EngineState& e, int n) noexcept;
[[nodiscard]] int DecodeLayer2Frame(EngineState& e, const FrameHeader& h) noexcept;
[[nodiscard]] int DecodeLayer3Frame(EngineState& e, const FrameHeader& h) noexcept;

// Layer II: the allocation table for a frame: returns the number of
// subbands (0 for a combination the standard does not allow) and the
// table number (0..3 for B.2a..d, 4 for the low sampling frequencies).
[[nodiscard]] int L2ChooseTable(const FrameHeader& h, int channels, int* table) noexcept;

// Layer III stages exposed for the stage tests.
void L3BuildBands(const FrameHeader& h, const L3GranuleChannel& gc, L3BandList& out) noexcept;
[[nodiscard]] int L3Huffman(EngineState& e, int ch, const L3GranuleChannel& gc, int part2Bits) noexcept;
void L3Dequantize(EngineState& e, int ch, const L3GranuleChannel& gc, const L3BandList& bands) noexcept;
void L3Stereo(EngineState& e, const FrameHeader& h, const L3GranuleChannel& right,
              const L3BandList& bands) noexcept;
void L3Reorder(EngineState& e, int ch, const L3GranuleChannel& gc, const L3BandList& bands) noexcept;
void L3Antialias(EngineState& e, int ch, const L3GranuleChannel& gc) noexcept;
void L3Imdct(EngineState& e, int ch, const L3GranuleChannel& gc) noexcept;
// Synthesises 18 slots of in[slot][subband] for channel ch into pcmFloat[ch].
void SynthPolyphase(EngineState& e, int ch, const float (*in)[32]) noexcept;
void EmitGranule(EngineState& e) noexcept;

// Analyser feed of one display block (MpegEngineAnalyser.cpp).
void EngineAnalyserFeed(EngineState& e, const EngineJob& job, uint32_t block, bool decoded,
                        uint32_t blockStartBytes) noexcept;

