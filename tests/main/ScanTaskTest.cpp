// The scan task and ScanPlaylistEntry: lengths and tags read in the
// background, in list order, held off by list changes, never under
// PlaylistLock while a file is read, and the skinned playlist's counter.
#include "PlaybackTestSupport.h"

#include "player/main/commands/ListCommands.h"
#include "player/main/commands/PrefsExchange.h"
#include "player/main/tasks/Resources.h"
#include "support/PlayerTestEnvironment.h"
#include "support/StateRecords.h"
#include "player/decoders/PluginSupport.h"
#include "player/main/state/BufferGuards.h"
#include "player/main/tasks/ScanTask.h"
#include "support/RequiredTools.h"
#include "support/RawPcmWriter.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

TEST(ScanStatus, CounterTextWithAndWithoutPlus)
{
    const struct {
        uint64_t selected, total;
        bool allScanned;
        std::string want;
    } cases[] = {
        {0, 0, true, "00:00/00:00"},
        {61, 3600, true, "01:01/01:00:00"},
        {61, 3600, false, "01:01/01:00:00+"},
        {0, 100 * 3600, false, "00:00/100:00:00+"},
        {5000ull * 3600 + 61, 5000ull * 3600, true, "999:01:01/999:00:00"},
    };
    for (const auto &c : cases) {
        const std::string text = ScanStatusText(c.selected, c.total, c.allScanned);
        EXPECT_EQ(text, c.want + " \t\t\t\t   ");
        EXPECT_LT(text.size(), 60u);
    }
}

// A plain file whose reading takes as long as the test wants: the test
// plug-in's open of a file titled "held" waits while its mark exists.
class HeldFile {
public:
    explicit HeldFile(const std::filesystem::path &dir) : path_((dir / "held.tnraw").string())
    {
        const std::filesystem::path drawer = dir / "Plugins";
        std::filesystem::create_directories(drawer);
        std::filesystem::copy_file(testsupport::RawPcmPluginPath(), drawer / "RawPcm.tnplug");
        EXPECT_EQ(LoadTNPlugsFrom(drawer.string()), 1u);
        // 8 kHz mono, 1 s.
        testsupport::WriteFile(path_, testsupport::MakeRawPcmFile(8000, 1, 800, "held", std::vector<int16_t>(8000, 257)));
        testsupport::WriteFile(path_ + ".held", "");
    }
    ~HeldFile()
    {
        Release();
        UnloadTNPlugs();
    }
    const std::string &Path() const { return path_; }
    // True once a reader is inside the file.
    bool ReaderInside() const { return std::filesystem::exists(path_ + ".inside"); }
    void Release() const { std::filesystem::remove(path_ + ".held"); }

private:
    std::string path_;
};

// Scanning through the scan task, its waits shortened.
class ScanRun : public playbacktest::PlaybackRun {
protected:
    void SetUp() override
    {
        PlaybackRun::SetUp();
        ASSERT_TRUE(CreateWindowLock());
        ASSERT_TRUE(CreateDisplayLock());
        SetScanTaskTick(200us);
        Config.Current.ListScanMethod = 3;
        ResetScanPause();
    }
    void TearDown() override
    {
        StopScanTask();
        SetScanTaskTick(20ms);
        ResetScanPause();
        PlaybackRun::TearDown();
        FreeDisplayLock();
        FreeWindowLock();
    }

    // Mono 8 kHz WAV files of 1..n seconds, named by their length.
    std::vector<std::string> AddWavs(int count, int firstSeconds = 1)
    {
        std::vector<std::string> paths;
        for (int i = 0; i < count; ++i) {
            const int seconds = firstSeconds + i % 5;
            paths.push_back(AddWav("w" + std::to_string(i) + ".wav", 8000, 1, 8000 * seconds + 10));
        }
        return paths;
    }

    size_t CountWithLength()
    {
        PlaylistHold hold;
        size_t n = 0;
        for (const EntryPtr &e : list_->entries)
            n += e->length != 0;
        return n;
    }

    size_t CountScanned()
    {
        PlaylistHold hold;
        size_t n = 0;
        for (const EntryPtr &e : list_->entries)
            n += e->scanned != 0;
        return n;
    }

    // Tagged FLAC, Ogg Vorbis and MP3 files made with the installed
    // encoders; empty when one is missing.
    bool MakeTaggedFiles()
    {
        const std::string wav = dir_ / "source.wav";
        playbacktest::WriteWav(wav, 22050, 1, 22050 * 2);
        const std::string d = dir_.Path().string();
        const std::string cmd = "cd '" + d + "' && flac -s -f --tag=ARTIST=Flac\\ Artist --tag=TITLE=Flac\\ Title "
                                "-o tagged.flac source.wav 2>/dev/null && oggenc -Q -t 'Ogg Title' -a 'Ogg Artist' "
                                "-o tagged.ogg source.wav && lame --quiet --tt 'Mp3 Title' --ta 'Mp3 Artist' "
                                "source.wav tagged.mp3";
        return std::system(cmd.c_str()) == 0;
    }
    // The encoders MakeTaggedFiles needs that are not on PATH, or all three
    // when one of them failed.
    static std::string TaggedFileTools()
    {
        const std::string missing = testsupport::MissingPrograms({"flac", "oggenc", "lame"});
        return missing.empty() ? "flac, oggenc and lame (one failed)" : missing;
    }
};

TEST_F(ScanRun, AHundredEntriesInListOrderFromTheFirst)
{
    AddWavs(100);
    // No entry is scanned before one in front of it.
    std::atomic<bool> stop{false}, inOrder{true};
    std::thread watcher([&] {
        while (!stop) {
            PlaylistHold hold;
            bool gap = false;
            for (const EntryPtr &e : list_->entries) {
                if (e->scanned == 0)
                    gap = true;
                else if (gap)
                    inOrder = false;
            }
        }
    });
    ASSERT_TRUE(StartScanTask());
    const bool all = testsupport::Eventually([&] { return CountScanned() == 100; }, 60s);
    stop = true;
    watcher.join();
    StopScanTask(); // the last entry marked may still be in reading
    ASSERT_TRUE(all) << CountScanned();
    EXPECT_TRUE(inOrder);
    PlaylistHold hold;
    for (size_t i = 0; i < 100; ++i) {
        const PlaylistEntry &e = *list_->entries[i];
        EXPECT_EQ(e.length, 1 + i % 5) << i;
        EXPECT_STRNE(e.timeText, " --:--") << i;
    }
}

TEST_F(ScanRun, AListChangeHoldsTheScanOff)
{
    AddWavs(3);
    PostponeScan();
    EXPECT_EQ(ScanPause(), kScanPausePeriods);
    // A tick long enough that the pause is seen before it runs out.
    SetScanTaskTick(20ms);
    ASSERT_TRUE(StartScanTask());
    EXPECT_TRUE(testsupport::Eventually([] { return ScanPause() < kScanPausePeriods; }, 30s));
    EXPECT_EQ(CountScanned(), 0u) << "nothing is scanned while the pause lasts";
    PostponeScan();
    EXPECT_EQ(ScanPause(), kScanPausePeriods);
    EXPECT_TRUE(testsupport::Eventually([&] { return CountScanned() == 3; }, 60s));
    EXPECT_EQ(ScanPause(), 0u);
}

// The skinned list asks for the entries it shows unscanned: the scan task
// reads them while the rest of the list is held off, and asks the main task
// to draw the list again; the caller reads nothing.
TEST_F(ScanRun, EntriesTheListAsksForAreScannedFirstAndRedrawn)
{
    AddWavs(30);
    ScanTaskRecord.pause = 1 << 30; // a list change holds the others off
    (void)TakeMainRequests();
    AskScanFor(20, 3);
    {
        PlaylistHold hold;
        EXPECT_EQ(list_->entries[20]->scanned, 0) << "nothing is read on the asking task";
    }
    ASSERT_TRUE(StartScanTask());
    auto scanned = [&](size_t i) {
        PlaylistHold hold;
        return list_->entries[i]->scanned != 0 && list_->entries[i]->length != 0;
    };
    ASSERT_TRUE(testsupport::Eventually([&] { return scanned(20) && scanned(21) && scanned(22); }, 60s));
    EXPECT_TRUE(testsupport::Eventually([] { return TakeMainRequest(kRequestScanResult); }, 30s));
    EXPECT_EQ(CountScanned(), 3u) << "the others wait for the pause";
    ResetScanPause();
    EXPECT_TRUE(testsupport::Eventually([&] { return CountScanned() == 30; }, 60s));
}

// The task keeps its place in the list; a list change starts it over, so
// entries made unscanned in front of that place (as the rescan does) and
// entries put in front are scanned too.
TEST_F(ScanRun, EntriesUnscannedOrAddedInFrontOfTheScannedOnesAreScannedAfterAChange)
{
    AddWavs(6);
    ASSERT_TRUE(StartScanTask());
    ASSERT_TRUE(testsupport::Eventually([&] { return CountScanned() == 6; }, 60s));
    {
        PlaylistHold hold;
        for (size_t i = 0; i < 2; ++i) {
            list_->entries[i]->scanned = 0;
            list_->entries[i]->length = 0;
        }
        TouchPlaylistTotals();
    }
    PostponeScan();
    ResetScanPause();
    ASSERT_TRUE(testsupport::Eventually([&] { return CountScanned() == 6; }, 60s)) << CountScanned();
    StopScanTask();
    PlaylistHold hold;
    EXPECT_EQ(list_->entries[0]->length, 1u);
    EXPECT_EQ(list_->entries[1]->length, 2u);
}

TEST_F(ScanRun, BreakEndsTheTaskPromptlyInEveryWait)
{
    AddWavs(2);
    SetScanTaskTick(10s);
    // In its first wait, then in a pause, each of 10 s ticks.
    for (int round = 0; round < 2; ++round) {
        if (round == 1)
            PostponeScan();
        ASSERT_TRUE(StartScanTask());
        ASSERT_NE(exec::FindTask("Tarnvale ScanTask"), nullptr);
        StopScanTask();
        EXPECT_FALSE(ScanTaskRunning());
        EXPECT_EQ(exec::FindTask("Tarnvale ScanTask"), nullptr) << "round " << round;
    }
    Config.Current.ListScanMethod = 0;
    EXPECT_TRUE(StartScanTask());
    EXPECT_FALSE(ScanTaskRunning()) << "ListScanMethod 0 starts no task";
}

// The method the editor chooses is in force at once, not at the next
// start: after a first start (which scans nothing) the task starts and scans
// the list; the method chosen back to 0 stops it.
TEST_F(ScanRun, AMethodTheEditorChoosesIsInForceAtOnce)
{
    InstallRequesterSpy();
    ResetPrefsState();
    const ConfigState saved = Config;
    Config.EnvName = dir_ / "Tarnvale.prefs";
    Config.EnvarcName = dir_ / "Tarnvale.prefs.envarc";
    Config.Current.ListScanMethod = 0;
    Resources.TasksStarted = true;
    EXPECT_TRUE(StartScanTask());
    AddWavs(200);
    const auto editorChooses = [](int32_t method) {
        ConfigRecord r = Config.Current;
        r.ListScanMethod = method;
        testsupport::WriteFile(Config.EnvName, FormatConfigText(r, Config.Texts));
        ApplyChangedPrefs(ConfigFileKind::Env);
        return ScanMethodInForce() == method && ScanTaskRunning() == (method != 0);
    };
    EXPECT_TRUE(editorChooses(2));
    EXPECT_TRUE(testsupport::Eventually([&] { return CountWithLength() == 200; }, 60s)) << CountWithLength();
    EXPECT_TRUE(editorChooses(3));
    EXPECT_TRUE(editorChooses(0));
    EXPECT_EQ(RequesterSpy.Calls, 0);
    Resources.TasksStarted = false;
    Config = saved;
    ResetPrefsState();
}

TEST_F(ScanRun, TagsAndLengthsByMethodAndWhatIsNotRead)
{
    if (!MakeTaggedFiles())
        TARNVALE_MISSING("a tagged file from " + TaggedFileTools());
    for (const char *name : {"tagged.flac", "tagged.ogg", "tagged.mp3"})
        AddEntry(dir_ / name);
    testsupport::WriteFile(dir_.Path() / "list.m3u", "#EXTM3U\n#EXTINF:5,x\n/x.mp3\n");
    AddEntry(dir_ / "list.m3u");
    AddEntry("http://127.0.0.1:1/stream");
    AddEntry(dir_ / "missing.flac");
    AddEntry(dir_ / "tagged.flac");

    // Method 2: lengths only.
    ScanPlaylistEntry(6, 2);
    // Method 3: tags too.
    for (int i = 0; i < 6; ++i)
        ScanPlaylistEntry(i, 3);
    PlaylistHold hold;
    const struct {
        uint32_t length;
        const char *name;
    } want[] = {
        {2, "Flac Artist - Flac Title"}, {2, "Ogg Artist - Ogg Title"}, {2, "Mp3 Artist - Mp3 Title"},
        {0, "list.m3u"},                 {0, "http://127.0.0.1:1/stream"}, {0, "missing.flac"},
        {2, "tagged.flac"},
    };
    for (size_t i = 0; i < std::size(want); ++i) {
        SCOPED_TRACE(i);
        const PlaylistEntry &e = *list_->entries[i];
        EXPECT_EQ(e.scanned, 1);
        EXPECT_EQ(e.length, want[i].length);
        EXPECT_EQ(e.name, want[i].name);
    }
    EXPECT_EQ(EntryArtist(*list_->entries[1]), "Ogg Artist");
    EXPECT_EQ(EntryTitle(*list_->entries[1]), "Ogg Title");
}

// The scan task reads into the scanner's record, the one whose guard the
// end of the run checks for an overflow; a scan on another task reads into
// a record of its own and leaves that one alone.
TEST_F(ScanRun, TheScanTaskReadsIntoTheGuardedScannerRecord)
{
    AddWav("one.wav", 8000, 1, 8000 * 2 + 10);
    AddWav("two.wav", 8000, 1, 8000 * 3 + 10);
    SetTagText(MainBuffers.ScanTags.tags, TagField::Title, "left before the scans");
    std::thread other([] { ScanPlaylistEntry(0, 3); });
    other.join();
    ASSERT_EQ(CountWithLength(), 1u);
    EXPECT_EQ(TagText(MainBuffers.ScanTags.tags, TagField::Title), "left before the scans");

    ASSERT_TRUE(StartScanTask());
    ASSERT_TRUE(testsupport::Eventually([&] { return CountWithLength() == 2; }));
    StopScanTask();
    EXPECT_EQ(TagText(MainBuffers.ScanTags.tags, TagField::Title), "");
    EXPECT_EQ(MainBuffers.ScanTags.guard, kTrackTagsGuard);
}

// The buffer level is the playing station's: files the scan task reads
// through the stream layer while a station refills leave it where it is.
TEST_F(ScanRun, AScanDuringAStationsRefillLeavesItsLevel)
{
    if (!MakeTaggedFiles())
        TARNVALE_MISSING("a tagged file from " + TaggedFileTools());
    for (const char *name : {"tagged.mp3", "tagged.flac", "tagged.mp3"})
        AddEntry(dir_ / name);
    // As a station's pacing leaves it below its underrun mark.
    SetStreamBufferLevel(1);
    ASSERT_TRUE(StartScanTask());
    const bool all = testsupport::Eventually([&] { return CountWithLength() == 3; }, 60s);
    StopScanTask();
    const int32_t level = GetStreamBufferLevel();
    SetStreamBufferLevel(4);
    ASSERT_TRUE(all) << CountWithLength();
    EXPECT_EQ(level, 1);
}

// The scanner opens a FIFO and waits there, in the middle of reading its
// file, until this test lets it go with a WAV file's bytes.
TEST_F(ScanRun, AnEntryRemovedWhileItsFileIsReadGetsNoResult)
{
    HeldFile held(dir_.Path());
    AddEntry(held.Path());
    std::thread scanner([&] { ScanPlaylistEntry(0, 2); });
    ASSERT_TRUE(testsupport::Eventually([&] { return held.ReaderInside(); }));
    {
        PlaylistHold hold;
        ASSERT_NE(list_->entries[0]->scanned, 0);
    }
    {
        PlaylistHold hold;
        EntryPtr gone = UnlinkEntry(*list_, list_->entries[0].get());
        ASSERT_TRUE(gone);
        gone.reset();
        // Its memory may well serve the next entry.
        EntryPtr other = NewEntry();
        SetEntryInfo(*other, (dir_ / "other.wav").c_str(), nullptr, 0);
        (void)AppendEntry(*list_, std::move(other));
    }
    held.Release();
    scanner.join();
    PlaylistHold hold;
    ASSERT_EQ(list_->entries.size(), 1u);
    EXPECT_EQ(list_->entries[0]->length, 0u) << "the removed entry's result went elsewhere";
    EXPECT_EQ(list_->entries[0]->scanned, 0);
}

// While the scanner waits inside a file, the playlist lock is free.
TEST_F(ScanRun, NoFileIsReadUnderThePlaylistLock)
{
    AddWav("one.wav", 8000, 1, 8000 * 2);
    HeldFile held(dir_.Path());
    AddEntry(held.Path());
    std::thread scanner([&] { ScanPlaylistEntry(1, 2); });
    ASSERT_TRUE(testsupport::Eventually([&] { return held.ReaderInside(); }));
    const bool free = exec::AttemptSemaphore(Semaphores.playlistLock.load());
    if (free)
        exec::ReleaseSemaphore(Semaphores.playlistLock.load());
    held.Release();
    scanner.join();
    EXPECT_TRUE(free) << "the scanner held PlaylistLock while it read a file";
}

// 1000 entries of four kinds scanned in the background while the list is
// edited and a track plays.
TEST_F(ScanRun, AThousandEntriesWhileTheListIsEditedAndPlayed)
{
    if (!MakeTaggedFiles())
        TARNVALE_MISSING("a tagged file from " + TaggedFileTools());
    AddWav("playing.wav", 8000, 1, 8000 * 3);
    const char *kinds[] = {"tagged.flac", "tagged.ogg", "tagged.mp3", "short.wav"};
    playbacktest::WriteWav(dir_ / "short.wav", 8000, 1, 8000 * 1 + 5);
    for (int i = 0; i < 999; ++i)
        AddEntry(dir_ / kinds[i % 4]);
    Playback.CurrentIndex = 1;
    ASSERT_TRUE(StartPlayTask(Config.Current));
    StartPlayback(true);
    ASSERT_TRUE(StartScanTask());
    // Edits: append, remove and sort while it scans.
    for (int round = 0; round < 20; ++round) {
        {
            PlaylistHold hold;
            EntryPtr entry = NewEntry();
            SetEntryInfo(*entry, (dir_ / kinds[round % 4]).c_str(), nullptr, 0);
            (void)AppendEntry(*list_, std::move(entry));
            EntryPtr gone = UnlinkEntry(*list_, list_->entries[500 + round].get());
            if (round % 5 == 0)
                (void)SortList(*list_, kSortByPath, 0);
            Playback.EntryCount = uint32_t(CountEntries(*list_));
        }
        PostponeScan();
        std::this_thread::yield();
    }
    EXPECT_TRUE(testsupport::Eventually([&] { return CountScanned() == 1000; }, 300s)) << CountScanned();
    // An entry is marked before its file is read: the last results come
    // after the marks. Stopping the task then would leave its last entry
    // unread where the machine is slow enough.
    EXPECT_TRUE(testsupport::Eventually([&] { return CountWithLength() == 1000; }, 300s)) << CountWithLength();
    StopScanTask();
    StopPlayback(0);
    PlaylistHold hold;
    for (const EntryPtr &e : list_->entries) {
        const std::string file = std::filesystem::path(e->path).filename();
        SCOPED_TRACE(file);
        if (file == "playing.wav") {
            EXPECT_EQ(e->length, 3u);
        } else if (file == "short.wav") {
            EXPECT_EQ(e->length, 1u);
        } else {
            EXPECT_EQ(e->length, 2u);
            EXPECT_FALSE(EntryArtist(*e).empty());
            EXPECT_FALSE(EntryTitle(*e).empty());
        }
    }
}

} // namespace
