// Tarnvale-Prefs's settings: the shared settings record and its texts in
// one, moved to and from the configuration file by the shared reader and
// writer with the editor's program data (kEditorSettings): no header line
// needed, every text up to 1023 characters, SkinName written as held, and
// no StayTop key.
#pragma once

#include "shared/SettingsFile.h"
#include "shared/SettingsRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Numbers hold the file's value, except the equaliser fields (file value +
// kConfigEqOffset). Switches hold 0 or 1.
struct PrefsSettings : SettingsRecord, SettingsTexts {
    bool operator==(const PrefsSettings &) const = default;
};

// The longest text a field keeps.
inline constexpr std::size_t kPrefsTextMax = kConfigTextCapacity - 1;

// Sets every field from the file's bytes, a key that is missing taking its
// default; no bytes (nullopt) gives every default. Flag bits that no key
// covers keep their value.
void PrefsParseConfig(std::optional<std::string_view> bytes, PrefsSettings &settings);

// The whole file for the record.
[[nodiscard]] std::string PrefsFormatConfig(const PrefsSettings &settings);

// Writes the file through a temporary file and a rename; false (the old
// file untouched) when it could not be written.
[[nodiscard]] bool PrefsWriteConfigFile(const PrefsSettings &settings, std::string_view name) noexcept;
