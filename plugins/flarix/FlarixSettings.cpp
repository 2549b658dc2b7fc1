// The settings record, its file and the slider mappings.
#include "plugins/flarix/FlarixSettings.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/dos/Dos.h"

namespace flarix {

std::uint32_t EffectSettings::Colour(int set, int entry) const noexcept
{
    const std::size_t at = std::size_t(set * 16 + entry * 4);
    return std::uint32_t(bytes[at]) << 24 | std::uint32_t(bytes[at + 1]) << 16 | std::uint32_t(bytes[at + 2]) << 8 |
           bytes[at + 3];
}

void EffectSettings::SetColour(int set, int entry, std::uint32_t colour) noexcept
{
    const std::size_t at = std::size_t(set * 16 + entry * 4);
    bytes[at] = std::uint8_t(colour >> 24);
    bytes[at + 1] = std::uint8_t(colour >> 16);
    bytes[at + 2] = std::uint8_t(colour >> 8);
    bytes[at + 3] = std::uint8_t(colour);
}

// High byte first, like the colours: 300 is held as 0x01, 0x2C. The offset must leave room for two
// bytes.
std::uint16_t EffectSettings::Word(std::size_t offset) const noexcept
{
    return std::uint16_t(bytes[offset] << 8 | bytes[offset + 1]);
}

void EffectSettings::SetWord(std::size_t offset, std::uint16_t value) noexcept
{
    bytes[offset] = std::uint8_t(value >> 8);
    bytes[offset + 1] = std::uint8_t(value);
}

EffectSettings DefaultSettings() noexcept
{
    EffectSettings s;
    // Entries follow the corner order of BuildColorGradient. Opposite corners match, so lines run
    // from yellow to cyan near the middle of the picture and the other way round at its outer
    // edges.
    const std::uint32_t lines[4] = {0x0000FFFF, 0x00FFFF00, 0x00FFFF00, 0x0000FFFF};
    // The peak field's top row is age 0, so new peaks are white and darken towards black as they
    // age.
    const std::uint32_t peaks[4] = {0, 0, 0x00FFFFFF, 0x00FFFFFF};
    for (int e = 0; e < 4; ++e) {
        s.SetColour(0, e, lines[e]);
        s.SetColour(1, e, peaks[e]);
    }
    s.SetByte(kFadeSpeed, 50);
    s.SetByte(kLineDecay, 3);
    s.SetByte(kPeakDecay, 1);
    s.SetByte(kMaxPeakAge, 10);
    s.SetByte(kLineHeight, 2);
    s.SetByte(kWidthShift, 2);
    s.SetWord(kEffectLeft, 300);
    s.SetWord(kEffectTop, 300);
    s.SetWord(kConfigLeft, 20);
    s.SetWord(kConfigTop, 20);
    s.SetWord(kEffectWidth, 256);
    s.SetWord(kEffectHeight, 128);
    return s;
}

void ClampSettings(EffectSettings &s) noexcept
{
    auto &b = s.bytes;
    // With a speed of 0 drawn pixels would never darken, so 1 is the least.
    b[kFadeSpeed] = std::clamp<std::uint8_t>(b[kFadeSpeed], 1, 70);
    b[kLineDecay] = std::min<std::uint8_t>(b[kLineDecay], 4);
    b[kPeakDecay] = std::min<std::uint8_t>(b[kPeakDecay], 4);
    b[kMaxPeakAge] = std::clamp<std::uint8_t>(b[kMaxPeakAge], 1, 20);
    // A height of 64 is above the highest level, 62, so the whole line is drawn; 0 draws no line
    // at all.
    b[kLineHeight] = std::min<std::uint8_t>(b[kLineHeight], 64);
    // A shift of 4 makes groups of 16 columns, which leaves eight groups in a half.
    b[kWidthShift] = std::min<std::uint8_t>(b[kWidthShift], 4);
}

std::string JoinSettingsPath(std::string_view drawer, std::string_view file)
{
    std::string path(drawer);
    // A separator is added only where one is needed: "PROGDIR:" is joined directly, "Sets" gets a
    // slash, and an empty drawer leaves the file name alone.
    if (!path.empty() && path.back() != ':' && path.back() != '/')
        path += '/';
    path += file;
    if (path.size() > kPathBytes - 1)
        path.resize(kPathBytes - 1);
    return path;
}

// Returns the number of bytes taken over, 0 for a failed open as well as for an empty file. Values
// are copied as they stand; the ranges are the business of ClampSettings.
std::size_t ReadSettingsFile(std::string_view path, EffectSettings &settings) noexcept
{
    // Only its first bytes are read, so any size will do; but a FIFO or a
    // device in its place would hold the program at start.
    dos::SetIoErr(0);
    dos::FileHandle file = dos::OpenInputFile(path, UINT64_MAX);
    if (!file) {
        (void)dos::TellInputRefusal("Flarix", path, dos::IoErr());
        return 0;
    }
    std::array<std::uint8_t, kSettingsBytes> buffer{};
    std::size_t got = 0;
    // One Read may deliver less than was asked for, so it is repeated until the buffer is full,
    // the file ends or an error comes.
    while (got < buffer.size()) {
        const std::int64_t n = dos::Read(file, buffer.data() + got, buffer.size() - got);
        if (n <= 0)
            break;
        got += std::size_t(n);
    }
    dos::Close(file);
    // Only the bytes that were read are copied, so after a short file the remaining settings keep
    // their former values.
    std::copy_n(buffer.begin(), got, settings.bytes.begin());
    return got;
}

bool WriteSettingsFile(std::string_view path, const EffectSettings &settings) noexcept
{
    dos::FileHandle file = dos::Open(path, dos::MODE_NEWFILE);
    if (!file)
        return false;
    const bool written = dos::Write(file, settings.bytes.data(), settings.bytes.size()) == std::int64_t(kSettingsBytes);
    // Close stands first so that it runs even after a short write; the other order would leave the
    // file open. Both must succeed.
    return dos::Close(file) && written;
}

std::int16_t SliderLevel(const EffectSettings &s, Slider slider) noexcept
{
    switch (slider) {
    case Slider::FadeSpeed:
        // Speeds below 5 also show as level 0; the default of 50 shows as 45.
        return std::int16_t(std::max(0, int(s.Byte(kFadeSpeed)) - 5));
    case Slider::LineHeight: {
        // The level of the next power of two at or above the height.
        std::int16_t level = 0;
        // A height of 5 gives level 3, which stands for 8; heights 0 and 1 both give level 0.
        while (level < 6 && (1 << level) < s.Byte(kLineHeight))
            ++level;
        return level;
    }
    case Slider::LineDecay:
        return s.Byte(kLineDecay);
    case Slider::WidthShift:
        return s.Byte(kWidthShift);
    case Slider::PeakDecay:
        return s.Byte(kPeakDecay);
    case Slider::MaxAge:
        return std::int16_t(std::max(0, int(s.Byte(kMaxPeakAge)) - 1));
    }
    return 0;
}

// The reverse of SliderLevel, though not exact for each value: a line height of 5 shows as level 3
// and is stored as 8 once that level is applied.
void ApplySliderLevel(EffectSettings &s, Slider slider, std::int16_t level) noexcept
{
    // Holds the result to a byte, so a level of -6 for the fade speed gives 0 instead of wrapping
    // to 255.
    const auto byte = [&](int value) { return std::uint8_t(std::clamp(value, 0, 255)); };
    switch (slider) {
    case Slider::FadeSpeed:
        s.SetByte(kFadeSpeed, byte(level + 5));
        break;
    case Slider::LineHeight:
        // The level is limited before the shift, as a negative shift count is undefined; level 6
        // gives the greatest height, 64.
        s.SetByte(kLineHeight, byte(1 << std::clamp<int>(level, 0, 6)));
        break;
    case Slider::LineDecay:
        s.SetByte(kLineDecay, byte(level));
        break;
    case Slider::WidthShift:
        s.SetByte(kWidthShift, byte(level));
        break;
    case Slider::PeakDecay:
        s.SetByte(kPeakDecay, byte(level));
        break;
    case Slider::MaxAge:
        s.SetByte(kMaxPeakAge, byte(level + 1));
        break;
    }
}

} // namespace flarix
