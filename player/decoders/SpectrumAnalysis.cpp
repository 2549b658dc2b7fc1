// The analysis of decoded PCM for every format the MPEG paths do not
// analyse themselves, the buffers all three producers fill, and the
// analyser drawing they share.
#include "player/decoders/SpectrumAnalysis.h"

#include "platform/exec/ExecLists.h"
#include "platform/exec/ExecSemaphores.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numbers>

AnalysisBuffers Analysis;

namespace {

// The 4-term Blackman-Harris window; the angle step is single precision
// on purpose, as the engine builds its copy.
struct AnalysisWindowTable {
    // One weight per sample of a 1024-frame block, filled in by the constructor. The constant a is
    // 2 pi / 1024, so the table spans one whole period and falls to almost nothing at both ends.
    float w[1024];
    AnalysisWindowTable() noexcept {
        const float a = 0.0061359233f;
        for (int i = 0; i < 1024; ++i) {
            const float x = a * float(i);
            w[i] = float(0.40217 - 0.49703 * std::cos(double(x)) + 0.09392 * std::cos(2.0 * double(x)) -
                         0.00183 * std::cos(3.0 * double(x)));
        }
    }
};

// The table is built on the first call, and C++ makes that first call safe between tasks. Later
// calls just return the finished weights.
const float* AnalysisWindow() noexcept {
    static const AnalysisWindowTable table;
    return table.w;
}

// Edges are indices into the magnitudes: bar b sums from edges[b] through edges[b + 1], both
// included, so neighbouring bars share one line. A table therefore needs one entry more than
// AnalyserBarCount gives for its resolution, and its last entry must stay below 576.
constexpr int kLowEdges[19] = {0, 1, 2, 3, 4, 6, 8, 11, 16, 23, 32, 45, 64, 91, 128, 181, 256, 362, 511};
constexpr int kMediumEdges[37] = {0,  1,  2,  3,  4,  5,  6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  18, 20,
                                  24, 28, 32, 36, 40, 48, 56, 64, 80, 96, 112, 128, 144, 176, 208, 240, 272, 336};
constexpr int kHighEdges[73] = {0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,
                                20,  22,  24,  26,  28,  30,  32,  34,  36,  38,  40,  42,  44,  46,  48,  50,  52,  54,  56,
                                58,  60,  62,  64,  66,  68,  70,  73,  76,  79,  82,  85,  88,  91,  94,  97,  100, 108, 118,
                                128, 139, 151, 165, 179, 194, 211, 230, 250, 271, 295, 320, 348, 379, 412, 448};

void StoreBe16(uint8_t* p, uint16_t v) noexcept {
    p[0] = uint8_t(v >> 8);
    p[1] = uint8_t(v);
}

// Turns a bar's summed magnitude into a height of 0..15 on a natural log scale. A sum of 1 or more
// gives 15. A sum of 0.1 gives 4 x -2.303 + 15 = 5.79, so 5, while resolution 2 with its flatter
// slope gives 6.94, so 6.
uint32_t BarLevel(double sum, int resolution) noexcept {
    // Written as a negation so that NaN ends here too; zero must not reach the logarithm.
    if (!(sum >= 1e-12)) return 0;
    const double h = std::log(sum) * (resolution == 2 ? 3.5 : 4.0) + 15.0;
    if (h < 0.0) return 0;
    if (h > 15.0) return 15;
    return uint32_t(h);
}

// The caller holds the lock and has copied the background into frame. Bars and peaks live on in
// Analysis from slot to slot, so their fall is paced by the number of slots drawn.
void DrawSpectrumBars(uint8_t* frame, int resolution, int visMode, int colorMode) noexcept {
    const int* edges = resolution == 0 ? kLowEdges : resolution == 1 ? kMediumEdges : kHighEdges;
    const int bars = AnalyserBarCount(resolution);
    for (int b = 0; b < bars; ++b) {
        double sum = 0.0;
        for (int j = edges[b]; j <= edges[b + 1] && j < 576; ++j)
            sum += 3.0 * Analysis.magnitudes[0][j] + 3.0 * Analysis.magnitudes[1][j];
        // The stored bar must fall and take in the new level before it is drawn, as the drawing
        // reads the updated height and peak.
        UpdateAnalyserBar(Analysis.bars[b], Analysis.peaks[b], BarLevel(sum, resolution), visMode == 4, 1);
        DrawAnalyserBar(frame, Analysis.pens, resolution, b, Analysis.bars[b], Analysis.peaks[b], visMode == 4, colorMode);
    }
}

// Produces one slot: windowed blocks are averaged in the time domain, so one transform per channel
// is enough however many blocks there are. p is a reference and leaves the averaging loop at the
// start of the next slot, which is how AnalyseBuffer walks the buffer.
void AnalyseSlot(const AnalysisJob& job, const int16_t*& p, uint32_t u, bool draw, int visMode) noexcept {
    const float* w = AnalysisWindow();
    for (auto& m : Analysis.magnitudes) std::fill(std::begin(m), std::end(m), 0.0f);
    for (auto& f : Analysis.fft) std::fill(std::begin(f), std::end(f), 0.0f);
    const bool stereo = job.channels == 2;
    for (uint32_t b = 0; b < job.blocks; ++b) {
        const int step = stereo ? 2 : 1;
        // For mono the right sample is the left one, so both channels get the same spectrum.
        const int right = stereo ? 1 : 0;
        for (int i = 0; i < 1024; ++i) {
            const double l = p[step * i];
            const double r = p[step * i + right];
            // Dividing by 32769 keeps even -32768 just inside -1, and dividing by the block count
            // makes the sum a mean.
            Analysis.fft[0][i] = float(Analysis.fft[0][i] + w[i] * (l / 32769.0) / job.blocks);
            Analysis.fft[1][i] = float(Analysis.fft[1][i] + w[i] * (r / 32769.0) / job.blocks);
        }
        // A block reads 1024 frames but advances 576, so successive blocks overlap by 448 frames.
        p += stereo ? 576 * 2 : 576;
    }
    // The transforms come before the lock is taken, so a reader copying a slot does not wait for
    // them.
    for (float* x : Analysis.fft) RealFFT(x, 1024);
    std::lock_guard hold(Analysis.lock);
    for (int c = 0; c < 2; ++c) {
        const float* x = Analysis.fft[c];
        uint8_t* slot = AnalysisSlot(c, u);
        for (int j = 1; j < 512; ++j) {
            const double re = x[j], im = x[1024 - j];
            // A full-scale sine centred on a line reaches about 0.40217 x 512 / 2048 = 0.1, which
            // SpectrumValue already maps to 65535.
            const double m = std::sqrt(re * re + im * im) / 2048.0;
            Analysis.magnitudes[c][j] = float(m);
            // Bytes 2..1023 of the slot are written. Whatever follows the spectrum in the slot is
            // left as it was.
            StoreBe16(slot + 2 * j, SpectrumValue(float(m)));
        }
    }
    if (!draw) return;
    uint8_t* frame = AnalyserFrame(u);
    std::memcpy(frame, Analysis.background, kAnalyserFrameBytes);
    if (visMode == 2) {
        int peakL = 0, peakR = 0;
        for (int i = 0; i < 1024; ++i) {
            peakL = std::max(peakL, std::abs(int(stereo ? p[2 * i] : p[i])));
            peakR = std::max(peakR, std::abs(int(stereo ? p[2 * i + 1] : p[i])));
        }
        // A meter jumps up at once and sinks by one per drawn slot, since the decrement comes
        // after the drawing. A peak of 32768 gives 16, a full meter; 32767 gives 15.
        Analysis.levelLeft = std::max<uint32_t>(Analysis.levelLeft, uint32_t(peakL / 2048));
        Analysis.levelRight = std::max<uint32_t>(Analysis.levelRight, uint32_t(peakR / 2048));
        DrawLevelMeters(frame, Analysis.pens, Analysis.levelLeft, Analysis.levelRight);
        if (Analysis.levelLeft) --Analysis.levelLeft;
        if (Analysis.levelRight) --Analysis.levelRight;
    } else {
        // The remainder keeps an out-of-range setting within the three edge tables.
        DrawSpectrumBars(frame, Analysis.visResolution.load(std::memory_order_relaxed) % 3, visMode,
                         Analysis.visColorMode.load(std::memory_order_relaxed));
    }
}

}  // namespace

namespace {

// Below e^-8 the value is 0 and from e^(-8/3) on it is 65535; the bounds
// sit safely inside those, so many lines need no log at all.
constexpr float kSpectrumSurelyZero = 3.3e-4f;
constexpr float kSpectrumSurelyFull = 0.0695f;
// log2 of 1 + i / 256, one entry past the end for the interpolation.
struct SpectrumLogTable {
    double log2[257];
    SpectrumLogTable() noexcept {
        for (int i = 0; i <= 256; ++i) log2[i] = std::log2(1.0 + i / 256.0);
    }
};
// A namespace-scope object rather than a local static, so the per-line lookups carry no first-use
// check.
const SpectrumLogTable kSpectrumLog;

}  // namespace

uint16_t SpectrumValue(float m) noexcept {
    // The negated test sends NaN and negative values to 0. What passes is a positive, normal
    // float, so the sign bit is clear and the exponent can be read straight from the bits.
    if (!(m >= kSpectrumSurelyZero)) return 0;
    if (m > kSpectrumSurelyFull) return 65535;
    uint32_t bits = 0;
    std::memcpy(&bits, &m, sizeof bits);
    // m = 2^e x (1 + f): the table's 256 steps of f, straight lines between.
    const int exponent = int(bits >> 23) - 127;
    // The top 8 mantissa bits choose the table step and the low 15 give the position within it.
    // For m = 0.01 = 2^-7 x 1.28 the exponent is -7 and the index 71; log2m is about -6.644 and
    // the result 41715.
    const uint32_t index = (bits >> 15) & 0xFFu;
    const double within = double(bits & 0x7FFFu) * (1.0 / 32768.0);
    const double* t = kSpectrumLog.log2 + index;
    const double log2m = double(exponent) + t[0] + within * (t[1] - t[0]);
    const double v = 12288.0 * std::numbers::ln2 * log2m + 98304.0;
    // The early bounds lie slightly outside the exact limits, so values between them and the
    // limits still need clamping before the conversion to 16 bits.
    if (!(v >= 0.0)) return 0;
    if (v > 65535.0) return 65535;
    return uint16_t(v);
}

bool AnalysisWanted() noexcept {
    if (Analysis.pluginsActive.load(std::memory_order_relaxed) != 0) return true;
    const int visMode = Analysis.visMode.load(std::memory_order_relaxed);
    return Analysis.drawFrames.load(std::memory_order_relaxed) != 0 &&
           Analysis.analyserSeen.load(std::memory_order_relaxed) != 0 && visMode >= 2 && visMode <= 4;
}

bool BeginFillAnalysis() noexcept {
    const bool wanted = AnalysisWanted();
    // Clears on the change from skipped to analysed alone; doing it at each fill would wipe the
    // other play buffer's slots while they are being shown.
    if (wanted && !Analysis.lastFillAnalysed) ClearAnalysisSlots();
    Analysis.lastFillAnalysed = wanted;
    return wanted;
}

void AnalysisBlockFree::operator()(uint8_t* block) const noexcept { exec::FreeVec(block); }

namespace {

// The block comes back zeroed, which reads as silence, and a refused allocation gives an empty
// pointer for the caller to test. FreeVec needs no size, so the deleter carries none.
AnalysisBlock NewAnalysisBlock(size_t bytes) noexcept {
    return AnalysisBlock(static_cast<uint8_t*>(exec::AllocVec(bytes, exec::MEMF_SHARED | exec::MEMF_CLEAR)));
}

} // namespace

// Old buffers go first, so a failure leaves none rather than the previous set.
bool AllocateAnalysisBuffers(uint32_t factor) noexcept {
    FreeAnalysisBuffers();
    if (factor == 0) return false;
    const size_t slots = size_t(factor) * 2;
    Analysis.left = NewAnalysisBlock(slots * kAnalysisSlotBytes);
    Analysis.right = NewAnalysisBlock(slots * kAnalysisSlotBytes);
    Analysis.frameRing = NewAnalysisBlock(slots * kAnalyserFrameBytes);
    if (!Analysis.left || !Analysis.right || !Analysis.frameRing) {
        FreeAnalysisBuffers();
        return false;
    }
    // The factor is set once all three blocks exist, and before the frames are reset: that loop
    // runs to 2 x factor and would copy nothing while it is 0.
    Analysis.factor = factor;
    ResetAnalyserFrames();
    return true;
}

void FreeAnalysisBuffers() noexcept {
    Analysis.left.reset();
    Analysis.right.reset();
    Analysis.frameRing.reset();
    Analysis.factor = 0;
}

// Takes no lock itself; whoever reads or writes through the pointer must hold it. With factor 4
// the valid slots are 0..7.
uint8_t* AnalysisSlot(int channel, uint32_t u) noexcept {
    uint8_t* base = channel == 0 ? Analysis.left.get() : Analysis.right.get();
    if (base == nullptr || u >= 2 * Analysis.factor) return nullptr;
    return base + size_t(u) * kAnalysisSlotBytes;
}

uint8_t* AnalyserFrame(uint32_t u) noexcept {
    if (!Analysis.frameRing || u >= 2 * Analysis.factor) return nullptr;
    return Analysis.frameRing.get() + size_t(u) * kAnalyserFrameBytes;
}

namespace {

// Expects the lock to be held already. ClearSlotsHeld shares it, so slots and frames are cleared
// under one hold and no reader sees one without the other.
void ResetFramesHeld() noexcept {
    for (uint32_t u = 0; u < 2 * Analysis.factor; ++u)
        std::memcpy(AnalyserFrame(u), Analysis.background, kAnalyserFrameBytes);
}

}  // namespace

void ResetAnalyserFrames() noexcept {
    std::lock_guard hold(Analysis.lock);
    ResetFramesHeld();
}

bool CopyAnalysisSlot(uint32_t u, uint8_t* left, uint8_t* right, uint8_t* frame) noexcept {
    std::lock_guard hold(Analysis.lock);
    const uint8_t* l = AnalysisSlot(0, u);
    const uint8_t* r = AnalysisSlot(1, u);
    const uint8_t* f = AnalyserFrame(u);
    // All three pointers are tested before the first copy, so a failure leaves the caller's
    // buffers untouched.
    if (l == nullptr || r == nullptr || f == nullptr) return false;
    std::memcpy(left, l, kAnalysisSlotBytes);
    std::memcpy(right, r, kAnalysisSlotBytes);
    std::memcpy(frame, f, kAnalyserFrameBytes);
    return true;
}

namespace {

void ClearSlotsHeld() noexcept {
    const size_t bytes = 2 * size_t(Analysis.factor) * kAnalysisSlotBytes;
    if (Analysis.left) std::memset(Analysis.left.get(), 0, bytes);
    if (Analysis.right) std::memset(Analysis.right.get(), 0, bytes);
    ResetFramesHeld();
}

}  // namespace

void ClearAnalysis() noexcept {
    std::lock_guard hold(Analysis.lock);
    ClearSlotsHeld();
    std::fill(std::begin(Analysis.peaks), std::end(Analysis.peaks), 0u);
}

void ClearAnalysisSlots() noexcept {
    std::lock_guard hold(Analysis.lock);
    ClearSlotsHeld();
}

void ClearAnalyserPeaks() noexcept {
    std::lock_guard hold(Analysis.lock);
    std::fill(std::begin(Analysis.peaks), std::end(Analysis.peaks), 0u);
}

namespace {

struct Twiddle {
    float cc1, ss1, cc3, ss3;
};

Twiddle MakeTwiddle(double angle) noexcept {
    return {float(std::cos(angle)), float(std::sin(angle)), float(std::cos(3 * angle)), float(std::sin(3 * angle))};
}

// The butterflies' factors up to the analyser's length, made once: the
// analysis runs several transforms per play buffer. Pass n2 keeps its
// n2/8 - 1 entries from index n2/8 on.
constexpr int kTwiddleTableMax = 1024;

struct TwiddleTable {
    Twiddle t[kTwiddleTableMax / 4];
    TwiddleTable() noexcept {
        for (int n2 = 16; n2 <= kTwiddleTableMax; n2 <<= 1) {
            const double e = 2.0 * std::numbers::pi / n2;
            // Pass n2 = 16 fills entry 2, n2 = 32 entries 4..6 and n2 = 1024 entries 128..254, so
            // the passes do not collide. Entries between these ranges stay unset, and RealFFT must
            // index in the same way.
            for (int j = 2; j <= n2 / 8; ++j) t[n2 / 8 + j - 2] = MakeTwiddle((j - 1) * e);
        }
    }
};

const TwiddleTable& FftTwiddles() noexcept {
    static const TwiddleTable table;
    return table;
}

}  // namespace

// Sorensen, Jones, Heideman and Burrus (1987): bit reversal, then the
// length-two butterflies and the L-shaped split-radix butterflies.
void RealFFT(float* x, int n) noexcept {
    // An unsuitable length returns with x unchanged.
    if (n < 4 || (n & (n - 1)) != 0) return;
    for (int i = 0, j = 0; i < n - 1; ++i) {
        // j is i with its bits reversed; swapping only while i < j exchanges a pair once instead
        // of swapping it back.
        if (i < j) std::swap(x[i], x[j]);
        int k = n >> 1;
        while (k <= j) {
            j -= k;
            k >>= 1;
        }
        j += k;
    }
    // The start and stride visit just the pairs that split-radix needs at length two. For n = 8
    // these are 0, 4 and 6; the pair at 2 goes untouched into the first n2 = 4 butterfly.
    for (int i0 = 0, id = 4; i0 < n - 1; id <<= 2, i0 = id / 2 - 2) {
        for (int i = i0; i < n - 1; i += id) {
            const float t = x[i];
            x[i] = t + x[i + 1];
            x[i + 1] = t - x[i + 1];
        }
    }
    const float rootHalf = std::numbers::sqrt2_v<float> / 2.0f;
    for (int n2 = 4; n2 <= n; n2 <<= 1) {
        const int n4 = n2 >> 2, n8 = n2 >> 3;
        const double e = 2.0 * std::numbers::pi / n2;
        for (int i1 = 0, id = n2 << 1; i1 < n; id <<= 2, i1 = id / 2 - n2) {
            for (int i = i1; i < n; i += id) {
                int a = i, b = a + n4, c = b + n4, d = c + n4;
                float t1 = x[d] + x[c];
                x[d] -= x[c];
                x[c] = x[a] - t1;
                x[a] += t1;
                // At n2 = 4 there is no point midway between the quarters (n8 is 0), so the rest
                // of the step does not apply.
                if (n4 == 1) continue;
                a += n8;
                b += n8;
                c += n8;
                d += n8;
                // Midway the angle is 45 degrees, where sine and cosine are equal, so one constant
                // replaces a table entry.
                t1 = (x[c] + x[d]) * rootHalf;
                const float t2 = (x[c] - x[d]) * rootHalf;
                x[d] = x[b] - t1;
                x[c] = -x[b] - t1;
                x[b] = x[a] - t2;
                x[a] += t2;
            }
        }
        // Longer transforms than the table covers compute their factors as they go, by the same
        // formula.
        const Twiddle* table = n2 <= kTwiddleTableMax ? FftTwiddles().t + n8 : nullptr;
        for (int j = 2; j <= n8; ++j) {
            const Twiddle tw = table != nullptr ? table[j - 2] : MakeTwiddle((j - 1) * e);
            const float cc1 = tw.cc1, ss1 = tw.ss1, cc3 = tw.cc3, ss3 = tw.ss3;
            for (int i0 = 0, id = n2 << 1; i0 < n; id <<= 2, i0 = id / 2 - n2) {
                for (int i = i0; i < n; i += id) {
                    // The a indices climb from the start of each quarter while the b indices
                    // descend from its end: in this packed layout they hold the real and imaginary
                    // parts that belong together.
                    const int a1 = i + j - 1, a2 = a1 + n4, a3 = a2 + n4, a4 = a3 + n4;
                    const int b1 = i + n4 - j + 1, b2 = b1 + n4, b3 = b2 + n4, b4 = b3 + n4;
                    float t1 = x[a3] * cc1 + x[b3] * ss1;
                    float t2 = x[b3] * cc1 - x[a3] * ss1;
                    float t3 = x[a4] * cc3 + x[b4] * ss3;
                    float t4 = x[b4] * cc3 - x[a4] * ss3;
                    const float t5 = t1 + t3, t6 = t2 + t4;
                    t3 = t1 - t3;
                    t4 = t2 - t4;
                    // The work is in place, so order matters: x[b2], x[a2], x[a1] and x[b1] are
                    // each read for both of their results before being overwritten.
                    t2 = x[b2] + t6;
                    x[a3] = t6 - x[b2];
                    x[b4] = t2;
                    t2 = x[a2] - t3;
                    x[b3] = -x[a2] - t3;
                    x[a4] = t2;
                    t1 = x[a1] + t5;
                    x[b2] = x[a1] - t5;
                    x[a1] = t1;
                    t1 = x[b1] + t4;
                    x[b1] -= t4;
                    x[a2] = t1;
                }
            }
        }
    }
}

// The factor must equal the one the buffers were allocated with, or slot numbers would not match
// their layout. The mode is read once, so a change during the fill cannot mix meters and bars in
// one buffer.
void AnalyseBuffer(const AnalysisJob& job) noexcept {
    if (job.pcm == nullptr || job.blocks == 0 || job.factor == 0 || job.factor != Analysis.factor ||
        !Analysis.left || !Analysis.right || !Analysis.frameRing)
        return;
    const int visMode = Analysis.visMode.load(std::memory_order_relaxed);
    const bool draw = Analysis.drawFrames.load(std::memory_order_relaxed) != 0 && visMode >= 2 && visMode <= 4;
    // Carried through the loop below, where the low bit of bufferIndex picks the half of the ring:
    // with factor 4, buffer 3 fills slots 4..7.
    const int16_t* p = job.pcm;
    for (uint32_t s = 0; s < job.factor; ++s)
        AnalyseSlot(job, p, s + job.factor * (job.bufferIndex & 1), draw, visMode);
}

int AnalyserBarCount(int resolution) noexcept { return resolution == 0 ? 18 : resolution == 1 ? 36 : 72; }

// Lights one step of two columns per level, the left channel in rows 2..6 and the right in rows
// 9..13. A left level of 5 lights t = 0..4, columns 4 to 22, with pens 17 down to 13. Unlit steps
// keep the background.
void DrawLevelMeters(uint8_t* frame, const uint8_t* pens, uint32_t left, uint32_t right) noexcept {
    for (uint32_t t = 0; t < 16; ++t) {
        const uint8_t pen = pens[17 - t];
        for (int row = 0; row < 5; ++row) {
            for (int column : {4 + 4 * int(t), 6 + 4 * int(t)}) {
                if (t < left) frame[(2 + row) * kAnalyserWidth + column] = pen;
                if (t < right) frame[(9 + row) * kAnalyserWidth + column] = pen;
            }
        }
    }
}

// Bars stand on row 14 and grow upward. At height 5 rows 10..14 are filled: colour mode 0 counts
// pens from the bar's own top (2..6), mode 1 ties the pen to the row (11..15), and other modes
// draw no bar but still the peak.
void DrawAnalyserBar(uint8_t* frame, const uint8_t* pens, int resolution, int b, uint32_t height,
                     uint32_t peak, bool withPeak, int colorMode) noexcept {
    const int first = resolution == 0 ? 2 + 4 * b : resolution == 1 ? 2 + 2 * b : 2 + b;
    const int width = resolution == 0 ? 3 : 1;
    const int h = int(std::min<uint32_t>(height, 15));
    for (int k = 0; k < h; ++k) {
        const int row = 15 - h + k;
        int pen = -1;
        if (colorMode == 0) pen = 2 + k;
        else if (colorMode == 1) pen = row + 1;
        if (pen < 0) continue;
        for (int c = 0; c < width; ++c) frame[row * kAnalyserWidth + first + c] = pens[pen];
    }
    // Drawn after the bar so that it shows on top; a peak equal to the height lands on the bar's
    // top row.
    if (withPeak && peak > 0 && peak <= 15) {
        const int row = 15 - int(peak);
        for (int c = 0; c < width; ++c) frame[row * kAnalyserWidth + first + c] = pens[23];
    }
}

// With fallAbove 1 and silence, a bar of 10 goes 7, 4, 1, 0. fallAbove must be at least 1, because
// subtracting 2 from a bar of 1 would wrap. The peak test uses the fallen height, before the new
// level is applied: a peak of 12 holds while the bar falls to 3 and starts down once it is below
// 3.
void UpdateAnalyserBar(uint32_t& bar, uint32_t& peak, uint32_t level, bool peaksFall, uint32_t fallAbove) noexcept {
    uint32_t h = bar;
    if (h > fallAbove) h -= 2;
    if (h != 0) h -= 1;
    // Signed: a bar below its peak does not make the peak fall unless the
    // bar is low.
    if (peaksFall && peak != 0 && (int64_t(h) - int64_t(peak) > 3 || h < 3)) --peak;
    bar = std::max(h, level);
    peak = std::max(peak, level);
}
