// Equaliser presets through the preset requester: written and read back,
// preset libraries, and files that are refused.
#include "player/main/commands/EqfPresets.h"

#include "player/main/state/Config.h"
#include "player/main/commands/ListCommands.h"
#include "platform/asl/AslInternal.h"
#include "platform/dos/Dos.h"
#include "support/TestSupport.h"
#include "support/ScriptedRequesters.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Sends equaliser settings through preset files and checks what comes back. Values and SetValues
// turn the eleven named fields of a ConfigRecord into an array and back, so that whole sets can be
// compared. Each request to the preset requester is answered by a scripted choice, which has to be
// set before the call that asks. Files are either written by SaveEqfPreset or built byte by byte
// with Library.
std::array<int32_t, 11> Values(const ConfigRecord &r)
{
    return {r.Eq060, r.Eq170, r.Eq310, r.Eq600, r.Eq1k0, r.Eq3k0, r.Eq6k0, r.Eq12k, r.Eq14k, r.Eq16k, r.EqPre};
}

// The order of the pointers must match Values: the ten bands from low to high, then the
// preamplifier. An empty initialiser as v sets all eleven to 0.
void SetValues(ConfigRecord &r, const std::array<int32_t, 11> &v)
{
    int32_t *fields[] = {&r.Eq060, &r.Eq170, &r.Eq310, &r.Eq600, &r.Eq1k0, &r.Eq3k0,
                         &r.Eq6k0, &r.Eq12k, &r.Eq14k, &r.Eq16k, &r.EqPre};
    for (std::size_t i = 0; i < v.size(); ++i)
        *fields[i] = v[i];
}

// A library the way preset editors write them: the header once, then each
// entry's 257-byte name and its eleven bytes.
std::string Library(const std::vector<std::pair<std::string, std::array<uint8_t, 11>>> &entries)
{
    // The header is 27 bytes long, so with the 0x1a and the three characters the entries start at
    // byte 31. A library of one entry has 31 + 257 + 11 = 299 bytes.
    std::string image(kEqfHeader);
    image += '\x1a';
    image += "!--";
    for (const auto &[name, bytes] : entries) {
        std::string field = name;
        field.resize(257, '\0');
        image += field;
        // The length is passed along because a value byte may be 0, which would end a plain C
        // string.
        image.append(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    }
    return image;
}

class EqfRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dos::DosQuit();
        dos::DosInit();
        testsupport::ResetAsl();
        ResetConfigState();
        SetConfigDefaults(Config.Current);
        // The last choice is kept here between requests, so one left from another test would alter
        // the starting drawer and file.
        EqfTexts = EqfRequestTexts{};
    }
    void TearDown() override
    {
        testsupport::ResetAsl();
        dos::DosQuit();
    }
    // Scripts an accepted request for one file in the test's directory. It is called again before
    // each request, even for the same file.
    void Choose(const std::string &file) { testsupport::ScriptAslAnswer({true, dir_.Path().string(), {file}, ""}); }
    testsupport::TempDir dir_;
};

TEST_F(EqfRequestTest, ASavedPresetReadsBackWhole)
{
    // Covers both ends of the range, 0 and 51, and no value occurs twice, so two swapped fields
    // would be noticed.
    const std::array<int32_t, 11> values = {0, 5, 13, 20, 26, 31, 38, 44, 50, 51, 17};
    SetValues(Config.Current, values);
    Choose("mine.eqf");
    SaveEqfPreset();
    const std::string path = (dir_.Path() / "mine.eqf").string();
    EXPECT_EQ(EqfTexts.EqfPath, path);
    const std::string bytes = testsupport::ReadFile(path);
    ASSERT_EQ(bytes.size(), kEqfPresetBytes);
    EXPECT_EQ(bytes.substr(0, 31), std::string(kEqfHeader) + "\x1a!--");
    // The explicit length 7 keeps the terminating zero in the comparison.
    EXPECT_EQ(bytes.substr(31, 7), std::string("Entry1\0", 7));

    // Clears the settings, so that the load has to bring the values back and cannot pass by doing
    // nothing.
    SetValues(Config.Current, {});
    Choose("mine.eqf");
    LoadEqfRequest();
    EXPECT_EQ(Values(Config.Current), values);
    // Every setting survives the trip through the file's 64 steps.
    for (int32_t v = 0; v <= 51; ++v)
        EXPECT_EQ(EqfByteToSetting(EqfSettingToByte(v)), v) << v;

    // The newest request is the load's, made after the save had already stored a choice.
    const asl::FileRequesterTags tags = testsupport::AslRequestsSeen().back();
    EXPECT_EQ(tags.titleText, "Presets");
    EXPECT_EQ(tags.initialPattern, "#?.EQF");
    EXPECT_TRUE(tags.doPatterns);
    EXPECT_TRUE(tags.rejectIcons);
    // The next request starts at the last choice.
    EXPECT_EQ(tags.initialDrawer, dir_.Path().string());
    EXPECT_EQ(tags.initialFile, "mine.eqf");
}

// The entries after the first hold other bytes, so reading a later one would fail. The expected
// values come from EqfByteToSetting itself: this checks which entry is read and in what order, not
// the conversion.
TEST_F(EqfRequestTest, ALibraryGivesItsFirstEntry)
{
    const std::array<uint8_t, 11> rock = {10, 20, 30, 40, 50, 60, 63, 0, 31, 32, 12};
    const std::array<uint8_t, 11> flat = {31, 31, 31, 31, 31, 31, 31, 31, 31, 31, 31};
    testsupport::WriteFile(dir_.Path() / "lib.eqf", Library({{"Rock", rock}, {"Flat", flat}, {"Pop", flat}}));
    Choose("lib.eqf");
    LoadEqfRequest();
    const std::array<int32_t, 11> got = Values(Config.Current);
    for (std::size_t i = 0; i < rock.size(); ++i)
        EXPECT_EQ(got[i], EqfByteToSetting(rock[i])) << i;
}

TEST_F(EqfRequestTest, RefusedFilesChangeNothing)
{
    const std::array<uint8_t, 11> bytes = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // A valid one-entry image; the refused files below each differ from it in one respect, apart
    // from the empty one.
    std::string good = Library({{"Entry1", bytes}});
    std::string header = good;
    header[0] = 'w';
    std::string marker = good;
    // Byte 27 is the 0x1a right after the header text.
    marker[27] = 0x1b;
    const std::pair<const char *, std::string> files[] = {
        {"short.eqf", good.substr(0, kEqfPresetBytes - 1)}, {"header.eqf", header}, {"marker.eqf", marker},
        {"empty.eqf", ""},
    };
    const std::array<int32_t, 11> before = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    for (const auto &[name, content] : files) {
        // Set anew for each file, so that a file wrongly loaded fails only its own round.
        SetValues(Config.Current, before);
        testsupport::WriteFile(dir_.Path() / name, content);
        Choose(name);
        LoadEqfRequest();
        EXPECT_EQ(Values(Config.Current), before) << name;
    }
    // A cancelled requester and a drawer without a file load nothing.
    testsupport::ScriptAslAnswer({false, {}, {}, {}});
    EXPECT_FALSE(AskEqfFile());
    testsupport::ScriptAslAnswer({true, dir_.Path().string(), {}, ""});
    EXPECT_FALSE(AskEqfFile());
    // No path is left over from the files chosen in the loop above.
    EXPECT_TRUE(EqfTexts.EqfPath.empty());
    // A save that cannot be written is silent and makes nothing.
    testsupport::ScriptAslAnswer({true, (dir_.Path() / "no such drawer").string(), {"x.eqf"}, ""});
    SaveEqfPreset();
    EXPECT_FALSE(fs::exists(dir_.Path() / "no such drawer" / "x.eqf"));
}

} // namespace
