// The player's settings: the configuration record, the six text settings
// beside it, their defaults, the configuration file's reader and writer,
// the task priorities derived from them and the saved playlist position.
//
// Everything here runs in the main process, except WritePlaylistPos (the
// play task). Other tasks read single 32-bit fields of the current record
// without a lock.
#pragma once

#include "player/core/ConfigRecord.h"
#include "shared/ConfigKeys.h"
#include "shared/SettingsRecord.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::size_t kFilePatternCapacity = 256;

// The text settings kept beside the record, each within its capacity in
// the key table (NUL not counted), and the pattern in use.
struct ConfigTexts : SettingsTexts {
    // The pattern the requester and the directory scans use.
    std::string FilePatternInUse{"#?"};

    bool operator==(const ConfigTexts &) const = default;
};

// The default public screen's measures that the ReAction playlist window's
// default size follows.
struct ScreenMetrics {
    int32_t BorderLeft, BorderRight, BorderTop, BorderBottom;
    int32_t ScreenFontHeight;
    int32_t FontXSize, FontYSize;
};
// Measures of the default public screen; false when there is none.
[[nodiscard]] bool GetDefaultScreenMetrics(ScreenMetrics &metrics) noexcept;

// The unit's globals.
struct ConfigState {
    ConfigRecord Current;
    ConfigRecord Scratch;
    ConfigTexts Texts;              // the live text settings
    int32_t InstanceNumber;
    std::string EnvName;            // "ENV:Tarnvale.prefs[n]"
    std::string EnvarcName;         // "ENVARC:Tarnvale.prefs[n]"
    int8_t MainTaskPriority;        // what the skinned windows restore
    bool StartPriorityKept;
    int32_t StartPriority;          // restored when the program ends
    // The ten band values and the preamplifier as last taken from the
    // file (at start-up and when changed settings apply); the equaliser
    // windows' Reset goes back to them.
    std::array<int32_t, 11> SavedEqValues;
};
extern ConfigState Config;

// Zeroes the state and sets the first instance's file names.
void ResetConfigState() noexcept;
// Appends the instance number (for n > 0) to both file names.
void SetConfigInstance(int32_t instanceNumber) noexcept;

// Fills a fresh record. AHIUnit, AsyncIO, the mute word, the stream
// priority and the reserved fields keep their values.
void SetConfigDefaults(ConfigRecord &record) noexcept;
// Window boxes; nothing changes when no default public screen is there.
void SetDefaultWindowPositions(ConfigRecord &record) noexcept;
// The ReAction playlist window's default width and height for a screen.
void DefaultPlaylistWindowSize(const ScreenMetrics &screen, int32_t &width,
                               int32_t &height) noexcept;

// Parses a whole configuration file's bytes. False, with record and texts
// untouched, when the header line is missing. Keys not in the text take
// their defaults; numbers are limited to their ranges.
[[nodiscard]] bool ParseConfigText(std::string_view bytes, ConfigRecord &record,
                                   ConfigTexts &texts) noexcept;

// The file text for a record. A set StayTop clears Backdrop in the record,
// and a ".wsz" ending is cut off the skin name in texts, as the running
// player then holds them too.
[[nodiscard]] std::string FormatConfigText(ConfigRecord &record, ConfigTexts &texts) noexcept;

// The file pattern in use for a FilePattern setting: "<Default>" in any
// case builds the built-in pattern with the decoder plug-ins' extensions.
[[nodiscard]] std::string BuildFilePattern(std::string_view filePattern) noexcept;

// Reads a configuration file: 1 when read and parsed, 0 when missing,
// unreadable, too large or without the header line (record and texts then
// unchanged). In every case the current record's priorities are applied
// afterwards, remembering the starting priority.
[[nodiscard]] int ReadConfigFile(std::string_view name, ConfigRecord &record,
                                 ConfigTexts &texts) noexcept;

// Writes the whole file through a temporary file in the same drawer and a
// rename, so a failed write leaves the previous file as it was. False when
// nothing was written.
[[nodiscard]] bool WriteConfigFile(ConfigRecord &record, ConfigTexts &texts,
                                   std::string_view name) noexcept;

// Derives the current record's stream priority and applies all task
// priorities; with remember, the main process's first previous priority is
// kept for the end of the program (once).
void ApplyTaskPriorities(bool remember) noexcept;

// The saved playlist position: the entry after the saved one, at most
// listedCount; 1 when nothing is saved.
[[nodiscard]] uint32_t ReadPlaylistPos(uint32_t listedCount) noexcept;
// Saves the position (play task of instance 0) only while positionRestored.
void WritePlaylistPos(int32_t currentIndex, bool positionRestored) noexcept;

inline constexpr std::string_view kPlaylistPosName = "ENVARC:Tarnvale.PlaylistPos";
