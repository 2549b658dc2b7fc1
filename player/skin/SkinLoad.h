// Loading a skin: the built-in base skin, a skin folder, or a packed ".wsz"
// archive unpacked into a private directory of its own.
//
// Pictures are found by listing the folder and comparing base names without
// case ("Main.BMP" serves "main"); the skin's path is never part of a
// pattern, so a folder named "Skin (v2)" loads like any other. Each slot
// records why it failed; a failed load lists every failed picture in one
// report.
#pragma once

#include "platform/gui/GuiBitMaps.h"
#include "platform/xad/Xad.h"
#include "player/skin/SkinFormat.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace skin {

// What to load: requestedPath when it is not empty (a skin command or the
// uniconify step), else the configured skinName inside skinPath. Names are
// Amiga-style (PROGDIR:Skins/...) or Linux paths. "<Base Skin>" names the
// built-in skin, with exactly that case.
struct SkinRequest {
    std::string requestedPath;
    std::string skinPath;
    std::string skinName;
};
// Told the steps of a path skin as they pass (0 to 13): the slot being
// read, or 7 + slot / 2 after an archive, whose unpacking was steps up to 6.
using SkinProgress = std::function<void(int step)>;
// True when the request names a skin of files rather than the base skin.
[[nodiscard]] bool IsPathSkin(const SkinRequest &request) noexcept;

// The loaded skin: everything the drawing reads.
struct LoadedSkin {
    SkinPictures pictures;
    SkinColours colours = DefaultSkinColours();
    SkinRegions regions;
    SkinHitRects hitRects = MakeSkinHitRects();
    gui::BitMapPtr textBitMap;   // 384x16, where skin-font text is composed
    xad::ExtractDir unpacked;    // the unpacked archive, while one is loaded
    bool baseSkin = false;
    std::string report;          // the last failed load's report, "" after a success
};

// Whole-archive caps for a packed skin: a real one is a few hundred KB.
inline constexpr xad::ExtractLimits kSkinArchiveLimits{8u << 20, 32u << 20, 1024, 32u << 20};
// A picture file of a skin folder larger than an archive's entry may be is
// not read (the slot reports no picture object).
inline constexpr std::uint64_t kMaxSkinPictureBytes = kSkinArchiveLimits.maxEntryBytes;
// Text files above this size are not read (their defaults stay).
inline constexpr std::size_t kMaxSkinTextBytes = 1u << 20;

// Loads the skin into skin (which UnloadSkin emptied): 1 on success, 0 when
// a required picture could not be had; the report then lists each failed
// picture with its reason and is shown with ShowRequester. Takes no lock:
// skin is the caller's own record until it puts it in place under
// DisplayLock, so that no drawing task waits on the disk or the user.
// Unreadable archives are reported with their own requester and then load
// like an empty folder. progress, when given, is told each step.
[[nodiscard]] int LoadSkin(const SkinRequest &request, LoadedSkin &skin,
                           const SkinProgress &progress = {}) noexcept;
// Frees every picture and the staging bitmap, clears the loaded flag and
// removes the unpacked archive's directory with exactly what was put in it.
void UnloadSkin(LoadedSkin &skin) noexcept;

// The first file in dir (sorted by name) that is "<name>.<extension>" with
// the base name equal to name without case; unless anyExtension, extensions
// ending in "info", "cur", "zip" or "txt" (without case) do not count.
// "" when there is none.
[[nodiscard]] std::string FindSkinPicture(const std::string &dir, std::string_view name,
                                          bool anyExtension) noexcept;
// The file of dir named name without case, "" when there is none.
[[nodiscard]] std::string FindSkinFile(const std::string &dir, std::string_view name) noexcept;

// The load report for the slots' errors ("" when none of slots 0-13 has one).
[[nodiscard]] std::string SkinLoadReport(const SkinPictures &pictures) noexcept;

} // namespace skin
