// The pacing rules of a station as tables: each rule at its mark, one byte
// below and one above, and each level it leaves from and goes to. The
// station tests (StationBufferLevelsTest) show the rules at work on a real
// ring; these show which rule is wrong when one is.
#include "player/playback/StreamPacing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// The marks of a station at more than 64 kbps without a length.
constexpr int32_t kUnder = 4096;
constexpr int32_t kLow = 16384;
constexpr int32_t kTarget = 65536;
constexpr StreamMarks kStation{kUnder, kLow, kTarget};
// A short body of 10000 bytes: no underrun mark, a target below the
// low-water mark, the only way to level 3 and back.
constexpr StreamMarks kShortBody{0, kLow, 10000};

const char *DecodeName(StreamDecode decode)
{
    switch (decode) {
    case StreamDecode::Decode:
        return "decode";
    case StreamDecode::Wait:
        return "wait";
    case StreamDecode::RunOut:
        return "run out";
    }
    return "?";
}

std::string PaceText(const StreamPaceStep &step)
{
    return "level " + std::to_string(step.level) + ", " + DecodeName(step.decode);
}

struct PaceRow {
    const char *row;
    int32_t fill;
    StreamMarks marks;
    int32_t level;
    bool taskEnded;
    const char *expected; // "level N, decode|wait|run out"
};

TEST(StreamPacing, BufferLevelStepsByFillAndMarks)
{
    const PaceRow rows[] = {
        // Playing (4): quiet below the low-water mark.
        {"playing, above the target", kTarget + 1, kStation, 4, false, "level 4, decode"},
        {"playing, one above low-water", kLow + 1, kStation, 4, false, "level 4, decode"},
        {"playing, at low-water", kLow, kStation, 4, false, "level 4, decode"},
        {"playing, one below low-water", kLow - 1, kStation, 4, false, "level 2, wait"},
        // ... and refilling below the underrun mark.
        {"playing, one above underrun", kUnder + 1, kStation, 4, false, "level 2, wait"},
        {"playing, at underrun", kUnder, kStation, 4, false, "level 2, wait"},
        {"playing, one below underrun", kUnder - 1, kStation, 4, false, "level 1, wait"},
        {"playing, ring empty", 0, kStation, 4, false, "level 1, wait"},
        // A length was announced: no underrun, an empty ring is only low.
        {"playing, empty, no underrun mark", 0, kShortBody, 4, false, "level 2, wait"},
        // Low (2): plays again as soon as the fill is back above low-water.
        {"low, one below underrun", kUnder - 1, kStation, 2, false, "level 1, wait"},
        {"low, at underrun", kUnder, kStation, 2, false, "level 2, wait"},
        {"low, one below low-water", kLow - 1, kStation, 2, false, "level 2, wait"},
        {"low, at low-water", kLow, kStation, 2, false, "level 2, wait"},
        {"low, one above low-water", kLow + 1, kStation, 2, false, "level 4, decode"},
        {"low, one below the target", kTarget - 1, kStation, 2, false, "level 4, decode"},
        {"low, one above the target", kTarget + 1, kStation, 2, false, "level 4, decode"},
        // Refilling (1): one level up per fill above the target, no sooner.
        {"refilling, one above low-water", kLow + 1, kStation, 1, false, "level 1, wait"},
        {"refilling, one below the target", kTarget - 1, kStation, 1, false, "level 1, wait"},
        {"refilling, at the target", kTarget, kStation, 1, false, "level 1, wait"},
        {"refilling, one above the target", kTarget + 1, kStation, 1, false, "level 2, wait"},
        {"refilling, ring full", 131072, kStation, 1, false, "level 2, wait"},
        {"refilling, one below underrun", kUnder - 1, kStation, 1, false, "level 1, wait"},
        {"refilling, low target, one above it", 32769, StreamMarks{kUnder, kLow, 32768}, 1, false, "level 2, wait"},
        {"refilling, low target, at it", 32768, StreamMarks{kUnder, kLow, 32768}, 1, false, "level 1, wait"},
        // Nearly full (3): one up above the target.
        {"nearly full, at the target", kTarget, kStation, 3, false, "level 3, wait"},
        {"nearly full, one above the target", kTarget + 1, kStation, 3, false, "level 4, decode"},
        {"nearly full, one below low-water", kLow - 1, kStation, 3, false, "level 3, wait"},
        {"nearly full, one below underrun", kUnder - 1, kStation, 3, false, "level 1, wait"},
        // A target below the low-water mark: low goes to nearly full first.
        {"short body low, one above the target", 10001, kShortBody, 2, false, "level 3, wait"},
        {"short body low, at the target", 10000, kShortBody, 2, false, "level 2, wait"},
        {"short body nearly full, one above low-water", kLow + 1, kShortBody, 3, false, "level 4, decode"},
        // Stopped (0): nothing wanted, yet the rules still move it.
        {"stopped, one below underrun", kUnder - 1, kStation, 0, false, "level 1, wait"},
        {"stopped, at underrun", kUnder, kStation, 0, false, "level 0, wait"},
        {"stopped, at the target", kTarget, kStation, 0, false, "level 0, wait"},
        {"stopped, one above the target", kTarget + 1, kStation, 0, false, "level 1, wait"},
        // The streaming task has ended: the level stays, the ring runs out.
        {"ended, playing, ring empty", 0, kStation, 4, true, "level 4, run out"},
        {"ended, refilling, above the target", kTarget + 1, kStation, 1, true, "level 1, run out"},
        {"ended, low, one above low-water", kLow + 1, kStation, 2, true, "level 2, run out"},
    };
    for (const PaceRow &r : rows) {
        StreamPaceInput in;
        in.fill = r.fill;
        in.marks = r.marks;
        in.level = r.level;
        in.taskEnded = r.taskEnded;
        EXPECT_EQ(PaceText(PaceStreamLevel(in)), r.expected) << r.row;
    }
}

const char *VerdictName(PrebufferVerdict verdict)
{
    switch (verdict) {
    case PrebufferVerdict::Ready:
        return "ready";
    case PrebufferVerdict::Wait:
        return "wait";
    case PrebufferVerdict::Failed:
        return "failed";
    }
    return "?";
}

std::string PollText(const PrebufferStep &step)
{
    std::string text = VerdictName(step.verdict);
    if (step.verdict != PrebufferVerdict::Wait)
        return text + " at level " + std::to_string(step.level);
    return text + ", poll " + std::to_string(step.polls) + ", stalls " + std::to_string(step.stalls) +
           ", progress from " + std::to_string(step.progressFrom);
}

constexpr int32_t kPollLimit = 900;

struct PollRow {
    const char *row;
    int32_t fill;
    int32_t target;
    bool taskEnded;
    int32_t polls;
    int32_t stalls;
    int32_t progressFrom;
    const char *expected;
};

TEST(StreamPacing, PrebufferPollEndsAtTheTargetOrAStall)
{
    const PollRow rows[] = {
        // The target.
        {"at the target", kTarget, kTarget, false, 3, 1, 60000, "ready at level 4"},
        {"one above the target", kTarget + 1, kTarget, false, 3, 1, 60000, "ready at level 4"},
        {"one below the target", kTarget - 1, kTarget, false, 3, 1, 60000,
         "wait, poll 4, stalls 1, progress from 65535"},
        {"a playlist body's target, reached", 200, 200, false, 0, 0, -1024, "ready at level 4"},
        {"at the target after the task ended", kTarget, kTarget, true, 3, 40, 0, "ready at level 4"},
        {"at the target past the poll limit", kTarget, kTarget, false, kPollLimit, 1, 0, "ready at level 4"},
        // Progress: 1024 bytes since the last progress, not one fewer.
        {"first poll, empty ring", 0, kTarget, false, 0, 0, -1024, "wait, poll 1, stalls 1, progress from 0"},
        {"grew by 1024", 3048, kTarget, false, 7, 30, 2024, "wait, poll 8, stalls 1, progress from 3048"},
        {"grew by 1023", 3047, kTarget, false, 7, 30, 2024, "wait, poll 8, stalls 31, progress from 2024"},
        {"grew by 1025", 3049, kTarget, false, 7, 30, 2024, "wait, poll 8, stalls 1, progress from 3049"},
        // Stalls: the 49th poll without progress waits, the 50th fails.
        {"48 stalls before", 100, kTarget, false, 60, 48, 100, "wait, poll 61, stalls 49, progress from 100"},
        {"49 stalls before", 100, kTarget, false, 60, 49, 100, "failed at level 1"},
        // An ended task fails the first poll that brings nothing.
        {"task ended, no progress", 100, kTarget, true, 5, 1, 100, "failed at level 1"},
        {"task ended, with progress", 2000, kTarget, true, 5, 1, 100, "wait, poll 6, stalls 1, progress from 2000"},
        // The poll limit holds whatever the progress.
        {"the last poll allowed", 50000, kTarget, false, kPollLimit - 1, 1, 40000,
         "wait, poll 900, stalls 1, progress from 50000"},
        {"past the poll limit, growing", 50000, kTarget, false, kPollLimit, 1, 40000, "failed at level 1"},
    };
    for (const PollRow &r : rows) {
        PrebufferPoll poll;
        poll.fill = r.fill;
        poll.prebufferTarget = r.target;
        poll.taskEnded = r.taskEnded;
        poll.polls = r.polls;
        poll.pollLimit = kPollLimit;
        poll.stalls = r.stalls;
        poll.progressFrom = r.progressFrom;
        EXPECT_EQ(PollText(JudgePrebufferPoll(poll)), r.expected) << r.row;
    }
}

std::string MarksText(const StreamMarks &m)
{
    return std::to_string(m.underrunMark) + " " + std::to_string(m.lowWaterMark) + " " +
           std::to_string(m.prebufferTarget);
}

struct SettleRow {
    const char *row;
    StreamMarks now;
    uint16_t bitrate;
    uint64_t contentLength;
    const char *expected; // "underrun low-water target"
};

TEST(StreamPacing, MarksSettleFromTheAnswer)
{
    EXPECT_EQ(MarksText(StreamMarks{}), "4096 16384 65536") << "the marks a streaming task starts with";
    const SettleRow rows[] = {
        {"128 kbps", kStation, 128, 0, "4096 16384 65536"},
        {"65 kbps", kStation, 65, 0, "4096 16384 65536"},
        {"64 kbps", kStation, 64, 0, "4096 16384 32768"},
        {"63 kbps", kStation, 63, 0, "4096 16384 32768"},
        {"no bitrate", kStation, 0, 0, "4096 16384 32768"},
        // A length: no underrun mark; a short one is the target.
        {"length 16", kStation, 128, 16, "0 16384 65536"},
        {"length 17", kStation, 128, 17, "0 16384 17"},
        {"length 1", kStation, 128, 1, "0 16384 65536"},
        {"length one below the target", kStation, 128, 65535, "0 16384 65535"},
        {"length at the target", kStation, 128, 65536, "0 16384 65536"},
        {"length one above the target", kStation, 128, 65537, "0 16384 65536"},
        {"length one below the low target", kStation, 64, 32767, "0 16384 32767"},
        {"length at the low target", kStation, 64, 32768, "0 16384 32768"},
        {"length one above the low target", kStation, 64, 32769, "0 16384 32768"},
        // A reconnect settles the target anew and keeps the marks in force.
        {"again, marks lowered before", StreamMarks{0, 500, 200}, 128, 0, "0 500 65536"},
        {"again, at a lower bitrate", StreamMarks{4096, 16384, 65536}, 48, 0, "4096 16384 32768"},
    };
    for (const SettleRow &r : rows)
        EXPECT_EQ(MarksText(SettleStreamMarks(r.now, r.bitrate, r.contentLength)), r.expected) << r.row;
}

struct RestRow {
    const char *row;
    StreamMarks now;
    uint64_t contentLength;
    uint64_t received;
    const char *expected;
};

TEST(StreamPacing, MarksComeDownToTheBytesStillToCome)
{
    constexpr uint64_t kLength = 1000000;
    const RestRow rows[] = {
        {"far from the end", kStation, kLength, 0, "4096 16384 65536"},
        {"one above low-water to come", kStation, kLength, kLength - 16385, "4096 16384 65536"},
        {"low-water to come", kStation, kLength, kLength - 16384, "4096 16384 65536"},
        {"one below low-water to come", kStation, kLength, kLength - 16383, "4096 16383 65536"},
        {"one above underrun to come", kStation, kLength, kLength - 4097, "4096 4097 65536"},
        {"underrun to come", kStation, kLength, kLength - 4096, "4096 4096 65536"},
        {"one below underrun to come", kStation, kLength, kLength - 4095, "4095 4095 65536"},
        {"all received", kStation, kLength, kLength, "0 0 65536"},
        {"more received than announced", kStation, kLength, kLength + 10, "0 0 65536"},
        {"no underrun mark, 10 to come", StreamMarks{0, kLow, 30000}, 30000, 29990, "0 10 30000"},
    };
    for (const RestRow &r : rows)
        EXPECT_EQ(MarksText(LowerMarksToRest(r.now, r.contentLength, r.received)), r.expected) << r.row;
}

} // namespace
