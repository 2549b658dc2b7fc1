// The files and options a start takes: the icon's tool types, the command
// line's actions, the start's playlist files and equaliser presets.
#include "player/main/program/Startup.h"

#include "player/main/state/Config.h"
#include "player/main/commands/EqfPresets.h"
#include "player/main/commands/PlaybackControl.h"
#include "player/main/state/PlayerInterface.h"
#include "player/core/Semaphores.h"
#include "player/main/commands/StartFiles.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayTask.h"
#include "platform/dos/Dos.h"
#include "platform/gui/Icon.h"
#include "support/StateRecords.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// One EQF preset: bands and preamp as file bytes; an optional second
// entry after it, as preset libraries have.
std::string EqfImage(const uint8_t (&bands)[10], uint8_t preamp, bool secondEntry = false)
{
    // Builds the image in file order: header, marker byte, three more characters, a name field of
    // 257 bytes, ten bands and the preamp.
    std::string image(kEqfHeader);
    image += '\x1a';
    image += "!--";
    std::string name = "Entry1";
    // Pads the name with zero bytes to its fixed width; the bands are found by position, so a
    // shorter field would shift them.
    name.resize(257, '\0');
    image += name;
    for (uint8_t b : bands)
        image += static_cast<char>(b);
    image += static_cast<char>(preamp);
    if (secondEntry) {
        // The second entry is all zeros, a name field and eleven values, which differ from the
        // first entry's so a mix-up shows.
        std::string other(257 + 11, '\0');
        image += other;
    }
    return image;
}

// Paths in list order, so a comparison checks the order as well as the contents.
std::vector<std::string> Paths(const Playlist &list)
{
    std::vector<std::string> paths;
    for (const EntryPtr &entry : list.entries)
        paths.push_back(entry->path);
    return paths;
}

class StartOptionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::create_directories(dir_.Path() / "cfg" / "tarnvale");
        // Restarted so that it runs with the environment the members below have already set.
        dos::DosQuit();
        dos::DosInit();
        ResetConfigState();
        SetConfigDefaults(Config.Current);
        ASSERT_TRUE(CreateSemaphores());
        Main.Args = StartArguments{};
        Main.ScreenModeId = 0xFFFFFFFFu;
        Main.PubScreenName.clear();
        Main.PositionRestored = 0;
        Main.List = NewEntryList();
        ListFiles = ListFileTexts{};
        ResetPlaybackControl();
        Playback.EntryCount = 0;
        Playback.CurrentIndex = 0;
        Playback.StreamMode = 0;
    }
    void TearDown() override
    {
        // SetUp can leave at its semaphore check before it makes a list, and TearDown still runs
        // then.
        if (Main.List)
            FreeAllEntries(*Main.List);
        Main.List.reset();
        gui::FreeDiskObject(Main.ProgramIcon);
        // Cleared because the next test's program icon is global too and must not be the freed
        // one.
        Main.ProgramIcon = nullptr;
        Main.Args = StartArguments{};
        // Some tests leave the skinned interface chosen; the next one starts from the system
        // style.
        ChooseInterface(false);
        FreeSemaphores();
        dos::DosQuit();
    }

    // Writes a file into the test's directory and returns its full path, the form the list entries
    // are compared in.
    std::string File(const std::string &name, std::string_view bytes) const
    {
        const fs::path path = dir_.Path() / name;
        testsupport::WriteFile(path, bytes);
        return path.string();
    }
    // A file the list readers take as audio: its head is not text.
    std::string AudioFile(const std::string &name) const { return File(name, std::string("RIFF\0\0\0\0WAVE", 12)); }

    // Declared before the two environment settings, which use its path while they are constructed.
    testsupport::TempDir dir_;
    testsupport::ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_.Path().string()};
    testsupport::ScopedEnv config_{"XDG_CONFIG_HOME", (dir_.Path() / "cfg").string()};
};

TEST_F(StartOptionsTest, NoArgumentsTakeTheIconsToolTypes)
{
    // Only the icon file is written; the program itself need not exist, as its path merely leads
    // to the .info beside it.
    const std::string program = (dir_.Path() / "Tarnvale").string();
    File("Tarnvale.info", "AHIUNIT=2\nPUBSCREEN=Music\nDIRECTORY=/music\nPLUGIN=Nebulith\n");
    ASSERT_TRUE(ReadStartOptions(std::vector<std::string>{program}));
    EXPECT_EQ(Main.Args.AHIUnit, 2);
    EXPECT_EQ(Main.Args.PubScreenName, "Music");
    EXPECT_EQ(Main.Args.Directory, "/music");
    EXPECT_EQ(Main.Args.Plugin, "Nebulith");
    // Fatal on null, because the next lines read through the pointer.
    ASSERT_NE(Main.ProgramIcon, nullptr);
    // The icon text gives no position, which has to come out as the marker for none, not as 0.
    EXPECT_EQ(Main.ProgramIcon->currentX, gui::NO_ICON_POSITION);
    EXPECT_EQ(Main.ProgramIcon->currentY, gui::NO_ICON_POSITION);
}

TEST_F(StartOptionsTest, CommandLineIgnoresTheToolTypes)
{
    const std::string program = (dir_.Path() / "Tarnvale").string();
    File("Tarnvale.info", "AHIUNIT=2\nPUBSCREEN=Music\n");
    // One argument is enough to set aside all tool types, not just those it names: the unit is 1
    // instead of 2, and the icon's PUBSCREEN does not fill the gap.
    ASSERT_TRUE(ReadStartOptions(std::vector<std::string>{program, "UNIT=1", "AQ"}));
    EXPECT_EQ(Main.Args.AHIUnit, 1);
    EXPECT_FALSE(Main.Args.PubScreenName);
    EXPECT_TRUE(Main.Args.AutoQuit);
    // The icon is still read, for the AppIcon.
    EXPECT_NE(Main.ProgramIcon, nullptr);

    // The refused line must not start with values left from the accepted one.
    Main.Args = StartArguments{};
    // Both streams are caught, so the check holds whichever one the message goes to.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // UNIT without a value is refused, and the message names the program.
    EXPECT_FALSE(ReadStartOptions(std::vector<std::string>{program, "UNIT"}));
    const std::string said = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Tarnvale"), std::string::npos) << said;
}

TEST_F(StartOptionsTest, ArgumentsTakeEffect)
{
    // Preset bytes run against the settings: 0 is the top, 51, and 63 the bottom, 0; 31 is the
    // middle, 26. The last band's 64 lies past the range and also ends at 0.
    const uint8_t bands[10] = {0, 63, 31, 0, 0, 0, 0, 0, 0, 64};
    const std::string preset = File("rock.eqf", EqfImage(bands, 31));
    Main.Args.AHIUnit = -1;
    Main.Args.Directory = "/music";
    Main.Args.Equalizer = preset;
    Main.Args.ScreenModeId = 31;
    Main.Args.SkinProgress = true;
    Main.Args.AutoQuit = true;
    TakeStartArguments();
    EXPECT_EQ(Config.Current.AHIUnit, -1);
    EXPECT_EQ(Config.Texts.FilePath, "/music");
    EXPECT_EQ(Config.Current.Eq060, 51);
    EXPECT_EQ(Config.Current.Eq170, 0);
    EXPECT_EQ(Config.Current.Eq310, 26);
    EXPECT_EQ(Config.Current.Eq16k, 0);
    EXPECT_EQ(Config.Current.EqPre, 26);
    EXPECT_EQ(Main.ScreenModeId, 31u);
    EXPECT_TRUE(Main.PubScreenName.empty());
    EXPECT_TRUE(Main.SkinProgress);
    EXPECT_EQ(Control.AutoQuit, 1);
    // Options alone add no entries.
    EXPECT_EQ(Playback.EntryCount, 0u);
}

TEST_F(StartOptionsTest, PlaylistEntriesComeBeforeTheNames)
{
    const std::string a = AudioFile("a.wav");
    const std::string b = AudioFile("b.wav");
    const std::string c = AudioFile("c.wav");
    // The names in the list are relative and count from the list's own drawer, not from the
    // current directory.
    const std::string list = File("set.m3u", "#EXTM3U\na.wav\nb.wav\n");
    Main.Args.Playlist = list;
    Main.Args.Names = {c};
    TakeStartArguments();
    EXPECT_EQ(Paths(*Main.List), (std::vector<std::string>{a, b, c}));
    EXPECT_EQ(Playback.EntryCount, 3u);
    // Positions count from 1, so this is the first entry.
    EXPECT_EQ(Playback.CurrentIndex, 1u);
    // The playlist did not come from a tool type, so no saved position is looked up.
    EXPECT_EQ(Main.PositionRestored, 0);
    EXPECT_EQ(ListFiles.ListFileName, list);
    EXPECT_EQ(ListFiles.LastListName, "set.m3u");
    EXPECT_EQ(ListFiles.LastDrawer, dir_.Path().string());
}

// The time column caps at 999:99 in the skinned list and at 9999:99 in the
// system-style one: a start's list takes the form of the interface the
// settings name.
TEST_F(StartOptionsTest, ListTimesTakeTheFormOfTheStartingInterface)
{
    AudioFile("a.wav");
    // 60000 seconds are 1000 minutes, just past the skinned list's cap and well within the
    // other's.
    const std::string list = File("long.m3u", "#EXTM3U\n#EXTINF:60000,Long\na.wav\n");
    const struct {
        int32_t skinDisplay;
        const char *time;
    } cases[] = {{1, "999:99"}, {0, "1000:00"}, {1, "999:99"}};
    // The first case comes back at the end, so the change of form is checked in both directions.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.skinDisplay);
        // Entries of the round before would spoil the count of one below.
        FreeAllEntries(*Main.List);
        Config.Current.SkinDisplay = c.skinDisplay;
        Main.Args = StartArguments{};
        Main.Args.Playlist = list;
        TakeStartArguments();
        EXPECT_EQ(Main.SkinFlag.load(), c.skinDisplay);
        ASSERT_EQ(CountEntries(*Main.List), 1u);
        EXPECT_STREQ(Main.List->entries.front()->timeText, c.time);
    }
}

// A skinned start whose windows cannot open falls back to the system style:
// the times the list already shows take its form too, not only those set
// after the fallback.
TEST_F(StartOptionsTest, ListTimesShownBeforeTheFallbackTakeTheSystemForm)
{
    AudioFile("a.wav");
    AudioFile("b.wav");
    // The first entry exceeds the skinned cap; the second has a length of -1, meaning unknown, and
    // shows dashes instead of a time.
    const std::string list = File("long.m3u", "#EXTM3U\n#EXTINF:60000,Long\na.wav\n#EXTINF:-1,Unknown\nb.wav\n");
    Config.Current.SkinDisplay = 1;
    Main.Args.Playlist = list;
    TakeStartArguments();
    ASSERT_EQ(CountEntries(*Main.List), 2u);
    ASSERT_STREQ(Main.List->entries[0]->timeText, "999:99");
    // The shown text has already lost the real length at the cap, so the new one has to be made
    // from the entry's stored length: 999:99 becomes 1000:00.
    ChooseInterface(false);
    EXPECT_STREQ(Main.List->entries[0]->timeText, "1000:00");
    EXPECT_STREQ(Main.List->entries[1]->timeText, " --:--");
}

TEST_F(StartOptionsTest, ToolTypePlaylistTakesTheSavedPosition)
{
    AudioFile("a.wav");
    AudioFile("b.wav");
    AudioFile("c.wav");
    const std::string list = File("set.m3u", "a.wav\nb.wav\nc.wav\n");
    // Lies below the directory the fixture names in XDG_CONFIG_HOME.
    const fs::path saved = dir_.Path() / "cfg" / "tarnvale" / "Tarnvale.PlaylistPos";
    // The file counts from 0 and the index from 1: a saved 1 gives entry 2. A saved 5 is past the
    // end of three entries and gives the last, and without a file the first entry is taken.
    struct Case {
        const char *saved;   // null: no position file
        uint32_t index;
    } cases[] = {{nullptr, 1}, {"1\n", 2}, {"5\n", 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.saved ? c.saved : "none");
        // Removing a file that is not there is no error, so the first round passes here too.
        fs::remove(saved);
        if (c.saved)
            testsupport::WriteFile(saved, c.saved);
        Main.Args = StartArguments{};
        Main.Args.Playlist = list;
        Main.Args.PlaylistFromToolType = true;
        TakeStartArguments();
        // The list is not emptied between rounds, so a count of 3 also shows that loading replaces
        // the old entries.
        EXPECT_EQ(Playback.EntryCount, 3u);
        EXPECT_EQ(Playback.CurrentIndex, c.index);
        EXPECT_EQ(CurrentEntryIndex(*Main.List), c.index);
        // Set even in the round without a position file.
        EXPECT_EQ(Main.PositionRestored, 1);
        EXPECT_EQ(ListFiles.ListFromFile, 1);
    }
}

TEST_F(StartOptionsTest, StreamAddsTheFirstNameVerbatim)
{
    Main.Args.Stream = true;
    // No such file exists and the name holds pattern characters, yet it is neither checked nor
    // completed to a full path.
    Main.Args.Names = {"no such thing [1]"};
    TakeStartArguments();
    EXPECT_EQ(Paths(*Main.List), (std::vector<std::string>{"no such thing [1]"}));
    EXPECT_EQ(Playback.StreamMode, 1);
    EXPECT_EQ(Playback.SeekableWord, 0);

    // Stream is still set for the second start; without a name it adds nothing.
    FreeAllEntries(*Main.List);
    Main.Args.Names.clear();
    TakeStartArguments();
    EXPECT_EQ(Playback.EntryCount, 0u);
}

TEST_F(StartOptionsTest, NamesAreTakenLiterally)
{
    // The brackets and #? are pattern characters in AmigaDOS names; here they belong to the file's
    // real name.
    const std::string literal = AudioFile("take [1] (#?).wav");
    AudioFile("take 1 x.wav");   // what the name would match as a pattern
    const std::string text = File("notes.mp3", "just some text\n");
    fs::create_directories(dir_.Path() / "drawer");
    AudioFile("drawer/inside.wav");
    const std::string list = File("two.pls", "[playlist]\nFile1=take 1 x.wav\nNumberOfEntries=1\n");
    // Seven names give five entries: the missing file and the text file add none, the drawer and
    // the list one each. The address and tune.rexx stay as given, without a file behind them.
    Main.Args.Names = {literal, (dir_.Path() / "missing.wav").string(), (dir_.Path() / "drawer").string(),
                       text, "http://radio.example/stream", "tune.rexx", list};
    TakeStartArguments();
    // A text file without a list header is taken as an empty list; a
    // drawer adds its tree (as the ARexx commands do), a missing name
    // nothing.
    EXPECT_EQ(Paths(*Main.List),
              (std::vector<std::string>{literal, (dir_.Path() / "drawer" / "inside.wav").string(),
                                        "http://radio.example/stream", "tune.rexx",
                                        (dir_.Path() / "take 1 x.wav").string()}));
    EXPECT_EQ(Playback.EntryCount, 5u);
}

TEST_F(StartOptionsTest, RelativeNamesBecomeFull)
{
    AudioFile("song.wav");
    // The current directory belongs to the whole process, so it is put back before the checks and
    // before the temporary directory goes.
    const fs::path before = fs::current_path();
    fs::current_path(dir_.Path());
    Main.Args.Names = {"song.wav"};
    TakeStartArguments();
    fs::current_path(before);
    EXPECT_EQ(Paths(*Main.List), (std::vector<std::string>{(dir_.Path() / "song.wav").string()}));
}

TEST_F(StartOptionsTest, PlayFileTellsListsFromAudio)
{
    const std::string audio = AudioFile("x.wav");
    // False means the file is not a list, and the caller has to treat the name some other way.
    EXPECT_FALSE(PlayFile(*Main.List, audio, false, false));
    EXPECT_FALSE(PlayFile(*Main.List, (dir_.Path() / "none.m3u").string(), false, false));
    // The control byte makes it binary, so even a list's name does not help; the explicit length
    // keeps both bytes.
    EXPECT_FALSE(PlayFile(*Main.List, File("bin.m3u", std::string("a\x1f", 2)), false, false));
    EXPECT_TRUE(ListFiles.ListFromFile == 0);
    // A plain list by its name; not for an .mp3 name.
    EXPECT_TRUE(PlayFile(*Main.List, File("plain.m3u", "x.wav\n"), false, false));
    EXPECT_EQ(Paths(*Main.List), (std::vector<std::string>{audio}));
    EXPECT_EQ(ListFiles.ListFromFile, 1);
    // The same text under an .mp3 name and without a list header counts as an empty list: the call
    // succeeds, and the entry loaded just before is gone.
    EXPECT_TRUE(PlayFile(*Main.List, File("plain.mp3", "x.wav\n"), true, true));
    EXPECT_TRUE(Main.List->entries.empty());
    EXPECT_EQ(ListFiles.ListFromFile, 0);
}

TEST_F(StartOptionsTest, PluginProgramStartsFromTheProgramsDrawer)
{
    const fs::path prog = dir_.Path() / "prog";
    const fs::path marker = dir_.Path() / "started";
    fs::create_directories(prog / "Plugins");
    const fs::path probe = prog / "Plugins" / "Probe";
    testsupport::WriteFile(probe, "#!/bin/sh\ntouch '" + marker.string() + "'\n");
    // A script needs the execute permission to be started directly.
    fs::permissions(probe, fs::perms::owner_all);
    testsupport::ScopedEnv assigns("TARNVALE_ASSIGNS", "PROGDIR=" + prog.string());
    // Restarted after the variable is set, so that PROGDIR: leads to the test's own drawer.
    dos::DosQuit();
    dos::DosInit();
    // An unknown and an empty name come first: neither may keep the real one from starting.
    StartNamedPlugin("Missing");
    StartNamedPlugin("");
    StartNamedPlugin("Probe");
    // The plugin runs as a process of its own, so its mark is waited for instead of expected at
    // once.
    EXPECT_TRUE(testsupport::Eventually([&] { return fs::exists(marker); }, std::chrono::seconds(60)));
}

TEST(EqfPresets, Conversions)
{
    // The scale is reversed, 0 to 63 against 51 to 0; bytes past 63 count as the bottom.
    const std::pair<uint8_t, int32_t> loads[] = {{0, 51}, {63, 0}, {31, 26}, {64, 0}, {255, 0}};
    for (auto [byte, setting] : loads)
        EXPECT_EQ(EqfByteToSetting(byte), setting) << int(byte);
    // Settings outside 0 to 51 are held to the nearest end: 60 saves as 51 does, -5 as 0 does.
    const std::pair<int32_t, uint8_t> saves[] = {{26, 31}, {51, 0}, {0, 63}, {60, 0}, {-5, 63}};
    for (auto [setting, byte] : saves)
        EXPECT_EQ(EqfSettingToByte(setting), byte) << setting;
}

TEST(EqfPresets, OnlyAWholePresetWithItsHeaderLoads)
{
    testsupport::TempDir dir;
    const uint8_t bands[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 63};
    const std::string good = EqfImage(bands, 0);
    std::string foreign = good;
    foreign[0] = 'w';
    std::string noMarker = good;
    // Index 27 is the marker byte right behind the header text.
    noMarker[27] = '\n';
    // A whole preset is 27 + 1 + 3 + 257 + 11 = 299 bytes, so the short case lacks just the last
    // one, the preamp. In the library case the second entry's zeros would give Eq16k 51; the
    // expected 0 shows that the first entry was taken.
    struct Case {
        const char *name;
        std::string bytes;
        bool loads;
    } cases[] = {
        {"one", good, true},
        {"library", EqfImage(bands, 0, true), true},
        {"short", good.substr(0, 298), false},
        {"foreign", foreign, false},
        {"marker", noMarker, false},
        {"empty", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ConfigRecord record{};
        // No value of the preset converts to 7, so a refused file that still touched the record
        // would show.
        record.Eq060 = record.Eq16k = record.EqPre = 7;
        testsupport::WriteFile(dir.Path() / c.name, c.bytes);
        EXPECT_EQ(LoadEqfPreset((dir.Path() / c.name).string(), record), c.loads);
        EXPECT_EQ(record.Eq060, c.loads ? 51 : 7);
        EXPECT_EQ(record.Eq16k, c.loads ? 0 : 7);
        EXPECT_EQ(record.EqPre, c.loads ? 51 : 7);
    }
    // Neither a missing name, a drawer nor a pipe holds a preset; a pipe
    // with no writer must not block.
    fs::create_directories(dir.Path() / "drawer.eqf");
    // Opening a pipe for reading normally waits for a writer, and none ever comes here; a plain
    // open would hang the test.
    ASSERT_EQ(mkfifo((dir.Path() / "pipe.eqf").c_str(), 0600), 0);
    for (const char *name : {"absent.eqf", "drawer.eqf", "pipe.eqf"}) {
        ConfigRecord record{};
        EXPECT_FALSE(LoadEqfPreset((dir.Path() / name).string(), record)) << name;
    }
}

} // namespace
