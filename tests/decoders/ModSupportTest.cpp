/*
 * Builds a small tracker module in memory and runs it through the module decoder: recognition by
 * name and by signature, type names, playback from whole, short-reading, failing and packed
 * streams, seeking, tags and the scanner. MakeMod supplies the bytes and Play takes them through
 * one full open, decode and close, so most playback checks compare one Played with another. The
 * decode, seek and close calls take no module handle, so the open module is shared state: a test
 * that opens one has to close it before the next open.
 */
#include "player/decoders/ModSupport.h"
#include "player/core/StreamSupport.h"

#include "decoders/DecoderFixtures.h"
#include "support/ModuleWriter.h"
#include "support/PowerPackerPacker.h"
#include "support/TestStreams.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace decodertest;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Bound for MaxDiff between two renders of the same module. Samples are therefore compared within
// this tolerance, while the lengths must match exactly.
constexpr int kDitherSteps = 2;

// Appends the low `bytes` bytes of v, highest first, as the module header stores its 16-bit
// fields: PutBE(m, 32, 2) adds 0x00 0x20. Higher bits of v are dropped.
void PutBE(Bytes &b, std::uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}

// A ProTracker "M.K." module: one pattern of 64 rows at speed 3 (3.84 s),
// notes on two channels playing one looped square-wave sample.
Bytes MakeMod(const char *title = "Test Song")
{
    Bytes m(20, 0);
    // A title over 20 characters is cut and a shorter one keeps its zero padding, so every later
    // offset stays fixed.
    std::memcpy(m.data(), title, std::min<std::size_t>(std::strlen(title), 20));
    for (int s = 0; s < 31; ++s) {
        Bytes name(22, 0);
        if (s == 0)
            std::memcpy(name.data(), "square", 6);
        m.insert(m.end(), name.begin(), name.end());
        PutBE(m, s == 0 ? 32 : 0, 2); // length in words
        m.push_back(0);                // finetune
        m.push_back(s == 0 ? 64 : 0);  // volume
        PutBE(m, 0, 2);                // repeat start
        // A loop over all 32 words keeps the note sounding; the 64 bytes alone would last only
        // some 8 ms at period 428. A length of 1 in the empty slots means no loop.
        PutBE(m, s == 0 ? 32 : 1, 2);  // repeat length
    }
    m.push_back(1);   // song length
    m.push_back(127); // restart
    // All 128 positions name pattern 0, which also tells a loader that just one pattern is stored.
    Bytes orders(128, 0);
    m.insert(m.end(), orders.begin(), orders.end());
    // The mark has to land at offset 1080: 20 title bytes, 31 sample headers of 30 bytes, 2 bytes
    // for length and restart, and 128 orders.
    m.insert(m.end(), {'M', '.', 'K', '.'});
    const std::uint16_t periods[] = {428, 381, 339, 320};
    for (int row = 0; row < 64; ++row) {
        for (int ch = 0; ch < 4; ++ch) {
            std::uint8_t cell[4] = {0, 0, 0, 0};
            // Channel 0 strikes on rows 0, 16, 32 and 48, and channel 1 repeats the same pitch
            // eight rows later.
            if ((ch == 0 && row % 16 == 0) || (ch == 1 && row % 16 == 8)) {
                const std::uint16_t period = periods[(row / 16) % 4];
                // Period 428 is 0x1AC, so the cell starts 0x01 0xAC. The 0x10 in the third byte is
                // the low nibble of the sample number, giving sample 1.
                cell[0] = std::uint8_t(period >> 8); // sample 1: high nibble 0
                cell[1] = std::uint8_t(period);
                cell[2] = 0x10;
            }
            if (row == 0 && ch == 0) {
                // OR keeps the sample nibble already there, making 0x1F. At the default tempo a
                // tick lasts 20 ms, so three ticks make a 60 ms row and 64 rows make 3.84 s.
                cell[2] |= 0x0F; // set speed 3
                cell[3] = 3;
            }
            m.insert(m.end(), cell, cell + 4);
        }
    }
    // Signed 8-bit samples: half a wave at +64, half at -64.
    for (int i = 0; i < 64; ++i)
        m.push_back(i < 32 ? 0x40 : 0xC0);
    return m;
}

struct Played {
    bool opened = false;
    // TrackInfo has atomic fields and so cannot be moved; behind a pointer it still lets Played be
    // returned by value.
    std::unique_ptr<TrackInfo> info = std::make_unique<TrackInfo>();
    std::vector<std::int16_t> pcm;
    std::string message;
};

// Takes over the stream and closes it whether or not the open worked. Closing comes before
// decoding, so this also checks that a module plays on without its stream. On failure pcm stays
// empty and message holds whatever reason the open wrote.
Played Play(StreamHandle *stream, const char *name)
{
    Played p;
    OpenErrorText message{};
    p.opened = OpenModuleStream(*p.info, stream, name, &message);
    StreamClose(stream);
    p.message = message.data();
    if (p.opened) {
        p.pcm = DecodeAll([&](std::int16_t *o, std::uint32_t n) { return DecodeModule(*p.info, o, n); }, 2,
                          4 * kModuleBlockFrames);
        CloseModule();
    }
    return p;
}

} // namespace

TEST(ModSupport, NameAndSignatureTables)
{
    struct NameRow {
        const char *name;
        bool module;
    };
    // A prefix counts only in the last path component and with its dot, an extension only at the
    // very end, and case does not matter: "mod.d/song.txt" and "x.xm.bak" are both refused.
    for (NameRow r : {NameRow{"mod.foo", true}, NameRow{"x.XM", true}, NameRow{"/music/Mod.Intro", true},
                      NameRow{"work/a.s3m", true}, NameRow{"OCTAMED.tune", true}, NameRow{"x.it", true},
                      NameRow{"song.txt", false}, NameRow{"modfoo", false}, NameRow{"mod.d/song.txt", false},
                      NameRow{"x.xm.bak", false}})
        EXPECT_EQ(IsModuleName(r.name), r.module) << r.name;

    // Zeroed buffer with text at offset `at`; the caller must make sure that at + text.size() fits
    // in size.
    auto with = [](std::size_t size, std::size_t at, std::string_view text) {
        Bytes b(size, 0);
        std::memcpy(b.data() + at, text.data(), text.size());
        return b;
    };
    Bytes s3m = with(64, 44, "SCRM");
    // The S3M text alone is not enough: s3mNoMark lacks this byte and must be refused.
    s3m[28] = 0x1A;
    Bytes s3mNoMark = with(64, 44, "SCRM");
    Bytes xm = with(64, 0, "Extended Module:");
    xm[37] = 0x1A;
    struct DataRow {
        Bytes data;
        bool module;
    };
    const DataRow rows[] = {
        {with(8, 0, "if"), true},          {with(8, 0, "MTM"), true},       {with(8, 0, "IMPM"), true},
        {s3m, true},                       {s3mNoMark, false},              {xm, true},
        {with(1084, 1080, "M.K."), true},  {with(1084, 1080, "FLT8"), true}, {with(1084, 1080, "M.K,"), false},
        {with(1083, 1079, "M.K."), false}, {with(8, 0, "MMD0"), true},      {with(8, 0, "OKTASONG"), true},
        {with(8, 0, "OKTASON"), false},    {Bytes{}, false},
    };
    for (std::size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(IsModuleData(rows[i].data), rows[i].module) << i;
}

TEST(ModSupport, TypeNamesByWidth)
{
    struct Row {
        int type;
        std::size_t width;
        const char *name;
    };
    // The long name is used only where it fits whole: "Fasttracker II" has 14 characters, so width
    // 14 shows it and 13 falls back to "XM". "STM" and "PAT" stay short even with room to spare.
    for (Row r : {Row{4, 8, "XM"}, Row{4, 17, "Fasttracker II"}, Row{4, 14, "Fasttracker II"}, Row{4, 13, "XM"},
                  Row{1, 10, "ProTracker"}, Row{1, 9, "MOD"}, Row{0, 17, "ProTracker"}, Row{12345, 8, "MOD"},
                  Row{8, 7, "OctaMED"}, Row{0x100, 50, "STM"}, Row{0x8000, 12, "Oktalyzer"},
                  Row{0x2000000, 17, "PAT"}})
        EXPECT_EQ(ModuleTypeNameOf(r.type, r.width), r.name) << r.type << " " << r.width;
}

TEST(ModSupport, PlaysAGeneratedModuleInEveryWay)
{
    const Bytes mod = MakeMod();
    Played whole = Play(StreamOpenMemory(mod), "song.bin"); // taken by its signature
    ASSERT_TRUE(whole.opened);
    EXPECT_EQ(whole.info->rate, 44100u);
    EXPECT_EQ(whole.info->channels, 2);
    EXPECT_EQ(whole.info->bitrate.load(), 4); // the module's channels
    EXPECT_EQ(whole.info->size, mod.size());
    EXPECT_EQ(whole.info->version, 2);
    EXPECT_EQ(whole.info->seekable, 1);
    EXPECT_NEAR(double(whole.info->length.load()), 3840.0, 40.0);
    EXPECT_NEAR(double(whole.pcm.size() / 2), 3.84 * 44100, 4.0 * kModuleBlockFrames);
    int peak = 0;
    for (std::int16_t s : whole.pcm)
        peak = std::max(peak, std::abs(int(s)));
    // The right length could still be silence; the peak shows that the notes sound.
    EXPECT_GT(peak, 1000);

    // The renderer dithers its 16-bit output: two renders of one module
    // differ by a step at most.
    Played shortReads = Play(testsupport::OpenShortReadStream(mod, 4), "song.bin");
    ASSERT_TRUE(shortReads.opened);
    EXPECT_EQ(shortReads.pcm.size(), whole.pcm.size());
    EXPECT_LE(MaxDiff(shortReads.pcm, whole.pcm), kDitherSteps);
    // A read error must fail the open instead of playing a partly loaded module.
    EXPECT_FALSE(Play(testsupport::OpenFailingStream(mod, 1), "song.bin").opened);
    // Cut inside the pattern: the loader decides; nothing may break.
    Bytes truncated(mod.begin(), mod.begin() + 1100);
    (void)Play(StreamOpenMemory(truncated), "song.bin");

    // Only the mark is overwritten; notes and sample stay intact, so the refusal comes from
    // recognition and not from damaged music.
    Bytes noMark = mod;
    std::memcpy(noMark.data() + 1080, "XXXX", 4);
    EXPECT_FALSE(Play(StreamOpenMemory(noMark), "song.bin").opened); // neither name nor signature
    EXPECT_FALSE(Play(StreamOpenMemory(Bytes(3000, 0x55)), "junk.mod").opened); // the loader refuses
}

TEST(ModSupport, PackedModulesPlayLikeTheUnpackedOne)
{
    const Bytes mod = MakeMod();
    const Played plain = Play(StreamOpenMemory(mod), "song.mod");
    ASSERT_TRUE(plain.opened);

    const Bytes pp = testsupport::Pack(mod);
    ASSERT_EQ(std::string(pp.begin(), pp.begin() + 4), "PP20");
    // Makes sure the two sizes differ, or the size check below could not tell packed from
    // unpacked.
    ASSERT_LT(pp.size(), mod.size());
    Played packed = Play(StreamOpenMemory(pp), "song.pp");
    ASSERT_TRUE(packed.opened);
    EXPECT_EQ(packed.info->size, mod.size()); // the unpacked size
    EXPECT_EQ(packed.pcm.size(), plain.pcm.size());
    EXPECT_LE(MaxDiff(packed.pcm, plain.pcm), kDitherSteps);

    Played xpk = Play(StreamOpenMemory(testsupport::MakeXpkStream(mod, "SQSH", false)), "song.xpk");
    ASSERT_TRUE(xpk.opened);
    EXPECT_EQ(xpk.info->size, mod.size());
    EXPECT_EQ(xpk.pcm.size(), plain.pcm.size());
    EXPECT_LE(MaxDiff(xpk.pcm, plain.pcm), kDitherSteps);

    // A packer we do not have is named in the entry's prefix.
    Played unknown = Play(StreamOpenMemory(testsupport::MakeXpkStream(mod, "NUKE", true)), "song.xpk");
    EXPECT_FALSE(unknown.opened);
    EXPECT_NE(unknown.message.find("NUKE"), std::string::npos) << unknown.message;

    // Damaged PowerPacker data: no crash, no module.
    for (std::size_t cut : {std::size_t(12), pp.size() / 2, pp.size() - 1}) {
        // With the trailer put back, the shortened data still declares the full unpacked size. The
        // cuts give 16 bytes, about half, and three bytes more than the original. Results are
        // ignored because only surviving the call matters.
        Bytes damaged(pp.begin(), pp.begin() + std::ptrdiff_t(cut));
        damaged.insert(damaged.end(), pp.end() - 4, pp.end()); // keep the size trailer
        (void)Play(StreamOpenMemory(damaged), "song.pp");
    }
}

TEST(ModSupport, SeekTagsAndScanner)
{
    testsupport::TempDir dir;
    const std::string path = dir / "tune.mod";
    const Bytes mod = MakeMod("<unnamed>");
    testsupport::WriteFile(path, std::string(mod.begin(), mod.end()));

    TrackInfo info;
    ASSERT_TRUE(OpenModule(info, path.c_str(), nullptr));
    // Uses the type of the open module, so it has to run before CloseModule.
    EXPECT_EQ(ModuleTypeName(17), "ProTracker");
    EXPECT_EQ(ModuleTypeName(8), "MOD");
    std::vector<std::int16_t> out(2 * kModuleBlockFrames);
    // A remainder below one block is not rendered.
    EXPECT_EQ(DecodeModule(info, out.data(), kModuleBlockFrames - 1), 0u);
    // Seeking to 2 s leaves 1.84 s of the 3.84 s. The 0.1 s tolerance covers a landing one 60 ms
    // row off.
    SeekModule(2);
    auto rest = DecodeAll([&](std::int16_t *o, std::uint32_t n) { return DecodeModule(info, o, n); }, 2,
                          kModuleBlockFrames);
    // The renderer seeks by pattern rows (60 ms here).
    EXPECT_NEAR(double(rest.size() / 2), 1.84 * 44100, 0.1 * 44100);

    // A plain ProTracker module gives its length only.
    TrackTags tags{};
    // Set beforehand to show that reading tags leaves an existing title alone for a module titled
    // "<unnamed>".
    SetTagText(tags, TagField::Title, "kept");
    EXPECT_TRUE(ReadModuleTags(tags));
    // 3.84 s is cut to whole seconds, not rounded to 4.
    EXPECT_EQ(tags.length, 3u);
    EXPECT_EQ(TagText(tags, TagField::Title), "kept");
    EXPECT_EQ(TagText(tags, TagField::Comment), "");
    CloseModule();
    EXPECT_FALSE(ReadModuleTags(tags));
    // Cleared so that the length checked next can only come from ModuleInfo, which works from the
    // path with no module open.
    ClearTrackTags(tags);

    ASSERT_TRUE(ModuleInfo(path.c_str(), {}, tags, true));
    EXPECT_EQ(tags.length, 3u);
    EXPECT_FALSE(ModuleInfo((dir / "missing.mod").c_str(), {}, tags, false));
    EXPECT_FALSE(OpenModule(info, "http://example.com/a.mod", nullptr));
    ClearTrackTags(tags);
}
