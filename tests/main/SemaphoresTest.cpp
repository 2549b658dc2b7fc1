#include "player/core/Semaphores.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

struct Lock {
    const char *name;
    std::atomic<exec::SignalSemaphore *> *pointer;
    void (*obtain)();
    void (*release)();
};

const Lock kLocks[] = {
    {"Display", &Semaphores.displayLock, ObtainDisplayLock, ReleaseDisplayLock},
    {"Info", &Semaphores.infoLock, ObtainInfoLock, ReleaseInfoLock},
    {"Playlist", &Semaphores.playlistLock, ObtainPlaylistLock, ReleasePlaylistLock},
    {"Window", &Semaphores.windowLock, ObtainWindowLock, ReleaseWindowLock},
};

class SemaphoresTest : public testing::Test {
protected:
    void TearDown() override
    {
        exec::FailAllocationNumber(0);
        FreeSemaphores();
    }
};

bool OtherThreadGets(exec::SignalSemaphore *sem)
{
    bool got = false;
    std::thread([&] {
        got = exec::AttemptSemaphore(sem);
        if (got)
            exec::ReleaseSemaphore(sem);
    }).join();
    return got;
}

TEST_F(SemaphoresTest, MissingLocksAreSilentNoOps)
{
    for (int round = 0; round < 2; ++round) {
        for (const Lock &lock : kLocks) {
            EXPECT_EQ(lock.pointer->load(), nullptr) << lock.name;
            lock.obtain();
            lock.obtain();
            lock.release();
            lock.release();
        }
        ObtainListGuard();
        ReleaseListGuard();
        // Round two: after a full create and free.
        ASSERT_TRUE(CreateSemaphores());
        FreeSemaphores();
    }
}

TEST_F(SemaphoresTest, AFailedThirdCreationKeepsTheFirstTwo)
{
    exec::FailAllocationNumber(3); // Display, Info, then Window fails
    EXPECT_FALSE(CreateSemaphores());
    exec::FailAllocationNumber(0);
    EXPECT_NE(Semaphores.displayLock.load(), nullptr);
    EXPECT_NE(Semaphores.infoLock.load(), nullptr);
    EXPECT_EQ(Semaphores.windowLock.load(), nullptr);
    EXPECT_EQ(Semaphores.playlistLock.load(), nullptr);
    for (const Lock &lock : kLocks) {
        lock.obtain();
        lock.release();
    }
    FreeSemaphores();
    for (const Lock &lock : kLocks)
        EXPECT_EQ(lock.pointer->load(), nullptr) << lock.name;
}

TEST_F(SemaphoresTest, LocksNestAndAreThenFreeForOthers)
{
    ASSERT_TRUE(CreateSemaphores());
    for (const Lock &lock : kLocks) {
        exec::SignalSemaphore *sem = lock.pointer->load();
        ASSERT_NE(sem, nullptr) << lock.name;
        lock.obtain();
        lock.obtain();
        EXPECT_FALSE(OtherThreadGets(sem)) << lock.name;
        lock.release();
        EXPECT_FALSE(OtherThreadGets(sem)) << lock.name;
        lock.release();
        EXPECT_TRUE(OtherThreadGets(sem)) << lock.name;
    }
}

TEST_F(SemaphoresTest, TakingWindowLockWaitsForADrawTickInProgress)
{
    ASSERT_TRUE(CreateSemaphores());
    std::promise<void> holding;
    std::promise<void> proceed;
    std::atomic<bool> tickDone{false};
    std::thread drawTask([&] {
        ObtainWindowLock();
        ObtainDisplayLock();
        ObtainPlaylistLock();
        holding.set_value();
        proceed.get_future().wait();
        ReleasePlaylistLock();
        ReleaseDisplayLock();
        tickDone = true;
        ReleaseWindowLock();
    });
    holding.get_future().wait();
    EXPECT_FALSE(OtherThreadGets(Semaphores.windowLock.load()));
    proceed.set_value();
    ObtainWindowLock(); // as iconifying does
    EXPECT_TRUE(tickDone.load());
    ReleaseWindowLock();
    drawTask.join();
}

} // namespace
