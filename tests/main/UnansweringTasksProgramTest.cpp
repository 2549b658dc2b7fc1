// The real player, headless, beside tasks and stations that stop answering:
// a decoder that never returns, a station that goes silent after its first
// bytes, one that trickles a byte a second, one whose source goes away.
// The main loop keeps answering, the play state tells the truth, and Quit
// and the break signal end the program within the stop limits.
#include "PlayerProgramSupport.h"

#include "platform/rexx/Rexx.h"
#include "support/RawPcmWriter.h"
#include "support/LoopbackServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using playerprogram::IcyHead;
using playerprogram::Program;
using testsupport::LoopbackServer;
using testsupport::ServerConnection;

// Limits that only tell a hang from an answer, for a loaded machine,
// stretched by the run's slowdown where they are used. An answer that took
// 10 s came under a load of 28 on six cores (NEXT after a start with a list
// of 50 000 entries): a player that hangs never answers at all.
constexpr auto kQuickAnswer = 30s;
// A command to a play task that does not take it waits for the receipt
// limit first (5 s).
constexpr auto kReceiptAnswer = 40s;
// The player's stop limits: 13 polls of a second for the play task and as
// many for the streaming task, and the rest of the shutdown.
constexpr auto kEndLimit = 60s;
constexpr std::size_t kSilentInterval = 8000;

class UnansweringTasksProgramTest : public playerprogram::PlayerProgramFixture {
protected:
    void SetUp() override
    {
        PlayerProgramFixture::SetUp();
        if (IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(playerprogram::ReadStreamTone(mp3_));
        ASSERT_GT(mp3_.size(), 5 * kSilentInterval);
    }

    // A command through the port as rx sends it, with the player's answer.
    bool Answered(const std::string &command, std::chrono::seconds limit, std::string *result = nullptr)
    {
        const auto reply = PortAnswer(command, limit);
        if (result != nullptr)
            *result = reply ? reply->result : std::string();
        return reply.has_value();
    }

    std::string Status()
    {
        std::string status;
        return Answered("STATUS", kQuickAnswer, &status) ? status : "(no answer)";
    }

    // The first bytes of the tone with titles: more than the prebuffer.
    std::string FirstPart() const
    {
        return testsupport::InterleaveIcy(std::string_view(mp3_).substr(0, 5 * kSilentInterval), kSilentInterval,
                                          [](std::size_t) { return std::string("StreamTitle='Loop';"); });
    }

    // The player ends on Quit, or on the break signal, within the limits.
    void EndsBy(Program &player, bool quit)
    {
        if (quit)
            EXPECT_TRUE(Answered("QUIT", kEndLimit));
        else
            player.Kill(SIGTERM);
        EXPECT_NE(player.Wait(testsupport::HangLimit(kEndLimit)), -1) << player.Err();
    }

    std::string mp3_;
};

// A track whose decoder never returns: the play task stops taking commands.
TEST_F(UnansweringTasksProgramTest, APlayTaskThatDoesNotAnswerLeavesTheMainLoopAnswering)
{
    // RawPcm (in the player's plug-in drawer) hangs in the decode of a
    // track titled "stall".
    const fs::path track = Work() / "stall.tnraw";
    testsupport::WriteFile(track, testsupport::MakeRawPcmFile(44100, 2, 1024, "stall", std::vector<int16_t>(44100)));

    for (const bool quit : {true, false}) {
        SCOPED_TRACE(quit ? "Quit" : "SIGTERM");
        auto player = StartPlayer();
        ASSERT_TRUE(Answered("OPEN " + track.string(), kQuickAnswer));
        ASSERT_TRUE(Answered("PLAY", kQuickAnswer));
        // The first command after the hang waits for its receipt, then
        // goes on without it; from then on everything is answered at once.
        EXPECT_TRUE(Answered("STOP", kReceiptAnswer));
        for (int i = 0; i < 10; ++i) {
            const auto before = std::chrono::steady_clock::now();
            EXPECT_EQ(Status(), "STOP");
            std::cout << "STATUS answered in "
                      << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before).count()
                      << " ms\n";
        }
        EXPECT_TRUE(Answered("PLAY", kReceiptAnswer));
        EXPECT_TRUE(Answered("GETTITLE", kQuickAnswer));
        EndsBy(*player, quit);
    }
}

// A station that sends its head and then a byte a second never fills its
// prebuffer: the open gives up as a stalled one does, with its error, and
// the break signal ends the player during the open too.
TEST_F(UnansweringTasksProgramTest, ATricklingStationEndsItsOpenAndNeverFreezesThePlayer)
{
    std::atomic<bool> trickling{true};
    LoopbackServer server([&](ServerConnection &c) {
        (void)c.ReadRequest();
        if (!c.Send(IcyHead(kSilentInterval)))
            return;
        const std::string body = FirstPart();
        for (std::size_t at = 0; trickling && at < body.size() && c.Send(body.substr(at, 1)); ++at)
            if (!c.Pause(1000))
                return;
    });
    const std::string url = server.Url("live");
    {
        auto player = StartPlayer();
        EXPECT_TRUE(Answered("OPEN " + url, kEndLimit));
        EXPECT_EQ(Status(), "STOP");
        EndsBy(*player, true);
    }
    {
        // The break signal while the open waits.
        auto player = StartPlayer();
        Program rx({playerprogram::kRx, "TARNVALE", "OPEN " + url}, Work(), "rx-open");
        ASSERT_TRUE(testsupport::Eventually([&] { return server.Connections() >= 2; }, 60s));
        EndsBy(*player, false);
        EXPECT_NE(rx.Wait(testsupport::HangLimit(kEndLimit)), -1);
    }
    trickling = false;
}

// A station that plays and then falls silent with its connection open: the
// player goes on answering while the streaming task waits and reconnects.
TEST_F(UnansweringTasksProgramTest, ASilentStationLeavesThePlayerAnswering)
{
    LoopbackServer server([&](ServerConnection &c) {
        (void)c.ReadRequest();
        if (c.Send(IcyHead(kSilentInterval) + FirstPart()))
            c.WaitForClose();
    });
    for (const bool quit : {true, false}) {
        SCOPED_TRACE(quit ? "Quit" : "SIGTERM");
        auto player = StartPlayer();
        ASSERT_TRUE(Answered("OPEN " + server.Url("live"), kEndLimit));
        // The station sent its 2.5 s and went silent: once the player has
        // played through what it got, its tasks wait on an empty ring and a
        // socket that says nothing, and the main loop still answers.
        int position = -1;
        EXPECT_TRUE(testsupport::Eventually(
            [&] {
                std::string time;
                if (Answered("GETTIME", kQuickAnswer, &time))
                    position = std::atoi(time.substr(time.find(' ') + 1).c_str());
                return position >= 2;
            },
            testsupport::HangLimit(kEndLimit)))
            << "position " << position;
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(Status(), "PLAY");
            EXPECT_TRUE(Answered("GETTITLE", kQuickAnswer));
        }
        EndsBy(*player, quit);
    }
}

// The open walks past a long run of entries that do not open (missing,
// empty, damaged, a folder, a pipe) to a station that keeps its open going
// (a KB every few seconds, far from its prebuffer) until the test lets it
// go. Meanwhile questions are answered and the walk goes on to the file
// after the station; a command that acts gives the open up and runs at once.
TEST_F(UnansweringTasksProgramTest, AWalkPastEntriesThatDoNotOpenLeavesTheMainLoopAnswering)
{
    std::atomic<bool> holding{true};
    LoopbackServer server([&](ServerConnection &c) {
        (void)c.ReadRequest();
        if (!c.Send("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n"))
            return;
        while (holding) {
            if (!c.Send(std::string(1100, '\0')))
                return;
            for (int i = 0; holding && i < 15; ++i)
                if (!c.Pause(200))
                    return;
        }
    });
    constexpr int kUnopenable = 40;
    const char *const kinds[] = {"missing.mp3", "empty.ogg", "junk.wav", "folder.flac", "pipe.mp3"};
    std::string list = "#EXTM3U\n";
    for (int i = 0; i < kUnopenable; ++i) {
        const fs::path path = Work() / (std::to_string(i) + kinds[i % 5]);
        switch (i % 5) {
        case 1:
            testsupport::WriteFile(path, "");
            break;
        case 2:
            testsupport::WriteFile(path, std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0", 22));
            break;
        case 3:
            fs::create_directory(path);
            break;
        case 4:
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
            break;
        default:
            break;
        }
        list += path.string() + "\n";
    }
    const std::string station = std::to_string(kUnopenable + 1);
    const fs::path wav = Work() / "good.wav";
    testsupport::WriteWav(wav, 8000, 1, std::vector<int16_t>(8000 * 120, 300));
    list += server.Url("held") + "\n" + wav.string() + "\n";
    const fs::path m3u = Work() / "list.m3u";
    testsupport::WriteFile(m3u, list);
    auto player = Start({m3u.string()});
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    std::string text;
    {
        // A port command's walk past files stops after a second: on a
        // loaded machine the forty entries may take longer, and PLAY goes
        // on from where the last one stopped until the station holds it.
        std::optional<Program> play;
        for (int round = 0; round < kUnopenable && server.Connections() == 0; ++round) {
            play.emplace(std::vector<std::string>{playerprogram::kRx, "TARNVALE", "PLAY"}, Work(), "rx-play");
            ASSERT_TRUE(testsupport::Eventually([&] { return server.Connections() >= 1 || play->Wait(1s) != -1; },
                                                60s));
        }
        ASSERT_GE(server.Connections(), 1);
        EXPECT_TRUE(Answered("GETTRACKNUMBER", kQuickAnswer, &text));
        EXPECT_EQ(text, station);
        EXPECT_EQ(Status(), "STOP");
        EXPECT_EQ(play->Wait(1s), -1) << "the questions gave the open up";
        holding = false;
        EXPECT_EQ(play->Wait(testsupport::HangLimit(kEndLimit)), 0);
        EXPECT_EQ(Status(), "PLAY");
        EXPECT_TRUE(Answered("GETFILENAME", kQuickAnswer, &text));
        EXPECT_EQ(text, wav.string());
    }
    holding = true;
    {
        // The station's reconnects after its release came before the file
        // played: the next connection is PREVIOUS's open.
        const int before = server.Connections();
        Program previous({playerprogram::kRx, "TARNVALE", "PREVIOUS"}, Work(), "rx-previous");
        ASSERT_TRUE(testsupport::Eventually([&] { return server.Connections() > before; }, 60s));
        EXPECT_TRUE(Answered("STOP", kQuickAnswer));
        EXPECT_EQ(previous.Wait(testsupport::HangLimit(kQuickAnswer)), 0);
        EXPECT_EQ(Status(), "STOP");
        EXPECT_TRUE(Answered("GETTRACKNUMBER", kQuickAnswer, &text));
        EXPECT_EQ(text, station);
    }
    EndsBy(*player, true);
}

// A port command that starts a walk past entries that do not open is not
// held for the whole walk: tens of thousands of damaged files (one file,
// listed over and over) take minutes under the sanitizer. The walk stops
// at the entry it has reached, and the questions after the answer tell
// so (that entry's number, stopped, no open file); the next NEXT walks on
// from there.
TEST_F(UnansweringTasksProgramTest, APortCommandsWalkStopsAtTheEntryItReached)
{
    constexpr int kEntries = 50000;
    testsupport::WriteFile(Work() / "j.wav", std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0", 22));
    std::string list;
    list.reserve(kEntries * 6);
    for (int i = 0; i < kEntries; ++i)
        list += "j.wav\n";
    const fs::path m3u = Work() / "list.m3u";
    testsupport::WriteFile(m3u, list);
    auto player = Start({m3u.string()});
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    std::string text;
    int reached = 0;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(Answered("NEXT", kQuickAnswer));
        ASSERT_TRUE(Answered("GETTRACKNUMBER", kQuickAnswer, &text));
        const int number = std::atoi(text.c_str());
        EXPECT_GT(number, reached);
        EXPECT_LT(number, kEntries);
        reached = number;
        EXPECT_EQ(Status(), "STOP");
        // Nothing is open: no file name.
        EXPECT_TRUE(Answered("GETFILENAME", kQuickAnswer, &text));
        EXPECT_EQ(text, "");
    }
    EndsBy(*player, true);
}

// The play task changes tracks by itself between tracks shorter than a
// fill, past entries that take long to open (damaged files on a slow
// machine): meanwhile nothing is open while its output plays on. A track
// start the main process handles then is no stop: STATUS tells what the
// task does (STOP only while the sink is still), and STOP stops it: after
// its answer at most what the task has in hand reaches the sink and the
// player stays at its entry. NEXT from a script comes first, while the output runs.
TEST_F(UnansweringTasksProgramTest, StopAfterAWalkPastSlowEntriesStopsWhatPlays)
{
    // RawPcm (in the player's plug-in drawer) takes a third of a second to
    // fail the open of a file titled "slow"; one titled "held" waits in its
    // open while the test's mark is there, then fails too (no channels).
    testsupport::WriteFile(Work() / "slow.tnraw", testsupport::MakeRawPcmFile(44100, 2, 1024, "slow"));
    // Shorter than one fill: every fill ends a track.
    testsupport::WriteWav(Work() / "short.wav", 44100, 2, std::vector<int16_t>(2 * 2000, 300));
    // Plays on until NEXT comes, however slow the start, and past STOP: the
    // WAV sink takes what comes at once.
    testsupport::WriteWav(Work() / "long.wav", 44100, 2, std::vector<int16_t>(2 * 44100 * 120, 300));
    const fs::path firstHeld = Work() / "first.tnraw";
    const fs::path secondHeld = Work() / "second.tnraw";
    for (const fs::path &held : {firstHeld, secondHeld}) {
        testsupport::WriteFile(held, testsupport::MakeRawPcmFile(44100, 0, 1024, "held"));
        testsupport::WriteFile(held.string() + ".held", "");
    }
    auto inside = [](const fs::path &held) { return fs::exists(held.string() + ".inside"); };
    auto release = [](const fs::path &held) { fs::remove(held.string() + ".held"); };
    std::vector<std::string> entries = {"short.wav", "long.wav", "short.wav", "short.wav", "short.wav",
                                        firstHeld.filename().string()};
    // Over three seconds of slow entries, less than the receipt limit: time
    // for the SEEK below to reach the main process, however slow its start,
    // before the task posts its next track start.
    entries.insert(entries.end(), 10, "slow.tnraw");
    entries.push_back("short.wav");
    entries.push_back(secondHeld.filename().string());
    const int secondHeldNumber = static_cast<int>(entries.size());
    entries.push_back("short.wav");
    entries.push_back("long.wav");
    entries.insert(entries.end(), 4, "short.wav");
    std::string list;
    for (const std::string &entry : entries)
        list += entry + "\n";
    // The smallest play buffers: the sink writes a block it has taken in
    // one go, and a stop cannot take back what it already has.
    ConfigRecord record{};
    ConfigTexts texts;
    SetConfigDefaults(record);
    record.PlayBuf = 0;
    fs::create_directories(EnvSettings().parent_path());
    testsupport::WriteFile(EnvSettings(), FormatConfigText(record, texts));
    const fs::path m3u = Work() / "list.m3u";
    testsupport::WriteFile(m3u, list);
    const fs::path sink = Work() / "out.wav";
    testsupport::ScopedEnv audio("TARNVALE_AHI", "wav:" + sink.string());
    auto player = Start({m3u.string()});
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    auto sinkBytes = [&] {
        std::error_code error;
        const auto size = fs::file_size(sink, error);
        return error ? std::uintmax_t{0} : size;
    };
    auto trackNumber = [&] {
        std::string text;
        return Answered("GETTRACKNUMBER", kQuickAnswer, &text) ? std::atoi(text.c_str()) : -1;
    };
    // Output that goes on reaches the sink at least as often as it would be
    // heard: two fills of 2304 frames at 44.1 kHz.
    constexpr std::uintmax_t kFillFrames = 2304;
    constexpr auto kTwoFills = std::chrono::milliseconds(2 * kFillFrames * 1000 / 44100 + 1);
    // STOP shown while samples still reach the sink is a lie.
    auto stopIsSilent = [&](const std::string &status, std::uintmax_t bytes) {
        return status != "STOP" || !testsupport::Eventually([&] { return sinkBytes() > bytes; }, kTwoFills);
    };

    ASSERT_TRUE(Answered("PLAY", kQuickAnswer));
    ASSERT_TRUE(Answered("NEXT", kQuickAnswer));
    std::string status = Status();
    EXPECT_TRUE(stopIsSilent(status, sinkBytes())) << "STOP shown after NEXT while the sink receives";

    // The task's own change is inside the first held open: nothing is open
    // while its output runs.
    ASSERT_TRUE(testsupport::Eventually([&] { return inside(firstHeld); })) << player->Err();
    // A command that leaves the play state alone, sent while the task is
    // busy: the main process waits for its receipt (5 s) while the task
    // goes on, posts a track start and enters the second held open. The
    // start is handled once the wait gives up, with nothing open.
    Program seek({playerprogram::kRx, "TARNVALE", "SEEK 0"}, Work(), "rx-seek");
    release(firstHeld);
    EXPECT_EQ(seek.Wait(testsupport::HangLimit(kReceiptAnswer)), 0);
    ASSERT_TRUE(testsupport::Eventually([&] { return inside(secondHeld); }))
        << "the output ended in the task's walk " << player->Err();
    status = Status();
    const auto bytes = sinkBytes();
    release(secondHeld);
    // The task took the seek and changed tracks past the entry after the
    // held one: fills went out since.
    ASSERT_TRUE(testsupport::Eventually([&] { return trackNumber() > secondHeldNumber + 1; }))
        << "the output ended after a seek while it played";
    EXPECT_TRUE(stopIsSilent(status, bytes)) << "STOP shown while the sink receives";

    ASSERT_TRUE(Answered("STOP", kQuickAnswer));
    EXPECT_EQ(Status(), "STOP");
    const int track = trackNumber();
    const auto stopped = sinkBytes();
    // The SEEK's receipt may still be missing: then the stop is held for the
    // task and answered at once, and what the task has in hand still goes
    // out before it takes the stop (its two buffers, each refilled at most
    // once). Output that plays on is far more.
    constexpr std::uintmax_t kInHand = 4 * kFillFrames * 4; // 16-bit stereo
    EXPECT_FALSE(testsupport::Eventually(
        [&] { return sinkBytes() > stopped + kInHand || trackNumber() != track; }, kTwoFills))
        << "the output plays on after STOP";
    EXPECT_LE(sinkBytes(), stopped + kInHand) << "the sink still receives after STOP";
    EXPECT_EQ(trackNumber(), track);
    EXPECT_EQ(Status(), "STOP");
    EndsBy(*player, true);
}

// A 4 GB file of zeros named .mp3 (sparse: it takes no disk) joins the list
// while the skinned playlist shows it and scanning is on: the drawing of its
// row asks for its scan, and a read of the file takes many seconds. The scan
// is the scan task's, so STATUS is answered within a second throughout and
// the break ends the player.
TEST_F(UnansweringTasksProgramTest, AScanOfABigFileLeavesThePlayerAnswering)
{
    ConfigRecord record{};
    ConfigTexts texts;
    SetConfigDefaults(record);
    record.SkinDisplay = 1;
    record.Flags |= ConfigFlags::ShowPL;
    record.ListScanMethod = 3;
    fs::create_directories(EnvSettings().parent_path());
    testsupport::WriteFile(EnvSettings(), FormatConfigText(record, texts));
    const fs::path first = Work() / "first.wav";
    testsupport::WriteWav(first, 8000, 1, std::vector<int16_t>(8000 * 60, 300));
    const fs::path big = Work() / "big.mp3";
    {
        const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        const bool sized = ::ftruncate(fd, off_t{4} << 30) == 0;
        ::close(fd);
        ASSERT_TRUE(sized);
    }
    const fs::path m3u = Work() / "list.m3u";
    testsupport::WriteFile(m3u, first.string() + "\n");
    auto player = Start({m3u.string()});
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    // The start (the skin, the windows) is over once a command that is not
    // answered during it is.
    ASSERT_TRUE(Answered("GETTRACKINFO", kQuickAnswer));
    const auto bound = std::chrono::duration_cast<std::chrono::seconds>(testsupport::HangLimit(1s));
    Program add({playerprogram::kRx, "TARNVALE", "ADD " + big.string()}, Work(), "rx-add");
    // Asked while the entry is added and drawn, and twenty times after.
    int added = -1;
    int after = 0;
    for (int i = 0; after < 20 && i < 5000; ++i) {
        std::string status;
        ASSERT_TRUE(Answered("STATUS", bound, &status)) << "question " << i << " waited";
        EXPECT_TRUE(status == "PLAY" || status == "STOP") << status;
        if (added == -1)
            added = add.Wait(0s);
        if (added != -1)
            ++after;
    }
    EXPECT_EQ(added, 0);
    EndsBy(*player, false);
}

// A station whose source goes away: the first connection plays a little
// and is dropped, the reconnects are answered 404. The stream ends and the
// player says so; it does not show PLAY with a frozen clock.
TEST_F(UnansweringTasksProgramTest, AStationWhoseSourceGoesAwayEndsAsStopped)
{
    std::atomic<int> served{0};
    LoopbackServer server([&](ServerConnection &c) {
        (void)c.ReadRequest();
        if (served++ == 0)
            (void)c.Send(IcyHead(kSilentInterval) + FirstPart());
        else
            (void)c.Send("HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\nThe source is gone");
    });
    auto player = StartPlayer();
    ASSERT_TRUE(Answered("OPEN " + server.Url("live"), kEndLimit));
    EXPECT_TRUE(testsupport::Eventually([&] { return Status() == "STOP"; }, 120s)) << Status();
    EXPECT_GE(served.load(), 2);
    EndsBy(*player, true);
}

} // namespace
