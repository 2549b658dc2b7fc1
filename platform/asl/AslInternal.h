// Test seams of the file requesters.
#pragma once

#include "platform/asl/Asl.h"

#include <cstddef>
#include <functional>
#include <optional>

namespace reaction {
struct Object;
}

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

// The parts of an open requester window, for tests that drive it with
// input. Without a display a requester only opens a window when
// reaction::SetInteractiveRequesters(true) was called.
struct AslView {
    gui::Window *window = nullptr;
    reaction::Object *windowObject = nullptr;
    reaction::Object *list = nullptr, *drawer = nullptr, *pattern = nullptr, *file = nullptr;
    reaction::Object *ok = nullptr, *parent = nullptr, *cancel = nullptr;
};
// The requester window itself (AslWindow.cpp): runs it modally and returns
// the answer; opened hears of its parts once it is open, and of an empty
// view once it has closed.
[[nodiscard]] std::optional<ScriptedAnswer>
RunAslWindow(const FileRequesterTags &tags, const std::function<void(const AslView &)> &opened) noexcept;
// Blocks until a requester window is open (from another thread) and returns it.
[[nodiscard]] AslView WaitForAslWindow() noexcept;

} // namespace asl
