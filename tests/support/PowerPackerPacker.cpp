/*
 * Builds PowerPacker test data by walking the input from its last byte to its first. Pack writes
 * literal runs and matches as codes into a BitWriter, and Assemble lays those bits out backwards
 * for a reader that starts at the end. A match copies from higher positions, which the decruncher
 * has already restored.
 */
#include "support/PowerPackerPacker.h"

#include <cstddef>

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

Bytes Assemble(const BitWriter &w, const std::uint8_t table[4], std::uint32_t size, unsigned skip)
{
    std::vector<int> bits(skip, 1); // junk bits the reader skips
    bits.insert(bits.end(), w.bits.begin(), w.bits.end());
    std::size_t streamBytes = (bits.size() + 7) / 8;
    Bytes out = {'P', 'P', '2', '0', table[0], table[1], table[2], table[3]};
    Bytes stream(streamBytes, 0);
    // Bit 0 lands in the lowest bit of the last byte, bit 8 in the lowest bit of the byte before
    // it. Ten bits take two bytes, and the first keeps six zero bits on top.
    for (std::size_t i = 0; i < bits.size(); ++i)
        stream[streamBytes - 1 - i / 8] |= std::uint8_t(bits[i] << (i % 8));
    out.insert(out.end(), stream.begin(), stream.end());
    // Three bytes hold the size, so it must stay below 2^24.
    out.push_back(std::uint8_t(size >> 16));
    out.push_back(std::uint8_t(size >> 8));
    out.push_back(std::uint8_t(size));
    out.push_back(std::uint8_t(skip));
    return out;
}

Bytes Pack(const Bytes &data, PackStats *stats, unsigned skip)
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
            // Shorter matches have narrower offset fields: length 2 needs an offset below 512,
            // length 3 below 1024, length 4 below 2048.
            if (len < 5 && o >= (1u << table[len >= 2 ? len - 2 : 0]))
                continue;
            // Strictly greater, so the smallest offset wins among equal lengths.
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
        // A value below 7 ends the chain: length 12 leaves 7, written as 7 and then 0.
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
            // After a run a match follows without a flag bit, unless the data is used up.
            if (pos == 0)
                break;
            matchAt(pos, len, off);
        }
        putMatch(len, off);
        pos -= len;
    }
    return Assemble(w, table, std::uint32_t(n), skip);
}


} // namespace testsupport
