/*
 * Checks the MP4 parser on files built in memory as byte strings. Small builders nest from the
 * inside out, from descriptors and values to atoms and then a whole file, and Memory serves the
 * bytes through the read and seek callbacks while counting the reads. The first tests look up
 * tracks, tables, samples and tags in well-formed files. The later ones cut, overstate or wrap
 * sizes and check that what the parser stores and how often it reads stay bounded.
 */
#include "player/decoders/Mp4Parser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A tiny MP4 builder: atoms are type + payload, sizes filled in.
std::string BE(std::uint64_t v, int bytes)
{
    std::string s;
    // Most significant byte first, keeping just the low `bytes` bytes: BE(44100, 2) gives AC 44. A
    // value too large for the width loses its top bytes without notice.
    for (int i = bytes - 1; i >= 0; --i)
        s.push_back(char((v >> (8 * i)) & 0xFF));
    return s;
}
// The size counts its own 8 header bytes, so a payload of 7 gives 15. Payloads made from plain
// literals end at the first zero byte; those with zeros inside need an explicit length.
std::string Atom(std::string_view type, std::string_view payload)
{
    return BE(payload.size() + 8, 4) + std::string(type) + std::string(payload);
}
// A 32-bit size of 1 says that the real size follows the type as 64 bits. The header is then 16
// bytes, and the size counts all of them.
std::string Atom64(std::string_view type, std::string_view payload)
{
    return BE(1, 4) + std::string(type) + BE(payload.size() + 16, 8) + std::string(payload);
}
// The word that opens a full atom: version in the top byte, flags in the lower three.
// Full(0x01000000) is version 1 without flags.
std::string Full(std::uint32_t versionFlags = 0) { return BE(versionFlags, 4); }
// The lead byte is a literal of its own because a hex escape takes all the hex digits that follow
// it: written in one piece with ART, it would swallow the A.
std::string C(const char *three) { return std::string("\xA9") + three; }

// Three nested descriptors, each a tag byte, a length byte and a body, built innermost first
// because each outer length needs the inner size. A config of 2 bytes makes dsi 4 bytes, dcd 19
// and the outer length 3 + 19 + 3 = 25. A length byte of 128 or more would read as continued, so
// the config must stay at 104 bytes or fewer.
std::string Esds(std::string_view config, std::uint32_t avg)
{
    std::string dsi = "\x05" + BE(config.size(), 1) + std::string(config);
    // The 13 covers the object type byte and three 4-byte fields. The maximum bitrate, 256000,
    // differs from the average passed in, so a parser that took the wrong field would be noticed.
    std::string dcd = "\x04" + BE(13 + dsi.size(), 1) + "\x40" + BE(0x15000000, 4) + BE(256000, 4) +
                      BE(avg, 4) + dsi;
    std::string es = "\x03" + BE(3 + dcd.size() + 3, 1) + BE(1, 2) + std::string(1, '\0') + dcd + "\x06\x01\x02";
    return Atom("esds", Full() + es);
}
std::string Mp4a(std::string_view config)
{
    std::string p(6, '\0');
    // With the six zeros before it this makes the 28 fixed bytes of an audio sample entry; child
    // atoms start right after them. The rate is 16.16 fixed point, hence 44100 in the upper half
    // and 0 in the lower.
    p += BE(1, 2) + BE(0, 8) + BE(2, 2) + BE(16, 2) + BE(0, 4) + BE(44100, 2) + BE(0, 2);
    return Atom("mp4a", p + Esds(config, 128000));
}

struct Tables {
    std::string stts = Atom("stts", Full() + BE(1, 4) + BE(10, 4) + BE(1024, 4));
    std::string stsz;
    std::string stsc = Atom("stsc", Full() + BE(1, 4) + BE(1, 4) + BE(10, 4) + BE(1, 4));
    std::string stco;
};

std::string Ilst(std::string_view items) { return Atom("ilst", items); }
// The value starts 16 bytes into the atom, after the header, the kind and four zero bytes. Kind 1
// is text; the tests pass 0 for number pairs, 21 for an integer and 14 for a PNG picture.
std::string Data(std::string_view value, std::uint32_t kind = 1)
{
    return Atom("data", BE(kind, 4) + BE(0, 4) + std::string(value));
}
// The version word comes before the children here, so they start 12 bytes into the atom and not 8
// as in udta.
std::string Meta(std::string_view ilst, bool hdlrFirst = true)
{
    std::string hdlr = Atom("hdlr", Full() + BE(0, 4) + "mdirappl" + std::string(9, '\0'));
    return Atom("meta", Full() + (hdlrFirst ? hdlr : "") + std::string(ilst));
}

// moov with one audio track of 10 samples of 7 bytes in one chunk at `mdatPayload`.
std::string BuildFile(std::string_view tags = {}, std::string_view mdhd = {})
{
    std::string samples;
    for (int i = 0; i < 10; ++i)
        samples += std::string(7, char('a' + i));
    std::string ftyp = Atom("ftyp", "M4A " + BE(0, 4) + "M4A mp42isom");
    // A common size of 0 means that a table of separate sizes follows, here ten entries of 7.
    std::string stszBody = Full() + BE(0, 4) + BE(10, 4);
    for (int i = 0; i < 10; ++i)
        stszBody += BE(7, 4);
    // The default is version 0 with 32-bit fields; its duration, 10240, is 10 samples of 1024
    // ticks. A caller's mdhd replaces the whole atom, header included.
    std::string mdhdAtom = mdhd.empty()
        ? Atom("mdhd", Full() + BE(0, 4) + BE(0, 4) + BE(44100, 4) + BE(10240, 4) + BE(0, 4))
        : std::string(mdhd);
    auto build = [&](std::uint64_t mdatOffset) {
        std::string stbl = Atom("stbl", Atom("stsd", Full() + BE(1, 4) + Mp4a("\x12\x10")) +
                                            Atom("stts", Full() + BE(1, 4) + BE(10, 4) + BE(1024, 4)) +
                                            Atom("stsz", stszBody) +
                                            Atom("stsc", Full() + BE(1, 4) + BE(1, 4) + BE(10, 4) + BE(1, 4)) +
                                            Atom("stco", Full() + BE(1, 4) + BE(mdatOffset, 4)));
        std::string trak = Atom("trak", Atom("tkhd", Full() + std::string(80, '\0')) +
                                            Atom("mdia", mdhdAtom + Atom("minf", Atom("smhd", Full() + BE(0, 4)) + stbl)));
        std::string udta = tags.empty() ? std::string() : Atom("udta", Meta(tags));
        // 10240 / 44100 s is 232 ms, written in the movie's own time scale of 1000, which is
        // separate from the track's 44100.
        std::string mvhd = Atom("mvhd", Full() + BE(0, 8) + BE(1000, 4) + BE(232, 4) + std::string(80, '\0'));
        return ftyp + Atom("moov", mvhd + trak + udta);
    };
    // The chunk offset depends on the size of the very header that holds it. The first pass
    // measures with 0; the second writes the true offset, 8 bytes further on to step over the mdat
    // header. This works because the offset has a fixed width, so both passes give the same
    // length.
    std::string head = build(0);
    head = build(head.size() + 8);
    return head + Atom("mdat", samples);
}

// The file under the parser: its bytes, the current position and a count of read calls.
struct Memory {
    std::string bytes;
    std::uint64_t pos = 0;
    std::uint64_t reads = 0;
    bool seeksPastEndFail = false; // as a file read whole into memory
};
// Past this many reads the memory reads as ended, so that a walk that
// would go round for ever ends and shows as a count.
constexpr std::uint64_t kReadLimit = 100000;
std::uint32_t MemRead(void *user, void *buffer, std::uint32_t length)
{
    auto *m = static_cast<Memory *>(user);
    // Counted before the end check, so calls that return nothing count too, and a walk stuck at
    // the end of the file still shows.
    ++m->reads;
    // The position may lie past the end after a seek. Returning here also keeps the subtraction
    // below from wrapping round.
    if (m->pos >= m->bytes.size() || m->reads > kReadLimit)
        return 0;
    std::uint32_t n = std::uint32_t(std::min<std::uint64_t>(length, m->bytes.size() - m->pos));
    std::memcpy(buffer, m->bytes.data() + m->pos, n);
    m->pos += n;
    return n;
}
bool MemSeek(void *user, std::uint64_t position)
{
    auto *m = static_cast<Memory *>(user);
    // The end itself is a valid position. Without the flag a seek far past it succeeds, as in an
    // ordinary file, and the next read gives 0.
    if (m->seeksPastEndFail && position > m->bytes.size())
        return false;
    m->pos = position;
    return true;
}
// The callbacks keep the address of m, and samples are read through it after the open, so m must
// outlive the opened file and stay where it is.
Mp4Callbacks CallbacksFor(Memory &m) { return Mp4Callbacks{MemRead, MemSeek, &m}; }

// The marker tells a tag that is absent from one that is present but empty.
std::string TagOf(const Mp4File &f, std::string_view name)
{
    std::string v;
    return Mp4GetTag(f, name, v) ? v : std::string("<none>");
}

} // namespace

TEST(Mp4Parser, FullOpenYieldsAudioTrackWithTablesAndSamples)
{
    Memory m{BuildFile()};
    auto file = Mp4OpenRead(CallbacksFor(m));
    ASSERT_TRUE(file);
    ASSERT_EQ(Mp4TrackCount(*file), 1);
    const Mp4Track &t = file->tracks[0];
    EXPECT_EQ(t.type, Mp4TrackType::Audio);
    EXPECT_EQ(t.channels, 2);
    EXPECT_EQ(t.sampleRate, 44100);
    EXPECT_EQ(t.audioType, 0x40);
    EXPECT_EQ(Mp4AvgBitrate(*file, 0), 128000u);
    EXPECT_EQ(Mp4TimeScale(*file, 0), 44100u);
    EXPECT_EQ(Mp4TrackDuration(*file, 0), 10240u);
    EXPECT_EQ(Mp4SampleCount(*file, 0), 10);
    std::vector<std::uint8_t> config;
    ASSERT_TRUE(Mp4GetDecoderConfig(*file, 0, config));
    EXPECT_EQ(config, (std::vector<std::uint8_t>{0x12, 0x10}));
    EXPECT_FALSE(Mp4GetDecoderConfig(*file, 1, config));
    EXPECT_TRUE(file->moovFound);
    // From mvhd, not from the track's mdhd, which says 44100.
    EXPECT_EQ(file->timeScale, 1000);

    std::vector<std::uint8_t> data;
    // Sample s is seven copies of one letter, so an offset wrong by even one byte mixes two
    // letters: sample 3 is "ddddddd", 21 bytes into the chunk.
    for (std::uint32_t s = 0; s < 10; ++s) {
        ASSERT_EQ(Mp4ReadSample(*file, 0, s, data), 7u) << s;
        EXPECT_EQ(data, std::vector<std::uint8_t>(7, std::uint8_t('a' + s)));
    }
    EXPECT_EQ(Mp4ReadSample(*file, 0, 10, data), 0u); // past the table
}

TEST(Mp4Parser, MetaOnlySkipsSampleTables)
{
    Memory m{BuildFile()};
    auto file = Mp4OpenReadMetaOnly(CallbacksFor(m));
    ASSERT_TRUE(file);
    ASSERT_EQ(Mp4TrackCount(*file), 1);
    const Mp4Track &t = file->tracks[0];
    EXPECT_EQ(t.type, Mp4TrackType::Audio);
    // The decoder config sits in stsd, inside the same stbl as the tables, so that atom has to be
    // entered even though the tables are left out.
    EXPECT_FALSE(t.decoderConfig.empty());
    EXPECT_TRUE(t.sttsCounts.empty());
    EXPECT_TRUE(t.sampleSizes.empty());
    EXPECT_TRUE(t.chunkOffsets.empty());
    EXPECT_TRUE(t.stscFirstChunk.empty());
    EXPECT_EQ(Mp4TimeScale(*file, 0), 44100u);
}

TEST(Mp4Parser, VersionOneMdhdReadsSixtyFourBitFields)
{
    // Version 1 widens both times and the duration to 64 bits. The duration, 2^32, is the smallest
    // that no 32-bit field can hold.
    std::string mdhd = Atom("mdhd", Full(0x01000000) + BE(0, 8) + BE(0, 8) + BE(48000, 4) +
                                        BE(0x100000000ull, 8) + BE(0, 4));
    Memory m{BuildFile({}, mdhd)};
    auto file = Mp4OpenRead(CallbacksFor(m));
    ASSERT_TRUE(file);
    EXPECT_EQ(Mp4TimeScale(*file, 0), 48000u);
    EXPECT_EQ(Mp4TrackDuration(*file, 0), 0x100000000ull);
    EXPECT_EQ(Mp4SampleCount(*file, 0), 10); // the walk went on after it
}

TEST(Mp4Parser, TagTable)
{
    // One item for each way a value is stored: text, number pairs, a genre number, an integer,
    // binary data, a free-form item with its own name and an atom type the parser does not know.
    std::string items =
        Atom(C("nam"), Data("Title")) + Atom(C("ART"), Data("Artist")) + Atom("aART", Data("Band")) +
        Atom("trkn", Data(BE(0, 2) + BE(3, 2) + BE(12, 2) + BE(0, 2), 0)) +
        Atom("disk", Data(BE(0, 2) + BE(1, 2) + BE(0, 2), 0)) + Atom("gnre", Data(BE(18, 2), 0)) +
        Atom("tmpo", Data(BE(120, 2), 21)) + Atom("covr", Data(std::string("\x89PNG\0\x01", 6), 14)) +
        Atom("----", Atom("mean", Full() + "com.apple.iTunes") + Atom("name", Full() + "iTunSMPB") +
                         Data(" 00000000 00000840 000001CA 0000000000000000")) +
        Atom("zzzz", Data("odd"));
    Memory m{BuildFile(Ilst(items))};
    auto file = Mp4OpenRead(CallbacksFor(m));
    ASSERT_TRUE(file);
    EXPECT_EQ(TagOf(*file, "title"), "Title");
    // Looked up in capitals, so names match without regard to case.
    EXPECT_EQ(TagOf(*file, "ARTIST"), "Artist");
    EXPECT_EQ(TagOf(*file, "album_artist"), "Band");
    EXPECT_EQ(TagOf(*file, "track"), "3");
    EXPECT_EQ(TagOf(*file, "totaltracks"), "12");
    EXPECT_EQ(TagOf(*file, "disc"), "1");
    // The disk item holds 1 and a total of 0, and a total of 0 gives no tag.
    EXPECT_EQ(TagOf(*file, "totaldiscs"), "<none>");
    // Genre numbers count from 1, so 18 is the eighteenth name.
    EXPECT_EQ(TagOf(*file, "genre"), "Rock");
    // Padded with zeros to five digits.
    EXPECT_EQ(TagOf(*file, "tempo"), "00120 BPM");
    // There is a zero byte inside the picture; the length of 6 keeps both the input and the
    // expected value whole.
    EXPECT_EQ(TagOf(*file, "cover"), std::string("\x89PNG\0\x01", 6));
    // The key comes from the item's name child, not from its mean child.
    EXPECT_EQ(TagOf(*file, "itunsmpb"), " 00000000 00000840 000001CA 0000000000000000");
    EXPECT_EQ(TagOf(*file, "unknown"), "odd");
    EXPECT_EQ(Mp4TrackCount(*file), 1);
}

TEST(Mp4Parser, GenreOutOfRangeGivesNoTag)
{
    // The numbers just outside the valid range, 1 to 148.
    for (unsigned g : {0u, 149u}) {
        Memory m{BuildFile(Ilst(Atom("gnre", Data(BE(g, 2), 0))))};
        auto file = Mp4OpenRead(CallbacksFor(m));
        ASSERT_TRUE(file);
        EXPECT_EQ(TagOf(*file, "genre"), "<none>") << g;
    }
    EXPECT_EQ(Mp4GenreName(1), "Blues");
    EXPECT_EQ(Mp4GenreName(137), "Christian Gangsta");
    EXPECT_EQ(Mp4GenreName(141), "Contemporary C");
    EXPECT_EQ(Mp4GenreName(148), "SynthPop");
}

TEST(Mp4Parser, WalkContinuesPastOddChildren)
{
    // A trkn with a second child after its data, a meta without hdlr, and a
    // 64-bit-size leaf: the tags after them are still read.
    std::string items = Atom("trkn", Data(BE(0, 2) + BE(5, 2) + BE(0, 2) + BE(0, 2), 0) + Atom("xtra", "12345")) +
                        Atom(C("alb"), Data("Album"));
    // The leaf's size is 7 + 16 = 23. A walk that took its header for 8 bytes would miss the start
    // of the ilst behind it.
    std::string withBigLeaf = Atom64("free", "padding") + Ilst(items);
    Memory m{BuildFile(withBigLeaf)};
    auto file = Mp4OpenRead(CallbacksFor(m));
    ASSERT_TRUE(file);
    EXPECT_EQ(TagOf(*file, "track"), "5");
    EXPECT_EQ(TagOf(*file, "album"), "Album");
}

TEST(Mp4Parser, SamplePositionOverThreeStscEntries)
{
    Mp4Track t;
    // chunks 1-2: 3 samples each; chunk 3: 2 samples; chunks 4..: 4 samples
    t.stscFirstChunk = {1, 3, 4};
    t.stscSamplesPerChunk = {3, 2, 4};
    t.stscDescription = {1, 1, 1};
    t.chunkOffsets = {100, 200, 300, 400, 500};
    // The sizes all differ, so each sum points to one place. Samples count from 0 but chunks from
    // 1: samples 3 to 5 lie in chunk 2, and sample 5 starts at 200 + 4 + 5 = 209.
    t.sampleSizes = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    struct Row {
        std::uint32_t sample;
        std::uint64_t offset;
    };
    for (Row r : {Row{0, 100}, Row{2, 103}, Row{3, 200}, Row{5, 209}, Row{6, 300}, Row{7, 307},
                  Row{8, 400}, Row{11, 400 + 9 + 10 + 11}, Row{12, 500}, Row{15, 500 + 13 + 14 + 15}, Row{16, 500},
                  // past the chunk offsets: the last offset serves
                  Row{20, 500}})
        EXPECT_EQ(Mp4SampleOffset(t, r.sample), r.offset) << r.sample;
    EXPECT_EQ(Mp4SampleBytes(t, 3), 4u);
    EXPECT_EQ(Mp4SampleBytes(t, 16), 0u);
    Mp4Track none;
    // With no tables at all the offset falls back to 8.
    EXPECT_EQ(Mp4SampleOffset(none, 0), 8u);
}

TEST(Mp4Parser, HostileInputNeitherCrashesNorOverallocates)
{
    std::string good = BuildFile(Ilst(Atom(C("nam"), Data("T"))));
    std::string nested;
    for (int i = 0; i < 2000; ++i)
        nested = Atom("moov", nested); // deeper than any stack should go
    // The tables claim up to 2^32 - 1 entries and hold none, so memory must be set aside by what
    // the file can hold and not by the count.
    std::string hugeTable = Atom("moov", Atom("trak", Atom("mdia", Atom("minf", Atom("stbl",
        Atom("stsz", Full() + BE(0, 4) + BE(0xFFFFFFF0u, 4)) + Atom("stts", Full() + BE(0x7FFFFFFF, 4)) +
        Atom("stco", Full() + BE(0xFFFFFFFFu, 4)) + Atom("stsc", Full() + BE(0x40000000, 4)))))));
    // Children that end before their fixed fields do: one claims a byte that is not there, one has
    // no text, and one has 7 bytes where kind and zeros alone need 8.
    std::string shortChildren = Atom("moov", Atom("udta", Atom("meta", Full() + Ilst(
        Atom(C("nam"), BE(9, 4) + "data") + Atom(C("ART"), BE(12, 4) + "name" + BE(0, 4)) +
        Atom(C("alb"), BE(15, 4) + "data" + BE(1, 4) + "abc")))));
    // A size of 3 is less than the header itself; stepping by it would land inside the same atom.
    std::string sizeBelowHeader = BE(3, 4) + "moov" + good;
    std::string hugeValue = Atom("moov", Atom("udta", Atom("meta", Full() + Ilst(Atom(C("nam"),
        BE(0xFFFFFF00u, 4) + "data" + BE(1, 4) + BE(0, 4) + "x")))));
    // The 28 zeros fill the fixed part of the sample entry. In the descriptor lengths a set high
    // bit means that another byte follows, so FF FF FF 7F claims 2^28 - 1 bytes where two are
    // present.
    std::string hugeEsds = Atom("moov", Atom("trak", Atom("stsd", Full() + BE(1, 4) +
        BE(0x7FFFFFFF, 4) + "mp4a" + std::string(28, '\0') + BE(0x7FFFFFF0, 4) + "esds" + Full() +
        "\x03\x80\x80\x80\x7F" + BE(0, 3) + "\x04\x20\x40" + std::string(12, '\0') + "\x05\xFF\xFF\xFF\x7F" + "xy")));

    std::vector<std::string> inputs = {std::string(), std::string("\0\0\0", 3), nested, hugeTable,
                                       shortChildren, sizeBelowHeader, hugeValue, hugeEsds};
    // The good file cut off every 7 bytes, so that the end falls inside headers, tables and values
    // alike.
    for (std::size_t cut = 1; cut < good.size(); cut += 7)
        inputs.push_back(good.substr(0, cut));
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        Memory m{inputs[i]};
        auto full = Mp4OpenRead(CallbacksFor(m));
        // Even empty input gives a file object; damage shows as missing tracks or tags, not as a
        // failed open.
        ASSERT_TRUE(full) << i;
        for (const Mp4Track &t : full->tracks) {
            // A size takes 4 bytes in the file and an stts entry 8, so no table may hold more
            // entries than the input has room for.
            EXPECT_LE(t.sampleSizes.size() * 4, inputs[i].size()) << i;
            EXPECT_LE(t.sttsCounts.size() * 8, inputs[i].size()) << i;
            EXPECT_LE(t.decoderConfig.size(), inputs[i].size()) << i;
        }
        for (const Mp4Tag &t : full->tags)
            EXPECT_LE(t.value.size(), inputs[i].size()) << i;
        std::vector<std::uint8_t> data;
        // Runs past the ten samples and also where no track 0 exists; all that matters is that the
        // calls return.
        for (int s = 0; s < 12; ++s)
            (void)Mp4ReadSample(*full, 0, std::uint32_t(s), data);
        Memory m2{inputs[i]};
        EXPECT_TRUE(Mp4OpenReadMetaOnly(CallbacksFor(m2))) << i;
    }
}

// Sizes that claim more than the parent holds, or wrap the 64-bit position
// back to the atom itself: the walk takes what lies inside the parent, ends
// that level and reads the file once, not for ever.
TEST(Mp4Parser, SizesPastTheParentEndTheirLevel)
{
    const std::string good = BuildFile(Ilst(Atom(C("nam"), Data("T"))));
    // The header at the atom of `type`, rewritten as `header` (same length
    // or a 64-bit header in place of a leaf's version word).
    const auto patched = [&](std::string_view type, std::string_view header) {
        std::string bytes = good;
        const std::size_t at = bytes.find(type);
        EXPECT_NE(at, std::string::npos) << type;
        // The size field lies 4 bytes before the type. The new header overwrites as many bytes as
        // it has, so a 16-byte one also covers the first 8 of the payload, and the file keeps its
        // length and its offsets.
        bytes.replace(at - 4, header.size(), header);
        return bytes;
    };
    // 2^64 - 8: start + size lands 8 bytes before the atom.
    const std::string backEight = BE(0xFFFFFFFFFFFFFFF8ull, 8);
    struct Case {
        const char *what;
        std::string bytes;
        bool trackKept; // the audio track lies before the damage
    };
    const Case cases[] = {
        {"minf of size -1", patched("minf", BE(0xFFFFFFFFu, 4) + "minf"), true},
        {"smhd of a 64-bit size that wraps", patched("smhd", BE(1, 4) + "dinf" + backEight), false},
        {"stbl of 2^32 - 1 bytes", patched("stbl", BE(0xFFFFFFFFu, 4) + "stbl"), true},
        // smhd (16 bytes) comes before it: the end wraps round to smhd.
        {"stbl of a 64-bit size leading back to its sibling",
         patched("stbl", BE(1, 4) + "stbl" + BE(0xFFFFFFFFFFFFFFF0ull, 8)), false},
        {"mp4a of a wrapping size", patched("mp4a", BE(1, 4) + "mp4a" + backEight), false},
        {"meta child of a wrapping size", patched("hdlr", BE(1, 4) + "hdlr" + backEight), true},
        {"tag atom of a wrapping size", patched("\xA9nam", BE(1, 4) + "\xA9nam" + backEight), true},
        {"data of a wrapping size", patched("data", BE(1, 4) + "data" + backEight), true},
        {"moov of a wrapping size", patched("moov", BE(1, 4) + "moov" + backEight), false},
        {"top-level atom of 2^64 - 1", good + BE(1, 4) + "free" + BE(~0ull, 8), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Four runs: odd modes open for metadata only, and modes 2 and 3 make seeks past the end
        // fail, so the walk must stop with either kind of file.
        for (const int mode : {0, 1, 2, 3}) {
            const bool metaOnly = mode % 2 == 1;
            Memory m{c.bytes};
            m.seeksPastEndFail = mode >= 2;
            auto file = metaOnly ? Mp4OpenReadMetaOnly(CallbacksFor(m)) : Mp4OpenRead(CallbacksFor(m));
            ASSERT_TRUE(file);
            // Far below kReadLimit, so a walk that goes round fails here even though the limit
            // ends it.
            EXPECT_LT(m.reads, 1000u) << "mode " << mode;
            // A metadata-only open loads no sample sizes, so the count is checked after a full
            // open only.
            if (c.trackKept && !metaOnly) {
                ASSERT_EQ(Mp4TrackCount(*file), 1);
                EXPECT_EQ(Mp4SampleCount(*file, 0), 10);
            }
            std::vector<std::uint8_t> data;
            for (int s = 0; s < 12; ++s)
                (void)Mp4ReadSample(*file, 0, std::uint32_t(s), data);
        }
    }
}
