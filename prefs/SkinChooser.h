// The skin chooser's labels: the built-in skin first, then the skins of
// the skin folder in name order without regard to case.
#pragma once

#include "platform/exec/ExecLists.h"

#include <cstddef>
#include <string_view>

namespace locale {
struct Catalog;
}

// At most this many skins of one folder are listed besides the built-in one.
inline constexpr std::size_t kMaxListedSkins = 64;
// Longer names are left out: the player keeps no longer skin name, so
// choosing one would name no skin.
inline constexpr std::size_t kMaxSkinNameLength = 127;

// Rebuilds the skins list of the skin chooser (gadget 18) from the folder,
// detached from the gadget meanwhile. Selects nothing.
void RefreshSkinChooser(std::string_view folder, const locale::Catalog *catalog) noexcept;
// Adds the folder's skins to the list in sorted place.
void PrefsScanSkinDirectory(std::string_view folder, exec::List *list) noexcept;
// Inserts a node with a copy of the name after the last skin entry that
// sorts before it (entry 0 stays first); false when it cannot be made.
bool InsertSkinLabelSorted(exec::List *list, std::string_view name) noexcept;
// Removes and frees every node; the list stays. Null is ignored.
void FreeSkinLabels(exec::List *list) noexcept;
