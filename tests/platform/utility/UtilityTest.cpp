/*
 * Checks the bounded string copies and the case-blind comparisons against fixed tables and single
 * calls. The copy tests fill a buffer with 'x' first, so both the ending NUL and an untouched byte
 * can be told apart from old content. Results are lengths the full string would have had, which is
 * how a caller notices a cut.
 */
#include "platform/utility/Utility.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

struct CopyCase {
    const char *start;
    const char *src;
    size_t size;
    const char *expected;
    size_t result;
};

TEST(UtilityTest, StrlcpyCutsAndReturnsSourceLength)
{
    const CopyCase cases[] = {
        {"", "hello", 10, "hello", 5},
        {"", "hello", 6, "hello", 5},
        {"", "hello", 5, "hell", 5},
        {"", "hello", 1, "", 5},
        {"", "", 4, "", 0},
    };
    for (const CopyCase &c : cases) {
        char buffer[16];
        // With size 5, "hello" becomes "hell" plus NUL in bytes 0 to 4, so byte 5 must still hold
        // the filler.
        std::memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(utility::Strlcpy(buffer, c.src, c.size), c.result) << c.src << " " << c.size;
        EXPECT_STREQ(buffer, c.expected);
        EXPECT_EQ(buffer[c.size], 'x') << "wrote past size";
    }
    char untouched = 'x';
    EXPECT_EQ(utility::Strlcpy(&untouched, "abc", 0), 3u);
    EXPECT_EQ(untouched, 'x');
}

TEST(UtilityTest, StrlcatReturnsAttemptedLength)
{
    // A result equal to or above size means a cut: "ab" + "cd" in 4 bytes keeps "abc" but returns
    // 4.
    const CopyCase cases[] = {
        {"ab", "cd", 10, "abcd", 4},
        {"ab", "cd", 5, "abcd", 4},
        {"ab", "cd", 4, "abc", 4},
        {"ab", "cd", 3, "ab", 4},
        {"", "xyz", 2, "x", 3},
    };
    for (const CopyCase &c : cases) {
        char buffer[16];
        std::memset(buffer, 'x', sizeof buffer);
        std::strcpy(buffer, c.start);
        EXPECT_EQ(utility::Strlcat(buffer, c.src, c.size), c.result) << c.start << "+" << c.src << " " << c.size;
        EXPECT_STREQ(buffer, c.expected);
    }
    // No NUL within size: size + strlen(src), nothing written.
    char full[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(utility::Strlcat(full, "xy", 4), 6u);
    EXPECT_EQ(std::string(full, 4), "abcd");
}

TEST(UtilityTest, CaseInsensitiveComparison)
{
    EXPECT_EQ(utility::Stricmp("Tarnvale", "TARNVALE"), 0);
    EXPECT_LT(utility::Stricmp("abc", "ABD"), 0);
    EXPECT_GT(utility::Stricmp("abd", "ABC"), 0);
    EXPECT_LT(utility::Stricmp("ab", "abc"), 0);
    EXPECT_GT(utility::Stricmp("\xe4", "a"), 0) << "bytes compare unsigned";
    EXPECT_EQ(utility::Stricmp(static_cast<const char *>(nullptr), ""), 0);
    EXPECT_EQ(utility::Strnicmp("PLAYlist", "playLIST.m3u", 8), 0);
    // The ninth character decides: the end of "PLAYlist" meets the '.' of the longer name.
    EXPECT_NE(utility::Strnicmp("PLAYlist", "playLIST.m3u", 9), 0);
    EXPECT_EQ(utility::Strnicmp("abc", "abd", 0), 0);
    const char unterminated[3] = {'a', 'b', 'c'};
    // There is no NUL to stop at, so the count of 3 alone must end the comparison.
    EXPECT_EQ(utility::Strnicmp(unterminated, "ABCDEF", 3), 0);
    EXPECT_EQ(utility::Stricmp(std::string("X.mp3"), std::string("x.MP3")), 0);
    EXPECT_EQ(utility::ToUpper('q'), 'Q');
    EXPECT_EQ(utility::ToLower('Q'), 'q');
    EXPECT_EQ(utility::ToUpper('\xe4'), '\xe4');
}

} // namespace
