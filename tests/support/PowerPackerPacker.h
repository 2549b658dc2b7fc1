// A test-side PowerPacker packer: a bit writer that mirrors the reader and
// a greedy matcher that works from the end of the data like the decruncher.
// Slow (it tries every offset), so keep its input to a few kilobytes.
#pragma once

#include <cstdint>
#include <vector>

namespace testsupport {

// Bits in the order the decruncher takes them.
struct BitWriter {
    std::vector<int> bits;
    void Put(std::uint64_t value, unsigned count)
    {
        for (unsigned i = count; i-- > 0;)
            bits.push_back(int((value >> i) & 1));
    }
};

// The "PP20" file around the bits: table, stream, size trailer, skip count.
std::vector<std::uint8_t> Assemble(const BitWriter &w, const std::uint8_t table[4], std::uint32_t size,
                                   unsigned skip);

struct PackStats {
    int shortLongMatches = 0; // x = 3 with the 7-bit offset
    int longestExtension = 0; // number of 3-bit extension values
    int offsetZero = 0;
};

// "PP20" data that unpacks to data; skip junk bits precede the first code.
std::vector<std::uint8_t> Pack(const std::vector<std::uint8_t> &data, PackStats *stats = nullptr,
                               unsigned skip = 3);

} // namespace testsupport
