// Our own BMP reader. stb_image reads neither RLE8 nor RLE4, and skins use
// every kind of BMP, so all of them come through here: Windows and OS/2
// headers, 1/4/8-bit palettes, RLE8/RLE4, 16/24/32-bit with or without bit
// fields, bottom-up and top-down. Every read is checked against the buffer.
#include "platform/datatypes/DataTypes.h"

#include <array>
#include <bit>

namespace datatypes {
namespace {

// Turns the bytes of a BMP into top-down ARGB pixels. DecodeBmp has ReadBmpHeader accept or refuse
// the layout, then collects the palette and channel masks, fills the output with opaque black and
// writes rows over it. Run-length data first becomes a buffer of palette indices and is coloured
// afterwards; other data is decoded row by row at a computed stride. The later steps do not
// validate size, depth or compression again, so the header check has to come first.
enum : std::uint32_t { kRgb = 0, kRle8 = 1, kRle4 = 2, kBitFields = 3, kAlphaBitFields = 6 };

struct Reader {
    std::span<const std::uint8_t> bytes;
    // Compares by subtraction because at + n could wrap round for a huge offset and pass. The
    // first test keeps the subtraction from going below zero.
    bool Has(std::size_t at, std::size_t n) const noexcept { return at <= bytes.size() && n <= bytes.size() - at; }
    // Little-endian. A read past the end gives 0 instead of failing, so a caller that must tell a
    // missing field from a zero one has to ask Has first.
    std::uint16_t U16(std::size_t at) const noexcept
    {
        return Has(at, 2) ? std::uint16_t(bytes[at] | (bytes[at + 1] << 8)) : 0;
    }
    std::uint32_t U32(std::size_t at) const noexcept
    {
        // Each byte is widened before its shift: as a plain int, a byte shifted by 24 could run
        // into the sign bit.
        return Has(at, 4) ? std::uint32_t(bytes[at]) | (std::uint32_t(bytes[at + 1]) << 8) |
                                (std::uint32_t(bytes[at + 2]) << 16) | (std::uint32_t(bytes[at + 3]) << 24)
                          : 0;
    }
};

// One colour field of a 16- or 32-bit pixel. Mask 0x07E0 gives shift 5 and 6 bits; mask 0 means
// the channel is absent.
struct Channel {
    std::uint32_t mask = 0;
    int shift = 0, bits = 0;
    explicit Channel(std::uint32_t m = 0) noexcept : mask(m)
    {
        if (m) {
            shift = std::countr_zero(m);
            bits = std::popcount(m);
        }
    }
    std::uint32_t Get(std::uint32_t v) const noexcept
    {
        // Also keeps bits above 0 below, where max would otherwise be 0 and the division would
        // fail.
        if (!mask)
            return 0;
        const std::uint32_t x = (v & mask) >> shift;
        // Wide fields lose their low bits: 1023 in 10 bits becomes 255.
        if (bits >= 8)
            return x >> (bits - 8);
        const std::uint32_t max = (1u << bits) - 1;
        // Adding max / 2 rounds to the nearest value: in 5 bits, 16 gives (4080 + 15) / 31 = 132
        // and 31 gives 255.
        return (x * 255 + max / 2) / max;
    }
};

// Reads byte pairs until the end marker, the end of the data or the last row. Cells it does not
// write keep what the caller put there, and indices must already hold w * h entries.
void DecodeRle(const Reader &r, std::size_t at, bool four, std::int32_t w, std::int32_t h,
               std::vector<std::uint8_t> &indices) noexcept
{
    std::int32_t x = 0, y = 0; // y counts rows from the bottom
    // Drops pixels outside the picture but still moves x, so an overlong run is cut at the edge
    // instead of spilling into the next row.
    const auto put = [&](std::uint8_t v) {
        if (x < w && y < h)
            indices[std::size_t(y) * w + x] = v;
        ++x;
    };
    while (r.Has(at, 2) && y < h) {
        const std::uint8_t count = r.bytes[at], value = r.bytes[at + 1];
        at += 2;
        if (count > 0) {
            // In 4-bit data the run alternates both halves of the byte, high half first: count 3
            // with value 0x1F writes 1, 15, 1.
            for (int i = 0; i < count; ++i)
                put(four ? std::uint8_t((i & 1) ? value & 0x0F : value >> 4) : value);
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            ++y;
        } else if (value == 1) { // end of bitmap
            return;
        } else if (value == 2) { // delta
            if (!r.Has(at, 2))
                return;
            // Moves on without writing. x may pass w and y may pass h here; put and the loop
            // condition deal with both.
            x += r.bytes[at];
            y += r.bytes[at + 1];
            at += 2;
        } else { // absolute run, padded to 16 bits
            // In 4-bit data n counts pixels, not bytes: n = 5 uses 3 bytes, and the padding makes
            // at advance by 4.
            const std::size_t n = value, used = four ? (n + 1) / 2 : n;
            if (!r.Has(at, used))
                return;
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint8_t b = r.bytes[at + (four ? i / 2 : i)];
                put(four ? std::uint8_t((i & 1) ? b & 0x0F : b >> 4) : b);
            }
            at += (used + 1) & ~std::size_t(1);
        }
    }
}

// What the file header and the info header say.
struct BmpHeader {
    std::uint32_t dataAt = 0, headerSize = 0;
    // 64 bits wide, so that negating the lowest 32-bit height or multiplying the sides cannot
    // overflow.
    std::int64_t w = 0, h = 0;
    std::uint16_t bpp = 0;
    std::uint32_t compression = kRgb, colours = 0;
    std::size_t paletteEntry = 4;
    bool topDown = false, rle = false;
};

// Nothing for an unknown header, a size past the limits or a compression
// that does not fit the depth.
std::optional<BmpHeader> ReadBmpHeader(const Reader &r) noexcept
{
    const std::span<const std::uint8_t> bytes = r.bytes;
    // 26 bytes are the 14-byte file header and the smallest info header of 12 bytes.
    if (!r.Has(0, 26) || bytes[0] != 'B' || bytes[1] != 'M')
        return std::nullopt;
    BmpHeader b;
    b.dataAt = r.U32(10);
    b.headerSize = r.U32(14);
    if (b.headerSize == 12) {
        b.w = r.U16(18);
        b.h = std::int16_t(r.U16(20));
        b.bpp = r.U16(24);
        b.paletteEntry = 3;
    } else if (b.headerSize >= 40 && r.Has(14, b.headerSize)) {
        b.w = std::int32_t(r.U32(18));
        b.h = std::int32_t(r.U32(22));
        b.bpp = r.U16(28);
        b.compression = r.U32(30);
        b.colours = r.U32(46);
    } else {
        return std::nullopt;
    }
    // A negative height marks top-down rows. The sign moves into the flag, so later code sees a
    // positive height.
    b.topDown = b.h < 0;
    b.h = b.topDown ? -b.h : b.h;
    // The sides are tested before their product. 8192 x 8192 is exactly kMaxPixels and passes, but
    // then needs a file of at least 4096 bytes.
    if (b.w <= 0 || b.h <= 0 || b.w > kMaxSide || b.h > kMaxSide || b.w * b.h > kMaxPixels ||
        std::uint64_t(b.w * b.h) / kMaxPixelsPerByte > bytes.size())
        return std::nullopt;
    b.rle = b.compression == kRle8 || b.compression == kRle4;
    if ((b.compression == kRle8 && b.bpp != 8) || (b.compression == kRle4 && b.bpp != 4) ||
        (b.compression != kRgb && !b.rle && b.compression != kBitFields && b.compression != kAlphaBitFields))
        return std::nullopt;
    if (b.bpp <= 8 ? b.bpp != 1 && b.bpp != 4 && b.bpp != 8 : b.bpp != 16 && b.bpp != 24 && b.bpp != 32)
        return std::nullopt;
    if ((b.compression == kBitFields || b.compression == kAlphaBitFields) && b.bpp != 16 && b.bpp != 32)
        return std::nullopt;
    return b;
}

// The array has 256 entries whatever the depth, so an index of up to 8 bits stays inside it;
// entries the file does not supply stay 0.
std::array<gui::Argb, 256> ReadPalette(const Reader &r, const BmpHeader &b) noexcept
{
    std::array<gui::Argb, 256> palette{};
    if (b.bpp > 8)
        return palette;
    // A count of 0 stands for the full set, 16 at 4 bits; a count above 256 would overrun the
    // array and is treated the same way.
    const std::size_t count = b.colours && b.colours <= 256 ? b.colours : (1u << b.bpp);
    const std::size_t at = 14 + b.headerSize;
    for (std::size_t i = 0; i < count && r.Has(at + i * b.paletteEntry, 3); ++i) {
        const std::uint8_t *p = &r.bytes[at + i * b.paletteEntry];
        palette[i] = 0xFF000000u | (gui::Argb(p[2]) << 16) | (gui::Argb(p[1]) << 8) | p[0];
    }
    return palette;
}

struct Channels {
    Channel red, green, blue, alpha;
};

// Starts from 5-5-5 or 8-8-8 defaults and replaces them when the file brings masks. Without an
// alpha mask DecodeRow makes the pixels opaque.
Channels ReadChannels(const Reader &r, const BmpHeader &b) noexcept
{
    Channels c;
    if (b.bpp == 16) {
        c.red = Channel(0x7C00), c.green = Channel(0x03E0), c.blue = Channel(0x001F);
    } else if (b.bpp == 32) {
        c.red = Channel(0x00FF0000), c.green = Channel(0x0000FF00), c.blue = Channel(0x000000FF);
    }
    if (b.compression == kBitFields || b.compression == kAlphaBitFields) {
        // The masks follow a 40-byte header, or sit inside the longer ones.
        c.red = Channel(r.U32(54));
        c.green = Channel(r.U32(58));
        c.blue = Channel(r.U32(62));
        // Three masks after a 40-byte header end at byte 66, so a fourth is read only where the
        // compression or a longer header provides for it.
        if (b.compression == kAlphaBitFields || b.headerSize >= 56)
            c.alpha = Channel(r.U32(66));
    }
    return c;
}

// False when memory runs out.
bool DecodeRleRows(const Reader &r, const BmpHeader &b, const std::array<gui::Argb, 256> &palette, Pixels &out) noexcept
{
    std::vector<std::uint8_t> indices;
    try {
        indices.assign(out.argb.size(), 0);
    } catch (...) {
        return false;
    }
    const std::int64_t w = b.w;
    DecodeRle(r, b.dataAt, b.compression == kRle4, out.width, out.height, indices);
    for (std::int32_t y = 0; y < out.height; ++y) {
        // DecodeRle numbers rows in file order: at height 10, its row 0 becomes output row 9
        // unless the picture is top-down.
        const std::int32_t row = b.topDown ? y : out.height - 1 - y;
        for (std::int32_t x = 0; x < out.width; ++x)
            out.argb[std::size_t(row) * w + x] = palette[indices[std::size_t(y) * w + x]];
    }
    return true;
}

// Reads row without bounds checks; the caller must have checked the whole stride and give dst room
// for width pixels.
void DecodeRow(const std::uint8_t *row, std::uint16_t bpp, const std::array<gui::Argb, 256> &palette,
               const Channels &c, std::int32_t width, gui::Argb *dst) noexcept
{
    for (std::int32_t x = 0; x < width; ++x) {
        switch (bpp) {
        case 1:
            // The leftmost pixel is the highest bit: x = 9 takes bit 6 of the second byte.
            dst[x] = palette[(row[x / 8] >> (7 - x % 8)) & 1];
            break;
        case 4:
            dst[x] = palette[(x & 1) ? row[x / 2] & 0x0F : row[x / 2] >> 4];
            break;
        case 8:
            dst[x] = palette[row[x]];
            break;
        case 24:
            dst[x] = 0xFF000000u | (gui::Argb(row[3 * x + 2]) << 16) | (gui::Argb(row[3 * x + 1]) << 8) |
                     row[3 * x];
            break;
        case 16:
        case 32: {
            const std::uint32_t v = bpp == 16 ? std::uint32_t(row[2 * x] | (row[2 * x + 1] << 8))
                                              : std::uint32_t(row[4 * x]) | (std::uint32_t(row[4 * x + 1]) << 8) |
                                                    (std::uint32_t(row[4 * x + 2]) << 16) |
                                                    (std::uint32_t(row[4 * x + 3]) << 24);
            const std::uint32_t a = c.alpha.mask ? c.alpha.Get(v) : 255;
            dst[x] = (a << 24) | (c.red.Get(v) << 16) | (c.green.Get(v) << 8) | c.blue.Get(v);
            break;
        }
        default:
            break;
        }
    }
}

} // namespace

std::optional<Pixels> DecodeBmp(std::span<const std::uint8_t> bytes) noexcept
{
    const Reader r{bytes};
    const std::optional<BmpHeader> header = ReadBmpHeader(r);
    if (!header)
        return std::nullopt;
    const BmpHeader &b = *header;
    const std::array<gui::Argb, 256> palette = ReadPalette(r, b);
    const Channels channels = ReadChannels(r, b);

    Pixels out;
    try {
        out.argb.assign(std::size_t(b.w) * std::size_t(b.h), 0xFF000000u);
    } catch (...) {
        return std::nullopt;
    }
    out.width = std::int32_t(b.w);
    out.height = std::int32_t(b.h);

    if (b.rle) {
        if (!DecodeRleRows(r, b, palette, out))
            return std::nullopt;
        return out;
    }

    // Rows are padded to 4 bytes: 3 pixels of 24 bits are 72 bits, which round up to 96, or 12
    // bytes.
    const std::size_t stride = ((std::size_t(b.w) * b.bpp + 31) / 32) * 4;
    for (std::int32_t y = 0; y < out.height; ++y) {
        const std::size_t at = b.dataAt + std::size_t(y) * stride;
        if (!r.Has(at, stride)) {
            out.truncated = true; // a short file keeps the rows it has
            break;
        }
        // y follows the file, so a bottom-up picture cut short keeps its lower rows and stays
        // black above them.
        DecodeRow(&bytes[at], b.bpp, palette, channels, out.width,
                  &out.argb[std::size_t(b.topDown ? y : out.height - 1 - y) * b.w]);
    }
    for (gui::Argb p : out.argb)
        if ((p >> 24) != 0xFF) {
            out.hasAlpha = true;
            break;
        }
    return out;
}

} // namespace datatypes
