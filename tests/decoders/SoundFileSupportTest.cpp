/*
 * Compares the sound file decoder with sox, which both makes the test files and supplies the
 * reference samples. Make writes a synthesized file, SoxSamples decodes it with sox, and DecodeAll
 * or single DecodeSndFile calls give the samples to compare. The open file is state behind free
 * functions, so opening comes before decoding and seeking, and the fixture closes it after each
 * test. Decoding works in whole blocks and reports the end by a separate flag, which the tests
 * check apart from the frame count. The sox tool must be installed.
 */
#include "player/decoders/SoundFileSupport.h"

#include "player/core/AsyncIoSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

int RunTool(const std::string &command) {
    return std::system((command + " >/dev/null 2>&1").c_str());
}

// sox's own decode of a file: signed 16-bit host-order samples.
std::vector<int16_t> SoxSamples(const std::string &path) {
    const std::string raw = path + ".raw";
    EXPECT_EQ(RunTool("sox " + path + " -t raw -e signed-integer -b 16 -L " + raw), 0);
    const std::string bytes = testsupport::ReadFile(raw);
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// Decodes everything in blocks of 4 x 1152 frames until the end flag.
std::vector<int16_t> DecodeAll(TrackInfo &info) {
    // The loop goes by the end flag and not by a short count, and the guard stops it if the flag
    // never comes. The decoder returns frames, hence the factor info.channels; the buffer has room
    // for two channels.
    std::vector<int16_t> all;
    std::vector<int16_t> block(4 * kSndFileBlockFrames * 2);
    for (int guard = 0; guard < 100000 && !SndFileAtEnd(); ++guard) {
        uint32_t got = DecodeSndFile(info, block.data(), 4 * kSndFileBlockFrames);
        all.insert(all.end(), block.begin(), block.begin() + got * info.channels);
    }
    return all;
}

class SoundFile : public ::testing::Test {
protected:
    // Runs after a failed ASSERT too, and before dir is destroyed. A test that closed the file
    // itself gets a second close here.
    void TearDown() override { CloseSndFile(); }
    // soxArgs: output format options, then " | " and the effects.
    std::string Make(const std::string &name, const std::string &soxArgs) {
        // The format options go to sox twice, for the null input and for the output file, so the
        // tone is generated at the rate and channel count it is stored with. The separator must be
        // present; 3 is its length.
        const std::string path = dir / name;
        const size_t bar = soxArgs.find(" | ");
        const std::string format = soxArgs.substr(0, bar);
        EXPECT_EQ(RunTool("sox " + format + " -n " + format + " " + path + " " +
                          soxArgs.substr(bar + 3)),
                  0);
        return path;
    }
    testsupport::TempDir dir;
};

TEST(SoundFileBuffer, SizeIsClamped) {
    // 0 selects the largest size, not the smallest; other values are held between 16384 and
    // 262144.
    EXPECT_EQ(ClampSndFileBuffer(0), 262144u);
    EXPECT_EQ(ClampSndFileBuffer(1000), 16384u);
    EXPECT_EQ(ClampSndFileBuffer(65536), 65536u);
    EXPECT_EQ(ClampSndFileBuffer(1 << 20), 262144u);
}

TEST_F(SoundFile, DecodesBitExactlyLikeSox) {
    struct Case {
        const char *name;
        const char *soxArgs;
    } const cases[] = {
        {"s16.wav", "-r 44100 -c 2 -b 16 -e signed-integer"},
        {"mono.wav", "-r 22050 -c 1 -b 16 -e signed-integer"},
        {"s16.aiff", "-r 44100 -c 2 -b 16"},
        {"s8.8svx", "-r 16000 -c 1 -b 8"},
        {"s16.au", "-r 8000 -c 1 -b 16"},
    };
    for (const Case &c : cases) {
        const std::string path = Make(c.name, std::string(c.soxArgs) +
                                                  " | synth 0.7 sine 300-3000 sine 1234 gain -3");
        const std::vector<int16_t> want = SoxSamples(path);
        // Two empty results would compare equal, so a sox run that gave nothing has to stop the
        // test here.
        ASSERT_FALSE(want.empty());
        for (uint16_t async : {0, 1}) {
            SCOPED_TRACE(std::string(c.name) + (async ? " asyncio" : " stdio"));
            UseAsyncIO = async;
            TrackInfo info;
            ASSERT_TRUE(OpenSndFile(info, path.c_str(), 16384));
            const std::vector<int16_t> got = DecodeAll(info);
            EXPECT_EQ(got, want);
            CloseSndFile();
        }
        // The switch is global: it is set before each open and put back here so that later tests
        // do not inherit it.
        UseAsyncIO = 0;
    }
}

TEST_F(SoundFile, TrackInfoAndScannerLength) {
    // The bitrate is in kbit/s, cut to a whole number: 44100 x 16 bits is 705.6 and gives 705, and
    // stereo gives 1411 from 1411.2.
    struct Case {
        int channels;
        uint8_t mode;
        uint16_t bitrate;
    } const cases[] = {{1, 3, 705}, {2, 0, 1411}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.channels);
        const std::string path = Make("t" + std::to_string(c.channels) + ".wav",
                                      "-r 44100 -c " + std::to_string(c.channels) +
                                          " -b 16 -e signed-integer | synth 100000s sine 440");
        TrackInfo info;
        info.seekable = 0; // as left by a network stream
        info.layer = 3;
        ASSERT_TRUE(OpenSndFile(info, path.c_str(), 0));
        EXPECT_EQ(info.version, 3);
        EXPECT_EQ(info.layer, 0);
        EXPECT_EQ(info.mode, c.mode);
        EXPECT_EQ(info.bitrate, c.bitrate);
        EXPECT_EQ(info.rate, 44100u);
        EXPECT_EQ(info.channels, c.channels);
        // size counts samples over the channels, not bytes. The 100000 frames last about 2.27 s,
        // but length holds whole seconds expressed in milliseconds, hence 2000.
        EXPECT_EQ(info.size, 100000u * c.channels);
        EXPECT_EQ(info.length, 2000u);
        EXPECT_EQ(info.seekable, 1);
        CloseSndFile();
        TrackTags tags{};
        EXPECT_TRUE(SndFileInfo(path.c_str(), {}, tags, true));
        EXPECT_EQ(tags.length, 2u);
        // Reading tags finds nothing here and must leave the length from the scan untouched.
        EXPECT_FALSE(ReadSndFileTags(path.c_str(), tags));
        EXPECT_EQ(tags.length, 2u);
    }
}

TEST_F(SoundFile, BlocksEndFlagAndSeek) {
    const std::string path = Make("s.wav", "-r 8000 -c 2 -b 16 -e signed-integer | synth 3 sine 440");
    const std::vector<int16_t> want = SoxSamples(path);
    TrackInfo info;
    ASSERT_TRUE(OpenSndFile(info, path.c_str(), 16384));
    // The fill value marks what no decode has written. Three blocks of room let a later call ask
    // for two blocks and 100 frames without overrunning the buffer.
    std::vector<int16_t> out(2 * 3 * kSndFileBlockFrames, 0x5555);

    // Fewer frames than a block: nothing, and the end flag stays clear.
    EXPECT_EQ(DecodeSndFile(info, out.data(), 1000), 0u);
    EXPECT_FALSE(SndFileAtEnd());
    EXPECT_EQ(out[0], 0x5555);

    // A remainder under a block is left unfilled.
    EXPECT_EQ(DecodeSndFile(info, out.data(), 2 * kSndFileBlockFrames + 100),
              2 * kSndFileBlockFrames);
    EXPECT_EQ(out[2 * 2 * kSndFileBlockFrames], 0x5555);

    // Seek lands on the frame seconds x rate.
    SeekSndFile(info, 2);
    ASSERT_EQ(DecodeSndFile(info, out.data(), kSndFileBlockFrames), kSndFileBlockFrames);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 2 * kSndFileBlockFrames,
                           want.begin() + 2 * 16000));

    // Read to the end: the short block does not end, the empty one does.
    while (!SndFileAtEnd())
        (void)DecodeSndFile(info, out.data(), kSndFileBlockFrames);
    // After the seek to frame 16000 of 24000, 8000 frames were left: six blocks of 1152, a short
    // one of 1088, then the empty one that raised the flag. Further calls keep giving 0 until a
    // seek clears it.
    EXPECT_EQ(DecodeSndFile(info, out.data(), kSndFileBlockFrames), 0u);
    SeekSndFile(info, 0);
    EXPECT_FALSE(SndFileAtEnd());
    EXPECT_EQ(DecodeSndFile(info, out.data(), kSndFileBlockFrames), kSndFileBlockFrames);
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + 2 * kSndFileBlockFrames, want.begin()));
}

TEST_F(SoundFile, TruncatedFileEndsWithWhatItHas) {
    const std::string path = Make("full.wav", "-r 44100 -c 2 -b 16 -e signed-integer | synth 1 sine 440");
    const std::vector<int16_t> want = SoxSamples(path);
    const std::string cut = dir / "cut.wav";
    const std::string bytes = testsupport::ReadFile(path);
    const size_t keep = 44 + 4 * 10000 + 3; // header, 10000 frames and part of one
    testsupport::WriteFile(cut, std::string_view(bytes).substr(0, keep));
    TrackInfo info;
    ASSERT_TRUE(OpenSndFile(info, cut.c_str(), 16384));
    const std::vector<int16_t> got = DecodeAll(info);
    // The bounds leave slack around the 10000 whole frames kept. The upper one also protects the
    // comparison below, which reads as many samples from want as got holds.
    ASSERT_GE(got.size(), 2u * 9000);
    ASSERT_LE(got.size(), 2u * 10001);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), want.begin()));
    EXPECT_TRUE(SndFileAtEnd());
}

TEST_F(SoundFile, RefusesUrlsGarbageAndMissingFiles) {
    // Opening and scanning are separate entry points, so each has to refuse on its own. The host
    // names lie in a reserved domain that never resolves, so no server is involved.
    TrackInfo info;
    TrackTags tags{};
    EXPECT_FALSE(OpenSndFile(info, "http://example.invalid/a.wav", 0));
    EXPECT_FALSE(SndFileInfo("https://example.invalid/a.wav", {}, tags, false));
    EXPECT_FALSE(OpenSndFile(info, (dir / "missing.wav").c_str(), 0));
    testsupport::WriteFile(dir / "junk.wav", "RIFF\x10\0\0\0WAVEjunk");
    EXPECT_FALSE(OpenSndFile(info, (dir / "junk.wav").c_str(), 0));
    EXPECT_FALSE(SndFileInfo((dir / "junk.wav").c_str(), {}, tags, false));
    testsupport::WriteFile(dir / "empty.wav", "");
    EXPECT_FALSE(OpenSndFile(info, (dir / "empty.wav").c_str(), 0));
}

// More than two channels are folded to two: a block never outgrows a
// two-channel play buffer (ASan checks the exact-size buffer).
TEST_F(SoundFile, ManyChannelsAreMixedToStereo) {
    const std::string path =
        Make("quad.wav", "-r 8000 -c 4 -b 16 -e signed-integer | synth 0.5 sine 100 sine 200 sine 300 sine 400");
    TrackInfo info;
    ASSERT_TRUE(OpenSndFile(info, path.c_str(), 16384));
    EXPECT_EQ(info.channels, 2);
    std::vector<int16_t> out(2 * kSndFileBlockFrames);
    EXPECT_EQ(DecodeSndFile(info, out.data(), kSndFileBlockFrames), kSndFileBlockFrames);
    const std::vector<int16_t> quad = SoxSamples(path);
    // Channels 0 and 2 make the left side, 1 and 3 the right. The sum is formed as int, so it
    // cannot overflow 16 bits: 30000 and 20000 give 25000. Steps of 97 check 12 frames spread over
    // the block.
    for (size_t f = 0; f < kSndFileBlockFrames; f += 97) {
        EXPECT_EQ(out[2 * f], (quad[4 * f] + quad[4 * f + 2]) / 2);
        EXPECT_EQ(out[2 * f + 1], (quad[4 * f + 1] + quad[4 * f + 3]) / 2);
    }
}

TEST_F(SoundFile, ReachedThroughTheContract) {
    const std::string path = Make("c.wav", "-r 8000 -c 1 -b 16 -e signed-integer | synth 1 sine 440");
    DecoderSession session;
    TrackInfo info;
    DecoderOpenArgs args;
    args.path = path.c_str();
    // With Unknown the contract has to find the decoder itself; session.format then names the one
    // that took the file.
    ASSERT_TRUE(DecoderOpenFile(session, FormatIndex::Unknown, info, args));
    EXPECT_EQ(session.format, FormatIndex::SoundFile);
    std::vector<int16_t> out(kSndFileBlockFrames);
    DecodeRequest request;
    request.out = out.data();
    request.frames = kSndFileBlockFrames;
    EXPECT_EQ(DecoderDecode(session, info, request), kSndFileBlockFrames);
    DecoderSeek(session, info, 0);
    EXPECT_FALSE(DecoderAtEnd(session));
    DecoderClose(session);
    EXPECT_FALSE(session.open);
    TrackTags tags{};
    EXPECT_TRUE(DecoderInfo(FormatIndex::Unknown, path.c_str(), {}, tags, false));
    EXPECT_EQ(tags.length, 1u);
}

} // namespace
