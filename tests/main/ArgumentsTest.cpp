#include "player/main/Arguments.h"

#include <gtest/gtest.h>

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

} // namespace
