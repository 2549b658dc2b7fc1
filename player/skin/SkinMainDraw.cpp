/*
 * Turns player values into rectangle copies from the skin's pictures and into strings for the
 * ticker. A drawing function limits its index where needed, works out a source offset from it and
 * hands the rectangle to Copy, which draws into a window port, or to Compose, which draws into the
 * "main" picture. Sliders and the position bar use both, and Compose has to come first because
 * Copy then takes the finished area out of "main". Functions that take a DisplayHold may be called
 * by code already holding DisplayLock, so that lock must nest within one task; the others leave
 * locking to their caller. Button looks depend on the state in hitRects, and the time cells on
 * SkinDisplayCache.
 */
#include "player/skin/SkinMainDraw.h"

#include "player/core/MainServices.h"
#include "player/core/Semaphores.h"
#include "player/skin/SkinShapes.h"
#include "player/skin/SkinText.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace skin {

namespace {

// The knobs sit below the 28 slider looks of the volume (and balance) picture.
constexpr std::int32_t kKnobRow = 422;
// Window columns of the five digits; the wider step from 60 to 78 leaves room for the colon, which
// is part of the background.
constexpr std::int32_t kTimeCellX[5] = {36, 48, 60, 78, 90};
// Position 3 is left out because it holds the colon: "012:34" fills the cells with 0, 1, 2, 3 and
// 4.
constexpr std::size_t kTimeTextPos[5] = {0, 1, 2, 4, 5};
// Cell numbers in the digit picture, 9 pixels each: blank starts at column 90 and minus at column
// 99.
constexpr std::int32_t kDigitBlank = 10, kDigitMinus = 11;

// Holds DisplayLock for a scope, so early returns release it too. Copying is disabled because a
// second destructor would release the lock once too often.
struct DisplayHold {
    DisplayHold() noexcept { ObtainDisplayLock(); }
    ~DisplayHold() { ReleaseDisplayLock(); }
    DisplayHold(const DisplayHold &) = delete;
    DisplayHold &operator=(const DisplayHold &) = delete;
};

const SkinSlot &Slot(const LoadedSkin &skin, int slot) noexcept
{
    return skin.pictures.slots[slot];
}

// A copy to the window; the source is cut to the picture by the blit.
void Copy(const LoadedSkin &skin, int slot, std::int32_t sx, std::int32_t sy, gui::RastPort *rp,
          std::int32_t dx, std::int32_t dy, std::int32_t w, std::int32_t h) noexcept
{
    const gui::BitMap *src = Slot(skin, slot).bitMap.get();
    if (rp != nullptr && src != nullptr && w > 0 && h > 0)
        gui::BltBitMapRastPort(src, sx, sy, rp, dx, dy, w, h);
}

// A copy into the "main" picture itself.
void Compose(LoadedSkin &skin, int slot, std::int32_t sx, std::int32_t sy, std::int32_t dx, std::int32_t dy,
             std::int32_t w, std::int32_t h) noexcept
{
    const gui::BitMap *src = Slot(skin, slot).bitMap.get();
    gui::BitMap *dst = skin.pictures.slots[kMain].bitMap.get();
    if (src != nullptr && dst != nullptr && w > 0 && h > 0)
        gui::BltBitMap(src, sx, sy, dst, dx, dy, w, h);
}

// The button number is not checked here; callers must keep it inside the table.
void CopyButton(const LoadedSkin &skin, gui::RastPort *rp, int button) noexcept
{
    const SkinButton &b = kSkinButtonTable[button];
    const bool on = skin.hitRects[button].state != 0;
    Copy(skin, b.slot, on ? b.onX : b.offX, on ? b.onY : b.offY, rp, b.x, b.y, b.width, b.height);
}

void CopyPlayStatus(const LoadedSkin &skin, gui::RastPort *rp, SkinPlayState state) noexcept
{
    switch (state) {
    case SkinPlayState::Playing: Copy(skin, kPlayPaus, 0, 0, rp, 26, 28, 9, 9); return;
    case SkinPlayState::Paused: Copy(skin, kPlayPaus, 9, 0, rp, 26, 28, 9, 9); return;
    case SkinPlayState::Stopped: Copy(skin, kPlayPaus, 18, 0, rp, 26, 28, 9, 9); return;
    }
}

// Needs a volume of 0 to 25. The looks lie 15 rows apart, so volume 20 copies from row 300 and
// puts the knob at column 149. A picture that ends at or above row 422 has no knob, and only the
// strip is drawn.
void CopyVolume(const LoadedSkin &skin, gui::RastPort *rp, std::int32_t volume) noexcept
{
    Copy(skin, kVolume, 0, 15 * volume, rp, 107, 57, 68, 13);
    const std::int32_t height = Slot(skin, kVolume).height;
    if (height > kKnobRow)
        Copy(skin, kVolume, 15, kKnobRow, rp, 109 + 2 * volume, 58, 14, height - kKnobRow);
}

void CopyBalance(const LoadedSkin &skin, gui::RastPort *rp, std::int32_t panning) noexcept
{
    const int source = skin.pictures.balanceSource;
    // Both sides share the same looks by distance from the centre at 13: panning 13 takes row 0,
    // while 0 and 26 both take row 390.
    Copy(skin, source, 9, 30 * std::abs(panning - 13), rp, 177, 57, 38, 13);
    const std::int32_t height = Slot(skin, source).height;
    if (height > kKnobRow)
        Copy(skin, source, 15, kKnobRow, rp, 176 + panning, 58, 14, height - kKnobRow);
}

} // namespace

// The background must come first, since it covers everything the later copies put in place. The
// lamps are left dark here until DrawSkinChannelLamps sets them from the current entry.
void DrawSkinMainWindow(LoadedSkin &skin, gui::RastPort *rp, std::int32_t volume, std::int32_t panning,
                        SkinPlayState playState) noexcept
{
    DisplayHold hold;
    volume = std::clamp(volume, 0, 25);
    panning = std::clamp(panning, 0, 26);
    Copy(skin, kMain, 0, 0, rp, 0, 0, 275, 116);
    Copy(skin, kTitleBar, 27, 0, rp, 0, 0, 275, 14);
    CopyVolume(skin, rp, volume);
    CopyBalance(skin, rp, panning);
    CopyPlayStatus(skin, rp, playState);
    Copy(skin, kMonoSter, 29, 12, rp, 212, 41, 27, 12);
    Copy(skin, kMonoSter, 0, 12, rp, 239, 41, 29, 12);
    for (int button = 0; button < kMainButtons; ++button)
        CopyButton(skin, rp, button);
}

void DrawSkinPlayStatus(LoadedSkin &skin, gui::RastPort *rp, SkinPlayState playState,
                        std::int32_t bufferLevel) noexcept
{
    DisplayHold hold;
    // The symbol starts at column 26 and goes first, because the 3 pixel strip at column 24
    // overlaps its first column. The paused and stopped cases copy only 2 columns and so leave the
    // symbol whole.
    CopyPlayStatus(skin, rp, playState);
    switch (playState) {
    case SkinPlayState::Playing:
        if (bufferLevel == 1 || bufferLevel == 3)
            Copy(skin, kPlayPaus, 39, 0, rp, 24, 28, 3, 9);
        else if (bufferLevel == 4)
            Copy(skin, kPlayPaus, 36, 0, rp, 24, 28, 3, 9);
        break;
    case SkinPlayState::Paused:
    case SkinPlayState::Stopped:
        Copy(skin, kPlayPaus, 27, 0, rp, 24, 28, 2, 9);
        break;
    }
}

void DrawSkinBufferIndicator(LoadedSkin &skin, gui::RastPort *rp, std::int32_t bufferLevel, bool recording,
                             bool &blink) noexcept
{
    // The blink flips before the level is looked at, so it keeps running while the buffer is
    // stalled, although only level 4 shows it.
    if (recording)
        blink = !blink;
    if (bufferLevel == 1 || bufferLevel == 3) {
        Copy(skin, kPlayPaus, 39, 0, rp, 24, 28, 3, 9);
    } else if (bufferLevel == 4 && !recording) {
        Copy(skin, kPlayPaus, 36, 0, rp, 24, 28, 3, 9);
    } else if (bufferLevel == 4) {
        // Rows 31-33 keep what was there: only the top and the blinking foot.
        Copy(skin, kPlayPaus, 36, 0, rp, 24, 28, 3, 3);
        Copy(skin, kPlayPaus, 39, blink ? 6 : 0, rp, 24, 34, 3, 3);
    }
}

void DrawSkinTimeCells(LoadedSkin &skin, gui::RastPort *rp, std::string_view time, bool showRemain,
                       SkinDisplayCache &cache) noexcept
{
    DisplayHold hold;
    // Returning before the cache is touched matters: cells recorded without being drawn would be
    // skipped once a window is there.
    if (rp == nullptr)
        return;
    for (int cell = 0; cell < 5; ++cell) {
        // A text that is too short ends the loop, and the remaining cells keep both their picture
        // and their cache entry.
        if (kTimeTextPos[cell] >= time.size())
            break;
        const char c = time[kTimeTextPos[cell]];
        const std::int32_t digit = (c >= '0' && c <= '9') ? c - '0' : kDigitBlank;
        // The cache holds the digit but not showRemain. After a switch between elapsed and
        // remaining time, the cache must be marked stale, or a leading 0 keeps its old sign.
        if (digit == cache.time[cell])
            continue;
        const std::int32_t x = kTimeCellX[cell];
        // Only a leading zero is special. Any other digit is copied from its own cell, so a 7
        // comes from column 63.
        if (cell > 0 || digit != 0) {
            Copy(skin, kNumbers, 9 * digit, 0, rp, x, 26, 9, 13);
        } else if (skin.pictures.numbersExtended) {
            Copy(skin, kNumbers, 9 * (showRemain ? kDigitMinus : kDigitBlank), 0, rp, x, 26, 9, 13);
        } else {
            // Without a minus cell: the bare background and the bar of the "2".
            Copy(skin, kMain, 36, 26, rp, 36, 26, 9, 13);
            // Row 6 of the "2", one pixel high, serves as the minus sign and lands at 26 + 6 = 32.
            if (showRemain)
                Copy(skin, kNumbers, 18, 6, rp, 36, 32, 9, 1);
        }
        cache.time[cell] = digit;
    }
}

void DrawSkinRateFields(LoadedSkin &skin, gui::RastPort *rp, const char *khz, const char *kbps, int codePage) noexcept
{
    if (rp == nullptr)
        return;
    if (khz != nullptr)
        DrawSkinText(skin, rp, std::string_view(khz).substr(0, 2), codePage, 156, 43, 2, 0);
    if (kbps != nullptr)
        DrawSkinText(skin, rp, std::string_view(kbps).substr(0, 3), codePage, 112, 43, 3, 0);
}

// Only zero is special for currentIndex, so its sign does not matter. Row 0 of the picture holds
// the lit lamps and row 12 the dark ones.
void DrawSkinChannelLamps(LoadedSkin &skin, gui::RastPort *rp, std::int32_t currentIndex, bool stereo) noexcept
{
    DisplayHold hold;
    const bool monoLit = currentIndex != 0 && !stereo;
    const bool stereoLit = currentIndex != 0 && stereo;
    Copy(skin, kMonoSter, 29, monoLit ? 0 : 12, rp, 212, 41, 27, 12);
    Copy(skin, kMonoSter, 0, stereoLit ? 0 : 12, rp, 239, 41, 29, 12);
}

void DrawSkinVolumeSlider(LoadedSkin &skin, gui::RastPort *rp, std::int32_t volume, bool dragged) noexcept
{
    DisplayHold hold;
    volume = std::clamp(volume, 0, 25);
    // Composing the full strip also wipes the knob's previous position out of "main", so it must
    // precede the knob.
    Compose(skin, kVolume, 0, 15 * volume, 107, 57, 68, 13);
    // The full redraw takes taller than 422 rows for a knob, this one taller
    // than 420; the blit cuts the knob to the picture, so both agree.
    if (Slot(skin, kVolume).height > 420)
        Compose(skin, kVolume, dragged ? 0 : 15, kKnobRow, 109 + 2 * volume, 58, 14, 11);
    Copy(skin, kMain, 107, 57, rp, 107, 57, 68, 13);
}

void DrawSkinBalanceSlider(LoadedSkin &skin, gui::RastPort *rp, std::int32_t panning, bool dragged) noexcept
{
    DisplayHold hold;
    panning = std::clamp(panning, 0, 26);
    const int source = skin.pictures.balanceSource;
    Compose(skin, source, 9, 30 * std::abs(panning - 13), 177, 57, 38, 13);
    const std::int32_t height = Slot(skin, source).height;
    if (height > kKnobRow)
        Compose(skin, source, dragged ? 0 : 15, kKnobRow, 176 + panning, 58, 14, height - kKnobRow);
    // Copies 40 columns from 176, more than the strip's 38, because the 14 pixel knob travels from
    // 176 to 202 and so reaches column 215.
    Copy(skin, kMain, 176, 57, rp, 176, 57, 40, 13);
}

std::int32_t SkinPositionX(std::uint32_t ms, std::uint32_t lengthSec) noexcept
{
    if (lengthSec == 0)
        return 0;
    // Computed in double because ms * 220 would overflow 32 bits after about five and a half
    // hours. 90000 ms of 180 seconds gives 110. Even the largest ms over one second gives about
    // 945 million, which still fits the cast before the clamp.
    const double x = double(ms) / (double(lengthSec) * 1000.0) * 220.0;
    return std::clamp(std::int32_t(x), 0, 220);
}

void DrawSkinPosition(LoadedSkin &skin, gui::RastPort *rp, std::uint32_t ms, std::uint32_t lengthSec,
                      bool seekable, bool stream, bool dragged) noexcept
{
    if (stream)
        return;
    DisplayHold hold;
    const std::int32_t height = Slot(skin, kPosBar).height;
    // The bare bar overwrites the old knob; without seeking it stays bare. Streams have returned
    // earlier, so "main" keeps whatever was composed last.
    Compose(skin, kPosBar, 0, 0, 16, 72, 248, height);
    if (seekable)
        Compose(skin, kPosBar, dragged ? 278 : 248, 0, 16 + SkinPositionX(ms, lengthSec), 72, 29, height);
    Copy(skin, kMain, 16, 72, rp, 16, 72, 248, height);
}

// Draws the look only and never changes the state. It takes no DisplayHold, so locking is up to
// the caller. A number out of range draws nothing.
void DrawSkinButton(const LoadedSkin &skin, gui::RastPort *rp, int button, bool pressed) noexcept
{
    if (button < 0 || button >= kSkinButtons)
        return;
    if (!pressed) {
        CopyButton(skin, rp, button);
        return;
    }
    const SkinButton &b = kSkinButtonTable[std::size_t(button)];
    const bool on = skin.hitRects[std::size_t(button)].state != 0;
    Copy(skin, b.slot, on ? b.offPressedX : b.onPressedX, on ? b.offPressedY : b.onPressedY, rp, b.x, b.y, b.width,
         b.height);
}

// Makes states stored by SetSkinButtonState visible, since storing them draws nothing.
void DrawSkinToggleButtons(LoadedSkin &skin, gui::RastPort *rp) noexcept
{
    DisplayHold hold;
    for (int button = 6; button <= 9; ++button)
        CopyButton(skin, rp, button);
}

void DrawSkinMainTitleBar(LoadedSkin &skin, gui::RastPort *rp, bool inactive) noexcept
{
    DisplayHold hold;
    Copy(skin, kTitleBar, 27, inactive ? 15 : 0, rp, 0, 0, 275, 14);
}

void DrawSkinEqTitleBar(LoadedSkin &skin, gui::RastPort *rp, bool inactive) noexcept
{
    DisplayHold hold;
    Copy(skin, kEqMain, 0, inactive ? 149 : 134, rp, 0, 0, 275, 14);
}

void DrawSkinPlaylistTitleBar(LoadedSkin &skin, gui::RastPort *rp, std::int32_t width, bool inactive) noexcept
{
    DisplayHold hold;
    width = std::max(width, 275);
    const std::int32_t y = inactive ? 21 : 0, h = 20;
    // The 150 pixels taken off are the two 25 pixel ends and the 100 pixel centre piece. At width
    // 301 the fillers get 75 and 76, so an odd pixel goes to the right. The minimum width above
    // keeps both spans positive.
    const std::int32_t left = (width - 150) / 2, right = width - 150 - left;
    // Tiles a 25 pixel piece and cuts the last one: a span of 62 is filled with 25, 25 and 12.
    const auto filler = [&](std::int32_t x, std::int32_t span) {
        for (std::int32_t done = 0; done < span; done += 25)
            Copy(skin, kPlEdit, 127, y, rp, x + done, 0, std::min(25, span - done), h);
    };
    Copy(skin, kPlEdit, 0, y, rp, 0, 0, 25, h);
    filler(25, left);
    Copy(skin, kPlEdit, 26, y, rp, 25 + left, 0, 100, h);
    filler(125 + left, right);
    Copy(skin, kPlEdit, 153, y, rp, width - 25, 0, 25, h);
}

void RestoreSkinAnalyserArea(LoadedSkin &skin, gui::RastPort *rp) noexcept
{
    DisplayHold hold;
    // The whole area the analyser frames cover: 76 columns left the last
    // frame's right column standing.
    Copy(skin, kMain, 24, 43, rp, 24, 43, kAnalyserWidth, kAnalyserHeight);
}

// A null port draws nothing, which callers rely on when the window is closed. No lock is taken
// here.
void ClearSkinTickerArea(LoadedSkin &skin, gui::RastPort *rp) noexcept
{
    Copy(skin, kMain, 110, 25, rp, 111, 25, 156, 11);
}

std::string SkinPitchText(std::int32_t step) noexcept
{
    static constexpr const char *kFractions[16] = {" ",    "1/16", "1/8",   "3/16", "1/4",   "5/16",
                                                   "3/8",  "7/16", "1/2",   "9/16", "5/8",   "11/16",
                                                   "3/4",  "13/16", "7/8", "15/16"};
    const std::int32_t d = step - 192;
    // Division and remainder both round toward zero, so they never have opposite signs. Step 190
    // gives 0 and -2, shown as "- 1/8"; step 212 gives 1 and 4, shown as "+ 1 1/4". The absolute
    // remainder is at most 15 and so fits the table.
    std::int32_t s = d / 16, f = d % 16;
    std::string text = "Pitch: ";
    if (s == 0 && f == 0)
        return text + "0";
    text += (s < 0 || f < 0) ? "- " : "+ ";
    s = std::abs(s);
    f = std::abs(f);
    if (s != 0)
        text += std::to_string(s) + " ";
    text += kFractions[f];
    return text.substr(0, 63);
}

std::string SkinVolumeText(std::int32_t volume) noexcept
{
    char text[64];
    if (volume == 0) {
        std::snprintf(text, sizeof text, "%s: %s", CatalogText(331, "Volume"), CatalogText(332, "muted"));
    } else {
        // Counted in tenths of a dB: volume 20 gives -15, shown as "-1.5 dB". The whole part
        // carries the sign, and abs keeps a second minus out of the fraction. No step falls
        // between -1 and 0 dB, so the sign is never lost.
        const std::int32_t d = 15 * volume - 315;
        std::snprintf(text, sizeof text, "%s: %d.%1d dB", CatalogText(331, "Volume"), int(d / 10),
                      int(std::abs(d % 10)));
    }
    return text;
}

// Each step from the centre counts 8 percent, so 12 is 8% left and 1 is 96% left. The ends are
// tested before the formula because 13 steps would give 104.
std::string SkinPanningText(std::int32_t panning) noexcept
{
    char text[64];
    const char *name = CatalogText(333, "Panning");
    if (panning == 13)
        std::snprintf(text, sizeof text, "%s: %s", name, CatalogText(334, "Center"));
    else if (panning <= 0)
        std::snprintf(text, sizeof text, "%s: 100%% %s", name, CatalogText(335, "Left"));
    else if (panning >= 26)
        std::snprintf(text, sizeof text, "%s: 100%% %s", name, CatalogText(336, "Right"));
    else if (panning < 13)
        std::snprintf(text, sizeof text, "%s: %d%% %s", name, int((13 - panning) * 8), CatalogText(335, "Left"));
    else
        std::snprintf(text, sizeof text, "%s: %d%% %s", name, int((panning - 13) * 8), CatalogText(336, "Right"));
    return text;
}

// Milliseconds are cut off, not rounded: 3725900 ms reads 01:02:05. Hours are not wrapped and may
// take more than two digits.
std::string SkinSeekText(std::uint32_t ms, std::uint32_t lengthSec) noexcept
{
    const std::uint32_t s = ms / 1000;
    char text[64];
    std::snprintf(text, sizeof text, "Seek to %02u:%02u:%02u/%02u:%02u:%02u", s / 3600, s / 60 % 60, s % 60,
                  lengthSec / 3600, lengthSec / 60 % 60, lengthSec % 60);
    return text;
}

// The result falls as the volume rises above 15 and is constant up to there: 22 with the limit, 25
// without. With the limit, 21 gives 16 and anything higher gives 0; without it, 24 gives 16 and 25
// gives 0.
std::int32_t SkinVolumeLinkValue(std::int32_t volume, bool limitVolume) noexcept
{
    const std::int32_t e = volume > 14 ? volume - 15 : 0;
    if (limitVolume)
        return volume > 21 ? 0 : 22 - e;
    return volume == 25 ? 0 : 25 - e;
}

} // namespace skin
