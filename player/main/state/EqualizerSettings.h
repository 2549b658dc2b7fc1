// The equaliser settings reaching the sound: ApplyEqSettings turns the slider values into the PCM equaliser's
// band gains and the internal engine's line gains; the skinned window's
// preamplifier drag asks the main loop to apply a change.
#pragma once

#include <cstdint>

// The ten band values of the current settings, lowest band first.
void CurrentEqBands(int32_t (&bands)[10]) noexcept;
// SavedEqValues from the current settings, and back into them.
void KeepSavedEqValues() noexcept;
void RestoreSavedEqValues() noexcept;
// The equaliser values in force: the PCM equaliser's band gains (only while
// the internal engine plays) and the engine's line gains.
void ApplyEqSettings(int32_t preamp, const int32_t (&bands)[10]) noexcept;
// ApplyEqSettings with the current settings' preamplifier and bands.
void ApplyCurrentEqSettings() noexcept;
