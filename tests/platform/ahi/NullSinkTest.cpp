// The null sink's clock: real time by default, N times faster with
// "null:N". Only bounds that load cannot break: a sink never hands sound
// back sooner than its clock allows, and a fast clock ends long before
// real time would.
#include "platform/ahi/sink/Sink.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr unsigned kRate = 8000;

// Plays `seconds` of silence through the sink TARNVALE_AHI names and waits
// until it is heard; the time that took.
std::chrono::steady_clock::duration PlayAndDrain(const char *choice, unsigned seconds)
{
    testsupport::ScopedEnv env("TARNVALE_AHI", choice);
    auto sink = ahi::OpenSinkFromEnvironment(kRate);
    EXPECT_STREQ(sink->Name(), "null");
    const std::vector<int16_t> frames(2 * kRate / 10);
    const auto start = std::chrono::steady_clock::now();
    for (unsigned i = 0; i < seconds * 10; ++i)
        EXPECT_TRUE(sink->Write(frames.data(), kRate / 10));
    sink->Drain();
    const auto took = std::chrono::steady_clock::now() - start;
    sink->Close();
    return took;
}

TEST(NullSink, NeverPlaysFasterThanItsClock)
{
    struct Case {
        const char *choice;
        unsigned seconds;
        std::chrono::milliseconds atLeast;
    };
    const Case cases[] = {
        {"null", 1, 1000ms},
        {"null:4", 2, 500ms},
        // Not a speed from 1 to 1000: real time.
        {"null:0", 1, 1000ms},
        {"null:x4", 1, 1000ms},
        {"null:4x", 1, 1000ms},
        {"null:1001", 1, 1000ms},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.choice);
        EXPECT_GE(PlayAndDrain(c.choice, c.seconds), c.atLeast);
    }
}

// 100 seconds of sound on a clock 1000 times as fast: a tenth of a second,
// far below real time on the busiest machine.
TEST(NullSink, AFastClockPlaysAheadOfRealTime)
{
    EXPECT_LT(PlayAndDrain("null:1000", 100), 50s);
}

} // namespace
