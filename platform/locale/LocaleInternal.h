// For locale's own code and its tests only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace locale {

// Reads a catalog file; null when it is missing or no CTLG.
struct Catalog;
[[nodiscard]] Catalog *OpenCatalogFile(const std::string &path) noexcept;

// The language directories tried for a $LANG value, in order; none for the
// built-in language.
[[nodiscard]] std::vector<std::string> LanguageDirectories(std::string_view lang);

// Where the language directories lie: "PROGDIR:Catalogs" unless a test
// points elsewhere. An empty root restores the default.
void SetCatalogRoot(const std::string &root);

} // namespace locale
