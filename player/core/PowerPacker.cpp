// The packed stream is read from its end towards byte 8, bits least
// significant first, values assembled most significant first; the output
// is written backwards. Offsets use 64-bit arithmetic: an efficiency table
// may ask for up to 255 bits, and an oversized offset simply fails the
// bounds test of the match.
#include "player/core/PowerPacker.h"

#include <cstring>

namespace {

constexpr std::size_t kStreamStart = 8; // bytes 0-7: "PP20" and the table

struct BitReader {
    std::span<const std::uint8_t> data;
    std::size_t position;  // index of the byte last taken
    std::uint32_t current = 0;
    int bitsLeft = 0;
    bool failed = false;

    bool Bit(std::uint32_t &bit) noexcept
    {
        if (bitsLeft == 0) {
            if (position <= kStreamStart) {
                failed = true;
                return false;
            }
            current = data[--position];
            bitsLeft = 8;
        }
        bit = current & 1;
        current >>= 1;
        --bitsLeft;
        return true;
    }
    bool Bits(unsigned count, std::uint64_t &value) noexcept
    {
        value = 0;
        for (unsigned i = 0; i < count; ++i) {
            std::uint32_t bit;
            if (!Bit(bit))
                return false;
            if (value < (std::uint64_t{1} << 40))
                value = value * 2 + bit;
        }
        return true;
    }
};

} // namespace

std::uint32_t PowerPackedSize(std::span<const std::uint8_t> data) noexcept
{
    if (data.size() < 8 || std::memcmp(data.data(), "PP20", 4) != 0)
        return 0;
    std::size_t n = data.size();
    return (std::uint32_t(data[n - 4]) << 16) | (std::uint32_t(data[n - 3]) << 8) | data[n - 2];
}

bool DecrunchPowerPacker(std::span<const std::uint8_t> data, std::span<std::uint8_t> out) noexcept
{
    if (data.size() < 12 || out.empty())
        return out.empty();
    const std::uint8_t *table = data.data() + 4;
    BitReader reader{data, data.size() - 4};
    std::uint64_t skipped;
    if (!reader.Bits(data.back(), skipped))
        return false;

    std::size_t write = out.size();
    while (write > 0) {
        std::uint64_t bit, x;
        if (!reader.Bits(1, bit))
            return false;
        if (bit == 0) {
            std::uint64_t count = 1;
            do {
                if (!reader.Bits(2, x))
                    return false;
                count += x;
            } while (x == 3);
            for (; count > 0; --count) {
                std::uint64_t byte;
                if (!reader.Bits(8, byte))
                    return false;
                out[--write] = std::uint8_t(byte);
                if (write == 0)
                    return true;
            }
        }
        if (!reader.Bits(2, x))
            return false;
        std::uint64_t length = x + 2;
        std::uint64_t offset;
        if (x < 3) {
            if (!reader.Bits(table[x], offset))
                return false;
        } else {
            std::uint64_t longOffset, y;
            if (!reader.Bits(1, longOffset) || !reader.Bits(longOffset ? table[3] : 7, offset))
                return false;
            do {
                if (!reader.Bits(3, y))
                    return false;
                length += y;
            } while (y == 7);
        }
        for (; length > 0; --length) {
            if (offset >= out.size() - write)
                return false; // would copy from at or beyond the end
            std::uint8_t byte = out[write + offset];
            out[--write] = byte;
            if (write == 0)
                return true;
        }
    }
    return true;
}
