// One key table for the player and the editor: every key either program
// reads lands in the same place of the one record, through both readers,
// and both writers write it as the same line. Where the programs differ,
// they differ by their program data only.
#include "player/main/state/Config.h"
#include "shared/PrefsSettings.h"
#include "shared/SettingsFile.h"
#include "support/WindowSpy.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <string>

namespace {

const std::string kHeader = "[Tarnvale Config File]\n";

// A file value away from the key's default, as the file writes it.
std::string ChangedValue(const ConfigKeyInfo &info)
{
    switch (info.kind) {
    case ConfigKind::Number:
        return std::to_string(info.missing == info.maximum ? info.minimum : info.maximum);
    case ConfigKind::Boolean:
        return info.missing ? "FALSE" : "TRUE";
    case ConfigKind::Text:
        break;
    }
    return "changed " + std::string(info.name);
}

std::array<int32_t, 63> Words(const SettingsRecord &r)
{
    std::array<int32_t, 63> words;
    std::memcpy(words.data(), &r, sizeof r);
    return words;
}

// The record words and texts in which two readings differ, as one text.
std::string Differences(const SettingsRecord &a, const SettingsTexts &at, const SettingsRecord &b,
                        const SettingsTexts &bt)
{
    std::string out;
    const auto wa = Words(a), wb = Words(b);
    constexpr std::size_t kFlagsWord = offsetof(SettingsRecord, Flags) / sizeof(int32_t);
    for (std::size_t i = 0; i < wa.size(); ++i) {
        if (wa[i] == wb[i])
            continue;
        out += "word " + std::to_string(i);
        if (i == kFlagsWord)
            out += " bits " + std::to_string(wa[i] ^ wb[i]);
        out += "; ";
    }
    const std::string SettingsTexts::*texts[] = {&SettingsTexts::SkinName, &SettingsTexts::SkinPath,
                                                 &SettingsTexts::PluginPath, &SettingsTexts::FilePath,
                                                 &SettingsTexts::RecPath, &SettingsTexts::FilePattern};
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        if (at.*texts[i] != bt.*texts[i])
            out += "text " + std::to_string(i) + "; ";
    }
    return out;
}

// Where the table says the key is kept, described as Differences would.
std::string ExpectedPlace(const ConfigKeyInfo &info)
{
    SettingsRecord r{};
    SettingsTexts t;
    const SettingsRecord before = r;
    const SettingsTexts beforeTexts = t;
    if (info.kind == ConfigKind::Text)
        t.*info.textField = "x";
    else if (info.flag)
        r.Flags = info.flag;
    else
        r.*info.field = 1;
    return Differences(before, beforeTexts, r, t);
}

// The line a file holds for a key, empty when none.
std::string LineOf(const std::string &file, std::string_view name)
{
    const std::string start = "\n" + std::string(name) + " = ";
    const std::size_t at = file.find(start);
    if (at == std::string::npos)
        return {};
    return file.substr(at + 1, file.find('\n', at + 1) - at - 1);
}

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetConfigState();
        InstallWindowSpy();
    }
    void TearDown() override { ResetConfigState(); }
};

TEST_F(SettingsFileTest, EveryKeyLandsInTheSameFieldThroughBothProgramsAndIsWrittenAlike)
{
    ConfigRecord playerDefaults{};
    ConfigTexts playerDefaultTexts;
    ASSERT_TRUE(ParseConfigText(kHeader, playerDefaults, playerDefaultTexts));
    PrefsSettings editorDefaults{};
    PrefsParseConfig(kHeader, editorDefaults);
    EXPECT_EQ(static_cast<const SettingsRecord &>(editorDefaults), playerDefaults);
    EXPECT_EQ(static_cast<const SettingsTexts &>(editorDefaults), static_cast<const SettingsTexts &>(playerDefaultTexts));

    for (const ConfigKeyInfo &info : kConfigKeys) {
        if (!SettingsKeepsKey(kEditorSettings, info))
            continue;
        SCOPED_TRACE(info.name);
        const std::string file = kHeader + std::string(info.name) + " = " + ChangedValue(info) + "\n";

        ConfigRecord player{};
        ConfigTexts playerTexts;
        ASSERT_TRUE(ParseConfigText(file, player, playerTexts));
        PrefsSettings editor{};
        PrefsParseConfig(file, editor);

        // Exactly the key's own place changed, and the same in both.
        const std::string place = ExpectedPlace(info);
        EXPECT_EQ(Differences(playerDefaults, playerDefaultTexts, player, playerTexts), place);
        EXPECT_EQ(Differences(editorDefaults, editorDefaults, editor, editor), place);
        EXPECT_EQ(static_cast<const SettingsRecord &>(editor), player);
        EXPECT_EQ(static_cast<const SettingsTexts &>(editor), static_cast<const SettingsTexts &>(playerTexts));

        // Both write it back as the line it was read from.
        const std::string line = std::string(info.name) + " = " + ChangedValue(info);
        EXPECT_EQ(LineOf(FormatConfigText(player, playerTexts), info.name).substr(0, line.size()), line);
        EXPECT_EQ(LineOf(PrefsFormatConfig(editor), info.name).substr(0, line.size()), line);
    }
}

TEST_F(SettingsFileTest, TheProgramsDifferOnlyWhereTheirDataSays)
{
    // StayTop: the player's key alone.
    const std::string stayTop = kHeader + "StayTop = TRUE\nBackdrop = TRUE\n";
    ConfigRecord player{};
    ConfigTexts playerTexts;
    ASSERT_TRUE(ParseConfigText(stayTop, player, playerTexts));
    EXPECT_EQ(player.Flags & (ConfigFlags::StayTop | ConfigFlags::Backdrop), ConfigFlags::StayTop);
    PrefsSettings editor{};
    PrefsParseConfig(stayTop, editor);
    EXPECT_EQ(editor.Flags & (SettingsFlags::StayTop | SettingsFlags::Backdrop), SettingsFlags::Backdrop);
    EXPECT_NE(FormatConfigText(player, playerTexts).find("\nStayTop = TRUE\n"), std::string::npos);
    EXPECT_EQ(PrefsFormatConfig(editor).find("StayTop"), std::string::npos);

    // The header line: needed by the player only.
    player = ConfigRecord{};
    EXPECT_FALSE(ParseConfigText("Volume = 3\n", player, playerTexts));
    PrefsParseConfig("Volume = 3\n", editor);
    EXPECT_EQ(editor.Volume, 3);

    // Text capacities: the player's per key, the editor's 1023 for all.
    const std::string longName(300, 's');
    ASSERT_TRUE(ParseConfigText(kHeader + "SkinName = " + longName + "\n", player, playerTexts));
    EXPECT_EQ(playerTexts.SkinName.size(), 127u);
    PrefsParseConfig(kHeader + "SkinName = " + longName + "\n", editor);
    EXPECT_EQ(editor.SkinName, longName);

    // A packed skin's ending: cut by the player's writer only.
    playerTexts.SkinName = "Frost.WSZ";
    editor.SkinName = "Frost.WSZ";
    EXPECT_EQ(LineOf(FormatConfigText(player, playerTexts), "SkinName"), "SkinName = Frost");
    EXPECT_EQ(playerTexts.SkinName, "Frost");
    EXPECT_EQ(LineOf(PrefsFormatConfig(editor), "SkinName"), "SkinName = Frost.WSZ");

    // A fresh record: the player's two defaults that differ from a missing
    // key's; the editor's defaults are those of the missing keys.
    ConfigRecord fresh{};
    SetConfigDefaults(fresh);
    PrefsSettings editorFresh{};
    PrefsParseConfig(std::nullopt, editorFresh);
    EXPECT_EQ(fresh.VisMode, 4);
    EXPECT_EQ(fresh.ListSaveFormat, 0);
    EXPECT_EQ(editorFresh.VisMode, 1);
    EXPECT_EQ(editorFresh.ListSaveFormat, 2);

    // The same file names for an instance in both.
    for (uint32_t n : {0u, 1u, 9u, 12u}) {
        SetConfigInstance(int32_t(n));
        const SettingsFileNames names = SettingsFilesOf(n);
        EXPECT_EQ(Config.EnvName, names.Env);
        EXPECT_EQ(Config.EnvarcName, names.Envarc);
    }
}

TEST(SettingsRecordRules, TheVolumeCapIsOneRule)
{
    struct Case {
        int32_t requested, limit, expected;
    };
    for (const Case &c : {Case{30, 0, 25}, Case{25, 0, 25}, Case{25, 1, 21}, Case{22, 1, 21},
                          Case{21, 1, 21}, Case{-4, 0, 0}, Case{-4, 1, 0}, Case{7, 1, 7}}) {
        EXPECT_EQ(CappedVolume(c.requested, c.limit), c.expected) << c.requested << " " << c.limit;
        EXPECT_LE(CappedVolume(c.requested, c.limit), VolumeCeiling(c.limit));
    }
}

// A file read by either program holds the volume its own limit allows; the
// text itself is not changed.
TEST(SettingsRecordRules, AFileIsCappedWhenRead)
{
    struct Case {
        const char *lines;
        int32_t expected;
    };
    const Case cases[] = {
        {"LimitVolume = TRUE\nVolume = 24\n", 21},
        {"LimitVolume = TRUE\nVolume = 30\n", 21},
        {"LimitVolume = TRUE\nVolume = 12\n", 12},
        {"LimitVolume = FALSE\nVolume = 24\n", 24},
        {"Volume = 24\nLimitVolume = TRUE\n", 21},
    };
    for (const Case &c : cases) {
        const std::string text = std::string("[Tarnvale Config File]\n") + c.lines;
        for (const SettingsProgram *program : {&kPlayerSettings, &kEditorSettings}) {
            SettingsRecord record{};
            SettingsTexts texts;
            ASSERT_TRUE(SettingsParse(text, record, texts, *program)) << c.lines;
            EXPECT_EQ(record.Volume, c.expected) << c.lines;
        }
    }
}

} // namespace
