#include "player/decoders/AacSupport.h"
#include "player/core/MainServices.h"
#include "player/core/StreamSupport.h"

#include "decoders/DecoderFixtures.h"
#include "support/PlaybackRecords.h"
#include "support/PlayerTestEnvironment.h"
#include "support/TestStreams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>

using namespace decodertest;

namespace {

// libfaad2 against ffmpeg's own AAC decoder: two independent decoders of
// the same frames, compared after aligning them (the containers' priming
// is dropped differently).
constexpr double kAacMinSnrDb = 60.0;
constexpr int kAacMaxDiff = 64;

struct FaadOpen {
    FaadOpen() { (void)OpenFaad(); }
};

// The offsets of the ADTS frames of a file.
std::vector<std::size_t> AdtsFrames(const std::vector<std::uint8_t> &bytes)
{
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at + 7 <= bytes.size();) {
        if (!IsAdtsHeader(&bytes[at]))
            break;
        starts.push_back(at);
        at += ParseAdtsHeader(&bytes[at]).frameLength;
    }
    return starts;
}

struct Alignment {
    long lag = 0; // test[i] matches ref[i + lag]
    double snr = 0;
    int maxDiff = 0;
    std::size_t compared = 0;
};

// Finds the lag (in frames) that best lines up test with ref, then measures
// over the overlap, leaving out the first and last 2048 frames, where the
// decoders' start-up and end handling differ.
Alignment Align(const std::vector<std::int16_t> &test, const std::vector<std::int16_t> &ref, unsigned ch,
                long maxLag)
{
    Alignment best;
    double bestError = -1;
    const long tFrames = long(test.size() / ch), rFrames = long(ref.size() / ch);
    for (long lag = -maxLag; lag <= maxLag; ++lag) {
        double error = 0;
        long n = 0;
        for (long i = 4096; i < tFrames - 4096 && i + lag < rFrames - 4096; i += 7) {
            if (i + lag < 0)
                continue;
            const double d = double(test[std::size_t(i) * ch]) - ref[std::size_t(i + lag) * ch];
            error += d * d;
            ++n;
        }
        if (n > 100 && (bestError < 0 || error / double(n) < bestError)) {
            bestError = error / double(n);
            best.lag = lag;
        }
    }
    double signal = 0, noise = 0;
    for (long i = 2048; i < tFrames - 2048 && i + best.lag < rFrames - 2048; ++i) {
        if (i + best.lag < 0)
            continue;
        for (unsigned c = 0; c < ch; ++c) {
            const double r = ref[std::size_t(i + best.lag) * ch + c];
            const double d = test[std::size_t(i) * ch + c] - r;
            signal += r * r;
            noise += d * d;
            best.maxDiff = std::max(best.maxDiff, int(std::abs(d)));
            ++best.compared;
        }
    }
    best.snr = noise == 0 ? 200 : 10 * std::log10(signal / noise);
    return best;
}

std::vector<std::int16_t> DecodeAdts(StreamHandle *stream, TrackInfo &info, bool &opened, bool network = false,
                                     std::uint32_t block = 1000)
{
    opened = network ? OpenAacStream(info, stream) : OpenAacFileStream(info, stream);
    if (!opened) {
        StreamClose(stream);
        return {};
    }
    const unsigned used = std::min<unsigned>(info.channels, 2);
    auto pcm = DecodeAll([&](std::int16_t *o, std::uint32_t n) { return DecodeAac(info, o, n); }, used, block);
    CloseAac();
    return pcm;
}

std::vector<std::int16_t> DecodeM4a(StreamHandle *stream, TrackInfo &info, bool &opened)
{
    opened = OpenMp4Stream(info, stream);
    if (!opened) {
        StreamClose(stream);
        return {};
    }
    auto pcm = DecodeAll([&](std::int16_t *o, std::uint32_t n) { return DecodeMp4(info, o, n); },
                         std::min<unsigned>(info.channels, 2), 1000);
    CloseMp4();
    return pcm;
}

void ExpectCloseTo(const char *name, const std::vector<std::int16_t> &pcm, const std::vector<std::int16_t> &ref,
                   unsigned ch)
{
    Alignment a = Align(pcm, ref, ch, 5 * 1024);
    std::printf("%s frames=%zu ref_frames=%zu lag=%ld max_diff=%d snr=%.1f dB\n", name, pcm.size() / ch,
                ref.size() / ch, a.lag, a.maxDiff, a.snr);
    EXPECT_GT(a.compared, 40000u) << name;
    EXPECT_GE(a.snr, kAacMinSnrDb) << name;
    EXPECT_LE(a.maxDiff, kAacMaxDiff) << name;
}

} // namespace

TEST(AacSupport, AdtsHeaderFieldsAndSync)
{
    struct Row {
        std::uint8_t bytes[7];
        bool header;
        std::uint32_t length, rate;
        std::uint8_t id, crc, profile, channels;
    };
    const Row rows[] = {
        // 44.1 kHz LC stereo, no CRC, 371 bytes.
        {{0xFF, 0xF1, 0x50, 0x80, 0x2E, 0x7F, 0xFC}, true, 371, 44100, 0, 0, 1, 2},
        // MPEG-2 id, CRC present, 48 kHz main profile mono, 7 bytes.
        {{0xFF, 0xF8, 0x0C, 0x40, 0x00, 0xE0, 0x00}, true, 7, 48000, 1, 1, 0, 1},
        // Reserved rate index 13: a header, but rate 0.
        {{0xFF, 0xF1, 0x74, 0x80, 0x10, 0x00, 0x00}, true, 128, 0, 0, 0, 1, 2},
        // Six channels (configuration 6), 8191 bytes, 96 kHz.
        {{0xFF, 0xF1, 0x41, 0xBF, 0xFF, 0xE0, 0x00}, true, 8191, 96000, 0, 0, 1, 6},
        {{0xFF, 0xF3, 0x50, 0x80, 0x2E, 0x7F, 0xFC}, false, 371, 44100, 0, 0, 1, 2}, // layer bits
        {{0xFF, 0xE1, 0x50, 0x80, 0x2E, 0x7F, 0xFC}, false, 371, 44100, 0, 0, 1, 2}, // sync
        {{0xFF, 0xF1, 0x50, 0x80, 0x00, 0x00, 0x00}, false, 0, 44100, 0, 0, 1, 2},   // length 0
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.length);
        EXPECT_EQ(IsAdtsHeader(r.bytes), r.header);
        const AdtsHeader h = ParseAdtsHeader(r.bytes);
        EXPECT_EQ(h.frameLength, r.length);
        EXPECT_EQ(h.sampleRate, r.rate);
        EXPECT_EQ(h.id, r.id);
        EXPECT_EQ(h.crcPresent, r.crc);
        EXPECT_EQ(h.profile, r.profile);
        EXPECT_EQ(h.channelConfig, r.channels);
    }

    const std::vector<std::uint8_t> header(rows[0].bytes, rows[0].bytes + 7);
    struct Sync {
        std::size_t garbage;
        int expected;
    };
    for (Sync s : {Sync{0, 0}, Sync{1, 1}, Sync{300, 300}, Sync{20480, 20480}, Sync{20481, 20480}}) {
        std::vector<std::uint8_t> data(s.garbage, 0x00);
        data.insert(data.end(), header.begin(), header.end());
        StreamPtr stream(StreamOpenMemory(data));
        std::uint8_t window[7];
        AdtsHeader h;
        EXPECT_EQ(ReadAdtsHeader(stream.get(), window, h), s.expected) << s.garbage;
        EXPECT_EQ(h.frameLength, s.garbage <= 20480 ? 371u : 0u) << s.garbage;
    }
    StreamPtr shortStream(StreamOpenMemory(std::vector<std::uint8_t>(100, 0x11)));
    std::uint8_t window[7];
    AdtsHeader h;
    EXPECT_EQ(ReadAdtsHeader(shortStream.get(), window, h), -1);
}

TEST(AacSupport, BitrateSnapTable)
{
    struct Row {
        std::uint32_t in, out;
    };
    for (Row r : {Row{127, 128}, Row{135, 135}, Row{29, 29}, Row{30, 32}, Row{34, 32}, Row{35, 35}, Row{190, 192},
                  Row{194, 192}, Row{195, 195}, Row{158, 160}, Row{0, 0}})
        EXPECT_EQ(SnapAacBitrate(r.in), r.out) << r.in;
}

TEST(AacSupport, AdtsDecodesLikeFfmpegInEveryWay)
{
    FaadOpen faad;
    ASSERT_FALSE(FixtureDir().empty());
    struct Row {
        const char *file;
        unsigned channels;
    };
    for (Row r : {Row{"stereo.aac", 2}, Row{"mono.aac", 1}}) {
        auto bytes = ReadBytes(Fixture(r.file));
        auto ref = ReadRaw16(Fixture(std::string(r.file) + ".raw"));
        for (int way = 0; way < 3; ++way) {
            TrackInfo info;
            bool opened;
            StreamHandle *s = way == 0 ? StreamOpenMemory(bytes) : testsupport::OpenShortReadStream(bytes, 7);
            auto pcm = DecodeAdts(s, info, opened, way == 2);
            ASSERT_TRUE(opened) << r.file << way;
            EXPECT_EQ(info.rate, 44100u);
            EXPECT_EQ(info.channels, 2); // libfaad2 delivers mono as two equal channels
            EXPECT_EQ(info.version, 4);
            if (way != 2) {
                EXPECT_EQ(info.seekable, 1);
                EXPECT_EQ(info.size, bytes.size());
                EXPECT_NEAR(double(info.length.load()), 2000.0, 1000.0) << r.file;
            }
            EXPECT_EQ(AacFormatText(), "AAC");
            ExpectCloseTo(r.file, r.channels == 1 ? FirstChannels(pcm, 2, 1) : pcm, ref, r.channels);
        }
    }
}

TEST(AacSupport, CopiesNeverPassTheCallersRoom)
{
    FaadOpen faad;
    auto bytes = ReadBytes(Fixture("stereo.aac"));
    TrackInfo info;
    bool opened;
    auto whole = DecodeAdts(StreamOpenMemory(bytes), info, opened);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(OpenAacFileStream(info, StreamOpenMemory(bytes)));
    std::vector<std::int16_t> all;
    for (;;) {
        // Exactly the room asked for: ASan sees any write past it.
        std::vector<std::int16_t> room(2 * 100);
        const std::uint32_t got = DecodeAac(info, room.data(), 100);
        ASSERT_LE(got, 100u);
        all.insert(all.end(), room.begin(), room.begin() + got * 2);
        if (got < 100)
            break;
    }
    CloseAac();
    EXPECT_EQ(all, whole);
}

TEST(AacSupport, StreamThatChangesChannelsKeepsItsLayout)
{
    FaadOpen faad;
    auto stereo = ReadBytes(Fixture("stereo.aac"));
    auto mono = ReadBytes(Fixture("mono.aac"));
    std::vector<std::uint8_t> both = stereo;
    both.insert(both.end(), mono.begin(), mono.end());
    TrackInfo info;
    bool opened;
    auto pcm = DecodeAdts(testsupport::OpenShortReadStream(both, 3), info, opened, true, 700);
    ASSERT_TRUE(opened);
    EXPECT_EQ(info.channels, 2);
    // The mono part came as two equal channels, after the stereo part.
    const std::size_t stereoFrames = AdtsFrames(stereo).size() * 1024;
    ASSERT_GT(pcm.size() / 2, stereoFrames);
    std::size_t equal = 0, total = 0;
    for (std::size_t f = stereoFrames + 2048; f < pcm.size() / 2; ++f, ++total)
        equal += pcm[2 * f] == pcm[2 * f + 1];
    EXPECT_EQ(equal, total);
    EXPECT_GT(total, 40000u);
}

TEST(AacSupport, FailingReadsEndCleanly)
{
    FaadOpen faad;
    auto bytes = ReadBytes(Fixture("mono.aac"));
    TrackInfo info;
    bool opened;
    auto whole = DecodeAdts(StreamOpenMemory(bytes), info, opened);
    for (int n = 1; n <= 60; n += (n < 20 ? 1 : 7)) {
        auto pcm = DecodeAdts(testsupport::OpenFailingStream(bytes, n), info, opened);
        ASSERT_LE(pcm.size(), whole.size()) << n;
        EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), whole.begin())) << n;
    }
    auto m4a = ReadBytes(Fixture("stereo.m4a"));
    auto m4aWhole = DecodeM4a(StreamOpenMemory(m4a), info, opened);
    ASSERT_TRUE(opened);
    for (int n = 1; n <= 80; n += (n < 30 ? 1 : 9)) {
        auto pcm = DecodeM4a(testsupport::OpenFailingStream(m4a, n), info, opened);
        ASSERT_LE(pcm.size(), m4aWhole.size()) << n;
    }
}

// Synchronisation that never finds two matching headers ends on the last
// header read; when that one carries a reserved rate index (rate 0) the
// estimate must not divide by it.
TEST(AacSupport, ReservedRateAfterFailedSyncDividesByNothing)
{
    FaadOpen faad;
    auto bytes = ReadBytes(Fixture("stereo.aac"));
    // A 44.1 kHz stereo LC header of the given rate index and length, with
    // a payload of zeros (which holds no false sync).
    auto frame = [](unsigned rateIndex, std::uint32_t length) {
        std::vector<std::uint8_t> f = {0xFF, 0xF1, std::uint8_t(0x40 | rateIndex << 2), std::uint8_t(0x80 | length >> 11),
                                       std::uint8_t(length >> 3), std::uint8_t((length & 7) << 5 | 0x1F), 0xFC};
        f.resize(length, 0);
        return f;
    };
    std::vector<std::uint8_t> data = frame(4, 40);
    for (int attempt = 0; attempt < 32; ++attempt) {
        auto a = frame(4, 30), b = frame(13, 20); // never two matching headers
        data.insert(data.end(), a.begin(), a.end());
        data.insert(data.end(), b.begin(), b.end());
    }
    data.insert(data.end(), bytes.begin(), bytes.end());
    TrackInfo info;
    ASSERT_TRUE(OpenAacFileStream(info, StreamOpenMemory(data)));
    EXPECT_EQ(info.rate, 44100u); // from faad
    EXPECT_EQ(info.length.load(), 0u);
    std::vector<std::int16_t> out(2 * 4096);
    EXPECT_EQ(DecodeAac(info, out.data(), 4096), 4096u);
    EXPECT_EQ(info.length.load(), 0u);
    CloseAac();
}

TEST(AacSupport, Mp4DecodesWithGaplessTrimAndTags)
{
    FaadOpen faad;
    auto bytes = ReadBytes(Fixture("stereo.m4a"));
    auto ref = ReadRaw16(Fixture("stereo.m4a.raw"));
    for (int way = 0; way < 2; ++way) {
        TrackInfo info;
        bool opened;
        StreamHandle *s = way == 0 ? StreamOpenMemory(bytes) : testsupport::OpenShortReadStream(bytes, 11);
        // The access units, counted before the decoder consumes the stream.
        auto pcm = DecodeM4a(s, info, opened);
        ASSERT_TRUE(opened);
        EXPECT_EQ(info.rate, 44100u);
        EXPECT_EQ(info.channels, 2);
        EXPECT_EQ(info.mode, 0);
        EXPECT_EQ(info.version, 4);
        EXPECT_EQ(info.length.load(), 2000u);
        EXPECT_EQ(info.seekable, 1);
        EXPECT_EQ(AacFormatText(), "AAC");
        EXPECT_EQ(Mp4SamplesPerFrame(), 1024u);
        // Without "iTunSMPB": 1600 frames dropped at the start, 512 at the end.
        const std::size_t units = (ref.size() / 2 + 1024 + 1023) / 1024;
        EXPECT_NEAR(double(pcm.size() / 2), double(units * 1024 - 1600 - 512), 1024.0);
        ExpectCloseTo("stereo.m4a", pcm, ref, 2);
    }
    TrackTags tags{};
    ASSERT_TRUE(ReadMp4FileTags(Fixture("stereo.m4a").c_str(), tags));
    EXPECT_EQ(TagText(tags, TagField::Title), "M4A Title");
    EXPECT_EQ(TagText(tags, TagField::Artist), "M4A Artist");
    EXPECT_EQ(TagText(tags, TagField::Track), "3");
    ClearTrackTags(tags);
    ASSERT_TRUE(Mp4Info(Fixture("stereo.m4a").c_str(), {}, tags, true));
    EXPECT_EQ(tags.length, 2u);
    EXPECT_EQ(TagText(tags, TagField::Title), "M4A Title");
    EXPECT_EQ(tags.cover, nullptr);
    ClearTrackTags(tags);
    EXPECT_FALSE(Mp4Info(Fixture("stereo.aac").c_str(), {}, tags, true));
    TrackInfo info;
    EXPECT_FALSE(OpenMp4(info, "http://example.com/a.m4a", 0));
    EXPECT_FALSE(OpenMp4(info, Fixture("stereo.aac").c_str(), 0));
    // A "dash" brand is not played, though its tags are read.
    auto dash = bytes;
    std::memcpy(dash.data() + 8, "dash", 4);
    StreamHandle *d = StreamOpenMemory(dash);
    EXPECT_FALSE(OpenMp4Stream(info, d));
    StreamClose(d);
}

// A length that is not a whole number of seconds: each seek still lands
// where its time is, and one to the last whole second is not the end.
TEST(AacSupport, AdtsSeekGoesByTheLengthInMilliseconds)
{
    FaadOpen faad;
    TrackInfo info;
    ASSERT_TRUE(OpenAacFile(info, Fixture("short.aac").c_str(), nullptr, 0));
    // The length is estimated from the frames read; played through, it is
    // close.
    (void)DecodeAll([&](std::int16_t *o, std::uint32_t n) { return DecodeAac(info, o, n); }, 2, 1000);
    ASSERT_NEAR(double(info.length.load()), 2500.0, 100.0);
    for (std::uint32_t seconds : {2u, 1u}) {
        SeekAac(info, seconds);
        auto rest = DecodeAll([&](std::int16_t *o, std::uint32_t n) { return DecodeAac(info, o, n); }, 2, 1000);
        // A few frames either way: the byte position is found at the
        // estimated bitrate, then the next frame.
        EXPECT_NEAR(double(rest.size() / 2), (2.5 - seconds) * 44100, 5 * 1024.0) << seconds;
    }
    SeekAac(info, 9); // past the end: nothing more, no crash
    std::vector<std::int16_t> out(2 * 4096);
    EXPECT_EQ(DecodeAac(info, out.data(), 1000), 0u);
    CloseAac();
}

TEST(AacSupport, Mp4SeekCountsAccessUnits)
{
    FaadOpen faad;
    TrackInfo info;
    bool opened;
    auto whole = DecodeM4a(StreamOpenMemory(ReadBytes(Fixture("stereo.m4a"))), info, opened);
    ASSERT_TRUE(opened);
    ASSERT_TRUE(OpenMp4(info, Fixture("stereo.m4a").c_str(), 0));
    std::vector<std::int16_t> out(2 * 4096);
    ASSERT_EQ(DecodeMp4(info, out.data(), 4096), 4096u);
    SeekMp4(info, 1);
    // The next access unit is 44100 / 1024 = 43; frames still decoded from
    // before the seek come first (less than one unit).
    auto rest = DecodeAll([&](std::int16_t *o, std::uint32_t n) { return DecodeMp4(info, o, n); }, 2);
    CloseMp4();
    // The first access unit gives no samples, so the whole decode is the
    // units less one, the start skip and the padding.
    const double fromUnit43 = double(whole.size() / 2) + 1600 + 1024 - 43 * 1024;
    EXPECT_GE(double(rest.size() / 2), fromUnit43 - 1);
    EXPECT_LT(double(rest.size() / 2), fromUnit43 + 1024);
}

TEST(AacSupport, GaplessValuesFromItunSmpb)
{
    struct Row {
        const char *text;
        std::uint32_t delay, padding, skip;
    };
    const Row rows[] = {
        {"", 2624, 512, 1600},
        {" 00000000 00000840 000001CA 0000000000056A36", 0x840, 0x1CA, 1088},
        {" 00000000 00002001 000001CA 0000000000056A36", 2624, 0x1CA, 1600}, // delay above 8192
        {" 00000000 00000200 00003000", 0x200, 512, 0x200},
        {"junk", 2624, 512, 1600},
    };
    for (const Row &r : rows) {
        std::uint32_t delay = 2624, padding = 512;
        ParseItunSmpb(r.text, delay, padding);
        EXPECT_EQ(delay, r.delay) << r.text;
        EXPECT_EQ(padding, r.padding) << r.text;
        EXPECT_EQ(Mp4SkipFrames(delay), r.skip) << r.text;
    }
}

TEST(AacSupport, WithoutTheLibraryEveryOpenFailsWithOneNotice)
{
    CloseFaad();
    const int before = RequesterSpy.Calls;
    TrackInfo info;
    EXPECT_FALSE(OpenMp4(info, Fixture("stereo.m4a").c_str(), 0));
    EXPECT_FALSE(OpenAacFile(info, Fixture("stereo.aac").c_str(), nullptr, 0));
    EXPECT_FALSE(OpenMp4(info, Fixture("stereo.m4a").c_str(), 0));
    TrackTags tags{};
    EXPECT_FALSE(Mp4Info(Fixture("stereo.m4a").c_str(), {}, tags, false));
    EXPECT_FALSE(ReadMp4FileTags(Fixture("stereo.m4a").c_str(), tags));
    std::vector<std::int16_t> out(2048);
    EXPECT_EQ(DecodeAac(info, out.data(), 1024), 0u);
    EXPECT_EQ(DecodeMp4(info, out.data(), 1024), 0u);
    // Once per run: this test may not be the first to miss the library.
    EXPECT_LE(RequesterSpy.Calls - before, 1);
    if (RequesterSpy.Calls != before) {
        EXPECT_EQ(RequesterSpy.LastText, "Need at least faad.library v2.");
    }
    (void)OpenFaad();
    EXPECT_TRUE(OpenMp4(info, Fixture("stereo.m4a").c_str(), 0));
    CloseMp4();
}

TEST(AacSupport, RecordingFindsTheNextFrameOfAMonoStream)
{
    FaadOpen faad;
    auto bytes = ReadBytes(Fixture("mono.aac"));
    auto starts = AdtsFrames(bytes);
    ASSERT_GT(starts.size(), 20u);
    TrackInfo info;
    ASSERT_TRUE(OpenAacFileStream(info, StreamOpenMemory(bytes)));
    // A buffer that begins inside frame 10 finds frame 11.
    const std::size_t from = starts[10] + 3;
    std::span<const std::uint8_t> tail(bytes.data() + from, bytes.size() - from);
    const std::size_t k = FindAdtsFrameStart(tail);
    EXPECT_EQ(from + k, starts[11]);
    EXPECT_EQ(FindAdtsFrameStart(std::span(bytes.data(), 4)), 0u);

    // Payload bytes that copy a header's fields but not its sync word, and a
    // sync word whose frame length points at no further frame, are skipped.
    std::vector<std::uint8_t> lure(bytes.begin() + std::ptrdiff_t(starts[11]),
                                   bytes.begin() + std::ptrdiff_t(starts[11] + 7));
    lure[0] = 0xD1;
    std::vector<std::uint8_t> fake(lure);
    fake[0] = 0xFF;
    fake[3] = std::uint8_t(fake[3] & ~3u);
    fake[4] = 2; // frame length 16: lands inside the lure below
    fake[5] = std::uint8_t(fake[5] & 0x1F);
    std::vector<std::uint8_t> mixed(fake);
    mixed.resize(16, 0x11);
    mixed.insert(mixed.end(), lure.begin(), lure.end());
    const std::size_t real = mixed.size();
    mixed.insert(mixed.end(), bytes.begin() + std::ptrdiff_t(starts[11]), bytes.begin() + std::ptrdiff_t(starts[13]));
    EXPECT_EQ(FindAdtsFrameStart(mixed), real);
    CloseAac();
}
