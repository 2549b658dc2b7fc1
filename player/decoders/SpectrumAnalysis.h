// Spectrum analysis of the play buffers and the buffers it fills: per
// analysis slot a 512-value logarithmic spectrum of each channel (the
// AnalysisBuffers that the plug-in programs and the skin read) and, while
// the analyser is on, one 77 x 16 picture of pen indices for the skinned
// main window (level meters or bars, with peaks in mode 4).
//
// Each play buffer has PlayBufFactor slots; slot u = s + factor x k for
// slot s of play buffer k. The play task writes the slots of the buffer it
// has just filled while the readers look at the other one. The slots, the
// frames and the drawing state are still written under the buffers' own
// lock, held only for the stores, and readers copy a slot out under it: a
// stop clears them from the main task while the play task is filling, and
// a late reader must not see half a slot. The vis settings are written by
// the main task and read here, hence atomic.
#pragma once

#include "player/core/Semaphores.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

inline constexpr std::size_t kAnalysisSlotBytes = 1152; // 512 u16 big-endian, then the track record
inline constexpr int kAnalyserWidth = 77;
inline constexpr int kAnalyserHeight = 16;
inline constexpr std::size_t kAnalyserFrameBytes = kAnalyserWidth * kAnalyserHeight; // 1232
inline constexpr int kAnalyserMaxBars = 72;
inline constexpr int kAnalyserPenCount = 24; // 2..17 bars top to bottom, 23 the peak

// Blocks of the system's allocator, which can refuse them (and tests make
// it refuse).
struct AnalysisBlockFree {
    void operator()(uint8_t *block) const noexcept;
};
using AnalysisBlock = std::unique_ptr<uint8_t[], AnalysisBlockFree>;

struct AnalysisBuffers {
    uint32_t factor = 0;                  // slots per play buffer
    AnalysisBlock left;                   // 2 x factor slots of kAnalysisSlotBytes
    AnalysisBlock right;
    AnalysisBlock frameRing;              // 2 x factor frames of kAnalyserFrameBytes
    float magnitudes[2][576] = {};        // SpectrumMagnitudes; the engine's accumulators
    float fft[2][1024] = {};
    uint8_t background[kAnalyserFrameBytes] = {};
    uint8_t pens[kAnalyserPenCount] = {};
    uint32_t bars[kAnalyserMaxBars] = {};
    uint32_t peaks[kAnalyserMaxBars] = {};
    uint32_t levelLeft = 0, levelRight = 0;
    // Guards the slots, the frames, bars, peaks, levels, background and
    // pens; innermost, never held for more than a copy or one slot's stores.
    exec::RankedMutex lock{lockrank::kAnalysisSlots, "analysis slots"};
    // Settings, written by the main task.
    std::atomic<uint8_t> drawFrames{0}; // the skinned interface draws analyser frames
    std::atomic<uint8_t> visMode{0};    // 0 off, 1 animations, 2 levels, 3 bars, 4 bars and peaks
    std::atomic<uint8_t> visResolution{0};
    std::atomic<uint8_t> visColorMode{0};
    std::atomic<uint8_t> visFreeze{0};  // the picture stays while playing or paused
    std::atomic<uint8_t> pluginsActive{0};
    // The skinned main window is open and a display shows it; the main
    // program keeps it current (the analyser's mode is read on its own).
    std::atomic<uint8_t> analyserSeen{0};
    // The play task's own: whether the last fill analysed, so that the
    // first fill after a pause in the analysis clears what it left.
    bool lastFillAnalysed = true;
};

extern AnalysisBuffers Analysis;

// (Re)allocates the slots and frames for factor slots per play buffer,
// cleared; the frames start as the background. False when memory is short
// (then no buffers exist and the analysis does nothing).
[[nodiscard]] bool AllocateAnalysisBuffers(uint32_t factor) noexcept;
void FreeAnalysisBuffers() noexcept;
// The slot u of a channel (0 left, 1 right), the frame u, or null.
[[nodiscard]] uint8_t* AnalysisSlot(int channel, uint32_t u) noexcept;
[[nodiscard]] uint8_t* AnalyserFrame(uint32_t u) noexcept;
// Copies the background into every frame.
void ResetAnalyserFrames() noexcept;
// Copies slot u of both channels and frame u out, under the lock; false
// (nothing copied) without buffers or for a slot beyond them.
[[nodiscard]] bool CopyAnalysisSlot(uint32_t u, uint8_t* left, uint8_t* right, uint8_t* frame) noexcept;
// Every slot to 0, the peaks to 0 and every frame to the background.
void ClearAnalysis() noexcept;
// Every slot to 0 and every frame to the background; bars and peaks stay.
void ClearAnalysisSlots() noexcept;
void ClearAnalyserPeaks() noexcept;

// Whether anything can show the analysis of a fill now: a registered
// plug-in, or the skinned analyser in mode 2..4 on a window that is seen.
// Unseen, the producers skip the analysis; they start again with the next
// fill after this turns true.
[[nodiscard]] bool AnalysisWanted() noexcept;
// For a producer at the start of a fill: AnalysisWanted(), and when the
// analysis starts again after a pause, the slots and frames it left are
// cleared first (a reader then sees silence, never an old spectrum).
[[nodiscard]] bool BeginFillAnalysis() noexcept;

// The 16-bit spectrum value of a magnitude m: 12288 x ln(max(m, 1e-12)) +
// 98304 truncated, 0 below zero and 65535 above. The log comes from the
// float's exponent and a table of its mantissa's top bits, interpolated:
// never more than one step from the exact value.
[[nodiscard]] uint16_t SpectrumValue(float m) noexcept;

// In-place real FFT of n floats (n a power of two, 4..65536): afterwards
// x[0] = Re X(0), x[j] = Re X(j) and x[n - j] = Im X(j) for 0 < j < n/2,
// x[n/2] = Re X(n/2).
void RealFFT(float* x, int n) noexcept;

// One fill of a play buffer for AnalyseBuffer.
struct AnalysisJob {
    uint32_t bufferIndex = 0;     // play buffer k
    const int16_t* pcm = nullptr; // interleaved, channels per frame
    uint32_t blocks = 0;          // 576-frame blocks averaged per slot
    uint32_t factor = 0;          // slots per play buffer
    uint8_t channels = 2;
};
// Analyses a freshly filled buffer: spectra of every slot and, in VisMode
// 2..4 with frames drawn, the analyser picture. Reads up to
// (blocks - 1) x 576 + 1024 frames past each slot's start, which the play
// buffers leave room for. Does nothing without buffers, blocks or a factor
// other than the buffers'. The window is this unit's own, so the analysis
// does not depend on the engine having started.
void AnalyseBuffer(const AnalysisJob& job) noexcept;

// --- Drawing shared by every producer ---------------------------------------

// Bars and columns of a resolution (0 low, 1 medium, 2 high).
[[nodiscard]] int AnalyserBarCount(int resolution) noexcept;
// Draws level meters of left/right levels 0..16 into frame with the 24
// vis pens.
void DrawLevelMeters(uint8_t* frame, const uint8_t* pens, uint32_t left, uint32_t right) noexcept;
// Draws bar b of the resolution at height 0..15 (and its peak pixel when
// peak > 0 and withPeak).
void DrawAnalyserBar(uint8_t* frame, const uint8_t* pens, int resolution, int b, uint32_t height,
                     uint32_t peak, bool withPeak, int colorMode) noexcept;
// Applies the fall of a bar, the peak decay of mode 4, and raises both to
// level. fallAbove is the height above which a bar falls by 2 (1, or 2 on
// the mpega path at low resolution).
void UpdateAnalyserBar(uint32_t& bar, uint32_t& peak, uint32_t level, bool peaksFall,
                       uint32_t fallAbove) noexcept;

// --- The mpega path: integer analyser frames ---------------------------------

// 1024 entries, round(32767 x sin(2 pi i / 1024)).
[[nodiscard]] const int16_t* SineTable() noexcept;
// Multiplies n samples by a Hann window in Q15, symmetric.
void FixHannWindow(int16_t* values, int n) noexcept;
// out[i] = the low 16 bits of re[i]^2 + im[i]^2.
void FixPowerSpectrum(uint16_t* out, const int16_t* re, const int16_t* im, int n) noexcept;
// In-place complex FFT of 2^m points, halving at every stage (the result is
// the transform / n), natural order out. -1 and nothing changed for more
// than 1024 points.
int FixFFT(int16_t* re, int16_t* im, int m) noexcept;
// The analyser frame (and, with plug-ins, the spectrum slots) of slot
// `slot` of play buffer bufferIndex from the block's frames just decoded.
// In the ReAction interface without plug-ins it does nothing.
void BuildAnalyserFrame(uint32_t bufferIndex, uint32_t slot, uint32_t factor, const int16_t* samples,
                        uint32_t frames, uint32_t channels) noexcept;
// The mpega path's own record, the decoding task's alone.
struct MpegaAnalyserState {
    uint32_t levelLeft = 0, levelRight = 0;
    bool framesDrawn = false;
    int16_t re[1024] = {}, im[1024] = {};
    uint16_t power[128] = {};
};
extern MpegaAnalyserState MpegaAnalysis;
