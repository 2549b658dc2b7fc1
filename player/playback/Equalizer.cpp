/*
 * Equalizes interleaved 16-bit samples in place through a chain of band-pass filters, one per
 * band. SetupEqualizer derives the coefficients from the rate and clears the filter memory,
 * SetEqualizerGains sets the strength of each band, and EqualizePCM applies both. The gains are
 * atomic and may change during playback; the other fields are plain, so set-up must not overlap a
 * running EqualizePCM.
 */
#include "player/playback/Equalizer.h"

#include <cmath>
#include <cstring>

EqualizerState Equalizer;

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr float kRootOneAndHalf = 1.2247449f;
constexpr float kPi = 3.14159265f;

// The band-pass bandwidth term: at or above pi the filter turns unstable.
float BandWidthTerm(float centre, uint32_t rate) noexcept
{
    const auto w0 = static_cast<float>(static_cast<double>(centre) / rate * kTwoPi);
    return w0 * kRootOneAndHalf;
}

} // namespace

// Counts bands from the start of the table and stops at the first centre that does not fit, so the
// bands in use are a prefix of it. At 22050 Hz the bandwidth test admits centres below about 9000
// Hz.
int32_t EqualizerBandCount(uint32_t rate) noexcept
{
    if (rate == 0)
        return 0;
    const double limit = rate / 2.2;
    int32_t bands = 0;
    while (bands < kEqualizerBands) {
        const float centre = kEqualizerCentres[static_cast<size_t>(bands)];
        if (limit < 16000.0 && centre > limit)
            break;
        if (!(BandWidthTerm(centre, rate) < kPi))
            break;
        ++bands;
    }
    return bands;
}

void SetupEqualizer(uint32_t channels, uint32_t rate) noexcept
{
    EqualizerState &eq = Equalizer;
    // EqualizePCM uses this clamped count as its sample stride: 0 becomes 1, and 6 becomes 2.
    eq.channels = channels > 2 ? 2 : channels == 0 ? 1 : static_cast<int32_t>(channels);
    eq.rate = rate;
    eq.bands = EqualizerBandCount(rate);
    for (int32_t b = 0; b < eq.bands; ++b) {
        const float centre = kEqualizerCentres[static_cast<size_t>(b)];
        const auto w0 = static_cast<float>(static_cast<double>(centre) / rate * kTwoPi);
        const float x = w0 * kRootOneAndHalf;
        const float r = (std::tan(-0.5f * x) + 1.0f) / (std::tan(0.5f * x) + 1.0f);
        eq.feedback[b][0] = (r + 1.0f) * std::cos(w0);
        eq.feedback[b][1] = -r;
        eq.feedForward[b][0] = (1.0f - r) * 0.5f;
        // Exactly -1: zeros at DC and at half the rate, so the band has unity
        // gain at its centre. Anything else leaves the low bands a path for
        // DC and misses their set gain by several dB.
        eq.feedForward[b][1] = -1.0f;
    }
    // The old memory belongs to the previous coefficients and would leak into the new sound.
    std::memset(eq.states, 0, sizeof eq.states);
}

void SetEqualizerGains(std::span<const float, kEqualizerBands> dB) noexcept
{
    for (size_t b = 0; b < dB.size(); ++b) {
        const float exponent = dB[b] / 20.0f;
        // The filter output is added to the signal, hence the minus 1: 0 dB gives 0 and leaves the
        // band alone, +6 dB gives about 0.995, -6 dB about -0.5.
        const auto gain = static_cast<float>(std::pow(10.0, static_cast<double>(exponent)) - 1.0);
        for (auto &row : Equalizer.gains)
            row[b].store(gain, std::memory_order_relaxed);
    }
}

void EqualizePCM(int16_t *samples, uint32_t frames) noexcept
{
    EqualizerState &eq = Equalizer;
    const int32_t channels = eq.channels;
    if (samples == nullptr || channels <= 0 || eq.bands == 0)
        return;
    // One copy per call keeps each gain constant over the block; a change is heard from the next
    // call.
    float gains[2][kEqualizerBands];
    for (int32_t c = 0; c < channels; ++c)
        for (int32_t b = 0; b < eq.bands; ++b)
            gains[c][b] = eq.gains[static_cast<size_t>(c)][static_cast<size_t>(b)].load(std::memory_order_relaxed);
    for (int32_t c = 0; c < channels; ++c) {
        float(&memory)[kEqualizerBands][2] = eq.states[c];
        for (uint32_t n = 0; n < frames; ++n) {
            int16_t &sample = samples[size_t{n} * static_cast<size_t>(channels) + static_cast<size_t>(c)];
            float x = sample;
            for (int32_t b = 0; b < eq.bands; ++b) {
                const float w1 = memory[b][0];
                const float w2 = memory[b][1];
                float w = x * eq.feedForward[b][0] + w1 * eq.feedback[b][0];
                w = w + w2 * eq.feedback[b][1];
                const float y = w + eq.feedForward[b][1] * w2;
                memory[b][1] = w1;
                memory[b][0] = w;
                // The bands run in series: this sum is the input of the next band.
                x = x + gains[c][b] * y;
            }
            // Tested first because NaN fails both range comparisons and would reach the cast,
            // which is undefined for it.
            if (std::isnan(x)) {
                // Never reaches the output, and the memory starts afresh.
                std::memset(memory, 0, sizeof memory);
                sample = 0;
            } else if (x < -32768.0f) {
                sample = -32768;
            } else if (x > 32767.0f) {
                sample = 32767;
            } else {
                sample = static_cast<int16_t>(x);
            }
        }
    }
}
