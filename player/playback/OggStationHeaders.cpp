#include "player/playback/OggStationHeaders.h"

#include "player/playback/StreamSupportInternal.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace {

// Waits of the header read at the open, each 10 ticks: ten seconds without
// a byte is a stall, as in the prebuffer.
constexpr int kOggHeaderIdleWaits = 50;
// A link's header read gives up after three minutes: a station of 48 kbps
// brings header pages as large as the limit within them.
constexpr int32_t kOggHeaderTicks = 9000;
// Taken from the station at a time while header pages are read.
constexpr std::size_t kPullBytes = 16384;
// A header read's pass that took this much (the smallest prebuffer target,
// at which the streaming task wakes its waiters) met pages that came at
// once, and more may follow at once: the ring is refilled at once. A later
// link's header read, in one of the decoder's reads, then waits up to
// kLinkWaitTicks for the ring to hold as much again, also after its last
// pass (the next fill's pace must not find the ring emptied by the
// headers), and takes up to kLinkReadTicks in all: the play task answers
// no command meanwhile, and the header limit's eight rings' worth take a
// small part of it.
constexpr uint64_t kLinkRefillBytes = 32768;
constexpr int32_t kLinkWaitTicks = 5;
constexpr int32_t kLinkReadTicks = 50;

std::atomic<bool> gLinkFailed{false};

enum class Gather { Done, Waiting, Stalled, NotOgg, PacketTooLarge, TooMuch, TooLong };

const char *GatherText(Gather result) noexcept
{
    switch (result) {
    case Gather::PacketTooLarge: return "Ogg header packet over 1 MB";
    case Gather::TooMuch: return "Ogg header pages over 1 MB";
    case Gather::TooLong: return "Ogg header pages not in within three minutes";
    case Gather::Done:
    case Gather::Waiting:
    case Gather::Stalled:
    case Gather::NotOgg:
        break;
    }
    return nullptr;
}

void FailHeaders(TrackError code) noexcept
{
    if (TrackInfo *info = gStream.trackInfo.load())
        (void)SetTrackError(*info, code);
}

bool StationGone() noexcept
{
    return gStream.stopRequest.load() != 0 || gStream.connectState.load() == 1;
}

bool HeaderWaitOver() noexcept
{
    return gStream.fill.load() > 0 || StationGone();
}

bool RingRefilled() noexcept
{
    return gStream.fill.load() >= static_cast<int32_t>(kLinkRefillBytes) || StationGone();
}

// After a header read's pass that took much: the streaming task (a ring
// that had filled rests it) refills the ring at once.
void AskForRefill(uint64_t pulled) noexcept
{
    if (pulled < kLinkRefillBytes)
        return;
    gStream.refillAsked = true;
    WakeStreamWaiters();
}

// Serves an Ogg station to its decoder, holding back the header pages of
// each link until they are all in. Pages are followed as they pass; only a
// link's header read takes more from the station than the decoder asks for.
class LinkReader {
public:
    explicit LinkReader(StreamHandle *stream) noexcept : stream_(stream) {}
    ~LinkReader()
    {
        StreamClose(stream_);
        gLinkFailed = false;
    }
    LinkReader(const LinkReader &) = delete;
    LinkReader &operator=(const LinkReader &) = delete;

    StreamHandle *Station() const noexcept { return stream_; }
    uint64_t Pulled() const noexcept { return pulled_; }

    // A link's header read from the first byte held on.
    void StartHeaders() noexcept
    {
        gathering_ = true;
        deadline_ = std::chrono::steady_clock::now() + StreamTicks(kOggHeaderTicks);
    }

    // Takes what the station has until the header packets are all in or
    // the read is over its bounds; Waiting when the station has no more now.
    Gather ReadHeaders() noexcept
    {
        for (;;) {
            std::size_t end = 0;
            switch (ScanOggHeaders(Unserved(), &end)) {
            case OggHeaderScan::Complete:
                gathering_ = false;
                servable_ = end;
                return Gather::Done;
            case OggHeaderScan::TooLarge:
                return Gather::PacketTooLarge;
            case OggHeaderScan::NotOgg:
                return Gather::NotOgg;
            case OggHeaderScan::NeedMore:
                break;
            }
            // Every byte held counts, pages of other streams too.
            if (Held() > kOggHeaderLimit)
                return Gather::TooMuch;
            if (std::chrono::steady_clock::now() >= deadline_)
                return Gather::TooLong;
            if (Pull(kPullBytes) == 0)
                return Gather::Waiting;
        }
    }

    int64_t Read(uint8_t *out, int64_t count) noexcept
    {
        if (count <= 0 || failed_)
            return 0;
        const auto wanted = static_cast<std::size_t>(count);
        for (;;) {
            if (servable_ > 0) {
                const std::size_t n = std::min(wanted, servable_);
                std::memcpy(out, held_.data() + start_, n);
                start_ += n;
                servable_ -= n;
                if (start_ == held_.size())
                    Empty();
                return static_cast<int64_t>(n);
            }
            const Gather result = gathering_ ? ReadLinkHeaders() : LookAtPage();
            if (result == Gather::Done)
                continue;
            if (result != Gather::Waiting) {
                // The decoder cannot go on into this link.
                if (const char *text = GatherText(result))
                    SetStreamError(text, "");
                failed_ = true;
                gLinkFailed = true;
                Empty();
            }
            return 0;
        }
    }

private:
    std::size_t Held() const noexcept { return held_.size() - start_; }
    std::span<const uint8_t> Unserved() const noexcept { return {held_.data() + start_, Held()}; }

    void Empty() noexcept
    {
        start_ = servable_ = 0;
        // The pages of a big header set are not kept for the rest of the link.
        if (held_.capacity() > kOggPageMax + kPullBytes)
            std::vector<uint8_t>().swap(held_);
        else
            held_.clear();
    }

    // Up to want bytes from the station behind those held; how many came.
    std::size_t Pull(std::size_t want) noexcept
    {
        if (start_ > 0 && start_ >= held_.size() / 2) {
            held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(start_));
            start_ = 0;
        }
        const std::size_t before = held_.size();
        try {
            held_.resize(before + want);
        } catch (...) {
            return 0;
        }
        const int64_t got = StreamRead(stream_, held_.data() + before, static_cast<int64_t>(want));
        const std::size_t n = got > 0 ? static_cast<std::size_t>(got) : 0;
        held_.resize(before + n);
        pulled_ += n;
        return n;
    }

    bool PullTo(std::size_t want) noexcept
    {
        while (Held() < want)
            if (Pull(want - Held()) == 0)
                return false;
        return true;
    }

    // A later link's header read, in one of the decoder's reads: header
    // pages that come at once are taken in one go, however many times they
    // fill the ring, so that the link's audio follows in the same fill and
    // the time goes on. Pages that trickle in are taken as they come, fill
    // by fill.
    Gather ReadLinkHeaders() noexcept
    {
        const auto until = std::chrono::steady_clock::now() + StreamTicks(kLinkReadTicks);
        for (;;) {
            const uint64_t before = pulled_;
            const Gather result = ReadHeaders();
            const bool gulped = pulled_ - before >= kLinkRefillBytes;
            AskForRefill(pulled_ - before);
            if (gulped && (result == Gather::Done || result == Gather::Waiting))
                (void)StreamWaitFor(kLinkWaitTicks, RingRefilled);
            if (result != Gather::Waiting || !gulped || StationGone() || std::chrono::steady_clock::now() >= until)
                return result;
        }
    }

    // Bytes that are no page go out as they are, up to the next capture
    // pattern after their first; the last three may begin one.
    static std::size_t StrayBytes(std::span<const uint8_t> bytes) noexcept
    {
        std::size_t at = 1;
        while (at + 4 <= bytes.size() && !IsOggPageStart(bytes.subspan(at)))
            ++at;
        return at;
    }

    // At a page boundary, the page held whole: one that begins a Vorbis or
    // Opus link starts its header read; any other goes out as it is. One
    // whose checksum does not hold is no page (its source was cut off in
    // it) and goes out as bytes between pages: the next page, a new link's
    // first perhaps, may begin inside what its head claims.
    Gather LookAtPage() noexcept
    {
        std::size_t need = 4;
        for (;;) {
            if (!PullTo(need))
                return Gather::Waiting;
            const std::span<const uint8_t> bytes = Unserved();
            if (!IsOggPageStart(bytes)) {
                servable_ = StrayBytes(bytes);
                return Gather::Done;
            }
            OggPageHead head;
            if (!ReadOggPageHead(bytes, head)) {
                need = bytes.size() < kOggPageHeadBytes ? kOggPageHeadBytes : kOggPageHeadBytes + std::size_t{bytes[26]};
                continue;
            }
            if (bytes.size() < head.Size()) {
                need = head.Size();
                continue;
            }
            const std::span<const uint8_t> page = bytes.first(head.Size());
            if (!OggPageChecksumHolds(page)) {
                servable_ = StrayBytes(bytes);
                return Gather::Done;
            }
            if (head.FirstOfStream() && OggHeaderPackets(page.subspan(head.headBytes)) != 0) {
                StartHeaders();
                return ReadLinkHeaders();
            }
            servable_ = head.Size();
            return Gather::Done;
        }
    }

    StreamHandle *stream_;
    std::vector<uint8_t> held_;  // from the station, not yet served
    std::size_t start_ = 0;      // held_ before this has been served
    std::size_t servable_ = 0;   // held bytes from start_ on that may go out
    uint64_t pulled_ = 0;
    bool gathering_ = false;
    bool failed_ = false;
    std::chrono::steady_clock::time_point deadline_{};
};

int64_t ReadLink(void *object, void *buffer, int64_t count) noexcept
{
    return static_cast<LinkReader *>(object)->Read(static_cast<uint8_t *>(buffer), count);
}

void CloseLink(void *object) noexcept
{
    delete static_cast<LinkReader *>(object);
}

constexpr StreamSourceOps kLinkOps = {ReadLink, nullptr, nullptr, CloseLink};

} // namespace

OggHeaderScan ScanOggHeaders(std::span<const uint8_t> bytes, std::size_t *headerEnd) noexcept
{
    OggHeaderWalk walk;
    for (std::size_t at = 0; at < bytes.size();) {
        const std::span<const uint8_t> rest = bytes.subspan(at);
        if (rest.size() >= 4 && !IsOggPageStart(rest))
            return OggHeaderScan::NotOgg;
        OggPageHead head;
        if (!ReadOggPageHead(rest, head))
            return OggHeaderScan::NeedMore;
        const std::size_t body = at + head.headBytes;
        const bool whole = body + head.bodyBytes <= bytes.size();
        // A first page is told by its packet, so it is taken whole.
        if (!walk.found && head.FirstOfStream() && !whole)
            return OggHeaderScan::NeedMore;
        switch (StepOggHeaders(walk, head, bytes.subspan(body, std::min(head.bodyBytes, bytes.size() - body)))) {
        case OggHeaderStep::NotALink:
            return OggHeaderScan::NotOgg;
        case OggHeaderStep::TooLarge:
            return OggHeaderScan::TooLarge;
        case OggHeaderStep::Complete:
            if (!whole)
                return OggHeaderScan::NeedMore;
            if (headerEnd != nullptr)
                *headerEnd = body + head.bodyBytes;
            return OggHeaderScan::Complete;
        case OggHeaderStep::Other:
        case OggHeaderStep::Header:
        case OggHeaderStep::Stream:
            break;
        }
        if (!whole)
            return OggHeaderScan::NeedMore;
        at = body + head.bodyBytes;
    }
    return OggHeaderScan::NeedMore;
}

StreamHandle *ReadOggStationHeaders(StreamHandle *stream) noexcept
{
    gLinkFailed = false;
    std::unique_ptr<LinkReader> reader(new (std::nothrow) LinkReader(stream));
    if (!reader) {
        StreamClose(stream);
        FailHeaders(TrackError::StreamFailed);
        return nullptr;
    }
    reader->StartHeaders();
    Gather result = Gather::Waiting;
    int idle = 0;
    for (;;) {
        const uint64_t before = reader->Pulled();
        result = reader->ReadHeaders();
        if (result != Gather::Waiting)
            break;
        if (reader->Pulled() != before)
            idle = 0;
        AskForRefill(reader->Pulled() - before);
        if (gStream.stopRequest.load() != 0 || NetworkStreamTaskEnded() || StreamAtEnd(stream) ||
            ++idle > kOggHeaderIdleWaits) {
            result = Gather::Stalled;
            break;
        }
        (void)StreamWaitFor(10, HeaderWaitOver);
    }
    if (result == Gather::Done) {
        if (StreamHandle *headed = StreamOpenSource(kLinkOps, reader.get(), 0)) {
            (void)reader.release();
            return headed;
        }
        result = Gather::Stalled;
    }
    if (const char *text = GatherText(result))
        SetStreamError(text, "");
    if (result == Gather::Stalled) {
        // Stopped, or the station stalled before its headers were in.
        SetStreamBufferLevel(gStream.stopRequest.load() != 0 ? 0 : 1);
        FailHeaders(TrackError::StreamFailed);
    } else {
        FailHeaders(TrackError::Unsupported);
    }
    return nullptr;
}

bool OggStationLinkFailed() noexcept { return gLinkFailed.load(); }
