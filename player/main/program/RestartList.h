// The list the player's own restart hands to the program it starts: a head
// with the position, then the entries as the player's PLS text at its
// fullest (every path whole, titles and lengths). Pure texts over a list;
// the caller holds PlaylistLock when the list is the player's.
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

// The largest text a restarted player takes.
inline constexpr std::uint64_t kMaxRestartListBytes = 256u << 20;

// May throw std::bad_alloc.
[[nodiscard]] std::string FormatRestartList(const Playlist &list, const RestartPosition &position);

// Appends the entries of a text FormatRestartList made to list. The
// position it holds, its index capped at the entries read (0 with none);
// nothing, and nothing appended, when the text does not begin with the head.
[[nodiscard]] std::optional<RestartPosition> ParseRestartList(std::string_view text, Playlist &list) noexcept;
