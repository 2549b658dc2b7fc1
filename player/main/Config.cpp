/*
 * Holds the settings in the global Config and turns them into text and back. Reading and writing
 * both walk kConfigKeys, whose kind decides whether a key goes to a number field, to a bit in
 * Flags or to a string, so a key needs a place in the lookup tables here before it can be used.
 * Parsing fills copies and hands them over at the end, while formatting first tidies the caller's
 * own record. After a read, the task priorities and the draw rate are set from Config.Current,
 * whatever record was read. The saved playlist position lives in a small file of its own.
 */
#include "player/main/Config.h"

#include "player/decoders/PluginSupport.h"
#include "player/main/ConfigFiles.h"
#include "player/main/HelperTasks.h"
#include "player/core/MainServices.h"
#include "player/main/WindowServices.h"
#include "player/playback/PlayTask.h"
#include "player/playback/NetworkStream.h"
#include "platform/exec/Exec.h"
#include "shared/ConfigKeys.h"

#include <algorithm>
#include <cstdio>
#include <utility>

ConfigState Config;

namespace {

constexpr std::string_view kEnvBase = "ENV:Tarnvale.prefs";
constexpr std::string_view kEnvarcBase = "ENVARC:Tarnvale.prefs";
constexpr std::string_view kWszEnding = ".wsz";

// The group of extensions is left open here, without a closing bracket, so that BuildFilePattern
// can add more of them before kPatternEnd closes it. The end part also matches names that begin
// with "mod." or "Track".
constexpr std::string_view kPatternStart =
    "(#?.(mp3|mp2|ogg|opus|m4a|aac|aiff|8svx|flac|wav|mid|mod|med|octamed|okt|s3m|xm|it|669|"
    "pls|m3u|xspf|rexx";
constexpr std::string_view kPatternEnd = ")|(mod.|Track)#?)";
// Proves that the two fixed parts fit with at least one character to spare, even when no extension
// is added. It also keeps the subtraction in BuildFilePattern from going below zero.
static_assert(kPatternStart.size() + kPatternEnd.size() < kFilePatternCapacity);

// Pairs each text key with its string through a member pointer. ParseConfigText and
// FormatConfigText dereference the result of TextOf untested, so a text key in kConfigKeys without
// a row here would be a null access.
constexpr std::pair<ConfigKey, std::string ConfigTexts::*> kTextKeys[] = {
    {ConfigKey::SkinName, &ConfigTexts::SkinName},
    {ConfigKey::SkinPath, &ConfigTexts::SkinPath},
    {ConfigKey::PluginPath, &ConfigTexts::PluginPath},
    {ConfigKey::FilePath, &ConfigTexts::FilePath},
    {ConfigKey::RecPath, &ConfigTexts::RecPath},
    {ConfigKey::FilePattern, &ConfigTexts::FilePattern},
};

std::string *TextOf(ConfigTexts &t, ConfigKey key) noexcept
{
    for (const auto &[textKey, member] : kTextKeys) {
        if (textKey == key)
            return &(t.*member);
    }
    return nullptr;
}

bool EqualsNoCase(std::string_view a, std::string_view b) noexcept
{
    // The sizes are compared first because std::equal takes no end for b and would read past a
    // shorter one. Only A to Z are folded; other bytes must match exactly.
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

} // namespace

// The record field a number or plain boolean key is stored in; null for
// flag and text keys.
int32_t *ConfigRecordField(ConfigRecord &r, ConfigKey key) noexcept
{
    // There is no default case, so a compiler can warn when a new key is not handled. The parser
    // and the formatter dereference the result untested, so a number key must have a field here.
    switch (key) {
    case ConfigKey::MainWinX: return &r.MainWinX;
    case ConfigKey::MainWinY: return &r.MainWinY;
    case ConfigKey::EQWinX: return &r.EQWinX;
    case ConfigKey::EQWinY: return &r.EQWinY;
    case ConfigKey::PLWinX: return &r.PLWinX;
    case ConfigKey::PLWinY: return &r.PLWinY;
    case ConfigKey::PLWinW: return &r.PLWinW;
    case ConfigKey::PLWinH: return &r.PLWinH;
    case ConfigKey::PLWinR: return &r.PLWinR;
    case ConfigKey::InfoWinX: return &r.InfoWinX;
    case ConfigKey::InfoWinY: return &r.InfoWinY;
    case ConfigKey::InfoWinW: return &r.InfoWinW;
    case ConfigKey::InfoWinH: return &r.InfoWinH;
    case ConfigKey::FindWinX: return &r.FindWinX;
    case ConfigKey::FindWinY: return &r.FindWinY;
    case ConfigKey::FindWinW: return &r.FindWinW;
    case ConfigKey::FindWinH: return &r.FindWinH;
    case ConfigKey::MultipleInstances: return &r.MultipleInstances;
    case ConfigKey::SkinDisplay: return &r.SkinDisplay;
    case ConfigKey::SkinSysFont: return &r.SkinSysFont;
    case ConfigKey::ReActionAISS: return &r.ReActionAISS;
    case ConfigKey::LimitVolume: return &r.LimitVolume;
    case ConfigKey::AHIUnit: return &r.AHIUnit;
    case ConfigKey::KeepAHIOpen: return &r.KeepAHIOpen;
    case ConfigKey::SwapAHIChannels: return &r.SwapAHIChannels;
    case ConfigKey::ListSaveFormat: return &r.ListSaveFormat;
    case ConfigKey::ListScanMethod: return &r.ListScanMethod;
    case ConfigKey::MpegEngine: return &r.MpegEngine;
    case ConfigKey::LoadTagInfo: return &r.LoadTagInfo;
    case ConfigKey::FileAutoPlay: return &r.FileAutoPlay;
    case ConfigKey::ListAutoPlay: return &r.ListAutoPlay;
    case ConfigKey::DblClickPlay: return &r.DblClickPlay;
    case ConfigKey::LoadBuf: return &r.LoadBuf;
    case ConfigKey::PlayBuf: return &r.PlayBuf;
    case ConfigKey::AsyncIO: return &r.AsyncIO;
    case ConfigKey::MainPriority: return &r.MainPriority;
    case ConfigKey::PlayPriority: return &r.PlayPriority;
    case ConfigKey::VisPriority: return &r.VisPriority;
    case ConfigKey::VisMode: return &r.VisMode;
    case ConfigKey::VisSpeed: return &r.VisSpeed;
    case ConfigKey::VisResolution: return &r.VisResolution;
    case ConfigKey::VisColorMode: return &r.VisColorMode;
    case ConfigKey::VisKeep: return &r.VisKeep;
    case ConfigKey::VisFreeze: return &r.VisFreeze;
    case ConfigKey::Volume: return &r.Volume;
    case ConfigKey::Panning: return &r.Panning;
    case ConfigKey::EqPre: return &r.EqPre;
    case ConfigKey::Eq060: return &r.Eq060;
    case ConfigKey::Eq170: return &r.Eq170;
    case ConfigKey::Eq310: return &r.Eq310;
    case ConfigKey::Eq600: return &r.Eq600;
    case ConfigKey::Eq1k0: return &r.Eq1k0;
    case ConfigKey::Eq3k0: return &r.Eq3k0;
    case ConfigKey::Eq6k0: return &r.Eq6k0;
    case ConfigKey::Eq12k: return &r.Eq12k;
    case ConfigKey::Eq14k: return &r.Eq14k;
    case ConfigKey::Eq16k: return &r.Eq16k;
    // The keys from here to EqOn are bits in Flags, found through ConfigRecordFlag; the six after
    // them are strings, found through TextOf.
    case ConfigKey::ShowEQ:
    case ConfigKey::ShowPL:
    case ConfigKey::ShowTE:
    case ConfigKey::ShowFI:
    case ConfigKey::Backdrop:
    case ConfigKey::FixedPos:
    case ConfigKey::StayTop:
    case ConfigKey::Repeat:
    case ConfigKey::RepeatTrack:
    case ConfigKey::Shuffle:
    case ConfigKey::ShowRemain:
    case ConfigKey::EqOn:
    case ConfigKey::SkinName:
    case ConfigKey::SkinPath:
    case ConfigKey::PluginPath:
    case ConfigKey::FilePath:
    case ConfigKey::RecPath:
    case ConfigKey::FilePattern:
        return nullptr;
    }
    return nullptr;
}

namespace {

// The flag keys and their bits.
constexpr std::pair<ConfigKey, int32_t> kFlagKeys[] = {
    {ConfigKey::ShowEQ, ConfigFlags::ShowEQ},   {ConfigKey::ShowPL, ConfigFlags::ShowPL},
    {ConfigKey::ShowTE, ConfigFlags::ShowTE},   {ConfigKey::ShowFI, ConfigFlags::ShowFI},
    {ConfigKey::Backdrop, ConfigFlags::Backdrop}, {ConfigKey::FixedPos, ConfigFlags::FixedPos},
    {ConfigKey::StayTop, ConfigFlags::StayTop}, {ConfigKey::Repeat, ConfigFlags::Repeat},
    {ConfigKey::RepeatTrack, ConfigFlags::RepeatTrack}, {ConfigKey::Shuffle, ConfigFlags::Shuffle},
    {ConfigKey::ShowRemain, ConfigFlags::ShowRemain}, {ConfigKey::EqOn, ConfigFlags::EqOn},
};

} // namespace

int32_t ConfigRecordFlag(ConfigKey key) noexcept
{
    for (const auto &[flagKey, bit] : kFlagKeys) {
        if (flagKey == key)
            return bit;
    }
    // 0 tells the callers that a boolean has a field of its own instead of a bit, so no row of
    // kFlagKeys may carry the value 0.
    return 0;
}

void ResetConfigState() noexcept
{
    Config = ConfigState{};
    // Must follow the assignment, which would otherwise wipe the file names set here.
    SetConfigInstance(0);
}

void SetConfigInstance(int32_t instanceNumber) noexcept
{
    Config.InstanceNumber = instanceNumber;
    // Both names are built again from their bases, so repeated calls do not pile up numbers.
    Config.EnvName = std::string(kEnvBase);
    Config.EnvarcName = std::string(kEnvarcBase);
    // Instance 0 uses the bare names; instance 2 gets "ENV:Tarnvale.prefs2" and
    // "ENVARC:Tarnvale.prefs2".
    if (instanceNumber > 0) {
        Config.EnvName += std::to_string(instanceNumber);
        Config.EnvarcName += std::to_string(instanceNumber);
    }
}

void SetConfigDefaults(ConfigRecord &r) noexcept
{
    // Has to be set before SetDefaultWindowPositions below, which reads it to choose the playlist
    // window's size.
    r.SkinDisplay = 1;
    r.SkinSysFont = 0;
    r.ReActionAISS = 1;
    r.Flags = ConfigFlags::ShowEQ | ConfigFlags::ShowPL;
    SetDefaultWindowPositions(r);
    r.ListAutoPlay = 0;
    r.MainPriority = 5;
    r.PlayPriority = 7;
    r.VisPriority = 10;
    r.VisMode = 4;
    r.Volume = 21;
    r.LoadTagInfo = 1;
    r.MultipleInstances = 0;
    r.LimitVolume = 0;
    r.VisResolution = 0;
    r.VisColorMode = 1;
    r.KeepAHIOpen = 1;
    r.SwapAHIChannels = 0;
    r.ListSaveFormat = 0;
    r.ListScanMethod = 0;
    r.Reserved62 = 0;
    r.MpegEngine = 1;
    r.FileAutoPlay = 0;
    r.VisSpeed = 1;
    r.PlayBuf = 3;
    r.Panning = 13;
    // The offset is the stored form of 0: FormatConfigText subtracts it again, so the preamplifier
    // and all ten bands are written as 0 by default.
    r.EqPre = kConfigEqOffset;
    r.LoadBuf = 3;
    for (int32_t *band : {&r.Eq060, &r.Eq170, &r.Eq310, &r.Eq600, &r.Eq1k0, &r.Eq3k0,
                          &r.Eq6k0, &r.Eq12k, &r.Eq14k, &r.Eq16k})
        *band = kConfigEqOffset;
    r.VisKeep = 1;
    r.DblClickPlay = 1;
    r.VisFreeze = 1;
}

void DefaultPlaylistWindowSize(const ScreenMetrics &s, int32_t &width, int32_t &height) noexcept
{
    // The font's size in 16.16 steps of an 8-pixel font, as the window's
    // layout scales its gadgets.
    int64_t xScale = int64_t{s.FontXSize} * 65535 / 8;
    int64_t yScale = int64_t{s.FontYSize} * 65535 / 8;
    // An 8-pixel font gives a scale of 65535 and so exactly 230 by 89 inside the borders. A font
    // 10 pixels wide gives 81918 and then 287, as both divisions round down.
    width = static_cast<int32_t>(s.BorderRight - 4 + s.BorderLeft + xScale * 230 / 65535);
    height = static_cast<int32_t>(s.BorderBottom - 2 + (s.ScreenFontHeight + 1 + s.BorderTop) +
                                  yScale * 89 / 65535);
}

void SetDefaultWindowPositions(ConfigRecord &r) noexcept
{
    ScreenMetrics screen{};
    // Without a screen to measure, the record keeps the window boxes it had, including those that
    // do not depend on the font.
    if (!GetDefaultScreenMetrics(screen))
        return;
    r.MainWinX = 100;
    r.MainWinY = 100;
    r.EQWinX = 100;
    r.EQWinY = 216;
    r.PLWinX = 375;
    r.PLWinY = 100;
    r.InfoWinX = 120;
    r.InfoWinY = 120;
    r.InfoWinW = 100;
    r.InfoWinH = 100;
    r.PLWinR = 1;
    r.FindWinX = r.FindWinY = r.FindWinW = r.FindWinH = -1;
    // With a skin the size is fixed; without one it follows the borders and fonts of the screen.
    if (r.SkinDisplay) {
        r.PLWinW = 275;
        r.PLWinH = 232;
    } else {
        DefaultPlaylistWindowSize(screen, r.PLWinW, r.PLWinH);
    }
}

bool ParseConfigText(std::string_view bytes, ConfigRecord &record, ConfigTexts &texts) noexcept
{
    // A file without the header is an old raw record; nothing reads those
    // results, so it only counts as "not read".
    if (!ConfigHasHeader(bytes))
        return false;
    const std::string text = ConfigPrepareText(bytes);
    // The work is done on copies, so the caller's record and texts are replaced together at the
    // end. Fields that no key covers keep the caller's values.
    ConfigRecord r = record;
    ConfigTexts t = texts;
    for (const ConfigKeyInfo &info : kConfigKeys) {
        switch (info.kind) {
        case ConfigKind::Number: {
            int32_t value = ConfigReadNumber(text, info.name, info.missing, info.minimum, info.maximum);
            // The file holds equaliser values around 0 and the record holds them shifted by the
            // offset. The shift comes after the read, so the table's minimum and maximum apply to
            // the number as written in the file.
            if (ConfigIsEqualiserKey(info.key))
                value += kConfigEqOffset;
            *ConfigRecordField(r, info.key) = value;
            break;
        }
        case ConfigKind::Boolean: {
            int32_t value = ConfigReadBool(text, info.name, info.missing);
            // A non-zero bit means the key lives in Flags, where setting or clearing it leaves the
            // other bits alone; otherwise the value goes to the key's own field.
            if (int32_t flag = ConfigRecordFlag(info.key))
                r.Flags = value ? (r.Flags | flag) : (r.Flags & ~flag);
            else
                *ConfigRecordField(r, info.key) = value;
            break;
        }
        case ConfigKind::Text:
            *TextOf(t, info.key) = ConfigReadString(text, info.name, info.text, info.capacity);
            break;
        }
    }
    // Conflicts are settled after the loop, so the outcome does not depend on the order of the
    // keys: StayTop wins over Backdrop, and RepeatTrack over both Repeat and Shuffle.
    if (r.Flags & ConfigFlags::StayTop)
        r.Flags &= ~ConfigFlags::Backdrop;
    if (r.Flags & ConfigFlags::RepeatTrack)
        r.Flags &= ~(ConfigFlags::Repeat | ConfigFlags::Shuffle);
    // The expanded pattern is kept apart from FilePattern, which stays as configured and is what
    // FormatConfigText writes back.
    t.FilePatternInUse = BuildFilePattern(t.FilePattern);
    record = r;
    texts = std::move(t);
    return true;
}

std::string FormatConfigText(ConfigRecord &record, ConfigTexts &texts) noexcept
{
    // This changes the caller's record, not a copy, so the settings in memory agree with the text
    // written. The skin name below is changed in the same way.
    if (record.Flags & ConfigFlags::StayTop)
        record.Flags &= ~ConfigFlags::Backdrop;
    std::string &skin = texts.SkinName;
    // The size test keeps the subtraction from wrapping on short names. "Blue.WSZ" becomes "Blue";
    // only one ending is removed.
    if (skin.size() >= kWszEnding.size() &&
        EqualsNoCase(std::string_view(skin).substr(skin.size() - kWszEnding.size()), kWszEnding))
        skin.resize(skin.size() - kWszEnding.size());

    std::string out;
    out.reserve(4096);
    ConfigAppendHeader(out);
    bool first = true;
    ConfigSection section{};
    for (const ConfigKeyInfo &info : kConfigKeys) {
        // The first flag is needed because the value-initialised section may equal that of the
        // first key, whose heading would then be left out. Keys of one section must stand together
        // in kConfigKeys, or its heading is written again.
        if (first || info.section != section) {
            ConfigAppendSection(out, info.section);
            section = info.section;
            first = false;
        }
        switch (info.kind) {
        case ConfigKind::Number: {
            int32_t value = *ConfigRecordField(record, info.key);
            // Undoes the shift made by ParseConfigText, so a value survives a write and a read
            // unchanged.
            if (ConfigIsEqualiserKey(info.key))
                value -= kConfigEqOffset;
            if (ConfigIsFindWindowKey(info.key))
                value = ConfigFindWindowValue(value);
            ConfigAppendNumber(out, info, value);
            break;
        }
        case ConfigKind::Boolean: {
            int32_t flag = ConfigRecordFlag(info.key);
            // For a boolean with its own field only the low 16 bits count: 1 and -1 are written as
            // true, 0x10000 as false.
            bool value = flag ? (record.Flags & flag) != 0 : (*ConfigRecordField(record, info.key) & 0xFFFF) != 0;
            ConfigAppendBool(out, info, value);
            break;
        }
        case ConfigKind::Text:
            ConfigAppendText(out, info, *TextOf(texts, info.key));
            break;
        }
    }
    return out;
}

std::string BuildFilePattern(std::string_view filePattern) noexcept
{
    // Only the default name, in any case, is expanded. Any other pattern is used as it is, cut to
    // one character less than the capacity.
    if (!EqualsNoCase(filePattern, kDefaultPatternName))
        return std::string(filePattern.substr(0, kFilePatternCapacity - 1));
    // Extensions that do not fit are left out, so the closing part always
    // fits and the pattern stays well formed.
    std::string pattern(kPatternStart);
    AppendTNPlugPatterns(pattern, kFilePatternCapacity - kPatternEnd.size());
    pattern += kPatternEnd;
    return pattern;
}

int ReadConfigFile(std::string_view name, ConfigRecord &record, ConfigTexts &texts) noexcept
{
    int result = 0;
    std::string bytes;
    // The parser runs only when the bytes could be read. If either step fails, record and texts
    // are unchanged and the result is 0.
    if (ReadConfigBytes(name, bytes) && ParseConfigText(bytes, record, texts))
        result = 1;
    // Done after a failed read too, so the tasks still get priorities. Both calls take their
    // values from Config.Current, so newly read ones count only if record is that very record.
    ApplyTaskPriorities(true);
    SetDrawRate();
    return result;
}

bool WriteConfigFile(ConfigRecord &record, ConfigTexts &texts, std::string_view name) noexcept
{
    // The text is formatted before the file is touched, so the tidying of record and texts remains
    // even when the write fails.
    return WriteFileReplacing(name, FormatConfigText(record, texts));
}

void ApplyTaskPriorities(bool remember) noexcept
{
    ConfigRecord &r = Config.Current;
    // One above the higher of the main and play priorities, and at least 1: 5 and 7 give 8, while
    // -3 and -2 give 1. It is derived here on each call, so an earlier StreamPriority is
    // overwritten.
    r.StreamPriority = std::max({0, r.MainPriority, r.PlayPriority}) + 1;
    Config.MainTaskPriority = static_cast<int8_t>(r.MainPriority);
    // FindTask with null means the calling task, so this must run in the main task. SetTaskPri
    // returns the priority that was in force before.
    int32_t previous = exec::SetTaskPri(exec::FindTask(nullptr), Config.MainTaskPriority);
    // Kept once only. A later call would get back a priority set here, not the one the program
    // started with.
    if (remember && !Config.StartPriorityKept) {
        Config.StartPriority = previous;
        Config.StartPriorityKept = true;
    }
    ApplyPlayTaskPriority(r.PlayPriority);
    SetStreamTaskPriority(r.StreamPriority);
    ApplyDrawTaskPriority(r.VisPriority);
}

uint32_t ReadPlaylistPos(uint32_t listedCount) noexcept
{
    std::string bytes;
    uint64_t saved = 0;
    if (ReadConfigBytes(kPlaylistPosName, bytes)) {
        // If there is nothing but white space, or no text at all, the index is npos, the loop does
        // not run and saved stays 0.
        std::size_t i = bytes.find_first_not_of(" \t\n");
        for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9'; ++i) {
            saved = saved * 10 + uint64_t(bytes[i] - '0');
            // Holding the value at the 32-bit limit keeps a long run of digits from overflowing:
            // ten times the limit plus 9 still fits in 64 bits.
            if (saved > UINT32_MAX)
                saved = UINT32_MAX;
        }
    }
    // The result is one more than the saved number, but no more than the list holds. A saved 4
    // gives 5 with ten entries and 3 with three. A missing file gives 1, or 0 for an empty list.
    // The sum is made in 64 bits, so it cannot wrap.
    return static_cast<uint32_t>(std::min<uint64_t>(saved + 1, listedCount));
}

void WritePlaylistPos(int32_t currentIndex, bool positionRestored) noexcept
{
    // Until the saved position has been restored the file is left alone, or the position it holds
    // would be lost.
    if (!positionRestored)
        return;
    // The 16-bit cast bounds the text: the longest is "-32768" with its line end, 7 characters, so
    // snprintf never cuts it and length is the real size.
    char line[16];
    int length = std::snprintf(line, sizeof line, "%d\n", static_cast<int16_t>(currentIndex));
    (void)WriteFileReplacing(kPlaylistPosName, std::string_view(line, static_cast<std::size_t>(length)));
}
