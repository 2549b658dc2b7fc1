// The one way a setting of the running player changes. Main process only:
// each call writes the current record (Config.Current), then publishes what
// the other tasks read from it (the play task's PlaySettings, the words
// below, the analysis settings, priorities, volume and panning) and asks
// the active interface to show it. No other task reads Config.Current.
#pragma once

#include "player/core/ConfigRecord.h"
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

// The volume index asked for, as the record may hold it (CappedVolume:
// 0..25, at most 21 while LimitVolume is on), published; the index stored.
// For a slider being dragged, which shows its own level.
int32_t StoreVolume(int32_t requested) noexcept;
// The same, then the volume displays show it; flags go to the skinned
// slider (bit 0 sends the index to the other instance).
void ChangeVolume(int32_t requested, uint32_t flags) noexcept;
// The system-style interface's mute word (no file key), published and shown.
void ChangeMute(int32_t mute) noexcept;
// A whole record goes in force (the start, the editor's Use), the volume
// capped as every other path caps it and the balance within its range;
// published. The displays are the caller's once windows exist.
void ReplaceSettings(const ConfigRecord &record) noexcept;
// The configuration at start-up for the instance (files read, a first
// start's defaults written to ENV:), capped as ReplaceSettings caps; sets
// Main.FirstStart. Not published: the tasks and windows come later.
void LoadStartConfiguration() noexcept;
// A value an interface's own gadget already shows (a window box as the
// window last was, a slider being dragged): kept as given (the file reader
// limits it when read), nothing shown anew. The equaliser's values reach
// the tasks through the main request that applies them.
void StoreSettingField(int32_t ConfigRecord::*field, int32_t value) noexcept;
// The eleven equaliser values of a record (a preset read into a copy), as
// a slider's are kept: the caller applies and shows them.
void StoreEqualizerValues(const ConfigRecord &from) noexcept;
// The window boxes, the shown windows' flags and the playlist window's
// button rows of a record (the interfaces' state captured into a copy).
void StoreWindowState(const ConfigRecord &from) noexcept;

// Publishes the whole current record to the tasks: after the start, after
// the record was replaced (the editor's Use) and after every change.
void PublishSettings() noexcept;

// Every display of a setting in the active interface shows the current
// record: volume and balance, the time, the equaliser window, the mode
// buttons and check marks; with tickerFontChanged the ticker starts anew.
void RefreshSettingsDisplays(bool tickerFontChanged) noexcept;
// The displays of one setting show the current record's value.
void ShowSettingChange(ConfigKey key) noexcept;
