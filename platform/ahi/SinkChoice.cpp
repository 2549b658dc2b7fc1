// Chooses the sink: TARNVALE_AHI names one; otherwise the first that opens.
#include "platform/ahi/sink/Sink.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace ahi {

// "sdl", "null", "null:N" or "wav:/path/out.wav".
constexpr const char *kSinkVariable = "TARNVALE_AHI";
constexpr unsigned kMaxNullSpeed = 1000;

namespace {

// The speed of "null:N": a whole number from 1 to 1000; anything else plays
// in real time.
unsigned NullSpeed(std::string_view text) noexcept
{
    unsigned speed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), speed);
    if (error != std::errc() || end != text.data() + text.size() || speed < 1 || speed > kMaxNullSpeed) {
        std::fprintf(stderr, "Tarnvale: null audio speed \"%.*s\" is not 1 to %u; playing in real time.\n",
                     static_cast<int>(text.size()), text.data(), kMaxNullSpeed);
        return 1;
    }
    return speed;
}

} // namespace

std::unique_ptr<Sink> OpenSinkFromEnvironment(unsigned rate) noexcept
{
    const char *choice = std::getenv(kSinkVariable);
    const std::string_view want = choice ? choice : "";
    std::unique_ptr<Sink> sink;
    if (want.starts_with("wav:"))
        sink = MakeWavSink(std::string(want.substr(4)));
    else if (want == "null")
        sink = MakeNullSink();
    else if (want.starts_with("null:"))
        sink = MakeNullSink(NullSpeed(want.substr(5)));
    else
        sink = MakeSdlSink();
    if (sink->Open(rate))
        return sink;
    std::fprintf(stderr, "Tarnvale: audio output \"%s\" cannot be opened; playing silently.\n", sink->Name());
    sink = MakeNullSink();
    (void)sink->Open(rate);
    return sink;
}

} // namespace ahi
