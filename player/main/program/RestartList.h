// The list the player's own restart hands to the program it starts: a head
// with the position, then each entry's path, display text and length as
// length-prefixed records, so that any name a list can hold (line breaks,
// backslashes, names of any length) comes back byte for byte. No playlist
// file: its readers change such names. Pure functions over a list; the
// caller holds PlaylistLock when the list is the player's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct Playlist;

struct RestartPosition {
    uint32_t CurrentIndex = 0;     // 1-based; 0 none
    bool PositionRestored = false; // the saved position file is kept up
};

// The largest hand-over a restarted player takes.
inline constexpr std::uint64_t kMaxRestartListBytes = 256u << 20;

// The bytes for list and position. Throws std::bad_alloc, or
// std::length_error for a list larger than kMaxRestartListBytes.
[[nodiscard]] std::string FormatRestartList(const Playlist &list, const RestartPosition &position);

// Appends the entries of bytes FormatRestartList made to list. The bytes
// come from outside the program and are checked whole first: nothing is
// appended, and nothing returned, unless the head, every record and the
// count agree and nothing follows the last record. The position returned
// has its index capped at the entries read (0 with none).
[[nodiscard]] std::optional<RestartPosition> ParseRestartList(std::string_view bytes, Playlist &list) noexcept;
