#include "platform/ahi/sink/Sink.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

uint32_t Le32(const std::string &s, size_t at)
{
    return uint32_t(uint8_t(s[at])) | uint32_t(uint8_t(s[at + 1])) << 8 | uint32_t(uint8_t(s[at + 2])) << 16 |
           uint32_t(uint8_t(s[at + 3])) << 24;
}

// A sink that runs forever (a dry stream sends silence as fast as the file
// takes it) stops at its limit and leaves a file whose header is still true.
TEST(WavSink, StopsAtItsLimitWithATrueHeader)
{
    testsupport::TempDir dir;
    const std::string path = dir / "out.wav";
    auto sink = ahi::MakeWavSink(path, 42); // not a whole frame: 40 bytes kept
    ASSERT_TRUE(sink->Open(44100));
    std::vector<int16_t> frames(2 * 8);
    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = int16_t(i + 1);
    EXPECT_TRUE(sink->Write(frames.data(), 8));
    EXPECT_TRUE(sink->Write(frames.data(), 8));
    EXPECT_TRUE(sink->Write(frames.data(), 8));
    sink->Close();

    const std::string file = testsupport::ReadFile(path);
    ASSERT_EQ(file.size(), 44u + 40u);
    EXPECT_EQ(Le32(file, 4), 36u + 40u);
    EXPECT_EQ(Le32(file, 40), 40u);
    // The second write's first two frames follow the first write whole.
    EXPECT_EQ(0, std::memcmp(file.data() + 44, frames.data(), 32));
    EXPECT_EQ(0, std::memcmp(file.data() + 44 + 32, frames.data(), 8));
}

} // namespace
