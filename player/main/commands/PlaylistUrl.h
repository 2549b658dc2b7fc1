// Playlists that a server hands out: the body a URL serves, fetched on a
// connection of its own (the network stream that may be playing is never
// touched), and its station entries read into the list.
#pragma once

#include "player/core/StreamSupport.h"

#include <cstddef>
#include <string>
#include <string_view>

struct Playlist;

// Bodies larger than this are read no further: a station list is small.
inline constexpr std::size_t kPlaylistBodyCap = 1u << 20;

struct PlaylistBody {
    StreamContentKind kind = StreamContentKind::None;
    std::string base;  // "http[s]://host:port/dir/" for relative entries
    std::string text;  // at most kPlaylistBodyCap bytes
};

// Fetches url (following up to five redirects). True with the body when the
// server answered 200 with a playlist content type (PLS, M3U or XSPF); a
// body is read up to its Content-Length, the connection's end or the cap,
// whichever comes first, and the length given is never trusted for more.
// Every wait is bounded; main process.
[[nodiscard]] bool FetchPlaylistBody(std::string_view url, PlaylistBody &out) noexcept;

// Reads the playlist url serves into list, replacing it with replace. Only
// entries that are http(s) URLs are taken: a local name or a script entry
// of a server's list never reaches the player's list. The list changes
// only when such entries were found (then true); the body is read before
// PlaylistLock is taken. When list is the player's, EntryCount follows it
// and a replaced list's first entry becomes current.
bool ReadPlaylistUrl(Playlist &list, const char *url, bool replace) noexcept;
