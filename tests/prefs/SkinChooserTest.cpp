// The skins the chooser lists for a skin drawer.
#include "prefs/PrefsWindow.h"
#include "prefs/SkinChooser.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Builds skin drawers in temporary directories and checks what a scan adds to a chooser list.
// SetUp puts "<Base Skin>" in first, Scan fills the list and returns all its texts, and TearDown
// frees whatever list_ then points to. A test that needs a fresh list must therefore free the old
// one and assign a new one.
class SkinChooserTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(AddChooserLabel(list_, "<Base Skin>"), nullptr); }
    void TearDown() override { FreeChooserLabels(list_); }

    std::vector<std::string> Scan(const fs::path &drawer)
    {
        PrefsScanSkinDirectory(drawer.string(), list_);
        std::vector<std::string> out;
        for (std::int32_t i = 0; const char *text = ChooserLabelText(list_, i); ++i)
            out.emplace_back(text);
        return out;
    }
    void File(const fs::path &path)
    {
        fs::create_directories((dir_.Path() / path).parent_path());
        testsupport::WriteFile(dir_.Path() / path, "x");
    }

    testsupport::TempDir dir_;
    exec::List *list_ = new exec::List;
};

// A drawer needs a main picture directly inside it, and a file needs the .wsz ending; case is
// ignored in both. Files lose the ending, but the drawer "Retro.wsz" keeps its full name.
TEST_F(SkinChooserTest, DrawersWithAMainPictureAndWszFiles)
{
    fs::create_directories(dir_.Path() / "Empty");
    File("Classic/MAIN.BMP");
    File("Neon.wsz");
    File("Neon.wsz.info");
    File("readme.txt");
    File("Retro.wsz/main.png");
    File("Old.WSZ");
    File("Deep/sub/main.png");     // only the drawer's own entries count
    File("Pictures/main.tiff");    // not one of the main pictures
    File("Pictures.info");
    EXPECT_EQ(Scan(dir_.Path()), (std::vector<std::string>{"<Base Skin>", "Classic", "Neon", "Old", "Retro.wsz"}));
}

TEST_F(SkinChooserTest, SortedWithoutCaseAfterTheBuiltInEntry)
{
    File("zeta.wsz");
    File("2000.wsz");
    File("Alpha.wsz");
    // The built-in entry is outside the sorting: by character code "<" comes after "2", yet it
    // stays ahead of "2000".
    EXPECT_EQ(Scan(dir_.Path()), (std::vector<std::string>{"<Base Skin>", "2000", "Alpha", "zeta"}));
}

TEST_F(SkinChooserTest, EqualNamesPutTheLaterFirst)
{
    ASSERT_TRUE(InsertSkinLabelSorted(list_, "neon"));
    ASSERT_TRUE(InsertSkinLabelSorted(list_, "alpha"));
    ASSERT_TRUE(InsertSkinLabelSorted(list_, "NEON"));
    EXPECT_STREQ(ChooserLabelText(list_, 1), "alpha");
    EXPECT_STREQ(ChooserLabelText(list_, 2), "NEON");
    EXPECT_STREQ(ChooserLabelText(list_, 3), "neon");
}

TEST_F(SkinChooserTest, AtMost64AndNoNameThePlayerCannotKeep)
{
    for (int i = 0; i < 70; ++i)
        File("Skin" + std::to_string(100 + i) + ".wsz");
    // 64 of the 70 files, plus the built-in entry.
    EXPECT_EQ(Scan(dir_.Path()).size(), 65u);

    FreeChooserLabels(list_);
    // The new list has no built-in entry, so the results below hold just the scanned names.
    list_ = new exec::List;
    testsupport::TempDir other;
    const std::string eighty(80, 'e'), long128(128, 'l');
    testsupport::WriteFile(other.Path() / (eighty + ".wsz"), "x");
    testsupport::WriteFile(other.Path() / (long128 + ".wsz"), "x");
    // A long path is no limit.
    fs::path deep = other.Path();
    // Adds 12 * 31 = 372 characters to the path.
    for (int i = 0; i < 12; ++i)
        deep /= std::string(30, char('a' + i));
    fs::create_directories(deep);
    testsupport::WriteFile(deep / "Deep.wsz", "x");
    EXPECT_EQ(Scan(other.Path()), (std::vector<std::string>{eighty}));
    FreeChooserLabels(list_);
    list_ = new exec::List;
    EXPECT_EQ(Scan(deep), (std::vector<std::string>{"Deep"}));
}

TEST_F(SkinChooserTest, MissingDrawerListsNothing)
{
    // A missing drawer leaves the list as it was.
    EXPECT_EQ(Scan(dir_.Path() / "none"), (std::vector<std::string>{"<Base Skin>"}));
}

} // namespace
