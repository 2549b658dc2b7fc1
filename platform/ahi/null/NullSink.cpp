// The null sink: throws the sound away at the pace it would be heard, so
// that playback without a sound device keeps its real timing.
#include "platform/ahi/Sink.h"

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
        if (start_ + std::chrono::microseconds(written_ * 1000000 / rate_) < now) {
            start_ = now;
            written_ = 0;
        }
        written_ += count;
        // Stay at most a short lead ahead of the clock, like a device's FIFO
        // refilled when it runs low: one wake per several writes.
        const auto due = start_ + std::chrono::microseconds(written_ * 1000000 / rate_);
        if (due - now > kMaxLead)
            std::this_thread::sleep_until(due - kRefillLead);
        return true;
    }

    void Drain() noexcept override
    {
        std::this_thread::sleep_until(start_ + std::chrono::microseconds(written_ * 1000000 / rate_));
    }

    void Close() noexcept override {}
    bool RealTime() const noexcept override { return true; }
    const char *Name() const noexcept override { return "null"; }

private:
    unsigned rate_ = 44100;
    uint64_t written_ = 0;
    std::chrono::steady_clock::time_point start_;
};

} // namespace

std::unique_ptr<Sink> MakeNullSink()
{
    return std::make_unique<NullSink>();
}

} // namespace ahi
