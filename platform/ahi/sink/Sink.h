// The audio device's backend contract: where mixed sound goes. It has a
// folder of its own so that the core, which picks a sink, and the sinks,
// which fill one, both reach it from above.
//
// A sink takes interleaved signed 16-bit stereo frames in host byte order at
// the rate it was opened with. Real-time sinks block in Write until the
// hardware (or the clock) has room; the others take data as fast as it comes,
// so that tests can play a whole file in a moment and read back every sample.
// A real-time sink that gets no data in time plays a gap, as a device does,
// and goes on from the moment the data comes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace ahi {

inline constexpr uint64_t kWavSinkLimitBytes = 0xFFFFFFFFull - 36;

class Sink {
public:
    virtual ~Sink() = default;

    // The rate is fixed for the sink's life; the mixer resamples to it.
    [[nodiscard]] virtual bool Open(unsigned rate) noexcept = 0;
    [[nodiscard]] virtual bool Write(const int16_t *frames, size_t count) noexcept = 0;
    // Blocks until everything written has been heard (real-time sinks only).
    virtual void Drain() noexcept {}
    // Nothing more comes for a while: a real-time sink may let its clock
    // stand. The next Write starts the sound again at once.
    virtual void Idle() noexcept {}
    virtual void Close() noexcept = 0;
    // True when Write paces the caller in real time; such sinks get silence
    // while no request is queued, the others simply wait.
    virtual bool RealTime() const noexcept = 0;
    // True when someone hears the sound: the mixer then hands it over in
    // short turns, so that a stop or a change of volume is heard at once.
    // Sound that no one hears goes over a whole block at a time.
    virtual bool Heard() const noexcept { return RealTime(); }
    // Sound written and not yet heard (real-time sinks that know it): a
    // block that comes within it is in time and follows without a gap.
    virtual std::chrono::microseconds Ahead() const noexcept { return {}; }
    virtual const char *Name() const noexcept = 0;
};

std::unique_ptr<Sink> MakeSdlSink();
// Frames beyond limitBytes of sound data are dropped: a RIFF file cannot
// describe more than 4 GiB, and a player that never stops would fill the disk.
std::unique_ptr<Sink> MakeWavSink(std::string path, uint64_t limitBytes = kWavSinkLimitBytes);
// speed: how many times faster than real time its clock runs (0 counts as 1).
std::unique_ptr<Sink> MakeNullSink(unsigned speed = 1);

// Picks the sink by TARNVALE_AHI ("sdl", "wav:/path/out.wav", "null", or
// "null:N", the null sink N times faster than real time);
// without it, SDL audio, else the null sink with a warning. Returns an opened
// sink; never null.
std::unique_ptr<Sink> OpenSinkFromEnvironment(unsigned rate) noexcept;

} // namespace ahi
