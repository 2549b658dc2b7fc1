// PNG writing over stb_image_write.
#include "platform/gui/PngWrite.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#include <cstdio>
#include <vector>

namespace gui {

// Unpacks ARGB words into RGBA bytes, has stb encode the whole PNG into memory, and opens the path
// only once that worked, so a failed encode leaves an existing file as it was.
bool WritePng(const std::string &path, std::int32_t width, std::int32_t height,
              std::span<const std::uint32_t> pixels) noexcept
{
    if (width <= 0 || height <= 0 || pixels.size() < std::size_t(width) * std::size_t(height))
        return false;
    std::vector<std::uint8_t> rgba;
    std::vector<std::uint8_t> encoded;
    try {
        rgba.resize(std::size_t(width) * std::size_t(height) * 4);
        for (std::size_t i = 0; i < std::size_t(width) * std::size_t(height); ++i) {
            const std::uint32_t p = pixels[i];
            // For example 0x80FF4020 becomes the bytes FF, 40, 20, 80.
            rgba[4 * i] = std::uint8_t(p >> 16);
            rgba[4 * i + 1] = std::uint8_t(p >> 8);
            rgba[4 * i + 2] = std::uint8_t(p);
            rgba[4 * i + 3] = std::uint8_t(p >> 24);
        }
    } catch (...) {
        return false;
    }
    // An exception must not pass through stb's C code, so a failed insert empties the buffer
    // instead, and the empty() test below turns that into false.
    const auto sink = [](void *context, void *data, int size) {
        auto *out = static_cast<std::vector<std::uint8_t> *>(context);
        try {
            const auto *b = static_cast<const std::uint8_t *>(data);
            out->insert(out->end(), b, b + size);
        } catch (...) {
            out->clear();
        }
    };
    if (!stbi_write_png_to_func(sink, &encoded, width, height, 4, rgba.data(), width * 4) || encoded.empty())
        return false;
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(encoded.data(), 1, encoded.size(), f) == encoded.size();
    // The file is closed even after a short write, and buffered bytes may fail only at the close,
    // so both results count.
    return std::fclose(f) == 0 && ok;
}

} // namespace gui
