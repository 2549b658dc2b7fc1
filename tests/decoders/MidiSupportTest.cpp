#include "player/decoders/MidiSupport.h"

#include "platform/timidity/TimidityInternal.h"
#include "player/decoders/DecoderContract.h"
#include "player/decoders/FormatDetect.h"
#include "player/playback/PlayList.h"
#include "support/MidiWriter.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

class MidiSupport : public ::testing::Test {
protected:
    void SetUp() override
    {
        ExitMidi();
        timidity::SetConfigSearch({});
    }
    void TearDown() override
    {
        ExitMidi();
        timidity::SetConfigSearch({});
    }

    testsupport::TempDir dir;

    // A song of `notes` half-second notes.
    std::string Song(const char *name, int notes)
    {
        const std::string path = dir / name;
        testsupport::WriteFile(path, testsupport::MakeMidiFile(testsupport::MidiScale(notes)));
        return path;
    }
};

std::vector<std::int16_t> DecodeToEnd(DecoderSession &session, TrackInfo &info, std::uint32_t block,
                                      std::uint32_t &lastCount)
{
    std::vector<std::int16_t> all;
    std::vector<std::int16_t> buffer(std::size_t{block} * 2);
    DecodeRequest request;
    request.out = buffer.data();
    request.frames = block;
    do {
        lastCount = DecoderDecode(session, info, request);
        all.insert(all.end(), buffer.begin(), buffer.begin() + std::size_t{lastCount} * 2);
    } while (lastCount == block);
    return all;
}


} // namespace

// A file of our own writer is detected, opens through the contract, plays
// as sound for its length, seeks and reads its length as its only tag.
TEST_F(MidiSupport, PlaysThroughTheContract)
{
    ASSERT_TRUE(InitMidi());
    const std::string path = Song("tune.mid", 8); // 4 s
    ASSERT_EQ(DetectFileFormat(kDetectForPlay, path.c_str()), FormatIndex::Midi);

    TrackInfo info;
    info.size = 1234;
    info.layer = 3;
    info.mode = 3;
    DecoderSession session;
    OpenErrorText error{};
    DecoderOpenArgs args;
    args.path = path.c_str();
    args.errorText = &error;
    args.midiBufferBytes = 4 * 18432;
    ASSERT_TRUE(DecoderOpenFile(session, FormatIndex::Midi, info, args));
    EXPECT_EQ(session.format, FormatIndex::Midi);
    EXPECT_EQ(error[0], '\0');
    EXPECT_NEAR(double(info.length), 4000.0, 50.0);
    EXPECT_EQ(info.rate, 44100u);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.bitrate, 1411);
    EXPECT_EQ(info.version, 2);
    EXPECT_EQ(info.seekable, 1);
    EXPECT_EQ(info.size, 0u);
    EXPECT_EQ(info.layer, 0);
    EXPECT_EQ(info.mode, 0);
    EXPECT_EQ(DecoderName(session.format, true), "TiMidity");

    std::uint32_t last = 0;
    const std::vector<std::int16_t> all = DecodeToEnd(session, info, 4608, last);
    EXPECT_LT(last, 4608u); // the end is a short count
    EXPECT_NEAR(double(all.size() / 2), 4.0 * 44100, 0.02 * 44100);
    EXPECT_GT(testsupport::Peak(all), 500);
    std::int16_t more[2 * 16];
    DecodeRequest after;
    after.out = more;
    after.frames = 16;
    EXPECT_EQ(DecoderDecode(session, info, after), 0u);

    // A seek to 3 s leaves one second, also after the end.
    DecoderSeek(session, info, 3);
    std::vector<std::int16_t> rest = DecodeToEnd(session, info, 1152, last);
    EXPECT_NEAR(double(rest.size() / 2), 44100.0, 0.02 * 44100);
    DecoderSeek(session, info, 0);
    EXPECT_EQ(DecodeToEnd(session, info, 4608, last), all);
    DecoderSeek(session, info, 30); // past the end
    EXPECT_EQ(DecodeToEnd(session, info, 1152, last).size(), 0u);

    TrackTags tags{};
    ASSERT_TRUE(DecoderReadTags(session, path.c_str(), tags));
    EXPECT_EQ(tags.length, 3u); // 3.99 s in whole seconds
    EXPECT_EQ(TagText(tags, TagField::Title), "");
    DecoderClose(session);
    EXPECT_EQ(DecoderDecode(session, info, after), 0u);

    TrackTags scanned{};
    char message[64] = {};
    EXPECT_TRUE(DecoderInfo(FormatIndex::Midi, path.c_str(), message, scanned, true));
    EXPECT_EQ(scanned.length, 3u);
    EXPECT_TRUE(DecoderInfo(FormatIndex::Unknown, path.c_str(), message, scanned, false));
}

// A seek into a long song: the renderer goes to that second.
TEST_F(MidiSupport, SeekToThirtySeconds)
{
    ASSERT_TRUE(InitMidi());
    const std::string path = Song("long.mid", 80); // 40 s
    TrackInfo info;
    ASSERT_TRUE(OpenMidi(info, path.c_str(), 18432, nullptr));
    EXPECT_NEAR(double(info.length), 40000.0, 100.0);
    SeekMidi(30);
    std::vector<std::int16_t> buffer(2 * 4096);
    std::size_t frames = 0;
    std::uint32_t got = 0;
    while ((got = DecodeMidi(info, buffer.data(), 4096)) == 4096)
        frames += got;
    frames += got;
    EXPECT_NEAR(double(frames), 10.0 * 44100, 0.02 * 44100);
    CloseMidi();
}

// Without a configuration, MIDI is not available: the open fails with the
// reason for the entry's prefix, tags and info fail quietly, and files of
// other formats tried on the way get no such text.
TEST_F(MidiSupport, UnavailableRendererIsReported)
{
    timidity::SetConfigSearch({dir / "none.cfg"});
    EXPECT_FALSE(InitMidi());
    EXPECT_FALSE(MidiReady());
    const std::string path = Song("tune.mid", 2);
    EXPECT_EQ(DetectFileFormat(kDetectForPlay, path.c_str()), FormatIndex::Midi);

    TrackInfo info;
    DecoderSession session;
    OpenErrorText error{};
    DecoderOpenArgs args;
    args.path = path.c_str();
    args.errorText = &error;
    EXPECT_FALSE(DecoderOpenFile(session, FormatIndex::Midi, info, args));
    EXPECT_STREQ(error.data(), "MIDI not available: no timidity.cfg found");

    TrackTags tags{};
    char message[64] = {};
    EXPECT_FALSE(ReadMidiTags(path.c_str(), tags));
    EXPECT_FALSE(MidiInfo(path.c_str(), message, tags, true));
    EXPECT_EQ(message[0], '\0');

    OpenErrorText other{};
    testsupport::WriteFile(dir / "notes.txt", "plain text, no decoder takes it");
    const std::string text = dir / "notes.txt";
    args.path = text.c_str();
    args.errorText = &other;
    EXPECT_FALSE(DecoderOpenFile(session, FormatIndex::Unknown, info, args));
    EXPECT_EQ(other[0], '\0');

    // Patches that are not where the configuration says.
    testsupport::WriteFile(dir / "gone.cfg", "dir " + (dir / "patches") + "\n0 piano.pat\n");
    timidity::SetConfigSearch({dir / "gone.cfg"});
    EXPECT_FALSE(InitMidi());
    args.path = path.c_str();
    args.errorText = &error;
    EXPECT_FALSE(DecoderOpenFile(session, FormatIndex::Midi, info, args));
    EXPECT_STREQ(error.data(), "MIDI not available: instrument patches missing (piano.pat)");

    // Ready again once the configuration is there.
    timidity::SetConfigSearch({});
    EXPECT_TRUE(InitMidi());
    EXPECT_TRUE(DecoderOpenFile(session, FormatIndex::Midi, info, args));
    DecoderClose(session);
}

// A song whose instrument patch is missing plays without it and names it.
TEST_F(MidiSupport, MissingInstrumentNamedInThePrefix)
{
    testsupport::WriteFile(dir / "t.cfg", "source /etc/timidity/freepats.cfg\nbank 0\n40 " + (dir / "violin.pat") + "\n");
    timidity::SetConfigSearch({dir / "t.cfg"});
    ASSERT_TRUE(InitMidi());
    const std::string path = dir / "violin.mid";
    testsupport::WriteFile(path, testsupport::MakeMidiFile(testsupport::MidiScale(2, 480, 40)));
    TrackInfo info;
    OpenErrorText error{};
    ASSERT_TRUE(OpenMidi(info, path.c_str(), 18432, &error));
    EXPECT_STREQ(error.data(), "MIDI patch missing: violin.pat");
    CloseMidi();
}

TEST_F(MidiSupport, RefusesWhatIsNotAMidiFile)
{
    ASSERT_TRUE(InitMidi());
    TrackInfo info;
    OpenErrorText error{};
    EXPECT_FALSE(OpenMidi(info, "http://example.invalid/a.mid", 18432, &error));
    EXPECT_FALSE(OpenMidi(info, (dir / "missing.mid").c_str(), 18432, &error));
    testsupport::WriteFile(dir / "short.mid", std::string("MThd\0\0\0\x06", 8));
    EXPECT_FALSE(OpenMidi(info, (dir / "short.mid").c_str(), 18432, &error));
    testsupport::WriteFile(dir / "riff.mid", std::string("RIFF\0\0\0\0WAVE", 12));
    EXPECT_FALSE(OpenMidi(info, (dir / "riff.mid").c_str(), 18432, &error));
    EXPECT_EQ(error[0], '\0');
    std::int16_t out[8];
    EXPECT_EQ(DecodeMidi(info, out, 4), 0u);
    SeekMidi(1); // nothing open: nothing happens
    TrackTags tags{};
    EXPECT_FALSE(ReadMidiTags("https://example.invalid/b.mid", tags));
    EXPECT_FALSE(ReadMidiTags(nullptr, tags));
}

// Left for the first use, the patch set is read by the first MIDI file
// asked about, not before: a failure then gives its own reason, a
// configuration found makes every later song play, and other files never
// start it.
TEST_F(MidiSupport, InitLeftForTheFirstUse)
{
    const std::string path = Song("tune.mid", 2);
    testsupport::WriteFile(dir / "notes.txt", "plain text, no decoder takes it");
    const std::string text = dir / "notes.txt";
    TrackInfo info;
    DecoderSession session;
    DecoderOpenArgs args;
    OpenErrorText error{};
    args.errorText = &error;

    struct Case {
        const char *what;
        bool configured;
        const char *failure; // nullptr: the song opens
    };
    const Case cases[] = {
        {"no configuration", false, "MIDI not available: no timidity.cfg found"},
        {"the installed configuration", true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ExitMidi();
        timidity::SetConfigSearch(c.configured ? std::vector<std::string>{}
                                               : std::vector<std::string>{dir / "none.cfg"});
        InitMidiOnFirstUse();
        EXPECT_FALSE(timidity::mid_ready());

        // Another format on the open chain leaves it waiting.
        args.path = text.c_str();
        EXPECT_FALSE(DecoderOpenFile(session, FormatIndex::Unknown, info, args));
        EXPECT_FALSE(timidity::mid_ready());

        error = {};
        args.path = path.c_str();
        const bool opened = DecoderOpenFile(session, FormatIndex::Midi, info, args);
        if (c.failure == nullptr) {
            EXPECT_TRUE(opened);
            EXPECT_TRUE(MidiReady());
            DecoderClose(session);
            TrackTags tags{};
            EXPECT_TRUE(ReadMidiTags(path.c_str(), tags));
        } else {
            EXPECT_FALSE(opened);
            EXPECT_STREQ(error.data(), c.failure);
            EXPECT_FALSE(MidiReady());
        }
    }
}

// A list that holds a MIDI file has the patch set read on a thread of its
// own while the init is left for the first use, also when the entry came
// first (the start list): the open that a command waits for (NEXT past
// damaged files onto the first song) does not read it. Other names and
// stations leave it alone; a quit waits for the read.
TEST_F(MidiSupport, MidiEntryReadsThePatchSetAhead)
{
    const std::string path = Song("Tune.MID", 2);
    InitMidiOnFirstUse();
    PlaylistEntry entry;
    for (const char *other : {"/music/a.mp3", "/music/mid", "/music.mid/a.ogg", "http://radio/a.mid"}) {
        SetEntryInfo(entry, other, nullptr, 0);
        EXPECT_FALSE(timidity::mid_ready()) << other;
    }
    SetEntryInfo(entry, path.c_str(), nullptr, 0);
    ASSERT_TRUE(testsupport::Eventually([] { return timidity::mid_ready(); }, std::chrono::seconds(120)));
    TrackInfo info;
    EXPECT_TRUE(OpenMidi(info, path.c_str(), 16384, nullptr));
    CloseMidi();

    // The start list is read before the init is left for the first use.
    ExitMidi();
    SetEntryInfo(entry, path.c_str(), nullptr, 0);
    EXPECT_FALSE(timidity::mid_ready());
    InitMidiOnFirstUse();
    ASSERT_TRUE(testsupport::Eventually([] { return timidity::mid_ready(); }, std::chrono::seconds(120)));

    ExitMidi();
    InitMidiOnFirstUse();
    SetEntryInfo(entry, path.c_str(), nullptr, 0);
    ExitMidi();
    EXPECT_FALSE(timidity::mid_ready());
}

// The play task asks for what is left of a fill after the last track, then
// for whole fills: odd sizes that grow from one read to the next. Every
// read stays inside its own buffer and inside the renderer's, for songs that
// push it (every program, extreme bends, RMID, damaged copies). Under the
// address sanitizer a write past either buffer fails the run.
TEST_F(MidiSupport, ReadsOfGrowingSizesAtTrackChanges)
{
    ASSERT_TRUE(InitMidi());
    const std::vector<testsupport::NamedSong> songs = testsupport::DamagedMidiSongs(3);
    // Held meanwhile, so that every patch stays loaded between the opens.
    const std::string every = testsupport::MakeMidiEveryProgram();
    timidity::IStreamPtr stream(timidity::mid_istream_open_mem(every.data(), every.size()));
    timidity::MidSongOptions options;
    timidity::SongPtr anchor(timidity::mid_song_load(stream.get(), &options));
    ASSERT_NE(anchor, nullptr);
    // Fill size (play buffer factor) and what the last track left in it.
    struct Change {
        std::uint32_t factor;
        std::uint32_t heldPart; // held = fill / heldPart, 0 for none
    };
    constexpr Change kChanges[] = {{8, 0}, {8, 3}, {8, 2}, {4, 2}, {1, 1}};
    for (const testsupport::NamedSong &song : songs) {
        SCOPED_TRACE(song.name);
        const std::string path = dir / (song.name + ".mid");
        testsupport::WriteFile(path, song.bytes);
        for (const Change &change : kChanges) {
            const std::uint32_t fill = 2304 * change.factor;
            const std::uint32_t held = change.heldPart == 0 ? 0 : fill / change.heldPart - 1;
            TrackInfo info;
            if (!OpenMidi(info, path.c_str(), fill * 4, nullptr))
                continue; // too damaged to load: nothing to read
            std::uint32_t wanted = fill - held;
            for (int read = 0; read < 4; ++read, wanted = fill) {
                // Exactly the room asked for, so that a write past it shows.
                std::vector<std::int16_t> out(std::size_t{wanted} * 2);
                const std::uint32_t got = DecodeMidi(info, out.data(), wanted);
                ASSERT_LE(got, wanted);
                if (got < wanted)
                    break;
            }
            CloseMidi();
        }
    }
}
