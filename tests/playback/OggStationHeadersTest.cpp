#include "player/playback/OggStationHeaders.h"

#include "player/core/StreamSupport.h"
#include "player/playback/NetworkStream.h"

#include "support/LoopbackServer.h"
#include "support/OggPageWriter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace {

std::span<const uint8_t> Bytes(const std::string &s, std::size_t n)
{
    return {reinterpret_cast<const uint8_t *>(s.data()), n};
}

// An Ogg page: flags, and lacing values with a body of zeros of their
// length, of stream 7 unless told, its checksum right.
std::string OggPage(uint8_t flags, const std::string &packetStart, const std::vector<uint8_t> &lacing,
                    char serial = 7)
{
    return testsupport::MakeOggPage(flags, static_cast<uint8_t>(serial), 0, lacing, packetStart);
}

// Every prefix of a real Vorbis and Opus stream: more is needed until the
// header packets are all in, and from then on they are complete.
TEST(OggStationHeaders, HeadersAreCompleteFromTheirLastByteOn)
{
    const std::string &dir = testsupport::StreamFixtureDir();
    ASSERT_FALSE(dir.empty());
    for (const char *name : {"link1.ogg", "link1.opus"}) {
        SCOPED_TRACE(name);
        const std::string stream = testsupport::ReadFile(dir + "/" + name);
        ASSERT_GT(stream.size(), 20000u);
        std::size_t firstComplete = 0;
        for (std::size_t n = 0; n <= 20000; ++n) {
            const OggHeaderScan scan = ScanOggHeaders(Bytes(stream, n));
            if (firstComplete == 0 && scan == OggHeaderScan::Complete)
                firstComplete = n;
            ASSERT_EQ(scan, firstComplete != 0 ? OggHeaderScan::Complete : OggHeaderScan::NeedMore) << n;
        }
        EXPECT_GT(firstComplete, 100u);
    }
}

TEST(OggStationHeaders, OversizedPacketsAndOtherBytes)
{
    const std::string ident = OggPage(0x02, std::string("\x01vorbis", 7), {30});
    // A comment packet of 17 whole pages of 255 x 255 bytes: over 1 MB,
    // told by the lacing of its pages before their bodies are in.
    std::string huge = ident;
    for (int i = 0; i < 17; ++i)
        huge += OggPage(i == 0 ? 0 : 0x01, i == 0 ? std::string("\x03vorbis", 7) : std::string(),
                        std::vector<uint8_t>(255, 255));
    EXPECT_EQ(ScanOggHeaders(Bytes(huge, huge.size())), OggHeaderScan::TooLarge);
    EXPECT_EQ(ScanOggHeaders(Bytes(huge, ident.size() + 27 + 255)), OggHeaderScan::NeedMore);

    const std::string mp3 = "\xff\xfb\x90\x64" + std::string(200, '\0');
    EXPECT_EQ(ScanOggHeaders(Bytes(mp3, mp3.size())), OggHeaderScan::NotOgg);
    // Audio pages before any first page are no start of a stream.
    const std::string middle = OggPage(0x00, "", {100, 100});
    EXPECT_EQ(ScanOggHeaders(Bytes(middle, middle.size())), OggHeaderScan::NotOgg);
}

// A station's bytes as its ring hands them out: what has come so far.
struct Trickle {
    std::string bytes;
    std::size_t arrived = 0;
    std::size_t read = 0;
};

int64_t ReadTrickle(void *object, void *buffer, int64_t count) noexcept
{
    auto &t = *static_cast<Trickle *>(object);
    const std::size_t n = std::min(static_cast<std::size_t>(count), t.arrived - t.read);
    std::memcpy(buffer, t.bytes.data() + t.read, n);
    t.read += n;
    return static_cast<int64_t>(n);
}

void CloseTrickle(void *) noexcept {}

constexpr StreamSourceOps kTrickleOps = {ReadTrickle, nullptr, nullptr, CloseTrickle};

std::size_t HeaderEnd(const std::string &link)
{
    std::size_t end = 0;
    EXPECT_EQ(ScanOggHeaders(Bytes(link, link.size()), &end), OggHeaderScan::Complete);
    return end;
}

// What a decoder reading 4 KB at a time gets of a station whose bytes come
// step bytes at a time, from the end of the first link's header pages on;
// check sees how much had come and how much went out after every step.
struct ReadOut {
    std::string bytes;
    bool linkFailed = false; // as the play task sees it before the close
};

template <class Check>
ReadOut ReadThrough(Trickle &station, std::size_t step, Check check)
{
    station.arrived = HeaderEnd(station.bytes);
    StreamHandle *headed = ReadOggStationHeaders(StreamOpenSource(kTrickleOps, &station, 0));
    EXPECT_NE(headed, nullptr);
    ReadOut out;
    if (headed == nullptr)
        return out;
    for (;;) {
        char buffer[4096];
        for (int64_t n; (n = StreamRead(headed, buffer, sizeof buffer)) > 0;)
            out.bytes.append(buffer, static_cast<std::size_t>(n));
        check(station.arrived, out.bytes.size());
        if (station.arrived == station.bytes.size())
            break;
        station.arrived = std::min(station.bytes.size(), station.arrived + step);
    }
    out.linkFailed = OggStationLinkFailed();
    StreamClose(headed);
    EXPECT_FALSE(OggStationLinkFailed()) << "the next station's";
    return out;
}

// The second link's header pages go out only once they are all in, also
// after a first link cut off in a page (whose head claims the next link's
// first bytes); the decoder gets every byte of the station as it was sent.
TEST(OggStationHeaders, ALaterLinksHeaderPagesGoOutWhenAllAreIn)
{
    const std::string &dir = testsupport::StreamFixtureDir();
    ASSERT_FALSE(dir.empty());
    struct Chain {
        const char *kind;
        bool cut; // the first link
    };
    for (const Chain chain : {Chain{"ogg", false}, Chain{"opus", false}, Chain{"ogg", true}}) {
        SCOPED_TRACE(std::string(chain.kind) + (chain.cut ? " cut in a page" : ""));
        const std::string whole = testsupport::ReadFile(dir + "/link1." + chain.kind);
        const std::string first = chain.cut ? testsupport::CutInAPage(whole) : whole;
        const std::string second = testsupport::ReadFile(dir + "/link2." + chain.kind);
        const std::size_t headersEnd = first.size() + HeaderEnd(second);
        Trickle station{first + second};
        const ReadOut out = ReadThrough(station, 500, [&](std::size_t arrived, std::size_t served) {
            EXPECT_TRUE(served <= first.size() || served >= headersEnd) << served << " of " << arrived;
            if (arrived >= headersEnd) {
                EXPECT_GE(served, headersEnd) << arrived;
            }
        });
        EXPECT_TRUE(out.bytes == station.bytes) << out.bytes.size() << " of " << station.bytes.size();
        EXPECT_FALSE(out.linkFailed);
    }
}

struct LaterLink {
    const char *name;
    std::string (*make)();
    const char *error;
};

void PrintTo(const LaterLink &link, std::ostream *out) { *out << link.name; }

std::string IdentPage() { return OggPage(0x02, std::string("\x01vorbis", 7), {30}); }

// A comment packet over 1 MB, told by the lacing before its bytes are in.
std::string OverTheCap()
{
    std::string link = IdentPage();
    for (int i = 0; i < 17; ++i)
        link += OggPage(i == 0 ? 0 : 0x01, i == 0 ? std::string("\x03vorbis", 7) : std::string(),
                        std::vector<uint8_t>(255, 255));
    return link;
}

// The first page, then only pages of another stream.
std::string AnotherStream()
{
    std::string link = IdentPage();
    for (int i = 0; i < 17; ++i)
        link += OggPage(0, "", std::vector<uint8_t>(255, 255), 99);
    return link;
}

class OggStationLaterLink : public testing::TestWithParam<LaterLink> {};

// A later link whose header read goes over its bound ends the station's
// reading there, with the stream's error text, holding no more than that.
TEST_P(OggStationLaterLink, OverTheBoundEndsTheStation)
{
    const std::string &dir = testsupport::StreamFixtureDir();
    ASSERT_FALSE(dir.empty());
    const std::string first = testsupport::ReadFile(dir + "/link1.ogg");
    Trickle station{first + GetParam().make()};
    const ReadOut out = ReadThrough(station, 65536, [&](std::size_t, std::size_t served) {
        EXPECT_LE(served, first.size());
    });
    EXPECT_TRUE(out.bytes == first) << out.bytes.size() << " of " << first.size();
    EXPECT_TRUE(out.linkFailed);
    EXPECT_EQ(StreamErrorStatus(), GetParam().error);
    // Bytes after the failure stay with the station.
    EXPECT_LT(station.read, station.bytes.size());
}

INSTANTIATE_TEST_SUITE_P(Links, OggStationLaterLink,
                         testing::Values(LaterLink{"OverTheCap", OverTheCap, "Ogg header packet over 1 MB"},
                                         LaterLink{"AnotherStream", AnotherStream, "Ogg header pages over 1 MB"}),
                         [](const testing::TestParamInfo<LaterLink> &info) { return std::string(info.param.name); });

} // namespace
