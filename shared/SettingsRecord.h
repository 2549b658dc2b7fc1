// The settings record of the player and Tarnvale-Prefs: the numbers and
// switches of the configuration file, the six text settings beside them,
// and the rules between settings that both programs apply. The key table
// (ConfigKeys.h) says which key is stored where.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// 63 signed 32-bit fields in the order the player's units and the old raw
// settings files expect.
struct SettingsRecord {
    int32_t MainWinX, MainWinY;
    int32_t Reserved3, Reserved4;
    int32_t InfoWinX, InfoWinY, InfoWinW, InfoWinH;
    int32_t PLWinX, PLWinY, PLWinW, PLWinH;
    int32_t PLWinR;
    int32_t EQWinX, EQWinY;
    // 65535 or more, taken as unsigned (so also -1): not set.
    int32_t FindWinX, FindWinY, FindWinW, FindWinH;
    int32_t LoadTagInfo;
    int32_t LoadBuf;
    int32_t MultipleInstances;
    int32_t LimitVolume;
    int32_t PlayBuf;
    int32_t VisMode;
    int32_t SkinDisplay;
    int32_t SkinSysFont;
    int32_t ReActionAISS;
    int32_t KeepAHIOpen;
    int32_t Volume;
    int32_t Flags;              // SettingsFlags
    int32_t MainPriority, VisPriority, PlayPriority;
    int32_t StreamPriority;     // derived, not in the file
    int32_t VisResolution;
    int32_t VisColorMode;
    int32_t ListSaveFormat;
    int32_t ListScanMethod;
    int32_t FileAutoPlay;
    int32_t ListAutoPlay;
    int32_t VisSpeed;
    int32_t AHIUnit;
    int32_t VisKeep;
    int32_t VisFreeze;
    int32_t DblClickPlay;
    int32_t Panning;
    int32_t SwapAHIChannels;
    // Stored 0..51, 26 = 0 dB.
    int32_t Eq060, Eq170, Eq310, Eq600, Eq1k0, Eq3k0, Eq6k0, Eq12k, Eq14k, Eq16k;
    int32_t EqPre;
    int32_t AsyncIO;
    int32_t Mute;               // the player's run-time mute, not in the file
    int32_t Reserved62;
    int32_t MpegEngine;

    bool operator==(const SettingsRecord &) const = default;
};
static_assert(sizeof(SettingsRecord) == 252, "63 fields of 32 bits");

// Bits of SettingsRecord::Flags.
struct SettingsFlags {
    static constexpr int32_t Backdrop = 0x1;
    static constexpr int32_t FixedPos = 0x2;
    static constexpr int32_t Repeat = 0x4;
    static constexpr int32_t Shuffle = 0x8;
    static constexpr int32_t ShowEQ = 0x10;
    static constexpr int32_t EqOn = 0x20;
    static constexpr int32_t ShowRemain = 0x40;
    static constexpr int32_t ShowPL = 0x80;
    static constexpr int32_t RepeatTrack = 0x100;
    static constexpr int32_t ShowTE = 0x200;
    static constexpr int32_t StayTop = 0x400;
    static constexpr int32_t ShowFI = 0x800;
    // The window boxes were stored while the system-style interface ran
    // (clear: by the skinned one, or never).
    static constexpr int32_t SystemBoxes = 0x1000;
};

inline constexpr std::string_view kBaseSkinName = "<Base Skin>";
inline constexpr std::string_view kDefaultPatternName = "<Default>";
inline constexpr std::string_view kDefaultSkinPath = "PROGDIR:Skins";
inline constexpr std::string_view kDefaultPluginPath = "PROGDIR:Plugins";
inline constexpr std::string_view kDefaultFilePath = "PROGDIR:";
inline constexpr std::string_view kDefaultRecPath = "PROGDIR:Recordings";

// The text settings, each within the capacity its program keeps.
struct SettingsTexts {
    std::string SkinName{kBaseSkinName};
    std::string SkinPath{kDefaultSkinPath};
    std::string PluginPath{kDefaultPluginPath};
    std::string FilePath{kDefaultFilePath};
    std::string RecPath{kDefaultRecPath};
    std::string FilePattern{kDefaultPatternName};

    bool operator==(const SettingsTexts &) const = default;
};

// The volume index: 0..25, 21 for 0 dB, at most 21 while LimitVolume is on.
inline constexpr int32_t kVolumeMax = 25, kVolumeLimited = 21;

[[nodiscard]] constexpr int32_t VolumeCeiling(int32_t limitVolume) noexcept
{
    return limitVolume != 0 ? kVolumeLimited : kVolumeMax;
}

// The volume index a request asks for, as the record may hold it.
[[nodiscard]] constexpr int32_t CappedVolume(int32_t requested, int32_t limitVolume) noexcept
{
    const int32_t ceiling = VolumeCeiling(limitVolume);
    return requested < 0 ? 0 : (requested > ceiling ? ceiling : requested);
}
