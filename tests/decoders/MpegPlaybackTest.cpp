// MPEG files and streams through the decoder contract with the internal
// engine: gapless totals against libmpg123, the end trim, seeking by the
// Xing table and by the bitrate, streams, and the scanner's info.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "MpegTestSupport.h"
#include "player/decoders/DecoderContract.h"
#include "player/decoders/MpegSupport.h"
#include "player/decoders/MpegSupportInternal.h"
#include "player/decoders/SpectrumAnalysis.h"
#include "player/core/StreamSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace mpegtest;

class MpegPlayback : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(FixtureDir().empty());
        ASSERT_TRUE(StartMpegEngine());
        ASSERT_TRUE(AllocateAnalysisBuffers(kBlocks));
        ShowAnalyser(true);
    }
    void TearDown() override {
        ShowAnalyser(false);
        Analysis.pluginsActive = 0;
        // The file is closed before the engine is stopped, and the analysis buffers go last
        // because decoding writes spectra into them.
        DecoderClose(session);
        CloseMpegEngine();
        StopMpegEngine();
        FreeAnalysisBuffers();
    }

    bool Open(const std::string& name) {
        DecoderOpenArgs args;
        // Kept in a variable because args.path only points into it and has to hold until the open
        // returns.
        const std::string path = Fixture(name);
        args.path = path.c_str();
        args.readBufferBytes = 16384;
        return DecoderOpenFile(session, FormatIndex::Mpeg, info, args);
    }

    // Decodes to the end flag the way the play task fills its buffers.
    std::vector<int16_t> PlayToEnd(uint32_t blocks = kBlocks) {
        std::vector<int16_t> all;
        const uint32_t channels = info.channels;
        // Sized for two channels whatever the file has. Only n * channels samples of it are taken,
        // so mono leaves the rest unused.
        std::vector<int16_t> buffer(size_t(2304) * blocks * 2);
        for (int calls = 0; calls < 10000; ++calls) {
            DecodeRequest request;
            request.out = buffer.data();
            request.frames = 2304 * blocks;
            request.analysisBlocks = blocks;
            request.bufferIndex = uint32_t(calls & 1);
            const uint32_t n = DecoderDecode(session, info, request);
            EXPECT_LE(n, request.frames);
            // Stored before the end flag is tested, so samples delivered together with the flag
            // still count in the total.
            all.insert(all.end(), buffer.begin(), buffer.begin() + n * channels);
            if (DecoderAtEnd(session)) break;
        }
        return all;
    }

    // The skinned analyser showing spectrum bars on a window a display shows.
    static void ShowAnalyser(bool shown) {
        // Sets the three conditions that together count as a visible analyser. It leaves
        // pluginsActive alone, which tests have to reset themselves.
        Analysis.drawFrames = shown ? 1 : 0;
        Analysis.analyserSeen = shown ? 1 : 0;
        Analysis.visMode = shown ? 3 : 0;
    }

    // Counts the 16-bit values of a slot that are not zero, 512 at most. Byte order does not
    // matter for that, so the two bytes are simply joined by OR.
    static int LitValues(const uint8_t* slot) {
        int lit = 0;
        for (int j = 0; j < 512; ++j) lit += (slot[2 * j] | slot[2 * j + 1]) != 0;
        return lit;
    }

    static constexpr uint32_t kBlocks = 2;
    DecoderSession session;
    TrackInfo info;
};

TEST_F(MpegPlayback, GaplessTotalsEqualTheReference) {
    for (const char* name : {"l3-music-vbr.mp3", "l3-stereo-128.mp3", "l3-mono-64.mp3", "l3-mpeg2-24-64.mp3"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Open(name));
        const std::vector<int16_t> pcm = PlayToEnd();
        const Reference ref = ReferenceDecode(Fixture(name), true);
        // A length of 0 would mean the reference found nothing to compare with.
        ASSERT_GT(ref.length, 0);
        EXPECT_EQ(long(pcm.size() / info.channels), ref.length);
        EXPECT_EQ(info.channels, ref.channels);
        EXPECT_EQ(long(info.rate), ref.rate);
        DecoderClose(session);
    }
}

TEST_F(MpegPlayback, GaplessTotalDoesNotDependOnTheBufferSize) {
    const Reference ref = ReferenceDecode(Fixture("l3-music-vbr.mp3"), true);
    // That is 2304, 6912 and 23040 frames a call, so the trimmed end falls at different places in
    // the last buffer.
    for (uint32_t blocks : {1u, 3u, 10u}) {
        SCOPED_TRACE(blocks);
        // The slots must be there for as many blocks as the requests will name, so they are
        // allocated anew for each size before the file is opened.
        ASSERT_TRUE(AllocateAnalysisBuffers(blocks));
        ASSERT_TRUE(Open("l3-music-vbr.mp3"));
        EXPECT_EQ(long(PlayToEnd(blocks).size() / 2), ref.length);
        DecoderClose(session);
    }
}

// Without gapless information nothing is padding: the output ends with the
// last decoded sample, matching the reference's raw decode after the start
// skip to the end.
TEST_F(MpegPlayback, FileWithoutGaplessInformationKeepsEverySampleAfterTheStartSkip) {
    for (const char* name : {"l3-notag-128.mp3", "l2-stereo-128.mp2"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Open(name));
        EXPECT_EQ(MpegModule.padding, 0);
        const std::vector<int16_t> pcm = PlayToEnd();
        const Reference raw = ReferenceDecode(Fixture(name), false);
        const long frames = long(pcm.size() / info.channels);
        // Stops here on a mismatch, since the loop below uses our frame count to index the
        // reference.
        ASSERT_EQ(frames, long(raw.pcm.size() / raw.channels) - kEngineStartSkip);
        // The last 0.1 s, sample by sample, within limited accuracy.
        const long tail = 4410;
        std::vector<float> ours, theirs;
        for (long i = (frames - tail) * info.channels; i < frames * long(info.channels); ++i) {
            ours.push_back(float(pcm[size_t(i)]) / 32768.0f);
            // The reference keeps the start that we drop, so its index is ahead by the skip times
            // the channels.
            theirs.push_back(raw.pcm[size_t(i + kEngineStartSkip * long(info.channels))]);
        }
        const Comparison c = Compare(ours, theirs, info.channels, {0});
        EXPECT_EQ(c.lag, 0);
        EXPECT_LT(c.rms, std::ldexp(1.0, -11) / std::sqrt(12.0));
        DecoderClose(session);
    }
}

TEST_F(MpegPlayback, TrackInfoOfAFile) {
    ASSERT_TRUE(Open("l3-stereo-128.mp3"));
    EXPECT_EQ(session.format, FormatIndex::Mpeg);
    EXPECT_EQ(info.layer, 3);
    // This is the header's own version code, in which 3 stands for MPEG-1; the layer above is the
    // plain number.
    EXPECT_EQ(info.version, 3);
    EXPECT_EQ(info.rate, 44100u);
    EXPECT_EQ(info.bitrate, 128);
    EXPECT_EQ(info.channels, 2);
    // Integer division: 18432000 / 44100 = 417.96 becomes 417, the size of a frame without its
    // padding byte.
    EXPECT_EQ(info.frameBytes, 128u * 144000u / 44100u);
    EXPECT_EQ(info.size, testsupport::ReadFile(Fixture("l3-stereo-128.mp3")).size());
    // Milliseconds, so the file plays for 4 s.
    EXPECT_EQ(info.length, 4000u);
    EXPECT_EQ(info.seekable, 1);
    EXPECT_EQ(DecoderName(session.format, session.mpegEngine), "tarn");
}

TEST_F(MpegPlayback, SeekByBitrateLandsBehindTheDecodingStart) {
    ASSERT_TRUE(Open("l3-stereo-128.mp3"));
    const uint64_t start = MpegModule.decodeStart;
    EXPECT_GT(start, 0u); // behind the Info frame
    DecoderSeek(session, info, 2);
    // The seek aims 1 ms past the second asked for: 2001 * 128 / 8 = 32016 bytes.
    EXPECT_EQ(uint64_t(StreamTell(MpegModule.input)), start + 2001 * 128 / 8);
    DecoderSeek(session, info, 0);
    // Second 0 gets no extra millisecond, which would be 16 bytes, and lands exactly on the
    // decoding start.
    EXPECT_EQ(uint64_t(StreamTell(MpegModule.input)), start);
    // Decoding goes on from the middle of a frame without trouble.
    DecoderSeek(session, info, 1);
    const std::vector<int16_t> rest = PlayToEnd();
    EXPECT_GT(rest.size(), 44100u * 2u);
    // From 1 s into a 4 s file about 3 s remain, 264600 samples in stereo. The slack of 4000
    // covers the landing inside a frame.
    EXPECT_LT(rest.size(), 44100u * 2u * 3u + 4000u);
}

TEST_F(MpegPlayback, SeekThroughTheXingTable) {
    ASSERT_TRUE(Open("l3-music-vbr.mp3"));
    ASSERT_TRUE(XingHasSeekInfo(MpegModule.xing));
    const uint64_t start = MpegModule.decodeStart;
    DecoderSeek(session, info, 1);
    // Cast to float like the value the seek works with, so that both lookups give the same byte.
    const float percent = float(1001.0 / double(info.length) * 100.0);
    EXPECT_EQ(uint64_t(StreamTell(MpegModule.input)), start + uint64_t(XingSeekPosition(MpegModule.xing, percent)));
    // A length of 0 makes the percentage infinite: offset 0, no division trap.
    info.length = 0;
    DecoderSeek(session, info, 1);
    EXPECT_EQ(uint64_t(StreamTell(MpegModule.input)), start);
}

// A CBR file behind a VBRI frame made from its own first header: one table
// entry per 10 frames, in units of 2 bytes.
std::string WithVbriFrame(const std::string& audio, uint32_t* frameCount, std::vector<uint32_t>* offsets) {
    FrameHeader h;
    size_t at = 0;
    EXPECT_TRUE(FirstHeader(audio, h, &at));
    // The walk below counts from byte 0, so the audio must begin with a frame and not with a tag.
    EXPECT_EQ(at, 0u);
    std::vector<size_t> starts;
    // Steps from header to header by the size each one gives, and stops where no header is found.
    for (size_t pos = 0; pos + 4 <= audio.size();) {
        FrameHeader f;
        if (!FirstHeader(audio.substr(pos, 4), f)) break;
        starts.push_back(pos);
        pos += size_t(FrameHeaderBytes(f));
    }
    // The end of the audio closes the list, so the size of the last group is a difference like the
    // others; it is not counted as a frame.
    starts.push_back(audio.size());
    const uint32_t frames = uint32_t(starts.size() - 1);
    // Taking over the first header gives the new frame the same version, layer, bitrate and rate
    // as the audio behind it.
    std::string frame = audio.substr(0, 4);
    frame[2] = char(frame[2] & ~2); // no padding byte
    // 417 bytes, the size the header promises once its padding bit is cleared. A different size
    // would put the next frame where the decoder does not expect it.
    frame.resize(144000u * 128u / 44100u, '\0');
    // Writes the low n bytes of v at p, high byte first: put(60, 10, 2) stores 0 and 10.
    auto put = [&](size_t p, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) frame[p + size_t(i)] = char(v >> (8 * (n - 1 - i)));
    };
    // Rounded up, so that a last group of fewer than ten frames gets an entry too: 95 frames give
    // 10 entries.
    const uint32_t entries = (frames + 9) / 10;
    // The mark stands 32 bytes behind the 4-byte header.
    std::memcpy(&frame[36], "VBRI", 4);
    put(40, 1, 2);
    put(46, uint32_t(audio.size()), 4);
    put(50, frames, 4);
    put(54, entries, 2);
    put(56, 2, 2); // scale
    put(58, 2, 2); // entry size
    put(60, 10, 2);
    offsets->assign(1, 0);
    for (uint32_t e = 0; e < entries; ++e) {
        // The limit to frames keeps the last, shorter group inside the list, where it ends at the
        // closing entry.
        const size_t bytes = starts[std::min<size_t>(10 * (e + 1), frames)] - starts[10 * e];
        put(62 + 2 * e, uint32_t(bytes / 2), 2);
        // Sums what the table can express and not the true sizes: a group of 4179 bytes is stored
        // as 2089 units and counts as 4178. The seek sees only these values, so the expected
        // position must use them as well.
        offsets->push_back(offsets->back() + uint32_t(bytes / 2 * 2));
    }
    *frameCount = frames;
    return frame + audio;
}

TEST_F(MpegPlayback, VbriLengthSeekAndTheVbriFrameIsNotDecoded) {
    const std::string audio = testsupport::ReadFile(Fixture("l3-notag-128.mp3"));
    uint32_t frames = 0;
    std::vector<uint32_t> offsets;
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "vbri.mp3", WithVbriFrame(audio, &frames, &offsets));
    DecoderOpenArgs args;
    const std::string path = dir / "vbri.mp3";
    args.path = path.c_str();
    ASSERT_TRUE(DecoderOpenFile(session, FormatIndex::Mpeg, info, args));
    ASSERT_TRUE(MpegModule.vbri.found);
    EXPECT_EQ(MpegModule.vbri.frames, frames);
    // The division comes first and cuts to whole seconds: 153 frames are 176256 samples, or 3.99
    // s, and give 3000.
    EXPECT_EQ(info.length, 1152u * frames / 44100u * 1000u);
    // Decoding starts behind the added frame, which is 417 bytes long.
    EXPECT_EQ(MpegModule.decodeStart, 417u);
    // 2001 ms is frame 76.6, inside entry 7 (frames 70..79).
    DecoderSeek(session, info, 2);
    const double entry = 2001.0 * 44100 / 1000 / 1152 / 10;
    // 2001 ms gives 7.66 entries, so the target lies 66 percent of the way from offset 7 to offset
    // 8.
    const double expected = offsets[7] + (offsets[8] - offsets[7]) * (entry - 7);
    EXPECT_EQ(uint64_t(StreamTell(MpegModule.input)), 417u + uint64_t(expected));
    DecoderSeek(session, info, 0);
    const Reference raw = ReferenceDecode(Fixture("l3-notag-128.mp3"), false);
    // The total equals that of the plain file. Had the VBRI frame been decoded, it would be 1152
    // samples longer.
    EXPECT_EQ(long(PlayToEnd().size() / 2), long(raw.pcm.size() / 2) - kEngineStartSkip);
}

TEST(MpegVbri, ParserStaysInsideItsFrame) {
    std::string frame(200, '\0');
    std::memcpy(&frame[36], "VBRI", 4);
    frame[53] = 10;   // frames
    // As the high byte this makes 32512 entries of 2 bytes, in a frame of 200 bytes.
    frame[54] = 0x7F; // entries far past the frame
    frame[59] = 2;    // entry size
    frame[61] = 1;    // frames per entry
    VbriInfo vbri;
    const auto* p = reinterpret_cast<const uint8_t*>(frame.data());
    EXPECT_EQ(ParseVbriHeader({p, frame.size()}, vbri), 0);
    frame[54] = 0;
    frame[55] = 3;
    // Three entries of 2 bytes end at byte 68. One byte less must be refused, and exactly 68
    // accepted.
    EXPECT_EQ(ParseVbriHeader({p, 62 + 5}, vbri), 0);
    ASSERT_EQ(ParseVbriHeader({p, 62 + 6}, vbri), 1);
    EXPECT_EQ(vbri.entries, 3u);
    // Times before the start and far past the end must stay within the table. Its entries are
    // zero, so both give offset 0.
    EXPECT_EQ(VbriSeekPosition(vbri, -1.0, 44100, 1152), 0);
    EXPECT_EQ(VbriSeekPosition(vbri, 1e9, 44100, 1152), 0);
    frame[59] = 5;
    EXPECT_EQ(ParseVbriHeader({p, frame.size()}, vbri), 0);
}

TEST_F(MpegPlayback, AStreamStartsAtItsThirdFrameWithoutTrimming) {
    const std::string bytes = testsupport::ReadFile(Fixture("l3-notag-128.mp3"));
    StreamHandle* stream = StreamOpenMemory({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(DecoderOpenStream(session, FormatIndex::Mpeg, info, stream));
    EXPECT_EQ(info.length, 0u);
    EXPECT_EQ(info.size, 0u);
    const std::vector<int16_t> pcm = PlayToEnd();
    const Reference raw = ReferenceDecode(Fixture("l3-notag-128.mp3"), false);
    // Two frames went to the sync and the third may lean on reservoir
    // bytes of those; besides, only the engine's start skip is dropped.
    const long expected = long(raw.pcm.size() / 2) - 2 * 1152 - kEngineStartSkip;
    // At most the raw total less 2304 and the start skip; the lower limit allows for one more
    // frame lost to the missing reservoir bytes.
    EXPECT_LE(long(pcm.size() / 2), expected);
    EXPECT_GE(long(pcm.size() / 2), expected - 1152);
}

TEST_F(MpegPlayback, LayerTwoAndMpeg2LayerTwoPlay) {
    for (const char* name : {"l2-stereo-128.mp2", "l2-mpeg2-24-64.mp2", "l2-mono48-32.mp2"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Open(name));
        EXPECT_EQ(info.layer, 2);
        const std::vector<int16_t> pcm = PlayToEnd();
        const Reference raw = ReferenceDecode(Fixture(name), false);
        // None of these files is trimmed at its end, and the start skip is the same for stereo,
        // mono and the lower rate.
        EXPECT_EQ(long(pcm.size() / info.channels), long(raw.pcm.size() / raw.channels) - kEngineStartSkip);
        DecoderClose(session);
    }
}

TEST_F(MpegPlayback, InfoMeasuresWithItsOwnHandle) {
    ASSERT_TRUE(Open("l3-stereo-128.mp3"));
    // Measuring another file must leave the open one where it is, or playback would jump when the
    // scanner runs.
    const int64_t before = StreamTell(MpegModule.input);
    TrackTags tags{};
    char message[64] = {};
    EXPECT_TRUE(DecoderInfo(FormatIndex::Mpeg, Fixture("l3-music-vbr.mp3").c_str(), message, tags, true));
    // Whole seconds, whereas TrackInfo counts milliseconds.
    EXPECT_EQ(tags.length, 3u);
    EXPECT_EQ(StreamTell(MpegModule.input), before);
    EXPECT_FALSE(DecoderInfo(FormatIndex::Mpeg, "/nonexistent/file.mp3", message, tags, false));
    ClearTrackTags(tags);
}

TEST_F(MpegPlayback, CloseWithNothingOpenAndRefusedFiles) {
    // Closing must do no harm with no file open, and also when repeated; TearDown relies on this
    // too.
    CloseMpegEngine();
    CloseMpegEngine();
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "empty.mp3", "");
    // 0x55 throughout: without a 0xFF byte there is no sync to find.
    testsupport::WriteFile(dir / "junk.mp3", std::string(5000, '\x55'));
    for (const std::string& path : {dir / "empty.mp3", dir / "junk.mp3", std::string("/nonexistent.mp3")}) {
        DecoderOpenArgs args;
        args.path = path.c_str();
        EXPECT_FALSE(DecoderOpenFile(session, FormatIndex::Mpeg, info, args)) << path;
        // A refused open must leave no handle behind, as the next round opens with the same
        // module.
        EXPECT_EQ(MpegModule.input, nullptr);
    }
}

TEST_F(MpegPlayback, EngineSpectrumPeaksAtEachSinesLines) {
    // Left 300 Hz, right 1700 Hz: lines of 44100 / 2 / 576 = 38.3 Hz.
    ASSERT_TRUE(Open("l3-joint-128.mp3"));
    std::vector<int16_t> buffer(2304 * kBlocks * 2);
    DecodeRequest request;
    request.out = buffer.data();
    request.frames = 2304 * kBlocks;
    request.analysisBlocks = kBlocks;
    for (int i = 0; i < 6; ++i) (void)DecoderDecode(session, info, request);
    auto peak = [](const uint8_t* slot) {
        int best = 0;
        for (int j = 0; j < 512; ++j)
            if ((slot[2 * j] << 8 | slot[2 * j + 1]) > (slot[2 * best] << 8 | slot[2 * best + 1])) best = j;
        return best;
    };
    EXPECT_NEAR(peak(AnalysisSlot(0, 0)), 300 / 38.28, 1.5);
    EXPECT_NEAR(peak(AnalysisSlot(1, 0)), 1700 / 38.28, 1.5);
}

TEST_F(MpegPlayback, EngineSpectrumReachesTheAnalysisSlots) {
    ASSERT_TRUE(Open("l3-noise-320.mp3"));
    std::vector<int16_t> buffer(2304 * kBlocks * 2);
    DecodeRequest request;
    request.out = buffer.data();
    request.frames = 2304 * kBlocks;
    request.analysisBlocks = kBlocks;
    // Buffer 1 owns the slots from kBlocks on, here 2 and 3.
    request.bufferIndex = 1;
    for (int i = 0; i < 8; ++i) (void)DecoderDecode(session, info, request);
    for (uint32_t u = kBlocks; u < 2 * kBlocks; ++u) {
        const uint8_t* slot = AnalysisSlot(0, u);
        const TrackInfo* stored = nullptr;
        // Behind the 1024 bytes of spectrum the slot holds a pointer to the track's info, not a
        // copy. It is read with memcpy because the slot is plain bytes.
        std::memcpy(&stored, slot + 1024, sizeof stored);
        EXPECT_EQ(stored, &info);
        EXPECT_GT(LitValues(slot), 200);
    }
}

// Nothing that can show it: no spectrum is made. A plug-in that registers
// brings it back with the next fill, which first clears what the pause left.
TEST_F(MpegPlayback, TheSpectrumIsMadeOnlyWhileSomethingCanShowIt) {
    struct Case {
        const char* name;
        uint8_t skinned, seen, mode, plugins;
        bool made;
    };
    const Case cases[] = {
        {"skinned, no display shows it", 1, 0, 4, 0, false},
        {"system style", 0, 1, 4, 0, false},
        {"skinned and seen, analyser off", 1, 1, 0, 0, false},
        {"skinned and seen, animations only", 1, 1, 1, 0, false},
        {"skinned and seen, levels", 1, 1, 2, 0, true},
        {"skinned and seen, bars and peaks", 1, 1, 4, 0, true},
        {"skinned, unseen, a plug-in", 1, 0, 4, 1, true},
        {"system style, a plug-in", 0, 0, 0, 1, true},
    };
    ASSERT_TRUE(Open("l3-noise-320.mp3"));
    std::vector<int16_t> buffer(2304 * kBlocks * 2);
    DecodeRequest request;
    request.out = buffer.data();
    request.frames = 2304 * kBlocks;
    request.analysisBlocks = kBlocks;
    // Fills the spectrum part of the slots of both buffers with a pattern, so that any write by
    // the next fill shows.
    const auto mark = [] {
        for (uint32_t u = 0; u < 2 * kBlocks; ++u) std::memset(AnalysisSlot(0, u), 0xAA, 1024);
    };
    const auto marked = [](uint32_t u) {
        const uint8_t* slot = AnalysisSlot(0, u);
        for (int i = 0; i < 1024; ++i)
            if (slot[i] != 0xAA) return false;
        return true;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a running spectrum. The first fill after a pause clears old slots,
        // and that has to be over before the pattern is laid down.
        ShowAnalyser(true);
        (void)DecoderDecode(session, info, request);
        mark();
        Analysis.drawFrames = c.skinned;
        Analysis.analyserSeen = c.seen;
        Analysis.visMode = c.mode;
        Analysis.pluginsActive = c.plugins;
        (void)DecoderDecode(session, info, request);
        // Not made means not touched at all: the pattern must survive, not be replaced by zeros.
        EXPECT_EQ(!marked(0), c.made);
        if (c.made) {
            EXPECT_GT(LitValues(AnalysisSlot(0, 0)), 200);
        }
        EXPECT_TRUE(marked(kBlocks)) << "the other buffer's slots are left alone";
        // ShowAnalyser does not reset this, so a plug-in left active would keep the spectrum
        // running in the next case.
        Analysis.pluginsActive = 0;
    }
    ShowAnalyser(false);
    (void)DecoderDecode(session, info, request);
    // Stands for old values left in the slots during the pause that the fill above began.
    mark();
    Analysis.pluginsActive = 1;
    // The fill goes to the other buffer, so zeros in slot 0 can only come from the clearing and
    // not from a new spectrum.
    request.bufferIndex = 1;
    (void)DecoderDecode(session, info, request);
    EXPECT_EQ(LitValues(AnalysisSlot(0, 0)), 0) << "what the pause left is cleared";
    EXPECT_GT(LitValues(AnalysisSlot(0, kBlocks)), 200);
}

}  // namespace
