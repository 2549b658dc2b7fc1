// One fuzz entry for the list a restarting player hands to the program it
// starts, read from a descriptor named in the environment: whatever the
// bytes, the reader takes a list whole or nothing, and a list it took
// writes and reads back as itself. Built as a libFuzzer target with clang
// (TARNVALE_FUZZ=ON) and replayed over its corpus by the tests.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "player/main/program/RestartList.h"
#include "player/playback/PlayList.h"

// The test build gives each entry a name of its own.
#ifndef FUZZ_ENTRY
#define FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int FUZZ_ENTRY(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    Playlist list;
    const std::optional<RestartPosition> position = ParseRestartList(bytes, list);
    if (!position) {
        if (!list.entries.empty()) __builtin_trap();
        return 0;
    }
    if (position->CurrentIndex > list.entries.size()) __builtin_trap();
    const std::string once = FormatRestartList(list, *position);
    Playlist again;
    const std::optional<RestartPosition> read = ParseRestartList(once, again);
    if (!read || read->CurrentIndex != position->CurrentIndex || FormatRestartList(again, *read) != once)
        __builtin_trap();
    FreeAllEntries(again);
    FreeAllEntries(list);
    return 0;
}
