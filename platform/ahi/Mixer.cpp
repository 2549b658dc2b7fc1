#include "platform/ahi/Mixer.h"

#include "platform/exec/ExecTasks.h"
#include "platform/late/LateFunctions.h"
#include "platform/late/LateLibrary.h"
#include "platform/late/LateSonames.h"

#include <samplerate.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <utility>

namespace ahi {
namespace {

// Frames taken from a block per turn: small enough that an abort or a volume
// change of the next block is heard soon, large enough to keep calls few.
constexpr size_t kChunkFrames = 1024;
// Silence written per turn by a real-time sink while nothing is queued.
constexpr size_t kSilenceFrames = 256;
// How long a real-time sink keeps its clock going with silence once the
// queue runs dry: a refill that comes late within it is heard as a gap at
// the right time. Past it the player has stopped or paused and the thread
// sleeps until the next block.
constexpr std::chrono::milliseconds kSilenceHold{500};
// The longest an abort waits for a chunk at a sink that keeps what it gets:
// a file write, so far past anything a working disk takes.
constexpr std::chrono::seconds kKeptWriteLimit{2};
// Silence starts this long before a real-time sink would run dry.
constexpr std::chrono::milliseconds kDryMargin{20};

int16_t Saturate(int64_t v) noexcept
{
    return static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
}

SRC_STATE *Resampler(void *p) noexcept
{
    return static_cast<SRC_STATE *>(p);
}

// libsamplerate, mapped when a block first needs another rate.
struct SampleRateFunctions {
    TARNVALE_SAMPLERATE_FUNCTIONS(TARNVALE_LATE_MEMBER)
};

const SampleRateFunctions *LoadSampleRate() noexcept
{
    return late::Load<SampleRateFunctions>(late::kSonameSampleRate, [](void *handle, SampleRateFunctions &t) {
        bool ok = true;
        TARNVALE_SAMPLERATE_FUNCTIONS(TARNVALE_LATE_LOOKUP)
        return ok;
    });
}

// Only after a resampler was made, which took the table.
const SampleRateFunctions &SampleRate() noexcept
{
    return *LoadSampleRate();
}

} // namespace

Gains GainsOf(uint32_t volume, uint32_t position) noexcept
{
    const int64_t pos = std::min<uint32_t>(position, 0x10000);
    return {int64_t(volume) * (0x10000 - pos), int64_t(volume) * pos};
}

void ApplyGains(const int16_t *in, unsigned channels, size_t frames, Gains gains, int16_t *out) noexcept
{
    // The usual case, full volume at the centre, changes no sample.
    constexpr int64_t kUnity = int64_t(1) << 32;
    if (channels == 2 && gains.left == kUnity && gains.right == kUnity) {
        std::memcpy(out, in, frames * 2 * sizeof(int16_t));
        return;
    }
    // Gains are Fixed 32.32; the shift floors, which keeps 1.0 exact.
    for (size_t i = 0; i < frames; ++i) {
        const int64_t l = in[i * channels];
        const int64_t r = channels == 2 ? in[i * channels + 1] : l;
        out[2 * i] = Saturate((l * gains.left) >> 32);
        out[2 * i + 1] = Saturate((r * gains.right) >> 32);
    }
}

Mixer::Mixer(DoneFunction done, SinkFactory factory)
    : done_(std::move(done)), factory_(std::move(factory)),
      mixed_(kChunkFrames * 2)
{
    thread_ = std::thread([this] {
        exec::NameThisThread("ahi mixer");
        Run();
    });
}

Mixer::~Mixer()
{
    std::deque<MixBlock> left;
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        left.swap(queue_);
        ++frontGen_;
    }
    wake_.notify_all();
    thread_.join();
    for (const MixBlock &block : left)
        done_(block.cookie, true);
    if (sink_) {
        sink_->Drain();
        sink_->Close();
    }
    if (resampler_ != nullptr)
        SampleRate().src_delete(Resampler(resampler_));
}

void Mixer::Queue(const MixBlock &block)
{
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(block);
    }
    wake_.notify_all();
}

bool Mixer::Abort(void *cookie)
{
    {
        std::unique_lock lock(mutex_);
        auto it = std::find_if(queue_.begin(), queue_.end(),
                               [cookie](const MixBlock &b) { return b.cookie == cookie; });
        if (it == queue_.end())
            return false;
        const bool front = it == queue_.begin();
        if (front) {
            frontDone_ = 0;
            ++frontGen_;
        }
        queue_.erase(it);
        // A sink that keeps what it gets (a file) takes a chunk at once, so
        // waiting for it is short, and once the abort returns nothing of the
        // block reaches the output. A paced sink's write may last the whole
        // block; what it plays of it is gone with the stop anyway.
        if (front && writing_) {
            const uint64_t written = writesDone_;
            (void)idle_.wait_for(lock, kKeptWriteLimit, [this, written] { return writesDone_ != written; });
        }
    }
    idle_.notify_all();
    done_(cookie, true);
    return true;
}

void Mixer::Drain()
{
    {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
    }
}

void Mixer::Run()
{
    std::unique_lock lock(mutex_);
    auto drySince = std::chrono::steady_clock::now();
    bool dry = false;
    while (!quit_) {
        if (queue_.empty()) {
            busy_ = false;
            idle_.notify_all();
            // The sink still has sound to play: a block queued before it is
            // heard is in time, and no silence goes in front of it.
            if (sink_ && sink_->RealTime()) {
                const auto ahead = sink_->Ahead();
                if (ahead > kDryMargin) {
                    wake_.wait_for(lock, ahead - kDryMargin, [this] { return quit_ || !queue_.empty(); });
                    continue;
                }
            }
            if (!dry) {
                dry = true;
                drySince = std::chrono::steady_clock::now();
            }
            if (sink_ && sink_->RealTime() && std::chrono::steady_clock::now() - drySince < kSilenceHold) {
                // Keep the clock going: a late refill is heard as silence.
                std::fill_n(mixed_.begin(), kSilenceFrames * 2, int16_t(0));
                lock.unlock();
                (void)sink_->Write(mixed_.data(), kSilenceFrames);
                lock.lock();
            } else {
                if (sink_) {
                    lock.unlock();
                    sink_->Idle();
                    lock.lock();
                }
                wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
            }
            continue;
        }
        dry = false;
        busy_ = true;
        if (!sink_) {
            // Made once, outside the lock; the queue is looked at again.
            const unsigned rate = queue_.front().frequency;
            lock.unlock();
            sink_ = factory_(rate);
            sinkRate_ = rate;
            lock.lock();
            continue;
        }
        // Mixed under the lock: once Abort returns, the owner may refill
        // the block's memory.
        const MixBlock block = queue_.front();
        const uint64_t gen = frontGen_;
        // A sink no one hears takes the rest of the block in one turn: few
        // calls and wakes. The buffer grows to the largest block, once.
        const size_t n = sink_->Heard() ? std::min(kChunkFrames, block.frames - frontDone_) : block.frames - frontDone_;
        if (mixed_.size() < n * 2)
            mixed_.resize(n * 2);
        ApplyGains(block.data + frontDone_ * block.channels, block.channels, n,
                   GainsOf(block.volume, block.position), mixed_.data());
        writing_ = !sink_->RealTime();
        lock.unlock();

        const size_t out = Render(block, n);
        const int16_t *frames = block.frequency == sinkRate_ ? mixed_.data() : resampled_.data();
        if (out > 0)
            (void)sink_->Write(frames, out);

        lock.lock();
        // Only an abort of a kept chunk waits for this: the device's chunks
        // go by without a wake.
        if (std::exchange(writing_, false)) {
            ++writesDone_;
            idle_.notify_all();
        }
        if (gen != frontGen_)
            continue; // aborted while we played it
        frontDone_ += n;
        if (frontDone_ >= block.frames) {
            queue_.pop_front();
            frontDone_ = 0;
            ++frontGen_;
            lock.unlock();
            done_(block.cookie, false);
            lock.lock();
        }
    }
    busy_ = false;
    idle_.notify_all();
}

size_t Mixer::Render(const MixBlock &block, size_t frames)
{
    if (block.frequency == sinkRate_ || block.frequency == 0) {
        if (resampler_ != nullptr)
            SampleRate().src_reset(Resampler(resampler_));
        return frames;
    }

    if (resampler_ == nullptr) {
        if (LoadSampleRate() == nullptr)
            return 0;
        int error = 0;
        resampler_ = SampleRate().src_new(SRC_SINC_FASTEST, 2, &error);
        if (resampler_ == nullptr)
            return 0;
    }
    const SampleRateFunctions &src = SampleRate();
    const double ratio = double(sinkRate_) / double(block.frequency);
    floatIn_.resize(frames * 2);
    src.src_short_to_float_array(mixed_.data(), floatIn_.data(), static_cast<int>(frames * 2));
    const size_t room = static_cast<size_t>(std::ceil(frames * ratio)) + 64;
    floatOut_.resize(room * 2);
    resampled_.resize(room * 2);

    SRC_DATA data{};
    data.data_in = floatIn_.data();
    data.input_frames = static_cast<long>(frames);
    data.data_out = floatOut_.data();
    data.output_frames = static_cast<long>(room);
    data.src_ratio = ratio;
    size_t produced = 0;
    // The converter may leave input behind when its output fills; go round.
    while (data.input_frames > 0) {
        if (src.src_process(Resampler(resampler_), &data) != 0)
            break;
        produced += static_cast<size_t>(data.output_frames_gen);
        data.data_in += data.input_frames_used * 2;
        data.input_frames -= data.input_frames_used;
        data.data_out += data.output_frames_gen * 2;
        data.output_frames -= data.output_frames_gen;
        if (data.input_frames_used == 0 && data.output_frames_gen == 0)
            break;
    }
    src.src_float_to_short_array(floatOut_.data(), resampled_.data(), static_cast<int>(produced * 2));
    return produced;
}

} // namespace ahi
