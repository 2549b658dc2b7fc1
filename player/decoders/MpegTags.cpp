// ID3v1 and ID3v2 (2.2, 2.3, 2.4) tags of MPEG files, and the genre names.
// Every frame is searched by its identifier byte by byte through the whole
// body and its first occurrence is used, so a frame header anywhere (also
// inside another frame, or behind an extended header) is found; every
// offset is checked against the body before it is read.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "player/decoders/MpegSupportInternal.h"
#include "player/core/DebugAlloc.h"
#include "player/core/CatalogIds.h"
#include "player/core/Helpers.h"
#include "player/core/MainServices.h"
#include "platform/exec/ExecLists.h"
#include "player/core/StreamSupport.h"

namespace {

// The largest tag body read; the rest of a bigger tag is never audio.
constexpr uint32_t kMaxTagBody = 64u << 20;

// The index is the genre number stored in the tag, so entries must keep their order: 0 is "Blues",
// 17 is "Rock". GenreName checks against the same 142 before indexing; change both together, since
// a bound above the filled entries would build a string_view from a null pointer.
constexpr const char* kId3Genres[142] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop",
    "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game",
    "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative",
    "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial",
    "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta",
    "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American", "Cabaret", "New Wave",
    "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal", "Acid Punk", "Acid Jazz", "Polka",
    "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk", "Folk/Rock", "National Folk", "Swing",
    "Fast-Fusion", "Bebob", "Latin", "Revival", "Celtic", "Bluegrass", "Avantgarde", "Gothic Rock",
    "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band", "Chorus",
    "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata",
    "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba",
    "Folklore", "Ballad", "Power Ballad", "Rythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo",
    "Acapella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror",
    "Indie", "BritPop", "Garage Punk", "Polsk Punk", "Beat", "Christian Gangsta", "Heavy Metal",
    "Black Metal", "Crossover", "Contemporary Chris.", "Christian Rock",
};

using Bytes = std::span<const uint8_t>;

// Picks the charset for a frame's encoding byte and tells through skip how many leading bytes are
// the byte order mark. Null means that the text cannot be converted: an unknown encoding, or
// encoding 1 with fewer than two bytes. When the result is not null, skip never exceeds the size
// of text, so callers may take a subspan with it.
const char* CharsetOf(uint8_t encoding, Bytes text, size_t& skip) noexcept {
    skip = 0;
    switch (encoding) {
    case 0: return "ISO-8859-1";
    case 1:
        if (text.size() < 2) return nullptr;
        skip = 2;
        // Encoding 1 gives up its first two bytes in either case: FE FF selects big endian, and
        // anything else, FF FE included, is taken as little endian.
        return text[0] == 0xFE && text[1] == 0xFF ? "UTF-16BE" : "UTF-16LE";
    case 2: return "UTF-16BE";
    case 3: return "UTF-8";
    default: return nullptr;
    }
}

// Clears dst before looking at the input, so a null charset or empty text leaves an empty field
// and not the previous track's text.
void Convert(const char* charset, Bytes text, char* dst, size_t capacity) noexcept {
    std::memset(dst, 0, capacity);
    if (charset == nullptr || text.empty()) return;
    (void)ConvertTagCharset(charset, reinterpret_cast<const char*>(text.data()), text.size(), dst, capacity);
}

// Bytes of a description (or MIME type) including its terminator: one 0
// for encodings 0 and 3, an aligned 00 00 pair for 1 and 2. 0 when the
// terminator is missing inside text.
size_t TerminatedLength(uint8_t encoding, Bytes text) noexcept {
    // Steps by two because a 00 00 pair counts only on a character boundary. For 41 00 00 00 the
    // pair at offset 1 is passed over and the one at offset 2 gives a length of 4; a bytewise
    // search would cut the last character in half.
    if (encoding == 1 || encoding == 2) {
        for (size_t i = 0; i + 1 < text.size(); i += 2)
            if (text[i] == 0 && text[i + 1] == 0) return i + 2;
        return 0;
    }
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == 0) return i + 1;
    return 0;
}

// Content is the encoding byte followed by the text. The field is emptied first, so a frame that
// was found but cannot be converted blanks it, whereas a frame that was not usable never gets here
// and leaves the field as it was.
void ConvertID3Text(Bytes content, char* dst, size_t capacity) noexcept {
    std::memset(dst, 0, capacity);
    if (content.empty()) return;
    size_t skip = 0;
    const char* charset = CharsetOf(content[0], content.subspan(1), skip);
    if (charset == nullptr) return;
    Convert(charset, content.subspan(1 + skip), dst, capacity);
}

// The encoding byte governs just the description in front of the address; the address itself is
// converted as ISO-8859-1 whatever that byte says. Without a terminated description there is no
// telling where the address starts, so the field stays empty.
void ConvertID3UrlText(Bytes content, char* dst, size_t capacity) noexcept {
    std::memset(dst, 0, capacity);
    if (content.empty()) return;
    const size_t description = TerminatedLength(content[0], content.subspan(1));
    if (description == 0) return;
    Convert("ISO-8859-1", content.subspan(1 + description), dst, capacity);
}

// Layout: encoding byte, three language bytes, terminated description, then the comment text. At
// least five bytes are needed for anything to follow the language.
void ConvertID3CommentText(Bytes content, char* dst, size_t capacity) noexcept {
    std::memset(dst, 0, capacity);
    if (content.size() <= 4) return;
    const size_t description = TerminatedLength(content[0], content.subspan(4));
    if (description == 0) return;
    const Bytes text = content.subspan(4 + description);
    size_t skip = 0;
    // The charset is determined from the text after the description and not from the start of the
    // frame, because with encoding 1 the text carries a byte order mark of its own.
    const char* charset = CharsetOf(content[0], text, skip);
    if (charset == nullptr) return;
    Convert(charset, text.subspan(skip), dst, capacity);
}

// Walks over the encoding, image format, picture type and description to reach the image bytes,
// and hands a copy of them to SetTrackCover. A layout that breaks off early returns before the
// present cover is touched.
void CopyID3Picture(Bytes content, bool version2, TrackTags& tags) noexcept {
    if (content.size() < 2) return;
    const uint8_t encoding = content[0];
    size_t pos = 1;
    if (version2) {
        // Version 2.2 stores the image format as three fixed characters without a terminator; the
        // later versions store a terminated MIME type, which is measured as one-byte text whatever
        // the encoding byte says.
        pos += 3;
    } else {
        const size_t mime = TerminatedLength(0, content.subspan(1));
        if (mime == 0) return;
        pos += mime;
    }
    pos += 1; // picture type
    // Both position checks come before a subspan, whose offset must not lie beyond the content.
    // The second one also guarantees at least one image byte for the allocation.
    if (pos >= content.size()) return;
    const size_t description = TerminatedLength(encoding, content.subspan(pos));
    if (description == 0) return;
    pos += description;
    if (pos >= content.size()) return;
    // The cover is reset ahead of the allocation, so when memory runs out the track ends up with
    // no cover instead of an earlier one. The copy is needed because content points into the tag
    // body, which the reader frees after parsing.
    SetTrackCover(tags, nullptr, 0);
    const Bytes data = content.subspan(pos);
    auto* copy = static_cast<uint8_t*>(DebugAllocVec(uint32_t(data.size()), exec::MEMF_SHARED, "MpegTags", __LINE__));
    if (copy == nullptr) return;
    std::memcpy(copy, data.data(), data.size());
    SetTrackCover(tags, copy, uint32_t(data.size()));
}

// Big-endian number of n bytes. The caller must have checked that at + n lies within b, and n may
// be at most 4 or the upper bytes are shifted out.
uint32_t Be(Bytes b, size_t at, int n) noexcept {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | b[at + size_t(i)];
    return v;
}

// Four bytes of seven bits each, highest first; the top bit of each is ignored. 00 00 02 01 gives
// 2 * 128 + 1 = 257. The caller checks that four bytes are there.
uint32_t Syncsafe(Bytes b, size_t at) noexcept {
    return uint32_t(b[at] & 0x7F) << 21 | uint32_t(b[at + 1] & 0x7F) << 14 | uint32_t(b[at + 2] & 0x7F) << 7 |
           (b[at + 3] & 0x7F);
}

// Unusable is kept apart from Absent so that the comment search can go on behind a bad occurrence;
// the other callers treat the two alike.
enum class FrameFound { Usable, Unusable, Absent };

// Finds the first occurrence of id and returns its content. A frame is
// unusable when its size is 0, it does not fit in the body, or its flags
// exclude it.
FrameFound FindFrame(Bytes body, int version, const char* id, size_t from, Bytes& content, size_t& at) noexcept {
    const size_t idLength = version == 2 ? 3 : 4;
    const size_t header = version == 2 ? 6 : 10;
    if (body.size() < header) return FrameFound::Absent;
    // The bound keeps a whole frame header inside the body, so the size and flag bytes below can
    // be read without further checks.
    for (size_t i = from; i + header <= body.size(); ++i) {
        // The first byte alone rules out nearly every place, without a call.
        if (body[i] != static_cast<uint8_t>(id[0]) || std::memcmp(&body[i], id, idLength) != 0) continue;
        // Set for unusable frames too, since the comment search resumes from at + 1 and inspects
        // the flags there.
        at = i;
        size_t start = i + header;
        uint32_t size = 0;
        if (version == 2) {
            size = Be(body, i + 3, 3);
        } else if (version == 3) {
            size = Be(body, i + 4, 4);
            // In version 2.3 these three bits mark compressed, encrypted or grouped frames, whose
            // content does not begin with plain frame data.
            if (body[i + 9] & 0xE0) return FrameFound::Unusable;
        } else {
            size = Syncsafe(body, i + 4);
            // Version 2.4 places the grouping, compression and encryption bits elsewhere in the
            // byte, hence the different mask.
            if (body[i + 9] & 0x4C) return FrameFound::Unusable;
            // This flag announces a four-byte length in front of the content. That length replaces
            // the header's size, which counts these four bytes as well, and start moves past them.
            if (body[i + 9] & 0x01) {
                if (start + 4 > body.size()) return FrameFound::Unusable;
                size = Syncsafe(body, start);
                start += 4;
            }
        }
        // Here start is at most body.size(), so the subtraction cannot wrap, while start + size
        // could for a huge size read from the file.
        if (size == 0 || size > body.size() - start) return FrameFound::Unusable;
        content = body.subspan(start, size);
        return FrameFound::Usable;
    }
    return FrameFound::Absent;
}

// Turns a numeric genre into its name, in the form each version is read: "(17)" in version 2 and
// "17" in version 4 both become "Rock". Version 3 text stays as written, as does text that does
// not start with a number in that form.
void ReplaceGenreNumber(TrackTags& tags, int version) noexcept {
    const char* text = tags.genre;
    if (version == 3) return;
    if (version == 2) {
        if (text[0] != '(') return;
        ++text;
    }
    if (text[0] < '0' || text[0] > '9') return;
    uint32_t n = 0;
    // Capping at 1000000 after each digit keeps n * 10 within 32 bits however long the run of
    // digits is.
    for (; *text >= '0' && *text <= '9'; ++text) n = std::min<uint32_t>(n * 10 + uint32_t(*text - '0'), 1000000);
    if (n == 0) return;
    SetTagText(tags, TagField::Genre, GenreName(n % 256));
}

// One text field with its identifier in versions 2, 3 and 4. A null identifier means that the
// field is not read in that version; field returns the destination inside TrackTags, and capacity
// is the byte count handed to the converter.
struct TextFrame {
    const char* id2;
    const char* id3;
    const char* id4;
    char* (*field)(TrackTags&);
    size_t capacity;
};

// Fills the tags from a body whose unsynchronisation has been undone. The result is true even if
// no frame was usable, because the caller has already accepted the header; fields without a usable
// frame keep their content.
bool ParseFrames(Bytes body, int version, TrackTags& tags) noexcept {
    static constexpr TextFrame kTexts[] = {
        {"TP1", "TPE1", "TPE1", [](TrackTags& t) { return t.artist; }, 128},
        {"TP2", "TPE2", "TPE2", [](TrackTags& t) { return t.performer; }, 128},
        {"TCM", "TCOM", "TCOM", [](TrackTags& t) { return t.composer; }, 128},
        {"WXX", "WXXX", "WXXX", [](TrackTags& t) { return t.url; }, 128},
        {"TT2", "TIT2", "TIT2", [](TrackTags& t) { return t.title; }, 128},
        {"TAL", "TALB", "TALB", [](TrackTags& t) { return t.album; }, 128},
        {"TYE", "TYER", "TDRC", [](TrackTags& t) { return t.year; }, 4},
        {"TRK", "TRCK", "TRCK", [](TrackTags& t) { return t.track; }, 4},
        {nullptr, "TPOS", "TPOS", [](TrackTags& t) { return t.disc; }, 6},
        {"TCO", "TCON", "TCON", [](TrackTags& t) { return t.genre; }, 128},
    };
    for (const TextFrame& f : kTexts) {
        const char* id = version == 2 ? f.id2 : version == 3 ? f.id3 : f.id4;
        if (id == nullptr) continue;
        Bytes content;
        size_t at = 0;
        if (FindFrame(body, version, id, 0, content, at) != FrameFound::Usable) continue;
        if (id[0] == 'W')
            ConvertID3UrlText(content, f.field(tags), f.capacity);
        else
            ConvertID3Text(content, f.field(tags), f.capacity);
    }
    // Has to follow the loop, as it rewrites the genre text the loop has just stored.
    ReplaceGenreNumber(tags, version);

    Bytes content;
    size_t at = 0;
    // The subtitle frame takes precedence as the comment; comment frames are searched only when it
    // is absent or unusable.
    if (FindFrame(body, version, version == 2 ? "TT3" : "TIT3", 0, content, at) == FrameFound::Usable) {
        ConvertID3Text(content, tags.comment, 256);
    } else {
        const char* id = version == 2 ? "COM" : "COMM";
        for (size_t from = 0;;) {
            const FrameFound found = FindFrame(body, version, id, from, content, at);
            if (found == FrameFound::Absent) break;
            // Resuming one byte behind the last match guarantees progress, so the loop ends once
            // the body is exhausted.
            from = at + 1;
            if (found == FrameFound::Unusable) {
                // An excluded frame of version 3 or 4 ends the search; a bad
                // size only passes this occurrence over.
                if (version != 2 && at + 10 <= body.size() && (body[at + 9] & (version == 3 ? 0xE0 : 0x4C)))
                    break;
                continue;
            }
            // Byte 4 is the first of the description, so a zero there selects a comment without
            // one in the one-byte encodings. A described comment such as iTunSMPB has a letter
            // there and is passed over, which keeps its gapless figures out of the comment field.
            if (content.size() > 4 && content[4] == 0) {
                ConvertID3CommentText(content, tags.comment, 256);
                break;
            }
        }
    }
    if (FindFrame(body, version, version == 2 ? "PIC" : "APIC", 0, content, at) == FrameFound::Usable)
        CopyID3Picture(content, version == 2, tags);
    return true;
}

// Reads and parses an ID3v2 tag at the stream's start. 1: a tag of
// version 2..4 (parsed when parse is set), 0: none.
bool ReadID3v2(StreamHandle* stream, uint64_t streamSize, bool parse, TrackTags& tags) noexcept {
    uint8_t header[10];
    if (StreamSeek(stream, 0, kStreamSeekStart) != 0 || StreamRead(stream, header, 10) != 10) return false;
    const uint32_t size = ID3v2TagSize(header, 0);
    if (size == 0 || header[3] < 2 || header[3] > 4) return false;
    // A tag that is not to be parsed, is too large or claims more than the stream holds still
    // counts as found, so the callers do not go on to ID3v1. A stream size of 0 means unknown and
    // skips that comparison.
    if (!parse || size > kMaxTagBody || (streamSize != 0 && size > streamSize - 10)) return true;
    std::unique_ptr<uint8_t[]> body(new (std::nothrow) uint8_t[size]);
    // A failed allocation or short read leaves the tags unfilled but does not change the result,
    // which rests on the header alone.
    if (body && StreamRead(stream, body.get(), size) == int64_t(size))
        (void)ParseID3v2Tag(header, {body.get(), size}, tags);
    return true;
}

// The tag occupies exactly the last 128 bytes. A stream that cannot seek from its end, or is
// shorter than that, counts as having none.
bool ReadID3v1(StreamHandle* stream, TrackTags& tags) noexcept {
    uint8_t tag[128];
    if (StreamSeek(stream, -128, kStreamSeekEnd) != 0 || StreamRead(stream, tag, 128) != 128) return false;
    return ParseID3v1Tag(tag, tags);
}

}  // namespace

std::string_view GenreName(uint32_t number) noexcept {
    if (number < 142) return kId3Genres[number];
    return CatalogText(kMsgGenreUndefined, "undefined");
}

bool ParseID3v2Tag(std::span<const uint8_t> header, std::span<const uint8_t> body, TrackTags& tags) noexcept {
    if (header.size() < 10 || ID3v2TagSize(header, 0) == 0) return false;
    const int version = header[3];
    if (version < 2 || version > 4) return false;
    // Without the unsynchronisation flag the body is parsed in place and no copy is made.
    if ((header[5] & 0x80) == 0) return ParseFrames(body, version, tags);
    // Unsynchronisation: every 00 after an FF goes.
    std::unique_ptr<uint8_t[]> plain(new (std::nothrow) uint8_t[body.size() + 1]);
    if (!plain) return false;
    size_t n = 0;
    for (size_t i = 0; i < body.size(); ++i) {
        // The test looks at the original bytes and not at the output, so just the one inserted
        // zero goes: FF 00 E0 becomes FF E0, and FF 00 00 becomes FF 00.
        if (body[i] == 0 && i > 0 && body[i - 1] == 0xFF) continue;
        plain[n++] = body[i];
    }
    return ParseFrames({plain.get(), n}, version, tags);
}

bool ParseID3v1Tag(std::span<const uint8_t> t, TrackTags& tags) noexcept {
    if (t.size() < 128 || std::memcmp(t.data(), "TAG", 3) != 0) return false;
    // The fields in the file have fixed widths and need not be terminated, so the zero is added
    // here; the destination must hold count + 1 bytes, which is the width passed for trimming.
    auto copy = [&](char* field, size_t from, size_t count, size_t width) {
        std::memcpy(field, &t[from], count);
        field[count] = '\0';
        TrimTrailingBlanks(field, width);
    };
    copy(tags.title, 3, 30, 31);
    copy(tags.artist, 33, 30, 31);
    copy(tags.album, 63, 30, 31);
    copy(tags.year, 93, 4, 5);
    copy(tags.comment, 97, 30, 31);
    const uint8_t genre = t[127];
    tags.genreNumber = genre >= 1 && genre <= 142 ? uint8_t(genre + 1) : 0;
    // A zero at byte 125 followed by a nonzero byte means that the end of the comment holds a
    // track number. The comment copied above stops at that zero, so the number does not show up in
    // its text. Otherwise the track field is left alone.
    if (t[125] == 0 && t[126] >= 1 && t[126] <= 99) std::snprintf(tags.track, sizeof tags.track, "%u", unsigned(t[126]));
    return true;
}

bool ReadMpegTags(const char* path, TrackTags& tags) noexcept {
    if (path == nullptr) return false;
    if (IsURL(path)) {
        // A station's tags are in its answer's head.
        ParseIcyHeaders(tags);
        return true;
    }
    StreamPtr stream(StreamOpen(path, nullptr, kStreamModeRead, 0, 16384));
    if (!stream) return false;
    // ID3v2 goes first, and finding its header is enough to leave ID3v1 unread.
    if (ReadID3v2(stream.get(), StreamContentLength(stream.get()), true, tags)) return true;
    return ReadID3v1(stream.get(), tags);
}

bool ReadMpegEngineTags(TrackTags& tags, bool parseTags) noexcept {
    MpegModuleState& m = MpegModule;
    if (m.input == nullptr) return false;
    bool found = false;
    // The readers move the input directly, which leaves the engine's read-ahead out of step with
    // it. The closing MpegInputSeek both repositions the input and empties that buffer, so it must
    // run whether or not a tag was found. A network stream is not touched at all, and the result
    // is then false.
    if (!m.network) {
        found = ReadID3v2(m.input, m.fileSize, parseTags, tags) || ReadID3v1(m.input, tags);
    }
    // Back to the first audio frame behind the Xing frame, so that gapless
    // playback does not start with that frame's silence.
    if (!m.network) (void)MpegInputSeek(m.decodeStart);
    return found;
}
