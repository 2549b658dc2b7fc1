// Damaged input on both MPEG paths, with fixed seeds: truncated files,
// flipped bytes, random frames behind valid ones, hostile ID3 sizes and
// random files. Each must open or be refused cleanly and decode to its end
// within a bounded number of calls; ASan and UBSan watch every read.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "MpegTestSupport.h"
#include "platform/mpega/Mpega.h"
#include "player/decoders/DecoderContract.h"
#include "player/decoders/MpegSupport.h"
#include "player/decoders/MpegSupportInternal.h"
#include "player/decoders/SpectrumAnalysis.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace mpegtest;

constexpr int kMaxCalls = 3000;

std::string Syncsafe(uint32_t v) {
    return std::string{char((v >> 21) & 127), char((v >> 14) & 127), char((v >> 7) & 127), char(v & 127)};
}

class MpegRobustness : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        ASSERT_FALSE(FixtureDir().empty());
        const bool engine = GetParam();
        {
            std::optional<NoExecMemoryScope> noMemory;
            if (!engine) noMemory.emplace();
            EXPECT_EQ(StartMpegEngine(), engine);
        }
        session.mpegEngine = engine;
        ASSERT_TRUE(AllocateAnalysisBuffers(2));
        Analysis.drawFrames = 1;
        Analysis.visMode = 4;
    }
    void TearDown() override {
        DecoderClose(session);
        StopMpegEngine();
        FreeAnalysisBuffers();
        Analysis.drawFrames = 0;
        Analysis.visMode = 0;
    }

    // One decode of up to two blocks into the buffer; the frames it gave.
    uint32_t DecodeCall(std::vector<int16_t>& buffer, int call) {
        DecodeRequest r;
        r.out = buffer.data();
        r.frames = 2304 * 2;
        r.analysisBlocks = 2;
        r.bufferIndex = uint32_t(call & 1);
        return DecoderDecode(session, info, r);
    }

    // Opens, reads the tags, decodes to the end (with a seek half-way) and
    // closes. Returns the frames delivered, -1 when refused.
    long PlayBytes(const std::string& bytes) {
        testsupport::WriteFile(dir / "t.mp3", bytes);
        const std::string path = dir / "t.mp3";
        DecoderOpenArgs args;
        args.path = path.c_str();
        args.readBufferBytes = (++opens % 2) ? 16384 : 0;
        OpenErrorText message{};
        args.errorText = &message;
        ClearTrackError(info);
        if (!DecoderOpenFile(session, FormatIndex::Mpeg, info, args)) {
            // Refused: a clean code, no session left open.
            const TrackError error = GetTrackError(info);
            EXPECT_TRUE(error == TrackError::None || error == TrackError::Unsupported) << int(error);
            EXPECT_FALSE(session.open);
            return -1;
        }
        TrackTags tags{};
        (void)DecoderReadTags(session, path.c_str(), tags);
        ClearTrackTags(tags);
        std::vector<int16_t> buffer(2304 * 2 * 2 + 16, 0x5A5A);
        long frames = 0;
        int calls = 0;
        for (; calls < kMaxCalls; ++calls) {
            const uint32_t n = DecodeCall(buffer, calls);
            EXPECT_LE(n, 2304u * 2);
            EXPECT_EQ(buffer[2304 * 2 * 2], 0x5A5A) << "wrote past the room";
            EXPECT_EQ(GetTrackError(info), TrackError::None) << "a file's damage is no stream error";
            frames += n;
            if (calls == 3) DecoderSeek(session, info, 1);
            if (DecoderAtEnd(session)) break;
        }
        EXPECT_LT(calls, kMaxCalls) << "no end";
        DecoderClose(session);
        return frames;
    }

    // The first samples of the bytes, decoded straight on with no seek
    // (interleaved stereo, at most maxFrames frames); empty when refused.
    std::vector<int16_t> Head(const std::string& bytes, size_t maxFrames) {
        testsupport::WriteFile(dir / "h.mp3", bytes);
        const std::string path = dir / "h.mp3";
        DecoderOpenArgs args;
        args.path = path.c_str();
        OpenErrorText message{};
        args.errorText = &message;
        ClearTrackError(info);
        std::vector<int16_t> out;
        if (!DecoderOpenFile(session, FormatIndex::Mpeg, info, args)) return out;
        std::vector<int16_t> buffer(2304 * 2 * 2);
        for (int calls = 0; calls < kMaxCalls && out.size() < maxFrames * 2; ++calls) {
            const uint32_t n = DecodeCall(buffer, calls);
            out.insert(out.end(), buffer.begin(), buffer.begin() + n * 2);
            if (DecoderAtEnd(session)) break;
        }
        DecoderClose(session);
        if (out.size() > maxFrames * 2) out.resize(maxFrames * 2);
        return out;
    }

    DecoderSession session;
    TrackInfo info;
    testsupport::TempDir dir;
    int opens = 0;
};

TEST_P(MpegRobustness, TruncatedFilesEndCleanly) {
    for (const char* name : {"l3-music-vbr.mp3", "l2-crc-192.mp2", "l3-mpeg2-16-48.mp3"}) {
        const std::string whole = testsupport::ReadFile(Fixture(name));
        const long wholeFrames = PlayBytes(whole);
        ASSERT_GT(wholeFrames, 0) << name;
        // Less than a frame header is no MPEG file: refused, nothing played.
        for (size_t cut : {0, 1, 3}) EXPECT_EQ(PlayBytes(whole.substr(0, cut)), -1) << name << " cut at " << cut;
        std::mt19937 random(21);
        std::vector<size_t> cuts = {0, 1, 4, 10, 100, 417, 418, 419, 2000};
        for (int i = 0; i < 8; ++i) cuts.push_back(random() % whole.size());
        for (size_t cut : cuts) {
            SCOPED_TRACE(std::string(name) + " cut at " + std::to_string(cut));
            // A part of a file never sounds longer than the whole (the half-way
            // seek skips, never repeats).
            EXPECT_LE(PlayBytes(whole.substr(0, cut)), wholeFrames);
        }
    }
}

TEST_P(MpegRobustness, FlippedBytesAndRandomFrames) {
    const std::string whole = testsupport::ReadFile(Fixture("l3-joint-128.mp3"));
    const std::string layer2 = testsupport::ReadFile(Fixture("l2-joint-128.mp2"));
    std::mt19937 random(34);
    for (int round = 0; round < 12; ++round) {
        const std::string& clean = round % 2 ? whole : layer2;
        std::string damaged = clean;
        // The damage starts some frames in: what lies before it decodes as
        // in the clean file, sample for sample.
        const size_t first = 4000 + random() % 8000;
        const int flips = 1 + int(random() % 400);
        for (int i = 0; i < flips; ++i) damaged[first + random() % (damaged.size() - first)] = char(random());
        SCOPED_TRACE(round);
        // Whole frames of at most 418 bytes before the damage, less the one a
        // layer III frame's reservoir may reach into.
        const size_t safeFrames = (first / 418 - 2) * 1152;
        const std::vector<int16_t> cleanHead = Head(clean, safeFrames);
        ASSERT_EQ(cleanHead.size(), safeFrames * 2);
        EXPECT_TRUE(Head(damaged, safeFrames) == cleanHead) << "the damage changed what came before it";
        // Damage never makes a file sound longer than its bytes can hold
        // (at most 12 frames a byte for any layer at its lowest rate).
        EXPECT_LE(PlayBytes(damaged), long(damaged.size() * 12));
    }
    for (int round = 0; round < 6; ++round) {
        // Ten good frames, then noise that is full of false syncs.
        std::string noisy = whole.substr(0, 418 * 10);
        for (int i = 0; i < 60000; ++i) noisy.push_back(char(random() % 4 ? random() : 0xFF));
        SCOPED_TRACE(round);
        const long frames = PlayBytes(noisy);
        // Less the info frame, the encoder's delay and a frame the noise
        // may spoil.
        EXPECT_GE(frames, 6 * 1152) << "the good frames in front play";
        EXPECT_LE(frames, long(noisy.size() * 12));
    }
}

TEST_P(MpegRobustness, HostileId3Sizes) {
    const std::string audio = testsupport::ReadFile(Fixture("l3-stereo-128.mp3"));
    const std::string tags[] = {
        "ID3\x03\x00\x00" + Syncsafe(0x0FFFFFFF),                                   // 256 MB claimed
        "ID3\x03\x00\x00" + Syncsafe(uint32_t(audio.size() + 100)),                // past the end
        std::string("ID3\x04\x00\x00\x00\x00\x00\x00", 10),                        // size 0
        "ID3\x03\x00\x80" + Syncsafe(60) + std::string(60, '\xFF'),                // unsync, all FF
        "ID3\x02\x00\x00" + Syncsafe(12) + "TT2\xFF\xFF\xFF" + std::string(6, 'a'),  // frame past the end
        "ID3\x03\x00\x00" + Syncsafe(20) + "ID3\x03\x00\x00" + Syncsafe(0x0FFFFFFF) + std::string(6, 0),
    };
    const long audioFrames = PlayBytes(audio);
    ASSERT_GT(audioFrames, 0);
    for (const std::string& tag : tags) {
        SCOPED_TRACE(tag.size());
        // A damaged tag in front costs no more than the tag: the audio behind
        // it plays no longer than alone.
        EXPECT_LE(PlayBytes(tag + audio), audioFrames);
        TrackTags t{};
        (void)ReadMpegTags((dir / "t.mp3").c_str(), t);
        char message[32];
        (void)DecoderInfo(FormatIndex::Mpeg, (dir / "t.mp3").c_str(), message, t, true);
        ClearTrackTags(t);
    }
}

TEST_P(MpegRobustness, RandomFilesAreRefusedOrEndCleanly) {
    std::mt19937 random(55);
    for (int round = 0; round < 15; ++round) {
        std::string bytes(1000 + random() % 30000, '\0');
        for (char& c : bytes) c = char(random() % 3 ? random() : 0xFF);
        SCOPED_TRACE(round);
        // Refused, or no longer than the bytes can hold as frames.
        const long frames = PlayBytes(bytes);
        EXPECT_LE(frames, long(bytes.size() * 12));
    }
}

INSTANTIATE_TEST_SUITE_P(BothPaths, MpegRobustness, ::testing::Values(true, false),
                         [](const auto& p) { return p.param ? "Engine" : "Mpega"; });

}  // namespace
