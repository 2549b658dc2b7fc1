/*
 * Checks how tool types and the command line fill StartArguments, and how a later start passes its
 * files to an instance already running. Single values are parsed first, then whole lists with
 * their rules of precedence. The hand-over packs the paths into one quoted OPEN command, sends it
 * to the port of the running instance and turns the outcome into a HandOver value. The quoting has
 * to match the argument parser, which reads the names back at the other end.
 */
#include "player/main/program/Arguments.h"

#include "platform/dos/Dos.h"
#include "platform/exec/ExecInterProcess.h"
#include "platform/exec/ExecPorts.h"
#include "support/FakeInstance.h"
#include "support/RequiredTools.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(Arguments, ScreenModeForms)
{
    // Both prefixes mean hexadecimal: $1F is 1 * 16 + 15 = 31. A leading zero does not mean octal,
    // or 031 would give 25. A prefix without valid digits gives no mode at all, while an empty
    // text or a plain word gives mode 0.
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
    // A number out of range and a text that is no number both end as unit 0; -1 is a value of its
    // own and is kept.
    EXPECT_EQ(ParseUnitArgument("7"), 0);
    EXPECT_EQ(ParseUnitArgument("-1"), -1);
    EXPECT_EQ(ParseUnitArgument("2"), 2);
    EXPECT_EQ(ParseUnitArgument("x"), 0);
    // Unlike the argument, the tool type does not accept -1 and falls back to 0. 65539 is 65536 +
    // 3, so the low 16 bits leave unit 3.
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
    // The second argument is the instance number, the third tells whether the start already has
    // entries to play; both decide whether PLAYLIST counts.
    ReadToolTypes(types, 0, false, args);
    EXPECT_TRUE(args.SkinProgress);
    EXPECT_EQ(args.AHIUnit, 0);
    EXPECT_FALSE(args.NonStyleGuideMenus);   // switched off by the brackets
    EXPECT_EQ(args.Plugin, "Nebulith");
    EXPECT_FALSE(args.PubScreenName);        // SCREENMODE clears it
    EXPECT_EQ(args.ScreenModeId, 31u);
    EXPECT_EQ(args.Directory, "/music");
    EXPECT_EQ(args.Playlist, "/lists/all.m3u");
    // Records where the playlist came from; the same list given on the command line leaves this
    // false.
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
    // Without paths there is nothing to open, so the running instance is only asked to show itself
    // again.
    EXPECT_EQ(BuildHandOverCommand({}), "UNICONIFY");
    const std::vector<std::string> two = {"/music/a.mp3", "/music/b c.ogg"};
    EXPECT_EQ(BuildHandOverCommand(two), R"(OPEN "/music/a.mp3" "/music/b c.ogg")");
    // The star is the escape character inside quotes: a quote becomes *", a line feed *N, and a
    // star has to be doubled or it would be taken for the start of an escape.
    const std::vector<std::string> odd = {"/m/x \"y\" *z\nw"};
    EXPECT_EQ(BuildHandOverCommand(odd), R"(OPEN "/m/x *"y*" **z*Nw")");
}

TEST(Arguments, HandOverReachesTheRunningInstance)
{
    using testsupport::FakeInstance;
    // A runtime directory of its own keeps the test from reaching a player that is really running.
    // It has to be in the environment before the port directory is asked for.
    testsupport::TempDir runtime;
    testsupport::ScopedEnv env("XDG_RUNTIME_DIR", runtime.Path().string());
    if (exec::PublicPortDirectory().empty())
        TARNVALE_MISSING("public ports between programs (no private runtime directory)");
    const std::vector<std::string> paths = {"/music/p1.mp3", "/music/p2 \"x\" *.ogg"};
    {
        // Each partner lives in its own block, so the name TARNVALE is free again before the next
        // one takes it.
        FakeInstance first("TARNVALE", FakeInstance::Answer::Ok);
        EXPECT_EQ(HandOverToInstance("TARNVALE", paths), HandOver::Taken);
        EXPECT_EQ(first.Received(), R"(OPEN "/music/p1.mp3" "/music/p2 *"x*" **.ogg")");
    }
    {
        FakeInstance first("TARNVALE", FakeInstance::Answer::Ok);
        EXPECT_EQ(HandOverToInstance("TARNVALE", {}), HandOver::Taken);
        EXPECT_EQ(first.Received(), "UNICONIFY");
    }
}

// What a start makes of the running instance's answer: a player that has
// gone, or says it is ending and then goes, leaves its name to the start;
// any other failure is one.
TEST(Arguments, HandOverOutcomes)
{
    using testsupport::FakeInstance;
    testsupport::TempDir runtime;
    testsupport::ScopedEnv env("XDG_RUNTIME_DIR", runtime.Path().string());
    if (exec::PublicPortDirectory().empty())
        TARNVALE_MISSING("public ports between programs (no private runtime directory)");
    const struct {
        const char *what;
        std::optional<FakeInstance::Answer> answer; // none: no such port
        HandOver expected;
    } rows[] = {
        {"gone", std::nullopt, HandOver::PartnerEnded},
        {"closing, then gone", FakeInstance::Answer::Closing, HandOver::PartnerEnded},
        {"refused", FakeInstance::Answer::Refused, HandOver::Refused},
        {"taken", FakeInstance::Answer::Ok, HandOver::Taken},
    };
    const std::vector<std::string> paths = {"/music/p1.mp3"};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        // Filled only for rows with an answer; left empty, there is no port of that name to find.
        // It ends with each round, which frees the name for the next row.
        std::optional<FakeInstance> partner;
        if (row.answer)
            partner.emplace("TARNVALE", *row.answer);
        EXPECT_EQ(HandOverToInstance("TARNVALE", paths), row.expected);
    }
    // Each failure has its line for the user.
    for (const HandOver failed : {HandOver::NoAnswer, HandOver::Refused, HandOver::PartnerStays})
        EXPECT_FALSE(HandOverFailureText(failed).empty());
}

} // namespace

namespace {

TEST(Arguments, CommandLineTable)
{
    // Values may follow their keyword after an equals sign or as the next word, as with DIR, and
    // short forms stand for the long ones. What no keyword takes is gathered as names in the order
    // given, here from both ends of the line. Each entry stays one word, so "b c.ogg" is not split
    // at its blank.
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
    // The command line follows the rule for arguments, so -1 is kept here, though a tool type
    // would turn it into 0.
    EXPECT_EQ(second.AHIUnit, -1);
    EXPECT_EQ(second.Playlist, "");          // only the first instance loads it
    EXPECT_FALSE(second.PubScreenName);      // SCREENMODE wins
    EXPECT_EQ(second.ScreenModeId, 31u);

    StartArguments stream{};
    // STREAM takes one name, blank included, and the "c" after it is dropped. STREAM without a
    // name is still a valid line and just leaves the names empty.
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
    // UNIT without a value is the fault. The message goes to stderr, so the capture has to start
    // before the call.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ReadCommandLine(std::vector<std::string>{"Tarnvale", "UNIT"}, 0, args));
    std::string printed = testing::internal::GetCapturedStderr();
    // Searching backwards from position 0 can match only at the very start, so this tests for the
    // prefix.
    EXPECT_EQ(printed.rfind("Tarnvale: ", 0), 0u) << printed;
    // The error code must still be there after the message has been printed.
    EXPECT_EQ(dos::IoErr(), dos::ERROR_KEY_NEEDS_ARG) << printed;
}

TEST(Arguments, HandedOverNamesArriveUnchanged)
{
    // The receiving host reads OPEN's names with the argument rules.
    const std::vector<std::string> paths = {"/m/with blank.mp3", "/m/quote\"d.ogg", "/m/star*.flac",
                                            "/m/line\nfeed.wav", "/m/**\"*N\"", "plain"};
    std::string command = BuildHandOverCommand(paths);
    ASSERT_EQ(command.rfind("OPEN ", 0), 0u);
    // Drops the five characters of "OPEN " so that only the names are parsed.
    std::optional<dos::RDArgs> parsed = dos::ReadArgs("NAMES/M", std::string_view(command).substr(5));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->Multi(0), paths);
}

} // namespace
