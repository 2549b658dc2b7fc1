#include "player/main/state/SettingsChange.h"
#include "player/main/state/StateServices.h"

#include "player/main/state/AnalyserSettings.h"
#include "player/main/state/Config.h"
#include "player/main/state/EqualizerSettings.h"
#include "player/main/state/PlayerInterface.h"
#include "player/main/state/TrackInfoTexts.h"
#include "player/playback/PlayTask.h"

#include <algorithm>

SettingsView PublishedSettings;

namespace {

// The play modes exclude each other as the menus show them: Repeat Track
// alone, or Repeat and Shuffle in any mix.
void ModeRules(ConfigKey key, bool on, int32_t &clear) noexcept
{
    switch (key) {
    case ConfigKey::RepeatTrack:
        if (on)
            clear |= ConfigFlags::Repeat | ConfigFlags::Shuffle;
        break;
    case ConfigKey::Repeat:
    case ConfigKey::Shuffle:
        if (on)
            clear |= ConfigFlags::RepeatTrack;
        break;
    default:
        break;
    }
}

} // namespace

bool SettingsView::ShowRemain() const noexcept
{
    return (Flags.load(std::memory_order_relaxed) & ConfigFlags::ShowRemain) != 0;
}

void PublishSettings() noexcept
{
    ConfigRecord &r = Config.Current;
    SettingsView &v = PublishedSettings;
    constexpr auto relaxed = std::memory_order_relaxed;
    v.Flags.store(r.Flags, relaxed);
    v.VisMode.store(r.VisMode, relaxed);
    v.VisKeep.store(r.VisKeep, relaxed);
    v.VisFreeze.store(r.VisFreeze, relaxed);
    v.VisSpeed.store(r.VisSpeed, relaxed);
    v.SkinSysFont.store(r.SkinSysFont, relaxed);
    v.ListScanMethod.store(r.ListScanMethod, relaxed);
    v.Volume.store(r.Volume, relaxed);
    v.Panning.store(r.Panning, relaxed);
    StateUpcalls().applyVolumeAndPan(r.Volume, r.Panning);   // the play task's settings too
    ApplyAnalyserSettings();
}

void ChangeSettingFlags(int32_t set, int32_t clear) noexcept
{
    Config.Current.Flags = (Config.Current.Flags | set) & ~clear;
    PublishSettings();
}

void ChangeSetting(ConfigKey key, int32_t value) noexcept
{
    const ConfigKeyInfo &info = ConfigKeyInfoOf(key);
    ConfigRecord &r = Config.Current;
    if (info.kind == ConfigKind::Text)
        return;
    if (const int32_t flag = info.flag) {
        const bool on = value != 0;
        int32_t set = on ? flag : 0, clear = on ? 0 : flag;
        ModeRules(key, on, clear);
        r.Flags = (r.Flags | set) & ~clear;
    } else if (info.field) {
        const int32_t offset = info.storedOffset;
        r.*info.field = std::clamp(value, info.minimum + offset, info.maximum + offset);
        if (key == ConfigKey::Volume || key == ConfigKey::LimitVolume)
            r.Volume = CappedVolume(r.Volume, r.LimitVolume);
    }
    PublishSettings();
    switch (key) {
    case ConfigKey::MainPriority:
    case ConfigKey::PlayPriority:
    case ConfigKey::VisPriority:
        ApplyTaskPriorities(false);
        break;
    case ConfigKey::VisSpeed:
        StateUpcalls().setDrawRate();
        break;
    case ConfigKey::ShowRemain:
        StateUpcalls().forceTimeRedraw();
        break;
    default:
        if (ConfigIsEqualiserKey(key))
            ApplyCurrentEqSettings();
        break;
    }
    ShowSettingChange(key);
}

namespace {

void SettingsShowVolume() noexcept
{
    Ui().ShowVolume(Config.Current.Volume, 0);
    Ui().ShowBalance(Config.Current.Panning);
}

void SettingsShowTime() noexcept
{
    StateUpcalls().forceTimeRedraw();
    Ui().ShowDisplayTitle(DisplayTitle().c_str());
}

} // namespace

void RefreshSettingsDisplays(bool tickerFontChanged) noexcept
{
    Ui().ShowModes(tickerFontChanged);
    SettingsShowVolume();
    SettingsShowTime();
    Ui().ShowEqualizerValues();
}

void ShowSettingChange(ConfigKey key) noexcept
{
    switch (key) {
    case ConfigKey::Volume:
    case ConfigKey::Panning:
    case ConfigKey::LimitVolume:
        SettingsShowVolume();
        break;
    case ConfigKey::Repeat:
    case ConfigKey::RepeatTrack:
    case ConfigKey::Shuffle:
    case ConfigKey::VisMode:
    case ConfigKey::VisSpeed:
    case ConfigKey::VisResolution:
    case ConfigKey::VisColorMode:
        Ui().ShowModes(false);
        break;
    case ConfigKey::EqOn:
        Ui().ShowModes(false);
        Ui().ShowEqualizerValues();
        break;
    case ConfigKey::ShowRemain:
        SettingsShowTime();
        break;
    case ConfigKey::SkinSysFont:
        RefreshSettingsDisplays(true);
        break;
    default:
        if (ConfigIsEqualiserKey(key))
            Ui().ShowEqualizerValues();
        break;
    }
}
