// The player's own MPEG audio engine: MPEG-1, MPEG-2 and MPEG 2.5, layers II
// and III, decoded in 32-bit float into interleaved signed 16-bit PCM, one
// granule of 576 samples per channel at a time. Its decoder name is "tarn".
//
// The engine pulls its bytes through the reader in EngineState::input and
// never seeks; the glue (MpegSupport) owns and positions the input. One
// EngineState decodes one track at a time; it is used by one thread only.
// Nothing is allocated while decoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// The output scale: each sample is the standard's reconstructed value times
// this, truncated toward zero and clipped to -32768..32767. Reference
// decoders use 32768 and round; the difference is below one LSB.
inline constexpr float kEngineOutputScale = 32767.0f;
// Samples per channel the engine always drops after a reset, on top of the
// encoder delay: the polyphase filterbank's start-up plus the IMDCT overlap.
inline constexpr int kEngineStartSkip = 528;
// The name stored as the decoder of tracks the engine plays.
inline constexpr const char* kEngineDecoderName = "tarn";

// Result codes of the header search and the layer decoders.
enum class EngineCode : int {
    Accepted = 0,
    ReadError = 1,
    LayerOne = 4,
    FreeFormat = 16,
    EndOfData = 48,
};

// The accepted header, 13 fields as coded in the bitstream.
struct FrameHeader {
    int32_t versionId = 0;     // 1 MPEG-1, 0 MPEG-2 or 2.5
    int32_t layerCode = 0;     // 1 layer III, 2 layer II, 3 layer I
    int32_t protection = 0;    // 0: a 16-bit CRC follows the header
    int32_t bitrateIndex = 0;  // 1..14
    int32_t rateIndex = 0;     // 0..2
    int32_t padding = 0;
    int32_t privateBit = 0;
    int32_t mode = 0;           // 0 stereo, 1 joint, 2 dual, 3 single channel
    int32_t modeExtension = 0;  // 0 when mode is 0
    int32_t copyright = 0;
    int32_t original = 0;
    int32_t emphasis = 0;
    int32_t mpeg25 = 0;  // 1 when the sync word was 0xFFE
};

[[nodiscard]] int FrameHeaderRate(const FrameHeader& h) noexcept;
[[nodiscard]] int FrameHeaderKbps(const FrameHeader& h) noexcept;
// Bytes of the whole frame including the header and the padding byte.
[[nodiscard]] int FrameHeaderBytes(const FrameHeader& h) noexcept;

// The engine call group of one decode call, filled by the glue.
struct EngineJob {
    int16_t* output = nullptr;    // room for blocks * granulesPerBlock/2 * 1152 * channels
    uint32_t granulesPerBlock = 0;  // the engine decodes half as many frames per block
    uint32_t blocks = 0;
    float* leftAccumulator = nullptr;   // 576 floats per call, cleared per block
    float* rightAccumulator = nullptr;
    const float* leftGains = nullptr;   // 576 linear gains per line; null: equaliser off
    const float* rightGains = nullptr;
    // Analyser feed (see MpegEngineAnalyser); any of these may be null.
    const uint8_t* analyserBackground = nullptr;  // 77 x 16 pens
    uint8_t* analyserFrameSlot = nullptr;         // one 1232-byte slot per block
    const uint8_t* pens = nullptr;                // pens by index
    uint32_t* barHeights = nullptr;               // 72 bands
    uint32_t* peakHeights = nullptr;
    uint8_t* leftSpectrum = nullptr;   // 1152 bytes per block: 512 u16, then the track pointer
    uint8_t* rightSpectrum = nullptr;
    uint8_t drawFrames = 0;
    uint8_t visMode = 0;
    uint8_t visResolution = 0;
    uint8_t visColorMode = 0;
    // The track's figures from its first frame, and the record itself.
    int trackLayer = 3;
    int trackChannels = 2;
    const void* trackInfo = nullptr;
};

// The engine's only source of bytes. Returns the bytes read (short at the
// end of data) or -1 on a read error.
struct EngineInput {
    long (*read)(void* context, uint8_t* buffer, long bytes) = nullptr;
    void* context = nullptr;
};

// Receives each granule's samples before the 16-bit conversion, as
// fractions of full scale (interleaved when two channels). The player sets
// none; tests set EngineState::tap to compare the engine's precision.
struct EngineFloatTap {
    void (*granule)(void* context, const float* samples, int frames, int channels) = nullptr;
    void* context = nullptr;
};

struct EngineState;
struct EngineStateDeleter {
    void operator()(EngineState* state) const noexcept;
};
using EngineStatePtr = std::unique_ptr<EngineState, EngineStateDeleter>;

// A new engine state (about 100 KB), or null when memory is short.
[[nodiscard]] EngineStatePtr EngineCreate() noexcept;
void EngineSetInput(EngineState& engine, EngineInput input) noexcept;

// Builds the tables (once per run) and takes the analysis window and the
// two work blocks from exec memory. Returns false when that failed; what
// was taken is freed again, so the blocks are either all there or all
// absent.
[[nodiscard]] bool EngineInit(EngineState& engine) noexcept;
// Frees the three blocks (safe to call more than once).
void EngineFree(EngineState& engine) noexcept;
// The 1024-float Blackman-Harris analysis window and the two 1024-float
// work areas, or null while the engine is not initialised.
[[nodiscard]] const float* EngineAnalysisWindow(const EngineState& engine) noexcept;
[[nodiscard]] float* EngineWorkBlock(EngineState& engine, int which) noexcept;

// Prepares a new track: empties the reservoir and the IMDCT overlap and
// drops delay + kEngineStartSkip samples per channel from the output. The
// synthesis history is kept. padding is not used by the engine.
void EngineReset(EngineState& engine, int delay, int padding) noexcept;

// Decodes job.blocks display blocks of job.granulesPerBlock/2 frames each.
// Returns the bytes of PCM written. A bad frame (read error, layer I, free
// format, a layer or channel count other than the track's) drops the
// call's output so far; more than 10 in one call, or the end of data, set
// the end flag.
[[nodiscard]] uint32_t EngineDecode(EngineState& engine, const EngineJob& job) noexcept;
// The end flag of the last EngineDecode call.
[[nodiscard]] bool EngineAtEnd(const EngineState& engine) noexcept;

// The equaliser hook: mode 2 scales layer II subband samples by
// gain[13 * subband], mode 3 scales layer III lines (left by gain, right by
// the square root of gain). Null gains or another mode do nothing.
void EngineEqualize(EngineState& engine, int mode) noexcept;
