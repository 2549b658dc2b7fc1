// The environment ctest hands every test: the hang limits under
// ThreadSanitizer, the headless display and the null sink all hang on it.
// A registration that split the list once left only its first entry, and
// every limit stayed at its ASan value under ThreadSanitizer unnoticed.
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(TestEnvironment, CtestHandsEveryVariableToTheTests)
{
    for (const char *name : {"SOX_OPTS", "TARNVALE_TEST_SLOWDOWN", "TARNVALE_DISPLAY", "TARNVALE_AHI",
                             "TARNVALE_TEST_BIN", "TARNVALE_BIN"})
        EXPECT_NE(std::getenv(name), nullptr) << name << " is not set: run the tests through ctest";
    EXPECT_EQ(testsupport::TestSlowdown(), TARNVALE_EXPECTED_SLOWDOWN);
}

} // namespace
