#include "player/playback/OggStationHeaders.h"

#include "support/LoopbackServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::span<const uint8_t> Bytes(const std::string &s, std::size_t n)
{
    return {reinterpret_cast<const uint8_t *>(s.data()), n};
}

// An Ogg page of one stream: flags, and lacing values with a body of
// zeros of their length.
std::string OggPage(uint8_t flags, const std::string &packetStart, const std::vector<uint8_t> &lacing)
{
    std::string page = "OggS";
    page += '\0';
    page += static_cast<char>(flags);
    page += std::string(8, '\0');                   // granule position
    page += std::string("\x07\x00\x00\x00", 4);    // serial
    page += std::string(8, '\0');                   // sequence, checksum
    page += static_cast<char>(lacing.size());
    std::size_t body = 0;
    for (const uint8_t l : lacing) {
        page += static_cast<char>(l);
        body += l;
    }
    std::string content = packetStart;
    content.resize(body, '\0');
    return page + content;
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

} // namespace
