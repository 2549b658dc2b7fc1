// Seeks to a table of positions in ten seconds of every format, through the
// decoder contract as the play task calls it: where the audio after a seek
// sits in a whole decode lies within one block of the target (what the
// decoder decodes at once, and may still deliver from before the seek).
// Lossless formats land exactly on the reference.
#include "player/decoders/AacSupport.h"
#include "player/decoders/DecoderContract.h"
#include "player/decoders/MidiSupport.h"

#include "decoders/DecoderFixtures.h"
#include "support/MidiWriter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace decodertest;

namespace {

constexpr std::uint32_t kBlock = 4608;

class SeekTable : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        (void)OpenFaad();
        (void)InitMidi();
    }
    static void TearDownTestSuite()
    {
        ExitMidi();
        CloseFaad();
    }
};

// Decodes to the end as the play task does; frames delivered.
std::vector<std::int16_t> DecodeToEnd(DecoderSession &session, TrackInfo &info)
{
    std::vector<std::int16_t> all;
    const unsigned channels = std::min<unsigned>(info.channels, 2);
    // Sound files and MPEG deliver whole decoded blocks, beyond the count.
    std::vector<std::int16_t> buffer((kBlock + 16384) * 2);
    DecodeRequest request;
    request.out = buffer.data();
    request.frames = kBlock;
    request.analysisBlocks = 1;
    for (int guard = 0; guard < 100000; ++guard) {
        const std::uint32_t got = DecoderDecode(session, info, request);
        all.insert(all.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(got * channels));
        if (DecoderReportsEndByFlag(session.format) ? (got == 0 && DecoderAtEnd(session)) : got < kBlock)
            break;
    }
    return all;
}

// Where the audio after a seek sits in the whole decode: the frame of whole
// that rest, from `skip` frames on (past what may come from before the
// seek), matches best; searched from `from` to `to`. Channel 0.
long Landing(const std::vector<std::int16_t> &whole, const std::vector<std::int16_t> &rest, long from, long to)
{
    constexpr long kSkip = 8192, kWindow = 2048;
    long best = from;
    double bestError = -1;
    for (long at = from; at <= to; ++at) {
        if (at + kSkip < 0 || std::size_t(at + kSkip + kWindow) * 2 > whole.size() ||
            std::size_t(kSkip + kWindow) * 2 > rest.size())
            continue;
        double error = 0;
        for (long j = 0; j < kWindow && (bestError < 0 || error < bestError); j += 2) {
            const double d = double(whole[std::size_t(at + kSkip + j) * 2]) - rest[std::size_t(kSkip + j) * 2];
            error += d * d;
        }
        if (bestError < 0 || error < bestError) {
            bestError = error;
            best = at;
        }
    }
    return best;
}

struct Row {
    const char *file;
    FormatIndex format;
    std::uint32_t block; // frames a seek may land away from its target
    bool exact;          // lossless: the frames there are the reference's
    // Found by counting what is left to the end: for sources whose stretches
    // repeat (steady tones, the song's notes).
    bool counted;
};

} // namespace

TEST_F(SeekTable, EveryFormatLandsWithinOneBlock)
{
    ASSERT_FALSE(FixtureDir().empty());
    testsupport::TempDir dir;
    // Twenty half-second notes: ten seconds.
    const std::string midi = dir / "ten.mid";
    testsupport::WriteFile(midi, testsupport::MakeMidiFile(testsupport::MidiScale(20)));
    ASSERT_TRUE(MidiReady());

    const Row rows[] = {
        {"sweep.flac", FormatIndex::Flac, 0, true, false},
        {"sweep.wav", FormatIndex::SoundFile, 0, true, false},
        // One PCM buffer of 4096 bytes from before the seek comes first.
        {"sweep.ogg", FormatIndex::Vorbis, 1024, false, false},
        // One buffer of 120 ms.
        {"sweep.opus", FormatIndex::Opus, 5760, false, false},
        // The access unit holding the target, what is left of the one
        // before, and the encoder's delay, which is dropped at the start
        // only.
        {"sweep.m4a", FormatIndex::Mp4, 4096, false, false},
        // ADTS has no index: the decoder goes to the byte position of the
        // time at the estimated bitrate, then to the next frame, so on a
        // steady bitrate it lands within a few frames.
        {"ten.aac", FormatIndex::Adts, 5 * 1024, false, true},
        {"", FormatIndex::Midi, 0, false, true},
    };
    const auto reference = ReadRaw16(Fixture("sweep.flac.raw"));
    for (const Row &r : rows) {
        const std::string path = r.format == FormatIndex::Midi ? midi : Fixture(r.file);
        SCOPED_TRACE(path);
        DecoderSession session;
        TrackInfo info;
        DecoderOpenArgs args;
        args.path = path.c_str();
        args.readBufferBytes = 65536;
        args.midiBufferBytes = 18432;
        ASSERT_TRUE(DecoderOpenFile(session, r.format, info, args));
        ASSERT_EQ(info.seekable, 1);
        const auto whole = DecodeToEnd(session, info);
        ASSERT_GT(whole.size() / 2, std::size_t(9) * info.rate);
        for (std::uint32_t seconds : {0u, 4u, 9u, 1u, 7u, 3u, 8u, 2u, 6u, 5u}) {
            // Part of a buffer decoded before each seek, as in playing.
            DecoderSeek(session, info, 0);
            std::vector<std::int16_t> some(std::size_t(kBlock + 16384) * 2);
            DecodeRequest request;
            request.out = some.data();
            request.frames = 700;
            (void)DecoderDecode(session, info, request);

            DecoderSeek(session, info, seconds);
            const auto rest = DecodeToEnd(session, info);
            const long target = long(seconds) * long(info.rate);
            const long landed = r.counted ? long(whole.size() / 2) - long(rest.size() / 2)
                                    : Landing(whole, rest, target - 3 * long(r.block) - 4096,
                                              target + 3 * long(r.block) + 4096);
            std::printf("%s seek %u s: landed %ld frames from the target\n", path.c_str(), seconds, landed - target);
            EXPECT_LE(std::abs(landed - target), long(r.block)) << seconds;
            if (r.exact) {
                ASSERT_GE(rest.size(), std::size_t(2000));
                EXPECT_TRUE(std::equal(rest.begin(), rest.begin() + 2000,
                                       reference.begin() + std::ptrdiff_t(target) * 2))
                    << seconds;
            }
        }
        DecoderClose(session);
    }
}
