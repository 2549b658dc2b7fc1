// The network stream end to end against servers of our own on loopback.
#include "player/playback/StreamSupportInternal.h"
#include "player/decoders/MpegSupport.h"

#include "platform/dos/Dos.h"
#include "platform/net/NetInternal.h"
#include "support/LoopbackServer.h"
#include "support/OggPageWriter.h"
#include "support/PlaybackRecords.h"
#include "support/TestSupport.h"
#include "support/PlatformSeams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <thread>

#include <arpa/inet.h>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <optional>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using testsupport::LoopbackServer;
using testsupport::ServerConnection;

// Ten times faster than the real ticks; the protocol's counts stay.
// Ticks ten times shorter than real ones.
constexpr int32_t kFastTickMicros = 2000;

std::vector<std::string> gTexts;
std::mutex gTextsLock;
void RecordText(const char *text) noexcept
{
    std::lock_guard guard(gTextsLock);
    gTexts.emplace_back(text);
}

std::string RequestPath(const std::string &request)
{
    const std::size_t start = request.find(' ') + 1;
    return request.substr(start, request.find(' ', start) - start);
}

std::string Title(std::size_t n) { return "Song " + std::to_string(n); }

class HttpStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetStreamState();
        testsupport::NetReset();
        ClearTrackError(info_);
        info_.rate = 44100;
        info_.layer = 3;
        info_.channels = 2;
        info_.bitrate = 128;
        SetStreamTrackInfo(&info_);
        gStream.tickMicros = kFastTickMicros;
        SetStreamTextHooks(RecordText, nullptr);
        {
            std::lock_guard guard(gTextsLock);
            gTexts.clear();
        }
        SetStreamRecordPath(records_.Path().string());
        const std::string &dir = testsupport::StreamFixtureDir();
        ASSERT_FALSE(dir.empty()) << "fixture tools failed";
        mp3_ = testsupport::ReadFile(dir + "/tone.mp3");
        ogg_ = testsupport::ReadFile(dir + "/tone.ogg");
    }

    void TearDown() override
    {
        StopHttpStream();
        ResetStreamState();
        testsupport::NetReset();
    }

    static StreamHandle *Open(const std::string &url, int32_t follow = 1)
    {
        return StreamOpen(url.c_str(), nullptr, kStreamModeRead, follow, 0);
    }

    // Reads until `want` bytes came, the handle's end, or the task has
    // ended with the ring empty. titles collects each new title seen.
    static std::string ReadAll(StreamHandle *h, std::size_t want, std::vector<std::string> *titles = nullptr)
    {
        std::string got;
        std::vector<char> buffer(3000);
        uint32_t serial = StreamTitleSerial();
        for (int idle = 0; got.size() < want && idle < 20000;) {
            const int64_t n = StreamRead(h, buffer.data(), static_cast<int64_t>(std::min(buffer.size(), want - got.size())));
            got.append(buffer.data(), static_cast<std::size_t>(n));
            if (titles != nullptr && StreamTitleSerial() != serial) {
                serial = StreamTitleSerial();
                titles->push_back(StreamTitle());
            }
            if (StreamAtEnd(h))
                break;
            if (n == 0) {
                if (gStream.phase.load() == StreamPhase::Ended && StreamFillLevel() == 0)
                    break;
                ++idle;
                std::this_thread::sleep_for(1ms);
            }
        }
        return got;
    }

    std::vector<std::filesystem::path> Recordings() const
    {
        std::vector<std::filesystem::path> out;
        for (const auto &e : std::filesystem::directory_iterator(records_.Path()))
            out.push_back(e.path());
        return out;
    }

    TrackInfo info_;
    testsupport::TempDir records_;
    std::string mp3_;
    std::string ogg_;
};

// An ICY station: the MP3 with a block every 4000 bytes carrying changing
// titles, then the connection stays open.
void IcyStation(ServerConnection &c, const std::string &mp3, const char *extraHead = "")
{
    if (c.ReadRequest().empty())
        return;
    std::string answer = std::string("ICY 200 OK\r\nicy-name: Test Radio\r\nicy-genre: Tests\r\n"
                                     "content-type: audio/mpeg\r\nicy-br: 64\r\nicy-metaint: 4000\r\n") +
                         extraHead + "\r\n";
    answer += testsupport::InterleaveIcy(mp3, 4000, [](std::size_t n) {
        return n % 4 == 3 ? std::string() : "StreamTitle='" + Title(n) + "';StreamUrl='http://x/';";
    });
    if (c.Send(answer))
        c.WaitForClose();
}

TEST_F(HttpStreamTest, IcyStationDeliversTheAudioWithoutItsMetadata)
{
    LoopbackServer server([&](ServerConnection &c) { IcyStation(c, mp3_); });
    StreamHandle *h = Open(server.Url("live"));
    ASSERT_NE(h, nullptr) << StreamErrorStatus();
    EXPECT_EQ(GetStreamKind(h), StreamKind::Network);
    EXPECT_EQ(GetStreamContentKind(), StreamContentKind::Mpeg);
    EXPECT_EQ(StreamBitrate(), 64);
    EXPECT_EQ(StreamPrebufferTarget(), 32768);
    EXPECT_EQ(GetStreamBufferLevel(), 4);
    EXPECT_EQ(StreamTell(h), -1);
    EXPECT_EQ(StreamSeek(h, 100, kStreamSeekStart), 0);

    std::vector<std::string> titles;
    const std::string audio = ReadAll(h, mp3_.size(), &titles);
    ASSERT_EQ(audio.size(), mp3_.size());
    EXPECT_TRUE(audio == mp3_) << "the audio differs from the file";
    // Blocks 0, 1, 2, 4, 5, 6, ... carry titles; an empty block none.
    const std::size_t blocks = mp3_.size() / 4000;
    std::size_t expectedTitles = 0;
    for (std::size_t n = 0; n < blocks; ++n)
        expectedTitles += n % 4 != 3;
    EXPECT_EQ(StreamTitleSerial(), expectedTitles);
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.front().rfind("Song ", 0), 0u);
    std::size_t last = blocks - 1;
    while (last % 4 == 3)
        --last;
    EXPECT_EQ(titles.back(), Title(last));
    EXPECT_EQ(StreamTitle(), Title(last));

    const std::vector<std::string> requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], "GET /live HTTP/1.0\r\nHost: 127.0.0.1\r\nUser-Agent: Tarnvale/3\r\n"
                           "Accept: */*\r\nIcy-MetaData: 1\r\n\r\n");
    EXPECT_EQ(StreamStationUrl(), "http://127.0.0.1:" + std::to_string(server.Port()));

    TrackTags tags{};
    ParseIcyHeaders(tags);
    EXPECT_EQ(TagText(tags, TagField::Artist), "Test Radio");
    EXPECT_EQ(TagText(tags, TagField::Genre), "Tests");
    // The MPEG tag reader takes a station's tags from the same head.
    TrackTags mpegTags{};
    EXPECT_TRUE(ReadMpegTags(("http://127.0.0.1:" + std::to_string(server.Port()) + "/live").c_str(), mpegTags));
    EXPECT_EQ(TagText(mpegTags, TagField::Artist), "Test Radio");
    ClearTrackTags(mpegTags);

    // The debug files in T: hold the last head and the last block's text.
    const std::string icyDebug = testsupport::ReadFile(dos::ResolvePath("T:Tarnvale.ICYdebug"));
    EXPECT_EQ(icyDebug.rfind("ICY 200 OK\r\n", 0), 0u);
    const std::string metaDebug = testsupport::ReadFile(dos::ResolvePath("T:Tarnvale.METAdebug"));
    EXPECT_EQ(metaDebug, "StreamTitle='" + Title(last) + "';StreamUrl='http://x/';");

    StreamClose(h);
    EXPECT_EQ(gStream.task.load(), nullptr);
}

// Every wait of the opener, the task and the stop ends on what it waits
// for: with ticks of a minute, any wait that ran its course would outlast
// the test's time limit.
TEST_F(HttpStreamTest, OpenAndCloseWaitForTheirConditionsNotTheirTicks)
{
    gStream.tickMicros = 60 * 1000 * 1000;
    LoopbackServer server([&](ServerConnection &c) {
        // The first answer sends the opener on: a reconnect in between.
        if (c.Index() == 0) {
            if (!c.ReadRequest().empty())
                (void)c.Send("HTTP/1.0 302 Found\r\nLocation: /live\r\n\r\n");
            return;
        }
        IcyStation(c, mp3_);
    });
    StreamHandle *h = Open(server.Url("moved"));
    ASSERT_NE(h, nullptr) << StreamErrorStatus();
    EXPECT_EQ(server.Requests().size(), 2u);
    EXPECT_TRUE(ReadAll(h, 20000) == mp3_.substr(0, 20000));
    StreamClose(h);
    EXPECT_EQ(gStream.task.load(), nullptr);
    EXPECT_EQ(gStream.lastStopPolls.load(), 0);
}

TEST_F(HttpStreamTest, RecordingOfAnMpegStreamIsTheAudioFromAFrame)
{
    LoopbackServer server([&](ServerConnection &c) { IcyStation(c, mp3_); });
    StreamHandle *h = Open(server.Url("live"));
    ASSERT_NE(h, nullptr) << StreamErrorStatus();
    Recording = 1;
    // A first read past the file's start: the recording begins at the
    // next frame the stream's figures accept.
    char skip[1000];
    std::size_t skipped = 0;
    while (skipped < sizeof skip)
        skipped += static_cast<std::size_t>(StreamRead(h, skip, static_cast<int64_t>(sizeof skip - skipped)));
    EXPECT_EQ(RecordingActive.load(), 1);
    const std::string rest = ReadAll(h, mp3_.size() - sizeof skip);
    ASSERT_EQ(rest.size(), mp3_.size() - sizeof skip);
    Recording = 0;
    char none[16];
    (void)StreamRead(h, none, sizeof none);
    EXPECT_EQ(RecordingActive.load(), 0);
    StreamClose(h);

    const auto files = Recordings();
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    EXPECT_EQ(name.rfind("Stream-", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string("Stream-2026-12-14-123456.mp3").size()) << name;
    EXPECT_TRUE(name.ends_with(".mp3")) << name;
    const std::string recorded = testsupport::ReadFile(files[0]);
    ASSERT_GT(recorded.size(), 40000u);
    // The tail of the file, no metadata bytes, from a frame header on.
    EXPECT_TRUE(recorded == mp3_.substr(mp3_.size() - recorded.size()));
    EXPECT_EQ(static_cast<uint8_t>(recorded[0]), 0xFF);
    EXPECT_EQ(static_cast<uint8_t>(recorded[1]) & 0xE0, 0xE0);
    const std::string command = "ffmpeg -v error -i '" + files[0].string() + "' -f null - 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

// A file size limit stands in for a full disk: writes past it fail with
// EFBIG (SIGXFSZ ignored) for as long as the holder lives.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &oldAction_);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit small = old_;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &old_);
        sigaction(SIGXFSZ, &oldAction_, nullptr);
    }

private:
    rlimit old_{};
    struct sigaction oldAction_ {};
};

TEST_F(HttpStreamTest, ARecordingThatCannotBeWrittenEndsWithAMessageAndNoMoreFiles)
{
    constexpr rlim_t kRoom = 20000;
    LoopbackServer server([&](ServerConnection &c) { IcyStation(c, mp3_); });
    StreamHandle *h = Open(server.Url("live"));
    ASSERT_NE(h, nullptr) << StreamErrorStatus();
    {
        FileSizeLimit full(kRoom);
        Recording = 1;
        const std::string audio = ReadAll(h, mp3_.size());
        EXPECT_EQ(audio.size(), mp3_.size());
        EXPECT_EQ(RecordingActive.load(), 0);
    }
    // Still switched on, the recording makes no new file.
    char more[16];
    (void)StreamRead(h, more, sizeof more);
    EXPECT_EQ(RecordingActive.load(), 0);
    Recording = 0;
    StreamClose(h);

    const auto files = Recordings();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_LE(std::filesystem::file_size(files[0]), kRoom);
    std::lock_guard guard(gTextsLock);
    EXPECT_NE(std::find(gTexts.begin(), gTexts.end(), "Recording stopped: File too large"), gTexts.end());
}

// A drawer that takes no new file, root's included: the immutable
// attribute where the file system and our rights allow it, else (not for
// root) a mode without write. error is what an open there fails with; 0
// when neither can be had.
class UnwritableRecordDrawer {
public:
    explicit UnwritableRecordDrawer(const std::filesystem::path &drawer) : drawer_(drawer)
    {
        std::filesystem::create_directory(drawer);
        if (SetImmutable(true)) {
            immutable_ = true;
            error = EPERM;
        } else if (geteuid() != 0) {
            std::filesystem::permissions(drawer, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
            error = EACCES;
        }
    }
    ~UnwritableRecordDrawer() { Mend(); }
    UnwritableRecordDrawer(const UnwritableRecordDrawer &) = delete;
    UnwritableRecordDrawer &operator=(const UnwritableRecordDrawer &) = delete;

    void Mend()
    {
        if (immutable_)
            immutable_ = !SetImmutable(false);
        std::error_code ec;
        std::filesystem::permissions(drawer_, std::filesystem::perms::owner_all, ec);
    }

    int error = 0;

private:
    bool SetImmutable(bool on) const
    {
        const int fd = ::open(drawer_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    std::filesystem::path drawer_;
    bool immutable_ = false;
};

// A recording drawer that is missing, takes no file or is a file: the
// failed open is told once for each RECORD ON, with the reason, and leaves
// nothing behind; the blocks that come try again, so the recording starts
// once the drawer takes files.
TEST_F(HttpStreamTest, ARecordingThatCannotBeOpenedIsToldOncePerRecordOn)
{
    namespace fs = std::filesystem;
    const fs::path drawer = records_.Path() / "Radio";
    struct Case {
        const char *name;
        // Spoils the drawer; the errno its open then fails with, 0 when
        // this machine cannot spoil it so.
        std::function<int()> spoil;
        std::function<void()> mend;
    };
    std::optional<UnwritableRecordDrawer> unwritable;
    const Case cases[] = {
        {"missing", [] { return ENOENT; }, [&] { fs::create_directory(drawer); }},
        {"read-only",
         [&] {
             unwritable.emplace(drawer);
             return unwritable->error;
         },
         [&] { unwritable->Mend(); }},
        {"a file",
         [&] {
             testsupport::WriteFile(drawer, "not a drawer");
             return ENOTDIR;
         },
         [&] {
             fs::remove(drawer);
             fs::create_directory(drawer);
         }},
    };
    LoopbackServer server([&](ServerConnection &c) { IcyStation(c, mp3_ + mp3_ + mp3_ + mp3_); });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(drawer);
        {
            std::lock_guard guard(gTextsLock);
            gTexts.clear();
        }
        const int error = c.spoil();
        if (error == 0) {
            // Root passes over every mode: only the immutable attribute
            // stops it, which this file system or our rights refuse.
            std::printf("skipped \"%s\": root here may write any drawer\n", c.name);
            continue;
        }
        const std::string told = std::string("Recording stopped: ") + std::strerror(error);
        const auto toldTimes = [&] {
            std::lock_guard guard(gTextsLock);
            return std::count(gTexts.begin(), gTexts.end(), told);
        };
        const auto left = [&] {
            std::vector<fs::path> out;
            for (const auto &e : fs::recursive_directory_iterator(records_.Path()))
                if (e.path() != drawer)
                    out.push_back(e.path());
            return out;
        };
        SetStreamRecordPath(drawer.string());
        StreamHandle *h = Open(server.Url("live"));
        ASSERT_NE(h, nullptr) << StreamErrorStatus();
        // Many blocks, each trying again; one word for each RECORD ON.
        for (int on = 1; on <= 2; ++on) {
            if (on > 1) {
                Recording = 0;
                EXPECT_EQ(ReadAll(h, 100).size(), 100u);
            }
            Recording = 1;
            EXPECT_EQ(ReadAll(h, 12000).size(), 12000u);
            EXPECT_EQ(RecordingActive.load(), 0);
            EXPECT_EQ(toldTimes(), on);
            EXPECT_EQ(left(), std::vector<fs::path>{});
        }
        c.mend();
        EXPECT_EQ(ReadAll(h, 12000).size(), 12000u);
        EXPECT_EQ(RecordingActive.load(), 1);
        Recording = 0;
        EXPECT_EQ(ReadAll(h, 100).size(), 100u);
        StreamClose(h);
        StopHttpStream();
        EXPECT_EQ(toldTimes(), 2);
        const std::vector<fs::path> made = left();
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].parent_path(), drawer);
        EXPECT_GT(fs::file_size(made[0]), 0u);
        unwritable.reset();
    }
}

// A recording never writes over a file that is there: each name of the
// next half minute is taken, so the recording gets the next free one.
TEST_F(HttpStreamTest, ARecordingNeverTruncatesAFileOfTheSameName)
{
    std::vector<std::filesystem::path> taken;
    const std::time_t now = std::time(nullptr);
    for (std::time_t t = now - 1; t <= now + 30; ++t) {
        std::tm local{};
        localtime_r(&t, &local);
        char name[64];
        std::strftime(name, sizeof name, "Stream-%Y-%m-%d-%H%M%S.mp3", &local);
        taken.push_back(records_.Path() / name);
        testsupport::WriteFile(taken.back(), "an earlier recording");
    }
    LoopbackServer server([&](ServerConnection &c) { IcyStation(c, mp3_); });
    StreamHandle *h = Open(server.Url("live"));
    ASSERT_NE(h, nullptr) << StreamErrorStatus();
    Recording = 1;
    EXPECT_EQ(ReadAll(h, 20000).size(), 20000u);
    EXPECT_EQ(RecordingActive.load(), 1);
    Recording = 0;
    StreamClose(h);

    for (const auto &path : taken)
        EXPECT_EQ(testsupport::ReadFile(path), "an earlier recording") << path;
    const auto files = Recordings();
    ASSERT_EQ(files.size(), taken.size() + 1);
    std::vector<std::filesystem::path> added;
    for (const auto &f : files)
        if (std::find(taken.begin(), taken.end(), f) == taken.end())
            added.push_back(f);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_TRUE(added[0].string().ends_with("-2.mp3")) << added[0];
    EXPECT_GT(std::filesystem::file_size(added[0]), 0u);
}

// The recording's frame search takes the track's figures under the track
// record's lock, while the play task publishes them under it.
TEST_F(HttpStreamTest, RecordingReadsTheTrackFiguresUnderTheirLock)
{
    ASSERT_TRUE(CreateInfoLock());
    LoopbackServer server([&](ServerConnection &c) { IcyStation(c, mp3_); });
    StreamHandle *h = Open(server.Url("live"));
    ASSERT_NE(h, nullptr) << StreamErrorStatus();
    std::atomic<bool> done{false};
    std::thread publisher([&] {
        while (!done) {
            ObtainInfoLock();
            info_.rate = 44100;
            info_.layer = 3;
            info_.channels = 2;
            ReleaseInfoLock();
            std::this_thread::yield();
        }
    });
    // Every new file looks for its first frame with the figures.
    char bytes[500];
    for (int file = 0; file < 20; ++file) {
        Recording = 1;
        (void)StreamRead(h, bytes, sizeof bytes);
        Recording = 0;
        (void)StreamRead(h, bytes, 16);
    }
    done = true;
    publisher.join();
    StreamClose(h);
    FreeInfoLock();
    EXPECT_FALSE(Recordings().empty());
}

// A station that sends its answer head on its own, and its first Ogg page
// a moment later, is told Vorbis or Opus by that page.
TEST_F(HttpStreamTest, AnOggBodyAfterItsHeadTellsItsCodec)
{
    struct Case {
        const char *file;
        StreamContentKind kind;
    };
    for (const Case &c : {Case{"noise.ogg", StreamContentKind::Vorbis}, Case{"noise.opus", StreamContentKind::Opus}}) {
        SCOPED_TRACE(c.file);
        const std::string body = testsupport::ReadFile(testsupport::StreamFixtureDir() + "/" + c.file);
        LoopbackServer server([&](ServerConnection &conn) {
            if (conn.ReadRequest().empty() || !conn.Send("ICY 200 OK\r\nContent-Type: audio/ogg\r\n\r\n") ||
                !conn.Pause(200) || !conn.Send(body))
                return;
            conn.WaitForClose();
        });
        StreamHandle *h = Open(server.Url("live"));
        ASSERT_NE(h, nullptr) << StreamErrorStatus();
        EXPECT_EQ(GetStreamContentKind(), c.kind);
        StreamClose(h);
        StopHttpStream();
    }
}

TEST_F(HttpStreamTest, OggRecordingStartsWithTheHeaderPages)
{
    LoopbackServer server([&](ServerConnection &c) {
        if (c.ReadRequest().empty())
            return;
        // The content type says Vorbis; the body is checked all the same.
        if (c.Send("HTTP/1.0 200 OK\r\nContent-Type: application/ogg\r\nicy-br: 48\r\nContent-Length: " +
                   std::to_string(ogg_.size()) + "\r\n\r\n" + ogg_))
            c.WaitForClose();
    });
    StreamHandle *h = Open(server.Url("ogg"));
    ASSERT_NE(h, nullptr) << StreamErrorStatus();
    EXPECT_EQ(GetStreamContentKind(), StreamContentKind::Vorbis);
    const std::string first = ReadAll(h, ogg_.size() / 2);
    Recording = 1;
    const std::string second = ReadAll(h, ogg_.size() - first.size());
    EXPECT_TRUE(first + second == ogg_);
    StreamClose(h);
    Recording = 0;
    const auto files = Recordings();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].string().ends_with(".ogg"));
    const std::string recorded = testsupport::ReadFile(files[0]);
    ASSERT_GT(recorded.size(), 1000u);
    EXPECT_EQ(recorded.substr(0, 4), "OggS");
    EXPECT_EQ(recorded.substr(28, 7), "\x01vorbis");
    EXPECT_LT(recorded.size(), ogg_.size());
    const std::string command = "ffmpeg -v error -i '" + files[0].string() + "' -f null - 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

// A Vorbis station with another logical stream multiplexed beside it, its
// first page after the Vorbis stream's own: the recording holds the Vorbis
// stream's header pages and then its pages, and no page of the other, so
// that it plays; from the first byte on it is the Vorbis stream itself,
// and a chain's next link follows (its first page after another stream's).
// The other stream may be audio of another codec, an Opus stream beside it.
TEST_F(HttpStreamTest, OggRecordingHoldsThePlayedStreamOnly)
{
    const std::string link = testsupport::ReadFile(testsupport::StreamFixtureDir() + "/link1.ogg");
    const std::string next = testsupport::ReadFile(testsupport::StreamFixtureDir() + "/link2.ogg");
    const std::vector<std::string> vorbis = testsupport::SplitOggPages(link);
    ASSERT_GT(vorbis.size(), 10u);
    // The pages up to the end of the third packet: Vorbis's header packets.
    std::size_t headerPages = 0;
    std::string headers;
    for (int packets = 0; packets < 3; ++headerPages) {
        const std::string &page = vorbis[headerPages];
        packets += static_cast<int>(std::count_if(page.begin() + 27, page.begin() + 27 + static_cast<uint8_t>(page[26]),
                                                  [](char l) { return static_cast<uint8_t>(l) < 255; }));
        headers += page;
    }
    // Pages of a text stream (serial 99): its first, and one after each
    // page of the Vorbis stream's audio when interleaved.
    const std::string otherFirst =
        testsupport::MakeOggPage(testsupport::kOggFirst, 99, 0, {12}, std::string_view("\x80kate\0\0\0\0\0\0\0", 12));
    struct Case {
        const char *name;
        bool interleaved;       // the other stream's pages between the audio's
        std::size_t readFirst;  // pages read before RECORD
        bool chained;           // the next link follows
        bool opus;              // the other stream is the Opus link's pages instead
    };
    const Case cases[] = {
        {"its first page after the audio's", false, 0, false, false},
        {"its pages between the audio's", true, 0, false, false},
        {"RECORD half way", true, vorbis.size() / 2, false, false},
        {"a chain", true, 0, true, false},
        {"an Opus stream beside it", true, 0, false, true},
    };
    const std::string opus = testsupport::ReadFile(testsupport::StreamFixtureDir() + "/link1.opus");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string sent = vorbis[0] + otherFirst;
        std::size_t before = 0; // bytes sent before the page RECORD comes at
        for (std::size_t i = 1; i < vorbis.size(); ++i) {
            if (i == c.readFirst)
                before = sent.size();
            sent += vorbis[i];
            // The header pages come first in a multiplexed stream.
            if (c.interleaved && i >= headerPages)
                sent += testsupport::MakeOggPage(0, 99, static_cast<uint32_t>(i), {100});
        }
        if (c.chained)
            sent += testsupport::MakeOggPage(testsupport::kOggFirst, 98, 0, {12}, otherFirst.substr(28)) + next;
        if (c.opus) // in place of the text stream
            sent = testsupport::MultiplexOgg(link, opus, 1);
        LoopbackServer server([&](ServerConnection &conn) {
            if (!conn.ReadRequest().empty() &&
                conn.Send("HTTP/1.0 200 OK\r\nContent-Type: audio/ogg\r\nContent-Length: " +
                          std::to_string(sent.size()) + "\r\n\r\n" + sent))
                conn.WaitForClose();
        });
        StreamHandle *h = Open(server.Url("muxed"));
        ASSERT_NE(h, nullptr) << StreamErrorStatus();
        EXPECT_EQ(ReadAll(h, before).size(), before);
        Recording = 1;
        EXPECT_EQ(ReadAll(h, sent.size() - before).size(), sent.size() - before);
        StreamClose(h);
        Recording = 0;

        const auto files = Recordings();
        ASSERT_EQ(files.size(), 1u);
        const std::string recorded = testsupport::ReadFile(files[0]);
        if (c.readFirst == 0) {
            const std::string played = c.chained ? link + next : link;
            EXPECT_TRUE(recorded == played) << recorded.size() << " bytes recorded of " << played.size();
        } else {
            ASSERT_GT(recorded.size(), headers.size() + 10000);
            EXPECT_TRUE(recorded.starts_with(headers));
            EXPECT_TRUE(link.ends_with(recorded.substr(headers.size()))) << recorded.size();
        }
        // The links' serials are 101 and 102; the other streams' 99, 98 and 201.
        for (const std::string &page : testsupport::SplitOggPages(recorded))
            EXPECT_TRUE(page[14] == 101 || page[14] == 102)
                << "a page of serial " << static_cast<int>(static_cast<uint8_t>(page[14]));
        const std::string command = "ffmpeg -v error -i '" + files[0].string() + "' -f null - 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0);
        std::filesystem::remove(files[0]);
    }
}

// A recording that ends before a byte of it was written leaves no empty
// file in the drawer, whether RECORD or the stream's close ends it:
// switched on once the station has sent all it had, before an Ogg link's
// header pages are in, or once an Ogg station has gone on in MPEG.
TEST_F(HttpStreamTest, ARecordingWithNothingWrittenLeavesNoFile)
{
    const std::string noise = testsupport::ReadFile(testsupport::StreamFixtureDir() + "/noise.mp3");
    struct Case {
        const char *name;
        const char *contentType;
        std::string sent;
        std::size_t readFirst; // bytes read before RECORD
        bool endByClose;       // else by RECORD off
    };
    const Case cases[] = {
        {"mp3 read, RECORD off", "audio/mpeg", mp3_, mp3_.size(), false},
        {"mp3 read, closed", "audio/mpeg", mp3_, mp3_.size(), true},
        {"ogg read, RECORD off", "audio/ogg", ogg_, ogg_.size(), false},
        {"ogg before its headers, closed", "audio/ogg", ogg_.substr(0, 30), 0, true},
        {"ogg read, then mp3 to its end, closed", "audio/ogg", ogg_ + noise, ogg_.size(), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The announced length keeps the station from being reconnected
        // for its silence, which would send it again.
        LoopbackServer server([&](ServerConnection &conn) {
            if (!conn.ReadRequest().empty() &&
                conn.Send(std::string("HTTP/1.0 200 OK\r\nContent-Type: ") + c.contentType +
                          "\r\nContent-Length: " + std::to_string(c.sent.size()) + "\r\n\r\n" + c.sent))
                conn.WaitForClose();
        });
        StreamHandle *h = Open(server.Url("quiet"));
        ASSERT_NE(h, nullptr) << StreamErrorStatus();
        EXPECT_EQ(ReadAll(h, c.readFirst).size(), c.readFirst);
        Recording = 1;
        char some[16];
        (void)StreamRead(h, some, sizeof some);
        EXPECT_EQ(RecordingActive.load(), 1);
        (void)ReadAll(h, c.sent.size());
        if (c.endByClose) {
            StreamClose(h);
            Recording = 0;
        } else {
            Recording = 0;
            (void)StreamRead(h, some, sizeof some);
            EXPECT_EQ(RecordingActive.load(), 0);
            StreamClose(h);
        }
        EXPECT_EQ(RecordingActive.load(), 0);
        EXPECT_EQ(Recordings(), std::vector<std::filesystem::path>{});
    }
}

// One server for the protocol's cases, by path.
class Station {
public:
    explicit Station(const std::string &mp3) : mp3_(mp3) {}
    void Serve(ServerConnection &c)
    {
        const std::string request = c.ReadRequest();
        if (request.empty())
            return;
        const std::string path = RequestPath(request);
        const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/";
        auto answer = [&](const std::string &text) {
            if (c.Send(text))
                c.WaitForClose();
        };
        // A server that ends the connection after its answer.
        auto answerAndClose = [&](const std::string &text) { (void)c.Send(text); };
        if (path == "/live") {
            answer("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-br: 128\r\n\r\n" + mp3_ + mp3_);
        } else if (path == "/short") {
            answer("HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: 200\r\n\r\n" + mp3_.substr(0, 200));
        } else if (path == "/moved") {
            answer("HTTP/1.1 301 Moved Permanently\r\nLocation: " + base + "live\r\n\r\n");
        } else if (path == "/found") {
            answer("HTTP/1.1 302 Found\r\nlocation:  li ve\r\n\r\n");
        } else if (path == "/loop") {
            answer("HTTP/1.0 302 Found\r\nLocation: /loop\r\n\r\n");
        } else if (path == "/missing") {
            answerAndClose("HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\n<html>No such station</html>");
        } else if (path == "/station.m3u") {
            answer("HTTP/1.0 200 OK\r\nContent-Type: audio/x-mpegurl\r\n\r\n#EXTM3U\n#EXTINF:-1,Test\n" + base + "live\n");
        } else if (path == "/served.m3u") {
            // What a plain web server gives an ".m3u" file.
            answer("HTTP/1.0 200 OK\r\nContent-Type: audio/mpegurl\r\n\r\n#EXTM3U\n" + base + "live\n");
        } else if (path == "/station.pls") {
            answerAndClose("HTTP/1.0 200 OK\r\nContent-Type: audio/x-scpls\r\n\r\n[playlist]\nFile1=live\nTitle1=Relative\n");
        } else if (path == "/station.xspf") {
            answerAndClose("HTTP/1.0 200 OK\r\nContent-Type: application/xspf+xml\r\n\r\n"
                   R"(<?xml version="1.0"?><playlist version="1" xmlns="http://xspf.org/ns/0/"><trackList>)"
                   "<track><location>" + base + "live</location></track></trackList></playlist>");
        } else if (path == "/local.m3u") {
            const std::string body = "/etc/passwd\n" + base + "live\n";
            answer("HTTP/1.0 200 OK\r\nContent-Type: audio/x-mpegurl\r\nContent-Length: " +
                   std::to_string(body.size()) + "\r\n\r\n" + body);
        } else if (path == "/endless") {
            if (!c.Send("HTTP/1.0 200 OK\r\n"))
                return;
            while (c.Send("X-Padding: " + std::string(100, 'a') + "\r\n")) {
            }
        } else if (path == "/webpage") {
            answer("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html></html>");
        }
    }
    uint16_t port = 0;

private:
    const std::string &mp3_;
};

TEST_F(HttpStreamTest, RedirectsAndPlaylistBodiesLeadToTheAudio)
{
    Station station(mp3_);
    LoopbackServer server([&](ServerConnection &c) { station.Serve(c); });
    station.port = server.Port();
    struct Case {
        const char *path;
        std::vector<std::string> paths; // requested in order
    };
    const std::vector<Case> cases = {
        {"moved", {"/moved", "/live"}},
        {"found", {"/found", "/live"}}, // relative, blanks removed
        {"station.m3u", {"/station.m3u", "/live"}},
        {"served.m3u", {"/served.m3u", "/live"}},
        {"station.pls", {"/station.pls", "/live"}},
        {"station.xspf", {"/station.xspf", "/live"}},
    };
    std::size_t seen = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        ClearTrackError(info_);
        StreamHandle *h = Open(server.Url(c.path));
        ASSERT_NE(h, nullptr) << StreamErrorStatus();
        EXPECT_EQ(GetStreamContentKind(), StreamContentKind::Mpeg);
        const std::string audio = ReadAll(h, 1000);
        EXPECT_TRUE(audio == mp3_.substr(0, 1000));
        StreamClose(h);
        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), seen + c.paths.size());
        for (std::size_t i = 0; i < c.paths.size(); ++i)
            EXPECT_EQ(RequestPath(requests[seen + i]), c.paths[i]);
        seen = requests.size();
    }
}

TEST_F(HttpStreamTest, FailuresEndWithAClearError)
{
    Station station(mp3_);
    LoopbackServer server([&](ServerConnection &c) { station.Serve(c); });
    station.port = server.Port();
    struct Case {
        const char *path;
        std::string status;
        std::string body;
        TrackError error;
        int requests; // -1: any
    };
    const std::vector<Case> cases = {
        {"missing", "HTTP/1.0 404 Not Found", "<html>No such station</html>", TrackError::StreamFailed, 1},
        {"loop", "Too many redirects", "http://127.0.0.1:" + std::to_string(server.Port()) + "/loop",
         TrackError::StreamFailed, 11},
        {"endless", "The server's answer head is too long or incomplete", "HTTP/1.0 200 OK", TrackError::StreamFailed, 1},
        // Streamed as of unknown kind until it stalls; it may be reconnected meanwhile.
        {"webpage", "text/html", "", TrackError::StreamFailed, -1},
    };
    int seen = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        ClearTrackError(info_);
        EXPECT_EQ(Open(server.Url(c.path)), nullptr);
        EXPECT_EQ(StreamErrorStatus(), c.status);
        EXPECT_EQ(StreamErrorBody(), c.body);
        EXPECT_EQ(GetTrackError(info_), c.error);
        EXPECT_EQ(gStream.task.load(), nullptr);
        const int now = static_cast<int>(server.Requests().size());
        if (c.requests >= 0) {
            EXPECT_EQ(now - seen, c.requests);
        }
        seen = now;
    }
    // Nobody listening: no connection at all.
    ClearTrackError(info_);
    EXPECT_EQ(Open("http://127.0.0.1:1/x"), nullptr);
    EXPECT_EQ(GetTrackError(info_), TrackError::NoConnection);
    EXPECT_FALSE(StreamErrorStatus().empty());
    // Control characters never reach a request. A server of its own: the
    // web page's reconnect above may still be on its way into the first
    // one's count. A request sent here would be answered, so it would be
    // counted before the open returned.
    Station quiet(mp3_);
    LoopbackServer untouched([&](ServerConnection &c) { quiet.Serve(c); });
    quiet.port = untouched.Port();
    ClearTrackError(info_);
    EXPECT_EQ(Open(untouched.Url("live\r\nX-Injected: 1")), nullptr);
    EXPECT_EQ(GetTrackError(info_), TrackError::NoConnection);
    EXPECT_EQ(untouched.Connections(), 0);
    EXPECT_TRUE(untouched.Requests().empty());
}

// The prebuffer is bounded by progress, not only by silence: a station
// that sends its head and then a byte at a time never fills it and ends as
// a stalled one does; one that is slow but brings real data opens.
TEST_F(HttpStreamTest, ATricklingStationEndsItsOpenAsAStalledOne)
{
    struct Case {
        const char *name;
        std::size_t bytes; // every 20 ms, ten ticks here: each poll sees growth
        bool opens;
    };
    for (const Case &c : {Case{"trickle", 1, false}, Case{"slow", 400, true}}) {
        SCOPED_TRACE(c.name);
        LoopbackServer server([&](ServerConnection &conn) {
            if (conn.ReadRequest().empty())
                return;
            if (!conn.Send("ICY 200 OK\r\ncontent-type: audio/mpeg\r\nicy-br: 64\r\n\r\n"))
                return;
            for (std::size_t at = 0; at < mp3_.size(); at += c.bytes)
                if (!conn.Send(std::string_view(mp3_).substr(at, c.bytes)) || !conn.Pause(20))
                    return;
            conn.WaitForClose();
        });
        ClearTrackError(info_);
        StreamHandle *h = Open(server.Url("live"));
        if (c.opens) {
            EXPECT_NE(h, nullptr);
            StreamClose(h);
        } else {
            EXPECT_EQ(h, nullptr);
            EXPECT_EQ(GetTrackError(info_), TrackError::StreamFailed);
            EXPECT_EQ(gStream.task.load(), nullptr);
        }
    }
}

// The times a thread of this program went to sleep by itself, found by
// the name the kernel shows (cut to 15 characters); -1 when none has it.
long VoluntarySwitches(const std::string &name)
{
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::string comm = testsupport::ReadFile((task.path() / "comm").string());
        if (!comm.empty() && comm.back() == '\n')
            comm.pop_back();
        if (comm != name.substr(0, 15))
            continue;
        const std::string status = testsupport::ReadFile((task.path() / "status").string());
        const std::size_t at = status.find("\nvoluntary_ctxt_switches:");
        return at == std::string::npos ? -1 : std::stol(status.substr(at + 26));
    }
    return -1;
}

TEST_F(HttpStreamTest, WithItsRingFilledTheTaskWakesPerGatheredAmountNotPerBurst)
{
    // Real ticks. After a first burst the station sends 80 bytes every 10 ms
    // (8000 bytes a second), as a server that flushes often does.
    gStream.tickMicros = 20000;
    constexpr std::size_t kBurst = 65536, kStep = 80;
    constexpr int kSteps = 300;
    std::string body;
    while (body.size() < kBurst + kStep * kSteps)
        body += mp3_;
    body.resize(kBurst + kStep * kSteps);
    std::atomic<bool> sent{false};
    LoopbackServer server([&](ServerConnection &c) {
        if (c.ReadRequest().empty() ||
            !c.Send("ICY 200 OK\r\ncontent-type: audio/mpeg\r\nicy-br: 64\r\n\r\n" + body.substr(0, kBurst)))
            return;
        for (int i = 0; i < kSteps; ++i)
            if (!c.Send(std::string_view(body).substr(kBurst + kStep * std::size_t(i), kStep)) || !c.Pause(10))
                return;
        sent = true;
        c.WaitForClose();
    });
    StreamHandle *h = Open(server.Url("live"));
    ASSERT_NE(h, nullptr) << StreamErrorStatus();
    std::this_thread::sleep_for(300ms);
    const long before = VoluntarySwitches("Tarnvale HTTP-Streaming");
    ASSERT_GE(before, 0) << "no streaming task";
    std::this_thread::sleep_for(2s);
    const long wakes = VoluntarySwitches("Tarnvale HTTP-Streaming") - before;
    // About 200 bursts came meanwhile; gathering 16 KB or half a second a
    // wake makes about 4 wakes of them.
    EXPECT_LE(wakes, 12) << "woken per burst";
    // Nothing is lost or held back: every byte sent reaches the ring.
    EXPECT_TRUE(testsupport::Eventually([&] { return sent.load() && StreamFillLevel() == int32_t(body.size()); }, 20s))
        << StreamFillLevel() << " of " << body.size();
    EXPECT_EQ(ReadAll(h, body.size()), body);
    StreamClose(h);
}

TEST_F(HttpStreamTest, MarksFollowTheAnswer)
{
    Station station(mp3_);
    LoopbackServer server([&](ServerConnection &c) { station.Serve(c); });
    station.port = server.Port();
    StreamHandle *h = Open(server.Url("live"));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(StreamPrebufferTarget(), 65536);
    EXPECT_EQ(StreamUnderrunMark(), 4096);
    StreamClose(h);
    h = Open(server.Url("short"));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(StreamPrebufferTarget(), 200);
    EXPECT_EQ(StreamUnderrunMark(), 0);
    EXPECT_EQ(StreamContentLength(h), 200u);
    const std::string all = ReadAll(h, 1000);
    EXPECT_EQ(all.size(), 200u);
    EXPECT_TRUE(StreamAtEnd(h));
    StreamClose(h);
}

TEST_F(HttpStreamTest, ALocalEntryInAStationListIsNeverFollowed)
{
    Station station(mp3_);
    LoopbackServer server([&](ServerConnection &c) { station.Serve(c); });
    station.port = server.Port();
    StreamHandle *h = Open(server.Url("local.m3u"));
    ASSERT_NE(h, nullptr) << StreamErrorStatus();
    EXPECT_EQ(GetStreamContentKind(), StreamContentKind::M3u);
    const std::string body = ReadAll(h, 4096);
    EXPECT_EQ(body.rfind("/etc/passwd\n", 0), 0u);
    StreamClose(h);
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(HttpStreamTest, SilentOrClosingServersAreReconnectedInStep)
{
    // The first connection sends part of the stream (ending inside a
    // metadata block) and then closes or stalls; the next ones stream it whole.
    for (const bool stall : {false, true}) {
        SCOPED_TRACE(stall ? "stall" : "close");
        const std::string icy = testsupport::InterleaveIcy(mp3_, 4000, [](std::size_t n) {
            return "StreamTitle='" + Title(n) + "';";
        });
        // 4000 audio bytes, a length byte and 32 bytes of block each time:
        // this ends ten bytes into the 15th block.
        constexpr std::size_t kCut = 14 * 4033 + 4000 + 1 + 10;
        LoopbackServer server([&](ServerConnection &c) {
            if (c.ReadRequest().empty())
                return;
            const std::string head = "ICY 200 OK\r\ncontent-type: audio/mpeg\r\nicy-br: 64\r\nicy-metaint: 4000\r\n\r\n";
            if (c.Index() == 0) {
                if (!c.Send(head + icy.substr(0, kCut)))
                    return;
                if (stall)
                    c.WaitForClose();
                return;
            }
            if (c.Send(head + icy))
                c.WaitForClose();
        });
        // The audio the first connection brings.
        const std::string part = icy.substr(0, kCut);
        IcyParserState parser;
        IcyReset(parser, 4000);
        std::vector<uint8_t> sink(part.size());
        std::size_t used = 0;
        std::size_t firstAudio = 0;
        for (std::size_t at = 0; at < part.size(); at += used) {
            firstAudio += IcySplit(parser, std::span(reinterpret_cast<const uint8_t *>(part.data()) + at, part.size() - at),
                                   std::span(sink.data() + firstAudio, sink.size() - firstAudio), used);
            (void)IcyTakeBlock(parser);
        }
        ASSERT_EQ(parser.phase, IcyPhase::Block);

        StreamHandle *h = Open(server.Url("live"));
        ASSERT_NE(h, nullptr) << StreamErrorStatus();
        const std::string audio = ReadAll(h, firstAudio + 8192);
        ASSERT_EQ(audio.size(), firstAudio + 8192);
        EXPECT_GE(gStream.reconnects.load(), 1);
        EXPECT_EQ(server.Connections(), 2);
        // After the reconnect the stream starts over, in step.
        EXPECT_TRUE(audio == mp3_.substr(0, firstAudio) + mp3_.substr(0, 8192));
        StreamClose(h);
    }
}

TEST_F(HttpStreamTest, AHandleOfAnEarlierStreamNeitherReadsNorStopsTheNext)
{
    LoopbackServer server([&](ServerConnection &c) { IcyStation(c, mp3_); });
    StreamHandle *first = Open(server.Url("one"));
    ASSERT_NE(first, nullptr) << StreamErrorStatus();
    // Opening again ends the first stream: one network stream at a time.
    StreamHandle *second = Open(server.Url("two"));
    ASSERT_NE(second, nullptr) << StreamErrorStatus();
    char buffer[100];
    EXPECT_EQ(StreamRead(first, buffer, sizeof buffer), 0);
    EXPECT_TRUE(StreamAtEnd(first));
    StreamClose(first);
    ASSERT_NE(gStream.task.load(), nullptr);
    const std::string audio = ReadAll(second, 5000);
    EXPECT_TRUE(audio == mp3_.substr(0, 5000));
    StreamClose(second);
    EXPECT_EQ(gStream.task.load(), nullptr);
}

TEST_F(HttpStreamTest, AFullServerIsAskedAgainAfterAPause)
{
    // The pauses grow with each answer; here they pass fifty times faster.
    gStream.tickMicros = 400;
    // "ICY 401" twice (the station is full), then the stream.
    LoopbackServer server([&](ServerConnection &c) {
        if (c.Index() < 2) {
            if (!c.ReadRequest().empty())
                (void)c.Send("ICY 401 Service Unavailable\r\n\r\n");
            return;
        }
        IcyStation(c, mp3_);
    });
    StreamHandle *h = Open(server.Url("live"));
    ASSERT_NE(h, nullptr) << StreamErrorStatus();
    EXPECT_EQ(server.Requests().size(), 3u);
    EXPECT_TRUE(ReadAll(h, 1000) == mp3_.substr(0, 1000));
    StreamClose(h);

    // One that stays full is given up after ten retries. The opener waits
    // for the connection 9 000 ticks and the ten pauses take 5 500: at 2 ms
    // a tick, 7 s are left for the eleven exchanges on a loaded machine
    // (at 0.4 ms, 1.4 s were too few under ThreadSanitizer).
    gStream.tickMicros = 2000;
    LoopbackServer full([](ServerConnection &c) {
        if (!c.ReadRequest().empty())
            (void)c.Send("ICY 401 Service Unavailable\r\n\r\n");
    });
    EXPECT_EQ(Open(full.Url("live")), nullptr);
    EXPECT_EQ(full.Requests().size(), 11u);
    EXPECT_EQ(StreamErrorStatus(), "ICY 401 Service Unavailable");
}

struct TlsCase {
    const char *name;
    const char *certificate;
    const char *host;
    bool trusted;
    const char *errorPart; // nullptr: accepted
};

class HttpsStreamTest : public HttpStreamTest, public ::testing::WithParamInterface<TlsCase> {};

TEST_P(HttpsStreamTest, CertificatesAreChecked)
{
    const TlsCase &tc = GetParam();
    const std::string &dir = testsupport::StreamFixtureDir();
    LoopbackServer server([&](ServerConnection &c) { IcyStation(c, mp3_); },
                          dir + "/" + tc.certificate + ".pem", dir + "/" + tc.certificate + ".key");
    ASSERT_TRUE(server.Ok());
    if (tc.trusted)
        testsupport::SetExtraCaFile(dir + "/ca.pem");
    StreamHandle *h = Open(server.Url("live", tc.host));
    if (tc.errorPart == nullptr) {
        ASSERT_NE(h, nullptr) << StreamErrorStatus();
        const std::string audio = ReadAll(h, 20000);
        EXPECT_TRUE(audio == mp3_.substr(0, 20000));
        EXPECT_EQ(StreamStationUrl(), std::string("https://") + tc.host + ":" + std::to_string(server.Port()));
        StreamClose(h);
    } else {
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(GetTrackError(info_), TrackError::NoConnection);
        EXPECT_NE(StreamErrorStatus().find(tc.errorPart), std::string::npos) << StreamErrorStatus();
        EXPECT_TRUE(server.Requests().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HttpsStreamTest,
    ::testing::Values(TlsCase{"Trusted", "server", "localhost", true, nullptr},
                      TlsCase{"NotTrusted", "server", "localhost", false, "not trusted"},
                      TlsCase{"OtherHost", "other", "localhost", true, "not valid for localhost"}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace

namespace {

// A listening socket that never accepts, with its queue filled, so that a
// further connect stays in progress.
class FullBacklog {
public:
    FullBacklog()
    {
        listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(listen_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(listen_, 0) != 0 ||
            getsockname(listen_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
        for (int i = 0; i < 4; ++i) {
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            (void)connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
            fillers_.push_back(fd);
        }
    }
    ~FullBacklog()
    {
        for (int fd : fillers_)
            close(fd);
        close(listen_);
    }
    uint16_t port = 0;

private:
    int listen_ = -1;
    std::vector<int> fillers_;
};

struct PhaseCase {
    const char *name;
    StreamPhase phase;
};

class HttpStreamStopTest : public HttpStreamTest, public ::testing::WithParamInterface<PhaseCase> {};

// The opener is stopped while the task is in the phase; the task must end
// on its own within the stop's waits, never outlasting them.
TEST_P(HttpStreamStopTest, StopEndsTheTaskPromptly)
{
    const PhaseCase &pc = GetParam();
    gStream.tickMicros = 20000; // real ticks: the stop's 13 seconds are the limit
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    if (pc.phase == StreamPhase::Lookup) {
        testsupport::SetBeforeLookupHook([&] {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return release; });
        });
    }
    // Silent after the request: the head never comes.
    LoopbackServer silent([](ServerConnection &c) {
        if (!c.ReadRequest().empty())
            c.WaitForClose();
    });
    // Silent from the start: a TLS client waits for the server's hello.
    LoopbackServer mute([](ServerConnection &c) { c.WaitForClose(); });
    LoopbackServer station([&](ServerConnection &c) {
        if (c.ReadRequest().empty())
            return;
        if (!c.Send("ICY 200 OK\r\ncontent-type: audio/mpeg\r\nicy-br: 64\r\n\r\n"))
            return;
        while (c.Send(mp3_)) {
        }
    });
    FullBacklog backlog;
    std::string url;
    switch (pc.phase) {
    case StreamPhase::Lookup: url = "http://localhost:1/x"; break;
    case StreamPhase::Connect: url = "http://127.0.0.1:" + std::to_string(backlog.port) + "/x"; break;
    case StreamPhase::Handshake: url = mute.Url("x").replace(0, 4, "https"); break;
    case StreamPhase::Head: url = silent.Url("x"); break;
    case StreamPhase::Streaming: url = station.Url("x"); break;
    case StreamPhase::Idle:
    case StreamPhase::Request:
    case StreamPhase::Ended: FAIL(); break;
    }
    if (pc.phase == StreamPhase::Streaming) {
        StreamHandle *h = Open(url);
        ASSERT_NE(h, nullptr) << StreamErrorStatus();
        EXPECT_EQ(gStream.phase.load(), StreamPhase::Streaming);
        StreamClose(h);
    } else {
        auto opening = std::async(std::launch::async, [&] { return Open(url); });
        // Connect may finish at once where the queue takes it; then the
        // stop meets the task in a later phase, which is as good.
        (void)testsupport::Eventually([&] { return gStream.phase.load() >= pc.phase; }, 30s);
        ASSERT_GE(gStream.phase.load(), pc.phase);
        SetStreamStop();
        EXPECT_EQ(opening.get(), nullptr);
        EXPECT_EQ(GetTrackError(info_), TrackError::StreamFailed);
    }
    EXPECT_EQ(gStream.task.load(), nullptr);
    EXPECT_LT(gStream.lastStopPolls.load(), 13);
    EXPECT_EQ(gStream.phase.load(), StreamPhase::Ended);
    if (pc.phase == StreamPhase::Lookup) {
        {
            std::lock_guard lock(m);
            release = true;
        }
        cv.notify_all();
        while (net::State().lookupsRunning.load() != 0)
            std::this_thread::sleep_for(1ms);
    }
}

INSTANTIATE_TEST_SUITE_P(Phases, HttpStreamStopTest,
                         ::testing::Values(PhaseCase{"Lookup", StreamPhase::Lookup},
                                           PhaseCase{"Connect", StreamPhase::Connect},
                                           PhaseCase{"Handshake", StreamPhase::Handshake},
                                           PhaseCase{"Head", StreamPhase::Head},
                                           PhaseCase{"Streaming", StreamPhase::Streaming}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
