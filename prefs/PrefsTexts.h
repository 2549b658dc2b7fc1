// The editor's catalog texts: each fetched by number from
// "Tarnvale-Prefs.catalog", with its built-in English text.
#pragma once

#include <cstdint>

namespace locale {
struct Catalog;
}

// The built-in text of a catalog number; "" for a number the editor does
// not use.
[[nodiscard]] const char *PrefsBuiltInText(int32_t id) noexcept;
// The catalog's text, else the built-in one (also without a catalog).
[[nodiscard]] const char *PrefsText(const locale::Catalog *catalog, int32_t id) noexcept;

// The fixed header of the About text (not translated).
inline constexpr const char *kPrefsAboutHeader = "\033bTarnvale Preferences 1.19\033n\n(14.11.2022)\n\n";
