/*
 * Checks the parsing of stream URLs, HTTP and ICY answer heads, playlist bodies and station tags,
 * using fixed text only, with no connection. The tests follow a stream's way in: SplitStreamUrl
 * takes an address apart, ClassifyAnswer and the field readers judge the head, ResolveLocation and
 * FirstUrlOfPlaylist give the next address, and ParseIcyHeadText fills the tags. A StreamUrl must
 * come from a successful split before it serves as the base for redirects or playlists. The last
 * test sends damaged bytes through the same functions.
 */
#include "player/playback/HttpHead.h"

#include "player/decoders/DecoderContract.h"
#include "player/playback/IcyParser.h"
#include "support/TestSupport.h"
#include "player/playback/NetworkStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Puts the parts of a URL into one string, so a table row can state them all. The brackets make an
// empty path visible as [].
std::string Dump(const StreamUrl &u)
{
    return std::string(u.https ? "https " : "http ") + u.host + " " + std::to_string(u.port) + " [" + u.path + "]";
}

TEST(HttpHeadTest, SplitsStreamUrls)
{
    // The path is kept without its leading slash. Port 0 counts as not given and falls back to the
    // scheme's default, 443 for https. An IPv6 host keeps its brackets, so the colons inside are
    // not taken for a port, and a login before the @ is dropped.
    const std::pair<const char *, const char *> cases[] = {
        {"http://radio.example/stream", "http radio.example 80 [stream]"},
        {"https://radio.example/stream", "https radio.example 443 [stream]"},
        {"http://radio.example:8000/live.mp3", "http radio.example 8000 [live.mp3]"},
        {"HTTPS://radio.example:0/", "https radio.example 443 []"},
        {"http://radio.example", "http radio.example 80 []"},
        {"http://radio.example:8000", "http radio.example 8000 []"},
        // A ':' in the path stays the path's.
        {"http://h/a:b", "http h 80 [a:b]"},
        {"http://h:81/dir/x:y/z", "http h 81 [dir/x:y/z]"},
        {"http://[::1]:8443/s", "http [::1] 8443 [s]"},
        {"http://[::1]/s", "http [::1] 80 [s]"},
        {"http://user:pw@h:82/p", "http h 82 [p]"},
    };
    for (const auto &[url, expected] : cases) {
        StreamUrl u;
        ASSERT_TRUE(SplitStreamUrl(url, u)) << url;
        EXPECT_EQ(Dump(u), expected) << url;
    }
    // Control characters are refused wherever they stand: a CR LF let through would end the
    // request line and add a header line of the URL's choosing. A missing host, an unclosed
    // bracket and a port above 65535 fail too.
    for (const char *bad : {"ftp://h/", "http://", "http://:80/", "http://h:99999/", "http://[::1/x",
                            "http://h/a\r\nX-Evil: 1", "http://h/\x01", "http://h\n/"}) {
        StreamUrl u;
        EXPECT_FALSE(SplitStreamUrl(bad, u)) << bad;
    }
    // Two different limits: a URL of 2057 characters is refused outright, while one of 1512 is
    // accepted and its path cut to kStreamUrlPartLimit.
    EXPECT_FALSE(IsSafeStreamUrl(std::string("http://h/") + std::string(2048, 'a')));
    StreamUrl u;
    ASSERT_TRUE(SplitStreamUrl("http://h:81/" + std::string(1500, 'p'), u));
    EXPECT_EQ(u.path.size(), kStreamUrlPartLimit);
}

TEST(HttpHeadTest, ResolvesRedirectTargets)
{
    StreamUrl from;
    ASSERT_TRUE(SplitStreamUrl("https://radio.example:8443/dir/list.pls", from));
    // The form of the target decides what is kept of the old address: // keeps the scheme, / keeps
    // scheme, host and port, and a bare name also keeps the directory up to its last slash. Blanks
    // are removed even inside the URL, and a target of blanks alone gives an empty string, meaning
    // no target.
    const std::pair<const char *, const char *> cases[] = {
        {"http://other.example/x", "http://other.example/x"},
        {" http://other.example/a b ", "http://other.example/ab"},
        {"//cdn.example/live", "https://cdn.example/live"},
        {"/root/live", "https://radio.example:8443/root/live"},
        {"live.mp3", "https://radio.example:8443/dir/live.mp3"},
        {"   ", ""},
    };
    for (const auto &[location, expected] : cases)
        EXPECT_EQ(ResolveLocation(from, location), expected) << location;
}

TEST(HttpHeadTest, ClassifiesAnswers)
{
    // ICY counts as a protocol name beside HTTP/1.x. The match is case-sensitive, so http/1.0 is
    // Other in spite of its 200, and so is HTTP/2. The code decides and not the words after it:
    // 401 is Unauthorised even when the text says Service Unavailable.
    const std::pair<const char *, HttpAnswer> cases[] = {
        {"ICY 200 OK\r\n", HttpAnswer::Ok},
        {"HTTP/1.0 200 OK\r\n", HttpAnswer::Ok},
        {"HTTP/1.1 200 OK\r\n", HttpAnswer::Ok},
        {"HTTP/1.1 301 Moved\r\n", HttpAnswer::Redirect},
        {"HTTP/1.0 302 Found\r\n", HttpAnswer::Redirect},
        {"ICY 401 Service Unavailable\r\n", HttpAnswer::Unauthorised},
        {"HTTP/1.0 404 Not Found\r\n", HttpAnswer::Other},
        {"http/1.0 200 OK\r\n", HttpAnswer::Other},
        {"HTTP/2 200\r\n", HttpAnswer::Other},
        {"", HttpAnswer::Other},
    };
    for (const auto &[head, expected] : cases)
        EXPECT_EQ(ClassifyAnswer(head), expected) << head;
}

TEST(HttpHeadTest, ReadsFieldsAnywhereIgnoringCase)
{
    // The fields vary on purpose in case and in blanks after the colon: none for ICY-BR, two for
    // Location. Neither may show in the value.
    const std::string head = "ICY 200 OK\r\nicy-name: Station\r\nICY-BR:128\r\nIcy-MetaInt: 16000\r\n"
                             "Content-Length: 200\r\nLocation:  http://x/\r\n\r\nbody";
    // The head's end is the offset just past the blank line, where the four bytes of "body" begin.
    // A caller can use it directly as the start of the stream data.
    EXPECT_EQ(FindHeadEnd(head), head.size() - 4);
    EXPECT_EQ(FindHeadEnd("ICY 200 OK\r\nno end\r\n"), std::string::npos);
    EXPECT_EQ(FindHeadField(head, "location:").value_or("?"), "http://x/");
    EXPECT_FALSE(FindHeadField(head, "content-type:").has_value());
    const HeadFigures f = ReadHeadFigures(head);
    EXPECT_EQ(f.bitrate, 128);
    EXPECT_EQ(f.contentLength, 200u);
    EXPECT_EQ(f.metaInterval, 16000);
    // The bitrate has a second possible field name. Figures that are absent come back as 0, so 0
    // cannot be told from a field that really says 0.
    const HeadFigures g = ReadHeadFigures("HTTP/1.0 200 OK\r\nx-audiocast-bitrate: 48\r\n\r\n");
    EXPECT_EQ(g.bitrate, 48);
    EXPECT_EQ(g.contentLength, 0u);
    EXPECT_EQ(g.metaInterval, 0);
    EXPECT_EQ(FirstLine("HTTP/1.0 404 Not Found\r\nServer: x\r\n\r\n"), "HTTP/1.0 404 Not Found");
    // A server may send a line without an end; the result is capped at 128 characters.
    EXPECT_EQ(FirstLine(std::string(300, 'a')).size(), 128u);
}

TEST(HttpHeadTest, ContentKinds)
{
    // With several Content-Type fields the last one wins in these rows, so audio/mpeg followed by
    // audio/mpegurl is a playlist. The type ends at a semicolon or blank and must then match as a
    // whole, which keeps audio/aacplus from passing as audio/aac.
    const std::pair<const char *, StreamContentKind> cases[] = {
        {"Content-Type: audio/mpeg", StreamContentKind::Mpeg},
        {"content-type:audio/aacp", StreamContentKind::Aac},
        {"Content-Type: audio/aac", StreamContentKind::Aac},
        {"Content-Type: audio/ogg", StreamContentKind::Vorbis},
        {"Content-Type: application/ogg", StreamContentKind::Vorbis},
        {"Content-Type: audio/x-scpls", StreamContentKind::Pls},
        {"Content-Type: audio/x-mpegurl", StreamContentKind::M3u},
        {"Content-Type: application/vnd.apple.mpegurl", StreamContentKind::M3u},
        {"Content-Type: application/xspf+xml", StreamContentKind::Xspf},
        {"Content-Type: text/html", StreamContentKind::Unknown},
        {"Content-Type: text/html\r\nContent-Type: audio/mpeg", StreamContentKind::Mpeg},
        {"Server: x", StreamContentKind::Unknown},
        // The media type itself counts: a type that merely contains a known
        // one is another type; parameters and case do not matter.
        {"Content-Type: audio/mpegurl", StreamContentKind::M3u},
        {"Content-Type: AUDIO/MPEGURL", StreamContentKind::M3u},
        {"Content-Type: audio/x-mpegurl; charset=utf-8", StreamContentKind::M3u},
        {"Content-Type: Audio/MPEG", StreamContentKind::Mpeg},
        {"Content-Type: audio/mpeg;codecs=mp3", StreamContentKind::Mpeg},
        {"Content-Type: audio/mpeg something", StreamContentKind::Mpeg},
        {"Content-Type: audio/aacplus", StreamContentKind::Unknown},
        {"Content-Type: audio/oggx", StreamContentKind::Unknown},
        {"Content-Type: text/audio/mpeg", StreamContentKind::Unknown},
        {"Content-Type: audio/mpeg\r\nContent-Type: audio/mpegurl", StreamContentKind::M3u},
        {"Content-Type: audio/mpegurl\r\nContent-Type: audio/ogg", StreamContentKind::Vorbis},
    };
    for (const auto &[fields, expected] : cases) {
        const std::string head = std::string("HTTP/1.0 200 OK\r\n") + fields + "\r\n\r\n";
        std::string type;
        EXPECT_EQ(ContentKindOfHead(head, &type), expected) << fields;
    }
    std::string type;
    (void)ContentKindOfHead("HTTP/1.0 200 OK\r\nContent-Type:   text/html; charset=x\r\n\r\n", &type);
    // The text handed back is the field's value with its parameters and only the leading blanks
    // removed, unlike the bare type used for the match.
    EXPECT_EQ(type, "text/html; charset=x");
}

TEST(HttpHeadTest, OggBodyKindFromItsFirstPage)
{
    std::string page(64, '\0');
    page.replace(0, 4, "OggS");
    std::string opus = page;
    // An Ogg page header has 27 bytes plus its segment table. With one segment the packet starts
    // at 28, where the codec's signature stands.
    opus.replace(28, 8, "OpusHead");
    std::string vorbis = page;
    // The escape \x01 ends before the v, which is no hex digit, so the literal has seven bytes:
    // the packet type 1 and the word vorbis.
    vorbis.replace(28, 7, "\x01vorbis");
    auto kind = [](const std::string &s, StreamContentKind given) {
        return OggBodyKind(std::span(reinterpret_cast<const uint8_t *>(s.data()), s.size()), given);
    };
    EXPECT_EQ(kind(opus, StreamContentKind::Vorbis), StreamContentKind::Opus);
    EXPECT_EQ(kind(vorbis, StreamContentKind::Unknown), StreamContentKind::Vorbis);
    // A page without a known signature, or data too short to be a page, leaves the given kind as
    // it was. The body can only correct the head, never erase what it said.
    EXPECT_EQ(kind(page, StreamContentKind::Mpeg), StreamContentKind::Mpeg);
    EXPECT_EQ(kind("ID3", StreamContentKind::Mpeg), StreamContentKind::Mpeg);
}

TEST(HttpHeadTest, PlaylistBodiesGiveOnlyNetworkEntries)
{
    StreamUrl from;
    ASSERT_TRUE(SplitStreamUrl("http://radio.example:8000/lists/station.m3u", from));
    // The base keeps the port and ends in a slash, so a relative entry can simply be appended:
    // relative.mp3 becomes a file in /lists/.
    const std::string base = PlaylistBaseUrl(from);
    EXPECT_EQ(base, "http://radio.example:8000/lists/");
    struct Case {
        StreamContentKind kind;
        std::string body;
        std::string first;
    };
    // The first entry alone decides. If it is not a network address the result is empty, even with
    // a usable URL on the next line. An empty body, or a kind that is no playlist, gives an empty
    // result too.
    const std::vector<Case> cases = {
        {StreamContentKind::M3u, "#EXTM3U\n#EXTINF:-1,Radio\nhttp://a.example:8000/live\nhttp://b/\n",
         "http://a.example:8000/live"},
        {StreamContentKind::Pls, "[playlist]\nNumberOfEntries=2\nFile1=https://a.example/s\nFile2=http://b/\n",
         "https://a.example/s"},
        {StreamContentKind::Xspf,
         R"(<?xml version="1.0"?><playlist version="1" xmlns="http://xspf.org/ns/0/"><trackList>)"
         R"(<track><location>http://x.example/one</location></track></trackList></playlist>)",
         "http://x.example/one"},
        // A local path or a script in a station's list is never followed,
        // not even when a URL comes later.
        {StreamContentKind::M3u, "/etc/passwd\nhttp://later.example/\n", ""},
        {StreamContentKind::M3u, "PROGDIR:Evil.rexx\n", ""},
        // A relative entry is a name on the same server.
        {StreamContentKind::Pls, "[playlist]\nFile1=relative.mp3\n", "http://radio.example:8000/lists/relative.mp3"},
        {StreamContentKind::M3u, "", ""},
        {StreamContentKind::Mpeg, "http://x/\n", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FirstUrlOfPlaylist(c.kind, base, c.body), c.first) << c.body;
}

TEST(HttpHeadTest, StationTagsFromTheHead)
{
    TrackTags tags{};
    // Two fields are filled beforehand to show what parsing does to old values: the title of the
    // previous track must go, while the Url field is not the head's to change.
    SetTagText(tags, TagField::Url, "kept");
    SetTagText(tags, TagField::Title, "old title");
    ParseIcyHeadText("ICY 200 OK\r\nicy-name:Radio \xc3\xa9t\xc3\xa9\r\nICY-GENRE: Jazz\r\nicy-url: http://radio/\r\n\r\n", tags);
    // Into the user's set, Latin-1 by default.
    EXPECT_EQ(TagText(tags, TagField::Artist), "Radio \xe9t\xe9");
    EXPECT_EQ(TagText(tags, TagField::Genre), "Jazz");
    EXPECT_EQ(TagText(tags, TagField::Comment), "http://radio/");
    EXPECT_EQ(TagText(tags, TagField::Title), "");
    EXPECT_EQ(TagText(tags, TagField::Url), "kept");

    // Not UTF-8: taken as Latin-1.
    TrackTags latin{};
    // A lone e9 before the line end is not valid UTF-8, so the byte is passed on as it stands
    // instead of being dropped.
    ParseIcyHeadText("ICY 200 OK\r\nicy-name: Caf\xe9\r\n\r\n", latin);
    EXPECT_EQ(TagText(latin, TagField::Artist), "Caf\xe9");

    TrackTags recaster{};
    // This name is not taken as a station's: the artist stays empty, but the genre from the same
    // head is still used.
    ParseIcyHeadText("ICY 200 OK\r\nicy-name: MB RECASTER 1\r\nicy-genre: Pop\r\n\r\n", recaster);
    EXPECT_EQ(TagText(recaster, TagField::Artist), "");
    EXPECT_EQ(TagText(recaster, TagField::Genre), "Pop");

    // A station's name drives no terminal that prints it.
    TrackTags hostile{};
    ParseIcyHeadText("ICY 200 OK\r\nicy-name: \x1b]0;Owned\x07Radio\x1b[2J\r\nicy-genre: \x08\x08Pop\r\n\r\n", hostile);
    // Only the control bytes (escape, bell, backspace) are removed. The printable rest of the
    // sequences stays, as it does nothing without the escape in front.
    EXPECT_EQ(TagText(hostile, TagField::Artist), "]0;OwnedRadio[2J");
    EXPECT_EQ(TagText(hostile, TagField::Genre), "Pop");
}

} // namespace

namespace {

// Hostile heads and URLs: random bytes, and real heads cut and flipped at
// every place. Nothing may read past the bytes (ASan) or crash.
TEST(HttpHeadTest, DamagedInputIsHandled)
{
    const std::string real = "ICY 200 OK\r\nicy-name: R\r\ncontent-type: audio/ogg\r\nicy-br:128\r\n"
                             "icy-metaint:16000\r\ncontent-length: 99\r\nlocation: /x\r\n\r\nOggS";
    std::vector<std::string> inputs;
    // Runs up to and including the full size, so both the empty head and the undamaged one are
    // among the inputs.
    for (std::size_t cut = 0; cut <= real.size(); ++cut)
        inputs.push_back(real.substr(0, cut));
    // The fixed seed makes the inputs identical in each run, so a failure can be repeated.
    uint32_t x = 12345;
    for (int i = 0; i < 300; ++i) {
        std::string s = real;
        for (int flips = 0; flips < 4; ++flips) {
            x = x * 1103515245u + 12345u;
            // Place and new value come from different bits of x. The modulo is sound because s has
            // the length of the real head and is never empty.
            s[(x >> 8) % s.size()] = static_cast<char>(x >> 24);
        }
        inputs.push_back(s);
        // Lengths run from 0 to 299, so empty and very short noise can occur as well.
        std::string noise((x >> 4) % 300, '\0');
        for (char &c : noise) {
            x = x * 1103515245u + 12345u;
            c = static_cast<char>(x >> 24);
        }
        inputs.push_back(noise);
    }
    StreamUrl base;
    ASSERT_TRUE(SplitStreamUrl("http://h/p", base));
    for (const std::string &in : inputs) {
        // Copies of exactly the input's size, so that ASan sees any over-read.
        const std::unique_ptr<char[]> copy(new char[in.size() + 1]);
        std::memcpy(copy.get(), in.data(), in.size());
        const std::string_view head(copy.get(), in.size());
        (void)ClassifyAnswer(head);
        (void)FindHeadEnd(head);
        (void)FindHeadField(head, "location:");
        std::string type;
        (void)ContentKindOfHead(head, &type);
        // The caller's text has to stay within 128 characters however long the field is.
        EXPECT_LE(type.size(), 128u);
        (void)ReadHeadFigures(head);
        (void)FirstLine(head);
        (void)OggBodyKind(std::span(reinterpret_cast<const uint8_t *>(copy.get()), in.size()), StreamContentKind::Unknown);
        StreamUrl u;
        // Most damaged inputs may well be refused here. The rule is for those that pass: joined
        // together again, the parts must still make a URL that IsSafeStreamUrl accepts.
        if (SplitStreamUrl("http://" + in, u)) {
            EXPECT_TRUE(IsSafeStreamUrl(JoinStreamUrl(u)));
        }
        (void)ResolveLocation(base, head);
        (void)FirstUrlOfPlaylist(StreamContentKind::M3u, "http://h/", head);
        (void)FirstUrlOfPlaylist(StreamContentKind::Pls, "http://h/", head);
        (void)FirstUrlOfPlaylist(StreamContentKind::Xspf, "http://h/", head);
        TrackTags tags{};
        // Nothing is compared for the tags and the title; running to the end without a crash or a
        // sanitizer report is the test.
        ParseIcyHeadText(head, tags);
        std::string title;
        (void)IcyStreamTitle(std::span(reinterpret_cast<const uint8_t *>(copy.get()), in.size()), title);
    }
}

} // namespace
