// Commands over the playlist as a whole: sort, shuffle, find, select and
// the played marks, with the current entry followed to its new place.
#include "PlaybackTestSupport.h"

#include "player/main/commands/ListCommands.h"
#include "tests/support/PlaybackRecords.h"

namespace {

using playbacktest::PlaybackRun;

// Runs the list commands on five entries added out of order, d b e a c, and reads the result back
// as a string of their letters. Positions come in two countings: Playback.CurrentIndex and
// CurrentEntryIndex start at 1, while the helper At counts from 0. The reading helpers take the
// playlist lock themselves, and the commands are called with no lock held by the test.
class ListEditing : public PlaybackRun {
protected:
    void SetUp() override
    {
        PlaybackRun::SetUp();
        for (const char *name : {"d.wav", "b.wav", "e.wav", "a.wav", "c.wav"})
            AddEntry("/music/" + std::string(name));
    }
    void TearDown() override
    {
        // The random source outlives the fixture, so a test that installed Last must not leave it
        // to the next one.
        SetPlaylistRandom(nullptr);
        ObtainPlaylistLock();
        FreeAllEntries(*list_);
        ReleasePlaylistLock();
        PlaybackRun::TearDown();
    }
    void MakeCurrent(uint32_t index)
    {
        // The current entry is kept twice, as a number in Playback and in the list itself. Both
        // have to agree before a command runs.
        Playback.CurrentIndex = index;
        PlaylistHold hold;
        SetCurrentEntry(*list_, index);
    }
    std::string Order()
    {
        PlaylistHold hold;
        std::string order;
        // "/music/" is seven characters long, so offset 7 is the letter: "/music/d.wav" gives "d".
        for (const EntryPtr &entry : list_->entries)
            order += entry->path.substr(7, 1);
        return order;
    }
    PlaylistEntry *At(std::size_t n)
    {
        PlaylistHold hold;
        return FindEntry(*list_, n);
    }
    std::string Selected()
    {
        PlaylistHold hold;
        std::string selected;
        for (const EntryPtr &entry : list_->entries)
            if (entry->listSelected)
                selected += entry->path.substr(7, 1);
        return selected;
    }
};

// Always the last choice: a fixed order to check against.
uint32_t Last(uint32_t bound) noexcept { return bound - 1; }

TEST_F(ListEditing, TheCurrentEntryStaysCurrent)
{
    MakeCurrent(3); // e
    PlaylistEntry *current = At(2);
    SortPlaylist();
    EXPECT_EQ(Order(), "abcde");
    EXPECT_EQ(Playback.CurrentIndex, 5u);
    EXPECT_EQ(At(4), current);
    EXPECT_EQ(CurrentEntryIndex(*list_), 5u);

    SetPlaylistRandom(Last);
    // The exact order is left open. What counts is that it is no longer the sorted one and that
    // both indices still lead to the same entry object.
    ShufflePlaylist();
    EXPECT_NE(Order(), "abcde");
    EXPECT_EQ(At(Playback.CurrentIndex - 1), current);
    EXPECT_EQ(CurrentEntryIndex(*list_), Playback.CurrentIndex.load());
}

TEST_F(ListEditing, TooShortAListIsLeftAlone)
{
    ObtainPlaylistLock();
    FreeAllEntries(*list_);
    ReleasePlaylistLock();
    AddEntry("/music/z.wav");
    MakeCurrent(1);
    SetPlaylistRandom(Last);
    ShufflePlaylist();
    SortPlaylist();
    EXPECT_EQ(Order(), "z");
    EXPECT_EQ(Playback.CurrentIndex, 1u);
}

TEST_F(ListEditing, ASelectionIsSortedAmongItself)
{
    MakeCurrent(1); // d
    {
        PlaylistHold hold;
        for (std::size_t n : {0u, 2u, 4u}) // d, e, c
            SelectEntry(FindEntry(*list_, n));
    }
    // The selected d, e and c are sorted into the places they held, 0, 2 and 4, while b and a stay
    // put. That gives c b d a e, with d now third.
    SortPlaylist();
    EXPECT_EQ(Order(), "cbdae");
    EXPECT_EQ(Playback.CurrentIndex, 3u);
}

TEST_F(ListEditing, FindAndSelect)
{
    {
        PlaylistHold hold;
        for (const EntryPtr &entry : list_->entries)
            entry->name = entry->path.substr(7, 1) == "a" ? "Alpha song" : "other";
    }
    FindNextMatch("ALPHA");
    EXPECT_EQ(Selected(), "a");
    // Nothing further on: the selection stays.
    FindNextMatch("alpha");
    EXPECT_EQ(Selected(), "a");
    // The search runs backwards from the selected a at place 3, so the first "other" it meets is e
    // at place 2.
    FindPreviousMatch("other");
    EXPECT_EQ(Selected(), "e");

    // An index outside the five entries, above or below, clears the selection.
    const struct {
        int32_t index;
        const char *selected;
    } cases[] = {{0, "d"}, {4, "c"}, {7, ""}, {-1, ""}};
    for (const auto &c : cases) {
        SelectOnlyEntry(c.index);
        EXPECT_EQ(Selected(), c.selected) << c.index;
    }
}

TEST_F(ListEditing, RemainingTimeAndPlayedMarks)
{
    Config.Current.Flags = 0;
    Playback.SeekableWord = 1;
    ToggleRemainingTime();
    EXPECT_NE(Config.Current.Flags & ConfigFlags::ShowRemain, 0);
    ToggleRemainingTime();
    EXPECT_EQ(Config.Current.Flags & ConfigFlags::ShowRemain, 0);
    ToggleRemainingTime();
    // A stream cannot show what is left: the flag goes.
    Playback.SeekableWord = 0;
    ToggleRemainingTime();
    EXPECT_EQ(Config.Current.Flags & ConfigFlags::ShowRemain, 0);
    ToggleRemainingTime();
    EXPECT_EQ(Config.Current.Flags & ConfigFlags::ShowRemain, 0);

    At(1)->played = 1;
    At(3)->played = 1;
    ResetPlayedMarks();
    for (std::size_t n = 0; n < 5; ++n)
        EXPECT_EQ(At(n)->played, 0) << n;
}

} // namespace
