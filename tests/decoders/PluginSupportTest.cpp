/*
 * Tests plug-in support through its public functions: loading from a directory, matching file
 * names, decoding, seeking and reading tags. A test that needs plug-ins builds a PluginDrawer,
 * loads from its drawer, writes a raw song beside the drawer and opens it. The loaded plug-ins and
 * the open song are state behind free functions, so loading comes before opening and opening
 * before decoding. Sample values encode their frame number, so the output shows which frame was
 * delivered.
 */
#include "player/decoders/PluginSupport.h"
#include "player/core/MainServices.h"

#include "support/RawPcmWriter.h"
#include "support/PlayerTestEnvironment.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

const std::string kRawPcm = testsupport::RawPcmPluginPath();
const std::string kRawPcmNoSeek = std::string(TARNVALE_TEST_BIN) + "/tnplugs/RawPcmNoSeek.tnplug";
const std::string kNoInterface = std::string(TARNVALE_TEST_BIN) + "/tnplugs/NoInterface.tnplug";

// A file for the RawPcm plug-ins: 64-byte header, then sample i of channel
// c is i * 2 + c.
std::string RawFile(std::uint32_t rate, std::uint16_t channels, std::uint16_t blockFrames, std::uint32_t frames,
                    const char *title, const char *artist)
{
    // Samples are interleaved, so stereo frame 3 is stored as 6, 7. Values fit 16 signed bits up
    // to frame 16383; the longest file here, 16000 frames, tops out at 31999.
    std::vector<std::int16_t> samples;
    for (std::uint32_t i = 0; i < frames; ++i)
        for (unsigned c = 0; c < channels; ++c)
            samples.push_back(std::int16_t(i * 2 + c));
    return testsupport::MakeRawPcmFile(rate, channels, blockFrames, title, samples, artist);
}

// Holds copies of the given plug-ins in a temporary Plugins directory. Songs go into dir itself,
// outside the directory that is scanned.
struct PluginDrawer {
    testsupport::TempDir dir;
    std::string drawer;
    explicit PluginDrawer(std::initializer_list<std::string> plugins)
    {
        drawer = (dir.Path() / "Plugins").string();
        fs::create_directories(drawer);
        for (const std::string &p : plugins)
            fs::copy_file(p, fs::path(drawer) / fs::path(p).filename());
    }
    // Runs before dir is destroyed, and also when a failed ASSERT leaves the test early, so no
    // plug-in stays loaded for the next test.
    ~PluginDrawer() { UnloadTNPlugs(); }
};

} // namespace

TEST(PluginSupport, PatternTable)
{
    struct Row {
        const char *extensions;
        std::size_t capacity;
        const char *appended;
    };
    for (Row r : {Row{".mod,.MED", 100, "|mod|med"}, Row{".mp3", 100, "|mp"}, Row{".hvt", 100, "|hvt|hvl"},
                  Row{".HVT", 100, "|hvt|hvl"}, Row{".Ab9_c", 100, "|abc"}, Row{".mod,.med", 6, "|mo"},
                  Row{"", 100, "|"}}) {
        // The two characters already there must survive, and they count against the capacity: with
        // 6, "ab|mo" is the longest result below it, so mod is cut and med is lost. Digits and
        // underscores are dropped and letters lowered, so .Ab9_c gives abc.
        std::string pattern = "ab";
        AppendTNPlugPatternsOf(r.extensions, pattern, r.capacity);
        EXPECT_EQ(pattern, std::string("ab") + r.appended) << r.extensions;
        EXPECT_LT(pattern.size(), r.capacity);
    }
}

TEST(PluginSupport, LoadsWhatItCanAndReportsWhatFails)
{
    const int before = RequesterSpy.Calls;
    EXPECT_EQ(LoadTNPlugsFrom("/nonexistent/Plugins"), 0u);
    EXPECT_EQ(RequesterSpy.Calls, before); // no drawer: nothing shown

    PluginDrawer d({kRawPcm, kNoInterface});
    testsupport::WriteFile(fs::path(d.drawer) / "Broken.tnplug", "not a library");
    testsupport::WriteFile(fs::path(d.drawer) / "readme.txt", "ignored");
    ASSERT_EQ(LoadTNPlugsFrom(d.drawer), 1u);
    // One message for two failures: the file that is no library is reported, while NoInterface is
    // left out silently.
    EXPECT_EQ(RequesterSpy.Calls, before + 1);
    EXPECT_EQ(RequesterSpy.LastText, "Plugin Broken.tnplug returned an error\nand can not be loaded.");
    std::string pattern;
    AppendTNPlugPatterns(pattern, 256);
    EXPECT_EQ(pattern, "|tnraw");

    const std::string song = d.dir / "song.tnraw";
    testsupport::WriteFile(song, RawFile(8000, 2, 576, 3000, "Title  ", ""));
    EXPECT_TRUE(IsTNPlugFile(song.c_str()));
    EXPECT_EQ(FindTNPlugForFile(song.c_str()), 0);
    EXPECT_FALSE(IsTNPlugFile((d.dir / "missing.tnraw").c_str()));
    EXPECT_FALSE(IsTNPlugFile("http://example.com/song.tnraw"));
}

TEST(PluginSupport, DecodesBlocksAndCarriesLeftoversOver)
{
    PluginDrawer d({kRawPcm});
    ASSERT_EQ(LoadTNPlugsFrom(d.drawer), 1u);
    const std::string song = d.dir / "song.tnraw";
    testsupport::WriteFile(song, RawFile(8000, 2, 576, 4000, "T", "A"));
    TrackInfo info;
    ASSERT_TRUE(OpenTNPlugFile(info, song.c_str()));
    EXPECT_EQ(info.rate, 8000u);
    EXPECT_EQ(info.channels, 2);
    // 4000 frames at 8000 Hz last 0.5 s, so length is in milliseconds; 8000 x 2 channels x 16 bits
    // gives 256 kbit/s.
    EXPECT_EQ(info.length.load(), 500u);
    EXPECT_EQ(info.bitrate.load(), 256);
    EXPECT_EQ(info.size, 64u + 4000 * 4);
    EXPECT_EQ(info.seekable, 1);
    EXPECT_EQ(TNPlugName(), "RawPcm");

    std::vector<std::int16_t> out(2 * 2304);
    std::uint32_t next = 0;
    // next runs on across calls, so a frame lost or repeated between two decodes shows up too.
    // Only the left channel is compared.
    auto expectRun = [&](std::uint32_t got) {
        for (std::uint32_t f = 0; f < got; ++f, ++next)
            ASSERT_EQ(out[2 * f], std::int16_t(next * 2)) << next;
    };
    ASSERT_EQ(DecodeTNPlug(info, out.data(), 2304), 2304u); // four blocks
    expectRun(2304);
    ASSERT_EQ(DecodeTNPlug(info, out.data(), 1000), 1000u); // 152 left of the second block
    expectRun(1000);
    // Served from the leftover alone: 2304 + 1000 + 152 = 3456 frames, exactly six blocks, which
    // leaves 544 for the last call.
    ASSERT_EQ(DecodeTNPlug(info, out.data(), 152), 152u);
    expectRun(152);
    EXPECT_EQ(DecodeTNPlug(info, out.data(), 2304), 4000u - 3456); // the end
    SeekTNPlug(info, 0);
    ASSERT_EQ(DecodeTNPlug(info, out.data(), 10), 10u);
    EXPECT_EQ(out[0], 0);
    CloseTNPlug();
    EXPECT_EQ(DecodeTNPlug(info, out.data(), 10), 0u);
}

TEST(PluginSupport, UnseekablePluginRestartsOnlyForTheStart)
{
    PluginDrawer d({kRawPcmNoSeek});
    ASSERT_EQ(LoadTNPlugsFrom(d.drawer), 1u);
    const std::string song = d.dir / "song.tnraw";
    testsupport::WriteFile(song, RawFile(1000, 1, 576, 8000, "T", "A"));
    TrackInfo info;
    ASSERT_TRUE(OpenTNPlugFile(info, song.c_str()));
    EXPECT_EQ(info.seekable, 0);
    EXPECT_EQ(info.mode, 3);
    std::vector<std::int16_t> out(1000);
    ASSERT_EQ(DecodeTNPlug(info, out.data(), 1000), 1000u);
    SeekTNPlug(info, 5); // ignored
    ASSERT_EQ(DecodeTNPlug(info, out.data(), 1), 1u);
    // Frame 1000 has the value 2000; a seek to 5 s would have given frame 5000 and 10000.
    EXPECT_EQ(out[0], 2000);
    // Seek 0 reopens the file; nothing of the freed block is read (ASan).
    SeekTNPlug(info, 0);
    ASSERT_EQ(DecodeTNPlug(info, out.data(), 3), 3u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 4);
    // A restart that fails ends the track instead of decoding a closed plug-in.
    fs::remove(song);
    SeekTNPlug(info, 0);
    EXPECT_EQ(DecodeTNPlug(info, out.data(), 10), 0u);
    CloseTNPlug();
}

TEST(PluginSupport, TagsAreTrimmedAndNamed)
{
    PluginDrawer d({kRawPcm});
    ASSERT_EQ(LoadTNPlugsFrom(d.drawer), 1u);
    const std::string song = d.dir / "song.tnraw";
    testsupport::WriteFile(song, RawFile(8000, 2, 100, 16000, "Title  ", ""));
    TrackTags tags{};
    // A stale album must not survive: the file supplies none, so reading leaves the field empty.
    SetTagText(tags, TagField::Album, "old");
    ASSERT_TRUE(ReadTNPlugTags(song.c_str(), tags));
    EXPECT_EQ(TagText(tags, TagField::Title), "Title");
    EXPECT_EQ(TagText(tags, TagField::Artist), " ");
    EXPECT_EQ(TagText(tags, TagField::Album), "");
    EXPECT_EQ(TagText(tags, TagField::Comment), "raw pcm");
    EXPECT_EQ(TagText(tags, TagField::Decoder), "RawPcm.tnplug");
    // 16000 frames at 8000 Hz: tag lengths are in seconds, unlike the milliseconds in TrackInfo.
    EXPECT_EQ(tags.length, 2u);
    ClearTrackTags(tags);
    EXPECT_TRUE(TNPlugInfo(song.c_str(), {}, tags, false));
    EXPECT_EQ(tags.length, 2u);
    testsupport::WriteFile(d.dir / "other.bin", "not raw");
    EXPECT_FALSE(TNPlugInfo((d.dir / "other.bin").c_str(), {}, tags, true));
    ClearTrackTags(tags);
}
