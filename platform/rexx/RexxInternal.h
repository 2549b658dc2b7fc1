// Shared by platform/rexx's own units and its tests.
#pragma once

#include "platform/rexx/Rexx.h"

#include <atomic>
#include <string>

namespace rexx {

// Lets the server halt a macro that runs on another thread.
struct MacroControl {
    std::atomic<bool> halt{false};
};

// The macro's file: the name as given, with ".<fileExt>" or ".rexx", in the
// current drawer, REXX: and PROGDIR: (a name with a drawer only as given).
// "" when none exists.
[[nodiscard]] std::string FindMacro(std::string_view name, std::string_view fileExt);

[[nodiscard]] MacroOutcome RunMacroControlled(std::string_view commandLine, std::string_view host,
                                              std::string_view fileExt, bool wantResult,
                                              MacroControl *control) noexcept;

// Joins the senders whose answers were cancelled, waiting up to limit in
// all for those still running; the rest are left to end on their own.
void JoinUnclaimedSenders(std::chrono::milliseconds limit) noexcept;

} // namespace rexx
