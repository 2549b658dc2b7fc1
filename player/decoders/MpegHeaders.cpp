// Frame headers, stream sync, file measuring and the VBR headers of
// MpegSupport. Header fields are validated before any table lookup.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "player/decoders/MpegSupport.h"
#include "player/core/StreamSupport.h"

namespace {

// Recognises MPEG audio in a byte stream, checks its frame headers and works out a file's data
// offset, play time, bitrate and gapless trims. Raw header bytes go through one parser, and the
// stream and file searches built on it accept a frame after a second header has confirmed it.
// Network streams are read forward without seeking, while files are sought back to retry. The file
// path then hands the first frame to the Xing, LAME and VBRI readers, whose tables the seek
// functions later turn into byte offsets. Results pass through structures the caller supplies, so
// the stream position is what links one step to the next.
constexpr int kSearchLimit = 20480;
// OpenMpegFile tests up to 32 candidates. SyncMpegStream tests up to 64 and drops the announced
// bitrate as a condition after the first 32.
constexpr int kSyncTries = 32;
// Lies above any length the parser can give: the longest is 2881 bytes, a padded Layer II frame of
// 160 kbps at 8000 Hz.
constexpr int kMaxSkip = 8060;
// The part of an ID3v2 body searched for iTunSMPB; the comment sits near
// the front, and a tag with a large picture must not cost its whole size.
constexpr uint32_t kMaxTagScan = 1u << 20;

// [MPEG-1 ? 1 : 0][layer - 1][index]
constexpr int16_t kBitrates[2][3][16] = {
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0}},
};
// [version bits][rate index]; version 1 is reserved.
constexpr uint32_t kRates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};

uint32_t Be32(const uint8_t* p) noexcept {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

bool ReadExact(StreamHandle* stream, void* buffer, int64_t n) noexcept {
    return StreamRead(stream, buffer, n) == n;
}

// A header found by search counts only when the next frame's header, at the
// length the first gives, belongs to the same stream: bytes inside frame
// data that look like a header rarely have such a follower.
bool MpegHeadersAgree(const MpegFrameHeader& a, const MpegFrameHeader& b) noexcept {
    return a.layer != 0 && b.rate == a.rate && b.layer == a.layer && b.version == a.version &&
           b.channels == a.channels;
}

// Reads eight bytes, as the "ftyp" mark stands behind a four-byte size, so callers must have at
// least that many in b.
bool OtherContainer(const uint8_t* b) noexcept {
    return std::memcmp(b, "PK\3\4", 4) == 0 || std::memcmp(b, "FORM", 4) == 0 || std::memcmp(b, ".snd", 4) == 0 ||
           std::memcmp(b, "fLaC", 4) == 0 || std::memcmp(b, "OggS", 4) == 0 || std::memcmp(b + 4, "ftyp", 4) == 0;
}

}  // namespace

// Returns the size of the tag body without its ten-byte header, which callers add themselves; 0
// means no usable tag. A major of 0 accepts any tag version.
uint32_t ID3v2TagSize(std::span<const uint8_t> h, int major) noexcept {
    if (h.size() < 10 || std::memcmp(h.data(), "ID3", 3) != 0 || h[4] == 0xFF) return 0;
    if (major != 0 && h[3] != major) return 0;
    // Each size byte carries seven bits, so a set top bit rules the tag out. The bytes 0, 0, 2, 1
    // give 2 * 128 + 1 = 257.
    for (int i = 6; i < 10; ++i)
        if (h[size_t(i)] >= 0x80) return 0;
    return (uint32_t(h[6]) << 21) | (uint32_t(h[7]) << 14) | (uint32_t(h[8]) << 7) | h[9];
}

// Leaves out untouched when it returns false. A bitrate index of 0 still returns true, with
// bitrate and frameLength 0, so a caller that needs the length must test it.
bool ParseMpegFrameHeader(const uint8_t b[4], MpegFrameHeader& out) noexcept {
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return false;
    const int layerBits = (b[1] >> 1) & 3;
    const int version = (b[1] >> 3) & 3;
    const int protection = b[1] & 1;
    const int bitrateIndex = b[2] >> 4;
    const int rateIndex = (b[2] >> 2) & 3;
    if (layerBits == 0 || version == 1 || bitrateIndex == 15 || rateIndex == 3) return false;
    // This combination makes the second byte 0xFF, so a run of 0xFF bytes is not mistaken for a
    // header.
    if (version == 3 && layerBits == 3 && protection == 1) return false;
    const int layer = 4 - layerBits;
    const uint32_t rate = kRates[version][rateIndex];
    const int kbps = kBitrates[version == 3][layer - 1][bitrateIndex];
    const int pad = (b[2] >> 1) & 1;
    uint32_t length = 0;
    if (kbps > 0) {
        if (layer == 1) length = (12000u * uint32_t(kbps) / rate + uint32_t(pad)) * 4;
        else if (layer == 2 || version == 3) length = 144000u * uint32_t(kbps) / rate + uint32_t(pad);
        else length = 72000u * uint32_t(kbps) / rate + uint32_t(pad);
    }
    out = MpegFrameHeader{};
    out.frameLength = length;
    out.rate = rate;
    out.layer = uint8_t(layer);
    out.version = uint8_t(version);
    out.crc = protection == 0;
    out.emphasis = b[3] & 3;
    out.privateBit = b[2] & 1;
    out.copyright = (b[3] >> 3) & 1;
    out.original = (b[3] >> 2) & 1;
    out.mode = b[3] >> 6;
    out.bitrate = int16_t(kbps);
    out.channels = out.mode == 3 ? 1 : 2;
    return true;
}

// Returns how many bytes were skipped before the header, or -1 when the stream ends or the limit
// is reached. On success the stream stands right behind the four header bytes, so the caller has
// frameLength - 4 bytes of the frame left.
int ReadMpegFrameHeader(StreamHandle* stream, MpegFrameHeader& out) noexcept {
    out = MpegFrameHeader{};
    uint8_t w[4];
    if (!ReadExact(stream, w, 4)) return -1;
    for (int shifts = 0; shifts <= kSearchLimit; ++shifts) {
        // out stays cleared here, and its layer of 0 makes MpegHeadersAgree fail, so callers treat
        // the find as one more failed candidate.
        if (w[0] == 0xFF && (w[1] & 0xF0) == 0xF0 && ((w[1] >> 1) & 3) == 0) return shifts;  // ADTS: layer 0
        MpegFrameHeader h;
        // A header without a known length cannot be checked against its follower, so the search
        // passes over it.
        if (ParseMpegFrameHeader(w, h) && h.frameLength > 0) {
            out = h;
            return shifts;
        }
        if (shifts == kSearchLimit) break;
        // Sliding the window by one byte tests every position without seeking back, which a
        // network stream could not do.
        std::memmove(w, w + 1, 3);
        if (!ReadExact(stream, w + 3, 1)) return -1;
    }
    return -1;  // nothing valid within the limit: never a header from junk
}

// Returns 1 with the stream on the boundary behind the second of two agreeing frames; both are
// consumed and will not be decoded. The figures in info come from that second frame.
int SyncMpegStream(StreamHandle* stream, MpegFileInfo& info) noexcept {
    info = MpegFileInfo{};
    const uint16_t announced = StreamBitrate();
    auto skipRest = [&](const MpegFrameHeader& h) {
        uint8_t scratch[1024];
        // The four header bytes are already read. An ADTS find has length 0, so nothing is skipped
        // for it.
        int64_t left = h.frameLength > 3 ? std::min<int64_t>(h.frameLength - 4, kMaxSkip) : 0;
        while (left > 0) {
            int64_t n = std::min<int64_t>(left, sizeof scratch);
            if (StreamRead(stream, scratch, n) != n) return false;
            left -= n;
        }
        return true;
    };
    // The announced bitrate narrows the first tries. A station that announces
    // a wrong one matches none of them; the pair must then still agree, as in
    // a file: the last pair read may be bytes inside a frame's data.
    // A header found by search after a frame that did not end on one is the
    // next candidate: searching on behind it could skip the stream's frames
    // for false headers at the same place in every frame.
    MpegFrameHeader a, b;
    bool found = false, searched = false;
    for (int tries = 0; tries < 2 * kSyncTries && !found; ++tries) {
        // When b followed directly but did not agree, searched is false and a new a is looked for
        // in the bytes behind b's header.
        if (searched) a = b;
        else if (ReadMpegFrameHeader(stream, a) < 0) return 0;
        if (!skipRest(a)) return 0;
        const int skipped = ReadMpegFrameHeader(stream, b);
        if (skipped < 0) return 0;
        // An announced bitrate of 0 sets no condition.
        const bool bitrateFits = announced == 0 || tries >= kSyncTries || b.bitrate == announced;
        // skipped must be 0: a gap means that a's length did not lead to the next header, so a may
        // have been false.
        found = skipped == 0 && MpegHeadersAgree(a, b) && bitrateFits;
        searched = skipped > 0;
    }
    // Reading the rest of b puts the stream on a frame boundary, where the decoder can start.
    if (!found || !skipRest(b)) return 0;
    info.rate = b.rate;
    info.layer = b.layer;
    info.version = b.version;
    info.crc = b.crc;
    info.emphasis = b.emphasis;
    info.privateBit = b.privateBit;
    info.copyright = b.copyright;
    info.original = b.original;
    info.mode = b.mode;
    info.bitrate = uint16_t(std::max<int16_t>(b.bitrate, 0));
    info.channels = b.channels;
    return 1;
}

namespace {

// Base-16 number with leading blanks skipped, bounded by end.
uint32_t ParseHex(const uint8_t*& p, const uint8_t* end) noexcept {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')) ++p;
    // A "0x" prefix is accepted when the buffer holds both of its characters.
    if (p + 1 < end && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    uint64_t v = 0;
    while (p < end) {
        int d = (*p >= '0' && *p <= '9') ? *p - '0' : (*p >= 'a' && *p <= 'f') ? *p - 'a' + 10
                                                   : (*p >= 'A' && *p <= 'F') ? *p - 'A' + 10
                                                                              : -1;
        // p stays on the first character that is no digit, so the next call carries on from there.
        if (d < 0) break;
        // Clamping instead of wrapping keeps a long run of digits large, so it cannot turn into a
        // small value that passes the range test in ParseITunSmpb.
        v = std::min<uint64_t>(v * 16 + uint64_t(d), 0xFFFFFFFFu);
        ++p;
    }
    return uint32_t(v);
}

// Where the Xing header sits: after the side information.
size_t XingOffset(const uint8_t* f) noexcept {
    const bool mpeg1 = (f[1] >> 3) & 1;
    const bool mono = (f[3] >> 6) == 3;
    // Four header bytes plus the Layer III side information: 32 bytes for MPEG-1 stereo, 17 for
    // MPEG-1 mono or lower-rate stereo, 9 for lower-rate mono.
    return mpeg1 ? (mono ? 21 : 36) : (mono ? 13 : 21);
}

// Reads flags and the optional fields; false when they do not fit.
bool ReadXingFields(std::span<const uint8_t> frame, size_t pos, uint32_t& flags, uint32_t& frames, uint32_t& bytes,
                    uint8_t* toc, int32_t& quality, size_t& end) noexcept {
    // pos moves only past fields whose flag is set, so the order of the blocks below is the file
    // format's and must stay. With all four flags set, the flags and fields take 4 + 4 + 4 + 100 +
    // 4 = 116 bytes.
    auto fits = [&](size_t n) { return pos + n <= frame.size(); };
    if (!fits(4)) return false;
    flags = Be32(&frame[pos]);
    pos += 4;
    frames = 0;
    bytes = 0;
    // -1 tells the caller that the header gave no quality.
    quality = -1;
    if (toc) std::memset(toc, 0, 100);
    if (flags & kXingFrames) {
        if (!fits(4)) return false;
        frames = Be32(&frame[pos]);
        pos += 4;
    }
    if (flags & kXingBytes) {
        if (!fits(4)) return false;
        bytes = Be32(&frame[pos]);
        pos += 4;
    }
    if (flags & kXingToc) {
        if (!fits(100)) return false;
        // A table the caller does not want is still stepped over, otherwise quality and end would
        // be read from the wrong place.
        if (toc) std::memcpy(toc, &frame[pos], 100);
        pos += 100;
    }
    if (flags & kXingQuality) {
        if (!fits(4)) return false;
        quality = int32_t(Be32(&frame[pos]));
        pos += 4;
    }
    end = pos;
    return true;
}

}  // namespace

// Scans for the key and reads four hexadecimal numbers behind it, of which the second is the delay
// and the third the padding. For "00000000 00000210 00000A50" these are 528 and 2640. The caller's
// values stay as they are when nothing is found.
void ParseITunSmpb(std::span<const uint8_t> body, uint16_t& delay, uint16_t& padding) noexcept {
    static const uint8_t kKey[9] = {'i', 'T', 'u', 'n', 'S', 'M', 'P', 'B', 0};
    if (body.size() < 55) return;
    const uint8_t* end = body.data() + body.size();
    // The scan does not stop at a match, so a later comment overrides an earlier one. A key with
    // fewer than 55 bytes left from its start is not considered.
    for (size_t i = 0; i + 55 <= body.size(); ++i) {
        if (std::memcmp(&body[i], kKey, 9) != 0) continue;
        const uint8_t* p = &body[i + 9];
        uint32_t v[4];
        for (uint32_t& x : v) x = ParseHex(p, end);
        // Values above 8192 are taken as damaged and leave the earlier value in place.
        if (v[1] <= 0x2000) delay = uint16_t(v[1]);
        if (v[2] <= 0x2000) padding = uint16_t(v[2]);
    }
}

// Accepts the "Xing" tag but not "Info", which ParseXingLameHeader also takes; xingFound therefore
// stays 0 for an "Info" file. copyToc is an input that the caller sets beforehand.
int ParseXingHeader(std::span<const uint8_t> frame, XingInfo& xing) noexcept {
    xing.flags = 0;
    xing.bytes = 0;
    xing.frames = 0;
    std::memset(xing.toc, 0, sizeof xing.toc);
    if (frame.size() < 4) return 0;
    const size_t off = XingOffset(frame.data());
    if (off + 4 > frame.size() || std::memcmp(&frame[off], "Xing", 4) != 0) return 0;
    const int rateIndex = (frame[2] >> 2) & 3;
    constexpr int32_t kXingRates[4] = {44100, 48000, 32000, 99999};
    xing.mpeg1 = (frame[1] >> 3) & 1;
    xing.rate = kXingRates[rateIndex] >> (xing.mpeg1 ? 0 : 1);
    size_t end = 0;
    if (!ReadXingFields(frame, off + 4, xing.flags, xing.frames, xing.bytes, xing.copyToc ? xing.toc : nullptr,
                        xing.quality, end)) {
        // ReadXingFields may have filled some fields before it ran out of room, so flags and
        // counts are cleared again.
        xing.flags = 0;
        xing.frames = xing.bytes = 0;
        return 0;
    }
    return 1;
}

int ParseXingLameHeader(XingLameInfo& out, std::span<const uint8_t> frame) noexcept {
    out = XingLameInfo{};
    if (frame.size() < 4) return 0;
    const uint8_t* f = frame.data();
    if (((f[1] >> 1) & 3) != 1) return 0;  // layer III only
    const int version = (f[1] >> 3) & 3;
    const int rateIndex = (f[2] >> 2) & 3;
    const int bitrateIndex = f[2] >> 4;
    // The reserved values must go before the lookups below; a rate of 0 would otherwise end up as
    // a divisor.
    if (version == 1 || rateIndex == 3 || bitrateIndex == 15 || bitrateIndex == 0) return 0;
    const size_t off = XingOffset(f);
    if (off + 4 > frame.size() ||
        (std::memcmp(&frame[off], "Xing", 4) != 0 && std::memcmp(&frame[off], "Info", 4) != 0))
        return 0;
    out.mpeg1 = version == 3;
    out.rate = int32_t(kRates[version][rateIndex]);
    const int kbps = kBitrates[version == 3][2][bitrateIndex];
    size_t end = 0;
    if (!ReadXingFields(frame, off + 4, out.flags, out.frames, out.bytes, out.toc, out.quality, end)) {
        out = XingLameInfo{};
        return 0;
    }
    // Computed without the padding bit: 128 kbps at 44100 Hz gives 128 * 2 * 72000 / 44100 = 417.
    out.frameLength = uint32_t(kbps) * uint32_t(out.mpeg1 + 1) * 72000u / uint32_t(out.rate);
    // Delay and padding are two 12-bit numbers packed into three bytes. The bytes 0x24, 0x04, 0x50
    // give 0x240 = 576 and 0x450 = 1104.
    if (end + 24 <= frame.size()) {
        const uint8_t* lame = &frame[end];
        const int32_t d = (int32_t(lame[21]) << 4) | (lame[22] >> 4);
        const int32_t p = (int32_t(lame[22] & 15) << 8) | lame[23];
        // -1 marks an implausible value, so OpenMpegFile keeps what the iTunSMPB comment gave.
        out.delay = d > 3000 ? -1 : d;
        out.padding = p > 3000 ? -1 : p;
    }
    return 1;
}

// 6 is both flags together; a table without the byte count, or the reverse, is not enough to seek
// by.
bool XingHasSeekInfo(const XingInfo& xing) noexcept { return (xing.flags & (kXingBytes | kXingToc)) == 6; }

// Entry i of the table says how far into the data, in 256ths, i percent of the play time lies;
// values between entries are interpolated. With toc[50] = 120, toc[51] = 124 and 2560000 bytes,
// 50.5 percent gives 122 / 256 * 2560000 = 1220000.
int64_t XingSeekPosition(const XingInfo& xing, float percent) noexcept {
    // A caller that divides by a play time of 0 arrives here with such a value.
    if (std::isnan(percent) || std::isinf(percent)) return 0;
    const double n = double(int32_t(xing.bytes));
    if (percent < 0.0f) return int64_t(xing.toc[0] / 256.0 * n);
    if (percent > 100.0f) return int64_t(n);
    int i = int(percent);
    double b;
    // The last entry has no successor, so it runs towards 256, the end of the data.
    if (i >= 99) {
        i = 99;
        b = 256.0;
    } else {
        b = xing.toc[i + 1];
    }
    const double a = xing.toc[i];
    const double x = a + (b - a) * (double(percent) - i);
    return int64_t(x / 256.0 * n);
}

// Returns 0 both for a frame at the very start and when no header matches, so the result alone
// does not prove a find.
size_t FindMpegFrameStart(std::span<const uint8_t> buffer, const MpegStreamFigures& figures) noexcept {
    if (buffer.size() <= 4) return 0;
    for (size_t k = 0; k + 4 < buffer.size(); ++k) {
        MpegFrameHeader h;
        if (!ParseMpegFrameHeader(&buffer[k], h)) continue;
        if (h.rate == figures.rate && h.layer == figures.layer && h.channels == figures.channels &&
            h.bitrate == figures.bitrate)
            return k;
    }
    return 0;
}

int ParseVbriHeader(std::span<const uint8_t> frame, VbriInfo& vbri) noexcept {
    vbri.found = false;
    vbri.entries = 0;
    // The tag sits at a fixed offset of 36, whatever the version and channel mode, with 26 bytes
    // of fields before the table.
    constexpr size_t kAt = 36, kFields = 26;
    if (frame.size() < kAt + kFields || std::memcmp(&frame[kAt], "VBRI", 4) != 0) return 0;
    const uint8_t* p = &frame[kAt];
    auto be16 = [](const uint8_t* b) { return uint32_t(b[0]) << 8 | b[1]; };
    const uint32_t entries = be16(p + 18), scale = be16(p + 20), entrySize = be16(p + 22);
    vbri.bytes = Be32(p + 10);
    vbri.frames = Be32(p + 14);
    vbri.framesPerEntry = be16(p + 24);
    // At most four bytes per entry keep v within 32 bits, and VbriSeekPosition divides by
    // framesPerEntry.
    if (entrySize < 1 || entrySize > 4 || vbri.framesPerEntry == 0 || vbri.frames == 0) return 0;
    // The check uses the count as stored, before it is cut to kVbriMaxEntries, so a table that
    // runs past the frame is refused whole.
    if (kAt + kFields + size_t(entries) * entrySize > frame.size()) return 0;
    vbri.entries = std::min<uint32_t>(entries, kVbriMaxEntries);
    uint64_t sum = 0;
    // offsets holds running sums and needs one element more than entries. Entries 10 and 12 with a
    // scale of 100 give 0, 1000, 2200.
    vbri.offsets[0] = 0;
    for (uint32_t i = 0; i < vbri.entries; ++i) {
        uint32_t v = 0;
        for (uint32_t k = 0; k < entrySize; ++k) v = v << 8 | p[kFields + size_t(i) * entrySize + k];
        // Stopping at the 32-bit limit keeps the sums from falling, which a wrapped value would
        // make them do.
        sum = std::min<uint64_t>(sum + uint64_t(v) * scale, 0xFFFFFFFFu);
        vbri.offsets[i + 1] = uint32_t(sum);
    }
    vbri.found = true;
    return 1;
}

// Turns the time into a frame number, then into a place between two table entries. 10000 ms at
// 44100 Hz with 1152 samples per frame is frame 382.8; at 100 frames per entry that is 3.828, so
// the result lies 82.8 percent of the way from offsets[3] to offsets[4].
int64_t VbriSeekPosition(const VbriInfo& vbri, double milliseconds, uint32_t rate, uint32_t samplesPerFrame) noexcept {
    if (!vbri.found || vbri.entries == 0 || rate == 0 || samplesPerFrame == 0 || !(milliseconds > 0.0)) return 0;
    const double frame = milliseconds * rate / 1000.0 / samplesPerFrame;
    const double entry = frame / vbri.framesPerEntry;
    if (!(entry < double(vbri.entries))) return vbri.offsets[vbri.entries];
    const uint32_t i = uint32_t(entry);
    const double a = vbri.offsets[i], b = vbri.offsets[i + 1];
    return int64_t(a + (b - a) * (entry - i));
}

// Expects the stream at the start of the file. On success it is left behind the first frame, so
// the caller must seek before decoding.
int OpenMpegFile(StreamHandle* stream, uint64_t fileSize, MpegFileInfo& info, XingInfo& xing,
                 VbriInfo* vbri) noexcept {
    info = MpegFileInfo{};
    if (vbri) vbri->found = false;
    uint8_t head[10];
    if (!ReadExact(stream, head, 10)) return 0;
    if (OtherContainer(head)) return 0;
    uint64_t searchPos = 0;
    uint16_t delay = 0, padding = 0;
    if (uint32_t size = ID3v2TagSize(head, 0); size > 0) {
        // A tag longer than the file cannot be read whole: no room made for
        // what it claims (up to 1 MB for a few bytes).
        if (size > 53 && uint64_t(size) + 10 <= fileSize) {
            const uint32_t take = std::min(size, kMaxTagScan);
            std::unique_ptr<uint8_t[]> body(new (std::nothrow) uint8_t[take]);
            // A failed allocation or short read costs only the gapless values; the seek below is
            // absolute and does not depend on how much was read.
            if (body && ReadExact(stream, body.get(), take)) ParseITunSmpb({body.get(), take}, delay, padding);
        }
        searchPos = uint64_t(size) + 10;
        if (StreamSeek(stream, int64_t(searchPos), kStreamSeekStart) == 0 && ReadExact(stream, head, 10)) {
            if (OtherContainer(head)) return 0;
            // A second tag directly behind the first is skipped too, but not searched for
            // iTunSMPB.
            if (uint32_t second = ID3v2TagSize(head, 0); second > 0) searchPos += uint64_t(second) + 10;
        }
    }
    MpegFrameHeader a, b;
    uint64_t first = 0;
    bool found = false;
    for (int tries = 0; tries < kSyncTries && !found; ++tries) {
        if (StreamSeek(stream, int64_t(searchPos), kStreamSeekStart) != 0) return 0;
        int skipped = ReadMpegFrameHeader(stream, a);
        if (skipped < 0) return 0;
        first = searchPos + uint64_t(skipped);
        // Jumps to where a says the next frame starts. An ADTS find has length 0 and moves on by
        // one byte.
        if (StreamSeek(stream, int64_t(first + std::max<uint32_t>(a.frameLength, 1)), kStreamSeekStart) != 0) return 0;
        int skippedB = ReadMpegFrameHeader(stream, b);
        if (skippedB < 0) return 0;
        found = skippedB == 0 && MpegHeadersAgree(a, b);
        // The next try begins one byte behind the failed candidate, so a true header inside the
        // false frame is still found.
        searchPos = first + 1;
    }
    // The upper limit is the size of the frame buffer below.
    if (!found || a.frameLength == 0 || a.frameLength > 8192) return 0;
    if (StreamSeek(stream, int64_t(first), kStreamSeekStart) != 0) return 0;
    uint8_t frame[8192];
    if (!ReadExact(stream, frame, a.frameLength)) return 0;
    const std::span<const uint8_t> bytes(frame, a.frameLength);
    info.xingFound = int16_t(ParseXingHeader(bytes, xing));
    XingLameInfo lame;
    if (ParseXingLameHeader(lame, bytes)) {
        info.xingFrameLength = uint16_t(lame.frameLength);
        // Values from the LAME part take precedence over those from the iTunSMPB comment.
        if (lame.delay >= 0) delay = uint16_t(lame.delay);
        if (lame.padding >= 0) padding = uint16_t(lame.padding);
    }
    const uint32_t samples = (a.version == 3 || a.layer == 2) ? 1152 : a.layer == 1 ? 384 : 576;
    uint32_t bitrate = uint32_t(std::max<int16_t>(a.bitrate, 0));
    // One kbps is 125 bytes per second: 4000000 bytes at 128 kbps give 32000 / 128 = 250 seconds.
    uint64_t playTime = bitrate ? (fileSize > first ? (fileSize - first) / 125 / bitrate : 0) : 0;
    uint32_t frameCount = info.xingFound && (xing.flags & kXingFrames) ? xing.frames : 0;
    if (vbri && !info.xingFound && a.layer == 3 && ParseVbriHeader(bytes, *vbri)) {
        frameCount = vbri->frames;
        info.xingFrameLength = uint16_t(a.frameLength);
    }
    if (frameCount > 0) {
        // A frame count gives a better time than one frame's bitrate, and the bitrate becomes the
        // file's average. 10000 frames of 1152 samples at 44100 Hz last 261 seconds; with 4176000
        // bytes that makes 128 kbps.
        playTime = uint64_t(samples) * frameCount / a.rate;
        if (playTime > 0) {
            bitrate = uint32_t(fileSize / 125 / playTime);
        } else {
            // Below one second the average is taken in milliseconds, as the whole seconds would be
            // a divisor of 0; the reported time is then 1.
            const uint64_t ms = uint64_t(samples) * frameCount * 1000 / a.rate;
            bitrate = ms ? uint32_t(fileSize * 8 / ms) : bitrate;
            playTime = 1;
        }
    }
    info.fileSize = fileSize;
    info.dataOffset = first;
    info.delay = delay;
    info.padding = padding;
    info.playTime = uint32_t(playTime);
    info.rate = a.rate;
    info.layer = a.layer;
    info.version = a.version;
    info.crc = a.crc;
    info.emphasis = a.emphasis;
    info.privateBit = a.privateBit;
    info.copyright = a.copyright;
    info.original = a.original;
    info.mode = a.mode;
    info.bitrate = uint16_t(std::min<uint32_t>(bitrate, 0xFFFF));
    info.channels = a.channels;
    return 1;
}
