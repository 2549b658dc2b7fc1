/*
 * Builds small archives, extracts the wanted pictures into a private directory and checks both the
 * result counters and what is on disk. Each extraction follows the same order: write the archive,
 * call Make on an ExtractDir, then pass that directory to ExtractWanted. An entry that is turned
 * down is counted and passed over while later ones still land, whereas an unreadable archive or
 * too many entries gives an error. The tests compare directory listings as well as counters, so a
 * stray file shows up even when the counts are right.
 */
#include "platform/xad/Xad.h"
#include "support/ArchiveWriter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testsupport::ArchiveEntrySpec;
using testsupport::ArchiveKind;
using Kind = ArchiveEntrySpec::Kind;

namespace {

// The match is case-sensitive and needs at least one character before the ending, so ".bmp" alone
// is not wanted.
bool WantBmp(std::string_view name)
{
    return name.size() > 4 && name.substr(name.size() - 4) == ".bmp";
}

// Every path below root, relative, sorted; symlinks are listed, not followed.
std::set<std::string> Tree(const fs::path &root)
{
    std::set<std::string> names;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
        names.insert(fs::relative(it->path(), root).string());
    return names;
}

// An archive in work/, a parent folder sandbox/ for the private directory,
// and a bait folder beside them that a climbing name would reach.
struct Sandbox {
    // Must stay the first member: work and parent are initialised from it, and members are
    // initialised in the order they are declared.
    testsupport::TempDir dir;
    fs::path work = dir.Path() / "work";
    fs::path parent = dir.Path() / "sandbox";
    Sandbox()
    {
        fs::create_directories(work);
        fs::create_directories(parent);
    }
};

} // namespace

// An empty result means the name is refused. Both slash kinds separate parts, so "a\b\text.bmp"
// gives "text.bmp", but a ".." part, a leading separator or a drive letter spoils the whole name,
// even when its last part is a plain "main.bmp".
TEST(Xad, SafeEntryFilePartKeepsOnlyPlainNames)
{
    struct Case {
        std::string_view name, part;
    } cases[] = {
        {"main.bmp", "main.bmp"},        {"skin/Main.BMP", "Main.BMP"},
        {"a\\b\\text.bmp", "text.bmp"}, {"./main.bmp", "main.bmp"},
        {"../main.bmp", ""},             {"skin/../../main.bmp", ""},
        {"/etc/main.bmp", ""},           {"\\main.bmp", ""},
        {"C:\\skins\\main.bmp", ""},     {"skin/", ""},
        {".", ""},                       {"..", ""},
        {"", ""},                        {"skin/.", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(xad::SafeEntryFilePart(c.name), c.part) << c.name;
}

TEST(Xad, WantedRegularFilesLandUnderTheirFilePart)
{
    Sandbox box;
    const fs::path zip = box.work / "skin.wsz";
    ASSERT_TRUE(testsupport::WriteArchive(zip, ArchiveKind::Zip,
                                          {{"Skin/", "", Kind::Directory},
                                           {"Skin/MAIN.bmp", "main-bytes"},
                                           {"Skin/sub/cbuttons.bmp", "cb"},
                                           {"Skin/readme.txt", "not wanted"},
                                           {"other/main.bmp", "second main"}}));
    xad::ExtractDir dir;
    ASSERT_TRUE(dir.Make(box.parent.string(), "skin"));
    std::vector<std::uint32_t> progress;
    // The callback gets the running entry number for unwanted entries too: five calls here, though
    // only three files are extracted.
    const xad::ExtractResult r =
        xad::ExtractWanted(zip.string(), WantBmp, dir, {}, [&](std::uint32_t n) { progress.push_back(n); });
    EXPECT_EQ(r.error, xad::XadError::None);
    EXPECT_EQ(r.entries, 5u);
    EXPECT_EQ(r.extracted, 3u);
    EXPECT_EQ(progress, (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
    // Folders are flattened to the file part. "MAIN.bmp" and "main.bmp" stay two files, which
    // needs a case-sensitive file system.
    EXPECT_EQ(Tree(dir.Path()), (std::set<std::string>{"MAIN.bmp", "cbuttons.bmp", "main.bmp"}));
    EXPECT_EQ(testsupport::ReadFile(fs::path(dir.Path()) / "main.bmp"), "second main");
    EXPECT_EQ(fs::status(dir.Path()).permissions() & fs::perms::all, fs::perms::owner_all);

    // A later entry of the same name replaces ours.
    const fs::path twice = box.work / "twice.zip";
    ASSERT_TRUE(testsupport::WriteArchive(twice, ArchiveKind::Zip,
                                          {{"a/main.bmp", "first"}, {"b/main.bmp", "second"}}));
    xad::ExtractDir dir2;
    ASSERT_TRUE(dir2.Make(box.parent.string(), "skin"));
    // Counts entries written, not files left: both entries count, while Files() lists the shared
    // name once.
    EXPECT_EQ(xad::ExtractWanted(twice.string(), WantBmp, dir2).extracted, 2u);
    EXPECT_EQ(dir2.Files(), (std::vector<std::string>{"main.bmp"}));
    EXPECT_EQ(testsupport::ReadFile(fs::path(dir2.Path()) / "main.bmp"), "second");

    // Copied before Remove, so that the check does not depend on what Path() gives afterwards.
    const std::string path = dir.Path();
    dir.Remove();
    EXPECT_FALSE(fs::exists(path));
}

// Puts one bad entry ahead of a good one in each archive. The bad one must be counted as refused,
// leave nothing behind inside or outside the private directory, and not keep the good one from
// being extracted.
TEST(Xad, HostileEntriesWriteNothingOutsideTheirDirectory)
{
    struct Case {
        const char *what;
        ArchiveKind kind;
        ArchiveEntrySpec entry;
        xad::ExtractLimits limits;
    };
    const std::string big(3000, 'x');
    // The 3000-byte entry is over the first limit of 1000 but far below the second of 1 MiB, so
    // the first is the one that refuses it.
    const xad::ExtractLimits small{1000, 1u << 20, 100};
    // The last two cases differ in whether the header tells the size. Without it the excess shows
    // only while data is being read, and the part already written must not remain as big.bmp.
    const Case cases[] = {
        {"climbing name", ArchiveKind::Zip, {"../bait/main.bmp", "evil"}, {}},
        {"climbing deep", ArchiveKind::Tar, {"skin/../../bait/main.bmp", "evil"}, {}},
        {"bare ..", ArchiveKind::Tar, {"..", "evil"}, {}},
        {"absolute name", ArchiveKind::Tar, {"/tmp/tarnvale-xad-absolute.bmp", "evil"}, {}},
        {"symlink out (tar)", ArchiveKind::Tar, {"skin/link.bmp", "", Kind::Symlink, "/etc/passwd"}, {}},
        {"symlink out (zip)", ArchiveKind::Zip, {"skin/link.bmp", "", Kind::Symlink, "../bait"}, {}},
        {"hard link", ArchiveKind::Tar, {"skin/hard.bmp", "", Kind::Hardlink, "/etc/passwd"}, {}},
        {"character device", ArchiveKind::Tar, {"skin/dev.bmp", "", Kind::CharDevice}, {}},
        {"fifo", ArchiveKind::Tar, {"skin/fifo.bmp", "", Kind::Fifo}, {}},
        {"directory with a picture's name", ArchiveKind::Zip, {"skin/dir.bmp/", "", Kind::Directory}, {}},
        {"oversized by header", ArchiveKind::Zip, {"skin/big.bmp", big}, small},
        {"oversized without a size", ArchiveKind::Zip, {"skin/big.bmp", big, Kind::File, "", -2}, small},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        fs::create_directories(box.dir.Path() / "bait");
        const fs::path archive = box.work / "hostile";
        ASSERT_TRUE(testsupport::WriteArchive(archive, c.kind, {c.entry, {"skin/main.bmp", "good"}}));
        // Taken after the bait folder and the archive exist but before Make, so the private
        // directory is the only difference to expect later.
        const auto outsideBefore = Tree(box.dir.Path());
        xad::ExtractDir dir;
        ASSERT_TRUE(dir.Make(box.parent.string(), "skin"));
        const xad::ExtractResult r = xad::ExtractWanted(archive.string(), WantBmp, dir, c.limits);
        EXPECT_EQ(r.error, xad::XadError::None);
        EXPECT_EQ(r.extracted, 1u);
        EXPECT_EQ(r.refused, 1u);
        EXPECT_EQ(Tree(dir.Path()), std::set<std::string>{"main.bmp"});
        EXPECT_EQ(testsupport::ReadFile(fs::path(dir.Path()) / "main.bmp"), "good");
        auto outsideAfter = Tree(box.dir.Path());
        const std::string privateName = fs::relative(dir.Path(), box.dir.Path()).string();
        // Drops the private directory and all below it from the listing; rfind at position 0 tests
        // for a prefix.
        std::erase_if(outsideAfter, [&](const std::string &n) { return n.rfind(privateName, 0) == 0; });
        EXPECT_EQ(outsideAfter, outsideBefore);
        // This path lies outside the box, so the listings above could not show it.
        EXPECT_FALSE(fs::exists("/tmp/tarnvale-xad-absolute.bmp"));
    }
}

TEST(Xad, CapsOnTheWholeAndOnTheEntryCount)
{
    Sandbox box;
    const fs::path zip = box.work / "many.zip";
    const std::string part(600, 'y');
    ASSERT_TRUE(testsupport::WriteArchive(zip, ArchiveKind::Zip,
                                          {{"a.bmp", part}, {"b.bmp", part}, {"c.bmp", "tiny"}, {"d.bmp", part}}));
    xad::ExtractDir dir;
    ASSERT_TRUE(dir.Make(box.parent.string(), "cap"));
    // The running total goes a = 600, b would make 1200 and is refused, c makes 604, d would make
    // 1204. The refused b must not add to the total, or the tiny c would not fit either.
    const xad::ExtractResult total = xad::ExtractWanted(zip.string(), WantBmp, dir, {1000, 1000, 100});
    EXPECT_EQ(total.extracted, 2u); // a and the tiny c; b and d would pass 1000 in all
    EXPECT_EQ(Tree(dir.Path()), (std::set<std::string>{"a.bmp", "c.bmp"}));

    xad::ExtractDir dir2;
    ASSERT_TRUE(dir2.Make(box.parent.string(), "cap"));
    // Passing the entry cap ends the run with an error, unlike the size caps, which skip one entry
    // and go on. The two files extracted before the third entry are still counted.
    const xad::ExtractResult count = xad::ExtractWanted(zip.string(), WantBmp, dir2, {1u << 20, 1u << 20, 2});
    EXPECT_EQ(count.error, xad::XadError::Damaged);
    EXPECT_EQ(count.extracted, 2u);
}

TEST(Xad, APlantedLinkInTheDirectoryIsNeverWrittenThrough)
{
    Sandbox box;
    const fs::path zip = box.work / "plain.zip";
    ASSERT_TRUE(testsupport::WriteArchive(zip, ArchiveKind::Zip, {{"main.bmp", "data"}}));
    const fs::path target = box.dir.Path() / "target";
    xad::ExtractDir dir;
    ASSERT_TRUE(dir.Make(box.parent.string(), "skin"));
    // The link can be planted only after Make, once the directory's name is known. Its target does
    // not exist, so writing through the link would create it and the check on target would fail.
    fs::create_symlink(target, fs::path(dir.Path()) / "main.bmp");
    const xad::ExtractResult r = xad::ExtractWanted(zip.string(), WantBmp, dir);
    EXPECT_EQ(r.extracted, 0u);
    EXPECT_EQ(r.refused, 1u);
    EXPECT_FALSE(fs::exists(target));
    // Remove leaves the stranger's link (and so the folder) alone.
    const std::string path = dir.Path();
    dir.Remove();
    EXPECT_TRUE(fs::is_symlink(fs::path(path) / "main.bmp"));
    // Deletes the link itself and the folder, without following the link to its target.
    fs::remove_all(path);
}

TEST(Xad, WhatIsNoArchiveIsNotRecognised)
{
    Sandbox box;
    testsupport::WriteFile(box.work / "garbage.wsz", std::string(200, '\x5a'));
    testsupport::WriteFile(box.work / "empty.wsz", "");
    const fs::path zip = box.work / "good.zip";
    ASSERT_TRUE(testsupport::WriteArchive(zip, ArchiveKind::Zip,
                                          {{"main.bmp", std::string(4000, 'm')}, {"text.bmp", "t"}}));
    // A zip cut in the middle of its first entry's data.
    const std::string whole = testsupport::ReadFile(zip);
    testsupport::WriteFile(box.work / "cut.wsz", whole.substr(0, 60));
    for (const char *name : {"garbage.wsz", "empty.wsz", "missing.wsz", "cut.wsz"}) {
        SCOPED_TRACE(name);
        xad::ExtractDir dir;
        ASSERT_TRUE(dir.Make(box.parent.string(), "skin"));
        const xad::ExtractResult r = xad::ExtractWanted((box.work / name).string(), WantBmp, dir);
        EXPECT_NE(r.error, xad::XadError::None);
        EXPECT_EQ(r.extracted, 0u);
        // Holds for the cut archive as well: any part of main.bmp that could be read before the
        // data ran out must not be left behind.
        EXPECT_TRUE(Tree(dir.Path()).empty());
    }
    xad::ExtractDir unmade;
    // The archive is good here, so the error comes from the directory alone, on which Make was not
    // called.
    EXPECT_EQ(xad::ExtractWanted(zip.string(), WantBmp, unmade).error, xad::XadError::NoDirectory);
    // Make does not create a missing parent; it reports failure.
    EXPECT_FALSE(unmade.Make((box.work / "no-such-dir").string(), "skin"));
}

// Only a plain file within the archive cap is read: a link to an endless
// device (zeros read as an empty tar) or a larger file is no archive.
TEST(Xad, OnlyPlainFilesWithinTheCapAreRead)
{
    Sandbox box;
    const fs::path zip = box.work / "good.zip";
    ASSERT_TRUE(testsupport::WriteArchive(zip, ArchiveKind::Zip, {{"main.bmp", std::string(4000, 'm')}}));
    fs::create_symlink("/dev/zero", box.work / "zero.wsz");
    const std::uint64_t size = fs::file_size(zip);
    // The cap is inclusive: a file of exactly the cap's size is read, and one byte less of cap
    // turns it away. The device link gets the largest possible cap, so its refusal cannot come
    // from the size limit.
    struct Case {
        const char *name;
        std::uint64_t cap;
        xad::XadError error;
    } cases[] = {
        {"good.zip", size, xad::XadError::None},
        {"good.zip", size - 1, xad::XadError::NotRecognised},
        {"zero.wsz", UINT64_MAX, xad::XadError::NotRecognised},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name + std::string(" ") + std::to_string(c.cap));
        xad::ExtractDir dir;
        ASSERT_TRUE(dir.Make(box.parent.string(), "skin"));
        xad::ExtractLimits limits;
        // Set by name so that the other limits keep their defaults.
        limits.maxArchiveBytes = c.cap;
        const xad::ExtractResult r = xad::ExtractWanted((box.work / c.name).string(), WantBmp, dir, limits);
        EXPECT_EQ(r.error, c.error);
        EXPECT_EQ(r.extracted, c.error == xad::XadError::None ? 1u : 0u);
    }
}
