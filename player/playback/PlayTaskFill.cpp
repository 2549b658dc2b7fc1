// Opening entries and filling the play buffers, with the change to the next
// local entry inside the same buffer when rate and channels agree.
#include "player/playback/PlayTask.h"

#include "platform/dos/Dos.h"
#include "player/decoders/AacSupport.h"
#include "player/decoders/FormatDetect.h"
#include "player/decoders/ModSupport.h"
#include "player/decoders/PluginSupport.h"
#include "player/decoders/RexxEntry.h"
#include "player/decoders/SpectrumAnalysis.h"
#include "player/core/DebugAlloc.h"
#include "player/core/Helpers.h"
#include "player/core/Semaphores.h"
#include "player/playback/Equalizer.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayTaskServices.h"
#include "player/playback/StreamEntry.h"
#include "player/playback/NetworkStream.h"
#include "player/playback/StreamPacing.h"
#include "player/playback/OggStationHeaders.h"
#include "player/core/CatalogIds.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

OpenFormatTexts PlayFormatTexts;

namespace {

template <std::size_t N>
void SetText(char (&out)[N], std::string_view text) noexcept
{
    std::snprintf(out, N, "%.*s", static_cast<int>(text.size()), text.data());
}

PlaylistEntry *EntryAt(uint32_t index) noexcept
{
    Playlist *list = Playback.List;
    if (list == nullptr || index == 0)
        return nullptr;
    return FindEntry(*list, index - 1);
}

// A path the play task may open by itself: present, not a URL, not a script.
bool IsLocalEntry(const PlaylistEntry *entry) noexcept
{
    return entry != nullptr && !entry->path.empty() && entry->streamKind == 0 && !IsRexxName(entry->path.c_str());
}

uint32_t ReadBufferBytes() noexcept
{
    const int32_t index = PlayConfig.LoadBuf;
    return index >= 0 && index < static_cast<int32_t>(kReadBufferKb.size()) ? kReadBufferKb[index] * 1024
                                                                           : kReadBufferKb[0] * 1024;
}

bool OpenLocalFile(FormatIndex format, TrackInfo &info) noexcept
{
    PlayTaskState &s = PlayTaskRecord;
    DecoderOpenArgs args;
    args.path = s.EntryPath;
    args.errorText = &s.ErrorText;
    args.readBufferBytes = ReadBufferBytes();
    args.midiBufferBytes = Playback.PlayBufFactor * kPlayBufferUnitBytes;
    if (DecoderOpenFile(s.Decoder, format, info, args))
        return true;
    // MPEG data that fails is not offered to the others; any other format
    // goes through the whole chain.
    switch (format) {
    case FormatIndex::Mpeg:
    case FormatIndex::Unknown:
    case FormatIndex::Rexx:
    case FormatIndex::NotPlayable:
        return false;
    case FormatIndex::SoundFile:
    case FormatIndex::Flac:
    case FormatIndex::Vorbis:
    case FormatIndex::Opus:
    case FormatIndex::Mp4:
    case FormatIndex::Adts:
    case FormatIndex::Module:
    case FormatIndex::Midi:
    case FormatIndex::Plugin:
    case FormatIndex::Packed:
        break;
    }
    return DecoderOpenFile(s.Decoder, FormatIndex::Unknown, info, args);
}

void WriteDump(int k) noexcept
{
    PlayTaskState &s = PlayTaskRecord;
    const size_t samples = size_t{s.Frames[k]} * s.Channels[k];
    if (s.DumpFile == nullptr || samples == 0)
        return;
    // The dump is raw big-endian PCM.
    std::vector<int16_t> out(s.Buffers[k].begin(), s.Buffers[k].begin() + samples);
    if constexpr (std::endian::native == std::endian::little) {
        for (int16_t &v : out)
            {
            const auto u = static_cast<uint16_t>(v);
            v = static_cast<int16_t>(static_cast<uint16_t>((u << 8) | (u >> 8)));
        }
    }
    (void)std::fwrite(out.data(), 1, samples * 2, s.DumpFile);
}

// The engine equalises MPEG in its own domain; everything else here. A
// track that changed rate or channels without an output start (a change
// inside the task, a chained stream) gets its filters anew.
void EqualizeFill(int16_t *frames, uint32_t count, uint16_t channels, uint32_t rate) noexcept
{
    const PlayTaskState &s = PlayTaskRecord;
    if (!s.EngineStarted || (PlayConfig.Flags & ConfigFlags::EqOn) == 0)
        return;
    if (s.Decoder.format == FormatIndex::Mpeg && s.Decoder.mpegEngine)
        return;
    if (Equalizer.rate != rate || Equalizer.channels != static_cast<int32_t>(channels))
        SetupEqualizer(channels, rate);
    EqualizePCM(frames, count);
}

// Tags without a picture take "cover.jpg" from the entry's drawer, read
// whole. A missing or unreadable file leaves the track without a cover, as
// does anything but a plain file within kMaxCoverFileBytes: the drawer is
// outside input, and the play task must not wait on a pipe or read a
// device's endless bytes.
void ReadCoverFile(TrackTags &tags) noexcept
{
    PlayTaskState &s = PlayTaskRecord;
    char coverPath[1154] = {};
    const std::string_view drawer = dos::PathPart(s.EntryPath);
    std::memcpy(coverPath, s.EntryPath, std::min(drawer.size(), sizeof coverPath - 1));
    if (!dos::AddPart(coverPath, "cover.jpg", sizeof coverPath))
        return;
    uint64_t size = 0;
    const dos::FileHandle file = dos::OpenInputFile(coverPath, kMaxCoverFileBytes, &size);
    if (!file || size == 0)
        return;
    auto *bytes = static_cast<uint8_t *>(
        DebugAllocVec(static_cast<uint32_t>(size), exec::MEMF_SHARED, "PlayTask", __LINE__));
    if (bytes == nullptr)
        return;
    if (dos::Read(file, bytes, static_cast<size_t>(size)) != static_cast<int64_t>(size)) {
        DebugFreeVec(bytes, "PlayTask", __LINE__);
        return;
    }
    SetTrackCover(tags, bytes, static_cast<uint32_t>(size));
}

void UpdateTrackLength() noexcept
{
    PlayTaskState &s = PlayTaskRecord;
    const uint32_t lengthMs = PlayTrackInfo.length;
    if (lengthMs == 0 || lengthMs / 1000 == s.LastLengthShown)
        return;
    const uint32_t seconds = lengthMs / 1000;
    {
        PlaylistHold hold;
        if (PlaylistEntry *entry = EntryAt(Playback.CurrentIndex))
            SetEntryTime(*entry, seconds);
    }
    s.LastLengthShown = seconds;
}

// A playing station's buffer level for this fill, from its ring's fill and
// marks (PaceStreamLevel); the level and the decode phase are published
// here.
StreamDecode PaceStream() noexcept
{
    StreamPaceInput in;
    in.taskEnded = NetworkStreamTaskEnded();
    in.fill = StreamFillLevel();
    in.marks = StreamMarks{StreamUnderrunMark(), StreamLowWaterMark(), StreamPrebufferTarget()};
    in.level = GetStreamBufferLevel();
    const StreamPaceStep step = PaceStreamLevel(in);
    if (step.decode == StreamDecode::RunOut)
        return step.decode;
    if (step.level != in.level)
        SetStreamBufferLevel(step.level);
    PlayGlobals.DecodePhase = step.decode == StreamDecode::Decode ? 1 : 0;
    return step.decode;
}

// Every 40 decodes of an Ogg station its comments are read again, so that
// the next link of a chained stream shows its own title.
constexpr uint32_t kStreamTagDecodes = 40;

void RereadStreamTags() noexcept
{
    PlayTaskState &s = PlayTaskRecord;
    if (++s.StreamTagCount <= kStreamTagDecodes)
        return;
    s.StreamTagCount = 0;
    // Into a copy: the comments are read with no lock held.
    TrackTags tags{};
    {
        TrackRecordHold hold;
        tags = PlayTrackTags;
        tags.cover = nullptr;
        tags.coverSize = 0;
    }
    if (!DecoderUpdateStreamTags(s.Decoder, tags))
        return;
    {
        TrackRecordHold hold;
        uint8_t *cover = PlayTrackTags.cover;
        const uint32_t coverSize = PlayTrackTags.coverSize;
        PlayTrackTags = tags;
        PlayTrackTags.cover = cover;
        PlayTrackTags.coverSize = coverSize;
    }
    StreamTagsChanged();
}

// A station that goes on in another codec, or in a link whose header
// packets could not be read, has nothing more its decoder can play: it
// ends, and says why on its entry and, once closed, in the texts.
void NoteCodecChange() noexcept
{
    {
        TrackRecordHold hold;
        (void)SetTrackError(PlayTrackInfo, TrackError::Unsupported);
    }
    PlaylistHold hold;
    SetEntryError(EntryAt(Playback.CurrentIndex), CatalogText(kMsgUnsupportedStream, "Unsupported stream format!"));
}

} // namespace

void MakeFormatTexts(FormatIndex format, const TrackInfo &info, bool stream, OpenFormatTexts &texts) noexcept
{
    switch (format) {
    case FormatIndex::Mpeg: {
        static constexpr const char *kVersions[5] = {"2.5", "---", "2.0", "1.0", "AAC"};
        static constexpr const char *kLayers[4] = {"", " I", " II", "III"};
        if (info.version < 5)
            std::snprintf(texts.FormatText, sizeof texts.FormatText, "MPEG %s Layer %hhu",
                          kVersions[info.version], info.layer);
        if (info.layer >= 1 && info.layer <= 3)
            std::snprintf(texts.LayerText, sizeof texts.LayerText, "Layer%s", kLayers[info.layer]);
        break;
    }
    case FormatIndex::SoundFile:
        SetText(texts.FormatText, "PCM");
        SetText(texts.LayerText, "PCM");
        break;
    case FormatIndex::Flac:
        SetText(texts.FormatText, "FLAC");
        SetText(texts.LayerText, "FLAC");
        break;
    case FormatIndex::Vorbis:
    case FormatIndex::Opus:
        SetText(texts.FormatText, "Ogg");
        SetText(texts.LayerText, stream ? "OGG" : "Ogg");
        break;
    case FormatIndex::Mp4:
    case FormatIndex::Adts:
        // The decoder's own line ("AAC", "AAC+SBR"), not the last file's.
        SetText(texts.FormatText, AacFormatText());
        SetText(texts.LayerText, format == FormatIndex::Mp4 ? "ADIF" : "ADTS");
        break;
    case FormatIndex::Module:
    case FormatIndex::Packed:
        SetText(texts.FormatText, ModuleTypeName(kFormatTextSize - 1));
        SetText(texts.LayerText, ModuleTypeName(kLayerTextSize - 1));
        break;
    case FormatIndex::Midi:
        SetText(texts.FormatText, "MIDI");
        SetText(texts.LayerText, "MIDI");
        break;
    case FormatIndex::Plugin:
        SetText(texts.FormatText, TNPlugName());
        SetText(texts.LayerText, TNPlugName());
        break;
    case FormatIndex::Rexx:
    case FormatIndex::Unknown:
    case FormatIndex::NotPlayable:
        break;
    }
}

namespace {

// Copies the entry's path into the task's record under PlaylistHold; the
// entry found there, or null.
PlaylistEntry *TakeEntryPath(uint32_t index) noexcept
{
    PlayTaskState &s = PlayTaskRecord;
    PlaylistHold hold;
    std::memset(s.EntryPath, 0, sizeof s.EntryPath);
    s.EntryIsStream = false;
    s.ErrorText.fill(0);
    PlaylistEntry *found = EntryAt(index);
    if (found != nullptr && !found->path.empty()) {
        std::snprintf(s.EntryPath, sizeof s.EntryPath, "%s", found->path.c_str());
        s.EntryIsStream = found->streamKind != 0;
    }
    return found;
}

// A stream (Unknown: the stream layer finds out), a script, a format found
// in the file, or NotPlayable. Sets StreamKind.
FormatIndex ClassifyEntry() noexcept
{
    const PlayTaskState &s = PlayTaskRecord;
    if (s.EntryIsStream) {
        PlayGlobals.StreamKind = 1;
        return FormatIndex::Unknown;
    }
    PlayGlobals.StreamKind = 0;
    // A pipe or device is not offered to any decoder: each would wait on it
    // for good.
    if (s.EntryPath[0] != 0 && IsPlainFile(s.EntryPath))
        return DetectFileFormat(1, s.EntryPath);
    return FormatIndex::NotPlayable;
}

// The entry does not open: the list goes on while the script runs. A script
// already running keeps its reply signal in the wait mask.
void OpenRexxEntry() noexcept
{
    PlayTaskState &s = PlayTaskRecord;
    if (const uint32_t mask = StartRexxEntry(s.EntryPath); mask != 0)
        s.RexxReplySignal = mask;
}

void ClearTrackRecord() noexcept
{
    {
        TrackRecordHold hold;
        ClearTrackTags(PlayTrackTags);
        PlayTrackInfo.length = 0;
    }
    Upcalls().clearDisplayTitle();
    PlayGlobals.TagState = kTagsNone;
    PlayGlobals.EntryOpen = 0;
}

void OpenNetworkEntry(uint32_t index) noexcept
{
    OpenStreamEntry(index);
    if (PlayGlobals.EntryOpen) {
        TrackRecordHold hold;
        MakeFormatTexts(PlayTaskRecord.Decoder.format, PlayTrackInfo, true, PlayFormatTexts);
    }
}

// What opening a local file found, in this task's records until published.
struct OpenedFile {
    bool tried = false;
    bool open = false;
    TrackInfo info;
    TrackTags tags{};
};

// Opens the file and reads its tags with no lock held but for the copy of
// the track record, so no reader of the track waits on the disk.
void OpenFileEntry(FormatIndex format, uint32_t index, OpenedFile &opened) noexcept
{
    PlayTaskState &s = PlayTaskRecord;
    opened.tried = true;
    {
        TrackRecordHold hold;
        CopyTrackInfo(opened.info, PlayTrackInfo);
    }
    opened.open = OpenLocalFile(format, opened.info);
    if (!opened.open)
        return;
    s.Decoder.parseTags = PlayConfig.LoadTagInfo != 0;
    if (DecoderReadTags(s.Decoder, s.EntryPath, opened.tags))
        PlayGlobals.TagState = kTagsFound;
    if (opened.tags.cover == nullptr)
        ReadCoverFile(opened.tags);
    // A plug-in's tag reader names it by its file; no module name replaces
    // that.
    if (const std::string_view name = DecoderName(s.Decoder.format, s.Decoder.mpegEngine); !name.empty())
        SetTagText(opened.tags, TagField::Decoder, name);
    opened.info.marker = kTrackInfoMarker;
    opened.info.entry = static_cast<uint16_t>(index);
}

// The shared track records take what the open found, under InfoLock.
void PublishOpenedFile(OpenedFile &opened) noexcept
{
    const PlayTaskState &s = PlayTaskRecord;
    TrackRecordHold hold;
    if (opened.tried)
        CopyTrackInfo(PlayTrackInfo, opened.info);
    if (!opened.open) {
        SetText(PlayFormatTexts.FormatText, CatalogText(kMsgNoFormat, "none"));
        return;
    }
    ClearTrackTags(PlayTrackTags);
    PlayTrackTags = opened.tags; // takes the cover over
    opened.tags.cover = nullptr;
    PlayGlobals.EntryOpen = 1;
    Playback.SeekableWord = s.Decoder.format == FormatIndex::Mpeg ? 1 : PlayTrackInfo.seekable;
    PlayGlobals.OpenFormat = s.Decoder.format;
    MakeFormatTexts(s.Decoder.format, PlayTrackInfo, false, PlayFormatTexts);
}

void OpenTrackEntry(FormatIndex format, uint32_t index) noexcept
{
    const PlayTaskState &s = PlayTaskRecord;
    ClearTrackRecord();
    if (PlayGlobals.StreamKind != 0) {
        OpenNetworkEntry(index);
        return;
    }
    // A local entry has no ring to wait for; a station's stall or an
    // aborted open before it says nothing about this one.
    SetStreamBufferLevel(4);
    OpenedFile opened;
    if (format != FormatIndex::NotPlayable && s.EntryPath[0] != 0 && dos::Lock(s.EntryPath, dos::SHARED_LOCK))
        OpenFileEntry(format, index, opened);
    PublishOpenedFile(opened);
}

// The entry's error text follows the open, when the list still holds it.
void NoteEntryError(uint32_t index, PlaylistEntry *found) noexcept
{
    const PlayTaskState &s = PlayTaskRecord;
    if (found == nullptr)
        return;
    PlaylistHold hold;
    // The list may have been replaced meanwhile: touch the entry only when it
    // is still the one at that place.
    if (EntryAt(index) != found)
        return;
    if (s.ErrorText[0] != 0)
        SetEntryError(found, s.ErrorText.data());
    else
        ClearEntryError(found);
}

} // namespace

void OpenCurrentEntry(bool keepPlayState) noexcept
{
    PlayTaskState &s = PlayTaskRecord;
    const uint32_t index = Playback.CurrentIndex;
    if (index == 0)
        return;
    Upcalls().savePlaylistPosition(static_cast<int32_t>(index));
    PlaylistEntry *found = TakeEntryPath(index);
    if (Playback.StreamMode == 0)
        Playback.SeekableWord = 1;
    const FormatIndex format = ClassifyEntry();
    PlayGlobals.OpenFormat = format == FormatIndex::Rexx ? FormatIndex::Rexx : FormatIndex::NotPlayable;
    if (format == FormatIndex::Rexx)
        OpenRexxEntry();
    else
        OpenTrackEntry(format, index);
    if (PlayGlobals.EntryOpen) {
        PlayGlobals.PlayPositionMs = 0;
        PlayGlobals.TrackAtEnd = 0;
        s.LastLengthShown = 0;
    } else if (!keepPlayState && s.OutputRunning == 0) {
        Playback.PlayState = kPlayStopped;
    }
    NoteEntryError(index, found);
}

void OpenEntryOrFollowing(bool localOnly, std::chrono::milliseconds walkLimit) noexcept
{
    auto start = std::chrono::steady_clock::now();
    // Output goes on through a change inside the task: a stopped state left
    // by an entry passed over would show STOP while the next one plays, and
    // a stop from the main process would then find nothing to stop.
    OpenCurrentEntry(localOnly);
    // The open of a local entry sets the buffer level again: a stop asked
    // for during the walk shows in OpenAborted.
    while (PlayGlobals.EntryOpen == 0 && Playback.CurrentIndex < Playback.EntryCount &&
           GetStreamBufferLevel() != 0 && (localOnly || PlayGlobals.OpenAborted == 0)) {
        // A station's connection has limits of its own: only the walk past
        // files counts.
        if (PlayGlobals.StreamKind != 0)
            start = std::chrono::steady_clock::now();
        else if (walkLimit.count() > 0 && std::chrono::steady_clock::now() - start >= walkLimit)
            break;
        if (localOnly) {
            // A stream or a script waits for the main process, which can
            // show its progress and let the user abort it.
            PlaylistHold hold;
            if (!IsLocalEntry(EntryAt(Playback.CurrentIndex + 1)))
                break;
        }
        ++Playback.CurrentIndex;
        OpenCurrentEntry(localOnly);
    }
    exec::Signal(Playback.MainTask.load(), Playback.OpenDoneSignal.load());
}

void CloseDecoder() noexcept
{
    DecoderClose(PlayTaskRecord.Decoder);
}

void SeekDecoder(uint32_t seconds) noexcept
{
    PlayTaskState &s = PlayTaskRecord;
    if (!PlayGlobals.EntryOpen || !s.Decoder.open)
        return;
    // Seeks read the file: into a copy, published afterwards.
    TrackInfo working;
    {
        TrackRecordHold hold;
        CopyTrackInfo(working, PlayTrackInfo);
    }
    DecoderSeek(s.Decoder, working, seconds);
    {
        TrackRecordHold hold;
        PublishTrackFormat(PlayTrackInfo, working);
    }
    s.NoRefill = 0;
    PlayGlobals.TrackAtEnd = 0;
}

void FillBuffer(int k) noexcept
{
    PlayTaskState &s = PlayTaskRecord;
    const uint16_t channels = PlayTrackInfo.channels == 0 ? 1 : PlayTrackInfo.channels > 2 ? 2 : PlayTrackInfo.channels;
    s.Channels[k] = channels;
    const uint32_t rate = PlayTrackInfo.rate;
    s.Rate[k] = rate <= 1 ? 44100 : rate;
    const uint32_t factor = Playback.PlayBufFactor;
    const uint32_t divisor = Playback.BlockDivisor == 2 ? 2 : 1;
    const uint32_t held = s.Frames[k];
    const uint32_t limit = (2304 / divisor) * factor;
    // The buffer holds twice a fill, so a second track fits after the first.
    const uint32_t capacity = static_cast<uint32_t>(s.Buffers[k].size() / channels);
    uint32_t wanted = limit > held ? limit - held : 0;
    if (held + wanted > capacity)
        wanted = capacity > held ? capacity - held : 0;
    uint32_t delivered = 0;
    // A station is paced by its ring while its streaming task runs; once
    // the task has ended, what the ring still holds is played out.
    const bool station = PlayGlobals.StreamKind.load() != 0;
    const StreamDecode pace =
        station && PlayGlobals.EntryOpen && s.Decoder.open ? PaceStream() : StreamDecode::Decode;
    if (pace == StreamDecode::Wait) {
        // Silent buffers until the ring has refilled.
    } else if (PlayGlobals.EntryOpen && s.Decoder.open && wanted > 0) {
        DecodeRequest request;
        request.out = s.Buffers[k].data() + size_t{held} * channels;
        request.frames = wanted;
        request.analysisBlocks = factor;
        request.bufferIndex = static_cast<uint32_t>(k);
        request.equaliserOn = (PlayConfig.Flags & ConfigFlags::EqOn) != 0;
        // Decoders change the record's format fields as they go, and a
        // stream's decode brings its titles: it works on a copy, which is
        // published in one short hold, so no reader of the track waits on
        // the decode and nothing under the lock waits for another.
        TrackInfo working;
        {
            TrackRecordHold hold;
            CopyTrackInfo(working, PlayTrackInfo);
        }
        delivered = DecoderDecode(s.Decoder, working, request);
        {
            TrackRecordHold hold;
            PublishTrackFormat(PlayTrackInfo, working);
        }
        if (delivered > wanted)
            delivered = wanted;
        // A short read at a change of rate or channels is not the end: the
        // buffer stops there and the next one takes the new format.
        const bool changed = DecoderFormatChanged(s.Decoder);
        bool atEnd = false;
        if (station) {
            // A station's ring that runs dry is a stall, whatever the
            // decoder made of its short read: it ends when its announced
            // length has been read, or when its streaming task has ended
            // (the source went away, the reconnect failed) and the decoder
            // has nothing more.
            atEnd = NetworkStreamAtEnd() || (pace == StreamDecode::RunOut && !changed && delivered < wanted);
            if (NetworkStreamCodecChanged() || OggStationLinkFailed()) {
                atEnd = true;
                NoteCodecChange();
            }
            if (s.Decoder.format == FormatIndex::Vorbis || s.Decoder.format == FormatIndex::Opus)
                RereadStreamTags();
        } else {
            atEnd = DecoderReportsEndByFlag(s.Decoder.format) ? DecoderAtEnd(s.Decoder)
                                                              : !changed && delivered < wanted;
        }
        if (atEnd)
            PlayGlobals.TrackAtEnd = 1;
        if (delivered > 0)
            EqualizeFill(request.out, delivered, channels, s.Rate[k]);
    }
    s.Frames[k] = held + delivered;
    // Both MPEG paths analyse what they decode themselves; nothing is
    // analysed that nothing can show.
    if (delivered > 0 && s.Decoder.format != FormatIndex::Mpeg && BeginFillAnalysis()) {
        AnalysisJob job;
        job.bufferIndex = static_cast<uint32_t>(k);
        job.pcm = s.Buffers[k].data();
        job.blocks = (channels == 2 ? 4 : 2) / divisor;
        job.factor = factor;
        job.channels = static_cast<uint8_t>(channels);
        AnalyseBuffer(job);
    }
    if (PlayGlobals.DecodePhase == 1)
        PlayGlobals.DecodePhase = 2;
    UpdateTrackLength();
}

void FillBufferWithTrackChange(int k) noexcept
{
    PlayTaskState &s = PlayTaskRecord;
    s.EndFlag[k] = kBufferInTrack;
    s.Frames[k] = 0;
    s.NoRefill = 0;
    FillBuffer(k);
    if (PlayGlobals.TrackAtEnd) {
        const int32_t flags = PlayConfig.Flags;
        const bool shuffle = (flags & ConfigFlags::Shuffle) != 0;
        uint32_t next = 0;
        bool goOn = false;
        {
            PlaylistHold hold;
            const uint32_t current = Playback.CurrentIndex;
            const bool qualifies = !shuffle && PlayGlobals.StreamKind == 0 && IsLocalEntry(EntryAt(current));
            Playlist *list = Playback.List;
            if (list != nullptr)
                next = ChooseNextEntry(*list, current, shuffle, (flags & ConfigFlags::Repeat) != 0,
                                       (flags & ConfigFlags::RepeatTrack) != 0);
            goOn = qualifies && next != 0 && IsLocalEntry(EntryAt(next));
        }
        if (!goOn) {
            s.EndFlag[k] = kBufferEndsOutput;
            s.NoRefill = 1;
        } else if (next == Playback.CurrentIndex) {
            // PlayState stays as the main process set it: a stopped state
            // seen there for a moment would start the output again over the
            // buffers in flight, and a play state written back afterwards
            // could undo its stop.
            SeekDecoder(0);
            if (PlayGlobals.EntryOpen) {
                FillBuffer(k);
                s.EndFlag[k] = kBufferStartsNextTrack;
            } else {
                s.EndFlag[k] = kBufferEndsOutput;
                s.NoRefill = 1;
            }
        } else {
            const uint32_t oldRate = PlayTrackInfo.rate;
            const uint16_t oldChannels = PlayTrackInfo.channels;
            CloseCurrentEntry();
            {
                PlaylistHold hold;
                if (Playlist *list = Playback.List)
                    MarkCurrentEntry(*list, next);
            }
            Playback.CurrentIndex = next;
            OpenEntryOrFollowing(true);
            if (PlayGlobals.EntryOpen) {
                if (PlayTrackInfo.rate == oldRate && PlayTrackInfo.channels == oldChannels)
                    FillBuffer(k);
                s.EndFlag[k] = kBufferStartsNextTrack;
            } else {
                s.EndFlag[k] = kBufferEndsOutput;
                s.NoRefill = 1;
            }
        }
    }
    WriteDump(k);
}
