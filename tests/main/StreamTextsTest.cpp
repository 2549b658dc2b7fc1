// What the main program gives the stream layer at start-up: the titles of
// the stream reach the title line and ask for publishing; the configured
// record path reaches the recordings.
#include "player/main/StreamTexts.h"

#include "platform/exec/Exec.h"
#include "player/main/Config.h"
#include "player/core/MainRequests.h"
#include "player/core/Semaphores.h"
#include "player/main/TrackInfoTexts.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayTask.h"
#include "player/playback/StreamSupportInternal.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class StreamTextsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetStreamState();
        ResetTrackTexts();
        requestBit_ = exec::AllocSignal(-1);
        ASSERT_GE(requestBit_, 0);
        SetMainRequestTarget(exec::FindTask(nullptr), 1u << requestBit_);
        (void)TakeMainRequests();
    }
    void TearDown() override
    {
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
    EXPECT_EQ(TakeMainRequests(), 1u << kRequestStreamInfo);
}

TEST_F(StreamTextsTest, StartUpGivesTheLayerTheRecordPath)
{
    const std::string saved = Config.Texts.RecPath;
    Config.Texts.RecPath = "RAM:Radio";
    InstallStreamTexts();
    {
        std::lock_guard hold(gStream.textLock);
        EXPECT_EQ(gStream.recordPath, "RAM:Radio");
    }
    Config.Texts.RecPath = saved;
}

TEST_F(StreamTextsTest, AFailedStationMarksItsEntryWithTheServersStatusLine)
{
    ASSERT_TRUE(CreatePlaylistLock());
    std::unique_ptr<Playlist> list = NewEntryList();
    EntryPtr entry = NewEntry();
    SetEntryInfo(*entry, "http://127.0.0.1:1/gone", nullptr, 0);
    (void)AppendEntry(*list, std::move(entry));
    Playback.List = list.get();
    Playback.EntryCount = 1;
    Playback.CurrentIndex = 1;
    PlayGlobals.EntryOpen = 0;
    PlayGlobals.StreamKind = 1;
    SetStreamBufferLevel(4);
    ClearTrackError(PlayTrackInfo);
    (void)SetTrackError(PlayTrackInfo, TrackError::StreamFailed);
    SetStreamError("HTTP/1.0 404 Not Found", "no such station");
    UpdateTrackInfoTexts();
    EXPECT_EQ(list->entries[0]->errorText.rfind("[HTTP/1.0 404 Not Found] ", 0), 0u) << list->entries[0]->errorText;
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
