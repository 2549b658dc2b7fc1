// Damaged files of every format, cut short or with bytes changed at random
// (fixed seeds, so a failure repeats): detection, the open chain, decoding,
// seeking, tags and the scanner never crash, never read out of bounds
// (under the sanitizers) and never render without end.
#include "player/decoders/DecoderContract.h"
#include "player/decoders/FormatDetect.h"
#include "player/decoders/MidiSupport.h"
#include "player/decoders/AacSupport.h"
#include "platform/timidity/Timidity.h"
#include "decoders/DecoderFixtures.h"
#include "support/MidiWriter.h"
#include "support/ModuleWriter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

// libvorbisfile loses a few bytes of its link table when the open of a
// damaged chained stream fails inside the library: its own ov_fopen leaks
// the same, and the failed open has already cleared the handle, so nothing
// is left for us to free.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libvorbisfile.so\n";
}

namespace {

constexpr std::uint32_t kBlock = 4608;

struct Outcome {
    bool opened = false;
    std::uint64_t frames = 0;
};

// Opens through detection and the chain, as the play task does, and
// decodes to the end, at most `limitFrames`.
Outcome PlayOnce(const std::string &path, std::uint64_t limitFrames)
{
    Outcome outcome;
    const FormatIndex format = DetectFileFormat(kDetectForPlay, path.c_str());
    TrackInfo info;
    DecoderSession session;
    OpenErrorText error{};
    DecoderOpenArgs args;
    args.path = path.c_str();
    args.errorText = &error;
    args.readBufferBytes = 16384;
    args.midiBufferBytes = 18432;
    outcome.opened = DecoderOpenFile(session, format, info, args) ||
                     DecoderOpenFile(session, FormatIndex::Unknown, info, args);
    if (!outcome.opened)
        return outcome;
    TrackTags tags{};
    (void)DecoderReadTags(session, path.c_str(), tags);
    ClearTrackTags(tags);
    std::vector<std::int16_t> buffer(std::size_t{kBlock} * 2);
    DecodeRequest request;
    request.out = buffer.data();
    request.frames = kBlock;
    request.analysisBlocks = 1;
    bool sought = false;
    while (outcome.frames <= limitFrames) {
        const std::uint32_t got = DecoderDecode(session, info, request);
        outcome.frames += got;
        const bool end = DecoderReportsEndByFlag(session.format) ? (got == 0 && DecoderAtEnd(session))
                                                                  : got < kBlock;
        if (DecoderFormatChanged(session))
            continue;
        if (end && !sought) {
            // Once more from the middle, then to the end again.
            DecoderSeek(session, info, 1);
            sought = true;
            continue;
        }
        if (end || (DecoderReportsEndByFlag(session.format) && got == 0))
            break;
    }
    DecoderClose(session);
    return outcome;
}

void Scan(const std::string &path)
{
    TrackTags tags{};
    char message[128] = {};
    (void)DecoderInfo(DetectFileFormat(kDetectForScan, path.c_str()), path.c_str(), message, tags, true);
    ClearTrackTags(tags);
    (void)DecoderInfo(FormatIndex::Unknown, path.c_str(), message, tags, true);
    ClearTrackTags(tags);
}

// lengthBound: whether damage may not make the track longer. Changed
// delta times and tempos make a MIDI song legitimately long; it is still
// rendered to the bound only.
void Damage(const std::string &name, const std::vector<std::uint8_t> &original, unsigned seed, int flipRounds,
            bool lengthBound = true)
{
    SCOPED_TRACE(name);
    ASSERT_FALSE(original.empty());
    testsupport::TempDir dir;
    const std::string whole = dir / ("whole-" + name);
    testsupport::WriteFile(whole, std::string(original.begin(), original.end()));
    const Outcome reference = PlayOnce(whole, 100000000);
    ASSERT_TRUE(reference.opened);
    ASSERT_GT(reference.frames, 0u);
    // Damage never makes a file play much longer than the whole one did
    // (both include the second pass from the seek).
    const std::uint64_t limit = reference.frames * 3 + 44100 * 4;

    std::mt19937 random(seed);
    const std::string path = dir / name;
    auto check = [&](const std::vector<std::uint8_t> &bytes, const std::string &what) {
        testsupport::WriteFile(path, std::string(bytes.begin(), bytes.end()));
        const Outcome outcome = PlayOnce(path, limit);
        if (lengthBound) {
            EXPECT_LE(outcome.frames, limit) << what;
        }
        Scan(path);
    };
    // Cut at fixed fractions and near the start.
    for (std::size_t cut : {std::size_t(0), std::size_t(1), std::size_t(4), std::size_t(11), std::size_t(40),
                            std::size_t(100), original.size() / 8, original.size() / 3, original.size() / 2,
                            original.size() - 1}) {
        if (cut < original.size())
            check({original.begin(), original.begin() + std::ptrdiff_t(cut)}, "cut at " + std::to_string(cut));
    }
    for (int round = 0; round < flipRounds; ++round) {
        std::vector<std::uint8_t> bytes = original;
        // Mostly in the headers, where the lengths and tables are.
        const std::size_t span = round % 2 == 0 ? std::min<std::size_t>(bytes.size(), 512) : bytes.size();
        const int changes = 1 + int(random() % 8);
        for (int c = 0; c < changes; ++c)
            bytes[random() % span] = std::uint8_t(random());
        if (round % 5 == 0) { // a run of 0xFF, as in a broken length
            const std::size_t at = random() % span;
            for (std::size_t i = at; i < std::min(bytes.size(), at + 4); ++i)
                bytes[i] = 0xFF;
        }
        check(bytes, "round " + std::to_string(round));
    }
}

class DamagedFiles : public ::testing::Test {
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

} // namespace

TEST_F(DamagedFiles, Flac) { Damage("a.flac", decodertest::ReadBytes(decodertest::Fixture("stereo.flac")), 11, 40); }
TEST_F(DamagedFiles, Vorbis) { Damage("a.ogg", decodertest::ReadBytes(decodertest::Fixture("stereo.ogg")), 12, 40); }
TEST_F(DamagedFiles, ChainedOgg) { Damage("c.ogg", decodertest::ReadBytes(decodertest::Fixture("chained.ogg")), 13, 20); }
TEST_F(DamagedFiles, Opus) { Damage("a.opus", decodertest::ReadBytes(decodertest::Fixture("stereo.opus")), 14, 40); }
TEST_F(DamagedFiles, Mp4) { Damage("a.m4a", decodertest::ReadBytes(decodertest::Fixture("stereo.m4a")), 15, 40); }
TEST_F(DamagedFiles, Adts) { Damage("a.aac", decodertest::ReadBytes(decodertest::Fixture("stereo.aac")), 16, 40); }

TEST_F(DamagedFiles, Midi)
{
    ASSERT_TRUE(MidiReady());
    std::vector<testsupport::MidiNote> notes = testsupport::MidiScale(6, 240);
    notes.push_back({9, 0, 38, 110, 240});
    const std::string file = testsupport::MakeMidiFile(notes);
    // Held meanwhile, so that its patches stay loaded between the cases.
    timidity::IStreamPtr stream(timidity::mid_istream_open_mem(file.data(), file.size()));
    timidity::MidSongOptions options;
    timidity::SongPtr anchor(timidity::mid_song_load(stream.get(), &options));
    ASSERT_NE(anchor, nullptr);
    Damage("a.mid", {file.begin(), file.end()}, 17, 60, false);
}

// A four-channel ProTracker module: one pattern with a note on each channel
// and a square-wave sample.
std::vector<std::uint8_t> MakeProTrackerModule()
{
    std::vector<std::uint8_t> m(1084, 0);
    const std::string title = "damaged";
    std::copy(title.begin(), title.end(), m.begin());
    const std::size_t sampleBytes = 2048;
    std::uint8_t *sample = m.data() + 20; // sample 1 of 31
    const char name[] = "square";
    std::copy(name, name + 6, sample);
    sample[22] = std::uint8_t((sampleBytes / 2) >> 8);
    sample[23] = std::uint8_t(sampleBytes / 2);
    sample[25] = 64; // volume
    sample[28] = std::uint8_t((sampleBytes / 2) >> 8); // loop over the whole sample
    sample[29] = std::uint8_t(sampleBytes / 2);
    m[950] = 1;   // song length
    m[951] = 127; // restart
    m[952] = 0;   // the one pattern
    const char mark[] = "M.K.";
    std::copy(mark, mark + 4, m.begin() + 1080);
    std::vector<std::uint8_t> pattern(64 * 4 * 4, 0);
    for (int ch = 0; ch < 4; ++ch) {
        const std::uint16_t period = std::uint16_t(428 - ch * 40);
        std::uint8_t *cell = pattern.data() + ch * 4;
        cell[0] = std::uint8_t(period >> 8);
        cell[1] = std::uint8_t(period);
        cell[2] = 0x10; // sample 1
    }
    pattern[2] = 0x1F; // speed 1: the pattern lasts 64 ticks
    pattern[3] = 0x01;
    m.insert(m.end(), pattern.begin(), pattern.end());
    for (std::size_t i = 0; i < sampleBytes; ++i)
        m.push_back(std::uint8_t((i / 16) % 2 ? 0x60 : 0xA0));
    return m;
}

TEST_F(DamagedFiles, Module) { Damage("a.mod", MakeProTrackerModule(), 18, 24); }

// Their headers hold the speed and tempo: a changed byte there makes a song
// legitimately longer. It is still rendered to the bound only. One test a
// format: each damaged copy is loaded three times (open, and the scan's two
// reads), and a load of the library's player state costs tens of
// milliseconds under ASan whatever the file's size.
testsupport::ModuleSong TrackerSong()
{
    testsupport::ModuleSong song;
    song.sampleNames = {"one", "two", "three"};
    song.message = "message\nlines";
    return song;
}

TEST_F(DamagedFiles, TrackerFormatS3m) { Damage("a.s3m", testsupport::MakeS3mModule(TrackerSong()), 19, 24, false); }
TEST_F(DamagedFiles, TrackerFormatXm) { Damage("a.xm", testsupport::MakeXmModule(TrackerSong()), 20, 24, false); }
TEST_F(DamagedFiles, TrackerFormatIt) { Damage("a.it", testsupport::MakeItModule(TrackerSong()), 21, 24, false); }

// Atom sizes that claim more than their parent holds: the parse takes what
// lies inside and ends, so the open, decoding and the scan end too.
TEST_F(DamagedFiles, Mp4SizesPastTheirParent)
{
    const std::vector<std::uint8_t> original = decodertest::ReadBytes(decodertest::Fixture("stereo.m4a"));
    const auto patched = [&](std::string_view type, std::vector<std::uint8_t> header) {
        std::vector<std::uint8_t> bytes = original;
        const auto at = std::search(bytes.begin(), bytes.end(), type.begin(), type.end());
        EXPECT_NE(at, bytes.end()) << type;
        if (at != bytes.end())
            std::copy(header.begin(), header.end(), at - 4);
        return bytes;
    };
    const std::vector<std::uint8_t> huge = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0};
    std::vector<std::uint8_t> dinf64 = {0, 0, 0, 1, 'd', 'i', 'n', 'f'};
    dinf64.insert(dinf64.end(), huge.begin(), huge.end());
    const struct {
        const char *what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"minf of size -1", patched("minf", {0xFF, 0xFF, 0xFF, 0xFF, 'm', 'i', 'n', 'f'})},
        {"dinf of a huge 64-bit size", patched("dinf", dinf64)},
    };
    testsupport::TempDir dir;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir / "damaged.m4a";
        testsupport::WriteFile(path, std::string(c.bytes.begin(), c.bytes.end()));
        (void)PlayOnce(path, 44100 * 60);
        Scan(path);
    }
}
