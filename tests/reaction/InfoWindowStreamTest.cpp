// The file-information window while a loopback station plays through the
// real play task: the stream's address, "Buffer" in the first row and the
// stream's coding in the others, filled by the track-change code.
#include "player/reaction/InfoWindow.h"

#include "main/PlaybackTestSupport.h"
#include "platform/gui/GuiInternal.h"
#include "platform/reaction/ReactionInternal.h"
#include "support/LoopbackServer.h"
#include "ListWindowFixture.h"

#include <cstdlib>

namespace {

using namespace reaction;
using testsupport::LoopbackServer;
using testsupport::ServerConnection;

class InfoWindowStreamTest : public playbacktest::PlaybackRun {
protected:
    void SetUp() override
    {
        PlaybackRun::SetUp();
        ASSERT_TRUE(gui::GuiInit());
        reaction::ResetToolkit();
        ASSERT_TRUE(CreateInfoLock());
        screen_ = gui::LockPubScreen({});
        Resources.Screen = screen_;
        Resources.WindowPort = exec::CreateMsgPort();
        ClearTrackTags(PlayTrackTags);
    }
    void TearDown() override
    {
        StopPlayback(0);
        CloseInfoWindow();
        PlaybackRun::TearDown();
        exec::DeleteMsgPort(Resources.WindowPort);
        Resources.WindowPort = nullptr;
        gui::UnlockPubScreen(screen_);
        Resources.Screen = nullptr;
        FreeInfoLock();
        reaction::ResetToolkit();
        gui::GuiQuit();
    }
    std::string Row(std::size_t i, int column)
    {
        std::size_t n = 0;
        for (exec::Node *node : exec::Nodes(&InfoWin.rows))
            if (n++ == i)
                return static_cast<ListBrowserNode *>(node)->columns[std::size_t(column)].text;
        return {};
    }
    gui::Screen *screen_ = nullptr;
};

TEST_F(InfoWindowStreamTest, AStationsPropertiesShowWhileItPlays)
{
    std::vector<int16_t> samples(44100 * 12);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = int16_t((i * 113) & 0x1fff);
    const std::string wav = dir_ / "tone.wav", mp3 = dir_ / "tone.mp3";
    testsupport::WriteWav(wav, 44100, 1, samples);
    ASSERT_EQ(std::system(("lame --quiet -b 64 '" + wav + "' '" + mp3 + "'").c_str()), 0);
    const std::string audio = testsupport::ReadFile(mp3);
    LoopbackServer server([&](ServerConnection &c) {
        if (c.ReadRequest().empty())
            return;
        const std::string head = "ICY 200 OK\r\nicy-name: Test Radio\r\ncontent-type: audio/mpeg\r\n"
                                 "icy-br: 64\r\nicy-metaint: 4000\r\n\r\n";
        if (c.Send(head + testsupport::InterleaveIcy(audio, 4000, [](std::size_t n) {
                return "StreamTitle='Song " + std::to_string(n) + "';";
            })))
            c.WaitForClose();
    });
    const std::string url = server.Url("live");
    AddEntry(url);
    Playback.CurrentIndex = 1;
    OpenInfoWindow(Resources.Screen, Resources.Catalog, false);
    ASSERT_NE(InfoWindow(), nullptr);
    ASSERT_TRUE(StartPlayTask(Config.Current));
    StartPlayback(true);
    ASSERT_EQ(PlayGlobals.EntryOpen.load(), 1u);
    EXPECT_NE(PlayGlobals.StreamKind.load(), 0u);
    EXPECT_EQ(Playback.PlayState.load(), 1u);
    EXPECT_EQ(GetAttr(STRINGA_TextVal, InfoWin.gadgets[kInfoPath]).value_or(TagData()).text, url);
    EXPECT_EQ(Row(0, 0), "Buffer ");
    EXPECT_EQ(Row(2, 1), "MPEG 1.0 Layer 3");
    EXPECT_EQ(Row(3, 1), "64 kbps");
    EXPECT_EQ(Row(4, 1).rfind("44100 Hz", 0), 0u);
    testsupport::KeepWindowPicture("InfoWindowStream.png", InfoWindow());
}

} // namespace
