/*
 * Checks the texts made from a track's record, its tags, stream errors and the play state. The
 * first tests call the formatting functions with tables of values; the PlaybackRun tests go
 * through the shared globals Playback, PlayGlobals and TrackTexts, either set by hand or filled by
 * a running play task. A title goes from SetDisplayTitle to PublishTitle or PublishStreamTitle,
 * and its arrival is seen in the ENV: file and in the window spy. ClearPublishedTitle takes it
 * back, after which the same title can be published again.
 */
#include "PlaybackTestSupport.h"

#include "player/core/StreamSupport.h"
#include "player/reaction/MainWindow.h"
#include "support/VirtualClock.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

using playbacktest::PlaybackRun;

TEST(TrackInfoTexts, FieldFormats)
{
    char text[kFieldSize];
    // The rate is rounded to a tenth of a kHz, not cut: 22050 gives 22.1, while 11025 gives 11.0.
    const struct {
        uint32_t rate;
        const char *want;
    } rates[] = {{44100, "44.1 kHz"}, {22050, "22.1 kHz"}, {11025, "11.0 kHz"}, {48000, "48.0 kHz"},
                 {8000, "8.0 kHz"},   {176400, "176.4 kHz"}, {192000, "192.0 kHz"}};
    for (const auto &c : rates) {
        FormatFrequencyText(c.rate, text, sizeof text);
        EXPECT_STREQ(text, c.want) << c.rate;
    }
    // The number fills three places from the left, so 64 is followed by two blanks. Four digits
    // and more would not fit and are shown in whole hundreds with an H: 1411 / 100 gives 14H.
    // Modules use two places from the right and a T.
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
    // The unit changes only above the limit, not at it: 1048576 bytes are still 1024.0 KB and one
    // byte more is 1.0 MB. The sum 2621440 is 2.5 times 1048576.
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
    // Artist and title are each cut to 60 characters before they are joined, so a long artist
    // cannot push the title out.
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
        // The old title shows which cases leave the line alone: with both tags empty or blank
        // nothing is built and it stays.
        SetDisplayTitle("unchanged");
        BuildTitleText(nullptr);
        EXPECT_EQ(DisplayTitle(), c.want) << c.artist << "|" << c.title;
    }
    // The tags and the title are shared by the whole process and would otherwise reach the next
    // test.
    ClearTrackTags(PlayTrackTags);
    ClearDisplayTitle();
}

TEST(TrackInfoTexts, StreamErrorMessages)
{
    const std::string longStatus(600, 's');
    // Level 1 gives the prebuffering message whatever the code, and levels 0 and 2 give none. At
    // levels 3 and 4 the code chooses the text. In the level 4 rows a status is added in brackets
    // to an unsupported format, but takes the place of "No connection!", and that is the row that
    // asks for the entry to be marked.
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
        // The mark is passed by reference, so it starts as false in each round and cannot carry
        // over from the row before.
        bool mark = false;
        EXPECT_EQ(StreamErrorMessage(c.level, c.code, c.status, mark), c.want) << c.level << " " << c.status;
        EXPECT_EQ(mark, c.mark) << c.level << " " << c.status;
    }
    bool mark = false;
    // Uncut, the message would have 26 + 2 + 600 + 1 = 629 characters; it ends at 511.
    EXPECT_EQ(StreamErrorMessage(4, TrackError::Unsupported, longStatus, mark).size(), 511u);
}

// The fields and information texts of an open track come from its record
// and the open's format texts alone.
TEST(TrackInfoTexts, FieldsOfAnOpenTrackFromItsRecord)
{
    OpenFormatTexts format;
    std::snprintf(format.FormatText, sizeof format.FormatText, "MPEG 1 Layer III");
    std::snprintf(format.LayerText, sizeof format.LayerText, "LayerII");
    const struct {
        const char *name;
        // A size of 0x7fffffff stands for an unknown one: the size becomes "-" and the play time
        // "--:--", although that row has a length of 1000 ms. A stream is treated the same way
        // whatever size its record holds.
        uint32_t size, lengthMs, rate;
        uint16_t kbps, channels;
        // The mode matters with two channels, where 1 gives J-Stereo and 0 Stereo; the row with
        // one channel is Mono. Emphasis 2 has no name and is shown as "unknown".
        uint8_t mode, crc, emphasis;
        bool stream, module, skinned;
        // 60000 seconds are 1000 minutes. The skinned display has room for three digits and stops
        // at 999:99, while the system style shows 1000:00.
        uint32_t timeSeconds;
        // The play time comes from the record's length, not from timeSeconds: 60000000 ms are 16
        // hours and 40 minutes, and the hours appear only when there are some.
        const char *time, *frequency, *bitrate, *sizeText, *playTime, *bitrateInfo, *rateMode, *crcText,
            *emphasisText;
        uint16_t sizeMissing, stereo;
    } cases[] = {
        {"file", 3 * 1048576, 185000, 44100, 128, 2, 1, 1, 1, false, false, false, 0, "000:00", "44.1 kHz",
         "128 kbps", "3.0 MB", "03:05", "128 kbps", "44100 Hz J-Stereo", "Yes", "50/15 \xC2\xB5s", 0, 1},
        {"stream", 5000, 0, 22050, 64, 1, 3, 0, 0, true, false, false, 0, "000:00", "22.1 kHz", "64  kbps", "-",
         "--:--", "64 kbps", "22050 Hz Mono", "No", "none", 1, 0},
        {"no size", 0x7fffffff, 1000, 48000, 1411, 2, 0, 0, 3, false, false, false, 0, "000:00", "48.0 kHz",
         "14H kbps", "-", "--:--", "1411 kbps", "48000 Hz Stereo", "No", "CCITT j.17", 1, 1},
        {"module, skinned, remaining time", 900, 60000 * 1000u, 44100, 8, 2, 0, 0, 2, false, true, true, 60000,
         "999:99", "44.1 kHz", " 8T", "900 Bytes", "16:40:00", "8", "44100 Hz Stereo", "No", "unknown", 0, 1},
        {"system style, long", 900, 0, 44100, 8, 2, 0, 0, 0, false, false, false, 60000, "1000:00", "44.1 kHz",
         "8   kbps", "900 Bytes", "00:00", "8 kbps", "44100 Hz Stereo", "No", "none", 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TrackInfo info;
        info.size = c.size;
        info.length = c.lengthMs;
        info.rate = c.rate;
        info.bitrate = c.kbps;
        info.channels = c.channels;
        info.mode = c.mode;
        info.crc = c.crc;
        info.emphasis = c.emphasis;
        const TrackFieldTexts t = FormatTrackFields(info, format, c.stream, c.module, c.timeSeconds, c.skinned);
        auto info_ = [&t](InfoText which) { return std::string(t.Info.texts[static_cast<std::size_t>(which)].data()); };
        EXPECT_STREQ(t.Time, c.time);
        EXPECT_STREQ(t.Frequency, c.frequency);
        EXPECT_STREQ(t.Bitrate, c.bitrate);
        EXPECT_STREQ(t.Layer, "LayerII");
        EXPECT_EQ(info_(InfoText::Format), "MPEG 1 Layer III");
        EXPECT_EQ(info_(InfoText::Size), c.sizeText);
        EXPECT_EQ(info_(InfoText::PlayTime), c.playTime);
        EXPECT_EQ(info_(InfoText::Bitrate), c.bitrateInfo);
        EXPECT_EQ(info_(InfoText::RateMode), c.rateMode);
        EXPECT_EQ(info_(InfoText::Crc), c.crcText);
        EXPECT_EQ(info_(InfoText::Emphasis), c.emphasisText);
        // Nothing in the record tells the buffer's level, so this text has to come back empty.
        EXPECT_EQ(info_(InfoText::Buffer), "");
        EXPECT_EQ(t.Info.sizeMissing, c.sizeMissing);
        EXPECT_EQ(t.Stereo, c.stereo);
    }
}

TEST(TrackInfoTexts, TitleLinesKeepTheirLimits)
{
    EXPECT_EQ(TimedTitleLine("song", true, 185000), "song (03:05)");
    EXPECT_EQ(TimedTitleLine("song", false, 185000), "song");
    const std::string longName(1100, 'n');
    // The limit holds for the whole line: a name that fills it leaves no room for the time, which
    // is dropped.
    EXPECT_EQ(TimedTitleLine(longName, true, 185000), std::string(kTitleSize - 1, 'n'));
    EXPECT_EQ(PlayingScreenTitle("Radio One"), " Tarnvale v3.35 playing Radio One");
    // The lead text has 24 characters, so 975 of the name remain in a title of 999.
    EXPECT_EQ(PlayingScreenTitle(longName), " Tarnvale v3.35 playing " + std::string(999 - 24, 'n'));
}

TEST(TrackInfoTexts, SkinnedListScrollsToTheCurrentEntry)
{
    // With 10 rows, entry 30 gives 30 - 5 - 1 = 24. Entry 98 would give 92, but the last full page
    // starts at 100 - 10 = 90, and entry 3 would give -3, which becomes 0.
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
    // The percent sign, the quotes and the UTF-8 bytes must arrive unchanged, so the title may not
    // be used as a format or be quoted anew.
    const std::string title = "Caf\xC3\xA9 %s \"quoted\"";
    SetDisplayTitle(title);
    PublishTitle();
    EXPECT_EQ(testsupport::ReadFile(file), title);
    // With the file gone, a second write of the same title would bring it back and be seen.
    std::filesystem::remove(file);
    PublishTitle(); // the same title: nothing happens
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(WindowSpy.Notifications, 1);
    EXPECT_EQ(WindowSpy.NotifyTitle, "Tarnvale: Now playing");
    EXPECT_EQ(WindowSpy.NotifyText, title);

    // This call is again ignored as a repeat. Once ClearPublishedTitle has emptied the remembered
    // title, the next one counts as new and raises the notifications from 1 to 2.
    PublishTitle();
    ClearPublishedTitle();
    EXPECT_STREQ(TrackTexts.PublishedTitle, "");
    PublishTitle();
    EXPECT_EQ(WindowSpy.Notifications, 2);
    EXPECT_EQ(testsupport::ReadFile(file), title);
    ClearPublishedTitle();
    EXPECT_FALSE(std::filesystem::exists(file));
}

// The station's title request can come after STOP has cleared the title:
// a stopped station must not publish its title again.
TEST_F(PlaybackRun, AStationsTitleRequestAfterStopPublishesNothing)
{
    const std::string file = dos::ResolvePath("ENV:Tarnvale.title");
    ASSERT_FALSE(file.empty());
    PlayGlobals.StreamKind = 1;
    PlayGlobals.TrackAtEnd = 0;
    Playback.PlayState = kPlayPlaying;
    SetDisplayTitle("Second Song");
    PublishStreamTitle();
    EXPECT_EQ(testsupport::ReadFile(file), "Second Song");
    EXPECT_EQ(WindowSpy.Notifications, 1);

    // The display title is still "Second Song" and no longer equals the published one, so the
    // comparison of titles would not hold a late request back; the play state has to.
    Playback.PlayState = kPlayStopped;
    ClearPublishedTitle();
    PublishStreamTitle();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(WindowSpy.Notifications, 1);
    PlayGlobals.StreamKind = 0;
}

// A station that changes its title four times a second gives one
// notification every five seconds at most, and the held-back one carries
// the newest title; ENV: follows every title.
TEST_F(PlaybackRun, AStationsNotificationsArePacedAndTheLastTitleWins)
{
    // Time moves only when the test advances it, so the counts below do not depend on the speed of
    // the machine.
    testsupport::UseVirtualClock({1000, 0});
    const std::string file = dos::ResolvePath("ENV:Tarnvale.title");
    PlayGlobals.StreamKind = 1;
    PlayGlobals.TrackAtEnd = 0;
    Playback.PlayState = kPlayPlaying;
    // Song i is published at i * 0.25 seconds, which puts Song 20 exactly at the five second mark
    // and Song 39 at 9.75.
    for (int i = 0; i < 40; ++i) {
        SetDisplayTitle("Song " + std::to_string(i));
        PublishStreamTitle();
        EXPECT_EQ(testsupport::ReadFile(file), "Song " + std::to_string(i));
        testsupport::AdvanceVirtualClock(std::chrono::milliseconds(250));
    }
    // Ten seconds: the first title at once, then one at 5 s.
    EXPECT_EQ(WindowSpy.Notifications, 2);
    EXPECT_EQ(WindowSpy.NotifyText, "Song 20");
    // The last step brings the clock to ten seconds, five after Song 20 was shown, so the title
    // held back since then is due.
    EXPECT_TRUE(StationNotificationDue());
    // The last title goes out on the next beat once its time has come.
    PublishStreamTitle();
    EXPECT_EQ(WindowSpy.Notifications, 3);
    EXPECT_EQ(WindowSpy.NotifyText, "Song 39");
    EXPECT_FALSE(StationNotificationDue());

    // A stopped station's held-back title is not shown afterwards.
    SetDisplayTitle("After Stop");
    PublishStreamTitle();
    Playback.PlayState = kPlayStopped;
    ClearPublishedTitle();
    // Six seconds are more than the pause, so by time alone the title would be due; the stop must
    // have dropped it.
    testsupport::AdvanceVirtualClock(std::chrono::seconds(6));
    EXPECT_FALSE(StationNotificationDue());
    EXPECT_EQ(WindowSpy.Notifications, 3);
    // The real clock is put back for the tests that follow.
    testsupport::UseRealClock();
    PlayGlobals.StreamKind = 0;
}

TEST_F(PlaybackRun, TextsAfterAnOpen)
{
    // The 100 frames beyond three seconds show that the length is cut to whole seconds.
    AddWav("first.wav", 22050, 1, 22050 * 3 + 100);
    Playback.CurrentIndex = 1;
    // The system-style main window shows the screen title.
    ASSERT_TRUE(gui::GuiInit());
    // The window must exist before the entry is loaded, since the load is what gives it its screen
    // title.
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
    // The open also writes what it learned back to the list entry: the length in seconds and the
    // scanned mark.
    EXPECT_EQ(list_->entries[0]->length, 3u);
    EXPECT_EQ(list_->entries[0]->scanned, 1);
    SendPlayCommand(PlayCommandCode::Close, 0);
    // The task replies before it acts.
    EXPECT_TRUE(testsupport::Eventually([] { return CurrentEntryPath().empty(); }));
}

// A URL's entry is told a stream once, when its name is stored; what the
// open learns of the stream's content leaves that alone.
TEST_F(PlaybackRun, AnOpenedStreamKeepsItsEntrysKind)
{
    AddEntry("http://radio.example/live");
    AddEntry(dir_ / "local.mp3");
    ASSERT_EQ(list_->entries[0]->streamKind, 1);
    ASSERT_EQ(list_->entries[1]->streamKind, 0);
    Playback.CurrentIndex = 1;
    // No play task runs here; the flag is set by hand so that UpdateTrackInfoTexts treats the
    // first entry as open.
    PlayGlobals.EntryOpen = 1;
    // The two kinds have different values, so copying the kind into the entry would change its 1
    // in at least one of the rounds.
    for (const StreamContentKind content : {StreamContentKind::Mpeg, StreamContentKind::None}) {
        SCOPED_TRACE(static_cast<int>(content));
        PlayGlobals.StreamKind = static_cast<uint32_t>(content);
        UpdateTrackInfoTexts();
        EXPECT_EQ(list_->entries[0]->streamKind, 1);
        EXPECT_EQ(list_->entries[1]->streamKind, 0);
    }
    PlayGlobals.EntryOpen = 0;
    PlayGlobals.StreamKind = 0;
    Playback.CurrentIndex = 0;
}

TEST_F(PlaybackRun, FailedOpenShowsItsMessage)
{
    // The file is never created, so the entry can be added to the list but not opened.
    AddEntry(dir_ / "missing.wav");
    Playback.CurrentIndex = 1;
    ASSERT_TRUE(StartPlayTask(Config.Current));
    (void)LoadCurrentEntry();
    EXPECT_EQ(PlayGlobals.EntryOpen, 0);
    // The failure text takes the place of the title, and the player stays stopped.
    EXPECT_STREQ(TrackTexts.MainTitleText, "Can't open file!");
    EXPECT_EQ(Playback.PlayState, 0u);
}

} // namespace
