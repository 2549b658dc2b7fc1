// libFLAC on our own callbacks over a StreamHandle. Samples are taken
// straight from libFLAC's channel arrays, one frame at a time; the write
// callback only remembers where they are.
#include "player/decoders/FlacSupport.h"

#include "player/core/Helpers.h"
#include "player/decoders/DecoderHelpers.h"
#include "player/decoders/VorbisComments.h"
#include "player/core/StreamSupport.h"
#include "platform/late/LateFunctions.h"
#include "platform/late/LateLibrary.h"
#include "platform/late/LateSonames.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// libFLAC, mapped at the first FLAC file.
struct FlacFunctions {
    // One macro list makes both the members here and the lookups in LoadFlac, so the two cannot
    // drift apart.
    TARNVALE_FLAC_FUNCTIONS(TARNVALE_LATE_MEMBER)
};

const FlacFunctions *LoadFlac() noexcept
{
    return late::Load<FlacFunctions>(late::kSonameFlac, [](void *handle, FlacFunctions &t) {
        bool ok = true;
        TARNVALE_FLAC_FUNCTIONS(TARNVALE_LATE_LOOKUP)
        return ok;
    });
}

// Once an entry point found the table: a decoder or a block comes after.
const FlacFunctions &Flac() noexcept
{
    // Dereferences without a test, so every entry point that starts work must have seen LoadFlac()
    // succeed first. Closing before any FLAC file was opened is still fine, as Reset gets here
    // only with a decoder in hand.
    return *LoadFlac();
}

// Move-only holder of a libFLAC stream decoder.
class FlacDecoder {
public:
    FlacDecoder() noexcept = default;
    explicit FlacDecoder(FLAC__StreamDecoder *d) noexcept : decoder_(d) {}
    ~FlacDecoder() { Reset(); }
    // The source keeps its initialised_ flag, which does no harm: with a null decoder_ its Reset
    // makes no library call.
    FlacDecoder(FlacDecoder &&o) noexcept : decoder_(std::exchange(o.decoder_, nullptr)), initialised_(o.initialised_) {}
    FlacDecoder &operator=(FlacDecoder &&o) noexcept
    {
        // Without this test a self-move would delete the decoder and then keep nothing.
        if (this != &o) {
            Reset();
            decoder_ = std::exchange(o.decoder_, nullptr);
            initialised_ = o.initialised_;
        }
        return *this;
    }
    FLAC__StreamDecoder *get() const noexcept { return decoder_; }
    void MarkInitialised() noexcept { initialised_ = true; }
    void Reset() noexcept
    {
        if (decoder_) {
            // Finish belongs only to a decoder whose init succeeded; one that failed there goes
            // straight to delete.
            if (initialised_)
                Flac().FLAC__stream_decoder_finish(decoder_);
            Flac().FLAC__stream_decoder_delete(decoder_);
        }
        decoder_ = nullptr;
        initialised_ = false;
    }

private:
    FLAC__StreamDecoder *decoder_ = nullptr;
    bool initialised_ = false;
};

// State of the one FLAC track being played. The callbacks ignore their client pointer and use
// gFlac directly, so two tracks cannot be open at once. Tag reading and FlacInfo work from a path
// and stay clear of it.
struct FlacState {
    FlacDecoder decoder;
    StreamHandle *stream = nullptr;
    // Borrowed from libFLAC and good only until it decodes again, which is why DecodeFlac uses up
    // samplesLeft before asking for another frame.
    const FLAC__int32 *channel[2] = {nullptr, nullptr};
    std::uint32_t samplesLeft = 0;
    std::uint32_t nextSample = 0;
    unsigned bitsPerSample = 16;
    unsigned channels = 0;
    // Stays set until ResetState; FlacOpenStream is the place that tests it.
    bool error = false;
    bool endOfInput = false; // a read delivered nothing; a seek clears it
    bool pastEnd = false;    // a seek to or past the last sample: nothing more to play
};

FlacState gFlac;

FLAC__StreamDecoderReadStatus FlacReadCallback(const FLAC__StreamDecoder *, FLAC__byte buffer[], size_t *bytes, void *)
{
    // A request for no bytes must not reach the test below, where a count of 0 means the end of
    // the input.
    if (*bytes == 0)
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    std::int64_t got = StreamRead(gFlac.stream, buffer, std::int64_t(*bytes));
    if (got < 0) {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
    }
    *bytes = std::size_t(got);
    // Rewritten by each read that did not fail, so data arriving later takes the end mark back.
    gFlac.endOfInput = got == 0;
    return got == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderSeekStatus FlacSeekCallback(const FLAC__StreamDecoder *, FLAC__uint64 offset, void *)
{
    if (StreamSeek(gFlac.stream, std::int64_t(offset), kStreamSeekStart) != 0)
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    // After playing to the end and seeking back, the eof callback must say no again, or libFLAC
    // would stop at once.
    gFlac.endOfInput = false;
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus FlacTellCallback(const FLAC__StreamDecoder *, FLAC__uint64 *offset, void *)
{
    std::int64_t position = StreamTell(gFlac.stream);
    if (position < 0)
        return FLAC__STREAM_DECODER_TELL_STATUS_ERROR;
    *offset = FLAC__uint64(position);
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus FlacLengthCallback(const FLAC__StreamDecoder *, FLAC__uint64 *length, void *)
{
    std::uint64_t size = StreamContentLength(gFlac.stream);
    // A size of 0 is reported as an unsupported length, so that libFLAC does not take the stream
    // for an empty one.
    if (size == 0)
        return FLAC__STREAM_DECODER_LENGTH_STATUS_UNSUPPORTED;
    *length = size;
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool FlacEofCallback(const FLAC__StreamDecoder *, void *)
{
    // Not the handle's end flag: a short read of a stream sets that too.
    return gFlac.endOfInput;
}

FLAC__StreamDecoderWriteStatus FlacWriteCallback(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                                 const FLAC__int32 *const buffer[], void *)
{
    // blocksize counts samples per channel: a stereo frame of 4096 gives DecodeFlac 4096 output
    // frames, not 8192 samples to count down.
    gFlac.samplesLeft = frame->header.blocksize;
    gFlac.nextSample = 0;
    // The channel pointers are copied out because the array holding them belongs to the caller and
    // need not outlive this call.
    gFlac.channel[0] = buffer[0];
    // A mono frame has no second array to point at.
    gFlac.channel[1] = frame->header.channels >= 2 ? buffer[1] : nullptr;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void FlacMetadataCallback(const FLAC__StreamDecoder *, const FLAC__StreamMetadata *, void *) {}

void FlacErrorCallback(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *)
{
    gFlac.error = true;
}

std::uint32_t ClampFlacBuffer(std::uint32_t bytes) noexcept
{
    // 8000 becomes 16384 and 1000000 becomes 262144; 0 selects the largest size rather than the
    // smallest.
    return bytes == 0 ? 262144 : std::clamp<std::uint32_t>(bytes, 16384, 262144);
}

// "fLaC" right after an optional ID3v2 tag; the stream is left at byte 0,
// since libFLAC skips the tag itself.
bool StartsWithFlac(StreamHandle *stream) noexcept
{
    std::uint8_t head[10] = {};
    // Four bytes are enough for the marker; the ID3 branch has its own check on what it reads
    // after the tag.
    if (ReadFully(stream, head, 10) < 4)
        return false;
    std::int64_t skip = 0;
    if (std::memcmp(head, "ID3", 3) == 0) {
        // The tag size is four bytes of seven bits each and leaves out the 10-byte header. Size
        // bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257, so the marker is looked for at 267, or at 277
        // when the flag for a footer is set.
        skip = 10 + ((std::int64_t(head[6] & 0x7F) << 21) | (std::int64_t(head[7] & 0x7F) << 14) |
                     (std::int64_t(head[8] & 0x7F) << 7) | (head[9] & 0x7F));
        if (head[5] & 0x10)
            skip += 10; // footer
        std::memset(head, 0, sizeof head);
        if (StreamSeek(stream, skip, kStreamSeekStart) != 0 || ReadFully(stream, head, 4) != 4)
            return false;
    }
    // Only a match rewinds; after a refusal the position is wherever the last read left it.
    return std::memcmp(head, "fLaC", 4) == 0 && StreamSeek(stream, 0, kStreamSeekStart) == 0;
}

void ResetState() noexcept
{
    // Puts the track state back without closing the stream, as its owner differs: CloseFlac closes
    // it, while a failed open leaves it to the caller. channels and bitsPerSample keep their old
    // values until the next open sets them.
    gFlac.decoder.Reset();
    gFlac.stream = nullptr;
    gFlac.channel[0] = gFlac.channel[1] = nullptr;
    gFlac.samplesLeft = gFlac.nextSample = 0;
    gFlac.error = false;
    gFlac.endOfInput = false;
    gFlac.pastEnd = false;
}

} // namespace

bool FlacOpenStream(TrackInfo &info, StreamHandle *stream) noexcept
{
    // The previous track is closed even if the new stream is then refused. The marker is tested
    // before LoadFlac, so a file of another format does not get the library mapped.
    CloseFlac();
    if (!stream || !StartsWithFlac(stream) || LoadFlac() == nullptr)
        return false;
    // Must be set before init and the metadata pass, since the read and seek callbacks take the
    // stream from here.
    gFlac.stream = stream;
    gFlac.decoder = FlacDecoder(Flac().FLAC__stream_decoder_new());
    FLAC__StreamDecoder *d = gFlac.decoder.get();
    bool ok = d && Flac().FLAC__stream_decoder_init_stream(d, FlacReadCallback, FlacSeekCallback, FlacTellCallback,
                                                    FlacLengthCallback, FlacEofCallback, FlacWriteCallback,
                                                    FlacMetadataCallback, FlacErrorCallback,
                                                    nullptr) == FLAC__STREAM_DECODER_INIT_STATUS_OK;
    if (ok) {
        gFlac.decoder.MarkInitialised();
        // The decoder states up to READ_FRAME are the working ones; those after it mean end of
        // stream, an error or a decoder not ready.
        ok = Flac().FLAC__stream_decoder_process_until_end_of_metadata(d) && !gFlac.error &&
             Flac().FLAC__stream_decoder_get_state(d) <= FLAC__STREAM_DECODER_READ_FRAME;
    }
    // Proves that the stream can seek and that its first audio decodes. The seek also delivers the
    // first frame through the write callback, so samplesLeft is already filled when DecodeFlac is
    // first called.
    if (ok)
        ok = Flac().FLAC__stream_decoder_seek_absolute(d, 0) && !gFlac.error;
    const std::uint64_t total = ok ? Flac().FLAC__stream_decoder_get_total_samples(d) : 0;
    const unsigned rate = ok ? Flac().FLAC__stream_decoder_get_sample_rate(d) : 0;
    if (!ok || rate == 0) {
        ResetState(); // the caller keeps the stream
        return false;
    }
    gFlac.channels = Flac().FLAC__stream_decoder_get_channels(d);
    gFlac.bitsPerSample = Flac().FLAC__stream_decoder_get_bits_per_sample(d);
    gFlac.nextSample = 0;

    info.version = 2;
    info.layer = 0;
    info.crc = info.emphasis = info.privateBit = info.copyright = info.original = 0;
    info.rate = rate;
    info.channels = std::uint16_t(gFlac.channels);
    info.mode = gFlac.channels == 1 ? 3 : 0;
    // Size of the decoded audio in bytes: 441000 samples of 16-bit stereo give 55125 * 16 * 2 =
    // 1764000.
    info.size = std::uint32_t(total / 8) * gFlac.bitsPerSample * gFlac.channels;
    // Milliseconds, but cut to whole seconds: 463050 samples at 44100 Hz give 10000, not 10500. A
    // total of 0, FLAC's mark for an unknown length, gives 0.
    info.length = std::uint32_t(total / rate) * 1000;
    // Rate of the decoded audio in kbit/s, not of the compressed file: 16 * 2 * 44100 / 1000 =
    // 1411.
    info.bitrate = std::uint16_t(gFlac.bitsPerSample * gFlac.channels * rate / 1000);
    info.seekable = 1;
    return true;
}

bool OpenFlac(TrackInfo &info, const char *path, std::uint32_t bufferBytes) noexcept
{
    if (!path || IsURL(path))
        return false;
    StreamHandle *stream = StreamOpen(path, nullptr, kStreamModeRead, 0, ClampFlacBuffer(bufferBytes));
    if (!stream)
        return false;
    // A refused stream is still ours and gets closed here; an accepted one belongs to gFlac until
    // CloseFlac.
    if (!FlacOpenStream(info, stream)) {
        StreamClose(stream);
        return false;
    }
    return true;
}

std::uint32_t DecodeFlac(TrackInfo &info, std::int16_t *out, std::uint32_t frames) noexcept
{
    (void)info;
    FLAC__StreamDecoder *d = gFlac.decoder.get();
    if (!d || !out)
        return 0;
    // Mono writes one sample per frame, everything else two; channels beyond the second are not
    // delivered.
    const unsigned used = std::min(gFlac.channels, 2u);
    std::uint32_t delivered = 0;
    // What is left of a FLAC frame carries over to the next call. With blocks of 4096 and requests
    // for 1000, the fifth call takes the last 96 samples and then 904 from a new block.
    while (delivered < frames && !gFlac.pastEnd) {
        if (gFlac.samplesLeft > 0) {
            const std::uint32_t n = gFlac.nextSample;
            *out++ = FlacScaleSample(gFlac.channel[0][n], gFlac.bitsPerSample);
            // Should a mono frame turn up in a track opened with more channels, its one channel
            // goes to both sides.
            if (used == 2)
                *out++ = FlacScaleSample(gFlac.channel[1] ? gFlac.channel[1][n] : gFlac.channel[0][n],
                                         gFlac.bitsPerSample);
            ++gFlac.nextSample;
            --gFlac.samplesLeft;
            ++delivered;
            continue;
        }
        // process_single also succeeds at the end of the stream without delivering samples, so
        // without this test the loop would never leave. A call that yields no samples in a working
        // state just goes round again.
        if (Flac().FLAC__stream_decoder_get_state(d) > FLAC__STREAM_DECODER_READ_FRAME)
            break;
        if (!Flac().FLAC__stream_decoder_process_single(d))
            break;
    }
    return delivered;
}

void SeekFlac(TrackInfo &info, std::uint32_t seconds) noexcept
{
    FLAC__StreamDecoder *d = gFlac.decoder.get();
    if (!d)
        return;
    // Must come before the seek: a successful one calls the write callback, which sets samplesLeft
    // for the frame at the target, and clearing it later would drop that audio.
    gFlac.samplesLeft = 0;
    // libFLAC refuses a target at or past the last sample without changing
    // its state, so it would go on where it was: the track ends instead, as
    // after a seek error.
    gFlac.pastEnd = !Flac().FLAC__stream_decoder_seek_absolute(d, FLAC__uint64(seconds) * info.rate);
}

void CloseFlac() noexcept
{
    // Saved first because ResetState clears the pointer; the stream is closed last, once the
    // decoder that reads from it is gone.
    StreamHandle *stream = gFlac.stream;
    ResetState();
    StreamClose(stream);
}

bool ReadFlacTags(const char *path, TrackTags &tags) noexcept
{
    if (!path || IsURL(path) || LoadFlac() == nullptr)
        return false;
    // Set by a comment block alone: a file with just a picture gets its cover stored, yet the
    // result is false.
    bool found = false;
    FLAC__StreamMetadata *block = nullptr;
    if (Flac().FLAC__metadata_get_tags(path, &block) && block) {
        if (block->type == FLAC__METADATA_TYPE_VORBIS_COMMENT) {
            const auto &vc = block->data.vorbis_comment;
            for (FLAC__uint32 i = 0; i < vc.num_comments; ++i)
                ApplyVorbisComment(std::string_view(reinterpret_cast<const char *>(vc.comments[i].entry),
                                                    vc.comments[i].length),
                                   tags, CommentKeys::Flac, false);
            found = true;
        }
        // libFLAC handed the block over, so it is released here, after its comments have been
        // applied.
        Flac().FLAC__metadata_object_delete(block);
    }
    FLAC__StreamMetadata *picture = nullptr;
    // The -1 values and null pointers switch off the filters for type, MIME type, description,
    // dimensions, depth and colours, so any picture qualifies.
    if (Flac().FLAC__metadata_get_picture(path, &picture, FLAC__StreamMetadata_Picture_Type(-1), nullptr, nullptr,
                                   unsigned(-1), unsigned(-1), unsigned(-1), unsigned(-1)) &&
        picture) {
        if (picture->type == FLAC__METADATA_TYPE_PICTURE && picture->data.picture.data_length > 0)
            StoreCover(tags, std::span<const std::uint8_t>(picture->data.picture.data,
                                                           picture->data.picture.data_length));
        // StoreCover made its own copy, so the picture block can go.
        Flac().FLAC__metadata_object_delete(picture);
    }
    return found;
}

namespace {

// A FLAC stream begins with its marker, after one ID3v2 tag at most. The
// library looks for the marker through the whole of any other file, which
// a scan of a big file of something else must not wait for.
bool BeginsAsFlac(const char *path) noexcept
{
    // Closes the file on every return path.
    std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path, "rb"), &std::fclose);
    unsigned char head[10];
    if (!file || std::fread(head, 1, sizeof head, file.get()) != sizeof head)
        return false;
    long at = 0;
    if (std::memcmp(head, "ID3", 3) == 0) {
        const long body = long(head[6] & 0x7f) << 21 | long(head[7] & 0x7f) << 14 | long(head[8] & 0x7f) << 7 |
                          long(head[9] & 0x7f);
        // Same sum as in StartsWithFlac, with plain file calls in place of a StreamHandle; the two
        // must agree on where the marker lies.
        at = 10 + body + ((head[5] & 0x10) != 0 ? 10 : 0);
        if (std::fseek(file.get(), at, SEEK_SET) != 0 || std::fread(head, 1, 4, file.get()) != 4)
            return false;
    }
    return std::memcmp(head, "fLaC", 4) == 0;
}

} // namespace

bool FlacInfo(const char *path, std::span<char> message, TrackTags &tags, bool wantTags) noexcept
{
    (void)message;
    // The cheap marker test comes before loading the library, so scanning other files does not map
    // it.
    if (!path || IsURL(path) || !BeginsAsFlac(path) || LoadFlac() == nullptr)
        return false;
    FLAC__StreamMetadata streaminfo;
    if (!Flac().FLAC__metadata_get_streaminfo(path, &streaminfo))
        return false;
    // Clears what an earlier file left in a reused tags, but only once the stream info was read: a
    // refused file leaves tags as they were.
    tags.length = 0;
    for (TagField f : {TagField::Artist, TagField::Performer, TagField::Composer, TagField::Title,
                       TagField::Album, TagField::Year, TagField::Track, TagField::Disc, TagField::Comment,
                       TagField::Url, TagField::Genre})
        SetTagText(tags, f, {});
    tags.genreNumber = 0;
    const auto &si = streaminfo.data.stream_info;
    // Guards the division. The result is in whole seconds, unlike TrackInfo's milliseconds:
    // 1000000 samples at 44100 Hz give 22.
    if (si.sample_rate != 0)
        tags.length = std::uint32_t(si.total_samples / si.sample_rate);
    // The result is dropped because a file without comments still counts as recognised.
    if (wantTags)
        (void)ReadFlacTags(path, tags);
    return true;
}
