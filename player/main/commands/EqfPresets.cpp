/*
 * Converts equaliser settings to and from a fixed-size preset image and moves that image between
 * files and the configuration. Loading runs from the requester through LoadEqfPreset and
 * ParseEqfPreset into a copy of the settings, which is stored only on success; saving builds the
 * whole image with MakeEqfPreset before the file is opened. Both ways share the same offsets, band
 * order and scale. The requester's path passes between the steps in EqfTexts.
 */
#include "player/main/commands/EqfPresets.h"

#include "player/core/CatalogIds.h"
#include "player/core/MainServices.h"
#include "player/main/state/Config.h"
#include "player/main/state/SettingsChange.h"
#include "player/main/commands/ListCommands.h"
#include "player/main/commands/OpeningCommands.h"
#include "platform/dos/Dos.h"

#include <array>
#include <cstring>
#include <optional>

namespace {

// Directly behind the 27 header characters; the entry mark fills 28 to 30 and the name starts at
// 31.
constexpr std::size_t kMarkerOffset = 27;
constexpr std::size_t kNameOffset = 31;
constexpr std::string_view kEntryMark = "!--";
constexpr std::string_view kEntryName = "Entry1";
constexpr uint8_t kMarker = 0x1A;
// Ten band bytes, 288 to 297, then the preamp at 298, the last byte of the image.
constexpr std::size_t kBandsOffset = 288;
constexpr std::size_t kPreampOffset = 298;
// Only the first preset is read; a library of thousands of presets fits.
constexpr uint64_t kMaxEqfFileBytes = 1u << 20;

// The order is that of the bytes in the file, lowest band first, for reading and writing alike.
// The pointers lead into r and are valid only as long as it is.
std::array<int32_t *, 10> Bands(ConfigRecord &r) noexcept
{
    return {&r.Eq060, &r.Eq170, &r.Eq310, &r.Eq600, &r.Eq1k0, &r.Eq3k0, &r.Eq6k0, &r.Eq12k, &r.Eq14k, &r.Eq16k};
}

} // namespace

EqfRequestTexts EqfTexts;

// The scale is reversed: byte 0 gives 51, 31 gives 51 - 25 = 26, 63 gives 0. Bytes above 63 would
// go negative and are held at 0.
int32_t EqfByteToSetting(uint8_t byte) noexcept
{
    const int32_t value = 51 - (int32_t{byte} * 51) / 63;
    return value < 0 ? 0 : value;
}

// Setting 26 gives 63 - 32 = 31. Each setting from 0 to 51 survives the way to a byte and back,
// but 64 byte values share 52 settings, so a byte may not: 1 reads as 51, which is written as 0.
uint8_t EqfSettingToByte(int32_t setting) noexcept
{
    int32_t byte = 63 - (setting * 63) / 51;
    // Limited before the cast, which would otherwise wrap: setting 60 gives -11 and becomes 0.
    if (byte < 0)
        byte = 0;
    if (byte > 63)
        byte = 63;
    return static_cast<uint8_t>(byte);
}

bool ParseEqfPreset(std::span<const uint8_t> image, ConfigRecord &record) noexcept
{
    // The size is tested first, as the later tests and reads rely on it. Nothing is stored before
    // all tests pass, which keeps record unchanged on failure.
    if (image.size() < kEqfPresetBytes ||
        std::memcmp(image.data(), kEqfHeader.data(), kEqfHeader.size()) != 0 || image[kMarkerOffset] != kMarker)
        return false;
    const std::array<int32_t *, 10> bands = Bands(record);
    for (std::size_t i = 0; i < 10; ++i)
        *bands[i] = EqfByteToSetting(image[kBandsOffset + i]);
    record.EqPre = EqfByteToSetting(image[kPreampOffset]);
    return true;
}

bool LoadEqfPreset(std::string_view name, ConfigRecord &record) noexcept
{
    // Only a plain file: a pipe or device would block the start.
    dos::FileHandle file = dos::OpenInputFile(name, kMaxEqfFileBytes);
    if (!file)
        return false;
    std::array<uint8_t, kEqfPresetBytes> image{};
    const int64_t got = dos::Read(file, image.data(), image.size());
    // A short read fails here, so the zeros left in image are never taken for band values.
    return got == static_cast<int64_t>(image.size()) && ParseEqfPreset(image, record);
}

std::array<uint8_t, kEqfPresetBytes> MakeEqfPreset(const ConfigRecord &record) noexcept
{
    std::array<uint8_t, kEqfPresetBytes> image{};
    std::memcpy(image.data(), kEqfHeader.data(), kEqfHeader.size());
    image[kMarkerOffset] = kMarker;
    std::memcpy(image.data() + kMarkerOffset + 1, kEntryMark.data(), kEntryMark.size());
    std::memcpy(image.data() + kNameOffset, kEntryName.data(), kEntryName.size());
    // Bands needs a record it may point into for writing, hence the copy of the constant one.
    ConfigRecord copy = record;
    const std::array<int32_t *, 10> bands = Bands(copy);
    for (std::size_t i = 0; i < 10; ++i)
        image[kBandsOffset + i] = EqfSettingToByte(*bands[i]);
    image[kPreampOffset] = EqfSettingToByte(record.EqPre);
    return image;
}

bool WriteEqfPreset(std::string_view name, const ConfigRecord &record) noexcept
{
    const std::array<uint8_t, kEqfPresetBytes> image = MakeEqfPreset(record);
    dos::FileHandle file = dos::Open(name, dos::MODE_NEWFILE);
    if (!file)
        return false;
    const bool written = dos::Write(file, image.data(), image.size()) == static_cast<int64_t>(image.size());
    // Close comes first so that it also runs after a failed write; its own failure counts as a
    // failed save.
    return dos::Close(file) && written;
}

bool AskEqfFile() noexcept
{
    EqfRequestTexts &t = EqfTexts;
    return AskOneFile(CatalogText(kMsgPresets, "Presets"), "#?.EQF", t.EqfDrawer, t.EqfFileName, t.EqfPath);
}

void LoadEqfRequest() noexcept
{
    // Working on a copy leaves the current settings alone when the requester is cancelled or the
    // file is refused.
    ConfigRecord preset = Config.Current;
    if (AskEqfFile() && LoadEqfPreset(EqfTexts.EqfPath, preset))
        StoreEqualizerValues(preset);
}

void SaveEqfPreset() noexcept
{
    // A failed save is silent.
    if (AskEqfFile())
        (void)WriteEqfPreset(EqfTexts.EqfPath, Config.Current);
}
