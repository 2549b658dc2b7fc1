/*
 * Compares two pictures and turns the outcome into a gtest result. Sizes are checked first, then
 * each pixel channel by channel; on either kind of mismatch Save writes both pictures before the
 * failure is returned, so a passing comparison writes nothing.
 */
#include "tests/support/PixelCompare.h"

#include "platform/datatypes/DataTypes.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace testsupport {
namespace {

// An int, so that the difference of two channels can go below zero.
int Channel(std::uint32_t p, int shift) { return int((p >> shift) & 0xFF); }

void Save(std::string_view name, const char *suffix, const PixelImage &image)
{
    // A picture with no area, or with fewer pixels than its size claims, is not written.
    if (image.width <= 0 || image.height <= 0 || image.argb.size() < std::size_t(image.width) * image.height)
        return;
    const std::filesystem::path dir = std::filesystem::path(TARNVALE_BUILD_DIR) / "pixel-failures";
    // Taking the error code keeps a failed directory from throwing; the comparison's own message
    // still gets out.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string path = (dir / (std::string(name) + suffix)).string();
    (void)datatypes::WritePng(path, image.width, image.height, image.argb);
}

} // namespace

::testing::AssertionResult ComparePixels(std::string_view name, const PixelImage &actual,
                                         const PixelImage &expected, int tolerance, bool compareAlpha)
{
    // With different widths the same index would mean different places, so the pixels are not
    // compared.
    if (actual.width != expected.width || actual.height != expected.height) {
        Save(name, ".actual.png", actual);
        Save(name, ".expected.png", expected);
        return ::testing::AssertionFailure() << name << ": size " << actual.width << "x" << actual.height
                                             << ", expected " << expected.width << "x" << expected.height;
    }
    std::size_t differing = 0, first = 0;
    for (std::size_t i = 0; i < actual.argb.size() && i < expected.argb.size(); ++i) {
        const std::uint32_t a = actual.argb[i], e = expected.argb[i];
        bool same = true;
        // Shifts 0, 8 and 16 are blue, green and red; 24, alpha, is reached only with
        // compareAlpha. At tolerance 2, 0x10 matches 0x12 but not 0x13.
        for (int shift = 0; shift < (compareAlpha ? 32 : 24); shift += 8)
            same = same && std::abs(Channel(a, shift) - Channel(e, shift)) <= tolerance;
        // The count goes up only for a differing pixel, and first is set only while it was still
        // 0.
        if (!same && differing++ == 0)
            first = i;
    }
    if (differing == 0)
        return ::testing::AssertionSuccess();
    Save(name, ".actual.png", actual);
    Save(name, ".expected.png", expected);
    std::ostringstream msg;
    // Index 23 in a picture 10 wide is reported as 3,2. The numbers before std::hex stay decimal.
    msg << name << ": " << differing << " pixel(s) differ; first at " << first % actual.width << ","
        << first / actual.width << ": 0x" << std::hex << actual.argb[first] << ", expected 0x"
        << expected.argb[first];
    return ::testing::AssertionFailure() << msg.str();
}

} // namespace testsupport
