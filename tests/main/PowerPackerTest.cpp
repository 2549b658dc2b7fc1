#include "player/main/PowerPacker.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Test-side packer: a bit writer that mirrors the reader, and a greedy
// matcher that works from the end of the data like the decruncher.
struct BitWriter {
    std::vector<int> bits; // in the order the reader takes them
    void Put(std::uint64_t value, unsigned count)
    {
        for (unsigned i = count; i-- > 0;)
            bits.push_back(int((value >> i) & 1));
    }
};

struct PackStats {
    int shortLongMatches = 0; // x = 3 with the 7-bit offset
    int longestExtension = 0; // number of 3-bit extension values
    int offsetZero = 0;
};

Bytes Assemble(const BitWriter &w, const std::uint8_t table[4], std::uint32_t size, unsigned skip)
{
    std::vector<int> bits(skip, 1); // junk bits the reader skips
    bits.insert(bits.end(), w.bits.begin(), w.bits.end());
    std::size_t streamBytes = (bits.size() + 7) / 8;
    Bytes out = {'P', 'P', '2', '0', table[0], table[1], table[2], table[3]};
    Bytes stream(streamBytes, 0);
    for (std::size_t i = 0; i < bits.size(); ++i)
        stream[streamBytes - 1 - i / 8] |= std::uint8_t(bits[i] << (i % 8));
    out.insert(out.end(), stream.begin(), stream.end());
    out.push_back(std::uint8_t(size >> 16));
    out.push_back(std::uint8_t(size >> 8));
    out.push_back(std::uint8_t(size));
    out.push_back(std::uint8_t(skip));
    return out;
}

Bytes Pack(const Bytes &data, PackStats *stats = nullptr, unsigned skip = 3)
{
    static const std::uint8_t table[4] = {9, 10, 11, 12};
    BitWriter w;
    std::size_t n = data.size();
    auto matchAt = [&](std::size_t pos, std::size_t &bestLen, std::uint64_t &bestOff) {
        bestLen = 0;
        for (std::uint64_t o = 0; o < (1u << table[3]); ++o) {
            std::size_t len = 0;
            while (len < pos && len < 40) {
                std::size_t t = pos - 1 - len;
                if (t + 1 + o >= n || data[t] != data[t + 1 + o])
                    break;
                ++len;
            }
            if (len < 5 && o >= (1u << table[len >= 2 ? len - 2 : 0]))
                continue;
            if (len > bestLen) {
                bestLen = len;
                bestOff = o;
            }
        }
        return bestLen >= 2;
    };
    auto putMatch = [&](std::size_t len, std::uint64_t off) {
        if (off == 0 && stats)
            ++stats->offsetZero;
        if (len < 5) {
            w.Put(len - 2, 2);
            w.Put(off, table[len - 2]);
            return;
        }
        w.Put(3, 2);
        if (off < 128) {
            w.Put(0, 1);
            w.Put(off, 7);
            if (stats)
                ++stats->shortLongMatches;
        } else {
            w.Put(1, 1);
            w.Put(off, table[3]);
        }
        std::size_t rem = len - 5;
        int ext = 1;
        while (rem >= 7) {
            w.Put(7, 3);
            rem -= 7;
            ++ext;
        }
        w.Put(rem, 3);
        if (stats && ext > stats->longestExtension)
            stats->longestExtension = ext;
    };
    std::size_t pos = n;
    while (pos > 0) {
        std::size_t len;
        std::uint64_t off = 0;
        if (matchAt(pos, len, off)) {
            w.Put(1, 1);
        } else {
            w.Put(0, 1);
            std::size_t count = 1;
            while (pos - count > 0 && !matchAt(pos - count, len, off))
                ++count;
            std::size_t rem = count - 1;
            while (rem >= 3) {
                w.Put(3, 2);
                rem -= 3;
            }
            w.Put(rem, 2);
            for (std::size_t i = 0; i < count; ++i)
                w.Put(data[--pos], 8);
            if (pos == 0)
                break;
            matchAt(pos, len, off);
        }
        putMatch(len, off);
        pos -= len;
    }
    return Assemble(w, table, std::uint32_t(n), skip);
}

Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

} // namespace

TEST(PowerPacker, SignatureAndSize)
{
    struct Row {
        Bytes data;
        std::uint32_t size;
    };
    std::vector<Row> rows = {
        {Text("PP21\0\0\0\0\x01\x02\x03\x07"), 0},
        {Text("pp20\0\0\0\0\x01\x02\x03\x07"), 0},
        {Text("PP20\x01\x02\x03"), 0},
        {Bytes{'P', 'P', '2', '0', 0, 0, 0, 0, 1, 2, 3, 7}, 66051},
        {Bytes{'P', 'P', '2', '0', 1, 2, 3, 0xFF}, 0x010203},
    };
    for (const Row &r : rows)
        EXPECT_EQ(PowerPackedSize(r.data), r.size);
}

TEST(PowerPacker, RoundTripsThroughTestPacker)
{
    std::mt19937 rng(7);
    Bytes random(3000);
    for (auto &b : random)
        b = std::uint8_t(rng() % 6); // few symbols: many matches
    Bytes zeros(500, 0);
    Bytes module = Text("M.K. sample name  ");
    for (int i = 0; i < 40; ++i)
        module.insert(module.end(), {std::uint8_t(i), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20});
    Bytes twentyOne;
    for (int i = 0; i < 21; ++i)
        twentyOne.push_back(std::uint8_t(200 + i));
    Bytes repeated = twentyOne;
    repeated.insert(repeated.end(), twentyOne.begin(), twentyOne.end());
    repeated.push_back(1);

    PackStats stats;
    for (const Bytes &data : {random, zeros, module, repeated, Text("x")}) {
        Bytes packed = Pack(data, &stats);
        ASSERT_EQ(PowerPackedSize(packed), data.size());
        Bytes out(data.size(), 0xEE);
        EXPECT_TRUE(DecrunchPowerPacker(packed, out));
        EXPECT_EQ(out, data);
    }
    // The inputs reached the codes worth covering.
    EXPECT_GT(stats.offsetZero, 0);
    EXPECT_GT(stats.shortLongMatches, 0);
    EXPECT_GE(stats.longestExtension, 3); // e.g. 7, 7, 2 for a length of 21
}

TEST(PowerPacker, LongOffsetBitZeroReadsSevenBitsWhateverTheTable)
{
    // Hand-made: literals "ab" then an x=3 match, offset bit 0, 7-bit
    // offset 1, extensions 7, 7, 2 (length 21), ending the output.
    const std::uint8_t table[4] = {9, 10, 11, 200};
    BitWriter w;
    w.Put(0, 1);
    w.Put(1, 2);        // two literals
    w.Put('b', 8);
    w.Put('a', 8);
    w.Put(3, 2);
    w.Put(0, 1);
    w.Put(1, 7);        // source = write position + 1
    w.Put(7, 3);
    w.Put(7, 3);
    w.Put(2, 3);
    Bytes packed = Assemble(w, table, 23, 5);
    Bytes out(23, 0);
    EXPECT_TRUE(DecrunchPowerPacker(packed, out));
    Bytes expected;
    for (int i = 0; i < 23; ++i)
        expected.push_back(std::uint8_t((23 - i) % 2 ? 'b' : 'a'));
    EXPECT_EQ(out, expected);
}

TEST(PowerPacker, DamagedStreamsStayInsideTheBuffers)
{
    Bytes data;
    for (int i = 0; i < 800; ++i)
        data.push_back(std::uint8_t((i * 7) % 13));
    Bytes packed = Pack(data);

    // A stream that starts with a match has nothing to copy from.
    {
        const std::uint8_t table[4] = {9, 10, 11, 12};
        BitWriter w;
        w.Put(1, 1);
        w.Put(0, 2);
        w.Put(0, 9);
        Bytes out(10, 0x55);
        EXPECT_FALSE(DecrunchPowerPacker(Assemble(w, table, 10, 0), out));
        EXPECT_EQ(out, Bytes(10, 0x55));
    }
    // Truncated at the front (the reader runs out), claiming more output,
    // flipped bytes and a 255-bit offset width: all stop cleanly.
    Bytes cutFront(packed.begin(), packed.begin() + 8);
    cutFront.insert(cutFront.end(), packed.begin() + 8 + (packed.size() - 12) / 2, packed.end());
    Bytes out(data.size());
    EXPECT_FALSE(DecrunchPowerPacker(cutFront, out));

    Bytes bigger(data.size() * 2);
    EXPECT_FALSE(DecrunchPowerPacker(packed, bigger));

    std::mt19937 rng(11);
    for (int round = 0; round < 200; ++round) {
        Bytes damaged = packed;
        for (int k = 0; k < 3; ++k)
            damaged[8 + rng() % (damaged.size() - 12)] ^= std::uint8_t(1 + rng() % 255);
        if (round % 10 == 0)
            damaged[4 + round % 4] = 255;
        Bytes o(data.size());
        (void)DecrunchPowerPacker(damaged, o);
    }
    Bytes tiny = {'P', 'P', '2', '0', 9, 9, 9, 9, 0, 0, 9, 0};
    Bytes o(9);
    EXPECT_FALSE(DecrunchPowerPacker(tiny, o));
}
