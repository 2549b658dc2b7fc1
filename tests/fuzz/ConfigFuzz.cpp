// One fuzz entry for the start-up texts a user or another program hands
// over: the configuration file, argument lines against the start template
// and against templates of their own, argument vectors and tool types.
// Built as a libFuzzer target with clang (TARNVALE_FUZZ=ON) and replayed
// over its corpus by the tests.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/Dos.h"
#include "player/core/ConfigRecord.h"
#include "player/main/program/Arguments.h"
#include "player/main/state/Config.h"

namespace {

std::vector<std::string> Lines(std::string_view text, char separator) {
    std::vector<std::string> lines;
    while (!text.empty() && lines.size() < 64) {
        const size_t end = text.find(separator);
        lines.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// A file the player wrote must read back to the same settings.
void ConfigFile(std::string_view text) {
    ConfigRecord record{};
    ConfigTexts texts{};
    if (!ParseConfigText(text, record, texts)) return;
    const std::string written = FormatConfigText(record, texts);
    ConfigRecord again{};
    ConfigTexts againTexts{};
    if (!ParseConfigText(written, again, againTexts)) std::abort();
    if (FormatConfigText(again, againTexts) != written) std::abort();
}

void Arguments(std::string_view text) {
    (void)dos::ReadArgs(kStartTemplate, text);
    // The first line as a template of its own, the rest as its line and as
    // an argument vector (one item per line).
    const size_t end = text.find('\n');
    if (end == std::string_view::npos) return;
    const std::string_view tmpl = text.substr(0, end), rest = text.substr(end + 1);
    if (auto args = dos::ReadArgs(tmpl, rest)) {
        for (size_t i = 0; i < args->items.size(); ++i) {
            (void)args->Text(i);
            (void)args->Switch(i);
            (void)args->Number(i);
            (void)args->Multi(i);
        }
        (void)args->Find(rest.substr(0, 8));
    }
    const std::vector<std::string> argv = Lines(rest, '\n');
    (void)dos::ReadArgs(tmpl, argv);
    (void)dos::ReadArgs(kStartTemplate, argv);
}

void ToolTypes(std::string_view text) {
    const std::vector<std::string> lines = Lines(text, '\n');
    StartArguments args{};
    ReadToolTypes(lines, 0, false, args);
    for (const std::string& line : lines) {
        (void)ParseScreenMode(line);
        (void)ParseUnitArgument(line);
        (void)ParseUnitToolType(line);
    }
}

}  // namespace

// The test build gives each entry a name of its own.
#ifndef FUZZ_ENTRY
#define FUZZ_ENTRY LLVMFuzzerTestOneInput
#endif

extern "C" int FUZZ_ENTRY(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    ConfigFile(text);
    Arguments(text);
    ToolTypes(text);
    return 0;
}
