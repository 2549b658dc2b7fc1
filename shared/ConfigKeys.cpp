/*
 * Keeps one table row per configuration key and the functions that read and write the text by it.
 * A reader passes the file's bytes through ConfigPrepareText, then asks for one key at a time:
 * ConfigFindValue locates the piece, and the typed readers convert it or return the caller's
 * default. Each lookup scans from the start, so lookups may come in any order. Writers append to
 * the caller's string, the header first, then each section title ahead of its keys' lines. No file
 * or settings record is touched here; a row only names the member or flag bit where its value
 * belongs.
 */
#include "shared/ConfigKeys.h"

#include <cassert>
#include <charconv>
#include <limits>

namespace {

using K = ConfigKey;
using S = ConfigSection;
using R = SettingsRecord;
using F = SettingsFlags;
using T = SettingsTexts;

// The braces fill ConfigKeyInfo by position, here and in Bool, Flag and Text, so a member added to
// or moved in that struct must be matched in each list. Several neighbours are int32_t, and
// swapping those would still compile.
constexpr ConfigKeyInfo Number(K key, std::string_view name, S section, int32_t R::*field,
                               int32_t missing, int32_t minimum, int32_t maximum,
                               std::string_view comment = {})
{
    return {key, name, ConfigKind::Number, section, missing, minimum, maximum, {}, 0, comment,
            kSettingsBoth, field, 0, nullptr, 0};
}

// The range and default are file values: with the offset, -26 in the file is 0 in the record, 0 is
// 26 and 25 is 51.
constexpr ConfigKeyInfo Band(K key, std::string_view name, int32_t R::*field)
{
    ConfigKeyInfo info = Number(key, name, S::DspSettings, field, 0, -26, 25);
    info.storedOffset = kConfigEqOffset;
    return info;
}

// For booleans with a record field of their own. ConfigReadBool takes no range, so the limits 0
// and 1 do not affect reading.
constexpr ConfigKeyInfo Bool(K key, std::string_view name, S section, int32_t R::*field, bool missing,
                             std::string_view comment = {})
{
    return {key, name, ConfigKind::Boolean, section, missing ? 1 : 0, 0, 1, {}, 0, comment,
            kSettingsBoth, field, 0, nullptr, 0};
}

// The value is a bit, so field stays null and flag holds the mask; code that walks the table must
// test field before using it.
constexpr ConfigKeyInfo Flag(K key, std::string_view name, S section, int32_t flag, bool missing,
                             uint8_t programs = kSettingsBoth)
{
    return {key, name, ConfigKind::Boolean, section, missing ? 1 : 0, 0, 1, {}, 0, {},
            programs, nullptr, flag, nullptr, 0};
}

// The capacity counts the closing NUL, so 128 leaves 127 characters. There is no comment parameter
// because AppendLine puts a blank before the ';' and ConfigReadString keeps trailing blanks: a
// commented text would read back one blank longer.
constexpr ConfigKeyInfo Text(K key, std::string_view name, S section, std::string T::*field,
                             std::string_view value, std::size_t capacity)
{
    return {key, name, ConfigKind::Text, section, 0, 0, 0, value, capacity, {},
            kSettingsBoth, nullptr, 0, field, 0};
}

// Equal to kConfigFindUnset, so a Find window key that is missing, or larger than this in the
// file, reads as not set.
constexpr int32_t kWinMax = 65535;

} // namespace

// Rows follow the order of ConfigKey, because ConfigKeyInfoOf uses the key as the index. A surplus
// row does not compile, but a forgotten one leaves a zeroed row at the end. Order matters to the
// readers too: a key matches any piece that begins with it, so Repeat must be written ahead of
// RepeatTrack, or a search for Repeat would stop at the RepeatTrack line.
const std::array<ConfigKeyInfo, kConfigKeyCount> kConfigKeys = {{
    Number(K::MainWinX, "MainWinX", S::WindowPositions, &R::MainWinX, 100, 0, kWinMax),
    Number(K::MainWinY, "MainWinY", S::WindowPositions, &R::MainWinY, 100, 0, kWinMax),
    Number(K::EQWinX, "EQWinX", S::WindowPositions, &R::EQWinX, 100, 0, kWinMax),
    Number(K::EQWinY, "EQWinY", S::WindowPositions, &R::EQWinY, 216, 0, kWinMax),
    Number(K::PLWinX, "PLWinX", S::WindowPositions, &R::PLWinX, 375, 0, kWinMax),
    Number(K::PLWinY, "PLWinY", S::WindowPositions, &R::PLWinY, 100, 0, kWinMax),
    Number(K::PLWinW, "PLWinW", S::WindowPositions, &R::PLWinW, 275, 0, kWinMax),
    Number(K::PLWinH, "PLWinH", S::WindowPositions, &R::PLWinH, 232, 0, kWinMax),
    Number(K::PLWinR, "PLWinR", S::WindowPositions, &R::PLWinR, 1, 1, 2),
    Number(K::InfoWinX, "InfoWinX", S::WindowPositions, &R::InfoWinX, 100, 0, kWinMax),
    Number(K::InfoWinY, "InfoWinY", S::WindowPositions, &R::InfoWinY, 100, 0, kWinMax),
    Number(K::InfoWinW, "InfoWinW", S::WindowPositions, &R::InfoWinW, 100, 0, kWinMax),
    Number(K::InfoWinH, "InfoWinH", S::WindowPositions, &R::InfoWinH, 100, 0, kWinMax),
    Number(K::FindWinX, "FindWinX", S::WindowPositions, &R::FindWinX, kWinMax, 0, kWinMax),
    Number(K::FindWinY, "FindWinY", S::WindowPositions, &R::FindWinY, kWinMax, 0, kWinMax),
    Number(K::FindWinW, "FindWinW", S::WindowPositions, &R::FindWinW, kWinMax, 0, kWinMax),
    Number(K::FindWinH, "FindWinH", S::WindowPositions, &R::FindWinH, kWinMax, 0, kWinMax),
    Flag(K::ShowEQ, "ShowEQ", S::WindowPositions, F::ShowEQ, true),
    Flag(K::ShowPL, "ShowPL", S::WindowPositions, F::ShowPL, true),
    Flag(K::ShowTE, "ShowTE", S::WindowPositions, F::ShowTE, false),
    Flag(K::ShowFI, "ShowFI", S::WindowPositions, F::ShowFI, false),
    Flag(K::Backdrop, "Backdrop", S::WindowPositions, F::Backdrop, false),
    Flag(K::FixedPos, "FixedPos", S::WindowPositions, F::FixedPos, false),
    Flag(K::StayTop, "StayTop", S::WindowPositions, F::StayTop, false, kSettingsPlayer),
    Flag(K::SystemBoxes, "SystemBoxes", S::WindowPositions, F::SystemBoxes, false, kSettingsPlayer),

    Bool(K::MultipleInstances, "MultipleInstances", S::ProgramOptions, &R::MultipleInstances, false),
    Bool(K::SkinDisplay, "SkinDisplay", S::ProgramOptions, &R::SkinDisplay, true),
    Bool(K::SkinSysFont, "SkinSysFont", S::ProgramOptions, &R::SkinSysFont, false,
         "Use system font for track info field"),
    Bool(K::ReActionAISS, "ReActionAISS", S::ProgramOptions, &R::ReActionAISS, true,
         "Use AISS for more buttons"),
    Text(K::SkinName, "SkinName", S::ProgramOptions, &T::SkinName, kBaseSkinName, 128),
    Bool(K::LimitVolume, "LimitVolume", S::ProgramOptions, &R::LimitVolume, false),
    Number(K::AHIUnit, "AHIUnit", S::ProgramOptions, &R::AHIUnit, 0, 0, 3,
           "AHI Unit 0..3 (Music Unit not supported!)"),
    Bool(K::KeepAHIOpen, "KeepAHIOpen", S::ProgramOptions, &R::KeepAHIOpen, true),
    Bool(K::SwapAHIChannels, "SwapAHIChannels", S::ProgramOptions, &R::SwapAHIChannels, false),
    Flag(K::Repeat, "Repeat", S::ProgramOptions, F::Repeat, false),
    Flag(K::RepeatTrack, "RepeatTrack", S::ProgramOptions, F::RepeatTrack, false),
    Flag(K::Shuffle, "Shuffle", S::ProgramOptions, F::Shuffle, false),
    Flag(K::ShowRemain, "ShowRemain", S::ProgramOptions, F::ShowRemain, false),
    Number(K::ListSaveFormat, "ListSaveFormat", S::ProgramOptions, &R::ListSaveFormat, 2, 0, 2,
           "0=Compatible, 1=Including time, 2=Including full name and time"),
    Number(K::ListScanMethod, "ListScanMethod", S::ProgramOptions, &R::ListScanMethod, 0, 0, 3,
           "0=No scan, 1=Scan time on demand, 2=Scan time in background, 3=Scan time and tag"),
    Number(K::MpegEngine, "MpegEngine", S::ProgramOptions, &R::MpegEngine, 1, 0, 1,
           "0=mpega.library, 1=internal-tarn"),

    Bool(K::LoadTagInfo, "LoadTagInfo", S::FileLoadingOptions, &R::LoadTagInfo, true),
    Bool(K::FileAutoPlay, "FileAutoPlay", S::FileLoadingOptions, &R::FileAutoPlay, false),
    Bool(K::ListAutoPlay, "ListAutoPlay", S::FileLoadingOptions, &R::ListAutoPlay, false),
    Bool(K::DblClickPlay, "DblClickPlay", S::FileLoadingOptions, &R::DblClickPlay, true,
         "DoubleClick in playlist means PLAY, not just OPEN"),

    Number(K::LoadBuf, "LoadBuf", S::BufferSizes, &R::LoadBuf, 3, 0, 5,
           "0=16K, 1=32K, 2=64K, 3=128K, 4=256K, 5=FILE"),
    Number(K::PlayBuf, "PlayBuf", S::BufferSizes, &R::PlayBuf, 3, 0, 6,
           "0=1/20s, 1=1/10s, 2=1/5s, 3=1/2s, 4=1s, 5=2s, 6=5s"),
    Bool(K::AsyncIO, "AsyncIO", S::BufferSizes, &R::AsyncIO, false),

    Number(K::MainPriority, "MainPriority", S::TaskPriorities, &R::MainPriority, 5, -25, 25),
    Number(K::PlayPriority, "PlayPriority", S::TaskPriorities, &R::PlayPriority, 7, -25, 25),
    Number(K::VisPriority, "VisPriority", S::TaskPriorities, &R::VisPriority, 10, -25, 25),

    Number(K::VisMode, "VisMode", S::Visualisation, &R::VisMode, 1, 0, 4,
           "0=Off, 1=Anims only, 2=Level, 3=Spectrum, 4=SpecPeak"),
    Number(K::VisSpeed, "VisSpeed", S::Visualisation, &R::VisSpeed, 1, 1, 2, "1=Normal, 2=Fast"),
    Number(K::VisResolution, "VisResolution", S::Visualisation, &R::VisResolution, 0, 0, 2,
           "0=Low, 1=Medium, 2=High"),
    Number(K::VisColorMode, "VisColorMode", S::Visualisation, &R::VisColorMode, 1, 0, 1, "0=Fire, 1=Normal"),
    Bool(K::VisKeep, "VisKeep", S::Visualisation, &R::VisKeep, true, "Keep vis running while Plugin is running?"),
    Bool(K::VisFreeze, "VisFreeze", S::Visualisation, &R::VisFreeze, true, "Freeze visualisation during pause?"),

    Number(K::Volume, "Volume", S::DspSettings, &R::Volume, 21, 0, 25, "0=Muted ... 21=0dB ... 25=6dB"),
    Number(K::Panning, "Panning", S::DspSettings, &R::Panning, 13, 0, 26, "0=Left ... 13=Center ... 26=Right"),
    Flag(K::EqOn, "EqOn", S::DspSettings, F::EqOn, false),
    Band(K::EqPre, "EqPre", &R::EqPre),
    Band(K::Eq060, "Eq060", &R::Eq060),
    Band(K::Eq170, "Eq170", &R::Eq170),
    Band(K::Eq310, "Eq310", &R::Eq310),
    Band(K::Eq600, "Eq600", &R::Eq600),
    Band(K::Eq1k0, "Eq1k0", &R::Eq1k0),
    Band(K::Eq3k0, "Eq3k0", &R::Eq3k0),
    Band(K::Eq6k0, "Eq6k0", &R::Eq6k0),
    Band(K::Eq12k, "Eq12k", &R::Eq12k),
    Band(K::Eq14k, "Eq14k", &R::Eq14k),
    Band(K::Eq16k, "Eq16k", &R::Eq16k),

    Text(K::SkinPath, "SkinPath", S::Paths, &T::SkinPath, kDefaultSkinPath, 1024),
    Text(K::PluginPath, "PluginPath", S::Paths, &T::PluginPath, kDefaultPluginPath, 1024),
    Text(K::FilePath, "FilePath", S::Paths, &T::FilePath, kDefaultFilePath, 1024),
    Text(K::RecPath, "RecPath", S::Paths, &T::RecPath, kDefaultRecPath, 1024),
    Text(K::FilePattern, "FilePattern", S::Paths, &T::FilePattern, kDefaultPatternName, 256),
}};

const ConfigKeyInfo &ConfigKeyInfoOf(ConfigKey key) noexcept
{
    const ConfigKeyInfo &info = kConfigKeys[static_cast<std::size_t>(key)];
    // Catches a row out of step with the enum; builds with NDEBUG drop this test.
    assert(info.key == key);
    return info;
}

std::string_view ConfigSectionTitle(ConfigSection section) noexcept
{
    // Without a default label, compilers that warn about unhandled enumerators can point at a
    // section that has no title.
    switch (section) {
    case ConfigSection::WindowPositions: return "[Window Positions]";
    case ConfigSection::ProgramOptions: return "[Program Options]";
    case ConfigSection::FileLoadingOptions: return "[File Loading Options]";
    case ConfigSection::BufferSizes: return "[Buffer Sizes]";
    case ConfigSection::TaskPriorities: return "[Task Priorities]";
    case ConfigSection::Visualisation: return "[Visualisation]";
    case ConfigSection::DspSettings: return "[DSP Settings]";
    case ConfigSection::Paths: return "[Paths]";
    }
    return {};
}

// Band is the one helper that sets an offset, so a nonzero offset marks the equaliser values.
// EqPre counts as one; EqOn, a Flag, does not.
bool ConfigIsEqualiserKey(ConfigKey key) noexcept
{
    return ConfigKeyInfoOf(key).storedOffset != 0;
}

// A range test over the enum: the four FindWin keys must stay neighbours, with X first and H last,
// and a key inserted between them would count as one of them.
bool ConfigIsFindWindowKey(ConfigKey key) noexcept
{
    return key >= ConfigKey::FindWinX && key <= ConfigKey::FindWinH;
}

// --- Reading --------------------------------------------------------------

namespace {

// Changes only A to Z, whatever the locale, and leaves bytes above 127 alone.
char LowerAscii(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// An empty prefix matches everything, which is why ConfigFindValue turns away an empty key first.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) noexcept
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (LowerAscii(text[i]) != LowerAscii(prefix[i]))
            return false;
    }
    return true;
}

std::string_view SkipBlanksAndTabs(std::string_view value) noexcept
{
    std::size_t i = 0;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t'))
        ++i;
    return value.substr(i);
}

} // namespace

// substr shortens the count to what is there, so empty or short input compares unequal instead of
// being read past its end.
bool ConfigHasHeader(std::string_view bytes) noexcept
{
    return bytes.substr(0, kConfigHeader.size()) == kConfigHeader;
}

// Bytes are replaced one for one, so offsets stay the same. Keep the returned string alive while
// using results of ConfigFindValue, which point into it.
std::string ConfigPrepareText(std::string_view bytes)
{
    std::string text(bytes);
    for (char &c : text) {
        if (c == '\n' || c == '\r' || c == ';')
            c = '\0';
    }
    return text;
}

// For "Volume = 21 ; [0=Muted]" the prepared pieces are "Volume = 21 " and " [0=Muted]"; Volume
// matches the first and yields " 21 ". The second begins with a blank, so a written comment is
// never taken for a key.
std::optional<std::string_view> ConfigFindValue(std::string_view text, std::string_view key) noexcept
{
    if (key.empty())
        return std::nullopt;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\0', start);
        // The last piece may end with the text instead of a NUL.
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view piece = text.substr(start, end - start);
        if (StartsWithNoCase(piece, key)) {
            // The first matching piece decides, with or without its '='.
            std::size_t equals = piece.substr(0, kConfigEqualsWindow).find('=');
            if (equals == std::string_view::npos)
                return std::nullopt;
            return piece.substr(equals + 1);
        }
        // After the last piece this lies beyond the size and ends the loop. A CR LF pair only adds
        // an empty piece, which no key matches.
        start = end + 1;
    }
    return std::nullopt;
}

// With a range of 0 to 25, "99" gives 25 and "-3" gives 0, while "abc" or a lone "-" gives the
// fallback. Text after the digits is ignored, so "12x" gives 12.
int32_t ConfigReadNumber(std::string_view text, std::string_view key, int32_t fallback,
                         int32_t minimum, int32_t maximum) noexcept
{
    std::optional<std::string_view> found = ConfigFindValue(text, key);
    if (!found)
        return fallback;
    std::string_view value = SkipBlanksAndTabs(*found);
    bool negative = false;
    std::size_t i = 0;
    if (i < value.size() && (value[i] == '+' || value[i] == '-')) {
        negative = value[i] == '-';
        ++i;
    }
    if (i >= value.size() || value[i] < '0' || value[i] > '9')
        return fallback;
    // Saturate rather than wrap: a huge number is simply out of range.
    int64_t number = 0;
    // This bound is above every int32_t, so a number that stops growing here is still out of
    // range. The last step from below it reaches about 1.1e13, far within int64_t.
    constexpr int64_t kLimit = int64_t{1} << 40;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        if (number < kLimit)
            number = number * 10 + (value[i] - '0');
    }
    if (negative)
        number = -number;
    if (number < minimum)
        number = minimum;
    if (number > maximum)
        number = maximum;
    return static_cast<int32_t>(number);
}

// Only the two words count: "1" or "yes" gives the fallback. That is returned unchanged, so it
// need not be 0 or 1.
int32_t ConfigReadBool(std::string_view text, std::string_view key, int32_t fallback) noexcept
{
    std::optional<std::string_view> found = ConfigFindValue(text, key);
    if (!found)
        return fallback;
    std::string_view value = SkipBlanksAndTabs(*found);
    // With no blank or tab this is npos, and substr takes the whole value.
    std::size_t end = value.find_first_of(" \t");
    std::string_view word = value.substr(0, end);
    if (StartsWithNoCase(word, "TRUE"))
        return 1;
    if (StartsWithNoCase(word, "FALSE"))
        return 0;
    return fallback;
}

std::string ConfigReadString(std::string_view text, std::string_view key,
                             std::string_view fallback, std::size_t capacity)
{
    // The default is cut to this limit too. The test for 0 matters because an unsigned 0 - 1 would
    // wrap to a huge limit.
    std::size_t limit = capacity > 0 ? capacity - 1 : 0;
    std::optional<std::string_view> found = ConfigFindValue(text, key);
    if (!found)
        return std::string(fallback.substr(0, limit));
    std::string_view value = *found;
    std::size_t i = 0;
    while (i < value.size() && value[i] == ' ')
        ++i;
    value = value.substr(i);
    // The length 3 is needed: a view made from the literal alone would stop at its leading NUL and
    // be empty. If nothing is found, end is npos and the limit decides.
    std::size_t end = value.find_first_of(std::string_view("\0\r\n", 3));
    return std::string(value.substr(0, std::min(end, limit)));
}

// --- Writing --------------------------------------------------------------

std::string ConfigCleanText(std::string_view text)
{
    std::string clean;
    clean.reserve(text.size());
    for (char c : text) {
        // NUL goes as well, since ConfigFindValue ends a piece there. Characters are dropped, not
        // escaped: "a;b" becomes "ab".
        if (c != ';' && c != '\r' && c != '\n' && c != '\0')
            clean += c;
    }
    return clean;
}

// Call this on an empty string, as ConfigHasHeader compares from the first byte.
void ConfigAppendHeader(std::string &out)
{
    out += kConfigHeader;
    out += '\n';
}

void ConfigAppendSection(std::string &out, ConfigSection section)
{
    out += '\n';
    out += ConfigSectionTitle(section);
    out += '\n';
}

namespace {

// The ';' also ends the value for the readers. A table comment must hold no ';', CR or LF itself,
// or its remainder would become a piece that could begin with a key.
void AppendLine(std::string &out, const ConfigKeyInfo &info, std::string_view value)
{
    out += info.name;
    out += " = ";
    out += value;
    if (!info.comment.empty()) {
        out += " ; [";
        out += info.comment;
        out += ']';
    }
    out += '\n';
}

} // namespace

void ConfigAppendNumber(std::string &out, const ConfigKeyInfo &info, int32_t value)
{
    // The longest value, -2147483648, takes 11 characters, so to_chars has room and its error code
    // needs no test. It writes no NUL, hence the length from the pointer.
    char digits[16];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    AppendLine(out, info, std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void ConfigAppendBool(std::string &out, const ConfigKeyInfo &info, bool value)
{
    AppendLine(out, info, value ? "TRUE" : "FALSE");
}

void ConfigAppendText(std::string &out, const ConfigKeyInfo &info, std::string_view text)
{
    // Written in full: info.capacity does not shorten the text here.
    AppendLine(out, info, ConfigCleanText(text));
}

// As unsigned, -1 is 4294967295 and becomes 65535, as does 70000; 65534 stays.
int32_t ConfigFindWindowValue(int32_t value) noexcept
{
    if (static_cast<uint32_t>(value) >= kConfigFindUnset)
        return static_cast<int32_t>(kConfigFindUnset);
    return value;
}
