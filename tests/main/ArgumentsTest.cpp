#include "player/main/program/Arguments.h"

#include "platform/dos/Dos.h"
#include "platform/exec/ExecInterProcess.h"
#include "platform/exec/ExecPorts.h"
#include "support/RequiredTools.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace {

TEST(Arguments, ScreenModeForms)
{
    struct Case {
        std::string_view text;
        std::optional<uint32_t> expected;
    } cases[] = {
        {"$1F", 31u}, {"0x1F", 31u}, {"0X1f", 31u}, {"31", 31u}, {"031", 31u},
        {"$", std::nullopt}, {"$zz", std::nullopt}, {"monitor", 0u}, {"", 0u},
        {"0x50031000", 0x50031000u},
        // One mode written three ways.
        {"$50011000", 0x50011000u}, {"0x50011000", 0x50011000u}, {"1342246912", 0x50011000u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseScreenMode(c.text), c.expected);
    }
}

TEST(Arguments, UnitRules)
{
    EXPECT_EQ(ParseUnitArgument("7"), 0);
    EXPECT_EQ(ParseUnitArgument("-1"), -1);
    EXPECT_EQ(ParseUnitArgument("2"), 2);
    EXPECT_EQ(ParseUnitArgument("x"), 0);
    EXPECT_EQ(ParseUnitToolType("-1"), 0);
    EXPECT_EQ(ParseUnitToolType("3"), 3);
    EXPECT_EQ(ParseUnitToolType("65539"), 3);   // 16 bits
}

TEST(Arguments, ToolTypes)
{
    const std::vector<std::string> types = {
        "SKINPROGRESS", "ahiunit=-1", "PLUGIN=Nebulith", "PUBSCREEN=Work",
        "SCREENMODE=$1F", "DIRECTORY=/music", "PLAYLIST=/lists/all.m3u", "EQUALIZER=rock.EQF",
        "(NONSTYLEGUIDEMENUS)",
    };
    StartArguments args{};
    ReadToolTypes(types, 0, false, args);
    EXPECT_TRUE(args.SkinProgress);
    EXPECT_EQ(args.AHIUnit, 0);
    EXPECT_FALSE(args.NonStyleGuideMenus);   // switched off by the brackets
    EXPECT_EQ(args.Plugin, "Nebulith");
    EXPECT_FALSE(args.PubScreenName);        // SCREENMODE clears it
    EXPECT_EQ(args.ScreenModeId, 31u);
    EXPECT_EQ(args.Directory, "/music");
    EXPECT_EQ(args.Playlist, "/lists/all.m3u");
    EXPECT_TRUE(args.PlaylistFromToolType);
    EXPECT_EQ(args.Equalizer, "rock.EQF");

    // PLAYLIST only for instance 0 without start entries.
    StartArguments second{};
    ReadToolTypes(types, 1, false, second);
    EXPECT_EQ(second.Playlist, "");
    StartArguments withEntries{};
    ReadToolTypes(types, 0, true, withEntries);
    EXPECT_EQ(withEntries.Playlist, "");
}

TEST(Arguments, HandOverCommand)
{
    EXPECT_EQ(BuildHandOverCommand({}), "UNICONIFY");
    const std::vector<std::string> two = {"/music/a.mp3", "/music/b c.ogg"};
    EXPECT_EQ(BuildHandOverCommand(two), R"(OPEN "/music/a.mp3" "/music/b c.ogg")");
    const std::vector<std::string> odd = {"/m/x \"y\" *z\nw"};
    EXPECT_EQ(BuildHandOverCommand(odd), R"(OPEN "/m/x *"y*" **z*Nw")");
}

// A running instance: a public port that takes one command and answers.
class RunningInstance {
public:
    explicit RunningInstance(std::string name) : name_(std::move(name))
    {
        thread_ = std::thread([this] { Serve(); });
        ready_.get_future().wait();
    }
    ~RunningInstance() { thread_.join(); }
    std::string Received() { return received_.get_future().get(); }

private:
    void Serve()
    {
        exec::MsgPortPtr port = exec::MakeMsgPort();
        bool added = port && exec::AddPort(port.get(), name_);
        ready_.set_value();
        std::string command = added ? "" : "<no port>";
        if (added && exec::WaitPortFor(port.get(), std::chrono::seconds(20))) {
            exec::Message *msg = exec::GetMsg(port.get());
            if (exec::PacketMessage *packet = exec::AsPacketMessage(msg)) {
                command = packet->packet.command;
                packet->reply.rc = 0;
            }
            exec::ReplyMsg(msg);
        }
        received_.set_value(command);
    }

    std::string name_;
    std::thread thread_;
    std::promise<void> ready_;
    std::promise<std::string> received_;
};

TEST(Arguments, HandOverReachesTheRunningInstance)
{
    testsupport::TempDir runtime;
    testsupport::ScopedEnv env("XDG_RUNTIME_DIR", runtime.Path().string());
    if (exec::PublicPortDirectory().empty())
        TARNVALE_MISSING("public ports between programs (no private runtime directory)");
    const std::vector<std::string> paths = {"/music/p1.mp3", "/music/p2 \"x\" *.ogg"};
    {
        RunningInstance first("TARNVALE");
        EXPECT_TRUE(HandOverToInstance("TARNVALE", paths));
        EXPECT_EQ(first.Received(), R"(OPEN "/music/p1.mp3" "/music/p2 *"x*" **.ogg")");
    }
    {
        RunningInstance first("TARNVALE");
        EXPECT_TRUE(HandOverToInstance("TARNVALE", {}));
        EXPECT_EQ(first.Received(), "UNICONIFY");
    }
    EXPECT_FALSE(HandOverToInstance("TARNVALE.7", paths));
}

} // namespace

namespace {

TEST(Arguments, CommandLineTable)
{
    const std::vector<std::string> argv = {
        "Tarnvale", "a.mp3", "UNIT=7", "DIR", "/music", "PL=/l/all.m3u", "EQ=rock.EQF", "SP",
        "P=Flarix", "PUBSCREEN=Work", "NONSTYLEGUIDEMENUS", "AQ", "b c.ogg"};
    StartArguments args{};
    ASSERT_TRUE(ReadCommandLine(argv, 0, args));
    EXPECT_EQ(args.AHIUnit, 0);
    EXPECT_EQ(args.Directory, "/music");
    EXPECT_EQ(args.Playlist, "/l/all.m3u");
    EXPECT_FALSE(args.PlaylistFromToolType);
    EXPECT_EQ(args.Equalizer, "rock.EQF");
    EXPECT_TRUE(args.SkinProgress);
    EXPECT_EQ(args.Plugin, "Flarix");
    EXPECT_EQ(args.PubScreenName, "Work");
    EXPECT_FALSE(args.ScreenModeId);
    EXPECT_TRUE(args.NonStyleGuideMenus);
    EXPECT_TRUE(args.AutoQuit);
    EXPECT_FALSE(args.Stream);
    EXPECT_EQ(args.Names, (std::vector<std::string>{"a.mp3", "b c.ogg"}));

    StartArguments second{};
    ASSERT_TRUE(ReadCommandLine(std::vector<std::string>{"Tarnvale", "UNIT=-1", "PL=x.m3u",
                                                         "PUBSCREEN=Work", "SCREENMODE=0x1F"},
                                1, second));
    EXPECT_EQ(second.AHIUnit, -1);
    EXPECT_EQ(second.Playlist, "");          // only the first instance loads it
    EXPECT_FALSE(second.PubScreenName);      // SCREENMODE wins
    EXPECT_EQ(second.ScreenModeId, 31u);

    StartArguments stream{};
    ASSERT_TRUE(ReadCommandLine(std::vector<std::string>{"Tarnvale", "STREAM", "http://x/a b", "c"}, 0,
                                stream));
    EXPECT_TRUE(stream.Stream);
    EXPECT_EQ(stream.Names, (std::vector<std::string>{"http://x/a b"}));
    StartArguments none{};
    ASSERT_TRUE(ReadCommandLine(std::vector<std::string>{"Tarnvale", "STREAM"}, 0, none));
    EXPECT_TRUE(none.Names.empty());
}

TEST(Arguments, BadCommandLinePrintsTheFault)
{
    StartArguments args{};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ReadCommandLine(std::vector<std::string>{"Tarnvale", "UNIT"}, 0, args));
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed.rfind("Tarnvale: ", 0), 0u) << printed;
    EXPECT_EQ(dos::IoErr(), dos::ERROR_KEY_NEEDS_ARG) << printed;
}

TEST(Arguments, HandedOverNamesArriveUnchanged)
{
    // The receiving host reads OPEN's names with the argument rules.
    const std::vector<std::string> paths = {"/m/with blank.mp3", "/m/quote\"d.ogg", "/m/star*.flac",
                                            "/m/line\nfeed.wav", "/m/**\"*N\"", "plain"};
    std::string command = BuildHandOverCommand(paths);
    ASSERT_EQ(command.rfind("OPEN ", 0), 0u);
    std::optional<dos::RDArgs> parsed = dos::ReadArgs("NAMES/M", std::string_view(command).substr(5));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->Multi(0), paths);
}

} // namespace
