// The real player beside files that are no plain files of a sane size: a
// "cover.jpg" that is a FIFO or huge, a skin that is a FIFO, or whose
// members are FIFOs or link to an endless device. Each once held the player
// for good; here every command must be answered within a bound, and a
// player that is not is killed when the test ends.
#include "PlayerProgramSupport.h"

#include "support/ProbeSkin.h"

#include <sys/stat.h>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

class HostileFilesProgramTest : public playerprogram::PlayerProgramFixture {
protected:
    // The answer to command, or nothing when none came within the bound.
    std::optional<exec::PortReply> Answer(const std::string &command)
    {
        exec::PortReply reply;
        if (rexx::SendRexxCommand("TARNVALE", command, reply, testsupport::HangLimit(20s)) !=
            exec::PortCallResult::Ok)
            return std::nullopt;
        return reply;
    }

    // Sends command, then STATUS: both answered, STATUS's RESULT returned.
    std::string AnsweredThenStatus(const std::string &command)
    {
        EXPECT_TRUE(Answer(command)) << command << ": no answer";
        const std::optional<exec::PortReply> status = Answer("STATUS");
        EXPECT_TRUE(status) << "STATUS after " << command << ": no answer";
        return status ? status->result : std::string();
    }

    void QuitWithinTheBound(playerprogram::Program &player)
    {
        EXPECT_TRUE(Answer("QUIT"));
        EXPECT_EQ(player.Wait(), 0) << player.Err();
    }
};

// A FIFO and a file far above a cover's size, each named "cover.jpg" beside
// a track: the tracks play, and STOP stops them.
TEST_F(HostileFilesProgramTest, CoverFilesThatAreNoPicturesLeavePlaybackGoing)
{
    const std::vector<int16_t> silence(44100 * 2 * 60, 0);
    for (const char *drawer : {"fifo", "huge"}) {
        fs::create_directories(Work() / drawer);
        testsupport::WriteWav(Work() / drawer / "song.wav", 44100, 2, silence);
    }
    ASSERT_EQ(mkfifo((Work() / "fifo" / "cover.jpg").c_str(), 0600), 0);
    testsupport::WriteFile(Work() / "huge" / "cover.jpg", "\xFF\xD8");
    fs::resize_file(Work() / "huge" / "cover.jpg", 1ull << 30); // sparse
    auto player = Start({(Work() / "fifo" / "song.wav").string(), (Work() / "huge" / "song.wav").string()});
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    EXPECT_EQ(AnsweredThenStatus("GETFILENAME"), "PLAY");
    EXPECT_EQ(AnsweredThenStatus("NEXT"), "PLAY");
    const std::optional<exec::PortReply> name = Answer("GETFILENAME");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->result, (Work() / "huge" / "song.wav").string());
    EXPECT_EQ(AnsweredThenStatus("PREV"), "PLAY");
    EXPECT_EQ(AnsweredThenStatus("STOP"), "STOP");
    QuitWithinTheBound(*player);
}

// SKIN of a FIFO archive, of folders with a FIFO picture or text, and of a
// folder whose picture links to /dev/zero: each answered, the player goes on.
TEST_F(HostileFilesProgramTest, HostileSkinsAreAnsweredAndThePlayerGoesOn)
{
    const fs::path skins = Work() / "Skins";
    fs::create_directories(skins);
    ASSERT_EQ(mkfifo((skins / "Fifo.wsz").c_str(), 0600), 0);
    testsupport::WriteProbeSkin(skins / "FifoPicture", testsupport::ProbePicturesWithout({1}));
    ASSERT_EQ(mkfifo((skins / "FifoPicture" / "main.bmp").c_str(), 0600), 0);
    testsupport::WriteProbeSkin(skins / "FifoText", testsupport::StandardProbePictures());
    ASSERT_EQ(mkfifo((skins / "FifoText" / "viscolor.txt").c_str(), 0600), 0);
    testsupport::WriteProbeSkin(skins / "ZeroPicture", testsupport::ProbePicturesWithout({1}));
    fs::create_symlink("/dev/zero", skins / "ZeroPicture" / "main.bmp");

    auto player = Start();
    ASSERT_TRUE(WaitForPort("TARNVALE")) << player->Err();
    for (const char *name : {"Fifo.wsz", "FifoPicture", "FifoText", "ZeroPicture"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(AnsweredThenStatus("SKIN " + (skins / name).string()), "STOP");
    }
    QuitWithinTheBound(*player);
}

} // namespace
