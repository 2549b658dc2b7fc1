/*
 * Plumbing the decoders have in common: opening a local file as a stream, reading past short
 * reads, and putting text and cover bytes into a TrackTags. A stream changes owner only on
 * success, so one that the module's open refuses is closed here. The cover is a fresh copy handed
 * to SetTrackCover, which leaves the caller free to release its own bytes.
 */
#include "player/decoders/DecoderHelpers.h"

#include "platform/exec/ExecLists.h"
#include "player/core/DebugAlloc.h"
#include "player/core/Helpers.h"
#include "player/core/StreamSupport.h"

#include <algorithm>

#include <cstdlib>
#include <cstring>
#include <strings.h>

bool OpenLocalFileWith(TrackInfo &info, const char *path, OpenErrorText *message, std::uint32_t bufferBytes,
                       bool (*open)(TrackInfo &, StreamHandle *) noexcept) noexcept
{
    if (!path || IsURL(path))
        return false;
    StreamHandle *stream = StreamOpen(path, message, kStreamModeRead, 1, bufferBytes);
    if (!stream)
        return false;
    if (!open(info, stream)) {
        StreamClose(stream);
        return false;
    }
    return true;
}

void SetTagUtf8(TrackTags &tags, TagField field, std::string_view text, std::size_t capacity) noexcept
{
    char local[260] = {};
    // The last byte of local is kept for the terminator, so a capacity of 300 still converts to
    // 259 bytes at most.
    const std::size_t room = std::min(capacity, sizeof local - 1);
    (void)ConvertTagCharset("UTF-8", text.data(), text.size(), local, room);
    local[room] = '\0';
    SetTagText(tags, field, local);
}

void StoreCover(TrackTags &tags, std::span<const std::uint8_t> bytes) noexcept
{
    // An empty span leaves the present cover alone; the upper bound keeps the size within the 32
    // bits it is cast to.
    if (bytes.empty() || bytes.size() > UINT32_MAX - 64)
        return;
    auto *copy = static_cast<std::uint8_t *>(
        DebugAllocVec(std::uint32_t(bytes.size()), exec::MEMF_SHARED, "DecoderHelpers", __LINE__));
    if (copy)
        std::memcpy(copy, bytes.data(), bytes.size());
    SetTrackCover(tags, copy, copy ? std::uint32_t(bytes.size()) : 0);
}

std::int64_t ReadFully(StreamHandle *stream, void *buffer, std::int64_t count) noexcept
{
    std::int64_t done = 0;
    while (done < count) {
        std::int64_t got = StreamRead(stream, static_cast<char *>(buffer) + done, count - done);
        if (got <= 0)
            break;
        done += got;
    }
    return done;
}
