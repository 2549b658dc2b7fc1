// The play task opening network entries against loopback stations.
#include "player/playback/StreamEntry.h"

#include "platform/ahi/Ahi.h"
#include "platform/exec/ExecTasks.h"
#include "player/main/state/Config.h"
#include "player/core/Semaphores.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayTask.h"
#include "player/playback/StreamSupportInternal.h"
#include "support/LoopbackServer.h"
#include "support/MpegFrameWriter.h"
#include "support/PlaybackRecords.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;
using testsupport::LoopbackServer;
using testsupport::ServerConnection;

// Ticks ten times shorter than real ones.
constexpr int32_t kFastTickMicros = 2000;

// A station that answers with head, then audio with a title in every
// interval bytes ("Part 1", "Part 2", ...), and keeps the connection.
testsupport::ServerHandler IcyStation(const std::string &head, const std::string &audio, std::size_t interval)
{
    // The init capture builds the whole answer once, as a string the handler owns. The references
    // head and audio may name temporaries of the caller, so the returned lambda must not keep
    // them.
    return [answer = head + testsupport::InterleaveIcy(audio, interval, [](std::size_t n) {
                         return "StreamTitle='Part " + std::to_string(n) + "';";
                     })](ServerConnection &c) {
        if (c.ReadRequest().empty())
            return;
        // Holding the connection after the last byte makes the answer look like a live station
        // rather than a body that ends. A failed send has no one left to wait for.
        if (c.Send(answer))
            c.WaitForClose();
    };
}

// Playback, gStream, Config and the track records are process-wide, so SetUp resets them before
// each test and TearDown detaches them again. A test adds its entry, starts the play task and then
// calls OpenFirst.
class StreamEntryTest : public ::testing::Test {
protected:
    // A fatal failure in here makes gtest skip the test body, but TearDown still runs.
    void SetUp() override
    {
        ASSERT_TRUE(ahi::AhiInit());
        ASSERT_TRUE(CreatePlaylistLock());
        SetConfigDefaults(Config.Current);
        Config.Current.KeepAHIOpen = 0;
        Config.Current.LoadBuf = 0;
        Config.Current.PlayPriority = 0;
        ResetPlayTaskState();
        ResetStreamState();
        ClearTrackError(PlayTrackInfo);
        // Set after ResetStreamState, so the reset cannot undo it.
        gStream.tickMicros = kFastTickMicros;
        list_ = NewEntryList();
        // The signal bit belongs to the calling task, so the thread that allocates it must also be
        // the one that waits on it and frees it.
        openDoneBit_ = exec::AllocSignal(-1);
        ASSERT_GE(openDoneBit_, 0);
        // Only a borrowed pointer: list_ keeps ownership and has to outlive the play task's use of
        // it.
        Playback.List = list_.get();
        Playback.MainTask = exec::FindTask(nullptr);
        // The record takes a mask and not a bit number: bit 5 becomes 32.
        Playback.OpenDoneSignal = 1u << openDoneBit_;
        Playback.PlayBufFactor = 1;
        Playback.BlockDivisor = 1;
        const std::string &dir = testsupport::StreamFixtureDir();
        ASSERT_FALSE(dir.empty());
        mp3_ = testsupport::ReadFile(dir + "/tone.mp3");
    }

    // Runs after an early return from a failed assertion too, so it cannot rely on an entry being
    // open. The play task is stopped before the list pointer, the signal bit and the playlist lock
    // it works with are taken away.
    void TearDown() override
    {
        SendPlayCommand(PlayCommandCode::Stop, 0);
        SendPlayCommand(PlayCommandCode::Close, 0);
        StopPlayTask();
        StopHttpStream();
        ResetStreamState();
        Playback.List = nullptr;
        exec::FreeSignal(openDoneBit_);
        FreePlaylistLock();
        ahi::AhiQuit();
    }

    // Takes no playlist lock, which is fine only while no play task is running: the tests call it
    // before StartPlayTask.
    void AddEntry(const std::string &path)
    {
        EntryPtr entry = NewEntry();
        SetEntryInfo(*entry, path.c_str(), nullptr, 0);
        (void)AppendEntry(*list_, std::move(entry));
        Playback.EntryCount = static_cast<uint32_t>(CountEntries(*list_));
    }

    // The signal tells that the open has finished, not that it succeeded; tests read EntryOpen for
    // that. A zero from WaitFor means the 60 seconds ran out. That assertion leaves only this
    // helper, so the calling test carries on.
    void OpenFirst()
    {
        // The index counts from 1, so this selects entries[0].
        Playback.CurrentIndex = 1;
        SendPlayCommand(PlayCommandCode::Open, 0);
        ASSERT_NE(exec::WaitFor(1u << openDoneBit_, 60s), 0u);
    }

    // The order of declaration matters: the two variables take their value from dir_, and on
    // destruction they are restored before the directory goes. All three exist before SetUp runs.
    testsupport::TempDir dir_;
    testsupport::ScopedEnv runtime_{"XDG_RUNTIME_DIR", dir_.Path().string()};
    testsupport::ScopedEnv config_{"XDG_CONFIG_HOME", dir_.Path().string()};
    std::unique_ptr<Playlist> list_;
    int openDoneBit_ = -1;
    std::string mp3_;
};

TEST_F(StreamEntryTest, AStationPlaysThroughTheMpegDecoder)
{
    // The icy-metaint value must equal the interval passed to IcyStation; otherwise title blocks
    // would be taken for audio and audio for titles.
    LoopbackServer server(IcyStation("ICY 200 OK\r\nicy-name: Loop Radio\r\ncontent-type: audio/mpeg\r\nicy-br: 64\r\n"
                                     "icy-metaint: 8000\r\n\r\n",
                                     mp3_, 8000));
    AddEntry(server.Url("live"));
    ASSERT_TRUE(StartPlayTask(Config.Current));
    OpenFirst();
    ASSERT_EQ(PlayGlobals.EntryOpen.load(), 1);
    EXPECT_EQ(PlayGlobals.StreamKind.load(), static_cast<uint32_t>(StreamContentKind::Mpeg));
    EXPECT_EQ(PlayTaskRecord.Decoder.format, FormatIndex::Mpeg);
    EXPECT_EQ(PlayTrackInfo.rate, 44100u);
    EXPECT_EQ(Playback.SeekableWord.load(), 0);
    EXPECT_EQ(TagText(PlayTrackTags, TagField::Artist), "Loop Radio");
    EXPECT_EQ(EntryErrorText(*list_->entries[0]), "");
    // The command is taken at once and carried out after: closing the
    // decoder stops the stream.
    SendPlayCommand(PlayCommandCode::Close, 0);
    (void)testsupport::Eventually([] { return gStream.task.load() == nullptr; }, 30s);
    // The result of the polling above is dropped, so this check is the one that decides the test.
    EXPECT_EQ(gStream.task.load(), nullptr);
}

// A station that announces a bitrate its frames do not have, so that no
// pair of frames matches the announcement, with bytes in its frame data
// that look like frame headers.
struct FalseSyncCase {
    // Also becomes the test name suffix, so it must be unique and hold only letters and digits.
    const char *name;
    std::size_t joinedAt; // the first byte served: a listener joins mid-frame
    bool infoFirst;
    // Used both for the announced icy-metaint and for the interleaving, so the two cannot drift
    // apart.
    std::size_t metaInterval;
};

// gtest finds this by argument lookup and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const FalseSyncCase &c, std::ostream *os)
{
    *os << c.name;
}

class StreamEntrySyncTest : public StreamEntryTest, public ::testing::WithParamInterface<FalseSyncCase> {};

TEST_P(StreamEntrySyncTest, OpensAtTheRateOfItsFrames)
{
    const FalseSyncCase &fc = GetParam();
    std::string frames = testsupport::SilentMpegFrames(120, fc.infoFirst);
    // Planted before the cut below, because the false headers sit at offsets within whole frames.
    // Cutting first would shift them for each joinedAt.
    testsupport::PlantFalseMpegHeaders(frames);
    const std::string audio = frames.substr(fc.joinedAt);
    LoopbackServer server(IcyStation("ICY 200 OK\r\ncontent-type: audio/mpeg\r\nicy-br: 64\r\nicy-metaint: " +
                                         std::to_string(fc.metaInterval) + "\r\n\r\n",
                                     audio, fc.metaInterval));
    AddEntry(server.Url("live"));
    ASSERT_TRUE(StartPlayTask(Config.Current));
    OpenFirst();
    ASSERT_EQ(PlayGlobals.EntryOpen.load(), 1);
    EXPECT_EQ(PlayTaskRecord.Decoder.format, FormatIndex::Mpeg);
    EXPECT_EQ(PlayTrackInfo.rate, 44100u);
    EXPECT_EQ(PlayTrackInfo.channels, 2);
    EXPECT_EQ(PlayTrackInfo.layer, 3);
}

// With an interval of 2 * kFrame + 1, the metadata blocks come after 2 * kFrame + 1, 4 * kFrame +
// 2 and 6 * kFrame + 3 audio bytes. They therefore split the four-byte headers of frames 2, 4 and
// 6, counted from 0, after one, two and three bytes.
constexpr std::size_t kFrame = testsupport::kSilentMpegFrameBytes;
// Frames hold their false headers at bytes 100 and 268.
INSTANTIATE_TEST_SUITE_P(
    Stations, StreamEntrySyncTest,
    ::testing::Values(FalseSyncCase{"FromTheFirstFrame", 0, false, 8000},
                      FalseSyncCase{"JoinedAfterTheSyncByte", 1, false, 8000},
                      FalseSyncCase{"JoinedInsideTheData", 101, false, 8000},
                      FalseSyncCase{"JoinedInsideAFalseHeader", 3 * kFrame + 102, false, 8000},
                      FalseSyncCase{"JoinedBehindTheFalseHeaders", 271, false, 8000},
                      FalseSyncCase{"JoinedOnTheLastByte", kFrame - 1, false, 8000},
                      FalseSyncCase{"InfoFrameFirst", 0, true, 8000},
                      // Metadata blocks split the headers of frames 2, 4 and 6.
                      FalseSyncCase{"MetadataInsideHeaders", 0, false, 2 * kFrame + 1}),
    [](const ::testing::TestParamInfo<FalseSyncCase> &info) { return std::string(info.param.name); });

TEST_F(StreamEntryTest, APlaylistBodyReplacesTheListWithItsStations)
{
    LoopbackServer server([&](ServerConnection &c) {
        if (c.ReadRequest().empty())
            return;
        // The first entry is no station, so the list is not followed: it
        // comes to the play task, which keeps only the stations.
        (void)c.Send("HTTP/1.0 200 OK\r\nContent-Type: audio/x-mpegurl\r\n\r\n"
                     "/etc/passwd\nhttp://127.0.0.1:1/a\nS:Evil.rexx\nhttps://127.0.0.1:1/b\n");
    });
    AddEntry(server.Url("list.m3u"));
    ASSERT_TRUE(StartPlayTask(Config.Current));
    OpenFirst();
    // The play task goes on to the new entries, which lead nowhere here.
    EXPECT_EQ(PlayGlobals.EntryOpen.load(), 0);
    // The replacement stays the reported error, even though the stations tried afterwards fail to
    // open as well.
    EXPECT_EQ(GetTrackError(PlayTrackInfo), TrackError::PlaylistReplaced);
    // The play task is still running and shares the list, so the entries are read under the lock.
    ObtainPlaylistLock();
    ASSERT_EQ(CountEntries(*list_), 2u);
    // Of the four lines served, the local path and the S: line are gone; the http and https ones
    // keep their order.
    EXPECT_EQ(list_->entries[0]->path, "http://127.0.0.1:1/a");
    EXPECT_EQ(list_->entries[1]->path, "https://127.0.0.1:1/b");
    ReleasePlaylistLock();
    EXPECT_EQ(Playback.EntryCount.load(), 2u);
    EXPECT_EQ(gStream.task.load(), nullptr);
}

TEST_F(StreamEntryTest, TheSameOpenGoesOnToTheFirstStationOfAReplacingList)
{
    // The handler captures this by reference, because the address is known only once the server
    // exists. It is declared first so that it outlives the server, and filled in before the play
    // task can send a request.
    std::string live;
    LoopbackServer server([&](ServerConnection &c) {
        const std::string request = c.ReadRequest();
        // A search limited to position 0 is a prefix test, and the trailing space ends the path,
        // so a longer path such as /list.m3u8 does not match.
        if (request.rfind("GET /list.m3u ", 0) == 0) {
            // Not followed by the streaming task: its first entry is no station.
            (void)c.Send("HTTP/1.0 200 OK\r\nContent-Type: audio/x-mpegurl\r\n\r\n/music/local.mp3\n" + live + "\n");
        } else if (request.rfind("GET /live ", 0) == 0) {
            // No icy-metaint is announced here, so the audio goes out without title blocks.
            if (c.Send("ICY 200 OK\r\ncontent-type: audio/mpeg\r\n\r\n" + mp3_))
                c.WaitForClose();
        }
    });
    live = server.Url("live");
    AddEntry(server.Url("list.m3u"));
    ASSERT_TRUE(StartPlayTask(Config.Current));
    OpenFirst();
    EXPECT_EQ(PlayGlobals.EntryOpen.load(), 1);
    // The local path is dropped, which moves the station from second line to first entry: index 1
    // of 1.
    EXPECT_EQ(Playback.CurrentIndex.load(), 1u);
    EXPECT_EQ(Playback.EntryCount.load(), 1u);
    ObtainPlaylistLock();
    ASSERT_EQ(CountEntries(*list_), 1u);
    EXPECT_EQ(list_->entries[0]->path, live);
    ReleasePlaylistLock();
    EXPECT_EQ(PlayGlobals.TagState.load(), 5);
}

TEST_F(StreamEntryTest, AnUnknownBodyIsUnsupported)
{
    LoopbackServer server([&](ServerConnection &c) {
        if (c.ReadRequest().empty())
            return;
        (void)c.Send("HTTP/1.0 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: 100\r\n\r\n" + std::string(100, 'v'));
    });
    AddEntry(server.Url("video"));
    ASSERT_TRUE(StartPlayTask(Config.Current));
    OpenFirst();
    EXPECT_EQ(PlayGlobals.EntryOpen.load(), 0);
    EXPECT_EQ(GetTrackError(PlayTrackInfo), TrackError::Unsupported);
    // For a refused body the status text is the content type just as the server sent it.
    EXPECT_EQ(StreamErrorStatus(), "video/mp4");
    EXPECT_EQ(gStream.task.load(), nullptr);
}

} // namespace
