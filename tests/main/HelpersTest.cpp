/*
 * Exercises small text, time, charset and list helpers by comparing their results with fixed
 * expectations. Several tests walk a table of inputs and name the failing row in the message, so a
 * new case is usually just one more row. The tests share only the time constants and need no order
 * among themselves. Within a test order can matter: text returned by pointer is held across later
 * calls, and the charset table runs twice over conversions left from the first pass.
 */
#include "player/core/Helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "player/core/DebugAlloc.h"
#include "player/playback/HttpHead.h"

namespace {

// In milliseconds, the unit both time formatters take.
constexpr uint64_t kSecond = 1000;
constexpr uint64_t kMinute = 60 * kSecond;
constexpr uint64_t kHour = 60 * kMinute;

// Milliseconds are cut, not rounded: 3599999 is still 59:59, and one more brings in the hour
// field. Past 999 hours only the hours are capped while minutes and seconds stay true, so 1000 h
// 12 min 34 s reads 999:12:34.
TEST(HelpersTest, FormatTimeTable)
{
    const struct {
        uint64_t ms;
        const char *text;
    } cases[] = {
        {0, "00:00"},
        {999, "00:00"},
        {59 * kSecond, "00:59"},
        {3599999, "59:59"},
        {3600000, "01:00:00"},
        {99 * kHour + 59 * kMinute + 59 * kSecond, "99:59:59"},
        {100 * kHour, "100:00:00"},
        {999 * kHour + 1 * kMinute, "999:01:00"},
        {1000 * kHour + 12 * kMinute + 34 * kSecond, "999:12:34"},
        {100000 * kHour + 5 * kSecond, "999:00:05"},
    };
    for (const auto &c : cases) {
        EXPECT_STREQ(FormatTime(c.ms), c.text) << c.ms;
        char buffer[20];
        FormatTimeTo(c.ms, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, c.text) << c.ms;
    }
    // Cut, never overflowed.
    char small[4] = {'x', 'x', 'x', 'x'};
    // The size counts the terminator: four bytes hold three characters of "01:00:00" and the NUL.
    FormatTimeTo(3600000, small, sizeof small);
    EXPECT_STREQ(small, "01:");
}

// Minutes are not carried into hours here. A time too long for its style becomes the highest
// minute count with 99 seconds, which no real time can show: 1000 minutes give 999:99 when Skinned
// but 1000:00 for ReAction, which caps from 10000 minutes on. The UINT64_MAX row requires the cap
// to hold for the largest input too.
TEST(HelpersTest, FormatListTimeTable)
{
    const struct {
        uint64_t ms;
        ListTimeStyle style;
        const char *text;
    } cases[] = {
        {0, ListTimeStyle::Skinned, "000:00"},
        {59999, ListTimeStyle::Skinned, "000:59"},
        {10 * kMinute, ListTimeStyle::Skinned, "010:00"},
        {10 * kMinute, ListTimeStyle::ReAction, "010:00"},
        {999 * kMinute + 59 * kSecond, ListTimeStyle::Skinned, "999:59"},
        {1000 * kMinute, ListTimeStyle::Skinned, "999:99"},
        {1000 * kMinute, ListTimeStyle::ReAction, "1000:00"},
        {9999 * kMinute + 59 * kSecond, ListTimeStyle::ReAction, "9999:59"},
        {10000 * kMinute, ListTimeStyle::ReAction, "9999:99"},
        {UINT64_MAX, ListTimeStyle::ReAction, "9999:99"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(FormatListTime(c.ms, c.style), c.text) << c.ms;
}

TEST(HelpersTest, TimeTextsBelongToTheirThread)
{
    // Kept as a bare pointer on purpose: if the threads shared one buffer, the call below would
    // change this text to 100:00:00.
    const char *mine = FormatTime(3600000);
    std::string other;
    // The result is copied into a string while its thread still runs, as the thread's own text
    // need not outlive it.
    std::thread([&] { other = FormatTime(100 * kHour); }).join();
    EXPECT_STREQ(mine, "01:00:00");
    EXPECT_EQ(other, "100:00:00");
    const char *list = FormatListTime(10 * kMinute, ListTimeStyle::Skinned);
    std::thread([] { (void)FormatListTime(1000 * kMinute, ListTimeStyle::ReAction); }).join();
    EXPECT_STREQ(list, "010:00");
}

TEST(HelpersTest, NameTests)
{
    const struct {
        const char *name;
        bool url, https, rexx;
    } cases[] = {
        {"http://x", true, false, false},
        {"HTTP://x", true, false, false},
        {"https://host/a", true, true, false},
        {"HtTpS://host", true, true, false},
        {"http:/x", false, false, false},
        {"http://", true, false, false},
        {"https:/x", false, false, false},
        {" http://x", false, false, false},
        {"httpx://x", false, false, false},
        {"ftp://x", false, false, false},
        {"file:///tmp/a.mp3", false, false, false},
        {"PROGDIR:http://x", false, false, false},
        {"http://host/macro.rexx", true, false, true},
        {"", false, false, false},
        {".rexx", false, false, true},
        {"rexx", false, false, false},
        {"Macro.REXX", false, false, true},
        {"macro.rexx.mp3", false, false, false},
        {nullptr, false, false, false},
    };
    for (const auto &c : cases) {
        const char *label = c.name != nullptr ? c.name : "(null)";
        EXPECT_EQ(IsURL(c.name), c.url) << label;
        // The settings files ask the same of their names.
        if (c.name != nullptr) {
            EXPECT_EQ(IsURL(std::string_view(c.name)), c.url) << label;
        }
        // The scheme's TLS flag comes from the one place that splits a URL.
        StreamUrl split;
        // A false https accepts either a refused split or a split without the flag, so this does
        // not tell which of the two happened. The null row stops before the split.
        EXPECT_EQ(c.name != nullptr && SplitStreamUrl(c.name, split) && split.https, c.https) << label;
        EXPECT_EQ(IsRexxName(c.name), c.rexx) << label;
    }
}

TEST(HelpersTest, FindTextNoCase)
{
    const char *text = "The Quick Brown fox";
    // Results point into the searched text, at the first match: "Quick" starts at offset 4, "fox"
    // at 16. An empty needle matches at the start.
    EXPECT_EQ(FindTextNoCase(text, "QUICK"), text + 4);
    EXPECT_EQ(FindTextNoCase(text, "FOX"), text + 16);
    EXPECT_EQ(FindTextNoCase(text, "t"), text);
    EXPECT_EQ(FindTextNoCase(text, ""), text);
    EXPECT_EQ(FindTextNoCase(text, "foxes"), nullptr);
    EXPECT_EQ(FindTextNoCase("", "a"), nullptr);
    EXPECT_EQ(FindTextNoCase(static_cast<const char *>(nullptr), "a"), nullptr);
}

TEST(HelpersTest, DupStringIsAGuardedCopy)
{
    char *copy = DupString("Tarnvale");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "Tarnvale");
    DebugBlockHeader header;
    // The block's header lies kDebugHeaderSize bytes before the pointer handed out. Its size field
    // counts the terminator: eight letters and a NUL make 9.
    std::memcpy(&header, copy - kDebugHeaderSize, sizeof header);
    EXPECT_STREQ(header.name, "Helpers");
    EXPECT_EQ(header.size, 9u);
    testing::internal::CaptureStdout();
    // Freed under the same name the header carries; a matching, undamaged block must print
    // nothing.
    DebugFreeVec(copy, "Helpers", 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(DupString(nullptr), nullptr);
}

// Trailing blanks turn into NULs while the field keeps its length. NULs already at the end do not
// stop the trimming, so blank, NUL, blank, NUL becomes four NULs, but a blank before a letter
// stays. The lengths are spelled out because a string built from a bare literal would end at its
// first NUL.
TEST(HelpersTest, TrimTrailingBlanks)
{
    const struct {
        std::string field;
        std::string expected;
    } cases[] = {
        {std::string("ab  ", 4), std::string("ab\0\0", 4)},
        {std::string("a b\0", 4), std::string("a b\0", 4)},
        {std::string("a  b", 4), std::string("a  b", 4)},
        {std::string(" \0 \0", 4), std::string("\0\0\0\0", 4)},
        {std::string("x", 1), std::string("x", 1)},
    };
    for (const auto &c : cases) {
        std::string field = c.field;
        TrimTrailingBlanks(field.data(), field.size());
        EXPECT_EQ(field, c.expected);
    }
    char untouched = ' ';
    // With length zero not even the byte at the pointer may be touched.
    TrimTrailingBlanks(&untouched, 0);
    EXPECT_EQ(untouched, ' ');
}

TEST(HelpersTest, FindLineWithPrefix)
{
    const char block[] = "Volume=21\0SkinName=Base\0skinpath=Skins\0Last";
    const size_t length = sizeof block - 1; // "Last" has no NUL of its own
    // Offsets count the NULs: "Volume=21" takes 10 bytes and "SkinName=Base" 14, so the third
    // string starts at 24 and "Last" at 24 + 15 = 39.
    EXPECT_EQ(FindLineWithPrefix(block, length, "SkinPath="), block + 24);
    EXPECT_EQ(FindLineWithPrefix(block, length, "skinname"), block + 10);
    EXPECT_EQ(FindLineWithPrefix(block, length, "Volume"), block);
    EXPECT_EQ(FindLineWithPrefix(block, length, "LAST"), block + 39);
    EXPECT_EQ(FindLineWithPrefix(block, length, "Missing"), nullptr);
    EXPECT_EQ(FindLineWithPrefix(block, 0, "Volume"), nullptr);

    // The last string fills the block to its end without a NUL; a key longer
    // than what is left must not be compared past it (ASan watches).
    auto tight = std::make_unique<char[]>(8);
    // Eight bytes leave out the literal's own NUL, so only four bytes remain from "B" on, fewer
    // than the seven of "Bcdefgh".
    std::memcpy(tight.get(), "A=1\0Bcde", 8);
    EXPECT_EQ(FindLineWithPrefix(tight.get(), 8, "Bcdefgh"), nullptr);
    EXPECT_EQ(FindLineWithPrefix(tight.get(), 8, "BCDE"), tight.get() + 4);
}

// A character the target lacks becomes one '?' and still counts as success, while malformed input
// or a full buffer returns -1 and keeps what was converted before it. In the small ISO-2022-JP row
// the escape and first character use 5 of 6 bytes, so the second, needing 2, does not fit. With
// room enough, three more bytes switch back to ASCII.
TEST(HelpersTest, ConvertCharsetTable)
{
    const struct {
        const char *what;
        const char *target;
        const char *source;
        std::string src;
        size_t dstLen;
        int result;
        std::string out;
    } cases[] = {
        {"UTF-8 to Latin-1", "ISO-8859-1", "UTF-8", "Gr\xC3\xBC\xC3\x9F" "e", 16, 0, "Gr\xFC\xDF" "e"},
        {"Latin-1 to UTF-8", "UTF-8", "ISO-8859-1", "\xE9t\xE9", 16, 0, "\xC3\xA9t\xC3\xA9"},
        {"unconvertible becomes '?'", "ISO-8859-1", "UTF-8", "a\xE2\x82\xAC" "b\xE4\xB8\xAD", 16, 0, "a?b?"},
        {"UTF-16LE", "ISO-8859-1", "UTF-16LE", std::string("A\0\xFC\0", 4), 16, 0, "A\xFC"},
        {"UTF-16BE", "ISO-8859-1", "UTF-16BE", std::string("\0A\0\xFC", 4), 16, 0, "A\xFC"},
        {"exact fit", "ISO-8859-1", "UTF-8", "abcd", 4, 0, "abcd"},
        {"too small keeps the part", "ISO-8859-1", "UTF-8", "abcdef", 4, -1, "abcd"},
        {"malformed source keeps the part", "ISO-8859-1", "UTF-8", "ab\xFF" "cd", 16, -1, "ab"},
        {"unknown target", "NO-SUCH-SET", "UTF-8", "abc", 16, -1, ""},
        {"unknown source", "ISO-8859-1", "NO-SUCH-SET", "abc", 16, -1, ""},
        {"empty source", "ISO-8859-1", "UTF-8", "", 16, 0, ""},
        // A stateful target left in its double-byte mode by a conversion
        // that ran out of room: the next one starts from the initial state.
        {"stateful target, too small", "ISO-2022-JP", "UTF-8", "\xE6\x97\xA5\xE6\x97\xA5", 6, -1, "\x1B$BF|"},
        {"stateful target", "ISO-2022-JP", "UTF-8", "\xE6\x97\xA5", 16, 0, "\x1B$BF|\x1B(B"},
    };
    // Twice: the second pass gets the conversions the first left behind.
    for (int pass = 0; pass < 2; ++pass) {
        for (const auto &c : cases) {
            std::string dst(c.dstLen, '\0');
            int result = ConvertCharset(c.target, c.source, dst.data(), c.src.data(), c.dstLen, c.src.size());
            EXPECT_EQ(result, c.result) << c.what << ", pass " << pass;
            // The buffer starts zeroed, so the output ends at the first NUL; in the exact-fit row
            // there is none and the whole buffer is compared.
            EXPECT_EQ(dst.substr(0, dst.find('\0')), c.out) << c.what << ", pass " << pass;
        }
    }
}

std::string Names(const exec::List &list)
{
    std::string out;
    for (exec::Node *node = exec::GetHead(&list); node != nullptr; node = exec::GetSucc(node))
        out += std::string(node->ln_Name) + " ";
    return out;
}

TEST(HelpersTest, InsertNodeSortedAndGetNthNode)
{
    const char *names[] = {"Delta", "alpha", "Charlie", "ALPHA", "bravo", "delta", "Alpha"};
    // Sized once and not grown afterwards: the list links these elements by address, and a
    // reallocation would leave it pointing at freed memory.
    std::vector<exec::Node> nodes(std::size(names));
    exec::List list;
    EXPECT_EQ(GetNthNode(&list, 0), nullptr);
    for (size_t i = 0; i < nodes.size(); ++i) {
        nodes[i].ln_Name = names[i];
        InsertNodeSorted(&list, &nodes[i]);
    }
    // Equal names apart from case: the newest goes in front.
    EXPECT_EQ(Names(list), "Alpha ALPHA alpha bravo Charlie delta Delta ");
    // Positions count from zero in sorted order, so index 0 is the last "Alpha" inserted and index
    // 6 the first "Delta". One past the end gives null, as do an empty and a null list.
    EXPECT_EQ(GetNthNode(&list, 0), &nodes[6]);
    EXPECT_EQ(GetNthNode(&list, 3), &nodes[4]);
    EXPECT_EQ(GetNthNode(&list, 6), &nodes[0]);
    EXPECT_EQ(GetNthNode(&list, 7), nullptr);
    EXPECT_EQ(GetNthNode(nullptr, 0), nullptr);
}

// An unknown part number and a null name both fall back to 1. ISO-8859-99 must not pass for part 9
// by its first digit.
TEST(HelpersTest, CodePageForCharset)
{
    EXPECT_EQ(CodePageForCharset("ISO-8859-9"), 9);
    EXPECT_EQ(CodePageForCharset("iso-8859-9"), 9);
    EXPECT_EQ(CodePageForCharset("ISO-8859-1"), 1);
    EXPECT_EQ(CodePageForCharset("ISO-8859-99"), 1);
    EXPECT_EQ(CodePageForCharset(nullptr), 1);
}

} // namespace
