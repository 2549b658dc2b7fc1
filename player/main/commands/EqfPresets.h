// Equaliser presets in the EQF library format ("Winamp EQ library file
// v1.1"): a 299-byte image of header, entry name, ten band bytes and the
// preamp byte. Only the first entry of a library is read.
#pragma once

#include "player/core/ConfigRecord.h"

#include <cstddef>
#include <cstdint>
#include <array>
#include <span>
#include <string>
#include <string_view>

inline constexpr std::size_t kEqfPresetBytes = 299;
inline constexpr std::string_view kEqfHeader = "Winamp EQ library file v1.1";

// File byte (0 top .. 63 bottom) to setting (0..51, 26 = 0 dB) and back.
[[nodiscard]] int32_t EqfByteToSetting(uint8_t byte) noexcept;
[[nodiscard]] uint8_t EqfSettingToByte(int32_t setting) noexcept;

// The first preset of a library image into the ten bands and EqPre of
// record. False, with record unchanged, when image is shorter than one
// preset or has another header.
bool ParseEqfPreset(std::span<const uint8_t> image, ConfigRecord &record) noexcept;

// Reads the first preset of name into the ten bands and EqPre of record.
// False, with record unchanged, when the file cannot be read, is shorter
// than one preset or has another header.
bool LoadEqfPreset(std::string_view name, ConfigRecord &record) noexcept;

// A one-entry preset file ("Entry1") of the record's ten bands and EqPre.
[[nodiscard]] std::array<uint8_t, kEqfPresetBytes> MakeEqfPreset(const ConfigRecord &record) noexcept;
// Writes it to name, replacing the file; false when it cannot be written.
bool WriteEqfPreset(std::string_view name, const ConfigRecord &record) noexcept;

// The preset requester's last drawer and file and the full name made from
// them; kept for the program's run (main process only).
struct EqfRequestTexts {
    std::string EqfDrawer; // at most 1023 characters
    std::string EqfFileName; // at most 127
    std::string EqfPath;   // at most 1151; empty when none was chosen
};
extern EqfRequestTexts EqfTexts;
// AskEqfFile, LoadEqfRequest and SaveEqfPreset are declared in ListCommands.h.
