// The bridge between the settings record and the window's gadgets, the
// enabling rule of the skin gadgets, and the level texts of the volume and
// panning sliders.
#pragma once

#include "shared/PrefsSettings.h"

#include <cstdint>
#include <string>

namespace locale {
struct Catalog;
}

// Shows the record in the gadgets (the skins list rebuilt from SkinPath
// last). LimitVolume 1 lowers a Volume above 21 to 21 in the record too.
void ConfigToGadgets(PrefsSettings &settings, const locale::Catalog *catalog) noexcept;
// Reads every gadget back into the record; fields without a gadget keep
// their values.
void GadgetsToConfig(PrefsSettings &settings) noexcept;

// With the skinned interface on, the skin gadgets are enabled and "Use more
// AISS" is not; off, the reverse. redraw: on an open window.
void ApplySkinRule(bool skinDisplay) noexcept;

// The volume slider's maximum for the limit switch, the level kept within.
void ApplyVolumeLimit(bool limited) noexcept;

// "<MUTE>" or the gain in dB of a volume level (21 = 0 dB, 1.5 dB a step).
[[nodiscard]] std::string FormatVolumeLabel(std::int32_t level);
// "<C>", "L<n>" or "R<n>" of a panning level (13 = centre).
[[nodiscard]] std::string FormatPanLabel(std::int32_t level);

