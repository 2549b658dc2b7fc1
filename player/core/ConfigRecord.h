// The player's settings record: what the configuration file holds as
// numbers, handed down by the main program to the tasks that copy what
// they use.
#pragma once

#include <cstdint>

// 63 signed 32-bit fields in the order the other units and the old raw
// settings files expect.
struct ConfigRecord {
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
    int32_t Flags;              // ConfigFlags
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
    int32_t Mute;               // run-time only, not in the file
    int32_t Reserved62;
    int32_t MpegEngine;

    bool operator==(const ConfigRecord &) const = default;
};
static_assert(sizeof(ConfigRecord) == 252, "63 fields of 32 bits");

// Bits of ConfigRecord::Flags.
struct ConfigFlags {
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
};
