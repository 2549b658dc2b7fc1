// A plug-in draws a frame only for new data, and never two within one
// refresh of the display.
#include "plugins/client/FramePacing.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace std::chrono_literals;
using plugclient::FramePacer;

TEST(FramePacing, OneFrameForEachNewDataAtMostOneARefresh)
{
    EXPECT_EQ(plugclient::RefreshPeriod(60), 16666us);
    EXPECT_EQ(plugclient::RefreshPeriod(0), 16666us); // unknown: 60 Hz
    EXPECT_EQ(plugclient::RefreshPeriod(144), 6944us);

    FramePacer pacer;
    plugclient::InitFramePacer(pacer, 50); // 20 ms
    const FramePacer::Clock::time_point t0{100s};
    struct Step {
        std::chrono::milliseconds at;
        bool data;
        bool frame;
    } steps[] = {
        {0ms, false, false},  // nothing to draw
        {0ms, true, true},    // the first data, at once
        {1ms, false, false},  // drawn already
        {5ms, true, false},   // new data within the refresh: waits
        {19ms, false, false}, // still within it
        {20ms, false, true},  // the waiting data, a refresh later
        {60ms, false, false}, // nothing new: asleep
        {61ms, true, true},
    };
    for (const Step &s : steps) {
        if (s.data)
            plugclient::NoteFreshData(pacer);
        EXPECT_EQ(plugclient::TakeFrame(pacer, t0 + s.at), s.frame) << s.at.count();
    }
}

// The same bytes again are new data only for kFramesOfSameData signals
// (falling bars and peaks settle in them); other bytes always are.
TEST(FramePacing, SameDataStopsTheFramesAfterAWhile)
{
    FramePacer pacer;
    plugclient::InitFramePacer(pacer, 60);
    std::vector<std::uint8_t> left(1152), right(1152), samples(2560);
    FramePacer::Clock::time_point t{100s};
    const auto signal = [&] {
        plugclient::NoteData(pacer, left, right, samples);
        t += 20ms;
        return plugclient::TakeFrame(pacer, t);
    };
    EXPECT_TRUE(signal());
    for (int i = 0; i < plugclient::kFramesOfSameData; ++i)
        EXPECT_TRUE(signal()) << i;
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(signal()) << i;
    samples[7] = 1;
    EXPECT_TRUE(signal());
    right[1151] = 3;
    EXPECT_TRUE(signal());
}

} // namespace
