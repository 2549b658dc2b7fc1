// The real player, headless, ending while a second start hands its file
// over: a player started with AQ whose entry fails, or that AQ ends as it
// plays, and a second start soon after. Whatever the timing, the second
// start's file plays to its end and every player ends; no start says it
// handed a file over that then plays nowhere. A second start whose partner
// is ending waits until it has gone and becomes the player; one whose
// partner does not take the file says so and fails.
#include "PlayerProgramSupport.h"

#include "player/main/program/Startup.h"
#include "shared/PluginLink.h"
#include "support/FakeInstance.h"
#include "support/LoopbackServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using playerprogram::PlayersInGroup;
using playerprogram::WavSoundFrames;
using testsupport::FakeInstance;

constexpr std::size_t kEndingSongFrames = 44100;

// Watches the port folder for a port's socket to be made, so that a port
// that is there only for a moment is not missed.
class PortAppearance {
public:
    explicit PortAppearance(const std::string &name)
        : fd_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)), file_(name + ".port")
    {
        const std::string dir = exec::PublicPortDirectory();
        watching_ = fd_ >= 0 && !dir.empty() && inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_MOVED_TO) >= 0;
    }
    ~PortAppearance()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    PortAppearance(const PortAppearance &) = delete;
    PortAppearance &operator=(const PortAppearance &) = delete;

    // True once the socket was made since the watch began; false when it
    // was not made within the hang limit.
    bool Wait()
    {
        const auto end = std::chrono::steady_clock::now() + testsupport::HangLimit(60s);
        while (watching_ && std::chrono::steady_clock::now() < end) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            alignas(inotify_event) char events[4096];
            const ssize_t n = read(fd_, events, sizeof events);
            for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(events + at);
                if (e->len > 0 && file_ == e->name)
                    return true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        return false;
    }

private:
    int fd_;
    std::string file_;
    bool watching_ = false;
};

// A name claimed by a live program that has no port (any more): the lock
// beside the port sockets, held, without a socket. A start takes the next
// name; what it sends to this one finds no port.
class HeldPortName {
public:
    explicit HeldPortName(const std::string &name)
        : path_(exec::PublicPortDirectory() + "/" + name + ".lock"),
          fd_(open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        held_ = fd_ >= 0 && flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~HeldPortName() { Release(); }
    HeldPortName(const HeldPortName &) = delete;
    HeldPortName &operator=(const HeldPortName &) = delete;
    [[nodiscard]] bool Held() const { return held_; }
    // As a port's owner lets go: the file goes first.
    void Release()
    {
        if (fd_ < 0)
            return;
        unlink(path_.c_str());
        close(fd_);
        fd_ = -1;
    }

private:
    std::string path_;
    int fd_;
    bool held_ = false;
};

class HandOverAtEndTest : public playerprogram::PlayerProgramFixture {
protected:
    void SetUp() override
    {
        PlayerProgramFixture::SetUp();
        if (IsSkipped())
            return;
        song_ = Work() / "song.wav";
        wav_ = Work() / "out.wav";
        testsupport::WriteWav(song_, 44100, 2, std::vector<int16_t>(kEndingSongFrames * 2, 3000));
    }

    // The programs of the groups that run, one line each: the players,
    // the ones they started anew, a start not yet past its exec (a zombie
    // has ended).
    static std::string RunningPrograms(std::initializer_list<pid_t> groups)
    {
        std::string running;
        for (pid_t group : groups)
            for (const auto &[pid, program] : playerprogram::ProgramsInGroup(group)) {
                const std::string stat = testsupport::ReadFile("/proc/" + std::to_string(pid) + "/stat");
                const std::size_t name = stat.rfind(')');
                if (name != std::string::npos && name + 2 < stat.size() && stat[name + 2] != 'Z')
                    running += std::to_string(pid) + " " + program + "\n";
            }
        return running;
    }
    static bool PlayersRun(std::initializer_list<pid_t> groups) { return !RunningPrograms(groups).empty(); }

    // The sound the players wrote into the sinks, in frames.
    static std::size_t SoundFrames(std::initializer_list<fs::path> sinks)
    {
        std::size_t frames = 0;
        for (const fs::path &sink : sinks)
            frames += WavSoundFrames(sink);
        return frames;
    }

    // Waits until the song has played into the sinks, or no player of the
    // groups runs any more. A player without AQ still running then is told
    // to QUIT; then every player of the groups must end.
    void SettlePlayers(std::initializer_list<pid_t> groups, std::initializer_list<fs::path> sinks, bool quitTheLast)
    {
        (void)testsupport::Eventually(
            [&] { return SoundFrames(sinks) >= kEndingSongFrames || !PlayersRun(groups); }, 60s);
        if (quitTheLast && exec::PublicPortExists("TARNVALE")) {
            exec::PortReply reply;
            (void)rexx::SendRexxCommand("TARNVALE", "QUIT", reply, testsupport::HangLimit(30s));
        }
        EXPECT_TRUE(testsupport::Eventually([&] { return !PlayersRun(groups); }, 60s))
            << "a player went on (sound frames " << SoundFrames(sinks) << "): " << RunningPrograms(groups);
    }

    fs::path song_;
    fs::path wav_;
};

} // namespace

namespace {

// `Tarnvale AQ <entry that fails>`, and once its port is there, after a
// delay, `Tarnvale FILE`: the second start lands in the first player's
// main loop, in its end, after it, or becomes the player at once. The
// delay is the scenario's timing, not a wait for anything.
struct SecondStartRow {
    const char *name;
    bool refusingStation; // the first start's entry: a station that refuses, else a missing file
    int delayMs;
    bool secondAutoQuit;
};

const SecondStartRow kSecondStartRows[] = {
    {"MissingFileAt0", false, 0, false},
    {"MissingFileAt30", false, 30, false},
    {"MissingFileAt60", false, 60, false},
    {"MissingFileAt100", false, 100, false},
    {"MissingFileAt300", false, 300, false},
    {"MissingFileAt60WithAutoQuit", false, 60, true},
    {"RefusingStationAt0", true, 0, false},
    {"RefusingStationAt60", true, 60, false},
    {"RefusingStationAt100", true, 100, false},
    {"RefusingStationAt300", true, 300, false},
    {"RefusingStationAt0WithAutoQuit", true, 0, true},
};

void PrintTo(const SecondStartRow &row, std::ostream *out) { *out << row.name; }

class AutoQuitSecondStartTest : public HandOverAtEndTest,
                                public ::testing::WithParamInterface<SecondStartRow> {};

TEST_P(AutoQuitSecondStartTest, TheHandedFilePlaysToItsEndOnceAndThePlayersEnd)
{
    const SecondStartRow &row = GetParam();
    playerprogram::RefusingPort refusing;
    ASSERT_NE(refusing.Port(), 0);
    const std::string entry = row.refusingStation ? refusing.Url() : (Work() / "missing.mp3").string();
    // Each start and what it starts anew play into a sink of its own: the
    // song is to be heard once, from whichever player.
    const fs::path firstSink = Work() / "first.wav";
    std::optional<testsupport::ScopedEnv> sink(std::in_place, "TARNVALE_AHI", "wav:" + firstSink.string());
    PortAppearance claimed("TARNVALE");
    auto first = Start({entry, "AQ"}, "first");
    ASSERT_TRUE(claimed.Wait()) << first->Err();
    std::this_thread::sleep_for(std::chrono::milliseconds(row.delayMs));
    sink.emplace("TARNVALE_AHI", "wav:" + wav_.string());
    std::vector<std::string> args{song_.string()};
    if (row.secondAutoQuit)
        args.emplace_back("AQ");
    auto second = Start(args, "second");

    SettlePlayers({first->Pid(), second->Pid()}, {firstSink, wav_}, !row.secondAutoQuit);
    EXPECT_EQ(second->Wait(), 0) << second->Err();
    EXPECT_EQ(first->Wait(), 0) << first->Err();
    EXPECT_EQ(SoundFrames({firstSink, wav_}), kEndingSongFrames) << first->Err() << second->Err();
}

INSTANTIATE_TEST_SUITE_P(Timings, AutoQuitSecondStartTest, ::testing::ValuesIn(kSecondStartRows),
                         [](const ::testing::TestParamInfo<SecondStartRow> &row) { return std::string(row.param.name); });

// An OPEN that provably comes as an AQ player ends: AQ ends it at the end
// of its list (a station it plays), and it waits, as it stops its tasks,
// for a plug-in that does not leave when told; the OPEN is sent then. The
// answer is RC 0, the file plays to its end in a new start, and that one
// ends by itself.
TEST_F(HandOverAtEndTest, AnOpenAsTheAutoQuitPlayerStopsPlaysInANewStartThatEndsByItself)
{
    std::string tone;
    ASSERT_NO_FATAL_FAILURE(playerprogram::ReadStreamTone(tone));
    testsupport::LoopbackServer station([&tone](testsupport::ServerConnection &c) {
        (void)c.ReadRequest();
        if (!c.Send("HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n"))
            return;
        for (int i = 0; i < 8; ++i)
            if (!c.Send(tone))
                return;
        // It goes on until the player goes.
        while (c.Pause(500) && c.Send(tone)) {
        }
    });
    testsupport::ScopedEnv sink("TARNVALE_AHI", "wav:" + wav_.string());
    auto player = Start({station.Url("live"), "AQ"});
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    ASSERT_TRUE(testsupport::Eventually(
        [&] {
            const auto status = PortAnswer("STATUS", 30s);
            return status && status->result == "PLAY";
        },
        60s))
        << player->Err();

    const int32_t quitBit = exec::AllocSignal(-1);
    ASSERT_GE(quitBit, 0);
    plugport::ClientSignals signals;
    signals.quit = 1u << quitBit;
    std::unique_ptr<plugport::PluginLink> plugin;
    ASSERT_EQ(plugport::PluginLink::Connect(plugport::kAllWants, exec::FindTask(nullptr), signals, plugin),
              plugport::ConnectResult::Ok);
    EXPECT_EQ(Send("NEXT").rc, 0);
    const bool stopping = (exec::WaitFor(signals.quit, testsupport::HangLimit(30s)) & signals.quit) != 0;
    std::optional<exec::PortReply> answer;
    if (stopping)
        answer = PortAnswer(BuildHandOverCommand(std::vector<std::string>{song_.string()}), 30s);
    plugin.reset();
    exec::FreeSignal(quitBit);
    ASSERT_TRUE(stopping) << "AQ did not end the player " << player->Err();
    ASSERT_TRUE(answer.has_value()) << "the OPEN was not answered";
    EXPECT_EQ(answer->rc, 0) << "the OPEN was refused";

    EXPECT_EQ(player->Wait(), 0) << player->Err();
    EXPECT_TRUE(testsupport::Eventually([&] { return PlayersInGroup(player->Pid()).empty(); }, 60s))
        << "the new start did not end by itself";
    EXPECT_EQ(WavSoundFrames(wav_), kEndingSongFrames) << player->Err();
}

} // namespace

namespace {

// A second start and a partner of the test's own under the first
// instance's name: one that says it is ending and goes, one that is gone
// when the start sends (its name still held as the start claims its own),
// one that never answers and one that refuses.
enum class Partner { Closing, GoneBeforeTheSend, NeverAnswers, Refuses };

struct EndingPartnerRow {
    const char *name;
    Partner partner;
    bool plays;        // the start plays its file, else it fails
    const char *told;  // what the failing start says
};

const EndingPartnerRow kEndingPartnerRows[] = {
    {"Closing", Partner::Closing, true, ""},
    {"GoneBeforeTheSend", Partner::GoneBeforeTheSend, true, ""},
    {"NeverAnswers", Partner::NeverAnswers, false, "Tarnvale: the running player did not answer"},
    {"Refuses", Partner::Refuses, false, "Tarnvale: the running player refused the hand-over"},
};

void PrintTo(const EndingPartnerRow &row, std::ostream *out) { *out << row.name; }

class EndingPartnerTest : public HandOverAtEndTest, public ::testing::WithParamInterface<EndingPartnerRow> {};

TEST_P(EndingPartnerTest, TheStartPlaysOnceThePartnerHasGoneOrSaysItFailed)
{
    const EndingPartnerRow &row = GetParam();
    testsupport::ScopedEnv sink("TARNVALE_AHI", "wav:" + wav_.string());
    std::optional<FakeInstance> partner;
    std::optional<HeldPortName> held;
    switch (row.partner) {
    case Partner::Closing:
        partner.emplace("TARNVALE", FakeInstance::Answer::Closing);
        break;
    case Partner::NeverAnswers:
        partner.emplace("TARNVALE", FakeInstance::Answer::Never);
        break;
    case Partner::Refuses:
        partner.emplace("TARNVALE", FakeInstance::Answer::Refused);
        break;
    case Partner::GoneBeforeTheSend:
        held.emplace("TARNVALE");
        ASSERT_TRUE(held->Held());
        break;
    }
    ASSERT_TRUE(!partner || partner->Claimed());
    PortAppearance claimed("TARNVALE.1");
    auto start = Start({song_.string()}, "second");
    ASSERT_TRUE(claimed.Wait()) << start->Err();
    if (held)
        held->Release();
    if (partner) {
        EXPECT_EQ(partner->Received().substr(0, 5), "OPEN ") << start->Err();
    }

    if (row.plays) {
        SettlePlayers({start->Pid()}, {wav_}, true);
        EXPECT_EQ(start->Wait(), 0) << start->Err();
        EXPECT_EQ(WavSoundFrames(wav_), kEndingSongFrames) << start->Err();
    } else {
        EXPECT_EQ(start->Wait(testsupport::HangLimit(90s)), kExitHandOverFailed);
        const std::string err = start->Err();
        EXPECT_NE(err.find(row.told), std::string::npos) << err;
        EXPECT_TRUE(PlayersInGroup(start->Pid()).empty());
        EXPECT_EQ(WavSoundFrames(wav_), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Partners, EndingPartnerTest, ::testing::ValuesIn(kEndingPartnerRows),
                         [](const ::testing::TestParamInfo<EndingPartnerRow> &row) { return std::string(row.param.name); });

} // namespace
