/*
 * Runs the FLAC decoder and the Vorbis comment reader against files from the fixture script, files
 * encoded here with libFLAC and byte strings built by hand. A decoding test opens a file or
 * stream, pulls samples through DecodeAll, closes the decoder and compares with a raw reference.
 * The decoder calls pass no handle of their own beyond the TrackInfo, and each successful open is
 * paired with CloseFlac before the next one. Tag tests fill a TrackTags and clear it after use.
 */
#include "player/decoders/FlacSupport.h"
#include "player/decoders/VorbisComments.h"
#include "player/decoders/DecoderHelpers.h"
#include "player/core/StreamSupport.h"

#include "decoders/DecoderFixtures.h"
#include "support/TestStreams.h"
#include "support/TestSupport.h"

#include <FLAC/stream_encoder.h>
#include <gtest/gtest.h>

#include <cmath>

using namespace decodertest;

namespace {

// Opens, drains and closes in one go. The stream is closed here only if the open failed; after a
// successful open CloseFlac is the only cleanup. An empty result can therefore mean a failed open,
// which is why opened is reported separately.
std::vector<std::int16_t> DecodeFlacStream(StreamHandle *stream, TrackInfo &info, bool &opened)
{
    opened = FlacOpenStream(info, stream);
    if (!opened) {
        StreamClose(stream);
        return {};
    }
    // The decoder delivers at most two channels, so a six-channel file still yields interleaved
    // pairs, and DecodeAll must count frames by two and not by info.channels.
    auto pcm = DecodeAll([&](std::int16_t *out, std::uint32_t n) { return DecodeFlac(info, out, n); },
                         std::min<unsigned>(info.channels, 2));
    CloseFlac();
    return pcm;
}

// A FLAC file of one channel at the given depth, written by libFLAC.
std::string EncodeDepth(const std::string &path, unsigned bps, const std::vector<FLAC__int32> &samples)
{
    FLAC__StreamEncoder *e = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(e, 1);
    FLAC__stream_encoder_set_bits_per_sample(e, bps);
    FLAC__stream_encoder_set_sample_rate(e, 44100);
    FLAC__stream_encoder_set_total_samples_estimate(e, samples.size());
    // The checks are EXPECT and not ASSERT because a fatal gtest assertion needs a function that
    // returns void. After a failure the path is still returned and the caller's open reports the
    // problem.
    EXPECT_EQ(FLAC__stream_encoder_init_file(e, path.c_str(), nullptr, nullptr), FLAC__STREAM_ENCODER_INIT_STATUS_OK);
    EXPECT_TRUE(FLAC__stream_encoder_process_interleaved(e, samples.data(), unsigned(samples.size())));
    // Finishing flushes the last block and completes the stream header, so it has to come before
    // the encoder is deleted.
    FLAC__stream_encoder_finish(e);
    FLAC__stream_encoder_delete(e);
    return path;
}

} // namespace

TEST(FlacSupport, DecodesBitExactAgainstFlacInEveryWay)
{
    ASSERT_FALSE(FixtureDir().empty());
    struct Row {
        const char *name;
        unsigned channels;
    };
    for (Row r : {Row{"stereo", 2}, Row{"mono", 1}, Row{"six", 6}}) {
        auto bytes = ReadBytes(Fixture(std::string(r.name) + ".flac"));
        // The raw reference holds all channels of the file. It is cut to the first two, since that
        // is what the decoder delivers for more.
        auto ref = FirstChannels(ReadRaw16(Fixture(std::string(r.name) + ".flac.raw")), r.channels,
                                 std::min(r.channels, 2u));
        for (int way = 0; way < 2; ++way) {
            TrackInfo info;
            bool opened;
            // The second way feeds the same bytes through a stream made for short reads, so a
            // decoder that takes one read for a full buffer would produce different samples.
            StreamHandle *s = way == 0 ? StreamOpenMemory(bytes) : testsupport::OpenShortReadStream(bytes, 3);
            auto pcm = DecodeFlacStream(s, info, opened);
            ASSERT_TRUE(opened) << r.name << way;
            EXPECT_EQ(info.channels, r.channels);
            // Mode 3 stands for a single channel, as in an MPEG header; the stereo and the
            // six-channel file both report 0. The channel count stays that of the file, 6,
            // although two are delivered.
            EXPECT_EQ(info.mode, r.channels == 1 ? 3 : 0);
            EXPECT_EQ(pcm, ref) << r.name << " way " << way;
        }
    }
}

TEST(FlacSupport, FailingReadsAndSeeksEndCleanly)
{
    auto bytes = ReadBytes(Fixture("mono.flac"));
    auto ref = ReadRaw16(Fixture("mono.flac.raw"));
    // Moves the point of failure from 1 to 40. With n of 1 or 2 the open itself must fail; beyond
    // that either outcome is accepted, as long as the samples that came are a correct beginning of
    // the reference.
    for (int n = 1; n <= 40; ++n) {
        TrackInfo info;
        bool opened;
        auto pcm = DecodeFlacStream(testsupport::OpenFailingStream(bytes, n), info, opened);
        if (n <= 2) {
            EXPECT_FALSE(opened) << n;
        }
        // Has to stop the test: std::equal reads as many reference samples as pcm holds and would
        // run past the end of ref if pcm were longer.
        ASSERT_LE(pcm.size(), ref.size()) << n;
        EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), ref.begin())) << n; // what came is right
    }
}

TEST(FlacSupport, TrackInfoFromFile)
{
    TrackInfo info;
    ASSERT_TRUE(OpenFlac(info, Fixture("ten.flac").c_str(), 1000));
    // Length is in milliseconds here, while the tag length further down is in seconds.
    EXPECT_EQ(info.length.load(), 10000u);
    EXPECT_EQ(info.rate, 44100u);
    // The rate of the decoded samples, not of the compressed file: 44100 * 16 * 2 = 1411200 bits
    // per second, cut to 1411 kbit.
    EXPECT_EQ(info.bitrate.load(), 1411);
    EXPECT_EQ(info.version, 2);
    EXPECT_EQ(info.seekable, 1);
    // Also counted in decoded bytes: 441000 frames * 2 channels * 2 bytes = 1764000.
    EXPECT_EQ(info.size, 441000u / 8 * 16 * 2);
    std::vector<std::int16_t> out(2 * 5000);
    EXPECT_EQ(DecodeFlac(info, out.data(), 5000), 5000u);
    // Seek to 4 s: the next samples are the reference's from there.
    SeekFlac(info, 4);
    ASSERT_EQ(DecodeFlac(info, out.data(), 1000), 1000u);
    auto ref = ReadRaw16(Fixture("ten.flac.raw"));
    // 1000 frames are 2000 interleaved samples, and second 4 begins at sample 4 * 44100 * 2 =
    // 352800.
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 2000, ref.begin() + 4 * 44100 * 2));
    // The end: fewer than wanted.
    SeekFlac(info, 9);
    // SeekFlac takes an absolute position in seconds. From 9 s one second is left, 44100 frames,
    // so the loop ends on a block that comes back short.
    EXPECT_EQ(DecodeAll([&](std::int16_t *o, std::uint32_t n) { return DecodeFlac(info, o, n); }, 2).size(),
              44100u * 2);
    CloseFlac();

    TrackTags tags{};
    ASSERT_TRUE(FlacInfo(Fixture("ten.flac").c_str(), {}, tags, false));
    EXPECT_EQ(tags.length, 10u);
    // Neither a URL nor an Ogg file is opened. The decoder was closed before, and a refused open
    // needs no CloseFlac.
    EXPECT_FALSE(OpenFlac(info, "http://example.com/a.flac", 0));
    EXPECT_FALSE(OpenFlac(info, Fixture("stereo.ogg").c_str(), 0));
    ClearTrackTags(tags);
}

TEST(FlacSupport, Id3v2BeforeFlacOpens)
{
    auto flac = ReadBytes(Fixture("mono.flac"));
    // The tag header has ten bytes and the last four give the body size, here 20, so the resize to
    // 30 completes the tag with an empty body.
    std::vector<std::uint8_t> tagged = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 20};
    tagged.resize(30, 0);
    std::vector<std::uint8_t> good = tagged, bad = tagged;
    good.insert(good.end(), flac.begin(), flac.end());
    bad.insert(bad.end(), {'O', 'g', 'g', 'S'});
    // Only the marker is exchanged. All bytes after it are those of the good file, so the refusal
    // can come from nothing else.
    bad.insert(bad.end(), flac.begin() + 4, flac.end());
    TrackInfo info;
    bool opened;
    auto pcm = DecodeFlacStream(StreamOpenMemory(good), info, opened);
    EXPECT_TRUE(opened);
    EXPECT_EQ(pcm, ReadRaw16(Fixture("mono.flac.raw")));
    (void)DecodeFlacStream(StreamOpenMemory(bad), info, opened);
    EXPECT_FALSE(opened);
}

// The scan's information operation looks for the stream's marker only where
// a stream begins: at the start or after one ID3v2 tag. A file of anything
// else is not searched through (a file of gigabytes would hold the scan for
// as long as it takes to read), even when a stream follows somewhere.
TEST(FlacSupport, InfoLooksForTheMarkerOnlyWhereAStreamBegins)
{
    testsupport::TempDir dir;
    const std::string flac = testsupport::ReadFile(Fixture("ten.flac"));
    // The length 10 must be passed, because the literal contains zero bytes and would otherwise
    // end after the version byte.
    const std::string tag = std::string("ID3\x03\0\0\0\0\0\x14", 10) + std::string(20, '\0');
    const struct {
        const char *what;
        std::string bytes;
        bool scanned;
    } cases[] = {
        {"plain", flac, true},
        {"after an ID3v2 tag", tag + flac, true},
        {"after a megabyte of zeros", std::string(1 << 20, '\0') + flac, false},
        {"after other bytes", std::string(4096, 'x') + flac, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / "scan.flac";
        testsupport::WriteFile(path, c.bytes);
        TrackTags tags{};
        EXPECT_EQ(FlacInfo(path.c_str(), {}, tags, false), c.scanned);
        if (c.scanned) {
            EXPECT_EQ(tags.length, 10u);
        }
        ClearTrackTags(tags);
    }
}

TEST(FlacSupport, EveryDepthPlaysAtTheRightLevel)
{
    testsupport::TempDir dir;
    for (unsigned bps : {8u, 12u, 16u, 20u, 24u, 32u}) {
        // A half-scale sine at the stream's own depth.
        std::vector<FLAC__int32> samples(4410);
        // Full scale at a depth is 2^(bps-1), so half of it is 2^(bps-2): 64 for 8 bits, 16384 for
        // 16 and 4194304 for 24. At 32 bits it is 2^30, which still fits the sample type.
        const double half = std::ldexp(1.0, int(bps) - 2);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = FLAC__int32(std::lround(half * std::sin(double(i) * 0.0627)));
        std::string path = EncodeDepth(dir / ("d" + std::to_string(bps) + ".flac"), bps, samples);
        TrackInfo info;
        ASSERT_TRUE(OpenFlac(info, path.c_str(), 0)) << bps;
        auto pcm = DecodeAll([&](std::int16_t *o, std::uint32_t n) { return DecodeFlac(info, o, n); }, 1);
        CloseFlac();
        ASSERT_EQ(pcm.size(), samples.size()) << bps;
        int peak = 0;
        for (std::size_t i = 0; i < pcm.size(); ++i) {
            // The expected value comes from the same scaling function, so this proves that no
            // sample is lost or altered. The peak below checks the level without relying on it.
            EXPECT_EQ(pcm[i], FlacScaleSample(samples[i], bps)) << bps << " at " << i;
            peak = std::max(peak, std::abs(int(pcm[i])));
        }
        EXPECT_NEAR(peak, 16384, 300) << bps; // half scale in 16 bits
    }
    EXPECT_EQ(FlacScaleSample(-8388608, 24), -32768);
    // Shallow samples are shifted up without filling the low bits: 127 * 256 = 32512 and 2047 * 16
    // = 32752, so the loudest positive value stays below 32767.
    EXPECT_EQ(FlacScaleSample(127, 8), 32512);
    EXPECT_EQ(FlacScaleSample(2047, 12), 32752);
}

TEST(FlacSupport, TagsAndCover)
{
    TrackTags tags{};
    ASSERT_TRUE(ReadFlacTags(Fixture("stereo.flac").c_str(), tags));
    EXPECT_EQ(TagText(tags, TagField::Artist), "Tone");
    EXPECT_EQ(TagText(tags, TagField::Title), "Two Tones"); // key written in lower case
    EXPECT_EQ(TagText(tags, TagField::Performer), "Player");
    EXPECT_EQ(TagText(tags, TagField::Year), "2024");
    EXPECT_EQ(TagText(tags, TagField::Track), "7");
    ASSERT_NE(tags.cover, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(tags.cover), tags.coverSize), "PNGDATA-cover");
    ClearTrackTags(tags);
    // An untagged file may report success or failure; what must not happen is success together
    // with an artist.
    EXPECT_FALSE(ReadFlacTags(Fixture("mono.flac").c_str(), tags) && TagText(tags, TagField::Artist) != "");
    ClearTrackTags(tags);
}

TEST(VorbisComments, ConditionTable)
{
    struct Row {
        std::vector<const char *> comments;
        CommentKeys keys;
        TagField field;
        const char *expected;
    };
    // The rows fix the precedence. PERFORMER beats ALBUMARTIST in either order, a repeated ARTIST
    // takes the last value but a repeated icy-name the first, and COMMENT and TITLE outrank their
    // stream counterparts. Stream keys count only with the Ogg set. Keys ignore case but must
    // match in full, so ARTISTS is not ARTIST. The date is cut to its first four characters.
    std::vector<Row> rows = {
        {{"PERFORMER=P", "ALBUMARTIST=A"}, CommentKeys::Flac, TagField::Performer, "P"},
        {{"ALBUMARTIST=A", "PERFORMER=P"}, CommentKeys::Flac, TagField::Performer, "P"},
        {{"albumartist=A"}, CommentKeys::Flac, TagField::Performer, "A"},
        {{"TITLE=T", "StreamTitle=S"}, CommentKeys::Ogg, TagField::Title, "T"},
        {{"StreamTitle=S"}, CommentKeys::Ogg, TagField::Title, "S"},
        {{"StreamTitle=S"}, CommentKeys::Flac, TagField::Title, ""},
        {{"icy-name=Radio", "icy-name=Other"}, CommentKeys::Ogg, TagField::Comment, "Radio"},
        {{"COMMENT=C", "icy-name=Radio"}, CommentKeys::Ogg, TagField::Comment, "C"},
        {{"icy-genre=Jazz"}, CommentKeys::Ogg, TagField::Genre, "Jazz"},
        {{"DATE=2024-01-02"}, CommentKeys::Ogg, TagField::Year, "2024"},
        {{"ARTIST=One", "ARTIST=Two"}, CommentKeys::Flac, TagField::Artist, "Two"},
        {{"ARTISTS=x"}, CommentKeys::Flac, TagField::Artist, ""},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        TrackTags tags{};
        for (const char *c : rows[i].comments)
            ApplyVorbisComment(c, tags, rows[i].keys, true);
        EXPECT_EQ(TagText(tags, rows[i].field), rows[i].expected) << i;
        ClearTrackTags(tags);
    }
}

TEST(VorbisComments, Base64AndPictureBounds)
{
    struct Row {
        const char *text;
        bool ok;
        std::string bytes;
    };
    // A length that is no multiple of four is refused and leaves the output empty, which also
    // covers the trailing line break. Within a full group, unknown characters count as zero: T!F*
    // is read as 19, 0, 5, 0, which gives the bytes 4C 01 40.
    for (const Row &r : {Row{"TWFu", true, "Man"}, Row{"TWE=", true, "Ma"}, Row{"TQ==", true, "M"},
                         Row{"", true, ""}, Row{"TWF", false, ""}, Row{"TWFu\n", false, ""},
                         Row{"T!F*", true, "\x4c\x01\x40"}}) {
        std::vector<std::uint8_t> out;
        EXPECT_EQ(DecodeBase64(r.text, out), r.ok) << r.text;
        EXPECT_EQ(std::string(out.begin(), out.end()), r.bytes) << r.text;
    }
    auto be = [](std::vector<std::uint8_t> &b, std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            b.push_back(std::uint8_t(v >> s));
    };
    // Builds a picture block whose contents are fixed: three MIME characters, no description, 16
    // bytes of dimensions and four data bytes. Only the declared lengths vary, so any other than
    // 3, 0 and 4 contradict the bytes that follow.
    auto block = [&](std::uint32_t mimeLength, std::uint32_t descLength, std::uint32_t dataLength) {
        std::vector<std::uint8_t> b;
        be(b, 3);
        be(b, mimeLength);
        b.insert(b.end(), {'i', 'm', 'g'});
        be(b, descLength);
        for (int i = 0; i < 16; ++i)
            b.push_back(0);
        be(b, dataLength);
        b.insert(b.end(), {'D', 'A', 'T', 'A'});
        return b;
    };
    // A span owns nothing, so the block it was filled from must outlive its use.
    std::span<const std::uint8_t> data;
    auto good = block(3, 0, 4);
    ASSERT_TRUE(PictureBlockData(good, data));
    EXPECT_EQ(std::string(data.begin(), data.end()), "DATA");
    // A data length of 5 is one more than the block holds. The huge lengths would wrap in 32-bit
    // sums: 0xFFFFFFF0 + 15 + 16 comes out as 15, which looks like a valid offset.
    for (auto hostile : {block(0xFFFFFFFFu, 0, 4), block(3, 0xFFFFFFF0u, 4), block(3, 0, 5), block(3, 0, 0xFFFFFFFFu)})
        EXPECT_FALSE(PictureBlockData(hostile, data));
}
