/*
 * Sends ARexx command lines through the player's command rows and checks the return codes, the
 * results and the state they leave in the configuration, the playlist and playback. Most tests go
 * through RunCommand, which looks up the row, parses the arguments and calls the handler directly,
 * so no ARexx port is involved. The tests share global state such as Config, Playback, Control and
 * Deferred, so each sets what its commands depend on before sending them. Tests that play need
 * StartPlayTask first, and what the play task does later is polled for, not read at once. Access
 * to the list's entries is made under the playlist lock.
 */
#include "PlaybackTestSupport.h"

#include "player/main/commands/ArexxCommands.h"
#include "player/main/state/PlayerInterface.h"
#include "player/reaction/SystemWindows.h"
#include "player/skin/SkinServices.h"
#include "player/playback/NetworkStream.h"
#include "support/LoopbackServer.h"
#include "tests/support/PlaybackRecords.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace {

using playbacktest::PlaybackRun;

// What one command gave back. The rc of -1 stays when no row was found, so it matches none of the
// codes expected here. The call record is kept whole because the tests read its results after
// RunCommand has returned.
struct Answer {
    int32_t rc = -1;
    int32_t rc2 = 0;
    ARexxCall call;
};

// Runs one command line through its row as the host does: the template,
// with the result keywords in front, then the handler.
Answer RunCommand(const std::string &line)
{
    Answer answer;
    // Without a space find gives npos and substr takes the whole line, so "STOP" becomes the word
    // "STOP" with an empty rest. "VOLUME 12" splits into "VOLUME" and "12".
    const std::string word = line.substr(0, line.find(' '));
    const std::string rest = line.size() > word.size() ? line.substr(word.size() + 1) : "";
    const ARexxCommand *row = FindARexxCommand(word);
    EXPECT_NE(row, nullptr) << word;
    // EXPECT_NE only records the failure, as a function that returns a value cannot use the ASSERT
    // forms. The null row therefore needs its own way out before it is used below.
    if (row == nullptr)
        return answer;
    // A row with results and a template of its own gives "VAR/K,STEM/K," followed by that
    // template; the comma is left out when there are no result keywords. A row with neither gives
    // an empty string and skips the parsing.
    std::string tmpl = row->results ? "VAR/K,STEM/K" : "";
    if (row->tmpl)
        tmpl += (tmpl.empty() ? "" : ",") + std::string(row->tmpl);
    // Declared outside the block below because the call holds a pointer to the parsed arguments,
    // which must live until the handler is done.
    std::optional<dos::RDArgs> args;
    if (!tmpl.empty()) {
        // The newline ends the argument line, as ReadArgs expects on AmigaDOS. It also gives the
        // parser a complete, if empty, line when the command came without arguments.
        args = dos::ReadArgs(tmpl, rest + "\n");
        if (!args) {
            // A line that does not fit the template ends with 10 and the DOS error, and the
            // handler never runs. The state a test set up beforehand must then be unchanged.
            answer.rc = 10;
            answer.rc2 = dos::IoErr();
            return answer;
        }
        answer.call.args = &*args;
        // The VAR and STEM keywords take the first two argument slots, so the handler's own
        // arguments start at 2 when the row has results and at 0 otherwise.
        answer.call.argBase = row->results ? 2 : 0;
    }
    row->handler(answer.call);
    // The parsed arguments end with this function while the answer goes on to the caller, so the
    // pointer is cleared to keep it from dangling.
    answer.call.args = nullptr;
    answer.rc = answer.call.rc;
    answer.rc2 = answer.call.rc2;
    return answer;
}

// Positions come in milliseconds and targets in whole seconds, with the fraction dropped: 12999 ms
// counts as 12 s, giving 22 forward and 2 back. Forward stops one second before the end, so 175 +
// 10 = 185 in a track of 180 s becomes 179. Rewind stops at 0. A length under ten seconds sets no
// cap, hence 13 for a track of 9 s.
TEST(ArexxSeekArithmetic, FastForwardAndRewind)
{
    const struct {
        uint32_t positionMs, lengthSeconds, forward, rewind;
    } cases[] = {
        {175000, 180, 179, 165}, // 5 s before the end
        {100000, 180, 110, 90},
        {169999, 180, 179, 159},
        {3000, 0, 13, 0},        // no length: ten seconds on
        {3000, 9, 13, 0},        // shorter than ten seconds
        {10000, 300, 20, 0},
        {10001, 300, 20, 0},
        {12999, 300, 22, 2},
        {0, 0, 10, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(FastForwardTarget(c.positionMs, c.lengthSeconds), c.forward) << c.positionMs << "/" << c.lengthSeconds;
        EXPECT_EQ(RewindTarget(c.positionMs), c.rewind) << c.positionMs;
    }
}

// Each row gives the volume before the command, the limit switch, and the code and volume expected
// after it. The range is 0 to 25, or up to 21 with the limit on. An absolute value outside the
// range is refused and leaves the 7 in place, while 25 under the limit is accepted and lowered to
// 21. The step commands stop at either end and still return 0.
TEST_F(PlaybackRun, ArexxVolume)
{
    const struct {
        const char *line;
        int32_t start;
        bool limit;
        int32_t rc;
        int32_t volume;
    } cases[] = {
        {"VOLUME", 7, false, 10, 7},    {"VOLUME 30", 7, false, 10, 7}, {"VOLUME -1", 7, false, 10, 7},
        {"VOLUME loud", 7, false, 10, 7}, {"VOLUME 12", 7, false, 0, 12}, {"VOLUME 25", 7, true, 0, 21},
        {"VOLUME 0", 7, false, 0, 0},   {"INCVOLUME", 25, false, 0, 25}, {"INCVOLUME", 21, true, 0, 21},
        {"INCVOLUME", 3, false, 0, 4},  {"DECVOLUME", 0, false, 0, 0},  {"DECVOLUME", 5, false, 0, 4},
    };
    for (const auto &c : cases) {
        InstallWindowSpy();
        Config.Current.Volume = c.start;
        Config.Current.LimitVolume = c.limit ? 1 : 0;
        const Answer a = RunCommand(c.line);
        EXPECT_EQ(a.rc, c.rc) << c.line;
        EXPECT_EQ(Config.Current.Volume, c.volume) << c.line;
        // The playing level is compared only after an accepted command. The start value is written
        // straight into the configuration, so after a refusal nothing has carried it over to
        // CurrentVolume.
        if (c.rc == 0) {
            EXPECT_EQ(Playback.CurrentVolume.load(), kVolumeTable[static_cast<size_t>(c.volume)]) << c.line;
        }
    }
    EXPECT_NE(RunCommand("VOLUME loud").rc2, 0);
}

TEST_F(PlaybackRun, ArexxRefusalsWithoutATrack)
{
    // Clearing the marker and the tags removes what an earlier track may have left, so that the
    // queries below find no track.
    PlayTrackInfo.marker = 0;
    ClearTrackTags(PlayTrackTags);
    // Without a track these five return 1 with no secondary error and leave the result unset, so a
    // script can tell a missing answer from an empty one.
    for (const char *line : {"GETALBUM", "GETARTIST", "GETTITLE", "GETFILENAME", "GETBITRATE"}) {
        const Answer a = RunCommand(line);
        EXPECT_EQ(a.rc, 1) << line;
        EXPECT_EQ(a.rc2, 0) << line;
        EXPECT_FALSE(a.call.results[0].set) << line;
    }
    // These two succeed even without a track and set an empty text, unlike the group above.
    for (const char *line : {"GETURL", "GETTRACKINFO"}) {
        const Answer a = RunCommand(line);
        EXPECT_EQ(a.rc, 0) << line;
        EXPECT_TRUE(a.call.results[0].set) << line;
        EXPECT_EQ(a.call.results[0].text, "") << line;
    }
    const Answer n = RunCommand("GETTRACKNUMBER");
    EXPECT_EQ(n.rc, 0);
    EXPECT_EQ(n.call.results[0].number, 0);
    EXPECT_EQ(RunCommand("STATUS").call.results[0].text, "STOP");
    // With no track and no entries these have nothing to work on, yet each must return 0,
    // including SEEK without a number and SELECT past the end.
    for (const char *line : {"PAUSE", "PAUSETOGGLE", "NEXT", "PREVIOUS", "STOP", "PLAY", "FFWD", "REW", "SEEK 5",
                             "SEEK", "SHUFFLE", "REMOVE", "SKIN a", "SELECT 3", "CLEAR"})
        EXPECT_EQ(RunCommand(line).rc, 0) << line;
}

TEST_F(PlaybackRun, ArexxSwitchesAndRequests)
{
    // ON and OFF given together are both applied, ON first. REPEAT1 ON OFF from Shuffle shows it:
    // ON drops Shuffle and sets RepeatTrack, then OFF drops RepeatTrack, which leaves 0. The two
    // repeat modes exclude each other when switched on, but OFF removes only its own mode. Without
    // a switch the flags stay as they are.
    const struct {
        const char *line;
        int32_t flagsBefore;
        int32_t flagsAfter;
    } flagCases[] = {
        {"REPEAT ON", ConfigFlags::RepeatTrack, ConfigFlags::Repeat},
        {"REPEAT OFF", ConfigFlags::Repeat | ConfigFlags::Shuffle, ConfigFlags::Shuffle},
        {"REPEAT ON OFF", 0, 0},
        {"REPEAT1 ON", ConfigFlags::Repeat | ConfigFlags::Shuffle, ConfigFlags::RepeatTrack},
        {"REPEAT1 OFF", ConfigFlags::RepeatTrack | ConfigFlags::Repeat, ConfigFlags::Repeat},
        {"REPEAT1 ON OFF", ConfigFlags::Shuffle, 0},
        {"REPEAT", ConfigFlags::Repeat, ConfigFlags::Repeat},
    };
    // In the skinned interface the repeat button shows either repeat mode.
    constexpr int kRepeatButton = 7;
    for (const bool skinned : {false, true}) {
        Main.SkinFlag = skinned ? 1 : 0;
        for (const auto &c : flagCases) {
            Config.Current.Flags = c.flagsBefore;
            const int before = (c.flagsBefore & (ConfigFlags::Repeat | ConfigFlags::RepeatTrack)) != 0 ? 1 : 0;
            // The button starts in the state that fits the old flags. In the system style it must
            // keep that state, which shows that the command touches the button only when a skin is
            // in use.
            SetSkinButtonState(kRepeatButton, before);
            EXPECT_EQ(RunCommand(c.line).rc, 0) << c.line;
            EXPECT_EQ(Config.Current.Flags, c.flagsAfter) << c.line;
            const int lit = (c.flagsAfter & (ConfigFlags::Repeat | ConfigFlags::RepeatTrack)) != 0 ? 1 : 0;
            EXPECT_EQ(GetSkinButtonState(kRepeatButton), skinned ? lit : before) << c.line << " skinned " << skinned;
        }
    }
    Main.SkinFlag = 0;
    const struct {
        const char *line;
        uint16_t before, after;
    } recordCases[] = {{"RECORD ON", 0, 1}, {"RECORD OFF", 1, 0}, {"RECORD ON OFF", 0, 0}, {"RECORD", 1, 1}};
    for (const auto &c : recordCases) {
        Control.Recording = c.before;
        // Cleared for every case, so the 1 expected below comes from this command. Even RECORD
        // without a switch asks for the menu to be rebuilt.
        Deferred.MenuRebuildRequest = 0;
        EXPECT_EQ(RunCommand(c.line).rc, 0);
        EXPECT_EQ(Control.Recording.load(), c.after) << c.line;
        EXPECT_EQ(Recording.load(), c.after) << c.line; // the stream layer's switch
        EXPECT_EQ(Deferred.MenuRebuildRequest, 1) << c.line;
    }
    // The last case leaves the stream layer's switch on; it is turned off here so that it does not
    // carry over.
    Recording = 0;
    EXPECT_EQ(RunCommand("SINGLE ON").rc, 0);
    EXPECT_EQ(Control.SingleMode, 1);
    EXPECT_EQ(RunCommand("SINGLE ON OFF").rc, 0);
    EXPECT_EQ(Control.SingleMode, 0);
    EXPECT_EQ(RunCommand("ICONIFY").rc, 0);
    EXPECT_EQ(RunCommand("UNICONIFY").rc, 0);
    EXPECT_EQ(Deferred.IconifyRequest, 1);
    EXPECT_EQ(Deferred.UniconifyRequest, 1);
    // Checked before RESTART so that the quit request seen afterwards is known to come from it: a
    // restart raises both requests.
    EXPECT_EQ(Deferred.QuitRequest, 0u);
    EXPECT_EQ(RunCommand("RESTART").rc, 0);
    EXPECT_EQ(Deferred.RestartRequest, 1u);
    EXPECT_EQ(Deferred.QuitRequest, 1u);
}

TEST_F(PlaybackRun, ArexxOpenAndAdd)
{
    const std::string a = dir_ / "a.wav";
    const std::string b = dir_ / "b.wav";
    // Stereo at 44100 Hz with 44100 * 4 frames makes four seconds, which is where the 4 from
    // GETTIME and the "(00:04)" further down come from.
    playbacktest::WriteWav(a, 44100, 2, 44100 * 4);
    playbacktest::WriteWav(b, 44100, 2, 44100 * 4);
    ASSERT_TRUE(StartPlayTask(Config.Current));

    // ADD to an empty list opens entry 1; it starts only with FileAutoPlay.
    EXPECT_EQ(RunCommand("ADD " + a).rc, 0);
    EXPECT_EQ(Playback.EntryCount, 1u);
    EXPECT_EQ(Playback.CurrentIndex, 1u);
    EXPECT_EQ(PlayGlobals.EntryOpen, 1);
    EXPECT_EQ(Playback.PlayState, 0u);
    // ADD to a list with entries never changes the current one.
    EXPECT_EQ(RunCommand("ADD " + b + " " + a).rc, 0);
    EXPECT_EQ(Playback.EntryCount, 3u);
    EXPECT_EQ(Playback.CurrentIndex, 1u);
    EXPECT_EQ(RunCommand("CLEAR").rc, 0);
    EXPECT_EQ(Playback.EntryCount, 0u);
    // The list was emptied just before, because only an ADD to an empty list opens an entry and
    // can start it.
    Config.Current.FileAutoPlay = 1;
    EXPECT_EQ(RunCommand("ADD " + b).rc, 0);
    EXPECT_EQ(Playback.PlayState, 1u);

    // OPEN replaces the list and plays entry 1 whatever FileAutoPlay says.
    Config.Current.FileAutoPlay = 0;
    EXPECT_EQ(RunCommand("OPEN " + a + " " + b).rc, 0);
    EXPECT_EQ(Playback.EntryCount, 2u);
    EXPECT_EQ(Playback.CurrentIndex, 1u);
    EXPECT_EQ(Playback.PlayState, 1u);
    EXPECT_EQ(RunCommand("GETFILENAME").call.results[0].text, a);
    EXPECT_EQ(RunCommand("STATUS").call.results[0].text, "PLAY");
    const Answer time = RunCommand("GETTIME");
    EXPECT_EQ(time.call.results[0].number, 4);
    EXPECT_EQ(RunCommand("GETTRACKINFO").call.results[0].text, "a.wav (00:04)");
    EXPECT_EQ(RunCommand("GETBITRATE").rc, 0);
    EXPECT_EQ(RunCommand("PAUSE").rc, 0);
    EXPECT_EQ(RunCommand("STATUS").call.results[0].text, "PAUSE");
    EXPECT_EQ(RunCommand("NEXT").rc, 0);
    EXPECT_EQ(RunCommand("GETTRACKNUMBER").call.results[0].number, 2);
    EXPECT_EQ(RunCommand("PREVIOUS").rc, 0);
    EXPECT_EQ(RunCommand("GETTRACKNUMBER").call.results[0].number, 1);
    EXPECT_EQ(RunCommand("STOP").rc, 0);
    EXPECT_EQ(RunCommand("STATUS").call.results[0].text, "STOP");

    // OPEN with nothing usable: an empty, stopped list and the no-file text.
    EXPECT_EQ(RunCommand("OPEN").rc, 0);
    EXPECT_EQ(Playback.EntryCount, 0u);
    EXPECT_EQ(Playback.CurrentIndex, 0u);
    EXPECT_EQ(Playback.PlayState, 0u);
    EXPECT_STREQ(TrackTexts.MainTitleText, "Tarnvale: no file");

    // A drawer adds its playable files.
    std::filesystem::create_directories(dir_ / "drawer");
    playbacktest::WriteWav(dir_ / "drawer/x.wav", 22050, 1, 100);
    playbacktest::WriteWav(dir_ / "drawer/y.wav", 22050, 1, 100);
    EXPECT_EQ(RunCommand("ADD " + (dir_ / "drawer")).rc, 0);
    EXPECT_EQ(Playback.EntryCount, 2u);
}

TEST_F(PlaybackRun, ArexxSeekSelectShuffleRemove)
{
    // Six tracks of six seconds each: shorter than the ten second step, so that both the cap of
    // SEEK and the uncapped FFWD can be seen.
    for (int i = 0; i < 6; ++i)
        AddWav("t" + std::to_string(i) + ".wav", 44100, 2, 44100 * 6);
    Playback.CurrentIndex = 1;
    ASSERT_TRUE(StartPlayTask(Config.Current));
    StartPlayback(true);
    EXPECT_EQ(TrackTexts.TrackLengthSeconds, 6u);
    TogglePause(); // a paused track holds its position
    // A seek is answered before the play task acts on it.
    auto positionBecomes = [](uint32_t ms) {
        // Polls until the play task has stored exactly this position. A seek to a second above
        // zero shows up as that second plus 1 ms, so SEEK 2 gives 2001; a seek to the start gives
        // 0.
        return testsupport::Eventually([ms] { return PlayGlobals.PlayPositionMs.load() == ms; });
    };
    EXPECT_EQ(RunCommand("SEEK 2").rc, 0);
    EXPECT_TRUE(positionBecomes(2001u)) << PlayGlobals.PlayPositionMs.load();
    EXPECT_EQ(RunCommand("SEEK 100").rc, 0); // capped at the length
    EXPECT_TRUE(positionBecomes(6001u)) << PlayGlobals.PlayPositionMs.load();
    // Read as unsigned, -1 becomes the largest 32 bit number, and the cap brings it down to the
    // six seconds of the track.
    EXPECT_EQ(RunCommand("SEEK -1").rc, 0); // unsigned: the length too
    EXPECT_TRUE(positionBecomes(6001u)) << PlayGlobals.PlayPositionMs.load();
    // From 6001 ms ten seconds back would lie before the start, so the target is 0. The FFWD that
    // follows then counts from there.
    EXPECT_EQ(RunCommand("REW").rc, 0);
    EXPECT_TRUE(positionBecomes(0u)) << PlayGlobals.PlayPositionMs.load();
    EXPECT_EQ(RunCommand("FFWD").rc, 0);
    EXPECT_TRUE(positionBecomes(10001u)) << PlayGlobals.PlayPositionMs.load(); // under 10 s long: ten seconds on
    EXPECT_EQ(RunCommand("SEEK 5").rc, 0);
    EXPECT_TRUE(positionBecomes(5001u)) << PlayGlobals.PlayPositionMs.load();
    Config.Current.Flags = ConfigFlags::ShowRemain;
    // The second result of GETTIME tells whether the display is set to remaining time.
    EXPECT_EQ(RunCommand("GETTIME").call.results[1].number, 1);
    Config.Current.Flags = 0;

    // Collects the selected positions, counted from 0, under the playlist lock. SELECT counts from
    // 1, so SELECT 3 shows up here as 2.
    auto selected = [&] {
        std::vector<size_t> out;
        ObtainPlaylistLock();
        for (size_t i = 0; i < list_->entries.size(); ++i)
            if (list_->entries[i]->listSelected)
                out.push_back(i);
        ReleasePlaylistLock();
        return out;
    };
    EXPECT_EQ(RunCommand("SELECT 3").rc, 0);
    EXPECT_EQ(selected(), std::vector<size_t>{2});
    // Neither 0 nor a missing number changes the selection, whereas a number past the end, as with
    // 99 below, clears it.
    EXPECT_EQ(RunCommand("SELECT 0").rc, 0);
    EXPECT_EQ(RunCommand("SELECT").rc, 0);
    EXPECT_EQ(selected(), std::vector<size_t>{2});
    EXPECT_EQ(RunCommand("SELECT 99").rc, 0);
    EXPECT_TRUE(selected().empty());

    // REMOVE takes the selected entries; the current one keeps its place.
    RunCommand("NEXT");
    // Two NEXTs from entry 1 make entry 3 current. Removing the first and the sixth then leaves 6
    // - 2 = 4 entries, and only the first lay before the current one, so its number becomes 2
    // while its path stays the same.
    RunCommand("NEXT");
    const std::string third = CurrentEntryPath();
    ObtainPlaylistLock();
    SelectEntry(FindEntry(*list_, 0));
    SelectEntry(FindEntry(*list_, 5));
    ReleasePlaylistLock();
    EXPECT_EQ(RunCommand("REMOVE").rc, 0);
    EXPECT_EQ(Playback.EntryCount, 4u);
    EXPECT_EQ(Playback.CurrentIndex, 2u);
    EXPECT_EQ(CurrentEntryPath(), third);

    EXPECT_EQ(RunCommand("SHUFFLE").rc, 0);
    EXPECT_EQ(CurrentEntryPath(), third);
    EXPECT_EQ(Playback.EntryCount, 4u);
}

} // namespace

namespace {

// Copies the paths while holding the playlist, so the caller can compare them after the hold has
// ended.
std::vector<std::string> ListPaths(const Playlist &list)
{
    PlaylistHold hold;
    std::vector<std::string> paths;
    for (const EntryPtr &entry : list.entries)
        paths.push_back(entry->path);
    return paths;
}

// REMOVE takes the selected entries; the current number drops by one for
// each removed entry at or before it, so NEXT goes on after the entry that
// was current (or after the one before a removed current entry).
TEST_F(PlaybackRun, ArexxRemoveKeepsTheCurrentNumberOnItsPlace)
{
    std::vector<std::string> paths;
    std::string names;
    for (const char *name : {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav", "f.wav"}) {
        paths.push_back(dir_ / name);
        // Long enough that no track ends on its own meanwhile.
        playbacktest::WriteWav(paths.back(), 8000, 1, 8000 * 30);
    }
    ASSERT_TRUE(StartPlayTask(Config.Current));
    // In the second case OPEN and four NEXTs reach entry 5; removing 3 and 4 gives 5 - 2 = 3, and
    // NEXT plays f, index 5 of the paths. In the last case the only entry at or before the current
    // one goes, so the number falls to 0 and NEXT plays b, index 1.
    const struct {
        const char *name;
        std::size_t entries; // the first ones of a..f
        int nexts;           // NEXTs after the OPEN
        std::vector<std::size_t> selected; // 1-based
        int32_t number;      // GETTRACKNUMBER after the REMOVE
        std::size_t next;    // the entry of a..f the next NEXT plays
    } cases[] = {
        {"the playing entry", 3, 1, {2}, 1, 2},
        {"two before the current one", 6, 4, {3, 4}, 3, 5},
        {"the current one and the one before", 4, 2, {2, 3}, 1, 3},
        {"one after the current one", 4, 1, {3}, 2, 3},
        {"the first one while it plays", 3, 0, {1}, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string line = "OPEN";
        for (std::size_t i = 0; i < c.entries; ++i)
            line += " \"" + paths[i] + "\"";
        ASSERT_EQ(RunCommand(line).rc, 0);
        for (int i = 0; i < c.nexts; ++i)
            EXPECT_EQ(RunCommand("NEXT").rc, 0);
        // Stops the test if the NEXTs did not arrive at the intended entry, since the numbers
        // expected below would then mean nothing.
        ASSERT_EQ(RunCommand("GETFILENAME").call.results[0].text, paths[std::size_t(c.nexts)]);
        ASSERT_FALSE(c.selected.empty());
        EXPECT_EQ(RunCommand("SELECT " + std::to_string(c.selected[0])).rc, 0);
        {
            PlaylistHold hold;
            // Marks the whole selection directly, under the hold. The first entry was already
            // selected by the command; selecting it again leaves it selected. The numbers count
            // from 1 and FindEntry from 0.
            for (std::size_t n : c.selected)
                SelectEntry(FindEntry(*list_, n - 1));
        }
        EXPECT_EQ(RunCommand("REMOVE").rc, 0);
        EXPECT_EQ(Playback.EntryCount, c.entries - c.selected.size());
        EXPECT_EQ(RunCommand("GETTRACKNUMBER").call.results[0].number, c.number);
        EXPECT_EQ(RunCommand("NEXT").rc, 0);
        EXPECT_EQ(RunCommand("GETFILENAME").call.results[0].text, paths[c.next]);
        EXPECT_EQ(RunCommand("STATUS").call.results[0].text, "PLAY");
    }
    EXPECT_EQ(RunCommand("STOP").rc, 0);
}

// Always the last choice: the shuffle passes then reverse the entries.
uint32_t ArexxLastDraw(uint32_t bound) noexcept { return bound - 1; }

// SHUFFLE is the windows' shuffle: the system style reorders only a
// selection of more than one entry, the skinned one the whole list; the
// current number follows its entry either way.
TEST_F(PlaybackRun, ArexxShuffleFollowsTheSelectionRule)
{
    // Entries t1 and t4 are selected and t1 is current. The system style swaps just those two,
    // while the skinned style reverses all six. Both put t1 in fifth place, so the same current
    // number is expected in either case.
    const struct {
        const char *name;
        bool skinned;
        std::vector<std::string> order;
    } cases[] = {
        {"system style", false, {"t0", "t4", "t2", "t3", "t1", "t5"}},
        {"skinned", true, {"t5", "t4", "t3", "t2", "t1", "t0"}},
    };
    // A fixed draw makes the resulting order predictable. It is taken out again at the end so that
    // later shuffles do not use it.
    SetPlaylistRandom(ArexxLastDraw);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Main.SkinFlag = c.skinned ? 1 : 0;
        {
            PlaylistHold hold;
            FreeAllEntries(*list_);
        }
        // This test writes no files under these names; only the order of the entries matters here.
        for (int i = 0; i < 6; ++i)
            AddEntry(dir_ / ("t" + std::to_string(i) + ".wav"));
        Playback.CurrentIndex = 2; // t1
        {
            PlaylistHold hold;
            // The current entry is kept both as a number in Playback and in the list itself. The
            // two are set alike here and both are checked after the shuffle.
            SetCurrentEntry(*list_, 2);
            SelectEntry(FindEntry(*list_, 1));
            SelectEntry(FindEntry(*list_, 4));
        }
        EXPECT_EQ(RunCommand("SHUFFLE").rc, 0);
        std::vector<std::string> order;
        for (const std::string &path : ListPaths(*list_))
            order.push_back(std::filesystem::path(path).stem().string());
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(Playback.CurrentIndex, 5u);
        PlaylistHold hold;
        EXPECT_EQ(CurrentEntryIndex(*list_), 5u);
    }
    SetPlaylistRandom(nullptr);
    Main.SkinFlag = 0;
    PlaylistHold hold;
    FreeAllEntries(*list_);
}

TEST_F(PlaybackRun, ArexxOpenAndAddTakeDrawersListsAndUrls)
{
    std::filesystem::create_directories(dir_ / "tree/inner");
    const std::string x = dir_ / "tree/x.wav";
    const std::string y = dir_ / "tree/inner/y.wav";
    // The space needs the quotes in the command line, and parentheses are pattern characters in
    // AmigaDOS. ADD must still take this as the plain name of one file.
    const std::string z = dir_ / "z (1).wav";
    // Long enough to be still playing the first when checked.
    for (const std::string &path : {x, y, z})
        playbacktest::WriteWav(path, 22050, 1, 22050 * 30);
    testsupport::WriteFile(dir_ / "set.m3u", "#EXTM3U\nz (1).wav\ntree/x.wav\n");
    ASSERT_TRUE(StartPlayTask(Config.Current));

    // OPEN replaces the list and plays the first entry.
    EXPECT_EQ(RunCommand("OPEN \"" + (dir_ / "tree") + "\" \"" + (dir_ / "set.m3u") + "\" http://h/live").rc, 0);
    // The drawer gives y from its inner drawer and then x. The playlist gives z and x, found
    // relative to its own place, and the URL is taken as it stands. The second x shows that
    // duplicates are kept.
    EXPECT_EQ(ListPaths(*list_), (std::vector<std::string>{y, x, z, x, "http://h/live"}));
    EXPECT_EQ(Playback.EntryCount, 5u);
    EXPECT_EQ(Playback.CurrentIndex, 1u);
    EXPECT_EQ(Playback.PlayState, 1u);
    EXPECT_EQ(Main.PositionRestored, 0);

    // ADD extends it and leaves the current entry and playback alone.
    EXPECT_EQ(RunCommand("ADD \"" + z + "\" \"" + (dir_ / "tree/inner") + "\"").rc, 0);
    EXPECT_EQ(ListPaths(*list_), (std::vector<std::string>{y, x, z, x, "http://h/live", z, y}));
    EXPECT_EQ(Playback.EntryCount, 7u);
    EXPECT_EQ(Playback.CurrentIndex, 1u);
    EXPECT_EQ(Playback.PlayState, 1u);
    EXPECT_EQ(RunCommand("STOP").rc, 0);
}

// The stream layer's texts, as the interface would be asked to show them.
std::mutex gArexxStreamTextsLock;
// Touched only with gArexxStreamTextsLock held, both by the hook that adds texts and by the test
// that clears and counts them.
std::vector<std::string> gArexxStreamTexts;
void KeepArexxStreamText(const char *text) noexcept
{
    std::lock_guard hold(gArexxStreamTextsLock);
    gArexxStreamTexts.emplace_back(text);
}

// RECORD OFF and RECORD ON at once, between two reads of the station, as a
// script may send them: the ON is a new one, and a recording that still
// cannot be opened is told again, once.
TEST_F(PlaybackRun, ArexxRecordOffAndOnAtOnceTellsAgain)
{
    ResetStreamState();
    {
        std::lock_guard hold(gArexxStreamTextsLock);
        gArexxStreamTexts.clear();
    }
    SetStreamTextHooks(KeepArexxStreamText, nullptr);
    // Nothing has been created at this path, so opening the recording fails with ENOENT, the error
    // whose text is expected below.
    SetStreamRecordPath(dir_ / "Missing");
    const std::string &fixtures = testsupport::StreamFixtureDir();
    ASSERT_FALSE(fixtures.empty()) << "fixture tools failed";
    const std::string mp3 = testsupport::ReadFile(fixtures + "/tone.mp3");
    // After the header and the sound data the station keeps the connection open until the client
    // closes it, so the stream does not end because the server hung up.
    testsupport::LoopbackServer station([&](testsupport::ServerConnection &c) {
        if (!c.ReadRequest().empty() && c.Send("ICY 200 OK\r\ncontent-type: audio/mpeg\r\n\r\n" + mp3))
            c.WaitForClose();
    });
    StreamHandle *h = StreamOpen(station.Url("live").c_str(), nullptr, kStreamModeRead, 1, 0);
    ASSERT_NE(h, nullptr) << StreamErrorStatus();
    // Each read of the play task tries the recording again.
    const auto readSome = [h] {
        // With a buffer of 1000 bytes, 3000 bytes take at least three reads, so a failure told at
        // every read would be counted more than once. A negative result counts as 0 to keep the
        // sum from shrinking, and the end of the stream stops the wait early.
        char buffer[1000];
        std::size_t got = 0;
        EXPECT_TRUE(testsupport::Eventually([&] {
            got += static_cast<std::size_t>(std::max<int64_t>(StreamRead(h, buffer, sizeof buffer), 0));
            return got >= 3000 || StreamAtEnd(h);
        }));
        EXPECT_GE(got, 3000u);
    };
    const std::string told = std::string("Recording stopped: ") + std::strerror(ENOENT);
    const auto toldTimes = [&] {
        std::lock_guard hold(gArexxStreamTextsLock);
        return std::count(gArexxStreamTexts.begin(), gArexxStreamTexts.end(), told);
    };
    EXPECT_EQ(RunCommand("RECORD ON").rc, 0);
    readSome();
    EXPECT_EQ(toldTimes(), 1);
    // No read comes between OFF and ON, so a stream layer that only compared the switch at each
    // read would see it on both times. The second message therefore proves that the ON itself
    // counts as a new request.
    EXPECT_EQ(RunCommand("RECORD OFF").rc, 0);
    EXPECT_EQ(RunCommand("RECORD ON").rc, 0);
    readSome();
    EXPECT_EQ(toldTimes(), 2) << "the second RECORD ON was not told";
    // Three more reads without a new command must not repeat the message.
    readSome();
    EXPECT_EQ(toldTimes(), 2);
    EXPECT_EQ(RecordingActive.load(), 0);
    // The stream is closed before the stream state is reset, so the reset does not happen under an
    // open stream.
    StreamClose(h);
    Control.Recording = 0;
    ResetStreamState();
}

} // namespace
