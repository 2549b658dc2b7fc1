// Flarix's settings record, which is also the whole content of a settings
// file: 52 bytes, multi-byte fields big-endian as stored, no header. The
// record is kept as those bytes, so that a short file changes exactly the
// bytes it has and a save writes back what was loaded.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace flarix {

constexpr std::size_t kSettingsBytes = 52;
constexpr std::size_t kPathBytes = 1024;
constexpr const char *kDefaultSettingsFile = "PROGDIR:Default.FlarixPrefs";
constexpr const char *kSettingsPattern = "#?.FlarixPrefs";

// Byte offsets of the record's fields.
enum SettingsOffset : std::size_t {
    kLineColours = 0,  // 4 x u32: bottom-left, bottom-right, top-left, top-right
    kPeakColours = 16, // the same order
    kFadeSpeed = 32,
    kLineDecay = 33,
    kPeakDecay = 34,
    kMaxPeakAge = 35,
    kLineHeight = 36,
    kWidthShift = 37,
    kEffectLeft = 38,
    kEffectTop = 40,
    kConfigLeft = 42,
    kConfigTop = 44,
    kEffectWidth = 46,
    kEffectHeight = 48,
};

struct EffectSettings {
    std::array<std::uint8_t, kSettingsBytes> bytes{};

    [[nodiscard]] std::uint32_t Colour(int set, int entry) const noexcept;
    void SetColour(int set, int entry, std::uint32_t colour) noexcept;
    [[nodiscard]] std::uint16_t Word(std::size_t offset) const noexcept;
    void SetWord(std::size_t offset, std::uint16_t value) noexcept;
    [[nodiscard]] std::uint8_t Byte(std::size_t offset) const noexcept { return bytes[offset]; }
    void SetByte(std::size_t offset, std::uint8_t value) noexcept { bytes[offset] = value; }
};

// The defaults FlarixInit starts from.
[[nodiscard]] EffectSettings DefaultSettings() noexcept;
// Bytes 32..37 into their ranges: fade 1..70, decays <= 4, age 1..20,
// line height <= 64, width shift <= 4.
void ClampSettings(EffectSettings &settings) noexcept;
// drawer + "/" (not after ':' or '/' or for an empty drawer) + file, cut to
// fit the path buffer.
[[nodiscard]] std::string JoinSettingsPath(std::string_view drawer, std::string_view file);
// Reads up to 52 bytes of the file over the record; the bytes read (0 when
// the file cannot be opened, and, with a message, when it is no plain file:
// a FIFO there is not waited on). Clamps nothing.
std::size_t ReadSettingsFile(std::string_view path, EffectSettings &settings) noexcept;
// Writes the 52 bytes as a new file; false when it cannot be written.
[[nodiscard]] bool WriteSettingsFile(std::string_view path, const EffectSettings &settings) noexcept;

// Slider levels: the level a setting shows and the setting a level gives.
enum class Slider { FadeSpeed, LineHeight, LineDecay, WidthShift, PeakDecay, MaxAge };
[[nodiscard]] std::int16_t SliderLevel(const EffectSettings &settings, Slider slider) noexcept;
void ApplySliderLevel(EffectSettings &settings, Slider slider, std::int16_t level) noexcept;

} // namespace flarix
