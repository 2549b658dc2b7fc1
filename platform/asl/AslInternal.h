// Shared by the file requesters' own units and their tests only.
#pragma once

#include "platform/asl/Asl.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>

namespace reaction {
struct Object;
}

namespace asl {

// What a request answers; accept false cancels.
struct AslAnswer {
    bool accept = true;
    std::string drawer;
    std::vector<std::string> files;
    std::string pattern;
};
// Where AslRequest's answer comes from, on the asking task; none cancels.
// The default runs the requester window where it can be seen
// (AskWithWindow). The record must outlive its use (a static one); null goes
// back to the default.
struct AslServices {
    std::optional<AslAnswer> (*ask)(const FileRequesterTags &tags) noexcept;
};
void InstallAslServices(const AslServices *services) noexcept;

// The service's globals.
struct AslState {
    std::atomic<std::size_t> live{0}; // requesters allocated and not yet freed
};
[[nodiscard]] AslState &State() noexcept;

// The parts of an open requester window, for tests that drive it with
// input. Without a display a requester only opens a window when the widget
// set's services open windows without one.
struct AslView {
    gui::Window *window = nullptr;
    reaction::Object *windowObject = nullptr;
    reaction::Object *list = nullptr, *drawer = nullptr, *pattern = nullptr, *file = nullptr;
    reaction::Object *ok = nullptr, *parent = nullptr, *cancel = nullptr;
};
// The requester window itself (AslWindow.cpp): runs it modally and returns
// the answer; opened hears of its parts once it is open, and of an empty
// view once it has closed.
[[nodiscard]] std::optional<AslAnswer>
RunAslWindow(const FileRequesterTags &tags, const std::function<void(const AslView &)> &opened) noexcept;
// The window when there is a display (or the widget set opens windows
// without one), else no answer; opened as for RunAslWindow.
[[nodiscard]] std::optional<AslAnswer> AskWithWindow(const FileRequesterTags &tags,
                                                     const std::function<void(const AslView &)> &opened = {}) noexcept;

} // namespace asl
