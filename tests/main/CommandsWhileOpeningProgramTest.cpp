// The real player, headless, opening a station that keeps its open going
// (a little of its MP3 every few seconds, far from the prebuffer) until the
// test lets it go. A command that leaves what plays alone takes effect at
// once and the open goes on; one that changes what plays gives it up.
// Questions are answered whatever commands wait before them at the port.
#include "PlayerProgramSupport.h"

#include "player/decoders/SpectrumAnalysis.h"
#include "player/main/program/Startup.h"
#include "player/playback/PlayTask.h"
#include "platform/exec/ExecLists.h"
#include "platform/gui/GuiWindows.h"
#include "platform/rexx/Rexx.h"
#include "support/LoopbackServer.h"
#include "support/PlatformSeams.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using playerprogram::Program;
using testsupport::LoopbackServer;
using testsupport::ServerConnection;

constexpr auto kOpeningAnswerLimit = 30s;
constexpr auto kOpeningEndLimit = 60s;
constexpr std::size_t kOpeningStretch = 44100;

using playerprogram::WavFrames;
using playerprogram::WavSoundFrames;

class CommandsWhileOpeningProgramTest : public playerprogram::PlayerProgramFixture {
protected:
    void SetUp() override
    {
        PlayerProgramFixture::SetUp();
        if (IsSkipped())
            return;
        // The tone a few times over.
        std::string tone;
        ASSERT_NO_FATAL_FAILURE(playerprogram::ReadStreamTone(tone));
        ASSERT_FALSE(tone.empty());
        for (int i = 0; i < 8; ++i)
            mp3_ += tone;
    }

    std::pair<int, std::string> Command(const std::string &command)
    {
        const auto reply = PortAnswer(command, kOpeningAnswerLimit);
        return {reply ? reply->rc : -1, reply ? reply->result : std::string()};
    }

    // Serves the MP3 a KB every three seconds while holding, then the rest
    // at once.
    void Serve(ServerConnection &c)
    {
        (void)c.ReadRequest();
        if (!c.Send("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n"))
            return;
        std::size_t at = 0;
        while (holding_ && at < mp3_.size()) {
            if (!c.Send(std::string_view(mp3_).substr(at, 1024)))
                return;
            at += 1024;
            for (int i = 0; holding_ && i < 15; ++i)
                if (!c.Pause(200))
                    return;
        }
        if (at < mp3_.size() && c.Send(std::string_view(mp3_).substr(at)))
            c.WaitForClose();
    }

    std::string mp3_;
    std::atomic<bool> holding_{true};
};

TEST_F(CommandsWhileOpeningProgramTest, VolumeTakesEffectAndStopGivesTheOpenUp)
{
    LoopbackServer server([this](ServerConnection &c) { Serve(c); });
    const fs::path wav = Work() / "out.wav";
    testsupport::ScopedEnv sink("TARNVALE_AHI", "wav:" + wav.string());
    auto player = Start();
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    {
        Program open({playerprogram::kRx, "TARNVALE", "OPEN " + server.Url("held")}, Work(), "rx-open");
        ASSERT_TRUE(testsupport::Eventually([&] { return server.Connections() >= 1; }, 60s)) << player->Err();
        // Answered while the station connects, which it goes on doing.
        EXPECT_EQ(Command("VOLUME 10").first, 0);
        EXPECT_EQ(Command("STATUS").second, "STOP");
        EXPECT_EQ(open.Wait(1s), -1) << "VOLUME gave the open up";
        holding_ = false;
        EXPECT_EQ(open.Wait(testsupport::HangLimit(kOpeningEndLimit)), 0) << player->Err();
    }
    EXPECT_EQ(Command("STATUS").second, "PLAY") << player->Err();
    // The station, all the output has, plays at volume 10 (about 0.15 of
    // its level), not at the starting 21 (its own half scale).
    ASSERT_TRUE(testsupport::Eventually([&] { return WavFrames(wav) >= 2 * kOpeningStretch; }, 60s))
        << player->Err();
    const int peak = testsupport::Peak(playerprogram::WavSamples(wav));
    EXPECT_GT(peak, 1000);
    EXPECT_LT(peak, 4000);

    // STOP while the next open waits gives it up.
    EXPECT_EQ(Command("STOP").first, 0);
    holding_ = true;
    {
        const int before = server.Connections();
        Program open({playerprogram::kRx, "TARNVALE", "OPEN " + server.Url("held")}, Work(), "rx-open2");
        ASSERT_TRUE(testsupport::Eventually([&] { return server.Connections() > before; }, 60s)) << player->Err();
        EXPECT_EQ(Command("STOP").first, 0);
        EXPECT_EQ(open.Wait(testsupport::HangLimit(kOpeningAnswerLimit)), 0) << "STOP left the open waiting";
        EXPECT_EQ(Command("STATUS").second, "STOP");
    }
    holding_ = false;
    EXPECT_EQ(Command("QUIT").first, 0);
    EXPECT_EQ(player->Wait(testsupport::HangLimit(kOpeningEndLimit)), 0) << player->Err();
}

// Clients OPEN a station that takes the connection and never answers,
// while a file plays, and another client asks right after them: the
// question is answered at once however many OPENs wait before it, and so
// are the questions after it. Each OPEN ends the open before it, STOP ends
// the last, and the break signal ends the player while OPENs still wait.
TEST_F(CommandsWhileOpeningProgramTest, QuestionsAreAnsweredBehindOpensOfASilentStation)
{
    LoopbackServer server([](ServerConnection &c) {
        (void)c.ReadRequest();
        c.WaitForClose();
    });
    const fs::path tone = Work() / "tone.wav";
    testsupport::WriteWav(tone, 8000, 1, std::vector<int16_t>(8000 * 300, 300));
    // The bound a question is answered within, stretched by the run's slowdown.
    const auto bound = std::chrono::duration_cast<std::chrono::seconds>(testsupport::HangLimit(1s));
    constexpr int kOpens = 3;
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "STOP" : "SIGTERM");
        auto player = Start({tone.string()});
        ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
        ASSERT_TRUE(testsupport::Eventually([&] { return Command("STATUS").second == "PLAY"; }, 60s))
            << player->Err();
        const int before = server.Connections();
        // Each from a client of its own, sent together, so that they and
        // the first question are at the port before the first OPEN is taken.
        std::vector<std::thread> opens;
        std::vector<int> openRc(kOpens, -2);
        for (int i = 0; i < kOpens; ++i)
            opens.emplace_back([&, i] {
                const auto reply = PortAnswer("OPEN " + server.Url("silent" + std::to_string(i)), kOpeningEndLimit);
                openRc[static_cast<std::size_t>(i)] = reply ? reply->rc : -1;
            });
        // Asked until the last OPEN's open has begun, and a few times after;
        // with the break, until the first has begun.
        const int reached = stop ? before + kOpens : before + 1;
        int after = 0;
        for (int i = 0; after < 5 && i < 5000; ++i) {
            const auto reply = PortAnswer("STATUS", bound);
            EXPECT_TRUE(reply.has_value()) << "question " << i << " waited (" << server.Connections() - before
                                           << " opens begun)";
            if (!reply)
                break;
            EXPECT_TRUE(reply->result == "PLAY" || reply->result == "STOP") << reply->result;
            if (server.Connections() >= reached)
                ++after;
        }
        if (stop) {
            EXPECT_EQ(Command("STOP").first, 0);
            for (std::thread &t : opens)
                t.join();
            EXPECT_EQ(openRc, std::vector<int>(kOpens, 0));
            EXPECT_EQ(Command("STATUS").second, "STOP");
            EXPECT_EQ(Command("QUIT").first, 0);
        } else {
            player->Kill(SIGTERM);
        }
        EXPECT_EQ(player->Wait(testsupport::HangLimit(kOpeningEndLimit)), 0) << player->Err();
        for (std::thread &t : opens)
            if (t.joinable())
                t.join();
        // Each OPEN was answered: ended by the one after it, by STOP or as
        // the player closed.
        for (int rc : openRc)
            EXPECT_NE(rc, -1);
    }
}

// A start whose entry is a station that does not get going (it takes the
// connection and says nothing, sends its head and then nothing, or keeps
// its open going with a little now and then): its open answers questions
// as every later open does, and a second start's hand-over ends it and
// takes its place.
TEST_F(CommandsWhileOpeningProgramTest, TheStartsOpenAnswersAndTakesASecondStartsFiles)
{
    enum class Station { Silent, HeadOnly, Trickling };
    const fs::path song = Work() / "song.wav";
    testsupport::WriteWav(song, 8000, 1, std::vector<int16_t>(8000 * 10, 300));
    // The bound a question is answered within, stretched by the run's slowdown.
    const auto bound = std::chrono::duration_cast<std::chrono::seconds>(testsupport::HangLimit(1s));
    for (const Station station : {Station::Silent, Station::HeadOnly, Station::Trickling}) {
        SCOPED_TRACE(static_cast<int>(station));
        holding_ = true;
        LoopbackServer server([this, station](ServerConnection &c) {
            if (station == Station::Trickling) {
                Serve(c);
                return;
            }
            (void)c.ReadRequest();
            if (station == Station::HeadOnly && !c.Send("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n"))
                return;
            c.WaitForClose();
        });
        auto player = Start({server.Url("start")});
        ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
        ASSERT_TRUE(testsupport::Eventually([&] { return server.Connections() >= 1; }, 60s)) << player->Err();
        const auto status = PortAnswer("STATUS", bound);
        ASSERT_TRUE(status.has_value()) << "STATUS waited for the start's open";
        EXPECT_EQ(status->result, "STOP");

        auto second = Start({song.string()}, "second");
        EXPECT_EQ(second->Wait(testsupport::HangLimit(kOpeningAnswerLimit)), 0) << second->Err();
        EXPECT_EQ(Command("GETFILENAME").second, song.string()) << player->Err();
        holding_ = false;
        EXPECT_EQ(Command("QUIT").first, 0);
        EXPECT_EQ(player->Wait(testsupport::HangLimit(kOpeningEndLimit)), 0) << player->Err();
    }
}

} // namespace

namespace {

// With AQ the player ends once its list has played: the file it was
// started with, or the one a second start hands over while the start's
// open of a station that never answers is still going on.
TEST_F(CommandsWhileOpeningProgramTest, WithAutoQuitTheFilesPlayToTheirEndAndThenThePlayerEnds)
{
    constexpr std::size_t kSongFrames = 44100;
    const fs::path song = Work() / "song.wav";
    testsupport::WriteWav(song, 44100, 2, std::vector<int16_t>(kSongFrames * 2, 3000));
    LoopbackServer server([](ServerConnection &c) {
        (void)c.ReadRequest();
        c.WaitForClose();
    });
    for (const bool handedOver : {false, true}) {
        SCOPED_TRACE(handedOver ? "handed over during the station's open" : "given at the start");
        const fs::path wav = Work() / (handedOver ? "handed.wav" : "given.wav");
        testsupport::ScopedEnv sink("TARNVALE_AHI", "wav:" + wav.string());
        auto player = Start({handedOver ? server.Url("start") : song.string(), "AQ"});
        if (handedOver) {
            ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
            ASSERT_TRUE(testsupport::Eventually([&] { return server.Connections() >= 1; }, 60s)) << player->Err();
            auto second = Start({song.string()}, "second");
            EXPECT_EQ(second->Wait(testsupport::HangLimit(kOpeningAnswerLimit)), 0) << second->Err();
        }
        EXPECT_EQ(player->Wait(testsupport::HangLimit(kOpeningEndLimit)), 0) << player->Err();
        EXPECT_EQ(WavSoundFrames(wav), kSongFrames) << player->Err();
    }
}

// A start whose entry fails with AQ, and a second start's files handed over
// as it starts: they play to their end, and then AQ ends the player. The
// player runs in this process, so that the hand-over is at its port at a
// known step of the start (as the processes' buffers are made, before the
// entry's open) instead of some time after the start began.
enum class FailedStart { MissingFile, FileOfNoFormat, RefusingStation };

struct FailedStartRow {
    const char *name;
    FailedStart start;
};

const FailedStartRow kFailedStartRows[] = {
    {"MissingFile", FailedStart::MissingFile},
    {"FileOfNoFormat", FailedStart::FileOfNoFormat},
    {"RefusingStation", FailedStart::RefusingStation},
};

void PrintTo(const FailedStartRow &row, std::ostream *out) { *out << row.name; }

bool HandOverQueued(exec::MsgPort *port)
{
    std::lock_guard lock(port->mp_Lock);
    return exec::GetHead(&port->mp_MsgList) != nullptr;
}

class AutoQuitHandOverTest : public playerprogram::PlayerProgramFixture,
                             public ::testing::WithParamInterface<FailedStartRow> {};

TEST_P(AutoQuitHandOverTest, HandedFilesPlayAfterTheFailedStartAndThenThePlayerEnds)
{
    constexpr std::size_t kSongFrames = 44100;
    // The size of each spectrum buffer at the default play buffer size.
    constexpr std::size_t kSpectrumBytes = 2 * kPlayBufFactors[3] * kAnalysisSlotBytes;
    const fs::path song = Work() / "song.wav";
    testsupport::WriteWav(song, 44100, 2, std::vector<int16_t>(kSongFrames * 2, 3000));
    playerprogram::RefusingPort refusing;
    std::string entry = (Work() / "entry.mp3").string();
    switch (GetParam().start) {
    case FailedStart::MissingFile:
        break;
    case FailedStart::FileOfNoFormat:
        testsupport::WriteFile(entry, std::string(4096, '\0'));
        break;
    case FailedStart::RefusingStation:
        ASSERT_NE(refusing.Port(), 0);
        entry = refusing.Url();
        break;
    }
    const fs::path wav = Work() / "out.wav";
    testsupport::ScopedEnv sink("TARNVALE_AHI", "wav:" + wav.string());
    SaveFirstStartSettings();
    RegisterPlayerServices();

    // On the player's main task: the second start's command is sent and
    // waits at the port before the start goes on.
    std::atomic<exec::Task *> playerTask{nullptr};
    std::thread second;
    exec::PortCallResult sent = exec::PortCallResult::Failed;
    exec::PortReply answer;
    testsupport::SetAllocationHook([&](std::size_t size) {
        if (size != kSpectrumBytes || playerTask.load() != nullptr)
            return true;
        playerTask = exec::FindTask(nullptr);
        const std::string command = BuildHandOverCommand(std::vector<std::string>{song.string()});
        second = std::thread([&, command] {
            sent = rexx::SendRexxCommand("TARNVALE", command, answer, testsupport::HangLimit(kOpeningEndLimit));
        });
        EXPECT_TRUE(testsupport::Eventually([] { return HandOverQueued(Main.Host->port); }));
        return true;
    });
    std::atomic<bool> ended{false};
    int code = -1;
    std::thread player([&] {
        code = RunPlayer(std::vector<std::string>{"Tarnvale", entry, "AQ"});
        ended = true;
    });
    const bool endedByItself = testsupport::Eventually([&] { return ended.load(); }, kOpeningEndLimit);
    if (!endedByItself && playerTask.load() != nullptr)
        exec::Signal(playerTask, exec::SIGBREAKF_CTRL_C);
    player.join();
    testsupport::SetAllocationHook({});
    gui::GuiQuit();
    if (second.joinable())
        second.join();
    ASSERT_NE(playerTask.load(), nullptr) << "the start made no spectrum buffers";
    EXPECT_TRUE(endedByItself) << "AQ left the player running";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(sent, exec::PortCallResult::Ok);
    EXPECT_EQ(answer.rc, 0) << "the hand-over was refused";
    EXPECT_EQ(WavSoundFrames(wav), kSongFrames);
}

INSTANTIATE_TEST_SUITE_P(Starts, AutoQuitHandOverTest, ::testing::ValuesIn(kFailedStartRows),
                         [](const ::testing::TestParamInfo<FailedStartRow> &row) { return std::string(row.param.name); });

} // namespace
