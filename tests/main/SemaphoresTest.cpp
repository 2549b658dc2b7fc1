/*
 * Checks the program's four shared locks through the global Semaphores record: calls made before
 * they exist, a creation that fails part way, nesting, waiting between threads, and the order in
 * which they may be taken. The first tests run each lock through one table of obtain and release
 * functions, and ask a second thread whether a lock is really free. The order tests build on the
 * same fixture but go by a second table, whose sequence is the allowed order. Each test must start
 * with no lock created, so the fixture frees them after every one.
 */
#include "player/core/Semaphores.h"
#include "support/PlatformSeams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <iterator>
#include <string>

namespace {

struct Lock {
    const char *name;
    // Address of the global pointer, not its value: the pointer is null when this table is built
    // and changes with each create and free, so tests load it afresh.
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
    // Runs even when an ASSERT leaves the test body early, so neither a pending allocation failure
    // nor a created lock reaches the next test.
    void TearDown() override
    {
        testsupport::FailAllocationNumber(0);
        FreeSemaphores();
    }
};

// Must ask from a new thread: obtains nest for the holder, so an attempt on the calling thread
// would succeed even while the lock is held. A lock it gets is given back at once, and the join
// makes the captured result ready to read.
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
        // The list guard has no row in the table, so its behaviour without locks is exercised
        // here.
        ObtainListGuard();
        ReleaseListGuard();
        // Round two: after a full create and free.
        ASSERT_TRUE(CreateSemaphores());
        FreeSemaphores();
    }
}

TEST_F(SemaphoresTest, AFailedThirdCreationKeepsTheFirstTwo)
{
    testsupport::FailAllocationNumber(3); // Display, Info, then Window fails
    EXPECT_FALSE(CreateSemaphores());
    testsupport::FailAllocationNumber(0);
    EXPECT_NE(Semaphores.displayLock.load(), nullptr);
    EXPECT_NE(Semaphores.infoLock.load(), nullptr);
    EXPECT_EQ(Semaphores.windowLock.load(), nullptr);
    EXPECT_EQ(Semaphores.playlistLock.load(), nullptr);
    // Mixed state: two locks are real and two are null, and the same calls must work on both.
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
        // Two obtains less one release leave a count of one, so the other thread is still refused;
        // only the second release frees the lock.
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
        // Set before WindowLock is released; set afterwards, the main thread could get the lock
        // and still read false.
        tickDone = true;
        ReleaseWindowLock();
    });
    // Without this wait the main thread might take WindowLock before the draw thread does, and the
    // test would prove nothing.
    holding.get_future().wait();
    EXPECT_FALSE(OtherThreadGets(Semaphores.windowLock.load()));
    proceed.set_value();
    ObtainWindowLock(); // as iconifying does
    EXPECT_TRUE(tickDone.load());
    ReleaseWindowLock();
    drawTask.join();
}

} // namespace

// The four locks taken two at a time: in the order every pair is allowed,
// also with nested obtains; the other way round the thread stops at once
// and names both locks, before it could wait for ever.
class LockOrderTest : public SemaphoresTest {
protected:
    // A skip here also keeps the test body from running, so no pair is tried in a build that would
    // not stop it.
    void SetUp() override
    {
        if (!exec::LockOrderChecked())
            GTEST_SKIP() << "this build does not check the lock order (TARNVALE_LOCK_CHECK)";
        ASSERT_TRUE(CreateSemaphores());
    }
};

// The names are spelled as the abort message prints them, because the death test builds its
// pattern from them.
struct OrderedLock {
    const char *name;
    void (*obtain)();
    void (*release)();
};
// Outermost first.
const OrderedLock kOrder[] = {
    {"WindowLock", ObtainWindowLock, ReleaseWindowLock},
    {"DisplayLock", ObtainDisplayLock, ReleaseDisplayLock},
    {"PlaylistLock", ObtainPlaylistLock, ReleasePlaylistLock},
    {"InfoLock", ObtainInfoLock, ReleaseInfoLock},
};

TEST_F(LockOrderTest, EveryPairInOrderIsAllowedAndNests)
{
    for (std::size_t outer = 0; outer < std::size(kOrder); ++outer) {
        for (std::size_t inner = outer + 1; inner < std::size(kOrder); ++inner) {
            kOrder[outer].obtain();
            kOrder[inner].obtain();
            // Nested obtains of a lock already held stay legal, also of
            // the outer one while the inner is held.
            kOrder[outer].obtain();
            kOrder[inner].obtain();
            // Both locks are held twice here. The alternating releases take the counts (outer,
            // inner) from 2,2 through 2,1 and 1,1 and 1,0 to 0,0.
            kOrder[inner].release();
            kOrder[outer].release();
            kOrder[inner].release();
            kOrder[outer].release();
        }
    }
    // All four at once, and released: the next round starts empty.
    for (const OrderedLock &lock : kOrder)
        lock.obtain();
    for (auto it = std::rbegin(kOrder); it != std::rend(kOrder); ++it)
        it->release();
    // Innermost, then outermost: legal only because InfoLock was released in between. If its
    // release left it recorded as held, obtaining WindowLock would abort.
    kOrder[3].obtain();
    kOrder[3].release();
    kOrder[0].obtain();
    kOrder[0].release();
}

TEST_F(LockOrderTest, APairAgainstTheOrderAbortsNamingBoth)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (std::size_t outer = 0; outer < std::size(kOrder); ++outer) {
        // Only inner indexes below the outer one, so each pair is reversed: outer 2 with inner 0
        // takes PlaylistLock, then WindowLock.
        for (std::size_t inner = 0; inner < outer; ++inner) {
            SCOPED_TRACE(std::string(kOrder[outer].name) + " then " + kOrder[inner].name);
            // The lock obtained second is named first in the message. Ranks match as any digits,
            // so renumbering them does not break the test.
            const std::string expected = std::string(kOrder[inner].name) + " \\(rank [0-9]+\\) obtained while " +
                                         kOrder[outer].name + " \\(rank [0-9]+\\) is held";
            EXPECT_DEATH(
                {
                    kOrder[outer].obtain();
                    kOrder[inner].obtain();
                },
                expected);
        }
    }
}

TEST_F(LockOrderTest, RankedMutexesKeepTheirPlaceBelowInfoLock)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    exec::RankedMutex slots(lockrank::kAnalysisSlots, "analysis slots");
    ObtainInfoLock();
    slots.lock();
    slots.unlock();
    ReleaseInfoLock();
    // The block runs in a child process, so the parent never holds the mutex and the next check
    // starts with it free.
    EXPECT_DEATH(
        {
            slots.lock();
            ObtainWindowLock();
        },
        "WindowLock \\(rank [0-9]+\\) obtained while analysis slots");
    // Unlike the four locks, a ranked mutex does not nest: a second lock by its holder aborts.
    EXPECT_DEATH(
        {
            slots.lock();
            slots.lock();
        },
        "analysis slots obtained twice");
}
