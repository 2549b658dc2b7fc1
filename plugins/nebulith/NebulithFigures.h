// Nebulith's twelve waveform figures: each layer draws its parameters when
// it receives a figure, animates them with the figure clock and computes
// 2 x width points from the player's samples, in pixels relative to the
// picture's centre.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "plugins/nebulith/NebulithWarp.h"

namespace nebulith {

constexpr int kFigures = 12;

struct FigureLayer {
    int figure = 0;
    std::array<float, 5> k{}; // K1..K5
    // Per-frame values.
    float rot = 0, sin = 0, alpha = 0, beta = 0;
    std::array<float, 4> theta{};
    // Point i at index i, its second point at index i + width.
    std::array<std::int32_t, 2 * kMaxWidth> x{}, y{};
};

// Draws K1..K5 of the figure into the layer (which takes the figure).
void InitFigure(int figure, FigureLayer &layer) noexcept;
// The per-frame values for the figure clock.
void AnimateFigure(FigureLayer &layer, std::uint32_t clock) noexcept;
// The sample value of a left sample: ((L >> 10) * 2) / 256.
[[nodiscard]] float SampleValue(std::int16_t left) noexcept;
// Fills 2 x width points. samples holds stereo s16 frames in host order;
// missing frames count as silence.
void ComputeFigure(std::span<const std::uint8_t> samples, FigureLayer &layer, std::int32_t width,
                   std::int32_t height) noexcept;

} // namespace nebulith
