/*
 * Checks the command line parser against templates that name each argument and its kind. ReadArgs
 * takes either one line, which it splits itself with quotes and escapes, or a vector whose
 * elements are already separate. It returns a result with one value per template item, or nothing
 * with the reason in IoErr. Dump turns a result into one string, so a table row can state the
 * whole outcome, including which arguments were not given. The last tests cover the accessors, the
 * release of a result and the fault texts.
 */
#include "platform/dos/Dos.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Commas part the items and "=" parts the names of one item. The position of an item is also its
// index in the parsed result.
constexpr const char *kCommandLine =
    "Name/M,UNIT=AhiUnit/K,DIR=Directory/K,PL=Playlist/K,EQ=Equalizer/K,SP=SkinProgress/S,P=Plugin/K,"
    "PUBSCREEN/K,SCREENMODE/K,STREAM/S,NONSTYLEGUIDEMENUS/S,AQ=AutoQuit/S";

// "NAME=value; SWITCH; LIST=[a|b]; NUM=#n" for each given entry.
std::string Dump(const dos::RDArgs &args)
{
    std::string out;
    for (size_t i = 0; i < args.items.size(); ++i) {
        const auto &item = args.items[i];
        // Values run parallel to the template items, so the dump follows template order and not
        // the order on the line.
        const auto &v = args.values[i];
        if (!v.given)
            continue;
        if (!out.empty())
            out += "; ";
        // The first name stands for all aliases: "AhiUnit 3" is dumped as "UNIT=3".
        out += item.names[0];
        if (item.isSwitch)
            continue;
        if (item.multi) {
            out += "=[";
            // The "#" marks values read from the converted numbers rather than the text, so "+7"
            // shows up as "#7".
            for (size_t k = 0; k < v.list.size(); ++k)
                out += (k ? "|" : "") + (item.isNumber ? "#" + std::to_string(v.numbers[k]) : v.list[k]);
            out += "]";
        } else if (item.isNumber) {
            out += "=#" + std::to_string(*args.Number(i));
        } else {
            out += "=" + std::string(args.Text(i));
        }
    }
    return out;
}

struct LineCase {
    const char *tmpl;
    // A std::string and not a C string, because one case has a zero byte in the middle of the
    // line.
    std::string line;
    const char *expected; // the dump, or nullptr for a failure
    int32_t error;        // IoErr after a failure
};

TEST(ReadArgsTest, LineTable)
{
    // With "FROM/M/A,TO/A" the line "a b c" first gathers all three words in FROM, then gives c up
    // to the required TO; with "a" alone there is none to spare and the parse fails. "c=d.mp3"
    // stays a plain word as c is no keyword. The expected "\x1b" is split from the following "c"
    // because c is a hex digit and would join the escape.
    const LineCase cases[] = {
        // positionals gather into /M; quoted items keep blanks
        {kCommandLine, R"(a.mp3 "b c.mp3" AQ)", "Name=[a.mp3|b c.mp3]; AQ", 0},
        // aliases and keywords in any case, "KEY=value" and "KEY value"
        {kCommandLine, "UNIT=2 autoquit pl x.m3u", "UNIT=2; PL=x.m3u; AQ", 0},
        {kCommandLine, "AhiUnit 3 SkinProgress", "UNIT=3; SP", 0},
        {kCommandLine, R"(PL="my list.m3u" Stream)", "PL=my list.m3u; STREAM", 0},
        {kCommandLine, R"(PL = "spaced")", "PL=spaced", 0},
        // a quoted word is never a keyword
        {kCommandLine, R"("AQ")", "Name=[AQ]", 0},
        // escapes inside quotes
        {kCommandLine, R"("say *"hi*" **x")", "Name=[say \"hi\" *x]", 0},
        {kCommandLine, R"("a*nb*Ec*e")", "Name=[a\nb\x1b" "c\x1b]", 0},
        // "*" outside quotes and "=" in a plain word are literal
        {kCommandLine, "a*b c=d.mp3", "Name=[a*b|c=d.mp3]", 0},
        // the line ends at its line feed; blanks around are ignored
        {kCommandLine, "  first\tsecond \nthird", "Name=[first|second]", 0},
        {kCommandLine, "", "", 0},
        // /N
        {"TRACK/N", "12", "TRACK=#12", 0},
        {"TRACK/N", "-5", "TRACK=#-5", 0},
        {"TRACK/N", "TRACK=+7", "TRACK=#7", 0},
        {"SECONDS/N", "", "", 0},
        {"VOL/N/M", "1 2 3", "VOL=[#1|#2|#3]", 0},
        // /S
        {"ON/S,OFF/S", "off", "OFF", 0},
        // /A after /M takes the last value
        {"FROM/M/A,TO/A", "a b c", "FROM=[a|b]; TO=c", 0},
        // /F takes the rest of the line as it stands
        {"NAME/A,REST/F", R"(foo bar "baz" qux  )", "NAME=foo; REST=bar \"baz\" qux", 0},
        {"CMD/K/F", R"(CMD say "x" y)", "CMD=say \"x\" y", 0},
        {"VAR/K,STEM/K,NAMES/M", "STEM s. a b VAR v", "VAR=v; STEM=s.; NAMES=[a|b]", 0},
        // 114 bad template
        {"A/X", "x", nullptr, dos::ERROR_BAD_TEMPLATE},
        {"A,,B", "x", nullptr, dos::ERROR_BAD_TEMPLATE},
        {"A/M,B/M", "x", nullptr, dos::ERROR_BAD_TEMPLATE},
        {"A=/K", "x", nullptr, dos::ERROR_BAD_TEMPLATE},
        {"A/S/N", "x", nullptr, dos::ERROR_BAD_TEMPLATE},
        // 115 bad number
        {"TRACK/N", "abc", nullptr, dos::ERROR_BAD_NUMBER},
        {"TRACK/N", "12x", nullptr, dos::ERROR_BAD_NUMBER},
        {"TRACK/N", "99999999999", nullptr, dos::ERROR_BAD_NUMBER},
        {"VOL/N/M", "1 x", nullptr, dos::ERROR_BAD_NUMBER},
        // 116 required argument missing
        {"FILE/A", "", nullptr, dos::ERROR_REQUIRED_ARG_MISSING},
        {"FROM/M/A,TO/A", "a", nullptr, dos::ERROR_REQUIRED_ARG_MISSING},
        {"NAME/K/A", "", nullptr, dos::ERROR_REQUIRED_ARG_MISSING},
        {"NAME/K/A", "x", nullptr, dos::ERROR_TOO_MANY_ARGS},
        // 117 keyword needs a value
        {kCommandLine, "a PL", nullptr, dos::ERROR_KEY_NEEDS_ARG},
        {kCommandLine, "PL=  ", nullptr, dos::ERROR_KEY_NEEDS_ARG},
        // 118 too many arguments
        {"TRACK/N", "1 2", nullptr, dos::ERROR_TOO_MANY_ARGS},
        {"ON/S,OFF/S", "ON=1", nullptr, dos::ERROR_TOO_MANY_ARGS},
        {"", "x", nullptr, dos::ERROR_TOO_MANY_ARGS},
        // 119 unmatched quotes
        {kCommandLine, R"(a "b c)", nullptr, dos::ERROR_UNMATCHED_QUOTES},
        {kCommandLine, R"("ends in escape*")", nullptr, dos::ERROR_UNMATCHED_QUOTES},
        {kCommandLine, "PL=\"x", nullptr, dos::ERROR_UNMATCHED_QUOTES},
        // 120 invalid or too long line
        {kCommandLine, R"("a"b)", nullptr, dos::ERROR_LINE_TOO_LONG},
        {kCommandLine, std::string(70000, 'x'), nullptr, dos::ERROR_LINE_TOO_LONG},
        {kCommandLine, std::string("a\0b", 3), nullptr, dos::ERROR_LINE_TOO_LONG},
    };
    for (const LineCase &c : cases) {
        // A value no case expects, so a success must itself set the code to 0 and a failure must
        // set its own.
        dos::SetIoErr(-1);
        const auto args = dos::ReadArgs(c.tmpl, c.line);
        // Cut to 60 characters, since one of the lines is 70000 long.
        const std::string label = std::string(c.tmpl) + " <- " + c.line.substr(0, 60);
        if (c.expected == nullptr) {
            EXPECT_FALSE(args.has_value()) << label;
            EXPECT_EQ(dos::IoErr(), c.error) << label;
        } else {
            ASSERT_TRUE(args.has_value()) << label << " IoErr " << dos::IoErr();
            EXPECT_EQ(Dump(*args), c.expected) << label;
            EXPECT_EQ(dos::IoErr(), 0) << label;
        }
    }
}

TEST(ReadArgsTest, VectorTakesEachElementLiterally)
{
    // Blanks, quotes and "*n" inside an element are kept as they are, as no line is split here.
    // Keywords still work: "pl" takes the next element as its value, "UNIT=4" carries its own, and
    // "c=d" matches no keyword and becomes a name.
    const std::vector<std::string> argv = {"a b.mp3", "pl", "x y.m3u", "UNIT=4", R"(say "q" *n)", "aq", "c=d"};
    const auto args = dos::ReadArgs(kCommandLine, argv);
    ASSERT_TRUE(args.has_value()) << dos::IoErr();
    EXPECT_EQ(Dump(*args), R"(Name=[a b.mp3|say "q" *n|c=d]; UNIT=4; PL=x y.m3u; AQ)");

    const std::vector<std::string> missing = {"a", "PL"};
    EXPECT_FALSE(dos::ReadArgs(kCommandLine, missing).has_value());
    EXPECT_EQ(dos::IoErr(), dos::ERROR_KEY_NEEDS_ARG);

    const std::vector<std::string> number = {"TRACK=x"};
    EXPECT_FALSE(dos::ReadArgs("TRACK/N", number).has_value());
    EXPECT_EQ(dos::IoErr(), dos::ERROR_BAD_NUMBER);

    const std::vector<std::string> rest = {"foo", "bar", "baz qux"};
    const auto restArgs = dos::ReadArgs("NAME/A,REST/F", rest);
    ASSERT_TRUE(restArgs.has_value());
    // The /F item joins the remaining elements with single blanks, so the border between "bar" and
    // "baz qux" can no longer be seen.
    EXPECT_EQ(Dump(*restArgs), "NAME=foo; REST=bar baz qux");
}

TEST(ReadArgsTest, AccessorsAndFreeArgs)
{
    auto args = dos::ReadArgs("VAR/K,STEM/K,TRACK/N,ON/S,NAMES/M", "TRACK 3 ON x y");
    ASSERT_TRUE(args.has_value());
    // VAR was not given, and a null pointer says so; an empty string would look like a given
    // value.
    EXPECT_EQ(args->Text(0), nullptr);
    ASSERT_NE(args->Number(2), nullptr);
    EXPECT_EQ(*args->Number(2), 3);
    EXPECT_TRUE(args->Switch(3));
    EXPECT_EQ(args->Multi(4), (std::vector<std::string>{"x", "y"}));
    // Names are looked up without regard to case and give the item's index, or -1 if unknown.
    EXPECT_EQ(args->Find("stem"), 1);
    EXPECT_EQ(args->Find("nope"), -1);
    // An index beyond the template gives an empty list instead of reading past the values.
    EXPECT_TRUE(args->Multi(99).empty());
    dos::FreeArgs(*args);
    EXPECT_TRUE(args->values.empty());
    // Index 2 held the number 3 before. The accessor must cope with the emptied values and answer
    // null.
    EXPECT_EQ(args->Number(2), nullptr);
}

TEST(ReadArgsTest, FaultTexts)
{
    const struct {
        int32_t code;
        const char *text;
    } cases[] = {
        {dos::ERROR_NO_FREE_STORE, "Tarnvale: not enough memory"},
        {dos::ERROR_BAD_TEMPLATE, "Tarnvale: bad template"},
        {dos::ERROR_BAD_NUMBER, "Tarnvale: bad number"},
        {dos::ERROR_REQUIRED_ARG_MISSING, "Tarnvale: required argument missing"},
        {dos::ERROR_KEY_NEEDS_ARG, "Tarnvale: value after keyword missing"},
        {dos::ERROR_TOO_MANY_ARGS, "Tarnvale: wrong number of arguments"},
        {dos::ERROR_UNMATCHED_QUOTES, "Tarnvale: unmatched quotes"},
        {dos::ERROR_LINE_TOO_LONG, "Tarnvale: argument line invalid or too long"},
        {dos::ERROR_OBJECT_NOT_FOUND, "Tarnvale: object not found"},
        {dos::ERROR_NOT_IMPLEMENTED, "Tarnvale: function not implemented"},
        {9999, "Tarnvale: Error 9999"},
    };
    // The header and ": " go in front of the text; a code without a text of its own, such as 9999,
    // falls back to its number.
    for (const auto &c : cases)
        EXPECT_EQ(dos::Fault(c.code, "Tarnvale"), c.text);
    // An empty header drops the separator as well.
    EXPECT_EQ(dos::Fault(dos::ERROR_BAD_NUMBER, ""), "bad number");
    // Zero means no error, so there is no text even though a header is given.
    EXPECT_EQ(dos::Fault(0, "Tarnvale"), "");

    testing::internal::CaptureStderr();
    EXPECT_TRUE(dos::PrintFault(dos::ERROR_TOO_MANY_ARGS, "Tarnvale"));
    EXPECT_FALSE(dos::PrintFault(0, "Tarnvale"));
    // Exactly one line was captured: code 0 printed nothing, not even its header, and the line
    // feed is added by PrintFault, as the text from Fault has none.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Tarnvale: wrong number of arguments\n");
}

} // namespace
