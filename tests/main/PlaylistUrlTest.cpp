// Playlists served over the network, from a loopback server: what reaches
// the list, how a body is read whatever its head says, and that a stream
// playing meanwhile goes on undisturbed.
#include "player/main/commands/PlaylistUrl.h"

#include "player/core/Semaphores.h"
#include "player/main/commands/StartFiles.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayTask.h"
#include "player/playback/StreamSupportInternal.h"
#include "platform/dos/Dos.h"
#include "support/LoopbackServer.h"
#include "support/PlaybackRecords.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

namespace {

using testsupport::LoopbackServer;
using testsupport::ServerConnection;

std::string RequestPath(const std::string &request)
{
    const std::size_t start = request.find(' ') + 1;
    return request.substr(start, request.find(' ', start) - start);
}

class PlaylistUrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(CreatePlaylistLock());
        ResetPlaybackWords();
        list_ = NewEntryList();
        // Only a borrowed pointer: list_ owns the playlist, so TearDown clears this before the
        // entries are freed.
        Playback.List = list_.get();
        ListFiles = ListFileTexts{};
        server_ = std::make_unique<LoopbackServer>([this](ServerConnection &c) { Serve(c); });
        ASSERT_TRUE(server_->Ok());
    }
    void TearDown() override
    {
        // The server goes first because its handler uses this fixture. The hold then ends with its
        // block, before the lock it holds is freed.
        server_.reset();
        Playback.List = nullptr;
        {
            PlaylistHold hold;
            FreeAllEntries(*list_);
        }
        ResetPlaybackWords();
        FreePlaylistLock();
    }

    // Answers by path: what Answer() says for it, the connection then closed.
    void Serve(ServerConnection &c)
    {
        const std::string path = RequestPath(c.ReadRequest());
        std::string answer;
        {
            std::lock_guard hold(lock_);
            // A path without an answer yields an empty string, so the connection closes without a
            // byte. "nobody.pls" below relies on this. The copy is made under the lock and sent
            // after it, so a slow client can't block Answer.
            answer = answers_[path];
        }
        (void)c.Send(answer);
    }
    void Answer(const std::string &path, const std::string &answer)
    {
        std::lock_guard hold(lock_);
        // Requests carry the leading slash, the tests' paths don't.
        answers_["/" + path] = answer;
    }
    std::string Url(const std::string &path) const { return server_->Url(path); }
    std::vector<std::string> Paths()
    {
        PlaylistHold hold;
        std::vector<std::string> paths;
        for (const EntryPtr &entry : list_->entries)
            paths.push_back(entry->path);
        return paths;
    }
    void Seed(const std::string &path)
    {
        PlaylistHold hold;
        EntryPtr entry = NewEntry();
        SetEntryInfo(*entry, path.c_str(), nullptr, 0);
        (void)AppendEntry(*list_, std::move(entry));
        // The count is kept in step by hand, since the tests compare it with the list after a
        // fetch.
        Playback.EntryCount = static_cast<uint32_t>(CountEntries(*list_));
    }

    std::unique_ptr<Playlist> list_;
    std::unique_ptr<LoopbackServer> server_;
    std::mutex lock_;
    std::map<std::string, std::string> answers_;
};

TEST_F(PlaylistUrlTest, OnlyStationEntriesReplaceTheList)
{
    // Entries 1 and 5 stay and 6 is resolved against the list's own directory. Entries 2 and 3
    // name local files, and 4 and 7 end in .rexx, which is refused even behind a network address.
    const std::string body = "[playlist]\n"
                             "File1=http://radio.example/one\n"
                             "File2=/etc/passwd\n"
                             "File3=Work:Music/x.mp3\n"
                             "File4=http://radio.example/run.rexx\n"
                             "File5=https://radio.example/two\n"
                             "File6=three.mp3\n"
                             "File7=script.rexx\n"
                             "NumberOfEntries=7\n";
    Answer("dir/list.pls", "HTTP/1.0 200 OK\r\nContent-Type: audio/x-scpls\r\nContent-Length: " +
                               std::to_string(body.size()) + "\r\n\r\n" + body);
    Seed("/music/old.mp3");
    EXPECT_TRUE(ReadPlaylistUrl(*list_, Url("dir/list.pls").c_str(), true));
    // Relative entries are the server's own.
    EXPECT_EQ(Paths(), (std::vector<std::string>{"http://radio.example/one", "https://radio.example/two",
                                                 Url("dir/three.mp3")}));
    EXPECT_EQ(Playback.EntryCount, 3u);
    // The index counts from 1, so a replaced list stands at its first entry.
    EXPECT_EQ(Playback.CurrentIndex, 1u);
    EXPECT_EQ(ListFiles.ListFromFile, 1);
}

TEST_F(PlaylistUrlTest, TheBodyIsReadWhateverItsHeadSays)
{
    // The first line takes 8 bytes and the first address 12, so a stated length of 20 ends just
    // before the newline: one whole entry remains, and it counts without its line end.
    const std::string m3u = "#EXTM3U\nhttp://h/one\nhttp://h/two\n";
    std::string big = "#EXTM3U\n";
    const std::string line = "http://h/" + std::string(1000, 'x') + "\n";
    // Twice the cap, sent without a length, so only the cap can end the read. Each line is 9 +
    // 1000 + 1 = 1010 bytes; after the 8-byte header, the integer division counts the whole lines
    // that fit and drops the one cut short.
    while (big.size() < 2 * kPlaylistBodyCap)
        big += line;
    const struct {
        const char *what;
        std::string answer;
        std::size_t entries;
    } cases[] = {
        {"no length", "HTTP/1.0 200 OK\r\nContent-Type: audio/x-mpegurl\r\n\r\n" + m3u, 2},
        {"length near 2^64", "HTTP/1.0 200 OK\r\nContent-Type: audio/x-mpegurl\r\nContent-Length: 18446744073709551615\r\n\r\n" + m3u, 2},
        {"length -1", "HTTP/1.0 200 OK\r\nContent-Type: audio/x-mpegurl\r\nContent-Length: -1\r\n\r\n" + m3u, 2},
        {"length shorter", "HTTP/1.0 200 OK\r\nContent-Type: audio/x-mpegurl\r\nContent-Length: 20\r\n\r\n" + m3u, 1},
        {"huge length", "HTTP/1.0 200 OK\r\nContent-Type: audio/x-mpegurl\r\nContent-Length: 900000000000\r\n\r\n" + m3u, 2},
        {"past the cap", "HTTP/1.0 200 OK\r\nContent-Type: audio/x-mpegurl\r\n\r\n" + big, (kPlaylistBodyCap - 8) / line.size()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Answer("list.m3u", c.answer);
        PlaylistBody body;
        // Fetched once here to see the size of the body; ReadPlaylistUrl below fetches it again by
        // itself.
        ASSERT_TRUE(FetchPlaylistBody(Url("list.m3u"), body));
        EXPECT_LE(body.text.size(), kPlaylistBodyCap);
        EXPECT_TRUE(ReadPlaylistUrl(*list_, Url("list.m3u").c_str(), true));
        EXPECT_EQ(Paths().size(), c.entries);
    }
}

TEST_F(PlaylistUrlTest, NothingUsableLeavesTheListAlone)
{
    Answer("local.m3u", "HTTP/1.0 200 OK\r\nContent-Type: audio/x-mpegurl\r\n\r\n/home/x.mp3\nC:evil.rexx\n");
    Answer("empty.pls", "HTTP/1.0 200 OK\r\nContent-Type: audio/x-scpls\r\nContent-Length: 0\r\n\r\n");
    Answer("audio", "HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\nnot a list");
    Answer("gone.pls", "HTTP/1.0 404 Not Found\r\n\r\n");
    Seed("/music/old.mp3");
    for (const char *path : {"local.m3u", "empty.pls", "audio", "gone.pls", "nobody.pls"}) {
        // Replacing is asked for, yet the old entry stays: the list may be emptied only once
        // something usable has been read.
        EXPECT_FALSE(ReadPlaylistUrl(*list_, Url(path).c_str(), true)) << path;
        EXPECT_EQ(Paths(), (std::vector<std::string>{"/music/old.mp3"})) << path;
        EXPECT_EQ(Playback.EntryCount, 1u);
    }
    EXPECT_FALSE(ReadPlaylistUrl(*list_, "http://127.0.0.1:1/", true));
}

TEST_F(PlaylistUrlTest, RedirectsAreFollowedAndAppendKeepsTheList)
{
    // The location has no host, so it must be resolved against the server that sent it.
    Answer("moved.xspf", "HTTP/1.1 302 Found\r\nLocation: /real.xspf\r\n\r\n");
    Answer("real.xspf", "HTTP/1.0 200 OK\r\nContent-Type: application/xspf+xml\r\n\r\n"
                        "<?xml version=\"1.0\"?><playlist version=\"1\" xmlns=\"http://xspf.org/ns/0/\">"
                        "<trackList><track><location>http://h/a</location></track>"
                        "<track><location>file:///etc/passwd</location></track></trackList></playlist>");
    Seed("/music/old.mp3");
    Playback.CurrentIndex = 1;
    // With false the new entries go behind the old ones and the current entry keeps its place. The
    // file: location is dropped as in the other formats.
    EXPECT_TRUE(ReadPlaylistUrl(*list_, Url("moved.xspf").c_str(), false));
    EXPECT_EQ(Paths(), (std::vector<std::string>{"/music/old.mp3", "http://h/a"}));
    EXPECT_EQ(Playback.EntryCount, 2u);
    EXPECT_EQ(Playback.CurrentIndex, 1u);
    // PlayFile takes a playlist URL through the same fetch; other URLs are
    // no playlists.
    EXPECT_TRUE(PlayFile(*list_, Url("moved.xspf"), true, false));
    EXPECT_EQ(Paths(), (std::vector<std::string>{"http://h/a"}));
    EXPECT_FALSE(PlayFile(*list_, Url("station"), true, false));
}

TEST_F(PlaylistUrlTest, APlayingStreamIsNotDisturbed)
{
    ResetStreamState();
    InitNetworkStreams();
    TrackInfo info;
    // The stream keeps using this local record, so it is taken away again before the test returns.
    SetStreamTrackInfo(&info);
    gStream.tickMicros = 2000;
    // Far more than the 8192 bytes read below, and declared before the station whose handler
    // refers to it, so it outlives that server.
    const std::string audio(400000, '\x55');
    LoopbackServer station([&](ServerConnection &c) {
        if (c.ReadRequest().empty())
            return;
        if (c.Send("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + audio))
            c.WaitForClose();
    });
    StreamHandle *stream = StreamOpen(station.Url("live").c_str(), nullptr, kStreamModeRead, 0, 0);
    ASSERT_NE(stream, nullptr);
    // A restarted stream would show another generation or task, and a reconnect would show as a
    // second connection at the station.
    const uint32_t generation = gStream.generation.load();
    exec::Task *task = gStream.task.load();
    ASSERT_NE(task, nullptr);

    Answer("list.m3u", "HTTP/1.0 200 OK\r\nContent-Type: audio/x-mpegurl\r\n\r\nhttp://h/one\n");
    EXPECT_TRUE(ReadPlaylistUrl(*list_, Url("list.m3u").c_str(), true));
    EXPECT_EQ(gStream.generation.load(), generation);
    EXPECT_EQ(gStream.task.load(), task);
    EXPECT_EQ(station.Connections(), 1);
    // The stream still delivers.
    std::string got;
    char buffer[4096];
    EXPECT_TRUE(testsupport::Eventually([&] {
        // A read may bring less than asked or nothing yet, so the pieces are gathered until 8192
        // bytes are there or Eventually gives up.
        const int64_t n = StreamRead(stream, buffer, sizeof buffer);
        if (n > 0)
            got.append(buffer, static_cast<std::size_t>(n));
        return got.size() >= 8192;
    }));
    EXPECT_EQ(got.substr(0, 8192), audio.substr(0, 8192));
    // The handle is closed before the stream behind it is stopped, and the record is withdrawn
    // only then, when nothing should still be filling it.
    StreamClose(stream);
    StopHttpStream();
    SetStreamTrackInfo(nullptr);
    ResetStreamState();
}

} // namespace
