// MP4 atom walker. Every length in the file is untrusted: reads are made in
// bounded steps and stop at the first short read, so memory only grows with
// bytes that really arrived, and container nesting is capped.
#include "player/decoders/Mp4Parser.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

namespace {

// Walks the nested atoms of an MP4 file through the caller's read and seek callbacks and collects
// tracks, sample tables and tags in an Mp4File. Opening runs WalkTop, which hands containers to
// Walk; Walk recurses and passes the other atoms to ReadLeaf, which fills the newest track or goes
// on into the tag list. The walker's state is file.position, and the loops seek to an atom's end
// after handling it, so a handler may stop anywhere inside. The accessors at the end work on the
// collected tables; Mp4ReadSample turns them into an offset and reads through the same callbacks.
constexpr std::uint32_t Tag(const char (&s)[5]) noexcept
{
    return (std::uint32_t(std::uint8_t(s[0])) << 24) | (std::uint32_t(std::uint8_t(s[1])) << 16) |
           (std::uint32_t(std::uint8_t(s[2])) << 8) | std::uint32_t(std::uint8_t(s[3]));
}
// Atoms whose first byte is the copyright sign 0xA9.
constexpr std::uint32_t CTag(const char (&s)[4]) noexcept
{
    return (0xA9u << 24) | (std::uint32_t(std::uint8_t(s[0])) << 16) |
           (std::uint32_t(std::uint8_t(s[1])) << 8) | std::uint32_t(std::uint8_t(s[2]));
}

// Upper bound on how far a buffer is grown ahead of the data; see ReadBytes.
constexpr std::uint32_t kReadStep = 65536;       // bytes per bounded read
// A longer tag value is skipped whole, while a longer name is cut to this length.
constexpr std::uint32_t kMaxTagValue = 16u << 20; // covers included
// Tags beyond this number are dropped by AddTag, which bounds memory for files made of countless
// tiny tags.
constexpr std::size_t kMaxTags = 4096;

enum class AtomClass { Container, Leaf, Other };

// Atoms whose content is plain child atoms, so Walk can start right after the header. "meta" is
// missing on purpose: four bytes of version and flags come before its children, so ReadLeaf sends
// it to ReadMeta instead.
constexpr std::array kContainers = {
    Tag("moov"), Tag("trak"), Tag("edts"), Tag("mdia"), Tag("minf"), Tag("stbl"), Tag("udta"),
    Tag("ilst"), Tag("drms"), Tag("sinf"), Tag("schi"), CTag("nam"), CTag("ART"), CTag("wrt"),
    CTag("alb"), CTag("day"), CTag("too"), CTag("cmt"), CTag("gen"), Tag("trkn"), Tag("disk"),
    Tag("cpil"), Tag("gnre"), Tag("tmpo"), Tag("covr"),
};

// Passed over when a file is opened for its metadata alone. Without stts, stsz, stco and stsc such
// an Mp4File has no sample sizes or offsets, and Mp4SampleCount gives 0 for its tracks.
constexpr std::array kMetaOnlySkips = {
    Tag("edts"), Tag("drms"), Tag("sinf"), Tag("schi"), Tag("stts"), Tag("stsz"),
    Tag("stz2"), Tag("stco"), Tag("stsc"), Tag("frma"), Tag("iviv"), Tag("priv"),
};

// Maps an atom type to the tag name under which its value is stored.
struct TagName {
    std::uint32_t type;
    const char *name;
};
// Used when an atom brings no name of its own; a type not listed becomes "unknown". Two types may
// share a name, as both genre atoms do. The numeric ones (gnre, tmpo, trkn, disk) are turned into
// text by ReadSpecialData before this table is consulted.
constexpr std::array kTagNames = {
    TagName{CTag("nam"), "title"}, TagName{CTag("ART"), "artist"}, TagName{CTag("wrt"), "writer"},
    TagName{CTag("alb"), "album"}, TagName{CTag("day"), "date"}, TagName{CTag("too"), "tool"},
    TagName{CTag("cmt"), "comment"}, TagName{CTag("gen"), "genre"}, TagName{Tag("trkn"), "track"},
    TagName{Tag("disk"), "disc"}, TagName{Tag("cpil"), "compilation"}, TagName{Tag("gnre"), "genre"},
    TagName{Tag("tmpo"), "tempo"}, TagName{Tag("covr"), "cover"}, TagName{Tag("aART"), "album_artist"},
    TagName{CTag("grp"), "contentgroup"}, TagName{CTag("lyr"), "lyrics"},
    TagName{Tag("desc"), "description"}, TagName{Tag("tvnn"), "network"}, TagName{Tag("tvsh"), "show"},
    TagName{Tag("tven"), "episodename"}, TagName{Tag("sonm"), "sorttitle"},
    TagName{Tag("soal"), "sortalbum"}, TagName{Tag("soar"), "sortartist"},
    TagName{Tag("soaa"), "sortalbumartist"}, TagName{Tag("soco"), "sortwriter"},
    TagName{Tag("sosn"), "sortshow"}, TagName{Tag("tvsn"), "season"}, TagName{Tag("tves"), "episode"},
    TagName{Tag("pcst"), "podcast"},
};

// The position is the meaning: files store the genre as a number counted from 1, so number 18 is
// entry 17, "Rock". Inserting, sorting or removing entries would rename the genres after them.
constexpr std::array<const char *, 148> kGenres = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz",
    "Metal", "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno",
    "Industrial", "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno",
    "Ambient", "Trip-Hop", "Vocal", "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental",
    "Acid", "House", "Game", "Sound Clip", "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk",
    "Space", "Meditative", "Instrumental Pop", "Instrumental Rock", "Ethnic", "Gothic", "Darkwave",
    "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream", "Southern Rock", "Comedy",
    "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle", "Native American",
    "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal",
    "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk",
    "Folk/Rock", "National Folk", "Swing", "Fast-Fusion", "Bebob", "Latin", "Revival", "Celtic",
    "Bluegrass", "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock",
    "Symphonic Rock", "Slow Rock", "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour",
    "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus",
    "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad",
    "Power Ballad", "Rythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo", "Acapella",
    "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror", "Indie",
    "BritPop", "Afro-Punk", "Polsk Punk", "Beat", "Christian Gangsta", "Heavy Metal",
    "Black Metal", "Crossover", "Contemporary C", "Christian Rock", "Merengue", "Salsa",
    "Thrash Metal", "Anime", "JPop", "SynthPop",
};

template <std::size_t N>
bool Contains(const std::array<std::uint32_t, N> &list, std::uint32_t type) noexcept
{
    return std::find(list.begin(), list.end(), type) != list.end();
}

AtomClass ClassOf(std::uint32_t type) noexcept
{
    if (Contains(kContainers, type))
        return AtomClass::Container;
    // Known leaves and other atoms are both skipped unless read by type, so
    // the difference does not change the walk.
    return AtomClass::Leaf;
}

// Reader over one Mp4File. It owns nothing, so it can be made for a single read, as Mp4ReadSample
// does; position and results live in the file it refers to.
struct Walker {
    Mp4File &file;
    bool metaOnly;

    std::uint32_t ReadRaw(void *buffer, std::uint32_t length) noexcept
    {
        // A missing read callback behaves like an end of file. The result is cut to length below,
        // so a callback reporting more than was asked cannot make callers trust bytes outside
        // their buffer.
        std::uint32_t got = file.callbacks.read ? file.callbacks.read(file.callbacks.user, buffer, length) : 0;
        // After a short read the position is therefore ahead of the data that came; the next Seek
        // sets both back to the same place.
        file.position += length; // the reader's idea advances by what was asked
        return std::min(got, length);
    }
    void Seek(std::uint64_t position) noexcept
    {
        if (file.callbacks.seek)
            file.callbacks.seek(file.callbacks.user, position);
        file.position = position;
    }
    // Big-endian number of n bytes; false when fewer came.
    bool ReadBE(int bytes, std::uint64_t &value) noexcept
    {
        // Room for eight bytes, so bytes must not exceed 8.
        std::uint8_t b[8] = {};
        if (ReadRaw(b, std::uint32_t(bytes)) != std::uint32_t(bytes)) {
            // A short read gives 0 rather than a partial number, which is what lets the U helpers
            // below ignore the result.
            value = 0;
            return false;
        }
        value = 0;
        for (int i = 0; i < bytes; ++i)
            value = (value << 8) | b[i];
        return true;
    }
    // These helpers cannot report failure: at the end of the file they return 0. Callers rely on 0
    // being harmless, for example as a table count or a descriptor tag that does not match.
    std::uint32_t U8() noexcept { std::uint64_t v; ReadBE(1, v); return std::uint32_t(v); }
    std::uint32_t U16() noexcept { std::uint64_t v; ReadBE(2, v); return std::uint32_t(v); }
    std::uint32_t U24() noexcept { std::uint64_t v; ReadBE(3, v); return std::uint32_t(v); }
    std::uint32_t U32() noexcept { std::uint64_t v; ReadBE(4, v); return std::uint32_t(v); }
    std::uint64_t U64() noexcept { std::uint64_t v; ReadBE(8, v); return v; }

    // Reads up to length bytes in bounded steps; false when fewer arrived
    // (out then holds what came). Allocation follows the data, not the claim.
    bool ReadBytes(std::uint64_t length, std::string &out) noexcept
    {
        out.clear();
        try {
            while (out.size() < length) {
                // A claim of 100000 bytes is read as 65536 and then 34464; if the file ends in the
                // first step, the second is never allocated.
                std::uint32_t step = std::uint32_t(std::min<std::uint64_t>(kReadStep, length - out.size()));
                std::size_t old = out.size();
                out.resize(old + step);
                std::uint32_t got = ReadRaw(out.data() + old, step);
                if (got < step) {
                    // Drops the zero bytes that resize added but the read did not fill, so size()
                    // is the number of bytes that arrived.
                    out.resize(old + got);
                    return false;
                }
            }
        } catch (const std::bad_alloc &) {
            // Out of memory leaves out empty, unlike a short read, which keeps what came.
            out.clear();
            return false;
        }
        return true;
    }

    // Descriptor length: up to four bytes of 7 bits while the top bit is set.
    std::uint32_t DescriptorLength() noexcept
    {
        std::uint32_t length = 0;
        for (int i = 0; i < 4; ++i) {
            std::uint32_t b = U8();
            // The groups come highest first: the bytes 0x81 0x10 give (1 << 7) | 0x10 = 144.
            // Padded forms such as 0x80 0x80 0x80 0x22 work as well and give 34.
            length = (length << 7) | (b & 0x7F);
            if (!(b & 0x80))
                break;
        }
        return length;
    }

    // Position and extent of one atom. The size counts the header too, so the content is size -
    // headerSize bytes and the next atom starts at start + size.
    struct Header {
        std::uint64_t start = 0;
        std::uint64_t size = 0; // 0: no atom (end of this level)
        std::uint32_t headerSize = 8;
        // The four type characters in the byte order of Tag, so the two compare directly.
        std::uint32_t type = 0;
    };
    Header ReadHeader() noexcept
    {
        Header h;
        h.start = file.position;
        std::uint8_t b[8];
        // The end of the file shows up here: the size stays 0 and the calling loop ends.
        if (ReadRaw(b, 8) != 8)
            return h;
        h.size = (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
        h.type = (std::uint32_t(b[4]) << 24) | (std::uint32_t(b[5]) << 16) | (std::uint32_t(b[6]) << 8) | b[7];
        // A 32-bit size of 1 announces a 64-bit size after the type, which makes the header 16
        // bytes long. A size of 0 in the file is not extended to the end of the file; it ends the
        // level like a missing atom.
        if (h.size == 1) {
            std::uint64_t big;
            if (!ReadBE(8, big))
                big = 0;
            h.size = big;
            h.headerSize = 16;
        }
        // A size smaller than its own header cannot be walked past safely.
        if (h.size < h.headerSize)
            h.size = 0;
        return h;
    }

    // Walk appends a track on meeting "trak" and before descending, so the atoms inside it find
    // their own track here. The pointer is valid until the next track is appended, since the
    // vector may move. Null before the first track.
    Mp4Track *CurrentTrack() noexcept { return file.tracks.empty() ? nullptr : &file.tracks.back(); }

    // A child that claims to reach past its parent's end (or past the end
    // of the 64-bit range) is damaged: it is taken only as far as the parent
    // reaches and ends its level. Otherwise a wrapped end would seek back
    // and read the same atoms for ever.
    static bool ClampToParent(Header &h, std::uint64_t parentEnd) noexcept
    {
        // The remaining room is compared instead of start + size, because that sum could wrap.
        if (h.start <= parentEnd && h.size <= parentEnd - h.start)
            return false;
        // With a parent ending at 150, a child at 100 claiming 80 bytes is cut to 50 and reported
        // as damaged. If fewer bytes than its header remain, the size becomes 0 and callers treat
        // it as no atom. A nonzero size is thus at least headerSize, so size - headerSize cannot
        // wrap.
        h.size = h.start < parentEnd ? parentEnd - h.start : 0;
        if (h.size < h.headerSize)
            h.size = 0;
        return true;
    }

    void WalkTop() noexcept
    {
        for (bool damaged = false; !damaged;) {
            Header h = ReadHeader();
            // The top level has no parent, so the bound is the 64-bit range itself.
            damaged = ClampToParent(h, UINT64_MAX);
            if (h.size == 0)
                return;
            // A sum of the sizes the atoms claim, not a measured length: a truncated last atom
            // counts in full.
            file.fileSize += h.size;
            // An empty moov does not count as found. If there are several, the last one sets
            // offset and size.
            if (h.type == Tag("moov") && h.size > h.headerSize) {
                file.moovFound = true;
                file.moovOffset = h.start;
                file.moovSize = h.size;
            }
            if (ClassOf(h.type) == AtomClass::Container && !(metaOnly && Contains(kMetaOnlySkips, h.type)))
                Walk(h, 1);
            // Needed after skipped atoms and walked ones alike, since Walk may return early from
            // anywhere inside.
            Seek(h.start + h.size);
        }
    }

    void Walk(const Header &parent, int depth) noexcept
    {
        // Bounds the recursion and so the stack. The caller seeks past the unread atom, and the
        // walk goes on with its siblings.
        if (depth > kMp4MaxDepth)
            return;
        const std::uint64_t contentSize = parent.size - parent.headerSize;
        const std::uint64_t end = parent.start + parent.size;
        std::uint64_t consumed = 0;
        for (bool damaged = false; consumed < contentSize && !damaged;) {
            Header h = ReadHeader();
            damaged = ClampToParent(h, end);
            if (h.size == 0)
                return;
            consumed += h.size;
            if (h.type == Tag("trak")) {
                // Past the limit the whole track is skipped. Descending without a new entry would
                // write its tables into the track before it. The same holds when the allocation
                // below fails.
                if (file.tracks.size() >= kMp4MaxTracks) {
                    Seek(h.start + h.size);
                    continue;
                }
                try {
                    file.tracks.emplace_back();
                } catch (const std::bad_alloc &) {
                    Seek(h.start + h.size);
                    continue;
                }
            }
            if (metaOnly && Contains(kMetaOnlySkips, h.type)) {
                // skipped whole
            } else if (ClassOf(h.type) == AtomClass::Container) {
                // A damaged child is still walked with its cut size; the loop ends after it
                // because damaged is checked next.
                Walk(h, depth + 1);
            } else {
                ReadLeaf(h, depth);
            }
            Seek(h.start + h.size);
        }
    }

    // Number of table entries of entrySize bytes that fit between the
    // current position and the end of the atom.
    std::uint32_t FitCount(const Header &h, std::uint32_t claimed, std::uint32_t entrySize) noexcept
    {
        // Call it after the bytes before the table have been read, since the room is measured from
        // the current position. An atom at 1000 with size 40, read up to 1016, holds (1040 - 1016)
        // / 8 = 3 entries of 8 bytes, whatever it claims. FitCount(h, U32(), n) keeps this order
        // because an argument is evaluated before the body runs.
        std::uint64_t end = h.start + h.size;
        std::uint64_t room = end > file.position ? end - file.position : 0;
        return std::uint32_t(std::min<std::uint64_t>(claimed, room / entrySize));
    }

    // Reads count entries of `columns` 32-bit words into the given arrays;
    // stops at the first short read.
    template <std::size_t Columns>
    void ReadTable(std::uint32_t count, std::array<std::vector<std::uint32_t> *, Columns> cols) noexcept
    {
        std::string bytes;
        // The result is ignored on purpose: the row count comes from the bytes that arrived, so a
        // cut table keeps its complete rows. 20 bytes at three columns are one row, and the last 8
        // bytes are dropped.
        ReadBytes(std::uint64_t(count) * 4 * Columns, bytes);
        std::size_t rows = bytes.size() / (4 * Columns);
        try {
            for (auto *c : cols) {
                // A table read again replaces the earlier one instead of adding to it.
                c->clear();
                c->reserve(rows);
            }
            const auto *p = reinterpret_cast<const std::uint8_t *>(bytes.data());
            for (std::size_t r = 0; r < rows; ++r)
                for (std::size_t c = 0; c < Columns; ++c, p += 4)
                    cols[c]->push_back((std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) |
                                       (std::uint32_t(p[2]) << 8) | p[3]);
        } catch (const std::bad_alloc &) {
            // Clearing all columns together keeps them the same length, and Mp4SampleOffset
            // indexes one column by the size of another.
            for (auto *c : cols)
                c->clear();
        }
    }

    // Fills in one atom that is not a plain container. It need not consume the atom, as Walk seeks
    // to its end afterwards. Track atoms met before any "trak" are ignored.
    void ReadLeaf(const Header &h, int depth) noexcept
    {
        Mp4Track *track = CurrentTrack();
        switch (h.type) {
        case Tag("mvhd"): {
            U32(); // version and flags
            U32();
            U32();
            file.timeScale = std::int32_t(U32());
            file.duration = std::int32_t(U32());
            return;
        }
        case Tag("mdhd"): {
            if (!track)
                return;
            // Only the version byte tells the layout; the flags must not.
            std::uint32_t version = U8();
            U24();
            // Version 1 stores the two times and the duration in 64 bits, other versions in 32;
            // the time scale is 32 bits in both.
            if (version == 1) {
                U64();
                U64();
                track->timeScale = U32();
                track->duration = U64();
            } else {
                U32();
                U32();
                track->timeScale = U32();
                std::uint32_t d = U32();
                // All ones means an unknown duration. It is widened to 64 bits so that both
                // versions report the same value for it.
                track->duration = d == 0xFFFFFFFFu ? ~std::uint64_t{0} : d;
            }
            return;
        }
        case Tag("stsd"):
            if (track)
                ReadStsd(h, *track);
            return;
        case Tag("stts"):
        case Tag("ctts"): {
            if (!track)
                return;
            bool stts = h.type == Tag("stts");
            // The first stts and the first ctts of a track count; repeats are ignored. The flag is
            // set before reading, so an empty or cut table also blocks later ones.
            if (stts ? track->sttsTaken : track->cttsTaken)
                return;
            U32();
            std::uint32_t count = FitCount(h, U32(), 8);
            if (stts) {
                track->sttsTaken = true;
                ReadTable<2>(count, {&track->sttsCounts, &track->sttsDurations});
            } else {
                track->cttsTaken = true;
                ReadTable<2>(count, {&track->cttsCounts, &track->cttsOffsets});
            }
            return;
        }
        case Tag("stsz"): {
            if (!track)
                return;
            U32();
            track->fixedSampleSize = U32();
            track->sampleSizeCount = U32();
            track->sampleSizes.clear();
            // A nonzero fixed size applies to every sample and no table follows, so sampleSizes
            // stays empty. sampleSizeCount keeps the claimed number, which may exceed the entries
            // read; index by sampleSizes.size().
            if (track->fixedSampleSize == 0)
                ReadTable<1>(FitCount(h, track->sampleSizeCount, 4), {&track->sampleSizes});
            return;
        }
        case Tag("stco"): {
            if (!track)
                return;
            U32();
            ReadTable<1>(FitCount(h, U32(), 4), {&track->chunkOffsets});
            return;
        }
        case Tag("stsc"): {
            if (!track)
                return;
            U32();
            ReadTable<3>(FitCount(h, U32(), 12),
                         {&track->stscFirstChunk, &track->stscSamplesPerChunk, &track->stscDescription});
            return;
        }
        case Tag("meta"):
            ReadMeta(h, depth);
            return;
        default:
            return;
        }
    }

    void ReadStsd(const Header &h, Mp4Track &track) noexcept
    {
        U32();
        std::uint32_t count = U32();
        // The stored number is the claim, limited to the signed range; the loop below also stops
        // at the end of the atom, so it may visit fewer entries.
        track.sampleDescriptionCount = std::int32_t(std::min<std::uint32_t>(count, INT32_MAX));
        for (std::uint32_t i = 0; i < count && file.position < h.start + h.size; ++i) {
            Header e = ReadHeader();
            // Lowering count ends the loop after this entry has been handled with its cut size.
            if (ClampToParent(e, h.start + h.size))
                count = i + 1; // the last entry
            if (e.size == 0)
                return;
            if (e.type == Tag("mp4a")) {
                track.type = Mp4TrackType::Audio;
                ReadMp4a(e, track);
            } else if (e.type == Tag("mp4v")) {
                track.type = Mp4TrackType::Video;
            } else if (e.type == Tag("mp4s")) {
                track.type = Mp4TrackType::System;
            } else {
                // With several descriptions the last one decides the track type.
                track.type = Mp4TrackType::Other;
            }
            Seek(e.start + e.size);
        }
    }

    void ReadMp4a(const Header &entry, Mp4Track &track) noexcept
    {
        std::uint8_t skip[6];
        // The entry's fixed part is 28 bytes long, and the esds atom follows directly. All of it
        // must be consumed, even unused fields, or ReadHeader below would start in the middle of a
        // field.
        ReadRaw(skip, 6);
        U16(); // data reference index
        U32();
        U32();
        track.channels = std::int32_t(U16());
        track.sampleSize = std::int32_t(U16());
        U16();
        U16();
        // The rate is a 16.16 fixed-point number: 44100 is stored as 0xAC440000. The upper half is
        // taken here, and the fraction is read and dropped next.
        track.sampleRate = std::uint16_t(U16());
        U16();
        Header esds = ReadHeader();
        (void)ClampToParent(esds, entry.start + entry.size);
        // Channels, sample size and rate are already stored at this point, so a track without esds
        // keeps them and lacks just the codec details.
        if (esds.size == 0 || esds.type != Tag("esds"))
            return;
        std::uint64_t end = std::min(esds.start + esds.size, entry.start + entry.size);
        U32(); // version and flags
        if (U8() == 3) {
            // 20 bytes is the least that can hold the 3 bytes read next, the inner descriptor with
            // tag, length byte and 13 fixed bytes, and one more tag and length.
            if (DescriptorLength() < 20)
                return;
            U24();
        } else {
            U16();
        }
        if (U8() != 4)
            return;
        // The fixed fields are 1 + 4 + 4 + 4 = 13 bytes, exactly what is read before the next tag.
        if (DescriptorLength() < 13)
            return;
        track.audioType = std::int32_t(U8());
        U32();
        track.maxBitrate = U32();
        track.avgBitrate = U32();
        if (U8() != 5)
            return;
        std::uint32_t length = DescriptorLength();
        // The descriptor's length is a claim, so the configuration is cut at the end of esds or of
        // the entry, whichever comes first.
        std::uint64_t room = end > file.position ? end - file.position : 0;
        std::string config;
        ReadBytes(std::min<std::uint64_t>(length, room), config);
        try {
            track.decoderConfig.assign(config.begin(), config.end());
        } catch (const std::bad_alloc &) {
            track.decoderConfig.clear();
        }
    }

    void ReadMeta(const Header &meta, int depth) noexcept
    {
        U32(); // version and flags
        std::uint64_t end = meta.start + meta.size;
        // Another header must fit before it is read. Atoms other than ilst are skipped.
        while (file.position + 8 <= end) {
            Header child = ReadHeader();
            const bool damaged = ClampToParent(child, end);
            // A child with four content bytes or fewer ends the list: with an 8-byte header, a
            // size of 12 stops here and 13 goes on. It also catches size 0, which would otherwise
            // seek to the same place again.
            if (child.size <= child.headerSize + 4u)
                return;
            // Entered directly instead of through Walk, because the children of ilst are tags that
            // ReadTagAtom has to see as a whole.
            if (child.type == Tag("ilst"))
                ReadTagList(child, depth + 1);
            Seek(child.start + child.size);
            if (damaged)
                return;
        }
    }

    void ReadTagList(const Header &ilst, int depth) noexcept
    {
        // Shares the nesting limit with Walk, as meta can itself lie deep inside containers.
        if (depth > kMp4MaxDepth)
            return;
        std::uint64_t consumed = 0;
        std::uint64_t content = ilst.size - ilst.headerSize;
        for (bool damaged = false; consumed < content && !damaged;) {
            Header atom = ReadHeader();
            damaged = ClampToParent(atom, ilst.start + ilst.size);
            if (atom.size == 0)
                return;
            consumed += atom.size;
            ReadTagAtom(atom);
            Seek(atom.start + atom.size);
        }
    }

    void AddTag(std::string name, std::string value) noexcept
    {
        // Repeated names are kept in file order; Mp4GetTag returns the first of them.
        if (name.empty() || file.tags.size() >= kMaxTags)
            return;
        try {
            file.tags.push_back(Mp4Tag{std::move(name), std::move(value)});
        } catch (const std::bad_alloc &) {
        }
    }

    // Turns one child of ilst into at most one tag, or two for track and disc numbers with a
    // total. Name and value come as separate children in either order, so the tag is added after
    // the loop.
    void ReadTagAtom(const Header &atom) noexcept
    {
        std::uint64_t end = atom.start + atom.size;
        std::string ownName;
        std::string value;
        bool haveValue = false;
        bool special = atom.type == Tag("gnre") || atom.type == Tag("tmpo") || atom.type == Tag("trkn") ||
                       atom.type == Tag("disk");
        while (file.position + 8 <= end) {
            Header child = ReadHeader();
            // A damaged child drops the tag altogether, even if a complete value was read before
            // it.
            if (child.size == 0 || ClampToParent(child, end))
                return;
            std::uint64_t content = child.size - child.headerSize;
            if (child.type == Tag("name") && content >= 4) {
                U32();
                std::string text;
                if (ReadBytes(std::min<std::uint64_t>(content - 4, kMaxTagValue), text))
                    ownName = std::move(text);
            } else if (child.type == Tag("data") && content >= 8) {
                // Eight bytes, the data type and a reserved word, precede the value. The type is
                // not kept, so text, numbers and pictures are stored as raw bytes.
                U32();
                U32();
                if (special) {
                    ReadSpecialData(atom.type, content);
                    return; // further children of these atoms are not read
                }
                std::string bytes;
                // Too long or cut short, the value is left out rather than stored in part. With
                // several data children the last complete one wins.
                if (content - 8 <= kMaxTagValue && ReadBytes(content - 8, bytes)) {
                    value = std::move(bytes);
                    haveValue = true;
                }
            }
            Seek(child.start + child.size);
        }
        if (!haveValue)
            return;
        // A name carried in the atom itself goes before the table, whatever the atom's type.
        if (!ownName.empty()) {
            AddTag(std::move(ownName), std::move(value));
            return;
        }
        const char *name = "unknown";
        for (const TagName &t : kTagNames)
            if (t.type == atom.type)
                name = t.name;
        AddTag(name, std::move(value));
    }

    // Expects the position just after the eight leading bytes of "data", while content still
    // counts them. Converts the binary numbers to text so that callers can treat these tags like
    // the others.
    void ReadSpecialData(std::uint32_t type, std::uint64_t content) noexcept
    {
        char text[32];
        if (type == Tag("gnre") || type == Tag("tmpo")) {
            // Eight leading bytes plus a 16-bit number need a content of at least 10.
            if (content <= 9)
                return;
            unsigned number = U16();
            if (type == Tag("tmpo")) {
                // The number is padded to five digits: 120 becomes "00120 BPM".
                std::snprintf(text, sizeof text, "%.5u BPM", number);
                AddTag("tempo", text);
            } else if (number >= 1 && number <= kGenres.size()) {
                AddTag("genre", kGenres[number - 1]);
            }
            return;
        }
        bool track = type == Tag("trkn");
        if (content < (track ? 14u : 12u))
            return;
        // Two unused bytes, then the number and the total. Track 3 of 12 gives "track" = "3" and
        // "totaltracks" = "12"; a total of 0 means none is known and adds no second tag.
        U16();
        unsigned number = U16();
        unsigned total = U16();
        std::snprintf(text, sizeof text, "%u", number);
        AddTag(track ? "track" : "disc", text);
        if (total != 0) {
            std::snprintf(text, sizeof text, "%u", total);
            AddTag(track ? "totaltracks" : "totaldiscs", text);
        }
    }
};

// Null means out of memory and nothing else: input that is no MP4 file still returns an Mp4File,
// with moovFound left unset.
std::unique_ptr<Mp4File> Open(const Mp4Callbacks &callbacks, bool metaOnly) noexcept
{
    std::unique_ptr<Mp4File> file(new (std::nothrow) Mp4File);
    if (!file)
        return nullptr;
    // The callbacks are kept for later sample reads, so what callbacks.user refers to must stay
    // usable for as long as samples are read. The walk starts without a seek, from where the
    // source stands.
    file->callbacks = callbacks;
    Walker walker{*file, metaOnly};
    walker.WalkTop();
    return file;
}

// The one range check for track numbers; the accessors below turn its null into 0 or false.
const Mp4Track *TrackAt(const Mp4File &file, int track) noexcept
{
    if (track < 0 || std::size_t(track) >= file.tracks.size())
        return nullptr;
    return &file.tracks[std::size_t(track)];
}

} // namespace

std::unique_ptr<Mp4File> Mp4OpenRead(const Mp4Callbacks &callbacks) noexcept
{
    return Open(callbacks, false);
}

std::unique_ptr<Mp4File> Mp4OpenReadMetaOnly(const Mp4Callbacks &callbacks) noexcept
{
    return Open(callbacks, true);
}

int Mp4TrackCount(const Mp4File &file) noexcept
{
    return int(file.tracks.size());
}

std::uint32_t Mp4TimeScale(const Mp4File &file, int track) noexcept
{
    const Mp4Track *t = TrackAt(file, track);
    return t ? t->timeScale : 0;
}

std::uint64_t Mp4TrackDuration(const Mp4File &file, int track) noexcept
{
    const Mp4Track *t = TrackAt(file, track);
    return t ? t->duration : 0;
}

std::uint32_t Mp4AvgBitrate(const Mp4File &file, int track) noexcept
{
    const Mp4Track *t = TrackAt(file, track);
    return t ? t->avgBitrate : 0;
}

std::int32_t Mp4SampleCount(const Mp4File &file, int track) noexcept
{
    const Mp4Track *t = TrackAt(file, track);
    if (!t)
        return 0;
    std::uint64_t sum = 0;
    for (std::uint32_t c : t->sttsCounts)
        sum += c;
    // The sum of up to 32-bit counts is made in 64 bits and limited to INT32_MAX, so it cannot
    // turn negative.
    return std::int32_t(std::min<std::uint64_t>(sum, INT32_MAX));
}

bool Mp4GetDecoderConfig(const Mp4File &file, int track, std::vector<std::uint8_t> &config) noexcept
{
    config.clear();
    const Mp4Track *t = TrackAt(file, track);
    if (!t)
        return false;
    try {
        config = t->decoderConfig;
    } catch (const std::bad_alloc &) {
        config.clear();
    }
    // True means that the track exists; config can still be empty when the file held none or
    // memory ran out.
    return true;
}

std::uint32_t Mp4SampleBytes(const Mp4Track &track, std::uint32_t sample) noexcept
{
    // Samples count from 0. One outside the table has size 0, which Mp4ReadSample takes as nothing
    // to read.
    if (track.fixedSampleSize != 0)
        return track.fixedSampleSize;
    return sample < track.sampleSizes.size() ? track.sampleSizes[sample] : 0;
}

std::uint64_t Mp4SampleOffset(const Mp4Track &track, std::uint32_t sample) noexcept
{
    // Find the chunk through the sample-to-chunk runs.
    std::uint64_t before = 0;
    // A run says that from firstChunk on, chunks hold perChunk samples until the next run begins;
    // chunks count from 1. With first chunks {1, 3} and {4, 2} samples per chunk, sample 9 passes
    // the first run (2 * 4 = 8 samples) and lands in chunk 3 + (9 - 8) / 2 = 3, whose first sample
    // is 8.
    std::uint64_t firstChunk = 1, perChunk = 0;
    std::size_t entries = track.stscFirstChunk.size();
    for (std::size_t k = 0; k < entries; ++k) {
        firstChunk = track.stscFirstChunk[k];
        perChunk = track.stscSamplesPerChunk[k];
        // The last run has no successor and is open-ended, so it takes all remaining samples.
        if (k + 1 == entries)
            break;
        std::uint64_t next = track.stscFirstChunk[k + 1];
        // Runs out of order count as empty instead of wrapping to a huge length.
        std::uint64_t run = (next > firstChunk ? next - firstChunk : 0) * perChunk;
        if (sample < before + run)
            break;
        before += run;
    }
    std::uint64_t chunk = 1, chunkFirstSample = before;
    // Without a usable run everything is taken to lie in the first chunk; this also avoids a
    // division by zero.
    if (perChunk != 0 && entries != 0) {
        chunk = firstChunk + (sample - before) / perChunk;
        chunkFirstSample = before + (chunk - firstChunk) * perChunk;
    }
    std::uint64_t offset = 8;
    // The chunk number is limited to the table before it becomes an index, so a bad run table
    // gives a wrong offset but no read outside the array.
    if (!track.chunkOffsets.empty())
        offset = track.chunkOffsets[std::min<std::uint64_t>(std::max<std::uint64_t>(chunk, 1),
                                                             track.chunkOffsets.size()) - 1];
    if (track.fixedSampleSize != 0) {
        offset += std::uint64_t(track.fixedSampleSize) * (sample - std::min<std::uint64_t>(chunkFirstSample, sample));
    } else if (sample <= track.sampleSizes.size()) {
        for (std::uint64_t s = chunkFirstSample; s < sample; ++s)
            offset += track.sampleSizes[s];
    }
    return offset;
}

std::uint32_t Mp4ReadSample(Mp4File &file, int track, std::uint32_t sample,
                            std::vector<std::uint8_t> &data) noexcept
{
    data.clear();
    const Mp4Track *t = TrackAt(file, track);
    if (!t)
        return 0;
    std::uint32_t size = Mp4SampleBytes(*t, sample);
    if (size == 0)
        return 0;
    // Borrowed for Seek and ReadBytes; no atoms are walked, so metaOnly has no effect. The read
    // moves file.position, so two reads on one Mp4File must not overlap.
    Walker walker{file, false};
    walker.Seek(Mp4SampleOffset(*t, sample));
    std::string bytes;
    walker.ReadBytes(size, bytes);
    if (bytes.empty())
        return 0;
    try {
        data.assign(bytes.begin(), bytes.end());
    } catch (const std::bad_alloc &) {
        data.clear();
        return 0;
    }
    // A sample cut short by the end of the file is handed on as it came.
    return std::uint32_t(data.size());
}

bool Mp4GetTag(const Mp4File &file, std::string_view name, std::string &value) noexcept
{
    for (const Mp4Tag &tag : file.tags) {
        // The lengths are compared first, as strncasecmp alone would accept a longer tag that
        // merely begins with name. ASCII case is ignored.
        if (tag.name.size() == name.size() && strncasecmp(tag.name.data(), name.data(), name.size()) == 0) {
            try {
                value = tag.value;
            } catch (const std::bad_alloc &) {
                return false;
            }
            return true;
        }
    }
    // An unknown name empties value, so a caller does not keep the result of an earlier lookup.
    value.clear();
    return false;
}

std::string_view Mp4GenreName(unsigned number) noexcept
{
    // Counts from 1 like the number in the file; 0 and numbers past the table give an empty view.
    if (number < 1 || number > kGenres.size())
        return {};
    return kGenres[number - 1];
}
