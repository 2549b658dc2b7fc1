// Where the skinned equaliser and playlist windows go: docked to the main
// window or to each other, and snapped to those places when dragged within
// 5 pixels of them. Pure geometry; the windows are moved by the caller.
#pragma once

#include <cstdint>
#include <optional>

namespace skin {

inline constexpr std::int32_t kSkinWidth = 275, kSkinHeight = 116;
inline constexpr std::int32_t kSnapDistance = 5;

struct SkinBox {
    std::int32_t x = 0, y = 0, width = kSkinWidth, height = kSkinHeight;
};

// 0 free; 1-4 docked above, below, left of or right of the main window;
// 5-8 the same against the other docked window.
struct SkinDockModes {
    std::uint8_t equalizer = 0;
    std::uint8_t playlist = 0;
};

struct SkinPoint {
    std::int32_t x = 0, y = 0;
    bool operator==(const SkinPoint &) const = default;
};

// The place of a docked window for its mode, from the window it docks to
// (the main window for 1-4, the other window for 5-8); nothing for mode 0
// or when that window is not open (null).
[[nodiscard]] std::optional<SkinPoint> EqualizerDockPlace(int mode, const SkinBox *main, const SkinBox *playlist) noexcept;
[[nodiscard]] std::optional<SkinPoint> PlaylistDockPlace(int mode, std::int32_t width, std::int32_t height,
                                                         const SkinBox *main, const SkinBox *equalizer) noexcept;

// The outcome of a snap: where the window goes (its own place when it does
// not move).
struct SkinSnap {
    SkinPoint place;
    bool moved = false;
};
// The equaliser window now at x,y: its mode is set by the first edge within
// 5 pixels of a place (main first, then the playlist); a playlist docked to
// the equaliser comes loose when the equaliser snaps to nothing on main.
[[nodiscard]] SkinSnap SnapSkinEqWindow(std::int32_t x, std::int32_t y, const SkinBox *main,
                                        const SkinBox *playlist, SkinDockModes &modes) noexcept;
// The playlist window (width x height) now at x,y. A place met exactly only
// records the mode; a place right of main may still give way to one on the
// equaliser.
[[nodiscard]] SkinSnap SnapSkinPlaylistWindow(std::int32_t x, std::int32_t y, std::int32_t width,
                                              std::int32_t height, const SkinBox *main,
                                              const SkinBox *equalizer, SkinDockModes &modes) noexcept;

// The playlist takes any size from 275 x 116 up to 32767 x 32767.
inline constexpr std::int32_t kLargestSkinSide = 32767;
[[nodiscard]] bool IsSkinPlaylistSize(std::int32_t width, std::int32_t height) noexcept;
// The playlist's stored box with its size brought within those limits; its
// place is kept.
[[nodiscard]] SkinBox NormalisePlaylistBox(SkinBox box) noexcept;

// Docked as the windows' default places are: the equaliser below the main
// window, the playlist right of it.
inline constexpr SkinDockModes kDefaultDockModes{2, 4};

} // namespace skin
