// The engine's analyser feed: spectrum values and the analyser picture of
// each display block, from the magnitudes the decode loop accumulated
// rather than from an FFT of the PCM.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "player/decoders/MpegEngineInternal.h"
#include "player/decoders/SpectrumAnalysis.h"

namespace {

// Line numbers; a band runs from its first to its last word, both included.
// Layer II "lines" are subband samples in storage order.
constexpr int16_t kLayer2Low[38] = {14,  21,  28,  35,  42,  49,  56,  64,  72,  80,  88,  96,  104,
                                    112, 120, 128, 137, 149, 162, 176, 190, 205, 220, 236, 252, 269,
                                    286, 304, 325, 342, 361, 381, 401, 422, 443, 465, 487, 512};
// 76 edges make 75 bands, and neighbours share an edge: band 0 covers 7..14 and band 1 covers
// 14..17.
constexpr int16_t kLayer2High[76] = {
    7,   14,  17,  21,  24,  28,  31,  35,  38,  42,  45,  49,  52,  56,  60,  64,  68,  72,  76,
    80,  84,  88,  92,  96,  100, 104, 108, 112, 116, 120, 124, 128, 132, 137, 141, 149, 153, 162,
    169, 176, 183, 190, 197, 205, 212, 220, 228, 236, 244, 252, 260, 269, 277, 286, 295, 304, 314,
    325, 333, 351, 356, 361, 371, 381, 391, 401, 411, 422, 432, 443, 454, 465, 476, 487, 499, 512};
// The closing 576 is one past the accumulators' last line, so a loop over these edges needs its
// own upper bound.
constexpr int16_t kLayer3Low[38] = {0,  1,  2,  3,  4,  5,  6,  7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  19,  22,
                                    26, 31, 36, 42, 50, 59, 69, 81, 96, 113, 133, 156, 184, 217, 255, 300, 353, 416, 576};
constexpr int16_t kLayer3High[76] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,
    20, 22, 24, 26, 28, 30, 32, 34, 36,  38,  40,  42,  44,  46,  48,  50,  52,  54,  56,
    58, 60, 62, 64, 66, 68, 70, 73, 76,  79,  82,  85,  88,  91,  94,  97,  100, 108, 118,
    128, 139, 151, 165, 179, 194, 211, 230, 250, 271, 295, 320, 348, 379, 412, 448, 487, 530, 576};

// Storing byte by byte fixes the order whatever the host's endianness: 0x1234 becomes 0x12, 0x34.
void EngineStoreBe16(uint8_t* p, uint16_t v) noexcept {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}

// The held levels live in the engine state, so they carry over from block to block; a block with
// too little output still draws the old levels and lets them fall.
void DrawLevels(EngineState& e, const EngineJob& job, uint8_t* frame) noexcept {
    if (e.outCount > 1023 && e.out != nullptr) {
        // The last 256 sample pairs written by this call.
        const int16_t* p = e.out - 512;
        int left = 0, right = 0;
        for (int i = 0; i < 256; ++i) {
            // Widening to int first lets -32768 turn into 32768 instead of overflowing 16 bits.
            left = std::max(left, std::abs(int(p[2 * i])));
            right = std::max(right, std::abs(int(p[2 * i + 1])));
        }
        // The shift makes one step of 2048: a peak of 20000 gives 9, and anything under 2048 gives
        // 0. A louder peak raises the hold at once.
        e.leftHold = std::max<uint32_t>(e.leftHold, uint32_t(left >> 11));
        e.rightHold = std::max<uint32_t>(e.rightHold, uint32_t(right >> 11));
    }
    DrawLevelMeters(frame, job.pens, e.leftHold, e.rightHold);
    // Falling by one only after drawing shows a new peak at full height first; the test keeps the
    // unsigned value from wrapping at zero.
    if (e.leftHold) --e.leftHold;
    if (e.rightHold) --e.rightHold;
}

void DrawBars(const EngineJob& job, uint8_t* frame) noexcept {
    const int resolution = job.visResolution;
    // Only resolutions 0 to 2 have edges to read.
    if (resolution > 2 || !job.barHeights || !job.peakHeights) return;
    const bool layer2 = job.trackLayer == 2;
    const int16_t* words = resolution == 2 ? (layer2 ? kLayer2High : kLayer3High) : (layer2 ? kLayer2Low : kLayer3Low);
    const int bands = AnalyserBarCount(resolution);
    const double factor = resolution == 2 ? 3.5 : 4.0;
    for (int b = 0; b < bands; ++b) {
        const int w = resolution == 0 ? 2 * b : b;
        const int first = words[w], last = words[w + 1];
        double sum = 0.0;
        for (int i = first; i <= last && i < 576; ++i)
            sum += 3.0 * job.leftAccumulator[i] + 3.0 * job.rightAccumulator[i];
        // The negated test also catches NaN, so the logarithm always gets a positive number.
        if (!(sum >= 1e-12) || first > last) sum = 1e-12;
        // With factor 4, a sum of 1.0 gives the full 15 and 0.1 gives trunc(5.79) = 5. Silence
        // comes out far below zero, so the clamp must precede the unsigned conversion.
        const double level = std::clamp(std::trunc(std::log(sum) * factor + 15.0), 0.0, 15.0);
        UpdateAnalyserBar(job.barHeights[b], job.peakHeights[b], uint32_t(level), job.visMode == 4, 1);
        DrawAnalyserBar(frame, job.pens, resolution, b, job.barHeights[b], job.peakHeights[b], job.visMode == 4,
                        job.visColorMode);
    }
}

}  // namespace

void EngineAnalyserFeed(EngineState& e, const EngineJob& job, uint32_t block, bool decoded,
                        uint32_t blockStartBytes) noexcept {
    (void)blockStartBytes;
    // The job's buffers belong to the shared Analysis object, so the lock is held until the
    // picture is finished.
    std::lock_guard hold(Analysis.lock);
    uint8_t* left = job.leftSpectrum ? job.leftSpectrum + kAnalysisSlotBytes * block : nullptr;
    uint8_t* right = job.rightSpectrum ? job.rightSpectrum + kAnalysisSlotBytes * block : nullptr;
    const bool sums = job.leftAccumulator && job.rightAccumulator;
    if (decoded && left && right && sums) {
        for (int i = 0; i < 512; ++i) {
            // Scaled in place, so this must run before the bars are drawn: they sum the reduced
            // values, and 1/16 lowers a bar by about 11 steps at factor 4.
            job.leftAccumulator[i] *= 0.0625f;
            job.rightAccumulator[i] *= 0.0625f;
            EngineStoreBe16(left + 2 * i, SpectrumValue(job.leftAccumulator[i]));
            // A mono track repeats the left values here, so both slots are filled.
            EngineStoreBe16(right + 2 * i, SpectrumValue(e.channels == 2 ? job.rightAccumulator[i]
                                                                   : job.leftAccumulator[i]));
        }
    }
    // Stores the pointer itself, not the record, right after the 512 two-byte values, even when
    // nothing was decoded.
    if (left) std::memcpy(left + 1024, &job.trackInfo, sizeof job.trackInfo);
    if (!job.drawFrames || !decoded || !job.analyserFrameSlot || !job.analyserBackground || !job.pens || !sums)
        return;
    uint8_t* frame = job.analyserFrameSlot + kAnalyserFrameBytes * block;
    // The copy replaces the slot's old picture and must come first, since the meters and bars are
    // drawn over it; other modes leave the bare background.
    std::memcpy(frame, job.analyserBackground, kAnalyserFrameBytes);
    switch (job.visMode) {
    case 2: DrawLevels(e, job, frame); break;
    case 3:
    case 4: DrawBars(job, frame); break;
    default: break;
    }
}
