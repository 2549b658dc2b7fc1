// The PCM equaliser: ten octave bands from 31.25 Hz to 16 kHz over the
// decoded 16-bit samples of every format that the internal MPEG engine does
// not equalise itself. Each band is a second-order band-pass whose output,
// times the band's gain, is added to the signal; the bands run one after the
// other on each channel.
//
// Threads: SetupEqualizer and EqualizePCM run in the play task only.
// SetEqualizerGains may run in the main process at any time; a fill may then
// see old and new gains mixed for one buffer, never a torn value.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

inline constexpr int kEqualizerBands = 10;
inline constexpr std::array<float, kEqualizerBands> kEqualizerCentres = {
    31.25f, 62.5f, 125.0f, 250.0f, 500.0f, 1000.0f, 2000.0f, 4000.0f, 8000.0f, 16000.0f,
};

struct EqualizerState {
    int32_t channels = 0; // 1 or 2
    int32_t bands = 0;    // active bands, counted from the lowest
    // Added gain per band, 10^(dB/20) - 1; both rows hold the same values.
    std::array<std::array<std::atomic<float>, kEqualizerBands>, 2> gains{};
    float states[2][kEqualizerBands][2] = {}; // w1, w2 per channel and band
    float feedback[kEqualizerBands][2] = {};  // a1, a2
    float feedForward[kEqualizerBands][2] = {}; // b0, b2
    uint32_t rate = 0;
};
extern EqualizerState Equalizer;

// The number of bands that run at rate: those whose centre is not above
// rate / 2.2 and lies below about 0.408 x rate, where the filter would
// otherwise have a pole outside the unit circle.
[[nodiscard]] int32_t EqualizerBandCount(uint32_t rate) noexcept;

// Computes the filters for the track's channels (more than 2 taken as 2) and
// rate and clears their memory; the gains stay.
void SetupEqualizer(uint32_t channels, uint32_t rate) noexcept;

// Ten band values in dB, lowest band first.
void SetEqualizerGains(std::span<const float, kEqualizerBands> dB) noexcept;

// Filters frames of interleaved samples of the set-up channel count in
// place, clipped to the 16-bit range and truncated toward zero. A value that
// is not a number goes out as 0 and clears that channel's memory.
void EqualizePCM(int16_t *samples, uint32_t frames) noexcept;
