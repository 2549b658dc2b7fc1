/*
 * Gives callers one read, seek, tell and close interface over network streams, stdio files,
 * asyncio files, data held in memory and caller-supplied sources. An open function picks the kind
 * and stores it in the handle; later calls switch on that kind and use the matching fields.
 * Network calls go through a registered table of functions, with neutral results when there is
 * none. A handle belongs to its opener until StreamClose releases both it and what lies behind it.
 */
#include "player/core/StreamSupport.h"

#include "platform/asyncio/Asyncio.h"
#include "platform/dos/Dos.h"
#include "platform/exec/ExecLists.h"
#include "player/core/AsyncIoSupport.h"
#include "player/core/DebugAlloc.h"
#include "player/core/Helpers.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>

namespace {

constexpr const char *kUnit = "StreamSupport";

// The copy of a whole file, a guarded block.
struct WholeFile {
    uint8_t *buffer = nullptr;
    uint64_t size = 0;
    uint64_t position = 0;
};

// ops is a copy, so the caller's table need not outlive the open; object is a plain pointer and
// must stay valid until the close.
struct Source {
    StreamSourceOps ops;
    void *object;
};

} // namespace

std::atomic<uint32_t> gBufferLevel{4};
std::atomic<const NetworkStreamOps *> gNetworkOps{nullptr};

// kind decides which of these fields are in use; the others keep their empty defaults.
struct StreamHandle {
    StreamKind kind = StreamKind::Stdio;
    bool atEnd = false;
    uint64_t contentLength = 0;
    FILE *file = nullptr;
    // file's stdio buffer: without one of its own, stdio ignores the size
    // asked for and reads a page at a time. Freed after the close.
    std::unique_ptr<char[]> fileBuffer;
    asyncio::AsyncFile *async = nullptr;
    WholeFile whole;
    Source source{};
    uint64_t delivered = 0; // network: bytes handed out since the open
    uint32_t generation = 0; // network: which open made it
};

namespace {

// Gives 0 for a missing file and for pipes, devices and directories alike, which steers StreamOpen
// past whole-file mode.
uint64_t FileSize(const std::string &path) noexcept {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return static_cast<uint64_t>(st.st_size);
}

StreamHandle *NewHandle(StreamKind kind) noexcept {
    auto *h = new (std::nothrow) StreamHandle;
    if (h)
        h->kind = kind;
    return h;
}

// Whole-file mode: one read into memory. Null (nothing held) when the file
// is empty, cannot be opened or read, or memory is short; the caller then
// falls back to buffered reads.
StreamHandle *OpenWholeFile(const std::string &path, uint64_t size) noexcept {
    // Guarded blocks are sized in 32 bits; bigger files are read buffered.
    if (size == 0 || size >= 0xFFFFFFF0u)
        return nullptr;
    auto *buffer = static_cast<uint8_t *>(
        DebugAllocVec(static_cast<uint32_t>(size), exec::MEMF_SHARED, kUnit, __LINE__));
    if (!buffer)
        return nullptr;
    FILE *f = std::fopen(path.c_str(), "rb");
    // got stays 0 when the open fails, so the one test below covers a failed open, a failed read
    // and an empty file.
    size_t got = 0;
    if (f) {
        got = std::fread(buffer, 1, size, f);
        std::fclose(f);
    }
    StreamHandle *h = got > 0 ? NewHandle(StreamKind::WholeFile) : nullptr;
    if (!h) {
        DebugFreeVec(buffer, kUnit, __LINE__);
        return nullptr;
    }
    h->whole.buffer = buffer;
    // A file that shrank while read is served as far as it was read.
    h->whole.size = got;
    // This is the size measured before the read, so it can exceed whole.size.
    h->contentLength = size;
    return h;
}

// Moves w.position and returns 0, or returns -1 and leaves it where it was.
int32_t SeekWhole(WholeFile &w, int64_t offset, int32_t mode) noexcept {
    const auto size = static_cast<int64_t>(w.size);
    switch (mode) {
    case kStreamSeekStart:
        if (offset < 0)
            return -1;
        // The position may stand at or past the end; reads then deliver 0.
        w.position = static_cast<uint64_t>(offset);
        return 0;
    case kStreamSeekEnd:
        // Only backwards from the end: an offset of 0 or more fails, as the
        // callers rely on.
        if (offset >= 0 || size + offset < 0)
            return -1;
        // With size 100, an offset of -10 gives position 90 and -100 gives 0, while -101 has
        // failed above.
        w.position = static_cast<uint64_t>(size + offset);
        return 0;
    case kStreamSeekCurrent: {
        const auto pos = static_cast<int64_t>(w.position);
        if (offset < -pos)
            return -1;
        // Beyond the size only a move of 0 is allowed.
        if (offset != 0 && pos + offset > size)
            return -1;
        // With size 100 and position 40, -40 gives 0 and 60 gives 100, while -41 and 61 fail. From
        // 120, reached by a seek from the start, -20 gives 100 but -10 fails, as 110 is still past
        // the size.
        w.position = static_cast<uint64_t>(pos + offset);
        return 0;
    }
    default:
        return -1;
    }
}

} // namespace

// Tries a URL first, then whole-file memory, then asyncio or stdio. A bufferSize of 0 asks for
// whole-file mode when reading; mode and bufferSize play no part for a URL, followPlaylists none
// for a file. On null nothing stays open.
StreamHandle *StreamOpen(const char *name, OpenErrorText *errorText, int32_t mode,
                         int32_t followPlaylists, uint32_t bufferSize) noexcept {
    (void)errorText;
    if (name == nullptr)
        return nullptr;
    if (IsURL(name)) {
        // Loaded once, so that the open and the close that undoes it go to the same table.
        const NetworkStreamOps *net = gNetworkOps.load();
        uint64_t length = 0;
        uint32_t generation = 0;
        if (net == nullptr || !net->open(name, followPlaylists, length, generation))
            return nullptr;
        StreamHandle *h = NewHandle(StreamKind::Network);
        if (!h) {
            net->close(generation);
            return nullptr;
        }
        h->contentLength = length;
        h->generation = generation;
        return h;
    }
    const bool write = mode == kStreamModeWrite;
    const std::string path = dos::ResolvePath(name);
    if (path.empty())
        return nullptr;
    const uint64_t size = write ? 0 : FileSize(path);
    if (!write && bufferSize == 0) {
        if (StreamHandle *h = OpenWholeFile(path, size))
            return h;
        bufferSize = kStreamFallbackBuffer;
    }
    // The setting counts at the open alone: the handle's kind keeps later calls on the same path
    // even if UseAsyncIO changes.
    if (UseAsyncIO.load() != 0) {
        // The range of 1024 bytes to 16 MiB also fits int32_t; a write with bufferSize 0 gets
        // 1024.
        const int32_t asyncBuffer =
            static_cast<int32_t>(std::clamp<uint32_t>(bufferSize, 1024, 1u << 24));
        asyncio::AsyncFile *a = asyncio::OpenAsync(
            path.c_str(), write ? asyncio::MODE_WRITE : asyncio::MODE_READ, asyncBuffer);
        if (!a)
            return nullptr;
        StreamHandle *h = NewHandle(StreamKind::AsyncIo);
        if (!h) {
            (void)asyncio::CloseAsync(a);
            return nullptr;
        }
        h->async = a;
        h->contentLength = size;
        return h;
    }
    FILE *f = std::fopen(path.c_str(), write ? "wb" : "rb");
    if (!f)
        return nullptr;
    StreamHandle *h = NewHandle(StreamKind::Stdio);
    if (!h) {
        std::fclose(f);
        return nullptr;
    }
    if (!write) {
        // Held between 4096 bytes and 1 MiB, so 1000 becomes 4096. setvbuf must come before the
        // first read on f; if the block cannot be had, stdio's own buffer serves.
        const uint32_t bytes = std::clamp<uint32_t>(bufferSize, 4096, 1u << 20);
        h->fileBuffer.reset(new (std::nothrow) char[bytes]);
        if (h->fileBuffer)
            std::setvbuf(f, h->fileBuffer.get(), _IOFBF, bytes);
    }
    h->file = f;
    h->contentLength = size;
    return h;
}

// Copies bytes, so the caller may drop them at once. The handle is of the WholeFile kind and
// shares its read, seek and close code with files read whole.
StreamHandle *StreamOpenMemory(std::span<const uint8_t> bytes) noexcept {
    if (bytes.size() >= 0xFFFFFFF0u)
        return nullptr;
    auto *buffer = static_cast<uint8_t *>(DebugAllocVec(static_cast<uint32_t>(bytes.size()),
                                                        exec::MEMF_SHARED, kUnit, __LINE__));
    if (!buffer)
        return nullptr;
    // An empty span may hold a null pointer, which memcpy must not be given even for 0 bytes.
    if (!bytes.empty())
        std::memcpy(buffer, bytes.data(), bytes.size());
    StreamHandle *h = NewHandle(StreamKind::WholeFile);
    if (!h) {
        DebugFreeVec(buffer, kUnit, __LINE__);
        return nullptr;
    }
    h->whole.buffer = buffer;
    h->whole.size = bytes.size();
    h->contentLength = bytes.size();
    return h;
}

// read is required; seek, tell and close may be null. When this returns null the object stays with
// the caller; after success StreamClose passes it to ops.close.
StreamHandle *StreamOpenSource(const StreamSourceOps &ops, void *object,
                               uint64_t contentLength) noexcept {
    if (ops.read == nullptr)
        return nullptr;
    StreamHandle *h = NewHandle(StreamKind::Source);
    if (!h)
        return nullptr;
    h->source = {ops, object};
    h->contentLength = contentLength;
    return h;
}

// Returns the bytes delivered. In the local kinds a short read sets atEnd: a 10-byte file read by
// 4 gives 4, 4 and 2 and is then at its end, while one read of exactly 10 leaves atEnd false until
// the next read delivers 0.
int64_t StreamRead(StreamHandle *h, void *buffer, int64_t count) noexcept {
    if (h == nullptr || buffer == nullptr || count <= 0)
        return 0;
    switch (h->kind) {
    case StreamKind::Network:
        if (const NetworkStreamOps *net = gNetworkOps.load())
            return net->read(h->generation, static_cast<uint8_t *>(buffer), count, h->delivered,
                             h->atEnd);
        h->atEnd = true;
        return 0;
    case StreamKind::Stdio: {
        size_t got = std::fread(buffer, 1, static_cast<size_t>(count), h->file);
        if (static_cast<int64_t>(got) != count)
            h->atEnd = true;
        return static_cast<int64_t>(got);
    }
    case StreamKind::AsyncIo: {
        // asyncio counts in 32 bits; a larger request is served in part.
        const auto want = static_cast<int32_t>(std::min<int64_t>(count, 0x40000000));
        const int32_t got = asyncio::ReadAsync(h->async, buffer, want);
        if (got != count)
            h->atEnd = true;
        // A failure arrives as a negative number; callers see 0 bytes, with atEnd set above.
        return got < 0 ? 0 : got;
    }
    case StreamKind::WholeFile: {
        WholeFile &w = h->whole;
        // A seek may have put position past size; the test keeps the unsigned subtraction from
        // wrapping.
        uint64_t left = w.position < w.size ? w.size - w.position : 0;
        uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), left);
        if (static_cast<uint64_t>(count) > left)
            h->atEnd = true;
        if (n > 0)
            std::memcpy(buffer, w.buffer + w.position, n);
        w.position += n;
        return static_cast<int64_t>(n);
    }
    case StreamKind::Source: {
        int64_t got = h->source.ops.read(h->source.object, buffer, count);
        if (got < 0)
            got = 0;
        // Caps what a source reports, so that callers do not take bytes beyond count as filled.
        got = std::min(got, count);
        if (got != count)
            h->atEnd = true;
        return got;
    }
    }
    return 0;
}

int32_t StreamSeek(StreamHandle *h, int64_t offset, int32_t mode) noexcept {
    if (h == nullptr)
        return -1;
    int32_t result = -1;
    switch (h->kind) {
    case StreamKind::Network:
        return 0; // a live stream cannot move
    case StreamKind::Stdio: {
        int whence = mode == kStreamSeekStart ? SEEK_SET
                     : mode == kStreamSeekCurrent ? SEEK_CUR
                     : mode == kStreamSeekEnd     ? SEEK_END
                                                  : -1;
        if (whence < 0)
            return 0;
        result = fseeko(h->file, static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
        break;
    }
    case StreamKind::AsyncIo: {
        // These two modes go through unchanged, so their values must equal asyncio's own; other
        // modes count from the start.
        const int32_t asyncMode = mode == kStreamSeekCurrent || mode == kStreamSeekEnd
                                      ? mode
                                      : asyncio::MODE_START;
        // SeekAsync takes a 32-bit offset; without this test the cast would turn 4294967306 into
        // 10.
        if (offset < INT32_MIN || offset > INT32_MAX)
            return -1;
        // SeekAsync returns a position, so success can be a nonzero number and -1 alone means
        // failure.
        result = asyncio::SeekAsync(h->async, static_cast<int32_t>(offset), asyncMode) == -1 ? -1 : 0;
        break;
    }
    case StreamKind::WholeFile:
        result = SeekWhole(h->whole, offset, mode);
        break;
    case StreamKind::Source:
        if (h->source.ops.seek == nullptr)
            return -1;
        result = h->source.ops.seek(h->source.object, offset, mode) == 0 ? 0 : -1;
        break;
    }
    // After a move there may be data again, so atEnd is dropped; a failed seek leaves it as it
    // was.
    if (result == 0)
        h->atEnd = false;
    return result;
}

int64_t StreamTell(StreamHandle *h) noexcept {
    if (h == nullptr)
        return -1;
    switch (h->kind) {
    case StreamKind::Network:
        return -1;
    case StreamKind::Stdio:
        return static_cast<int64_t>(ftello(h->file));
    case StreamKind::AsyncIo:
        // A move by 0 changes nothing, and its result is the current position.
        return asyncio::SeekAsync(h->async, 0, asyncio::MODE_CURRENT);
    case StreamKind::WholeFile:
        return static_cast<int64_t>(h->whole.position);
    case StreamKind::Source:
        return h->source.ops.tell ? h->source.ops.tell(h->source.object) : -1;
    }
    return -1;
}

// Releases what the kind holds first and the handle last: fileBuffer goes with the handle and must
// outlive fclose.
void StreamClose(StreamHandle *h) noexcept {
    if (h == nullptr)
        return;
    switch (h->kind) {
    case StreamKind::Network:
        if (const NetworkStreamOps *net = gNetworkOps.load())
            net->close(h->generation);
        break;
    case StreamKind::Stdio:
        if (h->file)
            std::fclose(h->file);
        break;
    case StreamKind::AsyncIo:
        (void)asyncio::CloseAsync(h->async);
        break;
    case StreamKind::WholeFile:
        DebugFreeVec(h->whole.buffer, kUnit, __LINE__);
        break;
    case StreamKind::Source:
        if (h->source.ops.close)
            h->source.ops.close(h->source.object);
        break;
    }
    delete h;
}

// Null gives Stdio, so the result does not tell whether a stream is open.
StreamKind GetStreamKind(const StreamHandle *h) noexcept {
    return h ? h->kind : StreamKind::Stdio;
}

// A null handle counts as ended, so a loop that reads until the end stops.
bool StreamAtEnd(const StreamHandle *h) noexcept { return h == nullptr || h->atEnd; }

uint64_t StreamContentLength(const StreamHandle *h) noexcept { return h ? h->contentLength : 0; }

// The playing entry's alone: the scan task and the main process read files
// through here too, and a read of theirs must not end a station's refill.
// An aborted open lowers it to 0, which decides whether command 4 goes on
// to the following entries.
int32_t GetStreamBufferLevel() noexcept { return static_cast<int32_t>(gBufferLevel.load()); }
void SetStreamBufferLevel(int32_t level) noexcept { gBufferLevel = static_cast<uint32_t>(level); }

// Null takes the network away: URLs then fail to open, and network handles still open read 0
// bytes. The table is kept by pointer and must outlive its use.
void RegisterNetworkStreams(const NetworkStreamOps *ops) noexcept { gNetworkOps = ops; }

int32_t StreamFillLevel() noexcept
{
    const NetworkStreamOps *net = gNetworkOps.load();
    return net ? net->fillLevel() : 0;
}

uint16_t StreamBitrate() noexcept
{
    const NetworkStreamOps *net = gNetworkOps.load();
    return net ? net->bitrate() : 0;
}

// Leaves tags untouched when no network table is registered.
void ParseIcyHeaders(TrackTags &tags) noexcept
{
    if (const NetworkStreamOps *net = gNetworkOps.load())
        net->parseIcyHeaders(tags);
}
