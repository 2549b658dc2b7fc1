// The network stream's shared record, for the stream layer, the streaming
// task and their tests only.
#pragma once

#include "platform/exec/ExecSemaphores.h"
#include "platform/exec/ExecTasks.h"
#include "platform/net/Net.h"
#include "player/core/AsyncIoSupport.h"
#include "player/core/Semaphores.h"
#include "player/playback/HttpHead.h"
#include "player/playback/IcyParser.h"
#include "player/playback/NetworkStream.h"
#include "player/playback/OggPages.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

// Where the streaming task is; tests wait for a phase before they stop it.
enum class StreamPhase : uint32_t {
    Idle = 0,
    Lookup,
    Connect,
    Handshake,
    Request,
    Head,
    Streaming,
    Ended,
};

// Whole Ogg pages out of the delivered bytes, followed by the header
// read's rule (StepOggHeaders), with the played stream's header pages of
// the current link kept, so that a recording begins with them.
struct OggPager {
    std::vector<uint8_t> pending;   // bytes of the page being assembled
    std::vector<uint8_t> headers;   // the link's header pages, of its played stream
    OggHeaderWalk walk;
    // Only first pages have come since the link's first.
    bool firstPages = false;
    // The link's header pages are over the limit: none of it is kept.
    bool overLimit = false;
    // Bytes delivered since the last whole page: an Ogg stream has none.
    std::size_t strayBytes = 0;
};

// Watches an MPEG or ADTS stream's bytes for the first page of an Ogg
// stream: the tail of the last read is kept so that a page header split
// between two reads is seen. The recording writes the tail's bytes only
// once the watch has passed them.
struct CodecWatch {
    std::vector<uint8_t> tail;
};

struct StreamState {
    // The ring and what travels with it; guarded by ringLock.
    exec::SignalSemaphore ringLock;
    RingBuffer ring;
    IcyParserState icy;
    uint64_t received = 0;
    AsyncFile *recordFile = nullptr;
    std::string recordName;     // the recording's file, while it is open
    uint64_t recordWritten = 0; // bytes written to it
    bool recordAligned = false;
    bool recordFailed = false; // a write failed: no new file until Recording is switched off
    bool recordOpenTold = false; // a failed open was told: not again until Recording is switched off
    uint32_t recordSwitchSeen = 0; // the switch-on (recordSwitchOns) the two above belong to
    OggPager ogg;
    CodecWatch codecWatch;

    // Single words, written by one side and polled by the other.
    std::atomic<exec::Task *> task{nullptr};
    std::atomic<uint32_t> contentKind{static_cast<uint32_t>(StreamContentKind::Unknown)};
    std::atomic<uint32_t> connectState{0}; // 0 connecting, 1 ended, 2 filling
    std::atomic<uint32_t> connectFailed{0};
    // The reader of the current open has been handed the announced length.
    std::atomic<bool> atEnd{false};
    // The stream no longer carries the codec it was opened as.
    std::atomic<bool> codecChanged{false};
    // A reader has emptied the ring and wakes the streaming task to refill
    // it now, not after its rest on a ring that had filled.
    std::atomic<bool> refillAsked{false};
    net::StopWord stopRequest{0};
    std::atomic<int16_t> followPlaylists{0};
    std::atomic<int32_t> underrunMark{0};
    std::atomic<int32_t> lowWaterMark{0};
    std::atomic<int32_t> prebufferTarget{0};
    std::atomic<int32_t> fill{0}; // mirror of ring.fill
    std::atomic<uint64_t> contentLength{0};
    std::atomic<uint16_t> bitrate{0};
    std::atomic<TrackInfo *> trackInfo{nullptr};
    std::atomic<StreamPhase> phase{StreamPhase::Idle};
    std::atomic<uint32_t> titleSerial{0}; // grows with every new title
    // Grows with every switch of Recording from off to on (the main task's).
    std::atomic<uint32_t> recordSwitchOns{0};
    std::atomic<int32_t> reconnects{0}; // connections made after the first
    std::atomic<int32_t> lastStopPolls{0}; // waits the last StopHttpStream needed
    // Grows with every open, so that a handle of an earlier stream neither
    // reads nor stops the current one.
    std::atomic<uint32_t> generation{0};

    // The URL being fetched: set by the opener before the task starts, then
    // the task's alone.
    StreamUrl url;

    // Texts for the other tasks; guarded by textLock.
    exec::RankedMutex textLock{lockrank::kStreamTexts, "stream texts"};
    // The first line and the body's start of a failed answer.
    std::string errorStatus;
    std::string errorBody;
    std::string headers;      // the last answer head, CR and LF as NUL
    std::string stationUrl;   // "http[s]://host:port" of the station answering
    std::string title;        // from the metadata, in the user's charset
    std::string recordPath{"PROGDIR:Recordings"};
    // "Recording stopped: <reason>" from its telling until the recording
    // is switched off or a file takes the stream; empty otherwise.
    std::string recordMessage;

    // The waits on the words above sleep on wake; whoever changes what
    // one waits for (the connection, the fill, the task's end, the stop)
    // calls WakeStreamWaiters.
    std::mutex wakeLock;
    std::condition_variable wake;

    // Test seam: the length of a tick (1/50 s); tests shorten it.
    std::atomic<int32_t> tickMicros{20000};
};
extern StreamState gStream;

// A number of ticks as time, through the test seam.
[[nodiscard]] std::chrono::microseconds StreamTicks(int32_t ticks) noexcept;

// Wakes every StreamWaitFor and StreamPause so that they test their
// condition again.
void WakeStreamWaiters() noexcept;

// Raises the stop request; every wait of the opener, the stop and the
// streaming task ends at once.
void RaiseStreamStop() noexcept;

// Waits at most ticks for done(), which must read only what is published
// with a WakeStreamWaiters after it changed. True when done() holds.
template <class Done>
bool StreamWaitFor(int32_t ticks, Done done) noexcept
{
    std::unique_lock lock(gStream.wakeLock);
    return gStream.wake.wait_for(lock, StreamTicks(ticks), done);
}

// A pause of ticks that only the stop request cuts short.
void StreamPause(int32_t ticks) noexcept;

// The progress and status texts of the interface.
void ShowStreamText(const char *text) noexcept;

// The network side of StreamOpen: starts the task, waits for the
// connection and the prebuffer. False (TrackInfo's error set) on failure,
// with the task stopped.
[[nodiscard]] bool StreamOpenNetwork(const char *url, int32_t followPlaylists) noexcept;
// The network side of StreamRead, for the handle of that generation; a
// handle of an earlier stream is at its end.
[[nodiscard]] int64_t StreamReadNetwork(uint32_t generation, uint8_t *buffer, int64_t count,
                                        uint64_t &delivered, bool &atEnd) noexcept;

// Ends the recording: what it holds back of the stream's own codec is
// written, the file closed, and removed when nothing was written to it.
// The ring's lock is held.
void CloseStreamRecording() noexcept;
// The stopped status of the interface.
void ShowStreamStopped() noexcept;

// The streaming task's entry.
void HttpStreamTask() noexcept;

// Sets both error texts (cut to 128 characters).
void SetStreamError(std::string_view status, std::string_view body) noexcept;
