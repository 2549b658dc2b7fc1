#include "player/decoders/DecoderHelpers.h"

#include "player/playback/StreamSupport.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

bool IsUrlName(const char *name) noexcept
{
    // FIXME(2): IsURL from the shared helpers once they land.
    return name && (strncasecmp(name, "http://", 7) == 0 || strncasecmp(name, "https://", 8) == 0);
}

void SetTagUtf8(TrackTags &tags, TagField field, std::string_view text, std::size_t capacity) noexcept
{
    // FIXME(2): ConvertTagCharset from UTF-8 to the local set once it lands.
    SetTagText(tags, field, text.substr(0, capacity));
}

void StoreCover(TrackTags &tags, std::span<const std::uint8_t> bytes) noexcept
{
    if (bytes.empty())
        return;
    // FIXME(2): DebugAllocVec once the guarded allocator lands (the
    // contract frees covers with free until then).
    auto *copy = static_cast<std::uint8_t *>(std::malloc(bytes.size()));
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
