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

struct EngineState {
    EngineInput input;
    EngineFloatTap tap;
    std::unique_ptr<float[]> analysisWindow;
    std::unique_ptr<float[]> workBlock1;
    std::unique_ptr<float[]> workBlock2;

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
    int16_t pcm[576 * 2] = {};
    float pcmFloat[576 * 2] = {};

    // layer II
    uint8_t l2Alloc[2][32] = {};
    uint8_t l2Scfsi[2][32] = {};
    float l2Scale[2][32][3] = {};
    float l2Samples[2][32][36] = {};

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
    float overlap[2][32][18] = {};
    float imdctOut[18][32] = {};  // time slot major: the synthesis input

    // synthesis history: the last 16 matrixed slots per channel
    float synthX[2][16][33] = {};
    int synthPos[2] = {};
};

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
// Synthesises 18 slots of in[slot][subband] for channel ch into pcmFloat.
void SynthPolyphase(EngineState& e, int ch, const float (*in)[32]) noexcept;
void EmitGranule(EngineState& e) noexcept;

// Analyser feed of one display block (MpegEngineAnalyser.cpp).
void EngineAnalyserFeed(EngineState& e, const EngineJob& job, uint32_t block, bool decoded,
                        uint32_t blockStartBytes) noexcept;

// Tables built once per run.
[[nodiscard]] const float* EnginePow43Table() noexcept;
