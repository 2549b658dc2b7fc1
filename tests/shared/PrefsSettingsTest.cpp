/*
 * Checks how the settings editor turns config text into a PrefsSettings record and back. Text goes
 * in through PrefsParseConfig, mostly by way of the Parse helper, and comes out through
 * PrefsFormatConfig. Expected values are literals, the kConfigKeys table, a stored file, or the
 * record that was written. Parsing rules come first, then the writer, then both together, and last
 * the player's own reader, ParseConfigText, on text the editor wrote. The tests share only
 * constant tables and helpers, so they can run in any order.
 */
#include "shared/PrefsSettings.h"

#include "player/main/state/Config.h"
#include "support/PrefsSettingsFixtures.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using testsupport::ChangedPrefs;
using testsupport::DefaultPrefs;

// The record starts zeroed except for the caller's flags, so any other value in the result was put
// there by the parser. Pass flags to see which bits the parser leaves alone.
PrefsSettings Parse(std::string_view text, uint32_t flags = 0)
{
    PrefsSettings s{};
    s.Flags = flags;
    PrefsParseConfig(text, s);
    return s;
}

TEST(PrefsSettings, DefaultsMatchTheKeyTable)
{
    const PrefsSettings s = DefaultPrefs();
    EXPECT_EQ(s.MainWinX, 100);
    EXPECT_EQ(s.EQWinY, 216);
    EXPECT_EQ(s.FindWinH, 65535);
    EXPECT_EQ(s.PLWinR, 1);
    EXPECT_EQ(s.MainPriority, 5);
    EXPECT_EQ(s.PlayPriority, 7);
    EXPECT_EQ(s.VisPriority, 10);
    EXPECT_EQ(s.Volume, 21);
    EXPECT_EQ(s.Panning, 13);
    EXPECT_EQ(s.EqPre, 26);
    EXPECT_EQ(s.Eq16k, 26);
    EXPECT_EQ(s.LoadBuf, 3);
    EXPECT_EQ(s.PlayBuf, 3);
    EXPECT_EQ(s.MpegEngine, 1);
    EXPECT_EQ(s.Flags, SettingsFlags::ShowEQ | SettingsFlags::ShowPL);
    EXPECT_EQ(s.SkinName, "<Base Skin>");
    EXPECT_EQ(s.SkinPath, "PROGDIR:Skins");
    EXPECT_EQ(s.RecPath, "PROGDIR:Recordings");
    EXPECT_EQ(s.PluginPath, "PROGDIR:Plugins");
    EXPECT_EQ(s.FilePath, "PROGDIR:");
    EXPECT_EQ(s.FilePattern, "<Default>");

    // Every key the editor keeps, not only the ones above: a key the reader
    // passes over keeps whatever the record held, so start from noise.
    PrefsSettings noisy{};
    // The cast limits the fill to the plain record part; running memset over the std::string
    // members of PrefsSettings would destroy them. Each 32-bit number becomes 0x5A5A5A5A, far
    // above a default such as 100 or 65535, so a field that was passed over shows up.
    std::memset(static_cast<SettingsRecord *>(&noisy), 0x5A, sizeof(SettingsRecord));
    for (const ConfigKeyInfo &info : kConfigKeys) {
        if (info.textField != nullptr)
            noisy.*info.textField = "noise";
    }
    // No text at all, as opposed to an empty one: each key the editor keeps must still receive its
    // default.
    PrefsParseConfig(std::nullopt, noisy);
    int checked = 0;
    for (const ConfigKeyInfo &info : kConfigKeys) {
        // The editor's reader leaves keys of the player alone untouched, so their fields may still
        // hold the noise.
        if ((info.programs & kSettingsEditor) == 0)
            continue;
        SCOPED_TRACE(std::string(info.name));
        ++checked;
        if (info.textField != nullptr) {
            // The order of the branches matters: a key with a text is compared as text, one with a
            // flag by its bit in Flags, and the rest as a number.
            EXPECT_EQ(noisy.*info.textField, std::string(info.text));
        } else if (info.flag != 0) {
            EXPECT_EQ((noisy.Flags & info.flag) != 0, info.missing != 0);
        } else if (info.field != nullptr) {
            // The table holds the default as the file writes it, while the record holds it
            // shifted. For EqPre a missing value of 0 plus an offset of 26 gives the 26 expected
            // above.
            EXPECT_EQ(noisy.*info.field, info.missing + info.storedOffset);
        }
    }
    // Guards the loop itself: if the filter let few or no keys through, the checks above would
    // pass without testing anything.
    EXPECT_GT(checked, 60);
}

struct ParseCase {
    const char *what;
    std::string_view text;
    int32_t PrefsSettings::*field; // null: check flags or a text instead
    // The value as the record stores it, not as the text spells it: EqPre = 30 passes the top of
    // the range and ends as 51, which the writer gives back as 25.
    int32_t value;
};

// Every row reads one int32_t field; flag bits and texts have tests of their own below. Where a
// default is expected, the value in the text differs from it, so the two outcomes can't be
// confused: Volume = 4 after a bare Volume line must still give 21.
const ParseCase kParseCases[] = {
    {"lower case without blanks", "mainwinx=250", &PrefsSettings::MainWinX, 250},
    {"below the range", "MainWinX = -5\n", &PrefsSettings::MainWinX, 0},
    {"above the range", "MainWinX = 70000\n", &PrefsSettings::MainWinX, 65535},
    {"PLWinR raised", "PLWinR = 0\n", &PrefsSettings::PLWinR, 1},
    {"PLWinR lowered", "PLWinR = 9\n", &PrefsSettings::PLWinR, 2},
    {"equaliser stored +26 and clamped", "EqPre = 30\n", &PrefsSettings::EqPre, 51},
    {"two keys on one line, first", "MainWinX = 5 ;MainWinY = 7\n", &PrefsSettings::MainWinX, 5},
    {"two keys on one line, second", "MainWinX = 5 ;MainWinY = 7\n", &PrefsSettings::MainWinY, 7},
    {"an indented key is not found", "  MainWinX = 3\n", &PrefsSettings::MainWinX, 100},
    {"the first occurrence wins", "Volume = 3\nVolume = 4\n", &PrefsSettings::Volume, 3},
    {"a first occurrence without '=' gives the default", "Volume\nVolume = 4\n", &PrefsSettings::Volume, 21},
    {"a word for a number gives the default", "Volume = loud\n", &PrefsSettings::Volume, 21},
    {"an overlong number saturates", "Volume = 999999999999999999999\n", &PrefsSettings::Volume, 25},
    {"CR ends a line", "Volume = 4\rPanning = 2\r", &PrefsSettings::Panning, 2},
    {"no header needed", "VisPriority = -9\n", &PrefsSettings::VisPriority, -9},
    {"a tab before FALSE is skipped", "LoadTagInfo =\tFALSE\n", &PrefsSettings::LoadTagInfo, 0},
    {"TRUEISH counts as TRUE", "MultipleInstances = TRUEISH\n", &PrefsSettings::MultipleInstances, 1},
    {"yes keeps the default", "KeepAHIOpen = yes\n", &PrefsSettings::KeepAHIOpen, 1},
};

TEST(PrefsSettings, ParseCases)
{
    for (const ParseCase &c : kParseCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Parse(c.text).*c.field, c.value);
    }
}

TEST(PrefsSettings, BooleansAndFlagBits)
{
    EXPECT_TRUE(Parse("ShowEQ = true\n").Flags & SettingsFlags::ShowEQ);
    EXPECT_TRUE(Parse("ShowEQ = yes\n").Flags & SettingsFlags::ShowEQ) << "the default is TRUE";
    EXPECT_FALSE(Parse("ShowEQ = FALSE\n").Flags & SettingsFlags::ShowEQ);
    // ShowTE is off by default, so a set bit here can only come from the text.
    EXPECT_TRUE(Parse("ShowTE = TRUEISH\n").Flags & SettingsFlags::ShowTE);
    // Bits no key covers keep their value; covered ones follow the text or the default.
    EXPECT_EQ(Parse("", 0x1000 | SettingsFlags::Backdrop).Flags, 0x1000 | SettingsFlags::ShowEQ | SettingsFlags::ShowPL);
    // The editor has no StayTop; AsyncIO is a switch of its own, no flag.
    EXPECT_EQ(Parse("StayTop = TRUE\nShowEQ = FALSE\nShowPL = FALSE\n").Flags, 0);
    // ShowEQ and ShowPL are on by default; switching them off leaves Flags at 0, so a stray bit
    // from AsyncIO would be seen.
    const PrefsSettings async = Parse("AsyncIO = TRUE\nShowEQ = FALSE\nShowPL = FALSE\n");
    EXPECT_EQ(async.Flags, 0);
    EXPECT_EQ(async.AsyncIO, 1);
}

TEST(PrefsSettings, RepeatTrackExcludesTheOtherModes)
{
    // The mask hides ShowEQ and ShowPL, which these texts leave at their default of on.
    const uint32_t modes = SettingsFlags::Repeat | SettingsFlags::Shuffle | SettingsFlags::RepeatTrack;
    // Placed first, RepeatTrack is also taken for Repeat; then it clears it again.
    EXPECT_EQ(Parse("RepeatTrack = TRUE\nRepeat = FALSE\n").Flags & modes, SettingsFlags::RepeatTrack);
    EXPECT_EQ(Parse("Repeat = TRUE\nShuffle = TRUE\nRepeatTrack = TRUE\n").Flags & modes, SettingsFlags::RepeatTrack);
    // Only a TRUE RepeatTrack clears the other two; FALSE leaves both as read.
    EXPECT_EQ(Parse("Repeat = TRUE\nShuffle = TRUE\nRepeatTrack = FALSE\n").Flags & modes,
              SettingsFlags::Repeat | SettingsFlags::Shuffle);
    // The written file has Repeat before RepeatTrack.
    const std::string text = PrefsFormatConfig(Parse("RepeatTrack = TRUE\n"));
    // The order protects the next reading: a search for Repeat takes the first line that begins
    // with it, so its own line must come before RepeatTrack. A missing Repeat line gives npos, the
    // largest value, and fails here too.
    EXPECT_LT(text.find("Repeat = FALSE"), text.find("RepeatTrack = TRUE"));
}

TEST(PrefsSettings, TextValues)
{
    // A key with nothing after the '=' is an empty text, not a missing key, so the default "<Base
    // Skin>" is not used.
    EXPECT_EQ(Parse("SkinName =\n").SkinName, "");
    EXPECT_EQ(Parse("SkinName = Neon \n").SkinName, "Neon ") << "trailing blanks stay";
    EXPECT_EQ(Parse("SkinName =\tNeon\n").SkinName, "\tNeon") << "a tab stays part of a text";
    // The ';' ends the value as a line end would, and the blank before it stays.
    EXPECT_EQ(Parse("FilePattern = #?.mp3 ; [x]\n").FilePattern, "#?.mp3 ");
    const std::string longPath(1030, 'p');
    // Texts are cut at 1023 characters: of the 1030 given, the last 7 are dropped.
    EXPECT_EQ(Parse("SkinPath = " + longPath + "\n").SkinPath, longPath.substr(0, 1023));
    // The editor keeps texts the player would cut.
    const std::string longName(200, 'n');
    // 200 characters lie between the player's limit of 127 for SkinName and the editor's 1023.
    EXPECT_EQ(Parse("SkinName = " + longName + "\n").SkinName, longName);
}

// A buffer of exactly the text's size: the last line, without a line end,
// is read, and nothing past the end (ASan watches the heap copy).
TEST(PrefsSettings, LastLineWithoutEndIsReadWithinTheText)
{
    const std::string_view text = "Volume = 4\nPanning = 2\nSkinName = Retro";
    // The literal has a zero byte after its last character, which would hide a read past the end;
    // this copy has none.
    auto bytes = std::make_unique<char[]>(text.size());
    std::memcpy(bytes.get(), text.data(), text.size());
    const PrefsSettings s = Parse(std::string_view(bytes.get(), text.size()));
    EXPECT_EQ(s.Panning, 2);
    EXPECT_EQ(s.SkinName, "Retro");
    // Zero bytes (an unread tail) count as line ends: keys in them are defaults.
    std::string partial = "Volume = 4\nPanning = 2\n";
    partial.append(16, '\0');
    EXPECT_EQ(Parse(partial).Volume, 4);
    EXPECT_EQ(Parse(partial).SkinName, "<Base Skin>");
}

TEST(PrefsSettings, WriterOutputForTheDefaults)
{
    // Compares the whole output, so a change to a default, the key order or the spacing needs the
    // stored file changed as well.
    EXPECT_EQ(PrefsFormatConfig(DefaultPrefs()), testsupport::ReadFile(testsupport::FixturePath("prefs/Default.prefs")));
}

TEST(PrefsSettings, RoundTripKeepsEveryFieldAndUnknownBits)
{
    for (int v = 0; v < 10; ++v) {
        SCOPED_TRACE(v);
        PrefsSettings written = ChangedPrefs(v);
        written.Flags |= 0x1000;
        // Unknown bits are the record's, not the file's.
        const PrefsSettings read = Parse(PrefsFormatConfig(written), 0x1000);
        EXPECT_EQ(read, written);
    }
    PrefsSettings eq = DefaultPrefs();
    eq.EqPre = 51;
    // The stored 51 is written without its offset of 26, as 25.
    EXPECT_NE(PrefsFormatConfig(eq).find("EqPre = 25\n"), std::string::npos);
}

TEST(PrefsSettings, TextsCannotBreakTheFile)
{
    PrefsSettings s = DefaultPrefs();
    // Both ';' and a line end start a new key for the reader, so either text, written as it is,
    // could bring in a second Volume line.
    s.FilePattern = "#?.mp3;Volume = 1";
    s.RecPath = "/rec\nVolume = 2";
    const PrefsSettings read = Parse(PrefsFormatConfig(s));
    EXPECT_EQ(read.Volume, 21);
    // The writer drops the ';' and keeps what follows, so the rest survives as part of the
    // pattern.
    EXPECT_EQ(read.FilePattern, "#?.mp3Volume = 1");
}

// The player reads what the editor wrote into the same settings; StayTop
// is FALSE after the editor wrote the file.
TEST(PrefsSettings, ThePlayerReadsTheEditorsFile)
{
    for (int v = 0; v < 3; ++v) {
        SCOPED_TRACE(v);
        const PrefsSettings s = ChangedPrefs(v);
        ConfigRecord r{};
        // Set beforehand so that the check at the end proves the reader cleared it, and not that
        // it was never set.
        r.Flags = ConfigFlags::StayTop;
        ConfigTexts t;
        // The player's reader refuses text without the header line, so this also shows that the
        // editor writes one. The fields mean nothing after a failure, hence the assertion that
        // stops the test.
        ASSERT_TRUE(ParseConfigText(PrefsFormatConfig(s), r, t));
        EXPECT_EQ(r.MainWinX, s.MainWinX);
        EXPECT_EQ(r.FindWinW, s.FindWinW);
        EXPECT_EQ(r.PLWinR, s.PLWinR);
        EXPECT_EQ(r.Volume, s.Volume);
        EXPECT_EQ(r.Panning, s.Panning);
        EXPECT_EQ(r.EqPre, s.EqPre);
        EXPECT_EQ(r.Eq16k, s.Eq16k);
        EXPECT_EQ(r.MainPriority, s.MainPriority);
        EXPECT_EQ(r.VisSpeed, s.VisSpeed);
        EXPECT_EQ(r.LoadBuf, s.LoadBuf);
        EXPECT_EQ(r.PlayBuf, s.PlayBuf);
        EXPECT_EQ(r.MpegEngine, s.MpegEngine);
        EXPECT_EQ(r.SkinDisplay, s.SkinDisplay);
        EXPECT_EQ(r.ReActionAISS, s.ReActionAISS);
        EXPECT_EQ(r.AsyncIO, 1);
        // Compares the low twelve bits without StayTop, which the editor does not write and which
        // is checked by itself below.
        const uint32_t shared = 0xFFFu & ~uint32_t(SettingsFlags::StayTop);
        EXPECT_EQ(uint32_t(r.Flags) & shared, uint32_t(s.Flags) & shared);
        EXPECT_FALSE(r.Flags & ConfigFlags::StayTop);
        // Equal texts need values within the player's shorter limits, so longer ones in
        // ChangedPrefs would fail here though the editor keeps them.
        EXPECT_EQ(t.SkinName, s.SkinName);
        EXPECT_EQ(t.SkinPath, s.SkinPath);
        EXPECT_EQ(t.FilePattern, s.FilePattern);
        EXPECT_EQ(t.RecPath, s.RecPath);
    }
}

} // namespace
