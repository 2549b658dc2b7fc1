/*
 * Supplies the MPEG tests with input files and with two decodes to compare, one by the engine
 * under test and one by libmpg123. Shell commands make the fixtures on disk, and a failure there
 * comes back as an empty string. An engine decode searches the bytes for a frame header with one
 * engine, then starts a second engine at that frame, both fed from memory. The reference decode
 * gives floats too, so a comparison can find the shift between two results and measure what
 * difference remains.
 */
#include "MpegTestSupport.h"


#include <mpg123.h>

#include "player/decoders/MpegEngineInternal.h"
#include "support/PlatformSeams.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>


namespace mpegtest {

const std::string& FixtureDir() {
    static std::string dir;
    static std::once_flag once;
    // The script runs once in a process and its outcome is kept: after a failure later callers get
    // the empty path without another try.
    std::call_once(once, [] {
        dir = std::string(TARNVALE_BUILD_DIR) + "/fixtures/mpeg";
        std::string cmd = std::string("bash '") + TARNVALE_SOURCE_DIR + "/tools/fixtures/MakeMpegFixtures.sh' '" +
                          dir + "' >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) dir.clear();
    });
    return dir;
}

std::string Fixture(const std::string& name) { return FixtureDir() + "/" + name; }

namespace {

std::string ShellQuoted(const std::string& text) {
    std::string out = "'";
    // A quote cannot be escaped inside single quotes, so the string is closed, an escaped quote
    // added and the string reopened: it's becomes 'it'\''s'.
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

std::string MadeFixture(const std::string& name, const std::string& command) {
    if (FixtureDir().empty()) return {};
    // Several test processes may ask at once: the file appears by rename.
    const std::string script = "set -e; cd " + ShellQuoted(FixtureDir()) + "; [ -s " + ShellQuoted(name) +
                               " ] && exit 0; out=$(mktemp " + ShellQuoted(name + ".XXXXXX") +
                               "); trap 'rm -f \"$out\"' EXIT; " + command + "; mv \"$out\" " + ShellQuoted(name);
    if (std::system(("bash -c " + ShellQuoted(script) + " >/dev/null 2>&1").c_str()) != 0) return {};
    return Fixture(name);
}

std::vector<EnginePath> EnginePaths() {
    std::vector<EnginePath> paths;
    for (EnginePath p : {EnginePath::Plain, EnginePath::Sse2, EnginePath::Avx2})
        if (EnginePathAvailable(p)) paths.push_back(p);
    return paths;
}

const char* EnginePathName(EnginePath path) {
    switch (path) {
        case EnginePath::Plain:
            return "plain";
        case EnginePath::Sse2:
            return "sse2";
        case EnginePath::Avx2:
            return "avx2";
    }
    return "?";
}

EnginePathScope::EnginePathScope(EnginePath path) { (void)EngineSelectPath(path); }
// Goes back to the best path, not to the one in force before, so the end of an inner scope also
// ends the choice of an outer one.
EnginePathScope::~EnginePathScope() { (void)EngineSelectPath(EngineBestPath()); }

NoExecMemoryScope::NoExecMemoryScope() { testsupport::SetAllocationHook([](size_t) { return false; }); }
NoExecMemoryScope::~NoExecMemoryScope() { testsupport::SetAllocationHook({}); }

namespace {

struct MemoryInput {
    const std::string* bytes;
    size_t pos;
};

long MemoryRead(void* context, uint8_t* buffer, long n) {
    auto* in = static_cast<MemoryInput*>(context);
    size_t left = in->bytes->size() - in->pos;
    size_t take = std::min(left, size_t(n));
    std::memcpy(buffer, in->bytes->data() + in->pos, take);
    in->pos += take;
    return long(take);
}

void Tap(void* context, const float* samples, int frames, int channels) {
    auto* out = static_cast<Decoded*>(context);
    out->tap.insert(out->tap.end(), samples, samples + frames * channels);
}

}  // namespace

bool FirstHeader(const std::string& bytes, FrameHeader& header, size_t* offset) {
    MemoryInput in{&bytes, 0};
    EngineStatePtr e = EngineCreate();
    EngineSetInput(*e, {MemoryRead, &in});
    for (;;) {
        size_t before = in.pos;
        EngineCode code = EngineFindHeader(*e, header);
        (void)before;
        if (code == EngineCode::Accepted) {
            // The reader stands just behind the four header bytes here: a header at byte 10 leaves
            // pos at 14, and 14 - 4 gives 10.
            if (offset) *offset = in.pos - 4;
            return true;
        }
        if (code == EngineCode::EndOfData || code == EngineCode::ReadError) return false;
    }
}

Decoded EngineDecodeBytes(const std::string& bytes, int delay, int framesPerCall) {
    Decoded out;
    FrameHeader h;
    size_t offset = 0;
    if (!FirstHeader(bytes, h, &offset)) return out;
    out.rate = FrameHeaderRate(h);
    out.channels = h.mode == 3 ? 1 : 2;
    MemoryInput in{&bytes, offset};
    // A fresh engine, as the one that searched has already consumed the header. Bytes without a
    // header return earlier with rate 0; a failed EngineInit returns with rate and channels set
    // but no samples.
    EngineStatePtr e = EngineCreate();
    if (!EngineInit(*e)) return out;
    EngineSetInput(*e, {MemoryRead, &in});
    e->tap = {Tap, &out};
    EngineReset(*e, delay, 0);
    std::vector<int16_t> buffer(size_t(framesPerCall) * 1152 * 2);
    std::vector<float> acc(576 * 2);
    EngineJob job;
    job.output = buffer.data();
    job.granulesPerBlock = uint32_t(framesPerCall * 2);
    job.blocks = 1;
    job.leftAccumulator = acc.data();
    job.rightAccumulator = acc.data() + 576;
    // The header codes layers backwards: code 1 is Layer III, 4 - 1 = 3.
    job.trackLayer = 4 - h.layerCode;
    job.trackChannels = out.channels;
    // The cap stops an engine that does not report its end; ended is then still false, so a test
    // can notice.
    while (!out.ended && out.calls < 100000) {
        uint32_t bytesOut = EngineDecode(*e, job);
        out.pcm.insert(out.pcm.end(), buffer.begin(), buffer.begin() + bytesOut / 2);
        out.ended = EngineAtEnd(*e);
        ++out.calls;
    }
    return out;
}

Reference ReferenceDecode(const std::string& path, bool gapless) {
    Reference ref;
    int err = 0;
    std::unique_ptr<mpg123_handle, void (*)(mpg123_handle*)> mh(mpg123_new(nullptr, &err), mpg123_delete);
    if (!mh) return ref;
    mpg123_param(mh.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    mpg123_param(mh.get(), gapless ? MPG123_ADD_FLAGS : MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_format_none(mh.get());
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    // With the format list emptied, float is allowed at each rate libmpg123 lists, so the file's
    // own rate is kept and the bytes read are floats.
    for (size_t i = 0; i < count; ++i)
        mpg123_format(mh.get(), rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);
    if (mpg123_open(mh.get(), path.c_str()) != MPG123_OK) return ref;
    long rate = 0;
    int channels = 0, enc = 0;
    mpg123_getformat(mh.get(), &rate, &channels, &enc);
    ref.rate = int(rate);
    ref.channels = channels;
    std::vector<unsigned char> buffer(65536);
    for (;;) {
        size_t done = 0;
        int rc = mpg123_read(mh.get(), buffer.data(), buffer.size(), &done);
        const float* f = reinterpret_cast<const float*>(buffer.data());
        // Samples are taken before the return code is looked at, as the read that reports the end
        // may deliver some too.
        ref.pcm.insert(ref.pcm.end(), f, f + done / sizeof(float));
        if (rc == MPG123_NEW_FORMAT) continue;
        if (rc != MPG123_OK) break;
    }
    mpg123_getstate(mh.get(), MPG123_ENC_DELAY, &ref.encDelay, nullptr);
    mpg123_getstate(mh.get(), MPG123_ENC_PADDING, &ref.encPadding, nullptr);
    mpg123_scan(mh.get());
    ref.length = long(mpg123_length(mh.get()));
    return ref;
}

Comparison Compare(const std::vector<float>& a, const std::vector<float>& b, int channels,
                   const std::vector<int>& candidates) {
    Comparison best;
    double bestScore = -1e300;
    auto overlap = [&](int lag, long* first, long* count) {
        // Keeps both i and i + lag inside their vectors, in frames: with 100 frames in a, 110 in b
        // and lag -3, i runs from 3 to 99.
        long start = std::max(0L, long(-lag));
        long end = std::min(long(a.size() / channels), long(b.size() / channels) - lag);
        *first = start;
        *count = std::max(0L, end - start);
    };
    for (int c : candidates) {
        for (int lag = c - 2; lag <= c + 2; ++lag) {
            long first, count;
            overlap(lag, &first, &count);
            if (count <= 0) continue;
            double dot = 0, na = 0, nb = 0;
            for (long i = first; i < first + count; ++i)
                for (int ch = 0; ch < channels; ++ch) {
                    double x = a[size_t(i * channels + ch)], y = b[size_t((i + lag) * channels + ch)];
                    dot += x * y;
                    na += x * x;
                    nb += y * y;
                }
            // Dividing by both energies keeps a loud stretch from winning by level alone. With a
            // silent side that is undefined, so the negated energy gap is the score.
            double score = (na > 0 && nb > 0) ? dot / std::sqrt(na * nb) : -std::fabs(na - nb);
            if (score > bestScore + 1e-12) {
                bestScore = score;
                best.lag = lag;
            }
        }
    }
    long first, count;
    // Without an overlapping candidate lag is still 0. An empty overlap leaves rms and maxDiff at
    // 0 like a perfect match, so samples has to be looked at as well.
    overlap(best.lag, &first, &count);
    double sum = 0;
    for (long i = first; i < first + count; ++i)
        for (int ch = 0; ch < channels; ++ch) {
            double d = double(a[size_t(i * channels + ch)]) - b[size_t((i + best.lag) * channels + ch)];
            sum += d * d;
            best.maxDiff = std::max(best.maxDiff, std::fabs(d));
        }
    best.samples = count * channels;
    best.rms = count > 0 ? std::sqrt(sum / double(best.samples)) : 0;
    return best;
}

}  // namespace mpegtest
