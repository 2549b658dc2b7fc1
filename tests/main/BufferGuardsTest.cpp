// The guards after the large text buffers: each damaged one is reported
// with its own warning at the end of the run, an intact set says nothing.
#include "player/main/state/BufferGuards.h"
#include "player/main/commands/OpeningCommands.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

std::string GuardOutput()
{
    testing::internal::CaptureStdout();
    CheckBufferGuards();
    return testing::internal::GetCapturedStdout();
}

TEST(BufferGuards, EachDamagedGuardIsReported)
{
    EXPECT_EQ(GuardOutput(), "");
    struct Case {
        std::function<void()> damage;
        std::function<void()> mend;
        std::string warning;
    } cases[] = {
        {[] { PlayTags.guard = 0x41414141; }, [] { PlayTags.guard = kTrackTagsGuard; },
         "Warning! Buffer overflow in ID3tag2!\n"},
        {[] { MainBuffers.ScanTags.guard = 0; }, [] { MainBuffers.ScanTags.guard = kTrackTagsGuard; },
         "Warning! Buffer overflow in LISTtag2!\n"},
        {[] { MainBuffers.TempFullName[kTempFullNameSize - 1] = 'x'; },
         [] { MainBuffers.TempFullName[kTempFullNameSize - 1] = 0; }, "Warning! Buffer overflow in TempFullName!\n"},
        {[] { MainBuffers.TempFullPath[kTempFullPathSize - 1] = '/'; },
         [] { MainBuffers.TempFullPath[kTempFullPathSize - 1] = 0; }, "Warning! Buffer overflow in TempFullPath!\n"},
    };
    std::string all;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.warning);
        c.damage();
        EXPECT_EQ(GuardOutput(), c.warning);
        c.mend();
        all += c.warning;
    }
    // A text filling its buffer up to the guard is no overflow.
    MainBuffers.TempFullName[kTempFullNameSize - 2] = 'x';
    EXPECT_EQ(GuardOutput(), "");
    MainBuffers.TempFullName[kTempFullNameSize - 2] = 0;
    // All at once, in the fixed order.
    for (const Case &c : cases)
        c.damage();
    EXPECT_EQ(GuardOutput(), all);
    for (const Case &c : cases)
        c.mend();
}

} // namespace

// Full names from a requester's drawer and file are made in the guarded
// name buffer, cut to 1151 characters: the guard byte stays 0.
TEST(BufferGuards, FullNamesAreMadeInTheGuardedNameBuffer)
{
    EXPECT_EQ(JoinDrawerName("/music", "a.mp3"), "/music/a.mp3");
    EXPECT_STREQ(MainBuffers.TempFullName, "/music/a.mp3");
    EXPECT_EQ(JoinDrawerName("Work:", "b.mp3"), "Work:b.mp3");
    EXPECT_STREQ(MainBuffers.TempFullName, "Work:b.mp3");
    const std::string drawer(2000, 'd');
    EXPECT_EQ(JoinDrawerName(drawer, "c.mp3"), std::string(1151, 'd'));
    EXPECT_EQ(MainBuffers.TempFullName[kTempFullNameSize - 1], 0);
    EXPECT_EQ(JoinDrawerName(std::string(1148, 'd'), "c.mp3"), std::string(1148, 'd') + "/c.");
    EXPECT_EQ(GuardOutput(), "");
}
