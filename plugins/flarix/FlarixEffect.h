// Flarix's picture: 256 x 128 ARGB pixels that fade every frame, with the
// left and right spectrum drawn as vertical lines mirrored about the middle
// rows, floating peak points coloured by their age, and the whole scaled
// into the effect window.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "plugins/flarix/FlarixSettings.h"

namespace gui {
struct RastPort;
}

namespace flarix {

constexpr std::int32_t kPictureWidth = 256, kPictureHeight = 128;
constexpr std::int32_t kFieldSize = 64;
// The highest level a column can reach: its lines and peaks stay inside
// rows 1..126 and inside the 64 columns of the colour fields.
constexpr std::uint8_t kMaxLevel = 62;

using ColourField = std::array<std::uint32_t, kFieldSize * kFieldSize>;

struct EffectHalf {
    std::array<std::uint8_t, 128> line{}, peak{}, age{};
};

struct EffectPicture {
    std::array<std::uint32_t, kPictureWidth * kPictureHeight> pixels{};
    bool clear = true;
    ColourField lineField{}, peakField{};
    EffectHalf left, right;
};

// The falling rule with step d.
[[nodiscard]] std::uint8_t FallLevel(std::uint8_t value, std::uint8_t step) noexcept;
// A 64 x 64 field from four corners 0x..RRGGBB: bottom-left, bottom-right,
// top-left, top-right.
void BuildColorGradient(ColourField &field, std::uint32_t c0, std::uint32_t c1, std::uint32_t c2,
                        std::uint32_t c3) noexcept;
// Both fields from the settings' colour sets.
void BuildColourFields(EffectPicture &picture, const EffectSettings &settings) noexcept;
// Clears the working arrays and sets the clear flag.
void ResetEffectPicture(EffectPicture &picture) noexcept;
// One frame into the picture from the two spectrum slots (u16 bins in host
// order, bin k at byte 2k; missing bins read as 0).
void DrawEffectFrame(EffectPicture &picture, const EffectSettings &settings, std::span<const std::uint8_t> leftSlot,
                     std::span<const std::uint8_t> rightSlot) noexcept;
// Writes the picture scaled to width x height at the port's origin.
void ShowEffectPicture(const EffectPicture &picture, gui::RastPort *rp, std::int32_t width,
                       std::int32_t height) noexcept;

} // namespace flarix
