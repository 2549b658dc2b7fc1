// The built-in base skin ("<Base Skin>"): our own pictures, drawn by
// tools/MakeBaseSkin into player/skin/base/, decoded by the build
// (tools/EmbedBaseSkin) and embedded as runs of pixels.
#pragma once

#include "player/skin/SkinFormat.h"

#include <cstdint>
#include <span>

namespace skin {

inline constexpr std::string_view kBaseSkinName = "<Base Skin>";

// count pixels of one colour, in rows top-down.
struct BaseSkinRun {
    std::uint32_t count = 0;
    gui::Argb argb = 0;
};

// A picture's size and its runs, which cover width*height pixels exactly.
struct BaseSkinImage {
    std::int32_t width = 0, height = 0;
    std::span<const BaseSkinRun> runs;
};

// Picture number 0-15; no runs when the base skin has no such picture
// ("numbers", "volume", "balance") or the number is out of range.
[[nodiscard]] BaseSkinImage BaseSkinPicture(int picture) noexcept;

} // namespace skin
