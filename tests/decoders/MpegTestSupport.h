// Helpers of the MPEG tests: the generated fixtures, a whole-file engine
// decode and the libmpg123 reference decode.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/decoders/MpegEngine.h"
#include "player/decoders/MpegEngineInternal.h"

namespace mpegtest {

// build/fixtures/mpeg, generated once by tools/fixtures/MakeMpegFixtures.sh.
const std::string& FixtureDir();
std::string Fixture(const std::string& name);
// A fixture beyond the generated set: made once in the fixture folder by
// the shell command, which writes the file named by $out (from the folder's
// own signals, e.g. music.wav). Empty when it could not be made.
std::string MadeFixture(const std::string& name, const std::string& command);

// The engine's kernel paths this machine has: plain C++ first.
std::vector<EnginePath> EnginePaths();
const char* EnginePathName(EnginePath path);
// Selects a path for the scope, then the machine's best again.
struct EnginePathScope {
    explicit EnginePathScope(EnginePath path);
    ~EnginePathScope();
    EnginePathScope(const EnginePathScope&) = delete;
    EnginePathScope& operator=(const EnginePathScope&) = delete;
};

// Exec memory is refused for the scope, so the engine cannot take its
// blocks (and falls back or reports it) as when memory is short.
struct NoExecMemoryScope {
    NoExecMemoryScope();
    ~NoExecMemoryScope();
    NoExecMemoryScope(const NoExecMemoryScope&) = delete;
    NoExecMemoryScope& operator=(const NoExecMemoryScope&) = delete;
};

struct Decoded {
    int rate = 0;
    int channels = 0;
    std::vector<float> tap;      // every granule before the 16-bit step
    std::vector<int16_t> pcm;    // the shipped output
    int calls = 0;
    bool ended = false;
};

// Decodes the bytes from their first frame to the end, raw (no trimming
// besides the engine's own start skip of delay + 528).
Decoded EngineDecodeBytes(const std::string& bytes, int delay = 0, int framesPerCall = 20);

// libmpg123, float output; gapless off unless asked for.
struct Reference {
    int rate = 0;
    int channels = 0;
    std::vector<float> pcm;
    long encDelay = -1;
    long encPadding = -1;
    long length = -1;
};
Reference ReferenceDecode(const std::string& path, bool gapless = false);

// The first frame header of the bytes, found the way the engine finds it.
bool FirstHeader(const std::string& bytes, FrameHeader& header, size_t* offset = nullptr);

struct Comparison {
    int lag = 0;  // a[i] matches b[i + lag]
    double rms = 0;
    double maxDiff = 0;
    long samples = 0;
};
// Finds the lag among the candidates (each +-2) by cross-correlation and
// measures over the overlap, per sample of every channel.
Comparison Compare(const std::vector<float>& a, const std::vector<float>& b, int channels,
                   const std::vector<int>& candidates);

}  // namespace mpegtest
