/*
 * Changes one setting or many in the current record and passes the result on in order: write and
 * limit the record, let PublishSettings copy it to the words other tasks read, then update the
 * displays. ChangeSetting takes one key along that whole path. ReplaceSettings, StoreVolume and
 * StoreWindowState stop after publishing, while StoreSettingField and StoreEqualizerValues only
 * write. The loader for the start does not publish either.
 */
#include "player/main/state/SettingsChange.h"
#include "player/main/state/StateServices.h"

#include "player/main/state/AnalyserSettings.h"
#include "player/main/state/Config.h"
#include "player/main/state/EqualizerSettings.h"
#include "player/main/state/MainState.h"
#include "shared/ConfigFileIo.h"
#include "player/main/state/PlayerInterface.h"
#include "player/main/state/TrackInfoTexts.h"
#include "player/playback/PlayTask.h"

#include <algorithm>
#include <cstdio>

SettingsView PublishedSettings;

namespace {

// The play modes exclude each other as the menus show them: Repeat Track
// alone, or Repeat and Shuffle in any mix.
void ModeRules(ConfigKey key, bool on, int32_t &clear) noexcept
{
    switch (key) {
    case ConfigKey::RepeatTrack:
        // Switching a mode off adds nothing to clear, so all three may be off together. Switching
        // Repeat on clears Repeat Track but leaves Shuffle alone.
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

// Every way a record comes in caps its volume by the one rule.
void CapLevels(ConfigRecord &r) noexcept
{
    r.Volume = CappedVolume(r.Volume, r.LimitVolume);
    r.Panning = std::clamp(r.Panning, 0, 26);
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
    // Each word is atomic by itself, but relaxed stores set no order between them: a reader may
    // briefly pair a new VisMode with the old VisSpeed. Nothing may rely on two words changing
    // together.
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

int32_t StoreVolume(int32_t requested) noexcept
{
    ConfigRecord &r = Config.Current;
    r.Volume = CappedVolume(requested, r.LimitVolume);
    PublishSettings();
    return r.Volume;
}

void ChangeVolume(int32_t requested, uint32_t flags) noexcept
{
    // The stored index is shown, not the request: 25 asked for while the limit is on shows 21.
    Ui().ShowVolume(StoreVolume(requested), flags);
}

void ChangeMute(int32_t mute) noexcept
{
    Config.Current.Mute = mute != 0 ? 1 : 0;
    PublishSettings();
    Ui().ShowMuteButton(Config.Current.Mute);
}

void ReplaceSettings(const ConfigRecord &record) noexcept
{
    Config.Current = record;
    CapLevels(Config.Current);
    KeepSavedEqValues();
    PublishSettings();
}

// Before the windows: a failed write of the start's settings is told on the
// program's error output.
static void WriteStartConfigFile(ConfigRecord &record, ConfigTexts &texts, const std::string &name) noexcept
{
    if (!WriteConfigFile(record, texts, name))
        std::fprintf(stderr, "Tarnvale: error writing to settings file %s\n", name.c_str());
}

void LoadStartConfiguration() noexcept
{
    ConfigState &c = Config;
    MainState &m = Main;
    const int32_t instance = c.InstanceNumber;
    // Instance n starts from the first instance's file.
    const std::string baseEnv = "ENV:Tarnvale.prefs";
    const std::string &readFrom = instance == 0 ? c.EnvName : baseEnv;
    // Writes that a kill cut short leave their temporary files behind.
    for (const std::string_view name : {std::string_view(c.EnvName), std::string_view(c.EnvarcName), kPlaylistPosName})
        RemoveStaleTempFiles(name);
    SetConfigDefaults(c.Current);
    if (ReadConfigFile(readFrom, c.Current, c.Texts) == 0) {
        m.FirstStart = true;
        // A failed read may have left some values behind, so the defaults are set again before
        // they are written out.
        SetConfigDefaults(c.Current);
        WriteStartConfigFile(c.Current, c.Texts, readFrom);
    }
    // With the low 16 bits at 0, a later instance keeps what it read from the first instance's
    // file and its own is not opened.
    if (instance > 0 && (c.Current.MultipleInstances & 0xFFFF) != 0) {
        // Scratch and a copy of the texts take this read, so a failure leaves the first instance's
        // settings whole in the current record.
        SetConfigDefaults(c.Scratch);
        ConfigTexts texts = c.Texts;
        if (ReadConfigFile(c.EnvName, c.Scratch, texts) == 1) {
            c.Current = c.Scratch;
            c.Texts = texts;
        } else {
            // The instance keeps the first one's settings except for the window positions, and
            // writes them to both its files for its next start to read.
            SetDefaultWindowPositions(c.Current);
            WriteStartConfigFile(c.Current, c.Texts, c.EnvName);
            WriteStartConfigFile(c.Current, c.Texts, c.EnvarcName);
        }
    }
    m.InstanceMultiple = static_cast<uint16_t>(c.Current.MultipleInstances & 0xFFFF);
    CapLevels(c.Current);
    KeepSavedEqValues();
}

void StoreSettingField(int32_t ConfigRecord::*field, int32_t value) noexcept
{
    Config.Current.*field = value;
}

void StoreEqualizerValues(const ConfigRecord &from) noexcept
{
    for (const ConfigKeyInfo &info : kConfigKeys)
        if (ConfigIsEqualiserKey(info.key) && info.field)
            Config.Current.*info.field = from.*info.field;
}

void StoreWindowState(const ConfigRecord &from) noexcept
{
    ConfigRecord &r = Config.Current;
    for (const ConfigKeyInfo &info : kConfigKeys) {
        if (info.section != ConfigSection::WindowPositions)
            continue;
        // Only this key's bit is taken over: current flags 6, key bit 2 and a source without that
        // bit give 4. Unrelated switches survive even when the source copy is out of date.
        if (info.flag)
            r.Flags = (r.Flags & ~info.flag) | (from.Flags & info.flag);
        else if (info.field)
            r.*info.field = from.*info.field;
    }
    PublishSettings();
}

void ChangeSettingFlags(int32_t set, int32_t clear) noexcept
{
    // Clearing comes last, so a bit in both masks ends up off: flags 4 with set 3 and clear 1 give
    // 6.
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
        // The offset moves the table's range into the record's units: a range of -5 to 5 with
        // offset 5 would limit the value to 0 to 10.
        const int32_t offset = info.storedOffset;
        r.*info.field = std::clamp(value, info.minimum + offset, info.maximum + offset);
        // Switching the limit on must lower a volume already above it at once, 25 to 21; switching
        // it off again leaves 21.
        if (key == ConfigKey::Volume || key == ConfigKey::LimitVolume)
            r.Volume = CappedVolume(r.Volume, r.LimitVolume);
    }
    PublishSettings();
    // These steps follow the publishing, so a task they stir finds the new value in the published
    // words.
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
    // Flags 0 keep bit 0 clear, so a mere refresh does not send the index to the other instance.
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
    // The limit may have lowered the volume, so the volume displays are refreshed for it too.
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
