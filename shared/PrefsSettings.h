// Tarnvale-Prefs's settings record and its reader and writer of the
// configuration file. The keys, defaults, ranges, comments and line forms
// are those of ConfigKeys.h; the editor differs from the player only in
// what the player does beyond them: it needs no header line, keeps every
// text up to 1023 characters and writes SkinName as it holds it, and has
// no StayTop (its bit 0x400 is AsyncIO).
#pragma once

#include "shared/ConfigKeys.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace PrefsFlags {
inline constexpr uint32_t Backdrop = 0x1, FixedPos = 0x2, Repeat = 0x4, Shuffle = 0x8, ShowEQ = 0x10,
                          EqOn = 0x20, ShowRemain = 0x40, ShowPL = 0x80, RepeatTrack = 0x100,
                          ShowTE = 0x200, AsyncIO = 0x400, ShowFI = 0x800;
}

// Numbers hold the file's value, except the equaliser fields (file value +
// kConfigEqOffset). Switches hold 0 or 1. Texts hold at most
// kConfigTextCapacity - 1 characters.
struct PrefsSettings {
    int32_t MainWinX, MainWinY, EQWinX, EQWinY;
    int32_t InfoWinX, InfoWinY, InfoWinW, InfoWinH;
    int32_t PLWinX, PLWinY, PLWinW, PLWinH, PLWinR;
    int32_t FindWinX, FindWinY, FindWinW, FindWinH;
    int32_t LoadTagInfo, LoadBuf, MultipleInstances, LimitVolume, MainPriority, PlayBuf, VisMode;
    int32_t SkinDisplay, SkinSysFont, ReActionAISS, KeepAHIOpen, Volume;
    uint32_t Flags;
    int32_t VisResolution, VisPriority, PlayPriority, VisColorMode, ListSaveFormat, ListScanMethod;
    int32_t FileAutoPlay, ListAutoPlay, VisSpeed, AHIUnit, VisKeep, VisFreeze, DblClickPlay, Panning;
    int32_t SwapAHIChannels;
    int32_t Eq060, Eq170, Eq310, Eq600, Eq1k0, Eq3k0, Eq6k0, Eq12k, Eq14k, Eq16k, EqPre;
    std::string SkinName, SkinPath, PluginPath, FilePath, RecPath, FilePattern;
    int32_t MpegEngine;

    bool operator==(const PrefsSettings &) const = default;
};

// The longest text a field keeps.
inline constexpr std::size_t kPrefsTextMax = kConfigTextCapacity - 1;

// Sets every field from the file's bytes, a key that is missing taking its
// default; no bytes (nullopt) gives every default. Flag bits that no key
// covers keep their value.
void PrefsParseConfig(std::optional<std::string_view> bytes, PrefsSettings &settings);

// The whole file for the record.
[[nodiscard]] std::string PrefsFormatConfig(const PrefsSettings &settings);

// Writes the file through a temporary file and a rename; false (the old
// file untouched) when it could not be written.
[[nodiscard]] bool PrefsWriteConfigFile(const PrefsSettings &settings, std::string_view name) noexcept;

// The record's field of a number or plain switch key; null for flag and
// text keys and for StayTop.
[[nodiscard]] int32_t *PrefsFieldOf(PrefsSettings &settings, ConfigKey key) noexcept;
// The flag bit of a flag key, 0 for the others (StayTop included).
[[nodiscard]] uint32_t PrefsFlagOf(ConfigKey key) noexcept;
// The text field of a text key, null for the others.
[[nodiscard]] std::string *PrefsTextOf(PrefsSettings &settings, ConfigKey key) noexcept;
