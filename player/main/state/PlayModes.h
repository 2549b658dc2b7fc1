// The play modes (repeat the list, repeat the track, shuffle) with the
// rules by which they exclude each other, and the equaliser's one-step
// changes. Main process only; the skinned buttons and sliders follow.
#pragma once

#include <cstdint>

// On sets Shuffle and clears RepeatTrack; off clears Shuffle.
void SetShuffleMode(bool on) noexcept;
// On sets RepeatTrack and clears Repeat and Shuffle; off clears RepeatTrack.
void SetRepeatTrackMode(bool on) noexcept;
// On sets Repeat and clears RepeatTrack; off clears Repeat.
void SetRepeatMode(bool on) noexcept;

// One step down or up of band 10..19 (others do nothing) or of the
// preamplifier, within 0..51; the skinned sliders and graph are redrawn
// (flags: the knob's pressed look) and the main loop is asked to apply the
// equaliser.
void EqBandDown(int band, uint32_t flags) noexcept;
void EqBandUp(int band, uint32_t flags) noexcept;
void EqPreampDown(uint32_t flags) noexcept;
void EqPreampUp(uint32_t flags) noexcept;
