// How names reach the playlist: plain names added one by one (playlist
// files expanded), a playlist file or a playlist URL read into the list,
// and the tests that tell a playlist file. Main process; each takes
// PlaylistLock itself around every change of the list.
#pragma once

#include "player/main/state/MainState.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct Playlist;

// True when a file's first 4096 bytes hold only text: no byte 0..8,
// 14..31 or 255.
[[nodiscard]] bool IsTextHead(std::string_view head) noexcept;

// A name that is a playlist file (a readable file whose head is text) is
// read into list (replacing it with replace) and the result is true, even
// when no reader took the text. A URL with a playlist's name is fetched
// (ReadPlaylistUrl). False for anything else, so that the caller adds the
// name as an ordinary entry. tryPlainList reads a text without a known
// header as a plain list; a name ending in M3U, PLS, XSPF or PLAYLIST asks
// for that, MP3 and M4A never. When list is the player's, EntryCount
// follows it and a replaced list's first entry (or none) becomes current.
bool PlayFile(Playlist &list, const std::string &name, bool replace, bool tryPlainList) noexcept;
// PlayFile without a name: the only entry of a one-entry list whose
// current entry is the first, replacing the list. False otherwise.
bool PlayOnlyEntry(Playlist &list, bool tryPlainList) noexcept;

// Replaces list with the entries of a playlist file; the count read. A URL
// or a file that cannot be read loads nothing and leaves the list as it was.
std::size_t LoadPlaylistFile(Playlist &list, const std::string &name) noexcept;

// Appends one entry of the name as it is written.
void AppendName(Playlist &list, const std::string &name) noexcept;

// Appends names at the tail: URLs and ".rexx" names as they are; other
// names are taken literally (wildcard characters in them match only
// themselves): files with their full names, playlist files expanded,
// drawers with their trees under the file pattern in use. Names that are
// not there add nothing. Returns the entries added.
std::size_t AddArgumentFiles(Playlist &list, std::span<const std::string> names) noexcept;

// A name made into a pattern that matches only itself: each of
// ( ) [ ] ~ ? # % | and ' is preceded by '.
[[nodiscard]] std::string EscapePatternName(std::string_view name);

// True when the file's first 16 bytes begin, in any case, with
// "[playlist]", "audio/x-scpls" or "#EXTM3U"; a shorter or unreadable file
// is none.
[[nodiscard]] bool IsPlaylistFile(std::string_view name) noexcept;

// A name relative to the current drawer made absolute; URLs and names with
// a volume stay as they are.
[[nodiscard]] std::string FullEntryName(const std::string &name);
