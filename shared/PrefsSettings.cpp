#include "shared/PrefsSettings.h"

#include "shared/ConfigFileIo.h"

int32_t *PrefsFieldOf(PrefsSettings &s, ConfigKey key) noexcept
{
    switch (key) {
    case ConfigKey::MainWinX: return &s.MainWinX;
    case ConfigKey::MainWinY: return &s.MainWinY;
    case ConfigKey::EQWinX: return &s.EQWinX;
    case ConfigKey::EQWinY: return &s.EQWinY;
    case ConfigKey::PLWinX: return &s.PLWinX;
    case ConfigKey::PLWinY: return &s.PLWinY;
    case ConfigKey::PLWinW: return &s.PLWinW;
    case ConfigKey::PLWinH: return &s.PLWinH;
    case ConfigKey::PLWinR: return &s.PLWinR;
    case ConfigKey::InfoWinX: return &s.InfoWinX;
    case ConfigKey::InfoWinY: return &s.InfoWinY;
    case ConfigKey::InfoWinW: return &s.InfoWinW;
    case ConfigKey::InfoWinH: return &s.InfoWinH;
    case ConfigKey::FindWinX: return &s.FindWinX;
    case ConfigKey::FindWinY: return &s.FindWinY;
    case ConfigKey::FindWinW: return &s.FindWinW;
    case ConfigKey::FindWinH: return &s.FindWinH;
    case ConfigKey::MultipleInstances: return &s.MultipleInstances;
    case ConfigKey::SkinDisplay: return &s.SkinDisplay;
    case ConfigKey::SkinSysFont: return &s.SkinSysFont;
    case ConfigKey::ReActionAISS: return &s.ReActionAISS;
    case ConfigKey::LimitVolume: return &s.LimitVolume;
    case ConfigKey::AHIUnit: return &s.AHIUnit;
    case ConfigKey::KeepAHIOpen: return &s.KeepAHIOpen;
    case ConfigKey::SwapAHIChannels: return &s.SwapAHIChannels;
    case ConfigKey::ListSaveFormat: return &s.ListSaveFormat;
    case ConfigKey::ListScanMethod: return &s.ListScanMethod;
    case ConfigKey::MpegEngine: return &s.MpegEngine;
    case ConfigKey::LoadTagInfo: return &s.LoadTagInfo;
    case ConfigKey::FileAutoPlay: return &s.FileAutoPlay;
    case ConfigKey::ListAutoPlay: return &s.ListAutoPlay;
    case ConfigKey::DblClickPlay: return &s.DblClickPlay;
    case ConfigKey::LoadBuf: return &s.LoadBuf;
    case ConfigKey::PlayBuf: return &s.PlayBuf;
    case ConfigKey::MainPriority: return &s.MainPriority;
    case ConfigKey::PlayPriority: return &s.PlayPriority;
    case ConfigKey::VisPriority: return &s.VisPriority;
    case ConfigKey::VisMode: return &s.VisMode;
    case ConfigKey::VisSpeed: return &s.VisSpeed;
    case ConfigKey::VisResolution: return &s.VisResolution;
    case ConfigKey::VisColorMode: return &s.VisColorMode;
    case ConfigKey::VisKeep: return &s.VisKeep;
    case ConfigKey::VisFreeze: return &s.VisFreeze;
    case ConfigKey::Volume: return &s.Volume;
    case ConfigKey::Panning: return &s.Panning;
    case ConfigKey::EqPre: return &s.EqPre;
    case ConfigKey::Eq060: return &s.Eq060;
    case ConfigKey::Eq170: return &s.Eq170;
    case ConfigKey::Eq310: return &s.Eq310;
    case ConfigKey::Eq600: return &s.Eq600;
    case ConfigKey::Eq1k0: return &s.Eq1k0;
    case ConfigKey::Eq3k0: return &s.Eq3k0;
    case ConfigKey::Eq6k0: return &s.Eq6k0;
    case ConfigKey::Eq12k: return &s.Eq12k;
    case ConfigKey::Eq14k: return &s.Eq14k;
    case ConfigKey::Eq16k: return &s.Eq16k;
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
    case ConfigKey::AsyncIO:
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

uint32_t PrefsFlagOf(ConfigKey key) noexcept
{
    switch (key) {
    case ConfigKey::Backdrop: return PrefsFlags::Backdrop;
    case ConfigKey::FixedPos: return PrefsFlags::FixedPos;
    case ConfigKey::Repeat: return PrefsFlags::Repeat;
    case ConfigKey::Shuffle: return PrefsFlags::Shuffle;
    case ConfigKey::ShowEQ: return PrefsFlags::ShowEQ;
    case ConfigKey::EqOn: return PrefsFlags::EqOn;
    case ConfigKey::ShowRemain: return PrefsFlags::ShowRemain;
    case ConfigKey::ShowPL: return PrefsFlags::ShowPL;
    case ConfigKey::RepeatTrack: return PrefsFlags::RepeatTrack;
    case ConfigKey::ShowTE: return PrefsFlags::ShowTE;
    case ConfigKey::AsyncIO: return PrefsFlags::AsyncIO;
    case ConfigKey::ShowFI: return PrefsFlags::ShowFI;
    default: return 0;
    }
}

std::string *PrefsTextOf(PrefsSettings &s, ConfigKey key) noexcept
{
    switch (key) {
    case ConfigKey::SkinName: return &s.SkinName;
    case ConfigKey::SkinPath: return &s.SkinPath;
    case ConfigKey::PluginPath: return &s.PluginPath;
    case ConfigKey::FilePath: return &s.FilePath;
    case ConfigKey::RecPath: return &s.RecPath;
    case ConfigKey::FilePattern: return &s.FilePattern;
    default: return nullptr;
    }
}

void PrefsParseConfig(std::optional<std::string_view> bytes, PrefsSettings &s)
{
    const std::string text = bytes ? ConfigPrepareText(*bytes) : std::string();
    bool repeatTrack = false;
    for (const ConfigKeyInfo &info : kConfigKeys) {
        if (info.playerOnly)
            continue;
        switch (info.kind) {
        case ConfigKind::Number: {
            const int32_t offset = ConfigIsEqualiserKey(info.key) ? kConfigEqOffset : 0;
            *PrefsFieldOf(s, info.key) =
                ConfigReadNumber(text, info.name, info.missing, info.minimum, info.maximum) + offset;
            break;
        }
        case ConfigKind::Boolean: {
            const int32_t value = ConfigReadBool(text, info.name, info.missing);
            if (const uint32_t bit = PrefsFlagOf(info.key)) {
                s.Flags = value ? (s.Flags | bit) : (s.Flags & ~bit);
                if (info.key == ConfigKey::RepeatTrack)
                    repeatTrack = value != 0;
            } else {
                *PrefsFieldOf(s, info.key) = value;
            }
            break;
        }
        case ConfigKind::Text:
            *PrefsTextOf(s, info.key) = ConfigReadString(text, info.name, info.text, kConfigTextCapacity);
            break;
        }
    }
    // Repeat Track excludes the two other play modes.
    if (repeatTrack)
        s.Flags &= ~(PrefsFlags::Repeat | PrefsFlags::Shuffle);
}

std::string PrefsFormatConfig(const PrefsSettings &settings)
{
    PrefsSettings s = settings;
    std::string out;
    ConfigAppendHeader(out);
    bool first = true;
    ConfigSection section{};
    for (const ConfigKeyInfo &info : kConfigKeys) {
        if (info.playerOnly)
            continue;
        if (first || info.section != section) {
            ConfigAppendSection(out, info.section);
            section = info.section;
            first = false;
        }
        switch (info.kind) {
        case ConfigKind::Number: {
            const int32_t offset = ConfigIsEqualiserKey(info.key) ? kConfigEqOffset : 0;
            ConfigAppendNumber(out, info, *PrefsFieldOf(s, info.key) - offset);
            break;
        }
        case ConfigKind::Boolean:
            if (const uint32_t bit = PrefsFlagOf(info.key))
                ConfigAppendBool(out, info, (s.Flags & bit) != 0);
            else
                ConfigAppendBool(out, info, *PrefsFieldOf(s, info.key) != 0);
            break;
        case ConfigKind::Text:
            ConfigAppendText(out, info, *PrefsTextOf(s, info.key));
            break;
        }
    }
    return out;
}

bool PrefsWriteConfigFile(const PrefsSettings &settings, std::string_view name) noexcept
{
    try {
        return WriteFileReplacing(name, PrefsFormatConfig(settings));
    } catch (...) {
        return false;
    }
}
