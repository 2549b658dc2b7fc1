/*
 * Runs PowerPacker data through the decruncher in three ways: packed by the test packer and
 * compared after decrunching, assembled bit by bit to pin one code of the format, and damaged to
 * see that it is refused or stays in bounds. The output size comes from the trailer by
 * PowerPackedSize, and DecrunchPowerPacker fills a buffer the caller has already sized. Output is
 * written from its last byte towards its first, which explains the order of the hand-made
 * literals.
 */
#include "player/core/PowerPacker.h"

#include "support/PowerPackerPacker.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using testsupport::Assemble;
using testsupport::BitWriter;
using testsupport::Pack;
using testsupport::PackStats;

Bytes Text(std::string_view s) { return Bytes(s.begin(), s.end()); }

} // namespace

TEST(PowerPacker, SignatureAndSize)
{
    struct Row {
        Bytes data;
        std::uint32_t size;
    };
    // The size is big-endian in the three bytes before the last: 1 * 65536 + 2 * 256 + 3 = 66051.
    // Eight bytes are enough for a size, seven give 0.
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
    // Two copies of 21 distinct bytes, so that one match can have length 21.
    Bytes repeated = twentyOne;
    repeated.insert(repeated.end(), twentyOne.begin(), twentyOne.end());
    repeated.push_back(1);

    // The last input, a single byte, holds no match, so the counts checked after the loop have to
    // add up over the calls.
    PackStats stats;
    for (const Bytes &data : {random, zeros, module, repeated, Text("x")}) {
        Bytes packed = Pack(data, &stats);
        ASSERT_EQ(PowerPackedSize(packed), data.size());
        // No input contains 0xEE, so a byte left unwritten shows up in the comparison.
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
    // The first literal lands in the last output byte.
    w.Put('b', 8);
    w.Put('a', 8);
    w.Put(3, 2);
    w.Put(0, 1);
    w.Put(1, 7);        // source = write position + 1
    // 5 + 7 + 7 + 2 = 21; a group of 7 asks for another, the 2 ends the length.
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
        // The fill must survive: the refusal comes before any write.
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
        // Hits only the crunched bytes, leaving signature, table and trailer alone; the XOR value
        // is 1 to 255, so each flip changes its byte.
        for (int k = 0; k < 3; ++k)
            damaged[8 + rng() % (damaged.size() - 12)] ^= std::uint8_t(1 + rng() % 255);
        if (round % 10 == 0)
            damaged[4 + round % 4] = 255;
        // The result is left open, as a damaged stream may still fill the output.
        Bytes o(data.size());
        (void)DecrunchPowerPacker(damaged, o);
    }
    // Header and trailer with no crunched bytes between them, yet claiming 9 bytes.
    Bytes tiny = {'P', 'P', '2', '0', 9, 9, 9, 9, 0, 0, 9, 0};
    Bytes o(9);
    EXPECT_FALSE(DecrunchPowerPacker(tiny, o));
}
