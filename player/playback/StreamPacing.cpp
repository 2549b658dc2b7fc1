// The pacing rules of a station, apart from the tasks that apply them.
#include "player/playback/StreamPacing.h"

StreamMarks SettleStreamMarks(const StreamMarks &now, uint16_t bitrate, uint64_t contentLength) noexcept
{
    StreamMarks marks = now;
    int32_t target = 65536;
    if (bitrate <= 64)
        target = 32768;
    if (contentLength != 0)
        marks.underrunMark = 0;
    // A body shorter than the target could never fill the ring that far, so 20000 bytes at 128
    // kbps lower the target from 65536 to 20000. Lengths of 16 or less leave it alone.
    if (contentLength > 16 && contentLength < static_cast<uint64_t>(target))
        target = static_cast<int32_t>(contentLength);
    marks.prebufferTarget = target;
    return marks;
}

StreamMarks LowerMarksToRest(const StreamMarks &now, uint64_t contentLength, uint64_t received) noexcept
{
    StreamMarks marks = now;
    // The subtraction is unsigned; without the test, receiving more than was announced would wrap
    // to a huge remainder.
    const uint64_t left = contentLength > received ? contentLength - received : 0;
    if (left < static_cast<uint64_t>(marks.underrunMark))
        marks.underrunMark = static_cast<int32_t>(left);
    if (left < static_cast<uint64_t>(marks.lowWaterMark))
        marks.lowWaterMark = static_cast<int32_t>(left);
    return marks;
}

PrebufferStep JudgePrebufferPoll(const PrebufferPoll &poll) noexcept
{
    PrebufferStep step;
    step.polls = poll.polls;
    step.stalls = poll.stalls;
    step.progressFrom = poll.progressFrom;
    // Checked first, so a full enough ring succeeds even if the task has ended or the polls have
    // run out.
    if (poll.fill >= poll.prebufferTarget) {
        step.verdict = PrebufferVerdict::Ready;
        step.level = 4;
        return step;
    }
    bool stalled = ++step.polls > poll.pollLimit;
    // The default progressFrom of -1024 makes even an empty first poll count as progress. Stalls
    // restart at 1, so the 49th poll in a row without progress fails.
    if (poll.fill >= poll.progressFrom + kPrebufferProgressBytes) {
        step.stalls = 1;
        step.progressFrom = poll.fill;
    } else {
        // A task that has ended brings nothing more: no use waiting.
        stalled = stalled || ++step.stalls > kPrebufferStallPolls || poll.taskEnded;
    }
    if (stalled) {
        step.verdict = PrebufferVerdict::Failed;
        step.level = 1;
    }
    return step;
}

StreamPaceStep PaceStreamLevel(const StreamPaceInput &in) noexcept
{
    StreamPaceStep step;
    step.level = in.level;
    // Once the task has ended, waiting for the marks would wait for good.
    if (in.taskEnded) {
        step.decode = StreamDecode::RunOut;
        return step;
    }
    const int32_t fill = in.fill;
    const StreamMarks &m = in.marks;
    int32_t level = in.level;
    // With default marks, a fill of 3000 takes level 4 to 2 here and on to 1 below.
    if (fill < m.lowWaterMark && level == 4)
        level = 2;
    if (fill < m.underrunMark && level != 1)
        level = 1;
    if (fill > m.lowWaterMark && level == 2)
        level = 4;
    // Leaving level 1 takes two calls: a fill of 70000 gives 2 here, and the next call's low-water
    // test gives 4.
    if (fill > m.prebufferTarget && level <= 3)
        ++level;
    step.level = level;
    step.decode = level == 4 ? StreamDecode::Decode : StreamDecode::Wait;
    return step;
}
