// The skin format: picture names and slots, the button layout, the loaded
// records, and the readers of the three text files ("viscolor.txt",
// "pledit.txt", "region.txt"). The readers are pure functions over the file's
// bytes; finding and opening the files is SkinLoad's.
#pragma once

#include "platform/gui/GuiBitMaps.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace skin {

// Picture numbers; 0-13 are slots, 14 and 15 only stand in for 3 and 9.
enum SkinPicture : int {
    kCButtons = 0, kMain, kMonoSter, kNumbers, kPlayPaus, kPosBar, kShufRep, kText, kTitleBar,
    kVolume, kAnim, kEqMain, kPlEdit, kBalance, kNumsEx, kVolBar,
};
inline constexpr int kSkinSlots = 14;
inline constexpr int kSkinPictureCount = 16;
inline constexpr std::array<std::string_view, kSkinPictureCount> kSkinPictureNames = {
    "cbuttons", "main", "monoster", "numbers", "playpaus", "posbar", "shufrep", "text",
    "titlebar", "volume", "anim", "eqmain", "pledit", "balance", "nums_ex", "volbar",
};
inline constexpr std::string_view kVisColorFile = "viscolor.txt";
inline constexpr std::string_view kPlEditFile = "pledit.txt";
inline constexpr std::string_view kRegionFile = "region.txt";

// Load errors of a slot, as the report and the caller's own report read them.
enum SkinLoadError : std::uint16_t {
    kSkinLoaded = 0,
    kSkinFileNotFound = 16,
    kSkinNotLocked = 17,
    kSkinNoPicObject = 32,
    kSkinLayoutFailed = 33,
    kSkinNoBitMap = 34,
};

struct SkinSlot {
    gui::BitMapPtr bitMap;     // ARGB, writable: sliders are composed into "main"
    std::int32_t width = 0;
    std::int32_t height = 0;   // "posbar" capped at 10
    std::uint16_t error = kSkinFileNotFound;
};

struct SkinPictures {
    std::array<SkinSlot, kSkinSlots> slots;
    bool loaded = false;
    bool numbersExtended = false; // slot 3 holds "nums_ex": minus sign in cell 11
    int balanceSource = kBalance; // kBalance, or kVolume when the skin has none
    std::int32_t animWidth = 0;
};

using Rgb = std::array<std::uint8_t, 3>;
inline constexpr int kAnalyserColours = 24;
struct SkinColours {
    std::array<Rgb, kAnalyserColours> analyser{};
    // 0xRRGGBB
    std::uint32_t normal = 0x00FF00, current = 0xFFFFFF, normalBg = 0x000000, selectedBg = 0x0000C0;
};
[[nodiscard]] SkinColours DefaultSkinColours() noexcept;

// Real outlines take hundreds of points; a region file past this many points
// (or polygon counts) is taken for damaged and gives no shape at all.
inline constexpr std::size_t kRegionPointLimit = 16384;
struct SkinRegion {
    std::int16_t count = 0;                // polygons
    std::vector<std::int16_t> numPoints;   // the point count of each polygon
    std::vector<std::int16_t> pointList;   // x,y of every point in turn
};
struct SkinRegions {
    SkinRegion main;      // "[Normal]"
    SkinRegion equalizer; // "[Equalizer]"
};

// One skin button: its picture slot, the source of its four looks, where it
// sits and its size.
struct SkinButton {
    std::uint16_t slot;
    std::uint16_t offX, offY, offPressedX, offPressedY, onX, onY, onPressedX, onPressedY;
    std::uint16_t x, y, width, height;
};
inline constexpr int kSkinButtons = 13;
inline constexpr int kMainButtons = 10; // 0-9 main window, 10-12 equaliser
inline constexpr std::array<SkinButton, kSkinButtons> kSkinButtonTable = {{
    {0, 0, 0, 0, 18, 0, 0, 0, 18, 16, 88, 23, 18},                  // previous
    {0, 23, 0, 23, 18, 23, 0, 23, 18, 39, 88, 23, 18},              // play
    {0, 46, 0, 46, 18, 46, 0, 46, 18, 62, 88, 23, 18},              // pause
    {0, 69, 0, 69, 18, 69, 0, 69, 18, 85, 88, 23, 18},              // stop
    {0, 92, 0, 92, 18, 92, 0, 92, 18, 108, 88, 22, 18},             // next
    {0, 114, 0, 114, 16, 114, 0, 114, 16, 136, 89, 22, 16},         // eject
    {6, 28, 0, 28, 15, 28, 30, 28, 45, 164, 89, 47, 15},            // shuffle
    {6, 0, 0, 0, 15, 0, 30, 0, 45, 210, 89, 28, 15},                // repeat
    {6, 0, 61, 46, 61, 0, 73, 46, 73, 219, 58, 23, 12},             // EQ
    {6, 23, 61, 69, 61, 23, 73, 69, 73, 242, 58, 23, 12},           // PL
    {11, 10, 119, 128, 119, 69, 119, 187, 119, 14, 18, 25, 12},     // equaliser ON
    {11, 224, 164, 224, 176, 224, 164, 224, 176, 217, 18, 44, 12},  // equaliser PRESETS
    {11, 35, 119, 153, 119, 94, 119, 212, 119, 39, 18, 33, 12},     // equaliser AUTO
}};

struct SkinHitRect {
    std::uint16_t left = 0, top = 0, right = 0, bottom = 0;
    std::uint16_t state = 0; // 0 off
};
using SkinHitRects = std::array<SkinHitRect, kSkinButtons>;
// left = x, top = y, right = x + width, bottom = y + height, all states off.
[[nodiscard]] SkinHitRects MakeSkinHitRects() noexcept;

// ---- Text files --------------------------------------------------------------

// "viscolor.txt": 24 lines of three decimals separated by anything else,
// each stored modulo 256; the rest of a line is a comment. Missing numbers
// read as 0 (the end of the text is not an end to the reading). Scans are
// bounded to 80 characters each.
void ReadVisColours(std::string_view text, std::array<Rgb, kAnalyserColours> &colours) noexcept;

// "pledit.txt": the colours of the "[Text]" section (name compared without
// case) into colours: Normal 00FF00, Current FFFFFF, NormalBG 000000 and
// SelectedBG 000080 by default; without such a section colours stay as they
// are (0000C0 for SelectedBG from the defaults).
void ReadPlEditColours(std::string_view text, SkinColours &colours) noexcept;
// From byte position pos on, the first line whose first run of letters and
// digits is key (without case): the value of the first run of hex digits
// after it (0 for none); fallback when no line has the key or pos is past
// the end. Lines are read 255 characters at a time.
[[nodiscard]] std::uint32_t ReadSkinColour(std::string_view text, std::size_t pos, std::string_view key,
                                           std::uint32_t fallback) noexcept;

// "region.txt": the polygons of "[Normal]" and "[Equalizer]". Both counts
// start at 0; a missing section leaves its window without polygons. A file
// whose lists hold more than kRegionPointLimit points (or polygon counts)
// leaves both windows without polygons.
void ReadSkinRegions(std::string_view text, SkinRegions &regions) noexcept;
// One "key = v, v v, ..." list of a prepared text (line ends and ';' comments
// already NUL): the first match of key (without case, also inside a longer
// word), then '=' on the same line; signed 16-bit values appended to values.
// False when the list holds more than limit values (values then hold the
// first limit of them) or memory runs out.
[[nodiscard]] bool ReadSkinPointList(std::span<const char> text, std::string_view key,
                                     std::vector<std::int16_t> &values, std::size_t limit) noexcept;

} // namespace skin
