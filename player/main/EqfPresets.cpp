/*
 * Reads ten equaliser bands and a preamp value from a preset file into a settings record.
 * LoadEqfPreset fetches the bytes and ParseEqfPreset checks them before it writes, so a failure
 * leaves the record as it was.
 */
#include "player/main/EqfPresets.h"

#include "player/main/Config.h"
#include "platform/dos/Dos.h"

#include <array>
#include <cstring>
#include <optional>

namespace {

constexpr std::size_t kMarkerOffset = 27;
constexpr uint8_t kMarker = 0x1A;
constexpr std::size_t kBandsOffset = 288;
constexpr std::size_t kPreampOffset = 298;

} // namespace

int32_t EqfByteToSetting(uint8_t byte) noexcept
{
    // The scales run in opposite directions: byte 0 gives 51, 31 gives 26 and 63 gives 0. Bytes
    // from 65 up would turn negative, hence the clamp.
    const int32_t value = 51 - (int32_t{byte} * 51) / 63;
    return value < 0 ? 0 : value;
}

uint8_t EqfSettingToByte(int32_t setting) noexcept
{
    // Setting 26 gives 63 - 32 = 31. Settings outside 0 to 51 are clamped.
    int32_t byte = 63 - (setting * 63) / 51;
    if (byte < 0)
        byte = 0;
    if (byte > 63)
        byte = 63;
    return static_cast<uint8_t>(byte);
}

bool ParseEqfPreset(std::span<const uint8_t> image, ConfigRecord &record) noexcept
{
    if (image.size() < kEqfPresetBytes ||
        std::memcmp(image.data(), kEqfHeader.data(), kEqfHeader.size()) != 0 || image[kMarkerOffset] != kMarker)
        return false;
    int32_t *bands[10] = {&record.Eq060, &record.Eq170, &record.Eq310, &record.Eq600, &record.Eq1k0,
                          &record.Eq3k0, &record.Eq6k0, &record.Eq12k, &record.Eq14k, &record.Eq16k};
    for (std::size_t i = 0; i < 10; ++i)
        *bands[i] = EqfByteToSetting(image[kBandsOffset + i]);
    record.EqPre = EqfByteToSetting(image[kPreampOffset]);
    return true;
}

bool LoadEqfPreset(std::string_view name, ConfigRecord &record) noexcept
{
    // Only a plain file: a pipe or device would block the start.
    const std::optional<dos::ExamineData> info = dos::ExamineObject(name);
    if (!info || info->type != dos::EntryType::File)
        return false;
    dos::FileHandle file = dos::Open(name, dos::MODE_OLDFILE);
    if (!file)
        return false;
    std::array<uint8_t, kEqfPresetBytes> image{};
    const int64_t got = dos::Read(file, image.data(), image.size());
    // A short read fails; extra bytes after the preset are ignored.
    return got == static_cast<int64_t>(image.size()) && ParseEqfPreset(image, record);
}
