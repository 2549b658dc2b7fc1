// The text configuration file shared by the player and Tarnvale-Prefs:
// its keys, their defaults, ranges and comments, the sections, and the
// readers and line writers both programs use, so that either program reads
// what the other wrote.
//
// File shape: the header line, then eight sections, each an empty line and
// a title line, then "Key = value" lines, some with " ; [comment]".
// Readers ignore the titles: LF, CR and ';' end a piece, a key matches at
// the start of a piece without regard to case over the key's own length,
// and the first matching piece wins.
#pragma once

#include "shared/SettingsRecord.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view kConfigHeader = "[Tarnvale Config File]";

// Readers refuse files larger than this; the defaults stay.
inline constexpr std::size_t kConfigMaxFileSize = 256 * 1024;

// '=' must come within this many characters of the key's first character.
inline constexpr std::size_t kConfigEqualsWindow = 1024;

// Text values held by the editor; the player's own capacities are in the
// key table.
inline constexpr std::size_t kConfigTextCapacity = 1024;

// The programs that read and write a key (ConfigKeyInfo::programs).
inline constexpr uint8_t kSettingsPlayer = 0x1, kSettingsEditor = 0x2,
                         kSettingsBoth = kSettingsPlayer | kSettingsEditor;

// The equaliser values are stored with this offset: 0 in the file is 0 dB.
inline constexpr int32_t kConfigEqOffset = 26;

// A Find window coordinate or size of this or more (taken as unsigned)
// means "not set"; writers put exactly this value in the file.
inline constexpr uint32_t kConfigFindUnset = 65535;

enum class ConfigKind : uint8_t { Number, Boolean, Text };

enum class ConfigSection : uint8_t {
    WindowPositions,
    ProgramOptions,
    FileLoadingOptions,
    BufferSizes,
    TaskPriorities,
    Visualisation,
    DspSettings,
    Paths,
};
inline constexpr std::size_t kConfigSectionCount = 8;

// Every key, in the order written to the file.
enum class ConfigKey : uint8_t {
    MainWinX, MainWinY, EQWinX, EQWinY,
    PLWinX, PLWinY, PLWinW, PLWinH, PLWinR,
    InfoWinX, InfoWinY, InfoWinW, InfoWinH,
    FindWinX, FindWinY, FindWinW, FindWinH,
    ShowEQ, ShowPL, ShowTE, ShowFI, Backdrop, FixedPos, StayTop, SystemBoxes,
    MultipleInstances, SkinDisplay, SkinSysFont, ReActionAISS, SkinName,
    LimitVolume, AHIUnit, KeepAHIOpen, SwapAHIChannels,
    Repeat, RepeatTrack, Shuffle, ShowRemain,
    ListSaveFormat, ListScanMethod, MpegEngine,
    LoadTagInfo, FileAutoPlay, ListAutoPlay, DblClickPlay,
    LoadBuf, PlayBuf, AsyncIO,
    MainPriority, PlayPriority, VisPriority,
    VisMode, VisSpeed, VisResolution, VisColorMode, VisKeep, VisFreeze,
    Volume, Panning, EqOn,
    EqPre, Eq060, Eq170, Eq310, Eq600, Eq1k0, Eq3k0, Eq6k0, Eq12k, Eq14k, Eq16k,
    SkinPath, PluginPath, FilePath, RecPath, FilePattern,
};
inline constexpr std::size_t kConfigKeyCount = 76;

struct ConfigKeyInfo {
    ConfigKey key;
    std::string_view name;
    ConfigKind kind;
    ConfigSection section;
    // Used when the key is missing: a file value for numbers (the equaliser
    // before its offset), 0 or 1 for booleans.
    int32_t missing;
    int32_t minimum;            // numbers only, file values
    int32_t maximum;
    std::string_view text;      // texts only: the built-in value
    std::size_t capacity;       // texts only: the player's buffer, NUL included
    std::string_view comment;   // written as " ; [comment]"; empty for none
    uint8_t programs;           // kSettingsPlayer, kSettingsEditor or both
    // Where the record keeps the value: a field, a bit of Flags, or a text.
    int32_t SettingsRecord::*field;
    int32_t flag;
    std::string SettingsTexts::*textField;
    // Added to the file value in the record (the equaliser's 0 dB at 26).
    int32_t storedOffset;
};

extern const std::array<ConfigKeyInfo, kConfigKeyCount> kConfigKeys;

const ConfigKeyInfo &ConfigKeyInfoOf(ConfigKey key) noexcept;
std::string_view ConfigSectionTitle(ConfigSection section) noexcept;
bool ConfigIsEqualiserKey(ConfigKey key) noexcept;
bool ConfigIsFindWindowKey(ConfigKey key) noexcept;

// --- Reading --------------------------------------------------------------

// True when the bytes begin with the header line (exact, case-sensitive).
[[nodiscard]] bool ConfigHasHeader(std::string_view bytes) noexcept;

// The file's bytes made ready for the key readers: LF, CR and ';' become
// NUL, so that each line, and each part after a ';', is a piece of its own.
std::string ConfigPrepareText(std::string_view bytes);

// The value of a key in prepared text: the rest of the first piece that
// begins with the key, after its '='. Empty when the key is missing or the
// first matching piece has no '=' within kConfigEqualsWindow characters.
[[nodiscard]] std::optional<std::string_view>
ConfigFindValue(std::string_view text, std::string_view key) noexcept;

// A signed decimal after blanks and tabs, limited to minimum..maximum; the
// default (unlimited) when the key is missing or holds no number.
[[nodiscard]] int32_t ConfigReadNumber(std::string_view text, std::string_view key,
                                       int32_t fallback, int32_t minimum,
                                       int32_t maximum) noexcept;

// 1 for a first word beginning with TRUE, 0 for FALSE (any case), else the
// default.
[[nodiscard]] int32_t ConfigReadBool(std::string_view text, std::string_view key,
                                     int32_t fallback) noexcept;

// The value after '=' and its leading blanks (not tabs), at most
// capacity - 1 characters; trailing blanks stay; an empty value stays empty.
// The default when the key is missing.
[[nodiscard]] std::string ConfigReadString(std::string_view text, std::string_view key,
                                           std::string_view fallback,
                                           std::size_t capacity);

// --- Writing --------------------------------------------------------------

// A text value as it may be written: ';', CR and LF are left out, since the
// readers would end the value there and take what follows as further keys.
std::string ConfigCleanText(std::string_view text);

void ConfigAppendHeader(std::string &out);
// An empty line and the section's title line.
void ConfigAppendSection(std::string &out, ConfigSection section);
// "Key = value" lines, with the key's comment when it has one.
void ConfigAppendNumber(std::string &out, const ConfigKeyInfo &info, int32_t value);
void ConfigAppendBool(std::string &out, const ConfigKeyInfo &info, bool value);
void ConfigAppendText(std::string &out, const ConfigKeyInfo &info, std::string_view text);

// The value written for a Find window key: kConfigFindUnset for every
// "not set" value (negative included), so it reads back as not set.
[[nodiscard]] int32_t ConfigFindWindowValue(int32_t value) noexcept;
