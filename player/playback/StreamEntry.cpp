#include "player/playback/StreamEntry.h"

#include "player/core/Helpers.h"
#include "player/core/Semaphores.h"
#include "player/playback/HttpHead.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayListFiles.h"
#include "player/playback/PlayTask.h"
#include "player/playback/NetworkStream.h"
#include "player/playback/OggStationHeaders.h"

#include <algorithm>
#include <string>

namespace {

// A station's playlist is small; anything larger is not one.
constexpr std::size_t kBodyLimit = 65536;

// Reads what the stream has: the body is in the ring once the open returned.
std::string ReadBody(StreamHandle *stream) noexcept
{
    std::string body;
    char buffer[4096];
    int idle = 0;
    while (body.size() < kBodyLimit && !StreamAtEnd(stream) && idle < 3) {
        const int64_t n = StreamRead(stream, buffer, static_cast<int64_t>(std::min(sizeof buffer, kBodyLimit - body.size())));
        if (n > 0) {
            body.append(buffer, static_cast<std::size_t>(n));
            idle = 0;
        } else {
            ++idle;
        }
    }
    return body;
}

void LoadPlaylistBody(StreamHandle *stream, StreamContentKind kind) noexcept
{
    std::string body = ReadBody(stream);
    StreamClose(stream);
    std::unique_ptr<Playlist> parsed = NewEntryList();
    if (!parsed)
        return;
    (void)ParsePlaylistBody(*parsed, kind, nullptr, body);
    // A station's list names stations: a local name or a script in it is
    // never taken into the player's list.
    std::erase_if(parsed->entries, [](const EntryPtr &entry) {
        return entry->streamKind == 0 || !IsSafeStreamUrl(entry->path);
    });
    const std::size_t count = CountEntries(*parsed);
    if (count == 0)
        return;
    {
        ObtainPlaylistLock();
        if (Playlist *list = Playback.List.load()) {
            FreeAllEntries(*list);
            for (EntryPtr &entry : parsed->entries)
                (void)AppendEntry(*list, std::move(entry));
            Playback.EntryCount = static_cast<uint32_t>(count);
            Playback.CurrentIndex = 0;
        }
        ReleasePlaylistLock();
    }
    (void)SetTrackError(PlayTrackInfo, TrackError::PlaylistReplaced);
}

FormatIndex FormatOfKind(StreamContentKind kind) noexcept
{
    switch (kind) {
    case StreamContentKind::Mpeg: return FormatIndex::Mpeg;
    case StreamContentKind::Aac: return FormatIndex::Adts;
    case StreamContentKind::Vorbis: return FormatIndex::Vorbis;
    case StreamContentKind::Opus: return FormatIndex::Opus;
    case StreamContentKind::None:
    case StreamContentKind::Unknown:
    case StreamContentKind::Pls:
    case StreamContentKind::M3u:
    case StreamContentKind::Xspf:
        break;
    }
    return FormatIndex::NotPlayable;
}

} // namespace

void OpenStreamEntry(uint32_t index) noexcept
{
    PlayTaskState &s = PlayTaskRecord;
    SetStreamTrackInfo(&PlayTrackInfo);
    StreamHandle *stream = StreamOpen(s.EntryPath, &s.ErrorText, kStreamModeRead, 1, 0);
    if (stream == nullptr)
        return;
    const StreamContentKind kind = GetStreamContentKind();
    PlayGlobals.StreamKind = static_cast<uint32_t>(kind);
    if (IsPlaylistKind(kind)) {
        LoadPlaylistBody(stream, kind);
        return;
    }
    const FormatIndex format = FormatOfKind(kind);
    if (format == FormatIndex::Vorbis || format == FormatIndex::Opus) {
        stream = ReadOggStationHeaders(stream);
        if (stream == nullptr)
            return;
    }
    // Opened into a record of this task, as a file is: the decoder reads
    // the network meanwhile, and the other tasks read the shared record.
    TrackInfo opened;
    {
        TrackRecordHold hold;
        CopyTrackInfo(opened, PlayTrackInfo);
    }
    const bool isOpen = format != FormatIndex::NotPlayable && DecoderOpenStream(s.Decoder, format, opened, stream);
    {
        TrackRecordHold hold;
        // The stream layer marks its failures on the shared record.
        const int8_t error = PlayTrackInfo.error.load();
        CopyTrackInfo(PlayTrackInfo, opened);
        if (error != 0)
            PlayTrackInfo.error = error;
    }
    if (!isOpen) {
        StreamClose(stream);
        if (format != FormatIndex::Mpeg && format != FormatIndex::Adts)
            (void)SetTrackError(PlayTrackInfo, TrackError::Unsupported);
        return;
    }
    // The station's tags into a record of this task, taken over under the
    // lock as a file's are.
    TrackTags tags{};
    ParseIcyHeaders(tags);
    // An Ogg station's comments name the link playing, over what the
    // answer head said; they are read again as it plays.
    (void)DecoderUpdateStreamTags(s.Decoder, tags);
    s.StreamTagCount = 0;
    SetTagText(tags, TagField::Decoder, DecoderName(s.Decoder.format, s.Decoder.mpegEngine));
    {
        TrackRecordHold hold;
        ClearTrackTags(PlayTrackTags);
        PlayTrackTags = tags;
    }
    PlayGlobals.EntryOpen = 1;
    Playback.SeekableWord = 0;
    PlayGlobals.TagState = kTagsFound;
    PlayTrackInfo.marker = kTrackInfoMarker;
    PlayTrackInfo.entry = static_cast<uint16_t>(index);
}
