/*
 * Supplies decoder streams backed by memory that read in tiny pieces or break at a chosen call,
 * and drains a decoder into one buffer. Each opener fills a MemSource and hands it to the stream
 * layer, which calls back through kOps; Close frees it.
 */
#include "support/TestStreams.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace testsupport {
namespace {

struct MemSource {
    std::vector<uint8_t> bytes;
    uint64_t position = 0;
    bool shortReads = false;
    uint32_t rng = 1;
    int failAt = 0; // 0 never
    FailOn on = FailOn::Any;
    int calls = 0;
    bool dead = false;
};

// With failAt 2 on Read, the first read passes, a seek in between is not counted, and the second
// read sets dead. From then on seeks fail as well, whatever kind was chosen.
bool CountAndFail(MemSource &s, bool isRead) {
    if (s.failAt == 0)
        return false;
    if (s.dead)
        return true;
    if (s.on == FailOn::Any || (s.on == FailOn::Read) == isRead)
        ++s.calls;
    if (s.calls >= s.failAt)
        s.dead = true;
    return s.dead;
}

int64_t Read(void *object, void *buffer, int64_t count) noexcept {
    auto &s = *static_cast<MemSource *>(object);
    if (CountAndFail(s, true))
        return -1;
    // A seek may leave the position past the end; testing first keeps the unsigned subtraction
    // from wrapping, and the read gives 0.
    uint64_t left = s.position < s.bytes.size() ? s.bytes.size() - s.position : 0;
    uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), left);
    if (s.shortReads) {
        // The upper bits are used because the low ones of such a generator repeat quickly. The
        // remainder 0 to 6 plus 1 gives 1 to 7 bytes, and the minimum keeps 0 at the end of the
        // data.
        s.rng = s.rng * 1103515245u + 12345u;
        n = std::min<uint64_t>(n, 1 + (s.rng >> 16) % 7);
    }
    if (n)
        std::memcpy(buffer, s.bytes.data() + s.position, n);
    s.position += n;
    return static_cast<int64_t>(n);
}

int32_t Seek(void *object, int64_t offset, int32_t mode) noexcept {
    auto &s = *static_cast<MemSource *>(object);
    if (CountAndFail(s, false))
        return -1;
    int64_t base = mode == kStreamSeekStart     ? 0
                   : mode == kStreamSeekCurrent ? static_cast<int64_t>(s.position)
                                                : static_cast<int64_t>(s.bytes.size());
    // A target before the start is refused and leaves the position as it was.
    if (base + offset < 0)
        return -1;
    s.position = static_cast<uint64_t>(base + offset);
    return 0;
}

int64_t Tell(void *object) noexcept {
    return static_cast<int64_t>(static_cast<MemSource *>(object)->position);
}

void Close(void *object) noexcept { delete static_cast<MemSource *>(object); }

constexpr StreamSourceOps kOps = {Read, Seek, Tell, Close};

StreamHandle *Open(MemSource *s) {
    StreamHandle *h = StreamOpenSource(kOps, s, s->bytes.size());
    // Without a handle nothing will call Close, so the source is freed here.
    if (!h)
        delete s;
    return h;
}

} // namespace

StreamHandle *OpenShortReadStream(std::span<const uint8_t> bytes, uint32_t seed) {
    auto *s = new MemSource;
    s->bytes.assign(bytes.begin(), bytes.end());
    s->shortReads = true;
    s->rng = seed;
    return Open(s);
}

StreamHandle *OpenFailingStream(std::span<const uint8_t> bytes, int failAt, FailOn on) {
    auto *s = new MemSource;
    s->bytes.assign(bytes.begin(), bytes.end());
    s->failAt = failAt;
    s->on = on;
    return Open(s);
}

std::vector<int16_t> DecodeToEnd(DecoderSession &session, TrackInfo &info)
{
    std::vector<int16_t> all;
    std::vector<int16_t> buffer(2304 * 2);
    for (int calls = 0; calls < 100000 && !DecoderAtEnd(session); ++calls) {
        DecodeRequest request;
        request.out = buffer.data();
        request.frames = 2304;
        request.analysisBlocks = 1;
        const uint32_t n = DecoderDecode(session, info, request);
        // n counts stereo frames, so n * 2 samples are valid; the rest of the 4608 is left from
        // earlier calls. An n of 0 adds nothing and does not end the loop.
        all.insert(all.end(), buffer.begin(), buffer.begin() + n * 2);
    }
    return all;
}

} // namespace testsupport
