// Chooses the sink: TARNVALE_AHI names one; otherwise the first that opens.
#include "platform/ahi/Sink.h"

#include <cstdio>
#include <cstdlib>

namespace ahi {

// "sdl", "null" or "wav:/path/out.wav".
constexpr const char *kSinkVariable = "TARNVALE_AHI";

std::unique_ptr<Sink> OpenSinkFromEnvironment(unsigned rate) noexcept
{
    const char *choice = std::getenv(kSinkVariable);
    const std::string_view want = choice ? choice : "";
    std::unique_ptr<Sink> sink;
    if (want.starts_with("wav:"))
        sink = MakeWavSink(std::string(want.substr(4)));
    else if (want == "null")
        sink = MakeNullSink();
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
