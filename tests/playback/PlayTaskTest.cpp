#include "player/playback/PlayTask.h"

#include "platform/ahi/Ahi.h"
#include "platform/exec/ExecLists.h"
#include "platform/exec/ExecPorts.h"
#include "platform/exec/ExecTasks.h"
#include "platform/rexx/Rexx.h"
#include "player/decoders/MpegEngine.h"
#include "player/decoders/RexxEntry.h"
#include "player/main/state/Config.h"
#include "player/core/MainRequests.h"
#include "player/core/Semaphores.h"
#include "player/main/program/Startup.h"
#include "player/playback/PlayList.h"
#include "player/playback/Equalizer.h"
#include "platform/dos/Dos.h"

#include "player/decoders/MpegSupport.h"
#include "player/decoders/PluginSupport.h"
#include "support/PlatformSeams.h"
#include "support/PlayTaskFixture.h"
#include "support/PlayerTestEnvironment.h"
#include "support/RawPcmWriter.h"
#include "support/PlaybackRecords.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <mpg123.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <thread>
#include <filesystem>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

using testsupport::WriteWav;

// Samples of the data chunk of a WAV file the sink wrote.
std::vector<int16_t> ReadWavSamples(const std::string &path)
{
    const std::string bytes = testsupport::ReadFile(path);
    size_t at = 12;
    while (at + 8 <= bytes.size()) {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + at + 4, 4);
        if (bytes.compare(at, 4, "data") == 0) {
            const size_t n = std::min<size_t>(size, bytes.size() - at - 8) / 2;
            std::vector<int16_t> out(n);
            std::memcpy(out.data(), bytes.data() + at + 8, n * 2);
            return out;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

// The output holds want exactly, followed by nothing but the silence that a
// track end found only by an empty fill sends.
void ExpectPlayedExactly(const std::vector<int16_t> &got, const std::vector<int16_t> &want)
{
    ASSERT_GE(got.size(), want.size());
    EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
    EXPECT_LE(got.size() - want.size(), kSilenceBytes / 2);
    EXPECT_TRUE(std::all_of(got.begin() + static_cast<long>(want.size()), got.end(), [](int16_t v) { return v == 0; }));
}

// A stereo signal that differs in every sample and both channels.
std::vector<int16_t> Signal(size_t frames, int seed)
{
    std::vector<int16_t> out(frames * 2);
    uint32_t x = 0x12345u + static_cast<uint32_t>(seed) * 7919u;
    for (int16_t &v : out) {
        x = x * 1103515245u + 12345u;
        v = static_cast<int16_t>(x >> 16);
    }
    return out;
}

// The play task driven as the main process drives it: a playlist, play
// commands, the open-done signal and the request word.
class PlayTaskRun : public testsupport::PlayTaskFixture {
protected:
    void SetUp() override
    {
        testsupport::PlayTaskFixture::SetUp();
        ResetEqualizer();
    }

    void TearDown() override
    {
        testsupport::PlayTaskFixture::TearDown();
        ResetEqualizer();
        (void)dos::DeleteVar("TARNVALE_DUMPFILE", dos::GVF_LOCAL_ONLY);
    }

    // Opens entry 1 and waits for open-done.
    bool OpenFirst()
    {
        Playback.CurrentIndex = 1;
        SendPlayCommand(PlayCommandCode::Open, 0);
        return exec::WaitFor(1u << openDoneBit_, 30s) != 0 && PlayGlobals.EntryOpen != 0;
    }

    // Waits (bounded, against a hang) until the track-finished bit arrives;
    // returns every bit seen.
    uint32_t WaitForTrackFinished()
    {
        uint32_t seen = 0;
        while ((seen & (1u << kRequestTrackFinished)) == 0) {
            if (exec::WaitFor(1u << requestBit_, 30s) == 0)
                break;
            seen |= TakeMainRequests();
        }
        return seen;
    }

    void Finish()
    {
        SendPlayCommand(PlayCommandCode::Stop, 0);
        SendPlayCommand(PlayCommandCode::Close, 0);
        StopPlayTask();
        ahi::AhiQuit(); // completes the WAV file
    }
};

TEST_F(PlayTaskRun, WavPlaysBitExactlyAtUnityCentre)
{
    const std::string in = dir_ / "in.wav";
    const std::string out = dir_ / "out.wav";
    testsupport::ScopedEnv sink("TARNVALE_AHI", "wav:" + out);
    const std::vector<int16_t> samples = Signal(10000, 1); // not a whole number of fills
    WriteWav(in, 44100, 2, samples);
    AddEntry(in);
    ASSERT_TRUE(StartPlayTask(Config.Current));
    ASSERT_TRUE(OpenFirst());
    SendPlayCommand(PlayCommandCode::Start, 0);
    const uint32_t seen = WaitForTrackFinished();
    EXPECT_NE(seen & (1u << kRequestTrackFinished), 0u);
    Finish();
    ExpectPlayedExactly(ReadWavSamples(out), samples);
    EXPECT_EQ(EntryErrorText(*list_->entries[0]), "");
}

TEST_F(PlayTaskRun, TwoTracksOfOneRatePlayWithoutGap)
{
    const std::string a = dir_ / "a.wav";
    const std::string b = dir_ / "b.wav";
    const std::string out = dir_ / "out.wav";
    testsupport::ScopedEnv sink("TARNVALE_AHI", "wav:" + out);
    const std::vector<int16_t> first = Signal(7000, 2);
    const std::vector<int16_t> second = Signal(5001, 3);
    WriteWav(a, 44100, 2, first);
    WriteWav(b, 44100, 2, second);
    AddEntry(a);
    AddEntry(b);
    ASSERT_TRUE(StartPlayTask(Config.Current));
    ASSERT_TRUE(OpenFirst());
    SendPlayCommand(PlayCommandCode::Start, 0);
    const uint32_t seen = WaitForTrackFinished();
    EXPECT_NE(seen & (1u << kRequestTrackStarted), 0u); // the task went on by itself
    EXPECT_EQ(Playback.CurrentIndex.load(), 2u);
    Finish();
    std::vector<int16_t> want(first);
    want.insert(want.end(), second.begin(), second.end());
    ExpectPlayedExactly(ReadWavSamples(out), want);
}

TEST_F(PlayTaskRun, FailingEntryIsSkippedAndMarked)
{
    const std::string good = dir_ / "good.wav";
    testsupport::ScopedEnv sink("TARNVALE_AHI", "null");
    WriteWav(good, 22050, 1, std::vector<int16_t>(3000, 7));
    testsupport::WriteFile(dir_ / "broken.wav", "RIFFxxxxWAVEjunk");
    AddEntry(dir_ / "missing.wav");
    AddEntry(dir_ / "broken.wav");
    AddEntry(good);
    ASSERT_TRUE(StartPlayTask(Config.Current));
    ASSERT_TRUE(OpenFirst());
    EXPECT_EQ(Playback.CurrentIndex.load(), 3u);
    EXPECT_EQ(PlayTrackInfo.rate, 22050u);
    SendPlayCommand(PlayCommandCode::Close, 0);
    StopPlayTask();
    EXPECT_EQ(PlayGlobals.EntryOpen.load(), 0);
}

// A walk given a limit (command 4's value, in ms) stops at the entry it has
// reached once the limit has passed, with nothing open; without one it goes
// on to the first entry that opens. Hundreds of broken files take longer
// than a millisecond.
TEST_F(PlayTaskRun, WalkWithALimitStopsAtTheEntryItReached)
{
    constexpr uint32_t kBroken = 300;
    const std::string good = dir_ / "good.wav";
    testsupport::ScopedEnv sink("TARNVALE_AHI", "null");
    WriteWav(good, 22050, 1, std::vector<int16_t>(3000, 7));
    testsupport::WriteFile(dir_ / "broken.wav", "RIFFxxxxWAVEjunk");
    for (uint32_t i = 0; i < kBroken; ++i)
        AddEntry(dir_ / "broken.wav");
    AddEntry(good);
    ASSERT_TRUE(StartPlayTask(Config.Current));
    Playback.CurrentIndex = 1;
    SendPlayCommand(PlayCommandCode::Open, 1);
    ASSERT_NE(exec::WaitFor(1u << openDoneBit_, 30s), 0u);
    EXPECT_EQ(PlayGlobals.EntryOpen.load(), 0);
    EXPECT_GE(Playback.CurrentIndex.load(), 1u);
    EXPECT_LE(Playback.CurrentIndex.load(), kBroken);
    SendPlayCommand(PlayCommandCode::Open, 0);
    ASSERT_NE(exec::WaitFor(1u << openDoneBit_, 60s), 0u);
    EXPECT_EQ(PlayGlobals.EntryOpen.load(), 1);
    EXPECT_EQ(Playback.CurrentIndex.load(), kBroken + 1);
    SendPlayCommand(PlayCommandCode::Close, 0);
    StopPlayTask();
}

TEST_F(PlayTaskRun, StopAndStartInALoopNeverHangs)
{
    const std::string in = dir_ / "long.wav";
    testsupport::ScopedEnv sink("TARNVALE_AHI", "null");
    WriteWav(in, 44100, 2, Signal(44100 * 3, 4));
    AddEntry(in);
    ASSERT_TRUE(StartPlayTask(Config.Current));
    ASSERT_TRUE(OpenFirst());
    for (int i = 0; i < 25; ++i) {
        SendPlayCommand(PlayCommandCode::Start, 0);
        SendPlayCommand(PlayCommandCode::Pause, 0);
        SendPlayCommand(PlayCommandCode::Resume, 0);
        SendPlayCommand(PlayCommandCode::Seek, i % 3);
        SendPlayCommand(static_cast<PlayCommandCode>(99), 0); // ignored, still replied
        SendPlayCommand(PlayCommandCode::Stop, i % 2);
    }
    SendPlayCommand(PlayCommandCode::Start, 0);
    StopPlayTask(); // while output runs
    EXPECT_EQ(PlayTaskRecord.Task.load(), nullptr);
    EXPECT_EQ(PlayTaskRecord.OutputRunning, 0);
    EXPECT_EQ(PlayTaskRecord.AHIOpen, 0);
    // Restartable after a stop.
    ResetPlayTaskState();
    ASSERT_TRUE(StartPlayTask(Config.Current));
    ASSERT_TRUE(OpenFirst());
    SendPlayCommand(PlayCommandCode::Close, 0);
}

TEST(AudioSettings, VolumeAndPanTables)
{
    // 0 dB at the centre on a unit that pans goes out at unity.
    AudioSettings centre = ComputeAudioSettings(44100, kVolumeTable[21], kPanTable[13], 192, nullptr,
                                                false, true, false, false);
    EXPECT_EQ(centre.volume, 0x20000);
    EXPECT_EQ(centre.position, 0x8000);
    EXPECT_EQ(centre.frequency, 44100u);

    // Hard left: half the volume, all on the left; swapped: on the right.
    AudioSettings left = ComputeAudioSettings(44100, 0x20000, 0, 192, nullptr, false, true, false, false);
    EXPECT_EQ(left.volume, 0x10000);
    EXPECT_EQ(left.position, 0);
    EXPECT_EQ(ComputeAudioSettings(44100, 0x20000, 0, 192, nullptr, false, true, true, false).position, 0x10000);

    EXPECT_EQ(ComputeAudioSettings(44100, kVolumeTable[25], 0x8000, 192, nullptr, true, true, false, false).volume,
              0x20000);
    EXPECT_EQ(ComputeAudioSettings(44100, 0x20000, 0x8000, 192, nullptr, false, true, false, true).volume, 0);
    EXPECT_EQ(ComputeAudioSettings(44100, 0x20000, 0x8000, 192, nullptr, false, false, false, false).volume, 0x10000);

    // The level rises steadily with the volume at every pan setting.
    for (size_t pan = 0; pan < kPanTable.size(); ++pan) {
        int32_t last = -1;
        for (size_t v = 0; v < kVolumeTable.size(); ++v) {
            const int32_t now = ComputeAudioSettings(44100, kVolumeTable[v], kPanTable[pan], 192, nullptr,
                                                     false, true, false, false).volume;
            EXPECT_GT(now, last) << "pan " << pan << " volume " << v;
            last = now;
        }
    }
}

TEST(AudioSettings, PitchScalesTheRate)
{
    std::vector<float> table(385);
    double f = 0.5;
    table[0] = 0.5f;
    for (size_t i = 1; i < table.size(); ++i) {
        f *= 1.003616667;
        table[i] = static_cast<float>(f);
    }
    const struct {
        int16_t index;
        uint32_t rate;
    } cases[] = {{192, 44100}, {0, 22050}, {384, 88200}};
    for (const auto &c : cases) {
        const uint32_t got = ComputeAudioSettings(44100, 0x20000, 0x8000, c.index, table.data(), false, true,
                                                  false, false).frequency;
        EXPECT_NEAR(static_cast<double>(got), c.rate, 1.0) << c.index;
    }
}

std::vector<int16_t> SineFrames(double frequency, uint32_t rate, uint16_t channels, size_t frames, double amplitude)
{
    std::vector<int16_t> out(frames * channels);
    for (size_t n = 0; n < frames; ++n)
        for (uint16_t c = 0; c < channels; ++c)
            out[n * channels + c] =
                static_cast<int16_t>(std::lround(amplitude * std::sin(2 * 3.14159265358979 * frequency * n / rate)));
    return out;
}

TEST_F(PlayTaskRun, EqualiserShapesEveryFill)
{
    const std::string in = dir_ / "in.wav";
    const std::string out = dir_ / "out.wav";
    testsupport::ScopedEnv sink("TARNVALE_AHI", "wav:" + out);
    Config.Current.Flags = ConfigFlags::EqOn;
    std::array<float, kEqualizerBands> gains{};
    gains[5] = 6.0f;
    gains[8] = -9.0f;
    SetEqualizerGains(gains);
    const std::vector<int16_t> samples = Signal(12345, 5);
    WriteWav(in, 44100, 2, samples);
    AddEntry(in);
    ASSERT_TRUE(StartPlayTask(Config.Current));
    ASSERT_TRUE(OpenFirst());
    SendPlayCommand(PlayCommandCode::Start, 0);
    (void)WaitForTrackFinished();
    Finish();
    // The same as the whole track through the equaliser in one go: the
    // filters keep their memory from one fill to the next.
    std::vector<int16_t> want = samples;
    SetupEqualizer(2, 44100);
    EqualizePCM(want.data(), 12345);
    ASSERT_NE(want, samples);
    ExpectPlayedExactly(ReadWavSamples(out), want);
}

// A 44.1 kHz track followed by one at 22.05 kHz: the first buffer ends with
// the first track, the second starts in the next buffer at its own rate.
TEST_F(PlayTaskRun, RateChangeBetweenTracksStartsTheNextBuffer)
{
    const std::string a = dir_ / "a.wav";
    const std::string b = dir_ / "b.wav";
    const std::string out = dir_ / "out.wav";
    testsupport::ScopedEnv sink("TARNVALE_AHI", "wav:" + out);
    const std::vector<int16_t> first = Signal(7000, 6);
    const std::vector<int16_t> second = SineFrames(1000, 22050, 2, 11025, 8000);
    WriteWav(a, 44100, 2, first);
    WriteWav(b, 22050, 2, second);
    AddEntry(a);
    AddEntry(b);
    ASSERT_TRUE(StartPlayTask(Config.Current));
    ASSERT_TRUE(OpenFirst());
    SendPlayCommand(PlayCommandCode::Start, 0);
    const uint32_t seen = WaitForTrackFinished();
    EXPECT_NE(seen & (1u << kRequestTrackStarted), 0u);
    EXPECT_EQ(Playback.CurrentIndex.load(), 2u);
    EXPECT_EQ(PlayTrackInfo.rate, 22050u);
    Finish();
    const std::vector<int16_t> got = ReadWavSamples(out);
    ASSERT_GT(got.size(), first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), got.begin()));
    // Half a second at 22.05 kHz is half a second at the output's rate.
    std::vector<int16_t> rest(got.begin() + static_cast<long>(first.size()), got.end());
    while (!rest.empty() && rest.back() == 0)
        rest.pop_back();
    EXPECT_NEAR(static_cast<double>(rest.size()) / 2, 22050.0, 200.0);
    // The sine arrives at its own pitch and level.
    double s = 0, c = 0;
    const size_t from = 2000, to = rest.size() / 2 - 2000;
    for (size_t n = from; n < to; ++n) {
        const double phase = 2 * 3.14159265358979 * 1000 * static_cast<double>(n) / 44100;
        s += rest[n * 2] * std::sin(phase);
        c += rest[n * 2] * std::cos(phase);
    }
    EXPECT_NEAR(2 * std::hypot(s, c) / static_cast<double>(to - from), 8000.0, 400.0);
}

// The dump holds the played samples big-endian, with the channel count of
// each buffer; numbered names count up from one playback to the next.
TEST_F(PlayTaskRun, DumpHoldsThePlayedSamples)
{
    const std::string mono = dir_ / "mono.wav";
    const std::string stereo = dir_ / "stereo.wav";
    // What is played, not its pace: the null sink's clock runs 8 times faster.
    testsupport::ScopedEnv sink("TARNVALE_AHI", "null:8");
    ASSERT_TRUE(dos::SetVar("TARNVALE_DUMPFILE", dir_ / "dump00.raw", dos::GVF_LOCAL_ONLY));
    std::vector<int16_t> monoSamples(3001);
    for (size_t i = 0; i < monoSamples.size(); ++i)
        monoSamples[i] = static_cast<int16_t>(i * 37 - 20000);
    const std::vector<int16_t> stereoSamples = Signal(2500, 7);
    WriteWav(mono, 22050, 1, monoSamples);
    WriteWav(stereo, 22050, 2, stereoSamples);
    AddEntry(mono);
    AddEntry(stereo);
    Config.Current.Flags = 0; // the change to stereo needs the next buffer
    ASSERT_TRUE(StartPlayTask(Config.Current));
    ASSERT_TRUE(OpenFirst());
    SendPlayCommand(PlayCommandCode::Start, 0);
    (void)WaitForTrackFinished();
    SendPlayCommand(PlayCommandCode::Stop, 0);
    // A second playback goes to the next number.
    SendPlayCommand(PlayCommandCode::Start, 0);
    (void)WaitForTrackFinished();
    Finish();
    auto bigEndian = [](const std::vector<int16_t> &samples) {
        std::string bytes;
        for (int16_t v : samples) {
            bytes.push_back(static_cast<char>(static_cast<uint16_t>(v) >> 8));
            bytes.push_back(static_cast<char>(v & 0xff));
        }
        return bytes;
    };
    EXPECT_EQ(testsupport::ReadFile(dir_ / "dump00.raw"), bigEndian(monoSamples) + bigEndian(stereoSamples));
    EXPECT_EQ(testsupport::ReadFile(dir_ / "dump01.raw"), bigEndian(stereoSamples));
}

// A change inside the task never opens a stream or a script by itself: when
// the next entry fails and a URL follows, the main process takes over.
TEST_F(PlayTaskRun, TrackChangeStopsBeforeAUrl)
{
    const std::string a = dir_ / "a.wav";
    const std::string b = dir_ / "b.wav";
    testsupport::ScopedEnv sink("TARNVALE_AHI", "null");
    WriteWav(a, 44100, 2, Signal(3000, 8));
    WriteWav(b, 44100, 2, Signal(3000, 9));
    AddEntry(a);
    AddEntry(dir_ / "missing.wav");
    AddEntry("http://127.0.0.1:9/stream");
    AddEntry(b);
    ASSERT_TRUE(StartPlayTask(Config.Current));
    ASSERT_TRUE(OpenFirst());
    SendPlayCommand(PlayCommandCode::Start, 0);
    const uint32_t seen = WaitForTrackFinished();
    EXPECT_EQ(seen & (1u << kRequestTrackStarted), 0u);
    EXPECT_EQ(Playback.CurrentIndex.load(), 2u);
    EXPECT_EQ(PlayGlobals.EntryOpen.load(), 0);
    EXPECT_EQ(PlayGlobals.StreamKind.load(), 0u);
    Finish();
}

// Entries passed over in a change inside the task leave the play state as
// the main process set it: the next entry plays, and STATUS and a stop must
// see it playing.
TEST_F(PlayTaskRun, TrackChangePastFailingEntriesKeepsThePlayState)
{
    const std::string a = dir_ / "a.wav";
    const std::string b = dir_ / "b.wav";
    testsupport::ScopedEnv sink("TARNVALE_AHI", "null:8");
    WriteWav(a, 44100, 2, Signal(3000, 10));
    WriteWav(b, 44100, 2, Signal(3000, 11));
    testsupport::WriteFile(dir_ / "broken.wav", "RIFFxxxxWAVEjunk");
    AddEntry(a);
    AddEntry(dir_ / "missing.wav");
    AddEntry(dir_ / "broken.wav");
    AddEntry(b);
    ASSERT_TRUE(StartPlayTask(Config.Current));
    ASSERT_TRUE(OpenFirst());
    Playback.PlayState = kPlayPlaying; // as the main process does before Start
    SendPlayCommand(PlayCommandCode::Start, 0);
    const uint32_t seen = WaitForTrackFinished();
    EXPECT_NE(seen & (1u << kRequestTrackStarted), 0u);
    EXPECT_EQ(Playback.CurrentIndex.load(), 4u);
    EXPECT_EQ(Playback.PlayState.load(), kPlayPlaying);
    Finish();
}

TEST_F(PlayTaskRun, CoverFileBesideTheEntry)
{
    const std::string in = dir_ / "in.wav";
    testsupport::ScopedEnv sink("TARNVALE_AHI", "null");
    WriteWav(in, 44100, 2, Signal(1000, 10));
    AddEntry(in);
    ASSERT_TRUE(StartPlayTask(Config.Current));
    ASSERT_TRUE(OpenFirst());
    EXPECT_EQ(PlayTrackTags.cover, nullptr); // none there: still opens
    SendPlayCommand(PlayCommandCode::Close, 0);
    const std::string picture("\xFF\xD8\xFF\xE0 not really a picture \xFF\xD9", 28);
    testsupport::WriteFile(dir_ / "cover.jpg", picture);
    ASSERT_TRUE(OpenFirst());
    ASSERT_NE(PlayTrackTags.cover, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(PlayTrackTags.cover), PlayTrackTags.coverSize), picture);
    SendPlayCommand(PlayCommandCode::Close, 0);
    StopPlayTask();
    EXPECT_EQ(PlayTrackTags.cover, nullptr);
}

// A "cover.jpg" that is no plain file of a cover's size is not read: the
// open goes on at once, without a cover, and nothing of it stays in memory.
// A FIFO once held the task for good (bounded here: the FIFO is opened for
// writing and closed after the wait, which ends a reader stuck on it).
TEST_F(PlayTaskRun, CoverFilesThatAreNoPlainPictureAreLeftAlone)
{
    const std::string in = dir_ / "in.wav";
    const std::string cover = dir_ / "cover.jpg";
    testsupport::ScopedEnv sink("TARNVALE_AHI", "null");
    WriteWav(in, 44100, 2, Signal(1000, 10));
    AddEntry(in);
    ASSERT_TRUE(StartPlayTask(Config.Current));
    auto sized = [&](uint64_t size) {
        testsupport::WriteFile(cover, "\xFF\xD8");
        std::filesystem::resize_file(cover, size); // sparse
    };
    struct Case {
        const char *what;
        std::function<void()> make;
        bool read;
    } cases[] = {
        {"fifo", [&] { ASSERT_EQ(mkfifo(cover.c_str(), 0600), 0); }, false},
        {"link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", cover); }, false},
        {"drawer", [&] { std::filesystem::create_directory(cover); }, false},
        {"one byte over the limit", [&] { sized(kMaxCoverFileBytes + 1); }, false},
        {"at the limit", [&] { sized(kMaxCoverFileBytes); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(cover);
        c.make();
        Playback.CurrentIndex = 1;
        SendPlayCommand(PlayCommandCode::Open, 0);
        const bool answered = exec::WaitFor(1u << openDoneBit_, testsupport::HangLimit(20s)) != 0;
        if (const int writer = open(cover.c_str(), O_WRONLY | O_NONBLOCK); writer >= 0)
            close(writer);
        if (!answered) {
            ASSERT_NE(exec::WaitFor(1u << openDoneBit_, testsupport::HangLimit(20s)), 0u);
        }
        EXPECT_TRUE(answered);
        EXPECT_EQ(PlayGlobals.EntryOpen.load(), 1);
        EXPECT_EQ(PlayTrackTags.cover != nullptr, c.read);
        EXPECT_EQ(PlayTrackTags.coverSize, c.read ? kMaxCoverFileBytes : 0u);
        SendPlayCommand(PlayCommandCode::Close, 0);
    }
    StopPlayTask();
}

// The unit's mode: our device pans in stereo, so without preferences 0 dB
// in the centre is unity; preferences can only make a unit mono, and the
// last chunk for the unit counts.
TEST_F(PlayTaskRun, AhiPreferencesMakeAUnitMono)
{
    auto chunk = [](uint8_t unit, uint16_t channels) {
        std::string c = "AHIU";
        c += std::string("\0\0\0\x08", 4);
        c.push_back(static_cast<char>(unit));
        c.push_back(0);
        c.push_back(static_cast<char>(channels >> 8));
        c.push_back(static_cast<char>(channels));
        c += std::string("\0\x02\0\x05", 4);
        return c;
    };
    auto form = [](const std::string &body) {
        const uint32_t size = static_cast<uint32_t>(4 + body.size());
        std::string f = "FORM";
        for (int i = 3; i >= 0; --i)
            f.push_back(static_cast<char>(size >> (8 * i)));
        return f + "PREF" + body;
    };
    const std::string ahig = std::string("AHIG\0\0\0\x04\0\0\0\0", 12);
    const std::string envDir = dos::ResolvePath("ENV:");
    ASSERT_FALSE(envDir.empty());
    const std::string prefs = envDir + "/sys/ahi.prefs";
    std::filesystem::create_directories(envDir + "/sys");
    const struct {
        const char *what;
        std::string file; // empty: none
        uint32_t unit;
        uint32_t mono;
    } cases[] = {
        {"no preferences", "", 0, 0},
        {"mono unit", form(ahig + chunk(0, 1)), 0, 1},
        {"other unit", form(ahig + chunk(0, 1)), 1, 0},
        {"last chunk counts", form(ahig + chunk(0, 1) + chunk(1, 1) + chunk(0, 2)), 0, 0},
        {"last chunk counts, mono", form(ahig + chunk(0, 2) + chunk(0, 1)), 0, 1},
        {"damaged", std::string("FORM\0\0\x10\0PREFAHIU", 16), 0, 0},
        {"not IFF", "hello", 0, 0},
    };
    for (const auto &c : cases) {
        std::filesystem::remove(prefs);
        if (!c.file.empty())
            testsupport::WriteFile(prefs, c.file);
        CheckAHIMode(c.unit);
        EXPECT_EQ(PlayTaskRecord.ModeCanPan, 1u) << c.what;
        EXPECT_EQ(PlayTaskRecord.UnitMono, c.mono) << c.what;
    }
    CheckAHIMode(7); // no such unit
    EXPECT_EQ(PlayTaskRecord.ModeCanPan, 0u);
}


// A public port standing in for the player's own ARexx port: records every
// command line it is sent.
class CommandRecorder {
public:
    explicit CommandRecorder(std::string name) : name_(std::move(name))
    {
        std::atomic<bool> ready{false};
        task_ = exec::CreateTask("test host", 0, [this, &ready] {
            exec::MsgPortPtr port = exec::MakeMsgPort();
            ok_ = port && exec::AddPort(port.get(), name_);
            ready = true;
            if (!ok_)
                return;
            const uint32_t mask = exec::PortSignalMask(port.get());
            while (!(exec::Wait(mask | exec::SIGBREAKF_CTRL_C) & exec::SIGBREAKF_CTRL_C)) {
                while (exec::Message *m = exec::GetMsg(port.get())) {
                    if (rexx::RexxMsg *msg = rexx::AsRexxMsg(m)) {
                        std::lock_guard hold(lock_);
                        commands_.push_back(msg->packet.command);
                    }
                    exec::ReplyMsg(m);
                }
            }
            exec::RemPort(port.get());
        });
        while (!ready)
            std::this_thread::yield();
    }
    ~CommandRecorder()
    {
        exec::Signal(task_, exec::SIGBREAKF_CTRL_C);
        (void)exec::JoinTask(task_, 10s);
    }
    bool Ok() const { return ok_; }
    // Waits (bounded, against a hang) until `command` came.
    bool WaitFor(const std::string &command)
    {
        for (int i = 0; i < 3000; ++i) {
            {
                std::lock_guard hold(lock_);
                if (std::find(commands_.begin(), commands_.end(), command) != commands_.end())
                    return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

private:
    std::string name_;
    exec::Task *task_ = nullptr;
    std::atomic<bool> ok_{false};
    std::mutex lock_;
    std::vector<std::string> commands_;
};

// A marked script entry runs through the macro server and talks back to
// the player's port; the list goes on to the next entry meanwhile, and the
// task collects the script's answer.
TEST_F(PlayTaskRun, ScriptEntryRunsThroughTheServer)
{
    testsupport::ScopedEnv sink("TARNVALE_AHI", "null");
    CommandRecorder player("TARNVALE");
    ASSERT_TRUE(player.Ok());
    ASSERT_TRUE(rexx::StartRexxServer());
    const std::string script = dir_ / "hello.rexx";
    testsupport::WriteFile(script, "/* Tarnvale ARexx Macro */\nADDRESS TARNVALE 'HELLO'\n");
    const std::string good = dir_ / "good.wav";
    WriteWav(good, 22050, 1, std::vector<int16_t>(3000, 7));
    AddEntry(script);
    AddEntry(good);
    ASSERT_TRUE(StartPlayTask(Config.Current));
    ASSERT_TRUE(OpenFirst());
    EXPECT_EQ(Playback.CurrentIndex.load(), 2u);
    EXPECT_TRUE(player.WaitFor("HELLO"));
    // The answer arrives at the task; then it is collected.
    EXPECT_TRUE(testsupport::Eventually([] { return !RexxEntryRunning(); }, 30s));
    Finish();
    rexx::StopRexxServer();
}

// Quitting while a script entry runs neither hangs nor leaves anything of
// the task behind; the script runs on and finishes by itself.
TEST_F(PlayTaskRun, QuitWhileAScriptEntryRuns)
{
    testsupport::ScopedEnv sink("TARNVALE_AHI", "null");
    CommandRecorder player("TARNVALE");
    ASSERT_TRUE(player.Ok());
    ASSERT_TRUE(rexx::StartRexxServer());
    const std::string go = dir_ / "go";
    const std::string script = dir_ / "wait.rexx";
    testsupport::WriteFile(script, "/* Tarnvale ARexx Macro */\nDO WHILE STREAM('" + go +
                                       "', 'C', 'QUERY EXISTS') = ''\nEND\nADDRESS TARNVALE 'DONE'\n");
    AddEntry(script);
    ASSERT_TRUE(StartPlayTask(Config.Current));
    Playback.CurrentIndex = 1;
    SendPlayCommand(PlayCommandCode::Open, 0);
    ASSERT_NE(exec::WaitFor(1u << openDoneBit_, 30s), 0u);
    EXPECT_TRUE(RexxEntryRunning());
    StopPlayTask();
    EXPECT_FALSE(RexxEntryRunning());
    testsupport::WriteFile(go, "");
    EXPECT_TRUE(player.WaitFor("DONE"));
    rexx::StopRexxServer();
}

// libmpg123's gapless decode of a file as 16-bit samples: the reference a
// track played through the engine must meet.
std::vector<int16_t> ReferenceMpegDecode(const std::string &path)
{
    std::vector<int16_t> out;
    mpg123_handle *h = mpg123_new(nullptr, nullptr);
    if (h == nullptr)
        return out;
    (void)mpg123_param(h, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
    if (mpg123_open(h, path.c_str()) == MPG123_OK) {
        long rate = 0;
        int channels = 0, encoding = 0;
        (void)mpg123_getformat(h, &rate, &channels, &encoding);
        (void)mpg123_format_none(h);
        (void)mpg123_format(h, rate, channels, MPG123_ENC_SIGNED_16);
        std::vector<unsigned char> buffer(16384);
        size_t done = 0;
        int rc;
        while ((rc = mpg123_read(h, buffer.data(), buffer.size(), &done)) == MPG123_OK || rc == MPG123_NEW_FORMAT ||
               done > 0) {
            const size_t at = out.size();
            out.resize(at + done / 2);
            std::memcpy(out.data() + at, buffer.data(), done / 2 * 2);
            if (rc == MPG123_DONE)
                break;
        }
        mpg123_close(h);
    }
    mpg123_delete(h);
    return out;
}

// Two LAME tracks of one rate play back to back through the engine with
// their encoder delay and padding cut: as long as libmpg123's gapless decodes
// together, within the engine's 16-bit accuracy everywhere, and no click
// where they meet.
TEST_F(PlayTaskRun, TwoMp3TracksPlayGaplessWithoutAClick)
{
    const std::string out = dir_ / "out.wav";
    std::vector<std::string> tracks;
    for (const char *tone : {"440", "660"}) {
        const std::string wav = dir_ / (std::string(tone) + ".wav");
        const std::string mp3 = dir_ / (std::string(tone) + ".mp3");
        const std::string make = "sox -q -n -r 44100 -c 2 -b 16 '" + wav + "' synth 1.3 sine " + tone +
                                 " gain -6 && lame --quiet -b 128 '" + wav + "' '" + mp3 + "'";
        ASSERT_EQ(std::system(make.c_str()), 0) << make;
        tracks.push_back(mp3);
        AddEntry(mp3);
    }
    testsupport::ScopedEnv sink("TARNVALE_AHI", "wav:" + out);
    ASSERT_TRUE(StartPlayTask(Config.Current));
    ASSERT_TRUE(OpenFirst());
    SendPlayCommand(PlayCommandCode::Start, 0);
    const uint32_t seen = WaitForTrackFinished();
    EXPECT_NE(seen & (1u << kRequestTrackStarted), 0u); // the task went on by itself
    EXPECT_EQ(Playback.CurrentIndex.load(), 2u);
    Finish();

    std::vector<int16_t> want = ReferenceMpegDecode(tracks[0]);
    const size_t joint = want.size();
    const std::vector<int16_t> second = ReferenceMpegDecode(tracks[1]);
    want.insert(want.end(), second.begin(), second.end());
    ASSERT_GT(joint, 44100u * 2);
    std::vector<int16_t> got = ReadWavSamples(out);
    ASSERT_GE(got.size(), want.size());
    // Only the silence of the final empty fill follows.
    EXPECT_LE(got.size() - want.size(), kSilenceBytes / 2);
    EXPECT_TRUE(std::all_of(got.begin() + static_cast<long>(want.size()), got.end(), [](int16_t v) { return v == 0; }));
    // libmpg123 drops 529 decoder-delay samples at a track's start, the
    // engine 528 (and one more at the end): the engine runs one frame ahead,
    // and at the joint the two trade that one frame.
    const size_t lag = 2 * (529 - kEngineStartSkip);
    double sum = 0, worstAtJoint = 0;
    size_t compared = 0;
    for (size_t i = 0; i + lag < want.size(); ++i) {
        if (i + lag >= joint && i < joint)
            continue;
        const double d = static_cast<double>(got[i + lag]) - want[i];
        sum += d * d;
        ++compared;
        if (i + 4 * 1152 > joint && i < joint + 4 * 1152)
            worstAtJoint = std::max(worstAtJoint, std::fabs(d));
    }
    // Limited accuracy: RMS below 2^-11/sqrt(12) of full scale (4.6 steps).
    EXPECT_LT(std::sqrt(sum / static_cast<double>(compared)), 32768.0 / 2048.0 / std::sqrt(12.0));
    EXPECT_LE(worstAtJoint, 16.0);
}

} // namespace

namespace {

// The format line and word by the module that opened the track.
TEST(FormatTexts, ByOpeningModule)
{
    struct Case {
        FormatIndex format;
        uint8_t version, layer;
        bool stream;
        const char *formatText, *layerText;
    };
    const Case cases[] = {
        {FormatIndex::Mpeg, 3, 3, false, "MPEG 1.0 Layer 3", "LayerIII"},
        {FormatIndex::Mpeg, 2, 2, true, "MPEG 2.0 Layer 2", "Layer II"},
        {FormatIndex::Mpeg, 0, 1, false, "MPEG 2.5 Layer 1", "Layer I"},
        {FormatIndex::Mpeg, 9, 9, false, "before", "old"}, // nothing to name: unchanged
        {FormatIndex::SoundFile, 3, 0, false, "PCM", "PCM"},
        {FormatIndex::Flac, 2, 0, false, "FLAC", "FLAC"},
        {FormatIndex::Vorbis, 2, 0, false, "Ogg", "Ogg"},
        {FormatIndex::Opus, 2, 0, true, "Ogg", "OGG"},
        {FormatIndex::Midi, 2, 0, false, "MIDI", "MIDI"},
        {FormatIndex::Rexx, 0, 0, false, "before", "old"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.format));
        OpenFormatTexts texts;
        std::snprintf(texts.FormatText, sizeof texts.FormatText, "before");
        std::snprintf(texts.LayerText, sizeof texts.LayerText, "old");
        TrackInfo info;
        info.version = c.version;
        info.layer = c.layer;
        MakeFormatTexts(c.format, info, c.stream, texts);
        EXPECT_STREQ(texts.FormatText, c.formatText);
        EXPECT_STREQ(texts.LayerText, c.layerText);
    }
}

TEST_F(PlayTaskRun, OpenWritesTheFormatTextsAndAFailureSaysNone)
{
    testsupport::ScopedEnv sink("TARNVALE_AHI", "null");
    const std::string in = dir_ / "in.wav";
    WriteWav(in, 44100, 2, Signal(1000, 3));
    AddEntry(in);
    AddEntry(dir_ / "missing.wav");
    ASSERT_TRUE(StartPlayTask(Config.Current));
    ASSERT_TRUE(OpenFirst());
    EXPECT_STREQ(PlayFormatTexts.FormatText, "PCM");
    EXPECT_STREQ(PlayFormatTexts.LayerText, "PCM");
    SendPlayCommand(PlayCommandCode::Close, 0);
    Playback.CurrentIndex = 2;
    SendPlayCommand(PlayCommandCode::Open, 0);
    ASSERT_NE(exec::WaitFor(1u << openDoneBit_, 30s), 0u);
    EXPECT_EQ(PlayGlobals.EntryOpen.load(), 0);
    EXPECT_STREQ(PlayFormatTexts.FormatText, "none");
    Finish();
}

// A file played through a decoder plug-in names the plug-in's file as its
// decoder, as the plug-in's tag reader found it, from its open to its end.
TEST_F(PlayTaskRun, APluginTrackNamesThePluginsFile)
{
    const std::string out = dir_ / "out.wav";
    testsupport::ScopedEnv sink("TARNVALE_AHI", "wav:" + out);
    const std::filesystem::path drawer = dir_.Path() / "Plugins";
    std::filesystem::create_directories(drawer);
    std::filesystem::copy_file(testsupport::RawPcmPluginPath(), drawer / "RawPcm.tnplug");
    ASSERT_EQ(LoadTNPlugsFrom(drawer.string()), 1u);
    const std::vector<int16_t> samples = Signal(4410, 5);
    const std::string path = dir_ / "a.tnraw";
    testsupport::WriteFile(path, testsupport::MakeRawPcmFile(44100, 2, 576, "Plug Title", samples));
    AddEntry(path);
    ASSERT_TRUE(StartPlayTask(Config.Current));
    ASSERT_TRUE(OpenFirst());
    EXPECT_EQ(PlayTaskRecord.Decoder.format, FormatIndex::Plugin);
    {
        TrackRecordHold hold;
        EXPECT_EQ(TagText(PlayTrackTags, TagField::Decoder), "RawPcm.tnplug");
        EXPECT_EQ(TagText(PlayTrackTags, TagField::Title), "Plug Title");
    }
    SendPlayCommand(PlayCommandCode::Start, 0);
    EXPECT_NE(WaitForTrackFinished() & (1u << kRequestTrackFinished), 0u);
    {
        TrackRecordHold hold;
        EXPECT_EQ(TagText(PlayTrackTags, TagField::Decoder), "RawPcm.tnplug");
    }
    Finish();
    ExpectPlayedExactly(ReadWavSamples(out), samples);
    UnloadTNPlugs();
}

// The engine the task starts is freed when it ends; one that cannot start
// is reported, and MPEG then goes to the other decoder.
TEST_F(PlayTaskRun, TheEngineIsFreedAtTheEndAndItsFailureReported)
{
    ASSERT_TRUE(StartPlayTask(Config.Current));
    EXPECT_TRUE(MpegEngineStarted());
    StopPlayTask();
    EXPECT_FALSE(MpegEngineStarted());

    const int before = RequesterSpy.Calls;
    // The engine's blocks are its only allocations of 4 KB.
    testsupport::SetAllocationHook([](std::size_t bytes) { return bytes != 4096; });
    const bool started = StartPlayTask(Config.Current);
    testsupport::SetAllocationHook({});
    ASSERT_TRUE(started);
    EXPECT_FALSE(MpegEngineStarted());
    EXPECT_EQ(RequesterSpy.Calls, before + 1);
    EXPECT_EQ(RequesterSpy.LastText, "Can't start MPEG decoding engine!");
    EXPECT_EQ(RequesterSpy.LastButtons, "_OK");
    StopPlayTask();
}

// The first instance writes the position of a restored list at every
// open; other lists and other instances leave the file alone.
TEST_F(PlayTaskRun, RestoredListKeepsItsPosition)
{
    testsupport::ScopedEnv sink("TARNVALE_AHI", "null");
    std::filesystem::create_directories(dir_.Path() / "tarnvale");
    const std::string saved = dir_ / "tarnvale/Tarnvale.PlaylistPos";
    for (int i = 0; i < 3; ++i) {
        const std::string path = dir_ / ("t" + std::to_string(i) + ".wav");
        WriteWav(path, 44100, 2, Signal(500, i));
        AddEntry(path);
    }
    const int32_t instance = Config.InstanceNumber;
    ASSERT_TRUE(StartPlayTask(Config.Current));
    struct Case {
        int32_t instance;
        uint16_t restored;
        uint32_t entry;
        const char *file;
    };
    const Case cases[] = {
        {0, 1, 2, "2\n"},
        {0, 1, 3, "3\n"},
        {0, 0, 1, "3\n"}, // a replaced list: the saved position stays
        {1, 1, 1, "3\n"}, // a second instance never writes it
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        Config.InstanceNumber = c.instance;
        Main.PositionRestored = c.restored;
        Playback.CurrentIndex = c.entry;
        SendPlayCommand(PlayCommandCode::Open, 0);
        ASSERT_NE(exec::WaitFor(1u << openDoneBit_, 30s), 0u);
        SendPlayCommand(PlayCommandCode::Close, 0);
        EXPECT_EQ(testsupport::ReadFile(saved), c.file);
    }
    Config.InstanceNumber = instance;
    Main.PositionRestored = 0;
    Finish();
}

} // namespace
