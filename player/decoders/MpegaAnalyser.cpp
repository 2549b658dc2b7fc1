// Analyser frames of the mpega path, in integer arithmetic: level meters
// from the block's peaks, or bars from a small 16-bit fixed-point FFT of
// the left channel. With plug-ins registered the power spectrum also fills
// both analysis slots.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <numbers>

#include "player/decoders/SpectrumAnalysis.h"

// Turns one block of samples into one analyser frame, with BuildAnalyserFrame choosing the way.
// Registered plug-ins take the spectrum path whatever the display mode; otherwise mode 2 draws
// level meters and modes 3 and 4 draw bars. The spectrum path runs in a fixed order: copy and
// zero-pad, window at resolution 0, FFT, power, then bars. MpegaAnalysis holds the FFT work
// arrays, the meter levels that fall from call to call, and the mark that something was drawn. The
// plug-in, meter and bar paths run with Analysis.lock held, since they share this state.
MpegaAnalyserState MpegaAnalysis;

namespace {

// One full turn of a sine in 1024 steps, scaled to 32767. Index 256 is a quarter turn, so v[256 +
// x] reads as the cosine of x.
struct SineTableData {
    int16_t v[1024];
    SineTableData() noexcept {
        for (int i = 0; i < 1024; ++i) v[i] = int16_t(std::lround(32767.0 * std::sin(2.0 * std::numbers::pi * i / 1024.0)));
    }
};

// Bar b covers edges[b] to edges[b + 1], both included, so a table needs one entry more than it
// has bars. Neighbouring bars share their edge value.
struct EdgeTable {
    const int* edges;
    int firstShifted; // bars from here shift one more
};
// Ends at 27 because resolution 0 without plug-ins runs a 64-point FFT, which gives just 32 power
// values. The other tables index the 128 values of the 256-point FFT.
constexpr int kLowNoPlugins[19] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 19, 23, 27};
constexpr int kLowPlugins[19] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 28, 36, 44, 60, 76, 92, 116};
constexpr int kMedium[37] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
                             19, 20, 21, 22, 24, 28, 32, 36, 40, 44, 52, 60, 68, 76, 84, 92, 100, 116};
constexpr int kHigh[73] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18,
                           19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37,
                           38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56,
                           57, 58, 59, 60, 61, 62, 63, 64, 68, 72, 77, 82, 87, 93, 99, 106};

EdgeTable EdgesFor(int resolution, bool plugins) noexcept {
    switch (resolution) {
    case 0: return plugins ? EdgeTable{kLowPlugins, 8} : EdgeTable{kLowNoPlugins, 15};
    case 1: return {kMedium, 16};
    default: return {kHigh, 65};
    }
}

// High byte first on any host: 0x1234 is stored as 0x12, 0x34.
void MpegaStoreBe16(uint8_t* p, uint16_t v) noexcept {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

// Needs channels to be 1 or 2; with 1 both indexes meet the same sample, so both meters move
// alike. Widening to int before abs keeps -32768 representable.
void LevelPath(uint8_t* frame, const int16_t* samples, uint32_t frames, uint32_t channels) noexcept {
    int left = 0, right = 0;
    for (uint32_t i = 0; i < frames; ++i) {
        left = std::max(left, std::abs(int(samples[i * channels])));
        right = std::max(right, std::abs(int(samples[i * channels + channels - 1])));
    }
    // The level is the larger of the new peak and what is left of the old one. A peak of 32767
    // gives 15, and -32768 gives 16.
    MpegaAnalysis.levelLeft = std::max<uint32_t>(MpegaAnalysis.levelLeft, uint32_t(left / 2048));
    MpegaAnalysis.levelRight = std::max<uint32_t>(MpegaAnalysis.levelRight, uint32_t(right / 2048));
    std::memcpy(frame, Analysis.background, kAnalyserFrameBytes);
    DrawLevelMeters(frame, Analysis.pens, MpegaAnalysis.levelLeft, MpegaAnalysis.levelRight);
    // Falls one step per drawn frame, after drawing, so a new peak is shown at its full height
    // first. The test stops the fall at zero.
    if (MpegaAnalysis.levelLeft) --MpegaAnalysis.levelLeft;
    if (MpegaAnalysis.levelRight) --MpegaAnalysis.levelRight;
    MpegaAnalysis.framesDrawn = true;
}

void SpectrumPath(uint8_t* frame, uint8_t* leftSlot, uint8_t* rightSlot, const int16_t* samples, uint32_t frames,
                  uint32_t channels, bool plugins) noexcept {
    const int resolution = Analysis.visResolution.load(std::memory_order_relaxed) % 3;
    const bool small = resolution == 0 && !plugins;
    const int m = small ? 6 : 8;
    const int n = 1 << m;
    const int values = n / 2;
    // Uses at most the first n frames, left channel only. A shorter block is filled up with zeros,
    // so that nothing from the last call stays in the arrays.
    for (int i = 0; i < n; ++i) {
        MpegaAnalysis.re[i] = uint32_t(i) < frames ? samples[size_t(i) * channels] : 0;
        MpegaAnalysis.im[i] = 0;
    }
    if (resolution == 0) FixHannWindow(MpegaAnalysis.re, n);
    (void)FixFFT(MpegaAnalysis.re, MpegaAnalysis.im, m);
    // Half the FFT's outputs are enough: for real input the upper half mirrors the lower.
    FixPowerSpectrum(MpegaAnalysis.power, MpegaAnalysis.re, MpegaAnalysis.im, values);
    for (int i = 0; i < values; ++i) MpegaStoreBe16(leftSlot + 2 * i, MpegaAnalysis.power[i]);

    std::memcpy(frame, Analysis.background, kAnalyserFrameBytes);
    const EdgeTable table = EdgesFor(resolution, plugins);
    const int visMode = Analysis.visMode.load(std::memory_order_relaxed);
    const int colorMode = Analysis.visColorMode.load(std::memory_order_relaxed);
    for (int b = 0; b < AnalyserBarCount(resolution); ++b) {
        uint32_t sum = 0;
        // The second test keeps an edge from reading past the computed values. With the low table
        // without plug-ins, bar 15 sums values 15 to 19.
        for (int j = table.edges[b]; j <= table.edges[b + 1] && j < values; ++j) sum += MpegaAnalysis.power[j];
        // Wide bars add up more values, so they are shifted once more. A sum of 40000 gives level
        // 4 with a shift of 13 and 2 with a shift of 14; 15 is the ceiling.
        const uint32_t level = std::min<uint32_t>(sum >> (13 + (b >= table.firstShifted ? 1 : 0)), 15);
        UpdateAnalyserBar(Analysis.bars[b], Analysis.peaks[b], level, visMode == 4, resolution == 0 ? 2 : 1);
        DrawAnalyserBar(frame, Analysis.pens, resolution, b, Analysis.bars[b], Analysis.peaks[b], visMode == 4,
                        colorMode);
    }
    if (plugins) {
        // With plug-ins there are 128 values, so each is written four times to fill 512 entries:
        // entries 0 to 3 hold value 0. This overwrites the shorter run stored in the left slot
        // above.
        for (int i = 0; i < 512; ++i) {
            const uint16_t v = MpegaAnalysis.power[std::min(i / 4, values - 1)];
            MpegaStoreBe16(leftSlot + 2 * i, v);
            MpegaStoreBe16(rightSlot + 2 * i, v);
        }
    }
    MpegaAnalysis.framesDrawn = true;
}

}  // namespace

const int16_t* SineTable() noexcept {
    // Built at the first call, and the language makes that initialisation thread-safe. The pointer
    // stays valid afterwards.
    static const SineTableData table;
    return table.v;
}

void FixHannWindow(int16_t* values, int n) noexcept {
    if (n < 2 || n > 1024) return;
    const int16_t* sine = SineTable();
    const int step = 1024 / n;
    for (int i = 0; i < n / 2; ++i) {
        // The weight is half of one minus the cosine, with 32768 standing for 1. It is 1 at the
        // outer ends (16384 - 16383) and nears 32768 in the middle. The curve is symmetric, so one
        // weight serves a value from each end.
        const int32_t w = 16384 - (sine[256 + i * step] >> 1);
        values[i] = int16_t((int32_t(values[i]) * w) >> 15);
        values[n - 1 - i] = int16_t((int32_t(values[n - 1 - i]) * w) >> 15);
    }
}

void FixPowerSpectrum(uint16_t* out, const int16_t* re, const int16_t* im, int n) noexcept {
    // Each square reaches at most 2^30, but two of them can make 2^31, which no longer fits a
    // signed int. Hence the addition in unsigned.
    for (int i = 0; i < n; ++i) out[i] = uint16_t(uint32_t(int32_t(re[i]) * re[i]) + uint32_t(int32_t(im[i]) * im[i]));
}

// In-place radix-2 FFT over 2^m points. Each stage halves its values to keep 16 bits from
// overflowing, so the result comes out divided by n. The sine table limits m to 10; outside 0 to
// 10 it returns -1 and leaves the arrays alone.
int FixFFT(int16_t* re, int16_t* im, int m) noexcept {
    if (m < 0 || m > 10) return -1;
    const int n = 1 << m;
    // Puts the input in bit-reversed order, with j counting in reversed binary: for n = 8, index 1
    // swaps with 4 and 3 with 6. Testing i < j swaps each pair once, as a second swap would undo
    // it.
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j |= bit;
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    const int16_t* sine = SineTable();
    for (int l = 1; l < n; l <<= 1) {
        for (int j = 0; j < l; ++j) {
            // 512 table steps are half a turn, so t is the angle for j out of l. The shift in wr
            // and wi halves the q side of the butterfly, to match the halving of the p side below.
            const int t = j * 512 / l;
            const int32_t wr = sine[256 + t] >> 1;
            const int32_t wi = -(sine[t] >> 1);
            for (int p = j; p < n; p += 2 * l) {
                const int q = p + l;
                const int16_t tr = int16_t(((wr * re[q]) >> 15) - ((wi * im[q]) >> 15));
                const int16_t ti = int16_t(((wi * re[q]) >> 15) + ((wr * im[q]) >> 15));
                const int16_t qr = int16_t(re[p] >> 1);
                const int16_t qi = int16_t(im[p] >> 1);
                re[q] = int16_t(qr - tr);
                im[q] = int16_t(qi - ti);
                re[p] = int16_t(qr + tr);
                im[p] = int16_t(qi + ti);
            }
        }
    }
    return 0;
}

void BuildAnalyserFrame(uint32_t bufferIndex, uint32_t slot, uint32_t factor, const int16_t* samples,
                        uint32_t frames, uint32_t channels) noexcept {
    if (samples == nullptr || factor == 0 || factor != Analysis.factor || slot >= factor) return;
    // Even and odd buffers use separate halves of the frames: with factor 4, slot 3 of buffer 5 is
    // frame 3 + 4 * 1 = 7.
    const uint32_t u = slot + factor * (bufferIndex & 1);
    uint8_t* frame = AnalyserFrame(u);
    uint8_t* left = AnalysisSlot(0, u);
    uint8_t* right = AnalysisSlot(1, u);
    if (!frame || !left || !right) return;
    channels = channels == 2 ? 2 : 1;
    const bool plugins = Analysis.pluginsActive.load(std::memory_order_relaxed) != 0;
    const bool skin = Analysis.drawFrames.load(std::memory_order_relaxed) != 0;
    if (plugins) {
        std::lock_guard hold(Analysis.lock);
        SpectrumPath(frame, left, right, samples, frames, channels, true);
        return;
    }
    if (!skin) return;
    const int visMode = Analysis.visMode.load(std::memory_order_relaxed);
    // An analyser no display shows is left empty, as one switched off.
    if (visMode >= 2 && visMode <= 4 && Analysis.analyserSeen.load(std::memory_order_relaxed) != 0) {
        std::lock_guard hold(Analysis.lock);
        if (visMode == 2)
            LevelPath(frame, samples, frames, channels);
        else
            SpectrumPath(frame, left, right, samples, frames, channels, false);
        return;
    }
    // Clears once after the last drawn frame; further calls with nothing to show skip the work.
    if (MpegaAnalysis.framesDrawn) {
        ResetAnalyserFrames();
        MpegaAnalysis.framesDrawn = false;
    }
}
