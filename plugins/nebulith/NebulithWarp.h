// Nebulith's warp maps: for every pixel of the next frame, the index of the
// pixel of the previous frame it is pulled from (0: none, the pixel goes
// black). Nineteen modes; a mode's trigonometry is paid one map row per
// frame while the previous map is shown.
//
// Every non-zero entry e = sy * width + sx has sx >= 1 and sy >= 1 and lies
// inside the picture, so e - 1, e + 1, e - width and e + width all stay inside
// a 640 x 481 frame buffer.
#pragma once

#include <cstdint>
#include <span>

namespace nebulith {

constexpr std::uint32_t kMaxWidth = 640;
constexpr std::uint32_t kMaxHeight = 480;
constexpr std::uint32_t kFrameBytes = kMaxWidth * (kMaxHeight + 1); // one spare row for the warp's reads
constexpr std::uint32_t kMapEntries = kMaxWidth * kMaxHeight;
constexpr int kWarpModes = 19;

// The parameters SetWarpMode draws for the mode being computed.
struct WarpParams {
    float p1 = 0, p2 = 0, p3 = 0, p4 = 0;
};

// The random source of the whole effect: uniform 0 <= r < 2^31. The C
// library's generator by default; tests script it.
using RandomSource = int (*)();
void SetRandomSource(RandomSource source) noexcept;
[[nodiscard]] std::int32_t NextRandom() noexcept;
// ((r >> 8) mod n) / 10000 for a fresh r.
[[nodiscard]] float RandomQ(std::int32_t n) noexcept;

// The source entry of target pixel (x, y) in a width x height picture for
// mode 0..18 (modes 9 and 17 draw a random value each).
[[nodiscard]] std::uint32_t WarpEntry(int mode, const WarpParams &params, std::int32_t x,
                                      std::int32_t y, std::int32_t width, std::int32_t height) noexcept;
// Fills row y of map (width x height entries used).
void ComputeWarpRow(std::span<std::uint32_t> map, std::int32_t width, std::int32_t height, int mode,
                    const WarpParams &params, std::int32_t y) noexcept;
// Fills the whole map with mode 0 (the zoom).
void BuildZoomMap(std::span<std::uint32_t> map, std::int32_t width, std::int32_t height) noexcept;
// Draws the parameters of modes 4, 7, 8, 12, 13, 14 and 15; others keep them.
void SetWarpMode(int mode, WarpParams &params) noexcept;

} // namespace nebulith
