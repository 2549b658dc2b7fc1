// The one reader and writer of the configuration file, for the player and
// Tarnvale-Prefs. Both go through the key table; what differs between the
// two programs is data, one SettingsProgram each.
#pragma once

#include "shared/ConfigKeys.h"
#include "shared/SettingsRecord.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

// A default of the player's fresh record that differs from the key's
// default for a missing key.
struct SettingsDefault {
    ConfigKey key;
    int32_t value;              // file value
};

struct SettingsProgram {
    uint8_t program;            // kSettingsPlayer or kSettingsEditor: its keys
    // A file that does not begin with the header line is not read.
    bool headerRequired;
    // A ".wsz" ending is cut off SkinName when written, in the texts too.
    bool cutsPackedSkinEnding;
    // Every text keeps up to this capacity (NUL counted); 0: the key's own.
    std::size_t textCapacity;
    // Defaults of a fresh record that differ from those of a missing key.
    std::span<const SettingsDefault> freshDefaults;
    // Keys a fresh record leaves as they are.
    std::span<const ConfigKey> freshKeeps;
};

extern const SettingsProgram kPlayerSettings;
extern const SettingsProgram kEditorSettings;

[[nodiscard]] bool SettingsKeepsKey(const SettingsProgram &program, const ConfigKeyInfo &info) noexcept;

// Reads every key the program keeps from the file's bytes (nullopt: none),
// a missing key taking its default, numbers limited to their ranges, and
// applies the rules between the play modes and window switches. False,
// with record and texts untouched, when the program needs the header line
// and it is missing. Flag bits that no key covers keep their value.
[[nodiscard]] bool SettingsParse(std::optional<std::string_view> bytes, SettingsRecord &record,
                                 SettingsTexts &texts, const SettingsProgram &program);

// The whole file for the program's keys. A set StayTop clears Backdrop in
// the record, and the program's skin name rule applies to the texts, as the
// program then holds them too.
[[nodiscard]] std::string SettingsFormat(SettingsRecord &record, SettingsTexts &texts,
                                         const SettingsProgram &program);

// A fresh record: the defaults of every key outside the window boxes, with
// the program's own differences; texts are not touched.
void SettingsSetFresh(SettingsRecord &record, const SettingsProgram &program) noexcept;

// Stores a record value (flags: nonzero sets the bit).
void SettingsStore(SettingsRecord &record, const ConfigKeyInfo &info, int32_t value) noexcept;

// The two configuration files of an instance: "ENV:Tarnvale.prefs" and
// "ENVARC:Tarnvale.prefs", with the instance number appended from 1 on.
struct SettingsFileNames {
    std::string Env, Envarc;
};
[[nodiscard]] SettingsFileNames SettingsFilesOf(uint32_t instance);
