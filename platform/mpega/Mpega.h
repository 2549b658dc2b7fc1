// The mpega decoder library: MPEG audio frames decoded by an outside
// library, here libmpg123. The caller hands its own bitstream access as a
// hook (open, close, read, seek), and the library reads every byte through
// it; the library never opens files by itself. Seeking asks the hook to
// seek, whatever position it is given, and then decodes from wherever the
// hook put the stream.
//
// A library handle and its decoders are used by one thread at a time.
// OpenLibrary reports the library as version 2 revision 4 unless a test
// asks for another version or for the library to be missing.
#pragma once

#include <cstdint>
#include <memory>

namespace mpega {

inline constexpr const char *kLibraryName = "mpega.library";

// What the library asks of the bitstream hook.
enum class HookFunction : int32_t { Open = 0, Close = 1, Read = 2, Seek = 3 };

struct HookRequest {
    HookFunction function = HookFunction::Open;
    const char *name = nullptr; // Open
    void *buffer = nullptr;     // Read
    int32_t count = 0;          // Read: bytes wanted
    int32_t streamSize = 0;     // written by Open
};

// The hook: Open returns a handle (0 on failure) that is passed back with
// every other request; Read returns the bytes read (0 at the end, -1 on an
// error); Close and Seek return 0 or -1.
struct Hook {
    intptr_t (*entry)(void *context, intptr_t handle, HookRequest &request) noexcept = nullptr;
    void *context = nullptr;
};

struct OutputControl {
    uint16_t frequencyDivider = 1;
    uint16_t quality = 2;
    uint32_t maximumFrequency = 48000;
};

struct Control {
    Hook hook;
    uint16_t forceMonoLayers12 = 0;
    OutputControl monoLayers12, stereoLayers12;
    uint16_t forceMonoLayer3 = 0;
    OutputControl monoLayer3, stereoLayer3;
    uint16_t checkHeader = 0;   // 1: the stream must begin with an MPEG header
    uint32_t streamBuffer = 0;  // bytes read through the hook at a time
};

// The decoder record's public fields.
struct DecoderInfo {
    uint16_t layer = 0;
    uint16_t mode = 0;
    uint32_t rate = 0;
    uint16_t privateBit = 0;
    uint16_t copyright = 0;
    uint16_t original = 0;
    uint16_t channels = 0;  // decoded channels
    uint32_t frequency = 0; // decoding frequency
};

struct Library;
struct Decoder;
struct LibraryCloser {
    void operator()(Library *library) const noexcept;
};
using LibraryPtr = std::unique_ptr<Library, LibraryCloser>;

// Opens the library of at least the version; null when it is missing.
[[nodiscard]] LibraryPtr OpenLibrary(const char *name, int32_t version) noexcept;
[[nodiscard]] int32_t LibraryVersion(const Library &library) noexcept;
[[nodiscard]] int32_t LibraryRevision(const Library &library) noexcept;

// Opens a decoder: the hook is asked to open name, the first frame is
// decoded far enough to know the format. Null when the hook fails or no
// MPEG audio follows. The decoder must be closed before its library.
[[nodiscard]] Decoder *Open(Library &library, const char *name, const Control &control) noexcept;
void Close(Decoder *decoder) noexcept;
[[nodiscard]] const DecoderInfo &Info(const Decoder &decoder) noexcept;

// Decodes the next frame into pcm[0] (left) and pcm[1] (right, used only
// for two channels), each with room for 1152 samples. Returns the samples
// per channel, 0 when a frame gave none, -1 at the end of the input.
[[nodiscard]] int32_t DecodeFrame(Decoder *decoder, int16_t *pcm[2]) noexcept;
// Asks the hook to seek (to the position it chooses) and decodes on from
// there. 0, or -1 when the hook failed.
int32_t Seek(Decoder *decoder, int32_t milliseconds) noexcept;

} // namespace mpega
