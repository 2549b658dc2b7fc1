// The per-format operations that every decoder shares. The play task picks
// a module by FormatIndex and reaches it through the switches below; there is
// no table of function pointers.
#pragma once

#include "player/core/TrackRecords.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

struct StreamHandle;

// --- Per-format operations -------------------------------------------------

// What the play task keeps of the open decoder. One per player; the modules
// keep their own track state.
struct DecoderSession {
    FormatIndex format = FormatIndex::Unknown;
    bool open = false;
    bool mpegEngine = true; // the internal engine started; else mpega.library
    bool parseTags = true;  // LoadTagInfo: the engine reads the contents of ID3v2 tags
};

struct DecoderOpenArgs {
    const char *path = nullptr;
    OpenErrorText *errorText = nullptr; // may be null
    uint32_t readBufferBytes = 0;       // LoadBuf in bytes; 0 = whole file in memory
    uint32_t midiBufferBytes = 0;       // the MIDI opener's play-buffer size
};

struct DecodeRequest {
    int16_t *out = nullptr; // room for frames x channels samples
    uint32_t frames = 0;
    uint32_t analysisBlocks = 0; // per play buffer (MPEG engine)
    uint32_t bufferIndex = 0;    // play buffer being filled (MPEG engine)
    bool equaliserOn = false;    // MPEG engine
};

// Opens a file with the module of format. Unknown tries every module in the
// fixed order of the open chain; Packed goes to the module loader; Rexx and
// NotPlayable open nothing. On success session.format is the module that
// opened it and session.open is set. The session must be closed.
[[nodiscard]] bool DecoderOpenFile(DecoderSession &session, FormatIndex format, TrackInfo &info,
                                   const DecoderOpenArgs &args) noexcept;

// Opens a network stream that the caller opened; the module takes the handle
// over on success. Only MPEG, ADTS, Vorbis and Opus read streams.
[[nodiscard]] bool DecoderOpenStream(DecoderSession &session, FormatIndex format, TrackInfo &info,
                                     StreamHandle *stream) noexcept;

// Frames delivered. Fewer than wanted means the end, except for MPEG and
// sound files, which end through DecoderAtEnd.
[[nodiscard]] uint32_t DecoderDecode(DecoderSession &session, TrackInfo &info,
                                     const DecodeRequest &request) noexcept;
[[nodiscard]] bool DecoderReportsEndByFlag(FormatIndex format) noexcept;
[[nodiscard]] bool DecoderAtEnd(const DecoderSession &session) noexcept;
// True once after a decode that stopped early because the track changed its
// rate or channel count (a chained Ogg stream's next link): that short count
// is not the end, and the next buffer takes TrackInfo's new rate and
// channels.
[[nodiscard]] bool DecoderFormatChanged(DecoderSession &session) noexcept;

// Whole seconds from the start.
void DecoderSeek(DecoderSession &session, TrackInfo &info, uint32_t seconds) noexcept;
void DecoderClose(DecoderSession &session) noexcept;

// A stream's current comments (Vorbis and Opus: the link being read) into
// tags; true when artist or title differ from what the last call or the
// open reported. Other modules leave tags alone and report no change.
[[nodiscard]] bool DecoderUpdateStreamTags(const DecoderSession &session, TrackTags &tags) noexcept;

// Tags of the file just opened; true when tags were found.
[[nodiscard]] bool DecoderReadTags(const DecoderSession &session, const char *path,
                                   TrackTags &tags) noexcept;

// The scanner's operation: its own handle, never the playing state. Stores
// the length in seconds and, when asked, the tags. Unknown tries every
// module. True when the file was recognised.
[[nodiscard]] bool DecoderInfo(FormatIndex format, const char *path, std::span<char> message,
                               TrackTags &tags, bool wantTags) noexcept;

// The name copied into TrackTags::decoder after an open; empty where the
// module names itself (plug-ins) or has none.
[[nodiscard]] std::string_view DecoderName(FormatIndex format, bool mpegEngine) noexcept;

// The modules tried by the last DecoderOpenFile / DecoderInfo of this thread,
// in order, for diagnostics and tests.
struct DecoderTrail {
    std::array<FormatIndex, kFormatIndexCount> tried{};
    std::size_t count = 0;
};
extern thread_local DecoderTrail LastDecoderTrail;
