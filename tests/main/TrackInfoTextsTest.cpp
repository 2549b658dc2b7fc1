#include "PlaybackTestSupport.h"

#include "player/reaction/MainWindow.h"

#include <cstring>
#include <filesystem>

namespace {

using playbacktest::PlaybackRun;

TEST(TrackInfoTexts, FieldFormats)
{
    char text[kFieldSize];
    const struct {
        uint32_t rate;
        const char *want;
    } rates[] = {{44100, "44.1 kHz"}, {22050, "22.1 kHz"}, {11025, "11.0 kHz"}, {48000, "48.0 kHz"},
                 {8000, "8.0 kHz"},   {176400, "176.4 kHz"}, {192000, "192.0 kHz"}};
    for (const auto &c : rates) {
        FormatFrequencyText(c.rate, text, sizeof text);
        EXPECT_STREQ(text, c.want) << c.rate;
    }
    const struct {
        uint32_t kbps;
        bool module;
        const char *want;
    } bitrates[] = {{128, false, "128 kbps"}, {64, false, "64  kbps"}, {1411, false, "14H kbps"},
                    {12000, false, "120H kbps"}, {8, true, " 8T"}, {32, true, "32T"}};
    for (const auto &c : bitrates) {
        FormatBitrateText(c.kbps, c.module, text, sizeof text);
        EXPECT_STREQ(text, c.want) << c.kbps;
    }
    const struct {
        uint32_t size;
        const char *want;
    } sizes[] = {{1024, "1024 Bytes"}, {1025, "1.0 KB"}, {1048576, "1024.0 KB"}, {1048577, "1.0 MB"},
                 {1572864 + 1048576, "2.5 MB"}, {0, "0 Bytes"}};
    for (const auto &c : sizes) {
        char size[32];
        FormatSizeText(c.size, size, sizeof size);
        EXPECT_STREQ(size, c.want) << c.size;
    }
}

TEST(TrackInfoTexts, StreamTitleFromTags)
{
    const std::string longArtist(70, 'a');
    const std::string longTitle(80, 't');
    const struct {
        const char *artist;
        const char *title;
        std::string want;
    } cases[] = {
        {"Artist", "Title", "Artist - Title"},
        {"", "Only title", "Only title"},
        {" ", "Title", "Title"},
        {"Artist", "", "Artist"},
        {longArtist.c_str(), longTitle.c_str(), std::string(60, 'a') + " - " + std::string(60, 't')},
        {"", "", "unchanged"},
        {" ", " ", "unchanged"},
    };
    for (const auto &c : cases) {
        ClearTrackTags(PlayTrackTags);
        SetTagText(PlayTrackTags, TagField::Artist, c.artist);
        SetTagText(PlayTrackTags, TagField::Title, c.title);
        SetDisplayTitle("unchanged");
        BuildTitleText(nullptr);
        EXPECT_EQ(DisplayTitle(), c.want) << c.artist << "|" << c.title;
    }
    ClearTrackTags(PlayTrackTags);
    ClearDisplayTitle();
}

TEST(TrackInfoTexts, StreamErrorMessages)
{
    const std::string longStatus(600, 's');
    const struct {
        uint32_t level;
        TrackError code;
        std::string status;
        std::string want;
        bool mark;
    } cases[] = {
        {1, TrackError::Unsupported, "x", "Timeout while prebuffering!", false},
        {2, TrackError::ConnectTimeout, "", "", false},
        {0, TrackError::NoConnection, "", "", false},
        {3, TrackError::ConnectTimeout, "HTTP/1.0 404", "Timeout while connecting!", false},
        {4, TrackError::Unsupported, "audio/x-foo", "Unsupported stream format! (audio/x-foo)", false},
        {4, TrackError::NoConnection, "HTTP/1.1 403 Forbidden", "HTTP/1.1 403 Forbidden", true},
        {4, TrackError::ConnectTimeout, "", "Timeout while connecting!", false},
        {3, TrackError::Unsupported, "", "Unsupported stream format!", false},
        {4, TrackError::NoConnection, "", "No connection!", false},
        {4, TrackError::StreamFailed, "", "", false},
    };
    for (const auto &c : cases) {
        bool mark = false;
        EXPECT_EQ(StreamErrorMessage(c.level, c.code, c.status, mark), c.want) << c.level << " " << c.status;
        EXPECT_EQ(mark, c.mark) << c.level << " " << c.status;
    }
    bool mark = false;
    EXPECT_EQ(StreamErrorMessage(4, TrackError::Unsupported, longStatus, mark).size(), 511u);
}

TEST(TrackInfoTexts, SkinnedListScrollsToTheCurrentEntry)
{
    const struct {
        int32_t current, top, rows, count, want;
    } cases[] = {
        {5, 0, 10, 100, 0},    // visible: unchanged
        {30, 0, 10, 100, 24},  // below: cur - v/2 - 1
        {98, 0, 10, 100, 90},  // below, near the end: at most count - v
        {3, 50, 10, 100, 0},   // above: at least 0
        {40, 50, 10, 100, 34}, // above
    };
    for (const auto &c : cases)
        EXPECT_EQ(SkinPlaylistTopFor(c.current, c.top, c.rows, c.count), c.want) << c.current << " " << c.top;
}

TEST_F(PlaybackRun, PublishTitleOnceAndAgainAfterClearing)
{
    const std::string file = dos::ResolvePath("ENV:Tarnvale.title");
    ASSERT_FALSE(file.empty());
    const std::string title = "Caf\xC3\xA9 %s \"quoted\"";
    SetDisplayTitle(title);
    PublishTitle();
    EXPECT_EQ(testsupport::ReadFile(file), title);
    std::filesystem::remove(file);
    PublishTitle(); // the same title: nothing happens
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(WindowSpy.Notifications, 1);
    EXPECT_EQ(WindowSpy.NotifyTitle, "Tarnvale: Now playing");
    EXPECT_EQ(WindowSpy.NotifyText, title);

    PublishTitle();
    ClearPublishedTitle();
    EXPECT_STREQ(TrackTexts.PublishedTitle, "");
    PublishTitle();
    EXPECT_EQ(WindowSpy.Notifications, 2);
    EXPECT_EQ(testsupport::ReadFile(file), title);
    ClearPublishedTitle();
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(PlaybackRun, TextsAfterAnOpen)
{
    AddWav("first.wav", 22050, 1, 22050 * 3 + 100);
    Playback.CurrentIndex = 1;
    // The system-style main window shows the screen title.
    ASSERT_TRUE(gui::GuiInit());
    CreateMainWindow(nullptr, nullptr);
    ASSERT_NE(MainWindow(), nullptr);
    ASSERT_TRUE(StartPlayTask(Config.Current));
    (void)LoadCurrentEntry();
    ASSERT_TRUE(PlayGlobals.EntryOpen);
    EXPECT_EQ(DisplayTitle(), "first.wav (00:03)");
    EXPECT_EQ(TrackTexts.TrackLengthSeconds, 3u);
    EXPECT_STREQ(TrackTexts.FrequencyText, "22.1 kHz");
    EXPECT_EQ(TrackTexts.StereoDisplay, 0);
    EXPECT_STREQ(TrackTexts.Info.texts[static_cast<size_t>(InfoText::RateMode)].data(), "22050 Hz Mono");
    EXPECT_STREQ(TrackTexts.MainTitleText, "first.wav (00:03)");
    EXPECT_EQ(reaction::GetAttr(reaction::WA_ScreenTitle, MainWin.object)->text,
              " Tarnvale v3.35 playing first.wav (00:03)");
    CloseMainWindow();
    gui::GuiQuit();
    EXPECT_EQ(CurrentEntryPath(), list_->entries[0]->path);
    EXPECT_EQ(list_->entries[0]->length, 3u);
    EXPECT_EQ(list_->entries[0]->scanned, 1);
    SendPlayCommand(PlayCommandCode::Close, 0);
    // The task replies before it acts.
    EXPECT_TRUE(testsupport::Eventually([] { return CurrentEntryPath().empty(); }));
}

TEST_F(PlaybackRun, FailedOpenShowsItsMessage)
{
    AddEntry(dir_ / "missing.wav");
    Playback.CurrentIndex = 1;
    ASSERT_TRUE(StartPlayTask(Config.Current));
    (void)LoadCurrentEntry();
    EXPECT_EQ(PlayGlobals.EntryOpen, 0);
    EXPECT_STREQ(TrackTexts.MainTitleText, "Can't open file!");
    EXPECT_EQ(Playback.PlayState, 0u);
}

} // namespace
