/*
 * Keeps a playlist's entries in order and works on them: their texts and times, the choice of the
 * next one to play, sorting, shuffling, moving, selecting and searching. The list owns its entries
 * through EntryPtr, so reordering moves pointers, and an entry's address serves to find it again
 * afterwards. Changes of membership, length or selection raise gTotalsRevision. ChooseNextEntry
 * leaves its count of unplayed entries in the list for MarkCurrentEntry. These two,
 * SetCurrentEntry and CurrentEntryIndex count entries from 1, with 0 for none; the other positions
 * count from 0.
 */
#include "player/playback/PlayList.h"

#include "platform/dos/Dos.h"
#include "player/decoders/MidiSupport.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>
#include <strings.h>

namespace {

constexpr std::size_t kTitleLimit = 128;
constexpr std::size_t kArtistTitlePart = 62;
constexpr std::size_t kSingleTagLimit = 127;

std::atomic<ListTimeStyle> gTimeStyle{ListTimeStyle::ReAction};

// The result is used as an index, so the service must return a number below bound. The callers
// here pass a bound of at least 1.
uint32_t Draw(uint32_t bound) noexcept { return PlaylistService.random.load()(bound); }

std::string Cut(std::string_view text, std::size_t limit) {
    return std::string(text.substr(0, std::min(limit, text.size())));
}

std::string_view FileNameOf(std::string_view path) noexcept { return dos::FilePart(path); }

bool EndsNoCase(std::string_view s, std::string_view end) noexcept {
    return s.size() >= end.size() &&
           strncasecmp(s.data() + s.size() - end.size(), end.data(), end.size()) == 0;
}

// As strcasecmp, which compares up to the first NUL, over views.
int CompareText(std::string_view a, std::string_view b) noexcept {
    // Without a NUL, find returns npos and substr keeps the whole view.
    a = a.substr(0, a.find('\0'));
    b = b.substr(0, b.find('\0'));
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const int ca = std::tolower(static_cast<unsigned char>(a[i]));
        const int cb = std::tolower(static_cast<unsigned char>(b[i]));
        if (ca != cb)
            return ca - cb;
    }
    // Equal as far as the shorter one goes: the shorter comes first, "abc" before "abcd".
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// PlaylistEntry::rareTexts: the lengths of the artist, the title and the
// error text, then their bytes one after the other.
enum RareText { kRareArtist, kRareTitle, kRareError, kRareTexts };
constexpr std::size_t kRareHead = kRareTexts * sizeof(uint32_t);

// Adds up the lengths before the wanted text to find its start: with lengths 5, 3 and 0 the title
// begins at 12 + 5 = 17. The view points into the entry's block and ends with it, at the next
// SetRareTexts that replaces or drops the block.
std::string_view RareTextOf(const PlaylistEntry &entry, RareText which) noexcept {
    if (!entry.rareTexts)
        return {};
    uint32_t lengths[kRareTexts];
    std::memcpy(lengths, entry.rareTexts.get(), sizeof lengths);
    std::size_t at = kRareHead;
    for (int i = 0; i < which; ++i)
        at += lengths[i];
    return {entry.rareTexts.get() + at, lengths[which]};
}

// A new block for the three texts (which may lie in the old one); none
// when all are empty. Short of memory the entry keeps the texts it had.
void SetRareTexts(PlaylistEntry &entry, std::string_view artist, std::string_view title,
                  std::string_view error) noexcept {
    if (artist.empty() && title.empty() && error.empty()) {
        entry.rareTexts.reset();
        return;
    }
    const std::string_view texts[kRareTexts] = {artist, title, error};
    std::size_t total = kRareHead;
    uint32_t lengths[kRareTexts];
    for (int i = 0; i < kRareTexts; ++i) {
        lengths[i] = static_cast<uint32_t>(texts[i].size());
        total += texts[i].size();
    }
    std::unique_ptr<char[]> block(new (std::nothrow) char[total]);
    if (!block)
        return;
    std::memcpy(block.get(), lengths, sizeof lengths);
    char *at = block.get() + kRareHead;
    for (const std::string_view text : texts) {
        if (text.empty())
            continue; // its data may be null
        std::memcpy(at, text.data(), text.size());
        at += text.size();
    }
    // The old block is freed here, after the copying, because the texts passed in may be views
    // into it.
    entry.rareTexts = std::move(block);
}

// A merge sort: stable, so entries that compare equal keep their order.
void MergeSort(std::vector<EntryPtr> &v, int key) {
    // The one allocation, made before any entry moves: if it throws, v is unchanged. SortList
    // relies on this.
    std::vector<EntryPtr> tmp(v.size());
    // Merges neighbouring runs of width entries into runs twice as long: five entries take passes
    // of width 1, 2 and 4. The bounds mid and hi are cut to the size, so a last run without a
    // partner is just carried over.
    for (std::size_t width = 1; width < v.size(); width *= 2) {
        for (std::size_t lo = 0; lo < v.size(); lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, v.size());
            const std::size_t hi = std::min(lo + 2 * width, v.size());
            std::size_t i = lo, j = mid, k = lo;
            // The right run gives its entry only when that is strictly less. On a tie the left one
            // goes first, which is what keeps the sort stable.
            while (i < mid && j < hi)
                tmp[k++] = CompareEntries(*v[j], *v[i], key) < 0 ? std::move(v[j++])
                                                                   : std::move(v[i++]);
            while (i < mid)
                tmp[k++] = std::move(v[i++]);
            while (j < hi)
                tmp[k++] = std::move(v[j++]);
        }
        // The merged runs go back to v; tmp is left with emptied pointers that the next pass
        // overwrites.
        v.swap(tmp);
    }
}

// The shuffle passes: each pass takes a random one of the k entries not
// moved yet (always the head of the list) to the tail.
void ShufflePasses(std::vector<EntryPtr> &v) {
    // For A B C with draws 1, 0 and 0: B goes to the tail (A C B), then A (C B A), then C (B A C).
    // The draw must stay below k, or an entry already moved could be taken again. The push_back
    // follows an erase, so it needs no new memory.
    for (std::size_t k = v.size(); k >= 1; --k) {
        const std::size_t r = Draw(static_cast<uint32_t>(k));
        EntryPtr taken = std::move(v[r]);
        v.erase(v.begin() + static_cast<long>(r));
        v.push_back(std::move(taken));
    }
}

long CurrentPosition(const Playlist &list) noexcept {
    for (std::size_t i = 0; i < list.entries.size(); ++i) {
        if (list.entries[i]->current)
            return static_cast<long>(i);
    }
    return -1;
}

std::atomic<uint64_t> gTotalsRevision{0};

// Keeps the two selection marks equal. The revision rises only if one of them really changes, so
// selecting a selected entry does not make the totals look stale.
void SetSelected(PlaylistEntry &e, bool on) noexcept {
    if ((e.selected != 0) != on || e.listSelected != on)
        ++gTotalsRevision;
    e.selected = on ? 1 : 0;
    e.listSelected = on;
}

// Searches the display name, not the error text that EntryColumnText may show in its place.
bool Matches(const PlaylistEntry &e, const char *text) noexcept {
    return !e.name.empty() && FindTextNoCase(e.name.c_str(), text) != nullptr;
}

} // namespace

std::unique_ptr<Playlist> NewEntryList() noexcept { return std::unique_ptr<Playlist>(new (std::nothrow) Playlist); }

std::size_t CountEntries(const Playlist &list) noexcept { return list.entries.size(); }

PlaylistEntry *FindEntry(const Playlist &list, std::size_t n) noexcept {
    return n < list.entries.size() ? list.entries[n].get() : nullptr;
}

long EntryPosition(const Playlist &list, const PlaylistEntry *entry) noexcept {
    for (std::size_t i = 0; i < list.entries.size(); ++i) {
        if (list.entries[i].get() == entry)
            return static_cast<long>(i);
    }
    return -1;
}

bool IsEntryInList(const Playlist &list, const PlaylistEntry *entry) noexcept {
    return entry != nullptr && EntryPosition(list, entry) >= 0;
}

EntryPtr NewEntry() noexcept { return EntryPtr(new (std::nothrow) PlaylistEntry); }

PlaylistEntry *AppendEntry(Playlist &list, EntryPtr entry) noexcept {
    // The functions here dereference the list's entries without a check, so the null of a failed
    // NewEntry must not get in.
    if (!entry)
        return nullptr;
    list.entries.push_back(std::move(entry));
    ++gTotalsRevision;
    return list.entries.back().get();
}

// Hands the entry over to the caller, who then owns it; null if the list does not hold it. The
// entries behind it move up one position.
EntryPtr UnlinkEntry(Playlist &list, const PlaylistEntry *entry) noexcept {
    const long at = EntryPosition(list, entry);
    if (at < 0)
        return nullptr;
    EntryPtr out = std::move(list.entries[static_cast<std::size_t>(at)]);
    list.entries.erase(list.entries.begin() + at);
    ++gTotalsRevision;
    return out;
}

void FreeAllEntries(Playlist &list) noexcept {
    list.entries.clear();
    ++gTotalsRevision;
}

// Texts already made keep their old style: an entry's timeText follows the new one at its next
// SetEntryTime.
void SetPlaylistTimeStyle(ListTimeStyle style) noexcept { gTimeStyle = style; }

uint64_t PlaylistTotalsRevision() noexcept { return gTotalsRevision.load(); }

void TouchPlaylistTotals() noexcept { ++gTotalsRevision; }

void SetEntryTime(PlaylistEntry &entry, uint32_t seconds) noexcept {
    if (entry.length != seconds)
        ++gTotalsRevision;
    entry.length = seconds;
    // Milliseconds are counted in 64 bits because 32 would overflow from 4,294,968 seconds on.
    const char *text = FormatListTime(uint64_t{seconds} * 1000, gTimeStyle.load());
    std::snprintf(entry.timeText, sizeof entry.timeText, "%s", text);
}

// Null arguments leave things as they are: without a path, path and stream kind stay; without a
// title, the name stays unless a path is given and the name is empty, when it is made from the
// path. A title that is given replaces the name even if it is empty.
void SetEntryInfo(PlaylistEntry &entry, const char *path, const char *title,
                  uint32_t length) noexcept {
    const std::string_view titleView = title ? std::string_view(title) : std::string_view();
    if (path) {
        entry.path = path;
        entry.streamKind = IsURL(path) ? 1 : 0;
        if (entry.streamKind == 0)
            PrepareMidiFor(path);
        if (title) {
            entry.name = Cut(titleView, kTitleLimit);
        } else if (entry.name.empty()) {
            if (entry.streamKind == 1) {
                entry.name = entry.path;
            } else {
                // The name is cut first and the ending looked for afterwards: "song.mp3" becomes
                // "song", while other endings stay.
                std::string name = Cut(FileNameOf(entry.path), kTitleLimit);
                if (name.size() >= 4 && (EndsNoCase(name, ".mp2") || EndsNoCase(name, ".mp3")))
                    name.resize(name.size() - 4);
                entry.name = std::move(name);
            }
        }
    } else if (title) {
        entry.name = Cut(titleView, kTitleLimit);
    }
    // A length already known wins over the one passed in; SetEntryTime is the way to replace it.
    if (entry.length == 0 && length != 0)
        SetEntryTime(entry, length);
}

void SetEntryArtistTitle(PlaylistEntry &entry, const char *artist, const char *title) noexcept {
    const bool haveArtist = artist && *artist;
    const bool haveTitle = title && *title;
    if (!entry.name.empty()) {
        // Two parts of up to 62 bytes and the 3 of " - " make at most 127, the same bound as for a
        // single tag.
        if (haveArtist && haveTitle)
            entry.name = Cut(artist, kArtistTitlePart) + " - " + Cut(title, kArtistTitlePart);
        else if (haveArtist || haveTitle)
            entry.name = Cut(haveArtist ? artist : title, kSingleTagLimit);
    }
    // A tag that is missing or empty keeps the text stored before, and the error text is carried
    // over unchanged. All three share one block, so changing one means writing all of them again.
    if (haveArtist || haveTitle)
        SetRareTexts(entry, haveArtist ? std::string_view(artist) : EntryArtist(entry),
                     haveTitle ? std::string_view(title) : EntryTitle(entry), EntryErrorText(entry));
}

std::string_view EntryArtist(const PlaylistEntry &entry) noexcept {
    return RareTextOf(entry, kRareArtist);
}

std::string_view EntryTitle(const PlaylistEntry &entry) noexcept {
    return RareTextOf(entry, kRareTitle);
}

std::string_view EntryErrorText(const PlaylistEntry &entry) noexcept {
    return RareTextOf(entry, kRareError);
}

void SetEntryError(PlaylistEntry *entry, const char *message) noexcept {
    if (!entry || !message)
        return;
    // The name is copied into the text as it is now, as in "[message] name". A later change of the
    // name does not reach it until the error is set again.
    const std::string error = std::string("[") + message + "] " + entry->name;
    SetRareTexts(*entry, EntryArtist(*entry), EntryTitle(*entry), error);
}

void ClearEntryError(PlaylistEntry *entry) noexcept {
    // An entry without an error is left alone, which spares it a new block.
    if (entry && !EntryErrorText(*entry).empty())
        SetRareTexts(*entry, EntryArtist(*entry), EntryTitle(*entry), {});
}

// Column 1 is the time; any other number gives the error text if there is one, else the name. The
// view points into the entry, so it must be used before that text changes.
std::string_view EntryColumnText(const PlaylistEntry &entry, int column) noexcept {
    if (column == 1)
        return entry.timeText;
    const std::string_view error = EntryErrorText(entry);
    return error.empty() ? std::string_view(entry.name) : error;
}

// Makes entry n, counted from 1, the current one and takes the mark from all others. With n 0 or
// past the end no entry is current. Played marks are added here but not taken away.
void SetCurrentEntry(Playlist &list, uint32_t n) noexcept {
    for (std::size_t i = 0; i < list.entries.size(); ++i) {
        PlaylistEntry &e = *list.entries[i];
        const bool isIt = i + 1 == n;
        e.current = isIt ? 1 : 0;
        e.customPen = isIt;
        if (isIt)
            e.played = 1;
    }
}

// A count of 0, as left by the last ChooseNextEntry, means the round is over and a new one begins.
// The marks are cleared before the entry is set, or its own played mark would be lost and shuffle
// could draw it again in the new round.
void MarkCurrentEntry(Playlist &list, uint32_t n) noexcept {
    if (list.unplayedCount == 0)
        ClearPlayedMarks(list);
    SetCurrentEntry(list, n);
}

uint32_t CurrentEntryIndex(const Playlist &list) noexcept {
    // CurrentPosition gives -1 when no entry is current, which becomes 0 here.
    return static_cast<uint32_t>(CurrentPosition(list) + 1);
}

void ClearPlayedMarks(Playlist &list) noexcept {
    for (EntryPtr &e : list.entries)
        e->played = 0;
}

// Returns the next entry counted from 1, or 0 to stop. Marks on entries are only read; the choice
// takes effect when the caller marks the entry.
uint32_t ChooseNextEntry(Playlist &list, uint32_t current, bool shuffle, bool repeat,
                         bool repeatTrack) noexcept {
    const auto n = static_cast<uint32_t>(list.entries.size());
    if (n == 0)
        return 0;
    uint32_t unplayed = 0;
    for (const EntryPtr &e : list.entries)
        unplayed += (!e->current && !e->played) ? 1 : 0;
    // Stored without shuffle too, since MarkCurrentEntry reads it in either mode.
    list.unplayedCount = unplayed;
    if (!shuffle) {
        // In list order, 3 of 5 is followed by 4, and a current of 0 by entry 1. After the last
        // entry repeat goes back to 1, otherwise play stops. The repeat of a single track counts
        // only here, not under shuffle.
        if (current < n)
            return repeatTrack ? current : current + 1;
        if (repeatTrack)
            return current;
        return repeat ? 1 : 0;
    }
    if (unplayed > 0) {
        // The walk skips exactly what the count left out, current entries
        // included, so every unplayed entry can be drawn and the current one
        // never is.
        uint32_t r = Draw(unplayed);
        // With five entries, the second current and the fourth played, three can be drawn. A draw
        // of 1 passes over entry 1, skips entry 2 and returns 3.
        for (uint32_t i = 0; i < n; ++i) {
            const PlaylistEntry &e = *list.entries[i];
            if (e.current || e.played)
                continue;
            if (r-- == 0)
                return i + 1;
        }
        return 0;
    }
    // The round is over: with repeat any entry may come, the current one included.
    return repeat ? Draw(n) + 1 : 0;
}

uint32_t PlaylistRandomBelow(uint32_t bound) noexcept {
    // One engine per thread, seeded on its first use there, so calls from several threads need no
    // lock. The bound must not be 0, as it divides.
    thread_local std::minstd_rand engine{std::random_device{}()};
    return static_cast<uint32_t>(engine() % bound);
}

PlaylistServices PlaylistService;

std::size_t ShuffleList(Playlist &list, std::size_t current) noexcept {
    // The position means nothing after the shuffle, so the entry is remembered by its address and
    // looked up again. A current past the end gives null here and 0 as the result.
    const PlaylistEntry *remembered = FindEntry(list, current);
    ShufflePasses(list.entries);
    const long at = EntryPosition(list, remembered);
    return at < 0 ? 0 : static_cast<std::size_t>(at);
}

namespace {

// An entry's texts in the order the key compares them. A missing artist or
// title gives way to the display text, then the display text and the path
// break ties, so that every key orders the list totally.
std::array<std::string_view, 4> SortTexts(const PlaylistEntry &e, int key) noexcept {
    const std::string_view name = e.name, path = e.path;
    // An entry without an artist is thus sorted by its name among the artists of the others,
    // instead of all such entries gathering at the front.
    const std::string_view artist = EntryArtist(e).empty() ? name : EntryArtist(e);
    const std::string_view title = EntryTitle(e).empty() ? name : EntryTitle(e);
    switch (key) {
    case kSortByArtistTitle:
        return {artist, title, name, path};
    case kSortByTitleArtist:
        return {title, artist, name, path};
    case kSortByPath:
        return {path, path, name, path};
    default:
        return {name, name, name, path};
    }
}

} // namespace

int CompareEntries(const PlaylistEntry &a, const PlaylistEntry &b, int key) noexcept {
    const auto at = SortTexts(a, key);
    const auto bt = SortTexts(b, key);
    // The first text that differs decides; later ones count only on a tie, so two titles of one
    // artist are ordered by title.
    for (std::size_t i = 0; i < at.size(); ++i) {
        if (int c = CompareText(at[i], bt[i]); c != 0)
            return c;
    }
    // Paths equal but for case: their bytes decide.
    return a.path.compare(b.path);
}

std::size_t SortList(Playlist &list, int key, std::size_t current) noexcept {
    if (list.entries.empty())
        return 0;
    // The address finds the current entry again after the sort, as in ShuffleList.
    const PlaylistEntry *remembered = FindEntry(list, current);
    try {
        MergeSort(list.entries, key);
    } catch (const std::bad_alloc &) {
        return current; // left unchanged
    }
    const long at = EntryPosition(list, remembered);
    return at < 0 ? 0 : static_cast<std::size_t>(at);
}

namespace {

// Takes the selected entries out, has them reordered and puts them back into the same positions:
// with 1, 3 and 4 selected, the first of the new order lands at 1, the next at 3, the last at 4.
// Entries not selected stay where they are. Until they are back the list holds empty pointers at
// those positions, so reorder must work on the vector it is given and not on the list.
template <typename Reorder>
void ReorderSelected(Playlist &list, Reorder reorder) noexcept {
    std::vector<std::size_t> positions;
    for (std::size_t i = 0; i < list.entries.size(); ++i) {
        if (list.entries[i]->listSelected)
            positions.push_back(i);
    }
    // One entry alone has nothing to trade places with.
    if (positions.size() < 2)
        return;
    try {
        std::vector<EntryPtr> picked;
        picked.reserve(positions.size());
        for (std::size_t p : positions)
            picked.push_back(std::move(list.entries[p]));
        reorder(picked);
        for (std::size_t i = 0; i < positions.size(); ++i)
            list.entries[positions[i]] = std::move(picked[i]);
    } catch (const std::bad_alloc &) {
        // Only the reserve can fail, before anything moved.
    }
}

} // namespace

void SortSelectedEntries(Playlist &list, int key) noexcept {
    ReorderSelected(list, [key](std::vector<EntryPtr> &v) { MergeSort(v, key); });
}

void ShuffleSelectedEntries(Playlist &list) noexcept {
    ReorderSelected(list, [](std::vector<EntryPtr> &v) { ShufflePasses(v); });
}

void InsertEntriesAt(Playlist &list, std::vector<EntryPtr> entries,
                     std::span<const std::size_t> positions) noexcept {
    // Each position counts in the list as it has grown by the inserts before it. X and Y put into
    // A B C at 1 and 3 give A X B Y C, so rising positions are the final ones. A position past the
    // end appends. Entries beyond the last position are not inserted and are freed with the vector
    // on return.
    for (std::size_t i = 0; i < entries.size() && i < positions.size(); ++i) {
        const std::size_t at = std::min(positions[i], list.entries.size());
        list.entries.insert(list.entries.begin() + static_cast<long>(at), std::move(entries[i]));
    }
    ++gTotalsRevision;
}

void SelectEntry(PlaylistEntry *entry) noexcept {
    if (entry)
        SetSelected(*entry, true);
}

void DeselectEntry(PlaylistEntry *entry) noexcept {
    if (entry)
        SetSelected(*entry, false);
}

long FirstSelectedEntry(const Playlist &list) noexcept {
    for (std::size_t i = 0; i < list.entries.size(); ++i) {
        if (list.entries[i]->listSelected)
            return static_cast<long>(i);
    }
    return -1;
}

std::size_t CountSelectedEntries(const Playlist &list) noexcept {
    return static_cast<std::size_t>(std::count_if(list.entries.begin(), list.entries.end(),
                                                  [](const EntryPtr &e) { return e->listSelected; }));
}

// Returns the new position of the topmost entry that moved, or -1 if none is selected. The current
// position is looked up again after the moves, as the current entry may have been one of those
// that traded places.
long MoveSelectedUp(Playlist &list, long &current) noexcept {
    auto &v = list.entries;
    if (v.empty()) {
        current = 0;
        return -1;
    }
    // With the first entry selected nothing moves, not even selected entries further down. current
    // is left as the caller passed it.
    if (v.front()->listSelected)
        return 0;
    if (v.size() == 1) {
        current = 0;
        return -1;
    }
    // A selected entry trades places with its predecessor, so a run of
    // selected entries moves up one place as a block.
    long first = -1;
    // Going downwards carries a run along: with B and C selected, A B C becomes B A C and then B C
    // A.
    for (std::size_t i = 1; i < v.size(); ++i) {
        if (v[i]->listSelected && !v[i - 1]->listSelected) {
            std::swap(v[i - 1], v[i]);
            if (first < 0)
                first = static_cast<long>(i - 1);
        }
    }
    // 0 stands for the first entry as well as for no current entry.
    current = std::max(CurrentPosition(list), 0L);
    return first;
}

long MoveSelectedDown(Playlist &list, long &current) noexcept {
    auto &v = list.entries;
    if (v.empty()) {
        current = 0;
        return -1;
    }
    if (v.back()->listSelected)
        return static_cast<long>(v.size() - 1);
    if (v.size() == 1) {
        current = 0;
        return -1;
    }
    long first = -1;
    // Runs from the last but one up to the first. In the other direction an entry just moved down
    // would be met again at the next step and carried on to the end.
    for (std::size_t i = v.size() - 1; i-- > 0;) {
        if (v[i]->listSelected && !v[i + 1]->listSelected) {
            std::swap(v[i], v[i + 1]);
            // The first swap is the lowest one, so the result is the new position of the
            // bottommost entry that moved.
            if (first < 0)
                first = static_cast<long>(i + 1);
        }
    }
    current = std::max(CurrentPosition(list), 0L);
    return first;
}

// Returns how many of the removed entries stood at or before the current one, so that a caller can
// correct its position: with the current entry at 4 and 1, 4 and 6 removed it is 2. Without a
// current entry it is 0.
std::size_t RemoveSelectedEntries(Playlist &list) noexcept {
    const long currentAt = CurrentPosition(list);
    std::size_t before = 0;
    std::vector<EntryPtr> kept;
    kept.reserve(list.entries.size());
    for (std::size_t i = 0; i < list.entries.size(); ++i) {
        if (list.entries[i]->listSelected) {
            if (currentAt >= 0 && static_cast<long>(i) <= currentAt)
                ++before;
        } else {
            kept.push_back(std::move(list.entries[i]));
        }
    }
    // After the swap kept holds the old vector, and the removed entries are freed with it on
    // return, when the list is already in its new state.
    list.entries.swap(kept);
    ++gTotalsRevision;
    return before;
}

// Searches from behind the last selected entry, or from the start if none is selected, and does
// not wrap round. A match becomes the only selected entry.
long FindNextEntry(Playlist &list, const char *text) noexcept {
    auto &v = list.entries;
    if (v.empty() || text == nullptr)
        return -1;
    long remembered = -1;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (v[i]->listSelected)
            remembered = static_cast<long>(i);
        SetSelected(*v[i], false);
    }
    for (auto i = static_cast<std::size_t>(remembered + 1); i < v.size(); ++i) {
        if (Matches(*v[i], text)) {
            SetSelected(*v[i], true);
            return static_cast<long>(i);
        }
    }
    // Without a match the entry the search started from is selected again, so a repeated search
    // starts at the same place. Other entries that were selected stay deselected.
    if (remembered >= 0)
        SetSelected(*v[static_cast<std::size_t>(remembered)], true);
    return -1;
}

long FindPreviousEntry(Playlist &list, const char *text) noexcept {
    auto &v = list.entries;
    if (v.empty() || text == nullptr)
        return -1;
    long remembered = -1;
    // Running upwards, each selected entry overwrites the one before, so the topmost is remembered
    // and the search goes on above it.
    for (std::size_t i = v.size(); i-- > 0;) {
        if (v[i]->listSelected)
            remembered = static_cast<long>(i);
        SetSelected(*v[i], false);
    }
    // With the first entry remembered start is -1 and nothing is searched; with none selected the
    // search begins at the last entry.
    const long start = remembered >= 0 ? remembered - 1 : static_cast<long>(v.size()) - 1;
    for (long i = start; i >= 0; --i) {
        if (Matches(*v[static_cast<std::size_t>(i)], text)) {
            SetSelected(*v[static_cast<std::size_t>(i)], true);
            return i;
        }
    }
    if (remembered >= 0)
        SetSelected(*v[static_cast<std::size_t>(remembered)], true);
    return -1;
}

bool IsPlaylistName(const char *name) noexcept {
    if (name == nullptr)
        return false;
    const std::string_view n(name);
    // The sizes ask for at least one character before the ending, which need not be a dot: "m3u"
    // alone is no playlist name, ".m3u" is.
    return (n.size() > 3 && (EndsNoCase(n, "m3u") || EndsNoCase(n, "pls"))) ||
           (n.size() > 4 && EndsNoCase(n, "xspf")) || (n.size() > 8 && EndsNoCase(n, "playlist"));
}

bool IsXspfData(const char *data, std::size_t length) noexcept {
    static constexpr char kNamespace[] = "http://xspf.org/ns/0/";
    static_assert(sizeof kNamespace - 1 == 21);
    if (data == nullptr)
        return false;
    // The data need not end in a NUL: both loops keep their comparisons within length.
    for (std::size_t i = 0; i + 5 < length; ++i) {
        if (strncasecmp(data + i, "<?xml", 5) != 0)
            continue;
        for (std::size_t j = i; j + 21 < length; ++j) {
            if (strncasecmp(data + j, kNamespace, 21) == 0)
                return true;
        }
        // The inner loop has searched from the first XML declaration to the end, so starting again
        // at a later one could find nothing new.
        return false;
    }
    return false;
}
