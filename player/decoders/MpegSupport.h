// MPEG audio support shared by both MPEG paths: frame headers, the first
// frame of a file or a network stream, the Xing/Info header with its LAME
// extension, the iTunSMPB gapless comment, play time and bitrate, and the
// Xing table-of-contents seek. Everything reads through StreamHandle; the
// parsers over bytes take a length and never read past it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "player/decoders/DecoderContract.h"

struct StreamHandle;

// What a header read yields.
struct MpegFrameHeader {
    uint32_t frameLength = 0;  // bytes including padding; 0 when not computable
    uint32_t rate = 0;
    uint8_t layer = 0;    // 1..3; 0 when the header had layer bits 00
    uint8_t version = 0;  // header bits: 0 MPEG 2.5, 2 MPEG-2, 3 MPEG-1
    uint8_t crc = 0;
    uint8_t emphasis = 0;
    uint8_t privateBit = 0;
    uint8_t copyright = 0;
    uint8_t original = 0;
    uint8_t mode = 0;
    int16_t bitrate = 0;  // kbps
    uint16_t channels = 0;
};

// What the file and stream openers compute.
struct MpegFileInfo {
    uint64_t fileSize = 0;
    uint64_t dataOffset = 0;  // the first frame
    uint16_t delay = 0;       // encoder delay, samples
    uint16_t padding = 0;     // end padding, samples
    uint32_t playTime = 0;    // whole seconds
    uint32_t rate = 0;
    uint8_t layer = 0;
    uint8_t version = 0;
    uint8_t crc = 0;
    uint8_t emphasis = 0;
    uint8_t privateBit = 0;
    uint8_t copyright = 0;
    uint8_t original = 0;
    uint8_t mode = 0;
    uint16_t bitrate = 0;
    uint16_t channels = 0;
    uint16_t xingFrameLength = 0;  // the frame that carries the Xing/Info header
    int16_t xingFound = 0;
};

inline constexpr uint32_t kXingFrames = 1, kXingBytes = 2, kXingToc = 4, kXingQuality = 8;

struct XingInfo {
    int32_t mpeg1 = 0;
    int32_t rate = 0;
    uint32_t flags = 0;
    uint32_t frames = 0;
    uint32_t bytes = 0;
    int32_t quality = -1;
    uint8_t toc[100] = {};
    bool copyToc = true;  // the scanner's instance copies no table
};

struct XingLameInfo {
    int32_t mpeg1 = 0;
    int32_t rate = 0;
    uint32_t flags = 0;
    uint32_t frames = 0;
    uint32_t bytes = 0;
    int32_t quality = -1;
    uint8_t toc[100] = {};
    uint32_t frameLength = 0;
    int32_t delay = -1;    // -1 when absent or above 3000
    int32_t padding = -1;
};

// Size of the ID3v2 tag body behind a 10-byte header, 0 when the bytes are
// no valid header (or not of the given major version, when major is not 0).
[[nodiscard]] uint32_t ID3v2TagSize(std::span<const uint8_t> header, int major) noexcept;

// Validates 4 header bytes and fills out; false for a header never
// accepted. The frame length uses 1152 samples for layer II in every
// version (and layer I's 4-byte slots).
[[nodiscard]] bool ParseMpegFrameHeader(const uint8_t bytes[4], MpegFrameHeader& out) noexcept;

// Searches at most 20480 byte shifts for a valid header; returns the bytes
// skipped, or -1 when the stream ran out or nothing was found. The pattern
// FF Fx with layer bits 00 stops the search with layer 0 (an ADTS header).
[[nodiscard]] int ReadMpegFrameHeader(StreamHandle* stream, MpegFrameHeader& out) noexcept;

// Finds two matching frames on a stream that cannot seek (up to 32 tries
// comparing the bitrate with the announced one when there is one, then up
// to 32 more without; a second header that needed a search is the next
// try's first) and leaves the stream at the start of the third frame.
// 1 found, 0 ran out or no pair matched.
[[nodiscard]] int SyncMpegStream(StreamHandle* stream, MpegFileInfo& info) noexcept;

// The VBRI header that some encoders write into the first frame instead of
// a Xing header: the frame count and a table of byte sizes, one per
// framesPerEntry frames, counted from the frame after the VBRI frame.
inline constexpr int kVbriMaxEntries = 512;
struct VbriInfo {
    bool found = false;
    uint32_t bytes = 0;
    uint32_t frames = 0;
    uint32_t framesPerEntry = 0;
    uint32_t entries = 0;                  // used, at most kVbriMaxEntries
    uint32_t offsets[kVbriMaxEntries + 1] = {}; // cumulative
};

// Recognises and measures a file (stream at offset 0): other containers
// are refused, up to two ID3v2 tags skipped (iTunSMPB read from the first),
// the first frame found by a two-header search, its Xing/Info and LAME
// headers parsed, or else its VBRI header when vbri is given (its frame is
// then reported as the Xing frame, so that it is not decoded). 1
// recognised, else 0. The stream position is left open.
[[nodiscard]] int OpenMpegFile(StreamHandle* stream, uint64_t fileSize, MpegFileInfo& info,
                               XingInfo& xing, VbriInfo* vbri = nullptr) noexcept;
// The VBRI header of one whole frame; 0 when absent or not inside the frame.
[[nodiscard]] int ParseVbriHeader(std::span<const uint8_t> frame, VbriInfo& vbri) noexcept;
// Byte offset from the frame after the VBRI frame for a time, interpolated
// inside the table's entry; past the table, the table's end.
[[nodiscard]] int64_t VbriSeekPosition(const VbriInfo& vbri, double milliseconds, uint32_t rate,
                                       uint32_t samplesPerFrame) noexcept;

// Parsers over the bytes of one whole frame.
[[nodiscard]] int ParseXingHeader(std::span<const uint8_t> frame, XingInfo& xing) noexcept;
[[nodiscard]] int ParseXingLameHeader(XingLameInfo& out, std::span<const uint8_t> frame) noexcept;
// The iTunSMPB comment in an ID3v2 body: delay and padding as found (each
// only when at most 0x2000); values not found are left alone.
void ParseITunSmpb(std::span<const uint8_t> body, uint16_t& delay, uint16_t& padding) noexcept;

// True when the table of contents can be used: both the byte count and
// the table were present in the file's header.
[[nodiscard]] bool XingHasSeekInfo(const XingInfo& xing) noexcept;
// Byte offset from the first frame for a percentage through the file.
[[nodiscard]] int64_t XingSeekPosition(const XingInfo& xing, float percent) noexcept;

// The figures of the playing stream that a recording must match.
struct MpegStreamFigures {
    uint32_t rate = 0;
    uint8_t layer = 0;
    uint16_t channels = 0;
    int16_t bitrate = 0;
};
// Offset of the first frame header in the buffer that matches the figures
// (rate, layer, channels and bitrate), 0 when none.
[[nodiscard]] size_t FindMpegFrameStart(std::span<const uint8_t> buffer, const MpegStreamFigures& figures) noexcept;

// --- Playing MPEG audio ----------------------------------------------------
// Both decoding paths share one module state for the playing track (its
// input, the decoding start, the Xing table, the end padding and the end
// flag). Everything below runs in the play task, except MpegInfo and
// ReadMpegTags, which use handles of their own and may run anywhere.


// Starts the internal engine for the calling thread's run (tables and the
// three analysis blocks) and sets flush-to-zero for that thread. False
// when the engine could not start; the mpega path then plays MPEG.
[[nodiscard]] bool StartMpegEngine() noexcept;
// Releases the engine's blocks; the engine is "not started" afterwards.
void StopMpegEngine() noexcept;
[[nodiscard]] bool MpegEngineStarted() noexcept;

// Publishes the engine equaliser's two 576-entry gain tables (linear, one
// per line); the storage must live until the next call. Null restores the
// flat tables. The play task copies them at every decode call with the
// equaliser on; a writer stores each entry atomically (std::atomic_ref).
void SetMpegEngineGains(const float* left, const float* right) noexcept;

// Opens path through the stream layer (readBufferBytes, 0 = whole file in
// memory), measures it and fills TrackInfo: channels, version, CRC and the
// other header bits, frame bytes (kbps x 144000 / rate), length in ms,
// layer, mode, bitrate, size and data offset (low 32 bits), rate, seekable.
// Decoding starts behind the Xing/Info frame, with the encoder delay
// dropped. False with nothing left open when the file is no MPEG audio.
[[nodiscard]] bool OpenMpegEngineFile(TrackInfo& info, const char* path, OpenErrorText* errorText,
                                      uint32_t readBufferBytes) noexcept;
// Takes over an open network stream after finding two matching frames;
// size, length and data offset are 0, nothing is trimmed. On failure the
// handle stays the caller's.
[[nodiscard]] bool OpenMpegEngineStream(TrackInfo& info, StreamHandle* stream) noexcept;

struct MpegDecodeCall {
    int16_t* out = nullptr;
    uint32_t frames = 0;      // room in out
    uint32_t blocks = 0;      // analysis blocks per play buffer
    uint32_t bufferIndex = 0; // play buffer being filled
    bool equaliserOn = false;
};
// Frames delivered (whole decoded frames; fewer than wanted is not the
// end: MpegAtEnd tells). At the real end of a file the end padding is cut:
// padding - 528 frames when the padding is above 528, else 528. A network
// stream whose ring holds too little for a frame delivers 0 without ending.
[[nodiscard]] uint32_t DecodeMpegEngine(TrackInfo& info, const MpegDecodeCall& call) noexcept;
// Repositions to seconds: through the Xing table of contents when the file
// has one (bytes and table both present), else by the bitrate. The engine
// finds the next frame header by itself.
void SeekMpegEngine(TrackInfo& info, uint32_t seconds) noexcept;
void CloseMpegEngine() noexcept;
// The module's end flag, set by both paths.
[[nodiscard]] bool MpegAtEnd() noexcept;

// The scanner's operation: its own handle; the length in seconds and, when
// asked, the tags. True when the file is MPEG audio.
[[nodiscard]] bool MpegInfo(const char* path, std::span<char> message, TrackTags& tags,
                            bool wantTags) noexcept;

// --- The mpega path, when the engine did not start ------------------------

// Opens path through mpega.library, which reads through our own stream
// hooks. A missing library sets error 7 and, when detected (the file was
// detected as MPEG rather than tried in the chain), shows "Need at least
// mpega.library." once per run. A library other than 2.4 turns the gapless
// trims off for the run (the Info frame is then decoded like any other).
[[nodiscard]] bool OpenMpegMpegaFile(TrackInfo& info, const char* path, OpenErrorText* errorText,
                                     uint32_t readBufferBytes, bool detected) noexcept;
[[nodiscard]] bool OpenMpegMpegaStream(TrackInfo& info, StreamHandle* stream) noexcept;
// Frames delivered: the wanted frames scaled by rate / 44100 in whole
// frames, never more than call.frames; analyser frames every block.
[[nodiscard]] uint32_t DecodeMpegMpega(TrackInfo& info, const MpegDecodeCall& call) noexcept;
void SeekMpegMpega(uint32_t seconds) noexcept;
void CloseMpegMpega() noexcept;
// The open decoder's output frequency, 0 when none.
[[nodiscard]] uint32_t MpegaOutputRate() noexcept;

// --- Tags ------------------------------------------------------------------

// Tags of a file by path, with a handle of its own: ID3v2 (2.2, 2.3, 2.4)
// when present, otherwise ID3v1 from the last 128 bytes. True when a tag
// was found (a valid ID3v2 header counts, also when nothing was parsed).
[[nodiscard]] bool ReadMpegTags(const char* path, TrackTags& tags) noexcept;
// The same through the playing input; the input is put back at the
// decoding start. ID3v2 is parsed only when LoadTagInfo is on and the input
// is no network stream.
[[nodiscard]] bool ReadMpegEngineTags(TrackTags& tags, bool parseTags) noexcept;
// Parsers over bytes, for the readers above and the tests. body is the tag
// body after the 10-byte header (unsynchronisation not yet undone).
[[nodiscard]] bool ParseID3v2Tag(std::span<const uint8_t> header, std::span<const uint8_t> body,
                                 TrackTags& tags) noexcept;
[[nodiscard]] bool ParseID3v1Tag(std::span<const uint8_t> last128, TrackTags& tags) noexcept;
// The name of an ID3v1 genre number, "undefined" for numbers without one.
[[nodiscard]] std::string_view GenreName(uint32_t number) noexcept;
