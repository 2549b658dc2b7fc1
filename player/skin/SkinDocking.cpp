/*
 * Works out where the equaliser and playlist windows dock and whether a dragged one snaps.
 * MatchMode turns a position into a mode and Place turns a mode back into a position; both count
 * above, below, left, right in that order, so they must change together. The snap functions record
 * their result in the caller's SkinDockModes, and nothing is kept here between calls.
 */
#include "player/skin/SkinDocking.h"

#include <algorithm>

namespace skin {

namespace {

// Both ends count: a target of 100 takes 95 to 105.
bool LinesUp(std::int32_t coordinate, std::int32_t target) noexcept
{
    const std::int32_t d = target - coordinate;
    return d >= -kSnapDistance && d <= kSnapDistance;
}

// The first mode (first..first+3) whose place x,y lines up with, against a
// window: above, below, left, right, as the snapping tests them.
int MatchMode(std::int32_t x, std::int32_t y, const SkinBox &to, std::int32_t width, std::int32_t height,
              int first) noexcept
{
    // Both coordinates must line up, so a window touching a side but shifted more than 5 pixels
    // along it does not dock. Against a 275 x 116 box at 100,100, a window at 103,213 is 3 pixels
    // from 100,216 and gets first + 1.
    if (LinesUp(x, to.x)) {
        if (LinesUp(y, to.y - height))
            return first;
        if (LinesUp(y, to.y + to.height))
            return first + 1;
    }
    if (LinesUp(y, to.y)) {
        if (LinesUp(x, to.x - width))
            return first + 2;
        if (LinesUp(x, to.x + to.width))
            return first + 3;
    }
    return 0;
}

SkinPoint Place(int mode, const SkinBox &to, std::int32_t width, std::int32_t height) noexcept
{
    // Folds 5-8 onto 1-4: mode 6 gives 5 % 4 = 1, below. Mode 0 would fall into the default case,
    // so callers must sort it out first.
    switch ((mode - 1) % 4) {
    case 0: return {to.x, to.y - height};
    case 1: return {to.x, to.y + to.height};
    case 2: return {to.x - width, to.y};
    default: return {to.x + to.width, to.y};
    }
}

} // namespace

std::optional<SkinPoint> EqualizerDockPlace(int mode, const SkinBox *main, const SkinBox *playlist) noexcept
{
    // Mode 0, a mode above 8 and a closed window all end as null here, so one test covers them.
    const SkinBox *to = mode >= 1 && mode <= 4 ? main : mode >= 5 && mode <= 8 ? playlist : nullptr;
    if (to == nullptr)
        return std::nullopt;
    return Place(mode, *to, kSkinWidth, kSkinHeight);
}

std::optional<SkinPoint> PlaylistDockPlace(int mode, std::int32_t width, std::int32_t height, const SkinBox *main,
                                           const SkinBox *equalizer) noexcept
{
    const SkinBox *to = mode >= 1 && mode <= 4 ? main : mode >= 5 && mode <= 8 ? equalizer : nullptr;
    if (to == nullptr)
        return std::nullopt;
    return Place(mode, *to, width, height);
}

SkinSnap SnapSkinEqWindow(std::int32_t x, std::int32_t y, const SkinBox *main, const SkinBox *playlist,
                          SkinDockModes &modes) noexcept
{
    modes.equalizer = 0;
    const SkinSnap stay{{x, y}, false};
    if (main != nullptr) {
        if (const int mode = MatchMode(x, y, *main, kSkinWidth, kSkinHeight, 1)) {
            modes.equalizer = std::uint8_t(mode);
            // Reported as moved even when the window is already in place, unlike in the playlist's
            // snap.
            return {Place(mode, *main, kSkinWidth, kSkinHeight), true};
        }
    }
    // The playlist hangs on the equaliser, so docking the equaliser to it would make a circle. It
    // is cut loose first, and the equaliser can snap to it from the next call on.
    if (modes.playlist > 4) {
        modes.playlist = 0;
        return stay;
    }
    if (playlist != nullptr) {
        if (const int mode = MatchMode(x, y, *playlist, kSkinWidth, kSkinHeight, 5)) {
            modes.equalizer = std::uint8_t(mode);
            return {Place(mode, *playlist, kSkinWidth, kSkinHeight), true};
        }
    }
    return stay;
}

SkinSnap SnapSkinPlaylistWindow(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                                const SkinBox *main, const SkinBox *equalizer, SkinDockModes &modes) noexcept
{
    modes.playlist = 0;
    SkinSnap snap{{x, y}, false};
    const auto take = [&](int mode, const SkinBox &to) {
        modes.playlist = std::uint8_t(mode);
        const SkinPoint place = Place(mode, to, width, height);
        // Already in place: the mode is recorded, the window left alone.
        if (place != SkinPoint{x, y})
            snap = {place, true};
    };
    if (main != nullptr) {
        if (const int mode = MatchMode(x, y, *main, width, height, 1)) {
            take(mode, *main);
            // A move to the right of main is provisional; the other places, and one already met
            // exactly, are final.
            if (mode != 4 || !snap.moved)
                return snap;
        }
    }
    if (equalizer != nullptr) {
        if (const int mode = MatchMode(x, y, *equalizer, width, height, 5)) {
            // Drops the provisional move to main, as take() leaves snap alone when the window
            // already stands at its place on the equaliser.
            snap = {{x, y}, false};
            take(mode, *equalizer);
            return snap;
        }
    }
    // The playlist has snapped to nothing, so an equaliser docked to it comes loose; a playlist
    // left at mode 4 keeps it.
    if (modes.playlist == 0 && modes.equalizer > 4)
        modes.equalizer = 0;
    return snap;
}

bool IsSkinPlaylistSize(std::int32_t width, std::int32_t height) noexcept
{
    return width >= kSkinWidth && width <= kLargestSkinSide && height >= kSkinHeight && height <= kLargestSkinSide;
}

SkinBox NormalisePlaylistBox(SkinBox box) noexcept
{
    box.width = std::clamp(box.width, kSkinWidth, kLargestSkinSide);
    box.height = std::clamp(box.height, kSkinHeight, kLargestSkinSide);
    return box;
}

} // namespace skin
