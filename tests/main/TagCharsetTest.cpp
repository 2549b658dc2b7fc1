/*
 * Converts tag texts into the charset named by the Charset variable and checks both the bytes and
 * the result code. SetCharset sets or deletes the variable, Convert makes one ConvertTagCharset
 * call into a destination of a chosen length, and Padded builds the expected bytes. The cases
 * cover exact conversion, '?' for missing signs, the fall back to raw bytes, and failure.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/dos/Dos.h"
#include "platform/dos/DosTestEnv.h"
#include "player/core/Helpers.h"

namespace {

std::string Convert(const char *charset, const std::string &src, size_t dstLen, int *result)
{
    // The source in a block of its own size: a read past it shows under ASan.
    auto copy = std::make_unique<char[]>(src.size() + 1);
    src.copy(copy.get(), src.size());
    // The 'x' filling makes destination bytes that the call left untouched show up in the
    // comparison.
    std::string dst(dstLen, 'x');
    *result = ConvertTagCharset(charset, copy.get(), src.size(), dst.data(), dst.size());
    return dst;
}

// A text shorter than the destination must be followed by zeros up to its end, so the whole buffer
// is compared.
std::string Padded(const std::string &text, size_t size)
{
    std::string out = text;
    out.resize(size, '\0');
    return out;
}

class TagCharsetTest : public testing::Test {
protected:
    void SetCharset(const char *name)
    {
        if (name == nullptr)
            dos::DeleteVar("Charset", 0);
        else
            ASSERT_TRUE(dos::SetVar("Charset", name, 0));
    }
    dostest::DosTestEnv env_;
};

TEST_F(TagCharsetTest, TagTextsReachTheUserCharset)
{
    // Losses decide between '?' and raw bytes. One lost letter of nine, or one of three, keeps the
    // converted text; four of eight, as in the French phrase, gives the source bytes back.
    const struct {
        const char *what;
        const char *userCharset; // null: unset
        // A single letter between blanks is copied raw even when the user charset is unknown. A
        // UTF-8 tag has no such short cut: its "a" fails there.
        const char *tagCharset;
        // Sources with zero bytes need an explicit length. Some literals are split because a
        // following 'e' or 'b' would be read as part of the hex escape.
        std::string src;
        size_t dstLen;
        // A failure is -1, but a destination that is too short still holds the part that fitted,
        // "abcd" of "abcdef". With an unknown charset it holds zeros.
        int result;
        std::string dst;
    } cases[] = {
        {"UTF-16LE to the default", nullptr, "UTF-16LE", std::string("M\0\xFC\0l\0l\0e\0r\0", 12), 8, 0,
         Padded("M\xFCller", 8)},
        {"UTF-16BE to Latin-1", "ISO-8859-1", "UTF-16BE", std::string("\0M\0\xFC\0l\0l\0e\0r", 12), 8, 0,
         Padded("M\xFCller", 8)},
        {"UTF-8 to Latin-1", "ISO-8859-1", "UTF-8", "Gr\xC3\xBC\xC3\x9F" "e", 6, 0, Padded("Gr\xFC\xDF" "e", 6)},
        {"UTF-8 with a sign Latin-1 lacks", "ISO-8859-1", "UTF-8", "10 \xE2\x82\xAC", 6, 0, Padded("10 ?", 6)},
        {"Latin-1 to UTF-8", "UTF-8", "ISO-8859-1", "M\xFCller", 10, 0, Padded("M\xC3\xBCller", 10)},
        {"Latin-1 to Latin-1 with a cut destination", "ISO-8859-1", "ISO-8859-1", "abcdef", 4, -1, "abcd"},
        {"a few '?' keep the conversion", "ISO-8859-5", "ISO-8859-1", "Cafe noir \xE9", 16, 0,
         Padded("Cafe noir ?", 16)},
        {"mostly '?' gives the raw bytes", "ISO-8859-5", "ISO-8859-1", "\xE9t\xE9 \xE0 l'\xEEle", 16, 0,
         Padded("\xE9t\xE9 \xE0 l'\xEEle", 16)},
        {"'?' of the source are no loss", "ISO-8859-5", "ISO-8859-1", "??? \xE9 ab", 10, 0,
         Padded("??? ? ab", 10)},
        {"one letter is always raw", "UTF-8", "ISO-8859-1", " \xFC ", 8, 0, Padded(" \xFC ", 8)},
        {"raw copy stops at a NUL", "ISO-8859-5", "ISO-8859-1", std::string("\xE9\xE9\0\xE9\xE9", 5), 8, 0,
         Padded("\xE9\xE9", 8)},
        {"raw copy stops at the source length", "ISO-8859-5", "ISO-8859-1", "\xE9\xE8\xEA", 8, 0,
         Padded("\xE9\xE8\xEA", 8)},
        {"raw copy stops at the destination length", "ISO-8859-5", "ISO-8859-1", "\xE9\xE8\xEA\xEB", 2, 0,
         "\xE9\xE8"},
        {"unknown user charset", "NO-SUCH-SET", "ISO-8859-1", "abc", 8, -1, Padded("", 8)},
        {"unknown user charset, one letter", "NO-SUCH-SET", "ISO-8859-1", " a ", 8, 0, Padded(" a ", 8)},
        {"unknown user charset, UTF-8 tag", "NO-SUCH-SET", "UTF-8", "a", 8, -1, Padded("", 8)},
        {"unknown tag charset", "ISO-8859-1", "NO-SUCH-SET", "abc", 8, -1, Padded("", 8)},
    };
    for (const auto &c : cases) {
        SetCharset(c.userCharset);
        // 99 is neither of the expected results, so a result that was never stored is noticed.
        int result = 99;
        std::string dst = Convert(c.tagCharset, c.src, c.dstLen, &result);
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(dst, c.dst) << c.what;
    }
}

TEST_F(TagCharsetTest, TheUserCharsetIsReadAtEveryCall)
{
    int result = 0;
    SetCharset("UTF-8");
    // Two letters are needed here, since a single one would be copied raw and look the same under
    // both charsets.
    EXPECT_EQ(Convert("ISO-8859-1", "\xFC" "b", 4, &result), Padded("\xC3\xBC" "b", 4));
    SetCharset("ISO-8859-1");
    EXPECT_EQ(Convert("ISO-8859-1", "\xFC" "b", 4, &result), Padded("\xFC" "b", 4));
}

TEST_F(TagCharsetTest, CodePageFollowsCharset)
{
    // The name is compared without regard to case, and an unset variable gives page 1 like
    // ISO-8859-2.
    const struct {
        const char *charset;
        uint16_t codePage;
    } cases[] = {{"ISO-8859-9", 9}, {"iso-8859-9", 9}, {"ISO-8859-2", 1}, {nullptr, 1}};
    for (const auto &c : cases) {
        SetCharset(c.charset);
        char name[32];
        ReadUserCharset(name, sizeof name);
        EXPECT_EQ(CodePageForCharset(name), c.codePage) << (c.charset ? c.charset : "(unset)");
    }
    char name[32];
    // The last case left the variable unset, so this reads the default name.
    ReadUserCharset(name, sizeof name);
    EXPECT_STREQ(name, "ISO-8859-1");
}

} // namespace
