// The built-in base skin ("<Base Skin>"): our own pictures, drawn by
// tools/MakeBaseSkin into player/skin/base/ and embedded by the build.
#pragma once

#include "player/skin/SkinFormat.h"

#include <cstdint>
#include <span>

namespace skin {

inline constexpr std::string_view kBaseSkinName = "<Base Skin>";

// The PNG bytes of picture number 0-15, empty when the base skin has no such
// picture ("numbers", "volume", "balance") or the number is out of range.
[[nodiscard]] std::span<const std::uint8_t> BaseSkinPicture(int picture) noexcept;

} // namespace skin
