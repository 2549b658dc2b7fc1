/*
 * Checks late::Load against the installed libsamplerate. A loader hands it a soname and a callback
 * that looks functions up by name and writes them into a struct; the test gets back a pointer to
 * that struct, or null when the library or one function is absent. Asking again must give the same
 * answer without a second fill, also when several threads ask at once.
 */
#include "platform/late/LateLibrary.h"
#include "platform/late/LateSonames.h"

#include <samplerate.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// libsamplerate: a library the player maps late, with plain C functions.
#define TEST_SAMPLERATE_FUNCTIONS(X) X(src_get_name) X(src_strerror)
struct SampleRateNames {
    TEST_SAMPLERATE_FUNCTIONS(TARNVALE_LATE_MEMBER)
};

const SampleRateNames *LoadNames() noexcept
{
    return late::Load<SampleRateNames>(late::kSonameSampleRate, [](void *handle, SampleRateNames &t) {
        bool ok = true;
        TEST_SAMPLERATE_FUNCTIONS(TARNVALE_LATE_LOOKUP)
        return ok;
    });
}

// One name the library lacks spoils the table.
struct WithMissing {
    decltype(&::src_get_name) src_get_name = nullptr;
    int (*missing)() = nullptr;
};

int gMissingFills = 0;

const WithMissing *LoadWithMissing() noexcept
{
    return late::Load<WithMissing>(late::kSonameSampleRate, [](void *handle, WithMissing &t) {
        // Counts the callback's runs, so a second attempt after the failure would show as 2.
        ++gMissingFills;
        return late::Find(handle, "src_get_name", t.src_get_name) &&
               late::Find(handle, "tarnvale_no_such_function", t.missing);
    });
}

struct Unused {
    int (*anything)() = nullptr;
};

const Unused *LoadAbsent() noexcept
{
    // The callback reports success, so a null table here means the library did not open.
    return late::Load<Unused>("libtarnvale-absent.so.1", [](void *, Unused &) { return true; });
}

TEST(LateLibrary, FillsTheTableOnceAndTheFunctionsWork)
{
    const SampleRateNames *names = LoadNames();
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(LoadNames(), names);
    ASSERT_NE(names->src_get_name(SRC_SINC_FASTEST), nullptr);
    EXPECT_NE(std::string(names->src_get_name(SRC_SINC_FASTEST)).find("Sinc"), std::string::npos);
    EXPECT_EQ(names->src_get_name(-1), nullptr);
    EXPECT_NE(names->src_strerror(0), nullptr);
}

TEST(LateLibrary, AMissingFunctionOrLibraryGivesNoTableAndIsNotTriedAgain)
{
    EXPECT_EQ(LoadWithMissing(), nullptr);
    EXPECT_EQ(LoadWithMissing(), nullptr);
    EXPECT_EQ(gMissingFills, 1);
    EXPECT_EQ(LoadAbsent(), nullptr);
    EXPECT_EQ(LoadAbsent(), nullptr);
    // The library itself stays usable for a complete table.
    EXPECT_NE(LoadNames(), nullptr);
}

TEST(LateLibrary, ThreadsAskingAtOnceGetOneTable)
{
    // A type local to this test: no other test can have loaded its table, so the threads compete
    // for the first load.
    struct Names {
        decltype(&::src_strerror) src_strerror = nullptr;
    };
    auto load = [] {
        return late::Load<Names>(late::kSonameSampleRate, [](void *handle, Names &t) {
            return late::Find(handle, "src_strerror", t.src_strerror);
        });
    };
    std::vector<const Names *> seen(8, nullptr);
    std::vector<std::thread> threads;
    // The vector has its full size already, and each thread writes its own element, so no lock is
    // needed.
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i, load] { seen[i] = load(); });
    for (std::thread &t : threads)
        t.join();
    // Eight equal nulls would pass the comparison below.
    ASSERT_NE(seen[0], nullptr);
    for (const Names *names : seen)
        EXPECT_EQ(names, seen[0]);
}

} // namespace
