// One fuzz entry for what a stream server answers before the audio: the
// HTTP/ICY answer head (status, fields, content kind, figures, station
// tags), the kind of an Ogg body, and the URLs it points to (redirect
// Location values and stream URLs). Built as a libFuzzer target with clang
// (TARNVALE_FUZZ=ON) and replayed over its corpus by the tests.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "player/core/TrackRecords.h"
#include "player/playback/HttpHead.h"

namespace {

void Head(std::string_view bytes) {
    (void)ClassifyAnswer(bytes);
    (void)FirstLine(bytes);
    const size_t end = FindHeadEnd(bytes);
    const std::string_view head = bytes.substr(0, end);
    for (std::string_view key : {"location:", "content-type:", "icy-metaint:", "icy-name:"})
        (void)FindHeadField(head, key);
    std::string type;
    const StreamContentKind kind = ContentKindOfHead(head, &type);
    (void)ReadHeadFigures(head);
    if (end != std::string_view::npos) {
        const std::string_view body = bytes.substr(end);
        (void)OggBodyKind(std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size()), kind);
    }
    TrackTags tags{};
    ParseIcyHeadText(head, tags);
    ClearTrackTags(tags);
}

// A redirect's target against a URL, and the URL split and joined again.
void Urls(std::string_view bytes) {
    (void)IsSafeStreamUrl(bytes);
    StreamUrl current;
    if (!SplitStreamUrl("http://radio.example:8000/live/stream.mp3", current)) return;
    if (auto location = FindHeadField(bytes, "location:")) {
        const std::string target = ResolveLocation(current, *location);
        StreamUrl next;
        if (SplitStreamUrl(target, next)) (void)PlaylistBaseUrl(next);
    }
    StreamUrl url;
    if (SplitStreamUrl(bytes, url)) {
        const std::string joined = JoinStreamUrl(url);
        (void)PlaylistBaseUrl(url);
        (void)ResolveLocation(url, "../other");
        StreamUrl again;
        (void)SplitStreamUrl(joined, again);
    }
    (void)ResolveLocation(current, bytes);
}

}  // namespace

// The test build gives each entry a name of its own.
#ifndef FUZZ_ENTRY
#define FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int FUZZ_ENTRY(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Head(bytes);
    Urls(bytes);
    return 0;
}
