// ID3v1 and ID3v2 tags from small hand-built tags: every version, the text
// encodings, unsynchronisation, wrong sizes, pictures and genres; hostile
// bodies that must never be read past; the engine's reader on real files.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "MpegTestSupport.h"
#include "player/decoders/DecoderContract.h"
#include "player/decoders/MpegSupport.h"
#include "player/decoders/MpegSupportInternal.h"
#include "player/core/StreamSupport.h"
#include "tests/support/TestSupport.h"

namespace {

using Bytes = std::string;

// The lowest n bytes of the value, highest first; anything above them is dropped. Be(300, 3) gives
// 00 01 2C.
Bytes Be(uint32_t v, int n) {
    Bytes s;
    for (int i = n - 1; i >= 0; --i) s.push_back(char((v >> (8 * i)) & 0xFF));
    return s;
}

// Seven bits a byte, so 28 bits in all and higher ones are lost. 300 gives 00 00 02 2C, where a
// plain big-endian number would be 00 00 01 2C.
Bytes Syncsafe(uint32_t v) {
    return Bytes{char((v >> 21) & 127), char((v >> 14) & 127), char((v >> 7) & 127), char(v & 127)};
}

// A frame of the version: identifier, size, flags (v3/v4), content.
Bytes Frame(int version, const Bytes& id, const Bytes& content, int flags2 = 0) {
    // Version 2 has three-letter identifiers, a three-byte size and no flags, so flags2 has no
    // effect there.
    if (version == 2) return id + Be(uint32_t(content.size()), 3) + content;
    // Versions 3 and 4 differ in how the size is written, but below 128 both give the same bytes.
    // Contents of 128 bytes or more are needed to tell them apart.
    const Bytes size = version == 3 ? Be(uint32_t(content.size()), 4) : Syncsafe(uint32_t(content.size()));
    // The flags argument goes into the second flag byte, which tells how the content is stored,
    // such as compressed or grouped.
    return id + size + Bytes{0, char(flags2)} + content;
}

// The size counts the body without the ten header bytes. Of the flags, 0x80 marks an
// unsynchronised tag and 0x40 an extended header, which the caller has to put into the body
// itself.
Bytes Tag(int version, const Bytes& body, int flags = 0) {
    return Bytes("ID3") + char(version) + char(0) + char(flags) + Syncsafe(uint32_t(body.size())) + body;
}

// The leading byte names the encoding: 0 is ISO-8859-1, 1 is UTF-16 with a byte order mark, 2 is
// UTF-16BE without one and 3 is UTF-8.
Bytes Text(int encoding, const Bytes& text) { return Bytes(1, char(encoding)) + text; }

// The fields a tag filled, one per line, empty ones left out.
std::string Dump(const TrackTags& t) {
    std::string out;
    auto add = [&](const char* name, const char* value) {
        if (*value) out += std::string(name) + "=" + value + "\n";
    };
    add("title", t.title);
    add("artist", t.artist);
    add("performer", t.performer);
    add("composer", t.composer);
    add("album", t.album);
    add("year", t.year);
    add("track", t.track);
    add("disc", t.disc);
    add("comment", t.comment);
    add("genre", t.genre);
    add("url", t.url);
    if (t.genreNumber) out += "genreNumber=" + std::to_string(t.genreNumber) + "\n";
    // The cover is taken by its size, not as a C string, so zero bytes inside the picture show up
    // in a comparison.
    if (t.cover) out += "cover=" + std::string(reinterpret_cast<const char*>(t.cover), t.coverSize) + "\n";
    return out;
}

// The parser gets the ten header bytes and the body as separate spans, so the tag must be at least
// ten bytes long. True is expected even where no field is filled: the result tells that a tag was
// recognised, not that it held anything. The text is gathered before ClearTrackTags releases the
// cover.
std::string ParseV2(const Bytes& tag) {
    TrackTags tags{};
    const auto* p = reinterpret_cast<const uint8_t*>(tag.data());
    EXPECT_TRUE(ParseID3v2Tag({p, 10}, {p + 10, tag.size() - 10}, tags));
    std::string dump = Dump(tags);
    ClearTrackTags(tags);
    return dump;
}

class MpegTags : public ::testing::Test {
protected:
    // Tag texts go to the user's set; without a Charset variable that is
    // ISO-8859-1, so "\xE9" below is an e with acute accent.
    testsupport::TempDir runtime;
    // Pointing the variable at a new directory keeps the settings of a player running on the same
    // machine out of the tests. It is declared behind the directory because it is built from the
    // directory's path, and it is restored before the directory goes.
    testsupport::ScopedEnv xdg{"XDG_RUNTIME_DIR", runtime.Path().string()};
};

// Both texts are strings rather than character pointers, because tags and covers contain zero
// bytes.
struct TagCase {
    const char* name;
    Bytes tag;
    std::string expected;
};

TEST_F(MpegTags, ID3v2Table) {
    // Explicit lengths are needed since the text itself contains zero bytes. The same kind of
    // two-letter title is given in both byte orders, so the mark must decide and not a fixed
    // order.
    const Bytes be16 = Bytes("\x01\xFE\xFF\x00T\x00i", 7);
    const Bytes le16 = Bytes("\x01\xFF\xFEO\x00k\x00", 7);
    // Three things are easily missed here. Genre numbers become names in versions 2 and 4, so 17
    // gives Rock, but version 3 keeps "(17)" and genre 0 stays a number. In the unsynchronised tag
    // the frame size of 4 counts the bytes after the inserted zero is removed: encoding, A, 0xFF
    // and B. The data length indicator takes the first four of its frame's 8 bytes, leaving the
    // encoding and "Ind". Inner wins over Outer because identifiers are searched for in the bytes,
    // not reached by stepping over whole frames.
    const TagCase cases[] = {
        {"v2.3 latin-1 and utf-8",
         Tag(3, Frame(3, "TIT2", Text(0, "Title")) + Frame(3, "TPE1", Text(0, "Artist")) +
                    Frame(3, "TALB", Text(3, "Caf\xC3\xA9")) + Frame(3, "TYER", Text(0, "1999")) +
                    Frame(3, "TRCK", Text(0, "7")) + Frame(3, "TPOS", Text(0, "1/2")) +
                    Frame(3, "TCON", Text(0, "(17)")) + Frame(3, "COMM", Text(0, Bytes("eng\0Nice", 8))) +
                    Frame(3, "TCOM", Text(0, "Composer")) + Frame(3, "TPE2", Text(0, "Band")) +
                    Frame(3, "WXXX", Text(0, Bytes("home\0http://x.example", 21))) + Bytes(64, '\0')),
         "title=Title\nartist=Artist\nperformer=Band\ncomposer=Composer\nalbum=Caf\xE9\nyear=1999\ntrack=7\n"
         "disc=1/2\ncomment=Nice\ngenre=(17)\nurl=http://x.example\n"},
        {"v2.3 utf-16 with both marks and utf-16be",
         Tag(3, Frame(3, "TIT2", be16) + Frame(3, "TPE1", le16) + Frame(3, "TALB", Bytes("\x02\x00\xE9", 3))),
         "title=Ti\nartist=Ok\nalbum=\xE9\n"},
        {"v2.3 subtitle wins over the comment",
         Tag(3, Frame(3, "COMM", Text(0, Bytes("eng\0Comm", 8))) + Frame(3, "TIT3", Text(0, "Sub"))),
         "comment=Sub\n"},
        {"v2.3 comment with a described or marked description is passed over",
         Tag(3, Frame(3, "COMM", Text(1, Bytes("eng\xFF\xFE\0\0\xFF\xFEX\0", 11))) +
                    Frame(3, "COMM", Text(0, Bytes("engdesc\0No", 10))) +
                    Frame(3, "COMM", Text(0, Bytes("eng\0Yes", 7)))),
         "comment=Yes\n"},
        {"v2.3 compressed frame is skipped, the next identifier still read",
         Tag(3, Frame(3, "TIT2", Text(0, "Packed"), 0x80) + Frame(3, "TPE1", Text(0, "A"))), "artist=A\n"},
        {"v2.3 extended header and padding",
         Tag(3, Be(6, 4) + Bytes(6, '\0') + Frame(3, "TIT2", Text(0, "X")) + Bytes(100, '\0'), 0x40), "title=X\n"},
        {"v2.3 size larger than the rest leaves the field",
         Tag(3, Frame(3, "TPE1", Text(0, "A")) + Bytes("TIT2\x00\x00\x10\x00\x00\x00\x00T", 12)), "artist=A\n"},
        {"v2.4 date, numeric genre, data length indicator",
         Tag(4, Frame(4, "TDRC", Text(0, "2020-01-02")) + Frame(4, "TCON", Text(0, "17")) +
                    Bytes("TPE1") + Syncsafe(8) + Bytes{0, 1} + Syncsafe(4) + Text(0, "Ind")),
         "artist=Ind\nyear=2020\ngenre=Rock\n"},
        {"v2.4 grouped frame is skipped", Tag(4, Frame(4, "TIT2", Text(0, "G"), 0x40)), ""},
        {"v2.4 genre 0 stays", Tag(4, Frame(4, "TCON", Text(0, "0"))), "genre=0\n"},
        {"v2.2 frames and genre numbers",
         Tag(2, Frame(2, "TT2", Text(0, "Two")) + Frame(2, "TP1", Text(0, "P")) + Frame(2, "TYE", Text(0, "1984")) +
                    Frame(2, "TCO", Text(0, "(80)")) + Frame(2, "COM", Text(0, Bytes("eng\0c", 5)))),
         "title=Two\nartist=P\nyear=1984\ncomment=c\ngenre=Folk\n"},
        {"v2.2 genre (0) stays", Tag(2, Frame(2, "TCO", Text(0, "(0)"))), "genre=(0)\n"},
        {"v2.2 genre (17)", Tag(2, Frame(2, "TCO", Text(0, "(17)"))), "genre=Rock\n"},
        {"unsynchronised tag",
         Tag(3, Bytes("TIT2\0\0\0\x04\0\0\0A\xFF\0B", 15) + Frame(3, "TPE1", Text(0, "Z")), 0x80),
         "title=A\xFF" "B\nartist=Z\n"},
        {"identifier inside another frame's data comes first",
         Tag(3, Frame(3, "TXXX", Text(0, Frame(3, "TIT2", Text(0, "Inner")))) + Frame(3, "TIT2", Text(0, "Outer"))),
         "title=Inner\n"},
        {"unknown encoding gives an empty field", Tag(3, Frame(3, "TIT2", Text(7, "x"))), ""},
        {"APIC latin-1 description",
         Tag(3, Frame(3, "APIC", Text(0, Bytes("image/png\0\x03" "desc\0PNGDATA", 23)))), "cover=PNGDATA\n"},
        {"APIC utf-16 description ends in 00 00",
         Tag(3, Frame(3, "APIC", Text(1, Bytes("image/jpeg\0\x03\xFF\xFE" "d\0\0\0JPG\0X", 23)))),
         std::string("cover=JPG\0X\n", 12)},
        {"PIC of version 2", Tag(2, Frame(2, "PIC", Text(0, Bytes("JPG\x03\0DATA", 9)))), "cover=DATA\n"},
        {"APIC without terminators is dropped", Tag(3, Frame(3, "APIC", Text(0, "image/png"))), ""},
    };
    for (const TagCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseV2(c.tag), c.expected);
    }
}

TEST_F(MpegTags, CoverOfAUtf16DescriptionKeepsItsZeroBytes) {
    // After the picture type come the description, 00 64, and its end, 00 00. The end has to be
    // sought in pairs: stopping at the first single zero would count the rest of the description
    // as picture data.
    const Bytes tag = Tag(3, Frame(3, "APIC", Text(2, Bytes("image/png\0\x00\x00" "d\0\0" "\x89PNG\0\0", 21))));
    TrackTags tags{};
    const auto* p = reinterpret_cast<const uint8_t*>(tag.data());
    ASSERT_TRUE(ParseID3v2Tag({p, 10}, {p + 10, tag.size() - 10}, tags));
    // The length comes from what is left of the frame, so the two zeros at the end of the picture
    // count as well.
    ASSERT_EQ(tags.coverSize, 6u);
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(tags.cover), 6), Bytes("\x89PNG\0\0", 6));
    // A second read replaces the cover; the old one is freed (ASan checks).
    ASSERT_TRUE(ParseID3v2Tag({p, 10}, {p + 10, tag.size() - 10}, tags));
    EXPECT_EQ(tags.coverSize, 6u);
    ClearTrackTags(tags);
}

TEST_F(MpegTags, ID3v1AndGenreNames) {
    auto v1 = [](const Bytes& title, int comment28, int track, int genre) {
        // Fixed fields make up the 128 bytes: mark 3, title, artist and album 30 each, year 4,
        // comment 30 and genre 1. The last two comment bytes are passed in separately, because a 0
        // followed by another value turns the last one into a track number. A title must not
        // exceed 30 characters, or the fill length would wrap around.
        Bytes t = "TAG" + title + Bytes(30 - title.size(), ' ') + "Artist" + Bytes(24, '\0') + Bytes(30, ' ') +
                  "2001" + "Comment" + Bytes(21, ' ') + char(comment28) + char(track) + char(genre);
        EXPECT_EQ(t.size(), 128u);
        TrackTags tags{};
        EXPECT_TRUE(ParseID3v1Tag({reinterpret_cast<const uint8_t*>(t.data()), t.size()}, tags));
        std::string dump = Dump(tags);
        ClearTrackTags(tags);
        return dump;
    };
    // The comment keeps its 30 raw bytes; the track byte behind the 0 ends
    // the text, the blanks before it stay.
    const std::string blanks(21, ' ');
    // Byte 28 of the comment is 0, so the 5 behind it is a track. Genre 80 is stored as 81. The
    // album is all blanks and comes out empty.
    EXPECT_EQ(v1("Song", 0, 5, 80),
              "title=Song\nartist=Artist\nyear=2001\ntrack=5\ncomment=Comment" + blanks + "\ngenreNumber=81\n");
    // With a blank in place of the 0 the last byte belongs to the comment, so the 5 ends up in the
    // text and no track is set. Genre 0 leaves no genre number.
    EXPECT_EQ(v1("S", ' ', 5, 0), "title=S\nartist=Artist\nyear=2001\ncomment=Comment" + blanks + " \x05\n");
    // Here both last bytes are 0, and the blanks behind the comment are trimmed away. A genre
    // number is kept even if there is no name for it.
    EXPECT_EQ(v1("S", 0, 0, 142), "title=S\nartist=Artist\nyear=2001\ncomment=Comment\ngenreNumber=143\n");
    // Track 100 is not taken as a track, yet being other than 0 it still keeps the blanks in the
    // comment. Genre 255 means none.
    EXPECT_EQ(v1("S", 0, 100, 255), "title=S\nartist=Artist\nyear=2001\ncomment=Comment" + blanks + "\n");
    // Names are looked up by the genre byte itself, counted from 0, which is one less than the
    // stored genreNumber. The list ends at 141; whatever is asked for beyond it gives "undefined".
    EXPECT_EQ(GenreName(81 - 1), "Folk");
    EXPECT_EQ(GenreName(0), "Blues");
    EXPECT_EQ(GenreName(17), "Rock");
    EXPECT_EQ(GenreName(141), "Christian Rock");
    EXPECT_EQ(GenreName(142), "undefined");
    EXPECT_EQ(GenreName(255), "undefined");
    TrackTags tags{};
    EXPECT_FALSE(ParseID3v1Tag({reinterpret_cast<const uint8_t*>("TAB"), 3}, tags));
}

// What a parse of a body may leave: texts that end inside their fields and
// hold no more characters than the body had bytes (the tests' charset is
// the default ISO-8859-1, one byte a character), and a cover no larger
// than the body.
void ExpectSaneTags(const TrackTags& t, size_t bodySize) {
    // Each view spans the whole array, so the search for the terminator stops at the field's end
    // even when there is none. Passing the bare pointer would run on into the next field.
    const auto fields = {std::string_view(t.title, sizeof t.title), std::string_view(t.artist, sizeof t.artist),
                         std::string_view(t.performer, sizeof t.performer),
                         std::string_view(t.composer, sizeof t.composer), std::string_view(t.album, sizeof t.album),
                         std::string_view(t.year, sizeof t.year), std::string_view(t.track, sizeof t.track),
                         std::string_view(t.disc, sizeof t.disc), std::string_view(t.comment, sizeof t.comment),
                         std::string_view(t.genre, sizeof t.genre), std::string_view(t.url, sizeof t.url)};
    for (std::string_view field : fields) {
        const size_t end = field.find('\0');
        // A fatal check in a helper leaves the helper, not the test that called it; the length
        // check below needs the terminator to exist.
        ASSERT_NE(end, std::string_view::npos) << "a text runs past its field";
        EXPECT_LE(end, bodySize) << field.substr(0, end);
    }
    EXPECT_LE(t.coverSize, bodySize);
    // Pointer and size must agree: a cover without bytes, or bytes without a cover, would mislead
    // whoever uses or frees it.
    EXPECT_EQ(t.cover == nullptr, t.coverSize == 0);
}

// None of these may read outside the body; ASan turns a stray read into a
// failure. The bodies are copied into exactly sized heap blocks.
TEST_F(MpegTags, HostileBodiesStayInside) {
    // Each body stops at an awkward place: an identifier with no room for its size, a size far
    // beyond the body, an encoding byte without text, half a UTF-16 character, or a description
    // that never ends.
    const std::vector<Bytes> bodies = {
        Bytes("xxxxxxTIT2"), Bytes("xxxxTIT2\0\0"), Bytes("TIT2\0\0\0\x01\0\0"),
        Bytes("TIT2\x7F\x7F\x7F\x7F\0\0A", 11), Frame(3, "TIT2", Bytes("\x01", 1)), Frame(3, "TIT2", Bytes("\x01\xFF", 2)),
        Frame(3, "COMM", Bytes("\x00" "en", 3)), Frame(3, "COMM", Bytes("\x01" "eng", 4)),
        Frame(3, "APIC", Bytes("\x00image/png", 10)), Frame(3, "APIC", Bytes("\x01image\0\x03\xFF", 10)),
        Frame(3, "WXXX", Bytes("\x01\xFF\xFE", 3)), Frame(2, "PIC", Bytes("\0JP", 3)),
        Bytes("TPE1\0\0\0\x05\0\x01\0\0", 12), Bytes("TCON\0\0\0\x03\0\0\x00(9", 13),
    };
    // All bodies run through all three versions, so frames are also read with the wrong identifier
    // length and size format.
    for (int version : {2, 3, 4}) {
        for (const Bytes& b : bodies) {
            std::unique_ptr<uint8_t[]> exact(new uint8_t[b.size()]);
            std::memcpy(exact.get(), b.data(), b.size());
            // The header is made from the same body, so its size field is right and the damage
            // lies in the frames alone.
            const Bytes header = Tag(version, b).substr(0, 10);
            // The second pass marks the tag as unsynchronised, which sends the same bytes through
            // the step that removes inserted zeros and may shorten the body.
            for (int flags : {0, 0x80}) {
                Bytes h = header;
                h[5] = char(flags);
                TrackTags tags{};
                (void)ParseID3v2Tag({reinterpret_cast<const uint8_t*>(h.data()), 10}, {exact.get(), b.size()}, tags);
                ExpectSaneTags(tags, b.size());
                ClearTrackTags(tags);
            }
        }
    }
    std::mt19937 random(8);
    for (int round = 0; round < 3000; ++round) {
        // From 0 to 199 bytes, so empty bodies and ones too short for a frame header come up as
        // well.
        const size_t size = random() % 200;
        std::unique_ptr<uint8_t[]> body(new uint8_t[size + 1]);
        for (size_t i = 0; i < size; ++i) body[i] = uint8_t(random());
        // Plant identifiers so that the frame code runs.
        static const char* ids[] = {"TIT2", "COMM", "APIC", "TCON", "WXXX", "TT2", "PIC", "COM", "TIT3"};
        // The position runs from 0 to size - 4, so the three copied bytes stay inside the body.
        // With fewer than four bytes the remainder would have no valid divisor, hence the check in
        // front.
        if (size >= 4) std::memcpy(body.get() + random() % (size - 3), ids[random() % 9], 3);
        // This header states a size of 0 whatever the body holds, so header and body disagree in
        // nearly every round.
        const Bytes h = Tag(int(2 + random() % 3), "").substr(0, 10);
        Bytes header = h;
        // About half the rounds are marked as unsynchronised.
        header[5] = char(random() & 0x80);
        TrackTags tags{};
        (void)ParseID3v2Tag({reinterpret_cast<const uint8_t*>(header.data()), 10}, {body.get(), size}, tags);
        ExpectSaneTags(tags, size);
        ClearTrackTags(tags);
    }
    // Well-formed frames around hostile texts: every encoding byte, odd
    // UTF-16 lengths, lone surrogates, cut and overlong UTF-8.
    for (int round = 0; round < 2000; ++round) {
        const int version = int(2 + random() % 3);
        static const char* v2ids[] = {"TT2", "TP1", "TAL", "COM", "TYE", "TCO"};
        static const char* ids[] = {"TIT2", "TPE1", "TALB", "COMM", "TYER", "TCON", "TRCK", "WXXX"};
        // Encodings 0 to 3 are defined; 4 brings in an unknown one.
        Bytes content(1, char(random() % 5));
        const size_t length = random() % 40;
        // Two bytes in three lie in 0x80..0xFF, the range of UTF-8 lead and continuation bytes and
        // of UTF-16 surrogates, so broken sequences are common.
        for (size_t i = 0; i < length; ++i) content.push_back(char(random() % 3 ? 0x80 + random() % 0x80 : random()));
        // A frame behind it whose text must not be taken into this one's.
        const Bytes body = Frame(version, version == 2 ? v2ids[random() % 6] : ids[random() % 8], content) +
                           Frame(version, version == 2 ? "TT2" : "TIT2", Text(0, Bytes(30, 'x')));
        // Copied into a block of exactly the body's size, so that one byte read too far is already
        // outside the allocation.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[body.size()]);
        std::memcpy(exact.get(), body.data(), body.size());
        const Bytes header = Tag(version, body).substr(0, 10);
        TrackTags tags{};
        (void)ParseID3v2Tag({reinterpret_cast<const uint8_t*>(header.data()), 10}, {exact.get(), body.size()}, tags);
        SCOPED_TRACE(round);
        ExpectSaneTags(tags, body.size());
        const std::string_view title(tags.title);
        // The second frame is a title of 30 letters x. If it was reached, it must arrive whole; a
        // shorter or mixed title would mean the two frames' texts ran together.
        if (title.find('x') != std::string_view::npos) {
            EXPECT_EQ(title, Bytes(30, 'x'));
        }
        // The frame behind holds a title, so these fields can draw on the random frame alone. Its
        // content includes the encoding byte, and a character takes one byte in the tests' set, so
        // no text should exceed that size.
        for (const char* other : {tags.artist, tags.album, tags.comment, tags.genre, tags.year, tags.track, tags.url})
            EXPECT_LE(std::strlen(other), content.size()) << "a text longer than its frame";
        ClearTrackTags(tags);
    }
}

// Adds a running engine and an open session to the settings directory of the base class. The
// engine keeps its state in the global MpegModule, which the tests look into directly, so each
// test starts and stops it afresh.
class MpegEngineTags : public MpegTags {
protected:
    void SetUp() override {
        ASSERT_FALSE(mpegtest::FixtureDir().empty());
        ASSERT_TRUE(StartMpegEngine());
    }
    // The session is closed while the engine still runs. This is also reached when SetUp failed or
    // the test opened nothing.
    void TearDown() override {
        DecoderClose(session);
        StopMpegEngine();
    }
    bool Open(const std::string& path) {
        DecoderOpenArgs args;
        args.path = path.c_str();
        args.readBufferBytes = 16384;
        return DecoderOpenFile(session, FormatIndex::Mpeg, info, args);
    }
    DecoderSession session;
    TrackInfo info;
    testsupport::TempDir dir;
};

TEST_F(MpegEngineTags, ReaderLeavesTheInputBehindTheXingFrame) {
    const Bytes audio = testsupport::ReadFile(mpegtest::Fixture("l3-music-vbr.mp3"));
    // The frame takes 17 bytes, and with 300 bytes of padding and the header the tag is 327 bytes
    // long. That is where the audio begins.
    const Bytes tag = Tag(3, Frame(3, "TIT2", Text(0, "Tagged")) + Bytes(300, '\0'));
    testsupport::WriteFile(dir / "tagged.mp3", tag + audio);
    ASSERT_TRUE(Open(dir / "tagged.mp3"));
    EXPECT_EQ(info.dataOffset, tag.size());
    TrackTags tags{};
    ASSERT_TRUE(DecoderReadTags(session, (dir / "tagged.mp3").c_str(), tags));
    EXPECT_STREQ(tags.title, "Tagged");
    // The tag reader shares its input with the decoder and moves it to the front of the file. It
    // has to put it back at decodeStart, or decoding would go on from inside the tag.
    EXPECT_EQ(uint64_t(StreamTell(MpegModule.input)), MpegModule.decodeStart);
    EXPECT_GT(MpegModule.decodeStart, tag.size());
    // Gapless still holds after the tag read moved the input around.
    std::vector<int16_t> buffer(2304 * 2 * 2);
    long frames = 0;
    // The limit on calls turns a decoder that never reports its end into a failed count instead of
    // a test that hangs.
    for (int calls = 0; calls < 10000 && !DecoderAtEnd(session); ++calls) {
        DecodeRequest r;
        r.out = buffer.data();
        r.frames = 2304 * 2;
        r.analysisBlocks = 2;
        frames += DecoderDecode(session, info, r);
    }
    // The reference length has the encoder's delay and padding taken off. An exact match shows
    // that neither the tag nor the Xing frame was decoded as sound and that no frame was lost.
    EXPECT_EQ(frames, mpegtest::ReferenceDecode(mpegtest::Fixture("l3-music-vbr.mp3"), true).length);
    ClearTrackTags(tags);

    // Without LoadTagInfo the header still counts, nothing is parsed.
    EXPECT_TRUE(ReadMpegEngineTags(tags, false));
    // The tags were cleared just before, so an empty title shows that this call wrote nothing,
    // although it reported a tag.
    EXPECT_STREQ(tags.title, "");
    EXPECT_EQ(uint64_t(StreamTell(MpegModule.input)), MpegModule.decodeStart);
    // The path reader ignores the setting.
    EXPECT_TRUE(ReadMpegTags((dir / "tagged.mp3").c_str(), tags));
    EXPECT_STREQ(tags.title, "Tagged");
    ClearTrackTags(tags);
}

TEST_F(MpegEngineTags, ID3v1IsReadWhenNoID3v2IsThere) {
    const Bytes audio = testsupport::ReadFile(mpegtest::Fixture("l3-stereo-128.mp3"));
    // 3 + 3 + 27 + 95 makes the 128 bytes an ID3v1 tag must have. The genre is its last byte,
    // index 127.
    Bytes v1 = "TAG" + Bytes("Old") + Bytes(27, ' ') + Bytes(95, '\0');
    v1[127] = char(17);
    testsupport::WriteFile(dir / "v1.mp3", audio + v1);
    ASSERT_TRUE(Open(dir / "v1.mp3"));
    TrackTags tags{};
    ASSERT_TRUE(DecoderReadTags(session, (dir / "v1.mp3").c_str(), tags));
    EXPECT_STREQ(tags.title, "Old");
    // Genre 17 is stored plus one, so that 0 can mean that no genre is set.
    EXPECT_EQ(tags.genreNumber, 18);
    // This tag lies at the very end of the file, so the input has to come back from there to the
    // start of the audio.
    EXPECT_EQ(uint64_t(StreamTell(MpegModule.input)), MpegModule.decodeStart);
    ClearTrackTags(tags);
    testsupport::WriteFile(dir / "none.mp3", audio);
    // An untagged file and a missing one give the same answer, so the caller cannot tell them
    // apart by it.
    EXPECT_FALSE(ReadMpegTags((dir / "none.mp3").c_str(), tags));
    EXPECT_FALSE(ReadMpegTags((dir / "missing.mp3").c_str(), tags));
}

}  // namespace
