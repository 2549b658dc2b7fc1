// One fuzz entry for playlists: M3U, PLS and XSPF files, plain lists, and
// the bodies a station sends (with the first URL the streaming task takes
// from them). The first byte picks the reader, the rest is the file. Built
// as a libFuzzer target with clang (TARNVALE_FUZZ=ON) and replayed over its
// corpus by the tests.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "player/playback/HttpHead.h"
#include "player/playback/PlayList.h"
#include "player/playback/PlayListFiles.h"
#include "tests/fuzz/FuzzFile.h"

namespace {

// The readers that take a file name get the bytes through a file of this
// process's own.
const char* FileOf(std::string_view bytes) {
    static const FuzzFile file(".txt");
    return file.Write(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()) ? file.Path() : nullptr;
}

void Touch(const Playlist& list) {
    for (const EntryPtr& entry : list.entries) (void)ResolveEntryPath("Work:Music", entry->path.c_str());
}

}  // namespace

// The test build gives each entry a name of its own.
#ifndef FUZZ_ENTRY
#define FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int FUZZ_ENTRY(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t selector = data[0];
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);
    // The in-place parsers want a zero byte after the text.
    std::string text(body);
    const char* base = (selector & 0x10) ? "Work:Music/" : nullptr;
    Playlist list;
    switch (selector % 8) {
    case 0: (void)ParseM3u(list, base, text.data(), text.size()); break;
    case 1: (void)ParsePls(list, base, text.data(), text.size()); break;
    case 2: (void)ParseXspf(list, base, text.data(), text.size()); break;
    case 3: {
        if (const char* name = FileOf(body)) (void)LoadPlainList(list, name);
        break;
    }
    default: {
        constexpr StreamContentKind kinds[] = {StreamContentKind::Pls, StreamContentKind::M3u,
                                               StreamContentKind::Xspf, StreamContentKind::Mpeg};
        const StreamContentKind kind = kinds[selector % 4];
        (void)ParsePlaylistBody(list, kind, "http://radio.example:8000/live/", body);
        (void)FirstUrlOfPlaylist(kind, "http://radio.example:8000/live/", body);
        break;
    }
    }
    Touch(list);
    FreeAllEntries(list);
    return 0;
}
