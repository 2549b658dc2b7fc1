// The class set of the system-style windows: one base and one class
// pointer per class, null while closed (main opens and closes them
// through the interface record's OpenClasses and CloseClasses). Main
// process only.
#pragma once

#include "platform/reaction/Reaction.h"

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kReActionClassCount = 15;

struct ReActionClassSet {
    std::array<reaction::ClassBase *, kReActionClassCount> bases{};
    std::array<reaction::IClass *, kReActionClassCount> classes{};
};
extern ReActionClassSet ReActionClasses;

// The name of the class at a place of the set's order; null past its end.
[[nodiscard]] const char *ReActionClassName(std::size_t index) noexcept;
