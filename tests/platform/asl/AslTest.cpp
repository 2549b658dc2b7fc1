#include "platform/asl/AslInternal.h"

#include "platform/exec/Exec.h"

#include <gtest/gtest.h>

namespace {

class AslTest : public ::testing::Test {
protected:
    void SetUp() override { asl::ResetAsl(); }
    void TearDown() override
    {
        exec::FailAllocationNumber(0);
        asl::ResetAsl();
    }
};

TEST_F(AslTest, MadeWithItsAttributesAndFreed)
{
    const std::size_t before = asl::LiveAslRequests();
    asl::FileRequesterTags tags;
    tags.titleText = "Select directory";
    tags.initialDrawer = "/music";
    tags.drawersOnly = true;
    tags.rejectIcons = true;
    asl::FileRequester *r = asl::AllocAslRequest(asl::ASL_FileRequest, tags);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(asl::LiveAslRequests(), before + 1);
    EXPECT_EQ(r->tags.titleText, "Select directory");
    EXPECT_EQ(r->tags.initialDrawer, "/music");
    EXPECT_TRUE(r->tags.drawersOnly);
    EXPECT_EQ(r->pattern, "#?");
    asl::FreeAslRequest(r);
    asl::FreeAslRequest(nullptr);
    EXPECT_EQ(asl::LiveAslRequests(), before);

    exec::FailAllocationNumber(1);
    EXPECT_EQ(asl::AllocAslRequest(asl::ASL_FileRequest, tags), nullptr);
    EXPECT_EQ(asl::LiveAslRequests(), before);
}

TEST_F(AslTest, ScriptedAnswersAreTakenInOrder)
{
    asl::FileRequesterTags tags;
    tags.doMultiSelect = true;
    tags.initialPattern = "#?.mp3";
    asl::FileRequester *r = asl::AllocAslRequest(asl::ASL_FileRequest, tags);
    ASSERT_NE(r, nullptr);
    asl::ScriptAslAnswer({true, "/music", {"b.mp3", "a.mp3"}, ""});
    asl::ScriptAslAnswer({false, "/elsewhere", {"x.mp3"}, ""});
    asl::ScriptAslAnswer({true, "/music/live", {}, "#?.ogg"});

    ASSERT_TRUE(asl::AslRequest(r));
    EXPECT_EQ(r->drawer, "/music");
    EXPECT_EQ(r->files, (std::vector<std::string>{"b.mp3", "a.mp3"}));
    EXPECT_EQ(r->file, "b.mp3");
    EXPECT_EQ(r->pattern, "#?.mp3");
    // Cancelled: the last answer stays.
    EXPECT_FALSE(asl::AslRequest(r));
    EXPECT_EQ(r->drawer, "/music");
    // Only a drawer, and a new pattern; the next request starts there.
    ASSERT_TRUE(asl::AslRequest(r));
    EXPECT_EQ(r->drawer, "/music/live");
    EXPECT_TRUE(r->file.empty());
    EXPECT_EQ(r->pattern, "#?.ogg");
    EXPECT_EQ(r->tags.initialDrawer, "/music/live");
    EXPECT_EQ(r->tags.initialPattern, "#?.ogg");
    // No script left: cancelled.
    EXPECT_FALSE(asl::AslRequest(r));
    EXPECT_EQ(asl::AslRequestsSeen().size(), 4u);
    EXPECT_EQ(asl::AslRequestsSeen().front().initialPattern, "#?.mp3");
    asl::FreeAslRequest(r);
    EXPECT_FALSE(asl::AslRequest(nullptr));
}

TEST_F(AslTest, AnswersFollowTheRequestersKind)
{
    struct Case {
        bool multi, drawersOnly;
        std::vector<std::string> files;
    } cases[] = {
        {false, false, {"one.mp3"}},
        {false, true, {}},
        {true, false, {"one.mp3", "two.mp3"}},
    };
    for (const Case &c : cases) {
        asl::FileRequesterTags tags;
        tags.doMultiSelect = c.multi;
        tags.drawersOnly = c.drawersOnly;
        asl::FileRequester *r = asl::AllocAslRequest(asl::ASL_FileRequest, tags);
        ASSERT_NE(r, nullptr);
        asl::ScriptAslAnswer({true, "/d", {"one.mp3", "two.mp3"}, ""});
        ASSERT_TRUE(asl::AslRequest(r));
        EXPECT_EQ(r->files, c.files);
        asl::FreeAslRequest(r);
    }
}

} // namespace
