// Test seams of the file requesters.
#pragma once

#include "platform/asl/Asl.h"

#include <cstddef>

namespace asl {

// What the next request answers, taken in order. accept false cancels.
struct ScriptedAnswer {
    bool accept = true;
    std::string drawer;
    std::vector<std::string> files;
    std::string pattern;
};
void ScriptAslAnswer(ScriptedAnswer answer) noexcept;
// The attributes of the requests made so far, the last one last.
[[nodiscard]] std::vector<FileRequesterTags> AslRequestsSeen() noexcept;
// Requesters allocated and not yet freed.
[[nodiscard]] std::size_t LiveAslRequests() noexcept;
// Drops the scripts and the record of requests.
void ResetAsl() noexcept;

} // namespace asl
