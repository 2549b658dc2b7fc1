// The network kind of the stream layer: opening a URL (start the streaming
// task, wait for the connection and the prebuffer), reading the ring
// through the ICY parser, titles, and recording what is delivered.
#include "player/playback/StreamSupportInternal.h"
#include "player/playback/PlayTask.h"
#include "player/playback/StreamPacing.h"

#include "platform/dos/Dos.h"
#include "player/decoders/AacSupport.h"
#include "player/decoders/MpegSupport.h"
#include "player/core/CatalogIds.h"
#include "player/core/Helpers.h"
#include "player/core/MainServices.h"
#include "player/playback/OggPages.h"
#include "shared/SettingsRecord.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::atomic<uint16_t> Recording{0};
std::atomic<uint16_t> RecordingActive{0};

namespace {

std::atomic<StreamTextHook> gShowText{nullptr};
std::atomic<StreamStoppedHook> gShowStopped{nullptr};
std::atomic<StreamTextHook> gShowTitle{nullptr};

constexpr int32_t kConnectPolls = 180;
// The prebuffer is bounded by progress as well as by silence (StreamPacing.h),
// and as a whole gives up after as many seconds as the connection may take.
constexpr int32_t kPrebufferPolls = 5 * kConnectPolls;
constexpr uint32_t kRecordBuffer = 10240;

void FailOpen(TrackError code) noexcept
{
    if (TrackInfo *info = gStream.trackInfo.load())
        (void)SetTrackError(*info, code);
}

// --- Titles and metadata ----------------------------------------------------

void WriteMetaDebug(std::span<const uint8_t> block) noexcept
{
    const auto *text = reinterpret_cast<const char *>(block.data());
    const std::size_t length = strnlen(text, block.size());
    dos::FileHandle file = dos::Open("T:Tarnvale.METAdebug", dos::MODE_NEWFILE);
    if (file)
        (void)dos::Write(file, text, length);
    (void)dos::Close(file);
}

// True when the block brought a title.
bool TakeTitle(std::span<const uint8_t> block) noexcept
{
    std::string raw;
    if (!IcyStreamTitle(block, raw))
        return false;
    char converted[1024] = {};
    std::string title;
    if (ConvertTagCharset("UTF-8", raw.data(), raw.size(), converted, sizeof converted - 1) == 0)
        title.assign(converted, strnlen(converted, sizeof converted - 1));
    else
        title = raw.substr(0, sizeof converted - 1);
    // The conversion may have made C1 controls of Latin-1 bytes.
    IcyPlainText(title);
    {
        std::lock_guard guard(gStream.textLock);
        gStream.title = std::move(title);
    }
    gStream.titleSerial.fetch_add(1);
    return true;
}

void ShowNewTitle() noexcept
{
    StreamTextHook hook = gShowTitle.load();
    if (hook == nullptr)
        return;
    char title[1024];
    {
        std::lock_guard guard(gStream.textLock);
        std::snprintf(title, sizeof title, "%s", gStream.title.c_str());
    }
    hook(title);
}

// --- Recording --------------------------------------------------------------

} // namespace

void SwitchStreamRecording(bool on) noexcept
{
    // Counted before the switch shows: a read that finds it on finds it new.
    if (on && Recording.load() == 0)
        gStream.recordSwitchOns.fetch_add(1);
    Recording = on ? 1 : 0;
}

std::string StreamRecordingMessage() noexcept
{
    if (Recording.load() == 0)
        return {};
    try {
        std::lock_guard guard(gStream.textLock);
        return gStream.recordMessage;
    } catch (...) {
    }
    return {};
}

namespace {

void SetRecordingMessage(std::string_view text) noexcept
{
    try {
        std::lock_guard guard(gStream.textLock);
        gStream.recordMessage.assign(text);
    } catch (...) {
    }
}

// Says why the recording stopped; the text then stands in place of the
// station's titles until the recording is switched off or starts.
void TellRecordingStopped(const char *reason) noexcept
{
    char text[160];
    std::snprintf(text, sizeof text, "Recording stopped: %s", reason);
    SetRecordingMessage(text);
    ShowStreamText(text);
}

// A new RECORD ON, or an OFF: what was told of the last one is done with.
void ForgetRecordingStopped() noexcept
{
    if (gStream.recordFailed || gStream.recordOpenTold)
        SetRecordingMessage({});
    gStream.recordFailed = false;
    gStream.recordOpenTold = false;
}

// Closes the recording's file; one that was never written to is removed,
// as long as it is still empty: a recording of nothing is no recording.
void EndRecording() noexcept
{
    if (gStream.recordFile != nullptr) {
        CloseAsyncFile(gStream.recordFile);
        if (gStream.recordWritten == 0) {
            const std::optional<dos::ExamineData> file = dos::ExamineObject(gStream.recordName);
            if (file && file->type == dos::EntryType::File && file->size == 0)
                (void)dos::DeleteFile(gStream.recordName);
        }
    }
    gStream.recordFile = nullptr;
    gStream.recordAligned = false;
    gStream.recordWritten = 0;
    gStream.recordName.clear();
    RecordingActive = 0;
}

bool WriteRecording(std::span<const uint8_t> bytes) noexcept;

// How many of the bytes the codec watch holds back cannot be the start of
// an Ogg page: the capture pattern, or a piece of it at the end.
std::size_t HeldBeforeOgg(const std::vector<uint8_t> &held) noexcept
{
    constexpr std::string_view kCapture = "OggS";
    for (std::size_t at = 0; at < held.size(); ++at) {
        const std::size_t n = std::min(kCapture.size(), held.size() - at);
        if (std::memcmp(held.data() + at, kCapture.data(), n) == 0)
            return at;
    }
    return held.size();
}

} // namespace

void CloseStreamRecording() noexcept
{
    // The watch's held bytes that cannot start an Ogg link end the
    // recording as they end the stream's first codec.
    std::vector<uint8_t> &held = gStream.codecWatch.tail;
    if (gStream.recordFile != nullptr && gStream.recordAligned && !gStream.codecChanged.load()) {
        const std::size_t clear = HeldBeforeOgg(held);
        if (WriteRecording(std::span<const uint8_t>(held.data(), clear)))
            held.erase(held.begin(), held.begin() + static_cast<std::ptrdiff_t>(clear));
    }
    EndRecording();
}

namespace {

bool WriteRecording(std::span<const uint8_t> bytes) noexcept
{
    if (bytes.empty())
        return true;
    errno = 0;
    if (WriteAsyncFile(bytes.data(), bytes.size(), gStream.recordFile) !=
        static_cast<int64_t>(bytes.size())) {
        // A full disk fails every file after this one too: the recording
        // ends here, and says why, rather than leave an empty file a second.
        const int error = errno;
        EndRecording();
        gStream.recordFailed = true;
        TellRecordingStopped(error != 0 ? std::strerror(error) : "the file could not be written");
        return false;
    }
    gStream.recordWritten += bytes.size();
    return true;
}

const char *RecordingSuffix(StreamContentKind kind) noexcept
{
    switch (kind) {
    case StreamContentKind::Vorbis: return ".ogg";
    case StreamContentKind::Opus: return ".opus";
    case StreamContentKind::Aac: return ".aac";
    case StreamContentKind::None:
    case StreamContentKind::Unknown:
    case StreamContentKind::Mpeg:
    case StreamContentKind::Pls:
    case StreamContentKind::M3u:
    case StreamContentKind::Xspf:
        break;
    }
    return ".mp3";
}

// Makes the recording's file anew, never over one that is there (two
// recordings in one second, a file of the user's): "-2", "-3", ... go
// before the ending. The write open then only finds our own empty file.
// 0, or the errno of the failed open (-1: the name has no place, IoErr says
// why).
int ClaimRecordingName(std::string &path, std::string_view suffix) noexcept
{
    constexpr int kTries = 100;
    try {
        const std::string stem = path.substr(0, path.size() - suffix.size());
        for (int n = 1; n <= kTries; ++n) {
            std::string candidate = n == 1 ? path : stem + "-" + std::to_string(n) + std::string(suffix);
            const std::string file = dos::ResolvePath(candidate);
            if (file.empty())
                return -1;
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            if (fd >= 0) {
                ::close(fd);
                path = std::move(candidate);
                return 0;
            }
            if (errno != EEXIST)
                return errno;
        }
        return EEXIST;
    } catch (...) {
    }
    return ENOMEM;
}

// The drawer the program ships with is made when it is missing, in the
// program's own folder; a drawer the user named is the user's to make.
// 0, or the errno of the failed mkdir.
int MakeDefaultRecordingDrawer(const std::string &drawer) noexcept
{
    if (drawer != kDefaultRecPath)
        return 0;
    const std::string path = dos::ResolvePath(drawer);
    if (path.empty() || ::mkdir(path.c_str(), 0777) == 0 || errno == EEXIST)
        return 0;
    return errno;
}

// Says why no file could be opened, once while Recording stays on: the
// next reads try again, silently.
void TellRecordingNotOpened(int error) noexcept
{
    if (gStream.recordOpenTold)
        return;
    gStream.recordOpenTold = true;
    const std::string fault = error < 0 ? dos::Fault(dos::IoErr(), "") : std::string();
    TellRecordingStopped(error > 0 ? std::strerror(error)
                         : !fault.empty() ? fault.c_str()
                                          : "the file could not be opened");
}

bool OpenRecording(StreamContentKind kind) noexcept
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char name[64];
    std::snprintf(name, sizeof name, "Stream-%04d-%02d-%02d-%02d%02d%02d%s", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  RecordingSuffix(kind));
    std::string path;
    {
        std::lock_guard guard(gStream.textLock);
        path = gStream.recordPath;
    }
    int error = MakeDefaultRecordingDrawer(path);
    if (error == 0 && !dos::AddPart(path, name, 1024))
        error = -1;
    if (error == 0)
        error = ClaimRecordingName(path, RecordingSuffix(kind));
    if (error != 0) {
        TellRecordingNotOpened(error);
        return false;
    }
    errno = 0;
    gStream.recordFile = OpenAsyncFileWrite(path.c_str(), kRecordBuffer);
    gStream.recordAligned = false;
    gStream.recordWritten = 0;
    if (gStream.recordFile == nullptr) {
        error = errno;
        // Our own empty claim goes with the failed open.
        (void)dos::DeleteFile(path);
        TellRecordingNotOpened(error);
        return false;
    }
    gStream.recordName = std::move(path);
    // Recording after all: the message of its failed opens is done with.
    if (gStream.recordOpenTold)
        SetRecordingMessage({});
    return true;
}

// Ogg: pages are assembled from the delivered bytes and followed by the
// header read's rule: the played stream's header pages of each link are
// kept, so that a recording started in the middle begins with them and
// plays, and the pages of other streams stay out of it.
void RecordOggPage(std::span<const uint8_t> page, OggHeaderStep step) noexcept
{
    // A link of another codec ends the recording before its first page.
    if (gStream.recordFile == nullptr || gStream.codecChanged.load())
        return;
    switch (step) {
    case OggHeaderStep::Complete:
        // A link's header pages go in whole, once they are all in.
        gStream.recordAligned = WriteRecording(gStream.ogg.headers);
        break;
    case OggHeaderStep::Stream:
        if (!gStream.recordAligned) {
            if (!WriteRecording(gStream.ogg.headers))
                return;
            gStream.recordAligned = true;
        }
        (void)WriteRecording(page);
        break;
    case OggHeaderStep::Other:
    case OggHeaderStep::Header:
    case OggHeaderStep::NotALink:
    case OggHeaderStep::TooLarge:
        break;
    }
}

uint32_t HeaderPacketsOfKind(StreamContentKind kind) noexcept
{
    return kind == StreamContentKind::Opus ? 2 : 3;
}

// A whole page, its head as FeedOgg read it.
void TakeOggPage(std::span<const uint8_t> page, const OggPageHead &head) noexcept
{
    OggPager &ogg = gStream.ogg;
    const std::span<const uint8_t> body = page.subspan(head.headBytes);
    ogg.strayBytes = 0;
    if (head.FirstOfStream()) {
        // Among a link's first pages, another one of Vorbis or Opus is a
        // stream beside the played one, of either codec, passed over as the
        // header read passes over it; after them, it begins the next link.
        // Anything else's first page may be a stream beside the audio.
        const uint32_t packets = OggHeaderPackets(body);
        const bool newLink = packets != 0 && !(ogg.walk.found && ogg.firstPages);
        if (newLink) {
            // A link of the other codec than the stream was opened as: its
            // decoder cannot read it.
            const auto kind = static_cast<StreamContentKind>(gStream.contentKind.load());
            if (packets != HeaderPacketsOfKind(kind))
                gStream.codecChanged = true;
            ogg.walk = OggHeaderWalk{};
            ogg.headers.clear();
            ogg.overLimit = false;
            ogg.firstPages = true;
        }
    } else {
        ogg.firstPages = false;
    }
    OggHeaderStep step = ogg.overLimit ? OggHeaderStep::Other : StepOggHeaders(ogg.walk, head, body);
    if (step == OggHeaderStep::Header || step == OggHeaderStep::Complete) {
        if (ogg.headers.size() + page.size() <= kOggHeaderLimit) {
            ogg.headers.insert(ogg.headers.end(), page.begin(), page.end());
        } else {
            step = OggHeaderStep::TooLarge;
        }
    }
    if (step == OggHeaderStep::TooLarge) {
        // A link whose header pages are over the limit is not played, nor
        // recorded.
        ogg.overLimit = true;
        std::vector<uint8_t>().swap(ogg.headers);
    }
    RecordOggPage(page, step);
}

void FeedOgg(std::span<const uint8_t> bytes) noexcept
{
    std::vector<uint8_t> &pending = gStream.ogg.pending;
    pending.insert(pending.end(), bytes.begin(), bytes.end());
    std::size_t at = 0;
    for (;;) {
        // Find the next capture pattern; bytes before it are not pages.
        const std::size_t from = at;
        while (at + 4 <= pending.size() && !IsOggPageStart(std::span<const uint8_t>(pending).subspan(at)))
            ++at;
        gStream.ogg.strayBytes += at - from;
        // A stream that delivers more than a page between two whole pages
        // is not Ogg any more.
        if (gStream.ogg.strayBytes > kOggPageMax)
            gStream.codecChanged = true;
        OggPageHead head;
        if (!ReadOggPageHead(std::span<const uint8_t>(pending).subspan(std::min(at, pending.size())), head))
            break;
        const std::size_t pageBytes = head.Size();
        if (at + pageBytes > pending.size())
            break;
        const std::span<const uint8_t> page(pending.data() + at, pageBytes);
        // A page cut off where its source was switched is no page, as a
        // decoder sees it: the next may begin inside what its head claims.
        if (!OggPageChecksumHolds(page)) {
            ++gStream.ogg.strayBytes;
            ++at;
            continue;
        }
        TakeOggPage(page, head);
        at += pageBytes;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(
                                                         std::min(at, pending.size())));
}

// An MPEG or ADTS station that goes on as Ogg: the first page of a Vorbis
// or Opus stream among its bytes. The bytes join the watch's tail; returns
// how many of the tail's first bytes are the stream's own codec: up to the
// Ogg link's first page, or up to what may yet turn out to begin one.
std::size_t WatchForOggStart(std::span<const uint8_t> bytes) noexcept
{
    std::vector<uint8_t> &tail = gStream.codecWatch.tail;
    tail.insert(tail.end(), bytes.begin(), bytes.end());
    std::size_t at = 0;
    for (; at + 4 <= tail.size(); ++at) {
        if (tail[at] != 'O' || std::memcmp(tail.data() + at, "OggS", 4) != 0)
            continue;
        // The rest of the page header and the start of its first packet.
        const std::span<const uint8_t> page = std::span<const uint8_t>(tail).subspan(at);
        OggPageHead head;
        if (!ReadOggPageHead(page, head) || page.size() < head.headBytes + 8)
            break;
        if (page[4] == 0 && head.FirstOfStream() && OggHeaderPackets(page.subspan(head.headBytes, 8)) != 0) {
            gStream.codecChanged = true;
            break;
        }
    }
    return std::min(at, tail.size());
}

// What the recording's frame search needs of the track, copied under the
// track record's lock; taken before the ring's, never inside it.
MpegStreamFigures RecordingFigures() noexcept
{
    MpegStreamFigures figures;
    const TrackInfo *info = gStream.trackInfo.load();
    if (info == nullptr)
        return figures;
    ObtainInfoLock();
    figures.rate = info->rate;
    figures.layer = info->layer;
    figures.channels = info->channels;
    figures.bitrate = static_cast<int16_t>(info->bitrate.load());
    ReleaseInfoLock();
    return figures;
}

// MPEG and ADTS: the first write of a file starts at a frame.
void RecordFrames(std::span<const uint8_t> bytes, StreamContentKind kind, const MpegStreamFigures &figures) noexcept
{
    if (gStream.recordFile == nullptr || bytes.empty())
        return;
    std::size_t start = 0;
    if (!gStream.recordAligned) {
        if (kind == StreamContentKind::Aac) {
            start = FindAdtsFrameStart(bytes);
        } else {
            start = FindMpegFrameStart(bytes, figures);
        }
        gStream.recordAligned = true;
    }
    (void)WriteRecording(bytes.subspan(std::min(start, bytes.size())));
}

void RecordDelivered(std::span<const uint8_t> bytes, const MpegStreamFigures &figures) noexcept
{
    const auto kind = static_cast<StreamContentKind>(gStream.contentKind.load());
    const bool ogg = kind == StreamContentKind::Vorbis || kind == StreamContentKind::Opus;
    const bool on = Recording.load() != 0;
    // An OFF and ON between two reads is an OFF all the same.
    const uint32_t switchOn = gStream.recordSwitchOns.load();
    const bool switchedAgain = switchOn != gStream.recordSwitchSeen;
    gStream.recordSwitchSeen = switchOn;
    if (!on || switchedAgain) {
        if (gStream.recordFile != nullptr || RecordingActive.load() != 0)
            CloseStreamRecording();
        ForgetRecordingStopped();
    }
    if (on && gStream.recordFile == nullptr && !gStream.recordFailed && !gStream.codecChanged.load()) {
        // After a change of codec the stream is no longer of the kind the
        // file would be named for.
        RecordingActive = OpenRecording(kind) ? 1 : 0;
    }
    if (gStream.recordFile != nullptr)
        RecordingActive = 1;
    // The pages are followed for the recording and for a change of codec.
    if (ogg) {
        FeedOgg(bytes);
    } else if (!gStream.codecChanged.load()) {
        // Bytes that may begin an Ogg link wait in the watch until it knows:
        // none of the next codec's reach the file.
        std::vector<uint8_t> &tail = gStream.codecWatch.tail;
        const std::size_t own = WatchForOggStart(bytes);
        RecordFrames(std::span<const uint8_t>(tail.data(), own), kind, figures);
        tail.erase(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(own));
    }
    // The recording ends where the first codec does.
    if (gStream.codecChanged.load() && gStream.recordFile != nullptr)
        EndRecording();
}

void ShowPrebufferPercent(int32_t fill, int32_t target) noexcept
{
    double ratio = target > 0 ? static_cast<double>(fill) * 100.0 / target : 100.0;
    const int percent = static_cast<int>(std::min(ratio, 100.0));
    char text[64];
    std::snprintf(text, sizeof text, "%s %2d%%", CatalogText(kMsgPrebuffering, "Prebuffering..."), percent);
    ShowStreamText(text);
}

} // namespace

std::chrono::microseconds StreamTicks(int32_t ticks) noexcept
{
    return std::chrono::microseconds(int64_t{ticks} * gStream.tickMicros.load());
}

void WakeStreamWaiters() noexcept
{
    std::lock_guard guard(gStream.wakeLock);
    gStream.wake.notify_all();
}

void RaiseStreamStop() noexcept
{
    gStream.stopRequest = 1;
    WakeStreamWaiters();
}

void StreamPause(int32_t ticks) noexcept
{
    (void)StreamWaitFor(ticks, [] { return gStream.stopRequest.load() != 0; });
}

void ShowStreamText(const char *text) noexcept
{
    if (StreamTextHook hook = gShowText.load())
        hook(text);
}

void SetStreamTextHooks(StreamTextHook showText, StreamStoppedHook showStopped) noexcept
{
    gShowText = showText;
    gShowStopped = showStopped;
}

void SetStreamTitleHook(StreamTextHook showTitle) noexcept { gShowTitle = showTitle; }

void ShowStreamStopped() noexcept
{
    if (StreamStoppedHook hook = gShowStopped.load())
        hook();
}

void SetStreamError(std::string_view status, std::string_view body) noexcept
{
    std::lock_guard guard(gStream.textLock);
    gStream.errorStatus.assign(status.substr(0, 128));
    gStream.errorBody.assign(body.substr(0, 128));
}

std::string StreamErrorStatus()
{
    std::lock_guard guard(gStream.textLock);
    return gStream.errorStatus;
}

std::string StreamAddress()
{
    std::lock_guard guard(gStream.textLock);
    return gStream.stationUrl;
}

std::string StreamHeaders()
{
    std::lock_guard guard(gStream.textLock);
    return gStream.headers;
}

void SetStreamRecordPath(std::string_view path)
{
    std::lock_guard guard(gStream.textLock);
    gStream.recordPath.assign(path);
}

void ParseNetworkIcyHeaders(TrackTags &tags) noexcept
{
    std::string head = StreamHeaders();
    ParseIcyHeadText(head, tags);
}

bool StreamOpenNetwork(const char *url, int32_t followPlaylists) noexcept
{
    StreamState &s = gStream;
    // One network stream at a time: a previous one ends here, or no new
    // one starts on the state it still uses.
    if (s.task.load() != nullptr)
        StopHttpStream();
    if (s.task.load() != nullptr) {
        FailOpen(TrackError::StreamFailed);
        return false;
    }
    {
        std::lock_guard guard(s.textLock);
        s.errorStatus.clear();
        s.errorBody.clear();
        s.headers.clear();
        s.title.clear();
        s.stationUrl.clear();
    }
    StreamUrl parts;
    if (!SplitStreamUrl(url, parts)) {
        SetStreamError("Bad stream address", "");
        FailOpen(TrackError::NoConnection);
        return false;
    }
    s.url = parts;
    ShowStreamText(CatalogText(kMsgConnecting, "Connecting/prebuffering..."));
    s.connectState = 0;
    s.connectFailed = 0;
    s.atEnd = false;
    s.codecChanged = false;
    s.stopRequest = 0;
    s.contentKind = static_cast<uint32_t>(StreamContentKind::Unknown);
    s.contentLength = 0;
    s.fill = 0;
    s.prebufferTarget = 0;
    s.phase = StreamPhase::Idle;
    s.reconnects = 0;
    s.followPlaylists = followPlaylists == 1 ? 1 : 0;
    s.generation.fetch_add(1);
    exec::InitSemaphore(&s.ringLock);
    exec::SetSemaphoreRank(&s.ringLock, lockrank::kStreamRing, "stream ring");
    {
        exec::SemaphoreLock lock(&s.ringLock);
        s.ogg = OggPager{};
        s.codecWatch = CodecWatch{};
        s.recordAligned = false;
    }
    exec::Task *task = exec::CreateNewProc("Tarnvale HTTP-Streaming", PlayConfig.StreamPriority,
                                           [] { HttpStreamTask(); });
    if (task == nullptr) {
        FailOpen(TrackError::NoConnection);
        return false;
    }
    s.task = task;

    // Each poll ends as soon as the task connects or ends, or the opener
    // is asked to stop.
    const auto connectedOrStopped = [&s] {
        return s.connectState.load() != 0 || s.stopRequest.load() != 0;
    };
    for (int32_t poll = 0; poll < kConnectPolls; ++poll) {
        if (connectedOrStopped() || exec::TaskHasEnded(task))
            break;
        (void)StreamWaitFor(50, connectedOrStopped);
    }
    if (s.connectState.load() != 2) {
        const bool failed = s.connectFailed.load() != 0;
        StopHttpStream();
        FailOpen(failed ? TrackError::NoConnection : TrackError::StreamFailed);
        return false;
    }

    PrebufferPoll poll;
    poll.pollLimit = kPrebufferPolls;
    for (;;) {
        if (s.stopRequest.load() != 0) {
            StopHttpStream();
            FailOpen(TrackError::StreamFailed);
            SetStreamBufferLevel(0);
            return false;
        }
        const auto kind = static_cast<StreamContentKind>(s.contentKind.load());
        if (static_cast<uint32_t>(kind) <= static_cast<uint32_t>(StreamContentKind::Opus))
            ShowPrebufferPercent(s.fill.load(), s.prebufferTarget.load());
        // The poll ends early only when it has nothing more to wait for:
        // the target reached, a stop, the task's end.
        (void)StreamWaitFor(10, [&s] {
            return s.fill.load() >= s.prebufferTarget.load() || s.stopRequest.load() != 0 ||
                   s.connectState.load() == 1;
        });
        poll.fill = s.fill.load();
        poll.prebufferTarget = s.prebufferTarget.load();
        poll.taskEnded = s.connectState.load() == 1 || exec::TaskHasEnded(task);
        const PrebufferStep step = JudgePrebufferPoll(poll);
        switch (step.verdict) {
        case PrebufferVerdict::Ready:
            SetStreamBufferLevel(step.level);
            return true;
        case PrebufferVerdict::Failed:
            StopHttpStream();
            FailOpen(TrackError::StreamFailed);
            SetStreamBufferLevel(step.level);
            return false;
        case PrebufferVerdict::Wait:
            break;
        }
        poll.polls = step.polls;
        poll.stalls = step.stalls;
        poll.progressFrom = step.progressFrom;
    }
}

int64_t StreamReadNetwork(uint32_t generation, uint8_t *buffer, int64_t count, uint64_t &delivered,
                          bool &atEnd) noexcept
{
    StreamState &s = gStream;
    std::size_t out = 0;
    bool newTitle = false;
    const MpegStreamFigures figures = Recording.load() != 0 ? RecordingFigures() : MpegStreamFigures{};
    {
        exec::SemaphoreLock lock(&s.ringLock);
        if (generation != s.generation.load()) {
            atEnd = true;
            return 0;
        }
        RingBuffer &ring = s.ring;
        if (!ring.data)
            return 0;
        const auto want = static_cast<std::size_t>(count);
        while (out < want && ring.fill > 0) {
            const auto run = static_cast<std::size_t>(
                std::min(ring.fill, kRingBufferSize - ring.readIndex));
            std::size_t used = 0;
            out += IcySplit(s.icy, std::span<const uint8_t>(ring.data.get() + ring.readIndex, run),
                            std::span<uint8_t>(buffer + out, want - out), used);
            ring.readIndex += static_cast<int32_t>(used);
            if (ring.readIndex >= kRingBufferSize)
                ring.readIndex = 0;
            ring.fill -= static_cast<int32_t>(used);
            ring.consumed += used;
            const std::span<const uint8_t> block = IcyTakeBlock(s.icy);
            if (!block.empty()) {
                WriteMetaDebug(block);
                newTitle = TakeTitle(block) || newTitle;
            }
        }
        s.fill = ring.fill;
        RecordDelivered(std::span<const uint8_t>(buffer, out), figures);
    }
    if (newTitle)
        ShowNewTitle();
    delivered += out;
    const uint64_t length = s.contentLength.load();
    if (length != 0 && length < (uint64_t{1} << 32) && delivered >= length) {
        atEnd = true;
        if (generation == s.generation.load())
            s.atEnd = true;
    }
    return static_cast<int64_t>(out);
}

StreamState gStream;

StreamContentKind GetStreamContentKind() noexcept {
    return static_cast<StreamContentKind>(gStream.contentKind.load());
}
void SetStreamStop() noexcept { RaiseStreamStop(); }
bool NetworkStreamTaskEnded() noexcept { return gStream.connectState.load() == 1; }
bool NetworkStreamAtEnd() noexcept { return gStream.atEnd.load(); }
bool NetworkStreamCodecChanged() noexcept { return gStream.codecChanged.load(); }
int32_t StreamUnderrunMark() noexcept { return gStream.underrunMark.load(); }
int32_t StreamLowWaterMark() noexcept { return gStream.lowWaterMark.load(); }
int32_t StreamPrebufferTarget() noexcept { return gStream.prebufferTarget.load(); }
void SetStreamTaskPriority(int32_t priority) noexcept {
    if (exec::Task *task = gStream.task.load())
        (void)exec::SetTaskPri(task, priority);
}
void SetStreamTrackInfo(TrackInfo *info) noexcept { gStream.trackInfo = info; }

namespace {

bool OpenNetworkHandle(const char *url, int32_t followPlaylists, uint64_t &contentLength,
                       uint32_t &generation) noexcept
{
    if (!StreamOpenNetwork(url, followPlaylists))
        return false;
    contentLength = gStream.contentLength.load();
    generation = gStream.generation.load();
    return true;
}

void CloseNetworkHandle(uint32_t generation) noexcept
{
    if (generation == gStream.generation.load())
        StopHttpStream();
}

int32_t NetworkFillLevel() noexcept { return gStream.fill; }
uint16_t NetworkBitrate() noexcept { return gStream.bitrate; }

constexpr NetworkStreamOps kNetworkOps = {OpenNetworkHandle, StreamReadNetwork, CloseNetworkHandle,
                                          NetworkFillLevel, NetworkBitrate,
                                          ParseNetworkIcyHeaders};

} // namespace

void InitNetworkStreams() noexcept { RegisterNetworkStreams(&kNetworkOps); }
