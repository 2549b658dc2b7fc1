/*
 * Holds the Vorbis and Opus decoders to the raw 16-bit output of reference decoders, kept beside
 * the fixtures as .raw files. Small helpers choose the codec, so one test body can open, decode
 * and close either; Vorbis samples have to be equal, Opus ones close. Streams come whole from
 * memory or in short reads with the same result expected, or fail on the way, where a correct
 * beginning is asked for. Further tests cover chained files, seeking, unseekable streams, tags and
 * titles. Closing takes no stream argument, so the tests close one stream before they open the
 * next.
 */
#include "player/decoders/OggSupport.h"
#include "player/core/StreamSupport.h"

#include "decoders/DecoderFixtures.h"
#include "support/TestStreams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

using namespace decodertest;

namespace {

// vorbisfile is the reference decoder's own library: oggdec's output is met
// exactly. opusfile dithers its 16-bit output where opusdec --no-dither
// does not, so Opus is held to a small error against it.
constexpr int kVorbisTolerance = 0;
constexpr int kOpusMaxDiff = 48;
// 60 dB allows a squared error of a millionth of the reference's energy. The peak limit is there
// as well because a single bad sample hardly moves that sum.
constexpr double kOpusMinSnrDb = 60.0;

enum class Codec { Vorbis, Opus };

bool OpenOn(Codec codec, TrackInfo &info, StreamHandle *stream)
{
    return codec == Codec::Vorbis ? OpenVorbisFileStream(info, stream) : OpenOpusFileStream(info, stream);
}

std::uint32_t Decode(Codec codec, TrackInfo &info, std::int16_t *out, std::uint32_t frames)
{
    return codec == Codec::Vorbis ? DecodeVorbis(info, out, frames) : DecodeOpus(info, out, frames);
}

void Close(Codec codec)
{
    codec == Codec::Vorbis ? CloseVorbis() : CloseOpus();
}

// Opens a stream (closing it on failure, as the play task does) and
// decodes it whole.
std::vector<std::int16_t> DecodeStream(Codec codec, StreamHandle *stream, TrackInfo &info, bool &opened)
{
    opened = OpenOn(codec, info, stream);
    if (!opened) {
        StreamClose(stream);
        return {};
    }
    // Files of more than two channels come out as two, so the six-channel file has info.channels 6
    // but two samples a frame here.
    const unsigned used = std::min<unsigned>(info.channels, 2);
    auto pcm = DecodeAll([&](std::int16_t *o, std::uint32_t n) { return Decode(codec, info, o, n); }, used, 1000);
    Close(codec);
    return pcm;
}

double SnrDb(const std::vector<std::int16_t> &test, const std::vector<std::int16_t> &ref)
{
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < std::min(test.size(), ref.size()); ++i) {
        signal += double(ref[i]) * ref[i];
        noise += (double(test[i]) - ref[i]) * (double(test[i]) - ref[i]);
    }
    // Equal samples would divide by zero, so they count as 200 dB. With one sample, 1000 against a
    // test value of 1001, the energies are 1000000 and 1, which makes 60 dB.
    return noise == 0 ? 200.0 : 10 * std::log10(signal / noise);
}

// Mono made into stereo by the decoder: both channels carry the source.
std::vector<std::int16_t> Doubled(const std::vector<std::int16_t> &mono)
{
    std::vector<std::int16_t> out;
    for (std::int16_t s : mono)
        out.insert(out.end(), {s, s});
    return out;
}

struct OggCase {
    const char *file;
    Codec codec;
    unsigned sourceChannels;
};
// Later tests pick rows by index, 0 and 3 for the stereo files, 1 and 4 for the mono ones, so new
// rows belong at the end.
constexpr OggCase kCases[] = {
    {"stereo.ogg", Codec::Vorbis, 2},
    {"mono.ogg", Codec::Vorbis, 1},
    {"six.ogg", Codec::Vorbis, 6},
    {"stereo.opus", Codec::Opus, 2},
    {"mono.opus", Codec::Opus, 1},
};

std::vector<std::int16_t> Reference(const OggCase &f)
{
    auto raw = ReadRaw16(Fixture(std::string(f.file) + ".raw"));
    // Opus output has two channels whatever the source, so a mono dump is doubled. A Vorbis dump
    // keeps the source's channels and is cut to the first two: six values a frame become two, one
    // stays one.
    if (f.codec == Codec::Opus)
        return f.sourceChannels == 1 ? Doubled(raw) : raw;
    return FirstChannels(raw, f.sourceChannels, std::min(f.sourceChannels, 2u));
}

void ExpectMatches(const OggCase &f, const std::vector<std::int16_t> &pcm, const std::vector<std::int16_t> &ref,
                   const std::string &way)
{
    // An ASSERT leaves the function it stands in, so a wrong size skips the comparisons below but
    // the calling test goes on.
    ASSERT_EQ(pcm.size(), ref.size()) << f.file << " " << way;
    const int maxDiff = MaxDiff(pcm, ref);
    const double snr = SnrDb(pcm, ref);
    std::printf("%s %s samples=%zu max_diff=%d snr=%.1f dB\n", f.file, way.c_str(), pcm.size(), maxDiff, snr);
    if (f.codec == Codec::Vorbis) {
        EXPECT_LE(maxDiff, kVorbisTolerance) << f.file << " " << way;
    } else {
        EXPECT_LE(maxDiff, kOpusMaxDiff) << f.file << " " << way;
        EXPECT_GE(snr, kOpusMinSnrDb) << f.file << " " << way;
    }
}

} // namespace

TEST(OggSupport, DecodesLikeTheReferenceDecodersWholeAndInShortReads)
{
    ASSERT_FALSE(FixtureDir().empty());
    for (const OggCase &f : kCases) {
        auto bytes = ReadBytes(Fixture(f.file));
        auto ref = Reference(f);
        for (int way = 0; way < 2; ++way) {
            TrackInfo info;
            bool opened;
            StreamHandle *s = way == 0 ? StreamOpenMemory(bytes) : testsupport::OpenShortReadStream(bytes, 5);
            auto pcm = DecodeStream(f.codec, s, info, opened);
            ASSERT_TRUE(opened) << f.file;
            EXPECT_EQ(info.mode, f.sourceChannels == 1 ? 3 : 0) << f.file;
            EXPECT_EQ(info.version, 2);
            EXPECT_EQ(info.seekable, 1);
            EXPECT_EQ(info.length.load(), 2000u) << f.file;
            if (f.codec == Codec::Opus) {
                EXPECT_EQ(info.rate, 48000u);
                EXPECT_EQ(info.channels, 2); // mono plays as stereo, at the right speed
                // Bytes of 16-bit audio for two seconds, counted with the source's channels: 96000
                // / 8 * 2 * 16 = 384000 for stereo, 192000 for mono although that plays as stereo.
                EXPECT_EQ(info.size, 96000u / 8 * f.sourceChannels * 16);
            } else {
                EXPECT_EQ(info.rate, 44100u);
                EXPECT_EQ(info.channels, f.sourceChannels);
                EXPECT_EQ(info.size, 88200u / 8 * f.sourceChannels * 16);
            }
            ExpectMatches(f, pcm, ref, way == 0 ? "whole" : "short-reads");
        }
    }
}

TEST(OggSupport, FailingReadsEndCleanlyWithWhatCameRight)
{
    for (const OggCase &f : {kCases[1], kCases[4]}) {
        auto bytes = ReadBytes(Fixture(f.file));
        auto ref = Reference(f);
        for (int n = 1; n <= 30; ++n) {
            TrackInfo info;
            bool opened;
            auto pcm = DecodeStream(f.codec, testsupport::OpenFailingStream(bytes, n), info, opened);
            // With n at 1 the open has to fail. For larger n either outcome passes, since a
            // refused open gives no samples and that is a valid beginning of the reference.
            if (n == 1) {
                EXPECT_FALSE(opened) << f.file;
            }
            // Has to stop the test, because the next line takes that many values from ref and
            // would run past its end.
            ASSERT_LE(pcm.size(), ref.size()) << f.file << " " << n;
            std::vector<std::int16_t> head(ref.begin(), ref.begin() + std::ptrdiff_t(pcm.size()));
            EXPECT_LE(MaxDiff(pcm, head), f.codec == Codec::Vorbis ? kVorbisTolerance : kOpusMaxDiff)
                << f.file << " " << n;
        }
    }
}

TEST(OggSupport, ChainedLinksPlayAtTheirOwnRateAndChannels)
{
    struct Link {
        const char *ref;
        std::uint32_t rate;
        unsigned channels;
    };
    struct Row {
        const char *file;
        std::vector<Link> links;
    };
    // The first file changes rate and channels at the link, the second channels alone, so a
    // decoder that watched just the rate would fail on it.
    const Row rows[] = {
        {"chained.ogg", {{"stereo.ogg", 44100, 2}, {"mono22.ogg", 22050, 1}}},
        {"chained-channels.ogg", {{"stereo.ogg", 44100, 2}, {"mono.ogg", 44100, 1}}},
    };
    for (const Row &r : rows) {
        for (int way = 0; way < 2; ++way) {
            auto bytes = ReadBytes(Fixture(r.file));
            TrackInfo info;
            StreamHandle *s = way == 0 ? StreamOpenMemory(bytes) : testsupport::OpenShortReadStream(bytes, 9);
            ASSERT_TRUE(OpenVorbisFileStream(info, s)) << r.file;
            // Decode as the play task does: a short count is the end unless
            // the format changed; each format is one segment.
            std::vector<std::vector<std::int16_t>> segments(1);
            std::vector<std::pair<std::uint32_t, unsigned>> formats = {{info.rate, info.channels}};
            std::vector<std::int16_t> block(2 * 700);
            for (;;) {
                // Read before the decode call: the samples of a short block still belong to the
                // old format, while info may describe the new link once the call returns.
                const unsigned used = std::min<unsigned>(info.channels, 2);
                const std::uint32_t got = DecodeVorbis(info, block.data(), 700);
                segments.back().insert(segments.back().end(), block.begin(), block.begin() + got * used);
                // A full block is not taken as the end of a link. The first link's 88200 frames
                // fill exactly 126 blocks of 700, so its end shows as a further call that returns
                // 0.
                if (got == 700)
                    continue;
                if (!VorbisFormatChanged())
                    break;
                segments.emplace_back();
                formats.emplace_back(info.rate, info.channels);
            }
            CloseVorbis();
            ASSERT_EQ(segments.size(), r.links.size()) << r.file;
            for (std::size_t i = 0; i < r.links.size(); ++i) {
                const Link &l = r.links[i];
                EXPECT_EQ(formats[i].first, l.rate) << r.file << " link " << i;
                EXPECT_EQ(formats[i].second, l.channels) << r.file << " link " << i;
                auto ref = ReadRaw16(Fixture(std::string(l.ref) + ".raw"));
                EXPECT_EQ(segments[i].size(), ref.size()) << r.file << " link " << i;
                EXPECT_LE(MaxDiff(segments[i], ref), kVorbisTolerance) << r.file << " link " << i;
            }
        }
    }
}

// Opus always plays in stereo at 48 kHz, so a link of one channel after a
// stereo one plays on in the same format, each link like its own decode.
TEST(OggSupport, ChainedOpusLinksOfOtherChannelCountsPlayOn)
{
    auto bytes = ReadBytes(Fixture("chained.opus"));
    auto ref = ReadRaw16(Fixture("link1.opus.raw"));
    const auto second = Doubled(ReadRaw16(Fixture("link2.opus.raw")));
    ref.insert(ref.end(), second.begin(), second.end());
    for (int way = 0; way < 2; ++way) {
        TrackInfo info;
        bool opened;
        StreamHandle *s = way == 0 ? StreamOpenMemory(bytes) : testsupport::OpenShortReadStream(bytes, 9);
        auto pcm = DecodeStream(Codec::Opus, s, info, opened);
        ASSERT_TRUE(opened);
        EXPECT_EQ(info.rate, 48000u);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.length.load(), 4000u);
        ExpectMatches({"chained.opus", Codec::Opus, 2}, pcm, ref, way == 0 ? "whole" : "short-reads");
    }
    // As a network stream, the second link's title is reported once.
    TrackInfo info;
    ASSERT_TRUE(OpenOpusStream(info, StreamOpenMemory(bytes)));
    TrackTags tags{};
    (void)UpdateOpusStreamTags(tags);
    EXPECT_EQ(TagText(tags, TagField::Title), "");
    std::vector<std::int16_t> block(2 * 4096);
    int reports = 0;
    // Tags are polled after full blocks alone. 4000 ms at 48 kHz are 192000 frames, so there are
    // 46 full blocks of 4096, and the one report must fall among those 46 polls.
    while (DecodeOpus(info, block.data(), 4096) == 4096)
        reports += UpdateOpusStreamTags(tags) ? 1 : 0;
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(TagText(tags, TagField::Title), "Mono Link");
    CloseOpus();
    ClearTrackTags(tags);
}

TEST(OggSupport, NetworkStreamsAreUnseekableWithoutSizeOrLength)
{
    for (const OggCase &f : {kCases[0], kCases[3]}) {
        auto bytes = ReadBytes(Fixture(f.file));
        TrackInfo info;
        // Values set beforehand, so the zeros expected below prove that opening clears them and
        // not that they were 0 from the start.
        info.size = 77;
        info.length = 77;
        StreamHandle *s = testsupport::OpenShortReadStream(bytes, 2);
        const bool opened = f.codec == Codec::Vorbis ? OpenVorbisStream(info, s) : OpenOpusStream(info, s);
        ASSERT_TRUE(opened) << f.file;
        EXPECT_EQ(info.seekable, 0);
        EXPECT_EQ(info.size, 0u);
        EXPECT_EQ(info.length.load(), 0u);
        if (f.codec == Codec::Opus) {
            // No bitrate from an unseekable source: the measured one, in
            // steps of 16 kbps.
            EXPECT_GE(info.bitrate.load(), 16);
            EXPECT_EQ(info.bitrate.load() % 16, 0);
        }
        // The samples read to measure the bitrate are played, not lost.
        auto pcm = DecodeAll([&](std::int16_t *o, std::uint32_t n) { return Decode(f.codec, info, o, n); }, 2);
        Close(f.codec);
        ExpectMatches(f, pcm, Reference(f), "network");
    }
    TrackInfo info;
    StreamHandle *junk = StreamOpenMemory(std::vector<std::uint8_t>(5000, 0x55));
    EXPECT_FALSE(OpenOpusStream(info, junk));
    EXPECT_FALSE(OpenVorbisStream(info, junk)); // the handle stays ours
    StreamClose(junk);
}

TEST(OggSupport, SeekPlaysTheBufferedFramesFirst)
{
    for (const OggCase &f : {kCases[0], kCases[3]}) {
        auto ref = Reference(f);
        TrackInfo info;
        const std::string path = Fixture(f.file);
        const bool opened = f.codec == Codec::Vorbis ? OpenVorbisFile(info, path.c_str(), nullptr)
                                                     : OpenOpusFile(info, path.c_str(), nullptr);
        ASSERT_TRUE(opened) << f.file;
        std::vector<std::int16_t> first(2 * 100);
        ASSERT_EQ(Decode(f.codec, info, first.data(), 100), 100u);
        // The position is in seconds. Frames decoded but not yet handed out when the seek is asked
        // for may still come out before the new position.
        f.codec == Codec::Vorbis ? SeekVorbis(1) : SeekOpus(1);
        auto rest = DecodeAll([&](std::int16_t *o, std::uint32_t n) { return Decode(f.codec, info, o, n); }, 2);
        Close(f.codec);
        // One second of stereo, as both files have two channels: 44100 * 2 = 88200 values for
        // Vorbis, 48000 * 2 = 96000 for Opus.
        const std::size_t second = std::size_t(info.rate) * 2;
        ASSERT_GE(rest.size(), second) << f.file;
        // At most one PCM buffer from before the seek, then the second second.
        EXPECT_LE(rest.size() - second, f.codec == Codec::Vorbis ? 2048u : 11520u) << f.file;
        // Opus decodes a short pre-roll after a seek, so its first
        // milliseconds there differ from a continuous decode; compare the
        // last three quarters of the second.
        const std::size_t compared = second * 3 / 4;
        // Both tails are counted from the end, so the number of buffered frames ahead of the seek
        // point does not shift the comparison. For Opus that is the last 72000 of 96000 values.
        std::vector<std::int16_t> tail(rest.end() - std::ptrdiff_t(compared), rest.end());
        std::vector<std::int16_t> refTail(ref.end() - std::ptrdiff_t(compared), ref.end());
        EXPECT_LE(MaxDiff(tail, refTail), f.codec == Codec::Vorbis ? kVorbisTolerance : kOpusMaxDiff) << f.file;
    }
}

TEST(OggSupport, TagsCoversAndScannerLengths)
{
    TrackTags tags{};
    ASSERT_TRUE(ReadVorbisTags(Fixture("stereo.ogg").c_str(), tags));
    EXPECT_EQ(TagText(tags, TagField::Title), "Vorbis Title");
    EXPECT_EQ(TagText(tags, TagField::Artist), "Vorbis Artist");
    ClearTrackTags(tags);

    ASSERT_TRUE(ReadOpusTags(Fixture("stereo.opus").c_str(), tags));
    EXPECT_EQ(TagText(tags, TagField::Title), "Opus Title");
    EXPECT_EQ(TagText(tags, TagField::Artist), "Opus Artist");
    auto png = ReadBytes(Fixture("cover.png"));
    ASSERT_NE(tags.cover, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(tags.cover, tags.cover + tags.coverSize), png);
    ClearTrackTags(tags);

    struct Row {
        const char *file;
        bool opus;
        bool ok;
        std::uint32_t seconds;
    };
    // The chained file must count past its first link, which alone is 2 seconds long. The FLAC
    // file is handed to both scanners and has to be refused by each.
    for (Row r : {Row{"stereo.ogg", false, true, 2}, Row{"chained.ogg", false, true, 3}, Row{"mono.opus", true, true, 2},
                  Row{"stereo.flac", false, false, 0}, Row{"stereo.flac", true, false, 0}}) {
        // A length no row expects, so a scanner that returns true without setting it is caught.
        tags.length = 99;
        const std::string path = Fixture(r.file);
        const bool ok = r.opus ? OpusInfo(path.c_str(), {}, tags, true) : VorbisInfo(path.c_str(), {}, tags, true);
        EXPECT_EQ(ok, r.ok) << r.file;
        if (r.ok) {
            EXPECT_EQ(tags.length, r.seconds) << r.file;
        }
        EXPECT_EQ(tags.cover, nullptr); // the scanner takes no cover
        ClearTrackTags(tags);
    }
    TrackInfo info;
    // The file openers have to refuse a network address and the other codec's file, although both
    // codecs share the Ogg container.
    EXPECT_FALSE(OpenVorbisFile(info, "http://example.com/a.ogg", nullptr));
    EXPECT_FALSE(OpenOpusFile(info, Fixture("stereo.ogg").c_str(), nullptr));
    EXPECT_FALSE(OpenVorbisFile(info, Fixture("stereo.opus").c_str(), nullptr));
    EXPECT_FALSE(ReadOpusTags("https://example.com/a.opus", tags));
}

TEST(OggSupport, StreamTitleChangesReportOnce)
{
    auto bytes = ReadBytes(Fixture("chained.ogg"));
    TrackInfo info;
    ASSERT_TRUE(OpenVorbisStream(info, StreamOpenMemory(bytes)));
    TrackTags tags{};
    // The first call reports the title found at opening; the second finds it unchanged and returns
    // false, which keeps a title from being reported again with each poll.
    EXPECT_TRUE(UpdateVorbisStreamTags(tags));
    EXPECT_EQ(TagText(tags, TagField::Title), "Vorbis Title");
    EXPECT_FALSE(UpdateVorbisStreamTags(tags));
    // Into the second link, which carries a new title.
    std::vector<std::int16_t> block(2 * 4096);
    // The limit keeps a title that does not come from looping for ever. 100 blocks of 4096 frames
    // are 409600, far beyond the first link's 88200, so the second link is reached well within it;
    // the check after the loop fails if the title is still missing.
    for (int i = 0; i < 100 && TagText(tags, TagField::Title) != "Second"; ++i) {
        (void)DecodeVorbis(info, block.data(), 4096);
        (void)VorbisFormatChanged();
        if (UpdateVorbisStreamTags(tags)) {
            EXPECT_EQ(TagText(tags, TagField::Title), "Second");
            EXPECT_FALSE(UpdateVorbisStreamTags(tags));
        }
    }
    EXPECT_EQ(TagText(tags, TagField::Title), "Second");
    CloseVorbis();
    ClearTrackTags(tags);
}
