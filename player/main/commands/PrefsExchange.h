// The player's side of the settings exchange with Tarnvale-Prefs, which
// only ever reads and writes the configuration files: handing the live
// settings to the editor, watching both files, and applying a change at
// once or asking for a restart. Everything runs in the main process.
#pragma once

#include "player/main/state/Config.h"

#include <cstdint>

// Which file a notification is about.
enum class ConfigFileKind : uint8_t { Env, Envarc };

struct PrefsState {
    ConfigTexts ScratchTexts;       // texts of the file last read for a compare
    // Restart-worthy values read from a file but not in force; kept so that
    // what the player writes to ENV: still carries them.
    bool RestartPending;
    ConfigRecord PendingValues;
    int32_t AppliedChanges;         // ApplyChangedPrefs runs that read a file
};
extern PrefsState Prefs;

// Starts the notification on the instance's ENV: and ENVARC: files (on a
// port of the calling task, the main process); a file whose drawer is
// missing is still read and written, only not watched. Ends it again.
bool StartConfigNotify() noexcept;
void EndConfigNotify() noexcept;
// The signal the main loop waits for; 0 before StartConfigNotify.
[[nodiscard]] uint32_t ConfigNotifySignalMask() noexcept;

// Serves the notification port: ApplyChangedPrefs once for each file that
// another program changed (several notices of one file count once).
void HandleConfigNotify() noexcept;

// Writes the live settings to the ENV: file (its notification suspended)
// and starts the editor.
void OpenPrefs() noexcept;

// Starts "PROGDIR:Tarnvale-Prefs", with CONFIGNUM=n as its own argument for
// instances above 0. A missing editor is told to the user; nothing else
// happens. True when it was started. It runs on after this player ends,
// except where this player has no display: there it ends with the player.
bool StartPrefsEditor() noexcept;

// Stores the live window boxes and equaliser into the ENV: and ENVARC:
// files that already exist; the live text settings stay as they are.
void SaveConfig() noexcept;

// A configuration file changed: reads the ENV: file, opens or closes the
// equaliser and playlist windows, writes the file back with the player's
// equaliser and boxes, and applies the settings or asks for a restart.
void ApplyChangedPrefs(ConfigFileKind which) noexcept;

// Copies the live equaliser and window state into a record.
void CaptureConfigState(ConfigRecord &record) noexcept;

// True when one of the settings that only take effect at start-up differs.
[[nodiscard]] bool NeedsRestart(const ConfigRecord &read, const ConfigRecord &inForce) noexcept;
