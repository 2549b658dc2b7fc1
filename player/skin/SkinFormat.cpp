/*
 * Turns the text of a skin's three configuration files into colours and window outlines, and
 * builds the starting colours and button rectangles. One colour file is scanned number by number;
 * the other is cut into lines and searched by key. Outlines are read from a private copy of the
 * text in which NUL marks the end of a line. ReadPlEditColours and ReadSkinRegions find the
 * section, then leave the values to ReadSkinColour and ReadSkinPointList. No state is kept between
 * calls.
 */
#include "player/skin/SkinFormat.h"
#include "player/core/Helpers.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace skin {

namespace {

constexpr std::size_t kScanLimit = 80;
constexpr std::size_t kLineChars = 255;

constexpr std::array<Rgb, kAnalyserColours> kDefaultAnalyser = {{
    {0, 0, 0},       {24, 33, 41},    {239, 49, 16},   {206, 41, 16},   {214, 90, 0},
    {214, 90, 0},    {214, 115, 0},   {198, 123, 8},   {222, 165, 24},  {214, 181, 33},
    {189, 222, 41},  {148, 222, 33},  {41, 206, 16},   {41, 206, 16},   {57, 181, 16},
    {49, 156, 8},    {41, 148, 0},    {24, 132, 8},    {255, 255, 255}, {214, 214, 222},
    {181, 189, 189}, {160, 170, 175}, {148, 156, 165}, {150, 150, 150},
}};

bool IsDigit(char c) noexcept
{
    return c >= '0' && c <= '9';
}
bool IsAlnum(char c) noexcept
{
    // The cast matters for bytes above 127: a negative char passed to isalnum is undefined
    // behaviour.
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}
bool SameNoCase(std::string_view a, std::string_view b) noexcept
{
    // The sizes are compared first, because std::equal is given no end for b and would run past a
    // shorter one.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Lines as a 256-byte fgets reads them: up to and including '\n', at most
// 255 characters.
struct LineReader {
    std::string_view text;
    std::size_t pos;
    bool Next(std::string_view &line) noexcept
    {
        if (pos >= text.size())
            return false;
        std::size_t end = pos;
        // A line of 300 characters comes out as 255 and then 45, and the callers treat the second
        // piece as a line of its own.
        while (end < text.size() && end - pos < kLineChars && text[end] != '\n')
            ++end;
        if (end < text.size() && end - pos < kLineChars && text[end] == '\n')
            ++end;
        line = text.substr(pos, end - pos);
        pos = end;
        return true;
    }
};

// Case-insensitive search over the whole buffer, NULs included.
std::size_t FindNoCase(std::span<const char> text, std::size_t from, std::string_view key) noexcept
{
    if (key.empty() || text.size() < key.size())
        return std::string_view::npos;
    // Adding the key length to i, rather than subtracting it from the size, keeps a start beyond
    // the end from wrapping around: the loop simply does not run.
    for (std::size_t i = from; i + key.size() <= text.size(); ++i)
        if (SameNoCase(std::string_view(text.data() + i, key.size()), key))
            return i;
    return std::string_view::npos;
}

} // namespace

SkinColours DefaultSkinColours() noexcept
{
    SkinColours colours;
    colours.analyser = kDefaultAnalyser;
    return colours;
}

SkinHitRects MakeSkinHitRects() noexcept
{
    SkinHitRects rects;
    for (int i = 0; i < kSkinButtons; ++i) {
        // Play sits at 39, 88 and measures 23 by 18, so its rectangle is 39, 88, 62, 106.
        const SkinButton &b = kSkinButtonTable[i];
        rects[i] = {b.x, b.y, std::uint16_t(b.x + b.width), std::uint16_t(b.y + b.height), 0};
    }
    return rects;
}

void ReadVisColours(std::string_view text, std::array<Rgb, kAnalyserColours> &colours) noexcept
{
    std::size_t pos = 0;
    // Past the end every read is "not a digit", as a read at end of file is.
    const auto at = [&](std::size_t i) { return i < text.size() ? text[i] : '\0'; };
    for (Rgb &colour : colours) {
        for (std::uint8_t &component : colour) {
            std::size_t skipped = 0;
            // Line ends count as separators here, so a line with fewer than three numbers takes
            // the missing ones from the next line.
            while (skipped < kScanLimit && !IsDigit(at(pos))) {
                ++pos;
                ++skipped;
            }
            // "300" goes 3, 30, 44. Masking at each step gives the same low byte as masking once
            // at the end, and no run of digits can overflow.
            unsigned value = 0; // mod 256 all along: the low byte of any length
            for (std::size_t n = 0; n < kScanLimit && IsDigit(at(pos)); ++n, ++pos)
                value = (value * 10 + unsigned(at(pos) - '0')) & 0xFF;
            component = std::uint8_t(value);
        }
        // Stopping at '\r' leaves the '\n' of a CR LF pair to the next colour's skip. After 80
        // characters without a line end, the next colour starts in the middle of the line.
        for (std::size_t n = 0; n < kScanLimit; ++n) {
            const char c = at(pos++);
            if (c == '\n' || c == '\r')
                break;
        }
    }
}

std::uint32_t ReadSkinColour(std::string_view text, std::size_t pos, std::string_view key,
                             std::uint32_t fallback) noexcept
{
    if (pos > text.size())
        return fallback;
    LineReader lines{text, pos};
    std::string_view line;
    while (lines.Next(line)) {
        std::size_t i = 0;
        while (i < line.size() && !IsAlnum(line[i]))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && IsAlnum(line[i]))
            ++i;
        // The whole word has to match, so a "NormalBG" line does not answer a search for "Normal".
        if (!SameNoCase(line.substr(start, i - start), key))
            continue;
        while (i < line.size() && HexDigitValue(line[i]) < 0)
            ++i;
        // "Normal=#00FF00" gives 0x00FF00. With more than eight digits the earlier ones are
        // shifted out and the last eight remain.
        std::uint32_t value = 0;
        for (; i < line.size() && HexDigitValue(line[i]) >= 0; ++i)
            value = (value << 4) | std::uint32_t(HexDigitValue(line[i]));
        return value;
    }
    return fallback;
}

void ReadPlEditColours(std::string_view text, SkinColours &colours) noexcept
{
    LineReader lines{text, 0};
    std::string_view line;
    while (lines.Next(line)) {
        // Only what stands between brackets is collected, so text before or after the section name
        // on its line does no harm.
        std::string name;
        bool inside = false;
        for (char c : line) {
            if (c == '[')
                inside = true;
            else if (c == ']')
                inside = false;
            else if (inside)
                name += c;
        }
        if (!SameNoCase(name, "Text"))
            continue;
        // The reader already stands at the line after the header. All four searches start from
        // there, so the keys may come in any order.
        const std::size_t after = lines.pos;
        colours.normal = ReadSkinColour(text, after, "Normal", 0x00FF00);
        colours.current = ReadSkinColour(text, after, "Current", 0xFFFFFF);
        colours.normalBg = ReadSkinColour(text, after, "NormalBG", 0x000000);
        colours.selectedBg = ReadSkinColour(text, after, "SelectedBG", 0x000080);
        return;
    }
}

bool ReadSkinPointList(std::span<const char> text, std::string_view key, std::vector<std::int16_t> &values,
                       std::size_t limit) noexcept
{
    std::size_t i = FindNoCase(text, 0, key);
    // A missing key, like a missing '=' below, is not a failure: values stays as it was and the
    // result is true.
    if (i == std::string_view::npos)
        return true;
    const auto at = [&](std::size_t n) { return n < text.size() ? text[n] : '\0'; };
    i += key.size();
    while (at(i) != '\0' && at(i) != '=')
        ++i;
    if (at(i) != '=')
        return true;
    ++i;
    const auto blankOrComma = [](char c) { return c == ' ' || c == '\t' || c == ','; };
    while (at(i) == ' ' || at(i) == '\t')
        ++i;
    try {
        for (;;) {
            // A field that is no number stores 0 and is passed over.
            long value = 0;
            bool negative = false;
            std::size_t j = i;
            if (at(j) == '-' || at(j) == '+')
                negative = at(j++) == '-';
            // Stopping once the value exceeds 32768 keeps a long digit run from overflowing, and
            // the clamp still sees that it is too large: "40000" stores 32767 and "-40000" stores
            // -32768.
            while (IsDigit(at(j)) && value <= 32768)
                value = value * 10 + (at(j++) - '0');
            value = negative ? -value : value;
            value = std::clamp(value, -32768L, 32767L);
            if (values.size() >= limit)
                return false;
            values.push_back(std::int16_t(value));
            // Skips from the start of the field, not from the last digit read, so whatever follows
            // the number goes with it: "12abc" stores 12 once.
            while (at(i) != '\0' && !blankOrComma(at(i)))
                ++i;
            if (at(i) == '\0')
                return true;
            while (blankOrComma(at(i)))
                ++i;
            if (at(i) == '\0')
                return true;
        }
    } catch (...) {
        return false;
    }
}

void ReadSkinRegions(std::string_view text, SkinRegions &regions) noexcept
{
    // Cleared before anything can fail, so running out of memory for the copy leaves both windows
    // without polygons, not with those of the previous skin.
    regions = {};
    // Line ends and comments become NUL, so that every search stops at a
    // line's end while the text keeps its length.
    std::vector<char> prepared;
    try {
        prepared.assign(text.begin(), text.end());
    } catch (...) {
        return;
    }
    bool comment = false;
    for (char &c : prepared) {
        // The line end is tested before the comment flag, because it is what ends a comment.
        if (c == '\n' || c == '\r') {
            c = '\0';
            comment = false;
        } else if (c == ';' || comment) {
            c = '\0';
            comment = true;
        }
    }
    const std::span<const char> all(prepared);
    const auto readSection = [&](std::string_view section, SkinRegion &region) {
        const std::size_t at = FindNoCase(all, 0, section);
        if (at == std::string_view::npos)
            return true;
        // Both keys are looked up from the section header onwards, so PointList may stand before
        // NumPoints.
        const std::span<const char> rest = all.subspan(at);
        if (!ReadSkinPointList(rest, "NumPoints", region.numPoints, kRegionPointLimit) ||
            !ReadSkinPointList(rest, "PointList", region.pointList, 2 * kRegionPointLimit))
            return false;
        // The cast cannot lose anything: kRegionPointLimit, 16384, fits a signed 16-bit count.
        region.count = std::int16_t(region.numPoints.size());
        return true;
    };
    // Never a partial outline: a window cut to part of its polygons shows
    // a wrong picture, a rectangle at least the whole one.
    if (!readSection("[Normal]", regions.main) || !readSection("[Equalizer]", regions.equalizer))
        regions = {};
}

} // namespace skin
