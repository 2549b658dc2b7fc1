#include "player/core/MainRequests.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Posters on several threads while the main task takes: no bit is lost, and
// a bit posted twice before a take is seen once.
TEST(MainRequests, NoBitLostUnderConcurrentPosts)
{
    const int signalBit = exec::AllocSignal(-1);
    ASSERT_GE(signalBit, 0);
    SetMainRequestTarget(exec::FindTask(nullptr), 1u << signalBit);
    (void)TakeMainRequests();

    constexpr int kRounds = 2000;
    std::atomic<int> finished{0};
    std::vector<std::thread> posters;
    for (int bit = 0; bit < 4; ++bit)
        posters.emplace_back([bit, &finished] {
            for (int i = 0; i < kRounds; ++i)
                PostMainRequest(bit);
            ++finished;
        });
    uint32_t seen = 0;
    while (finished < 4) {
        (void)exec::WaitFor(1u << signalBit, std::chrono::milliseconds(50));
        seen |= TakeMainRequests();
    }
    for (auto &t : posters)
        t.join();
    seen |= TakeMainRequests();
    EXPECT_EQ(seen, 0xFu);
    EXPECT_EQ(TakeMainRequests(), 0u);

    PostMainRequest(2);
    PostMainRequest(2);
    EXPECT_EQ(TakeMainRequests(), 1u << 2);
    EXPECT_EQ(TakeMainRequests(), 0u);
    PostMainRequest(40); // out of range: ignored
    EXPECT_EQ(TakeMainRequests(), 0u);

    SetMainRequestTarget(nullptr, 0);
    exec::FreeSignal(signalBit);
}

} // namespace
