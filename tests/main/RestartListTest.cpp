// The list the player's own restart hands to the program it starts: what
// one player writes, the next reads back as the same list and position.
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

// One line per entry: path, display text and length.
std::string DumpRestartEntries(const Playlist &list)
{
    std::string text;
    for (const EntryPtr &e : list.entries)
        text += e->path + " | " + e->name + " | " + std::to_string(e->length) + "\n";
    return text;
}

TEST(RestartList, TextOfASmallList)
{
    Playlist list;
    AddRestartEntry(list, "/music/a b/one.mp3", nullptr, 0);
    AddRestartEntry(list, "http://radio.example:8000/live", "Loop Radio", 0);
    AddRestartEntry(list, "/music/two.flac", "Band - Song\nwith a break", 215);
    EXPECT_EQ(FormatRestartList(list, {2, true}), R"(Tarnvale restart list
Current=2
Restored=1
[playlist]
NumberOfEntries=3
File1=/music/a b/one.mp3
Title1=one
File2=http://radio.example:8000/live
Title2=Loop Radio
File3=/music/two.flac
Title3=Band - Song with a break
Length3=215
Version=2
)");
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
    const std::string text = FormatRestartList(list, {150, false});

    Playlist read;
    const std::optional<RestartPosition> position = ParseRestartList(text, read);
    ASSERT_TRUE(position);
    EXPECT_EQ(position->CurrentIndex, 150u);
    EXPECT_FALSE(position->PositionRestored);
    EXPECT_EQ(DumpRestartEntries(read), DumpRestartEntries(list));
    EXPECT_EQ(read.entries[49]->streamKind, 1);
    EXPECT_EQ(CurrentEntryIndex(read), 0u);
}

TEST(RestartList, PositionsAndTextsThatAreNoList)
{
    Playlist two;
    AddRestartEntry(two, "/a.mp3", nullptr, 0);
    AddRestartEntry(two, "/b.mp3", nullptr, 0);
    const std::string body = FormatRestartList(two, {0, false}).substr(sizeof("Tarnvale restart list\nCurrent=0\nRestored=0\n") - 1);
    const std::string empty = FormatRestartList(Playlist{}, {0, true});
    const struct {
        const char *name;
        std::string text;
        std::optional<uint32_t> current; // nothing: no list
        bool restored;
        std::size_t entries;
    } cases[] = {
        {"the position as written", "Tarnvale restart list\nCurrent=2\nRestored=1\n" + body, 2, true, 2},
        {"a position past the end", "Tarnvale restart list\nCurrent=7\nRestored=0\n" + body, 2, false, 2},
        {"no current entry", "Tarnvale restart list\nCurrent=0\nRestored=0\n" + body, 0, false, 2},
        {"an empty list", empty, 0, false, 0},
        {"a playlist file alone", body, std::nullopt, false, 0},
        {"a head cut short", "Tarnvale restart list\nCurrent=2\n", std::nullopt, false, 0},
        {"a number that is none", "Tarnvale restart list\nCurrent=-1\nRestored=0\n" + body, std::nullopt, false, 0},
        {"nothing", "", std::nullopt, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Playlist read;
        const std::optional<RestartPosition> position = ParseRestartList(c.text, read);
        ASSERT_EQ(position.has_value(), c.current.has_value());
        EXPECT_EQ(read.entries.size(), c.entries);
        if (!position)
            continue;
        EXPECT_EQ(position->CurrentIndex, *c.current);
        EXPECT_EQ(position->PositionRestored, c.restored);
    }
}

} // namespace
