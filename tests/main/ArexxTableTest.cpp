/*
 * Checks the ARexx command table row by row and the lookup of a word in it, then the call object
 * that gives a handler its arguments and takes its results. Rows are inspected and their templates
 * parsed, but no handler is called, so no player is needed. The tests share no state.
 */
#include "player/main/commands/ArexxCommands.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(ArexxTable, HoldsEveryCommandOnceInOrderAndEnabled)
{
    auto table = ARexxCommandTable();
    ASSERT_EQ(table.size(), kARexxCommandCount);
    std::set<std::string> words;
    std::string previous;
    for (const ARexxCommand &row : table) {
        EXPECT_TRUE(words.insert(row.command).second) << row.command;
        // The comparison is strict and goes by bytes, so REPEAT has to stand before REPEAT1; the
        // empty start value lets any non-empty first word pass.
        EXPECT_LT(previous, row.command) << "table order";
        previous = row.command;
        EXPECT_NE(row.handler, nullptr) << row.command;
        EXPECT_TRUE(row.flags & kARexxEnabled) << row.command;
    }
}

TEST(ArexxTable, LooksWordsUpExactlyAndCaseSensitively)
{
    struct Case {
        const char *word;
        const char *found;
    };
    const Case cases[] = {
        {"PLAY", "PLAY"},     {"play", nullptr},        {"Play", nullptr},
        {"REPEAT1", "REPEAT1"}, {"REPEAT", "REPEAT"},   {"REPEAT12", nullptr},
        {"", nullptr},        {"GETTIME ", nullptr},    {"VOLUME", "VOLUME"},
    };
    for (const Case &c : cases) {
        const ARexxCommand *row = FindARexxCommand(c.word);
        if (c.found) {
            ASSERT_NE(row, nullptr) << c.word;
            EXPECT_STREQ(row->command, c.found);
        } else {
            EXPECT_EQ(row, nullptr) << c.word;
        }
    }
}

// Every template, with the result keywords in front where the row has
// results, must be one the argument parser accepts.
TEST(ArexxTable, TemplatesParse)
{
    for (const ARexxCommand &row : ARexxCommandTable()) {
        std::string tmpl = row.results ? "VAR/K,STEM/K" : "";
        if (row.tmpl)
            tmpl += (tmpl.empty() ? "" : ",") + std::string(row.tmpl);
        if (tmpl.empty())
            continue;
        EXPECT_TRUE(dos::ReadArgs(tmpl, std::string_view("\n")).has_value()) << row.command;
    }
}

TEST(ArexxTable, CallReadsArgumentsAfterTheResultKeywords)
{
    auto args = dos::ReadArgs("VAR/K,STEM/K,VOL/N", std::string_view("VAR x 12\n"));
    ASSERT_TRUE(args.has_value());
    ARexxCall call;
    call.args = &*args;
    // Skips VAR and STEM, so a handler counts from its own template: Number(0) is the third item,
    // VOL, and gives 12. An index past the last item gives null or an empty list.
    call.argBase = 2;
    ASSERT_NE(call.Number(0), nullptr);
    EXPECT_EQ(*call.Number(0), 12);
    EXPECT_EQ(call.Text(5), nullptr);
    EXPECT_TRUE(call.Multi(3).empty());

    ARexxCall none;
    EXPECT_EQ(none.Text(0), nullptr);
    EXPECT_FALSE(none.Switch(0));
    // Setting a result that does not exist must leave the others alone, and setting the second
    // must not mark the first.
    none.SetText(7, "ignored");
    none.SetNumber(1, 42);
    EXPECT_FALSE(none.results[0].set);
    EXPECT_TRUE(none.results[1].set);
    EXPECT_EQ(none.results[1].number, 42);
}
