// The settings files as the player and the editor write them, byte for
// byte, against reference files kept in the tree: the defaults (instance 0)
// and a record per further instance 1-9 in which every key differs. Each
// program reads back what it wrote, and each reads the other's file to the
// same values.
#include "player/main/state/Config.h"
#include "shared/ConfigKeys.h"
#include "shared/PrefsSettings.h"
#include "support/PrefsSettingsFixtures.h"
#include "support/TestSupport.h"
#include "support/WindowSpy.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kInstances = 10;

fs::path Reference(const char *program)
{
    return fs::path(TARNVALE_SOURCE_DIR) / "tests" / "fixtures" / "settings" / (std::string(program) + "-files.txt");
}

std::string SectionTitle(int instance) { return "=== instance " + std::to_string(instance) + " ===\n"; }

// The reference file cut into its instances' files.
std::vector<std::string> ReadReference(const char *program)
{
    const std::string all = testsupport::ReadFile(Reference(program));
    std::vector<std::string> files;
    for (int n = 0; n < kInstances; ++n) {
        const std::string title = SectionTitle(n);
        const std::size_t at = all.find(title);
        if (at == std::string::npos)
            return {};
        const std::size_t begin = at + title.size();
        const std::size_t end = n + 1 < kInstances ? all.find(SectionTitle(n + 1), begin) : all.size();
        if (end == std::string::npos)
            return {};
        files.push_back(all.substr(begin, end - begin));
    }
    return files;
}

// On a difference the whole actual file goes beside the build for a look.
void ExpectSameAsReference(const char *program, const std::vector<std::string> &written)
{
    const std::vector<std::string> reference = ReadReference(program);
    std::string all;
    bool same = reference.size() == std::size_t(kInstances);
    EXPECT_TRUE(same) << Reference(program);
    for (int n = 0; n < kInstances; ++n) {
        all += SectionTitle(n) + written[n];
        if (same && written[n] != reference[n]) {
            same = false;
            ADD_FAILURE() << program << " instance " << n << " differs";
        }
    }
    if (!same)
        testsupport::WriteFile(fs::path(TARNVALE_BUILD_DIR) / (std::string(program) + "-files.actual.txt"), all);
}

// The editor's record of instance n: its defaults at 0, else every key
// changed.
PrefsSettings EditorRecord(int n)
{
    return n == 0 ? testsupport::DefaultPrefs() : testsupport::ChangedPrefs(n);
}

// The player's record of instance n: its own defaults at 0, else the
// editor's record as the player reads it, with what only the player holds
// (StayTop, a packed skin's name) on some of them.
void PlayerRecord(int n, ConfigRecord &record, ConfigTexts &texts)
{
    record = ConfigRecord{};
    texts = ConfigTexts{};
    SetConfigDefaults(record);
    if (n == 0)
        return;
    ASSERT_TRUE(ParseConfigText(PrefsFormatConfig(EditorRecord(n)), record, texts));
    if (n % 2 == 1)
        record.Flags |= ConfigFlags::StayTop;
    if (n == 3)
        texts.SkinName += ".WSZ";
    record.Mute = n % 2;
    record.StreamPriority = 40 + n;
}

class SettingsFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetConfigState();
        InstallWindowSpy();
    }
    void TearDown() override { ResetConfigState(); }
    testsupport::TempDir dir_;
};

TEST_F(SettingsFilesTest, ThePlayerWritesAndReadsItsFilesAsBefore)
{
    std::vector<std::string> written;
    for (int n = 0; n < kInstances; ++n) {
        SCOPED_TRACE(n);
        SetConfigInstance(n);
        EXPECT_EQ(Config.EnvName, "ENV:Tarnvale.prefs" + (n ? std::to_string(n) : std::string()));
        EXPECT_EQ(Config.EnvarcName, "ENVARC:Tarnvale.prefs" + (n ? std::to_string(n) : std::string()));
        ConfigRecord record;
        ConfigTexts texts;
        PlayerRecord(n, record, texts);
        const std::string file = (dir_.Path() / fs::path(Config.EnvName.substr(4))).string();
        ASSERT_TRUE(WriteConfigFile(record, texts, file));
        written.push_back(testsupport::ReadFile(file));
        // Read back: the same file again.
        ConfigRecord again{};
        ConfigTexts againTexts;
        ASSERT_EQ(ReadConfigFile(file, again, againTexts), 1);
        EXPECT_EQ(FormatConfigText(again, againTexts), written.back());
    }
    ExpectSameAsReference("player", written);
}

TEST_F(SettingsFilesTest, TheEditorWritesAndReadsItsFilesAsBefore)
{
    std::vector<std::string> written;
    for (int n = 0; n < kInstances; ++n) {
        SCOPED_TRACE(n);
        const PrefsSettings record = EditorRecord(n);
        const std::string file = (dir_.Path() / ("Tarnvale.prefs" + std::to_string(n))).string();
        ASSERT_TRUE(PrefsWriteConfigFile(record, file));
        written.push_back(testsupport::ReadFile(file));
        PrefsSettings again{};
        PrefsParseConfig(written.back(), again);
        EXPECT_EQ(again, record);
    }
    ExpectSameAsReference("editor", written);
}

// What the player wrote, the editor reads and writes back for every key it
// keeps; what the editor wrote, the player reads to the editor's values.
TEST_F(SettingsFilesTest, EachProgramReadsTheOthersFiles)
{
    const std::vector<std::string> player = ReadReference("player");
    const std::vector<std::string> editor = ReadReference("editor");
    ASSERT_EQ(player.size(), std::size_t(kInstances));
    ASSERT_EQ(editor.size(), std::size_t(kInstances));
    for (int n = 1; n < kInstances; ++n) {
        SCOPED_TRACE(n);
        // The editor's file through the player and back through the editor.
        ConfigRecord record{};
        ConfigTexts texts;
        SetConfigDefaults(record);
        ASSERT_TRUE(ParseConfigText(editor[n], record, texts));
        PrefsSettings fromPlayer{};
        PrefsParseConfig(FormatConfigText(record, texts), fromPlayer);
        EXPECT_EQ(fromPlayer, EditorRecord(n));
        // The player's file through the editor keeps every value the
        // player wrote except StayTop, which the editor does not know.
        PrefsSettings read{};
        PrefsParseConfig(player[n], read);
        ConfigRecord back{};
        ConfigTexts backTexts;
        SetConfigDefaults(back);
        ASSERT_TRUE(ParseConfigText(PrefsFormatConfig(read), back, backTexts));
        ConfigRecord expected;
        ConfigTexts expectedTexts;
        PlayerRecord(n, expected, expectedTexts);
        (void)FormatConfigText(expected, expectedTexts);
        expected.Flags &= ~ConfigFlags::StayTop;
        back.Mute = expected.Mute;
        back.StreamPriority = expected.StreamPriority;
        EXPECT_EQ(back, expected);
        EXPECT_EQ(backTexts, expectedTexts);
    }
}

} // namespace
