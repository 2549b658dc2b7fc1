#include "platform/timidity/TimidityInternal.h"

#include "platform/dos/Dos.h"
#include "support/MidiWriter.h"
#include "support/RequiredTools.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocator replaces malloc's; its header is not always there.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace timidity;

namespace {

constexpr char kFreepats[] = "/etc/timidity/freepats.cfg";

// Every case starts from an unloaded renderer with the default search.
class Timidity : public ::testing::Test {
protected:
    void SetUp() override
    {
        mid_exit();
        SetConfigSearch({});
    }
    void TearDown() override
    {
        mid_exit();
        SetConfigSearch({});
    }
};

SongPtr LoadBytes(const std::string &bytes, MidSongOptions options = {})
{
    IStreamPtr stream(mid_istream_open_mem(bytes.data(), bytes.size()));
    return SongPtr(stream ? mid_song_load(stream.get(), &options) : nullptr);
}

// Renders to the end in blocks of `block` frames.
std::vector<std::int16_t> RenderAll(MidSong *song, std::size_t block = 4096)
{
    std::vector<std::int16_t> all;
    std::vector<std::int16_t> buffer(block * 2);
    for (;;) {
        const std::size_t got = mid_song_read_wave(song, buffer.data(), buffer.size() * 2);
        EXPECT_EQ(got % 4, 0u);
        all.insert(all.end(), buffer.begin(), buffer.begin() + got / 2);
        if (got < buffer.size() * 2)
            break;
    }
    return all;
}


// Bytes the process holds allocated now.
std::size_t HeapInUse()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

} // namespace

TEST_F(Timidity, DefaultSearchOrder)
{
    const std::vector<std::string> search = DefaultConfigSearch();
    ASSERT_GE(search.size(), 4u);
    EXPECT_EQ(search[0], "timidity.cfg");
    EXPECT_EQ(search[1], "ENV:timidity.cfg");
    EXPECT_EQ(search[2], "PROGDIR:timidity.cfg");
    EXPECT_EQ(search[3], kFreepats);
}

// The first configuration found wins: the current directory, then ENV:.
TEST_F(Timidity, FindsTheConfigurationInOrder)
{
    testsupport::TempDir dir;
    testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", (dir.Path() / "run").string());
    testsupport::ScopedEnv config("XDG_CONFIG_HOME", (dir.Path() / "config").string());
    std::filesystem::create_directories(dir.Path() / "run");
    std::filesystem::create_directories(dir.Path() / "cwd");
    dos::DosQuit();
    dos::DosInit();
    const std::string source = std::string("source ") + kFreepats + "\n";
    testsupport::WriteFile(dos::ResolvePath("ENV:timidity.cfg"), source);
    SetConfigSearch({"timidity.cfg", "ENV:timidity.cfg", "/nonexistent/timidity.cfg"});
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path() / "cwd");

    EXPECT_EQ(mid_init(nullptr), 0);
    EXPECT_EQ(ConfigInUse(), dos::ResolvePath("ENV:timidity.cfg"));
    mid_exit();
    EXPECT_EQ(ConfigInUse(), "");

    testsupport::WriteFile(dir.Path() / "cwd" / "timidity.cfg", source);
    EXPECT_EQ(mid_init(nullptr), 0);
    EXPECT_EQ(std::filesystem::path(ConfigInUse()).filename(), "timidity.cfg");
    EXPECT_EQ(std::filesystem::path(ConfigInUse()).parent_path().filename(), "cwd");

    std::filesystem::current_path(old);
    mid_exit();
    dos::DosQuit();
}

TEST_F(Timidity, UnavailableWithoutConfigurationOrPatches)
{
    testsupport::TempDir dir;
    SetConfigSearch({(dir / "none.cfg")});
    EXPECT_EQ(mid_init(nullptr), -1);
    EXPECT_FALSE(mid_ready());
    EXPECT_EQ(mid_last_error(), "no timidity.cfg found");
    EXPECT_EQ(LoadBytes(testsupport::MakeMidiFile(testsupport::MidiScale(2))), nullptr);

    // A configuration whose patch files are not there.
    testsupport::WriteFile(dir / "gone.cfg", "dir " + (dir / "nothing") + "\n0 piano.pat\ndrumset 0\n36 kick.pat\n");
    EXPECT_EQ(mid_init((dir / "gone.cfg").c_str()), -1);
    EXPECT_NE(mid_last_error().find("instrument patches missing"), std::string::npos) << mid_last_error();

    // One that names no patch at all renders nothing.
    testsupport::WriteFile(dir / "empty.cfg", "# nothing\n");
    EXPECT_EQ(mid_init((dir / "empty.cfg").c_str()), -1);
    EXPECT_EQ(mid_last_error(), "instrument patches missing");
    EXPECT_FALSE(mid_ready());

    EXPECT_EQ(mid_init((dir / "absent.cfg").c_str()), -1);
    EXPECT_EQ(mid_init(kFreepats), 0);
    EXPECT_TRUE(mid_ready());
}

TEST_F(Timidity, RendersASong)
{
    ASSERT_EQ(mid_init(nullptr), 0) << mid_last_error();
    // Eight notes of half a second: four seconds.
    SongPtr song = LoadBytes(testsupport::MakeMidiFile(testsupport::MidiScale(8)));
    ASSERT_NE(song, nullptr);
    EXPECT_NEAR(double(mid_song_get_total_time(song.get())), 4000.0, 50.0);
    EXPECT_EQ(mid_song_get_num_missing_instruments(song.get()), 0);

    std::int16_t before[64];
    EXPECT_EQ(mid_song_read_wave(song.get(), before, sizeof before), 0u); // not started
    mid_song_start(song.get());
    const std::vector<std::int16_t> all = RenderAll(song.get(), 1000);
    EXPECT_NEAR(double(all.size() / 2), 4.0 * kMidRate, 0.02 * kMidRate);
    EXPECT_GT(testsupport::Peak(all), 500);
    EXPECT_EQ(mid_song_read_wave(song.get(), before, sizeof before), 0u); // after the end
    EXPECT_EQ(mid_song_read_wave(song.get(), before, 3), 0u);

    // Started again: the same sound from the start, here in odd block sizes.
    mid_song_start(song.get());
    EXPECT_EQ(RenderAll(song.get(), 777), all);
}

TEST_F(Timidity, SeeksAndEndsAtTheEnd)
{
    ASSERT_EQ(mid_init(nullptr), 0);
    SongPtr song = LoadBytes(testsupport::MakeMidiFile(testsupport::MidiScale(8)));
    ASSERT_NE(song, nullptr);
    mid_song_start(song.get());
    mid_song_seek(song.get(), 3000);
    EXPECT_EQ(mid_song_get_time(song.get()), 3000u);
    std::size_t rest = RenderAll(song.get()).size() / 2;
    EXPECT_NEAR(double(rest), 1.0 * kMidRate, 0.02 * kMidRate);

    mid_song_seek(song.get(), 1000); // back again after the end
    EXPECT_EQ(mid_song_get_time(song.get()), 1000u);
    rest = RenderAll(song.get()).size() / 2;
    EXPECT_NEAR(double(rest), 3.0 * kMidRate, 0.02 * kMidRate);

    for (std::uint32_t past : {4000u, 4001u, 30000u, 0xFFFFFFFFu}) {
        mid_song_seek(song.get(), past);
        std::int16_t frame[2];
        EXPECT_EQ(mid_song_read_wave(song.get(), frame, sizeof frame), 0u) << past;
    }
}

TEST_F(Timidity, VolumeScales)
{
    ASSERT_EQ(mid_init(nullptr), 0);
    SongPtr song = LoadBytes(testsupport::MakeMidiFile(testsupport::MidiScale(2)));
    ASSERT_NE(song, nullptr);
    mid_song_start(song.get());
    const std::vector<std::int16_t> normal = RenderAll(song.get());
    mid_song_set_volume(song.get(), 200);
    mid_song_start(song.get());
    const std::vector<std::int16_t> loud = RenderAll(song.get());
    mid_song_set_volume(song.get(), -5);
    mid_song_start(song.get());
    EXPECT_EQ(testsupport::Peak(RenderAll(song.get())), 0);
    ASSERT_EQ(loud.size(), normal.size());
    for (std::size_t i = 0; i < normal.size(); i += 97)
        EXPECT_EQ(loud[i], std::clamp(normal[i] * 2, -32768, 32767)) << i;
}

TEST_F(Timidity, OptionsOutsideWhatIsRenderedAreRefused)
{
    ASSERT_EQ(mid_init(nullptr), 0);
    const std::string file = testsupport::MakeMidiFile(testsupport::MidiScale(1));
    MidSongOptions options;
    EXPECT_NE(LoadBytes(file, options), nullptr);
    options.format = MID_AUDIO_S16LSB;
    EXPECT_NE(LoadBytes(file, options), nullptr);
    options.rate = 48000;
    EXPECT_EQ(LoadBytes(file, options), nullptr);
    options = {};
    options.channels = 1;
    EXPECT_EQ(LoadBytes(file, options), nullptr);
    options = {};
    options.format = 0x0008; // unsigned 8-bit
    EXPECT_EQ(LoadBytes(file, options), nullptr);
    IStreamPtr stream(mid_istream_open_mem(file.data(), file.size()));
    EXPECT_EQ(mid_song_load(stream.get(), nullptr), nullptr);
    EXPECT_EQ(mid_song_load(nullptr, &options), nullptr);
}

TEST_F(Timidity, MissingInstrumentIsNamed)
{
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "t.cfg", std::string("source ") + kFreepats + "\nbank 0\n40 " +
                                              (dir / "violin.pat") + "\n");
    ASSERT_EQ(mid_init((dir / "t.cfg").c_str()), 0) << mid_last_error();
    SongPtr song = LoadBytes(testsupport::MakeMidiFile(testsupport::MidiScale(2, 480, 40)));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(mid_song_get_num_missing_instruments(song.get()), 1);
    EXPECT_STREQ(mid_song_get_missing_instrument(song.get(), 0), "violin.pat");
    EXPECT_EQ(mid_song_get_missing_instrument(song.get(), 1), nullptr);
    SongPtr piano = LoadBytes(testsupport::MakeMidiFile(testsupport::MidiScale(2)));
    ASSERT_NE(piano, nullptr);
    EXPECT_EQ(mid_song_get_num_missing_instruments(piano.get()), 0);
}

// The patches are read once, at init: songs that load afterwards, whatever
// programs and drums they use, read no patch file again (each song read
// them all, which took seconds for one using every program).
TEST_F(Timidity, PatchesAreReadOnceAtInit)
{
    testsupport::TempDir dir;
    const std::filesystem::path freepats = "/usr/share/midi/freepats";
    const char *patches[] = {"Tone_000/000_Acoustic_Grand_Piano.pat", "Tone_000/040_Violin.pat",
                             "Drum_000/036_Kick_2.pat"};
    for (const char *patch : patches) {
        if (!std::filesystem::exists(freepats / patch))
            TARNVALE_MISSING("freepats: no " + (freepats / patch).string());
        std::filesystem::copy_file(freepats / patch, dir.Path() / std::filesystem::path(patch).filename());
    }
    testsupport::WriteFile(dir / "t.cfg", "dir " + dir.Path().string() +
                                              "\nbank 0\n0 000_Acoustic_Grand_Piano.pat\n40 040_Violin.pat\n"
                                              "drumset 0\n36 036_Kick_2.pat\n");
    ASSERT_EQ(mid_init((dir / "t.cfg").c_str()), 0) << mid_last_error();
    for (const char *patch : patches)
        std::filesystem::remove(dir.Path() / std::filesystem::path(patch).filename());

    std::vector<testsupport::MidiNote> notes = testsupport::MidiScale(2, 240, 40);
    notes.push_back({9, 0, 36, 120, 240});
    notes.push_back({1, 0, 60, 120, 240});
    for (int round = 0; round < 2; ++round) {
        SongPtr song = LoadBytes(testsupport::MakeMidiFile(notes));
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(mid_song_get_missing_instrument(song.get(), 0), nullptr)
            << mid_song_get_missing_instrument(song.get(), 0);
        mid_song_start(song.get());
        const std::vector<std::int16_t> all = RenderAll(song.get());
        EXPECT_TRUE(std::any_of(all.begin(), all.end(), [](std::int16_t v) { return v != 0; }));
    }
    // A new init reads them anew.
    mid_exit();
    EXPECT_EQ(mid_init((dir / "t.cfg").c_str()), -1);
}

// A song holds its events, not patches of its own: loading a song of every
// program again and again costs the same small amount each time and gives
// it all back (each load read and freed every patch, tens of MB a song,
// which in a long run left the process ever larger).
TEST_F(Timidity, SongsHoldNoPatchesOfTheirOwn)
{
    ASSERT_EQ(mid_init(nullptr), 0) << mid_last_error();
    const std::string file = testsupport::MakeMidiEveryProgram();
    const std::size_t before = HeapInUse();
    std::int16_t frames[2048];
    for (int round = 0; round < 4; ++round) {
        SongPtr song = LoadBytes(file);
        ASSERT_NE(song, nullptr);
        const std::size_t loaded = HeapInUse();
        EXPECT_LT(loaded, before + (2u << 20)) << "round " << round << ": " << (loaded - before) << " bytes";
        mid_song_start(song.get());
        EXPECT_EQ(mid_song_read_wave(song.get(), frames, sizeof frames), sizeof frames);
    }
    EXPECT_LT(HeapInUse(), before + (256u << 10));
}

TEST_F(Timidity, StreamsFromFiles)
{
    testsupport::TempDir dir;
    EXPECT_EQ(mid_istream_open_file((dir / "missing.mid").c_str()), nullptr);
    EXPECT_EQ(mid_istream_open_file(nullptr), nullptr);
    testsupport::WriteFile(dir / "a.mid", testsupport::MakeMidiFile(testsupport::MidiScale(2)));
    ASSERT_EQ(mid_init(nullptr), 0);
    IStreamPtr stream(mid_istream_open_file((dir / "a.mid").c_str()));
    ASSERT_NE(stream, nullptr);
    MidSongOptions options;
    SongPtr song(mid_song_load(stream.get(), &options));
    stream.reset(); // the song keeps its own copy
    ASSERT_NE(song, nullptr);
    EXPECT_NEAR(double(mid_song_get_total_time(song.get())), 1000.0, 50.0);
    // Too large a file is not read.
    {
        std::FILE *f = std::fopen((dir / "big.mid").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(ftruncate(fileno(f), off_t(kMidMaxFileBytes) + 1), 0);
        std::fclose(f);
    }
    EXPECT_EQ(mid_istream_open_file((dir / "big.mid").c_str()), nullptr);
}

// Songs still loaded when the renderer goes render nothing more and free
// cleanly.
TEST_F(Timidity, ExitWithSongsLoaded)
{
    ASSERT_EQ(mid_init(nullptr), 0);
    SongPtr song = LoadBytes(testsupport::MakeMidiFile(testsupport::MidiScale(4)));
    ASSERT_NE(song, nullptr);
    mid_song_start(song.get());
    std::int16_t frames[512];
    EXPECT_EQ(mid_song_read_wave(song.get(), frames, sizeof frames), sizeof frames);
    mid_exit();
    EXPECT_EQ(mid_song_read_wave(song.get(), frames, sizeof frames), 0u);
    mid_song_seek(song.get(), 1000);
    EXPECT_EQ(mid_song_read_wave(song.get(), frames, sizeof frames), 0u);
    song.reset();
    EXPECT_EQ(mid_init(nullptr), 0);
}

// Damaged files: cut anywhere, or with bytes changed at random (fixed
// seeds), they load or are refused, and never crash or hang the renderer.
TEST_F(Timidity, DamagedFilesAreSafe)
{
    ASSERT_EQ(mid_init(nullptr), 0);
    std::vector<testsupport::MidiNote> notes = testsupport::MidiScale(6, 240);
    notes.push_back({9, 0, 36, 120, 240});
    const std::string file = testsupport::MakeMidiFile(notes);
    // Held meanwhile, so that its patches stay loaded between the cases.
    SongPtr anchor = LoadBytes(file);
    ASSERT_NE(anchor, nullptr);
    std::int16_t frames[2048];
    auto tryRender = [&](const std::string &bytes) {
        SongPtr song = LoadBytes(bytes);
        if (!song)
            return;
        mid_song_start(song.get());
        // Bounded: a damaged song may claim a very long time.
        for (int i = 0; i < 64 && mid_song_read_wave(song.get(), frames, sizeof frames) == sizeof frames; ++i) {
        }
        mid_song_seek(song.get(), 500);
        (void)mid_song_read_wave(song.get(), frames, sizeof frames);
    };
    for (std::size_t cut = 0; cut < file.size(); ++cut)
        tryRender(file.substr(0, cut));
    std::mt19937 random(1234);
    for (int round = 0; round < 300; ++round) {
        std::string bytes = file;
        const int changes = 1 + int(random() % 6);
        for (int c = 0; c < changes; ++c)
            bytes[14 + random() % (bytes.size() - 14)] = char(random());
        if (round % 3 == 0) // the header too
            bytes[random() % 14] = char(random());
        tryRender(bytes);
    }
    // Lengths that claim more than the file holds.
    std::string huge = file;
    huge[18] = huge[19] = huge[20] = huge[21] = '\x7F';
    tryRender(huge);
    std::string headerHuge = file;
    headerHuge[4] = '\x7F';
    tryRender(headerHuge);
}

// What the renderer is given of a damaged song: each track up to its first
// event that does not lie whole within the track and the file, then an
// end of track. Whole songs pass unchanged.
TEST_F(Timidity, TracksAreCutBeforeTheirFirstBrokenEvent)
{
    using Bytes = std::vector<std::uint8_t>;
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes &part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    auto track = [&](const Bytes &events, std::size_t declared) {
        return cat({{'M', 'T', 'r', 'k', std::uint8_t(declared >> 24), std::uint8_t(declared >> 16),
                     std::uint8_t(declared >> 8), std::uint8_t(declared)},
                    events});
    };
    const Bytes header = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 96};
    const Bytes notes = {0x00, 0xC0, 0x05, 0x00, 0x90, 0x3C, 0x64, 0x60, 0x3C, 0x00};
    const Bytes end = {0x00, 0xFF, 0x2F, 0x00};
    const Bytes good = cat({notes, end});
    const std::string written = testsupport::MakeMidiFile(testsupport::MidiScale(4, 120));
    const Bytes made(written.begin(), written.end());
    Bytes rmid = cat({{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D', 'd', 'a', 't', 'a'},
                      {std::uint8_t(made.size()), std::uint8_t(made.size() >> 8), 0, 0},
                      made});
    const struct {
        const char *name;
        Bytes file;
        Bytes given;
    } cases[] = {
        {"a written song", made, made},
        {"the same in RMID", rmid, made},
        {"two whole tracks", cat({header, track(good, good.size()), track(good, good.size())}),
         cat({header, track(good, good.size()), track(good, good.size())})},
        // The fuzzer's find: a delta time of continuation bytes past the
        // track's end made the renderer read 64 KB past the song.
        {"a delta time that never ends",
         cat({header, track(cat({notes, Bytes(20, 0xFF)}), notes.size() + 20), track(good, good.size())}),
         cat({header, track(good, good.size()), track(good, good.size())})},
        {"a text longer than its track",
         cat({header, track(cat({notes, {0x00, 0xFF, 0x01, 0x40, 'a', 'b'}, end}), notes.size() + 10),
              track(good, good.size())}),
         cat({header, track(good, good.size()), track(good, good.size())})},
        {"a system exclusive past the file's end",
         cat({header, track(cat({notes, {0x00, 0xF0, 0x7F, 0x01}}), 100)}),
         cat({header, track(good, good.size())})},
        {"a note cut by the file's end", cat({header, track(cat({notes, {0x00, 0x90, 0x40}}), 100)}),
         cat({header, track(good, good.size())})},
        {"data with no status", cat({header, track(cat({{0x00, 0x3C, 0x64}, notes, end}), 17)}),
         cat({header, track(end, end.size())})},
        {"a status the files do not hold", cat({header, track(cat({notes, {0x00, 0xF2, 0x01, 0x02}, end}), 18)}),
         cat({header, track(good, good.size())})},
        {"events after the end of track", cat({header, track(cat({good, notes}), good.size() + notes.size())}),
         cat({header, track(good, good.size())})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WholeEventsOnly(c.file), c.given);
    }
}

// Songs damaged so: the renderer plays what lies before the damage, and
// the fuzzer's file no longer makes it read past the song (the sanitizer
// saw the read; unchecked, it ended the player).
TEST_F(Timidity, DamagedTracksPlayUpToTheDamage)
{
    ASSERT_EQ(mid_init(nullptr), 0);
    const std::string found =
        testsupport::ReadFile(std::string(TARNVALE_SOURCE_DIR) + "/tests/fuzz/corpus/midi/damaged-delta-past-track.mid");
    ASSERT_FALSE(found.empty());
    if (SongPtr song = LoadBytes(found)) {
        mid_song_start(song.get());
        (void)RenderAll(song.get());
    }
    const std::string whole = testsupport::MakeMidiFile(testsupport::MidiScale(2, 96));
    std::string endless = whole.substr(0, whole.size() - 4) + std::string(40, '\xFF');
    SongPtr song = LoadBytes(endless);
    ASSERT_NE(song, nullptr);
    mid_song_start(song.get());
    const std::vector<std::int16_t> samples = RenderAll(song.get());
    EXPECT_TRUE(std::any_of(samples.begin(), samples.end(), [](std::int16_t v) { return v != 0; }));
}

// The play task renders while the scanner loads songs of its own.
TEST_F(Timidity, SongsOnTwoThreads)
{
    ASSERT_EQ(mid_init(nullptr), 0);
    const std::string file = testsupport::MakeMidiFile(testsupport::MidiScale(8, 120));
    SongPtr playing = LoadBytes(file);
    ASSERT_NE(playing, nullptr);
    mid_song_start(playing.get());
    std::thread scanner([&] {
        for (int i = 0; i < 20; ++i) {
            SongPtr song = LoadBytes(file);
            EXPECT_NE(song, nullptr);
            if (song) {
                EXPECT_GT(mid_song_get_total_time(song.get()), 0u);
            }
        }
    });
    const std::size_t frames = RenderAll(playing.get(), 512).size() / 2;
    scanner.join();
    EXPECT_NEAR(double(frames), 1.0 * kMidRate, 0.02 * kMidRate);
}
