// The engine's inner loops in three forms: plain C++ (the reference, and
// the path of machines without x86-64 vectors), SSE2 (always there on
// x86-64) and AVX2 (chosen at run time where the processor has it). Every
// vector lane performs the very operations of the plain code in the same
// order, without fused multiply-adds, so with the default flags the paths
// agree bit for bit; but for the long-block IMDCT, which the vector paths
// take in a fast form (ImdctLongFastLanes) within one LSB of the plain
// path's direct product. Nothing outside this unit uses vector instructions.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "player/decoders/MpegEngineInternal.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TARNVALE_ENGINE_X86 1
#include <immintrin.h>
#endif

// The lane templates below are always inlined into the AVX2 functions that
// use them with 256-bit vectors; no such vector crosses a call.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace {

// ------------------------------------------------------------ shared forms

// Unnormalised DCT-II, X[m] = sum x[k] cos(m (2k+1) pi / 2N), by Lee's
// recursion; scale holds 1 / (2 cos((2k+1) pi / 2N)) for this N and below.
// V is float or a vector of independent lanes.
template <int N, class V>
[[gnu::always_inline]] inline void Dct2(const V* in, V* out, const float* scale) noexcept {
    if constexpr (N == 1) {
        out[0] = in[0];
    } else {
        V a[N / 2], b[N / 2], A[N / 2], B[N / 2];
        for (int k = 0; k < N / 2; ++k) {
            a[k] = in[k] + in[N - 1 - k];
            b[k] = (in[k] - in[N - 1 - k]) * scale[k];
        }
        Dct2<N / 2>(a, A, scale + N / 2);
        Dct2<N / 2>(b, B, scale + N / 2);
        for (int m = 0; m < N / 2 - 1; ++m) {
            out[2 * m] = A[m];
            out[2 * m + 1] = B[m] + B[m + 1];
        }
        out[N - 2] = A[N / 2 - 1];
        out[N - 1] = B[N / 2 - 1];
    }
}

// The 36-point IMDCT with window and overlap of as many subbands as V has
// lanes, one per lane: the independent outputs 0..8 and 18..26 from the
// cosine table, the rest by symmetry (x[17-i] = -x[i], x[53-i] = x[i]).
template <class V, class Ops>
[[gnu::always_inline]] inline void ImdctLongLanes(const V* in, const float* window, const float (*cos36)[18],
                                                  float (*overlap)[32], float (*out)[32], int sb) noexcept {
    V half[18];
    for (int i = 0; i < 18; ++i) {
        V s = Ops::Zero();
        for (int m = 0; m < 18; ++m) s = s + Ops::Set(cos36[i][m]) * in[m];
        half[i] = s;
    }
    for (int i = 0; i < 18; ++i) {
        // Outputs 0..17 meet the overlap; 18..35 become the new overlap.
        const V first = i < 9 ? half[i] : Ops::Neg(half[17 - i]);
        const V second = i < 9 ? half[9 + i] : half[26 - i];
        const V raw = first * Ops::Set(window[i]);
        Ops::Store(out[i] + sb, raw + Ops::Load(overlap[i] + sb));
        Ops::Store(overlap[i] + sb, second * Ops::Set(window[18 + i]));
    }
}

// The vector paths' long-block IMDCT in its fast form: the 18 independent
// outputs are an 18-point DCT-IV of the lines, z[j] = sum x[m]
// cos(pi/72 (2j+1)(2m+1)) (half[i] = z[9+i], half[9+i] = -z[8-i]), taken
// as a 9-point complex DFT between two twiddles, the DFT as 3 x 3. About a
// third of the direct product's multiplications; the accuracy tests hold
// it within one LSB of the plain path's direct product.
struct ImdctTwiddles {
    float preRe[9], preIm[9];   // exp(-i pi (4n+1) / 72)
    float postRe[9], postIm[9]; // exp(-i pi k / 18)
    float midRe[3][3], midIm[3][3]; // exp(-2 pi i n2 k1 / 9)
    float half3;                // sqrt(3) / 2
};

ImdctTwiddles MakeImdctTwiddles() noexcept {
    ImdctTwiddles t{};
    for (int n = 0; n < 9; ++n) {
        t.preRe[n] = static_cast<float>(std::cos(M_PI * (4 * n + 1) / 72));
        t.preIm[n] = static_cast<float>(-std::sin(M_PI * (4 * n + 1) / 72));
        t.postRe[n] = static_cast<float>(std::cos(M_PI * n / 18));
        t.postIm[n] = static_cast<float>(-std::sin(M_PI * n / 18));
    }
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            t.midRe[a][b] = static_cast<float>(std::cos(2 * M_PI * a * b / 9));
            t.midIm[a][b] = static_cast<float>(-std::sin(2 * M_PI * a * b / 9));
        }
    t.half3 = static_cast<float>(std::sqrt(3.0) / 2);
    return t;
}

const ImdctTwiddles kImdctTwiddles = MakeImdctTwiddles();

// X_k = sum_n v_n exp(-2 pi i n k / 3) of three complex values, in place.
template <class V, class Ops>
[[gnu::always_inline]] inline void Dft3(V& ar, V& ai, V& br, V& bi, V& cr, V& ci) noexcept {
    const V sr = br + cr, si = bi + ci;
    const V dr = (br - cr) * Ops::Set(kImdctTwiddles.half3), di = (bi - ci) * Ops::Set(kImdctTwiddles.half3);
    const V tr = ar - sr * Ops::Set(0.5f), ti = ai - si * Ops::Set(0.5f);
    ar = ar + sr;
    ai = ai + si;
    br = tr + di;
    bi = ti - dr;
    cr = tr - di;
    ci = ti + dr;
}

template <class V, class Ops>
[[gnu::always_inline]] inline void ImdctLongFastLanes(const V* in, const float* window, float (*overlap)[32],
                                                      float (*out)[32], int sb) noexcept {
    const ImdctTwiddles& t = kImdctTwiddles;
    // c[n] = (x[2n] + i x[17-2n]) exp(-i pi (4n+1)/72), kept as [n2][n1]
    // for n = 3 n1 + n2.
    V re[3][3], im[3][3];
    for (int n = 0; n < 9; ++n) {
        const V a = in[2 * n], b = in[17 - 2 * n];
        re[n % 3][n / 3] = a * Ops::Set(t.preRe[n]) - b * Ops::Set(t.preIm[n]);
        im[n % 3][n / 3] = a * Ops::Set(t.preIm[n]) + b * Ops::Set(t.preRe[n]);
    }
    // Over n1 for each n2, the twiddle, then over n2 for each k1.
    for (int n2 = 0; n2 < 3; ++n2)
        Dft3<V, Ops>(re[n2][0], im[n2][0], re[n2][1], im[n2][1], re[n2][2], im[n2][2]);
    for (int n2 = 1; n2 < 3; ++n2)
        for (int k1 = 1; k1 < 3; ++k1) {
            const V r = re[n2][k1], i = im[n2][k1];
            re[n2][k1] = r * Ops::Set(t.midRe[n2][k1]) - i * Ops::Set(t.midIm[n2][k1]);
            im[n2][k1] = r * Ops::Set(t.midIm[n2][k1]) + i * Ops::Set(t.midRe[n2][k1]);
        }
    for (int k1 = 0; k1 < 3; ++k1)
        Dft3<V, Ops>(re[0][k1], im[0][k1], re[1][k1], im[1][k1], re[2][k1], im[2][k1]);
    // C[k1 + 3 k2] sits at [k2][k1]; z[2k] = Re, z[17-2k] = -Im of
    // C[k] exp(-i pi k/18).
    V z[18];
    for (int k = 0; k < 9; ++k) {
        const V r = re[k / 3][k % 3], i = im[k / 3][k % 3];
        z[2 * k] = r * Ops::Set(t.postRe[k]) - i * Ops::Set(t.postIm[k]);
        z[17 - 2 * k] = Ops::Neg(r * Ops::Set(t.postIm[k]) + i * Ops::Set(t.postRe[k]));
    }
    for (int i = 0; i < 18; ++i) {
        // As ImdctLongLanes with half[i] = z[9 + i] and half[9 + i] =
        // -z[8 - i]: outputs 0..17 meet the overlap, 18..35 become the new
        // overlap.
        const V first = i < 9 ? z[9 + i] : Ops::Neg(z[26 - i]);
        const V second = i < 9 ? Ops::Neg(z[8 - i]) : Ops::Neg(z[i - 9]);
        const V raw = first * Ops::Set(window[i]);
        Ops::Store(out[i] + sb, raw + Ops::Load(overlap[i] + sb));
        Ops::Store(overlap[i] + sb, second * Ops::Set(window[18 + i]));
    }
}

struct ScalarOps {
    static float Zero() noexcept { return 0.0f; }
    static float Neg(float v) noexcept { return -v; }
    static float Set(float v) noexcept { return v; }
    static float Load(const float* p) noexcept { return *p; }
    static void Store(float* p, float v) noexcept { *p = v; }
};

// ------------------------------------------------------------ plain C++

// A history row holds a slot's matrixed values X[0..32] (X[32] = 0) and then
// the same reversed, so that every window tap reads ascending lines.
inline constexpr int kRowReversed = 33;

// Where the taps of output line j read in their rows: even taps from run
// EvenTap, odd taps from run OddTap, each ascending with j. Lines 0..15
// read X[16 + j] and X[16 - j]; lines 16..31 X[48 - j] and X[j - 16].
constexpr int EvenTap(int j) noexcept { return j < 16 ? 16 + j : kRowReversed + j - 16; }
constexpr int OddTap(int j) noexcept { return j < 16 ? kRowReversed + 16 + j : j - 16; }

int NextRow(int pos) noexcept { return (pos + kSynthRing - 1) & (kSynthRing - 1); }

void PlainStoreRow(float* row, const float* x) noexcept {
    for (int k = 0; k < 32; ++k) {
        row[k] = x[k];
        row[kRowReversed + 32 - k] = x[k];
    }
    row[32] = row[kRowReversed] = 0.0f;
}

void PlainWindow(const float (*hist)[kSynthRowFloats], int pos, const float (*coef)[32], float* out) noexcept {
    const float* rows[16];
    for (int a = 0; a < 16; ++a) rows[a] = hist[(pos + a) & (kSynthRing - 1)];
    for (int j = 0; j < 32; ++j) {
        const int even = EvenTap(j), odd = OddTap(j);
        float sum = 0.0f;
        for (int a = 0; a < 16; a += 2) {
            sum += coef[a][j] * rows[a][even];
            sum += coef[a + 1][j] * rows[a + 1][odd];
        }
        out[j] = sum;
    }
}

void PlainSynth18(const float (*in)[32], float (*hist)[kSynthRowFloats], int* pos, const SynthTables& t,
                  float* out) noexcept {
    int p = *pos;
    for (int slot = 0; slot < 18; ++slot) {
        float x[32];
        Dct2<32>(in[slot], x, t.dctScale);
        p = NextRow(p);
        PlainStoreRow(hist[p], x);
        PlainWindow(hist, p, t.coef, out + 32 * slot);
    }
    *pos = p;
}

void PlainImdctRange(const float* xr, int from, int to, const float* window, const float (*cos36)[18],
                     float (*overlap)[32], float (*out)[32]) noexcept {
    for (int sb = from; sb < to; ++sb) ImdctLongLanes<float, ScalarOps>(xr + 18 * sb, window, cos36, overlap, out, sb);
}

int16_t ToSample(float f) noexcept {
    if (f >= 32767.0f) return 32767;
    if (f <= -32768.0f) return -32768;
    if (f == f) return static_cast<int16_t>(f);  // truncation toward zero, deliberate
    return 0;
}

void PlainToPcm16(const float* left, const float* right, int16_t* out, int frames, int channels) noexcept {
    if (channels == 1) {
        for (int i = 0; i < frames; ++i) out[i] = ToSample(left[i]);
        return;
    }
    for (int i = 0; i < frames; ++i) {
        out[2 * i] = ToSample(left[i]);
        out[2 * i + 1] = ToSample(right[i]);
    }
}

void PlainAddMagnitudes(float* acc, const float* in, int n) noexcept {
    for (int i = 0; i < n; ++i) acc[i] += std::fabs(in[i]);
}

void PlainAddSubbandMagnitudes(float (*acc)[16], const float (*in)[32]) noexcept {
    for (int k = 0; k < 36; ++k) PlainAddMagnitudes(acc[k], in[k], 16);
}

void PlainL2Dequantize(const uint16_t (*codes)[32], float (*samples)[32], const L2Dequantisation& q) noexcept {
    for (int k = 0; k < 36; ++k)
        for (int sb = 0; sb < 32; ++sb) {
            const float frac = float(codes[k][sb]) * q.step[sb] - 1.0f;
            samples[k][sb] = q.c[sb] * (q.d[sb] + frac) * q.scale[k / 12][sb];
        }
}

constexpr float kInverseSqrt2 = 0.70710678118654752f;

void PlainMidSide(float* l, float* r, int n) noexcept {
    for (int k = 0; k < n; ++k) {
        const float m = l[k], s = r[k];
        l[k] = (m + s) * kInverseSqrt2;
        r[k] = (m - s) * kInverseSqrt2;
    }
}

constexpr EngineKernels kPlain = {"plain",           PlainSynth18,       PlainImdctRange,
                                  PlainToPcm16,      PlainAddMagnitudes, PlainAddSubbandMagnitudes,
                                  PlainL2Dequantize, PlainMidSide};

#ifdef TARNVALE_ENGINE_X86

// ------------------------------------------------------------ SSE2

void Sse2Window(const float (*hist)[kSynthRowFloats], int pos, const float (*coef)[32], float* out) noexcept {
    const float* rows[16];
    for (int a = 0; a < 16; ++a) rows[a] = hist[(pos + a) & (kSynthRing - 1)];
    for (int j = 0; j < 32; j += 4) {
        const int even = EvenTap(j), odd = OddTap(j);
        __m128 sum = _mm_setzero_ps();
#pragma GCC unroll 8
        for (int a = 0; a < 16; a += 2) {
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(coef[a] + j), _mm_loadu_ps(rows[a] + even)));
            sum = _mm_add_ps(sum, _mm_mul_ps(_mm_loadu_ps(coef[a + 1] + j), _mm_loadu_ps(rows[a + 1] + odd)));
        }
        _mm_storeu_ps(out + j, sum);
    }
}

inline __m128 Reverse4(__m128 v) noexcept { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }

// The DCTs of 4 slots at once, one slot per lane; then each slot's window.
// Returns the new ring position.
int Sse2SynthSlots(const float (*in)[32], int from, int to, float (*hist)[kSynthRowFloats], int p,
                   const SynthTables& t, float* out) noexcept {
    static const float kZero[32] = {};
    for (int first = from; first < to; first += 4) {
        const int n = std::min(4, to - first);
        const float* src[4];
        for (int l = 0; l < 4; ++l) src[l] = l < n ? in[first + l] : kZero;
        __m128 v[32], x[32];
        for (int k = 0; k < 32; k += 4) {
            __m128 r0 = _mm_loadu_ps(src[0] + k), r1 = _mm_loadu_ps(src[1] + k);
            __m128 r2 = _mm_loadu_ps(src[2] + k), r3 = _mm_loadu_ps(src[3] + k);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            v[k] = r0, v[k + 1] = r1, v[k + 2] = r2, v[k + 3] = r3;
        }
        Dct2<32>(v, x, t.dctScale);
        int rowOf[4];
        for (int l = 0; l < n; ++l) rowOf[l] = p = NextRow(p);
        for (int k = 0; k < 32; k += 4) {
            __m128 r[4] = {x[k], x[k + 1], x[k + 2], x[k + 3]};
            _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]);
            for (int l = 0; l < n; ++l) {
                float* row = hist[rowOf[l]];
                _mm_storeu_ps(row + k, r[l]);
                _mm_storeu_ps(row + kRowReversed + 29 - k, Reverse4(r[l]));
            }
        }
        for (int l = 0; l < n; ++l) {
            hist[rowOf[l]][32] = hist[rowOf[l]][kRowReversed] = 0.0f;
            Sse2Window(hist, rowOf[l], t.coef, out + 32 * (first + l));
        }
    }
    return p;
}

void Sse2Synth18(const float (*in)[32], float (*hist)[kSynthRowFloats], int* pos, const SynthTables& t,
                 float* out) noexcept {
    *pos = Sse2SynthSlots(in, 0, 18, hist, *pos, t, out);
}

struct Sse2Ops {
    static __m128 Zero() noexcept { return _mm_setzero_ps(); }
    static __m128 Neg(__m128 v) noexcept { return _mm_xor_ps(v, _mm_set1_ps(-0.0f)); }
    static __m128 Set(float v) noexcept { return _mm_set1_ps(v); }
    static __m128 Load(const float* p) noexcept { return _mm_loadu_ps(p); }
    static void Store(float* p, __m128 v) noexcept { _mm_storeu_ps(p, v); }
};

void Sse2ImdctRange(const float* xr, int from, int count, const float* window, const float (*cos36)[18],
                   float (*overlap)[32], float (*out)[32]) noexcept {
    int sb = from;
    for (; sb + 4 <= count; sb += 4) {
        __m128 v[18];
        const float* p = xr + 18 * sb;
        // Lines 0..15 of the 4 subbands by 4 x 4 turns, 16 and 17 apart.
        for (int m = 0; m < 16; m += 4) {
            __m128 r0 = _mm_loadu_ps(p + m), r1 = _mm_loadu_ps(p + 18 + m);
            __m128 r2 = _mm_loadu_ps(p + 36 + m), r3 = _mm_loadu_ps(p + 54 + m);
            _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
            v[m] = r0, v[m + 1] = r1, v[m + 2] = r2, v[m + 3] = r3;
        }
        for (int m = 16; m < 18; ++m) v[m] = _mm_setr_ps(p[m], p[18 + m], p[36 + m], p[54 + m]);
        ImdctLongFastLanes<__m128, Sse2Ops>(v, window, overlap, out, sb);
    }
    PlainImdctRange(xr, sb, count, window, cos36, overlap, out);
}

// Clipping before the conversion gives the plain path's saturation; NaN
// lanes are zeroed first, as the plain path maps them to 0.
[[gnu::always_inline]] inline __m128i Sse2Convert4(const float* p) noexcept {
    __m128 f = _mm_loadu_ps(p);
    f = _mm_and_ps(f, _mm_cmpord_ps(f, f));
    f = _mm_min_ps(_mm_max_ps(f, _mm_set1_ps(-32768.0f)), _mm_set1_ps(32767.0f));
    return _mm_cvttps_epi32(f);
}

void Sse2ToPcm16(const float* left, const float* right, int16_t* out, int frames, int channels) noexcept {
    int i = 0;
    if (channels == 1) {
        for (; i + 8 <= frames; i += 8) {
            const __m128i packed = _mm_packs_epi32(Sse2Convert4(left + i), Sse2Convert4(left + i + 4));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
        }
    } else {
        for (; i + 4 <= frames; i += 4) {
            const __m128i l = Sse2Convert4(left + i), r = Sse2Convert4(right + i);
            const __m128i packed = _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), packed);
        }
    }
    PlainToPcm16(left + i, right + i, out + i * channels, frames - i, channels);
}

void Sse2AddMagnitudes(float* acc, const float* in, int n) noexcept {
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps(acc + i, _mm_add_ps(_mm_loadu_ps(acc + i), _mm_and_ps(_mm_loadu_ps(in + i), magnitude)));
    PlainAddMagnitudes(acc + i, in + i, n - i);
}

void Sse2AddSubbandMagnitudes(float (*acc)[16], const float (*in)[32]) noexcept {
    for (int k = 0; k < 36; ++k) Sse2AddMagnitudes(acc[k], in[k], 16);
}

void Sse2L2Dequantize(const uint16_t (*codes)[32], float (*samples)[32], const L2Dequantisation& q) noexcept {
    const __m128 one = _mm_set1_ps(1.0f);
    for (int sb = 0; sb < 32; sb += 4) {
        const __m128 c = _mm_loadu_ps(q.c + sb), d = _mm_loadu_ps(q.d + sb), step = _mm_loadu_ps(q.step + sb);
        for (int k = 0; k < 36; ++k) {
            const __m128i raw = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(codes[k] + sb));
            const __m128 value = _mm_cvtepi32_ps(_mm_unpacklo_epi16(raw, _mm_setzero_si128()));
            const __m128 frac = _mm_sub_ps(_mm_mul_ps(value, step), one);
            const __m128 v = _mm_mul_ps(_mm_mul_ps(c, _mm_add_ps(d, frac)), _mm_loadu_ps(q.scale[k / 12] + sb));
            _mm_storeu_ps(samples[k] + sb, v);
        }
    }
}

void Sse2MidSide(float* l, float* r, int n) noexcept {
    const __m128 k = _mm_set1_ps(kInverseSqrt2);
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        const __m128 m = _mm_loadu_ps(l + i), s = _mm_loadu_ps(r + i);
        _mm_storeu_ps(l + i, _mm_mul_ps(_mm_add_ps(m, s), k));
        _mm_storeu_ps(r + i, _mm_mul_ps(_mm_sub_ps(m, s), k));
    }
    PlainMidSide(l + i, r + i, n - i);
}

constexpr EngineKernels kSse2 = {"sse2",           Sse2Synth18,       Sse2ImdctRange,
                                 Sse2ToPcm16,      Sse2AddMagnitudes, Sse2AddSubbandMagnitudes,
                                 Sse2L2Dequantize, Sse2MidSide};

// ------------------------------------------------------------ AVX2

#define TARNVALE_AVX2 __attribute__((target("avx2")))

TARNVALE_AVX2 void Avx2Window(const float (*hist)[kSynthRowFloats], int pos, const float (*coef)[32],
                              float* out) noexcept {
    const float* rows[16];
    for (int a = 0; a < 16; ++a) rows[a] = hist[(pos + a) & (kSynthRing - 1)];
    for (int j = 0; j < 32; j += 8) {
        const int even = EvenTap(j), odd = OddTap(j);
        __m256 sum = _mm256_setzero_ps();
#pragma GCC unroll 8
        for (int a = 0; a < 16; a += 2) {
            sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_loadu_ps(coef[a] + j), _mm256_loadu_ps(rows[a] + even)));
            sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_loadu_ps(coef[a + 1] + j), _mm256_loadu_ps(rows[a + 1] + odd)));
        }
        _mm256_storeu_ps(out + j, sum);
    }
}

TARNVALE_AVX2 inline void Transpose8(__m256* r) noexcept {
    __m256 t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_ps(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_ps(r[i], r[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
        u[i] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(1, 0, 1, 0));
        u[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], _MM_SHUFFLE(3, 2, 3, 2));
        u[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(1, 0, 1, 0));
        u[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], _MM_SHUFFLE(3, 2, 3, 2));
    }
    for (int i = 0; i < 4; ++i) {
        r[i] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x20);
        r[i + 4] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x31);
    }
}

TARNVALE_AVX2 void Avx2Synth18(const float (*in)[32], float (*hist)[kSynthRowFloats], int* pos, const SynthTables& t,
                               float* out) noexcept {
    static const float kZero[32] = {};
    const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
    int p = *pos;
    // Two batches of 8 slots, and the last 2 through the 4-wide form.
    for (int first = 0; first < 16; first += 8) {
        const int n = 8;
        const float* src[8];
        for (int l = 0; l < 8; ++l) src[l] = l < n ? in[first + l] : kZero;
        __m256 v[32], x[32];
        for (int k = 0; k < 32; k += 8) {
            for (int l = 0; l < 8; ++l) v[k + l] = _mm256_loadu_ps(src[l] + k);
            Transpose8(v + k);
        }
        Dct2<32>(v, x, t.dctScale);
        int rowOf[8];
        for (int l = 0; l < n; ++l) rowOf[l] = p = NextRow(p);
        for (int k = 0; k < 32; k += 8) {
            Transpose8(x + k);
            for (int l = 0; l < n; ++l) {
                float* row = hist[rowOf[l]];
                _mm256_storeu_ps(row + k, x[k + l]);
                _mm256_storeu_ps(row + kRowReversed + 25 - k, _mm256_permutevar8x32_ps(x[k + l], reverse));
            }
        }
        for (int l = 0; l < n; ++l) {
            hist[rowOf[l]][32] = hist[rowOf[l]][kRowReversed] = 0.0f;
            Avx2Window(hist, rowOf[l], t.coef, out + 32 * (first + l));
        }
    }
    *pos = Sse2SynthSlots(in, 16, 18, hist, p, t, out);
}

// Plain vector operations rather than intrinsics: clang refuses AVX
// intrinsics (and 256-bit calls) inside the lane templates, which carry no
// target of their own; always inlined into the AVX2 functions, these become
// the same AVX instructions.
struct Avx2Ops {
    [[gnu::always_inline]] static __m256 Zero() noexcept { return __m256{}; }
    [[gnu::always_inline]] static __m256 Neg(__m256 v) noexcept { return -v; }
    [[gnu::always_inline]] static __m256 Set(float v) noexcept { return __m256{v, v, v, v, v, v, v, v}; }
    [[gnu::always_inline]] static __m256 Load(const float* p) noexcept {
        __m256 v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    [[gnu::always_inline]] static void Store(float* p, __m256 v) noexcept { std::memcpy(p, &v, sizeof v); }
};

TARNVALE_AVX2 void Avx2ImdctRange(const float* xr, int from, int count, const float* window,
                                  const float (*cos36)[18], float (*overlap)[32], float (*out)[32]) noexcept {
    int sb = from;
    for (; sb + 8 <= count; sb += 8) {
        __m256 v[18];
        const float* p = xr + 18 * sb;
        // Lines 0..15 of the 8 subbands by two 8 x 8 turns, 16 and 17 apart.
        for (int m = 0; m < 16; m += 8) {
            for (int l = 0; l < 8; ++l) v[m + l] = _mm256_loadu_ps(p + 18 * l + m);
            Transpose8(v + m);
        }
        for (int m = 16; m < 18; ++m)
            v[m] = _mm256_setr_ps(p[m], p[18 + m], p[36 + m], p[54 + m], p[72 + m], p[90 + m], p[108 + m], p[126 + m]);
        ImdctLongFastLanes<__m256, Avx2Ops>(v, window, overlap, out, sb);
    }
    Sse2ImdctRange(xr, sb, count, window, cos36, overlap, out);
}

TARNVALE_AVX2 inline __m256i Avx2Convert8(const float* p) noexcept {
    __m256 f = _mm256_loadu_ps(p);
    f = _mm256_and_ps(f, _mm256_cmp_ps(f, f, _CMP_ORD_Q));
    f = _mm256_min_ps(_mm256_max_ps(f, _mm256_set1_ps(-32768.0f)), _mm256_set1_ps(32767.0f));
    return _mm256_cvttps_epi32(f);
}

TARNVALE_AVX2 void Avx2ToPcm16(const float* left, const float* right, int16_t* out, int frames,
                               int channels) noexcept {
    int i = 0;
    if (channels == 1) {
        for (; i + 16 <= frames; i += 16) {
            // packs works within 128-bit halves; the permute puts them in order.
            const __m256i packed = _mm256_packs_epi32(Avx2Convert8(left + i), Avx2Convert8(left + i + 8));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_permute4x64_epi64(packed, 0xD8));
        }
    } else {
        for (; i + 8 <= frames; i += 8) {
            const __m256i l = Avx2Convert8(left + i), r = Avx2Convert8(right + i);
            // Within each half: l0 r0 l1 r1 and l2 r2 l3 r3, packed in order.
            const __m256i packed = _mm256_packs_epi32(_mm256_unpacklo_epi32(l, r), _mm256_unpackhi_epi32(l, r));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), packed);
        }
    }
    Sse2ToPcm16(left + i, right + i, out + i * channels, frames - i, channels);
}

TARNVALE_AVX2 void Avx2L2Dequantize(const uint16_t (*codes)[32], float (*samples)[32],
                                   const L2Dequantisation& q) noexcept {
    const __m256 one = _mm256_set1_ps(1.0f);
    for (int sb = 0; sb < 32; sb += 8) {
        const __m256 c = _mm256_loadu_ps(q.c + sb), d = _mm256_loadu_ps(q.d + sb), step = _mm256_loadu_ps(q.step + sb);
        for (int k = 0; k < 36; ++k) {
            const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(codes[k] + sb));
            const __m256 value = _mm256_cvtepi32_ps(_mm256_cvtepu16_epi32(raw));
            const __m256 frac = _mm256_sub_ps(_mm256_mul_ps(value, step), one);
            const __m256 v =
                _mm256_mul_ps(_mm256_mul_ps(c, _mm256_add_ps(d, frac)), _mm256_loadu_ps(q.scale[k / 12] + sb));
            _mm256_storeu_ps(samples[k] + sb, v);
        }
    }
}

constexpr EngineKernels kAvx2 = {"avx2",           Avx2Synth18,       Avx2ImdctRange,
                                 Avx2ToPcm16,      Sse2AddMagnitudes, Sse2AddSubbandMagnitudes,
                                 Avx2L2Dequantize, Sse2MidSide};

#undef TARNVALE_AVX2

#endif  // TARNVALE_ENGINE_X86

const EngineKernels* KernelsOf(EnginePath path) noexcept {
    switch (path) {
        case EnginePath::Plain:
            return &kPlain;
        case EnginePath::Sse2:
#ifdef TARNVALE_ENGINE_X86
            return &kSse2;
#else
            return nullptr;
#endif
        case EnginePath::Avx2:
#ifdef TARNVALE_ENGINE_X86
            return __builtin_cpu_supports("avx2") ? &kAvx2 : nullptr;
#else
            return nullptr;
#endif
    }
    return nullptr;
}

EnginePath BestPath() noexcept {
    for (EnginePath p : {EnginePath::Avx2, EnginePath::Sse2})
        if (KernelsOf(p)) return p;
    return EnginePath::Plain;
}

// The one table the engine calls through, filled once per run.
struct KernelChoice {
    std::atomic<const EngineKernels*> table{nullptr};
    std::atomic<EnginePath> path{EnginePath::Plain};
};
KernelChoice gChoice;

}  // namespace

bool EnginePathAvailable(EnginePath path) noexcept { return KernelsOf(path) != nullptr; }

const EngineKernels& EngineActiveKernels() noexcept {
    const EngineKernels* k = gChoice.table.load(std::memory_order_acquire);
    if (k) return *k;
    static const bool chosen = [] {
        const EnginePath best = BestPath();
        gChoice.path.store(best);
        const EngineKernels* expected = nullptr;
        (void)gChoice.table.compare_exchange_strong(expected, KernelsOf(best));
        return true;
    }();
    (void)chosen;
    return *gChoice.table.load(std::memory_order_acquire);
}

bool EngineSelectPath(EnginePath path) noexcept {
    const EngineKernels* k = KernelsOf(path);
    if (!k) return false;
    (void)EngineActiveKernels();
    gChoice.path.store(path);
    gChoice.table.store(k, std::memory_order_release);
    return true;
}

EnginePath EngineBestPath() noexcept { return BestPath(); }
