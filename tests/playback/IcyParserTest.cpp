/*
 * Tests the ICY parser, which separates a station's byte stream into audio and metadata blocks and
 * reads the title from a block. RunParser drives the splitter the way the stream tests need it:
 * reset once, then split and take a block until each input piece is used up. Those tests build a
 * stream from known audio and blocks and expect both back unchanged. The last test hands single
 * blocks straight to the title reader.
 */
#include "player/playback/IcyParser.h"

#include "support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace {

// The same seed gives the same bytes on every run, so a failure can be repeated. Random bytes make
// a lost, doubled or shifted byte show up in the comparison, which a constant fill would hide.
std::string RandomAudio(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char &c : s)
        c = static_cast<char>(rng());
    return s;
}

struct Split {
    std::string audio;
    std::vector<std::string> blocks; // as collected, NULs kept
};

// Feeds bytes in pieces of inChunk through out buffers of outChunk.
Split RunParser(std::string_view stream, int32_t interval, std::size_t inChunk, std::size_t outChunk)
{
    auto state = std::make_unique<IcyParserState>();
    IcyReset(*state, interval);
    Split result;
    std::vector<uint8_t> out(outChunk);
    std::size_t at = 0;
    while (at < stream.size()) {
        const std::size_t n = std::min(inChunk, stream.size() - at);
        std::span<const uint8_t> in(reinterpret_cast<const uint8_t *>(stream.data()) + at, n);
        // One input piece can need several calls, since the out buffer may fill or a block may end
        // first. The loop ends only if the calls keep consuming input through used.
        while (!in.empty()) {
            std::size_t used = 0;
            const std::size_t got = IcySplit(*state, in, out, used);
            result.audio.append(reinterpret_cast<char *>(out.data()), got);
            // Taken after every call, because a 4096-byte piece at interval 1 holds many blocks
            // and each must be collected before the next one replaces it.
            const auto block = IcyTakeBlock(*state);
            // An empty result covers both no finished block and a block of length zero, so
            // result.blocks holds only blocks with text.
            if (!block.empty())
                result.blocks.emplace_back(reinterpret_cast<const char *>(block.data()), block.size());
            in = in.subspan(used);
        }
        at += n;
    }
    return result;
}

TEST(IcyParserTest, TakesOutBlocksAtEveryIntervalAndChunking)
{
    // Block lengths cycle through none, two units and the largest.
    auto block = [](std::size_t n) -> std::string {
        // The first block, n = 0, is empty. The 24 characters of case 1 need two 16-byte units,
        // and the default text is 18 + 4062 = 4080 bytes, which is 255 units.
        switch (n % 3) {
        case 0: return "";
        case 1: return "StreamTitle='Two units';";
        default: return "StreamTitle='Big';" + std::string(255 * 16 - 18, 'x');
        }
    };
    // Short intervals get short audio: every third block is 4080 bytes.
    for (const auto &[interval, audioBytes] : {std::pair{16000, 70001}, {64, 4001}, {1, 301}}) {
        const std::string audio = RandomAudio(static_cast<std::size_t>(audioBytes), 1);
        const std::string stream = testsupport::InterleaveIcy(audio, static_cast<std::size_t>(interval), block);
        // One-byte pieces put a cut at every possible place, inside blocks and around their length
        // bytes too.
        for (std::size_t inChunk : {1u, 7u, 4096u}) {
            for (std::size_t outChunk : {1u, 7u, 4096u}) {
                SCOPED_TRACE(testing::Message() << "interval " << interval << " in " << inChunk << " out " << outChunk);
                const Split s = RunParser(stream, interval, inChunk, outChunk);
                ASSERT_EQ(s.audio.size(), audio.size());
                // A plain truth check keeps a failure from printing the binary audio.
                ASSERT_TRUE(s.audio == audio);
                const std::size_t blocks = audio.size() / static_cast<std::size_t>(interval);
                // Every third block from the first is empty, so the empties are blocks / 3 rounded
                // up. For 70001 bytes at 16000 there are 4 blocks, (4 + 2) / 3 = 2 of them empty,
                // and 2 are collected.
                const std::size_t nonEmpty = blocks - (blocks + 2) / 3;
                ASSERT_EQ(s.blocks.size(), nonEmpty);
                std::string title;
                ASSERT_TRUE(IcyStreamTitle(std::span(reinterpret_cast<const uint8_t *>(s.blocks[0].data()), s.blocks[0].size()), title));
                EXPECT_EQ(title, "Two units");
                if (s.blocks.size() > 1) {
                    EXPECT_EQ(s.blocks[1].size(), 255u * 16);
                }
            }
        }
    }
}

TEST(IcyParserTest, BlocksOfEverySizeKeepTheStreamInStep)
{
    const std::size_t interval = 100;
    // 256 full intervals give blocks 0 to 255, one for each value of the length byte, and 37 audio
    // bytes follow the last block.
    const std::string audio = RandomAudio(interval * 256 + 37, 2);
    const std::string stream = testsupport::InterleaveIcy(audio, interval, [](std::size_t n) {
        // Block 1 has only 16 bytes, too few for the 21 characters of a title entry, so it gets
        // filler and its title is not checked.
        std::string text = n >= 2 ? "StreamTitle='Size " + std::to_string(n) + "';" : std::string(n * 16, 'y');
        text.resize(n * 16, '\0');
        return text;
    });
    const Split s = RunParser(stream, static_cast<int32_t>(interval), 333, 500);
    ASSERT_TRUE(s.audio == audio);
    ASSERT_EQ(s.blocks.size(), 255u);
    for (std::size_t n = 1; n <= 255; ++n) {
        // Block 0 is empty and not collected, so block n is at index n - 1.
        EXPECT_EQ(s.blocks[n - 1].size(), n * 16);
        std::string title;
        if (n >= 2) {
            ASSERT_TRUE(IcyStreamTitle(std::span(reinterpret_cast<const uint8_t *>(s.blocks[n - 1].data()), s.blocks[n - 1].size()), title));
            EXPECT_EQ(title, "Size " + std::to_string(n));
        }
    }
}

TEST(IcyParserTest, NoIntervalIsAllAudio)
{
    const std::string audio = RandomAudio(5000, 3);
    const Split s = RunParser(audio, 0, 999, 1234);
    EXPECT_TRUE(s.audio == audio);
    EXPECT_TRUE(s.blocks.empty());
}

TEST(IcyParserTest, ResetStartsAfreshInsideABlock)
{
    IcyParserState state;
    IcyReset(state, 4);
    // The length byte 2 announces 32 bytes, but only 8 follow, so the state is left waiting for 24
    // more.
    const std::string first = std::string("abcd") + '\x02' + "StreamTi"; // cut inside a block
    std::vector<uint8_t> out(64);
    std::size_t used = 0;
    EXPECT_EQ(IcySplit(state, std::span(reinterpret_cast<const uint8_t *>(first.data()), first.size()), out, used), 4u);
    EXPECT_EQ(state.phase, IcyPhase::Block);
    // A new connection: its first bytes are audio again.
    IcyReset(state, 4);
    // Without the reset these four bytes would be swallowed as part of the unfinished block.
    const std::string second = "wxyz";
    EXPECT_EQ(IcySplit(state, std::span(reinterpret_cast<const uint8_t *>(second.data()), second.size()), out, used), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out.data()), 4), "wxyz");
}

TEST(IcyParserTest, StreamTitleValues)
{
    struct Case {
        std::string block;
        bool found;
        std::string title;
    };
    // A quote inside the title does not end it, and a NUL does. The key is found at offset 1009
    // but not at 1011, though the title found may run past 1024. CR, LF and tab each become a
    // space, other control characters vanish, and a title left with nothing counts as not found.
    const std::vector<Case> cases = {
        {"StreamTitle='Artist - Song';StreamUrl='http://x/';", true, "Artist - Song"},
        {"StreamTitle = 'Spaced';", true, "Spaced"},
        {"StreamTitle='It's here';", true, "It's here"},
        {std::string("StreamTitle='Ends at NUL") + '\0' + "junk';", true, "Ends at NUL"},
        {std::string("StreamTitle='Quote then NUL'") + '\0', true, "Quote then NUL"},
        {"StreamTitle='';StreamUrl='x';", false, ""},
        {"streamtitle='case matters';", false, ""},
        {"StreamUrl='only';", false, ""},
        {std::string(1009, ' ') + "StreamTitle='late but in range';", true, "late but in range"},
        {std::string(1011, ' ') + "StreamTitle='too late';", false, ""},
        {"StreamTitle=NoQuotes;", true, "NoQuotes;"},
        // A station's text is plain: a terminal or a desktop gets no commands.
        {"StreamTitle='\x1b[2JClear\x1b]0;Owned\x07 me';", true, "[2JClear]0;Owned me"},
        {"StreamTitle='Two\r\nLines\tTabbed';", true, "Two  Lines Tabbed"},
        {"StreamTitle='C1 \xc2\x9b" "31m red \x7f\xc3\xa9';", true, "C1 31m red \xc3\xa9"},
        {"StreamTitle='\x01\x02\x1b';", false, ""},
        {"StreamTitle='<a href=\"x\">markup</a> stays text';", true, "<a href=\"x\">markup</a> stays text"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.block.substr(0, 60));
        // The preset value shows that a failed lookup leaves the caller's title untouched.
        std::string title = "old";
        EXPECT_EQ(IcyStreamTitle(std::span(reinterpret_cast<const uint8_t *>(c.block.data()), c.block.size()), title), c.found);
        EXPECT_EQ(title, c.found ? c.title : "old");
    }
}

} // namespace
