// ScanPlaylistEntry: the length and tags of one entry, read from its file.
// The scan task and the main process both run it, so the tag record is the
// caller's own and PlaylistLock is held only to pick the entry and to store
// the result, never while the file is read.
#include "player/main/commands/StartFiles.h"
#include "player/main/commands/ListCommands.h"

#include "platform/dos/Dos.h"
#include "platform/exec/ExecTasks.h"
#include "player/core/Helpers.h"
#include "player/core/Semaphores.h"
#include "player/decoders/DecoderContract.h"
#include "player/decoders/FormatDetect.h"
#include "player/main/state/BufferGuards.h"
#include "player/main/tasks/ScanTask.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayTask.h"

#include <array>
#include <cstring>
#include <strings.h>

namespace {

// The order in which a file of no known format is tried.
constexpr FormatIndex kUnknownOrder[] = {
    FormatIndex::Mpeg,   FormatIndex::SoundFile, FormatIndex::Flac,   FormatIndex::Mp4,    FormatIndex::Vorbis,
    FormatIndex::Opus,   FormatIndex::Midi,      FormatIndex::Module, FormatIndex::Plugin,
};

// The tag record of one read, cleared before it and after it (its cover
// freed). The scan task reads into the scanner's record, whose guard the
// end of the run checks; any other caller into one of its own, as two
// scanners must not share a record.
struct ScanTags {
    ScanTags() noexcept : tags(OnScanTask() ? MainBuffers.ScanTags.tags : own) { ClearTrackTags(tags); }
    ~ScanTags() { ClearTrackTags(tags); }
    ScanTags(const ScanTags &) = delete;
    ScanTags &operator=(const ScanTags &) = delete;
    static bool OnScanTask() noexcept
    {
        const exec::Task *scanTask = ScanTaskRecord.helper.task.load();
        return scanTask != nullptr && exec::FindTask(nullptr) == scanTask;
    }

    TrackTags own{}; // first: tags may name it
    TrackTags &tags;
};

// The format's information operation; false when it read nothing.
bool ReadInfo(FormatIndex format, const char *path, TrackTags &tags, bool wantTags) noexcept
{
    std::array<char, kOpenErrorTextSize> message{};
    switch (format) {
    case FormatIndex::Mpeg:
    case FormatIndex::SoundFile:
    case FormatIndex::Flac:
    case FormatIndex::Mp4:
    case FormatIndex::Vorbis:
    case FormatIndex::Opus:
    case FormatIndex::Midi:
    case FormatIndex::Module:
    case FormatIndex::Plugin:
        if (DecoderInfo(format, path, message, tags, wantTags))
            return true;
        break;
    case FormatIndex::Adts: // raw AAC and script entries tell nothing
    case FormatIndex::Rexx:
        return false;
    case FormatIndex::Unknown:
        for (FormatIndex f : kUnknownOrder) {
            ClearTrackTags(tags);
            if (DecoderInfo(f, path, message, tags, wantTags))
                return true;
        }
        return false;
    case FormatIndex::Packed:
    case FormatIndex::NotPlayable:
        ClearTrackTags(tags);
        return DecoderInfo(FormatIndex::Module, path, message, tags, wantTags);
    }
    return false;
}

} // namespace

void ScanPlaylistEntry(int32_t index, int method) noexcept
{
    if (method == 0)
        method = ScanMethodInForce();
    Playlist *list = Playback.List.load();
    if (list == nullptr || index < 0)
        return;
    PlaylistEntry *picked = nullptr;
    std::string path;
    {
        PlaylistHold hold;
        PlaylistEntry *entry = FindEntry(*list, std::size_t(index));
        if (entry == nullptr || entry->scanned != 0)
            return;
        // Marked first: no second scanner reads the same entry.
        entry->scanned = 1;
        TouchPlaylistTotals();
        if (entry->streamKind != 0)
            return;
        path = entry->path;
        picked = entry;
    }
    const bool wantTags = method > 2;
    if (!IsPlainFile(path.c_str()) || IsPlaylistFile(path))
        return;
    ScanTags scan;
    const FormatIndex format = DetectFileFormat(kDetectForScan, path.c_str());
    const bool found = ReadInfo(format, path.c_str(), scan.tags, wantTags);

    PlaylistHold hold;
    // An entry freed meanwhile may have left its address to a new one: the
    // path tells them apart.
    // Looked for at its old place first: a walk of the list per entry
    // would make a long list's scan quadratic.
    const bool inList = FindEntry(*list, std::size_t(index)) == picked || IsEntryInList(*list, picked);
    if (!inList || picked->path != path)
        return;
    if (scan.tags.length != 0)
        SetEntryInfo(*picked, nullptr, nullptr, scan.tags.length);
    if (found && wantTags)
        SetEntryArtistTitle(*picked, scan.tags.artist, scan.tags.title);
}
