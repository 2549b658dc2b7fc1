// The skinned main window's drawing: every element is a copy of a fixed
// rectangle of the skin's pictures to a fixed place of the classic 275x116
// layout. The sliders and the position bar are composed into the "main"
// picture itself and copied out from there, so that a full redraw shows them
// as last drawn.
//
// Each operation draws into the port it is given (the main window's; null
// when the window is closed, which still composes into "main" where the
// operation does) and takes DisplayLock around its copies. What the player
// does with the values (storing the volume, setting the output gain, sending
// the partner's VOLUME command) is its caller's; the texts for the ticker are
// returned rather than shown.
#pragma once

#include "platform/gui/GuiDrawing.h"
#include "player/skin/SkinLoad.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace skin {

enum class SkinPlayState : std::uint32_t { Stopped = 0, Playing = 1, Paused = 2 };

// Which slider or knob is being dragged.
enum SkinDrag : int {
    kDragNone = 0, kDragVolume = 1, kDragBalance = 2, kDragPosition = 3, kDragPreamp = 4, kDragThumb = 5,
    kDragFirstBand = 10, kDragLastBand = 19,
};

// The values last drawn; 99 marks one stale, so that the next call draws.
inline constexpr std::int32_t kStale = 99;
struct SkinDisplayCache {
    std::array<std::int32_t, 5> time{kStale, kStale, kStale, kStale, kStale};
    std::int32_t volume = kStale;
    std::int32_t panning = kStale;
};
inline void MarkSkinDisplayStale(SkinDisplayCache &cache) noexcept
{
    cache = SkinDisplayCache{};
}

// The full redraw: background, active title bar, volume and balance
// sliders with their knobs, the play status, both channel lamps dark and
// buttons 0-9 by state.
void DrawSkinMainWindow(LoadedSkin &skin, gui::RastPort *rp, std::int32_t volume, std::int32_t panning,
                        SkinPlayState playState) noexcept;

// The play status and, by the stream's buffer level, the strip or lamp left
// of it (playing: 1 and 3 stalled, 4 full, others leave it).
void DrawSkinPlayStatus(LoadedSkin &skin, gui::RastPort *rp, SkinPlayState playState,
                        std::int32_t bufferLevel) noexcept;
// The stream-buffer lamp; blink is the recording blink, toggled here while
// recording. Takes no lock: the draw task calls it under DisplayLock.
void DrawSkinBufferIndicator(LoadedSkin &skin, gui::RastPort *rp, std::int32_t bufferLevel, bool recording,
                             bool &blink) noexcept;

// The five time cells from a "%03d:%02d" text; cells equal to the cache are
// skipped. The first cell shows "minus" or blank below 100 minutes.
void DrawSkinTimeCells(LoadedSkin &skin, gui::RastPort *rp, std::string_view time, bool showRemain,
                       SkinDisplayCache &cache) noexcept;
// The kHz (2 cells at 156,43) and kbps (3 cells at 112,43) fields; a null
// text leaves its field.
void DrawSkinRateFields(LoadedSkin &skin, gui::RastPort *rp, const char *khz, const char *kbps,
                        int codePage) noexcept;
// Both lamps dark without a current entry, else stereo or mono lit.
void DrawSkinChannelLamps(LoadedSkin &skin, gui::RastPort *rp, std::int32_t currentIndex, bool stereo) noexcept;

// Sliders: composed into "main" (the knob only when the picture is taller
// than its knob row), then the area copied to the window.
void DrawSkinVolumeSlider(LoadedSkin &skin, gui::RastPort *rp, std::int32_t volume, bool dragged) noexcept;
void DrawSkinBalanceSlider(LoadedSkin &skin, gui::RastPort *rp, std::int32_t panning, bool dragged) noexcept;
// The knob at 0-220 pixels for ms of lengthSec (0 with no length); no knob
// unless seekable; nothing at all for a stream.
void DrawSkinPosition(LoadedSkin &skin, gui::RastPort *rp, std::uint32_t ms, std::uint32_t lengthSec,
                      bool seekable, bool stream, bool dragged) noexcept;
[[nodiscard]] std::int32_t SkinPositionX(std::uint32_t ms, std::uint32_t lengthSec) noexcept;

// One skin button (0-12) in its released look for its state, or pressed:
// the look the state a release would give (on-pressed while off).
void DrawSkinButton(const LoadedSkin &skin, gui::RastPort *rp, int button, bool pressed) noexcept;
// Buttons 6-9 in their released look by state.
void DrawSkinToggleButtons(LoadedSkin &skin, gui::RastPort *rp) noexcept;
// Title bars, active (inactive false) or inactive; the playlist's for any
// width of 275 and more.
void DrawSkinMainTitleBar(LoadedSkin &skin, gui::RastPort *rp, bool inactive) noexcept;
void DrawSkinEqTitleBar(LoadedSkin &skin, gui::RastPort *rp, bool inactive) noexcept;
void DrawSkinPlaylistTitleBar(LoadedSkin &skin, gui::RastPort *rp, std::int32_t width, bool inactive) noexcept;
// The empty analyser area from "main", and the empty ticker area (its
// source one pixel left of where it goes).
void RestoreSkinAnalyserArea(LoadedSkin &skin, gui::RastPort *rp) noexcept;
void ClearSkinTickerArea(LoadedSkin &skin, gui::RastPort *rp) noexcept;

// ---- Ticker texts --------------------------------------------------------------

// "Pitch: 0", "Pitch: + 1 ", "Pitch: - 1/8", ... for step 0-384 (192 = none).
[[nodiscard]] std::string SkinPitchText(std::int32_t step) noexcept;
// "Volume: muted" for 0, else "Volume: %d.%1d dB" at 1.5 dB a step, 0 dB at 21.
[[nodiscard]] std::string SkinVolumeText(std::int32_t volume) noexcept;
// "Panning: Center", "Panning: 8% Left", ..., "Panning: 100% Right".
[[nodiscard]] std::string SkinPanningText(std::int32_t panning) noexcept;
// "Seek to hh:mm:ss/hh:mm:ss".
[[nodiscard]] std::string SkinSeekText(std::uint32_t ms, std::uint32_t lengthSec) noexcept;
// The value a Shift-drag of the volume sends to the partner instance.
[[nodiscard]] std::int32_t SkinVolumeLinkValue(std::int32_t volume, bool limitVolume) noexcept;

} // namespace skin
