// Catalogs: translated texts looked up by number, with the caller's built-in
// English text whenever there is no catalog or the catalog lacks the string.
//
// A catalog is an IFF FORM CTLG file found as
// PROGDIR:Catalogs/<language>/<name>, the language taken from $LANG (first
// as "de_DE", then as "de"). English is the built-in language: for it, and
// when $LANG is unset, "C" or "POSIX", no catalog is opened. A missing or
// damaged catalog is no error: OpenCatalog returns null and every lookup
// gives the built-in text. Only a plain file is read: a FIFO, a device or a
// folder in its place is refused without a wait, with a message. An open catalog is read-only and may be used by
// any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace locale {

struct Catalog;

[[nodiscard]] Catalog *OpenCatalog(std::string_view name) noexcept;

// The catalog's text for id, else builtIn (also when catalog is null). The
// text stays valid until CloseCatalog.
[[nodiscard]] const char *GetCatalogStr(const Catalog *catalog, int32_t id, const char *builtIn) noexcept;

// Null is ignored.
void CloseCatalog(Catalog *catalog) noexcept;

struct CatalogDeleter {
    void operator()(Catalog *catalog) const noexcept { CloseCatalog(catalog); }
};
using CatalogPtr = std::unique_ptr<Catalog, CatalogDeleter>;

} // namespace locale
