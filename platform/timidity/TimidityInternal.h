// For timidity's own code and its tests.
#pragma once

#include "platform/timidity/Timidity.h"

#include <cstdint>
#include <string>
#include <vector>

namespace timidity {

// Where mid_init(nullptr) looks, in order.
[[nodiscard]] std::vector<std::string> DefaultConfigSearch();
// Replaces the search list (tests point it at their own files); an empty
// list restores the default one.
void SetConfigSearch(std::vector<std::string> names) noexcept;
// The configuration file the renderer was initialised with; empty when not
// ready.
[[nodiscard]] std::string ConfigInUse() noexcept;
// The bare Standard MIDI File of a song (bare or in RMID) that the renderer
// is given: each track cut before its first event that does not lie whole
// within the track and the file, and ended by an end-of-track event.
[[nodiscard]] std::vector<std::uint8_t> WholeEventsOnly(const std::vector<std::uint8_t> &file);

} // namespace timidity
