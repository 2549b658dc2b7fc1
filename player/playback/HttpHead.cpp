/*
 * Takes apart the text a stream server sends and the URLs that lead to it. The streaming task
 * splits a URL, collects bytes until FindHeadEnd finds the blank line, and lets ClassifyAnswer
 * choose the way on: a redirect goes through ResolveLocation and back into SplitStreamUrl, a
 * playlist body through FirstUrlOfPlaylist, and audio through the content kind and head figures.
 * The field readers share one case-blind search and one value cutter. No state is kept between
 * calls, and the views they return point into the caller's head, which must outlive them.
 */
#include "player/playback/HttpHead.h"
#include "player/playback/IcyParser.h"

#include "player/decoders/DecoderContract.h"
#include "player/core/Helpers.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayListFiles.h"
#include "player/playback/NetworkStream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

std::string CutToLimit(std::string_view text, std::size_t limit)
{
    return std::string(text.substr(0, limit));
}

// The size is compared first because a view need not end in a NUL that would stop strncasecmp.
bool StartsNoCase(std::string_view text, std::string_view prefix) noexcept
{
    return text.size() >= prefix.size() && strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

std::size_t FindNoCase(std::string_view text, std::string_view key, std::size_t from = 0) noexcept
{
    if (key.empty() || text.size() < key.size())
        return std::string_view::npos;
    for (std::size_t p = from; p + key.size() <= text.size(); ++p) {
        if (strncasecmp(text.data() + p, key.data(), key.size()) == 0)
            return p;
    }
    return std::string_view::npos;
}

// Skips up to maxBlanks spaces, but no tabs, and keeps further ones as part of the value. With a
// limit of 1, two spaces before a name leave one in front of it.
std::string_view ValueAt(std::string_view head, std::size_t at, std::size_t maxBlanks)
{
    std::size_t p = at;
    for (std::size_t skipped = 0; p < head.size() && head[p] == ' ' && skipped < maxBlanks; ++skipped)
        ++p;
    std::size_t end = p;
    while (end < head.size() && head[end] != '\r' && head[end] != '\n' && head[end] != 0)
        ++end;
    return head.substr(p, end - p);
}

} // namespace

bool IsSafeStreamUrl(std::string_view url) noexcept
{
    if (url.size() > kStreamUrlLimit)
        return false;
    return std::none_of(url.begin(), url.end(), [](char c) {
        // Without the unsigned conversion, bytes from 0x80 up could be negative and fall below
        // 0x20; as it is, UTF-8 text passes.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
}

bool SplitStreamUrl(std::string_view url, StreamUrl &out) noexcept
{
    // The reset comes before url is read, so url must not be a view into out. After a false return
    // out may be partly filled, with https or path already set.
    out = StreamUrl{};
    if (!IsSafeStreamUrl(url))
        return false;
    std::size_t p = 0;
    if (StartsNoCase(url, "https://")) {
        out.https = true;
        p = 8;
    } else if (StartsNoCase(url, "http://")) {
        p = 7;
    } else {
        return false;
    }
    // The path is split off before '@' and ':' are looked for, so neither is mistaken there for a
    // part of the authority. The last '@' counts, which drops a password that contains one, along
    // with the ':' before it.
    const std::size_t slash = url.find('/', p);
    std::string_view authority = url.substr(p, slash == std::string_view::npos ? url.npos : slash - p);
    if (slash != std::string_view::npos)
        out.path = CutToLimit(url.substr(slash + 1), kStreamUrlPartLimit);
    // Credentials are not used; the host follows them.
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host = authority;
    std::string_view port;
    // An IPv6 host has colons of its own, so its port is looked for only after the ']'. The
    // brackets stay in host, and JoinStreamUrl can then append ":port" without ambiguity.
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return false;
        host = authority.substr(0, close + 1);
        if (close + 1 < authority.size() && authority[close + 1] == ':')
            port = authority.substr(close + 2);
    } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty())
        return false;
    out.host = CutToLimit(host, kStreamUrlPartLimit);
    // A missing port, or one that does not start with a number, stays 0 and gets the scheme's
    // default below.
    long number = 0;
    if (!port.empty())
        number = std::atol(std::string(port).c_str());
    if (number < 0 || number > 65535)
        return false;
    out.port = number != 0 ? static_cast<int32_t>(number) : (out.https ? 443 : 80);
    return true;
}

std::string JoinStreamUrl(const StreamUrl &url) noexcept
{
    return std::string(url.https ? "https://" : "http://") + url.host + ":" +
           std::to_string(url.port) + "/" + url.path;
}

std::string ResolveLocation(const StreamUrl &current, std::string_view location) noexcept
{
    std::string cleaned;
    for (char c : location) {
        if (c != ' ')
            cleaned += c;
    }
    if (cleaned.empty())
        return {};
    if (IsURL(cleaned.c_str()))
        return cleaned;
    const std::string scheme = current.https ? "https:" : "http:";
    // This test has to come before the one for a single '/', which would also match "//host/x" and
    // put it on the current server.
    if (cleaned.starts_with("//"))
        return scheme + cleaned;
    const std::string server = scheme + "//" + current.host + ":" + std::to_string(current.port);
    if (cleaned.front() == '/')
        return server + cleaned;
    // With the path "live/a/main" and the location "b", dir is "live/a/" and the result ends in
    // "/live/a/b". A path without '/' gives an empty dir, so the target lies at the server's root.
    const std::size_t lastSlash = current.path.rfind('/');
    const std::string dir = lastSlash == std::string::npos ? "" : current.path.substr(0, lastSlash + 1);
    return server + "/" + dir + cleaned;
}

HttpAnswer ClassifyAnswer(std::string_view head) noexcept
{
    // Prefixes are enough here, so ReadHead can ask while the answer is still coming in. Any 3xx
    // status counts as a redirect, while a 206 is Other.
    if (head.starts_with("ICY 401"))
        return HttpAnswer::Unauthorised;
    if (head.starts_with("HTTP/1.0 3") || head.starts_with("HTTP/1.1 3"))
        return HttpAnswer::Redirect;
    if (head.starts_with("ICY 200 OK") || head.starts_with("HTTP/1.0 200 OK") ||
        head.starts_with("HTTP/1.1 200 OK"))
        return HttpAnswer::Ok;
    return HttpAnswer::Other;
}

std::size_t FindHeadEnd(std::string_view bytes) noexcept
{
    const std::size_t at = bytes.find("\r\n\r\n");
    // npos is passed on as it is; adding 4 would wrap it round to 3, which looks like a valid
    // offset.
    return at == std::string_view::npos ? at : at + 4;
}

// A field that is there but empty gives an empty view, not nullopt; callers can tell the two
// apart.
std::optional<std::string_view> FindHeadField(std::string_view head, std::string_view key) noexcept
{
    const std::size_t at = FindNoCase(head, key);
    if (at == std::string_view::npos)
        return std::nullopt;
    return ValueAt(head, at + key.size(), head.size());
}

StreamContentKind ContentKindOfHead(std::string_view head, std::string *typeText) noexcept
{
    static constexpr std::pair<std::string_view, StreamContentKind> kTypes[] = {
        {"audio/x-scpls", StreamContentKind::Pls},
        {"audio/x-mpegurl", StreamContentKind::M3u},
        // What many web servers give ".m3u"; not MPEG audio.
        {"audio/mpegurl", StreamContentKind::M3u},
        {"application/vnd.apple.mpegurl", StreamContentKind::M3u},
        {"application/xspf+xml", StreamContentKind::Xspf},
        {"audio/mpeg", StreamContentKind::Mpeg},
        {"audio/aac", StreamContentKind::Aac},
        {"audio/aacp", StreamContentKind::Aac},
        {"audio/ogg", StreamContentKind::Vorbis},
        {"application/ogg", StreamContentKind::Vorbis},
    };
    constexpr std::string_view kKey = "content-type:";
    StreamContentKind kind = StreamContentKind::Unknown;
    if (typeText != nullptr)
        typeText->clear();
    // A later field with an unknown type replaces typeText but leaves kind alone: "audio/mpeg"
    // followed by "text/html" returns Mpeg with the text "text/html".
    for (std::size_t at = FindNoCase(head, kKey); at != std::string_view::npos;
         at = FindNoCase(head, kKey, at + 1)) {
        const std::string_view value = ValueAt(head, at + kKey.size(), 5);
        if (typeText != nullptr)
            *typeText = CutToLimit(value, 128);
        // The media type alone, without its parameters: a part of one type
        // ("audio/mpeg" in "audio/mpegurl") is another type.
        const std::string_view media = value.substr(0, value.find_first_of("; \t"));
        for (const auto &[type, typeKind] : kTypes) {
            if (media.size() == type.size() && StartsNoCase(media, type))
                kind = typeKind;
        }
    }
    return kind;
}

StreamContentKind OggBodyKind(std::span<const uint8_t> body, StreamContentKind kind) noexcept
{
    // An Ogg page header has 27 bytes plus its segment table. With one segment the first packet
    // starts at byte 28, and the four bytes compared there end at 32, hence the minimum size.
    if (body.size() < 32 || std::memcmp(body.data(), "OggS", 4) != 0)
        return kind;
    const uint8_t *id = body.data() + 28;
    if (id[0] == 'O' && std::memcmp(id + 1, "pus", 3) == 0)
        return StreamContentKind::Opus;
    if (id[0] == 1 && std::memcmp(id + 1, "vor", 3) == 0)
        return StreamContentKind::Vorbis;
    return kind;
}

std::string_view FirstLine(std::string_view head) noexcept
{
    std::size_t end = 0;
    while (end < head.size() && end < 128 && head[end] != '\r' && head[end] != '\n' && head[end] != 0)
        ++end;
    return head.substr(0, end);
}

HeadFigures ReadHeadFigures(std::string_view head) noexcept
{
    HeadFigures figures;
    auto number = [&](std::string_view key) -> std::optional<long long> {
        const auto value = FindHeadField(head, key);
        if (!value)
            return std::nullopt;
        // The value is copied because atoll needs a terminated string. It reads up to the first
        // character that is no digit, and text without a leading number gives 0.
        return std::atoll(std::string(*value).c_str());
    };
    // The order decides: when both fields are present, "icy-br:" is read last and replaces the
    // other. A value of 70000 is held at 65535, so it does not wrap in 16 bits.
    for (std::string_view key : {"x-audiocast-bitrate:", "icy-br:"}) {
        if (const auto n = number(key))
            figures.bitrate = static_cast<uint16_t>(std::clamp<long long>(*n, 0, 65535));
    }
    if (const auto n = number("content-length:"))
        figures.contentLength = static_cast<uint64_t>(std::max<long long>(*n, 0));
    if (const auto n = number("icy-metaint:"))
        figures.metaInterval = static_cast<int32_t>(std::clamp<long long>(*n, 0, 0x7FFFFFFF));
    return figures;
}

std::string PlaylistBaseUrl(const StreamUrl &url) noexcept
{
    std::string base = JoinStreamUrl(url);
    if (base.size() > 1024)
        base.resize(1024);
    // Cutting back to the last '/' also removes a name that the 1024 limit split: ".../a/b.pls"
    // becomes ".../a/".
    const std::size_t slash = base.rfind('/');
    if (slash != std::string::npos)
        base.resize(slash + 1);
    return base;
}

// An empty result covers failed allocation, an unparsable body and an unusable first entry alike.
// Exchange answers it by reading the rest of the body and calling again.
std::string FirstUrlOfPlaylist(StreamContentKind kind, const std::string &base,
                               std::string_view body) noexcept
{
    std::unique_ptr<Playlist> list = NewEntryList();
    if (!list)
        return {};
    if (ParsePlaylistBody(*list, kind, base.c_str(), body) == 0)
        return {};
    // Only the first entry is a candidate, and only as a network URL: a
    // station's list never names a file or a script on this machine.
    const PlaylistEntry *first = FindEntry(*list, 0);
    if (first == nullptr || first->streamKind == 0 || !IsSafeStreamUrl(first->path))
        return {};
    return first->path;
}

void ParseIcyHeadText(std::string_view head, TrackTags &tags) noexcept
{
    // Clearing comes first, so a field this head lacks does not keep the text of an earlier
    // station.
    for (TagField field : {TagField::Artist, TagField::Performer, TagField::Composer, TagField::Title,
                           TagField::Album, TagField::Year, TagField::Track, TagField::Disc,
                           TagField::Comment, TagField::Genre, TagField::Decoder})
        SetTagText(tags, field, "");
    tags.genreNumber = 0;
    auto convert = [](std::string_view value, TagField field, TrackTags &into) {
        char buffer[260] = {};
        const std::size_t room = std::min(TagTextLimit(field), sizeof buffer - 1);
        // UTF-8 has to be tried first: ISO-8859-1 gives a meaning to any byte, so the other order
        // would hardly ever reach UTF-8. The second attempt writes over what the first left in
        // buffer.
        if (ConvertTagCharset("UTF-8", value.data(), value.size(), buffer, room) != 0)
            (void)ConvertTagCharset("ISO-8859-1", value.data(), value.size(), buffer, room);
        // room is at most 259, so this index stays inside the 260 bytes, and strnlen below stops
        // at room.
        buffer[room] = 0;
        // The station's name and genre are shown and answered as plain text.
        try {
            std::string text(buffer, strnlen(buffer, room));
            IcyPlainText(text);
            SetTagText(into, field, text);
        } catch (...) {
            SetTagText(into, field, "");
        }
    };
    auto field = [&](std::string_view key) -> std::optional<std::string_view> {
        const std::size_t at = FindNoCase(head, key);
        if (at == std::string_view::npos)
            return std::nullopt;
        return ValueAt(head, at + key.size(), 1);
    };
    // A skipped name leaves the artist empty, as the loop above set it.
    if (const auto name = field("icy-name:"); name && !name->starts_with("MB RECASTER"))
        convert(*name, TagField::Artist, tags);
    if (const auto genre = field("icy-genre:"))
        convert(*genre, TagField::Genre, tags);
    if (const auto url = field("icy-url:"))
        convert(*url, TagField::Comment, tags);
}
