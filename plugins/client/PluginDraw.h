// What the spectrum programs read and draw alike: the entries of a spectrum
// slot and the frames of the sample window as the port hands them over, the
// falling of bar and peak heights, and the title line cut to a buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace plugclient {

// A spectrum slot: 512 unsigned 16-bit values in host order, bin k at byte
// 2k. The sample window: stereo frames of 4 bytes (left, then right, signed
// 16-bit host order).
inline constexpr std::size_t kSlotBytes = 1152;
inline constexpr std::size_t kFrameBytes = 4;
inline constexpr int kEntryCount = 256; // entries 1..255 are drawn

// The 16-bit value at a byte offset of a slot (no alignment assumed).
[[nodiscard]] inline std::uint16_t SlotWord(const std::uint8_t *slot, std::size_t byteOffset) noexcept
{
    std::uint16_t v;
    std::memcpy(&v, slot + byteOffset, sizeof v);
    return v;
}

// Entry j (1..255) as a height 0..127: the value at byte 4j, shifted right by 9.
[[nodiscard]] inline std::uint8_t EntryHeight(const std::uint8_t *slot, int j) noexcept
{
    return std::uint8_t(SlotWord(slot, 4 * std::size_t(j)) >> 9);
}

// The left (channel 0) or right (1) sample of frame j.
[[nodiscard]] inline std::int16_t FrameSample(const std::uint8_t *frames, int j, int channel) noexcept
{
    std::int16_t v;
    std::memcpy(&v, frames + kFrameBytes * std::size_t(j) + 2 * std::size_t(channel), sizeof v);
    return v;
}

// Bars and peaks fall faster the higher they are; neither falls below 1.
inline void FallHeights(std::uint8_t &peak, std::uint8_t &bar) noexcept
{
    if (peak > 96)
        --peak;
    if (peak > 64)
        --peak;
    if (peak > 32)
        --peak;
    if (peak > 1)
        --peak;
    if (bar > 96)
        bar -= 4;
    if (bar > 64)
        bar -= 4;
    if (bar > 32)
        bar -= 4;
    if (bar > 4)
        bar -= 4;
    if (bar > 1)
        --bar;
}

// "Tarnvale: <title>" cut to whole UTF-8 characters so that it fits a
// buffer of bufferBytes with its terminating zero.
[[nodiscard]] std::string FormatPluginTitle(std::string_view title, std::size_t bufferBytes);

// The longest start of text, in whole UTF-8 characters, of at most maxBytes.
[[nodiscard]] std::string_view CutUtf8(std::string_view text, std::size_t maxBytes) noexcept;

} // namespace plugclient
