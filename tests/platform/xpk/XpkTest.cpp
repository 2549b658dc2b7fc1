/*
 * Feeds hand-built XPKF byte streams to XpkExamine and XpkUnpack and checks the error, length and
 * bytes that come back. Stream writes a 36-byte header and the chunks through PutBE, and the tests
 * then damage the result by cutting it or overwriting its length claim. XpkExamine fills an
 * XpkInfo from the header, which XpkErrorText needs in order to name the packer.
 */
#include "platform/xpk/Xpk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

void PutBE(Bytes &b, std::uint32_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        b.push_back(std::uint8_t(v >> (8 * i)));
}

struct Chunk {
    std::uint8_t type;
    std::string data;
};

// Builds an XPKF stream from chunks (type 0 raw, 1 packed, 15 end).
Bytes Stream(const char *packer, std::uint32_t unpacked, const std::vector<Chunk> &chunks,
             std::uint8_t flags = 0, std::string ext = {})
{
    Bytes body;
    if (flags & 0x04) {
        PutBE(body, std::uint32_t(ext.size()), 2);
        body.insert(body.end(), ext.begin(), ext.end());
    }
    for (const Chunk &c : chunks) {
        body.push_back(c.type);
        body.push_back(0);
        PutBE(body, 0, 2);
        // Bit 0 of the flags widens both sizes from two bytes to four, so a chunk header takes 12
        // bytes instead of 8. Packed and unpacked size are written as equal, which suits stored
        // chunks.
        PutBE(body, std::uint32_t(c.data.size()), (flags & 1) ? 4 : 2);
        PutBE(body, std::uint32_t(c.data.size()), (flags & 1) ? 4 : 2);
        body.insert(body.end(), c.data.begin(), c.data.end());
        // The body begins at offset 36, so aligning its own size aligns the stream too: "hello"
        // after an 8-byte header ends at 13, and three zeros follow.
        while (body.size() % 4)
            body.push_back(0);
    }
    Bytes s = {'X', 'P', 'K', 'F'};
    // The length leaves out the id and this field itself: a 24-byte body gives 28 + 24 = 52 in a
    // stream of 60 bytes.
    PutBE(s, std::uint32_t(36 - 8 + body.size()), 4);
    s.insert(s.end(), packer, packer + 4);
    PutBE(s, unpacked, 4);
    // Sixteen bytes are written so far; zeros fill the gap up to offset 32, where the flags
    // belong.
    s.resize(32, 0);
    s.push_back(flags);
    s.insert(s.end(), {0, 0, 0});
    s.insert(s.end(), body.begin(), body.end());
    return s;
}

} // namespace

TEST(Xpk, RawChunksUnpackInShortAndLongHeaders)
{
    // Flags 5 adds the extension block to long headers. "ex" and its two length bytes make four,
    // so the chunks stay aligned.
    for (std::uint8_t flags : {std::uint8_t(0), std::uint8_t(1), std::uint8_t(5)}) {
        Bytes s = Stream("SQSH", 11, {{0, "hello"}, {0, " world"}, {15, ""}}, flags, "ex");
        xpk::XpkInfo info;
        ASSERT_EQ(xpk::XpkExamine(s, info), xpk::XpkError::None);
        EXPECT_EQ(info.unpackedLength, 11u);
        EXPECT_STREQ(info.packer, "SQSH");
        Bytes out(11 + 256, 0);
        std::uint32_t length = 0;
        ASSERT_EQ(xpk::XpkUnpack(s, out, length), xpk::XpkError::None) << int(flags);
        EXPECT_EQ(length, 11u);
        EXPECT_EQ(std::string(out.begin(), out.begin() + 11), "hello world");
    }
}

TEST(Xpk, ErrorsAreNamed)
{
    struct Row {
        Bytes stream;
        std::size_t outSize;
        xpk::XpkError error;
        const char *text;
    };
    Bytes truncated = Stream("NUKE", 5, {{0, "hello"}, {15, ""}});
    // Ten bytes cover the 8-byte end chunk and two of the three padding bytes: the stored data is
    // whole, but the stream stops early.
    truncated.erase(truncated.end() - 10, truncated.end());
    Bytes overlong = Stream("NUKE", 3, {{0, "hello"}, {15, ""}});
    std::vector<Row> rows = {
        {Stream("SQSH", 5, {{1, "xxxxx"}, {15, ""}}), 300, xpk::XpkError::UnknownPacker,
         "XPK packer SQSH not available"},
        {Stream("NUKE", 5, {{0, "hello"}, {15, ""}}, 2), 300, xpk::XpkError::Password, "XPK data is encrypted"},
        {truncated, 300, xpk::XpkError::Damaged, "XPK data damaged"},
        {overlong, 300, xpk::XpkError::Damaged, "XPK data damaged"},
        {Stream("NUKE", 9, {{0, "hello"}, {15, ""}}), 300, xpk::XpkError::Damaged, "XPK data damaged"},
        {Stream("NUKE", 5, {{0, "hello"}}), 300, xpk::XpkError::Damaged, "XPK data damaged"},
        {Stream("NUKE", 5, {{0, "hello"}, {15, ""}}), 4, xpk::XpkError::OutputTooSmall, "XPK output buffer too small"},
        {Bytes{'P', 'P', '2', '0'}, 300, xpk::XpkError::NotXpk, "Not XPK data"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Bytes out(rows[i].outSize);
        std::uint32_t length = 0;
        xpk::XpkError e = xpk::XpkUnpack(rows[i].stream, out, length);
        EXPECT_EQ(e, rows[i].error) << i;
        // XpkUnpack returns only an error, so the packer's name for the message has to come from a
        // separate examination.
        xpk::XpkInfo info;
        (void)xpk::XpkExamine(rows[i].stream, info);
        EXPECT_EQ(xpk::XpkErrorText(e, info), rows[i].text) << i;
        EXPECT_LE(length, out.size());
    }
}

// Found while fuzzing: the module loader made room for whatever length the
// header claimed (up to 4 GB for a few bytes). Stored chunks never come to
// more than the stream, so room for the stream is enough to find a false
// claim damaged.
TEST(Xpk, RoomForTheStreamIsEnoughForAnyClaim)
{
    // These claims all exceed the five stored bytes. The last two also exceed the 60-byte output,
    // yet the answer is Damaged and not OutputTooSmall, because the chunk data itself fits.
    for (const std::uint32_t claim : {6u, 1000u, 0xFFFFFFFFu}) {
        Bytes s = Stream("NUKE", 5, {{0, "hello"}, {15, ""}});
        s[12] = std::uint8_t(claim >> 24);
        s[13] = std::uint8_t(claim >> 16);
        s[14] = std::uint8_t(claim >> 8);
        s[15] = std::uint8_t(claim);
        xpk::XpkInfo info;
        ASSERT_EQ(xpk::XpkExamine(s, info), xpk::XpkError::None);
        EXPECT_EQ(info.unpackedLength, claim);
        Bytes out(s.size());
        std::uint32_t length = 0;
        EXPECT_EQ(xpk::XpkUnpack(s, out, length), xpk::XpkError::Damaged) << claim;
        EXPECT_EQ(std::string(out.begin(), out.begin() + length), "hello") << claim;
    }
}

TEST(Xpk, EveryTruncationFailsCleanly)
{
    Bytes s = Stream("SQSH", 11, {{0, "hello"}, {0, " world"}, {15, ""}}, 1);
    // The stream has 88 bytes, so the cuts run from an empty input to one that lacks only the last
    // byte of the end chunk.
    for (std::size_t cut = 0; cut < s.size(); ++cut) {
        Bytes part(s.begin(), s.begin() + long(cut));
        Bytes out(11);
        std::uint32_t length = 0;
        EXPECT_NE(xpk::XpkUnpack(part, out, length), xpk::XpkError::None) << cut;
    }
}
