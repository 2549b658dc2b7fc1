// Tools and displays a test needs from the machine. Where CI is set, a
// missing one is a broken install step: the test fails naming it instead
// of skipping, so a green run never hides it.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>

namespace testsupport {

// True when the CI variable is set to anything but "", "0" or "false".
[[nodiscard]] bool StrictAboutTools();
// The program's path when an executable of that name is on PATH, else "".
[[nodiscard]] std::string FindOnPath(std::string_view program);
// The names among programs that are not on PATH, joined by ", ".
[[nodiscard]] std::string MissingPrograms(std::initializer_list<std::string_view> programs);

} // namespace testsupport

// Leaves the test: a skip on a developer's machine, a failure in CI.
#define TARNVALE_MISSING(what)                                                     \
    do {                                                                           \
        if (testsupport::StrictAboutTools())                                       \
            GTEST_FAIL() << "missing in CI: " << (what);                           \
        else                                                                       \
            GTEST_SKIP() << "missing here: " << (what);                            \
    } while (0)
