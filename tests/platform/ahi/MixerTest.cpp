#include "platform/ahi/Mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using ahi::MixBlock;
using ahi::Mixer;

// Records what the mixer plays; optionally paces like a device.
struct Capture {
    std::mutex mutex;
    std::vector<int16_t> frames;
    unsigned rate = 0;
    // While closed, Write waits: the test decides when the mixer may go on.
    std::condition_variable gateChanged;
    bool gateOpen = true;
    // Frames written after an abort the test made had returned.
    bool abortReturned = false;
    size_t framesAfterAbort = 0;
};

class CaptureSink final : public ahi::Sink {
public:
    explicit CaptureSink(Capture &c) : c_(c) {}
    bool Open(unsigned rate) noexcept override
    {
        std::lock_guard lock(c_.mutex);
        c_.rate = rate;
        return true;
    }
    bool Write(const int16_t *f, size_t n) noexcept override
    {
        std::unique_lock lock(c_.mutex);
        c_.gateChanged.wait(lock, [this] { return c_.gateOpen; });
        c_.frames.insert(c_.frames.end(), f, f + n * 2);
        if (c_.abortReturned)
            c_.framesAfterAbort += n;
        return true;
    }
    void Close() noexcept override {}
    bool RealTime() const noexcept override { return false; }
    const char *Name() const noexcept override { return "capture"; }

private:
    Capture &c_;
};

struct Done {
    std::mutex mutex;
    std::vector<std::pair<void *, bool>> calls;
};

Mixer::SinkFactory FactoryFor(Capture &c)
{
    return [&c](unsigned rate) {
        auto sink = std::make_unique<CaptureSink>(c);
        (void)sink->Open(rate);
        return sink;
    };
}

Mixer::DoneFunction DoneFor(Done &d)
{
    return [&d](void *cookie, bool aborted) {
        std::lock_guard lock(d.mutex);
        d.calls.emplace_back(cookie, aborted);
    };
}

std::vector<int16_t> Ramp(size_t samples, int16_t start)
{
    std::vector<int16_t> v(samples);
    std::iota(v.begin(), v.end(), start);
    return v;
}

TEST(MixerGains, CentreAtDoubleVolumeIsUnity)
{
    const ahi::Gains g = ahi::GainsOf(0x20000, 0x8000);
    EXPECT_EQ(g.left, int64_t(1) << 32);
    EXPECT_EQ(g.right, int64_t(1) << 32);
}

TEST(MixerGains, Table)
{
    struct Case {
        uint32_t volume, position;
        int16_t inL, inR;
        int16_t outL, outR;
    };
    const Case cases[] = {
        {0x20000, 0x8000, 1234, -4321, 1234, -4321},   // 0 dB, centre: exact
        {0x10000, 0x0000, 1000, 1000, 1000, 0},        // hard left
        {0x10000, 0x10000, 1000, 1000, 0, 1000},       // hard right
        {0x10000, 0x8000, 1000, -1000, 500, -500},     // half
        {0x3FF00, 0x8000, 30000, -30000, 32767, -32768}, // saturates
        {0, 0x8000, 30000, 30000, 0, 0},
    };
    for (const Case &c : cases) {
        const int16_t in[2] = {c.inL, c.inR};
        int16_t out[2];
        ahi::ApplyGains(in, 2, 1, ahi::GainsOf(c.volume, c.position), out);
        EXPECT_EQ(out[0], c.outL) << std::hex << c.volume << " " << c.position;
        EXPECT_EQ(out[1], c.outR) << std::hex << c.volume << " " << c.position;
    }
}

TEST(MixerGains, UnityKeepsEveryStereoFrameAndDoublesMono)
{
    const std::vector<int16_t> in = {32767, -32768, 0, 1, -1, 12345, -23456, 7};
    const ahi::Gains unity = ahi::GainsOf(0x20000, 0x8000);
    std::vector<int16_t> out(in.size(), 99);
    ahi::ApplyGains(in.data(), 2, in.size() / 2, unity, out.data());
    EXPECT_EQ(out, in);
    std::vector<int16_t> doubled(in.size() * 2, 99);
    ahi::ApplyGains(in.data(), 1, in.size(), unity, doubled.data());
    for (std::size_t i = 0; i < in.size(); ++i) {
        EXPECT_EQ(doubled[2 * i], in[i]) << i;
        EXPECT_EQ(doubled[2 * i + 1], in[i]) << i;
    }
}

TEST(Mixer, PlaysBlocksBackToBackExactlyAndReportsEach)
{
    Capture cap;
    Done done;
    const auto a = Ramp(3000 * 2, -3000);
    const auto b = Ramp(2500 * 2, 100);
    int ca = 0, cb = 0;
    {
        Mixer mixer(DoneFor(done), FactoryFor(cap));
        mixer.Queue({a.data(), 3000, 2, 44100, 0x20000, 0x8000, &ca});
        mixer.Queue({b.data(), 2500, 2, 44100, 0x20000, 0x8000, &cb});
        mixer.Drain();
    }
    std::vector<int16_t> want(a);
    want.insert(want.end(), b.begin(), b.end());
    EXPECT_EQ(cap.rate, 44100u);
    EXPECT_EQ(cap.frames, want);
    ASSERT_EQ(done.calls.size(), 2u);
    EXPECT_EQ(done.calls[0], std::make_pair(static_cast<void *>(&ca), false));
    EXPECT_EQ(done.calls[1], std::make_pair(static_cast<void *>(&cb), false));
}

// A block longer than the mixer takes in one turn comes out whole, in
// order, each frame at the block's gain, and is reported once.
TEST(Mixer, ALongBlockIsPlayedWholeAtItsGain)
{
    Capture cap;
    Done done;
    constexpr size_t kFrames = 40000;
    std::vector<int16_t> block(kFrames * 2);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<int16_t>(int(i % 65536) - 32768);
    int cookie = 0;
    {
        Mixer mixer(DoneFor(done), FactoryFor(cap));
        // Half of unity on both sides: every sample halved, rounded down.
        mixer.Queue({block.data(), kFrames, 2, 44100, 0x10000, 0x8000, &cookie});
        mixer.Drain();
    }
    std::vector<int16_t> want(block.size());
    std::transform(block.begin(), block.end(), want.begin(), [](int16_t v) { return static_cast<int16_t>(v >> 1); });
    EXPECT_EQ(cap.frames, want);
    ASSERT_EQ(done.calls.size(), 1u);
    EXPECT_EQ(done.calls[0], std::make_pair(static_cast<void *>(&cookie), false));
}

TEST(Mixer, MonoGoesToBothSides)
{
    Capture cap;
    Done done;
    const std::vector<int16_t> mono = {10, -20, 30};
    {
        Mixer mixer(DoneFor(done), FactoryFor(cap));
        mixer.Queue({mono.data(), 3, 1, 22050, 0x20000, 0x8000, nullptr});
        mixer.Drain();
    }
    EXPECT_EQ(cap.frames, (std::vector<int16_t>{10, 10, -20, -20, 30, 30}));
}

TEST(Mixer, OtherRateIsResampledToTheSinkRate)
{
    Capture cap;
    Done done;
    std::vector<int16_t> first(4410 * 2, 0);
    std::vector<int16_t> second(22050 * 2, 1000); // half a second at 44.1k played at 22.05k
    {
        Mixer mixer(DoneFor(done), FactoryFor(cap));
        mixer.Queue({first.data(), 4410, 2, 44100, 0x20000, 0x8000, nullptr});
        mixer.Queue({second.data(), 22050, 2, 22050, 0x20000, 0x8000, nullptr});
        mixer.Drain();
    }
    // 0.1 s + 1 s at the sink's 44.1 kHz, give or take the converter's delay.
    const double frames = cap.frames.size() / 2.0;
    EXPECT_NEAR(frames, 4410 + 44100, 600);
}

TEST(Mixer, AbortRemovesQueuedBlockAndReportsIt)
{
    Capture cap;
    Done done;
    const auto a = Ramp(64, 0);
    int ca = 0, cb = 0;
    {
        Mixer mixer(DoneFor(done), FactoryFor(cap));
        // The closed gate holds the mixer inside the long block's first chunk.
        {
            std::lock_guard lock(cap.mutex);
            cap.gateOpen = false;
        }
        std::vector<int16_t> big(200000 * 2, 7);
        mixer.Queue({big.data(), 200000, 2, 44100, 0x20000, 0x8000, &ca});
        mixer.Queue({a.data(), 32, 2, 44100, 0x20000, 0x8000, &cb});
        // The abort waits for the chunk at the sink: once it returns,
        // nothing of the block reaches the output (a stop heard as a stop).
        std::future<bool> aborted = std::async(std::launch::async, [&] {
            const bool found = mixer.Abort(&ca);
            std::lock_guard lock(cap.mutex);
            cap.abortReturned = true;
            return found;
        });
        // Time enough for an abort that does not wait to return; well
        // inside the longest the mixer waits for a file's write.
        (void)aborted.wait_for(std::chrono::milliseconds(500));
        {
            std::lock_guard lock(cap.mutex);
            cap.gateOpen = true;
        }
        cap.gateChanged.notify_all();
        EXPECT_TRUE(aborted.get());
        EXPECT_FALSE(mixer.Abort(&ca));
        mixer.Drain();
    }
    // At most the second block's 32 frames came after it.
    EXPECT_LE(cap.framesAfterAbort, 32u) << "the aborted block was written after its abort returned";
    std::lock_guard lock(done.mutex);
    ASSERT_EQ(done.calls.size(), 2u);
    // The second block may end while the abort waits for the chunk.
    EXPECT_NE(std::find(done.calls.begin(), done.calls.end(), std::make_pair(static_cast<void *>(&ca), true)),
              done.calls.end());
    EXPECT_NE(std::find(done.calls.begin(), done.calls.end(), std::make_pair(static_cast<void *>(&cb), false)),
              done.calls.end());
    // The tail of the played sound is exactly the second block.
    ASSERT_GE(cap.frames.size(), a.size());
    EXPECT_TRUE(std::equal(a.begin(), a.end(), cap.frames.end() - 64));
}

} // namespace

namespace {

// A sink with a device's clock: Write takes as long as the frames play.
// Records the frames and how often the mixer let it idle.
struct Clocked {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int16_t> frames;
    std::vector<size_t> idleAt; // frames written when each Idle came
};

class ClockedSink final : public ahi::Sink {
public:
    explicit ClockedSink(Clocked &c) : c_(c) {}
    bool Open(unsigned rate) noexcept override
    {
        rate_ = rate;
        return true;
    }
    bool Write(const int16_t *f, size_t n) noexcept override
    {
        std::this_thread::sleep_for(std::chrono::microseconds(n * 1000000 / rate_));
        std::lock_guard lock(c_.mutex);
        c_.frames.insert(c_.frames.end(), f, f + n * 2);
        return true;
    }
    void Idle() noexcept override
    {
        {
            std::lock_guard lock(c_.mutex);
            c_.idleAt.push_back(c_.frames.size() / 2);
        }
        c_.changed.notify_all();
    }
    void Close() noexcept override {}
    bool RealTime() const noexcept override { return true; }
    const char *Name() const noexcept override { return "clocked"; }

private:
    Clocked &c_;
    unsigned rate_ = 44100;
};

void WaitForIdles(Clocked &c, size_t n)
{
    std::unique_lock lock(c.mutex);
    ASSERT_TRUE(c.changed.wait_for(lock, std::chrono::seconds(30), [&] { return c.idleAt.size() >= n; }));
}

} // namespace

// A real-time sink hears silence while the queue is briefly dry, then the
// mixer lets it idle and writes nothing until the next block, which
// follows at once.
TEST(Mixer, RealTimeSinkGetsSilenceThenIdlesUntilTheNextBlock)
{
    Clocked clocked;
    Done done;
    const auto a = Ramp(2000 * 2, 1);
    const auto b = Ramp(1500 * 2, -5000);
    int ca = 0, cb = 0;
    {
        Mixer mixer(DoneFor(done), [&clocked](unsigned rate) {
            auto sink = std::make_unique<ClockedSink>(clocked);
            (void)sink->Open(rate);
            return sink;
        });
        mixer.Queue({a.data(), 2000, 2, 44100, 0x20000, 0x8000, &ca});
        WaitForIdles(clocked, 1);
        mixer.Queue({b.data(), 1500, 2, 44100, 0x20000, 0x8000, &cb});
        WaitForIdles(clocked, 2);
    }
    std::lock_guard lock(clocked.mutex);
    const std::vector<int16_t> &got = clocked.frames;
    ASSERT_EQ(clocked.idleAt.size(), 2u);
    const size_t idle = clocked.idleAt[0];
    ASSERT_GT(idle, 2000u) << "no silence after the first block";
    EXPECT_TRUE(std::equal(a.begin(), a.end(), got.begin()));
    EXPECT_TRUE(std::all_of(got.begin() + 2000 * 2, got.begin() + idle * 2, [](int16_t v) { return v == 0; }));
    // Nothing between the idle and the second block.
    ASSERT_GE(got.size(), (idle + 1500) * 2);
    EXPECT_TRUE(std::equal(b.begin(), b.end(), got.begin() + idle * 2));
}

namespace {

// A device that holds a long lead: everything written is still to be heard.
class LeadingSink final : public ahi::Sink {
public:
    explicit LeadingSink(Capture &c) : c_(c) {}
    bool Open(unsigned) noexcept override { return true; }
    bool Write(const int16_t *f, size_t n) noexcept override
    {
        std::lock_guard lock(c_.mutex);
        c_.frames.insert(c_.frames.end(), f, f + n * 2);
        return true;
    }
    void Close() noexcept override {}
    bool RealTime() const noexcept override { return true; }
    std::chrono::microseconds Ahead() const noexcept override { return std::chrono::minutes(1); }
    const char *Name() const noexcept override { return "leading"; }

private:
    Capture &c_;
};

} // namespace

// A block queued after the one before was handed over, while the device
// still has that one to play, follows it with no silence between: double
// buffering with short blocks keeps the pace of the sound.
TEST(Mixer, ABlockQueuedWhileTheSinkStillPlaysFollowsWithoutSilence)
{
    Capture capture;
    Done done;
    const auto a = Ramp(700 * 2, 1);
    const auto b = Ramp(300 * 2, -3000);
    int ca = 0, cb = 0;
    {
        Mixer mixer(DoneFor(done), [&capture](unsigned) { return std::make_unique<LeadingSink>(capture); });
        mixer.Queue({a.data(), 700, 2, 44100, 0x20000, 0x8000, &ca});
        const auto handedOver = [&done](std::size_t n) {
            for (int i = 0; i < 3000; ++i) {
                {
                    std::lock_guard lock(done.mutex);
                    if (done.calls.size() >= n)
                        return true;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            return false;
        };
        ASSERT_TRUE(handedOver(1));
        mixer.Queue({b.data(), 300, 2, 44100, 0x20000, 0x8000, &cb});
        ASSERT_TRUE(handedOver(2));
    }
    std::lock_guard lock(capture.mutex);
    ASSERT_EQ(capture.frames.size(), std::size_t{1000 * 2});
    EXPECT_TRUE(std::equal(a.begin(), a.end(), capture.frames.begin()));
    EXPECT_TRUE(std::equal(b.begin(), b.end(), capture.frames.begin() + 700 * 2));
}
