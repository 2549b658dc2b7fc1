// The list the player's own restart hands to the program it starts: what
// one player writes, the next reads back as the same list and position,
// and bytes that are no such list add nothing.
#include "player/main/program/RestartList.h"
#include "player/playback/PlayList.h"

#include <gtest/gtest.h>

#include <string>

namespace {

void AddRestartEntry(Playlist &list, const std::string &path, const char *title, uint32_t length)
{
    EntryPtr entry = NewEntry();
    ASSERT_TRUE(entry);
    SetEntryInfo(*entry, path.c_str(), title, length);
    AppendEntry(list, std::move(entry));
}

// One line per entry: path, display text, length and kind, each text
// between brackets so that a line break in one shows.
std::string DumpRestartEntries(const Playlist &list)
{
    std::string text;
    for (const EntryPtr &e : list.entries)
        text += "[" + e->path + "] [" + e->name + "] " + std::to_string(e->length) + " " +
                std::to_string(e->streamKind) + "\n";
    return text;
}

// Names a playlist file changes (its readers turn "\" into "/", end a line
// at CR or LF and cut a file's name at 128 bytes) come back byte for byte,
// with the titles and lengths the entries had.
TEST(RestartList, EveryNameAndTitleComesBackAsItWas)
{
    std::string cjk;
    for (int i = 0; i < 43; ++i)
        cjk += "\xE9\x9F\xB3"; // 音: 129 bytes
    const struct {
        std::string path;
        const char *title;
        uint32_t length;
    } cases[] = {
        {"/music/back\\slash.wav", nullptr, 0},
        {"/music/line\nbreak.wav", nullptr, 12},
        {"/music/carriage\rreturn.wav", nullptr, 0},
        {"/music/" + cjk + ".wav", nullptr, 0},
        {"/music/" + std::string(200, 'a') + ".wav", nullptr, 0},
        {"/music/a \"quoted\" name.wav", nullptr, 0},
        {"/music/\\\\server\\share\\x.mp3", "Title\\with\\backslashes", 0},
        {"/music/two.flac", "Band - Song\nwith a break\r", 215},
        {"/music/=File2=/[playlist]\nFile1=x.wav", nullptr, 7},
        {"http://radio.example:8000/" + std::string(300, 's') + "?id=1", nullptr, 0},
        {"https://station.example/live", "Loop Radio", 0},
        {"   leading blanks.mp3", nullptr, 0},
    };
    Playlist list;
    for (const auto &c : cases)
        AddRestartEntry(list, c.path, c.title, c.length);
    Playlist read;
    const std::optional<RestartPosition> position = ParseRestartList(FormatRestartList(list, {4, true}), read);
    ASSERT_TRUE(position);
    EXPECT_EQ(position->CurrentIndex, 4u);
    EXPECT_TRUE(position->PositionRestored);
    ASSERT_EQ(read.entries.size(), std::size(cases));
    EXPECT_EQ(DumpRestartEntries(read), DumpRestartEntries(list));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(read.entries[i]->path, cases[i].path) << i;
}

// Two hundred entries of every kind read back in order with their texts,
// lengths and position, and the current mark is for the new program to set.
TEST(RestartList, TwoHundredEntriesReadBackWithTheirPosition)
{
    Playlist list;
    for (int i = 1; i <= 200; ++i) {
        const std::string n = std::to_string(i);
        if (i % 50 == 0)
            AddRestartEntry(list, "https://station" + n + ".example/stream?id=" + n, nullptr, 0);
        else if (i % 3 == 0)
            AddRestartEntry(list, "/music/titled " + n + ".ogg", ("Artist " + n + " - Title").c_str(), 60u + i);
        else
            AddRestartEntry(list, "/music/drawer " + n + "/track=" + n + ".mp3", nullptr, i % 2 ? 0u : 30u);
    }
    SetCurrentEntry(list, 150);
    const std::string bytes = FormatRestartList(list, {150, false});

    Playlist read;
    const std::optional<RestartPosition> position = ParseRestartList(bytes, read);
    ASSERT_TRUE(position);
    EXPECT_EQ(position->CurrentIndex, 150u);
    EXPECT_FALSE(position->PositionRestored);
    EXPECT_EQ(DumpRestartEntries(read), DumpRestartEntries(list));
    EXPECT_EQ(read.entries[49]->streamKind, 1);
    EXPECT_EQ(CurrentEntryIndex(read), 0u);
}

// The bytes as the reader expects them, written out here so that bytes the
// writer never makes can be made: 32-bit little-endian words, and texts as
// their size and bytes.
std::string Word(uint32_t w)
{
    std::string s;
    for (int shift = 0; shift < 32; shift += 8)
        s += static_cast<char>((w >> shift) & 0xFFu);
    return s;
}
std::string Text(std::string_view t)
{
    return Word(static_cast<uint32_t>(t.size())) + std::string(t);
}
std::string Head(uint32_t current, uint32_t flags, uint32_t count, uint32_t version = 1)
{
    return "TNRL" + Word(version) + Word(current) + Word(flags) + Word(count);
}
std::string Record(std::string_view path, std::string_view name = "", uint32_t length = 0)
{
    return Word(length) + Text(path) + Text(name);
}

TEST(RestartList, PositionsAndBytesThatAreNoList)
{
    const std::string two = Record("/a.mp3") + Record("/b.mp3", "Bee", 3);
    const struct {
        const char *name;
        std::string bytes;
        std::optional<uint32_t> current; // nothing: no list
        bool restored;
        std::size_t entries;
    } cases[] = {
        {"the position as written", Head(2, 1, 2) + two, 2, true, 2},
        {"a position past the end", Head(7, 0, 2) + two, 2, false, 2},
        {"no current entry", Head(0, 0, 2) + two, 0, false, 2},
        {"an empty list", Head(0, 1, 0), 0, false, 0},
        {"the playlist text of before", "Tarnvale restart list\nCurrent=1\nRestored=0\n[playlist]\nFile1=/a.mp3\n",
         std::nullopt, false, 0},
        {"another version", Head(1, 0, 2, 2) + two, std::nullopt, false, 0},
        {"a flag it does not know", Head(1, 2, 2) + two, std::nullopt, false, 0},
        {"fewer records than counted", Head(1, 0, 3) + two, std::nullopt, false, 0},
        {"more records than counted", Head(1, 0, 1) + two, std::nullopt, false, 0},
        {"a count no bytes could hold", Head(1, 0, 0xFFFFFFFFu) + two, std::nullopt, false, 0},
        {"a size past the end", Head(1, 0, 1) + Word(0) + Word(0xFFFFFFF0u) + "/a.mp3" + Text(""), std::nullopt,
         false, 0},
        {"an empty path", Head(1, 0, 2) + Record("/a.mp3") + Record(""), std::nullopt, false, 0},
        {"a zero byte in a path", Head(1, 0, 1) + Record(std::string("/a\0b.mp3", 8)), std::nullopt, false, 0},
        {"a zero byte in a title", Head(1, 0, 1) + Record("/a.mp3", std::string("A\0B", 3)), std::nullopt, false,
         0},
        {"nothing", "", std::nullopt, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Playlist read;
        const std::optional<RestartPosition> position = ParseRestartList(c.bytes, read);
        ASSERT_EQ(position.has_value(), c.current.has_value());
        EXPECT_EQ(read.entries.size(), c.entries);
        if (!position)
            continue;
        EXPECT_EQ(position->CurrentIndex, *c.current);
        EXPECT_EQ(position->PositionRestored, c.restored);
    }
}

// Cut anywhere, a hand-over adds nothing: the list is taken whole or not.
TEST(RestartList, AHandOverCutShortAddsNothing)
{
    Playlist list;
    AddRestartEntry(list, "/music/one.wav", "One", 5);
    AddRestartEntry(list, "/music/two\nlines.wav", nullptr, 0);
    const std::string bytes = FormatRestartList(list, {1, false});
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        Playlist read;
        EXPECT_FALSE(ParseRestartList(std::string_view(bytes).substr(0, size), read)) << size;
        EXPECT_TRUE(read.entries.empty()) << size;
    }
}

} // namespace
