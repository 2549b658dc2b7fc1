/*
 * Checks the wildcard matcher in two ways: short tables pin down what each pattern element means,
 * and long texts show that hard patterns still finish with the right answer. A pattern string is
 * parsed into a Pattern, which is then matched against the whole text, with or without regard to
 * case. The parse result matters too: 1 for a pattern with wildcards, 0 for plain text and
 * negative for a syntax error. The long cases have no timer of their own; a matcher that tries
 * every split would simply not come back in reasonable time.
 */
#include "platform/dos/Dos.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The two answers are separate because folding case can also turn a match into a mismatch:
// "~(#?.info)" accepts "disk.INFO" exactly but rejects it when case is ignored.
struct MatchCase {
    const char *pattern;
    const char *text;
    bool matches;
    bool matchesNoCase;
};

TEST(PatternTest, MatchTable)
{
    // Matching covers the whole text. "#(a#b)c" takes "abbaabc" as abb, a, ab and then c. A prefix
    // binds to one item only: "~ab" is "not a" followed by b, so "xb" matches and "ab" does not.
    // "#~(x)y" matches "abxy" since "abx" as a whole is not "x".
    const MatchCase cases[] = {
        // literal
        {"abc", "abc", true, true},
        {"abc", "ABC", false, true},
        {"abc", "abcd", false, false},
        {"", "", true, true},
        {"", "a", false, false},
        // repeats inside repeats and negations
        {"##a", "aaa", true, true},
        {"#(a#b)c", "abbaabc", true, true},
        {"#(a#b)c", "bac", false, false},
        {"#(ab|#c)d", "abccabd", true, true},
        {"#~(x)y", "abxy", true, true},
        {"~(#(ab))", "abab", false, false},
        {"~(#(ab))", "aba", true, true},
        // ? and #?
        {"a?c", "abc", true, true},
        {"a?c", "ac", false, false},
        {"#?", "", true, true},
        {"#?", "anything at all", true, true},
        {"#?.mp3", "song.mp3", true, true},
        {"#?.mp3", "song.MP3", false, true},
        {"#?.mp3", "song.mp3.bak", false, false},
        {"#?.EQF", "Rock.eqf", false, true},
        // #x repeats one item
        {"a#bc", "ac", true, true},
        {"a#bc", "abbbc", true, true},
        {"a#bc", "abxc", false, false},
        {"#(ab)", "ababab", true, true},
        {"#(ab)", "aba", false, false},
        {"#[0-9].txt", "2024.txt", true, true},
        // alternatives
        {"(a|b)c", "ac", true, true},
        {"(a|b)c", "bc", true, true},
        {"(a|b)c", "cc", false, false},
        {"#?.(mp3|ogg|flac)", "x.ogg", true, true},
        {"#?.(mp3|ogg|flac)", "x.FLAC", false, true},
        {"(|x)y", "y", true, true},
        // negation
        {"~(#?.info)", "readme", true, true},
        {"~(#?.info)", "disk.info", false, false},
        {"~(#?.info)", "disk.INFO", true, false},
        {"~(#?.#?)", "noext", true, true},
        {"~(#?.#?)", "has.ext", false, false},
        {"~(#?.#?|#?readme#?)", "Makefile", true, true},
        {"~(#?.#?|#?readme#?)", "my_README_x", true, false},
        {"~(#?.#?|#?readme#?)", "a.b", false, false},
        {"~a", "b", true, true},
        {"~a", "a", false, false},
        {"~a", "", true, true},
        {"~ab", "xb", true, true},
        {"~ab", "ab", false, false},
        // classes
        {"[a-c]x", "bx", true, true},
        {"[a-c]x", "dx", false, false},
        {"[a-c]x", "Bx", false, true},
        {"[~a-c]x", "dx", true, true},
        {"[~a-c]x", "ax", false, false},
        {"[~a-c]x", "Ax", true, false},
        {"[abc]", "c", true, true},
        {"[-a]", "-", true, true},
        // % matches nothing
        {"a%b", "ab", true, true},
        {"%", "", true, true},
        {"(%|x)y", "y", true, true},
        // ' escapes
        {"'?", "?", true, true},
        {"'?", "a", false, false},
        {"a'#b", "a#b", true, true},
        {"'(x')", "(x)", true, true},
        {"''", "'", true, true},
        {"['-]", "-", true, true},
        // nesting
        {"#(a#b)c", "abbabc", true, true},
        {"((a|b)#c|d)e", "acce", true, true},
        {"((a|b)#c|d)e", "de", true, true},
        {"((a|b)#c|d)e", "dce", false, false},
    };
    for (const MatchCase &c : cases) {
        dos::Pattern exact;
        dos::Pattern folded;
        // Zero is a good result here as well, since the table holds patterns without wildcards
        // such as "abc".
        ASSERT_GE(dos::ParsePattern(c.pattern, exact), 0) << c.pattern;
        ASSERT_GE(dos::ParsePatternNoCase(c.pattern, folded), 0) << c.pattern;
        EXPECT_EQ(dos::MatchPattern(exact, c.text), c.matches) << c.pattern << " vs " << c.text;
        EXPECT_EQ(dos::MatchPatternNoCase(exact, c.text), c.matchesNoCase) << c.pattern << " vs " << c.text;
        // Ignoring case must give the same answer whichever of the two parse functions made the
        // pattern.
        EXPECT_EQ(dos::MatchPatternNoCase(folded, c.text), c.matchesNoCase) << c.pattern << " vs " << c.text;
    }
}

TEST(PatternTest, ParseReportsWildcardsAndErrors)
{
    // Escaped wildcards count as plain text, so "'?'#" gives 0, while a lone "'" has nothing to
    // escape and gives -1. "a|b" shows that alternatives need no parentheses.
    const struct {
        const char *pattern;
        int32_t result;
    } cases[] = {
        {"plain.mp3", 0}, {"", 0},          {"'?'#", 0},      {"a?", 1},       {"#?", 1},
        {"(a|b)", 1},     {"~x", 1},        {"[a-z]", 1},     {"%", 1},        {"a|b", 1},
        {"(ab", -1},      {"ab)", -1},      {"#", -1},        {"a~", -1},      {"'", -1},
        {"[a-z", -1},     {"[]", -1},       {"(a|#)", -1},    {"((a)", -1},    {"[a'", -1},
    };
    for (const auto &c : cases) {
        dos::Pattern p;
        // Cleared for each pattern, so the error code checked below must come from this parse and
        // not from the one before.
        dos::SetIoErr(0);
        EXPECT_EQ(dos::ParsePattern(c.pattern, p), c.result) << c.pattern;
        if (c.result < 0) {
            EXPECT_EQ(dos::IoErr(), dos::ERROR_BAD_TEMPLATE) << c.pattern;
            EXPECT_FALSE(dos::MatchPattern(p, "")) << "an unparsed pattern matches nothing";
        }
    }
}

std::string Times(const std::string &part, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += part;
    return out;
}

// Patterns a backtracking or per-start matcher takes seconds or worse on,
// against texts as long as the fuzzer's lines: each must come back with
// the right answer, both ways.
TEST(PatternTest, HardPatternsOnLongTexts)
{
    const std::string as(570, 'a');
    // Sixty repeats wrapped around one "a", then "b". It accepts the same texts as "#ab", but a
    // naive matcher can divide a run of a's among the levels in a vast number of ways.
    const std::string nested = Times("#(", 60) + "a" + Times(")", 60) + "b";
    // 285 pairs make 570 bytes, the same length as the run of a's.
    const std::string abs = Times("ab", 285);
    // Negations can be worked out from the inside. "~(#?b)" accepts what does not end in b, the
    // empty text included. So "#?~(#?b)" accepts any text, with "#?" taking it all, and
    // "~(#?~(#?b))" accepts none, even one that ends in b.
    const struct {
        std::string pattern;
        std::string text;
        bool matches;
    } cases[] = {
        {Times("#(a#?)", 200) + "b", as, false},
        {Times("#(a#?)", 200) + "b", as + "b", true},
        {Times("#(a#?)", 200) + "b", "b", true},
        {nested, as, false},
        {nested, as + "b", true},
        {Times("#?", 16) + "b", as, false},
        {Times("#?", 16) + "b", as + "b", true},
        {"#(#(#(#a)))b", as + "b", true},
        {"#(a|aa|#a)b", as, false},
        {Times("#(#?a)", 5) + "b", as, false},
        {"~(#?b)", as, true},
        {"~(#?b)", as + "b", false},
        {"#~(#?b)c", as, false},
        {"#~(#?b)c", as + "c", true},
        {"~(#?~(#?~(#?b)))", as, true},
        {"~(#?~(#?~(#?b)))", as + "b", true},
        {"~(#?~(#?b))", as + "b", false},
        {"~(#?~(#?b)a)", as + "b", true},
        {"#(~(a)#(a))x", as, false},
        {"#(~(a)#(a))x", as + "x", true},
        {"#(~(b)b)", abs, true},
        {"#(~(#?b)b)", abs, true},
        {"#(ab|a)#(b|ab)", abs, true},
        {"#(ab|a)#(b|ab)c", abs, false},
        {"(#?a|#?b)#(#(ab|a)b)", abs, true},
        {"#(#?a)~(#?a)", abs, true},
        {"~(#(ab))", abs, false},
        {"~(#(ab))", abs + "a", true},
    };
    for (const auto &c : cases) {
        dos::Pattern exact;
        ASSERT_EQ(dos::ParsePattern(c.pattern, exact), 1) << c.pattern;
        EXPECT_EQ(dos::MatchPattern(exact, c.text), c.matches) << c.pattern << " on " << c.text.size() << " bytes";
        // The shift to upper case is only right for lower case letters, which holds because the
        // texts in this table consist of a and b alone.
        std::string upper = c.text;
        for (char &ch : upper)
            ch = static_cast<char>(ch - 'a' + 'A');
        EXPECT_EQ(dos::MatchPatternNoCase(exact, upper), c.matches) << c.pattern << " on " << c.text.size() << " bytes";
    }
}

// The matcher keeps its position sets in place up to 256 positions (a
// 255-byte name) and in a block beyond: both sides of each word's edge.
TEST(PatternTest, NegationsOnEitherSideOfTheInPlaceSets)
{
    // A text of n bytes has n + 1 positions, counting the one after its end. 63 bytes thus give 64
    // positions and 255 give 256; adding "b" to 255 bytes makes 257 and crosses into the block.
    for (const size_t length : {62, 63, 64, 127, 254, 255, 256, 257, 300}) {
        const std::string as(length, 'a');
        // The fifth case replaces an "a" by "b" to keep the length unchanged. In the last, "#?"
        // takes everything and "~(a)" accepts the empty rest.
        const struct {
            const char *pattern;
            std::string text;
            bool matches;
        } cases[] = {
            {"~(#?b)", as, true},
            {"~(#?b)", as + "b", false},
            {"#~(#?b)c", as + "c", true},
            {"#~(#?b)c", as, false},
            {"~(#?~(#?b))", as.substr(1) + "b", false},
            {"#?~(a)", as, true},
        };
        for (const auto &c : cases) {
            dos::Pattern p;
            ASSERT_EQ(dos::ParsePattern(c.pattern, p), 1) << c.pattern;
            EXPECT_EQ(dos::MatchPattern(p, c.text), c.matches) << c.pattern << " on " << c.text.size() << " bytes";
        }
    }
}

TEST(PatternTest, PathologicalPatternsFinish)
{
    dos::Pattern p;
    ASSERT_EQ(dos::ParsePattern("#?#?#?#?#?#?#?#?#?#?#?#?#?#?#?#?b", p), 1);
    // There is no b in the text, so every way of sharing the a's among the sixteen repeats fails.
    EXPECT_FALSE(dos::MatchPattern(p, std::string(400, 'a')));
    // The double negation accepts just what "#?a" does, so the repeats in front may take any share
    // of the a's and leave the last one to it.
    ASSERT_EQ(dos::ParsePattern("#(#(#a))~(~(#?a))", p), 1);
    EXPECT_TRUE(dos::MatchPattern(p, std::string(200, 'a')));
    // Found by fuzzing: ten repeats around a negation took seconds a line.
    ASSERT_EQ(dos::ParsePattern("##########~(#?fi)%[a)c~%o]ng.mp3", p), 1);
    // The pattern ends in the literal "ng.mp3" and the text in C's, so the answer can only be no;
    // the work lies in finding that out.
    EXPECT_FALSE(dos::MatchPattern(p, std::string(150, 'C') + "#######" + std::string(30, 'C')));
}

} // namespace
