// The one read interface the decoders use. A StreamHandle reads a local file
// through stdio, through asyncio, from a copy of the whole file in memory, a
// caller-supplied source (test streams, in-memory bodies), or the network
// stream that the streaming task fills. Decoders see bytes only through it.
//
// A handle is used by one task at a time. Its end flag and content length are
// its own, so the scanner's handles never disturb the play task's. The
// network kind lives in the playback layer and registers its operations
// here (RegisterNetworkStreams); until it does, a URL does not open.
#pragma once

#include "player/core/TrackRecords.h"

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

// The play task's view of the buffer (its StreamBufferLevel): 0 stopped
// while opening, 1 stalled, 4 ready. A successful network open sets 4, and
// so does the play task when it opens a local entry; reads never change it.
[[nodiscard]] int32_t GetStreamBufferLevel() noexcept;
void SetStreamBufferLevel(int32_t level) noexcept;

// The network kind's side of a handle. open starts the stream and waits
// until it is prebuffered or has failed, and reports its content length and
// generation; read never waits and delivers what the stream holds for the
// handle of that generation; close stops the stream when the handle's
// generation is the current one.
struct NetworkStreamOps {
    bool (*open)(const char *url, int32_t followPlaylists, uint64_t &contentLength,
                 uint32_t &generation) noexcept;
    int64_t (*read)(uint32_t generation, uint8_t *buffer, int64_t count, uint64_t &delivered,
                    bool &atEnd) noexcept;
    void (*close)(uint32_t generation) noexcept;
    int32_t (*fillLevel)() noexcept;
    uint16_t (*bitrate)() noexcept;
    void (*parseIcyHeaders)(TrackTags &tags) noexcept;
};
// ops must outlive every handle; null unregisters.
void RegisterNetworkStreams(const NetworkStreamOps *ops) noexcept;

// Queries of the open network stream for the decoders: the bytes buffered,
// the bitrate its answer announced (0 none), and its tags from the answer
// head ("icy-name" the artist, "icy-genre" the genre, "icy-url" the
// comment). Without a network kind: 0, 0 and nothing.
[[nodiscard]] int32_t StreamFillLevel() noexcept;
[[nodiscard]] uint16_t StreamBitrate() noexcept;
void ParseIcyHeaders(TrackTags &tags) noexcept;
