// The streaming task "Tarnvale HTTP-Streaming": connects, asks for the
// stream, reads the answer's head, follows redirects and playlist bodies,
// and then moves bytes from the socket into the ring until it is told to
// stop, reconnecting when the server goes silent. It only moves bytes; the
// parsing is HttpHead's and IcyParser's.
#include "player/playback/StreamSupportInternal.h"
#include "player/playback/StreamPacing.h"

#include "platform/dos/Dos.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kHeadBytes = 2048;
constexpr int kHeadReads = 33;
constexpr int kSendAttempts = 101;
constexpr int kMaxRedirects = 10;
constexpr int kUnauthorisedRetries = 10;
constexpr int kSilentReads = 100;
// The body bytes that tell an Ogg stream's codec: its first page's start.
constexpr std::size_t kOggIdentBytes = 32;
constexpr int kStreamStopPolls = 13;
// A playlist body is read whole before it is parsed; no station needs more.
constexpr std::size_t kPlaylistBodyLimit = 65536;
constexpr auto kLookupLimit = 30s;
constexpr auto kConnectLimit = 10s;
constexpr auto kHandshakeLimit = 20s;
constexpr auto kReadWait = 200ms;
// Once the ring holds this much after its prebuffer (two seconds at 128
// kbps), the task lets the socket gather kGatherBytes before it wakes, for
// at most kGatherTicks: one wake for several of a station's bursts, with
// plenty left in the ring meanwhile.
constexpr int32_t kGatherFloor = 32768;
constexpr int32_t kGatherBytes = 16384;
constexpr int32_t kGatherTicks = 25;

const net::StopWord *Stop() noexcept { return &gStream.stopRequest; }
bool StopAsked() noexcept { return gStream.stopRequest.load() != 0; }

// Lookup, connect and, for https, the verified TLS handshake. A connect
// that times out is error 5; any other failure leaves it to the opener.
net::NetStatus ConnectStreamSocket(const StreamUrl &url, net::Connection &connection,
                                   std::string &error) noexcept
{
    StreamState &s = gStream;
    std::vector<net::Address> addresses;
    s.phase = StreamPhase::Lookup;
    net::NetStatus status = net::Resolve(url.host, static_cast<uint16_t>(url.port), kLookupLimit,
                                         Stop(), addresses, error);
    if (status != net::NetStatus::Ok)
        return status;
    s.phase = StreamPhase::Connect;
    status = net::ConnectAddresses(connection, addresses, kConnectLimit, Stop(), error);
    if (status == net::NetStatus::TimedOut) {
        if (TrackInfo *info = s.trackInfo.load())
            (void)SetTrackError(*info, TrackError::ConnectTimeout);
    }
    if (status != net::NetStatus::Ok || !url.https)
        return status;
    s.phase = StreamPhase::Handshake;
    status = net::StartTls(connection, url.host, kHandshakeLimit, Stop(), error);
    if (status != net::NetStatus::Ok)
        connection.Close();
    return status;
}

bool SendRequest(net::Connection &connection, const StreamUrl &url) noexcept
{
    gStream.phase = StreamPhase::Request;
    const std::string request = "GET /" + url.path + " HTTP/1.0\r\nHost: " + url.host +
                                "\r\nUser-Agent: Tarnvale/3\r\nAccept: */*\r\nIcy-MetaData: 1\r\n\r\n";
    std::size_t sent = 0;
    for (int attempt = 0; attempt < kSendAttempts && !StopAsked(); ++attempt) {
        const net::IoResult r = net::Send(
            connection, std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(request.data()) + sent,
                                                 request.size() - sent));
        if (r.status == net::NetStatus::Ok)
            sent += static_cast<std::size_t>(r.bytes);
        else if (r.status != net::NetStatus::WouldBlock)
            return false;
        if (sent == request.size())
            return true;
        StreamPause(5);
    }
    return false;
}

// Whether the head read so far says all that is needed: the end of the
// head of an answer whose body goes to the ring anyway, or enough body of
// an error answer to show.
bool HeadIsEnough(const std::string &head) noexcept
{
    const std::size_t end = FindHeadEnd(head);
    if (end == std::string::npos)
        return false;
    switch (ClassifyAnswer(head)) {
    case HttpAnswer::Ok: {
        // An Ogg answer is told Vorbis or Opus by its first page, which a
        // station may send after the head: read on until that is in.
        const StreamContentKind kind = ContentKindOfHead(std::string_view(head).substr(0, end), nullptr);
        const bool ogg = kind == StreamContentKind::Vorbis || kind == StreamContentKind::Opus;
        return !ogg || head.size() - end >= kOggIdentBytes;
    }
    case HttpAnswer::Redirect:
    case HttpAnswer::Unauthorised:
        return true;
    case HttpAnswer::Other:
        break;
    }
    return head.size() - end >= 128;
}

std::string ReadHead(net::Connection &connection) noexcept
{
    gStream.phase = StreamPhase::Head;
    std::string head;
    uint8_t buffer[kHeadBytes];
    for (int reads = 0; reads < kHeadReads && head.size() < kHeadBytes && !StopAsked(); ++reads) {
        std::size_t limit = kHeadBytes - head.size();
        // A short answer with a length is read no further than its body.
        if (const std::size_t end = FindHeadEnd(head); end != std::string::npos) {
            const HeadFigures figures = ReadHeadFigures(std::string_view(head).substr(0, end));
            const uint64_t whole = end + figures.contentLength;
            if (figures.contentLength > 0)
                limit = head.size() >= whole ? 0 : std::min<uint64_t>(limit, whole - head.size());
            if (limit == 0)
                break;
        }
        const net::IoResult r = net::Receive(connection, std::span<uint8_t>(buffer, limit));
        if (r.status == net::NetStatus::Ok)
            head.append(reinterpret_cast<const char *>(buffer), static_cast<std::size_t>(r.bytes));
        else if (r.status != net::NetStatus::WouldBlock)
            break;
        if (HeadIsEnough(head))
            break;
        if (r.status == net::NetStatus::WouldBlock)
            (void)net::WaitReadable(connection, kReadWait, Stop());
    }
    return head;
}

// The rest of a playlist body, up to its length, the connection's end or
// the cap.
void ReadPlaylistBody(net::Connection &connection, std::string &body, uint64_t contentLength) noexcept
{
    uint8_t buffer[4096];
    int idle = 0;
    while (body.size() < kPlaylistBodyLimit && !StopAsked() && idle < kHeadReads) {
        if (contentLength > 0 && body.size() >= contentLength)
            break;
        const std::size_t room = std::min(sizeof buffer, kPlaylistBodyLimit - body.size());
        const net::IoResult r = net::Receive(connection, std::span<uint8_t>(buffer, room));
        if (r.status == net::NetStatus::Ok) {
            body.append(reinterpret_cast<const char *>(buffer), static_cast<std::size_t>(r.bytes));
            idle = 0;
        } else if (r.status == net::NetStatus::WouldBlock) {
            ++idle;
            (void)net::WaitReadable(connection, kReadWait, Stop());
        } else {
            break;
        }
    }
    if (contentLength > 0 && body.size() > contentLength)
        body.resize(contentLength);
}

void WriteIcyDebug(const std::string &head) noexcept
{
    dos::FileHandle file = dos::Open("T:Tarnvale.ICYdebug", dos::MODE_NEWFILE);
    if (file)
        (void)dos::Write(file, head.data(), head.size());
    (void)dos::Close(file);
}

void KeepHeaders(const std::string &head) noexcept
{
    std::string copy = head;
    std::replace(copy.begin(), copy.end(), '\r', '\0');
    std::replace(copy.begin(), copy.end(), '\n', '\0');
    std::lock_guard guard(gStream.textLock);
    gStream.headers = std::move(copy);
}

// Puts bytes into the empty ring of a new answer.
void FillRingWith(std::string_view bytes) noexcept
{
    StreamState &s = gStream;
    RingBuffer &ring = s.ring;
    const auto n = static_cast<int32_t>(std::min<std::size_t>(bytes.size(), kRingBufferSize - ring.fill));
    for (int32_t i = 0; i < n; ++i) {
        ring.data[static_cast<std::size_t>(ring.writeIndex)] = static_cast<uint8_t>(bytes[static_cast<std::size_t>(i)]);
        ring.writeIndex = (ring.writeIndex + 1) % kRingBufferSize;
    }
    ring.fill += n;
    s.received += static_cast<uint64_t>(n);
    s.fill = ring.fill;
}

void ClearRing() noexcept
{
    StreamState &s = gStream;
    exec::SemaphoreLock lock(&s.ringLock);
    s.ring.fill = s.ring.readIndex = s.ring.writeIndex = 0;
    s.received = 0;
    s.fill = 0;
    // The reader may stand inside a metadata block of the old connection.
    IcyReset(s.icy, 0);
}

// Step of the pacing after one visit of the socket.
StreamMarks CurrentMarks() noexcept
{
    const StreamState &s = gStream;
    return StreamMarks{s.underrunMark.load(), s.lowWaterMark.load(), s.prebufferTarget.load()};
}

int32_t PauseAfter(bool gotData, int32_t freeBefore, uint16_t bitrate) noexcept
{
    if (!gotData)
        return 5;
    if (freeBefore > 32768)
        return 1;
    if (freeBefore >= 16384)
        return bitrate > 64 ? 5 : 10;
    return 25;
}

// Streams a 200 answer's body into the ring until a stop or a reconnect.
// Returns true for a reconnect.
bool StreamBody(net::Connection &connection, std::string_view head, std::string_view body,
                StreamContentKind kind) noexcept
{
    StreamState &s = gStream;
    const HeadFigures figures = ReadHeadFigures(head);
    TrackInfo *info = s.trackInfo.load();
    s.refillAsked = false;
    s.bitrate = figures.bitrate;
    s.contentLength = figures.contentLength;
    if (info != nullptr) {
        info->bitrate = figures.bitrate;
        // The opener waits for the first answer; later ones leave the record alone.
        if (s.connectState.load() == 0) {
            // Readers copy the record under InfoLock; this task holds no other.
            ObtainInfoLock();
            info->size = static_cast<uint32_t>(std::min<uint64_t>(figures.contentLength, UINT32_MAX));
            info->length = figures.bitrate != 0
                               ? static_cast<uint32_t>(std::min<uint64_t>(figures.contentLength * 8 / figures.bitrate, UINT32_MAX))
                               : 0;
            ReleaseInfoLock();
        }
    }
    const StreamMarks settled = SettleStreamMarks(CurrentMarks(), figures.bitrate, figures.contentLength);
    s.underrunMark = settled.underrunMark;
    int32_t target = settled.prebufferTarget;
    const bool playlist = static_cast<uint32_t>(kind) > static_cast<uint32_t>(StreamContentKind::Opus);
    {
        exec::SemaphoreLock lock(&s.ringLock);
        FillRingWith(body);
        IcyReset(s.icy, playlist ? 0 : figures.metaInterval);
        // A playlist body read whole is all there is.
        if (playlist && !body.empty() && (figures.contentLength == 0 || body.size() >= figures.contentLength))
            target = std::min(target, s.ring.fill);
    }
    s.prebufferTarget = target;
    s.connectState = 2;
    s.phase = StreamPhase::Streaming;
    WakeStreamWaiters();

    int silent = 0;
    bool prebuffered = false;
    while (!StopAsked()) {
        bool gotData = false;
        bool ended = false;
        bool wouldBlock = false;
        bool reachedTarget = false;
        int32_t freeBefore = 0;
        int32_t fillAfter = 0;
        {
            exec::SemaphoreLock lock(&s.ringLock);
            RingBuffer &ring = s.ring;
            freeBefore = kRingBufferSize - ring.fill;
            if (ring.fill < kRingBufferSize) {
                if (ring.writeIndex >= kRingBufferSize)
                    ring.writeIndex = 0;
                const int32_t room = std::min(kRingBufferSize - ring.fill, kRingBufferSize - ring.writeIndex);
                const net::IoResult r = net::Receive(
                    connection, std::span<uint8_t>(ring.data.get() + ring.writeIndex, static_cast<std::size_t>(room)));
                if (r.status == net::NetStatus::Ok) {
                    const auto n = static_cast<int32_t>(r.bytes);
                    ring.writeIndex += n;
                    ring.fill += n;
                    s.received += static_cast<uint64_t>(n);
                    s.fill = ring.fill;
                    gotData = true;
                    if (figures.contentLength != 0) {
                        const StreamMarks lowered = LowerMarksToRest(CurrentMarks(), figures.contentLength, s.received);
                        s.underrunMark = lowered.underrunMark;
                        s.lowWaterMark = lowered.lowWaterMark;
                    }
                } else {
                    wouldBlock = r.status == net::NetStatus::WouldBlock;
                    ended = !wouldBlock;
                    if (figures.contentLength == 0 && ++silent > kSilentReads)
                        return true;
                }
                if (gotData)
                    silent = 0;
                // A playlist body that has ended is whole: the opener takes it.
                if (ended && playlist)
                    s.prebufferTarget = std::min(s.prebufferTarget.load(), ring.fill);
                reachedTarget = ring.fill >= s.prebufferTarget.load();
                fillAfter = ring.fill;
            }
        }
        prebuffered = prebuffered || reachedTarget;
        if (reachedTarget)
            WakeStreamWaiters();
        const int32_t pause = PauseAfter(gotData, freeBefore, figures.bitrate);
        // Waiting for data, the pause ends when data comes: an empty socket,
        // or a nearly empty ring that is refilled at once. The other pauses
        // gather data between visits (a full ring, a closed connection
        // whose end stays readable) and end early only on the stop, or,
        // the ring's, when a reader that has emptied it asks for a refill
        // (an Ogg link's header pages that come at once pass through it
        // many times in one read of the decoder).
        const auto wait = [](int32_t ticks) { return std::chrono::ceil<std::chrono::milliseconds>(StreamTicks(ticks)); };
        if (gotData && freeBefore > 32768 && prebuffered && fillAfter >= kGatherFloor &&
            kRingBufferSize - fillAfter >= kGatherBytes) {
            // Not silence when it ends at its limit: the read after it tells.
            (void)net::WaitReadableBytes(connection, std::size_t{kGatherBytes}, wait(kGatherTicks), Stop());
        } else if (gotData && freeBefore > 32768) {
            // Unless data comes within the pause, the next read finds the
            // socket empty and waits for data in turn: wait through both
            // at once and count the read that was left out, so a station
            // that sends in bursts costs one wake per burst.
            const int32_t emptyPause = PauseAfter(false, freeBefore, figures.bitrate);
            if (!net::WaitReadable(connection, wait(pause) + wait(emptyPause), Stop()) && !StopAsked() &&
                figures.contentLength == 0 && ++silent > kSilentReads)
                return true;
        } else if (wouldBlock) {
            (void)net::WaitReadable(connection, wait(pause), Stop());
        } else if (ended) {
            StreamPause(pause);
        } else {
            (void)StreamWaitFor(pause, [&s] { return StopAsked() || s.refillAsked.exchange(false); });
        }
    }
    return false;
}

struct Outcome {
    std::string redirect;
    bool retry = false;
    bool reconnect = false;
};

// One request and its answer on a connected socket.
Outcome Exchange(net::Connection &connection, int &unauthorised) noexcept
{
    StreamState &s = gStream;
    Outcome outcome;
    if (!SendRequest(connection, s.url)) {
        if (!StopAsked())
            SetStreamError("Cannot send the request", "");
        return outcome;
    }
    const std::string head = ReadHead(connection);
    if (StopAsked())
        return outcome;
    WriteIcyDebug(head);
    KeepHeaders(head);
    const HttpAnswer answer = ClassifyAnswer(head);
    const std::size_t headEnd = FindHeadEnd(head);
    std::string body = headEnd == std::string::npos ? std::string() : head.substr(headEnd);
    const std::string_view headOnly = std::string_view(head).substr(0, std::min(headEnd, head.size()));
    StreamContentKind kind = StreamContentKind::Unknown;
    switch (answer) {
    case HttpAnswer::Unauthorised:
        if (++unauthorised <= kUnauthorisedRetries)
            outcome.retry = true;
        break;
    case HttpAnswer::Redirect:
        if (const auto location = FindHeadField(headOnly, "location:")) {
            outcome.redirect = ResolveLocation(s.url, *location);
            if (outcome.redirect.empty())
                SetStreamError("Redirect without a target", "");
        } else {
            SetStreamError(FirstLine(head), "Redirect without a target");
        }
        break;
    case HttpAnswer::Ok: {
        if (headEnd == std::string::npos) {
            SetStreamError("The server's answer head is too long or incomplete", FirstLine(head));
            return outcome;
        }
        std::string type;
        kind = ContentKindOfHead(headOnly, &type);
        const bool playlist = static_cast<uint32_t>(kind) > static_cast<uint32_t>(StreamContentKind::Opus);
        if (playlist && s.followPlaylists.load() == 1) {
            // What came with the head often names the station already;
            // otherwise the body is read whole (within its cap) and tried again.
            const uint64_t length = ReadHeadFigures(headOnly).contentLength;
            if (length == 0 || body.size() >= length)
                outcome.redirect = FirstUrlOfPlaylist(kind, PlaylistBaseUrl(s.url), body);
            if (outcome.redirect.empty()) {
                ReadPlaylistBody(connection, body, length);
                outcome.redirect = FirstUrlOfPlaylist(kind, PlaylistBaseUrl(s.url), body);
            }
        } else {
            kind = OggBodyKind(std::span<const uint8_t>(reinterpret_cast<const uint8_t *>(body.data()), body.size()), kind);
        }
        if (kind == StreamContentKind::Unknown && !type.empty())
            SetStreamError(type, "");
        break;
    }
    case HttpAnswer::Other:
        break;
    }
    if (!outcome.redirect.empty() || outcome.retry)
        return outcome;
    {
        std::lock_guard guard(s.textLock);
        s.stationUrl = std::string(s.url.https ? "https://" : "http://") + s.url.host + ":" +
                       std::to_string(s.url.port);
    }
    if (answer != HttpAnswer::Ok) {
        if (head.empty())
            SetStreamError("No answer from the server", "");
        else if (answer == HttpAnswer::Unauthorised || head.starts_with("ICY ") ||
                 head.starts_with("HTTP/1.0 ") || head.starts_with("HTTP/1.1 "))
            SetStreamError(FirstLine(head), std::string_view(body).substr(0, 128));
        else
            SetStreamError("Not an HTTP answer", FirstLine(head));
        return outcome;
    }
    s.contentKind = static_cast<uint32_t>(kind);
    outcome.reconnect = StreamBody(connection, headOnly, body, kind);
    return outcome;
}

} // namespace

void HttpStreamTask() noexcept
{
    StreamState &s = gStream;
    {
        exec::SemaphoreLock lock(&s.ringLock);
        s.ring = RingBuffer{};
        s.ring.data.reset(new (std::nothrow) uint8_t[kRingBufferSize]);
    }
    if (s.ring.data) {
        const StreamMarks marks;
        s.underrunMark = marks.underrunMark;
        s.lowWaterMark = marks.lowWaterMark;
        s.prebufferTarget = marks.prebufferTarget;
        s.contentKind = static_cast<uint32_t>(StreamContentKind::Unknown);
        s.connectState = 0;
        s.connectFailed = 0;
        int unauthorised = 0;
        int redirects = 0;
        bool first = true;
        while (!StopAsked()) {
            ClearRing();
            if (!first)
                s.reconnects.fetch_add(1);
            first = false;
            net::Connection connection;
            std::string error;
            const net::NetStatus status = ConnectStreamSocket(s.url, connection, error);
            if (status != net::NetStatus::Ok) {
                if (status != net::NetStatus::Stopped) {
                    s.connectFailed = 1;
                    SetStreamError(error, "");
                }
                break;
            }
            Outcome outcome = Exchange(connection, unauthorised);
            connection.Close();
            for (int i = 0; i < unauthorised && (!outcome.redirect.empty() || outcome.retry) && !StopAsked(); ++i)
                StreamPause(100);
            if (StopAsked())
                break;
            if (!outcome.redirect.empty()) {
                if (++redirects > kMaxRedirects) {
                    SetStreamError("Too many redirects", outcome.redirect);
                    break;
                }
                StreamUrl next;
                if (!SplitStreamUrl(outcome.redirect, next)) {
                    SetStreamError("Bad redirect target", outcome.redirect);
                    break;
                }
                s.url = next;
                continue;
            }
            if (outcome.retry)
                continue;
            if (!outcome.reconnect)
                break;
            // A stream that answered and went silent starts over anew.
            redirects = 0;
        }
    }
    s.phase = StreamPhase::Ended;
    s.connectState = 1;
    {
        std::lock_guard guard(s.textLock);
        s.stationUrl.clear();
    }
    {
        exec::SemaphoreLock lock(&s.ringLock);
        s.ring.data.reset();
        s.ring.fill = 0;
        s.fill = 0;
    }
    WakeStreamWaiters();
}

void StopHttpStream() noexcept
{
    StreamState &s = gStream;
    RaiseStreamStop();
    int32_t polls = 0;
    if (exec::Task *task = s.task.load()) {
        // Each wait ends as soon as the task does.
        const auto ticks = [](int32_t n) {
            return std::chrono::ceil<std::chrono::milliseconds>(StreamTicks(n));
        };
        bool joined = exec::JoinTask(task, ticks(10));
        while (!joined && polls < kStreamStopPolls) {
            joined = exec::JoinTask(task, ticks(50));
            ++polls;
            if (polls >= 3) {
                char text[48];
                std::snprintf(text, sizeof text, "Stopping... %lu ",
                              static_cast<unsigned long>(kStreamStopPolls - polls));
                ShowStreamText(text);
            }
        }
        s.lastStopPolls = polls;
        if (!joined) {
            // Never killed, never waited for without end: a task stuck in a
            // call that ignores the stop (a name lookup) is left running
            // with the ring it writes; the next open stops it first.
            ShowStreamText("HTTP-Streaming task does not answer!");
            return;
        }
        s.task = nullptr;
    }
    s.lastStopPolls = polls;
    {
        exec::SemaphoreLock lock(&s.ringLock);
        s.ring.data.reset();
        s.ring.fill = 0;
        s.fill = 0;
        CloseStreamRecording();
    }
    if (s.contentKind.load() < 6)
        ShowStreamStopped();
}
