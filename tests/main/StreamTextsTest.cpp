// What the main program gives the stream layer at start-up: the titles of
// the stream reach the title line and ask for publishing; the configured
// record path reaches the recordings.
#include "player/main/state/StreamTexts.h"

#include "platform/dos/Dos.h"
#include "platform/dos/DosTestEnv.h"
#include "platform/exec/ExecTasks.h"
#include "player/main/state/Config.h"
#include "player/core/MainRequests.h"
#include "player/core/Semaphores.h"
#include "player/main/state/TrackInfoTexts.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayTask.h"
#include "player/playback/StreamSupportInternal.h"

#include "player/playback/NetworkStream.h"
#include "support/LoopbackServer.h"
#include "support/PlaybackRecords.h"
#include "support/TestSupport.h"
#include "tests/support/StateRecords.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The stream state and the track texts belong to the whole process, so each test resets them
// before and after. The test's own task takes the main process's place as the receiver of
// requests, which lets a test read back what the stream layer asked for.
class StreamTextsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetStreamState();
        ResetTrackTexts();
        requestBit_ = exec::AllocSignal(-1);
        ASSERT_GE(requestBit_, 0);
        // The mask is built by shifting with the signal number, so a failed allocation (-1) must
        // have ended the set-up before this point. Taking the requests once afterwards drops
        // whatever was still pending, and a test can then compare the whole mask.
        SetMainRequestTarget(exec::FindTask(nullptr), 1u << requestBit_);
        (void)TakeMainRequests();
    }
    void TearDown() override
    {
        // The target goes first: once the signal is freed, no request may still raise it.
        SetMainRequestTarget(nullptr, 0);
        exec::FreeSignal(requestBit_);
        ResetStreamState();
        ResetTrackTexts();
    }
    int requestBit_ = -1;
};

TEST_F(StreamTextsTest, ATitleBecomesTheTitleLineAndIsPublishedByTheMainProcess)
{
    SetDisplayTitle("live");
    ShowStreamTitle("Artist - Song");
    EXPECT_EQ(DisplayTitle(), "Artist - Song");
    // Comparing the whole mask, not one bit, also shows that the title raised no other request.
    EXPECT_EQ(TakeMainRequests(), 1u << kRequestStreamInfo);
}

TEST_F(StreamTextsTest, StartUpGivesTheLayerTheRecordPath)
{
    // RAM: outlives the process: this one's is a folder of the test's own.
    dostest::DosTestEnv dos;
    const std::string saved = Config.Texts.RecPath;
    Config.Texts.RecPath = "RAM:Radio";
    InstallStreamTexts();
    {
        // The layer's copy of the path is read under its text lock; the block gives the lock back
        // before the stream calls further down.
        std::lock_guard hold(gStream.textLock);
        EXPECT_EQ(gStream.recordPath, "RAM:Radio");
    }

    // A recording of a station then lands in that drawer, named as the
    // settings name it.
    const std::string &fixtures = testsupport::StreamFixtureDir();
    ASSERT_FALSE(fixtures.empty()) << "fixture tools failed";
    const std::string mp3 = testsupport::ReadFile(fixtures + "/tone.mp3");
    const std::filesystem::path drawer = dos::ResolvePath("RAM:Radio");
    ASSERT_FALSE(drawer.empty());
    // Leftovers of an earlier run would spoil the count of exactly one file below.
    std::filesystem::remove_all(drawer);
    ASSERT_TRUE(std::filesystem::create_directory(drawer));
    // The setting is put back before the stream opens, so the recording can reach RAM:Radio only
    // through the path handed over by InstallStreamTexts.
    Config.Texts.RecPath = saved;
    TrackInfo info{};
    info.rate = 44100;
    info.layer = 3;
    info.channels = 2;
    info.bitrate = 128;
    SetStreamTrackInfo(&info);
    testsupport::LoopbackServer station([&](testsupport::ServerConnection &c) {
        if (c.ReadRequest().empty())
            return;
        // The connection stays open after the body, so the station does not end the stream while
        // the test is still switching the recording off.
        if (c.Send("ICY 200 OK\r\ncontent-type: audio/mpeg\r\nicy-br: 64\r\n\r\n" + mp3))
            c.WaitForClose();
    });
    StreamHandle *h = StreamOpen(station.Url("live").c_str(), nullptr, kStreamModeRead, 1, 0);
    ASSERT_NE(h, nullptr) << StreamErrorStatus();
    Recording = 1;
    std::vector<char> buffer(4096);
    std::size_t got = 0;
    // Reads that bring nothing cost one millisecond each and are limited to 20000, so a silent
    // station ends the loop after some twenty seconds instead of hanging it.
    for (int idle = 0; got < mp3.size() / 2 && idle < 20000;) {
        const int64_t n = StreamRead(h, buffer.data(), static_cast<int64_t>(buffer.size()));
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else {
            ++idle;
            std::this_thread::sleep_for(1ms);
        }
    }
    EXPECT_EQ(RecordingActive.load(), 1);
    // The switch takes effect inside StreamRead, so one more read has to follow before the
    // recording counts as ended and its file is looked at.
    Recording = 0;
    (void)StreamRead(h, buffer.data(), 16);
    EXPECT_EQ(RecordingActive.load(), 0);
    StreamClose(h);
    // The layer was given the address of a local, which must be withdrawn before info goes out of
    // scope.
    SetStreamTrackInfo(nullptr);

    std::vector<std::filesystem::path> files;
    for (const auto &e : std::filesystem::directory_iterator(drawer))
        files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u) << "no recording in the drawer the settings name";
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the rest of the name is left open.
    EXPECT_EQ(files[0].filename().string().rfind("Stream-", 0), 0u) << files[0];
    EXPECT_GT(std::filesystem::file_size(files[0]), 0u);
    std::filesystem::remove_all(drawer);
}

TEST_F(StreamTextsTest, AFailedStationMarksItsEntryWithTheServersStatusLine)
{
    ASSERT_TRUE(CreatePlaylistLock());
    std::unique_ptr<Playlist> list = NewEntryList();
    EntryPtr entry = NewEntry();
    SetEntryInfo(*entry, "http://127.0.0.1:1/gone", nullptr, 0);
    (void)AppendEntry(*list, std::move(entry));
    // Playback only borrows the list. The unique_ptr keeps ownership, so the pointer is cleared at
    // the end before the list is destroyed.
    Playback.List = list.get();
    Playback.EntryCount = 1;
    // The index counts from 1: this is entries[0], whose text is checked below.
    Playback.CurrentIndex = 1;
    PlayGlobals.EntryOpen = 0;
    PlayGlobals.StreamKind = 1;
    SetStreamBufferLevel(4);
    ClearTrackError(PlayTrackInfo);
    (void)SetTrackError(PlayTrackInfo, TrackError::StreamFailed);
    SetStreamError("HTTP/1.0 404 Not Found", "no such station");
    UpdateTrackInfoTexts();
    EXPECT_EQ(EntryErrorText(*list->entries[0]).rfind("[HTTP/1.0 404 Not Found] ", 0), 0u)
        << EntryErrorText(*list->entries[0]);
    // The comment tag gets the bare status line, while the entry's text carries it in brackets in
    // front.
    EXPECT_EQ(TagText(PlayTrackTags, TagField::Comment), "HTTP/1.0 404 Not Found");
    ClearTrackError(PlayTrackInfo);
    ClearTrackTags(PlayTrackTags);
    PlayGlobals.StreamKind = 0;
    Playback.List = nullptr;
    Playback.EntryCount = 0;
    Playback.CurrentIndex = 0;
    FreePlaylistLock();
}

} // namespace
