// Test access to the product's state records: back to their start values
// between tests (the product starts with them so and never goes back), and
// the platform facts a test pretends.
#pragma once

#include <cstdint>

// Every track text at its start value, and no display title.
void ResetTrackTexts() noexcept;
// The playing words of the commands (keep playing, single, muted volume,
// recording, end after the last track) all 0.
void ResetPlaybackControl() noexcept;
// No settings change pending, none applied.
void ResetPrefsState() noexcept;

// The mpega library the layer offers from now on: 0 for missing, else the
// version and revision it reports (2.4 is the real one).
void SetInstalledMpega(int32_t version, int32_t revision) noexcept;
