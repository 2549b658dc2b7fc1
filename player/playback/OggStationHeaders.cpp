#include "player/playback/OggStationHeaders.h"

#include "player/playback/StreamSupportInternal.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr std::size_t kOggPageHead = 27;
// Waits of the header read, each 10 ticks: ten seconds without a byte is a
// stall, as in the prebuffer.
constexpr int kOggHeaderIdleWaits = 50;

uint32_t OggPageSerial(const uint8_t *page) noexcept
{
    return uint32_t{page[14]} | uint32_t{page[15]} << 8 | uint32_t{page[16]} << 16 | uint32_t{page[17]} << 24;
}

// Header packets of the codec whose first packet opens body; 0 for others.
uint32_t OggHeaderPackets(std::span<const uint8_t> body) noexcept
{
    if (body.size() >= 7 && body[0] == 1 && std::memcmp(body.data() + 1, "vorbis", 6) == 0)
        return 3;
    if (body.size() >= 8 && std::memcmp(body.data(), "OpusHead", 8) == 0)
        return 2;
    return 0;
}

// The first link's header pages as read, then the station's stream.
struct HeldHeaders {
    std::vector<uint8_t> bytes;
    std::size_t served = 0;
    StreamHandle *stream = nullptr;
};

int64_t ReadHeldHeaders(void *object, void *buffer, int64_t count) noexcept
{
    auto &held = *static_cast<HeldHeaders *>(object);
    const std::size_t left = held.bytes.size() - held.served;
    if (left == 0)
        return StreamRead(held.stream, buffer, count);
    const std::size_t n = std::min(left, static_cast<std::size_t>(count));
    std::memcpy(buffer, held.bytes.data() + held.served, n);
    held.served += n;
    if (held.served == held.bytes.size()) {
        std::vector<uint8_t>().swap(held.bytes);
        held.served = 0;
    }
    return static_cast<int64_t>(n);
}

void CloseHeldHeaders(void *object) noexcept
{
    std::unique_ptr<HeldHeaders> held(static_cast<HeldHeaders *>(object));
    StreamClose(held->stream);
}

constexpr StreamSourceOps kHeldHeaderOps = {ReadHeldHeaders, nullptr, nullptr, CloseHeldHeaders};

void FailHeaders(TrackError code) noexcept
{
    if (TrackInfo *info = gStream.trackInfo.load())
        (void)SetTrackError(*info, code);
}

bool HeaderWaitOver() noexcept
{
    return gStream.fill.load() > 0 || gStream.stopRequest.load() != 0 || gStream.connectState.load() == 1;
}

} // namespace

OggHeaderScan ScanOggHeaders(std::span<const uint8_t> bytes) noexcept
{
    bool found = false;
    uint32_t serial = 0, needed = 0, seen = 0;
    std::size_t packet = 0;
    for (std::size_t at = 0; at + kOggPageHead <= bytes.size();) {
        const uint8_t *page = bytes.data() + at;
        if (std::memcmp(page, "OggS", 4) != 0)
            return OggHeaderScan::NotOgg;
        const std::size_t segments = page[26];
        if (at + kOggPageHead + segments > bytes.size())
            return OggHeaderScan::NeedMore;
        const uint8_t *lacing = page + kOggPageHead;
        std::size_t bodyBytes = 0;
        for (std::size_t i = 0; i < segments; ++i)
            bodyBytes += lacing[i];
        const std::size_t body = at + kOggPageHead + segments;
        const bool whole = body + bodyBytes <= bytes.size();
        if (!found) {
            // First pages of other streams beside the audio are passed over;
            // audio before any first page is no start of a stream.
            if ((page[5] & 0x02) == 0)
                return OggHeaderScan::NotOgg;
            if (!whole)
                return OggHeaderScan::NeedMore;
            needed = OggHeaderPackets(bytes.subspan(body, bodyBytes));
            found = needed != 0;
            serial = OggPageSerial(page);
        } else if (OggPageSerial(page) != serial) {
            if (!whole)
                return OggHeaderScan::NeedMore;
            at = body + bodyBytes;
            continue;
        }
        if (found) {
            // The lacing tells the packets' sizes before their bytes are in.
            for (std::size_t i = 0; i < segments; ++i) {
                packet += lacing[i];
                if (packet > kOggHeaderPacketLimit)
                    return OggHeaderScan::TooLarge;
                if (lacing[i] < 255) {
                    packet = 0;
                    if (++seen >= needed)
                        return whole ? OggHeaderScan::Complete : OggHeaderScan::NeedMore;
                }
            }
        }
        if (!whole)
            return OggHeaderScan::NeedMore;
        at = body + bodyBytes;
    }
    return OggHeaderScan::NeedMore;
}

StreamHandle *ReadOggStationHeaders(StreamHandle *stream) noexcept
{
    std::unique_ptr<HeldHeaders> held(new (std::nothrow) HeldHeaders);
    if (!held) {
        StreamClose(stream);
        FailHeaders(TrackError::StreamFailed);
        return nullptr;
    }
    held->stream = stream;
    uint8_t buffer[16384];
    OggHeaderScan scan = OggHeaderScan::NeedMore;
    int idle = 0;
    try {
        while (scan == OggHeaderScan::NeedMore) {
            const int64_t n = StreamRead(stream, buffer, sizeof buffer);
            if (n > 0) {
                held->bytes.insert(held->bytes.end(), buffer, buffer + n);
                scan = ScanOggHeaders(held->bytes);
                idle = 0;
                continue;
            }
            if (gStream.stopRequest.load() != 0 || NetworkStreamTaskEnded() || StreamAtEnd(stream) ||
                ++idle > kOggHeaderIdleWaits)
                break;
            (void)StreamWaitFor(10, HeaderWaitOver);
        }
    } catch (...) {
        scan = OggHeaderScan::NeedMore;
    }
    if (scan == OggHeaderScan::Complete) {
        if (StreamHandle *headed = StreamOpenSource(kHeldHeaderOps, held.get(), 0)) {
            (void)held.release();
            return headed;
        }
    }
    switch (scan) {
    case OggHeaderScan::TooLarge:
        SetStreamError("Ogg header packet over 1 MB", "");
        FailHeaders(TrackError::Unsupported);
        break;
    case OggHeaderScan::NotOgg:
        FailHeaders(TrackError::Unsupported);
        break;
    case OggHeaderScan::NeedMore:
    case OggHeaderScan::Complete:
        // Stopped, or the station stalled before its headers were in.
        SetStreamBufferLevel(gStream.stopRequest.load() != 0 ? 0 : 1);
        FailHeaders(TrackError::StreamFailed);
        break;
    }
    StreamClose(stream);
    return nullptr;
}
