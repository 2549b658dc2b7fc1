// The equaliser's arithmetic: slider values (0..51, 26 = 0 dB) to decibel
// gains, the natural cubic spline through the ten band points, the curve
// of linear gains over the internal engine's 576 frequency lines, and the
// skinned equaliser window's graph and slider mapping. Pure functions over
// small arrays; the caller decides where the results go.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr int kEqBandCount = 10;
inline constexpr int32_t kEqSliderZero = 26; // 0 dB
inline constexpr int32_t kEqSliderTop = 51;
inline constexpr std::size_t kEqLineCount = 576;  // lines of the engine's tables
inline constexpr std::size_t kEqCurveLines = 512; // lines the curve covers; the rest stay 1.0
inline constexpr std::size_t kSplineMaxPoints = 16;

using EqBandGains = std::array<float, kEqBandCount>; // dB, lowest band first
using EqBandValues = std::array<int32_t, kEqBandCount>;

// The two interfaces scale a slider step differently: about 0.48 dB
// (51 is +12.00002 dB) in the skinned one, 0.5 dB in the system-style one.
enum class EqScale : uint8_t { Skinned, SystemStyle };

// Second derivatives of the natural cubic spline through (x[i], y[i]),
// x strictly increasing, 2 <= n <= kSplineMaxPoints; y2 gets n values.
void SplineSecondDerivatives(std::span<const float> x, std::span<const float> y, std::span<float> y2) noexcept;
// The spline's value at t; outside x[0]..x[n-1] the first or last piece
// goes on.
[[nodiscard]] float SplineEvaluate(std::span<const float> x, std::span<const float> y,
                                   std::span<const float> y2, float t) noexcept;

// Each band's gain in dB with the preamplifier's added.
[[nodiscard]] EqBandGains EqBandGainsDb(int32_t preamp, const EqBandValues &bands, EqScale scale) noexcept;

// Fills lines 0..511 of curve with 10^(dB/20) of the spline through the
// band gains at x = 0..9: band b covers lines [L(b), L(b+1)), L = 0, 1, 3,
// 6, 12, 23, 46, 93, 186, 372, 512, spread evenly from x = b towards b + 1.
void EqLineCurve(const EqBandGains &gains, std::span<float, kEqCurveLines> curve) noexcept;

// --- The skinned equaliser window -------------------------------------------

inline constexpr int kEqGraphColumns = 109;
inline constexpr int kEqGraphRows = 19; // row 0 at window y 35, row 18 at y 17
using EqGraphRows = std::array<int, kEqGraphColumns>;

// The curve's row 0..18 in each column of the graph for the band values.
// A system-style window, when it is the active interface, scales the
// points slightly steeper.
[[nodiscard]] EqGraphRows EqGraphCurveRows(const EqBandValues &bands, EqScale scale) noexcept;
// Window y of the preamplifier line: 17 for 0, 26 for 26, 35 for 51.
[[nodiscard]] int EqGraphPreampY(int32_t preamp) noexcept;
// Window y of a row.
[[nodiscard]] constexpr int EqGraphRowY(int row) noexcept { return 35 - row; }

// The slider value for a pointer y in the skinned equaliser window: 51 at
// the top, a three-pixel rest at 26 (y 67..69), 0 at the bottom.
[[nodiscard]] int32_t EqSliderValueFromY(int32_t y) noexcept;
