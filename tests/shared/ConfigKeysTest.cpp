/*
 * Checks the settings file's text format from three sides: the key table, the readers that look
 * one key up, and the appenders that write a file piece by piece. The reader tests mostly pass raw
 * text through ConfigPrepareText first and then ask for a key with a fallback. The writer test
 * sends its own output back through the same steps, so a value that could pass for another key
 * would show there.
 */
#include "shared/ConfigKeys.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// A key's enum value must equal its index, so a new key has to go into the enum and the table at
// the same place. Defaults must lie within their own limits, and a default text must be shorter
// than its capacity, since readers keep at most capacity - 1 characters.
TEST(ConfigKeys, TableIsInEnumOrderWithSaneRanges)
{
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < kConfigKeys.size(); ++i) {
        const ConfigKeyInfo &info = kConfigKeys[i];
        EXPECT_EQ(static_cast<std::size_t>(info.key), i) << info.name;
        EXPECT_TRUE(names.insert(info.name).second) << info.name;
        if (info.kind == ConfigKind::Number) {
            EXPECT_LE(info.minimum, info.missing) << info.name;
            EXPECT_LE(info.missing, info.maximum) << info.name;
        }
        if (info.kind == ConfigKind::Text) {
            EXPECT_LT(info.text.size(), info.capacity) << info.name;
        }
        if (i > 0) {
            // Sections may repeat but never go back, which keeps the keys of one section together
            // in the table.
            EXPECT_LE(kConfigKeys[i - 1].section, info.section) << info.name;
        }
    }
    // Only StayTop and SystemBoxes are the player's alone.
    for (const ConfigKeyInfo &info : kConfigKeys)
        EXPECT_EQ(info.programs, info.key == ConfigKey::StayTop || info.key == ConfigKey::SystemBoxes ? kSettingsPlayer
                                                                                                       : kSettingsBoth)
            << info.name;
    EXPECT_EQ(ConfigKeyInfoOf(ConfigKey::FilePattern).name, "FilePattern");
}

// Each row is read both as a number and as a boolean, so a column that does not apply expects the
// fallback.
struct LookupCase {
    const char *what;
    std::string_view text;      // file text, before preparation
    std::string_view key;
    int32_t fallback, minimum, maximum;
    int32_t number;             // ConfigReadNumber
    int32_t boolean;            // ConfigReadBool with the same fallback
};

// Neither 0 nor 1, so a boolean that fell back cannot be mistaken for one that was read. It also
// lies outside some rows' ranges: ShowEQ allows 0 to 1 and still expects 7, so the fallback is not
// clamped.
constexpr int32_t kDef = 7;

// Line ends and ';' split the text into pieces, and the first piece that begins with the key
// decides, even when it has no '='. Only the beginning is compared: "Repeat" is answered by
// "RepeatTrack", and "TRUEX" counts as true while "TRU" does not.
const LookupCase kLookupCases[] = {
    {"plain", "Volume = 12\n", "Volume", kDef, 0, 25, 12, kDef},
    {"lower-case key, clamped", "volume = 30\n", "Volume", kDef, 0, 25, 25, kDef},
    {"below range", "MainWinX = -5\n", "MainWinX", kDef, 0, 65535, 0, kDef},
    {"above range", "MainWinX = 70000\n", "MainWinX", kDef, 0, 65535, 65535, kDef},
    {"no blanks", "mainwinx=250", "MainWinX", kDef, 0, 65535, 250, kDef},
    {"tab before value", "PLWinR =\t2\n", "PLWinR", kDef, 1, 2, 2, kDef},
    {"huge number saturates", "Volume = 99999999999999999999\n", "Volume", kDef, 0, 25, 25, kDef},
    {"no number", "Volume = loud\n", "Volume", kDef, 0, 25, kDef, kDef},
    {"missing", "Panning = 3\n", "Volume", kDef, 0, 25, kDef, kDef},
    {"indented key", "  Volume = 3\n", "Volume", kDef, 0, 25, kDef, kDef},
    {"';' before '='", "ShowEQ ; = FALSE\n", "ShowEQ", kDef, 0, 1, kDef, kDef},
    {"first piece wins without '='", "Volume\nVolume = 3\n", "Volume", kDef, 0, 25, kDef, kDef},
    {"first occurrence wins", "Volume = 3\nVolume = 4\n", "Volume", kDef, 0, 25, 3, kDef},
    {"prefix key matches longer line", "RepeatTrack = TRUE\n", "Repeat", kDef, 0, 1, kDef, 1},
    {"comment is its own piece", "Volume = 9 ; [0=Muted]\n", "Volume", kDef, 0, 25, 9, kDef},
    {"two keys on one line", "MainWinX = 5 ;MainWinY = 7\n", "MainWinY", kDef, 0, 65535, 7, kDef},
    {"CRLF", "Volume = 11\r\nShowEQ = FALSE\r\n", "ShowEQ", kDef, 0, 25, kDef, 0},
    {"last line without end", "A = 1\nVolume = 4", "Volume", kDef, 0, 25, 4, kDef},
    {"true in lower case", "ShowEQ = true\n", "ShowEQ", kDef, 0, 1, kDef, 1},
    {"TRUEX", "ShowEQ = TRUEX\n", "ShowEQ", kDef, 0, 1, kDef, 1},
    {"FALSE after a tab", "ShowEQ =\tFALSE\n", "ShowEQ", kDef, 0, 1, kDef, 0},
    {"yes", "ShowEQ = yes\n", "ShowEQ", kDef, 0, 1, kDef, kDef},
    {"TRU", "ShowEQ = TRU\n", "ShowEQ", kDef, 0, 1, kDef, kDef},
    {"empty boolean", "ShowEQ =\n", "ShowEQ", kDef, 0, 1, kDef, kDef},
};

TEST(ConfigKeys, LookupRules)
{
    for (const LookupCase &c : kLookupCases) {
        SCOPED_TRACE(c.what);
        std::string text = ConfigPrepareText(c.text);
        EXPECT_EQ(ConfigReadNumber(text, c.key, c.fallback, c.minimum, c.maximum), c.number);
        EXPECT_EQ(ConfigReadBool(text, c.key, c.fallback), c.boolean);
    }
}

// The key takes 8 characters, so 1015 blanks put '=' at index 1023, the last place accepted. One
// blank more and the key counts as missing.
TEST(ConfigKeys, EqualsMustComeWithin1024Characters)
{
    std::string near = "SkinPath" + std::string(1015, ' ') + "= x\n";   // '=' at 1023
    std::string far = "SkinPath" + std::string(1016, ' ') + "= x\n";    // '=' at 1024
    EXPECT_EQ(ConfigReadString(ConfigPrepareText(near), "SkinPath", "def", 1024), "x");
    EXPECT_EQ(ConfigReadString(ConfigPrepareText(far), "SkinPath", "def", 1024), "def");
}

struct StringCase {
    const char *what;
    std::string_view text;
    std::size_t capacity;
    std::string_view expected;
};

// One blank after '=' is dropped, but a tab or trailing blanks belong to the value. Capacity
// counts one place that is not filled: 5 leaves "abcd". An empty value is not a missing key, so it
// does not bring the default.
const StringCase kStringCases[] = {
    {"plain", "SkinName = Cool\n", 128, "Cool"},
    {"empty value stays empty", "SkinName =\n", 128, ""},
    {"trailing blanks kept", "SkinName = Cool  \n", 128, "Cool  "},
    {"tab kept", "SkinName =\tCool\n", 128, "\tCool"},
    {"';' cuts", "SkinName = a;b\n", 128, "a"},
    {"CR cuts", "SkinName = a\rb\n", 128, "a"},
    {"cut at capacity - 1", "SkinName = abcdefgh\n", 5, "abcd"},
    {"missing gives default", "Skin = x\n", 128, "<Base Skin>"},
};

TEST(ConfigKeys, StringReader)
{
    for (const StringCase &c : kStringCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ConfigReadString(ConfigPrepareText(c.text), "SkinName", "<Base Skin>", c.capacity),
                  c.expected);
    }
}

TEST(ConfigKeys, UnterminatedTextIsNotOverread)
{
    // A key longer than what is left of the text, at the very end.
    std::string text = ConfigPrepareText("Volume = 3\nVol");
    // The first line takes 11 characters, so the view from there holds just "Vol". Matching
    // "Volume" has to stop at the end of the view and give the fallback, 1.
    std::string_view exact(text.data(), text.size());
    EXPECT_EQ(ConfigReadNumber(exact, "Volume", 1, 0, 25), 3);
    EXPECT_EQ(ConfigReadNumber(exact.substr(11), "Volume", 1, 0, 25), 1);
}

// Unlike keys, the header is compared with its case, and it must be the very first text; a line
// end after it is not needed.
TEST(ConfigKeys, HeaderIsExact)
{
    EXPECT_TRUE(ConfigHasHeader("[Tarnvale Config File]\n"));
    EXPECT_TRUE(ConfigHasHeader("[Tarnvale Config File]"));
    EXPECT_FALSE(ConfigHasHeader("[tarnvale config file]\n"));
    EXPECT_FALSE(ConfigHasHeader("[Tarnvale Config"));
    EXPECT_FALSE(ConfigHasHeader(""));
    EXPECT_FALSE(ConfigHasHeader(" [Tarnvale Config File]"));
}

TEST(ConfigKeys, LineFormats)
{
    std::string out;
    ConfigAppendHeader(out);
    ConfigAppendSection(out, ConfigSection::DspSettings);
    ConfigAppendNumber(out, ConfigKeyInfoOf(ConfigKey::Volume), 21);
    ConfigAppendNumber(out, ConfigKeyInfoOf(ConfigKey::Eq060), -26);
    ConfigAppendBool(out, ConfigKeyInfoOf(ConfigKey::EqOn), true);
    ConfigAppendBool(out, ConfigKeyInfoOf(ConfigKey::VisKeep), false);
    // The ';', CR and LF would each end the value when read back, letting PluginPath and RecPath
    // begin pieces of their own. The writer drops these characters, so everything stays in one
    // SkinName value.
    ConfigAppendText(out, ConfigKeyInfoOf(ConfigKey::SkinName), "x;PluginPath = /evil\r\nRecPath = /x");
    EXPECT_EQ(out, R"([Tarnvale Config File]

[DSP Settings]
Volume = 21 ; [0=Muted ... 21=0dB ... 25=6dB]
Eq060 = -26
EqOn = TRUE
VisKeep = FALSE ; [Keep vis running while Plugin is running?]
SkinName = xPluginPath = /evilRecPath = /x
)");
    // The cleaned value cannot bring in further keys.
    std::string text = ConfigPrepareText(out);
    EXPECT_EQ(ConfigReadString(text, "PluginPath", "PROGDIR:Plugins", 1024), "PROGDIR:Plugins");
    EXPECT_EQ(ConfigReadString(text, "RecPath", "PROGDIR:Recordings", 1024), "PROGDIR:Recordings");
}

// Values outside 0 to 65535 are not clamped to the nearer end: -1 becomes 65535, not 0.
TEST(ConfigKeys, FindWindowUnsetIsWrittenAs65535)
{
    EXPECT_EQ(ConfigFindWindowValue(-1), 65535);
    EXPECT_EQ(ConfigFindWindowValue(70000), 65535);
    EXPECT_EQ(ConfigFindWindowValue(65535), 65535);
    EXPECT_EQ(ConfigFindWindowValue(0), 0);
    EXPECT_EQ(ConfigFindWindowValue(400), 400);
}

} // namespace
