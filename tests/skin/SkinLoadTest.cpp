/*
 * Drives the skin loader end to end: the tests write skin folders or archives into a temporary
 * directory, load them, and inspect the loaded skin, its error report and the requesters it
 * raised. Probe pictures carry their own picture number and pixel position in their pixels, so a
 * test can tell which file ended up in a slot. The fixture owns one loaded skin that is unloaded
 * before it is filled again, and swaps the requester handler for a recorder so that messages
 * become strings to compare. Loads that might block on a pipe or device go through a bounded
 * variant running on a second thread.
 */
#include "player/skin/SkinLoad.h"

#include "platform/dos/DosTestEnv.h"
#include "player/core/MainServices.h"
#include "support/ArchiveWriter.h"
#include "support/ProbeSkin.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testsupport::ProbePicture;

namespace {

// Lives at file level because the handler is a free function with no access to the fixture. SetUp
// clears it but Load does not, so the messages of several loads in one test add up.
std::vector<std::string> gRequesters;

// Stores text and buttons joined by a bar, as in "message|_OK", and answers 0 to the caller. The
// views are copied into a string because they need not outlive the call.
int32_t RecordRequester(std::string_view text, std::string_view buttons) noexcept
{
    gRequesters.push_back(std::string(text) + "|" + std::string(buttons));
    return 0;
}

class SkinLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gRequesters.clear();
        SetRequesterHandler(RecordRequester);
    }
    // Unloads while env and dir still exist, then takes the recorder out so that it is not left
    // installed after the test.
    void TearDown() override
    {
        skin::UnloadSkin(loaded);
        SetRequesterHandler(nullptr);
    }

    // Passes only the requested name; the other two request fields, the skins path and the
    // configured name, stay empty. The tests expect 1 for a loaded skin and 0 when pictures
    // failed. What was loaded stays in loaded until the next unload.
    int Load(const std::string &requested)
    {
        skin::UnloadSkin(loaded);
        return skin::LoadSkin({requested, "", ""}, loaded);
    }
    // Which probe picture and point slot's pixel x,y came from.
    std::optional<testsupport::ProbeSource> Probe(int slot, int x, int y) const
    {
        const gui::BitMap *bm = loaded.pictures.slots[slot].bitMap.get();
        // An empty slot or a point beyond the right or bottom edge gives nullopt, which compares
        // unequal to any expected ProbeSource. Negative coordinates are not checked, so callers
        // pass none.
        if (!bm || x >= bm->width || y >= bm->height)
            return std::nullopt;
        // Pixels lie row by row, so the point 5,4 in a bitmap 275 wide is index 4 * 275 + 5 =
        // 1105. The cast makes the multiplication run in size_t.
        return testsupport::DecodeProbe(bm->pixels[std::size_t(y) * bm->width + x]);
    }
    // The probe picture a slot holds, -1 when it is no probe picture.
    int SourcePicture(int slot) const
    {
        // The decoded position must match the point asked for as well, so a built-in picture is
        // not taken for a probe merely because its pixel decodes to some picture number.
        const auto p = Probe(slot, 1, 1);
        return p && p->x == 1 && p->y == 1 ? p->picture : -1;
    }
    fs::path TmpDir() const { return dos::ResolvePath("T:"); }
    // Load with a bound: a loader still busy after it fails the test and is
    // let go by opening each of fifos for writing and closing it again
    // (which ends a reader waiting on it).
    int LoadBounded(const std::string &requested, const std::vector<fs::path> &fifos)
    {
        skin::UnloadSkin(loaded);
        // The lambda holds references to requested and loaded, so neither may be touched or go
        // away until get() below has returned.
        std::future<int> result =
            std::async(std::launch::async, [&] { return skin::LoadSkin({requested, "", ""}, loaded); });
        // A non-fatal check, because the loop below still has to release a stuck loader; leaving
        // early would block in the future's destructor, which waits for the async thread.
        EXPECT_EQ(result.wait_for(testsupport::HangLimit(20s)), std::future_status::ready) << "still loading";
        // Repeats because a loader may get stuck on one FIFO after another. With O_NONBLOCK the
        // open fails at once when nobody is reading, so this thread cannot hang itself. With no
        // fifos given, the loop simply waits for the loader to finish.
        while (result.wait_for(100ms) != std::future_status::ready)
            for (const fs::path &fifo : fifos)
                if (const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK); writer >= 0)
                    close(writer);
        // Besides giving the result, this orders the loader thread's writes to loaded and
        // gRequesters before the reads the test makes afterwards.
        return result.get();
    }

    // Members are destroyed in reverse order, so the skin goes first, then the temporary
    // directory, and the environment behind the "T:" lookup last.
    dostest::DosTestEnv env;
    testsupport::TempDir dir;
    skin::LoadedSkin loaded;
};

} // namespace

TEST_F(SkinLoadTest, BaseSkinLoadsFromTheProgramItself)
{
    ASSERT_EQ(Load("<Base Skin>"), 1);
    EXPECT_TRUE(loaded.pictures.loaded);
    EXPECT_TRUE(loaded.baseSkin);
    EXPECT_TRUE(loaded.pictures.numbersExtended);
    // There is no balance picture here, as the null bitmap checked below shows, so the balance is
    // drawn from the volume slot.
    EXPECT_EQ(loaded.pictures.balanceSource, skin::kVolume);
    // Expected sizes for slots 0 to 12. The balance slot is missing from the table because it must
    // stay empty.
    struct Size {
        int slot, width, height;
    } sizes[] = {{0, 136, 36}, {1, 275, 116}, {2, 58, 24},  {3, 108, 13},  {4, 42, 9},
                 {5, 307, 10}, {6, 92, 85},   {7, 155, 18}, {8, 344, 87},  {9, 68, 433},
                 {10, 648, 18}, {11, 275, 315}, {12, 280, 186}};
    for (const Size &s : sizes) {
        SCOPED_TRACE(s.slot);
        ASSERT_NE(loaded.pictures.slots[s.slot].bitMap, nullptr);
        EXPECT_EQ(loaded.pictures.slots[s.slot].width, s.width);
        EXPECT_EQ(loaded.pictures.slots[s.slot].height, s.height);
    }
    EXPECT_EQ(loaded.pictures.slots[skin::kBalance].bitMap, nullptr);
    EXPECT_EQ(loaded.pictures.animWidth, 648);
    EXPECT_EQ(loaded.regions.main.count, 0);
    // Differs from the 0x000080 that a path skin gets when its pledit.txt does not name this
    // colour.
    EXPECT_EQ(loaded.colours.selectedBg, 0x0000C0u);
    EXPECT_EQ(loaded.colours.analyser[2], (skin::Rgb{239, 49, 16}));
    ASSERT_NE(loaded.textBitMap, nullptr);
    EXPECT_EQ(loaded.textBitMap->width, 384);
    EXPECT_TRUE(gRequesters.empty());

    // Only the exact name is the base skin.
    EXPECT_EQ(Load("<base skin>"), 0);
    EXPECT_FALSE(loaded.baseSkin);
    // The configured name counts when nothing is requested.
    skin::UnloadSkin(loaded);
    // With the first field empty the third one is looked at, and the base skin's name there wins
    // over looking in the skins path.
    EXPECT_EQ(skin::LoadSkin({"", "PROGDIR:Skins", "<Base Skin>"}, loaded), 1);
}

TEST_F(SkinLoadTest, FolderWithMixedCaseNamesLoadsEveryPictureFromItsFile)
{
    std::vector<ProbePicture> pictures = testsupport::StandardProbePictures();
    pictures[5].height = 12; // a posbar taller than 10 rows is taken as 10
    // Brackets, bars and the other signs here are AmigaDOS pattern characters or otherwise awkward
    // in paths. The load only succeeds if the folder name is taken literally.
    const fs::path folder = dir.Path() / "Skin (v2) [#?|~%']";
    testsupport::WriteProbeSkin(folder, pictures);
    ASSERT_EQ(Load(folder.string()), 1) << loaded.report;
    EXPECT_FALSE(loaded.pictures.numbersExtended);
    EXPECT_EQ(loaded.pictures.balanceSource, skin::kBalance);
    // Probe picture n belongs in slot n for all the slots, so a picture filed under the wrong slot
    // shows up as a wrong number and not just as a wrong size.
    for (int slot = 0; slot < skin::kSkinSlots; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(Probe(slot, 3, 2), (testsupport::ProbeSource{slot, 3, 2}));
    }
    EXPECT_EQ(loaded.pictures.slots[skin::kPosBar].height, 10);
    EXPECT_EQ(loaded.pictures.slots[skin::kVolume].height, 433);
    EXPECT_TRUE(gRequesters.empty());
}

TEST_F(SkinLoadTest, FallbackTable)
{
    const fs::path skins = dir.Path() / "Skins";
    // The shared "base" folder of the skins path, with its own eqmain.
    testsupport::WriteProbeSkin(skins / "base", {{skin::kEqMain, "eqmain.bmp", 275, 315}});
    struct Case {
        const char *what;
        std::set<int> omit;
        // In the last case the files named main with other extensions hold picture 14, so picking
        // one of them would show as 14 in slot 1 instead of the expected 1.
        std::vector<ProbePicture> extra;
        int slot, picture; // the slot checked and the probe picture expected in it (-1: not a probe)
        bool numbersExtended;
        // The slot the balance is taken from: 13 for the skin's own picture, 9 when it has to
        // borrow the volume picture.
        int balanceSource;
    } cases[] = {
        {"nums_ex stands in for numbers", {3}, {}, 3, 14, true, 13},
        {"numbers wins over nums_ex", {}, {}, 3, 3, false, 13},
        {"volbar stands in for volume", {9}, {}, 9, 15, false, 13},
        {"eqmain from the base folder", {11}, {}, 11, 11, false, 13},
        {"pledit built in", {12}, {}, 12, -1, false, 13},
        {"no anim and no balance", {10, 13}, {}, 13, -1, false, 9},
        {"icons, texts and archives are not pictures",
         {1},
         {{14, "main.info", 4, 4}, {14, "Main.TXT", 4, 4}, {14, "main.zip", 4, 4}, {1, "main.bmp", 275, 116}},
         1, 1, false, 13},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ProbePicture> pictures = testsupport::ProbePicturesWithout(c.omit);
        pictures.insert(pictures.end(), c.extra.begin(), c.extra.end());
        // A new folder for each case, so files of an earlier case cannot fill a gap that the
        // current one leaves on purpose.
        const std::string name = "case" + std::to_string(n++);
        testsupport::WriteProbeSkin(skins / name, pictures);
        skin::UnloadSkin(loaded);
        // Goes through the skins path and the configured name instead of Load, because the shared
        // "base" folder is found by way of the skins path.
        ASSERT_EQ(skin::LoadSkin({"", skins.string(), name}, loaded), 1) << loaded.report;
        EXPECT_EQ(SourcePicture(c.slot), c.picture);
        EXPECT_EQ(loaded.pictures.numbersExtended, c.numbersExtended);
        EXPECT_EQ(loaded.pictures.balanceSource, c.balanceSource);
        // SourcePicture gives -1 both for a built-in picture and for an empty slot. This tells
        // them apart: pledit must have a bitmap, balance must have none.
        if (c.slot == 12 || c.slot == 13) {
            EXPECT_EQ(loaded.pictures.slots[c.slot].bitMap != nullptr, c.slot == 12);
        }
    }
    EXPECT_TRUE(gRequesters.empty());
}

TEST_F(SkinLoadTest, FailedPicturesAreReportedOneByOne)
{
    const fs::path folder = dir.Path() / "broken";
    testsupport::WriteProbeSkin(folder, testsupport::ProbePicturesWithout({0, 1, 2}));
    // The file exists but cannot be decoded, so main gets a different error from its two missing
    // neighbours, cbuttons and monoster.
    testsupport::WriteFile(folder / "Main.bmp", "BM but not a picture at all");
    EXPECT_EQ(Load(folder.string()), 0);
    EXPECT_FALSE(loaded.pictures.loaded);
    EXPECT_EQ(loaded.pictures.slots[0].error, skin::kSkinFileNotFound);
    EXPECT_EQ(loaded.pictures.slots[1].error, skin::kSkinNoPicObject);
    EXPECT_EQ(loaded.pictures.slots[2].error, skin::kSkinFileNotFound);
    // Compared whole, which fixes the order of the lines to slot order: 0, 1, 2.
    EXPECT_EQ(loaded.report,
              "There's a problem, the following picture(s) couldn't be loaded:\n"
              "cbuttons: File not found\n"
              "main: Dtype: No PicObject\n"
              "monoster: File not found\n"
              "\nI will now try to reload the default skin.\n"
              "Please make sure that your datatypes are set up correctly!");
    // Three failed pictures still raise a single requester, whose text is the report itself.
    ASSERT_EQ(gRequesters.size(), 1u);
    EXPECT_EQ(gRequesters[0], loaded.report + "|_OK");
    // The pictures that did load stay until the unload.
    EXPECT_NE(loaded.pictures.slots[3].bitMap, nullptr);
}

// A picture file cut short is reported like one the loader cannot make, not
// shown with its missing rows black; the others load.
TEST_F(SkinLoadTest, TruncatedPicturesAreReportedNotDrawnBlack)
{
    const fs::path folder = dir.Path() / "cut";
    // Pictures 0 and 6 are left out here so that the halved files written below are the only ones
    // by those names.
    std::vector<ProbePicture> pictures = testsupport::ProbePicturesWithout({0, 6});
    testsupport::WriteProbeSkin(folder, pictures);
    for (const ProbePicture &p : {ProbePicture{0, "cbuttons.bmp", 136, 36}, ProbePicture{6, "shufrep.bmp", 92, 85}}) {
        const std::string bytes = testsupport::ProbePictureBytes(p);
        testsupport::WriteFile(folder / p.fileName, bytes.substr(0, bytes.size() / 2));
    }
    EXPECT_EQ(Load(folder.string()), 0);
    EXPECT_EQ(loaded.pictures.slots[0].error, skin::kSkinNoPicObject);
    EXPECT_EQ(loaded.pictures.slots[6].error, skin::kSkinNoPicObject);
    EXPECT_EQ(loaded.pictures.slots[1].error, skin::kSkinLoaded);
    // Searching for both lines as one string also proves that nothing was reported between them,
    // so slots 1 to 5 did load.
    EXPECT_NE(loaded.report.find("cbuttons: Dtype: No PicObject\nshufrep: Dtype: No PicObject\n"), std::string::npos)
        << loaded.report;
    ASSERT_EQ(gRequesters.size(), 1u);
}

// A path skin tells its steps, slot by slot (after an archive 7 + slot / 2,
// its unpacking before); the base skin tells none.
TEST_F(SkinLoadTest, PathSkinsTellTheirProgressStepByStep)
{
    const fs::path folder = dir.Path() / "steps";
    testsupport::WriteProbeSkin(folder, testsupport::StandardProbePictures());
    std::vector<int> steps;
    const skin::SkinProgress progress = [&](int step) { steps.push_back(step); };
    const skin::SkinRequest request{folder.string(), "", ""};
    EXPECT_TRUE(skin::IsPathSkin(request));
    ASSERT_EQ(skin::LoadSkin(request, loaded, progress), 1) << loaded.report;
    // One step per slot, in order and without repeats; a folder has no unpacking steps ahead of
    // them.
    EXPECT_EQ(steps, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}));

    steps.clear();
    skin::UnloadSkin(loaded);
    const skin::SkinRequest base{"<Base Skin>", "", ""};
    EXPECT_FALSE(skin::IsPathSkin(base));
    ASSERT_EQ(skin::LoadSkin(base, loaded, progress), 1);
    EXPECT_TRUE(steps.empty());
    // A name that differs from the base skin's only in case is a path skin.
    EXPECT_TRUE(skin::IsPathSkin({"<base skin>", "", ""}));
    EXPECT_FALSE(skin::IsPathSkin({"", "PROGDIR:Skins", "<Base Skin>"}));
}

TEST_F(SkinLoadTest, ColourAndRegionFilesAreFoundWithoutCaseAndDamageKeepsDefaults)
{
    const fs::path folder = dir.Path() / "texts";
    testsupport::WriteProbeSkin(folder, testsupport::StandardProbePictures());
    testsupport::WriteFile(folder / "VISCOLOR.TXT", "1,2,3\n4,5,6\n");
    testsupport::WriteFile(folder / "PlEdit.txt", "[Text]\nNormal=#FF8000\n");
    testsupport::WriteFile(folder / "Region.Txt", "[Normal]\nNumPoints=4\nPointList=0,0 10,0 10,10 0,10\n");
    ASSERT_EQ(Load(folder.string()), 1);
    EXPECT_EQ(loaded.colours.analyser[1], (skin::Rgb{4, 5, 6}));
    // The file has two lines, filling entries 0 and 1; entry 2 lies beyond them and is expected to
    // be black.
    EXPECT_EQ(loaded.colours.analyser[2], (skin::Rgb{0, 0, 0}));
    EXPECT_EQ(loaded.colours.normal, 0xFF8000u);
    EXPECT_EQ(loaded.colours.selectedBg, 0x000080u);
    EXPECT_EQ(loaded.regions.main.count, 1);
    // The point list is flat, x before y: "0,0 10,0" is stored as 0, 0, 10, 0, so index 2 is the x
    // of the second point.
    EXPECT_EQ(loaded.regions.main.pointList[2], 10);

    // Damaged files: binary noise, an over-large region file, a folder in
    // the place of a file.
    std::string noise;
    // Repeatable noise: the odd factor makes any 256 bytes in a row hold all byte values once,
    // among them zeros, line ends and bytes above 127. It starts 0x00, 0xEF, 0xDE.
    for (int i = 0; i < 4096; ++i)
        noise += char((i * 7919) & 0xFF);
    testsupport::WriteFile(folder / "VISCOLOR.TXT", noise);
    testsupport::WriteFile(folder / "PlEdit.txt", noise);
    // The good file has to go first. On a file system that tells case apart it would otherwise
    // remain beside the new "region.txt" and could still be found.
    fs::remove(folder / "Region.Txt");
    fs::create_directory(folder / "region.txt");
    ASSERT_EQ(Load(folder.string()), 1);
    EXPECT_EQ(loaded.regions.main.count, 0);
    fs::remove(folder / "region.txt");
    // The 21 bytes of heading and key come on top of the limit, so the file is just too large
    // although its start reads like a normal region file.
    testsupport::WriteFile(folder / "region.txt", "[Normal]\nNumPoints=1\n" + std::string(skin::kMaxSkinTextBytes, ' '));
    ASSERT_EQ(Load(folder.string()), 1);
    EXPECT_EQ(loaded.regions.main.count, 0);
}

TEST_F(SkinLoadTest, PackedSkinLoadsFromItsOwnPrivateDirectory)
{
    std::vector<testsupport::ArchiveEntrySpec> entries;
    // The pictures sit two folders deep in the archive, so the loader has to find them by file
    // name and not at the archive's root.
    for (const ProbePicture &p : testsupport::StandardProbePictures())
        entries.push_back({"My Skin/Pictures/" + p.fileName, testsupport::ProbePictureBytes(p)});
    entries.push_back({"My Skin/PLEDIT.TXT", "[text]\nnormal=#102030\n"});
    entries.push_back({"My Skin/readme.txt", "not wanted"});
    const fs::path wsz = dir.Path() / "Packed.wsz";
    ASSERT_TRUE(testsupport::WriteArchive(wsz, testsupport::ArchiveKind::Zip, entries));

    // The second name lacks the ".wsz" ending, and the loader must arrive at the same archive.
    for (const std::string &requested : {wsz.string(), (dir.Path() / "Packed").string()}) {
        SCOPED_TRACE(requested);
        ASSERT_EQ(Load(requested), 1) << loaded.report;
        for (int slot = 0; slot < skin::kSkinSlots; ++slot)
            EXPECT_EQ(Probe(slot, 5, 4), (testsupport::ProbeSource{slot, 5, 4})) << slot;
        EXPECT_EQ(loaded.colours.normal, 0x102030u);
        // A copy taken before the unload, since the path is needed afterwards to check that the
        // directory has gone.
        const fs::path unpacked = loaded.unpacked.Path();
        EXPECT_EQ(unpacked.parent_path(), TmpDir());
        // Only files a skin uses are unpacked; the readme stays in the archive.
        EXPECT_FALSE(fs::exists(unpacked / "readme.txt"));
        skin::UnloadSkin(loaded);
        EXPECT_FALSE(fs::exists(unpacked));
        EXPECT_TRUE(fs::is_empty(TmpDir()));
    }
}

TEST_F(SkinLoadTest, HostileArchivesExtractNothingOutsideThePrivateDirectory)
{
    using Kind = testsupport::ArchiveEntrySpec::Kind;
    std::vector<testsupport::ArchiveEntrySpec> entries;
    // Without these two, the entries added below are the archive's only candidates for cbuttons
    // and numbers.
    for (const ProbePicture &p : testsupport::ProbePicturesWithout({0, skin::kNumbers}))
        entries.push_back({p.fileName, testsupport::ProbePictureBytes(p)});
    const fs::path outside = dir.Path() / "outside";
    fs::create_directories(outside);
    const std::string cbuttons = testsupport::ProbePictureBytes({0, "cbuttons.bmp", 136, 36});
    // Four entries that must not be unpacked: a path climbing up with "..", an absolute path, a
    // symbolic link pointing outside, and a file one byte over the entry limit.
    entries.push_back({"../../../../../../.." + outside.string() + "/cbuttons.bmp", cbuttons});
    entries.push_back({outside.string() + "/cbuttons.bmp", cbuttons});
    entries.push_back({"cbuttons.bmp", "", Kind::Symlink, outside.string() + "/cbuttons.bmp"});
    entries.push_back({"numbers.bmp", std::string(skin::kSkinArchiveLimits.maxEntryBytes + 1, 'n')});
    // A tar archive under the ".wsz" name, so the format has to be recognised from the content and
    // not from the ending.
    const fs::path tar = dir.Path() / "hostile.wsz";
    ASSERT_TRUE(testsupport::WriteArchive(tar, testsupport::ArchiveKind::Tar, entries));

    EXPECT_EQ(Load(tar.string()), 0);
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_EQ(loaded.pictures.slots[0].error, skin::kSkinFileNotFound);
    // The oversized "numbers" was refused, so nums_ex serves.
    EXPECT_EQ(SourcePicture(3), 14);
    std::set<std::string> names;
    // The private directory outlives a failed load until UnloadSkin, which is why its contents can
    // still be listed here.
    for (const auto &e : fs::directory_iterator(loaded.unpacked.Path()))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names.count("cbuttons.bmp"), 0u);
    EXPECT_EQ(names.count("numbers.bmp"), 0u);
    skin::UnloadSkin(loaded);
    EXPECT_TRUE(fs::is_empty(TmpDir()));
}

TEST_F(SkinLoadTest, AnArchiveWeCannotReadLoadsLikeAnEmptyFolder)
{
    testsupport::WriteFile(dir.Path() / "junk.wsz", std::string(300, '\x42'));
    EXPECT_EQ(Load((dir.Path() / "junk.wsz").string()), 0);
    // First the complaint about the archive, then the usual report on the missing pictures:
    // loading goes on after the unpacking failed.
    ASSERT_EQ(gRequesters.size(), 2u);
    EXPECT_EQ(gRequesters[0], "XAD can't handle this skin archive!|Cancel");
    EXPECT_NE(loaded.report.find("main: File not found\n"), std::string::npos);
    // eqmain and pledit fall back to the built-in pictures.
    EXPECT_EQ(loaded.report.find("eqmain"), std::string::npos);
    EXPECT_EQ(loaded.pictures.slots[skin::kEqMain].error, skin::kSkinLoaded);
    // Checked without an unload first, so a failed unpacking must not leave its directory behind.
    EXPECT_TRUE(fs::is_empty(TmpDir()));
}

// Names from a skin that are no plain files of a picture's or a text's
// size: each gives the loader's own error, at once. A FIFO once held the
// player for good.
TEST_F(SkinLoadTest, PipesAndOversizedMembersGiveTheLoadersErrors)
{
    const fs::path fifoWsz = dir.Path() / "fifo.wsz";
    ASSERT_EQ(mkfifo(fifoWsz.c_str(), 0600), 0);
    EXPECT_EQ(LoadBounded(fifoWsz.string(), {fifoWsz}), 0);
    ASSERT_FALSE(gRequesters.empty());
    EXPECT_EQ(gRequesters[0], "XAD can't handle this skin archive!|Cancel");
    EXPECT_TRUE(fs::is_empty(TmpDir()));

    const fs::path pictureFifo = dir.Path() / "picture-fifo";
    testsupport::WriteProbeSkin(pictureFifo, testsupport::ProbePicturesWithout({skin::kMain}));
    // The name is right and only the file type is wrong. The error must therefore be the one for
    // an undecodable picture, not "File not found".
    ASSERT_EQ(mkfifo((pictureFifo / "main.bmp").c_str(), 0600), 0);
    EXPECT_EQ(LoadBounded(pictureFifo.string(), {pictureFifo / "main.bmp"}), 0);
    EXPECT_EQ(loaded.pictures.slots[skin::kMain].error, skin::kSkinNoPicObject);
    EXPECT_NE(loaded.report.find("main: Dtype: No PicObject\n"), std::string::npos) << loaded.report;

    const fs::path oversized = dir.Path() / "oversized";
    testsupport::WriteProbeSkin(oversized, testsupport::StandardProbePictures());
    // Growing the file leaves the valid picture at its start intact, so its size is the only
    // reason to refuse it. The added part is a hole that takes up next to no disk space.
    fs::resize_file(oversized / "Main.BMP", skin::kMaxSkinPictureBytes + 1); // sparse
    EXPECT_EQ(LoadBounded(oversized.string(), {}), 0);
    EXPECT_EQ(loaded.pictures.slots[skin::kMain].error, skin::kSkinNoPicObject);

    // A text that cannot be read keeps its defaults; the skin loads.
    const fs::path textFifo = dir.Path() / "text-fifo";
    testsupport::WriteProbeSkin(textFifo, testsupport::StandardProbePictures());
    std::vector<fs::path> fifos;
    // All three pipes are handed to LoadBounded, because a loader freed from one could get stuck
    // on the next.
    for (const char *name : {"viscolor.txt", "pledit.txt", "region.txt"}) {
        fifos.push_back(textFifo / name);
        ASSERT_EQ(mkfifo(fifos.back().c_str(), 0600), 0);
    }
    EXPECT_EQ(LoadBounded(textFifo.string(), fifos), 1) << loaded.report;
    EXPECT_EQ(loaded.colours.analyser, skin::DefaultSkinColours().analyser);
    EXPECT_EQ(loaded.colours.normal, skin::DefaultSkinColours().normal);
}

// An unpacked download keeps its links: a picture linked to an endless
// device is no picture (it once filled memory for good).
TEST_F(SkinLoadTest, PictureLinkedToADeviceIsNoPicture)
{
    const fs::path folder = dir.Path() / "linked";
    testsupport::WriteProbeSkin(folder, testsupport::ProbePicturesWithout({skin::kMain}));
    fs::create_symlink("/dev/zero", folder / "main.bmp");
    // No FIFO is involved, so the list is empty. The loader has to turn the link's target down by
    // itself, as a read from this device never reaches an end.
    EXPECT_EQ(LoadBounded(folder.string(), {}), 0);
    EXPECT_EQ(loaded.pictures.slots[skin::kMain].error, skin::kSkinNoPicObject);
}
