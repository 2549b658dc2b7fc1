/*
 * Fills a LoadedSkin that the caller owns, from the built-in pictures, a folder or an unpacked
 * archive. LoadSkin picks the source, and the loaders leave either a bitmap or an error code in
 * each picture slot. CompleteSkin then turns the remaining error codes into one report, whose
 * emptiness decides success, and only after that reads a path skin's colour and region texts. Run
 * UnloadSkin before a record is used again, since LoadSkin itself does not empty it.
 */
#include "player/skin/SkinLoad.h"

#include "platform/datatypes/DataTypes.h"
#include "platform/dos/Dos.h"
#include "platform/utility/Utility.h"
#include "player/core/MainServices.h"
#include "player/skin/BaseSkin.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <vector>

namespace skin {

namespace {

constexpr std::size_t kReportBytes = 1024;
// Tested against the end of all that follows the base name's dot, so "main.bmp.info" is passed
// over as well as "main.info", which would otherwise sort ahead of "main.png".
constexpr std::string_view kExcludedEndings[] = {"info", "cur", "zip", "txt"};

// The size test comes first because the subtraction is unsigned and would wrap for a text shorter
// than the ending.
bool EndsWithNoCase(std::string_view text, std::string_view end) noexcept
{
    return text.size() >= end.size() && utility::Stricmp(text.substr(text.size() - end.size()), end) == 0;
}

// The names in dir, sorted so that "the first match" is the same on every
// file system.
std::vector<std::string> ListFolder(const std::string &dir) noexcept
{
    std::vector<std::string> names;
    std::error_code ec;
    try {
        // The error_code forms report trouble without throwing: a folder that can't be opened
        // gives an empty list, and an error midway ends the loop with the names read so far.
        for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path().filename().string());
        std::sort(names.begin(), names.end());
    } catch (...) {
        // An exception must not leave a noexcept function, and dropping the partial list makes the
        // folder look empty rather than unsorted.
        names.clear();
    }
    return names;
}

// An empty dir yields the bare name, and a slash already there is not doubled: "Skins/" and
// "main.bmp" give "Skins/main.bmp".
std::string JoinPath(const std::string &dir, std::string_view name)
{
    std::string path = dir;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path.append(name);
    return path;
}

// A text of the skin as a string; nothing when it is no plain file within
// kMaxSkinTextBytes (a pipe or device is not waited on).
std::optional<std::string> ReadSkinTextFile(const std::string &path) noexcept
{
    // FindSkinFile returns "" for a missing file, so absence arrives here as an empty path and the
    // caller keeps its defaults.
    if (path.empty())
        return std::nullopt;
    const std::optional<std::vector<std::uint8_t>> bytes = dos::ReadInputFile(path, kMaxSkinTextBytes);
    if (!bytes)
        return std::nullopt;
    try {
        return std::string(bytes->begin(), bytes->end());
    } catch (...) {
        return std::nullopt;
    }
}

// Expects a slot that ClearSlot has just emptied: a failure writes only the error code, and the
// null bitmap and zero size come from that earlier clearing.
void SetSlotFromPicture(SkinSlot &slot, datatypes::Picture &&picture) noexcept
{
    // Half a picture would draw black where its rows are missing: it is
    // reported as one the loader could not make.
    if (picture.error == datatypes::DtError::None && picture.truncated)
        picture.error = datatypes::DtError::NoObject;
    switch (picture.error) {
    case datatypes::DtError::None:
        slot.bitMap = std::move(picture.bitMap);
        slot.width = picture.width;
        slot.height = picture.height;
        slot.error = kSkinLoaded;
        return;
    case datatypes::DtError::NoObject: slot.error = kSkinNoPicObject; return;
    case datatypes::DtError::Layout: slot.error = kSkinLayoutFailed; return;
    case datatypes::DtError::NoBitMap: slot.error = kSkinNoBitMap; return;
    }
}

// An emptied slot carries kSkinLoaded, so each failure path after this call must set its own
// error. CompleteSkin also checks bitMap before it uses a slot's size.
void ClearSlot(SkinSlot &slot) noexcept
{
    slot.bitMap.reset();
    slot.width = slot.height = 0;
    slot.error = kSkinLoaded;
}

// Unpacks a run-length coded picture: each run repeats one colour, filling the pixel array from
// its start without regard to row ends.
void LoadBuiltinPicture(int picture, SkinSlot &slot) noexcept
{
    ClearSlot(slot);
    const BaseSkinImage image = BaseSkinPicture(picture);
    if (image.runs.empty()) {
        slot.error = kSkinFileNotFound;
        return;
    }
    gui::BitMapPtr bitMap = gui::AllocBitMap(image.width, image.height, 32, gui::BMF_CLEAR, nullptr);
    if (!bitMap) {
        slot.error = kSkinNoBitMap;
        return;
    }
    std::vector<gui::Argb> &pixels = bitMap->pixels;
    std::size_t at = 0;
    for (const BaseSkinRun &run : image.runs) {
        // The count is cut to the room left, so runs that add up to too much can't write past the
        // bitmap: with 100 pixels and at 90, a run of 20 writes 10, and later runs write 0.
        const std::size_t count = std::min<std::size_t>(run.count, pixels.size() - at);
        std::fill_n(pixels.begin() + std::ptrdiff_t(at), count, run.argb);
        at += count;
    }
    slot.bitMap = std::move(bitMap);
    slot.width = image.width;
    slot.height = image.height;
    slot.error = kSkinLoaded;
}

void LoadPictureFile(const std::string &path, SkinSlot &slot) noexcept
{
    ClearSlot(slot);
    if (path.empty()) {
        slot.error = kSkinFileNotFound;
        return;
    }
    // A file that was listed but can't be read gets its own code, so the report tells it apart
    // from one that was not found.
    if (access(path.c_str(), R_OK) != 0) {
        slot.error = kSkinNotLocked;
        return;
    }
    SetSlotFromPicture(slot, datatypes::LoadPicture(path, kMaxSkinPictureBytes));
}

// The filter given to xad::ExtractWanted. The text files must match by whole name, pictures by the
// part before the first dot, so "Main.bmp" is wanted as "main".
bool WantedInArchive(std::string_view filePart) noexcept
{
    for (std::string_view text : {kVisColorFile, kPlEditFile, kRegionFile})
        if (utility::Stricmp(filePart, text) == 0)
            return true;
    // Without a dot, find gives npos and base is the whole name; the equal sizes then reject it,
    // just as FindSkinPicture would not find it in the folder.
    const std::string_view base = filePart.substr(0, filePart.find('.'));
    if (base.size() == filePart.size())
        return false;
    return std::any_of(kSkinPictureNames.begin(), kSkinPictureNames.end(),
                       [&](std::string_view name) { return utility::Stricmp(base, name) == 0; });
}

// Slot and picture numbers agree except for two: kNumbers is filled from kNumsEx and kVolume from
// kVolBar. numbersExtended must therefore be true here.
void LoadBaseSkin(LoadedSkin &skin) noexcept
{
    skin.colours = DefaultSkinColours();
    for (int slot = 0; slot < kSkinSlots; ++slot) {
        int picture = slot;
        if (slot == kNumbers)
            picture = kNumsEx;
        else if (slot == kVolume)
            picture = kVolBar;
        LoadBuiltinPicture(picture, skin.pictures.slots[slot]);
    }
    skin.pictures.numbersExtended = true;
}

// The folder a path skin is read from: the folder itself, or the private
// directory an archive was unpacked into ("" when nothing could be had).
std::string PrepareSkinFolder(const std::string &skinPath, LoadedSkin &skin, bool &unreadable,
                              const SkinProgress &progress) noexcept
{
    std::string path = dos::ResolvePath(skinPath);
    struct stat st {};
    // Stays true for a path that does not exist as given, which is then tried with the ending
    // added: "Skins/Blue" becomes "Skins/Blue.wsz". An existing path without that ending is
    // returned as the folder.
    bool archive = true;
    if (!path.empty() && stat(path.c_str(), &st) == 0)
        archive = EndsWithNoCase(path, ".wsz");
    else if (!path.empty())
        path += ".wsz";
    if (!archive)
        return path;

    const std::string parent = dos::ResolvePath("T:");
    if (!skin.unpacked.Make(parent, "skin")) {
        unreadable = true;
        return {};
    }
    const xad::ExtractResult result = xad::ExtractWanted(path, WantedInArchive, skin.unpacked, kSkinArchiveLimits);
    // Only an unrecognised archive is given up. The directory just made is removed, and unreadable
    // tells LoadSkin to show the requester and keep the archive's step numbers.
    if (result.error == xad::XadError::NotRecognised) {
        unreadable = true;
        skin.unpacked.Remove();
        return {};
    }
    // Capped at 13 files, so the step is at most 13 / 2 = 6 and LoadFolderSkin can go on from 7; 5
    // files give step 2.
    if (progress)
        progress(int(std::min<std::uint32_t>(result.extracted, 13) / 2));
    // A damaged archive keeps what came before the damage.
    return skin.unpacked.Path();
}

// Tries each slot's own name first, then its substitutes. An empty folder leaves file empty, which
// LoadPictureFile records as not found, so an archive that failed to unpack needs no separate
// path.
void LoadFolderSkin(const std::string &folder, const std::string &skinPath, bool archive, LoadedSkin &skin,
                    const SkinProgress &progress) noexcept
{
    SkinPictures &pictures = skin.pictures;
    for (int slot = 0; slot < kSkinSlots; ++slot) {
        if (progress)
            progress(archive ? 7 + slot / 2 : slot);
        std::string file = folder.empty() ? std::string() : FindSkinPicture(folder, kSkinPictureNames[slot], false);
        if (slot == kNumbers) {
            // Set from the absence of the plain picture alone. If the kNumsEx picture is missing
            // too, the slot keeps its error and the load fails.
            pictures.numbersExtended = file.empty();
            if (file.empty() && !folder.empty())
                file = FindSkinPicture(folder, kSkinPictureNames[kNumsEx], true);
        } else if (slot == kVolume && file.empty() && !folder.empty()) {
            file = FindSkinPicture(folder, kSkinPictureNames[kVolBar], true);
        } else if ((slot == kEqMain || slot == kPlEdit) && file.empty()) {
            // This skinPath is the configured skins directory, not the skin being loaded, so
            // "PROGDIR:Skins" leads to its "base" folder. It is searched even when folder is
            // empty.
            file = FindSkinPicture(JoinPath(dos::ResolvePath(skinPath), "base"), kSkinPictureNames[slot], false);
        }
        LoadPictureFile(file, pictures.slots[slot]);
        // The built-in picture is the last resort for these two slots, for a damaged file as well
        // as a missing one, so older skins without them still load.
        if ((slot == kEqMain || slot == kPlEdit) && pictures.slots[slot].error != kSkinLoaded)
            LoadBuiltinPicture(slot, pictures.slots[slot]);
    }
}

void ReadSkinTexts(const std::string &folder, LoadedSkin &skin) noexcept
{
    // Defaults go in first because the readers change the record in place; a missing or oversized
    // text then leaves its part at the default.
    skin.colours = DefaultSkinColours();
    skin.regions = {};
    if (folder.empty())
        return;
    if (const auto text = ReadSkinTextFile(FindSkinFile(folder, kVisColorFile)))
        ReadVisColours(*text, skin.colours.analyser);
    if (const auto text = ReadSkinTextFile(FindSkinFile(folder, kPlEditFile)))
        ReadPlEditColours(*text, skin.colours);
    if (const auto text = ReadSkinTextFile(FindSkinFile(folder, kRegionFile)))
        ReadSkinRegions(*text, skin.regions);
}

// Heights, the optional slots, the report; then the colour and region
// files of a path skin. 1 when every required picture is there.
int CompleteSkin(LoadedSkin &skin, bool base, const std::string &folder) noexcept
{
    SkinPictures &pictures = skin.pictures;
    for (int slot = 0; slot < kSkinSlots; ++slot) {
        SkinSlot &s = pictures.slots[slot];
        if (s.error == kSkinLoaded && s.bitMap) {
            // Only the recorded height is limited, the bitmap keeps its rows: 12 becomes 10, while
            // 8 stays 8.
            if (slot == kPosBar)
                s.height = std::min(s.height, 10);
            if (slot == kAnim)
                pictures.animWidth = s.width;
        }
    }
    // "anim" and "balance" are optional.
    pictures.slots[kAnim].error = kSkinLoaded;
    // Both errors must be cleared before SkinLoadReport runs, or a missing optional picture would
    // fail the skin. Afterwards only the null bitMap shows that it is absent.
    pictures.slots[kBalance].error = kSkinLoaded;

    skin.report = SkinLoadReport(pictures);
    // The report doubles as the verdict. Returning here leaves the text files of a failed skin
    // unread.
    if (!skin.report.empty()) {
        pictures.loaded = false;
        return 0;
    }
    pictures.balanceSource = pictures.slots[kBalance].bitMap ? kBalance : kVolume;
    if (base)
        skin.regions = {};
    else
        ReadSkinTexts(folder, skin);
    pictures.loaded = true;
    return 1;
}

} // namespace

std::string FindSkinPicture(const std::string &dir, std::string_view name, bool anyExtension) noexcept
{
    for (const std::string &file : ListFolder(dir)) {
        const std::string_view f = file;
        // The length test guards the index after it. The dot must follow the name directly, so
        // "mainmenu.bmp" does not serve "main"; sorting is by byte, so "Main.png" is taken before
        // "main.bmp".
        if (f.size() <= name.size() || f[name.size()] != '.' ||
            utility::Stricmp(f.substr(0, name.size()), name) != 0)
            continue;
        const std::string_view extension = f.substr(name.size() + 1);
        if (!anyExtension && std::any_of(std::begin(kExcludedEndings), std::end(kExcludedEndings),
                                         [&](std::string_view end) { return EndsWithNoCase(extension, end); }))
            continue;
        return JoinPath(dir, file);
    }
    return {};
}

std::string FindSkinFile(const std::string &dir, std::string_view name) noexcept
{
    for (const std::string &file : ListFolder(dir))
        if (utility::Stricmp(file, name) == 0)
            return JoinPath(dir, file);
    return {};
}

std::string SkinLoadReport(const SkinPictures &pictures) noexcept
{
    std::string lines;
    for (int slot = 0; slot < kSkinSlots; ++slot) {
        const char *reason = nullptr;
        switch (pictures.slots[slot].error) {
        case kSkinFileNotFound: reason = CatalogText(324, "File not found"); break;
        case kSkinNotLocked: reason = "File couldn't be locked"; break;
        case kSkinNoPicObject: reason = "Dtype: No PicObject"; break;
        case kSkinLayoutFailed: reason = "Dtype: ProcLayout failed"; break;
        case kSkinNoBitMap: reason = "Dtype: No PicBitMap"; break;
        // An error code not listed above leaves reason null; the slot is still reported, by name
        // alone, so it still fails the load.
        default: break;
        }
        if (pictures.slots[slot].error == kSkinLoaded)
            continue;
        lines.append(kSkinPictureNames[slot]);
        lines += ": ";
        if (reason)
            lines += reason;
        lines += '\n';
    }
    if (lines.empty())
        return {};
    std::string report = CatalogText(10, "There's a problem, the following picture(s) couldn't be loaded:\n");
    report += lines;
    report += CatalogText(11, "\nI will now try to reload the default skin.\n"
                              "Please make sure that your datatypes are set up correctly!");
    if (report.size() > kReportBytes - 1)
        report.resize(kReportBytes - 1);
    return report;
}

// Must stay the exact opposite of the base test in LoadSkin, or callers would expect a different
// kind of skin from the one loaded.
bool IsPathSkin(const SkinRequest &request) noexcept
{
    return request.requestedPath.empty() ? request.skinName != kBaseSkinName
                                         : request.requestedPath != kBaseSkinName;
}

int LoadSkin(const SkinRequest &request, LoadedSkin &skin, const SkinProgress &progress) noexcept
{
    const bool requested = !request.requestedPath.empty();
    const bool base = requested ? request.requestedPath == kBaseSkinName : request.skinName == kBaseSkinName;
    std::string skinPath = request.requestedPath;
    if (!requested && !base) {
        skinPath = request.skinPath;
        // When AddPart refuses the join, the path is emptied so that an incomplete name is not
        // opened.
        if (!dos::AddPart(skinPath, request.skinName, 1154))
            skinPath.clear();
    }

    // No drawing lock is held: the record is the caller's alone until it
    // puts it in place, so that no drawing task waits on the disk.
    bool unreadable = false;
    skin.textBitMap = gui::AllocBitMap(384, 16, 32, gui::BMF_DISPLAYABLE, nullptr);
    skin.pictures.numbersExtended = false;
    skin.baseSkin = base;
    std::string folder;
    if (base) {
        LoadBaseSkin(skin);
    } else {
        folder = PrepareSkinFolder(skinPath, skin, unreadable, progress);
        // An unreadable archive has no directory left, so the flag is needed beside the path to
        // keep the steps at 7 to 13. request.skinPath is passed on for the "base" folder, even
        // when the skin was requested from elsewhere.
        LoadFolderSkin(folder, request.skinPath, !skin.unpacked.Path().empty() || unreadable, skin, progress);
    }
    const int result = CompleteSkin(skin, base, folder);
    // Comes before the picture report, so the user reads the cause first and then the pictures
    // that are missing because of it.
    if (unreadable)
        ShowRequester("XAD can't handle this skin archive!", "Cancel");
    if (result == 0)
        ShowRequester(skin.report, CatalogText(25, "_OK"));
    return result;
}

// Emptied slots are marked not found, unlike in ClearSlot, so an unloaded record does not pass for
// a loaded one. The report, colours and regions are left as they were.
void UnloadSkin(LoadedSkin &skin) noexcept
{
    for (SkinSlot &slot : skin.pictures.slots) {
        slot.bitMap.reset();
        slot.width = slot.height = 0;
        slot.error = kSkinFileNotFound;
    }
    skin.textBitMap.reset();
    skin.pictures.loaded = false;
    skin.unpacked.Remove();
}

} // namespace skin
