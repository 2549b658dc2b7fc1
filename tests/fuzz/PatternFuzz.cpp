// One fuzz entry for AmigaDOS wildcard patterns, which come from the
// configuration file, the file requester and ARexx: the parser, in both
// cases, and matching against texts. The first line is the pattern, every
// further line a text to match. Built as a libFuzzer target with clang
// (TARNVALE_FUZZ=ON) and replayed over its corpus by the tests.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/dos/Dos.h"

// The test build gives each entry a name of its own.
#ifndef FUZZ_ENTRY
#define FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

namespace {

// A matching costs the pattern's length times the text's. Patterns the
// player takes are the file pattern (255 characters) or a name made into
// one; texts are file names (255 bytes at most on Linux). Longer inputs
// only repeat the same paths, slower.
constexpr size_t kPatternLimit = 256;
constexpr size_t kTextLimit = 255;

}  // namespace

extern "C" int FUZZ_ENTRY(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const size_t end = text.find('\n');
    const std::string_view source = text.substr(0, std::min(end, kPatternLimit));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    dos::Pattern exact, noCase;
    (void)dos::ParsePattern(source, exact);
    (void)dos::ParsePatternNoCase(source, noCase);
    (void)dos::MatchPattern(exact, source.substr(0, kTextLimit));
    // Four lines, each matched one of the three ways in turn: a matching
    // costs the pattern's length times the line's, and matching every line
    // all three ways tripled the cost of an input for paths that three
    // lines reach as well. More lines only repeat the same paths.
    for (int lines = 0; lines < 4; ++lines) {
        const size_t stop = text.find('\n');
        const std::string_view line = text.substr(0, std::min(stop, kTextLimit));
        switch (lines % 3) {
        case 0: (void)dos::MatchPattern(exact, line); break;
        case 1: (void)dos::MatchPatternNoCase(exact, line); break;
        default: (void)dos::MatchPattern(noCase, line); break;
        }
        if (stop == std::string_view::npos) break;
        text.remove_prefix(stop + 1);
    }
    return 0;
}
