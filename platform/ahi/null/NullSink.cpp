// The null sink: throws the sound away at the pace it would be heard, so
// that playback without a sound device keeps its real timing. Its clock may
// run a whole number of times faster than real time: a headless run then
// keeps the pace of playback (positions, track ends, the draw task's time)
// without waiting for it.
#include "platform/ahi/sink/Sink.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace ahi {
namespace {

// A deep FIFO refilled when it runs low: the mixer wakes about twice a
// second. Nothing is heard, so the lead costs no latency.
constexpr std::chrono::milliseconds kMaxLead{500};
constexpr std::chrono::milliseconds kRefillLead{50};

class NullSink final : public Sink {
public:
    explicit NullSink(unsigned speed) : speed_(speed ? speed : 1) {}

    bool Open(unsigned rate) noexcept override
    {
        rate_ = rate ? rate : 44100;
        start_ = std::chrono::steady_clock::now();
        written_ = 0;
        return true;
    }

    bool Write(const int16_t *, size_t count) noexcept override
    {
        // Data that comes late follows a gap: the clock does not make up
        // for it by taking sound faster than it plays.
        const auto now = std::chrono::steady_clock::now();
        if (start_ + Heard(written_) < now) {
            start_ = now;
            written_ = 0;
        }
        written_ += count;
        // Stay at most a short lead ahead of the clock, like a device's FIFO
        // refilled when it runs low: one wake per several writes.
        const auto due = start_ + Heard(written_);
        if (due - now > kMaxLead)
            std::this_thread::sleep_until(due - kRefillLead);
        return true;
    }

    void Drain() noexcept override
    {
        std::this_thread::sleep_until(start_ + Heard(written_));
    }

    void Close() noexcept override {}
    bool RealTime() const noexcept override { return true; }
    // A whole block a write: the sleep for the lead ends when the block
    // before it is nearly heard, the moment its request is answered, so
    // the one wake serves the mixer and the task that refills.
    bool Heard() const noexcept override { return false; }
    std::chrono::microseconds Ahead() const noexcept override
    {
        const auto left = start_ + Heard(written_) - std::chrono::steady_clock::now();
        return std::max(std::chrono::duration_cast<std::chrono::microseconds>(left), std::chrono::microseconds{0});
    }
    const char *Name() const noexcept override { return "null"; }

private:
    // How long `frames` take to be heard on the sink's clock.
    std::chrono::microseconds Heard(uint64_t frames) const noexcept
    {
        return std::chrono::microseconds(frames * 1000000 / (uint64_t{rate_} * speed_));
    }

    unsigned speed_;
    unsigned rate_ = 44100;
    uint64_t written_ = 0;
    std::chrono::steady_clock::time_point start_;
};

} // namespace

std::unique_ptr<Sink> MakeNullSink(unsigned speed)
{
    return std::make_unique<NullSink>(speed);
}

} // namespace ahi
