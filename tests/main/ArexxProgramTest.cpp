// Every command of the ARexx port, sent with rx to the real player while it
// plays generated files to the null sink. Answers that follow the playback
// are asked again until they come true, within a generous limit; nothing
// here measures time.
#include "PlayerProgramSupport.h"

#include <cstdio>
#include <functional>
#include <sstream>
#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using playerprogram::kEndLimit;

constexpr auto kAnswerLimit = 40s;
// Long enough that no track ends by itself while a test runs on a loaded
// machine.
constexpr uint32_t kSeconds = 120;

struct RxAnswer {
    int rc = -1;
    std::string text; // RESULT without the line end
};

// Length and position of GETTIME.
struct Time {
    long length = -1;
    long position = -1;
};

Time ParseTime(const std::string &text)
{
    Time t;
    std::istringstream in(text);
    in >> t.length >> t.position;
    return t;
}

// What a step expects: the RC and, when text is set, the exact RESULT.
struct Step {
    std::string command;
    int rc;
    std::optional<std::string> text;
};

class ArexxProgramTest : public playerprogram::PlayerProgramFixture {
protected:
    // A 16-bit WAV of a quiet sawtooth, seconds long.
    std::string MakeWav(const std::string &name, uint32_t rate, uint16_t channels, uint32_t seconds = kSeconds)
    {
        std::vector<int16_t> samples(size_t{rate} * seconds * channels);
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<int16_t>((i * 37) % 2000 - 1000);
        const fs::path path = Work() / name;
        testsupport::WriteWav(path, rate, channels, samples);
        return path.string();
    }

    // A FLAC with title, artist and album, encoded from a WAV.
    std::string MakeTaggedFlac(const std::string &name)
    {
        const std::string wav = MakeWav("flac-source.wav", 8000, 2);
        const fs::path path = Work() / name;
        const std::string command = "flac --silent --force -o '" + path.string() +
                                    "' --tag=TITLE='Brook Song' --tag=ARTIST='Tarn Trio'"
                                    " --tag=ALBUM='Shore Tapes' '" + wav + "'";
        if (std::system(command.c_str()) != 0)
            ADD_FAILURE() << "flac could not encode the fixture";
        fs::remove(wav);
        return path.string();
    }

    RxAnswer Ask(const std::string &command)
    {
        auto [code, out] = Rx("TARNVALE", command);
        if (!out.empty() && out.back() == '\n')
            out.pop_back();
        return {code, out};
    }

    // Asks until the answer satisfies want or the limit passes; the last answer.
    RxAnswer AskUntil(const std::string &command, const std::function<bool(const RxAnswer &)> &want)
    {
        const auto end = std::chrono::steady_clock::now() + testsupport::HangLimit(kAnswerLimit);
        RxAnswer a = Ask(command);
        while (!want(a) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(50ms);
            a = Ask(command);
        }
        return a;
    }

    RxAnswer AskUntilText(const std::string &command, const std::string &text)
    {
        return AskUntil(command, [&](const RxAnswer &a) { return a.rc == 0 && a.text == text; });
    }

    Time PositionWithin(long from, long below)
    {
        const RxAnswer a = AskUntil("GETTIME", [&](const RxAnswer &x) {
            const Time t = ParseTime(x.text);
            return x.rc == 0 && t.position >= from && t.position < below;
        });
        return ParseTime(a.text);
    }

    void Run(const std::vector<Step> &steps)
    {
        for (const Step &s : steps) {
            SCOPED_TRACE(s.command);
            const RxAnswer a = Ask(s.command);
            EXPECT_EQ(a.rc, s.rc);
            if (s.text) {
                EXPECT_EQ(a.text, *s.text);
            } else if (s.rc != 0) {
                EXPECT_EQ(a.text, "");
            }
        }
    }

    void Quit(playerprogram::Program &player)
    {
        EXPECT_EQ(Ask("QUIT").rc, 0);
        EXPECT_EQ(player.Wait(), 0) << player.Err();
        EXPECT_FALSE(exec::PublicPortExists("TARNVALE"));
    }
};

TEST_F(ArexxProgramTest, QueriesAnswerForThePlayingFile)
{
    const std::string a = MakeWav("a.wav", 8000, 1);
    auto player = Start({a});
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    EXPECT_EQ(AskUntilText("STATUS", "PLAY").text, "PLAY");
    Run({
        {"GETTRACKNUMBER", 0, "1"},
        {"GETFILENAME", 0, a},
        {"GETBITRATE", 0, "128"},
        {"GETTITLE", 1, std::nullopt}, // a WAV has no tags
        {"GETARTIST", 1, std::nullopt},
        {"GETALBUM", 1, std::nullopt},
        {"GETURL", 0, ""},
        {"GETTRACKINFO", 0, "a.wav (02:00)"},
    });
    const Time now = ParseTime(Ask("GETTIME").text);
    EXPECT_EQ(now.length, 120);
    EXPECT_GE(now.position, 0);
    EXPECT_LE(now.position, 120);
    Quit(*player);
}

// Paused, the position moves by the seeks alone, so each lands exactly
// however slowly the test runs. Playing, it goes on from where a seek put
// it, no faster than the null sink's real time: each bound grows with the
// time the test took, never with a guess at its pace.
TEST_F(ArexxProgramTest, SeeksMoveThePosition)
{
    // Ten minutes: a seek to the middle leaves minutes to play.
    const std::string a = MakeWav("a.wav", 8000, 1, 600);
    auto player = Start({a});
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    EXPECT_EQ(AskUntilText("STATUS", "PLAY").text, "PLAY");
    EXPECT_EQ(Ask("PAUSE").rc, 0);
    EXPECT_EQ(Ask("STATUS").text, "PAUSE");
    // SEEK, then 10 seconds back and forth from there.
    EXPECT_EQ(Ask("SEEK 60").rc, 0);
    EXPECT_EQ(AskUntilText("GETTIME", "600 60").text, "600 60");
    EXPECT_EQ(Ask("REW").rc, 0);
    EXPECT_EQ(AskUntilText("GETTIME", "600 50").text, "600 50");
    EXPECT_EQ(Ask("FFWD").rc, 0);
    EXPECT_EQ(AskUntilText("GETTIME", "600 60").text, "600 60");
    EXPECT_EQ(Ask("SEEK 0").rc, 0);
    EXPECT_EQ(AskUntilText("GETTIME", "600 0").text, "600 0");
    EXPECT_EQ(Ask("STATUS").text, "PAUSE");

    EXPECT_EQ(Ask("PAUSE").rc, 0);
    EXPECT_EQ(Ask("STATUS").text, "PLAY");
    using Clock = std::chrono::steady_clock;
    // How far playing may have moved the position since `from`: the time
    // since, a play buffer counted at once when its last part goes to the
    // sink (2.9 s at this rate) half a second ahead of its clock, and the
    // second a position is rounded down to.
    auto playedSince = [](Clock::time_point from) {
        return static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - from).count()) + 5;
    };
    // Sends command and reads the position until it lies between low and
    // high plus what playing may have added since `from`.
    auto lands = [&](const std::string &command, Clock::time_point from, long low, long high) {
        SCOPED_TRACE(command);
        EXPECT_EQ(Ask(command).rc, 0);
        const RxAnswer at = AskUntil("GETTIME", [&](const RxAnswer &x) {
            const long p = ParseTime(x.text).position;
            return x.rc == 0 && p >= low && p <= high + playedSince(from);
        });
        const long p = ParseTime(at.text).position;
        EXPECT_GE(p, low);
        EXPECT_LE(p, high + playedSince(from));
    };
    Clock::time_point from = Clock::now();
    lands("SEEK 300", from, 300, 300);
    from = Clock::now();
    long before = ParseTime(Ask("GETTIME").text).position;
    lands("REW", from, before - 10, before - 10);
    from = Clock::now();
    before = ParseTime(Ask("GETTIME").text).position;
    lands("FFWD", from, before + 10, before + 10);
    from = Clock::now();
    lands("SEEK 0", from, 0, 0);
    EXPECT_EQ(Ask("STATUS").text, "PLAY");
    Quit(*player);
}

TEST_F(ArexxProgramTest, SeekPastTheEndGoesOnToTheNextFile)
{
    const std::string a = MakeWav("a.wav", 8000, 1);
    const std::string b = MakeTaggedFlac("b.flac");
    auto player = Start({a, b});
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    EXPECT_EQ(AskUntilText("STATUS", "PLAY").text, "PLAY");
    // Past the end is the end: the task goes on to the next file itself.
    EXPECT_EQ(Ask("SEEK 999").rc, 0);
    // The display title comes last: the main process builds it after the
    // play task has read the new file's tags.
    EXPECT_EQ(AskUntilText("GETTRACKINFO", "Tarn Trio - Brook Song (02:00)").text, "Tarn Trio - Brook Song (02:00)");
    Run({
        {"GETTITLE", 0, "Brook Song"},
        {"GETTRACKNUMBER", 0, "2"},
        {"STATUS", 0, "PLAY"},
        {"GETFILENAME", 0, b},
        {"GETARTIST", 0, "Tarn Trio"},
        {"GETALBUM", 0, "Shore Tapes"},
        {"GETTRACKINFO", 0, "Tarn Trio - Brook Song (02:00)"},
    });
    EXPECT_EQ(ParseTime(Ask("GETTIME").text).length, 120);
    Quit(*player);
}

TEST_F(ArexxProgramTest, NegativeSeekEndsTheTrack)
{
    const std::string b = MakeTaggedFlac("b.flac");
    const std::string c = MakeWav("c.wav", 22050, 1);
    auto player = Start({b, c});
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    EXPECT_EQ(AskUntilText("STATUS", "PLAY").text, "PLAY");
    // A negative second, taken unsigned, is past the end as well.
    EXPECT_EQ(Ask("SEEK -1").rc, 0);
    EXPECT_EQ(AskUntilText("GETFILENAME", c).text, c);
    Run({
        {"GETTRACKNUMBER", 0, "2"},
        {"GETBITRATE", 0, "352"},
        {"GETTITLE", 1, std::nullopt},
    });
    // The last file ends the list: playback stops there.
    EXPECT_EQ(Ask("SEEK -1").rc, 0);
    EXPECT_EQ(AskUntilText("STATUS", "STOP").text, "STOP");
    EXPECT_EQ(Ask("GETTRACKNUMBER").text, "2");
    Quit(*player);
}

TEST_F(ArexxProgramTest, PauseAndPlay)
{
    const std::string a = MakeWav("a.wav", 8000, 1);
    auto player = Start({a});
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    EXPECT_EQ(AskUntilText("STATUS", "PLAY").text, "PLAY");
    Run({
        {"PAUSE", 0, ""},
        {"STATUS", 0, "PAUSE"},
        {"PAUSETOGGLE", 0, ""}, // answers and does nothing
        {"STATUS", 0, "PAUSE"},
        {"PAUSE", 0, ""},
        {"STATUS", 0, "PLAY"},
        {"STOP", 0, ""},
        {"STATUS", 0, "STOP"},
        {"PLAY", 0, ""},
        {"STATUS", 0, "PLAY"},
    });
    Quit(*player);
}

TEST_F(ArexxProgramTest, NextAndPrevious)
{
    const std::string a = MakeWav("a.wav", 8000, 1);
    const std::string b = MakeWav("b.wav", 8000, 1);
    auto player = Start({a, b});
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    EXPECT_EQ(AskUntilText("STATUS", "PLAY").text, "PLAY");
    Run({
        {"NEXT", 0, ""},
        {"GETFILENAME", 0, b},
        {"STATUS", 0, "PLAY"},
        {"PREVIOUS", 0, ""},
        {"PREVIOUS", 0, ""}, // at the first entry: nothing
        {"GETTRACKNUMBER", 0, "1"},
        {"NEXT", 0, ""},
        {"NEXT", 0, ""}, // past the last entry: stopped there
        {"STATUS", 0, "STOP"},
        {"GETTRACKNUMBER", 0, "2"},
    });
    Quit(*player);
}

// A pipe (also behind a link) would hold any reader until a writer came:
// it is passed over as a file that cannot be opened, and the player keeps
// answering.
TEST_F(ArexxProgramTest, PipesInTheListArePassedOver)
{
    const fs::path fifo = Work() / "fifo.mp3";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const fs::path link = Work() / "link.mp3";
    fs::create_symlink(fifo, link);
    const std::string a = MakeWav("a.wav", 8000, 1);
    const fs::path list = Work() / "list.m3u";
    testsupport::WriteFile(list, "#EXTM3U\n" + fifo.string() + "\n" + link.string() + "\n" + a + "\n");
    auto player = Start({list.string()});
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    EXPECT_EQ(Ask("PLAY").rc, 0);
    EXPECT_EQ(AskUntilText("STATUS", "PLAY").text, "PLAY");
    EXPECT_EQ(Ask("GETFILENAME").text, a);
    Run({
        {"SELECT 1", 0, ""},
        {"PLAY", 0, ""},
        {"GETFILENAME", 0, a},
        {"STATUS", 0, "PLAY"},
    });
    Quit(*player);
}

TEST_F(ArexxProgramTest, SelectRemoveShuffleAdd)
{
    const std::string a = MakeWav("a.wav", 8000, 1);
    const std::string b = MakeWav("b.wav", 8000, 1);
    const std::string c = MakeWav("c.wav", 8000, 1);
    auto player = Start({a, b, c});
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    EXPECT_EQ(AskUntilText("STATUS", "PLAY").text, "PLAY");
    Run({
        // The third entry goes; the list then ends after the second.
        {"SELECT 3", 0, ""},
        {"REMOVE", 0, ""},
        {"NEXT", 0, ""},
        {"NEXT", 0, ""},
        {"STATUS", 0, "STOP"},
        // SELECT past the end or 0 leaves nothing for REMOVE.
        {"SELECT 9", 0, ""},
        {"SELECT 0", 0, ""},
        {"REMOVE", 0, ""},
        {"GETTRACKNUMBER", 0, "2"},
    });
    // The current entry stays current through SHUFFLE and ADD.
    EXPECT_EQ(Ask("SHUFFLE").rc, 0);
    const std::string number = Ask("GETTRACKNUMBER").text;
    EXPECT_EQ(Ask("ADD " + c).rc, 0);
    EXPECT_EQ(Ask("GETTRACKNUMBER").text, number);
    EXPECT_EQ(Ask("GETFILENAME").text, b);
    Quit(*player);
}

TEST_F(ArexxProgramTest, ClearAddAndOpen)
{
    const std::string a = MakeWav("a.wav", 8000, 1);
    const std::string b = MakeWav("b.wav", 8000, 1);
    const std::string c = MakeWav("c.wav", 8000, 1);
    auto player = Start({a, b});
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    Run({
        {"CLEAR", 0, ""},
        {"GETTRACKNUMBER", 0, "0"},
        {"GETFILENAME", 1, std::nullopt},
        // To an empty list: the first entry opens, and without FileAutoPlay
        // it waits.
        {"ADD " + a, 0, ""},
        {"GETFILENAME", 0, a},
        {"STATUS", 0, "STOP"},
        // OPEN replaces the list and plays its first entry.
        {"OPEN " + c + " " + b, 0, ""},
        {"GETTRACKNUMBER", 0, "1"},
        {"GETFILENAME", 0, c},
        {"STATUS", 0, "PLAY"},
        {"NEXT", 0, ""},
        {"GETFILENAME", 0, b},
    });
    Quit(*player);
}

TEST_F(ArexxProgramTest, VolumeAndSwitches)
{
    auto player = Start();
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    Run({
        {"VOLUME 12", 0, ""},
        {"VOLUME 25", 0, ""},
        {"VOLUME", 10, std::nullopt},
        {"VOLUME 30", 10, std::nullopt},
        {"VOLUME -1", 10, std::nullopt},
        {"INCVOLUME", 0, ""},
        {"DECVOLUME", 0, ""},
        {"REPEAT ON", 0, ""},
        {"REPEAT1 ON OFF", 0, ""},
        {"SINGLE ON", 0, ""},
        {"RECORD ON OFF", 0, ""},
        {"RECORD", 0, ""},
    });
    Quit(*player);
}

TEST_F(ArexxProgramTest, NothingOpenNothingToTell)
{
    auto player = Start();
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    Run({
        {"FFWD", 0, ""},
        {"REW", 0, ""},
        {"SEEK 5", 0, ""},
        {"GETTIME", 0, "0 0"},
        {"STATUS", 0, "STOP"},
        {"GETTRACKNUMBER", 0, "0"},
        {"GETBITRATE", 1, std::nullopt},
        // The program's own title line until a track is opened.
        {"GETTRACKINFO", 0, "Tarnvale v3.35 (OS4 native)"},
    });
    Quit(*player);
}

TEST_F(ArexxProgramTest, WindowsSkinAndRestart)
{
    auto player = Start();
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    Run({
        {"SKIN nosuchskin", 0, ""},
        {"ICONIFY", 0, ""},
        {"UNICONIFY", 0, ""},
        {"RESTART", 0, ""},
    });
    EXPECT_EQ(player->Wait(), 0) << player->Err();
    // The new program took the port again; it answers and ends.
    ASSERT_TRUE(WaitForPort("TARNVALE"));
    EXPECT_EQ(Ask("STATUS").text, "STOP");
    EXPECT_EQ(Ask("QUIT").rc, 0);
    const auto end = std::chrono::steady_clock::now() + testsupport::HangLimit(kEndLimit);
    while (exec::PublicPortExists("TARNVALE") && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(exec::PublicPortExists("TARNVALE"));
}

} // namespace
