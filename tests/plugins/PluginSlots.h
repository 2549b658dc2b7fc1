// Spectrum slots and sample windows for the plug-in programs' tests, as the
// port hands them over: filled by hand, or made by the player's own
// analysis from a sine.
#pragma once

#include "plugins/client/PluginDraw.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

#include "player/decoders/SpectrumAnalysis.h"

namespace plugtest {

using Slot = std::array<std::uint8_t, plugclient::kSlotBytes>;
using Frames = std::array<std::uint8_t, 640 * plugclient::kFrameBytes>;

inline void SetWord(Slot &slot, std::size_t byteOffset, std::uint16_t v)
{
    std::memcpy(slot.data() + byteOffset, &v, sizeof v);
}
// Entry j (1..255) that reads as height h (0..127).
inline void SetEntry(Slot &slot, int j, int h) { SetWord(slot, 4 * std::size_t(j), std::uint16_t(h << 9)); }
inline void SetSample(Frames &frames, int j, int channel, std::int16_t v)
{
    std::memcpy(frames.data() + 4 * std::size_t(j) + 2 * std::size_t(channel), &v, sizeof v);
}

// The player's analysis of a sine of `cycles` per 1024 frames in the left
// channel and of rightCycles in the right one, as one slot each in host
// order. Entry j reads bin 2j, so a sine of c cycles per 1024 frames lights
// entry c / 2. The analysis sums its 576-frame blocks before the transform,
// so c is best a multiple of 16, whose blocks add in phase.
inline bool AnalysedSine(double cycles, double rightCycles, Slot &left, Slot &right, double amplitude = 32767.0)
{
    constexpr std::uint32_t kFactor = 2;
    if (!AllocateAnalysisBuffers(kFactor))
        return false;
    const int frames = int(kFactor) * 2304 + 1024 + 576 * 4;
    std::vector<std::int16_t> pcm(std::size_t(frames) * 2);
    for (int f = 0; f < frames; ++f) {
        pcm[2 * std::size_t(f)] = std::int16_t(amplitude * std::sin(2 * std::numbers::pi * cycles * f / 1024.0));
        pcm[2 * std::size_t(f) + 1] =
            std::int16_t(amplitude * std::sin(2 * std::numbers::pi * rightCycles * f / 1024.0));
    }
    AnalyseBuffer({0, pcm.data(), 4, kFactor, 2});
    // The analysis keeps its slots big-endian; the port hands them over in host order.
    for (int c = 0; c < 2; ++c) {
        const std::uint8_t *src = AnalysisSlot(c, 0);
        Slot &dst = c == 0 ? left : right;
        for (std::size_t k = 0; k < 512; ++k)
            SetWord(dst, 2 * k, std::uint16_t(src[2 * k] << 8 | src[2 * k + 1]));
    }
    FreeAnalysisBuffers();
    return true;
}

} // namespace plugtest
