/*
 * Exercises the playlist in memory: choosing the next entry, shuffling, moving, removing,
 * searching, sorting and inserting, and the texts an entry shows. Most tests build a list from
 * short names, apply an operation and compare the display texts joined with commas. Choosing and
 * marking the current entry count from 1, with 0 for none, while searches, moves and sorts use
 * indexes from 0. ChooseNextEntry picks an entry and MarkCurrentEntry then records it as played,
 * so a shuffle round needs both calls in turn. Random numbers come from a replaceable function,
 * which makes the shuffle results repeatable.
 */
#include "player/playback/PlayList.h"
#include "tests/support/PlaybackRecords.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Each name becomes the display text as well as the end of the path, so Names gives back exactly
// what was passed in as long as the order is kept.
Playlist Make(std::initializer_list<const char *> names) {
    Playlist list;
    for (const char *n : names) {
        EntryPtr e = NewEntry();
        SetEntryInfo(*e, (std::string("/music/") + n).c_str(), n, 0);
        AppendEntry(list, std::move(e));
    }
    return list;
}

// Joins the display texts with commas, so one string comparison covers both the order and the
// number of entries.
std::string Names(const Playlist &list) {
    std::string out;
    for (const EntryPtr &e : list.entries)
        out += (out.empty() ? "" : ",") + e->name;
    return out;
}

// Tags as a scan stores them, the display text left as it was.
void SetTags(PlaylistEntry &e, const char *artist, const char *title) {
    // SetEntryArtistTitle builds a new display text from the tags when there already is one. The
    // old text is put back, because the sort tests need the two to differ.
    const std::string name = e.name;
    SetEntryArtistTitle(e, artist, title);
    e.name = name;
}

// Takes positions from 1, while FindEntry counts from 0. A 0 here would turn into the largest
// size_t.
void Select(Playlist &list, std::initializer_list<int> oneBased) {
    for (int n : oneBased)
        SelectEntry(FindEntry(list, static_cast<size_t>(n - 1)));
}

// A scripted random source for shuffle tests.
std::vector<uint32_t> gScript;
// Position in gScript. A test that sets a new script must also set this back to 0, or the draw
// starts in the middle or past the end.
size_t gScriptAt = 0;
uint32_t ScriptedRandom(uint32_t bound) noexcept {
    // Once the script is used up each draw gives 0.
    uint32_t v = gScriptAt < gScript.size() ? gScript[gScriptAt++] : 0;
    // Keeps a scripted value within the range asked for, so a script entry at or above the bound
    // wraps round: 3 with a bound of 3 gives 0. The bound must not be 0.
    return v % bound;
}
// A fixed start value, so the long shuffle test takes the same path on each run.
uint32_t gLcg = 12345;
uint32_t LcgRandom(uint32_t bound) noexcept {
    gLcg = gLcg * 1103515245u + 12345u;
    // The low bits of such a generator repeat after a short period, so they are dropped before the
    // remainder is taken.
    return (gLcg >> 8) % bound;
}
// Takes the test's random function out again when the test ends, also when a failed ASSERT returns
// early, so the tests that follow do not draw from it.
struct RandomGuard {
    ~RandomGuard() { SetPlaylistRandom(nullptr); }
};

TEST(PlayList, ChooseNextEntryWithoutShuffle) {
    // Positions count from 1, and a next of 0 means that playback ends. Repeating the track wins
    // over repeating the list: at 3 with both set the answer is 3, not 1. A current of 0 starts
    // with the first entry, and 4 in a list of three gives 0.
    struct Case {
        uint32_t current;
        bool repeat, repeatTrack;
        uint32_t next;
    } const cases[] = {
        {3, false, false, 0}, {3, true, false, 1}, {3, false, true, 3}, {3, true, true, 3},
        {1, false, false, 2}, {1, false, true, 1}, {2, true, false, 3}, {4, false, false, 0},
        {0, false, false, 1},
    };
    Playlist list = Make({"A", "B", "C"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.current);
        EXPECT_EQ(ChooseNextEntry(list, c.current, false, c.repeat, c.repeatTrack), c.next);
    }
    Playlist empty;
    // With nothing to choose from the answer is 0, even with shuffle and both kinds of repeat
    // switched on.
    EXPECT_EQ(ChooseNextEntry(empty, 1, true, true, true), 0u);
}

// Over many rounds shuffle visits every entry once per round, never the
// current one again, also after the played marks were reset while an entry
// stays current (the shuffle switch does that).
TEST(PlayList, ShuffleVisitsEveryEntryOncePerRound) {
    RandomGuard guard;
    SetPlaylistRandom(LcgRandom);
    Playlist list = Make({"A", "B", "C", "D", "E", "F", "G"});
    uint32_t current = 1;
    MarkCurrentEntry(list, current);
    // The entries played in the present round. The first one is in it from the start, because it
    // has just been marked.
    std::set<uint32_t> round = {current};
    for (int step = 0; step < 700; ++step) {
        const uint32_t next = ChooseNextEntry(list, current, true, true, false);
        ASSERT_GE(next, 1u);
        ASSERT_LE(next, 7u);
        // ChooseNextEntry brings unplayedCount up to date. Above 0 the choice belongs to the
        // running round and must be new to it. At 0 all seven have been played and the choice
        // opens the next round.
        if (list.unplayedCount > 0) {
            ASSERT_NE(next, current);
            ASSERT_TRUE(round.insert(next).second) << "entry " << next << " twice in a round";
        } else {
            ASSERT_EQ(round.size(), 7u);
            round = {next};
        }
        MarkCurrentEntry(list, next);
        current = next;
        // Happens after steps 49, 99 and so on up to 699, which is not a multiple of seven steps,
        // so the marks are cleared at different points of a round.
        if (step % 50 == 49) {
            ClearPlayedMarks(list); // current stays current but unplayed
            // Starts empty, without the current entry: that one is unplayed again and has to come
            // up once more before the round holds all seven.
            round = {};
            const uint32_t after = ChooseNextEntry(list, current, true, true, false);
            EXPECT_NE(after, current);
            MarkCurrentEntry(list, after);
            round.insert(after);
            current = after;
        }
    }
}

TEST(PlayList, ShuffleDrawReachesEveryUnplayedEntry) {
    RandomGuard guard;
    SetPlaylistRandom(ScriptedRandom);
    Playlist list = Make({"A", "B", "C", "D"});
    // Counted from 1, so this is entries[1] below.
    SetCurrentEntry(list, 2); // B current and played
    // Current but not played (the marks were reset): still never drawn.
    list.entries[1]->played = 0;
    std::map<uint32_t, uint32_t> byDraw;
    // B is current and stays out of the draw, which leaves A, C and D at positions 1, 3 and 4.
    // Draws 0, 1 and 2 must reach these in order, so each of them can be chosen and none twice.
    for (uint32_t r = 0; r < 3; ++r) {
        gScript = {r};
        gScriptAt = 0;
        byDraw[r] = ChooseNextEntry(list, 2, true, false, false);
    }
    // B does not count as unplayed although its mark was cleared, because it is the current entry.
    EXPECT_EQ(list.unplayedCount, 3u);
    EXPECT_EQ(byDraw, (std::map<uint32_t, uint32_t>{{0, 1}, {1, 3}, {2, 4}}));

    // With all entries played there are two outcomes: without repeat playback ends with 0, and
    // with repeat the draw covers the whole list, so 3 picks the fourth entry.
    for (auto &e : list.entries)
        e->played = 1;
    EXPECT_EQ(ChooseNextEntry(list, 2, true, false, false), 0u);
    gScript = {3};
    gScriptAt = 0;
    EXPECT_EQ(ChooseNextEntry(list, 2, true, true, false), 4u);
    MarkCurrentEntry(list, 4); // no unplayed entry was left: marks cleared first
    EXPECT_EQ(list.entries[0]->played, 0);
    EXPECT_EQ(list.entries[3]->played, 1);
    EXPECT_EQ(CurrentEntryIndex(list), 4u);
    // The pen flag follows the current entry: D has it now and B has lost it.
    EXPECT_TRUE(list.entries[3]->customPen);
    EXPECT_FALSE(list.entries[1]->customPen);
}

TEST(PlayList, ShuffleListTracksThePosition) {
    RandomGuard guard;
    SetPlaylistRandom(ScriptedRandom);
    Playlist one = Make({"A"});
    // A list of one entry stays as it is and keeps its position 0.
    EXPECT_EQ(ShuffleList(one, 0), 0u);
    EXPECT_EQ(Names(one), "A");
    Playlist list = Make({"A", "B", "C", "D"});
    // Each draw picks from the entries still left: 2 of A,B,C,D is C, 0 of A,B,D is A, 1 of B,D is
    // D, and B remains.
    gScript = {2, 0, 1, 0}; // C, A, D, B
    gScriptAt = 0;
    // Takes an index from 0 and returns where that entry went. B was at 1 and ends at 3, so a
    // caller can keep following the same entry.
    EXPECT_EQ(ShuffleList(list, 1), 3u);
    EXPECT_EQ(Names(list), "C,A,D,B");
}

TEST(PlayList, MovesAndRemovals) {
    {
        Playlist list = Make({"A", "B", "C", "D"});
        Select(list, {2, 3});
        // A value no move would give, to show that it gets written. No entry is current in this
        // list, and the result is 0.
        long current = 99;
        // B and C each move up one place and A drops behind them. The return value is the new
        // index of the first selected entry.
        EXPECT_EQ(MoveSelectedUp(list, current), 0);
        EXPECT_EQ(Names(list), "B,C,A,D");
        EXPECT_EQ(current, 0);
        // Now the first is selected: nothing moves, out left alone.
        current = 77;
        EXPECT_EQ(MoveSelectedUp(list, current), 0);
        EXPECT_EQ(current, 77);
        EXPECT_EQ(Names(list), "B,C,A,D");
    }
    {
        Playlist list = Make({"A", "B", "C", "D"});
        Select(list, {1, 3});
        // Position 4 counted from 1 is D. The moves below report the current entry as an index
        // from 0.
        SetCurrentEntry(list, 4);
        long current = 0;
        // A and C each go down one place, past B and D. The return value 3 is the new index of C,
        // the last selected entry, and D, the current one, is now at index 2.
        EXPECT_EQ(MoveSelectedDown(list, current), 3);
        EXPECT_EQ(Names(list), "B,A,D,C");
        EXPECT_EQ(current, 2);
        // C stands at the end, and that stops the whole move: A stays too, although it would have
        // room.
        EXPECT_EQ(MoveSelectedDown(list, current), 3); // last selected: nothing moves
        EXPECT_EQ(Names(list), "B,A,D,C");
    }
    {
        Playlist list = Make({"A"});
        long current = 5;
        // With nothing selected in a list of one the result is -1, yet the out value is set to 0,
        // unlike the blocked move above, which leaves it alone.
        EXPECT_EQ(MoveSelectedUp(list, current), -1);
        EXPECT_EQ(current, 0);
        Playlist empty;
        EXPECT_EQ(MoveSelectedDown(empty, current), -1);
    }
    {
        Playlist list = Make({"A", "B", "C", "D"});
        Select(list, {1, 4});
        SetCurrentEntry(list, 3);
        // A and D are removed, so the 1 returned here is not the number of entries taken out.
        EXPECT_EQ(RemoveSelectedEntries(list), 1u);
        EXPECT_EQ(Names(list), "B,C");
        // C was current at position 3 and is now at 2. The current entry follows its entry and not
        // the old number.
        EXPECT_EQ(CurrentEntryIndex(list), 2u);
    }
}

TEST(PlayList, FindNextAndPrevious) {
    Playlist list = Make({"Alpha song", "beta", "Another SONG", "gamma", "last song"});
    // The search begins behind the selected entry, or at the top when none is selected, and
    // ignores case. A hit becomes the only selected entry, which is why the same call repeated
    // walks on through 0, 2 and 4.
    EXPECT_EQ(FindNextEntry(list, "song"), 0);
    EXPECT_EQ(FindNextEntry(list, "song"), 2);
    EXPECT_EQ(FindNextEntry(list, "song"), 4);
    // There is no wrap back to the top. A search without a hit leaves the selection where it was,
    // as the next two lines check.
    EXPECT_EQ(FindNextEntry(list, "song"), -1);
    EXPECT_EQ(FirstSelectedEntry(list), 4);
    EXPECT_EQ(CountSelectedEntries(list), 1u);
    EXPECT_EQ(FindPreviousEntry(list, "SONG"), 2);
    EXPECT_EQ(FindPreviousEntry(list, "SONG"), 0);
    EXPECT_EQ(FindPreviousEntry(list, "SONG"), -1);
    EXPECT_EQ(FirstSelectedEntry(list), 0);
    // With nothing selected the backward search has no starting point and begins at the end, so it
    // finds "last song" at 4.
    for (auto &e : list.entries)
        DeselectEntry(e.get());
    EXPECT_EQ(FindPreviousEntry(list, "a"), 4);
    EXPECT_EQ(FindNextEntry(list, "nowhere"), -1);
    EXPECT_EQ(FirstSelectedEntry(list), 4);
}

TEST(PlayList, EntryTexts) {
    // Without a title the display text is the last part of the path. The endings .mp3 and .mp2 are
    // cut in upper or lower case, others stay, and "/m/mp3" has no dot and is kept whole. A URL is
    // shown in full, ending included, and sets streamKind to 1.
    struct Case {
        const char *path;
        const char *title;
        const char *name;
        uint8_t streamKind;
    } const cases[] = {
        {"/m/Song.MP3", nullptr, "Song", 0},
        {"Work:Music/x.Mp2", nullptr, "x", 0},
        {"/m/abc", nullptr, "abc", 0},
        {"/m/.mp3", nullptr, "", 0},
        {"/m/mp3", nullptr, "mp3", 0},
        {"/m/song.flac", nullptr, "song.flac", 0},
        {"http://radio.example/stream.mp3", nullptr, "http://radio.example/stream.mp3", 1},
        {"/m/a.mp3", "Given Title", "Given Title", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EntryPtr e = NewEntry();
        // A new entry shows this placeholder until a length is known.
        EXPECT_STREQ(e->timeText, " --:--");
        SetEntryInfo(*e, c.path, c.title, 0);
        EXPECT_EQ(e->name, c.name);
        EXPECT_EQ(e->path, c.path);
        EXPECT_EQ(e->streamKind, c.streamKind);
    }
    EntryPtr e = NewEntry();
    // A title longer than 128 characters is cut to that size.
    SetEntryInfo(*e, "/m/a.mp3", std::string(300, 't').c_str(), 0);
    EXPECT_EQ(e->name.size(), 128u);
    // Path and title may be null when just the length is to be set. 75 seconds show as one minute
    // and 15 seconds.
    SetEntryInfo(*e, nullptr, nullptr, 75);
    EXPECT_EQ(e->length, 75u);
    EXPECT_STREQ(e->timeText, "001:15");
    SetEntryInfo(*e, nullptr, nullptr, 99); // a length is kept once known
    EXPECT_EQ(e->length, 75u);

    // In the display text the artist is cut to 62 characters and joined to the title with " - ".
    SetEntryArtistTitle(*e, std::string(100, 'a').c_str(), "Title");
    EXPECT_EQ(e->name, std::string(62, 'a') + " - Title");
    // An empty artist also drops the separator, and the title alone is cut to 127 characters.
    SetEntryArtistTitle(*e, "", std::string(200, 'b').c_str());
    EXPECT_EQ(e->name, std::string(127, 'b'));
    // The stored tags are not cut as the display text is. The artist is still the one set before,
    // so the empty string did not erase it.
    EXPECT_EQ(EntryArtist(*e), std::string(100, 'a'));
    EXPECT_EQ(EntryTitle(*e), std::string(200, 'b'));
    EntryPtr bare = NewEntry();
    SetEntryArtistTitle(*bare, "Artist", "Title");
    EXPECT_EQ(bare->name, ""); // never gets a display text here
    EXPECT_EQ(EntryTitle(*bare), "Title");
    EXPECT_EQ(EntryArtist(*bare), "Artist");

    // The error is put in brackets in front of the display text when column 0 is read. The text
    // itself is not changed, which is why it can be shown as before once the error is cleared.
    SetEntryError(e.get(), "No file");
    EXPECT_EQ(EntryColumnText(*e, 0), "[No file] " + std::string(127, 'b'));
    EXPECT_EQ(EntryColumnText(*e, 1), "001:15");
    // The tags stay beside the error text, and the error beside new tags.
    SetEntryArtistTitle(*bare, "Other", nullptr);
    // Setting one tag with null for the other must keep the other, and an error set in between
    // must survive as well. The entry has no display text, so just "[Gone] " is shown.
    SetEntryError(bare.get(), "Gone");
    SetEntryArtistTitle(*bare, nullptr, "Other title");
    EXPECT_EQ(EntryArtist(*bare), "Other");
    EXPECT_EQ(EntryTitle(*bare), "Other title");
    EXPECT_EQ(EntryErrorText(*bare), "[Gone] ");
    EXPECT_EQ(EntryArtist(*e), std::string(100, 'a'));
    EXPECT_EQ(EntryErrorText(*e), "[No file] " + std::string(127, 'b'));
    ClearEntryError(e.get());
    EXPECT_EQ(EntryColumnText(*e, 0), std::string(127, 'b'));
    EXPECT_EQ(EntryErrorText(*e), "");
    EXPECT_EQ(EntryTitle(*e), std::string(200, 'b'));
    // An entry without any of these texts keeps no block for them.
    EntryPtr plain = NewEntry();
    SetEntryError(plain.get(), "x");
    ClearEntryError(plain.get());
    EXPECT_EQ(plain->rareTexts, nullptr);
    // A null entry and a null text are both accepted. The second leaves an entry without an error
    // as it was.
    SetEntryError(nullptr, "x");
    SetEntryError(e.get(), nullptr);
    EXPECT_EQ(EntryColumnText(*e, 0), std::string(127, 'b'));
}

TEST(PlayList, SortsAreOrderedAndKeepUnselectedPlaces) {
    Playlist list = Make({"delta", "Bravo", "alpha", "charlie"});
    // The artists differ only in case and must compare as equal, so the titles decide: Aaa puts
    // alpha ahead of delta with One.
    SetTags(*list.entries[0], "Zed", "One");
    SetTags(*list.entries[2], "zed", "Aaa");
    // A missing artist sorts as the display text would; the result is the
    // same every time.
    const PlaylistEntry *bravo = list.entries[1].get();
    // Returns the new index of the entry that was at the index passed in, so a caller can keep
    // track of it. Here that is Bravo, checked by its address.
    const size_t at = SortList(list, kSortByArtistTitle, 1);
    EXPECT_EQ(list.entries[at].get(), bravo);
    const std::string first = Names(list);
    EXPECT_EQ(first, "Bravo,charlie,alpha,delta");
    EXPECT_EQ(SortList(list, kSortByArtistTitle, 0), 0u);
    EXPECT_EQ(Names(list), first);
    // Bravo was first and moves behind alpha, so index 0 becomes 1.
    EXPECT_EQ(SortList(list, kSortByName, 0), 1u); // Bravo
    EXPECT_EQ(Names(list), "alpha,Bravo,charlie,delta");
    EXPECT_EQ(SortList(list, kSortByName, 3), 3u);

    Playlist sel = Make({"d", "X", "b", "Y", "a"});
    // The selected entries d, b and a hold the indexes 0, 2 and 4. They are sorted among these
    // three places, while X and Y stay at 1 and 3.
    Select(sel, {1, 3, 5});
    SortSelectedEntries(sel, kSortByName);
    EXPECT_EQ(Names(sel), "a,X,b,Y,d");

    // A larger list with many equal keys: a stable order.
    Playlist big;
    // Two display texts for 200 entries, and an artist on one in five, so nearly all comparisons
    // end in a tie on the main key. The paths all differ.
    for (int i = 0; i < 200; ++i) {
        EntryPtr e = NewEntry();
        SetEntryInfo(*e, ("/p/" + std::to_string(i)).c_str(), (i % 3 == 0 ? "same" : "zz"), 0);
        if (i % 5 == 0)
            SetTags(*e, "art", nullptr);
        AppendEntry(big, std::move(e));
    }
    (void)SortList(big, kSortByArtistTitle, 0);
    (void)SortList(big, kSortByName, 0);
    // Checks neighbours with the same comparison the sort is asked to use. A pair in the wrong
    // order gives a value above 0.
    for (size_t i = 1; i < big.entries.size(); ++i)
        ASSERT_LE(CompareEntries(*big.entries[i - 1], *big.entries[i], kSortByName), 0);
}

TEST(PlayList, InsertEntriesAtPositions) {
    Playlist list = Make({"A", "B"});
    std::vector<EntryPtr> add;
    for (const char *n : {"h", "m", "t"}) {
        add.push_back(NewEntry());
        add.back()->name = n;
    }
    // Positions refer to the finished list: m lands at index 2, between A and B, because h has
    // already moved A to 1. A position past the end, like 99, appends.
    const size_t positions[] = {0, 2, 99};
    InsertEntriesAt(list, std::move(add), positions);
    EXPECT_EQ(Names(list), "h,A,m,B,t");
}

TEST(PlayList, PlaylistNamesAndXspfData) {
    // The ending counts without a dot before it, so "mym3u" is a playlist name, but something has
    // to stand in front, so "m3u" alone is not. "x.m3u8" ends differently, and null is accepted
    // and answered with false.
    struct Case {
        const char *name;
        bool is;
    } const cases[] = {
        {"a.m3u", true},  {"x.PLS", true},       {"x.xspf", true}, {"x.playlist", true},
        {"mym3u", true},  {"m3u", false},        {"xspf", false},  {"playlist", false},
        {"a.mp3", false}, {"x.m3u8", false},     {nullptr, false}, {"pls", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsPlaylistName(c.name), c.is) << (c.name ? c.name : "null");
    // The XML mark must come first and the namespace after it, both in upper or lower case. Either
    // one missing, or the two in the wrong order, gives false.
    const std::string good = "<?XML version=\"1.0\"?><playlist xmlns=\"HTTP://xspf.org/ns/0/\">";
    EXPECT_TRUE(IsXspfData(good.data(), good.size()));
    const std::string noNs = "<?xml version=\"1.0\"?><playlist>";
    EXPECT_FALSE(IsXspfData(noNs.data(), noNs.size()));
    const std::string nsFirst = "http://xspf.org/ns/0/ <?xml ?>";
    EXPECT_FALSE(IsXspfData(nsFirst.data(), nsFirst.size()));
    // The namespace has 21 characters and begins at 6, so it ends exactly at the length of 27 and
    // is not accepted. One more character behind it would be enough.
    const std::string atEnd = "<?xml http://xspf.org/ns/0/"; // j + 21 must stay below the length
    EXPECT_FALSE(IsXspfData(atEnd.data(), atEnd.size()));
}

} // namespace

namespace {

// Sets display text and tags independently of each other. An empty artist or title stands for a
// missing tag.
EntryPtr Tagged(const std::string &path, const std::string &name, const std::string &artist,
                const std::string &title) {
    EntryPtr e = NewEntry();
    SetEntryInfo(*e, path.c_str(), name.c_str(), 0);
    SetTags(*e, artist.c_str(), title.c_str());
    return e;
}

} // namespace

// Every key orders totally: antisymmetric, transitive, 0 only for the same
// path, whatever texts are missing or equal.
TEST(PlayList, EverySortKeyIsATotalOrder) {
    // The entries are chosen to collide: same texts in different case, one tag or both missing, a
    // display text equal to another entry's artist or title, and two paths that differ only in
    // case.
    std::vector<EntryPtr> v;
    v.push_back(Tagged("/a/1.mp3", "Same", "Band", "Song"));
    v.push_back(Tagged("/a/2.mp3", "Same", "band", "song"));
    v.push_back(Tagged("/a/3.mp3", "Other", "Band", ""));
    v.push_back(Tagged("/a/4.mp3", "Other", "", "Song"));
    v.push_back(Tagged("/a/5.wav", "Song", "", ""));
    v.push_back(Tagged("/a/6.wav", "Band", "", ""));
    v.push_back(Tagged("/A/6.wav", "Band", "", ""));
    v.push_back(Tagged("/a/7.mp3", "Zulu", "Alpha", "Zulu"));
    v.push_back(Tagged("/a/8.mp3", "alpha", "Zulu", "Alpha"));
    for (int key : {kSortByName, kSortByArtistTitle, kSortByTitleArtist, kSortByPath, 7}) {
        SCOPED_TRACE(key);
        auto cmp = [key](const EntryPtr &a, const EntryPtr &b) { return CompareEntries(*a, *b, key); };
        for (const EntryPtr &a : v) {
            for (const EntryPtr &b : v) {
                // Compared both ways round. If a comes before b then b must come after a, or a
                // sort could give different results for different starting orders.
                const int ab = cmp(a, b), ba = cmp(b, a);
                EXPECT_EQ(ab < 0, ba > 0) << a->path << " " << b->path;
                // Compares the pointers, so the two are equal only when an entry meets itself. Two
                // different entries must not compare as 0, even with the same texts.
                EXPECT_EQ(ab == 0, a == b) << a->path << " " << b->path;
                for (const EntryPtr &c : v) {
                    // If a comes before b and b before c, then a must come before c. The pairs
                    // that fail the condition have nothing to prove here.
                    if (ab < 0 && cmp(b, c) < 0) {
                        EXPECT_LT(cmp(a, c), 0) << a->path << " " << b->path << " " << c->path;
                    }
                }
            }
        }
    }
}

// A folder of tagged files and one untagged: by title the tagged ones keep
// their title order whatever order the list was in, and the untagged one
// sorts by its display text among the titles.
TEST(PlayList, SortByTitleWithAnUntaggedEntryIsOneOrder) {
    auto fill = [](Playlist &list, const std::vector<int> &order) {
        for (int i : order) {
            char title[32], name[32], path[32];
            // The number 200 stands for the one entry without tags; 0 to 199 are the tagged ones.
            if (i == 200) {
                AppendEntry(list, Tagged("/m/100.wav", "100.wav", "", ""));
                continue;
            }
            // File names number the tracks the other way round.
            std::snprintf(title, sizeof title, "Song %03d", i + 1);
            // Number 0 has the title "Song 001", the display text "199.mp3" and the path
            // "/m/000.mp3". A sort that used the display texts of tagged entries would put the
            // titles in reverse, and the test would notice.
            std::snprintf(name, sizeof name, "%03d.mp3", 199 - i);
            std::snprintf(path, sizeof path, "/m/%03d.mp3", i);
            AppendEntry(list, Tagged(path, name, "Band", title));
        }
    };
    std::vector<int> order(201);
    for (int i = 0; i < 201; ++i)
        order[static_cast<size_t>(i)] = i;
    // The untagged entry's display text stands for its title.
    std::string expected = "100.wav";
    // The digits of "100.wav" sort ahead of the letter S, so the untagged entry stands first and
    // the songs follow from 001 to 200.
    for (int i = 1; i <= 200; ++i) {
        char title[32];
        std::snprintf(title, sizeof title, "Song %03d", i);
        expected += std::string(",") + title;
    }
    // Shows the title, or the display text where there is none, which is the text the sort by
    // title is expected to go by.
    auto titles = [](const Playlist &list) {
        std::string out;
        for (const EntryPtr &e : list.entries)
            out += (out.empty() ? "" : ",") + (EntryTitle(*e).empty() ? e->name : std::string(EntryTitle(*e)));
        return out;
    };
    // The untagged entry first or in the middle of the tagged ones, too.
    std::vector<int> front = {200}, middle;
    // Builds both orders in one pass. In middle the untagged entry stands just ahead of number 50.
    for (int i = 0; i < 200; ++i) {
        front.push_back(i);
        if (i == 50)
            middle.push_back(200);
        middle.push_back(i);
    }
    // Ascending, descending, and with the untagged entry first or in the middle; a mixed order is
    // added below. All of them must end in the same list.
    std::vector<std::vector<int>> starts = {order, std::vector<int>(order.rbegin(), order.rend()), front, middle};
    // Mixed by swapping with a computed place instead of a random one, so it is the same on each
    // run. Swaps keep each number in the list exactly once.
    std::vector<int> mixed = order;
    for (size_t i = 0; i < mixed.size(); ++i)
        std::swap(mixed[i], mixed[(i * 7919) % mixed.size()]);
    starts.push_back(mixed);
    for (const auto &start : starts) {
        Playlist list;
        fill(list, start);
        (void)SortList(list, kSortByTitleArtist, 0);
        EXPECT_EQ(titles(list), expected);
        // By artist: one artist, so the titles decide; the untagged entry's
        // display text stands in for its artist.
        (void)SortList(list, kSortByArtistTitle, 0);
        // "100.wav" stands in for the artist and sorts ahead of "Band". Among the tagged entries
        // "Song 001" comes first, which has the display text "199.mp3", and "Song 200" with
        // "000.mp3" comes last.
        EXPECT_EQ(list.entries.front()->name, "100.wav");
        EXPECT_EQ(list.entries[1]->name, "199.mp3");
        EXPECT_EQ(list.entries.back()->name, "000.mp3");
    }
}
