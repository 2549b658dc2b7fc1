/*
 * Puts the playback units' global records back to their starting values between tests and reads a
 * few fields out of them. The stream reset works in three stretches: ring, recorder and parser
 * fields under ringLock, then scalar fields with no lock, then the texts under textLock. The first
 * lock's scope closes before the second opens, so the function never holds both. The text getters
 * share one helper that copies under textLock. The other resets lock nothing themselves and rely
 * on the play task standing still.
 */
#include "tests/support/PlaybackRecords.h"

#include "player/decoders/AacSupportInternal.h"
#include "player/decoders/SpectrumAnalysis.h"
#include "player/playback/Equalizer.h"
#include "player/playback/NetworkStream.h"
#include "player/playback/PlayTask.h"
#include "player/playback/StreamSupportInternal.h"

#include <cstring>
#include <mutex>

namespace {

// Stores each listed atomic of record back to the value the record's own
// initialisers give it (atomics cannot be assigned a fresh record whole).
template <class Record, class... Members>
void RenewAtomics(Record &record, Members... members) noexcept
{
    // The fold touches just the member pointers passed in, so a word added to one of these records
    // must also join its caller's list, or its value carries over from test to test.
    const Record fresh{};
    ((record.*members).store((fresh.*members).load()), ...);
}

std::string StreamText(const std::string &field)
{
    // Callers pass the field by reference without reading it; the copy is made here while guard
    // still lives, since a return value is built before locals are destroyed. The caller gets its
    // own string, untouched by later writes.
    std::lock_guard guard(gStream.textLock);
    return field;
}

} // namespace

void ResetStreamState() noexcept
{
    StreamState &s = gStream;
    {
        exec::SemaphoreLock lock(&s.ringLock);
        s.ring = RingBuffer{};
        IcyReset(s.icy, 0);
        s.received = 0;
        // The file is closed before the pointer is cleared, or the handle would be lost; null
        // means there is nothing to close.
        if (s.recordFile != nullptr)
            CloseAsyncFile(s.recordFile);
        s.recordFile = nullptr;
        s.recordName.clear();
        s.recordWritten = 0;
        s.recordAligned = false;
        s.recordFailed = false;
        s.recordOpenTold = false;
        s.recordSwitchSeen = 0;
        s.ogg = OggPager{};
        s.codecWatch = CodecWatch{};
    }
    s.task = nullptr;
    s.contentKind = static_cast<uint32_t>(StreamContentKind::Unknown);
    s.connectState = 0;
    s.connectFailed = 0;
    s.atEnd = false;
    s.codecChanged = false;
    s.stopRequest = 0;
    s.followPlaylists = 0;
    s.underrunMark = s.lowWaterMark = s.prebufferTarget = s.fill = 0;
    s.contentLength = 0;
    s.bitrate = 0;
    s.trackInfo = nullptr;
    s.phase = StreamPhase::Idle;
    s.reconnects = 0;
    s.lastStopPolls = 0;
    s.recordSwitchOns = 0;
    s.url = StreamUrl{};
    {
        std::lock_guard guard(s.textLock);
        s.errorStatus.clear();
        s.errorBody.clear();
        s.headers.clear();
        s.stationUrl.clear();
        s.title.clear();
        s.recordPath = "PROGDIR:Recordings";
        s.recordMessage.clear();
    }
    s.tickMicros = 20000;
    Recording = 0;
    RecordingActive = 0;
    SetStreamTextHooks(nullptr, nullptr);
    SetStreamTitleHook(nullptr);
}

std::string StreamErrorBody()
{
    return StreamText(gStream.errorBody);
}

std::string StreamTitle()
{
    return StreamText(gStream.title);
}

uint32_t StreamTitleSerial() noexcept
{
    // ResetStreamState does not store to this count, so compare it with an earlier reading rather
    // than with 0.
    return gStream.titleSerial.load();
}

std::string StreamStationUrl()
{
    return StreamText(gStream.stationUrl);
}

std::string StreamRecordPath()
{
    return StreamText(gStream.recordPath);
}

void ResetPlaybackWords() noexcept
{
    using W = PlaybackWords;
    RenewAtomics(Playback, &W::PlayState, &W::CurrentIndex, &W::EntryCount, &W::StreamMode, &W::SeekableWord,
                 &W::PlayBufFactor, &W::BlockDivisor, &W::CurrentVolume, &W::CurrentPan, &W::PitchIndex,
                 &W::PitchTable, &W::List, &W::MainTask, &W::OpenDoneSignal);
}

void ResetPlaySettings() noexcept
{
    using S = PlaySettings;
    RenewAtomics(PlayConfig, &S::Flags, &S::LoadBuf, &S::KeepAHIOpen, &S::AHIUnit, &S::SwapAHIChannels, &S::Mute,
                 &S::LoadTagInfo, &S::PlayPriority, &S::StreamPriority, &S::MpegEngine);
}

void ResetPlayTaskState() noexcept
{
    PlayTaskState &s = PlayTaskRecord;
    s.ModeCanPan = s.UnitMono = s.ReplySignals = 0;
    s.Requests = {};
    s.ReplyPorts = {};
    s.Rate = {};
    s.Channels = {};
    s.Frames[0] = s.Frames[1] = 0;
    s.InFlight = {};
    s.EndFlag = {};
    s.Decoder = DecoderSession{};
    s.NoRefill = s.OutputRunning = s.AHIOpen = 0;
    s.LastLengthShown = 0;
    s.StreamTagCount = 0;
    s.Quit = 0;
    // Back to five seconds, so that a test which set another limit does not pass it on to the
    // next.
    s.ReceiptLimit = std::chrono::milliseconds(5000);
    s.ReceiptMissing = false;
    s.StopHeld = 0;
    PlayGlobals.EntryOpen = 0;
    PlayGlobals.TrackAtEnd = 0;
    PlayGlobals.DecodePhase = 0;
    PlayGlobals.HeardBuffer = 0;
    PlayGlobals.PlayPositionMs = 0;
    SetStreamBufferLevel(4);
    PlayGlobals.StreamKind = 0;
    // Starts at -1, unlike the zeroed fields around it.
    PlayGlobals.DumpCounter = -1;
    PlayFormatTexts = OpenFormatTexts{};
}

int PlayTaskPriority() noexcept
{
    // Loaded once into a local, so that the null check and the TaskPri call see the same pointer
    // even if the atomic changes in between.
    exec::Task *task = PlayTaskRecord.Task.load();
    return task != nullptr ? exec::TaskPri(task) : 0;
}

void ResetEqualizer() noexcept
{
    // Each gain is stored on its own in relaxed order, so a thread reading at the same time could
    // see old and new gains mixed.
    for (auto &row : Equalizer.gains)
        for (auto &gain : row)
            gain.store(0.0f, std::memory_order_relaxed);
    Equalizer.channels = 0;
    Equalizer.bands = 0;
    Equalizer.rate = 0;
    // sizeof gives the full size only while these members are arrays; turned into pointers, they
    // would be cleared for a few bytes.
    std::memset(Equalizer.states, 0, sizeof Equalizer.states);
    std::memset(Equalizer.feedback, 0, sizeof Equalizer.feedback);
    std::memset(Equalizer.feedForward, 0, sizeof Equalizer.feedForward);
}

void SetPlaylistRandom(PlaylistRandom random) noexcept
{
    // Null is replaced here, so the stored function pointer is never null after this call.
    PlaylistService.random = random != nullptr ? random : PlaylistRandomBelow;
}

void ResetMpegaAnalyser() noexcept
{
    MpegaAnalysis.levelLeft = MpegaAnalysis.levelRight = 0;
    MpegaAnalysis.framesDrawn = false;
}

uint32_t Mp4SamplesPerFrame() noexcept
{
    return gAac.samplesPerFrame;
}
