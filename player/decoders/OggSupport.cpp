// vorbisfile and opusfile on our own callbacks over a StreamHandle. The
// handle is the libraries' data source; their close callback closes it, so
// once an open succeeded the library owns the handle.
#include "player/decoders/OggSupport.h"

#include "player/core/Helpers.h"
#include "player/decoders/DecoderHelpers.h"
#include "player/decoders/VorbisComments.h"
#include "player/core/StreamSupport.h"
#include "platform/late/LateFunctions.h"
#include "platform/late/LateLibrary.h"
#include "platform/late/LateSonames.h"

#include <opus/opusfile.h>
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

namespace {

// opusfile and vorbisfile, each mapped at the first file of its kind.
struct OpusFileFunctions {
    // The same function list makes the members here and the lookups in LoadOpusFile, so the two
    // stay in step when a function is added.
    TARNVALE_OPUSFILE_FUNCTIONS(TARNVALE_LATE_MEMBER)
};
struct VorbisFileFunctions {
    TARNVALE_VORBISFILE_FUNCTIONS(TARNVALE_LATE_MEMBER)
};

// Entry points test this for null before they use the library, so a system without opusfile gets a
// failed open or tag read rather than a crash.
const OpusFileFunctions *LoadOpusFile() noexcept
{
    return late::Load<OpusFileFunctions>(late::kSonameOpusFile, [](void *handle, OpusFileFunctions &t) {
        bool ok = true;
        TARNVALE_OPUSFILE_FUNCTIONS(TARNVALE_LATE_LOOKUP)
        return ok;
    });
}

const VorbisFileFunctions *LoadVorbisFile() noexcept
{
    return late::Load<VorbisFileFunctions>(late::kSonameVorbisFile, [](void *handle, VorbisFileFunctions &t) {
        bool ok = true;
        TARNVALE_VORBISFILE_FUNCTIONS(TARNVALE_LATE_LOOKUP)
        return ok;
    });
}

// Once an entry point found the table: a file is open or being opened.
const OpusFileFunctions &OpusFile() noexcept
{
    // Dereferences without a test, so LoadOpusFile must have returned a table before. The holders
    // keep to this by calling it only when they have a decoder.
    return *LoadOpusFile();
}

const VorbisFileFunctions &VorbisFile() noexcept
{
    return *LoadVorbisFile();
}

// Move-only holder of an opusfile decoder.
class OpusHolder {
public:
    OpusHolder() noexcept = default;
    explicit OpusHolder(OggOpusFile *f) noexcept : file_(f) {}
    ~OpusHolder() { Reset(); }
    // Emptying the source leaves one owner, so op_free runs once for each decoder.
    OpusHolder(OpusHolder &&o) noexcept : file_(std::exchange(o.file_, nullptr)) {}
    OpusHolder &operator=(OpusHolder &&o) noexcept
    {
        // Without this test a self-assignment would free the decoder and then lose it.
        if (this != &o) {
            Reset();
            file_ = std::exchange(o.file_, nullptr);
        }
        return *this;
    }
    OggOpusFile *get() const noexcept { return file_; }
    void Reset() noexcept
    {
        // An empty holder never touches the library, so destroying one is fine even when opusfile
        // was never loaded. Freeing a decoder opened on a StreamHandle also closes that stream
        // through the close callback.
        if (file_)
            OpusFile().op_free(file_);
        file_ = nullptr;
    }

private:
    OggOpusFile *file_ = nullptr;
};

// Holder of a vorbisfile decoder, which lives in place; open only after a
// successful ov_open_callbacks / ov_fopen.
class VorbisHolder {
public:
    VorbisHolder() noexcept = default;
    ~VorbisHolder() { Reset(); }
    // A copy would share the decoder's inner allocations, and ov_clear would then run on them
    // twice. Deleting the copy also rules out moves.
    VorbisHolder(const VorbisHolder &) = delete;
    VorbisHolder &operator=(const VorbisHolder &) = delete;
    OggVorbis_File *get() noexcept { return open_ ? &file_ : nullptr; }
    // The raw structure for the open calls to fill, before get() gives anything. After a
    // successful open MarkOpen must follow, or Reset would never release the decoder.
    OggVorbis_File *Slot() noexcept { return &file_; }
    void MarkOpen() noexcept { open_ = true; }
    void Reset() noexcept
    {
        // A failed open has already cleaned up after itself, so only a structure marked open goes
        // to ov_clear. Clearing the mark makes a second Reset do nothing.
        if (open_)
            VorbisFile().ov_clear(&file_);
        open_ = false;
    }

private:
    OggVorbis_File file_{};
    bool open_ = false;
};

constexpr std::size_t kOpusPcmSamples = 11520;   // 120 ms of stereo at 48 kHz
constexpr std::size_t kVorbisPcmBytes = 4096;
// Includes the closing zero, so 127 bytes of text are kept.
constexpr std::size_t kLastTextBytes = 128;
// Passed to ov_read so that the samples arrive in the host's own byte order.
constexpr int kHostBigEndian = std::endian::native == std::endian::big ? 1 : 0;

// State of the one playing stream. Both codecs share framesLeft and nextSample, which works
// because opening either kind first closes both.
struct OggState {
    OpusHolder opus;
    VorbisHolder vorbis;
    // Decoded frames still waiting in the codec's PCM buffer. They carry over from one decode call
    // to the next.
    std::uint32_t framesLeft = 0;
    // Index of the next sample in that buffer, counted in single samples, not frames: after 40
    // stereo frames it is 80.
    std::uint32_t nextSample = 0;
    // Channels of the samples now in the Vorbis buffer: each link has its own.
    unsigned linkChannels = 0;
    // Set by DecodeVorbis when a link changes the output format, and cleared when
    // VorbisFormatChanged reports it.
    bool formatChanged = false;
    std::int16_t opusPcm[kOpusPcmSamples] = {};
    std::int16_t vorbisPcm[kVorbisPcmBytes / 2] = {};
    char lastArtist[kLastTextBytes] = {};
    char lastTitle[kLastTextBytes] = {};
    std::string_view formatText;
};

// Used by the playback functions only. The tag and info readers open their own decoder in a local
// holder, so they leave the playing stream alone.
OggState gOgg;

StreamHandle *Source(void *source) noexcept { return static_cast<StreamHandle *>(source); }

// The libraries ask for the end with (0, SEEK_END); our whole-file handles
// seek from the end only backwards, so go from the start when the length is
// known.
int SeekSource(void *source, std::int64_t offset, int whence) noexcept
{
    StreamHandle *stream = Source(source);
    switch (whence) {
    case SEEK_SET:
        return StreamSeek(stream, offset, kStreamSeekStart);
    case SEEK_CUR:
        return StreamSeek(stream, offset, kStreamSeekCurrent);
    case SEEK_END: {
        const std::uint64_t length = StreamContentLength(stream);
        // A length of 0 means unknown. With 50000 bytes known, an offset of -1000 becomes position
        // 49000 from the start.
        if (length > 0)
            return StreamSeek(stream, std::int64_t(length) + offset, kStreamSeekStart);
        return StreamSeek(stream, offset, kStreamSeekEnd);
    }
    default:
        return -1;
    }
}

// Nothing read before the known end of a file is a failed read, not the
// end: the libraries must hear the difference, or vorbisfile searches a
// dead source for pages for ever.
bool ReadFailed(StreamHandle *stream) noexcept
{
    const std::uint64_t length = StreamContentLength(stream);
    const std::int64_t position = StreamTell(stream);
    // With an unknown length or position an empty read has to pass as the end. For 5000 bytes, an
    // empty read at 3000 is a failure and one at 5000 is the end.
    return length > 0 && position >= 0 && std::uint64_t(position) < length;
}

int OpusReadCallback(void *source, unsigned char *buffer, int bytes)
{
    if (bytes <= 0)
        return 0;
    const std::int64_t got = StreamRead(Source(source), buffer, bytes);
    // To opusfile 0 means the end of the stream and a negative value an error, so a failed read
    // needs its own code.
    if (got == 0 && ReadFailed(Source(source)))
        return OP_EREAD;
    return int(got);
}
int OpusSeekCallback(void *source, opus_int64 offset, int whence) { return SeekSource(source, offset, whence); }
opus_int64 OpusTellCallback(void *source) { return StreamTell(Source(source)); }
// Shared by both libraries. It runs when a decoder is freed, and after it the StreamHandle must
// not be used again.
int OggCloseCallback(void *source)
{
    StreamClose(Source(source));
    return 0;
}

size_t VorbisReadCallback(void *buffer, size_t size, size_t count, void *source)
{
    const std::uint64_t bytes = std::uint64_t(size) * count;
    // On an empty read vorbisfile looks at errno to tell an error from the end. A value left by
    // some earlier call would turn a normal end into a failure.
    errno = 0;
    if (bytes == 0)
        return 0;
    // Capped at INT32_MAX; a short read is allowed, and vorbisfile simply asks again.
    const std::int64_t got = StreamRead(Source(source), buffer, std::int64_t(std::min<std::uint64_t>(bytes, INT32_MAX)));
    if (got == 0 && ReadFailed(Source(source)))
        errno = EIO;
    // A byte count stands in for the item count that an fread-like function returns. The two agree
    // because vorbisfile reads with an item size of 1.
    return size_t(got);
}
int VorbisSeekCallback(void *source, ogg_int64_t offset, int whence) { return SeekSource(source, offset, whence); }
// The whole 64-bit position, so files beyond 4 GB keep their place.
long VorbisTellCallback(void *source) { return long(StreamTell(Source(source))); }

constexpr OpusFileCallbacks kOpusFileCallbacks = {OpusReadCallback, OpusSeekCallback, OpusTellCallback,
                                                  OggCloseCallback};
// Without seek and tell callbacks the library treats the source as unseekable and reads it
// strictly forward, as a network stream needs.
constexpr OpusFileCallbacks kOpusStreamCallbacks = {OpusReadCallback, nullptr, nullptr, OggCloseCallback};
constexpr ov_callbacks kVorbisFileCallbacks = {VorbisReadCallback, VorbisSeekCallback, OggCloseCallback,
                                               VorbisTellCallback};
constexpr ov_callbacks kVorbisStreamCallbacks = {VorbisReadCallback, nullptr, OggCloseCallback, nullptr};

// Drops both decoders along with the position in the buffers. OpenVorbisOn uses it to back out of
// a stream whose format it can't use.
void ResetOggState() noexcept
{
    gOgg.opus.Reset();
    gOgg.vorbis.Reset();
    gOgg.framesLeft = gOgg.nextSample = 0;
    gOgg.linkChannels = 0;
    gOgg.formatChanged = false;
}

void ClearLastTexts() noexcept
{
    // Zeroes the whole arrays, not just the first byte, because NoteStreamTitles compares them
    // over their full length.
    std::memset(gOgg.lastArtist, 0, sizeof gOgg.lastArtist);
    std::memset(gOgg.lastTitle, 0, sizeof gOgg.lastTitle);
}

void FillCommonInfo(TrackInfo &info) noexcept
{
    info.version = 2;
    info.layer = 0;
    info.crc = info.emphasis = info.privateBit = info.copyright = info.original = 0;
}

// The comments of one link (the same record shape in both libraries).
void ParseVorbisComments(char **comments, const int *lengths, int count, TrackTags &tags, bool wantCover) noexcept
{
    // Lengths come separately from the texts, so nothing here relies on a closing zero. Null and
    // empty comments are skipped.
    for (int i = 0; i < count; ++i)
        if (comments[i] && lengths[i] > 0)
            ApplyVorbisComment(std::string_view(comments[i], std::size_t(lengths[i])), tags, CommentKeys::Ogg,
                               wantCover);
}

// True when artist or title changed since the last report.
bool NoteStreamTitles(const TrackTags &tags) noexcept
{
    // Zero-filled so that the bytes after the text compare equal. Texts are cut to 127 bytes, so a
    // change further back in a long title goes unnoticed.
    char artist[kLastTextBytes] = {}, title[kLastTextBytes] = {};
    std::string_view a = TagText(tags, TagField::Artist), t = TagText(tags, TagField::Title);
    std::memcpy(artist, a.data(), std::min(a.size(), kLastTextBytes - 1));
    std::memcpy(title, t.data(), std::min(t.size(), kLastTextBytes - 1));
    if (std::memcmp(artist, gOgg.lastArtist, kLastTextBytes) == 0 &&
        std::memcmp(title, gOgg.lastTitle, kLastTextBytes) == 0)
        return false;
    // Stored only on a change, so the next call with the same texts returns false.
    std::memcpy(gOgg.lastArtist, artist, kLastTextBytes);
    std::memcpy(gOgg.lastTitle, title, kLastTextBytes);
    return true;
}

// --- Opus ------------------------------------------------------------------

bool OpenOpusOn(TrackInfo &info, StreamHandle *stream, bool network) noexcept
{
    // Closing comes before the checks, so even a failed open ends what was playing. Both codecs
    // are closed because they share the buffer counters.
    CloseOpus();
    CloseVorbis();
    if (!stream || LoadOpusFile() == nullptr)
        return false;
    int error = 0;
    OggOpusFile *file = OpusFile().op_open_callbacks(stream, network ? &kOpusStreamCallbacks : &kOpusFileCallbacks, nullptr,
                                          0, &error);
    if (!file)
        return false; // opusfile leaves the source to us
    // From here on the holder owns the decoder, and through it the stream.
    gOgg.opus = OpusHolder(file);
    gOgg.formatText = "Opus";
    gOgg.framesLeft = gOgg.nextSample = 0;
    // A new station starts with empty texts, so its first titles count as a change.
    if (network)
        ClearLastTexts();

    const int sourceChannels = OpusFile().op_channel_count(file, -1);
    // The total is negative for an unseekable source; it becomes 0, and so do the size and length
    // made from it.
    const ogg_int64_t total = std::max<ogg_int64_t>(OpusFile().op_pcm_total(file, -1), 0);
    opus_int32 bitrate = OpusFile().op_bitrate(file, -1);
    const bool seekable = OpusFile().op_seekable(file) != 0;
    if (!seekable && (!network || bitrate <= 0)) {
        // Only decoding tells the rate of an unseekable source. The samples of
        // that read are kept and played first.
        const int got = OpusFile().op_read_stereo(file, gOgg.opusPcm, int(kOpusPcmSamples));
        // Counted per channel, so it is a frame count. nextSample is already 0, and DecodeOpus
        // hands these frames out before it reads more.
        if (got > 0)
            gOgg.framesLeft = std::uint32_t(got);
        bitrate = OpusFile().op_bitrate_instant(file);
        if (network) {
            int kbps = std::max(bitrate, 0) / 1000;
            // The rate of a single read wavers, so it is rounded to the nearest multiple of 16
            // kbit/s, with 16 as the least: 100 gives 108 / 16 = 6, so 96, while 5 gives 0 and is
            // raised to 16.
            bitrate = std::max((kbps + 8) / 16 * 16, 16) * 1000;
        }
    }
    FillCommonInfo(info);
    // opusfile decodes at 48 kHz whatever the source was recorded at, and op_read_stereo delivers
    // two channels even for mono. Only the mode below tells that the source was mono.
    info.rate = 48000;
    info.channels = 2;
    info.mode = sourceChannels == 1 ? 3 : 0;
    info.bitrate = std::uint16_t(std::max(bitrate, 0) / 1000);
    // Bytes of 16-bit PCM in the source's channels. One second of mono is 48000 / 8 * 1 * 16 =
    // 96000. Dividing first keeps the numbers smaller and drops up to 7 samples.
    info.size = network ? 0 : std::uint32_t(total / 8) * std::uint32_t(std::max(sourceChannels, 0)) * 16;
    // Milliseconds, but cut to whole seconds: 100000 samples give 2000.
    info.length = network ? 0 : std::uint32_t(total / 48000) * 1000;
    info.seekable = network ? 0 : seekable ? 1 : 0;
    return true;
}

// --- Vorbis ----------------------------------------------------------------

bool OpenVorbisOn(TrackInfo &info, StreamHandle *stream, bool network) noexcept
{
    CloseOpus();
    CloseVorbis();
    if (!stream || LoadVorbisFile() == nullptr)
        return false;
    // On failure vorbisfile clears itself without calling the close callback.
    if (VorbisFile().ov_open_callbacks(stream, gOgg.vorbis.Slot(), nullptr, 0,
                          network ? kVorbisStreamCallbacks : kVorbisFileCallbacks) != 0)
        return false;
    // Only now may the holder release the decoder; every later way out relies on this mark.
    gOgg.vorbis.MarkOpen();
    OggVorbis_File *vf = gOgg.vorbis.get();
    const vorbis_info *vi = VorbisFile().ov_info(vf, -1);
    if (!vi || vi->channels <= 0 || vi->rate <= 0) {
        // Closing the decoder would close the stream; hand it back instead.
        vf->datasource = nullptr;
        // Must follow the clearing of datasource: the reset runs ov_clear, which calls the close
        // callback only for a source that is not null. The caller then still owns an open stream.
        ResetOggState();
        return false;
    }
    gOgg.formatText = "Vorbis";
    gOgg.framesLeft = gOgg.nextSample = 0;
    // Needed to step through the interleaved buffer. DecodeVorbis sets it again after each read,
    // since a later link may differ.
    gOgg.linkChannels = unsigned(vi->channels);
    if (network)
        ClearLastTexts();
    // An unseekable source gives a negative total, taken as 0.
    const ogg_int64_t total = std::max<ogg_int64_t>(VorbisFile().ov_pcm_total(vf, -1), 0);
    FillCommonInfo(info);
    info.rate = std::uint32_t(vi->rate);
    // The true channel count, which may be above 2. DecodeVorbis limits the output to two.
    info.channels = std::uint16_t(vi->channels);
    info.mode = vi->channels == 1 ? 3 : 0;
    info.bitrate = std::uint16_t(std::max<long>(VorbisFile().ov_bitrate(vf, -1), 0) / 1000);
    info.size = network ? 0 : std::uint32_t(total / 8) * std::uint32_t(vi->channels) * 16;
    // Whole seconds in milliseconds: 441000 samples at 44100 Hz give 10000.
    info.length = network ? 0 : std::uint32_t(total / vi->rate) * 1000;
    info.seekable = !network && VorbisFile().ov_seekable(vf) ? 1 : 0;
    return true;
}

} // namespace

// --- Opus ------------------------------------------------------------------

bool OpenOpusFileStream(TrackInfo &info, StreamHandle *stream) noexcept { return OpenOpusOn(info, stream, false); }

bool OpenOpusFile(TrackInfo &info, const char *path, OpenErrorText *message) noexcept
{
    return OpenLocalFileWith(info, path, message, 1024, OpenOpusFileStream);
}

bool OpenOpusStream(TrackInfo &info, StreamHandle *stream) noexcept { return OpenOpusOn(info, stream, true); }

// Empties the buffer into out and refills it until the request is met. out needs room for two
// samples per frame. A result below frames means that the stream ended or a read failed.
std::uint32_t DecodeOpus(TrackInfo &info, std::int16_t *out, std::uint32_t frames) noexcept
{
    (void)info;
    OggOpusFile *file = gOgg.opus.get();
    if (!file || !out)
        return 0;
    std::uint32_t delivered = 0;
    while (delivered < frames) {
        if (gOgg.framesLeft > 0) {
            // When asked for 1000 frames with 960 per read, the first round copies 960 and the
            // second 40. That leaves 920 frames for the next call, with nextSample at 80.
            const std::uint32_t n = std::min(gOgg.framesLeft, frames - delivered);
            std::memcpy(out, gOgg.opusPcm + gOgg.nextSample, n * 2 * sizeof *out);
            out += n * 2;
            gOgg.nextSample += n * 2;
            gOgg.framesLeft -= n;
            delivered += n;
            continue;
        }
        const int got = OpusFile().op_read_stereo(file, gOgg.opusPcm, int(kOpusPcmSamples));
        if (got <= 0)
            break; // the end, or an error or hole: the track ends here
        gOgg.framesLeft = std::uint32_t(got);
        gOgg.nextSample = 0;
    }
    return delivered;
}

void SeekOpus(std::uint32_t seconds) noexcept
{
    // The product is made in 64 bits, as 32 would overflow after 89478 seconds. Nothing happens
    // when no Opus stream is open, and a failed seek is not reported.
    if (OggOpusFile *file = gOgg.opus.get())
        (void)OpusFile().op_pcm_seek(file, ogg_int64_t(seconds) * 48000);
}

// Can be called with nothing open, as both open functions do. Since the counters are shared, it
// also discards waiting Vorbis samples.
void CloseOpus() noexcept
{
    gOgg.opus.Reset();
    gOgg.framesLeft = gOgg.nextSample = 0;
}

bool ReadOpusTags(const char *path, TrackTags &tags) noexcept
{
    if (!path || IsURL(path) || LoadOpusFile() == nullptr)
        return false;
    // A failed open gives null and so an empty holder. On success the holder frees the decoder on
    // every way out.
    OpusHolder file(OpusFile().op_open_file(path, nullptr));
    if (!file.get())
        return false;
    const OpusTags *t = OpusFile().op_tags(file.get(), -1);
    // A file without comments counts as a failure here, unlike in OpusInfo, which succeeds once
    // the length is known.
    if (!t || t->comments <= 0)
        return false;
    ParseVorbisComments(t->user_comments, t->comment_lengths, t->comments, tags, true);
    return true;
}

bool OpusInfo(const char *path, std::span<char> message, TrackTags &tags, bool wantTags) noexcept
{
    (void)message;
    if (!path || IsURL(path) || LoadOpusFile() == nullptr)
        return false;
    OpusHolder file(OpusFile().op_open_file(path, nullptr));
    if (!file.get())
        return false;
    const ogg_int64_t total = OpusFile().op_pcm_total(file.get(), -1);
    // The total is negative when the file can't be seeked, and then there is no length to report.
    if (total < 0)
        return false;
    tags.length = std::uint32_t(total / 48000);
    if (wantTags)
        if (const OpusTags *t = OpusFile().op_tags(file.get(), -1))
            ParseVorbisComments(t->user_comments, t->comment_lengths, t->comments, tags, false);
    return true;
}

bool UpdateOpusStreamTags(TrackTags &tags) noexcept
{
    // The tags are those of the link now playing, so in a chained stream new titles appear when
    // its next link begins. The result is true only when artist or title differs from the last
    // report.
    if (OggOpusFile *file = gOgg.opus.get())
        if (const OpusTags *t = OpusFile().op_tags(file, -1))
            ParseVorbisComments(t->user_comments, t->comment_lengths, t->comments, tags, false);
    return NoteStreamTitles(tags);
}

// --- Vorbis ----------------------------------------------------------------

bool OpenVorbisFileStream(TrackInfo &info, StreamHandle *stream) noexcept
{
    return OpenVorbisOn(info, stream, false);
}

bool OpenVorbisFile(TrackInfo &info, const char *path, OpenErrorText *message) noexcept
{
    return OpenLocalFileWith(info, path, message, 1024, OpenVorbisFileStream);
}

bool OpenVorbisStream(TrackInfo &info, StreamHandle *stream) noexcept { return OpenVorbisOn(info, stream, true); }

// Writes one or two channels per frame, as info asks on entry. A short count, even 0, can mean a
// new format instead of the end, so the caller has to ask VorbisFormatChanged before it takes the
// track as finished.
std::uint32_t DecodeVorbis(TrackInfo &info, std::int16_t *out, std::uint32_t frames) noexcept
{
    OggVorbis_File *vf = gOgg.vorbis.get();
    if (!vf || !out)
        return 0;
    // Fixed for the whole call, so that the sample layout in out can't change halfway even though
    // info is updated below.
    const unsigned used = std::clamp<unsigned>(info.channels, 1, 2);
    std::uint32_t delivered = 0;
    while (delivered < frames) {
        if (gOgg.framesLeft > 0) {
            const std::int16_t *frame = gOgg.vorbisPcm + gOgg.nextSample;
            *out++ = frame[0];
            // A mono link in stereo output is doubled. From a link with more channels only the
            // first two are used.
            if (used == 2)
                *out++ = gOgg.linkChannels >= 2 ? frame[1] : frame[0];
            // Steps over the channels that are not played too: a six-channel frame moves it by 6.
            gOgg.nextSample += gOgg.linkChannels;
            --gOgg.framesLeft;
            ++delivered;
            continue;
        }
        int section = 0;
        // The 2 asks for 16-bit samples and the 1 for signed ones. The result is in bytes and
        // comes from a single link.
        const long got = VorbisFile().ov_read(vf, reinterpret_cast<char *>(gOgg.vorbisPcm), int(kVorbisPcmBytes), kHostBigEndian,
                                 2, 1, &section);
        if (got <= 0)
            break; // the end, or an error or hole: the track ends here
        // The samples belong to the link now being read.
        const vorbis_info *vi = VorbisFile().ov_info(vf, -1);
        if (!vi || vi->channels <= 0)
            break;
        gOgg.linkChannels = unsigned(vi->channels);
        // Bytes to frames: a full buffer of 4096 bytes holds 2048 samples, which is 1024 stereo
        // frames.
        gOgg.framesLeft = std::uint32_t(got) / 2 / gOgg.linkChannels;
        gOgg.nextSample = 0;
        // Compared after the limit of two, so going from six channels to two is no change of the
        // output format.
        const unsigned linkUsed = std::min(gOgg.linkChannels, 2u);
        if (std::uint32_t(vi->rate) != info.rate || linkUsed != used) {
            // A new link in another format: stop here so that no buffer mixes
            // two formats; the next call starts the link.
            info.rate = std::uint32_t(vi->rate);
            info.channels = std::uint16_t(vi->channels);
            info.mode = vi->channels == 1 ? 3 : 0;
            // The frames just read stay in the buffer, so the next call starts with them and
            // nothing of the new link is lost.
            gOgg.formatChanged = true;
            break;
        }
        info.channels = std::uint16_t(vi->channels);
    }
    return delivered;
}

// Reading clears the mark, so each change is reported once and a second call returns false.
bool VorbisFormatChanged() noexcept { return std::exchange(gOgg.formatChanged, false); }

void SeekVorbis(std::uint32_t seconds) noexcept
{
    if (OggVorbis_File *vf = gOgg.vorbis.get())
        (void)VorbisFile().ov_time_seek(vf, double(seconds));
}

void CloseVorbis() noexcept
{
    gOgg.vorbis.Reset();
    gOgg.framesLeft = gOgg.nextSample = 0;
    // A change noted but not yet asked for must not be reported for the next track.
    gOgg.formatChanged = false;
}

bool ReadVorbisTags(const char *path, TrackTags &tags) noexcept
{
    if (!path || IsURL(path) || LoadVorbisFile() == nullptr)
        return false;
    VorbisHolder file;
    if (VorbisFile().ov_fopen(path, file.Slot()) != 0)
        return false;
    // Left out after a failed ov_fopen, so the destructor then has nothing to clear. After this
    // line it closes the file on each return.
    file.MarkOpen();
    const vorbis_comment *vc = VorbisFile().ov_comment(file.get(), -1);
    if (!vc || vc->comments <= 0)
        return false;
    ParseVorbisComments(vc->user_comments, vc->comment_lengths, vc->comments, tags, true);
    return true;
}

bool VorbisInfo(const char *path, std::span<char> message, TrackTags &tags, bool wantTags) noexcept
{
    (void)message;
    if (!path || IsURL(path) || LoadVorbisFile() == nullptr)
        return false;
    VorbisHolder file;
    if (VorbisFile().ov_fopen(path, file.Slot()) != 0)
        return false;
    file.MarkOpen();
    const double seconds = VorbisFile().ov_time_total(file.get(), -1);
    // vorbisfile gives a negative value when the file can't be seeked, so its total time is
    // unknown.
    if (seconds < 0)
        return false;
    // Converting a double beyond the 32-bit range is undefined in C++, hence the limit of
    // 4294967295 before the cast.
    tags.length = std::uint32_t(std::min(seconds, 4294967295.0));
    if (wantTags)
        if (const vorbis_comment *vc = VorbisFile().ov_comment(file.get(), -1))
            ParseVorbisComments(vc->user_comments, vc->comment_lengths, vc->comments, tags, false);
    return true;
}

bool UpdateVorbisStreamTags(TrackTags &tags) noexcept
{
    // With no stream open the tags stay as they came, and the comparison with the last report
    // still runs.
    if (OggVorbis_File *vf = gOgg.vorbis.get())
        if (const vorbis_comment *vc = VorbisFile().ov_comment(vf, -1))
            ParseVorbisComments(vc->user_comments, vc->comment_lengths, vc->comments, tags, false);
    return NoteStreamTitles(tags);
}
