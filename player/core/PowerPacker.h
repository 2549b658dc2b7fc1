// PowerPacker ("PP20") decrunching in memory. The module loader reads a
// whole file, asks PowerPackedSize how large it unpacks, and lets
// DecrunchPowerPacker fill a buffer of that size. Neither function opens a
// file or keeps state between calls.
#pragma once

#include <cstdint>
#include <span>

// The unpacked size from the 24-bit trailer, or 0 when the data does not
// begin with exactly "PP20" or is shorter than 8 bytes.
[[nodiscard]] std::uint32_t PowerPackedSize(std::span<const std::uint8_t> data) noexcept;

// Fills out (whose size is the unpacked size) from the packed data, writing
// backwards from its end. Damaged data never makes it read or write outside
// the two buffers: it stops, keeps what it produced and returns false.
// Returns true when the whole output was produced.
[[nodiscard]] bool DecrunchPowerPacker(std::span<const std::uint8_t> data,
                                       std::span<std::uint8_t> out) noexcept;
