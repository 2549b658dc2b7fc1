/*
 * Finds a file's format from its first 64 bytes, a few probes deeper in and its name.
 * DetectFileFormat opens a plain file, wraps it as a stream and hands it to DetectStreamFormat,
 * which skips a leading ID3v2 tag and then runs the tests in a fixed order, the first hit
 * deciding. Contents are mostly tried before names, so a misleading ending does not hide a known
 * signature. The tag's length stays behind in a per-thread variable, so TagSkipOffset must be read
 * on the detecting thread before its next detection.
 */
#include "player/decoders/FormatDetect.h"

#include "platform/dos/Dos.h"
#include "player/decoders/ModSupport.h"
#include "player/decoders/MpegSupport.h"
#include "player/decoders/PluginSupport.h"
#include "player/core/Helpers.h"

#include <array>
#include <optional>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// The play task and the scanner detect at the same time; each keeps its own.
thread_local uint64_t gTagSkipOffset = 0;

constexpr char kRexxMarker[] = "/* Tarnvale ARexx Macro */";
// Leaves out the terminating zero, which a script does not have after the marker: the array holds
// 27 bytes, 26 are compared.
constexpr std::size_t kRexxMarkerLength = sizeof kRexxMarker - 1;
static_assert(kRexxMarkerLength == 26);

// The size test comes first because the pointer would otherwise start before the name. The length
// passed on bounds the comparison, as a view need not end in a zero.
bool EndsWithNoCase(std::string_view name, std::string_view ending) noexcept {
    return name.size() >= ending.size() &&
           strncasecmp(name.data() + name.size() - ending.size(), ending.data(), ending.size()) ==
               0;
}


// The MPEG rate and bitrate tables, as far as detection needs them.
// Rates by version id (0 = 2.5, 1 reserved, 2 = MPEG 2, 3 = MPEG 1) and rate index.
constexpr uint32_t kDetectRates[4][3] = {
    {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
// kbps by [MPEG 1 ? 0 : 1][layer 1..3 - 1][index].
constexpr uint16_t kDetectBitrates[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};

// The frame length by the layer III formula, used for every layer here; 0
// when the header is not acceptable. Bytes 0..1 must already carry the sync.
uint32_t HeaderFrameLength(const uint8_t *h) noexcept {
    const unsigned versionId = (h[1] >> 3) & 3;
    const unsigned layerBits = (h[1] >> 1) & 3;
    const unsigned bitrateIndex = h[2] >> 4;
    const unsigned rateIndex = (h[2] >> 2) & 3;
    const unsigned padding = (h[2] >> 1) & 1;
    // Refuses the reserved layer, bitrate index 15 and rate index 3, which would read past the
    // tables below. The last test also refuses a second byte such as 0xFF, so a run of 0xFF bytes
    // is no header.
    if (layerBits == 0 || bitrateIndex == 15 || rateIndex == 3 || (h[1] & 0x0F) == 0x0F)
        return 0;
    const uint32_t rate = kDetectRates[versionId][rateIndex];
    // Version id 1 is reserved and has zero rates; this also keeps the division below from
    // dividing by zero.
    if (rate == 0)
        return 0;
    const bool mpeg1 = versionId == 3;
    const unsigned layer = 4 - layerBits; // bits 11 = I, 10 = II, 01 = III
    const uint32_t bitrate = kDetectBitrates[mpeg1 ? 0 : 1][layer - 1][bitrateIndex];
    const uint32_t samples = mpeg1 ? 1152 : 576;
    // FF FB 90 00 is MPEG 1 layer III at 128 kbps and 44100 Hz: 1152 * 1000 / 8 = 144000, times
    // 128 is 18432000, divided by 44100 gives 417 bytes, or 418 with padding. The largest product,
    // 144000 * 448, still fits 32 bits.
    const uint32_t length = samples * 1000 / 8 * bitrate / rate + padding;
    return length;
}

// Does no bounds check: at plus the text's length must lie inside the buffer. The furthest test
// here ends at byte 48 of the 64.
bool StartsWith(const uint8_t *buffer, std::size_t at, std::string_view text) noexcept {
    return std::memcmp(buffer + at, text.data(), text.size()) == 0;
}

// The signature list; 0xFFFFFFFF for no match.
constexpr uint32_t kNoMatch = 0xFFFFFFFF;
// Returns FormatIndex values as plain numbers, which DetectStreamFormat casts back, so they must
// stay in step with that enum.
uint32_t MatchSignature(const uint8_t *b) noexcept {
    if (StartsWith(b, 0, "XPKF") || StartsWith(b, 0, "PP20"))
        return 14;
    if (StartsWith(b, 1, "EXTM3U") || StartsWith(b, 1, "ELF") || StartsWith(b, 0, "MZ") ||
        (b[0] == 0xFF && b[1] == 0xD8) || (b[0] == 0 && b[1] == 0 && b[2] == 3 && b[3] == 0xF3) ||
        StartsWith(b, 0, "\x2F\x31\x2E\x26\x27") || StartsWith(b, 2, "-lh5-"))
        return 15;
    if (StartsWith(b, 0, "FORM") || StartsWith(b, 0, ".snd") ||
        (StartsWith(b, 0, "RIFF") && StartsWith(b, 8, "WAVE")))
        return 2;
    if (StartsWith(b, 0, "fLaC"))
        return 3;
    if (StartsWith(b, 0, "OggS"))
        return StartsWith(b, 28, "Opus") ? 5 : 4;
    if (StartsWith(b, 4, "ftyp"))
        return 6;
    if (StartsWith(b, 0, "MThd") && b[4] == 0 && b[5] == 0 && b[6] == 0 && b[7] == 6)
        return 9;
    if ((StartsWith(b, 0, "MMD") && b[3] >= '1' && b[3] <= '3') || StartsWith(b, 0, "OKTASONG") ||
        (b[28] == 0x1A && StartsWith(b, 44, "SCRM")) ||
        (b[37] == 0x1A && StartsWith(b, 0, "Extended Module:")) || StartsWith(b, 0, "IMPM") ||
        StartsWith(b, 0, "if") || StartsWith(b, 0, "JN"))
        return 8;
    // The ADTS sync: twelve set bits and layer bits 00. The mask ignores the version and CRC bits,
    // so F0, F1, F8 and F9 match, while the MPEG layer III byte FB does not.
    if (b[0] == 0xFF && (b[1] & 0xF6) == 0xF0)
        return 7;
    return kNoMatch;
}

// Seeks from the start of the stream, so it works wherever the earlier tests left the position,
// but it does not add the length of a skipped tag.
bool IsProTrackerModule(StreamHandle *stream) noexcept {
    uint8_t byte = 0;
    if (StreamSeek(stream, 951, kStreamSeekStart) != 0 || StreamRead(stream, &byte, 1) != 1 ||
        byte != 0x7F)
        return false;
    char tag[4];
    if (StreamSeek(stream, 1080, kStreamSeekStart) != 0 || StreamRead(stream, tag, 4) != 4)
        return false;
    for (const char *sig : {"M.K.", "M&K.", "M!K!", "N.T."}) {
        if (std::memcmp(tag, sig, 4) == 0)
            return true;
    }
    return false;
}

// Detection reads through a plain stdio source, so that the play task's
// buffer-level word is not touched by the scanner.
int64_t FileRead(void *object, void *buffer, int64_t count) noexcept {
    return static_cast<int64_t>(
        std::fread(buffer, 1, static_cast<size_t>(count), static_cast<FILE *>(object)));
}
// A mode other than start or end counts as relative to the current position.
int32_t FileSeek(void *object, int64_t offset, int32_t mode) noexcept {
    const int whence = mode == kStreamSeekStart ? SEEK_SET
                       : mode == kStreamSeekEnd ? SEEK_END
                                                : SEEK_CUR;
    return fseeko(static_cast<FILE *>(object), static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}
int64_t FileTell(void *object) noexcept {
    return static_cast<int64_t>(ftello(static_cast<FILE *>(object)));
}
void FileClose(void *object) noexcept { std::fclose(static_cast<FILE *>(object)); }
constexpr StreamSourceOps kFileOps = {FileRead, FileSeek, FileTell, FileClose};

} // namespace

bool IsMpegAudioData(std::span<const uint8_t, kDetectHeaderSize> header,
                     StreamHandle *stream) noexcept {
    const uint8_t *h = header.data();
    // The ftyp test matters most: its mark sits at byte 4, so the first two bytes could still look
    // like a sync.
    if (StartsWith(h, 0, "FORM") || StartsWith(h, 0, ".snd") || StartsWith(h, 0, "fLaC") ||
        StartsWith(h, 0, "OggS") || StartsWith(h, 4, "ftyp"))
        return false;
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0)
        return false;
    const uint32_t length = HeaderFrameLength(h);
    if (length == 0)
        return false;
    // Relative to the header, so the caller must have put the stream back on its first byte after
    // filling the buffer.
    if (StreamSeek(stream, length, kStreamSeekCurrent) != 0)
        return false;
    uint8_t next[4];
    // Fewer than four bytes after the first frame refuse the file, even when that frame is
    // complete.
    if (StreamRead(stream, next, 4) != 4)
        return false;
    if (next[0] != 0xFF)
        return true; // no second header is required
    if ((next[1] & 0xE0) != 0xE0)
        return true;
    // Second bytes E0, E1, E8 and E9 have the sync bits but the reserved layer; they count as no
    // second header, like any other data.
    if ((next[1] & 0xF0) == 0xE0 && ((next[1] >> 1) & 3) == 0)
        return true;
    // Something that does look like a second header must be acceptable: FF FB 90 00 passes, FF FF
    // fails.
    return HeaderFrameLength(next) != 0;
}

FormatIndex DetectStreamFormat(int caller, const char *name, StreamHandle *stream) noexcept {
    // Cleared before any early return, so an offset from the previous file cannot be taken for
    // this one's.
    gTagSkipOffset = 0;
    const std::string_view nameView = name ? name : "";
    if (IsURL(name) || stream == nullptr)
        return FormatIndex::Unknown;

    // Starts zeroed, so a short file can be tested at any offset in the buffer without its length
    // being checked.
    std::array<uint8_t, kDetectHeaderSize> buffer{};
    (void)StreamRead(stream, buffer.data(), buffer.size());
    if (const uint32_t tagSize = ID3v2TagSize(std::span<const uint8_t>(buffer.data(), 10), 0); tagSize != 0) {
        // The size in the tag leaves out its own 10-byte header: a size of 1000 puts the data at
        // 1010.
        gTagSkipOffset = uint64_t{tagSize} + 10;
        // Cleared again so that a short remainder is zero-padded like a
        // short file, not mixed with the tag's own bytes.
        buffer.fill(0);
        if (StreamSeek(stream, static_cast<int64_t>(gTagSkipOffset), kStreamSeekStart) == 0)
            (void)StreamRead(stream, buffer.data(), buffer.size());
        if (StreamSeek(stream, static_cast<int64_t>(gTagSkipOffset), kStreamSeekStart) != 0)
            return FormatIndex::Unknown; // the caller's stream is not where a decoder expects it
    } else if (StreamSeek(stream, 0, kStreamSeekStart) != 0) {
        return FormatIndex::Unknown;
    }

    // Must come first, while the stream still stands at the header. The tests below use the buffer
    // or seek for themselves.
    if (IsMpegAudioData(buffer, stream))
        return FormatIndex::Mpeg;
    if (nameView.size() > 5 && EndsWithNoCase(nameView, ".epdir"))
        return FormatIndex::NotPlayable;
    if (IsRexxName(name) &&
        strncasecmp(reinterpret_cast<const char *>(buffer.data()), kRexxMarker,
                    kRexxMarkerLength) == 0)
        return FormatIndex::Rexx;
    if (const uint32_t sig = MatchSignature(buffer.data()); sig != kNoMatch)
        return static_cast<FormatIndex>(sig);
    if (IsProTrackerModule(stream))
        return FormatIndex::Module;
    // Limited to the play task, so a scan does not ask the plug-ins.
    if (caller == kDetectForPlay && IsTNPlugFile(name))
        return FormatIndex::Plugin;
    // Reached when no ADTS sync stood at the start, so here the name alone decides.
    if (nameView.size() >= 4 && EndsWithNoCase(nameView, ".aac"))
        return FormatIndex::Adts;
    if (IsModuleName(name))
        return FormatIndex::Module;
    return FormatIndex::Unknown;
}

bool IsPlainFile(const char *name) noexcept {
    if (name == nullptr)
        return false;
    const std::optional<dos::ExamineData> info = dos::ExamineObject(name);
    return info && info->type == dos::EntryType::File;
}

FormatIndex DetectFileFormat(int caller, const char *name) noexcept {
    gTagSkipOffset = 0;
    if (name == nullptr || IsURL(name))
        return FormatIndex::Unknown;
    // Only a plain file, of any size; a pipe or device is not waited on.
    dos::FileHandle input = dos::OpenInputFile(name, UINT64_MAX);
    if (!input)
        return FormatIndex::Unknown;
    FILE *file = ::fdopen(input.Fd(), "rb");
    if (!file)
        return FormatIndex::Unknown;
    (void)input.Release(); // the stream closes it now
    // The file now belongs to the stream, which closes it on return; if no stream was made, it is
    // closed by hand below.
    StreamPtr stream(StreamOpenSource(kFileOps, file, 0));
    if (!stream) {
        std::fclose(file);
        return FormatIndex::Unknown;
    }
    return DetectStreamFormat(caller, name, stream.get());
}

uint64_t TagSkipOffset() noexcept { return gTagSkipOffset; }
