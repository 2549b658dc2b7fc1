// Frame headers, VBR headers, ID3v2 skipping and seeking of MpegSupport,
// from raw bytes and from generated LAME/twolame files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "MpegTestSupport.h"
#include "player/decoders/MpegSupport.h"
#include "player/core/StreamSupport.h"
#include "tests/support/MpegFrameWriter.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace mpegtest;

StreamPtr Memory(const std::string& bytes) {
    return StreamPtr(StreamOpenMemory({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}));
}

// Taking ints lets values such as 0xFF be written without casts, and pushing them one at a time
// keeps zero bytes that would end a string literal.
std::string ByteString(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s.push_back(char(b));
    return s;
}

// Ten bytes: the mark, version 3, revision 0, no flags, and the size in four groups of seven bits.
// For 300 the last two groups are 2 and 44, as 2 * 128 + 44 = 300. The size leaves out these ten
// bytes themselves, so a caller has to append exactly that many bytes of body.
std::string Id3Header(uint32_t size) {
    return ByteString({'I', 'D', '3', 3, 0, 0, int((size >> 21) & 127), int((size >> 14) & 127), int((size >> 7) & 127),
                int(size & 127)});
}

TEST(MpegFrameHeaderRead, Table) {
    // MPEG-1 layer III at 128 kbps and 44.1 kHz, joint stereo, with no padding. 144000 * 128 /
    // 44100 is 417.96, cut to a length of 417 bytes.
    const std::string l3 = ByteString({0xFF, 0xFB, 0x90, 0x64});
    struct Case {
        const char* name;
        std::string bytes;
        int skipped;
        uint32_t length;
        uint8_t layer;
    };
    const Case cases[] = {
        {"clean MPEG-1 L3", l3, 0, 144000 * 128 / 44100, 3},
        {"padded", ByteString({0xFF, 0xFB, 0x92, 0x64}), 0, 144000 * 128 / 44100 + 1, 3},
        {"junk first", "abcdefg" + l3, 7, 417, 3},
        {"0xFF run", std::string(300, '\xFF'), -1, 0, 0},
        {"ADTS stops with layer 0", ByteString({0xFF, 0xF1, 0x50, 0x80}), 0, 0, 0},
        {"MPEG-2 layer II uses 1152 samples", ByteString({0xFF, 0xF5, 0x84, 0xC4}), 0, 384, 2},
        {"MPEG-2 layer III", ByteString({0xFF, 0xF3, 0x84, 0xC4}), 0, 192, 3},
        {"layer I slots", ByteString({0xFF, 0xFE, 0x90, 0x00}), 0, (12000 * 288 / 44100) * 4, 1},
        {"reserved version", ByteString({0xFF, 0xEB, 0x90, 0x64}), -1, 0, 0},
        {"junk past the limit", std::string(20481, 'x') + l3, -1, 0, 0},
        {"junk at the limit", std::string(20480, 'x') + l3, 20480, 417, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StreamPtr s = Memory(c.bytes);
        MpegFrameHeader h;
        EXPECT_EQ(ReadMpegFrameHeader(s.get(), h), c.skipped);
        EXPECT_EQ(h.frameLength, c.length);
        EXPECT_EQ(h.layer, c.layer);
    }
}

TEST(MpegFrameHeaderRead, RandomBytesNeverIndexOutsideTheTables) {
    std::mt19937 rng(5);
    std::string bytes(65536, '\0');
    // About one byte in four gets its top three bits set, as in the second byte of a sync, so that
    // far more offsets get past the sync test and reach the table lookups.
    for (char& c : bytes) c = char(rng() | ((rng() & 3) ? 0 : 0xE0));
    for (size_t i = 0; i + 4 <= bytes.size(); ++i) {
        MpegFrameHeader h;
        // Each offset is tried, whether aligned to a frame or not. A header that is accepted must
        // carry a usable rate and layer, because lengths are worked out by dividing by the rate.
        if (ParseMpegFrameHeader(reinterpret_cast<const uint8_t*>(&bytes[i]), h)) {
            ASSERT_GT(h.rate, 0u);
            ASSERT_GE(h.layer, 1);
        }
    }
    // Where a match falls in random bytes means nothing, so the result is dropped; the call is
    // there to run the scan up to the very end of the buffer.
    MpegStreamFigures figures{44100, 3, 2, 128};
    (void)FindMpegFrameStart({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, figures);
}

TEST(MpegFindFrameStart, MatchesAllFourFigures) {
    const std::string l3 = ByteString({0xFF, 0xFB, 0x90, 0x64});  // 44.1 kHz, joint (2 ch), 128
    const std::string other = ByteString({0xFF, 0xFB, 0xA0, 0x64});  // 160 kbps
    const std::string mono = ByteString({0xFF, 0xFB, 0x90, 0xC4});
    const std::string noSync = ByteString({0x00, 0xFB, 0x90, 0x64});
    // The four candidates start at 2, 6, 10 and 14. The first lacks the sync byte, the second
    // differs in bitrate and the third in channels, so each near miss lies in front of the full
    // match.
    const std::string buf = "zz" + noSync + other + mono + l3 + "tail";
    auto span = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(buf.data()), buf.size());
    EXPECT_EQ(FindMpegFrameStart(span, {44100, 3, 2, 128}), 2u + 12u);
    EXPECT_EQ(FindMpegFrameStart(span, {44100, 3, 1, 128}), 2u + 8u);
    // No candidate has this rate, and 0 stands for no match. The next check cuts the span to four
    // bytes, of which the first two are filler, so no whole header is left in it.
    EXPECT_EQ(FindMpegFrameStart(span, {48000, 3, 2, 128}), 0u);
    EXPECT_EQ(FindMpegFrameStart(span.first(4), {44100, 3, 2, 128}), 0u);
}

TEST(MpegXing, SeekPositionTable) {
    XingInfo x;
    x.flags = kXingBytes | kXingToc;
    x.bytes = 1000000;
    // Entries run from 10 to 208 in steps of 2, in units of 1/256 of the file, so that
    // interpolating between two neighbours gives a value distinct from both.
    for (int i = 0; i < 100; ++i) x.toc[i] = uint8_t(i * 2 + 10);
    struct Case {
        float percent;
        int64_t want;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Finite values are clamped to 0..100, while NaN and both infinities give 0, even the positive
    // one. At 50.5 the result lies half-way between entries 110 and 112: 111 / 256 of a million
    // bytes is 433593. Behind the last entry 256 serves as the end, so 99.5 gives (208 + 24) /
    // 256, which is 906250.
    const Case cases[] = {
        {std::nanf(""), 0},
        {inf, 0},
        {-inf, 0},
        {-5.0f, int64_t(10 / 256.0 * 1e6)},
        {0.0f, int64_t(10 / 256.0 * 1e6)},
        {50.5f, int64_t((110 + 2 * 0.5) / 256.0 * 1e6)},
        {99.5f, int64_t((208 + (256 - 208) * 0.5) / 256.0 * 1e6)},
        {100.0f, int64_t(1e6)},
        {150.0f, int64_t(1e6)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.percent);
        EXPECT_EQ(XingSeekPosition(x, c.percent), c.want);
    }
    EXPECT_TRUE(XingHasSeekInfo(x));
    // The table holds fractions of the file, so without the byte count it cannot be turned into a
    // position.
    x.flags = kXingToc;
    EXPECT_FALSE(XingHasSeekInfo(x));
}

TEST(MpegXing, ParsersStayInsideShortFrames) {
    // An MPEG-2 mono frame of 24 bytes with "Xing" at 13 and all flags set:
    // the fields do not fit, so nothing is taken.
    std::string f = ByteString({0xFF, 0xF3, 0x14, 0xC4});  // 8 kbps 24 kHz mono
    // Four header bytes and nine bytes of side information put the mark at 13. Mark and flags end
    // at 21, which leaves three bytes where the first field alone needs four.
    f.resize(13, '\0');
    f += "Xing";
    f += ByteString({0, 0, 0, 15});
    f.resize(24, '\0');
    auto span = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(f.data()), f.size());
    XingInfo x;
    // Stale figures are put in beforehand, to show that a refused header clears them and an
    // earlier file's values cannot live on.
    x.flags = 6;
    x.bytes = 99;
    EXPECT_EQ(ParseXingHeader(span, x), 0);
    EXPECT_EQ(x.flags, 0u);
    EXPECT_EQ(x.bytes, 0u);
    XingLameInfo lame;
    EXPECT_EQ(ParseXingLameHeader(lame, span), 0);
    EXPECT_EQ(ParseXingLameHeader(lame, span.first(3)), 0);
}

TEST(MpegId3, TagSize) {
    const std::string h = Id3Header(300);
    auto span = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(h.data()), h.size());
    // The tag is version 3: a second argument of 0 or 3 accepts it, and 4 refuses it.
    EXPECT_EQ(ID3v2TagSize(span, 0), 300u);
    EXPECT_EQ(ID3v2TagSize(span, 3), 300u);
    EXPECT_EQ(ID3v2TagSize(span, 4), 0u);
    std::string bad = h;
    // Size bytes carry seven bits each, so a set top bit makes the size invalid and the tag is not
    // taken as one.
    bad[8] = char(0x80);
    EXPECT_EQ(ID3v2TagSize({reinterpret_cast<const uint8_t*>(bad.data()), bad.size()}, 0), 0u);
    bad = h;
    // A version or revision byte of 0xFF never occurs in a valid tag.
    bad[4] = char(0xFF);
    EXPECT_EQ(ID3v2TagSize({reinterpret_cast<const uint8_t*>(bad.data()), bad.size()}, 0), 0u);
}

// Delay and padding are the second and third hexadecimal numbers of the text. The body is cut or
// zero-filled to the size asked for: the text ends at byte 61, so a size of 54 cuts it short and
// 200 leaves padding behind it. The dots stand where a frame's size would be, so the cases rely on
// the text being found without that size.
std::string ITunSmpbTag(uint32_t delay, uint32_t padding, size_t size) {
    char text[128];
    std::snprintf(text, sizeof text, " 00000000 %08X %08X 0000000000ABCDEF", delay, padding);
    std::string body = std::string("COMM....iTunSMPB", 16) + '\0' + text;
    body = body.substr(0, 8) + "iTunSMPB" + std::string(1, '\0') + text;
    body.resize(size, '\0');
    return Id3Header(uint32_t(size)) + body;
}

struct LameFile {
    std::string bytes;
    Reference ref;
};

// Read once and shared by several tests, hence const; a test that alters bytes works on its own
// copy.
const std::string& VbrBytes() {
    static const std::string bytes = testsupport::ReadFile(Fixture("l3-music-vbr.mp3"));
    return bytes;
}

TEST(MpegOpenFile, LameVbrFile) {
    ASSERT_FALSE(FixtureDir().empty());
    const std::string& bytes = VbrBytes();
    StreamPtr s = Memory(bytes);
    MpegFileInfo info;
    XingInfo xing;
    ASSERT_EQ(OpenMpegFile(s.get(), bytes.size(), info, xing), 1);
    EXPECT_EQ(info.xingFound, 1);
    EXPECT_EQ(info.dataOffset, 0u);
    EXPECT_TRUE(xing.flags & kXingFrames);
    // Whole seconds, from 1152 samples a frame. With varying frame sizes the bitrate can only be
    // an average: 125 bytes are one kilobit, so size / 125 / seconds gives kbps.
    const uint32_t time = 1152 * xing.frames / 44100;
    EXPECT_EQ(info.playTime, time);
    EXPECT_EQ(info.bitrate, bytes.size() / 125 / time);
    EXPECT_GT(info.xingFrameLength, 0);
    Reference ref = ReferenceDecode(Fixture("l3-music-vbr.mp3"), true);
    EXPECT_EQ(info.delay, ref.encDelay);
    EXPECT_EQ(info.padding, ref.encPadding);
}

// A constant bitrate file is timed from its size and the bitrate in its frame header, not from a
// frame count. The length of the leading frame is still reported, since that frame carries figures
// and no sound.
TEST(MpegOpenFile, CbrInfoFrameIsNotXingButHasItsLength) {
    const std::string bytes = testsupport::ReadFile(Fixture("l3-stereo-128.mp3"));
    StreamPtr s = Memory(bytes);
    MpegFileInfo info;
    XingInfo xing;
    ASSERT_EQ(OpenMpegFile(s.get(), bytes.size(), info, xing), 1);
    EXPECT_EQ(info.xingFound, 0);
    EXPECT_EQ(info.xingFrameLength, 417);
    EXPECT_EQ(info.bitrate, 128);
    EXPECT_EQ(info.playTime, bytes.size() / 125 / 128);
}

TEST(MpegOpenFile, Id3TagsAndITunSmpb) {
    const std::string& mp3 = VbrBytes();
    Reference ref = ReferenceDecode(Fixture("l3-music-vbr.mp3"), true);
    struct Case {
        const char* name;
        std::string prefix;
        bool breakLame;
        uint16_t delay, padding;
    };
    // The LAME figures win over iTunSMPB when both are usable. With LAME's spoilt, 100 and 200
    // from the tag stand; 0x3000 is 12288, above the limit of 0x2000, so nothing is left and both
    // figures are 0.
    const Case cases[] = {
        {"small tag skipped unread", ITunSmpbTag(100, 200, 54), false, uint16_t(ref.encDelay), uint16_t(ref.encPadding)},
        {"LAME overrides iTunSMPB", ITunSmpbTag(100, 200, 200), false, uint16_t(ref.encDelay),
         uint16_t(ref.encPadding)},
        {"LAME above 3000 keeps iTunSMPB", ITunSmpbTag(100, 200, 200), true, 100, 200},
        {"iTunSMPB above 0x2000 ignored", ITunSmpbTag(0x3000, 0x3000, 200), true, 0, 0},
        {"two stacked tags", Id3Header(20) + std::string(20, 'a') + Id3Header(30) + std::string(30, 'b'), false,
         uint16_t(ref.encDelay), uint16_t(ref.encPadding)},
        {"zero-size tag", Id3Header(0), false, uint16_t(ref.encDelay), uint16_t(ref.encPadding)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = c.prefix + mp3;
        if (c.breakLame) {
            // LAME delay/padding 0xFFF/0xFFF: both above 3000.
            size_t lame = c.prefix.size() + 36 + 4 + 4 + 4 + 4 + 100 + 4;
            // Header and side information put the Xing mark at 36; mark, flags, frames, bytes, 100
            // table entries and quality lead to the LAME part at 156. Its bytes 21 to 23 pack
            // delay and padding as two 12-bit numbers, so three bytes of 0xFF make both 4095.
            bytes[lame + 21] = char(0xFF);
            bytes[lame + 22] = char(0xFF);
            bytes[lame + 23] = char(0xFF);
        }
        StreamPtr s = Memory(bytes);
        MpegFileInfo info;
        XingInfo xing;
        ASSERT_EQ(OpenMpegFile(s.get(), bytes.size(), info, xing), 1);
        const size_t prefix = c.name == std::string("zero-size tag") ? 10 : c.prefix.size();
        // Stacked tags add up, headers included: 10 + 20 + 10 + 30 = 70. A tag of size 0 still
        // moves the audio by its ten header bytes.
        EXPECT_EQ(info.dataOffset, prefix);
        EXPECT_EQ(info.delay, c.delay);
        EXPECT_EQ(info.padding, c.padding);
    }
}

TEST(MpegOpenFile, OtherContainersAndLayer2) {
    for (const char* sig : {"PK\3\4", "FORM", ".snd", "fLaC", "OggS"}) {
        // A valid MPEG file follows 104 bytes in, well within reach of the header search, so the
        // refusal has to come from the signature.
        std::string bytes = std::string(sig) + std::string(100, '\0') + VbrBytes();
        StreamPtr s = Memory(bytes);
        MpegFileInfo info;
        XingInfo xing;
        EXPECT_EQ(OpenMpegFile(s.get(), bytes.size(), info, xing), 0) << sig;
    }
    const std::string l2 = testsupport::ReadFile(Fixture("l2-mpeg2-24-64.mp2"));
    StreamPtr s = Memory(l2);
    MpegFileInfo info;
    XingInfo xing;
    ASSERT_EQ(OpenMpegFile(s.get(), l2.size(), info, xing), 1);
    EXPECT_EQ(info.layer, 2);
    EXPECT_EQ(info.rate, 24000u);
    EXPECT_EQ(info.bitrate, 64);
}

TEST(MpegSyncStream, StartsAtTheThirdFrame) {
    const std::string& bytes = VbrBytes();
    StreamPtr s = Memory("junk" + bytes);
    MpegFileInfo info;
    ASSERT_EQ(SyncMpegStream(s.get(), info), 1);
    // frames 1 and 2 were read: the next byte is the third frame's sync
    uint8_t next[2];
    ASSERT_EQ(StreamRead(s.get(), next, 2), 2);
    EXPECT_EQ(next[0], 0xFF);
    EXPECT_EQ(next[1] & 0xE0, 0xE0);
    EXPECT_EQ(info.rate, 44100u);
    // The four junk bytes in front are passed over but not counted as an offset.
    EXPECT_EQ(info.dataOffset, 0u);
    StreamPtr empty = Memory("nothing here");
    EXPECT_EQ(SyncMpegStream(empty.get(), info), 0);
}

// The bitrate a station's answer announced, for the scope of a test.
uint16_t gSyncTestAnnounced = 0;
// The callback in the operations table is a plain function pointer and cannot capture the bitrate,
// so the value goes through a global, set before the table is registered. What is registered is
// the address of a member, so the object must not be copied and has to unregister before it goes.
struct AnnouncedBitrate {
    explicit AnnouncedBitrate(uint16_t kbps) {
        gSyncTestAnnounced = kbps;
        RegisterNetworkStreams(&ops);
    }
    ~AnnouncedBitrate() { RegisterNetworkStreams(nullptr); }
    AnnouncedBitrate(const AnnouncedBitrate&) = delete;
    AnnouncedBitrate& operator=(const AnnouncedBitrate&) = delete;
    NetworkStreamOps ops{nullptr, nullptr, nullptr, nullptr, []() noexcept { return gSyncTestAnnounced; }, nullptr};
};

// Bytes inside frame data that look like a header must never set the
// stream's figures, whether the station announces the right bitrate, a
// wrong one (its frames never match it) or none.
TEST(MpegSyncStream, FalseHeadersInFrameDataNeverWin) {
    std::string planted = testsupport::SilentMpegFrames(80);
    testsupport::PlantFalseMpegHeaders(planted);
    std::string withInfo = testsupport::SilentMpegFrames(80, true);
    testsupport::PlantFalseMpegHeaders(withInfo);
    // Header pairs that never agree: 24000 Hz stereo, then mono at its length.
    std::string disagreeing;
    // A check that merely looks for another header one frame length on would be satisfied here;
    // the two must also agree in their figures.
    for (int k = 0; k < 100; ++k) disagreeing += testsupport::FalseMpegHeaderPair();
    const uint16_t right = testsupport::kSilentMpegKbps;
    struct Case {
        const char* name;
        std::string bytes;
        uint16_t announced;
        int result;
    };
    // An announced bitrate of 1 kbps fits no MPEG frame, so the VBR case has to succeed without
    // it. The two joined cases begin 101 bytes into the first frame and 102 bytes into the fourth,
    // as when a listener joins a running station.
    const Case cases[] = {
        {"wrong bitrate announced", planted, 64, 1},
        {"right bitrate announced", planted, right, 1},
        {"no bitrate announced", planted, 0, 1},
        {"joined inside a frame's data", planted.substr(101), 64, 1},
        {"joined inside a false header", planted.substr(3 * testsupport::kSilentMpegFrameBytes + 102), 64, 1},
        {"Info frame first", withInfo, 64, 1},
        {"encoder's VBR frames", VbrBytes(), 1, 1},
        {"no two headers agree", disagreeing, 64, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lives for one case and unregisters at its end, so that no announcement carries over into
        // the next.
        AnnouncedBitrate announced(c.announced);
        StreamPtr s = Memory(c.bytes);
        MpegFileInfo info;
        ASSERT_EQ(SyncMpegStream(s.get(), info), c.result);
        if (c.result == 0) continue;
        EXPECT_EQ(info.rate, 44100u);
        // The value is that of the two version bits in the header, where 3 is MPEG-1.
        EXPECT_EQ(info.version, 3);
        EXPECT_EQ(info.layer, 3);
        EXPECT_EQ(info.channels, 2);
        // Left at a frame of the stream, not inside one.
        uint8_t next[4];
        // Reading on from where the sync left the stream shows its position: four bytes from
        // inside a frame would hardly parse with the same rate and layer.
        ASSERT_EQ(StreamRead(s.get(), next, 4), 4);
        MpegFrameHeader h;
        EXPECT_TRUE(ParseMpegFrameHeader(next, h));
        EXPECT_EQ(h.rate, 44100u);
        EXPECT_EQ(h.layer, 3);
    }
}

}  // namespace
