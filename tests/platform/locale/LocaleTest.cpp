/*
 * Builds catalog files byte by byte in a temporary directory, points the locale code at it and
 * sets LANG, then opens a catalog and looks texts up by number. The builders nest: strings go into
 * a STRS chunk, that goes beside LANG into a FORM, and the result is installed under a language
 * directory. The tests cover which directory is chosen and that a missing, damaged or unreadable
 * catalog leaves the caller's own text in place. Catalog root and LANG are process-wide, so scoped
 * objects set them for each test.
 */
#include "platform/locale/Locale.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/locale/LocaleInternal.h"
#include "support/FifoRelease.h"
#include "support/TestSupport.h"
#include <sys/stat.h>

namespace {

using testsupport::ScopedEnv;
using testsupport::TempDir;

// Most significant byte first: 5 becomes 00 00 00 05. The braces build the string from a list of
// characters, so zero bytes are kept and the result is 4 bytes long.
std::string BigEndian(uint32_t value)
{
    return {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
}

// The length field counts the data without the pad byte: "x" is stored with length 1 and then one
// zero, so that the next chunk starts at an even offset.
std::string Chunk(const std::string &id, const std::string &data)
{
    std::string out = id + BigEndian(static_cast<uint32_t>(data.size())) + data;
    if (data.size() % 2 != 0)
        out += '\0';
    return out;
}

// A catalog as the catalog tools write one: each string with its NUL,
// padded to 4 bytes.
std::string MakeCatalog(const std::string &language, const std::vector<std::pair<uint32_t, std::string>> &strings)
{
    std::string strs;
    for (const auto &[id, text] : strings) {
        std::string bytes = text + '\0';
        strs += BigEndian(id) + BigEndian(static_cast<uint32_t>(bytes.size())) + bytes;
        // "eins" with its NUL is 5 bytes, so (4 - 1) % 4 = 3 zeros follow. The outer remainder
        // turns 4 into 0 for a text that already fits. The stored length stays 5.
        strs.append((4 - bytes.size() % 4) % 4, '\0');
    }
    std::string body = "CTLG" + Chunk("FVER", std::string("$VER: Tarnvale3.catalog 3.35") + '\0') +
                       Chunk("LANG", language + '\0') + Chunk("STRS", strs);
    return Chunk("FORM", body);
}

// Declare it after the TempDir it points to: destruction runs in reverse, so the root is reset
// before the directory goes away.
class CatalogRoot {
public:
    explicit CatalogRoot(const std::string &root) { locale::SetCatalogRoot(root); }
    ~CatalogRoot() { locale::SetCatalogRoot({}); }
};

void Install(const TempDir &dir, const std::string &language, const std::string &bytes)
{
    std::filesystem::create_directories(dir.Path() / language);
    testsupport::WriteFile(dir.Path() / language / "Tarnvale3.catalog", bytes);
}

TEST(LocaleTest, WithoutACatalogTheBuiltInTextsShow)
{
    EXPECT_STREQ(locale::GetCatalogStr(nullptr, 25, "_OK"), "_OK");
    TempDir dir;
    CatalogRoot root(dir.Path().string());
    // The English text differs from the built-in "_OK", so opening this file by mistake would be
    // noticed.
    Install(dir, "en", MakeCatalog("english", {{25, "Okay"}}));
    Install(dir, "de", MakeCatalog("deutsch", {{25, "_Ja"}}));
    // English is built in; "C" and "POSIX" mean no language; fr has none.
    for (const char *lang : {"C", "POSIX", "en_GB.UTF-8", "en", "", "fr_FR.UTF-8"}) {
        ScopedEnv env("LANG", lang);
        locale::CatalogPtr catalog(locale::OpenCatalog("Tarnvale3.catalog"));
        EXPECT_EQ(catalog, nullptr) << lang;
        EXPECT_STREQ(locale::GetCatalogStr(catalog.get(), 25, "_OK"), "_OK");
    }
    ScopedEnv env("LANG", "de_DE.UTF-8");
    EXPECT_EQ(locale::CatalogPtr(locale::OpenCatalog("Missing.catalog")), nullptr);
    // From the de directory this path leads to a catalog that was installed above, so the null
    // shows that the name itself is refused.
    EXPECT_EQ(locale::CatalogPtr(locale::OpenCatalog("../de/Tarnvale3.catalog")), nullptr);
}

TEST(LocaleTest, AHandMadeCatalogIsRead)
{
    TempDir dir;
    CatalogRoot root(dir.Path().string());
    Install(dir, "de", MakeCatalog("deutsch", {{25, "_OK"}, {26, "_Abbrechen"}, {303, "Tarnvale: keine Datei"}, {7, ""}}));
    ScopedEnv env("LANG", "de_DE.UTF-8");
    locale::CatalogPtr catalog(locale::OpenCatalog("Tarnvale3.catalog"));
    ASSERT_NE(catalog, nullptr);
    EXPECT_STREQ(locale::GetCatalogStr(catalog.get(), 26, "_Cancel"), "_Abbrechen");
    EXPECT_STREQ(locale::GetCatalogStr(catalog.get(), 303, "Tarnvale: no file"), "Tarnvale: keine Datei");
    // Number 7 is in the catalog with an empty text, which counts as found. Number 330 below is
    // not in it, so the caller's text comes back.
    EXPECT_STREQ(locale::GetCatalogStr(catalog.get(), 7, "seven"), "");
    EXPECT_STREQ(locale::GetCatalogStr(catalog.get(), 330, "Stopped"), "Stopped");
}

TEST(LocaleTest, TheTerritoryIsTriedBeforeTheLanguage)
{
    TempDir dir;
    CatalogRoot root(dir.Path().string());
    Install(dir, "de", MakeCatalog("deutsch", {{1, "de"}}));
    Install(dir, "de_AT", MakeCatalog("deutsch", {{1, "de_AT"}}));
    // de_AT finds its own directory, de_DE has none and falls back to de. The charset after the
    // dot and the modifier after the @ play no part in the choice.
    const struct {
        const char *lang;
        const char *text;
    } cases[] = {{"de_AT.UTF-8", "de_AT"}, {"de_DE.UTF-8", "de"}, {"de", "de"}, {"de_AT@euro", "de_AT"}};
    for (const auto &c : cases) {
        ScopedEnv env("LANG", c.lang);
        locale::CatalogPtr catalog(locale::OpenCatalog("Tarnvale3.catalog"));
        EXPECT_STREQ(locale::GetCatalogStr(catalog.get(), 1, "none"), c.text) << c.lang;
    }
}

TEST(LocaleTest, DamagedCatalogsAreNoCatalogs)
{
    const std::string good = MakeCatalog("deutsch", {{1, "eins"}});
    std::string badLength = good;
    // The file ends with the 4-byte length and 8 bytes of padded text, so size - 9 is the lowest
    // byte of the length. It goes from 5 to 127 while 8 bytes are left.
    badLength[badLength.size() - 9] = 0x7F; // the string's length far past STRS
    const struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"cut", good.substr(0, good.size() - 6)},
        {"no catalog", Chunk("FORM", "ILBM" + Chunk("BODY", "x"))},
        {"string past its chunk", badLength},
    };
    ScopedEnv env("LANG", "de_DE.UTF-8");
    for (const auto &c : cases) {
        TempDir dir;
        CatalogRoot root(dir.Path().string());
        Install(dir, "de", c.bytes);
        locale::CatalogPtr catalog(locale::OpenCatalog("Tarnvale3.catalog"));
        EXPECT_STREQ(locale::GetCatalogStr(catalog.get(), 1, "one"), "one") << c.what;
    }
}

// A FIFO or a device in a catalog's place: the built-in texts, at once,
// and the user is told.
TEST(LocaleTest, ACatalogThatIsNoPlainFileIsNotWaitedOn)
{
    ScopedEnv env("LANG", "de_DE.UTF-8");
    TempDir dir;
    CatalogRoot root(dir.Path().string());
    std::filesystem::create_directories(dir.Path() / "de");
    const std::filesystem::path fifo = dir.Path() / "de" / "Tarnvale3.catalog";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Reading /dev/zero gives no end of file, so a reader that took it for a catalog would not
    // finish.
    std::filesystem::create_symlink("/dev/zero", dir.Path() / "de" / "Tarnvale-Prefs.catalog");
    testing::internal::CaptureStderr();
    locale::CatalogPtr catalog, device;
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here. Both catalogs are opened inside the check, so neither may hang.
    EXPECT_TRUE(testsupport::ReturnsWithoutAWriter(fifo, [&] {
        catalog.reset(locale::OpenCatalog("Tarnvale3.catalog"));
        device.reset(locale::OpenCatalog("Tarnvale-Prefs.catalog"));
    }));
    // Ends the capture before the checks, so that their own output is not swallowed.
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(catalog, nullptr);
    EXPECT_EQ(device, nullptr);
    EXPECT_STREQ(locale::GetCatalogStr(catalog.get(), 26, "_Cancel"), "_Cancel");
    EXPECT_NE(err.find(fifo.string() + " is a FIFO, not a plain file, and was not read"), std::string::npos) << err;
    EXPECT_NE(err.find("Tarnvale-Prefs.catalog is a device"), std::string::npos) << err;
}

// Found by fuzzing: a STRS chunk that ends inside the last string's
// padding made the reader step past the chunk and read beyond it.
TEST(LocaleTest, ALastStringWithoutItsPaddingIsRead)
{
    // The first entry takes 8 + 4 bytes and has no NUL, the second 8 + 6, so the chunk is 26 bytes
    // long. Rounding the last text up to 4 would put the next entry at 28, two bytes past the end.
    const std::string strs = BigEndian(1) + BigEndian(4) + std::string("eins") + BigEndian(2) + BigEndian(6) +
                             std::string("zwei!") + '\0';
    const std::string bytes = Chunk("FORM", "CTLG" + Chunk("LANG", std::string("deutsch") + '\0') + Chunk("STRS", strs));
    TempDir dir;
    CatalogRoot root(dir.Path().string());
    Install(dir, "de", bytes);
    ScopedEnv env("LANG", "de_DE.UTF-8");
    locale::CatalogPtr catalog(locale::OpenCatalog("Tarnvale3.catalog"));
    ASSERT_NE(catalog, nullptr);
    // The stored length alone ends this text, since the bytes of the next entry follow it
    // directly.
    EXPECT_STREQ(locale::GetCatalogStr(catalog.get(), 1, "one"), "eins");
    EXPECT_STREQ(locale::GetCatalogStr(catalog.get(), 2, "two"), "zwei!");
}

TEST(LocaleTest, LanguageDirectories)
{
    using Dirs = std::vector<std::string>;
    // The order is the search order, the most specific directory first.
    EXPECT_EQ(locale::LanguageDirectories("de_DE.UTF-8"), (Dirs{"de_DE", "de"}));
    EXPECT_EQ(locale::LanguageDirectories("sv"), (Dirs{"sv"}));
    EXPECT_EQ(locale::LanguageDirectories("fr_CA@x"), (Dirs{"fr_CA", "fr"}));
    // English and C give an empty list, so there is no directory to search and the built-in texts
    // stay.
    EXPECT_EQ(locale::LanguageDirectories("en_US.UTF-8"), Dirs{});
    EXPECT_EQ(locale::LanguageDirectories("C.UTF-8"), Dirs{});
    EXPECT_EQ(locale::LanguageDirectories(""), Dirs{});
}

} // namespace
