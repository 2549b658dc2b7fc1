// The file-information window while a loopback station plays through the
// real play task: the connected server's address, "Buffer" in the first row and the
// stream's coding in the others, filled by the track-change code; and, with
// the draw task running, the live rows as the station's title changes.
#include "player/reaction/InfoWindow.h"

#include "main/PlaybackTestSupport.h"
#include "player/decoders/SpectrumAnalysis.h"
#include "player/main/tasks/DrawTask.h"
#include "player/main/state/StreamTexts.h"
#include "player/playback/NetworkStream.h"
#include "platform/gui/GuiInternal.h"
#include "platform/reaction/ReactionInternal.h"
#include "support/LoopbackServer.h"
#include "support/TaskRecords.h"
#include "support/PlatformSeams.h"
#include "ListWindowFixture.h"

#include <cstdlib>
#include <memory>
#include <set>

namespace {

using namespace reaction;
using namespace std::chrono_literals;
using testsupport::LoopbackServer;
using testsupport::ServerConnection;

class InfoWindowStreamTest : public playbacktest::PlaybackRun {
protected:
    void SetUp() override
    {
        PlaybackRun::SetUp();
        ASSERT_TRUE(gui::GuiInit());
        testsupport::ResetToolkit();
        ASSERT_TRUE(CreateInfoLock());
        screen_ = gui::LockPubScreen({});
        Resources.Screen = screen_;
        Resources.WindowPort = exec::CreateMsgPort();
        ClearTrackTags(PlayTrackTags);
    }
    void TearDown() override
    {
        if (drawing_) {
            StopDrawTask();
            StopPlayTask();
            StopHttpStream();
            SetStreamTextHooks(nullptr, nullptr);
            SetStreamTitleHook(nullptr);
            SetDrawTaskRate(18);
            FreeAnalysisBuffers();
            FreeDisplayLock();
            FreeWindowLock();
        }
        StopPlayback(0);
        CloseInfoWindow();
        PlaybackRun::TearDown();
        exec::DeleteMsgPort(Resources.WindowPort);
        Resources.WindowPort = nullptr;
        gui::UnlockPubScreen(screen_);
        Resources.Screen = nullptr;
        FreeInfoLock();
        testsupport::ResetToolkit();
        gui::GuiQuit();
    }

    // A station sending 20 seconds of a 64 kbps tone with a metadata block
    // after every second of sound, block n titled "Song n": the first
    // `lead` seconds at once, the rest paced as a live station sends, a
    // second of sound a second. Its address.
    std::string StartStation(std::size_t lead)
    {
        constexpr std::size_t kInterval = 8000;
        std::vector<int16_t> samples(44100 * 20);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = int16_t((i * 113) & 0x1fff);
        const std::string wav = dir_ / "tone.wav", mp3 = dir_ / "tone.mp3";
        testsupport::WriteWav(wav, 44100, 1, samples);
        EXPECT_EQ(std::system(("lame --quiet -b 64 '" + wav + "' '" + mp3 + "'").c_str()), 0);
        const std::string audio = testsupport::ReadFile(mp3);
        // One second of sound and its block (the last part without one).
        std::vector<std::string> seconds;
        for (std::size_t at = 0; at < audio.size(); at += kInterval) {
            const std::string title = "StreamTitle='Song " + std::to_string(seconds.size() + 1) + "';";
            seconds.push_back(testsupport::InterleaveIcy(std::string_view(audio).substr(at, kInterval), kInterval,
                                                         [&title](std::size_t) { return title; }));
        }
        std::string head = "ICY 200 OK\r\nicy-name: Test Radio\r\nicy-genre: Tone\r\ncontent-type: audio/mpeg\r\n"
                           "icy-br: 64\r\nicy-metaint: " + std::to_string(kInterval) + "\r\n\r\n";
        for (std::size_t n = 0; n < std::min(lead, seconds.size()); ++n)
            head += seconds[n];
        server_ = std::make_unique<LoopbackServer>([head, seconds, lead](ServerConnection &c) {
            if (c.ReadRequest().empty() || !c.Send(head))
                return;
            for (std::size_t n = lead; n < seconds.size(); ++n)
                if (!c.Pause(1000) || !c.Send(seconds[n]))
                    return;
            c.WaitForClose();
        });
        return server_->Url("live");
    }
    void OpenAndPlay(const std::string &url)
    {
        AddEntry(url);
        Playback.CurrentIndex = 1;
        OpenInfoWindow(Resources.Screen, Resources.Catalog, false);
        ASSERT_NE(InfoWindow(), nullptr);
        ASSERT_TRUE(StartPlayTask(Config.Current));
        StartPlayback(true);
        ASSERT_EQ(PlayGlobals.EntryOpen.load(), 1u);
        EXPECT_NE(PlayGlobals.StreamKind.load(), 0u);
        EXPECT_EQ(Playback.PlayState.load(), 1u);
    }

    // A property row as the list gadget holds it, read under InfoLock, as
    // the draw task writes it.
    std::string Row(std::size_t i, int column)
    {
        ObtainInfoLock();
        std::string text;
        const auto *rows = reinterpret_cast<const exec::List *>(GetAttrNumber(LISTBROWSER_Labels, InfoWin.properties));
        std::size_t n = 0;
        if (rows)
            for (exec::Node *node : exec::Nodes(rows))
                if (n++ == i)
                    text = static_cast<ListBrowserNode *>(node)->columns[std::size_t(column)].text;
        ReleaseInfoLock();
        return text;
    }
    std::string Field(uint16_t id)
    {
        return GetAttr(STRINGA_TextVal, InfoWin.gadgets[id]).value_or(TagData()).text;
    }
    // The properties list's pixels in the window.
    std::vector<gui::Argb> ListPixels()
    {
        const int32_t left = int32_t(GetAttrNumber(GA_Left, InfoWin.properties));
        const int32_t top = int32_t(GetAttrNumber(GA_Top, InfoWin.properties));
        const int32_t width = int32_t(GetAttrNumber(GA_Width, InfoWin.properties));
        const int32_t height = int32_t(GetAttrNumber(GA_Height, InfoWin.properties));
        // The draw task redraws the list under InfoLock.
        ObtainInfoLock();
        std::vector<gui::Argb> pixels;
        for (int32_t y = top; y < top + height; ++y)
            for (int32_t x = left; x < left + width; ++x)
                pixels.push_back(gui::ReadPixelColour(gui::WindowRastPort(InfoWindow()), x, y));
        ReleaseInfoLock();
        return pixels;
    }

    gui::Screen *screen_ = nullptr;
    std::unique_ptr<LoopbackServer> server_;
    bool drawing_ = false; // the draw task and what it needs were set up
};

TEST_F(InfoWindowStreamTest, AStationsPropertiesShowWhileItPlays)
{
    const std::string url = StartStation(SIZE_MAX);
    OpenAndPlay(url);
    // The address of the server connected to, not the entry's URL.
    EXPECT_EQ(Field(kInfoPath), "http://127.0.0.1:" + std::to_string(server_->Port()));
    EXPECT_EQ(Row(0, 0), "Buffer ");
    EXPECT_EQ(Row(2, 1), "MPEG 1.0 Layer 3");
    EXPECT_EQ(Row(3, 1), "64 kbps");
    EXPECT_EQ(Row(4, 1).rfind("44100 Hz", 0), 0u);
    testsupport::KeepWindowPicture("InfoWindowStream.png", InfoWindow());
}

// The draw task keeps the first rows live while the station plays: the
// buffer's fill and the time played follow what the draw task shows, in
// the list gadget and on the window, while the station's title changes;
// the station's texts stay in their fields.
TEST_F(InfoWindowStreamTest, LiveRowsFollowTheStationAsItsTitleChanges)
{
    drawing_ = true;
    ASSERT_TRUE(CreateWindowLock());
    ASSERT_TRUE(CreateDisplayLock());
    ASSERT_TRUE(AllocateAnalysisBuffers(Playback.PlayBufFactor));
    InstallStreamTexts();
    SetDrawTaskRate(50);
    ForceTimeRedraw();
    ASSERT_TRUE(StartDrawTask());
    const std::string url = StartStation(5);
    OpenAndPlay(url);

    // Titles as they come, and times the draw task showed, each seen in the
    // row of the window.
    std::set<std::string> titles, lengths;
    std::vector<gui::Argb> firstPixels;
    EXPECT_TRUE(testsupport::Eventually(
        [&] {
            const std::string title = DisplayTitle();
            if (title.rfind("Song ", 0) == 0)
                titles.insert(title);
            const std::string length = Row(1, 1);
            if (length != "-" && length == DrawTaskTimeText() && lengths.insert(length).second &&
                lengths.size() == 1)
                firstPixels = ListPixels();
            return titles.size() >= 3 && lengths.size() >= 3;
        },
        60s))
        << titles.size() << " titles, " << lengths.size() << " times";
    EXPECT_EQ(Row(0, 0), "Buffer ");
    const std::string fill = Row(0, 1);
    EXPECT_TRUE(fill.size() >= 2 && fill.size() <= 4 && fill.back() == '%' &&
                fill.find_first_not_of("0123456789") == fill.size() - 1)
        << fill;
    EXPECT_EQ(Row(1, 0), "Length ");
    EXPECT_EQ(Row(2, 1), "MPEG 1.0 Layer 3");
    EXPECT_EQ(Row(3, 0), "Bitrate ");
    EXPECT_EQ(Row(3, 1), "64 kbps");
    EXPECT_EQ(Field(kInfoPath), "http://127.0.0.1:" + std::to_string(server_->Port()));
    EXPECT_EQ(Field(kInfoArtist), "Test Radio");
    EXPECT_EQ(Field(kInfoGenre), "Tone");
    EXPECT_NE(ListPixels(), firstPixels) << "the window shows the new rows";
    testsupport::KeepWindowPicture("InfoWindowStreamLive.png", InfoWindow());
}

} // namespace
