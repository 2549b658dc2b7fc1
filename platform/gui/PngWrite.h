// PNG writing, for the headless display's snapshots and the picture tools.
// It sits with the windows rather than with the picture loaders, which
// build on the windows, so that the display reaches it from below.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace gui {

// Writes ARGB pixels (0xAARRGGBB) as an 8-bit RGBA PNG; false when the file
// cannot be written.
[[nodiscard]] bool WritePng(const std::string &path, std::int32_t width, std::int32_t height,
                            std::span<const std::uint32_t> pixels) noexcept;

} // namespace gui
