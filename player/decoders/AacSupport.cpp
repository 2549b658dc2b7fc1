// AAC over libfaad2 for ADTS streams and MP4 tracks. Decoded frames are
// copied out only as far as the caller has room, and each frame is laid out
// by the channel count it came with: a network stream may change either
// after the open.
#include "player/decoders/AacSupport.h"
#include "player/decoders/AacSupportInternal.h"
#include "player/core/Helpers.h"
#include "player/core/MainServices.h"

#include "platform/faad/Faad.h"
#include "player/decoders/DecoderHelpers.h"
#include "player/decoders/Mp4Parser.h"
#include "player/core/StreamSupport.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// ADTS and MP4 playback share this one state, including the decoder and the decoded frame. Both
// stream openers therefore close both sides first, so at most one input is open.
AacState gAac;

namespace {

// Indexed by the header's four-bit rate field. The last three entries are 0, which later code
// takes as "no usable rate" and tests before it divides.
constexpr std::uint32_t kAdtsRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                          16000, 12000, 11025, 8000,  7350,  0,     0,     0};
constexpr int kSyncAttempts = 32;
constexpr std::uint32_t kDefaultDelay = 2624;
constexpr std::uint32_t kDefaultPadding = 512;
constexpr std::uint32_t kMaxGaplessValue = 8192;

void ShowFaadNotice() noexcept
{
    // The flag keeps a run of AAC entries from raising the same notice for each one.
    if (gAac.noticeShown)
        return;
    gAac.noticeShown = true;
    ShowNeedAtLeast("faad.library v2");
}

void SetFormatText(std::string_view text) noexcept
{
    const std::size_t n = std::min(text.size(), sizeof gAac.formatText - 1);
    std::memcpy(gAac.formatText, text.data(), n);
    gAac.formatText[n] = '\0';
}

void AppendFormatText(std::string_view text) noexcept
{
    const std::size_t used = std::strlen(gAac.formatText);
    // The text is terminated by every writer here, so used is at most the size less one and the
    // subtraction cannot wrap. SetFormatText has to come first, or the addition lands behind the
    // previous track's text.
    const std::size_t n = std::min(text.size(), sizeof gAac.formatText - 1 - used);
    std::memcpy(gAac.formatText + used, text.data(), n);
    gAac.formatText[used + n] = '\0';
}

// The frame is a pointer to the decoder's samples, not a copy, so it must be dropped whenever the
// decoder goes. The pending counts go with it, or a half-received frame of the old stream would be
// completed with bytes of the new one.
void ForgetDecodedFrame() noexcept
{
    gAac.decoded = nullptr;
    gAac.framesLeft = gAac.nextOutputSample = 0;
    gAac.frameChannels = 0;
    gAac.formatChanged = false;
    gAac.pendingBytes = 0;
    gAac.pendingShifts = 0;
}

// Takes a decoded access unit as the frame to copy from.
void TakeDecodedFrame(const std::int16_t *samples, const faad::FrameInfo &fi) noexcept
{
    gAac.decoded = samples;
    // A frame reported with 0 channels counts as one channel, which keeps the division below
    // defined.
    gAac.frameChannels = std::max<unsigned>(fi.channels, 1);
    // fi.samples counts the samples of all channels together: 2048 samples in 2 channels are 1024
    // frames.
    gAac.framesLeft = fi.samples / gAac.frameChannels;
    gAac.nextOutputSample = 0;
}

// Copies up to room frames of the decoded frame as `used` channels.
std::uint32_t CopyFrames(std::int16_t *&out, std::uint32_t room, unsigned used) noexcept
{
    const std::uint32_t n = std::min(gAac.framesLeft, room);
    const std::int16_t *src = gAac.decoded + gAac.nextOutputSample;
    // The source steps by the frame's own channel count and the output by used. Mono is doubled
    // for stereo output, stereo gives only its first channel to mono output, and channels beyond
    // the second are dropped. out is advanced for the caller.
    for (std::uint32_t i = 0; i < n; ++i, src += gAac.frameChannels) {
        *out++ = src[0];
        if (used == 2)
            *out++ = gAac.frameChannels >= 2 ? src[1] : src[0];
    }
    // This position counts samples, not frames: 100 stereo frames move it by 200.
    gAac.nextOutputSample += n * gAac.frameChannels;
    gAac.framesLeft -= n;
    return n;
}

// The lower bound is the header size, so the callers' length - 7 cannot wrap around to a huge
// count. The upper bound limits what is read into the frame buffer, whatever a damaged header
// claims.
std::uint32_t ClampFrameLength(std::uint32_t length) noexcept { return std::clamp<std::uint32_t>(length, 7, kAdtsMaxFrame); }

bool SkipBytes(StreamHandle *stream, std::uint32_t count) noexcept
{
    // Reading the bytes away works for a network stream too, where a seek reports success but
    // moves nothing.
    std::uint8_t scratch[1024];
    while (count > 0) {
        const std::uint32_t n = std::min<std::uint32_t>(count, sizeof scratch);
        if (ReadFully(stream, scratch, n) != n)
            return false;
        count -= n;
    }
    return true;
}

// Reads a whole frame (header and payload) into the frame buffer.
bool ReadAdtsFrame(StreamHandle *stream, std::uint32_t &length) noexcept
{
    // There is no search for a header here: the stream must already stand on one.
    if (ReadFully(stream, gAac.frameBuffer, 7) != 7)
        return false;
    length = ClampFrameLength(ParseAdtsHeader(gAac.frameBuffer).frameLength);
    return ReadFully(stream, gAac.frameBuffer + 7, length - 7) == std::int64_t(length - 7);
}

// The next frame of a network stream into the frame buffer, its header
// found as ReadAdtsHeader finds it. A ring that runs dry inside the frame
// is a stall, not the end: what was read stays for the next call, which
// goes on with it. False while the frame is not whole.
bool ReadNetworkFrame(AdtsHeader &header, std::uint32_t &length) noexcept
{
    std::uint8_t *frame = gAac.frameBuffer;
    const auto fillTo = [frame](std::uint32_t bytes) {
        // pendingBytes is how much of the frame already lies in the buffer, so a repeated call
        // asks only for the rest. If 250 bytes of a 400-byte frame have come, this returns false,
        // and the next call finds the header in place and requests 150.
        while (gAac.pendingBytes < bytes) {
            const std::int64_t got = StreamRead(gAac.stream, frame + gAac.pendingBytes, bytes - gAac.pendingBytes);
            if (got <= 0)
                return false;
            gAac.pendingBytes += std::uint32_t(got);
        }
        return true;
    };
    if (!fillTo(7))
        return false;
    while (!IsAdtsHeader(frame) && gAac.pendingShifts < kAdtsMaxShifts) {
        // Drop the oldest byte, keep six and fetch one, so the search moves on by a single byte
        // and cannot step over a header.
        std::memmove(frame, frame + 1, 6);
        gAac.pendingBytes = 6;
        // The count lasts from call to call, so the limit holds for the whole search even when the
        // ring runs dry in the middle of it.
        ++gAac.pendingShifts;
        if (!fillTo(7))
            return false;
    }
    header = ParseAdtsHeader(frame);
    // When the shifts run out without a header, length 0 is clamped to 7. Those bytes are already
    // in the buffer, so the caller gets them as a frame and the search does not go on for ever.
    if (!IsAdtsHeader(frame))
        header.frameLength = 0;
    length = ClampFrameLength(header.frameLength);
    if (!fillTo(length))
        return false;
    // Only the counters are reset. The frame itself stays in the buffer for the caller until the
    // next call overwrites it.
    gAac.pendingBytes = 0;
    gAac.pendingShifts = 0;
    return true;
}

// A network stream may switch to another channel layout or rate (a new
// programme, an inserted advertisement), which the decoder refuses; a new
// decoder started on that frame goes on with it.
bool RestartOnNewLayout(std::span<const std::uint8_t> frame, const AdtsHeader &header) noexcept
{
    // With the layout and rate unchanged, the decoder's error means a damaged frame, and a new
    // decoder would not help. A rate of 0 marks a header that cannot be used.
    if (header.sampleRate == 0 || (header.channelConfig == gAac.headerChannels && header.sampleRate == gAac.headerRate))
        return false;
    // The new decoder is built aside and takes over only after Init accepts the frame, so a failed
    // restart leaves the old one in place.
    faad::Decoder decoder = faad::Decoder::Open();
    std::uint32_t rate = 0;
    std::uint8_t channels = 0;
    if (!decoder || !decoder.Init(frame, rate, channels))
        return false;
    gAac.decoder = std::move(decoder);
    gAac.headerRate = header.sampleRate;
    gAac.headerChannels = header.channelConfig;
    // FindAdtsFrameStart compares headers with these playing values; left at the old layout, they
    // would match no frame from here on.
    gAac.playingRate = header.sampleRate;
    gAac.playingCrc = header.crcPresent;
    gAac.playingProfile = header.profile;
    gAac.playingChannels = header.channelConfig;
    return true;
}

// Works by reading forward only, so it serves streams that cannot seek. It uses up at least four
// frames: one that only counts, two whose headers must agree, and one that starts the decoder.
// Playback begins after them.
bool InitAacDecoder(TrackInfo &info) noexcept
{
    StreamHandle *stream = gAac.stream;
    if (ReadFully(stream, gAac.frameBuffer, 7) != 7)
        return false;
    if (!gAac.faadOpen) {
        ShowFaadNotice();
        return false;
    }
    ForgetDecodedFrame();
    gAac.decoder = faad::Decoder::Open();
    if (!gAac.decoder)
        return false;
    // A decoder left behind by a failed open would pass DecodeAac's check, so it is dropped. The
    // stream stays with the caller.
    auto fail = [] {
        gAac.decoder.Reset();
        return false;
    };
    // The first frame only counts.
    std::uint32_t length = ClampFrameLength(ParseAdtsHeader(gAac.frameBuffer).frameLength);
    gAac.framesCounted = 1;
    gAac.bytesCounted = length;
    (void)SkipBytes(stream, length - 7);

    // Two consecutive headers that agree; after 32 tries the last one read.
    AdtsHeader first, second;
    std::uint8_t window[7];
    // Each try reads a fresh pair; the second header of a failed pair is not used again as the
    // first of the next.
    for (int attempt = 0; attempt < kSyncAttempts; ++attempt) {
        if (ReadAdtsHeader(stream, window, first) < 0)
            return fail();
        (void)SkipBytes(stream, ClampFrameLength(first.frameLength) - 7);
        const int skipped = ReadAdtsHeader(stream, window, second);
        if (skipped < 0)
            return fail();
        // skipped == 0 means that the second header stood exactly where the first one's length put
        // it, which a chance sync word inside a payload rarely achieves.
        if (skipped == 0 && second.sampleRate == first.sampleRate && second.id == first.id &&
            second.profile == first.profile && second.channelConfig == first.channelConfig)
            break;
    }
    (void)SkipBytes(stream, ClampFrameLength(second.frameLength) - 7);
    SetFormatText("AAC");

    if (!ReadAdtsFrame(stream, length))
        return fail();
    ++gAac.framesCounted;
    gAac.bytesCounted += length;
    std::uint32_t rate = 0;
    std::uint8_t channels = 0;
    const std::span<const std::uint8_t> frame(gAac.frameBuffer, length);
    if (!gAac.decoder.Init(frame, rate, channels))
        return fail();
    faad::FrameInfo fi;
    // Decoded only to learn whether SBR or PS is in use; the samples are not played. A failure
    // here does not fail the open.
    if (gAac.decoder.Decode(frame, fi) && fi.samples > 0) {
        if (fi.sbr)
            AppendFormatText("+SBR");
        if (fi.ps)
            AppendFormatText("+PS");
    }

    gAac.headerRate = second.sampleRate;
    gAac.headerChannels = second.channelConfig;
    gAac.playingRate = second.sampleRate;
    gAac.playingCrc = second.crcPresent;
    gAac.playingProfile = second.profile;
    // The header's own count: the decoder reports mono as two channels,
    // which no mono header would match.
    gAac.playingChannels = second.channelConfig;
    gAac.dataStart = 0;
    // An unknown length is stored as 0. EstimateAacBitrate then finds no frames and the play time
    // stays unknown.
    info.size = std::uint32_t(StreamContentLength(stream));
    info.dataOffset = 0;
    info.version = 4;
    info.crc = second.crcPresent;
    info.layer = info.mode = 0;
    info.emphasis = info.privateBit = info.copyright = info.original = 0;
    info.rate = rate;
    info.channels = channels;
    info.bitrate = StreamBitrate();
    // At 128 kbps and 44100 Hz this is 128 * 144000 / 44100 = 417. The product is taken in 64 bits
    // because a large bitrate would overflow 32.
    info.frameBytes = rate ? std::uint32_t(std::uint64_t(info.bitrate) * 144000 / rate) : 0;
    info.length = 0;
    return true;
}

// --- MP4 input over a StreamHandle -----------------------------------------

std::uint32_t Mp4Read(void *user, void *buffer, std::uint32_t length)
{
    if (!buffer)
        return 0;
    return std::uint32_t(ReadFully(static_cast<StreamHandle *>(user), buffer, length));
}

bool Mp4Seek(void *user, std::uint64_t position)
{
    // A position above INT64_MAX would turn negative in the cast, so it is refused before the
    // seek.
    return position <= INT64_MAX && StreamSeek(static_cast<StreamHandle *>(user), std::int64_t(position),
                                                kStreamSeekStart) == 0;
}

// "ftyp" at byte 4 (and, when asked, not the "dash" brand); leaves the
// stream at byte 0.
bool HasMp4Header(StreamHandle *stream, bool refuseDash) noexcept
{
    std::uint8_t head[12] = {};
    const bool read = ReadFully(stream, head, 12) == 12;
    // The rewind comes before the read is judged, so a file too short for the header is also left
    // at its start for the next check.
    if (StreamSeek(stream, 0, kStreamSeekStart) != 0 || !read)
        return false;
    if (std::memcmp(head + 4, "ftyp", 4) != 0)
        return false;
    return !(refuseDash && std::memcmp(head + 8, "dash", 4) == 0);
}

// The first track, in file order, with a configuration faad accepts.
int FindAacTrack(const Mp4File &file) noexcept
{
    std::vector<std::uint8_t> config;
    faad::AudioConfig asc;
    // Tracks without a decoder configuration, or with one faad cannot parse, are passed over; -1
    // means none was left.
    for (int t = 0; t < Mp4TrackCount(file); ++t)
        if (Mp4GetDecoderConfig(file, t, config) && faad::ParseAudioConfig(config, asc))
            return t;
    return -1;
}

std::unique_ptr<Mp4File> ParseMp4(StreamHandle *stream, bool metaOnly) noexcept
{
    Mp4Callbacks callbacks;
    callbacks.read = Mp4Read;
    callbacks.seek = Mp4Seek;
    // The parsed file goes on reading through this pointer, so the stream must outlive it.
    callbacks.user = stream;
    return metaOnly ? Mp4OpenReadMetaOnly(callbacks) : Mp4OpenRead(callbacks);
}

void ReadGapless(const Mp4File &file, std::uint32_t &delay, std::uint32_t &padding) noexcept
{
    // The defaults stand unless the tag is present and its values are usable; ParseItunSmpb writes
    // only what it accepts.
    delay = kDefaultDelay;
    padding = kDefaultPadding;
    std::string text;
    if (Mp4GetTag(file, "iTunSMPB", text))
        ParseItunSmpb(text, delay, padding);
}

struct Mp4TagRow {
    const char *name;
    TagField field;
    std::size_t capacity;
};
constexpr Mp4TagRow kMp4Tags[] = {
    {"artist", TagField::Artist, 128},  {"album_artist", TagField::Performer, 128},
    {"writer", TagField::Composer, 128}, {"WWW", TagField::Url, 128},
    {"title", TagField::Title, 128},    {"album", TagField::Album, 128},
    {"date", TagField::Year, 4},        {"track", TagField::Track, 4},
    {"disc", TagField::Disc, 6},        {"genre", TagField::Genre, 128},
    {"comment", TagField::Comment, 256}, {"WWW", TagField::Url, 128},
};

// The result speaks for the text tags alone: a file with just a cover has it stored and still
// gives false.
bool ReadMp4Tags(const Mp4File &file, TrackTags &tags, bool wantCover) noexcept
{
    bool found = false;
    std::string value;
    for (const Mp4TagRow &row : kMp4Tags) {
        if (Mp4GetTag(file, row.name, value)) {
            SetTagUtf8(tags, row.field, value, row.capacity);
            found = true;
        }
    }
    if (wantCover && Mp4GetTag(file, "cover", value) && !value.empty())
        StoreCover(tags, std::span(reinterpret_cast<const std::uint8_t *>(value.data()), value.size()));
    return found;
}

void CloseMp4State() noexcept
{
    // The parser goes before its stream, because its callbacks hold the stream pointer.
    gAac.mp4.reset();
    StreamClose(std::exchange(gAac.mp4Stream, nullptr));
    gAac.decoder.Reset();
    gAac.sampleData.clear();
    gAac.track = -1;
    ForgetDecodedFrame();
}

} // namespace

bool OpenFaad() noexcept
{
    gAac.faadOpen = true;
    return true;
}

// Only the flag changes. The decode functions return 0 from then on, while an open stream and its
// decoder remain for CloseAac or CloseMp4 to release.
void CloseFaad() noexcept { gAac.faadOpen = false; }

// --- ADTS --------------------------------------------------------------------

AdtsHeader ParseAdtsHeader(const std::uint8_t *p) noexcept
{
    // Reads p[1] to p[5], so six bytes must be there, and checks nothing. For FF F1 50 80 2E 7F
    // the length is 0 + 0x2E * 8 + 3 = 371, the rate index is 4 (44100), the profile is 1 and the
    // channel configuration is 2.
    AdtsHeader h;
    h.frameLength = (std::uint32_t(p[3] & 3) << 11) | (std::uint32_t(p[4]) << 3) | (p[5] >> 5);
    h.id = (p[1] >> 3) & 1;
    // The header bit is inverted: 0 means that a CRC is present.
    h.crcPresent = (p[1] & 1) == 0 ? 1 : 0;
    h.profile = p[2] >> 6;
    h.sampleRate = kAdtsRates[(p[2] >> 2) & 0xF];
    h.channelConfig = std::uint8_t(((p[2] & 1) << 2) | (p[3] >> 6));
    return h;
}

bool IsAdtsHeader(const std::uint8_t *p) noexcept
{
    // Twelve sync bits are not enough, since MPEG audio frames start with the same ones; its layer
    // bits are never 00, and here they must be. A zero length is refused because it leads nowhere.
    return p[0] == 0xFF && (p[1] & 0xF0) == 0xF0 && (p[1] & 6) == 0 && ParseAdtsHeader(p).frameLength != 0;
}

// Returns how many bytes were skipped, so 0 means the header stood right at the position, and -1
// means the data ended. The seven header bytes stay in window, which lets DecodeAac pass its frame
// buffer and read the payload in behind them.
int ReadAdtsHeader(StreamHandle *stream, std::uint8_t window[7], AdtsHeader &header) noexcept
{
    header = {};
    if (ReadFully(stream, window, 7) != 7)
        return -1;
    int shifts = 0;
    while (!IsAdtsHeader(window)) {
        if (shifts == kAdtsMaxShifts) {
            if ((window[1] & 6) == 0) {
                header = ParseAdtsHeader(window);
            }
            // Giving up is not a failure: the length of 0 tells the caller that no header was
            // found, and its clamp turns that into 7, so nothing more is read for it.
            header.frameLength = 0;
            return shifts;
        }
        std::memmove(window, window + 1, 6);
        if (ReadFully(stream, window + 6, 1) != 1)
            return -1;
        ++shifts;
    }
    header = ParseAdtsHeader(window);
    return shifts;
}

bool OpenAacFileStream(TrackInfo &info, StreamHandle *stream) noexcept
{
    if (!OpenAacStream(info, stream))
        return false;
    // Done at the open so that the play time is there before the first decode; SeekAac does
    // nothing while it is 0.
    EstimateAacBitrate(info);
    info.seekable = 1;
    return true;
}

bool OpenAacFile(TrackInfo &info, const char *path, OpenErrorText *message, std::uint32_t bufferBytes) noexcept
{
    return OpenLocalFileWith(info, path, message, bufferBytes, OpenAacFileStream);
}

bool OpenAacStream(TrackInfo &info, StreamHandle *stream) noexcept
{
    // This closes the stream held until now, so the one passed in must be a different handle.
    CloseAac();
    CloseMp4();
    if (!stream)
        return false;
    gAac.stream = stream;
    if (!InitAacDecoder(info)) {
        // Forgotten without closing: the stream belongs to this state only after a successful
        // open, and on failure it is still the caller's.
        gAac.stream = nullptr;
        return false;
    }
    return true;
}

std::uint32_t SnapAacBitrate(std::uint32_t kbps) noexcept
{
    constexpr std::uint32_t kStandard[] = {32, 48, 64, 80, 96, 112, 128, 160, 192};
    // Within 2 kbps of a standard rate the standard one is shown: 127 becomes 128 and 190 becomes
    // 192, while 100 stays 100.
    for (std::uint32_t s : kStandard)
        if (kbps + 2 >= s && kbps <= s + 2)
            return s;
    return kbps;
}

void EstimateAacBitrate(TrackInfo &info) noexcept
{
    if (gAac.framesCounted == 0 || info.rate == 0)
        return;
    const std::uint64_t average = gAac.bytesCounted / gAac.framesCounted;
    // The divisor is the header's rate, which a stream that never showed two
    // matching headers may give as 0.
    if (average == 0 || gAac.headerRate == 0)
        return;
    // With 4000000 bytes and an average of 371 this gives 10781 frames. At 1024 samples each and
    // 44100 Hz they last 250334 ms, and the bitrate comes to 127, which snaps to 128.
    const std::uint64_t frames = info.size / average;
    // In milliseconds, not whole seconds: seeks go by this length.
    const std::uint64_t ms = frames * 1024 * 1000 / gAac.headerRate;
    const std::uint32_t old = info.length;
    // DecodeAac calls this at its end, so the average changes as frames are counted; taking the
    // mean with the old value lets the shown length settle without jumps.
    info.length = std::uint32_t(old == 0 ? ms : (ms + old) / 2);
    info.bitrate = std::uint16_t(SnapAacBitrate(std::uint32_t(std::uint64_t(gAac.headerRate) * 8 * average / 1024000)));
}

std::uint32_t DecodeAac(TrackInfo &info, std::int16_t *out, std::uint32_t frames) noexcept
{
    if (!gAac.faadOpen || !gAac.decoder || !gAac.stream || !out)
        return 0;
    // The output width is fixed for the whole call, even if a frame inside it comes with another
    // channel count.
    const unsigned used = std::clamp<unsigned>(info.channels, 1, 2);
    std::uint32_t delivered = 0;
    while (delivered < frames) {
        // What an earlier call left of a frame goes out first, and a new one is decoded only when
        // nothing is left, because decoding replaces the samples.
        if (gAac.framesLeft > 0) {
            delivered += CopyFrames(out, frames - delivered, used);
            continue;
        }
        AdtsHeader header;
        std::uint32_t length = 0;
        // The network needs its own reader: ReadAdtsHeader starts afresh at every call and would
        // lose a frame of which only a part has come.
        if (GetStreamKind(gAac.stream) == StreamKind::Network) {
            // A dry ring: the frame goes on with the next call.
            if (!ReadNetworkFrame(header, length))
                break;
            ++gAac.framesCounted;
            gAac.bytesCounted += length;
        } else {
            // The end of the data keeps what this call already delivered.
            if (ReadAdtsHeader(gAac.stream, gAac.frameBuffer, header) < 0)
                break;
            length = ClampFrameLength(header.frameLength);
            ++gAac.framesCounted;
            gAac.bytesCounted += length;
            if (ReadFully(gAac.stream, gAac.frameBuffer + 7, length - 7) != std::int64_t(length - 7))
                break;
        }
        const std::span<const std::uint8_t> frame(gAac.frameBuffer, length);
        faad::FrameInfo fi;
        const std::int16_t *samples = gAac.decoder.Decode(frame, fi);
        // Only a refused frame on a changed layout gets here twice. The new decoder is given the
        // same frame, so its audio is not lost.
        if (!samples && fi.error != 0 && RestartOnNewLayout(frame, header))
            samples = gAac.decoder.Decode(frame, fi);
        if (!samples) {
            if (fi.error != 0)
                break; // a damaged frame ends the track
            continue;  // a frame that gives nothing yet (a new decoder's first)
        }
        TakeDecodedFrame(samples, fi);
        // If 1500 frames at 44100 Hz are out and the next frame is 48000 Hz, the call returns 1500
        // and that frame waits whole. The return can even be 0, so a caller must ask
        // AacFormatChanged before it takes 0 for the end.
        if (fi.sampleRate != 0 && fi.sampleRate != info.rate && gAac.framesLeft > 0) {
            // Never two rates in one buffer: the new rate starts the next call.
            info.rate = fi.sampleRate;
            gAac.formatChanged = true;
            break;
        }
    }
    EstimateAacBitrate(info);
    return delivered;
}

// Asking clears the flag, so each change is reported once.
bool AacFormatChanged() noexcept { return std::exchange(gAac.formatChanged, false); }

void SeekAac(TrackInfo &info, std::uint32_t seconds) noexcept
{
    // By the length in milliseconds: in whole seconds a 2.5 s stream put
    // every seek a fifth late, and one to its second second at the end.
    const std::uint32_t length = info.length;
    if (!gAac.stream || length == 0)
        return;
    const std::int64_t start = std::int64_t(gAac.dataStart);
    const std::int64_t span = std::max<std::int64_t>(std::int64_t(info.size) - start, 0);
    // The byte position follows the share of the play time: 60 s of 250334 ms is 0.2397, near byte
    // 958700 of 4000000. A time past the end is held at 1.0.
    const double share = std::min(double(seconds) * 1000.0 / double(length), 1.0);
    const std::int64_t at = start + std::int64_t(double(span) * share);
    if (StreamSeek(gAac.stream, at, kStreamSeekStart) < 0)
        return;
    // Land on a header whose successor is a header too: a sync word inside a
    // frame's payload would feed the decoder garbage, and its error ends the
    // track. Without such a pair nearby the plain position stays.
    std::vector<std::uint8_t> window(3 * kAdtsMaxFrame);
    // Three maximal frames are enough to reach the next frame start from anywhere inside a frame
    // and still hold the header that follows it.
    const std::int64_t got = ReadFully(gAac.stream, window.data(), std::int64_t(window.size()));
    std::int64_t found = 0;
    for (std::int64_t k = 0; k + 7 <= got; ++k) {
        const std::uint8_t *p = window.data() + k;
        if (!IsAdtsHeader(p))
            continue;
        const std::int64_t next = k + ClampFrameLength(ParseAdtsHeader(p).frameLength);
        // A successor that does not fit the window counts only when the frame ends exactly where
        // the data does, as the last frame of a file does.
        if (next + 7 > got ? next == got : IsAdtsHeader(window.data() + next)) {
            found = k;
            break;
        }
    }
    // Back to the plain position when the header's cannot be reached: the
    // read above left the stream past the window.
    if (StreamSeek(gAac.stream, at + found, kStreamSeekStart) < 0)
        (void)StreamSeek(gAac.stream, at, kStreamSeekStart);
}

void CloseAac() noexcept
{
    // Without an ADTS stream the shared decoder may be the MP4 side's, so nothing is touched.
    if (!gAac.stream)
        return;
    StreamClose(std::exchange(gAac.stream, nullptr));
    gAac.decoder.Reset();
    ForgetDecodedFrame();
    gAac.framesCounted = gAac.bytesCounted = 0;
    gAac.playingRate = 0;
    gAac.playingCrc = gAac.playingProfile = gAac.playingChannels = 0;
}

// Returns the offset of the first frame that matches the playing stream. 0 also stands for "none
// found", so the result does not tell the two apart.
std::size_t FindAdtsFrameStart(std::span<const std::uint8_t> buffer) noexcept
{
    if (buffer.size() <= 4)
        return 0;
    const std::uint32_t rate = gAac.playingRate;
    const std::uint8_t crc = gAac.playingCrc, profile = gAac.playingProfile, channels = gAac.playingChannels;
    // A header's fields reach into its sixth byte. The sync word is required and
    // the next frame's sync checked where the buffer holds it: payload bytes that
    // merely look like the stream's fields would start a recording mid-frame.
    for (std::size_t k = 0; k + 6 <= buffer.size(); ++k) {
        const std::uint8_t *p = buffer.data() + k;
        if (!IsAdtsHeader(p))
            continue;
        const AdtsHeader h = ParseAdtsHeader(p);
        if (h.sampleRate != rate || h.crcPresent != crc || h.profile != profile || h.channelConfig != channels)
            continue;
        const std::size_t next = k + std::max<std::uint32_t>(h.frameLength, 7);
        // The mask tests the sync bits and the layer bits at once. A next frame that starts beyond
        // the buffer cannot be checked, and the matching fields are then enough.
        if (next + 2 <= buffer.size() && !(buffer[next] == 0xFF && (buffer[next + 1] & 0xF6) == 0xF0))
            continue;
        return k;
    }
    return 0;
}

// --- MP4 ---------------------------------------------------------------------

bool OpenMp4Stream(TrackInfo &info, StreamHandle *stream) noexcept
{
    // Any earlier playback ends here, even if this open fails. On failure the stream remains the
    // caller's, since it is stored in the shared state only at the very end.
    CloseAac();
    CloseMp4();
    if (!stream || !HasMp4Header(stream, true))
        return false;
    ForgetDecodedFrame();
    std::unique_ptr<Mp4File> file = ParseMp4(stream, false);
    if (!file)
        return false;
    if (!gAac.faadOpen) {
        ShowFaadNotice();
        return false;
    }
    SetFormatText("AAC");
    faad::Decoder decoder = faad::Decoder::Open();
    const int track = decoder ? FindAacTrack(*file) : -1;
    if (track < 0)
        return false;
    std::vector<std::uint8_t> config;
    (void)Mp4GetDecoderConfig(*file, track, config);
    std::uint32_t rate = 0;
    std::uint8_t channels = 0;
    if (!decoder.InitFromConfig(config, rate, channels) || rate == 0)
        return false;

    // A time scale of 0 in the file would otherwise be a division by zero below.
    const std::uint32_t timeScale = std::max<std::uint32_t>(Mp4TimeScale(*file, track), 1);
    std::uint64_t duration = Mp4TrackDuration(*file, track);
    if (duration == ~std::uint64_t{0})
        duration = 0; // not given
    // Output samples per MP4 sample: 1024 or 960, doubled with SBR. SeekMp4 divides by it: 10 s at
    // 44100 Hz is sample 430 with 1024 and 215 with 2048.
    gAac.samplesPerFrame = 1024;
    faad::AudioConfig asc;
    if (faad::ParseAudioConfig(config, asc)) {
        if (asc.frameLengthFlag)
            gAac.samplesPerFrame = 960;
        if (asc.sbrPresent)
            AppendFormatText("+SBR");
        // SBR doubles the output rate, whether the configuration says so or
        // the decoder found it in the data: seeking counts output samples.
        if (asc.sbrPresent || (asc.sampleRate != 0 && rate >= 2 * asc.sampleRate))
            gAac.samplesPerFrame *= 2;
    }
    const std::uint32_t avgBitrate = Mp4AvgBitrate(*file, track);
    gAac.sampleCount = Mp4SampleCount(*file, track);
    std::uint32_t delay, padding;
    ReadGapless(*file, delay, padding);
    gAac.framesToSkip = Mp4SkipFrames(delay);
    gAac.endPadding = padding;

    const std::uint64_t seconds = duration / timeScale;
    std::uint64_t bitsPerSecond;
    // With an average bitrate the size is computed from it, not taken from the file: 128000 bit/s
    // over 200 s gives 3200000 bytes.
    if (avgBitrate != 0) {
        bitsPerSecond = avgBitrate;
        info.size = std::uint32_t(bitsPerSecond * seconds / 8);
    } else {
        const std::uint64_t fileSize = StreamContentLength(stream);
        info.size = std::uint32_t(fileSize);
        // Without a duration the file is counted as one second long, which can give an enormous
        // rate; the cap below keeps it from wrapping in 16 bits.
        bitsPerSecond = seconds ? fileSize / seconds * 8 : fileSize * 8;
    }
    info.version = 4;
    info.rate = rate;
    info.channels = channels;
    info.mode = channels == 1 ? 3 : 0;
    info.layer = 0;
    info.crc = info.emphasis = info.privateBit = info.copyright = info.original = 0;
    info.bitrate = std::uint16_t(std::min<std::uint64_t>(bitsPerSecond / 1000, UINT16_MAX));
    info.length = std::uint32_t(std::min<std::uint64_t>(seconds * 1000, UINT32_MAX));
    info.seekable = 1;

    // From here on the state owns the parser, the stream and the decoder, and nothing after this
    // can fail.
    gAac.mp4 = std::move(file);
    gAac.mp4Stream = stream;
    gAac.decoder = std::move(decoder);
    gAac.track = track;
    gAac.nextSample = 0;
    return true;
}

bool OpenMp4(TrackInfo &info, const char *path, std::uint32_t bufferBytes) noexcept
{
    // The parser has to seek, and a network stream cannot, so URLs are turned away before anything
    // is opened.
    if (!path || IsURL(path))
        return false;
    StreamHandle *stream = StreamOpen(path, nullptr, kStreamModeRead, 0, bufferBytes);
    if (!stream)
        return false;
    if (!OpenMp4Stream(info, stream)) {
        // A failed OpenMp4Stream has not taken the stream over, so it is closed here.
        StreamClose(stream);
        return false;
    }
    return true;
}

std::uint32_t DecodeMp4(TrackInfo &info, std::int16_t *out, std::uint32_t frames) noexcept
{
    if (!gAac.faadOpen || !gAac.mp4 || !gAac.decoder || !out)
        return 0;
    const unsigned used = std::clamp<unsigned>(info.channels, 1, 2);
    std::uint32_t delivered = 0;
    while (delivered < frames) {
        if (gAac.framesLeft > 0) {
            // The encoder's delay is dropped across as many frames as it takes: a count of 2600
            // uses up two frames of 1024 and 552 of the third, and playback starts behind that.
            if (gAac.framesToSkip > 0) {
                const std::uint32_t n = std::min(gAac.framesToSkip, gAac.framesLeft);
                gAac.framesToSkip -= n;
                gAac.framesLeft -= n;
                gAac.nextOutputSample += n * gAac.frameChannels;
                continue;
            }
            delivered += CopyFrames(out, frames - delivered, used);
            continue;
        }
        // At the end the padding is taken off by returning fewer frames than were written: 1500
        // delivered less 512 gives 988. Only frames of this call can be trimmed, and the count
        // never falls below 0.
        if (gAac.sampleCount <= 0 || gAac.nextSample >= std::uint32_t(gAac.sampleCount))
            return delivered > gAac.endPadding ? delivered - gAac.endPadding : 0;
        const std::uint32_t length = Mp4ReadSample(*gAac.mp4, gAac.track, gAac.nextSample, gAac.sampleData);
        // Counted before the result is looked at, so a sample that cannot be read is not tried
        // again by the next call.
        ++gAac.nextSample;
        if (length == 0)
            return delivered;
        faad::FrameInfo fi;
        // A sample that gives no audio is passed over and the loop takes the next one; here a
        // decoder error does not end the track as it does in DecodeAac.
        if (const std::int16_t *samples = gAac.decoder.Decode(gAac.sampleData, fi))
            TakeDecodedFrame(samples, fi);
    }
    return delivered;
}

void SeekMp4(TrackInfo &info, std::uint32_t seconds) noexcept
{
    // No upper check is needed: a sample number past the last one makes DecodeMp4 report the end.
    if (gAac.mp4 && gAac.samplesPerFrame != 0)
        gAac.nextSample = std::uint32_t(std::uint64_t(seconds) * info.rate / gAac.samplesPerFrame);
}

void CloseMp4() noexcept
{
    // CloseMp4State resets the shared decoder, so it must not run while only an ADTS stream is
    // open.
    if (gAac.mp4 || gAac.mp4Stream)
        CloseMp4State();
}

// " 00000000 00000840 000001CA 0000000000056A36 ...": the second field is the
// delay, the third the padding.
void ParseItunSmpb(std::string_view text, std::uint32_t &delay, std::uint32_t &padding) noexcept
{
    // strtoul needs a terminating NUL, which a string_view does not promise. The fields wanted are
    // at the front, so 256 characters are plenty.
    const std::string copy(text.substr(0, 256));
    const char *p = copy.c_str();
    unsigned long field[4] = {};
    bool present[4] = {};
    for (int i = 0; i < 4; ++i) {
        char *end = nullptr;
        field[i] = std::strtoul(p, &end, 16);
        // Without digits strtoul leaves end at p, so from the first unreadable field on all the
        // others count as absent too.
        present[i] = end != p;
        p = end;
    }
    // For the text above, 840 in hexadecimal gives a delay of 2112 and 1CA a padding of 458. A
    // value above 8192 is ignored and the caller's default stays.
    if (present[1] && field[1] <= kMaxGaplessValue)
        delay = std::uint32_t(field[1]);
    if (present[2] && field[2] <= kMaxGaplessValue)
        padding = std::uint32_t(field[2]);
}

bool ReadMp4FileTags(const char *path, TrackTags &tags) noexcept
{
    if (!gAac.faadOpen || !path || IsURL(path))
        return false;
    // The stream is local and the shared state is only asked for faadOpen, so reading tags does
    // not disturb a track that is playing. The parser is declared after the stream and so
    // destroyed before it.
    StreamPtr stream(StreamOpen(path, nullptr, kStreamModeRead, 0, 1024));
    if (!stream || !HasMp4Header(stream.get(), false))
        return false;
    std::unique_ptr<Mp4File> file = ParseMp4(stream.get(), true);
    return file && ReadMp4Tags(*file, tags, true);
}

// Unlike ReadMp4FileTags, this demands a track faad can play, fills in the length and leaves the
// cover out. It returns true for such a file even when it has no tags.
bool Mp4Info(const char *path, std::span<char> message, TrackTags &tags, bool wantTags) noexcept
{
    (void)message;
    if (!gAac.faadOpen || !path || IsURL(path))
        return false;
    StreamPtr stream(StreamOpen(path, nullptr, kStreamModeRead, 0, 1024));
    if (!stream || !HasMp4Header(stream.get(), false))
        return false;
    std::unique_ptr<Mp4File> file = ParseMp4(stream.get(), true);
    const int track = file ? FindAacTrack(*file) : -1;
    if (track < 0)
        return false;
    const std::uint32_t timeScale = std::max<std::uint32_t>(Mp4TimeScale(*file, track), 1);
    const std::uint64_t duration = Mp4TrackDuration(*file, track);
    const std::uint64_t seconds = duration == ~std::uint64_t{0} ? 0 : duration / timeScale;
    // An unknown or sub-second duration leaves the length already in tags alone.
    if (seconds != 0)
        tags.length = std::uint32_t(std::min<std::uint64_t>(seconds, UINT32_MAX));
    if (wantTags)
        (void)ReadMp4Tags(*file, tags, false);
    return true;
}

// The view points into the shared state, so its text changes with the next open.
std::string_view AacFormatText() noexcept { return gAac.formatText; }
