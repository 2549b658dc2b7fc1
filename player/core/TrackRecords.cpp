/*
 * Converts the track record between its in-memory form and the 88-byte big-endian wire form,
 * carries format fields from a decoder's working copy into the shared record, and stores bounded
 * text in tag records. Packing and unpacking use the same offset constants, whose order a
 * compile-time check guards, so a new wire field has to go into both directions and into the
 * checked table. Publishing copies the format alone and leaves the target's position, entry, play
 * state and texts as they are. Text setters end in one bounded copy, and the cover is the one heap
 * block owned here.
 */
#include "player/core/TrackRecords.h"

#include "player/core/DebugAlloc.h"

#include <algorithm>
#include <cstring>

namespace {

void PutBe16(TrackInfoWire &w, std::size_t at, uint16_t v) noexcept {
    w[at] = static_cast<uint8_t>(v >> 8);
    w[at + 1] = static_cast<uint8_t>(v);
}
void PutBe32(TrackInfoWire &w, std::size_t at, uint32_t v) noexcept {
    // The most significant byte goes first: 44100 is 0x0000AC44, so the shifts 24, 16, 8 and 0
    // store 00, 00, AC, 44.
    for (int i = 0; i < 4; ++i)
        w[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
uint16_t GetBe16(const TrackInfoWire &w, std::size_t at) noexcept {
    return static_cast<uint16_t>(w[at] << 8 | w[at + 1]);
}
uint32_t GetBe32(const TrackInfoWire &w, std::size_t at) noexcept {
    // Each byte is widened to unsigned 32 bits before its shift; as a plain int, a top byte of
    // 0x80 or more would run into the sign bit.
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
// Gaps between fields pass and overlaps do not. kFrameBytes ends at 80 and kError at 82 still
// passes. The remainder test also demands that a field's offset is a multiple of its width, so a
// 4-byte field at 70 would stop the build.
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
// The order check alone would accept a field that slid into a gap, so these offsets are pinned by
// value as well.
static_assert(o::kPosition == 60 && o::kPath == 72 && o::kError == 82 && o::kSeekable == 84);

// The order must match TrackInfoRefs, since the index into refs is the index here. The path is
// last and lies apart from the rest, so reference 7 goes to byte 72, not to 60.
constexpr std::array<std::size_t, 8> kRefOffsets = {o::kDisplayTitle, o::kTitle, o::kArtist,
                                                    o::kAlbum,        o::kYear,  o::kComment,
                                                    o::kGenre,        o::kPath};

// Copies at most limit characters and terminates; backs off so that a UTF-8
// sequence is never split.
void CopyBounded(char *dst, std::size_t limit, std::string_view text) noexcept {
    std::size_t n = std::min(limit, text.size());
    // The back-off applies only when text is cut. With a limit of 4 and "abcé" (five bytes), n is
    // 4 and text[4] is a continuation byte, so n drops to 3, where the sequence starts, and "abc"
    // is stored.
    if (n < text.size()) {
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            --n;
    }
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (n != 0)
        std::memcpy(dst, text.data(), n);
    dst[n] = '\0';
}

// limit leaves out the terminating NUL, so data must have room for at least limit + 1 bytes.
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
    // Reached only by a value outside the enumeration; it gives a valid field rather than an
    // undefined return.
    return {t.artist, kText};
}

// The stream's format as the decoder found it, without its texts.
void CopyFormatFields(TrackInfo &to, const TrackInfo &from) noexcept {
    to.size = from.size;
    to.dataOffset = from.dataOffset;
    // An atomic cannot be assigned from another atomic, so the value is loaded first and then
    // stored.
    to.length = from.length.load();
    to.rate = from.rate;
    to.layer = from.layer;
    to.version = from.version;
    to.crc = from.crc;
    to.emphasis = from.emphasis;
    to.privateBit = from.privateBit;
    to.copyright = from.copyright;
    to.original = from.original;
    to.mode = from.mode;
    to.bitrate = from.bitrate.load();
    to.channels = from.channels;
    to.level = from.level;
    to.frameBytes = from.frameBytes;
    to.seekable = from.seekable;
}

} // namespace

// The text and path pointers are copied, not their characters, so the buffers behind them must
// outlive both records. The atomics are loaded one by one, which gives no snapshot of the whole
// record. Unlike PublishTrackFormat, this overwrites the target's error, even with 0.
void CopyTrackInfo(TrackInfo &to, const TrackInfo &from) noexcept {
    to.marker = from.marker.load();
    CopyFormatFields(to, from);
    to.displayTitle = from.displayTitle;
    to.title = from.title;
    to.artist = from.artist;
    to.album = from.album;
    to.year = from.year;
    to.comment = from.comment;
    to.genre = from.genre;
    to.position = from.position.load();
    to.entry = from.entry.load();
    to.playState = from.playState.load();
    to.path = from.path;
    to.error = from.error.load();
}

void PublishTrackFormat(TrackInfo &to, const TrackInfo &from) noexcept {
    CopyFormatFields(to, from);
    // An error already in the record wins: with 4 stored there and 7 in the copy, the exchange
    // fails and 4 stays. A copy without an error never clears the record's.
    if (const int8_t error = from.error.load(); error != 0) {
        int8_t none = 0;
        (void)to.error.compare_exchange_strong(none, error);
    }
}

bool SetTrackError(TrackInfo &info, TrackError code) noexcept {
    // Test and store are one atomic step, so when two tasks report at once exactly one gets true
    // and its code is kept.
    int8_t expected = 0;
    return info.error.compare_exchange_strong(expected, static_cast<int8_t>(code));
}

TrackError GetTrackError(const TrackInfo &info) noexcept {
    return static_cast<TrackError>(info.error.load());
}

void ClearTrackError(TrackInfo &info) noexcept { info.error = 0; }

void PackTrackInfo(const TrackInfo &info, const TrackInfoRefs &refs, TrackInfoWire &w) noexcept {
    // The layout has unused bytes (70, 71, 80, 81, 83 and 85 to 87); clearing first keeps old
    // contents of the buffer out of the record.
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
    // Pointers mean nothing to the reader of the record, so info's own text pointers are ignored
    // and the caller's references are written in their place.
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
    // References cannot be turned into pointers here; the caller resolves them from refs, and
    // until then no stale pointer is left in info.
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
    // The cast only satisfies FieldOf, which returns a writable pointer; nothing is written
    // through it.
    FieldRef f = FieldOf(const_cast<TrackTags &>(tags), field);
    // The search is bounded, so a field without a NUL cannot run on: the year looks at 5 of its 6
    // bytes. The view points into tags and changes with it.
    return {f.data, strnlen(f.data, f.limit + 1)};
}

std::size_t TagTextLimit(TagField field) noexcept {
    // FieldOf needs a record to point into, so this puts one of over a kilobyte on the stack just
    // to read the limit.
    TrackTags scratch{};
    return FieldOf(scratch, field).limit;
}

void SetTrackCover(TrackTags &tags, uint8_t *bytes, uint32_t size) noexcept {
    // The old block is freed before the new one is stored, so bytes must not be the block already
    // held. The record must have been zeroed or filled before the first call, or a stray pointer
    // would be freed.
    DebugFreeVec(tags.cover, "TrackRecords", __LINE__);
    tags.cover = bytes;
    tags.coverSize = bytes ? size : 0;
}

void ClearTrackTags(TrackTags &tags) noexcept {
    // The cover has to go before the memset, which would wipe the only pointer to it.
    SetTrackCover(tags, nullptr, 0);
    std::memset(&tags, 0, sizeof tags);
}

void SetOpenErrorText(OpenErrorText &text, std::string_view message) noexcept {
    CopyBounded(text.data(), text.size() - 1, message);
}

