// MPEG through the mpega library when the engine cannot start: accuracy
// and gapless totals against libmpg123, the library version rules, the
// missing library, the budget, seeking, and the integer analyser frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "MpegTestSupport.h"
#include "platform/mpega/Mpega.h"
#include "support/PlayerTestEnvironment.h"
#include "player/decoders/DecoderContract.h"
#include "player/decoders/MpegSupport.h"
#include "player/decoders/MpegSupportInternal.h"
#include "player/decoders/SpectrumAnalysis.h"
#include "player/core/MainServices.h"
#include "player/core/StreamSupport.h"
#include "tests/support/PlaybackRecords.h"
#include "tests/support/TestSupport.h"
#include "tests/support/StateRecords.h"

namespace {

using namespace mpegtest;

// Plays fixture files through the decoder contract after the engine has failed to start, so that
// the mpega library has to do the work. SetUp forces that state with library version 2.4, Open and
// PlayToEnd drive one session, and the tests hold the samples against ReferenceDecode. MpegaRun,
// MpegModule and Analysis outlive a test, so what one leaves there must be undone before the next.
// The later tests open no file: they check the fixed-point routines alone and hand
// BuildAnalyserFrame a computed sine.
class MpegMpega : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(FixtureDir().empty());
        {
            // The scope ends with this inner block, so only the engine start meets the lack of
            // executable memory and the rest of the test runs normally.
            NoExecMemoryScope noMemory;
            EXPECT_FALSE(StartMpegEngine());
        }
        session.mpegEngine = MpegEngineStarted();
        ASSERT_FALSE(session.mpegEngine);
        // State kept for the run would otherwise carry over: the version test below switches
        // gapless off, and only this reset brings it back.
        MpegaRun = MpegaRunState{};
        SetInstalledMpega(2, 4);
        ASSERT_TRUE(AllocateAnalysisBuffers(kBlocks));
    }
    void TearDown() override {
        // The close comes first, while the library version and run state that the file was opened
        // with still stand. It also runs after tests that have closed the session themselves.
        DecoderClose(session);
        SetInstalledMpega(2, 4);
        MpegaRun = MpegaRunState{};
        FreeAnalysisBuffers();
    }
    bool Open(const std::string& path, FormatIndex format = FormatIndex::Mpeg) {
        DecoderOpenArgs args;
        args.path = path.c_str();
        args.readBufferBytes = 65536;
        return DecoderOpenFile(session, format, info, args);
    }
    // Gathers the interleaved output of repeated DecoderDecode calls. The samples of a call are
    // stored before the end flag is looked at, since the last ones may come together with it. A
    // call that returns 0 does not stop the loop; if the flag stays away, the limit of 20000 calls
    // does.
    std::vector<int16_t> PlayToEnd(uint32_t room = 2304 * kBlocks) {
        // Room counts frames and the buffer counts samples, with space for two channels: the
        // default of 4608 frames takes 9216 samples.
        std::vector<int16_t> all, buffer(size_t(room) * 2);
        for (int calls = 0; calls < 20000; ++calls) {
            DecodeRequest r;
            r.out = buffer.data();
            r.frames = room;
            r.analysisBlocks = kBlocks;
            r.bufferIndex = uint32_t(calls & 1);
            const uint32_t n = DecoderDecode(session, info, r);
            EXPECT_LE(n, room);
            all.insert(all.end(), buffer.begin(), buffer.begin() + size_t(n) * info.channels);
            if (DecoderAtEnd(session)) break;
        }
        return all;
    }
    // Used both for allocating the analysis buffers and as analysisBlocks in the requests; the two
    // have to agree. A block is 2304 frames.
    static constexpr uint32_t kBlocks = 2;
    DecoderSession session;
    TrackInfo info;
};

TEST_F(MpegMpega, DecodesWithinLimitedAccuracyAndGaplessTotals) {
    struct Case {
        const char* name;
        bool gapless;  // a LAME tag with the delay and padding
    };
    // The low-rate MPEG 2.5 frames are too small for a LAME tag.
    for (const Case c : {Case{"l3-music-vbr.mp3", true}, Case{"l3-stereo-128.mp3", true}, Case{"l3-mono-64.mp3", true},
                         Case{"l2-stereo-128.mp2", false}, Case{"l3-mpeg2-22-64.mp3", true},
                         Case{"l3-mpeg25-8-16.mp3", false}, Case{"l3-mpeg25-11-24.mp3", false}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Open(Fixture(c.name)));
        EXPECT_EQ(DecoderName(session.format, session.mpegEngine), "mpega");
        const std::vector<int16_t> pcm = PlayToEnd();
        // With a tag against libmpg123's gapless output, whose start is one
        // sample away from ours; without one against its raw output, of
        // which we drop the first 528 samples and nothing at the end.
        const Reference ref = ReferenceDecode(Fixture(c.name), c.gapless);
        const long frames = long(pcm.size() / info.channels);
        if (c.gapless) {
            EXPECT_EQ(frames, ref.length);
        } else {
            EXPECT_EQ(frames, long(ref.pcm.size() / ref.channels) - kEngineStartSkip);
        }
        std::vector<float> ours(pcm.size());
        for (size_t i = 0; i < pcm.size(); ++i) ours[i] = float(pcm[i]) / 32768.0f;
        // The braces hold the lag to expect. Compare also looks beside it, which is how a gapless
        // file given 0 can report -1.
        const Comparison cmp = Compare(ours, ref.pcm, info.channels, {c.gapless ? 0 : kEngineStartSkip});
        EXPECT_EQ(cmp.lag, c.gapless ? -1 : kEngineStartSkip);
        std::printf("mpega %s rate=%u samples=%ld max_diff=%.3g rms=%.3g lag=%d\n", c.name, info.rate, cmp.samples,
                    cmp.maxDiff, cmp.rms, cmp.lag);
        // The limit is about 0.000141 of full scale, or 4.6 steps of a 16-bit sample.
        EXPECT_LT(cmp.rms, std::pow(2.0, -11) / std::sqrt(12.0));
        // Keeps a good rms from counting when hardly any samples were compared.
        EXPECT_GT(cmp.samples, 40000);
        DecoderClose(session);
    }
}

TEST_F(MpegMpega, FileWithoutGaplessInformationKeepsEverySampleAfterTheStartSkip) {
    for (const char* name : {"l3-notag-128.mp3", "l2-stereo-128.mp2"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Open(Fixture(name)));
        EXPECT_EQ(MpegModule.padding, 0);
        const std::vector<int16_t> pcm = PlayToEnd();
        const Reference raw = ReferenceDecode(Fixture(name), false);
        const long frames = long(pcm.size() / info.channels);
        // Has to stop the test on a mismatch, because the loop below indexes the reference by our
        // frame count.
        ASSERT_EQ(frames, long(raw.pcm.size() / raw.channels) - kEngineStartSkip);
        std::vector<float> ours, theirs;
        // Walks the last 4410 frames sample by sample. The reference still has the skipped start,
        // so in stereo our sample i belongs to its sample i + 1056.
        for (long i = (frames - 4410) * info.channels; i < frames * long(info.channels); ++i) {
            ours.push_back(float(pcm[size_t(i)]) / 32768.0f);
            theirs.push_back(raw.pcm[size_t(i + kEngineStartSkip * long(info.channels))]);
        }
        const Comparison c = Compare(ours, theirs, info.channels, {0});
        EXPECT_EQ(c.lag, 0);
        EXPECT_LT(c.rms, std::pow(2.0, -11) / std::sqrt(12.0));
        DecoderClose(session);
    }
}

TEST_F(MpegMpega, AnotherLibraryVersionTrimsNothingAndDecodesTheInfoFrame) {
    // With 2.3 neither end is trimmed and the Info frame comes out as 1152 samples of audio, which
    // the reference leaves out. The total is therefore one frame above the raw decode.
    SetInstalledMpega(2, 3);
    ASSERT_TRUE(Open(Fixture("l3-stereo-128.mp3")));
    const std::vector<int16_t> pcm = PlayToEnd();
    const Reference raw = ReferenceDecode(Fixture("l3-stereo-128.mp3"), false);
    EXPECT_EQ(long(pcm.size() / 2), long(raw.pcm.size() / 2) + 1152);
    // The gapless flag stays off for the run, also with 2.4 again.
    DecoderClose(session);
    // Only the installed version changes here. MpegaRun stays as the first open left it, so the
    // total must again be one frame too long.
    SetInstalledMpega(2, 4);
    ASSERT_TRUE(Open(Fixture("l3-stereo-128.mp3")));
    EXPECT_EQ(long(PlayToEnd().size() / 2), long(raw.pcm.size() / 2) + 1152);
}

TEST_F(MpegMpega, MissingLibraryNoticeOnceAndNeverWhileTryingAll) {
    SetInstalledMpega(0, 0);
    const int before = RequesterSpy.Calls;
    // With the format unknown another decoder may accept the file, so a successful open is fine as
    // long as it is not as MPEG.
    EXPECT_FALSE(Open(Fixture("l3-stereo-128.mp3"), FormatIndex::Unknown) && session.format == FormatIndex::Mpeg);
    DecoderClose(session);
    EXPECT_EQ(RequesterSpy.Calls, before);
    // Wipes what the first attempt left, so that the error checked below can only come from the
    // open that names the format.
    ClearTrackError(info);
    EXPECT_FALSE(Open(Fixture("l3-stereo-128.mp3")));
    EXPECT_EQ(GetTrackError(info), TrackError::Unsupported);
    EXPECT_FALSE(Open(Fixture("l3-stereo-128.mp3")));
    // Two opens that name the format raise the count by one. It is compared with the earlier value
    // because the spy may have counted calls before this test.
    EXPECT_EQ(RequesterSpy.Calls, before + 1);
    EXPECT_EQ(RequesterSpy.LastText, "Need at least mpega.library.");
}

TEST_F(MpegMpega, BudgetInWholeFramesNeverPastTheRoom) {
    ASSERT_TRUE(Open(Fixture("l2-mono48-32.mp2")));
    EXPECT_EQ(MpegaOutputRate(), 48000u);
    std::vector<int16_t> buffer(20000);
    DecodeRequest r;
    r.out = buffer.data();
    r.analysisBlocks = kBlocks;
    // Less room than a frame: nothing, and no end.
    r.frames = 1000;
    // 1000 frames cannot hold one of 1152. The 0 must not be taken for the end, or playback would
    // stop at a short buffer.
    EXPECT_EQ(DecoderDecode(session, info, r), 0u);
    EXPECT_FALSE(DecoderAtEnd(session));
    // A gapless change leaves odd room: whole frames that fit, no more.
    for (uint32_t room : {3000u, 4608u, 9000u}) {
        r.frames = room;
        const uint32_t n = DecoderDecode(session, info, r);
        EXPECT_LE(n, room);
        // Allows one frame less than would fit: a room of 3000 holds two whole frames, 2304, so at
        // least 1152 must come; 9000 holds seven, 8064, so at least 6912.
        EXPECT_GE(n + 1152, room / 1152 * 1152);
    }
}

TEST_F(MpegMpega, SeekTargets) {
    ASSERT_TRUE(Open(Fixture("l3-stereo-128.mp3")));
    const uint64_t start = MpegModule.dataOffset;
    DecoderSeek(session, info, 2);
    // The target is 2000 ms plus one, at 128 kbit/s: 2001 * 128 / 8 = 32016 bytes behind the data
    // offset. The position is read before any decoding moves it.
    EXPECT_EQ(uint64_t(StreamTell(MpegModule.input)), start + 2001 * 128 / 8);
    EXPECT_GT(PlayToEnd().size(), 44100u * 2);
    DecoderClose(session);

    ASSERT_TRUE(Open(Fixture("l3-music-vbr.mp3")));
    ASSERT_TRUE(XingHasSeekInfo(MpegModule.xing));
    DecoderSeek(session, info, 1);
    // The length is in milliseconds. The percentage is narrowed to float so that the table lookup
    // gets the same rounded value and the byte positions can be compared exactly.
    const float percent = float(1001.0 / double(info.length) * 100.0);
    EXPECT_EQ(uint64_t(StreamTell(MpegModule.input)),
              MpegModule.dataOffset + uint64_t(XingSeekPosition(MpegModule.xing, percent)));
}

TEST_F(MpegMpega, StreamsOpenAndPlayWithoutTrims) {
    const std::string bytes = testsupport::ReadFile(Fixture("l3-notag-128.mp3"));
    StreamHandle* stream = StreamOpenMemory({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    // A successful open hands the stream to the session, whose close then ends it; the test does
    // not close it itself.
    ASSERT_TRUE(DecoderOpenStream(session, FormatIndex::Mpeg, info, stream));
    EXPECT_EQ(info.rate, 44100u);
    EXPECT_EQ(info.size, 0u);
    const Reference raw = ReferenceDecode(Fixture("l3-notag-128.mp3"), false);
    // Two frames are used up to find the sync, 2304 samples. Unlike with a file, the start skip is
    // not taken off as well.
    EXPECT_EQ(long(PlayToEnd().size() / 2), long(raw.pcm.size() / 2) - 2 * 1152);
    // A stream that is no MPEG stays the caller's.
    DecoderClose(session);
    // No byte here is 0xFF, so no frame sync can be found.
    const std::string junk(3000, 'x');
    StreamHandle* other = StreamOpenMemory({reinterpret_cast<const uint8_t*>(junk.data()), junk.size()});
    EXPECT_FALSE(DecoderOpenStream(session, FormatIndex::Mpeg, info, other));
    StreamClose(other);
}

TEST_F(MpegMpega, AnalyserFramesDuringDecoding) {
    Analysis.drawFrames = 1;
    Analysis.analyserSeen = 1;
    Analysis.visMode = 4;
    Analysis.visResolution = 1;
    // The pens start at 100 and the background is 1, so a drawn pixel can be told from an empty
    // one by its value.
    for (int i = 0; i < kAnalyserPenCount; ++i) Analysis.pens[i] = uint8_t(100 + i);
    std::memset(Analysis.background, 1, sizeof Analysis.background);
    // Has to follow the background, which the reset copies into the frames.
    ResetAnalyserFrames();
    ASSERT_TRUE(Open(Fixture("l3-noise-320.mp3")));
    std::vector<int16_t> buffer(2304 * kBlocks * 2);
    DecodeRequest r;
    r.out = buffer.data();
    r.frames = 2304 * kBlocks;
    r.analysisBlocks = kBlocks;
    for (int i = 0; i < 6; ++i) (void)DecoderDecode(session, info, r);
    int lit = 0;
    for (size_t i = 0; i < kAnalyserFrameBytes; ++i) lit += AnalyserFrame(0)[i] != 1;
    EXPECT_GT(lit, 20);
    Analysis.analyserSeen = 0;
}

// --- The fixed-point kit ------------------------------------------------------

TEST(FixedPoint, SineTableSpots) {
    // A full turn takes 1024 steps, so 256 is the peak and 768 the trough, at 32767 either way.
    const int16_t* s = SineTable();
    EXPECT_EQ(s[0], 0);
    EXPECT_EQ(s[256], 32767);
    EXPECT_EQ(s[512], 0);
    EXPECT_EQ(s[768], -32767);
    // An eighth of a turn: 32767 * 0.70711 = 23169.8, rounded up and not cut.
    EXPECT_EQ(s[128], 23170);
}

TEST(FixedPoint, FftMatchesAFloatDftOverN) {
    std::mt19937 random(11);
    for (int m : {3, 6, 8, 10}) {
        const int n = 1 << m;
        std::vector<int16_t> re(n), im(n);
        for (int i = 0; i < n; ++i) {
            re[i] = int16_t(int(random() % 20000) - 10000);
            im[i] = int16_t(int(random() % 20000) - 10000);
        }
        // FixFFT overwrites its input, so the float transform needs these copies.
        const std::vector<int16_t> re0 = re, im0 = im;
        ASSERT_EQ(FixFFT(re.data(), im.data(), m), 0);
        for (int k = 0; k < n; ++k) {
            double sr = 0, si = 0;
            for (int t = 0; t < n; ++t) {
                const double a = -2 * std::numbers::pi * k * t / n;
                sr += re0[t] * std::cos(a) - im0[t] * std::sin(a);
                si += re0[t] * std::sin(a) + im0[t] * std::cos(a);
            }
            // The result is scaled by 1 / n, and the tolerance grows with the size: 5 for 8
            // points, 12 for 1024.
            EXPECT_NEAR(re[k], sr / n, 2 + m) << "m " << m << " k " << k;
            EXPECT_NEAR(im[k], si / n, 2 + m) << "m " << m << " k " << k;
        }
    }
    // 2048 points are more than the transform takes. It must report -1 before it touches the data.
    std::vector<int16_t> re(2048, 7), im(2048, 3);
    EXPECT_EQ(FixFFT(re.data(), im.data(), 11), -1);
    EXPECT_EQ(re[1], 7);
    EXPECT_EQ(im[2047], 3);
}

TEST(FixedPoint, PowerKeepsTheLow16BitsAndHannIsSymmetric) {
    const int16_t re[3] = {200, 300, -256}, im[3] = {100, 0, 0};
    uint16_t out[3];
    FixPowerSpectrum(out, re, im, 3);
    // 200 * 200 + 100 * 100 = 50000 still fits 16 bits. 90000 wraps to 24464, and 256 * 256 =
    // 65536 wraps to 0.
    EXPECT_EQ(out[0], 50000);
    EXPECT_EQ(out[1], uint16_t(90000 & 0xFFFF));
    EXPECT_EQ(out[2], 0);
    std::vector<int16_t> v(64, 10000);
    FixHannWindow(v.data(), 64);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(v[i], v[63 - i]);
    EXPECT_EQ(v[0], 0);
    // The middle lies at 31.5, so index 31 is just below the peak: about 0.9994 of 10000.
    EXPECT_NEAR(v[31], 10000, 30);
}

// Feeds BuildAnalyserFrame directly, without a decoder. SetUp gives each test empty frames, bars
// and peaks with spectrum bars shown and no plug-in; the tests then change single fields of
// Analysis.
class MpegaFrames : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(AllocateAnalysisBuffers(2));
        for (int i = 0; i < kAnalyserPenCount; ++i) Analysis.pens[i] = uint8_t(100 + i);
        std::memset(Analysis.background, 1, sizeof Analysis.background);
        ResetAnalyserFrames();
        ResetMpegaAnalyser();
        Analysis.drawFrames = 1;
        Analysis.analyserSeen = 1;
        Analysis.pluginsActive = 0;
        Analysis.visMode = 3;
        Analysis.visResolution = 0;
        std::fill(std::begin(Analysis.bars), std::end(Analysis.bars), 0u);
        std::fill(std::begin(Analysis.peaks), std::end(Analysis.peaks), 0u);
        for (int i = 0; i < 1152; ++i) {
            // 20 turns in 256 samples put the sine in bin 20 of a 256-point transform. The right
            // channel is its negative, so a mix of both would be silent and a spectrum must come
            // from one channel.
            const int16_t v = int16_t(20000 * std::sin(2 * std::numbers::pi * 20 * i / 256.0));
            pcm[2 * i] = v;
            pcm[2 * i + 1] = int16_t(-v);
        }
    }
    void TearDown() override {
        FreeAnalysisBuffers();
        Analysis.pluginsActive = 0;
        Analysis.analyserSeen = 0;
    }
    // Reads value j, 0 to 511, of channel c in slot u, high byte first whatever the host's byte
    // order.
    static uint16_t Value(int c, uint32_t u, int j) {
        const uint8_t* p = AnalysisSlot(c, u) + 2 * j;
        return uint16_t(p[0] << 8 | p[1]);
    }
    int16_t pcm[1152 * 2];
};

TEST_F(MpegaFrames, PluginsGetTheLeftPowerFourTimesInBothSlots) {
    Analysis.pluginsActive = 1;
    // Buffer 1, block 1 of 2 blocks is slot 1 * 2 + 1 = 3.
    BuildAnalyserFrame(1, 1, 2, pcm, 1152, 2);
    for (int i = 0; i < 512; ++i) {
        ASSERT_EQ(Value(0, 3, i), Value(1, 3, i)) << i;
        // Values come in groups of four: index 83 must equal index 80, so 512 places hold 128
        // bins.
        ASSERT_EQ(Value(0, 3, i), Value(0, 3, (i / 4) * 4)) << i;
    }
    EXPECT_GT(Value(0, 3, 80), Value(0, 3, 200)); // the sine's bin 20, four times
}

TEST_F(MpegaFrames, ReActionWithoutPluginsComputesNothing) {
    Analysis.drawFrames = 0;
    BuildAnalyserFrame(0, 0, 2, pcm, 1152, 2);
    for (size_t i = 0; i < kAnalyserFrameBytes; ++i) ASSERT_EQ(AnalyserFrame(0)[i], 1);
    for (int j = 0; j < 512; ++j) ASSERT_EQ(Value(0, 0, j), 0);
}

// A skinned analyser no display shows is left empty, as one switched off;
// a plug-in still gets its spectrum.
TEST_F(MpegaFrames, AnUnseenAnalyserIsLeftEmpty) {
    // Draws something first, so that the check below shows the frame being emptied and not merely
    // left undrawn.
    BuildAnalyserFrame(0, 0, 2, pcm, 1152, 2);
    Analysis.analyserSeen = 0;
    BuildAnalyserFrame(0, 1, 2, pcm, 1152, 2);
    for (size_t i = 0; i < kAnalyserFrameBytes; ++i) ASSERT_EQ(AnalyserFrame(0)[i], 1);
    for (int j = 0; j < 512; ++j) ASSERT_EQ(Value(0, 1, j), 0);
    Analysis.pluginsActive = 1;
    BuildAnalyserFrame(0, 1, 2, pcm, 1152, 2);
    EXPECT_GT(Value(0, 1, 80), Value(0, 1, 200));
}

TEST_F(MpegaFrames, VisModeOneResetsTheFramesOnce) {
    BuildAnalyserFrame(0, 0, 2, pcm, 1152, 2);
    int lit = 0;
    for (size_t i = 0; i < kAnalyserFrameBytes; ++i) lit += AnalyserFrame(0)[i] != 1;
    EXPECT_GT(lit, 0);
    Analysis.visMode = 1;
    BuildAnalyserFrame(0, 1, 2, pcm, 1152, 2);
    for (size_t i = 0; i < kAnalyserFrameBytes; ++i) ASSERT_EQ(AnalyserFrame(0)[i], 1);
    // Once: a frame drawn behind its back stays until frames are drawn again.
    AnalyserFrame(2)[5] = 9;
    BuildAnalyserFrame(0, 1, 2, pcm, 1152, 2);
    EXPECT_EQ(AnalyserFrame(2)[5], 9);
}

TEST_F(MpegaFrames, LevelMeters) {
    Analysis.visMode = 2;
    // The lowest sample is the hard case for a level: its magnitude, 32768, does not fit 16 bits.
    std::fill(std::begin(pcm), std::end(pcm), int16_t(-32768));
    BuildAnalyserFrame(0, 0, 2, pcm, 1152, 2);
    // Row 2, column 64 must show pen 2, as the pens count from 100; row 13, column 6 below must
    // show pen 17.
    EXPECT_EQ(AnalyserFrame(0)[2 * kAnalyserWidth + 4 + 4 * 15], 102);
    EXPECT_EQ(AnalyserFrame(0)[13 * kAnalyserWidth + 6], 117);
}

}  // namespace
