// The one test by which a name is told to be a network stream rather than
// a file, shared by the player and Tarnvale-Prefs.
#pragma once

#include <string_view>

// Beginning with "http://" or "https://", any case.
[[nodiscard]] bool IsURL(std::string_view name) noexcept;
// The same; null is no URL.
[[nodiscard]] bool IsURL(const char *name) noexcept;
