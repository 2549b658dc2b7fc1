// The one read interface the decoders use. A StreamHandle reads a local file
// through stdio, through asyncio, from a copy of the whole file in memory, a
// caller-supplied source (test streams, in-memory bodies), or the network
// stream that the streaming task fills. Decoders see bytes only through it.
//
// A handle is used by one task at a time. Its end flag and content length are
// its own, so the scanner's handles never disturb the play task's. The
// network queries below read the one network stream's state.
#pragma once

#include "player/decoders/DecoderContract.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <atomic>

enum class StreamKind : uint32_t {
    Network = 0,
    Stdio = 1,
    AsyncIo = 2,
    WholeFile = 3,
    Source = 4, // a caller-supplied StreamSourceOps
};

// The content of the network stream, set by the streaming task. 2..5 are
// audio; 7..9 playlist bodies.
enum class StreamContentKind : uint32_t {
    None = 0,
    Unknown = 1,
    Mpeg = 2,
    Aac = 3,
    Vorbis = 4,
    Opus = 5,
    Pls = 7,
    M3u = 8,
    Xspf = 9,
};

inline constexpr int32_t kStreamModeRead = 1005;  // MODE_OLDFILE
inline constexpr int32_t kStreamModeWrite = 1006; // MODE_NEWFILE (stdio and asyncio only)

// Seek modes as asyncio numbers them.
inline constexpr int32_t kStreamSeekStart = -1;
inline constexpr int32_t kStreamSeekCurrent = 0;
inline constexpr int32_t kStreamSeekEnd = 1;

// Buffer size used when a whole-file open falls back to buffered reads.
inline constexpr uint32_t kStreamFallbackBuffer = 262144;

struct StreamHandle;

// A source of bytes behind a StreamKind::Source handle. read returns bytes
// delivered (0..count) or -1 on failure; seek takes the modes above and
// returns 0 or -1; tell returns the position or -1; close releases object
// (may be null).
struct StreamSourceOps {
    int64_t (*read)(void *object, void *buffer, int64_t count) noexcept;
    int32_t (*seek)(void *object, int64_t offset, int32_t mode) noexcept;
    int64_t (*tell)(void *object) noexcept;
    void (*close)(void *object) noexcept;
};

// Opens name. For a URL this starts the streaming task and waits until the
// stream is prebuffered or has failed (TrackInfo's error then tells why).
// For a file the buffer size picks the kind: 0 reads the whole file into
// memory (falling back to buffered reads of 256 KB for an empty or
// unreadable file), otherwise asyncio when it is in use, else stdio. The
// content length is the file size. Null on failure. errorText may be null.
[[nodiscard]] StreamHandle *StreamOpen(const char *name, OpenErrorText *errorText, int32_t mode,
                                       int32_t followPlaylists, uint32_t bufferSize) noexcept;

// A whole-file handle over a copy of bytes.
[[nodiscard]] StreamHandle *StreamOpenMemory(std::span<const uint8_t> bytes) noexcept;

// A handle over a caller's source; ops must outlive it. contentLength 0 =
// unknown. Null when ops lacks read.
[[nodiscard]] StreamHandle *StreamOpenSource(const StreamSourceOps &ops, void *object,
                                             uint64_t contentLength) noexcept;

// Bytes delivered, 0..count. A file read that delivers fewer than count sets
// the handle's end flag; a network read never waits and delivers what the
// ring holds.
[[nodiscard]] int64_t StreamRead(StreamHandle *stream, void *buffer, int64_t count) noexcept;

// 0 or -1; modes kStreamSeek*. A successful seek clears the end flag. A
// network stream cannot seek: 0, and nothing moves. A whole-file handle
// refuses to go below 0 or past its size (a current-relative move of 0 past
// the size excepted), and a seek from the end needs a negative offset.
[[nodiscard]] int32_t StreamSeek(StreamHandle *stream, int64_t offset, int32_t mode) noexcept;

// The position; -1 for the network.
[[nodiscard]] int64_t StreamTell(StreamHandle *stream) noexcept;

// Closes and frees; null does nothing.
void StreamClose(StreamHandle *stream) noexcept;

[[nodiscard]] StreamKind GetStreamKind(const StreamHandle *stream) noexcept;
[[nodiscard]] bool StreamAtEnd(const StreamHandle *stream) noexcept;
// The file size or announced body length; 0 unknown.
[[nodiscard]] uint64_t StreamContentLength(const StreamHandle *stream) noexcept;

// RAII holder for callers that own a handle for a scope.
struct StreamCloser {
    void operator()(StreamHandle *stream) const noexcept { StreamClose(stream); }
};
using StreamPtr = std::unique_ptr<StreamHandle, StreamCloser>;

// --- The network stream ----------------------------------------------------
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

// Single-value queries of the network stream's state (read without the lock).
[[nodiscard]] StreamContentKind GetStreamContentKind() noexcept;
[[nodiscard]] int32_t StreamUnderrunMark() noexcept;
[[nodiscard]] int32_t StreamLowWaterMark() noexcept;
[[nodiscard]] int32_t StreamPrebufferTarget() noexcept;
[[nodiscard]] int32_t StreamFillLevel() noexcept;
[[nodiscard]] uint16_t StreamBitrate() noexcept;
// Copies of the first line and body start of a failed answer ("" if none).
[[nodiscard]] std::string StreamErrorStatus();
[[nodiscard]] std::string StreamErrorBody();

// The current title from the stream's metadata, converted from UTF-8 into
// the user's character set ("" before the first one), and a count that
// grows with every new title.
[[nodiscard]] std::string StreamTitle();
[[nodiscard]] uint32_t StreamTitleSerial() noexcept;
// "http[s]://host:port" of the station answering, "" before.
[[nodiscard]] std::string StreamStationUrl();
// The answer head last received, with CR and LF as NUL.
[[nodiscard]] std::string StreamHeaders();

// Asks the streaming task and an open in progress to stop.
void SetStreamStop() noexcept;
void SetStreamTaskPriority(int32_t priority) noexcept;

// The play task's view of the buffer (its StreamBufferLevel): 0 stopped
// while opening, 1 stalled, 4 ready. Every file read and every successful
// open sets 4.
[[nodiscard]] int32_t GetStreamBufferLevel() noexcept;
void SetStreamBufferLevel(int32_t level) noexcept;

// Where StreamOpen of a URL reports its error code. The play task points it
// at its TrackInfo; null leaves errors unreported.
void SetStreamTrackInfo(TrackInfo *info) noexcept;

// Recording of the network stream: Recording is the user's switch (the
// record commands set it); RecordingActive is 1 while a file is open. The
// files go into the record path as "Stream-YYYY-MM-DD-hhmmss" with ".mp3",
// ".aac", ".ogg" or ".opus" by content.
extern std::atomic<uint16_t> Recording;
extern std::atomic<uint16_t> RecordingActive;
// The RecPath setting as the main program applies it.
void SetStreamRecordPath(std::string_view path);
[[nodiscard]] std::string StreamRecordPath();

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

// Fills tags from the answer head of the open stream: "icy-name" the
// artist, "icy-genre" the genre, "icy-url" the comment.
void ParseIcyHeaders(TrackTags &tags) noexcept;

// Stops the streaming task and releases the stream's resources: raises the
// stop request and waits for the task's end, showing "Stopping... %lu "
// from the third second on. The task is never killed; every wait of it
// checks the stop request, so it ends within its current slice.
void StopHttpStream() noexcept;
