// Picture decoding from memory and files: every BMP kind skins use (built
// here byte by byte), PNG with alpha, JPEG, GIF, and damaged input.
#include "platform/datatypes/DataTypes.h"
#include "support/RequiredTools.h"
#include "support/TestSupport.h"

#include <stb_image_write.h>

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdlib>

namespace {

using datatypes::DtError;
using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes &b, std::uint32_t v)
{
    b.push_back(std::uint8_t(v));
    b.push_back(std::uint8_t(v >> 8));
}
void Put32(Bytes &b, std::uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// A BMP with a 40-byte header (or the 12-byte OS/2 one), palette and data.
Bytes MakeBmp(std::int32_t w, std::int32_t h, std::uint16_t bpp, std::uint32_t compression,
              const std::vector<std::uint32_t> &palette, const Bytes &data, bool os2 = false,
              const std::vector<std::uint32_t> &masks = {})
{
    Bytes b = {'B', 'M'};
    const std::uint32_t header = os2 ? 12 : 40;
    const std::uint32_t paletteBytes = std::uint32_t(palette.size()) * (os2 ? 3 : 4);
    const std::uint32_t offset = 14 + header + std::uint32_t(masks.size()) * 4 + paletteBytes;
    Put32(b, offset + std::uint32_t(data.size()));
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, header);
    if (os2) {
        Put16(b, std::uint16_t(w));
        Put16(b, std::uint16_t(h));
        Put16(b, 1);
        Put16(b, bpp);
    } else {
        Put32(b, std::uint32_t(w));
        Put32(b, std::uint32_t(h));
        Put16(b, 1);
        Put16(b, bpp);
        Put32(b, compression);
        Put32(b, std::uint32_t(data.size()));
        Put32(b, 2835);
        Put32(b, 2835);
        Put32(b, std::uint32_t(palette.size()));
        Put32(b, 0);
    }
    for (std::uint32_t m : masks)
        Put32(b, m);
    for (std::uint32_t c : palette) {
        b.push_back(std::uint8_t(c)); // blue, green, red
        b.push_back(std::uint8_t(c >> 8));
        b.push_back(std::uint8_t(c >> 16));
        if (!os2)
            b.push_back(0);
    }
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

struct BmpCase {
    const char *name;
    Bytes file;
    std::int32_t width, height;
    std::vector<std::uint32_t> expected; // RGB, rows top-down
};

constexpr std::uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, K = 0x000000, W = 0xFFFFFF;

std::vector<BmpCase> BmpCases()
{
    const std::vector<std::uint32_t> pal = {K, R, G, B, W};
    return {
        // 1-bit, 9 wide: two bytes of bits and two of padding per row; bottom row first.
        {"1bit", MakeBmp(9, 2, 1, 0, {K, W}, {0x80, 0x80, 0, 0, 0xFF, 0x00, 0, 0}), 9, 2,
         {W, W, W, W, W, W, W, W, K, W, K, K, K, K, K, K, K, W}},
        {"4bit", MakeBmp(3, 2, 4, 0, pal, {0x12, 0x30, 0, 0, 0x41, 0x00, 0, 0}), 3, 2, {W, R, K, R, G, B}},
        {"8bit", MakeBmp(3, 2, 8, 0, pal, {1, 2, 3, 0, 4, 0, 1, 0}), 3, 2, {W, K, R, R, G, B}},
        {"8bit-topdown", MakeBmp(3, -2, 8, 0, pal, {1, 2, 3, 0, 4, 0, 1, 0}), 3, 2, {R, G, B, W, K, R}},
        {"8bit-os2", MakeBmp(2, 1, 8, 0, pal, {3, 4, 0, 0}, true), 2, 1, {B, W}},
        // RLE8: bottom row "1 1 1 2", then an absolute run of three and an end of bitmap.
        {"rle8", MakeBmp(4, 2, 8, 1, pal, {3, 1, 1, 2, 0, 0, 0, 3, 4, 3, 2, 0, 0, 1}), 4, 2,
         {W, B, G, K, R, R, R, G}},
        // RLE8 with a delta: skipped pixels are palette entry 0.
        {"rle8-delta", MakeBmp(4, 2, 8, 1, pal, {1, 4, 0, 2, 2, 1, 1, 3, 0, 1}), 4, 2, {K, K, K, B, W, K, K, K}},
        // RLE4: "1 2 1 2 1" then an absolute "3 4 3" (padded), end of line, end of bitmap.
        {"rle4", MakeBmp(5, 2, 4, 2, pal, {5, 0x12, 0, 0, 0, 3, 0x34, 0x30, 0, 0, 0, 1}), 5, 2,
         {B, W, B, K, K, R, G, R, G, R}},
        {"24bit", MakeBmp(2, 2, 24, 0, {}, {0xFF, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}), 2, 2,
         {R, W, B, G}},
        {"16bit-555", MakeBmp(2, 1, 16, 0, {}, {0x00, 0x7C, 0x1F, 0x00}), 2, 1, {R, B}},
        {"16bit-565", MakeBmp(2, 1, 16, 3, {}, {0xE0, 0x07, 0x00, 0xF8}, false, {0xF800, 0x07E0, 0x001F}), 2, 1,
         {G, R}},
        {"32bit", MakeBmp(1, 1, 32, 0, {}, {0x33, 0x22, 0x11, 0x00}), 1, 1, {0x112233}},
    };
}

TEST(DataTypesTest, EveryKindOfBmpDecodes)
{
    for (const BmpCase &c : BmpCases()) {
        SCOPED_TRACE(c.name);
        datatypes::Picture pic = datatypes::LoadPictureMemory(c.file);
        ASSERT_EQ(pic.error, DtError::None);
        ASSERT_EQ(pic.width, c.width);
        ASSERT_EQ(pic.height, c.height);
        ASSERT_NE(pic.bitMap, nullptr);
        std::vector<std::uint32_t> rgb;
        for (gui::Argb p : pic.bitMap->pixels)
            rgb.push_back(p & 0xFFFFFF);
        EXPECT_EQ(rgb, c.expected);
        EXPECT_FALSE(pic.hasAlpha);
    }
}

TEST(DataTypesTest, DamagedPicturesFailCleanly)
{
    const Bytes good = MakeBmp(3, 2, 8, 0, {K, W}, {1, 0, 1, 0, 0, 1, 0, 0});
    std::vector<std::pair<const char *, Bytes>> bad = {
        {"empty", {}},
        {"garbage", {'x', 'y', 'z', 1, 2, 3}},
        {"header-cut", Bytes(good.begin(), good.begin() + 20)},
        {"zero-width", MakeBmp(0, 2, 8, 0, {K}, {0, 0, 0, 0})},
        {"huge", MakeBmp(100000, 100000, 24, 0, {}, {1, 2, 3})},
        {"odd-depth", MakeBmp(2, 2, 7, 0, {K}, {0, 0, 0, 0})},
        {"rle-wrong-depth", MakeBmp(2, 2, 24, 1, {}, {0, 1})},
        {"png-cut", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13}},
    };
    for (auto &[name, bytes] : bad) {
        SCOPED_TRACE(name);
        EXPECT_EQ(datatypes::LoadPictureMemory(bytes).error, DtError::NoObject);
    }
    // Short data and runaway RLE keep what there is, without reading past the end.
    Bytes shortRows(good.begin(), good.end() - 4);
    EXPECT_EQ(datatypes::LoadPictureMemory(shortRows).error, DtError::None);
    const Bytes runaway = MakeBmp(4, 2, 8, 1, {K, W}, {0, 200, 1, 1, 0, 2, 250, 250, 9});
    EXPECT_EQ(datatypes::LoadPictureMemory(runaway).error, DtError::None);
    EXPECT_EQ(datatypes::LoadPicture("/nonexistent/picture.png").error, DtError::NoObject);
}

TEST(DataTypesTest, PngWithAlphaRoundTripsThroughAFile)
{
    testsupport::TempDir dir;
    const std::vector<gui::Argb> pixels = {0xFFFF0000, 0x8000FF00, 0x000000FF, 0xFF123456, 0xFFFFFFFF, 0x40000000};
    ASSERT_TRUE(datatypes::WritePng(dir / "a.png", 3, 2, pixels));
    datatypes::Picture pic = datatypes::LoadPicture(dir / "a.png");
    ASSERT_EQ(pic.error, DtError::None);
    EXPECT_EQ(pic.width, 3);
    EXPECT_EQ(pic.height, 2);
    EXPECT_TRUE(pic.hasAlpha);
    EXPECT_EQ(pic.bitMap->pixels, pixels);
    EXPECT_FALSE(datatypes::WritePng(dir / "missing/dir/b.png", 3, 2, pixels));
    EXPECT_FALSE(datatypes::WritePng(dir / "c.png", 3, 3, pixels)) << "too few pixels";
}

TEST(DataTypesTest, JpegDecodesFromMemory)
{
    std::vector<std::uint8_t> rgb(16 * 8 * 3);
    for (std::size_t i = 0; i < rgb.size(); i += 3)
        rgb[i] = 200; // a red field
    Bytes jpeg;
    const auto sink = [](void *ctx, void *data, int size) {
        auto *out = static_cast<Bytes *>(ctx);
        out->insert(out->end(), static_cast<std::uint8_t *>(data), static_cast<std::uint8_t *>(data) + size);
    };
    ASSERT_TRUE(stbi_write_jpg_to_func(sink, &jpeg, 16, 8, 3, rgb.data(), 95));
    datatypes::Picture pic = datatypes::LoadPictureMemory(jpeg);
    ASSERT_EQ(pic.error, DtError::None);
    EXPECT_EQ(pic.width, 16);
    EXPECT_EQ(pic.height, 8);
    const gui::Argb p = pic.bitMap->pixels[5 * 16 + 7];
    EXPECT_NEAR(int((p >> 16) & 0xFF), 200, 6);
    EXPECT_NEAR(int((p >> 8) & 0xFF), 0, 6);
    jpeg.resize(jpeg.size() / 3);
    const datatypes::Picture cut = datatypes::LoadPictureMemory(jpeg);
    EXPECT_TRUE(cut.error == DtError::NoObject || cut.error == DtError::None) << "no crash on a cut JPEG";
}

// Found by the fuzzer: a Huffman table whose counts add up to more than 256
// codes made the JPEG decoder beneath write past its table.
TEST(DataTypesTest, JpegWithAnOverfullHuffmanTableIsRefused)
{
    std::vector<std::uint8_t> rgb(8 * 8 * 3, 90);
    Bytes jpeg;
    const auto sink = [](void *ctx, void *data, int size) {
        auto *out = static_cast<Bytes *>(ctx);
        out->insert(out->end(), static_cast<std::uint8_t *>(data), static_cast<std::uint8_t *>(data) + size);
    };
    ASSERT_TRUE(stbi_write_jpg_to_func(sink, &jpeg, 8, 8, 3, rgb.data(), 90));
    ASSERT_TRUE(datatypes::DecodePicture(jpeg));
    const std::uint8_t dht[] = {0xFF, 0xC4};
    const auto table = std::search(jpeg.begin(), jpeg.end(), std::begin(dht), std::end(dht));
    ASSERT_NE(table, jpeg.end());
    // Lengths 1..16 of the first table (after marker, length and class).
    for (int i = 0; i < 16; ++i)
        table[5 + i] = 0xFF;
    EXPECT_FALSE(datatypes::DecodePicture(jpeg));
    EXPECT_EQ(datatypes::LoadPictureMemory(jpeg).error, DtError::NoObject);
    // A segment length too short for the table: the decoder reads it anyway.
    table[2] = 0;
    table[3] = 3;
    EXPECT_FALSE(datatypes::DecodePicture(jpeg));
    // Fill bytes before the start marker, as in the input the fuzzer found.
    jpeg.insert(jpeg.begin(), 0xFF);
    EXPECT_FALSE(datatypes::DecodePicture(jpeg));
}

// Found by the fuzzer: a scan naming Huffman tables the file never defined
// made the JPEG decoder beneath build them from whatever its memory held,
// and read far outside them. Such tables now hold no codes: the picture
// decodes, the same each time.
TEST(DataTypesTest, JpegScanWithUndefinedHuffmanTablesDecodesAlike)
{
    std::vector<std::uint8_t> rgb(16 * 8 * 3, 90);
    Bytes jpeg;
    const auto sink = [](void *ctx, void *data, int size) {
        auto *out = static_cast<Bytes *>(ctx);
        out->insert(out->end(), static_cast<std::uint8_t *>(data), static_cast<std::uint8_t *>(data) + size);
    };
    ASSERT_TRUE(stbi_write_jpg_to_func(sink, &jpeg, 16, 8, 3, rgb.data(), 90));
    const std::uint8_t sos[] = {0xFF, 0xDA};
    const auto scan = std::search(jpeg.begin(), jpeg.end(), std::begin(sos), std::end(sos));
    ASSERT_NE(scan, jpeg.end());
    // Marker, length, component count, then (id, DC << 4 | AC) for each:
    // the writer defines tables 0 and 1 only.
    ASSERT_EQ(scan[4], 3);
    for (int c = 0; c < 3; ++c)
        scan[6 + 2 * c] = 0x23;
    const datatypes::Picture first = datatypes::LoadPictureMemory(jpeg);
    ASSERT_EQ(first.error, DtError::None);
    EXPECT_EQ(first.width, 16);
    EXPECT_EQ(first.height, 8);
    for (int turn = 0; turn < 3; ++turn) {
        const datatypes::Picture again = datatypes::LoadPictureMemory(jpeg);
        ASSERT_EQ(again.error, DtError::None);
        EXPECT_EQ(again.bitMap->pixels, first.bitMap->pixels);
    }
}

// Found by the fuzzer: an empty data chunk before the first full one made
// the PNG decoder beneath copy zero bytes to a null pointer. Empty chunks
// carry nothing: the picture is the same without them.
TEST(DataTypesTest, PngWithEmptyDataChunksDecodesAsWithout)
{
    const std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 9, 9, 9, 255};
    Bytes png;
    const auto sink = [](void *ctx, void *data, int size) {
        auto *out = static_cast<Bytes *>(ctx);
        out->insert(out->end(), static_cast<std::uint8_t *>(data), static_cast<std::uint8_t *>(data) + size);
    };
    ASSERT_TRUE(stbi_write_png_to_func(sink, &png, 2, 2, 4, rgba.data(), 8));
    const std::optional<datatypes::Pixels> plain = datatypes::DecodePicture(png);
    ASSERT_TRUE(plain);
    const std::uint8_t idat[] = {'I', 'D', 'A', 'T'};
    const auto data = std::search(png.begin(), png.end(), std::begin(idat), std::end(idat)) - 4;
    ASSERT_GT(data - png.begin(), 8);
    const Bytes emptyChunk = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xAF, 0x06, 0x1E};
    const Bytes full(data, png.end());
    const Bytes head(png.begin(), data);
    const Bytes iend(png.end() - 12, png.end());
    const Bytes fullData(data, png.end() - 12);
    const auto join = [](std::initializer_list<const Bytes *> parts) {
        Bytes out;
        for (const Bytes *part : parts)
            out.insert(out.end(), part->begin(), part->end());
        return out;
    };
    const struct {
        const char *name;
        Bytes bytes;
    } cases[] = {
        {"before the data", join({&head, &emptyChunk, &full})},
        {"two before and one after", join({&head, &emptyChunk, &emptyChunk, &fullData, &emptyChunk, &iend})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<datatypes::Pixels> pixels = datatypes::DecodePicture(c.bytes);
        ASSERT_TRUE(pixels);
        EXPECT_EQ(pixels->argb, plain->argb);
    }
    const Bytes noData = join({&head, &emptyChunk, &iend});
    EXPECT_FALSE(datatypes::DecodePicture(noData));
    EXPECT_EQ(datatypes::LoadPictureMemory(noData).error, DtError::NoObject);
    // Cut inside the empty chunk's checksum: refused, not read past the end.
    const Bytes cut = join({&head, &emptyChunk});
    EXPECT_FALSE(datatypes::DecodePicture(std::span(cut).first(cut.size() - 2)));
    // A data chunk stating nearly 2 GB in a short file: refused before the
    // decoder beneath makes room for it (found while fuzzing: slow, not wrong).
    const Bytes overlong = {0x7F, 0xFF, 0xFF, 0xF0, 'I', 'D', 'A', 'T', 1, 2, 3, 4};
    EXPECT_FALSE(datatypes::DecodePicture(join({&head, &overlong, &full})));
}

// Found while fuzzing: pictures of a few bytes that are thousands of pixels
// a side (a GIF's screen, an RLE bitmap) made the decoders clear and fill
// pictures of that size, some three times, before finding no data. More
// pixels than any picture packs into its bytes are refused.
TEST(DataTypesTest, PicturesFarLargerThanTheirDataAreRefused)
{
    // One white pixel on a screen of the given size.
    const auto gif = [](std::uint16_t side) {
        Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
        Put16(b, side);
        Put16(b, side);
        const Bytes rest = {0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, ',', 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, ';'};
        b.insert(b.end(), rest.begin(), rest.end());
        return b;
    };
    // An RLE bitmap that ends at once (the fuzzer's, 2566 x 8194 in 200
    // bytes, took seconds).
    const auto rle = [](std::int32_t side) { return MakeBmp(side, side, 8, 1, {0xFF0000, 0x00FF00}, {0, 1}); };
    const struct {
        const char *what;
        Bytes bytes;
        bool decodes;
    } cases[] = {
        {"GIF, screen of its picture", gif(1), true},
        {"GIF, screen 16 a side", gif(16), true},
        {"GIF, screen 4096 a side", gif(4096), false},
        {"RLE bitmap, 16 a side", rle(16), true},
        {"RLE bitmap, 4096 a side", rle(4096), false},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(datatypes::DecodePicture(c.bytes).has_value(), c.decodes) << c.what;
        EXPECT_EQ(datatypes::LoadPictureMemory(c.bytes).error, c.decodes ? DtError::None : DtError::NoObject)
            << c.what;
    }
}

TEST(DataTypesTest, GifDecodesFromAFile)
{
    testsupport::TempDir dir;
    const std::string gif = dir / "blue.gif";
    const std::string cmd = "ffmpeg -loglevel error -y -f lavfi -i color=c=blue:s=6x4 -frames:v 1 '" + gif + "'";
    if (std::system(cmd.c_str()) != 0)
        TARNVALE_MISSING(testsupport::FindOnPath("ffmpeg").empty() ? "ffmpeg (not on PATH)"
                                                                    : "ffmpeg's GIF writer");
    datatypes::Picture pic = datatypes::LoadPicture(gif);
    ASSERT_EQ(pic.error, DtError::None);
    EXPECT_EQ(pic.width, 6);
    EXPECT_EQ(pic.height, 4);
    const gui::Argb p = pic.bitMap->pixels[7];
    EXPECT_LT(int((p >> 16) & 0xFF), 16);
    EXPECT_GT(int(p & 0xFF), 200);
}

} // namespace
