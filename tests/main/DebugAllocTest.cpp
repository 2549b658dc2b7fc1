/*
 * Exercises the debug allocators, which put a header before each block and four guard bytes after
 * it, and the string copies that respect those guards. The verdict under test is text on standard
 * output, so a case typically allocates, uses or damages a block, releases it inside a capture and
 * compares what was printed. Cases that hold for both allocator pairs run once per pair through a
 * table of function pointers. The rest cover what differs between the pairs, the guarded copies,
 * and several threads working at once.
 */
#include "player/core/DebugAlloc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kMemfShared = 0x1000;

// Runs the action and returns what it printed. The first flush keeps text buffered earlier out of
// the capture, and the second moves the action's own text into it. GoogleTest allows one stdout
// capture at a time, so calls must not nest. The capture covers the whole process, so output from
// threads started in the action is included.
std::string Captured(const std::function<void()> &action)
{
    std::fflush(stdout);
    testing::internal::CaptureStdout();
    action();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// Both families behind one face, so every case runs over each.
struct Family {
    const char *label;
    const char *text; // as in the warnings
    void *(*alloc)(uint32_t size, const char *name, int32_t line);
    void (*release)(void *data, const char *name, int32_t line);
};

// DebugAllocVec takes a flags argument that DebugMalloc lacks, so captureless lambdas bring both
// to one signature. The release functions already match and are used directly.
const Family kFamilies[] = {
    {"Vec", "FreeVec()",
     [](uint32_t size, const char *name, int32_t line) { return DebugAllocVec(size, kMemfShared, name, line); },
     DebugFreeVec},
    {"Malloc", "free()", [](uint32_t size, const char *name, int32_t line) { return DebugMalloc(size, name, line); },
     DebugFree},
};

class DebugAllocFamilyTest : public testing::TestWithParam<Family> {};

TEST_P(DebugAllocFamilyTest, OverrunByOneByteIsReportedAndTheBlockReleased)
{
    const Family &family = GetParam();
    // Sizes 1, 3 and 10 put the guard bytes at offsets that are not multiples of four, so the
    // check has to work unaligned. 64 covers the aligned case.
    for (uint32_t size : {1u, 3u, 10u, 64u}) {
        auto *data = static_cast<unsigned char *>(family.alloc(size, "PlayList", 42));
        ASSERT_NE(data, nullptr);
        // Offset size is the first byte past the block, where the trailer's 0xDE stands, so
        // writing zero there is the smallest overrun that can be seen.
        data[size] = 0x00;
        std::string out = Captured([&] { family.release(data, "Helpers", 7); });
        EXPECT_EQ(out, std::string("Warning! ") + family.text +
                           " at Helpers line 7: Buffer overflow at memory allocated at PlayList line 42\n")
            << "size " << size;
    }
}

TEST_P(DebugAllocFamilyTest, CorruptedHeadersAreReportedWithoutTrustingTheirSize)
{
    const Family &family = GetParam();
    const std::string corrupted = std::string("Warning! ") + family.text + " at Tarnvale line 9: Corrupted header.\n";
    struct Case {
        const char *what;
        size_t offset; // into the header
        size_t length;
        bool magicDamaged;
    };
    // Offsets count from the header's start: the magic fills bytes 0 to 3 and the size bytes 28 to
    // 31. The last case overwrites 32 bytes, so the stored name and line are lost too, which is
    // why the expected warning gives only the place of the release.
    const Case cases[] = {
        {"magic", 0, 4, true},
        {"size", 28, 4, false},
        {"magic and size", 0, 32, true},
    };
    for (const Case &c : cases) {
        auto *data = static_cast<unsigned char *>(family.alloc(16, "StreamSupport", 3));
        ASSERT_NE(data, nullptr);
        // 0xFF in the size field would send a trusting check 4 GiB away.
        std::memset(data - kDebugHeaderSize + c.offset, 0xFF, c.length);
        std::string out = Captured([&] { family.release(data, "Tarnvale", 9); });
        // Only a damaged magic is reported. With the magic intact and the size reading 0xFFFFFFFF,
        // the release is expected to stay silent.
        EXPECT_EQ(out, c.magicDamaged ? corrupted : "") << c.what;
    }
}

TEST_P(DebugAllocFamilyTest, QuietCasesPrintNothing)
{
    const Family &family = GetParam();
    std::string out = Captured([&] {
        family.release(nullptr, "Helpers", 1);
        // A request for zero bytes must still give a real pointer in both families, one that can
        // be released like any other.
        void *empty = family.alloc(0, "Helpers", 2);
        ASSERT_NE(empty, nullptr);
        family.release(empty, "Helpers", 3);
        auto *full = static_cast<unsigned char *>(family.alloc(33, "Helpers", 4));
        ASSERT_NE(full, nullptr);
        // Fills the block to its last byte, offset 32, which touches the trailer starting at
        // offset 33. A check that was off by one would warn here.
        std::memset(full, 0xAB, 33);
        family.release(full, "Helpers", 5);
    });
    EXPECT_EQ(out, "");
}

TEST_P(DebugAllocFamilyTest, BlockLayoutAndNameTruncation)
{
    const Family &family = GetParam();
    // The header keeps at most 19 characters of the name plus the terminator. The 19-letter name
    // survives whole, while the 20-letter and 26-letter ones are both cut to the same 19.
    const struct {
        const char *name;
        const char *kept;
    } names[] = {
        {"Semaphores", "Semaphores"},
        {"ABCDEFGHIJKLMNOPQRS", "ABCDEFGHIJKLMNOPQRS"},
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRS"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRS"},
    };
    for (const auto &n : names) {
        auto *data = static_cast<unsigned char *>(family.alloc(5, n.name, 1234));
        ASSERT_NE(data, nullptr);
        DebugBlockHeader header;
        std::memcpy(&header, data - kDebugHeaderSize, sizeof header);
        EXPECT_EQ(header.magic, kDebugBlockMagic);
        EXPECT_STREQ(header.name, n.kept);
        EXPECT_EQ(header.line, 1234);
        EXPECT_EQ(header.size, 5u);
        // Compared as bytes because the trailer follows the 5-byte block directly, with no
        // padding, and its byte order is fixed.
        const unsigned char trailer[4] = {0xDE, 0xAD, 0xBE, 0xEF};
        EXPECT_EQ(std::memcmp(data + 5, trailer, 4), 0);
        // Spoils the trailer on purpose, so that the release prints the name and line stored in
        // the header.
        data[5] = 0;
        std::string out = Captured([&] { family.release(data, "X", 1); });
        EXPECT_NE(out.find(std::string("allocated at ") + n.kept + " line 1234\n"), std::string::npos) << out;
    }
}

TEST_P(DebugAllocFamilyTest, ForeignAndReleasedPointersAreReportedNotReleased)
{
    const Family &family = GetParam();
    // The pointer handed over lies 32 bytes in, so the place where a header would be is readable
    // memory holding zeros, which do not match the magic.
    std::vector<unsigned char> foreign(64, 0);
    std::string out = Captured([&] { family.release(foreign.data() + 32, "Helpers", 11); });
    EXPECT_EQ(out, std::string("Warning! ") + family.text + " at Helpers line 11: Corrupted header.\n");

    void *data = family.alloc(8, "Helpers", 1);
    family.release(data, "Helpers", 2);
    out = Captured([&] { family.release(data, "Helpers", 3); });
    EXPECT_EQ(out, std::string("Warning! ") + family.text + " at Helpers line 3: Corrupted header.\n");
}

// The label becomes part of the test name, where GoogleTest accepts only letters, digits and
// underscores. The warning text with its parentheses could not serve, hence the two separate
// fields.
INSTANTIATE_TEST_SUITE_P(Families, DebugAllocFamilyTest, testing::ValuesIn(kFamilies),
                         [](const testing::TestParamInfo<Family> &info) { return std::string(info.param.label); });

TEST(DebugAllocTest, FamiliesAreNotMixed)
{
    void *vec = DebugAllocVec(4, kMemfShared, "Helpers", 1);
    std::string out = Captured([&] { DebugFree(vec, "Helpers", 2); });
    EXPECT_EQ(out, "Warning! free() at Helpers line 2: Corrupted header.\n");
    // A silent release here shows that the refused DebugFree left the block intact. Both families
    // store the same header magic, so the mismatch has to be recognised by something else.
    out = Captured([&] { DebugFreeVec(vec, "Helpers", 3); });
    EXPECT_EQ(out, "");
}

TEST(DebugAllocTest, AllocVecClearsAndMallocDoesNotHaveTo)
{
    auto *data = static_cast<unsigned char *>(DebugAllocVec(100, kMemfShared, "Helpers", 1));
    ASSERT_NE(data, nullptr);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(data[i], 0) << i;
    DebugFreeVec(data, "Helpers", 2);
}

TEST(DebugAllocTest, GuardedCopiesStopAtTheRealEndOfTheBlock)
{
    struct Case {
        const char *what;
        size_t (*copy)(char *, const char *, long, const char *, int32_t);
        const char *initial;
        size_t offset; // into the 10-byte block
        long size;
        const char *warning;
        size_t result;
        const char *text;
    };
    // The source has 16 characters, and the result is the length the full text would have had: 16
    // for a copy, 2 + 16 = 18 for the append to "ab". The room counts from the destination, not
    // the block's start: at offset 4 of 10 bytes, 6 remain, so five characters and the terminator
    // fit. Zero and negative sizes write nothing but still return 16.
    const Case cases[] = {
        {"Strlcpy over the end", DebugStrlcpy, "", 0, 16,
         "Warning! Buffer overflow during Strlcpy() at Name line 3: Length is 16 but buffer ends at 10\n", 16,
         "012345678"},
        {"Strlcpy inside the block", DebugStrlcpy, "", 4, 16,
         "Warning! Buffer overflow during Strlcpy() at Name line 3: Length is 16 but buffer ends at 6\n", 16, "01234"},
        {"Strlcpy that fits", DebugStrlcpy, "", 0, 10, "", 16, "012345678"},
        {"Strlcat over the end", DebugStrlcat, "ab", 0, 16,
         "Warning! Buffer overflow during Strlcat() at Name line 3: Length is 16 but buffer ends at 10\n", 18,
         "ab0123456"},
        {"size 0", DebugStrlcpy, "", 0, 0, "", 16, ""},
        {"negative size", DebugStrlcpy, "", 0, -5, "", 16, ""},
    };
    for (const Case &c : cases) {
        auto *block = static_cast<char *>(DebugAllocVec(10, kMemfShared, "Owner", 1));
        ASSERT_NE(block, nullptr);
        std::strcpy(block + c.offset, c.initial);
        size_t result = 0;
        std::string out = Captured([&] { result = c.copy(block + c.offset, "0123456789ABCDEF", c.size, "Name", 3); });
        EXPECT_EQ(out, c.warning) << c.what;
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_STREQ(block + c.offset, c.text) << c.what;
        // The trailer survived: releasing is silent.
        out = Captured([&] { DebugFreeVec(block, "Name", 4); });
        EXPECT_EQ(out, "") << c.what;
    }
}

TEST(DebugAllocTest, GuardBytesInOrdinaryTextDoNotLimitACopy)
{
    // The literal is split after \xEF because a hex escape would otherwise swallow the following
    // "cd". The text is 8 characters long, so appending "xyz" gives 11.
    char plain[32] = "ab\xDE\xAD\xBE\xEF" "cd";
    char target[32];
    std::memcpy(target, plain, sizeof plain);
    std::string out = Captured([&] { EXPECT_EQ(DebugStrlcat(target, "xyz", sizeof target, "Name", 1), 11u); });
    EXPECT_EQ(out, "");
    EXPECT_STREQ(target, "ab\xDE\xAD\xBE\xEF" "cdxyz");

    // Guarded, stated size within the block: the bytes are just text.
    auto *block = static_cast<char *>(DebugAllocVec(20, kMemfShared, "Owner", 1));
    std::memcpy(block, plain, 9);
    out = Captured([&] { EXPECT_EQ(DebugStrlcat(block, "xyz", 20, "Name", 2), 11u); });
    EXPECT_EQ(out, "");
    EXPECT_STREQ(block, "ab\xDE\xAD\xBE\xEF" "cdxyz");
    DebugFreeVec(block, "Owner", 3);
}

// Four tasks allocate, fill, copy into and release blocks of both families
// at once, some of them released by another task: every block comes back
// cleared (Vec) and whole, nothing is reported for sound blocks, and the
// one overrun each task makes is reported once, naming its own place.
TEST(DebugAllocTest, ThreadsAllocateAndReleaseTogether)
{
    static constexpr int kTasks = 4;
    static constexpr int kRounds = 500;
    std::atomic<int> faults{0};
    // One block per task handed to its neighbour, which releases it.
    std::vector<std::atomic<char *>> handed(kTasks);
    const std::string out = Captured([&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < kTasks; ++t) {
            threads.emplace_back([t, &faults, &handed] {
                const std::string unit = "Task" + std::to_string(t);
                for (int i = 0; i < kRounds; ++i) {
                    const auto vecSize = static_cast<uint32_t>(i % 50);
                    const auto mallocSize = static_cast<uint32_t>(i % 70);
                    auto *a = static_cast<char *>(DebugAllocVec(vecSize, kMemfShared, unit.c_str(), t));
                    auto *b = static_cast<char *>(DebugMalloc(mallocSize, unit.c_str(), t));
                    if (!a || (mallocSize > 0 && !b)) {
                        ++faults;
                        continue;
                    }
                    // Earlier rounds filled and released blocks of these sizes, so reused memory
                    // that was not cleared would show up here as letters.
                    for (uint32_t k = 0; k < vecSize; ++k)
                        faults += a[k] != 0;
                    std::memset(a, 'a' + t, vecSize);
                    if (DebugStrlcpy(b, "text", mallocSize, unit.c_str(), t) != 4)
                        ++faults;
                    // A copy into n bytes keeps n - 1 characters: size 3 gives "te", and 5 or more
                    // gives "text". Size 0 is skipped because nothing was written to b and the
                    // unsigned subtraction would wrap.
                    if (mallocSize > 0 && std::string(b) != std::string("text").substr(0, mallocSize - 1))
                        ++faults;
                    // Each task fills with its own letter, so a block given to two tasks, or a
                    // copy into b that strayed, would be noticed.
                    for (uint32_t k = 0; k < vecSize; ++k)
                        faults += a[k] != 'a' + t;
                    DebugFree(b, unit.c_str(), t);
                    if (i % 10 == 0) {
                        // The neighbour releases the previous one.
                        char *old = handed[(t + 1) % kTasks].exchange(a);
                        DebugFreeVec(old, "Neighbour", t);
                    } else {
                        DebugFreeVec(a, unit.c_str(), t);
                    }
                }
                auto *last = static_cast<char *>(DebugMalloc(8, unit.c_str(), 100 + t));
                if (!last) {
                    ++faults;
                    return;
                }
                last[8] = 0; // one past the end
                DebugFree(last, unit.c_str(), 200 + t);
            });
        }
        for (auto &thread : threads)
            thread.join();
        // Runs after the joins, so no task can still touch the slots. Each holds the block parked
        // in round 490, the last multiple of ten.
        for (auto &block : handed)
            DebugFreeVec(block.exchange(nullptr), "Test", 0);
    });
    EXPECT_EQ(faults.load(), 0);
    std::string want;
    for (int t = 0; t < kTasks; ++t) {
        const std::string line = "Warning! free() at Task" + std::to_string(t) + " line " + std::to_string(200 + t) +
                                 ": Buffer overflow at memory allocated at Task" + std::to_string(t) + " line " +
                                 std::to_string(100 + t) + "\n";
        // Tasks finish in no fixed order, so each line is searched for. As the four lines differ,
        // equal total lengths then prove that nothing else was printed.
        EXPECT_NE(out.find(line), std::string::npos) << line;
        want += line;
    }
    EXPECT_EQ(out.size(), want.size()) << "more than the four overruns were reported:\n" << out;
}

} // namespace
