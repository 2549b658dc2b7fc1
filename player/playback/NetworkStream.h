// The network stream: one at a time. The streaming task fills the ring;
// readers and the task hold the ring's lock while they touch it. Handles of
// it come from StreamOpen once InitNetworkStreams has registered this kind.
#pragma once

#include "player/core/StreamSupport.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// The content kinds that are playlist bodies, not audio.
[[nodiscard]] constexpr bool IsPlaylistKind(StreamContentKind kind) noexcept
{
    return kind == StreamContentKind::Pls || kind == StreamContentKind::M3u ||
           kind == StreamContentKind::Xspf;
}

// Registers the network kind with the stream layer; the program calls it
// once at start-up, tests before they open a URL.
void InitNetworkStreams() noexcept;

// One at a time. The streaming task fills the ring; readers and the task
// hold the ring's lock while they touch it.

inline constexpr int32_t kRingBufferSize = 131072;

// The ring of the network stream, guarded by its lock. The marks live
// beside it as single words (queries below).
struct RingBuffer {
    std::unique_ptr<uint8_t[]> data; // kRingBufferSize bytes while the task runs
    int32_t fill = 0;
    int32_t readIndex = 0;
    int32_t writeIndex = 0;
    uint64_t consumed = 0;
};

// What the stream's answer said it carries (read without the lock).
[[nodiscard]] StreamContentKind GetStreamContentKind() noexcept;
// A copy of the first line of a failed answer ("" if none).
[[nodiscard]] std::string StreamErrorStatus();
// The answer head last received, with CR and LF as NUL.
[[nodiscard]] std::string StreamHeaders();
// "http://host:port" (or https) of the server the stream is connected to;
// empty while none is.
[[nodiscard]] std::string StreamAddress();

// True once the streaming task of the open stream has ended (its source
// went away and no reconnect brought it back): what the ring holds is all
// there will be.
[[nodiscard]] bool NetworkStreamTaskEnded() noexcept;
// The end flag of the stream being read: its announced length has been
// delivered (or a newer open took its place).
[[nodiscard]] bool NetworkStreamAtEnd() noexcept;
// True once the stream being read has changed its codec midway (an MPEG
// station that goes on as Ogg, an Ogg one that stops sending pages or starts
// a link of another codec): its decoder has nothing more it can play.
[[nodiscard]] bool NetworkStreamCodecChanged() noexcept;

// The marks the streaming task set for the ring, in bytes: where an underrun
// starts (0 once a length was announced), the low-water mark, and the
// prebuffer target. Read without the lock.
[[nodiscard]] int32_t StreamUnderrunMark() noexcept;
[[nodiscard]] int32_t StreamLowWaterMark() noexcept;
[[nodiscard]] int32_t StreamPrebufferTarget() noexcept;

// Asks the streaming task and an open in progress to stop.
void SetStreamStop() noexcept;
void SetStreamTaskPriority(int32_t priority) noexcept;

// Where StreamOpen of a URL reports its error code. The play task points it
// at its TrackInfo; null leaves errors unreported.
void SetStreamTrackInfo(TrackInfo *info) noexcept;

// Recording of the network stream: Recording is the user's switch (the
// record commands set it); RecordingActive is 1 while a file is open. The
// files go into the record path as "Stream-YYYY-MM-DD-hhmmss" with ".mp3",
// ".aac", ".ogg" or ".opus" by content.
extern std::atomic<uint16_t> Recording;
extern std::atomic<uint16_t> RecordingActive;
// The record commands' way to set Recording (main task): a switch from off
// to on is a new recording even when the reads never saw it off, so that
// a recording that cannot start is told again.
void SwitchStreamRecording(bool on) noexcept;
// "Recording stopped: <reason>" while it stands: from its telling, while
// Recording stays on and no file takes the stream; empty otherwise. The
// title's places show it in place of the station's titles meanwhile.
[[nodiscard]] std::string StreamRecordingMessage() noexcept;
// The RecPath setting as the main program applies it.
void SetStreamRecordPath(std::string_view path);

// How the stream layer shows its progress ("Connecting/prebuffering...",
// "Prebuffering... 50%", "Stopping... 3 ") and the stopped status. The
// main program sets them at start-up; null shows nothing. They run in the
// task that opens, reads or stops the stream.
using StreamTextHook = void (*)(const char *text) noexcept;
using StreamStoppedHook = void (*)() noexcept;
void SetStreamTextHooks(StreamTextHook showText, StreamStoppedHook showStopped) noexcept;
// Called with every new title from the stream's metadata, in the reading
// task, after the ring's lock is released; null shows nothing.
void SetStreamTitleHook(StreamTextHook showTitle) noexcept;

// Stops the streaming task and releases the stream's resources: raises the
// stop request and waits for the task's end, showing "Stopping... %lu "
// from the third second on. The task is never killed; every wait of it
// checks the stop request, so it ends within its current slice.
void StopHttpStream() noexcept;
