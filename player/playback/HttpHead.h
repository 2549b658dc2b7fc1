// The streaming task's pure parsers: stream URLs, the answer head of an
// HTTP or ICY server (status, fields, content kind, redirect target), the
// kind of an Ogg body, the first URL of a playlist body, and the station
// tags in a head. Functions over bytes, apart from any I/O.
#pragma once

#include "player/core/StreamSupport.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct TrackTags;

// A stream URL split into its parts. Host and path are cut to 1023
// characters; the path has no leading '/'.
struct StreamUrl {
    std::string host;
    std::string path;
    int32_t port = 80;
    bool https = false;
};

inline constexpr std::size_t kStreamUrlPartLimit = 1023;
inline constexpr std::size_t kStreamUrlLimit = 2047;

// True when url holds no control character (a CR or LF would add lines to
// the request) and fits kStreamUrlLimit.
[[nodiscard]] bool IsSafeStreamUrl(std::string_view url) noexcept;

// Splits "http[s]://host[:port][/path]". The authority ends at the first
// '/' after the scheme, so a ':' in the path is the path's own; an IPv6
// host stands in brackets. A missing or zero port is 443 for https, else
// 80. False for a text that is not an http(s) URL or is unsafe.
[[nodiscard]] bool SplitStreamUrl(std::string_view url, StreamUrl &out) noexcept;

// "http[s]://host:port/path" again.
[[nodiscard]] std::string JoinStreamUrl(const StreamUrl &url) noexcept;

// A Location value against the URL it came from: absolute URLs as they
// are, "//host/..." with the same scheme, "/path" on the same server, and
// anything else beside the current path's file part. Blanks are removed
// first. Empty when nothing usable is left.
[[nodiscard]] std::string ResolveLocation(const StreamUrl &current, std::string_view location) noexcept;

// What an answer head says, by its first bytes (case-sensitive).
enum class HttpAnswer {
    Ok,           // "ICY 200 OK", "HTTP/1.0 200 OK", "HTTP/1.1 200 OK"
    Redirect,     // "HTTP/1.0 3", "HTTP/1.1 3"
    Unauthorised, // "ICY 401"
    Other,
};
[[nodiscard]] HttpAnswer ClassifyAnswer(std::string_view head) noexcept;

// Offset of the body: just after the first "\r\n\r\n", or npos.
[[nodiscard]] std::size_t FindHeadEnd(std::string_view bytes) noexcept;

// The value of the first field named key (with its ':', any case, found
// anywhere in head), blanks after the ':' skipped, up to CR, LF or NUL.
[[nodiscard]] std::optional<std::string_view> FindHeadField(std::string_view head,
                                                           std::string_view key) noexcept;

// The content kind from every "content-type:" field (later matches win),
// by its media type (up to ';' or a blank, any case) equal to a known one;
// Unknown when none matches. typeText receives the last content type's
// value (empty when there is none).
[[nodiscard]] StreamContentKind ContentKindOfHead(std::string_view head,
                                                  std::string *typeText) noexcept;

// An Ogg body's kind by its first page: Opus or Vorbis, else kind as given.
[[nodiscard]] StreamContentKind OggBodyKind(std::span<const uint8_t> body,
                                            StreamContentKind kind) noexcept;

// The first line of head, at most 128 characters.
[[nodiscard]] std::string_view FirstLine(std::string_view head) noexcept;

// The figures of a 200 answer's head that the streaming task uses.
struct HeadFigures {
    uint16_t bitrate = 0;        // "icy-br:" or "x-audiocast-bitrate:", kbps
    uint64_t contentLength = 0;  // "content-length:", 0 unknown
    int32_t metaInterval = 0;    // "icy-metaint:", 0 none
};
[[nodiscard]] HeadFigures ReadHeadFigures(std::string_view head) noexcept;

// The first entry of a playlist body that is an http(s) URL, relative
// entries taken from base. Entries that are local names or scripts are
// never returned. Empty when there is none. body is parsed in a copy.
[[nodiscard]] std::string FirstUrlOfPlaylist(StreamContentKind kind, const std::string &base,
                                             std::string_view body) noexcept;

// "http[s]://host:port/path" cut after its last '/', for relative entries.
[[nodiscard]] std::string PlaylistBaseUrl(const StreamUrl &url) noexcept;

// The station's tags from a head: "icy-name:" the artist (unless it begins
// with "MB RECASTER"), "icy-genre:" the genre, "icy-url:" the comment,
// each from UTF-8 or else ISO-8859-1. The other texts (not the URL) are
// cleared and the genre number becomes 0.
void ParseIcyHeadText(std::string_view head, TrackTags &tags) noexcept;
