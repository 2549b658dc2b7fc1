// The real player (and the editor) with a FIFO in the place of a name it
// reads settings or state from, at start or swapped in while it runs. Each
// once held the main task in open() for good, deaf to commands and to
// SIGTERM; now the name is passed over with a message.
#include "PlayerProgramSupport.h"

#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct SettingsFifoRow {
    const char *what;
    const char *where;  // under the test's root: rt/ is XDG_RUNTIME_DIR, cfg/ XDG_CONFIG_HOME
    bool iconStart;     // started through a link with an icon beside it
    bool told;          // the player says the name was not read
};

const SettingsFifoRow kSettingsFifoRows[] = {
    {"EnvSettings", "rt/tarnvale/env/Tarnvale.prefs", false, true},
    {"EnvarcSettings", "cfg/tarnvale/Tarnvale.prefs", false, false},
    {"CharsetVariable", "rt/tarnvale/env/Charset", false, true},
    {"AissVariable", "rt/tarnvale/env/AISS", false, true},
    {"AppDirVariable", "rt/tarnvale/env/AppDir/Tarnvale", false, true},
    {"AhiPrefs", "rt/tarnvale/env/sys/ahi.prefs", false, true},
    {"UserDirs", "cfg/user-dirs.dirs", false, true},
    {"PlaylistPosition", "cfg/tarnvale/Tarnvale.PlaylistPos", true, true},
    {"ProgramIcon", "work/Player.info", true, false},
};

class SettingsFifoProgramTest : public playerprogram::PlayerProgramFixture {
protected:
    // The answer to command at port, or nothing when none came in the bound.
    std::optional<exec::PortReply> AnswerAt(const std::string &port, const std::string &command,
                                            std::chrono::milliseconds bound = testsupport::HangLimit(20s))
    {
        exec::PortReply reply;
        if (rexx::SendRexxCommand(port, command, reply, bound) != exec::PortCallResult::Ok)
            return std::nullopt;
        return reply;
    }

    // A FIFO at where, its folders made private as the player makes them.
    fs::path MakeFifo(const std::string &where)
    {
        const fs::path fifo = root_.Path() / where;
        fs::create_directories(fifo.parent_path());
        for (fs::path dir = fifo.parent_path(); dir != root_.Path(); dir = dir.parent_path())
            fs::permissions(dir, fs::perms::owner_all);
        EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0) << fifo;
        return fifo;
    }

    // A FIFO renamed over where, as a program that saves by renaming does.
    fs::path SwapInFifo(const std::string &where)
    {
        const fs::path target = root_.Path() / where;
        const fs::path fifo = target.parent_path() / ".swapped-in";
        EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0) << fifo;
        fs::rename(fifo, target);
        return target;
    }

    bool Told(const playerprogram::Program &player, const fs::path &name)
    {
        const std::string line = "Tarnvale: " + name.string() + " is a FIFO, not a plain file, and was not read";
        return testsupport::Eventually([&] { return player.Err().find(line) != std::string::npos; });
    }

    // STATUS answered within a second, then SIGTERM ends the player with 0.
    void AnswersAndEndsOnTerm(playerprogram::Program &player, const std::string &port, const char *status)
    {
        const auto second = std::chrono::duration_cast<std::chrono::milliseconds>(testsupport::HangLimit(1s));
        const std::optional<exec::PortReply> reply = AnswerAt(port, "STATUS", second);
        ASSERT_TRUE(reply) << "STATUS unanswered\n" << player.Err();
        EXPECT_EQ(reply->result, status);
        player.Kill(SIGTERM);
        EXPECT_EQ(player.Wait(), 0) << player.Err();
    }

    fs::path Song()
    {
        const fs::path song = Work() / "song.wav";
        if (!fs::exists(song))
            testsupport::WriteWav(song, 44100, 2, std::vector<int16_t>(44100 * 2 * 60, 0));
        return song;
    }
};

class SettingsFifoAtStart : public SettingsFifoProgramTest, public testing::WithParamInterface<SettingsFifoRow> {};

// Each name a FIFO when the player starts: it starts, plays and answers, and
// SIGTERM ends it.
TEST_P(SettingsFifoAtStart, TheNameIsPassedOverAndThePlayerAnswers)
{
    const SettingsFifoRow &row = GetParam();
    const bool firstStart = std::string_view(row.what) == "EnvSettings";
    if (!firstStart)
        SaveFirstStartSettings();
    const fs::path fifo = MakeFifo(row.where);
    std::unique_ptr<playerprogram::Program> player;
    if (row.iconStart) {
        // The position is read for a list from the PLAYLIST tool type.
        testsupport::WriteFile(Work() / "start.m3u", Song().string() + "\n");
        fs::create_symlink(playerprogram::kPlayer, Work() / "Player");
        if (!fs::exists(Work() / "Player.info"))
            testsupport::WriteFile(Work() / "Player.info", "PLAYLIST=" + (Work() / "start.m3u").string() + "\n");
        player = std::make_unique<playerprogram::Program>(std::vector<std::string>{(Work() / "Player").string()},
                                                          Work(), "player");
    } else {
        player = Start({Song().string()});
    }
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    // A first start (the settings themselves a FIFO) lists the file only.
    const bool plays = !firstStart && !row.iconStart;
    if (plays) {
        EXPECT_TRUE(testsupport::Eventually([&] {
            const std::optional<exec::PortReply> status = AnswerAt("TARNVALE", "STATUS");
            return status && status->result == "PLAY";
        })) << player->Err();
    }
    if (row.told) {
        EXPECT_TRUE(Told(*player, fifo)) << player->Err();
    }
    AnswersAndEndsOnTerm(*player, "TARNVALE", plays ? "PLAY" : "STOP");
}

INSTANTIATE_TEST_SUITE_P(Names, SettingsFifoAtStart, testing::ValuesIn(kSettingsFifoRows),
                         [](const testing::TestParamInfo<SettingsFifoRow> &info) { return info.param.what; });

// The settings files swapped for a FIFO while the player runs: the ENV:
// one is read on its change and passed over; the ENVARC: one is written
// back whole by the player.
TEST_F(SettingsFifoProgramTest, SettingsSwappedForAFifoWhileRunningLeaveThePlayerAnswering)
{
    fs::create_directories(EnvarcSettings().parent_path());
    testsupport::WriteFile(EnvarcSettings(), FirstStartSettingsText());
    auto player = Start({Song().string()});
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    // An answered command shows the main loop, and so the watch, running.
    ASSERT_TRUE(AnswerAt("TARNVALE", "STATUS")) << player->Err();

    const fs::path env = SwapInFifo("rt/tarnvale/env/Tarnvale.prefs");
    EXPECT_TRUE(Told(*player, env)) << player->Err();
    ASSERT_TRUE(AnswerAt("TARNVALE", "STATUS")) << "STATUS unanswered after the ENV: swap\n" << player->Err();

    // The ENV: file back, then the ENVARC: one swapped: on its change the
    // player reads the ENV: file and writes the ENVARC: one anew.
    testsupport::WriteFile(env.parent_path() / ".saved", FirstStartSettingsText());
    fs::rename(env.parent_path() / ".saved", env);
    const fs::path envarc = SwapInFifo("cfg/tarnvale/Tarnvale.prefs");
    EXPECT_TRUE(testsupport::Eventually([&] { return fs::is_regular_file(envarc); })) << player->Err();
    AnswersAndEndsOnTerm(*player, "TARNVALE", "PLAY");
}

// A second instance's own numbered file a FIFO: it starts from the base
// settings and answers at its own port.
TEST_F(SettingsFifoProgramTest, ASecondInstancesNumberedFileAsAFifoIsPassedOver)
{
    std::string settings = FirstStartSettingsText();
    const std::string single = "MultipleInstances = FALSE";
    ASSERT_NE(settings.find(single), std::string::npos);
    settings.replace(settings.find(single), single.size(), "MultipleInstances = TRUE");
    fs::create_directories(EnvarcSettings().parent_path());
    testsupport::WriteFile(EnvarcSettings(), settings);
    auto first = Start({}, "one");
    ASSERT_TRUE(WaitForPort("TARNVALE")) << first->Err();
    ASSERT_TRUE(AnswerAt("TARNVALE", "STATUS")) << first->Err();
    const fs::path fifo = MakeFifo("rt/tarnvale/env/Tarnvale.prefs1");
    auto second = Start({}, "two");
    ASSERT_TRUE(WaitForPort("TARNVALE.1")) << second->Err();
    EXPECT_TRUE(Told(*second, fifo)) << second->Err();
    AnswersAndEndsOnTerm(*second, "TARNVALE.1", "STOP");
    AnswersAndEndsOnTerm(*first, "TARNVALE", "STOP");
}

} // namespace
