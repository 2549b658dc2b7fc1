// The one way a setting of the running player changes. Main process only:
// each call writes the current record (Config.Current), then publishes what
// the other tasks read from it (the play task's PlaySettings, the words
// below, the analysis settings, priorities, volume and panning) and asks
// the active interface to show it. No other task reads Config.Current.
#pragma once

#include "shared/ConfigKeys.h"
#include "shared/SettingsRecord.h"   // CappedVolume

#include <atomic>
#include <cstdint>

// The settings the draw task, the scan task and the play task's analyser
// clearing read, as the main process last published them.
struct SettingsView {
    std::atomic<int32_t> Flags{0};           // ConfigFlags
    std::atomic<int32_t> VisMode{0};
    std::atomic<int32_t> VisKeep{0};
    std::atomic<int32_t> VisFreeze{0};
    std::atomic<int32_t> VisSpeed{1};
    std::atomic<int32_t> SkinSysFont{0};
    std::atomic<int32_t> ListScanMethod{0};
    std::atomic<int32_t> Volume{21};
    std::atomic<int32_t> Panning{13};

    [[nodiscard]] bool ShowRemain() const noexcept;
};
extern SettingsView PublishedSettings;

// One setting by its key, in the record's units (the equaliser 0..51 with
// 26 for 0 dB, switches 0 or 1), limited to the key's range. The rules
// between settings apply: Repeat Track clears Repeat and Shuffle, Repeat or
// Shuffle clear Repeat Track, LimitVolume caps the volume at 21. Text keys
// are not changed here.
void ChangeSetting(ConfigKey key, int32_t value) noexcept;

// Several flag bits at once (set first, then clear), for the switches that
// move more than one; the play mode rules are the caller's.
void ChangeSettingFlags(int32_t set, int32_t clear) noexcept;

// Publishes the whole current record to the tasks: after the start, after
// the record was replaced (the editor's Use) and after every change.
void PublishSettings() noexcept;
