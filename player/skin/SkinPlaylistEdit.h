// Changes of the list that the skinned playlist window makes: removing
// chosen entries with the current entry's number kept on it, the selection
// rule of clicks and cursor keys, and entry moves by steps. Callers hold
// PlaylistLock.
#pragma once

#include "player/playback/PlayList.h"

#include <cstdint>
#include <functional>

namespace skin {

// Removes and frees every entry for which remove is true. currentIndex
// (1-based, 0 none) drops by one for each removed entry at or before the
// current one, so it stays on the same entry or moves to the one before a
// removed current entry. Returns how many were removed.
std::size_t RemoveListEntries(Playlist &list, std::uint32_t &currentIndex,
                              const std::function<bool(const PlaylistEntry &)> &remove) noexcept;

// Without extend only entry n is selected afterwards; with it n is added.
void SelectByRule(Playlist &list, std::int32_t n, bool extend) noexcept;
void SelectAllEntries(Playlist &list, bool on) noexcept;
void InvertSelection(Playlist &list) noexcept;

// Moves the selected entries by steps places (down for positive), one
// place at a time; blocks keep their order and stop at the list's ends.
// Returns the steps that moved something.
std::int32_t MoveSelection(Playlist &list, std::int32_t steps) noexcept;

} // namespace skin
