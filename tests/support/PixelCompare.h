// Compares pictures pixel by pixel with a per-channel tolerance. On a
// difference the result names the first differing pixel and how many differ,
// and both pictures are written as <name>.actual.png and <name>.expected.png
// under build/pixel-failures/ for a look.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace testsupport {

struct PixelImage {
    std::int32_t width = 0, height = 0;
    std::vector<std::uint32_t> argb; // 0xAARRGGBB, rows top-down
};

// Alpha is compared only when compareAlpha is set.
[[nodiscard]] ::testing::AssertionResult ComparePixels(std::string_view name, const PixelImage &actual,
                                                       const PixelImage &expected, int tolerance = 0,
                                                       bool compareAlpha = false);

} // namespace testsupport
