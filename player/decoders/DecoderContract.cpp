#include "player/decoders/DecoderContract.h"

#include "player/decoders/AacSupport.h"
#include "player/decoders/FlacSupport.h"
#include "player/decoders/MidiSupport.h"
#include "player/decoders/ModSupport.h"
#include "player/decoders/MpegSupport.h"
#include "player/decoders/PluginSupport.h"
#include "player/decoders/OggSupport.h"
#include "player/decoders/SoundFileSupport.h"
#include "player/main/DebugAlloc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

thread_local DecoderTrail gTrail;
// Set while Unknown walks the open chain: a missing MPEG library is then
// no reason to tell the user.
thread_local bool gTryingAll = false;

void NoteTried(FormatIndex format) noexcept {
    if (gTrail.count < gTrail.tried.size())
        gTrail.tried[gTrail.count++] = format;
}

void PutBe16(TrackInfoWire &w, std::size_t at, uint16_t v) noexcept {
    w[at] = static_cast<uint8_t>(v >> 8);
    w[at + 1] = static_cast<uint8_t>(v);
}
void PutBe32(TrackInfoWire &w, std::size_t at, uint32_t v) noexcept {
    for (int i = 0; i < 4; ++i)
        w[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
uint16_t GetBe16(const TrackInfoWire &w, std::size_t at) noexcept {
    return static_cast<uint16_t>(w[at] << 8 | w[at + 1]);
}
uint32_t GetBe32(const TrackInfoWire &w, std::size_t at) noexcept {
    return uint32_t{w[at]} << 24 | uint32_t{w[at + 1]} << 16 | uint32_t{w[at + 2]} << 8 |
           uint32_t{w[at + 3]};
}

// Field layout of the wire record, checked at compile time: fields in
// ascending order, none overlapping, all inside the 88 bytes.
struct WireField {
    std::size_t offset, width;
};
namespace o = trackinfo_offsets;
constexpr WireField kWireFields[] = {
    {o::kMarker, 4},     {o::kSize, 4},       {o::kDataOffset, 4}, {o::kLength, 4},
    {o::kRate, 4},       {o::kLayer, 1},      {o::kVersion, 1},    {o::kCrc, 1},
    {o::kEmphasis, 1},   {o::kPrivate, 1},    {o::kCopyright, 1},  {o::kOriginal, 1},
    {o::kMode, 1},       {o::kBitrate, 2},    {o::kChannels, 2},   {o::kDisplayTitle, 4},
    {o::kTitle, 4},      {o::kArtist, 4},     {o::kAlbum, 4},      {o::kYear, 4},
    {o::kComment, 4},    {o::kGenre, 4},      {o::kPosition, 4},   {o::kEntry, 2},
    {o::kPlayState, 2},  {o::kLevel, 2},      {o::kPath, 4},       {o::kFrameBytes, 4},
    {o::kError, 1},      {o::kSeekable, 1},
};
constexpr bool WireLayoutSound() {
    std::size_t end = 0;
    for (const WireField &f : kWireFields) {
        if (f.offset < end || f.offset % f.width != 0)
            return false;
        end = f.offset + f.width;
    }
    return end <= kTrackInfoWireSize;
}
static_assert(WireLayoutSound());
static_assert(o::kPosition == 60 && o::kPath == 72 && o::kError == 82 && o::kSeekable == 84);

constexpr std::array<std::size_t, 8> kRefOffsets = {o::kDisplayTitle, o::kTitle, o::kArtist,
                                                    o::kAlbum,        o::kYear,  o::kComment,
                                                    o::kGenre,        o::kPath};

// Copies at most limit characters and terminates; backs off so that a UTF-8
// sequence is never split.
void CopyBounded(char *dst, std::size_t limit, std::string_view text) noexcept {
    std::size_t n = std::min(limit, text.size());
    if (n < text.size()) {
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    if (n != 0)
        std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
}

struct FieldRef {
    char *data;
    std::size_t limit;
};

FieldRef FieldOf(TrackTags &t, TagField field) noexcept {
    constexpr std::size_t kText = 127;
    switch (field) {
    case TagField::Artist: return {t.artist, kText};
    case TagField::Performer: return {t.performer, kText};
    case TagField::Composer: return {t.composer, kText};
    case TagField::Url: return {t.url, kText};
    case TagField::Title: return {t.title, kText};
    case TagField::Album: return {t.album, kText};
    case TagField::Year: return {t.year, 4};
    case TagField::Track: return {t.track, sizeof t.track - 1};
    case TagField::Disc: return {t.disc, sizeof t.disc - 1};
    case TagField::Comment: return {t.comment, 255};
    case TagField::Genre: return {t.genre, kText};
    case TagField::Decoder: return {t.decoder, sizeof t.decoder - 1};
    }
    return {t.artist, kText};
}

// The open chain for Unknown, in the order the play task walks it: MPEG
// first (most files), then containers that name themselves in their first
// bytes, then the plug-ins, then the formats whose loaders accept the most.
// ADTS is left out: raw AAC has no reliable signature and is only opened when
// detected.
constexpr FormatIndex kOpenChain[] = {
    FormatIndex::Mpeg,   FormatIndex::Mp4,    FormatIndex::SoundFile,
    FormatIndex::Flac,   FormatIndex::Vorbis, FormatIndex::Opus,
    FormatIndex::Plugin, FormatIndex::Midi,   FormatIndex::Module,
};

bool OpenOne(const DecoderSession &session, FormatIndex format, TrackInfo &info,
             const DecoderOpenArgs &args) noexcept {
    NoteTried(format);
    switch (format) {
    case FormatIndex::Mpeg:
        if (session.mpegEngine)
            return OpenMpegEngineFile(info, args.path, args.errorText, args.readBufferBytes);
        return OpenMpegMpegaFile(info, args.path, args.errorText, args.readBufferBytes, !gTryingAll);
    case FormatIndex::SoundFile:
        return OpenSndFile(info, args.path, args.readBufferBytes);
    case FormatIndex::Flac:
        return OpenFlac(info, args.path, args.readBufferBytes);
    case FormatIndex::Vorbis:
        return OpenVorbisFile(info, args.path, args.errorText);
    case FormatIndex::Opus:
        return OpenOpusFile(info, args.path, args.errorText);
    case FormatIndex::Mp4:
        return OpenMp4(info, args.path, args.readBufferBytes);
    case FormatIndex::Adts:
        return OpenAacFile(info, args.path, args.errorText, args.readBufferBytes);
    case FormatIndex::Module:
    case FormatIndex::Packed:
        return OpenModule(info, args.path, args.errorText);
    case FormatIndex::Midi:
        return OpenMidi(info, args.path, args.midiBufferBytes, args.errorText);
    case FormatIndex::Plugin:
        return OpenTNPlugFile(info, args.path);
    case FormatIndex::Rexx:
    case FormatIndex::Unknown:
    case FormatIndex::NotPlayable:
        return false;
    }
    return false;
}

uint32_t DecodeMpeg(const DecoderSession &session, TrackInfo &info,
                    const DecodeRequest &request) noexcept {
    MpegDecodeCall call;
    call.out = request.out;
    call.frames = request.frames;
    call.blocks = request.analysisBlocks;
    call.bufferIndex = request.bufferIndex;
    call.equaliserOn = request.equaliserOn;
    return session.mpegEngine ? DecodeMpegEngine(info, call) : DecodeMpegMpega(info, call);
}

bool InfoOne(FormatIndex format, const char *path, std::span<char> message, TrackTags &tags,
             bool wantTags) noexcept {
    NoteTried(format);
    switch (format) {
    case FormatIndex::Mpeg:
        return MpegInfo(path, message, tags, wantTags);
    case FormatIndex::SoundFile:
        return SndFileInfo(path, message, tags, wantTags);
    case FormatIndex::Flac:
        return FlacInfo(path, message, tags, wantTags);
    case FormatIndex::Vorbis:
        return VorbisInfo(path, message, tags, wantTags);
    case FormatIndex::Opus:
        return OpusInfo(path, message, tags, wantTags);
    case FormatIndex::Mp4:
        return Mp4Info(path, message, tags, wantTags);
    case FormatIndex::Module:
    case FormatIndex::Packed:
        return ModuleInfo(path, message, tags, wantTags);
    case FormatIndex::Midi:
        return MidiInfo(path, message, tags, wantTags);
    case FormatIndex::Plugin:
        return TNPlugInfo(path, message, tags, wantTags);
    case FormatIndex::Adts: // raw AAC has no info operation
    case FormatIndex::Rexx:
    case FormatIndex::Unknown:
    case FormatIndex::NotPlayable:
        return false;
    }
    return false;
}

} // namespace

bool SetTrackError(TrackInfo &info, TrackError code) noexcept {
    int8_t expected = 0;
    return info.error.compare_exchange_strong(expected, static_cast<int8_t>(code));
}

TrackError GetTrackError(const TrackInfo &info) noexcept {
    return static_cast<TrackError>(info.error.load());
}

void ClearTrackError(TrackInfo &info) noexcept { info.error = 0; }

void PackTrackInfo(const TrackInfo &info, const TrackInfoRefs &refs, TrackInfoWire &w) noexcept {
    w.fill(0);
    PutBe32(w, o::kMarker, info.marker);
    PutBe32(w, o::kSize, info.size);
    PutBe32(w, o::kDataOffset, info.dataOffset);
    PutBe32(w, o::kLength, info.length);
    PutBe32(w, o::kRate, info.rate);
    w[o::kLayer] = info.layer;
    w[o::kVersion] = info.version;
    w[o::kCrc] = info.crc;
    w[o::kEmphasis] = info.emphasis;
    w[o::kPrivate] = info.privateBit;
    w[o::kCopyright] = info.copyright;
    w[o::kOriginal] = info.original;
    w[o::kMode] = info.mode;
    PutBe16(w, o::kBitrate, info.bitrate);
    PutBe16(w, o::kChannels, info.channels);
    for (std::size_t i = 0; i < refs.size(); ++i)
        PutBe32(w, kRefOffsets[i], refs[i]);
    PutBe32(w, o::kPosition, info.position);
    PutBe16(w, o::kEntry, info.entry);
    PutBe16(w, o::kPlayState, info.playState);
    PutBe16(w, o::kLevel, info.level);
    PutBe32(w, o::kFrameBytes, info.frameBytes);
    w[o::kError] = static_cast<uint8_t>(info.error.load());
    w[o::kSeekable] = info.seekable;
}

void UnpackTrackInfo(const TrackInfoWire &w, TrackInfo &info, TrackInfoRefs &refs) noexcept {
    info.marker = GetBe32(w, o::kMarker);
    info.size = GetBe32(w, o::kSize);
    info.dataOffset = GetBe32(w, o::kDataOffset);
    info.length = GetBe32(w, o::kLength);
    info.rate = GetBe32(w, o::kRate);
    info.layer = w[o::kLayer];
    info.version = w[o::kVersion];
    info.crc = w[o::kCrc];
    info.emphasis = w[o::kEmphasis];
    info.privateBit = w[o::kPrivate];
    info.copyright = w[o::kCopyright];
    info.original = w[o::kOriginal];
    info.mode = w[o::kMode];
    info.bitrate = GetBe16(w, o::kBitrate);
    info.channels = GetBe16(w, o::kChannels);
    for (std::size_t i = 0; i < refs.size(); ++i)
        refs[i] = GetBe32(w, kRefOffsets[i]);
    info.displayTitle = info.title = info.artist = info.album = nullptr;
    info.year = info.comment = info.genre = info.path = nullptr;
    info.position = GetBe32(w, o::kPosition);
    info.entry = GetBe16(w, o::kEntry);
    info.playState = GetBe16(w, o::kPlayState);
    info.level = GetBe16(w, o::kLevel);
    info.frameBytes = GetBe32(w, o::kFrameBytes);
    info.error = static_cast<int8_t>(w[o::kError]);
    info.seekable = w[o::kSeekable];
}

void SetTagText(TrackTags &tags, TagField field, std::string_view text) noexcept {
    FieldRef f = FieldOf(tags, field);
    CopyBounded(f.data, f.limit, text);
}

std::string_view TagText(const TrackTags &tags, TagField field) noexcept {
    FieldRef f = FieldOf(const_cast<TrackTags &>(tags), field);
    return {f.data, strnlen(f.data, f.limit + 1)};
}

std::size_t TagTextLimit(TagField field) noexcept {
    TrackTags scratch{};
    return FieldOf(scratch, field).limit;
}

void SetTrackCover(TrackTags &tags, uint8_t *bytes, uint32_t size) noexcept {
    DebugFreeVec(tags.cover, "DecoderContract", __LINE__);
    tags.cover = bytes;
    tags.coverSize = bytes ? size : 0;
}

void ClearTrackTags(TrackTags &tags) noexcept {
    SetTrackCover(tags, nullptr, 0);
    std::memset(&tags, 0, sizeof tags);
}

void SetOpenErrorText(OpenErrorText &text, std::string_view message) noexcept {
    CopyBounded(text.data(), text.size() - 1, message);
}

bool DecoderOpenFile(DecoderSession &session, FormatIndex format, TrackInfo &info,
                     const DecoderOpenArgs &args) noexcept {
    gTrail = {};
    session.open = false;
    if (args.path == nullptr)
        return false;
    if (format == FormatIndex::Unknown) {
        gTryingAll = true;
        for (FormatIndex f : kOpenChain) {
            if (OpenOne(session, f, info, args)) {
                gTryingAll = false;
                session.format = f;
                session.open = true;
                return true;
            }
        }
        gTryingAll = false;
        session.format = FormatIndex::Unknown;
        return false;
    }
    if (!OpenOne(session, format, info, args))
        return false;
    session.format = format == FormatIndex::Packed ? FormatIndex::Module : format;
    session.open = true;
    return true;
}

bool DecoderOpenStream(DecoderSession &session, FormatIndex format, TrackInfo &info,
                       StreamHandle *stream) noexcept {
    (void)info;
    session.open = false;
    if (stream == nullptr)
        return false;
    bool opened = false;
    switch (format) {
    case FormatIndex::Mpeg:
        opened = session.mpegEngine ? OpenMpegEngineStream(info, stream) : OpenMpegMpegaStream(info, stream);
        break;
    case FormatIndex::Adts:
        opened = OpenAacStream(info, stream);
        break;
    case FormatIndex::Vorbis:
        opened = OpenVorbisStream(info, stream);
        break;
    case FormatIndex::Opus:
        opened = OpenOpusStream(info, stream);
        break;
    case FormatIndex::SoundFile:
    case FormatIndex::Flac:
    case FormatIndex::Mp4:
    case FormatIndex::Module:
    case FormatIndex::Midi:
    case FormatIndex::Plugin:
    case FormatIndex::Rexx:
    case FormatIndex::Unknown:
    case FormatIndex::Packed:
    case FormatIndex::NotPlayable:
        opened = false; // these read files only
        break;
    }
    if (opened) {
        session.format = format;
        session.open = true;
    }
    return opened;
}

uint32_t DecoderDecode(DecoderSession &session, TrackInfo &info,
                       const DecodeRequest &request) noexcept {
    if (!session.open || request.out == nullptr)
        return 0;
    switch (session.format) {
    case FormatIndex::Mpeg:
        return DecodeMpeg(session, info, request);
    case FormatIndex::SoundFile:
        return DecodeSndFile(info, request.out, request.frames);
    case FormatIndex::Flac:
        return DecodeFlac(info, request.out, request.frames);
    case FormatIndex::Vorbis:
        return DecodeVorbis(info, request.out, request.frames);
    case FormatIndex::Opus:
        return DecodeOpus(info, request.out, request.frames);
    case FormatIndex::Mp4:
        return DecodeMp4(info, request.out, request.frames);
    case FormatIndex::Adts:
        return DecodeAac(info, request.out, request.frames);
    case FormatIndex::Module:
    case FormatIndex::Packed:
        return DecodeModule(info, request.out, request.frames);
    case FormatIndex::Midi:
        return DecodeMidi(info, request.out, request.frames);
    case FormatIndex::Plugin:
        return DecodeTNPlug(info, request.out, request.frames);
    case FormatIndex::Rexx:
    case FormatIndex::Unknown:
    case FormatIndex::NotPlayable:
        return 0;
    }
    return 0;
}

bool DecoderReportsEndByFlag(FormatIndex format) noexcept {
    switch (format) {
    case FormatIndex::Mpeg:
    case FormatIndex::SoundFile:
        return true;
    case FormatIndex::Flac:
    case FormatIndex::Vorbis:
    case FormatIndex::Opus:
    case FormatIndex::Mp4:
    case FormatIndex::Adts:
    case FormatIndex::Module:
    case FormatIndex::Midi:
    case FormatIndex::Plugin:
    case FormatIndex::Rexx:
    case FormatIndex::Unknown:
    case FormatIndex::Packed:
    case FormatIndex::NotPlayable:
        return false;
    }
    return false;
}

bool DecoderAtEnd(const DecoderSession &session) noexcept {
    if (!session.open)
        return true;
    switch (session.format) {
    case FormatIndex::Mpeg:
        return MpegAtEnd();
    case FormatIndex::SoundFile:
        return SndFileAtEnd();
    case FormatIndex::Flac:
    case FormatIndex::Vorbis:
    case FormatIndex::Opus:
    case FormatIndex::Mp4:
    case FormatIndex::Adts:
    case FormatIndex::Module:
    case FormatIndex::Midi:
    case FormatIndex::Plugin:
    case FormatIndex::Rexx:
    case FormatIndex::Unknown:
    case FormatIndex::Packed:
    case FormatIndex::NotPlayable:
        return false; // these end by a short count
    }
    return false;
}

bool DecoderFormatChanged(DecoderSession &session) noexcept {
    if (!session.open)
        return false;
    switch (session.format) {
    case FormatIndex::Vorbis:
        return VorbisFormatChanged();
    case FormatIndex::Adts:
        return AacFormatChanged();
    case FormatIndex::Mpeg:
    case FormatIndex::SoundFile:
    case FormatIndex::Flac:
    case FormatIndex::Opus: // always 48 kHz stereo
    case FormatIndex::Mp4:
    case FormatIndex::Module:
    case FormatIndex::Midi:
    case FormatIndex::Plugin:
    case FormatIndex::Rexx:
    case FormatIndex::Unknown:
    case FormatIndex::Packed:
    case FormatIndex::NotPlayable:
        return false;
    }
    return false;
}

void DecoderSeek(DecoderSession &session, TrackInfo &info, uint32_t seconds) noexcept {
    if (!session.open)
        return;
    switch (session.format) {
    case FormatIndex::Mpeg:
        if (session.mpegEngine)
            SeekMpegEngine(info, seconds);
        else
            SeekMpegMpega(seconds);
        break;
    case FormatIndex::SoundFile:
        SeekSndFile(info, seconds);
        break;
    case FormatIndex::Flac:
        SeekFlac(info, seconds);
        break;
    case FormatIndex::Vorbis:
        SeekVorbis(seconds);
        break;
    case FormatIndex::Opus:
        SeekOpus(seconds);
        break;
    case FormatIndex::Mp4:
        SeekMp4(info, seconds);
        break;
    case FormatIndex::Adts:
        SeekAac(info, seconds);
        break;
    case FormatIndex::Module:
    case FormatIndex::Packed:
        SeekModule(seconds);
        break;
    case FormatIndex::Midi:
        SeekMidi(seconds);
        break;
    case FormatIndex::Plugin:
        SeekTNPlug(info, seconds);
        break;
    case FormatIndex::Rexx:
    case FormatIndex::Unknown:
    case FormatIndex::NotPlayable:
        break;
    }
}

void DecoderClose(DecoderSession &session) noexcept {
    if (!session.open)
        return;
    session.open = false;
    switch (session.format) {
    case FormatIndex::Mpeg:
        if (session.mpegEngine)
            CloseMpegEngine();
        else
            CloseMpegMpega();
        break;
    case FormatIndex::SoundFile:
        CloseSndFile();
        break;
    case FormatIndex::Flac:
        CloseFlac();
        break;
    case FormatIndex::Vorbis:
        CloseVorbis();
        break;
    case FormatIndex::Opus:
        CloseOpus();
        break;
    case FormatIndex::Mp4:
        CloseMp4();
        break;
    case FormatIndex::Adts:
        CloseAac();
        break;
    case FormatIndex::Module:
    case FormatIndex::Packed:
        CloseModule();
        break;
    case FormatIndex::Midi:
        CloseMidi();
        break;
    case FormatIndex::Plugin:
        CloseTNPlug();
        break;
    case FormatIndex::Rexx:
    case FormatIndex::Unknown:
    case FormatIndex::NotPlayable:
        break;
    }
}

bool DecoderReadTags(const DecoderSession &session, const char *path, TrackTags &tags) noexcept {
    if (!session.open || path == nullptr)
        return false;
    switch (session.format) {
    case FormatIndex::Mpeg:
        return session.mpegEngine ? ReadMpegEngineTags(tags) : ReadMpegTags(path, tags);
    case FormatIndex::SoundFile:
        return ReadSndFileTags(path, tags);
    case FormatIndex::Flac:
        return ReadFlacTags(path, tags);
    case FormatIndex::Vorbis:
        return ReadVorbisTags(path, tags);
    case FormatIndex::Opus:
        return ReadOpusTags(path, tags);
    case FormatIndex::Mp4:
        return ReadMp4FileTags(path, tags);
    case FormatIndex::Module:
    case FormatIndex::Packed:
        return ReadModuleTags(tags);
    case FormatIndex::Midi:
        return ReadMidiTags(path, tags);
    case FormatIndex::Plugin:
        return ReadTNPlugTags(path, tags);
    case FormatIndex::Adts: // raw AAC carries no tags
    case FormatIndex::Rexx:
    case FormatIndex::Unknown:
    case FormatIndex::NotPlayable:
        return false;
    }
    return false;
}

bool DecoderInfo(FormatIndex format, const char *path, std::span<char> message, TrackTags &tags,
                 bool wantTags) noexcept {
    gTrail = {};
    if (path == nullptr)
        return false;
    if (format != FormatIndex::Unknown)
        return InfoOne(format, path, message, tags, wantTags);
    for (FormatIndex f : kOpenChain) {
        if (InfoOne(f, path, message, tags, wantTags))
            return true;
    }
    return false;
}

std::string_view DecoderName(FormatIndex format, bool mpegEngine) noexcept {
    switch (format) {
    case FormatIndex::Mpeg: return mpegEngine ? "tarn" : "mpega";
    case FormatIndex::SoundFile: return "sndfile";
    case FormatIndex::Flac: return "libFLAC";
    case FormatIndex::Vorbis: return "Vorbis";
    case FormatIndex::Opus: return "Opus";
    case FormatIndex::Mp4:
    case FormatIndex::Adts: return "FAAD2";
    case FormatIndex::Module:
    case FormatIndex::Packed: return "ModPlug";
    case FormatIndex::Midi: return "TiMidity";
    case FormatIndex::Plugin: // the plug-in's tag reader names it
    case FormatIndex::Rexx:
    case FormatIndex::Unknown:
    case FormatIndex::NotPlayable: return "";
    }
    return "";
}

const DecoderTrail &LastDecoderTrail() noexcept { return gTrail; }
