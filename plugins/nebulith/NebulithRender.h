// Nebulith's picture: 8-bit intensity frames pulled through a warp map and
// softened every frame, two figures of the player's samples cross-faded
// into them, and a slowly drifting colour table that turns intensities into
// colours for the window.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "plugins/nebulith/NebulithFigures.h"
#include "plugins/nebulith/NebulithWarp.h"

namespace gui {
struct RastPort;
}

namespace nebulith {

// The picture's geometry, owned by the program (sizes change with keys).
struct PictureGeometry {
    std::int32_t width = 640, height = 480;
    std::uint32_t borderRows = 1;
};

// The program's buffers: two frames, the colour buffer and the maps.
struct EffectBuffers {
    std::vector<std::uint8_t> frames[2];   // kFrameBytes each
    std::vector<std::uint32_t> colours;    // kMapEntries ARGB pixels
    std::vector<std::uint32_t> activeMap;  // kMapEntries
    std::vector<std::uint32_t> pendingMap; // kMapEntries
    // False when any allocation failed.
    [[nodiscard]] bool Allocate() noexcept;
    [[nodiscard]] bool Ready() const noexcept;
};

struct EffectState {
    EffectBuffers buffers;
    bool swap = false;
    std::array<std::uint32_t, 256> palette{}; // 0x00RRGGBB
    // Stops 0..3 and targets 0..2 of red, green and blue.
    std::array<std::array<std::uint32_t, 4>, 3> stops{};
    std::array<std::array<std::uint32_t, 3>, 3> targets{};
    int warpMode = 4;
    WarpParams warp;
    std::int32_t warpRow = 0;
    std::array<FigureLayer, 2> layers;
    float blend = 0.0f;
    int blendDirection = 1;
    int lastFigure = 0;
    bool fpsOverlay = false;
    std::uint32_t fiveFrames = 0, colourCounter = 0, warpCounter = 0, titleCounter = 0;
    std::uint32_t figureClock = 0, blendCounter = 0;
    std::int32_t fps = 0; // the last measured rate
};

void ResetEffect(EffectState &state) noexcept;
void BuildPalette(EffectState &state) noexcept;
void FadePalette(EffectState &state) noexcept;
// Draws three random values and sets the colour targets by the selector.
void ChooseColourTargets(EffectState &state) noexcept;
// Stamps the two title bitmaps into both frames.
void DrawTitle(EffectState &state, const PictureGeometry &geometry) noexcept;
// The warp and blur from source into target, rows borderRows..height-borderRows-1.
void WarpFrame(std::span<const std::uint32_t> map, std::span<const std::uint8_t> source,
               std::span<std::uint8_t> target, const PictureGeometry &geometry) noexcept;
// Plots both layers blended into target.
void PlotFigures(const EffectState &state, std::span<std::uint8_t> target,
                 const PictureGeometry &geometry) noexcept;
// Converts the target through the palette and writes the shown rows to rp,
// then the two black bands.
void PresentFrame(EffectState &state, std::span<const std::uint8_t> target, const PictureGeometry &geometry,
                  gui::RastPort *rp) noexcept;
// One frame: steps in order, drawing into rp (which may be null for tests
// that only look at the frames). measureFps is called every fifth frame and
// gives the rate to show.
using FpsMeter = std::int32_t (*)(void *context);
void RenderFrame(EffectState &state, const PictureGeometry &geometry, std::span<const std::uint8_t> samples,
                 gui::RastPort *rp, FpsMeter measureFps = nullptr, void *meterContext = nullptr) noexcept;
// The frame RenderFrame wrote last.
[[nodiscard]] std::span<const std::uint8_t> CurrentFrame(const EffectState &state) noexcept;

} // namespace nebulith
