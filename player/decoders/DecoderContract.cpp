/*
 * Routes open, decode, seek, tag, info and close calls to the decoder library behind a
 * FormatIndex, so a caller deals with one DecoderSession. A successful open records the format and
 * sets the open flag; decode, seek and close then pick their branch from these two, and do nothing
 * while the flag is clear. Unknown makes a file open or an info call walk kOpenChain until one
 * decoder accepts. session.mpegEngine chooses between two MPEG libraries and must keep its value
 * from open to close, or a later call reaches the library that was not opened.
 */
#include "player/decoders/DecoderContract.h"

#include "player/decoders/AacSupport.h"
#include "player/decoders/FlacSupport.h"
#include "player/decoders/MidiSupport.h"
#include "player/decoders/ModSupport.h"
#include "player/decoders/MpegSupport.h"
#include "player/decoders/PluginSupport.h"
#include "player/decoders/OggSupport.h"
#include "player/decoders/SoundFileSupport.h"
#include "player/core/DebugAlloc.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

// One trail per thread, so an info scan on one task does not overwrite what an open on another
// recorded. Read it on the thread that made the call. DecoderOpenFile and DecoderInfo clear it on
// entry; DecoderOpenStream leaves it as it was.
thread_local DecoderTrail LastDecoderTrail;

namespace {

// Set while Unknown walks the open chain: a missing MPEG library is then
// no reason to tell the user.
thread_local bool gTryingAll = false;

// Appends in the order of the attempts. Once the array is full further formats are dropped, so the
// first ones are kept and count never passes the array's size.
void NoteTried(FormatIndex format) noexcept {
    if (LastDecoderTrail.count < LastDecoderTrail.tried.size())
        LastDecoderTrail.tried[LastDecoderTrail.count++] = format;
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

// Makes one attempt with one decoder and leaves the session alone; DecoderOpenFile records the
// outcome. The switch has no default, so a compiler that checks enum switches can point here when
// a format is added.
bool OpenOne(const DecoderSession &session, FormatIndex format, TrackInfo &info,
             const DecoderOpenArgs &args) noexcept {
    // Noted before the attempt, so the trail also holds formats that refused the file. If Mpeg and
    // Mp4 refuse and SoundFile accepts, it ends with three entries, the last being the one that
    // opened.
    NoteTried(format);
    switch (format) {
    case FormatIndex::Mpeg:
        if (session.mpegEngine)
            return OpenMpegEngineFile(info, args.path, args.errorText, args.readBufferBytes);
        // The last argument is true for a direct MPEG open and false during the chain walk. The
        // engine's open takes no such flag.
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
    // Both formats share one loader, which is why DecoderOpenFile can store Packed as Module
    // afterwards.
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

// Repacks the request because the MPEG decoders are the ones that also take the analysis blocks,
// the buffer index and the equaliser switch; the other formats get just the output pointer and the
// frame count.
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

// The counterpart of OpenOne for reading information without a session. MPEG therefore has a
// single info function here, whichever library would play the file.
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

// Needs a session whose earlier track was closed: the open flag is cleared here without closing
// anything, and DecoderClose returns at once when it is clear. A null path fails with an empty
// trail and a closed session.
bool DecoderOpenFile(DecoderSession &session, FormatIndex format, TrackInfo &info,
                     const DecoderOpenArgs &args) noexcept {
    LastDecoderTrail = {};
    session.open = false;
    if (args.path == nullptr)
        return false;
    if (format == FormatIndex::Unknown) {
        // Has to be cleared on both ways out of the walk. The flag outlives the call, so left set
        // it would make a later direct MPEG open on this thread pass false for the notice.
        gTryingAll = true;
        for (FormatIndex f : kOpenChain) {
            if (OpenOne(session, f, info, args)) {
                gTryingAll = false;
                // Stores the decoder that accepted, not Unknown, since the later calls have no
                // branch that works for Unknown.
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
    // Packed becomes Module, so after a file open the later switches see Module. Their Packed
    // labels keep them complete for a session whose format was set elsewhere.
    session.format = format == FormatIndex::Packed ? FormatIndex::Module : format;
    session.open = true;
    return true;
}

// Takes a stream the caller already opened and needs the exact format: Unknown is refused rather
// than walked through the chain. This function itself does not close the stream on failure. A
// failed open leaves session.format unchanged, which has no effect while the open flag is clear.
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

// Returns the frames delivered. A closed session and a null buffer also give 0, so 0 alone does
// not tell an ended track from a call that could not run.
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
        // A short count here can also mean a new sample rate. Asked for 4096 frames with the rate
        // changing after three frames of 1024, it returns 3072, so ask DecoderFormatChanged before
        // taking the count as the end.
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

// Tells the caller which end test to use: DecoderAtEnd for the formats that give true, a count
// below the requested one for the rest. The true cases must match those that DecoderAtEnd passes
// on to a decoder; a format listed in only one of the two would have its end missed or misjudged.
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

// A closed session counts as ended, so a loop that waits for the end stops. For an open format
// that ends by a short count this stays false even after its last frame.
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

// For raw AAC the answer is given once per change, so the caller has to act on a true result at
// once; a second call gives false. By then TrackInfo already holds the new rate.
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

// Gives no result, so a caller cannot tell from here whether the position moved. A raw AAC track
// whose estimated length is still 0, for one, stays where it is.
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
        // Lands on an access unit, not on the exact second: 10 s at 44100 Hz with 1024 samples a
        // unit is 441000 / 1024, about 430.7 units.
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

// Safe to repeat, as the second call finds the flag clear and returns. The format stays in the
// session after closing.
void DecoderClose(DecoderSession &session) noexcept {
    if (!session.open)
        return;
    // Cleared before the decoder is shut down; the switch below needs only the format and
    // mpegEngine.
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
        // Also closes the stream the decoder took over at the open, so a handle given to
        // DecoderOpenStream must not be used or closed again afterwards.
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

// Meant to be asked during play: an Ogg stream can chain into a new logical stream with its own
// comment header, so Vorbis and Opus tags may change without a new open.
bool DecoderUpdateStreamTags(const DecoderSession &session, TrackTags &tags) noexcept {
    if (!session.open)
        return false;
    switch (session.format) {
    case FormatIndex::Vorbis:
        return UpdateVorbisStreamTags(tags);
    case FormatIndex::Opus:
        return UpdateOpusStreamTags(tags);
    case FormatIndex::Mpeg:
    case FormatIndex::SoundFile:
    case FormatIndex::Flac:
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

// Works on the open track, and path should name that same file, because some branches read the
// path and others the decoder's loaded state. A null path is refused even for those that ignore
// it.
bool DecoderReadTags(const DecoderSession &session, const char *path, TrackTags &tags) noexcept {
    if (!session.open || path == nullptr)
        return false;
    switch (session.format) {
    case FormatIndex::Mpeg:
        // The engine gets no path and answers from what it holds for the open track; the other
        // library's reader goes back to the file. parseTags reaches the engine alone.
        return session.mpegEngine ? ReadMpegEngineTags(tags, session.parseTags) : ReadMpegTags(path, tags);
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
        // Takes no path, so it depends on the module still being loaded.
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

// Needs no session and changes none. With Unknown the same message and tags are handed to one
// decoder after another, and the walk stops at the first that returns true.
bool DecoderInfo(FormatIndex format, const char *path, std::span<char> message, TrackTags &tags,
                 bool wantTags) noexcept {
    LastDecoderTrail = {};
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

// Takes the format rather than a session, so it can also name an entry of the trail. mpegEngine
// matters for Mpeg alone. The views point to string literals and stay valid for the whole run.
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
