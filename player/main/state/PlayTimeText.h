// The play time as the time displays show it.
#pragma once

#include <cstddef>
#include <cstdint>

// "%03d:%02d" of minutes and seconds; more than 999 minutes show 999:99 in
// the skinned interface, more than 9999 show 9999:99 otherwise.
void FormatPlayTime(uint32_t seconds, bool skinned, char *out, std::size_t size) noexcept;
