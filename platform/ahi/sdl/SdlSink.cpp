// The SDL sink: real sound through SDL2's audio queue. The queue is kept
// short so that volume changes and stops are heard at once.
#include "platform/ahi/sink/Sink.h"

#include "platform/sdl/SdlLibrary.h"

#include <SDL.h>

#include <chrono>
#include <thread>

namespace ahi {
namespace {

// Plays stereo 16-bit frames by pushing them into SDL's own queue; SDL's audio thread takes them
// from there. Open brings up the audio subsystem and a device, and must succeed before sound is
// written. Write then paces its caller by polling the queue's size, which Ahead turns into time.
// Idle empties the queue and pauses the device, and the next Write resumes it.
constexpr unsigned kChannels = 2;
// How much sound may wait in SDL's queue before Write blocks.
constexpr unsigned kQueueMs = 120;

class SdlSink final : public Sink {
public:
    ~SdlSink() override { Close(); }

    bool Open(unsigned rate) noexcept override
    {
        if (sdl::LoadSdl() == nullptr || sdl::Sdl().SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
            return false;
        initialised_ = true;
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(rate);
        want.format = AUDIO_S16SYS;
        want.channels = kChannels;
        want.samples = 1024;
        // With no changes allowed in the last argument, SDL converts to the hardware's format
        // itself, so the byte arithmetic below can rely on the requested one.
        device_ = sdl::Sdl().SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
        if (device_ == 0) {
            // Gives back the subsystem that was just initialised.
            Close();
            return false;
        }
        rate_ = rate;
        sdl::Sdl().SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    bool Write(const int16_t *frames, size_t count) noexcept override
    {
        const Uint32 bytes = static_cast<Uint32>(count * kChannels * sizeof(int16_t));
        if (sdl::Sdl().SDL_QueueAudio(device_, frames, bytes) != 0)
            return false;
        // Resumed only after the frames are queued, so a device paused by Idle has sound waiting
        // when it starts.
        if (sdl::Sdl().SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_PAUSED)
            sdl::Sdl().SDL_PauseAudioDevice(device_, 0);
        // At 44100 Hz this is 44100 * 4 * 120 / 1000 = 21168 bytes, or 5292 frames. The block is
        // queued whole first, so the queue may pass the limit until the loop has waited it down.
        const Uint32 limit = rate_ * kChannels * sizeof(int16_t) * kQueueMs / 1000;
        while (sdl::Sdl().SDL_GetQueuedAudioSize(device_) > limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return true;
    }

    std::chrono::microseconds Ahead() const noexcept override
    {
        if (device_ == 0 || rate_ == 0)
            return {};
        const uint64_t frames = sdl::Sdl().SDL_GetQueuedAudioSize(device_) / (kChannels * sizeof(int16_t));
        return std::chrono::microseconds(frames * 1000000 / rate_);
    }

    void Idle() noexcept override
    {
        // Paused, SDL's audio thread stops calling back; what is queued
        // plays out first.
        Drain();
        if (device_ != 0)
            sdl::Sdl().SDL_PauseAudioDevice(device_, 1);
    }

    void Drain() noexcept override
    {
        while (device_ != 0 && sdl::Sdl().SDL_GetQueuedAudioSize(device_) > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    void Close() noexcept override
    {
        // The device goes before its subsystem. Each mark is cleared, so the destructor may call
        // this again after a failed Open or an earlier Close.
        if (device_ != 0) {
            sdl::Sdl().SDL_CloseAudioDevice(device_);
            device_ = 0;
        }
        if (initialised_) {
            sdl::Sdl().SDL_QuitSubSystem(SDL_INIT_AUDIO);
            initialised_ = false;
        }
    }

    bool RealTime() const noexcept override { return true; }
    const char *Name() const noexcept override { return "sdl"; }

private:
    SDL_AudioDeviceID device_ = 0;
    bool initialised_ = false;
    unsigned rate_ = 44100;
};

} // namespace

std::unique_ptr<Sink> MakeSdlSink()
{
    return std::make_unique<SdlSink>();
}

} // namespace ahi
