// The real player, headless, playing a loopback ICY station opened through
// rx: the station's titles reach "ENV:Tarnvale.title" as they change, and
// what the player writes to its WAV sink is the station's MP3 as the
// engine decodes it alone.
#include "PlayerProgramSupport.h"

#include "player/decoders/DecoderContract.h"
#include "player/decoders/MpegSupport.h"
#include "player/core/StreamSupport.h"
#include "player/playback/OggStationHeaders.h"
#include "support/LoopbackServer.h"
#include "support/RequiredTools.h"
#include "support/TestStreams.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testsupport::LoopbackServer;
using testsupport::ServerConnection;

using playerprogram::IcyHead;
using playerprogram::Program;

// Generous limits for a loaded machine; nothing here measures time.
constexpr auto kLimit = 60s;
constexpr std::size_t kIcyInterval = 8000;
// The first part of a titled station holds five intervals: more than the
// prebuffer of a station that names no bitrate (32768 bytes).
constexpr std::size_t kFirstPart = 5 * kIcyInterval;

// Polls until done() or the limit.
bool WaitUntil(const std::function<bool()> &done)
{
    const auto end = std::chrono::steady_clock::now() + testsupport::HangLimit(kLimit);
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

// The samples of a 16-bit WAV file as far as they were written.
std::vector<int16_t> WavSamples(const fs::path &path)
{
    const std::string bytes = testsupport::ReadFile(path);
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0) {
            // A file still being written may not have its size yet.
            const std::size_t n = (bytes.size() - at - 8) / 2;
            std::vector<int16_t> out(size != 0 ? std::min<std::size_t>(size / 2, n) : n);
            std::memcpy(out.data(), bytes.data() + at + 8, out.size() * 2);
            return out;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

// The stereo frames that carry sound: runs of at least 64 silent frames
// (the player's silence while the ring was dry, or the decoder's start)
// are left out.
std::vector<int16_t> WithoutSilence(const std::vector<int16_t> &pcm)
{
    constexpr std::size_t kRun = 64;
    const std::size_t frames = pcm.size() / 2;
    auto silent = [&](std::size_t i) { return pcm[2 * i] == 0 && pcm[2 * i + 1] == 0; };
    std::vector<int16_t> out;
    for (std::size_t i = 0; i < frames;) {
        std::size_t j = i + 1;
        if (silent(i)) {
            while (j < frames && silent(j))
                ++j;
            if (j - i >= kRun) {
                i = j;
                continue;
            }
        }
        out.insert(out.end(), pcm.begin() + static_cast<long>(2 * i), pcm.begin() + static_cast<long>(2 * j));
        i = j;
    }
    return out;
}

// The MP3 as the engine decodes it as a stream of its own.
std::vector<int16_t> EngineDecode(const std::string &mp3)
{
    std::vector<int16_t> all;
    if (!StartMpegEngine())
        return all;
    DecoderSession session;
    TrackInfo info{};
    StreamHandle *stream = StreamOpenMemory({reinterpret_cast<const uint8_t *>(mp3.data()), mp3.size()});
    if (stream != nullptr && DecoderOpenStream(session, FormatIndex::Mpeg, info, stream)) {
        all = testsupport::DecodeToEnd(session, info);
    } else {
        StreamClose(stream);
    }
    DecoderClose(session);
    StopMpegEngine();
    return all;
}

class StreamPlayerTest : public playerprogram::PlayerProgramFixture {
protected:
    void SetUp() override
    {
        PlayerProgramFixture::SetUp();
        if (IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(playerprogram::ReadStreamTone(mp3_));
        ASSERT_GT(mp3_.size(), kFirstPart + kIcyInterval);
    }

    fs::path TitleFile() const { return root_.Path() / "rt" / "tarnvale" / "env" / "Tarnvale.title"; }
    std::string Title() const { return fs::exists(TitleFile()) ? testsupport::ReadFile(TitleFile()) : ""; }

    std::pair<int, std::string> Rx(const std::string &command) { return PlayerProgramFixture::Rx("TARNVALE", command); }

    std::string ListBody()
    {
        std::lock_guard hold(listLock_);
        return listBody_;
    }

    // A station at "/live" served by live, and "/list.m3u" with listBody_.
    std::unique_ptr<LoopbackServer> StartStation(std::function<void(ServerConnection &)> live)
    {
        auto server = std::make_unique<LoopbackServer>([this, live](ServerConnection &c) {
            const std::string request = c.ReadRequest();
            if (request.rfind("GET /list.m3u ", 0) == 0)
                (void)c.Send("HTTP/1.0 200 OK\r\nContent-Type: audio/x-mpegurl\r\n\r\n" + ListBody());
            else if (request.rfind("GET /live ", 0) == 0)
                live(c);
        });
        liveUrl_ = server->Url("live");
        return server;
    }

    // The first part of the MP3 titled "First Song"; once released (also on
    // a new connection, should the pause outlast the player's patience)
    // the rest titled "Second Song".
    std::unique_ptr<LoopbackServer> StartTitledStation()
    {
        auto titled = [](const char *title) {
            return [title](std::size_t) { return std::string("StreamTitle='") + title + "';StreamUrl='';"; };
        };
        const std::string first = testsupport::InterleaveIcy(std::string_view(mp3_).substr(0, kFirstPart),
                                                              kIcyInterval, titled("First Song"));
        const std::string rest = testsupport::InterleaveIcy(std::string_view(mp3_).substr(kFirstPart),
                                                             kIcyInterval, titled("Second Song"));
        return StartStation([this, first, rest](ServerConnection &c) {
            const bool fresh = !firstSent_.exchange(true);
            if (!c.Send(fresh ? IcyHead(kIcyInterval) + first : IcyHead(kIcyInterval)))
                return;
            // A player that left during the pause gets the rest on its next
            // connection: the rest goes to every connection that is there.
            while (!released_)
                if (!c.Pause(20))
                    return;
            if (!c.Send(rest))
                return;
            c.WaitForClose();
        });
    }

    // The stream fixtures' noise as MP3, eight times over, titled, sent at
    // its own rate (128 kbps) as a live station sends.
    std::unique_ptr<LoopbackServer> StartPacedStation()
    {
        const std::string noise = testsupport::ReadFile(testsupport::StreamFixtureDir() + "/noise.mp3");
        constexpr int kNoiseSeconds = 16;
        constexpr int kRounds = 8;
        std::string audio;
        for (int i = 0; i < kRounds; ++i)
            audio += noise;
        const std::string body = testsupport::InterleaveIcy(audio, kIcyInterval, [](std::size_t n) {
            return "StreamTitle='Part " + std::to_string(n) + "';";
        });
        const double rate = static_cast<double>(body.size()) / (kNoiseSeconds * kRounds);
        return StartStation([body, rate](ServerConnection &c) {
            if (!c.Send(IcyHead(kIcyInterval)))
                return;
            const auto start = std::chrono::steady_clock::now();
            for (std::size_t sent = 0; sent < body.size();) {
                const std::chrono::duration<double> since = std::chrono::steady_clock::now() - start;
                const std::size_t due = std::min(body.size(), static_cast<std::size_t>(rate * since.count()));
                if (due > sent && !c.Send(std::string_view(body).substr(sent, due - sent)))
                    return;
                sent = std::max(sent, due);
                if (!c.Pause(100))
                    return;
            }
            c.WaitForClose();
        });
    }

    // RECORD ON while the station plays, until a recording in drawer holds
    // four seconds of it, then RECORD OFF: the recording, or "" when none
    // grew so far.
    fs::path RecordStation(const fs::path &drawer)
    {
        constexpr std::uintmax_t kFourSeconds = 4 * 128000 / 8;
        EXPECT_EQ(Rx("OPEN " + liveUrl_).first, 0);
        EXPECT_EQ(Rx("STATUS").second, "PLAY\n");
        EXPECT_EQ(Rx("RECORD ON").first, 0);
        fs::path recording;
        EXPECT_TRUE(WaitUntil([&] {
            std::error_code ec;
            for (const auto &e : fs::directory_iterator(drawer, ec))
                if (e.path().filename().string().rfind("Stream-", 0) == 0 && e.file_size(ec) >= kFourSeconds)
                    recording = e.path();
            return !recording.empty();
        })) << "no recording grew in " << drawer;
        EXPECT_EQ(Rx("RECORD OFF").first, 0);
        return recording;
    }

    // A recording is whole: MPEG audio from a frame on, which ffmpeg
    // decodes to as many seconds as it holds (its first frame may lean on
    // bits of a frame before it, which ffmpeg tells on its error output).
    void ExpectWholeMp3Recording(const fs::path &file)
    {
        ASSERT_FALSE(file.empty());
        const std::string name = file.filename().string();
        EXPECT_EQ(name.rfind("Stream-", 0), 0u) << name;
        EXPECT_TRUE(name.ends_with(".mp3")) << name;
        const std::string bytes = testsupport::ReadFile(file);
        ASSERT_GT(bytes.size(), 4u);
        EXPECT_EQ(static_cast<uint8_t>(bytes[0]), 0xFF);
        EXPECT_EQ(static_cast<uint8_t>(bytes[1]) & 0xE0, 0xE0);
        const std::string missing = testsupport::MissingPrograms({"ffmpeg"});
        if (!missing.empty())
            TARNVALE_MISSING("a check of the recording by " + missing);
        const fs::path pcm = Work() / "recording.raw", errors = Work() / "ffmpeg.err";
        const std::string command = "ffmpeg -v error -i '" + file.string() + "' -f s16le -ac 2 -ar 44100 -y '" +
                                    pcm.string() + "' 2>'" + errors.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0) << testsupport::ReadFile(errors);
        // 128 kbps: the seconds the file holds, but for a frame or two.
        const double seconds = static_cast<double>(bytes.size()) * 8 / 128000;
        EXPECT_GE(static_cast<double>(fs::file_size(pcm)), (seconds - 0.1) * 44100 * 4) << testsupport::ReadFile(errors);
    }

    std::string mp3_;
    std::string liveUrl_;
    std::mutex listLock_;
    std::string listBody_;
    std::atomic<bool> released_{false};
    std::atomic<bool> firstSent_{false};
};

TEST_F(StreamPlayerTest, AStationPlaysWithItsChangingTitles)
{
    auto server = StartTitledStation();
    auto player = StartPlayer();
    EXPECT_EQ(Rx("OPEN " + liveUrl_).first, 0);
    EXPECT_EQ(Rx("PLAY").first, 0);
    EXPECT_EQ(Rx("STATUS").second, "PLAY\n");
    EXPECT_EQ(Rx("GETFILENAME").second, liveUrl_ + "\n");
    EXPECT_EQ(Rx("GETARTIST").second, "Loop Radio\n");
    // The station's title replaces the entry's as the stream delivers it,
    // and changes with the stream.
    EXPECT_TRUE(WaitUntil([&] { return Title() == "First Song"; })) << Title();
    released_ = true;
    EXPECT_TRUE(WaitUntil([&] { return Title() == "Second Song"; })) << Title();
    EXPECT_EQ(Rx("QUIT").first, 0);
    EXPECT_EQ(player->Wait(), 0) << player->Err();
}

// A station's title with terminal commands and markup: the player keeps it
// as plain text, so neither ENV: nor rx's answer drives a terminal.
TEST_F(StreamPlayerTest, AStationsTitleReachesEnvAndRxWithoutControlCharacters)
{
    const std::string hostile = "\x1b[2J\x1b]0;Owned\x07<a href=\"http://x/\">Link</a> \xc2\x9b" "31m\r\nSong";
    const std::string plain = "[2J]0;Owned<a href=\"http://x/\">Link</a> 31m  Song";
    const std::string body = testsupport::InterleaveIcy(mp3_, kIcyInterval, [&](std::size_t) {
        return "StreamTitle='" + hostile + "';StreamUrl='';";
    });
    auto server = StartStation([this, body](ServerConnection &c) {
        if (c.Send(IcyHead(kIcyInterval) + body))
            c.WaitForClose();
    });
    auto player = StartPlayer();
    EXPECT_EQ(Rx("OPEN " + liveUrl_).first, 0);
    EXPECT_EQ(Rx("PLAY").first, 0);
    EXPECT_TRUE(WaitUntil([&] { return Title() == plain; })) << Title();
    const std::string answer = Rx("GETTRACKINFO").second;
    EXPECT_EQ(answer, plain + "\n");
    for (const char c : answer.substr(0, answer.size() - 1))
        EXPECT_GE(static_cast<unsigned char>(c), 0x20u) << answer;
    EXPECT_EQ(Rx("QUIT").first, 0);
    EXPECT_EQ(player->Wait(), 0) << player->Err();
}

TEST_F(StreamPlayerTest, AStationSoundsAsItsMp3DecodedAlone)
{
    // The WAV sink takes what it gets at once, and the player fills a dry
    // ring with silence, so the station never runs dry while the test
    // listens: its MP3 over and over, far more than is heard, each block
    // titled with its number.
    std::string audio;
    for (int i = 0; i < 100; ++i)
        audio += mp3_;
    const std::string body = testsupport::InterleaveIcy(audio, kIcyInterval, [](std::size_t n) {
        return "StreamTitle='Part " + std::to_string(n) + "';";
    });
    auto server = StartStation([&](ServerConnection &c) {
        if (c.Send(IcyHead(kIcyInterval) + body))
            c.WaitForClose();
    });
    const fs::path wav = Work() / "out.wav";
    testsupport::ScopedEnv sink("TARNVALE_AHI", "wav:" + wav.string());
    auto player = StartPlayer();
    EXPECT_EQ(Rx("OPEN " + liveUrl_).first, 0);
    // Once the title tells that two rounds were read from the ring, the
    // first one has been decoded and written.
    const std::size_t past = 2 * mp3_.size() / kIcyInterval + 1;
    EXPECT_TRUE(WaitUntil([&] {
        const std::string title = Title();
        return title.rfind("Part ", 0) == 0 && std::stoul(title.substr(5)) >= past;
    })) << Title();
    EXPECT_EQ(Rx("QUIT").first, 0);
    EXPECT_EQ(player->Wait(), 0) << player->Err();

    // The first round as the player decoded it from the station.
    const std::vector<int16_t> want = WithoutSilence(EngineDecode(mp3_));
    ASSERT_GT(want.size(), 44100u);
    std::vector<int16_t> got = WithoutSilence(WavSamples(wav));
    ASSERT_GT(got.size(), want.size());
    got.resize(want.size());
    const auto diff = std::mismatch(got.begin(), got.end(), want.begin());
    EXPECT_TRUE(diff.first == got.end()) << "first difference at sample " << (diff.first - got.begin());
}

TEST_F(StreamPlayerTest, AStationListLeadsToTheStation)
{
    released_ = true;
    auto server = StartTitledStation();
    auto player = StartPlayer();
    struct Case {
        std::string body;   // after the station's address is known
        bool replaced;      // the list's stations replace the player's list
    };
    // A list whose first entry is a station is followed by the streaming
    // task; one that starts otherwise comes to the play task, which keeps
    // its stations, and the same open goes on to the first of them.
    for (const Case &c : {Case{"#EXTM3U\n" + liveUrl_ + "\n", false},
                          Case{"#EXTM3U\n/music/local.mp3\n" + liveUrl_ + "\n", true}}) {
        SCOPED_TRACE(c.body);
        {
            std::lock_guard hold(listLock_);
            listBody_ = c.body;
        }
        firstSent_ = false;
        const std::string list = server->Url("list.m3u");
        EXPECT_EQ(Rx("OPEN " + list).first, 0);
        EXPECT_EQ(Rx("STATUS").second, "PLAY\n");
        EXPECT_EQ(Rx("GETFILENAME").second, (c.replaced ? liveUrl_ : list) + "\n");
        EXPECT_EQ(Rx("GETTRACKNUMBER").second, "1\n");
        EXPECT_TRUE(WaitUntil([&] { return Title() == "Second Song"; })) << Title();
        EXPECT_EQ(Rx("STOP").first, 0);
        EXPECT_TRUE(WaitUntil([&] { return Title().empty(); })) << Title();
    }
    EXPECT_EQ(Rx("QUIT").first, 0);
    EXPECT_EQ(player->Wait(), 0) << player->Err();
}

// With the settings a first start writes, RECORD ON records into
// "Recordings" beside the program, made there when the program folder
// does not have it yet.
TEST_F(StreamPlayerTest, RecordOnWithTheFirstSettingsRecordsBesideTheProgram)
{
    const fs::path program = OwnProgramFolder();
    const fs::path drawer = program / "Recordings";
    ASSERT_FALSE(fs::exists(drawer));
    auto server = StartPacedStation();
    auto player = StartPlayer();
    const fs::path recording = RecordStation(drawer);
    EXPECT_EQ(Rx("QUIT").first, 0);
    EXPECT_EQ(player->Wait(), 0) << player->Err();
    std::error_code ec;
    EXPECT_EQ(std::distance(fs::directory_iterator(drawer, ec), fs::directory_iterator()), 1);
    ExpectWholeMp3Recording(recording);
}

// RAM: is a RAM disk: a recording there outlives the player, and the next
// start's RAM: holds it and plays it. T:, the run's own, is gone with it.
TEST_F(StreamPlayerTest, ARecordingIntoRamOutlivesThePlayer)
{
    ConfigRecord record{};
    ConfigTexts texts;
    SetConfigDefaults(record);
    texts.RecPath = "RAM:";
    fs::create_directories(EnvSettings().parent_path());
    testsupport::WriteFile(EnvSettings(), FormatConfigText(record, texts));
    const fs::path ram = root_.Path() / "rt" / "tarnvale" / "ram";
    auto server = StartPacedStation();
    fs::path recording;
    {
        auto player = StartPlayer();
        recording = RecordStation(ram);
        EXPECT_EQ(Rx("QUIT").first, 0);
        EXPECT_EQ(player->Wait(), 0) << player->Err();
    }
    EXPECT_TRUE(TempEmpty());
    ExpectWholeMp3Recording(recording);
    ASSERT_FALSE(recording.empty());

    auto player = StartPlayer();
    const std::string name = "RAM:" + recording.filename().string();
    EXPECT_EQ(Rx("OPEN \"" + name + "\"").first, 0);
    // Its length comes from the file: there is one.
    EXPECT_TRUE(WaitUntil([&] {
        const std::string time = Rx("GETTIME").second;
        return Rx("STATUS").second == "PLAY\n" && std::atoi(time.c_str()) >= 3;
    })) << Rx("GETTIME").second;
    EXPECT_EQ(Rx("QUIT").first, 0);
    EXPECT_EQ(player->Wait(), 0) << player->Err();
    EXPECT_TRUE(fs::exists(recording));
}

struct ChainHead {
    const char *name;
    const char *extraHead;      // after the content type
    int firstSeconds;           // of the first link
    std::size_t secondComment;  // bytes of one comment in the second link's header
};

class ChainedOggStationTest : public StreamPlayerTest, public testing::WithParamInterface<ChainHead> {
protected:
    // Two titled Vorbis links of noise, the first of the case's length and
    // the second of 40 s (its comments are read again every 40 decodes), at
    // about 80 kbps; "" when a tool is missing. Serial numbers of their own:
    // oggenc's random ones can repeat, and links of one serial are one
    // stream to the Vorbis library, which never reads the second's header.
    std::string MakeChain(const ChainHead &chain)
    {
        const std::string dir = Work().string();
        std::string command =
            "cd '" + dir + "' && sox -n -r 44100 -c 2 -b 16 a.wav synth " + std::to_string(chain.firstSeconds) +
            " pinknoise vol 0.3 && sox -n -r 44100 -c 2 -b 16 b.wav synth 40 pinknoise vol 0.3 && "
            "oggenc -Q -q 3 -s 101 -t 'Alpha Song' -a 'Paced Band' -o a.ogg a.wav && "
            "oggenc -Q -q 3 -s 102 -t 'Beta Song' -a 'Paced Band' -o b.ogg b.wav";
        if (chain.secondComment > 0) {
            testsupport::WriteFile(Work() / "comments.txt", "TITLE=Beta Song\nARTIST=Paced Band\nCOMMENT=" +
                                                                std::string(chain.secondComment, 'x') + "\n");
            command += " && vorbiscomment -w -c comments.txt b.ogg";
        }
        if (std::system(command.c_str()) != 0)
            return {};
        first_ = testsupport::ReadFile(Work() / "a.ogg");
        return first_ + testsupport::ReadFile(Work() / "b.ogg");
    }

    std::string first_;
};

// A chained Ogg station sent at its own rate, each link's header pages as
// they come from its source, at once: the title line, as rx asks for it,
// names each link as it plays, whatever the head says besides or however
// large the next link's header packets are, and the time goes on.
TEST_P(ChainedOggStationTest, GetTrackInfoNamesEachLink)
{
    const ChainHead &param = GetParam();
    const std::string chain = MakeChain(param);
    if (chain.empty())
        TARNVALE_MISSING("chained Vorbis links from " + testsupport::MissingPrograms({"sox", "oggenc", "vorbiscomment"}));
    const std::string head = std::string("HTTP/1.0 200 OK\r\ncontent-type: audio/ogg\r\n") + param.extraHead + "\r\n";
    // The bytes of each link's header pages and audio, and the seconds
    // they take to send.
    std::size_t headerEnd = 0, secondHeaderEnd = 0;
    const auto bytes = [&](std::size_t from) {
        return std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(chain.data()) + from, chain.size() - from);
    };
    ASSERT_EQ(ScanOggHeaders(bytes(0), &headerEnd), OggHeaderScan::Complete);
    ASSERT_EQ(ScanOggHeaders(bytes(first_.size()), &secondHeaderEnd), OggHeaderScan::Complete);
    OggPageHead firstHead, secondHead;
    ASSERT_TRUE(ReadOggPageHead(bytes(0), firstHead));
    ASSERT_TRUE(ReadOggPageHead(bytes(first_.size()), secondHead));
    ASSERT_NE(firstHead.serial, secondHead.serial) << "the links are no chain";
    const std::vector<testsupport::PacedStretch> stretches = {{headerEnd, 0},
                                                              {first_.size(), static_cast<double>(param.firstSeconds)},
                                                              {first_.size() + secondHeaderEnd, 0},
                                                              {chain.size(), 40}};
    auto server = StartStation([&](ServerConnection &c) {
        if (!c.Send(head))
            return;
        if (!testsupport::SendPaced(c, chain, stretches, std::chrono::steady_clock::now(), 100))
            return;
        c.WaitForClose();
    });
    auto player = StartPlayer();
    EXPECT_EQ(Rx("OPEN " + liveUrl_).first, 0);
    std::string shown;
    const auto showsTitle = [&](const std::string &title) {
        return WaitUntil([&] {
            shown = Rx("GETTRACKINFO").second;
            return shown == title + "\n";
        });
    };
    EXPECT_TRUE(showsTitle("Paced Band - Alpha Song")) << shown;
    EXPECT_TRUE(showsTitle("Paced Band - Beta Song")) << shown;
    // Four seconds into the second link.
    const int played = param.firstSeconds + 4;
    EXPECT_TRUE(WaitUntil([&] {
        shown = Rx("GETTIME").second;
        return std::atoi(shown.c_str() + std::min(shown.find(' '), shown.size())) >= played;
    })) << shown;
    EXPECT_EQ(Rx("STATUS").second, "PLAY\n");
    EXPECT_EQ(Rx("QUIT").first, 0);
    EXPECT_EQ(player->Wait(), 0) << player->Err();
}

INSTANTIATE_TEST_SUITE_P(Heads, ChainedOggStationTest,
                         testing::Values(ChainHead{"WithIcyName", "icy-name: Paced Radio\r\n", 12, 0},
                                         ChainHead{"WithoutIcyName", "", 12, 0},
                                         // A comment the size of cover art, after a link of a second.
                                         ChainHead{"CoverSizedCommentInTheNextLink", "", 1, 200000}),
                         [](const testing::TestParamInfo<ChainHead> &info) { return std::string(info.param.name); });

} // namespace
