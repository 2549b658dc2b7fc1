// The audio device's mixer: plays queued sample blocks one after the other
// into the sink, at each block's own rate, volume and position, and reports
// each block when it has been played or aborted.
//
// Internal to platform/ahi (and its tests).
#pragma once

#include "platform/ahi/sink/Sink.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ahi {

struct MixBlock {
    const int16_t *data = nullptr; // interleaved, host byte order
    size_t frames = 0;
    unsigned channels = 2;         // 1 or 2
    unsigned frequency = 44100;
    uint32_t volume = 0x10000;     // Fixed 16.16
    uint32_t position = 0x8000;    // Fixed 16.16, 0 left .. 0x10000 right
    void *cookie = nullptr;        // handed back in the done callback
};

// Per-channel gains of a block, Fixed 16.16 scaled by a further 16 bits: the
// device pans, so at the centre each side gets half the volume.
struct Gains {
    int64_t left;
    int64_t right;
};
Gains GainsOf(uint32_t volume, uint32_t position) noexcept;

// Turns frames of a block into stereo output with the block's gains,
// saturating at the 16-bit limits. Exact when a gain is 1.0.
void ApplyGains(const int16_t *in, unsigned channels, size_t frames, Gains gains, int16_t *out) noexcept;

class Mixer {
public:
    // done(cookie, aborted) runs on the mixer thread, or on the aborting
    // thread for an abort; never under the mixer's lock.
    using DoneFunction = std::function<void(void *cookie, bool aborted)>;

    // The sink factory is called once, at the first block, with its rate.
    using SinkFactory = std::function<std::unique_ptr<Sink>(unsigned rate)>;

    Mixer(DoneFunction done, SinkFactory factory);
    ~Mixer();
    Mixer(const Mixer &) = delete;
    Mixer &operator=(const Mixer &) = delete;

    void Queue(const MixBlock &block);
    // Removes a block not yet fully played; false when it is not queued.
    bool Abort(void *cookie);
    // Blocks until every queued block has gone to the sink.
    void Drain();

private:
    void Run();
    // Resamples the mixed frames when the block's rate is not the sink's;
    // the frames ready for the sink.
    size_t Render(const MixBlock &block, size_t frames);

    DoneFunction done_;
    SinkFactory factory_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<MixBlock> queue_;
    size_t frontDone_ = 0;   // frames of the front block already played
    uint64_t frontGen_ = 0;  // changes whenever the front block is removed
    bool busy_ = false;
    bool writing_ = false;      // a chunk of the front block is at a sink that keeps it, outside the lock
    uint64_t writesDone_ = 0;  // counts the kept chunks that came back from the sink
    bool quit_ = false;
    std::unique_ptr<Sink> sink_;
    unsigned sinkRate_ = 0;
    void *resampler_ = nullptr; // SRC_STATE, made on the first rate change
    std::vector<int16_t> mixed_;
    std::vector<float> floatIn_;
    std::vector<float> floatOut_;
    std::vector<int16_t> resampled_;
    std::thread thread_;
};

} // namespace ahi
