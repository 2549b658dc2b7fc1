// Lumaband's picture: the left and the right spectrum as mirrored halves of
// bars with falling peaks and the oscilloscope trace of the samples over
// them, as pen numbers in a 512 x 132 chunky picture.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int kLumabandWidth = 512;
inline constexpr int kLumabandHeight = 132;
inline constexpr int kLumabandBaseRow = 130; // the bars stand on it
inline constexpr int kLumabandTraceRow = 65; // a zero sample
inline constexpr std::uint8_t kLumabandBackgroundPen = 1;
inline constexpr std::uint8_t kLumabandPeakPen = 2;

struct LumabandPens {
    std::array<std::uint8_t, 128> gradient{}; // red through yellow to white
    std::uint8_t trace = 0;                   // green
};

struct LumabandPicture {
    std::array<std::uint8_t, kLumabandWidth * kLumabandHeight> pixels{};
    // Indexed by column 1..255 of each half; kept from frame to frame.
    std::array<std::uint8_t, 256> leftPeak{}, leftBar{}, rightPeak{}, rightBar{};
};

// The colours of the pens (32-bit components), gradient 0..127 then the trace.
struct PenColour {
    std::uint32_t r, g, b;
};
[[nodiscard]] PenColour LumabandPenColour(int index) noexcept;
inline constexpr int kLumabandPenCount = 129;

// Draws one frame: both halves from the spectrum slots and the trace from
// frames 1..255 of the sample window, then lets the heights fall.
void DrawLumabandFrame(LumabandPicture &picture, const LumabandPens &pens, const std::uint8_t *leftSlot,
                       const std::uint8_t *rightSlot, const std::uint8_t *frames) noexcept;
