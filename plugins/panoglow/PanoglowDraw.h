// Panoglow's picture: the left and the right spectrum as mirrored bars with
// falling peaks and a darker reflection below, as pen numbers in a 512 x 265
// picture that goes to (64, 100) of its 640 x 480 screen; and the layout of
// its title line.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int kPanoglowWidth = 512;
inline constexpr int kPanoglowHeight = 265;
inline constexpr int kPanoglowScreenWidth = 640;
inline constexpr int kPanoglowScreenHeight = 480;
inline constexpr int kPanoglowPictureLeft = 64;
inline constexpr int kPanoglowPictureTop = 100;
inline constexpr int kPanoglowBaseRow = 130; // the bars stand on it, the reflection hangs below
inline constexpr std::uint8_t kPanoglowBackgroundPen = 1;
inline constexpr std::uint8_t kPanoglowPeakPen = 2;
inline constexpr int kPanoglowPenCount = 256;

struct PanoglowPicture {
    std::array<std::uint8_t, kPanoglowWidth * kPanoglowHeight> pixels{};
    // Indexed by column 1..255 of each half; kept from frame to frame.
    std::array<std::uint8_t, 256> leftPeak{}, leftBar{}, rightPeak{}, rightBar{};
};

// Which columns are drawn: every step-th from 1 in each half, the right
// half moved by offset. F1, F2 and F3 choose among these.
struct PanoglowColumns {
    int step = 2;
    int offset = 1;
};

// Bars 0..127 over the reflection 128..255, as obtained from the screen.
using PanoglowPens = std::array<std::uint8_t, kPanoglowPenCount>;

struct PenRgb {
    std::uint32_t r, g, b;
};
// The colour of table entry 0..255 (32-bit components).
[[nodiscard]] PenRgb PanoglowPenColour(int index) noexcept;

void DrawPanoglowFrame(PanoglowPicture &picture, const PanoglowPens &pens, PanoglowColumns columns,
                       const std::uint8_t *leftSlot, const std::uint8_t *rightSlot) noexcept;

// The title line: where it goes (0 off, 1 top, 2 bottom) and its band.
enum PanoglowTitlePosition : int { TITLE_Off = 0, TITLE_Top = 1, TITLE_Bottom = 2 };
struct PanoglowTitleLayout {
    int x = 0;        // the text's left edge
    int baseline = 0; // its base line
    int bandTop = 0, bandBottom = 0; // rows cleared left and right of it
};
// For text of width w and height h at the position (top or bottom).
[[nodiscard]] PanoglowTitleLayout LayoutPanoglowTitle(int position, int w, int h) noexcept;
