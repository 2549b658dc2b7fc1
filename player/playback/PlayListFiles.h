// Playlist files: the M3U, PLS, XSPF and plain-list readers, the PLS writer
// and the drawer reader. Every reader appends at the tail of the list it is
// given and returns how many entries it appended; none clears the list or
// chooses a current entry. Callers hold PlaylistLock when the list is the
// player's.
#pragma once

#include "player/playback/NetworkStream.h"
#include "player/playback/PlayList.h"

#include <cstddef>
#include <string>
#include <string_view>

inline constexpr std::size_t kEntryPathLimit = 1151; // characters of a resolved path
inline constexpr std::size_t kEntryDirLimit = 1024;
inline constexpr std::size_t kEntryFileLimit = 128;

// A URL as it is; a name whose directory part is absolute (contains ':' or
// begins with '/'), or any name without a base, as directory + file part;
// otherwise base + directory + file part. Bounded as above.
[[nodiscard]] std::string ResolveEntryPath(const char *base, const char *name) noexcept;

// Parsers over text[0..length), which must be followed by a zero byte. M3U
// and PLS overwrite CR and LF in it with zero bytes. base may be null.
std::size_t ParseM3u(Playlist &list, const char *base, char *text, std::size_t length) noexcept;
std::size_t ParsePls(Playlist &list, const char *base, char *text, std::size_t length) noexcept;
std::size_t ParseXspf(Playlist &list, const char *base, char *text, std::size_t length) noexcept;

// A station's playlist body by its content kind (PLS, M3U or XSPF); the
// entries found, 0 for a kind that is no playlist. base as above.
std::size_t ParsePlaylistBody(Playlist &list, StreamContentKind kind, const char *base,
                              std::string_view body) noexcept;

// Whole files; relative entries are taken from the file's directory.
// 0 when the file cannot be read, is no plain file (a pipe or device is
// not waited on) or is larger than kMaxPlaylistFileBytes.
inline constexpr std::uint64_t kMaxPlaylistFileBytes = 256u << 20;
std::size_t LoadM3u(Playlist &list, const char *name) noexcept;
std::size_t LoadPls(Playlist &list, const char *name) noexcept;
std::size_t LoadXspf(Playlist &list, const char *name) noexcept;
// One entry per line, tab-separated: path; path, length; path, (unused),
// length; path, artist, title, length. "#" lines are comments.
std::size_t LoadPlainList(Playlist &list, const char *name) noexcept;

// Writes PLS: level 0 paths, 1 with lengths, 2 with titles and lengths.
// Paths inside the list's directory are written relative. 1 on success or
// for an empty list (no file is made), 0 when the file cannot be written.
[[nodiscard]] int SavePls(const Playlist &list, const char *name, int level) noexcept;
// The text SavePls writes, with paths inside dir relative ("" writes every
// path whole); a title's line breaks become blanks. May throw bad_alloc.
[[nodiscard]] std::string FormatPls(const Playlist &list, std::string_view dir, int level);

// Sorts the whole list by path.
void SortListByPath(Playlist &list) noexcept;

// Moves source's entries, sorted by path, to destination, replacing ".pls"
// and ".m3u" entries by the entries of those files. Source and destination
// may be the same list. Returns the entries that reached destination.
std::size_t ExpandPlaylists(Playlist &source, Playlist &destination) noexcept;

// Adds a drawer tree depth first: the sub-drawers' entries first (in path
// order), then the drawer's own playable files matching pattern (null: all)
// in path order, playlist files expanded. Icon files (".info") are never
// added; a drawer reached twice (links) is read once.
std::size_t AddDirectory(Playlist &list, const char *directory, const char *pattern) noexcept;
