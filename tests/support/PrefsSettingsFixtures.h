// Settings records for the editor's tests: the defaults, and records in
// which every key differs from its default (each variant differently).
#pragma once

#include "shared/PrefsSettings.h"

#include <ostream>
#include <string>

// Shown as the file it would be written as.
inline void PrintTo(const PrefsSettings &s, std::ostream *os)
{
    *os << "\n" << PrefsFormatConfig(s);
}

namespace testsupport {

inline PrefsSettings DefaultPrefs()
{
    PrefsSettings s{};
    PrefsParseConfig(std::nullopt, s);
    return s;
}

// Every key away from its default; v (0..9) shifts the values so that each
// instance's file is told apart. Only values the gadgets can show.
inline PrefsSettings ChangedPrefs(int v)
{
    PrefsSettings s = DefaultPrefs();
    s.MainWinX = 11 + v; s.MainWinY = 12 + v; s.EQWinX = 13 + v; s.EQWinY = 14 + v;
    s.PLWinX = 15 + v; s.PLWinY = 16 + v; s.PLWinW = 300 + v; s.PLWinH = 301 + v; s.PLWinR = 2;
    s.InfoWinX = 17 + v; s.InfoWinY = 18 + v; s.InfoWinW = 400 + v; s.InfoWinH = 401 + v;
    s.FindWinX = 19 + v; s.FindWinY = 20 + v; s.FindWinW = 500 + v; s.FindWinH = 501 + v;
    s.Flags = SettingsFlags::ShowTE | SettingsFlags::ShowFI | SettingsFlags::Backdrop | SettingsFlags::FixedPos |
              SettingsFlags::Shuffle | SettingsFlags::Repeat | SettingsFlags::ShowRemain | SettingsFlags::EqOn;
    s.AsyncIO = 1;
    s.LoadTagInfo = 0; s.MultipleInstances = 1; s.SkinDisplay = 0; s.SkinSysFont = 1; s.ReActionAISS = 0;
    s.SkinName = "Skin " + std::to_string(v);
    s.LimitVolume = 1; s.AHIUnit = 1 + v % 3; s.KeepAHIOpen = 0; s.SwapAHIChannels = 1;
    s.ListSaveFormat = v % 2; s.ListScanMethod = 1 + v % 3; s.MpegEngine = 0;
    s.FileAutoPlay = 1; s.ListAutoPlay = 1; s.DblClickPlay = 0;
    s.LoadBuf = v % 3 == 0 ? 5 : v % 3; s.PlayBuf = v % 3; s.MainPriority = -3 - v; s.PlayPriority = 20 + v % 6;
    s.VisPriority = -25 + v;
    s.VisMode = v % 2 == 0 ? 4 : 0; s.VisSpeed = 2; s.VisResolution = 1 + v % 2; s.VisColorMode = 0;
    s.VisKeep = 0; s.VisFreeze = 0;
    s.Volume = 3 + v; s.Panning = 26 - v;
    int32_t *bands[] = {&s.EqPre, &s.Eq060, &s.Eq170, &s.Eq310, &s.Eq600, &s.Eq1k0,
                        &s.Eq3k0, &s.Eq6k0, &s.Eq12k, &s.Eq14k, &s.Eq16k};
    for (int i = 0; i < 11; ++i)
        *bands[i] = (i * 5 + v) % 52;
    s.SkinPath = "/skins/" + std::to_string(v);
    s.PluginPath = "/plugins " + std::to_string(v);
    s.FilePath = "/music/" + std::to_string(v);
    s.RecPath = "/recordings/" + std::to_string(v);
    s.FilePattern = "#?.(mp3|ogg" + std::to_string(v) + ")";
    return s;
}

} // namespace testsupport
