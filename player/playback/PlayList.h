// The player's one playlist and its entries: texts, current and played
// marks, the choice of the next entry, sorting, shuffling, moves, removals
// and the text search. The list windows show these very entries.
//
// Callers hold PlaylistLock around every call on the player's list; nothing
// here takes it. Positions are 0-based unless said otherwise; the current
// index of the main module is 1-based (0 = none).
#pragma once

#include "player/core/Helpers.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct PlaylistEntry {
    std::string name;       // display text; empty = none
    std::string path;       // file path or URL
    // The artist and title read from tags (empty = none; kept for sorting)
    // and the error text ("[message] " + display text, shown instead of
    // it): few entries have any, so they share one block of their own,
    // null while all three are empty. Read through EntryArtist, EntryTitle
    // and EntryErrorText; written by SetEntryArtistTitle, SetEntryError
    // and ClearEntryError.
    std::unique_ptr<char[]> rareTexts;
    uint32_t length = 0;    // seconds; 0 unknown
    char timeText[8] = " --:--";
    uint16_t selected = 0;  // selected by the player itself (Find, SelectEntry)
    bool listSelected = false; // the list view's selection, which bulk operations use
    bool customPen = false;    // drawn in pen 2: the current entry
    uint16_t scanned = 0;
    uint16_t current = 0;
    uint8_t formatIndex = 0;
    // 0 file, 1 network stream: decided once, when the path is stored, and
    // read by every later step rather than testing the path again.
    uint8_t streamKind = 0;
    uint16_t played = 0;
};

using EntryPtr = std::unique_ptr<PlaylistEntry>;

struct Playlist {
    std::vector<EntryPtr> entries;
    // Entries neither current nor played when ChooseNextEntry last ran.
    uint32_t unplayedCount = 0;
};

// Sort keys.
inline constexpr int kSortByName = 0;
inline constexpr int kSortByArtistTitle = 1;
inline constexpr int kSortByTitleArtist = 2;
inline constexpr int kSortByPath = 3;

[[nodiscard]] std::unique_ptr<Playlist> NewEntryList() noexcept;

[[nodiscard]] std::size_t CountEntries(const Playlist &list) noexcept;
// The entry at n, or null.
[[nodiscard]] PlaylistEntry *FindEntry(const Playlist &list, std::size_t n) noexcept;
[[nodiscard]] bool IsEntryInList(const Playlist &list, const PlaylistEntry *entry) noexcept;
// Position of entry, or -1.
[[nodiscard]] long EntryPosition(const Playlist &list, const PlaylistEntry *entry) noexcept;

// A new unlinked entry with time text " --:--"; null when memory is short.
[[nodiscard]] EntryPtr NewEntry() noexcept;
// Links at the tail; returns the entry (null for null).
PlaylistEntry *AppendEntry(Playlist &list, EntryPtr entry) noexcept;
// Unlinks entry and hands it back; null when it is not in the list.
[[nodiscard]] EntryPtr UnlinkEntry(Playlist &list, const PlaylistEntry *entry) noexcept;
void FreeAllEntries(Playlist &list) noexcept;

// Fills a new entry or completes one: with a path, stores it (streamKind 1
// for a URL) and, with a title, shows the title (at most 128 characters);
// without one, and only when there is no display text yet, shows a URL
// whole or a file's name without a final ".mp2"/".mp3". Without a path a
// title replaces the display text. A length is stored only while none is.
void SetEntryInfo(PlaylistEntry &entry, const char *path, const char *title,
                  uint32_t length) noexcept;
// Stores artist and title (empty counts as missing) and, when the entry has
// a display text, makes it "artist - title" (each cut to 62) or the one
// text given (cut to 127).
void SetEntryArtistTitle(PlaylistEntry &entry, const char *artist, const char *title) noexcept;
// The texts kept apart (see PlaylistEntry::rareTexts); empty when none.
[[nodiscard]] std::string_view EntryArtist(const PlaylistEntry &entry) noexcept;
[[nodiscard]] std::string_view EntryTitle(const PlaylistEntry &entry) noexcept;
[[nodiscard]] std::string_view EntryErrorText(const PlaylistEntry &entry) noexcept;
void SetEntryTime(PlaylistEntry &entry, uint32_t seconds) noexcept;

// A count that moves whenever entries come or go or an entry's length,
// selection or scanned flag changes (the functions here, and
// TouchPlaylistTotals where such a field is written directly), so that
// running totals of lengths know when they must be summed anew.
[[nodiscard]] uint64_t PlaylistTotalsRevision() noexcept;
// For a length, selection or scanned flag written directly into an entry.
void TouchPlaylistTotals() noexcept;
// Which interface shows the time column (it decides the cap of the text);
// the user-interface start sets it.
void SetPlaylistTimeStyle(ListTimeStyle style) noexcept;
// errorText = "[message] " + display text. Null entry or message: nothing.
void SetEntryError(PlaylistEntry *entry, const char *message) noexcept;
void ClearEntryError(PlaylistEntry *entry) noexcept;
// What the list views show: column 0 the error or display text, column 1
// the time text.
[[nodiscard]] std::string_view EntryColumnText(const PlaylistEntry &entry, int column) noexcept;

// Current and played marks; n is 1-based.
void SetCurrentEntry(Playlist &list, uint32_t n) noexcept;
// The same, first clearing every played mark when the last choice found no
// unplayed entry left.
void MarkCurrentEntry(Playlist &list, uint32_t n) noexcept;
[[nodiscard]] uint32_t CurrentEntryIndex(const Playlist &list) noexcept;
void ClearPlayedMarks(Playlist &list) noexcept;

// The 1-based entry to play after the 1-based current one, or 0 for the end.
// Shuffle draws among the entries neither played nor current.
[[nodiscard]] uint32_t ChooseNextEntry(Playlist &list, uint32_t current, bool shuffle, bool repeat,
                                       bool repeatTrack) noexcept;

// The random source for shuffling: returns a value below bound (bound > 0).
using PlaylistRandom = uint32_t (*)(uint32_t bound) noexcept;
// The one the list starts with: a generator per task, seeded by the system.
[[nodiscard]] uint32_t PlaylistRandomBelow(uint32_t bound) noexcept;
struct PlaylistServices {
    std::atomic<PlaylistRandom> random{PlaylistRandomBelow};
};
extern PlaylistServices PlaylistService;

// Reorderings; each returns the new position of the entry that stood at
// current (0 when the list is empty or there was none).
[[nodiscard]] std::size_t ShuffleList(Playlist &list, std::size_t current) noexcept;
[[nodiscard]] std::size_t SortList(Playlist &list, int key, std::size_t current) noexcept;
// Only the selected entries, among the positions they hold.
void SortSelectedEntries(Playlist &list, int key) noexcept;
void ShuffleSelectedEntries(Playlist &list) noexcept;
// Links entries back at ascending positions: 0 the head, at or past the
// length the tail, otherwise after the entry at position - 1.
void InsertEntriesAt(Playlist &list, std::vector<EntryPtr> entries,
                     std::span<const std::size_t> positions) noexcept;
// The ordering of the sorts: < 0, 0, > 0 by key, case-insensitive. A
// missing artist or title counts as the display text; ties go to the next
// text of the key, then the display text, then the path, so the order is
// total and 0 only for equal paths.
[[nodiscard]] int CompareEntries(const PlaylistEntry &a, const PlaylistEntry &b, int key) noexcept;

// Selection.
void SelectEntry(PlaylistEntry *entry) noexcept;
void DeselectEntry(PlaylistEntry *entry) noexcept;
[[nodiscard]] long FirstSelectedEntry(const Playlist &list) noexcept;
[[nodiscard]] std::size_t CountSelectedEntries(const Playlist &list) noexcept;
// Move the selected entries one place; see the list window's buttons.
// Result: position of the topmost (bottommost) entry moved, or -1; current
// receives the current entry's new position (0 when none).
[[nodiscard]] long MoveSelectedUp(Playlist &list, long &current) noexcept;
[[nodiscard]] long MoveSelectedDown(Playlist &list, long &current) noexcept;
// Frees the selected entries; returns how many stood at or before the
// current entry (the current one included).
[[nodiscard]] std::size_t RemoveSelectedEntries(Playlist &list) noexcept;
// Find after (before) the selected entry, without wrapping; the found entry
// becomes the only selected one. -1 when none; the old selection stays.
[[nodiscard]] long FindNextEntry(Playlist &list, const char *text) noexcept;
[[nodiscard]] long FindPreviousEntry(Playlist &list, const char *text) noexcept;

// True for names ending, any case, in M3U or PLS (longer than 3),
// XSPF (longer than 4) or PLAYLIST (longer than 8); no dot needed.
[[nodiscard]] bool IsPlaylistName(const char *name) noexcept;
// "<?xml" and, at or after it, the XSPF version 0 namespace URI.
[[nodiscard]] bool IsXspfData(const char *data, std::size_t length) noexcept;
